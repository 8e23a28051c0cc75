// The class records of the run files named by RECORD_DESCRIPTIONS through the
// built module of their format (RECORD_FORMAT) and the command-line host: the
// sample writer that `vxhost sample` serves writes a record of the class,
// `vxhost read` reads it through the module's readers factory and reports the
// whole record consumed and an object (or value) of that class. A record that holds (or builds on)
// one whose reader is not described yet fails with a clear error instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "vx/samples.h"

namespace moduleread {
namespace {

struct Described {
  unsigned index;
  std::string kind;  // "class" or "value"
  std::string name;
};

void PrintTo(const Described& d, std::ostream* os) { *os << d.kind << " " << d.index << " " << d.name; }

// The records of the run files: their "class N NAME" and "value N NAME" lines.
std::vector<Described> describedRecords() {
  std::vector<Described> out;
  std::istringstream files(RECORD_DESCRIPTIONS);
  std::string path;
  while (std::getline(files, path, '|')) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      Described d;
      if (words >> d.kind >> d.index >> d.name && (d.kind == "class" || d.kind == "value")) out.push_back(d);
    }
  }
  return out;
}

class ModuleRead : public ::testing::TestWithParam<Described> {};

TEST_P(ModuleRead, ReadsTheSampleOfItsClass) {
  const Described& d = GetParam();
  const std::string module = RECORD_MODULE;
  const std::string host = VXHOST_BIN;
  const std::string index = std::to_string(d.index);
  const std::string file =
      ::testing::TempDir() + "/module_read_" + std::to_string(RECORD_FORMAT) + "_sample_" + index;

  vx::defineModelClasses();
  rk::SampleGen g = vx::samples::generator();
  vx::StreamWriter w;
  vx::samples::write(g, RECORD_FORMAT, d.index, w);
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(w.bytes().data()), static_cast<std::streamsize>(w.size()));
  }
  const std::size_t size = w.size();

  vxtest::Command reading = vxtest::runCommand(host + " read " + module + " " + index + " " + file);
  std::filesystem::remove(file);
  if (!g.missing.empty()) {
    // Nothing printed but the error naming the reader that is not there.
    EXPECT_NE(reading.status, 0) << reading.out;
    EXPECT_EQ(reading.out.rfind("{", 0), std::string::npos) << reading.out;
    EXPECT_NE(reading.out.find("not available yet"), std::string::npos) << reading.out;
    return;
  }
  ASSERT_EQ(reading.status, 0) << reading.out;
  EXPECT_EQ(reading.out.rfind("{\"index\": " + index + ", \"bytes\": " + std::to_string(size) + ", ", 0), 0u)
      << reading.out;
  if (d.kind == "class") {
    // The result is the first object listed, of the record's class.
    EXPECT_NE(reading.out.find("\"result\": {\"object\": 1}"), std::string::npos) << reading.out;
    EXPECT_NE(reading.out.find("\"objects\": [{\"id\": 1, \"class\": \"" + d.name + "\""), std::string::npos)
        << reading.out;
  } else {
    EXPECT_NE(reading.out.find("\"struct\": \"" + d.name + "\""), std::string::npos) << reading.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Records, ModuleRead, ::testing::ValuesIn(describedRecords()),
                         [](const auto& info) { return std::to_string(info.param.index); });

}  // namespace
}  // namespace moduleread
