// Every class record of one format (RECORD_FORMAT) through the built module
// (RECORD_MODULE) and the command-line host (VXHOST_BIN): the sample writer
// that `vxhost sample` serves writes a record of the class, `vxhost read`
// reads it through the module's readers factory and reports the whole record
// consumed and an object (or value) of that class. A record that holds (or
// builds on) one whose reader is not described yet fails with a clear error
// instead. The records of one description file are read by one `vxhost read`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/written_file.h"
#include "vxmodel/samples.h"

namespace moduleread {
namespace {

struct Described {
  unsigned index;
  const char* run;
  bool model;  // a model class, else a value struct
  std::string name;
};

void PrintTo(const Described& d, std::ostream* os) {
  *os << (d.model ? "class " : "value ") << d.index << " " << d.name << " (" << d.run << ")";
}

std::vector<Described> describedRecords() {
  std::vector<Described> out;
  for (const auto& e : vx::samples::entries())
    if (e.version == RECORD_FORMAT && e.kind != vx::samples::Entry::Pair)
      out.push_back({e.index, e.run, e.kind == vx::samples::Entry::Model, e.name});
  return out;
}

struct Written {
  std::size_t size = 0;
  std::string missing;  // what the sample could not write: a record not described yet
  std::string line;     // what `vxhost read` printed for it
};

// The samples of every record of `run`, read by one `vxhost read`; each
// record's line of its output, by class index.
const std::map<unsigned, Written>& readRun(const std::string& run) {
  static std::map<std::string, std::map<unsigned, Written>> done;
  auto found = done.find(run);
  if (found != done.end()) return found->second;
  std::map<unsigned, Written>& written = done[run];
  vx::defineModelClasses();
  // Named by process too: other builds on the machine run the same runs at
  // the same time, and one's clean-up must not take the other's samples.
  const std::string dir = ::testing::TempDir() + "/module_read_" + std::to_string(RECORD_FORMAT) + "_" + run + "_" +
                          std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::string command = std::string(VXHOST_BIN) + " read " + RECORD_MODULE;
  std::vector<unsigned> order;
  for (const Described& d : describedRecords()) {
    if (d.run != run) continue;
    rk::SampleGen g = vx::samples::generator();
    vx::StreamWriter w;
    vx::samples::write(g, RECORD_FORMAT, d.index, w);
    const std::string file = dir + "/" + std::to_string(d.index);
    vxtest::WriteWholeFile(file, std::string_view(reinterpret_cast<const char*>(w.bytes().data()), w.size()));
    written[d.index] = {w.size(), g.missing, {}};
    command += " " + std::to_string(d.index) + " " + file;
    order.push_back(d.index);
  }
  // A single record is named twice, so that it too takes the many-record
  // form, which reports an error on the record's line.
  if (order.size() == 1) command += " " + std::to_string(order[0]) + " " + dir + "/" + std::to_string(order[0]);
  std::istringstream lines(vxtest::runCommand(command).out);
  std::string line;
  for (std::size_t i = 0; i < order.size() && std::getline(lines, line); ++i) written[order[i]].line = line;
  std::filesystem::remove_all(dir);
  return written;
}

class ModuleRead : public ::testing::TestWithParam<Described> {};

TEST_P(ModuleRead, ReadsTheSampleOfItsClass) {
  const Described& d = GetParam();
  const Written& w = readRun(d.run).at(d.index);
  const std::string index = std::to_string(d.index);
  if (!w.missing.empty()) {
    // Nothing but the error naming the reader that is not there.
    EXPECT_EQ(w.line.rfind("vxhost: class " + index + ": ", 0), 0u) << w.line;
    EXPECT_NE(w.line.find("not available yet"), std::string::npos) << w.line;
    return;
  }
  EXPECT_EQ(w.line.rfind("{\"index\": " + index + ", \"bytes\": " + std::to_string(w.size) + ", ", 0), 0u) << w.line;
  if (d.model) {
    // The result is the first object listed, of the record's class.
    EXPECT_NE(w.line.find("\"result\": {\"object\": 1}"), std::string::npos) << w.line;
    EXPECT_NE(w.line.find("\"objects\": [{\"id\": 1, \"class\": \"" + d.name + "\""), std::string::npos) << w.line;
  } else {
    EXPECT_NE(w.line.find("\"struct\": \"" + d.name + "\""), std::string::npos) << w.line;
  }
}

// Named by description file and index, so that a description file's cases
// can be run on their own (--gtest_filter=*/RUN_n*).
INSTANTIATE_TEST_SUITE_P(Records, ModuleRead, ::testing::ValuesIn(describedRecords()),
                         [](const auto& info) { return std::string(info.param.run) + "_n" + std::to_string(info.param.index); });

}  // namespace
}  // namespace moduleread
