// The calculated-parameter ids read through the built module by the
// command-line host (`vxhost read`): the report of class 576 and of class
// 3662 gives the setter the int32 that the host's reader read, at the limits
// of an int.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/records_support.h"
#include "support/written_file.h"

namespace {

using vx::StreamWriter;

// The id as the host's reader of it writes it: its tag, then an int32.
void calculatedParamId(StreamWriter& w, std::int32_t v) {
  w.tag(CalculatedParamId201720240Reader::kTag);
  w.put<std::int32_t>(v);
}

struct Case {
  unsigned index;
  std::function<void(StreamWriter&)> write;
  std::string call;  // the setter call of the report
};

TEST(CalculatedParamIdThroughTheModule, IsTheInt32Read) {
  const std::int32_t low = std::numeric_limits<std::int32_t>::min();
  const std::int32_t high = std::numeric_limits<std::int32_t>::max();
  const Case cases[] = {
      {576,
       [&](StreamWriter& w) {
         recordtest::id(w, 5);
         calculatedParamId(w, low);
       },
       "{\"setter\": \"setCalcParamId\", \"value\": -2147483648}"},
      {3662,
       [&](StreamWriter& w) {
         recordtest::cond(w, 1);
         recordtest::cond(w, 2);
         calculatedParamId(w, high);
       },
       "{\"setter\": \"setCalculatedParamId\", \"value\": 2147483647}"},
  };
  const std::string dir = ::testing::TempDir() + "/calculated_param_id_" + std::to_string(::getpid());
  std::string command = std::string(VXHOST_BIN) + " read " + BIMLOAD2018_MODULE;
  std::vector<std::string> files;
  std::vector<std::size_t> sizes;
  for (const Case& c : cases) {
    StreamWriter w;
    c.write(w);
    files.push_back(dir + "_" + std::to_string(c.index));
    sizes.push_back(w.size());
    vxtest::WriteWholeFile(files.back(), std::string_view(reinterpret_cast<const char*>(w.bytes().data()), w.size()));
    command += " " + std::to_string(c.index) + " " + files.back();
  }
  const vxtest::Command run = vxtest::runCommand(command);
  for (const std::string& f : files) std::remove(f.c_str());
  EXPECT_EQ(run.status, 0) << run.out;
  std::istringstream lines(run.out);
  std::string line;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    ASSERT_TRUE(std::getline(lines, line)) << run.out;
    SCOPED_TRACE(line);
    EXPECT_EQ(line.rfind("{\"index\": " + std::to_string(cases[k].index) + ", \"bytes\": " + std::to_string(sizes[k]) + ",", 0),
              0u);
    EXPECT_NE(line.find(cases[k].call), std::string::npos);
  }
}

}  // namespace
