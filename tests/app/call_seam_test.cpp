// The call seam (tests/app/call_seam.c) keeps the caller's errno through
// its own work, whether it acts at a call or not (its look at the armed-by
// file, at the call's path, the command it runs), and the call's own errno
// after the call: each call of the probe (call_seam_probe.c) leaves the
// errno it leaves without the seam. A reading the seam is to fail returns
// no entry, with the errno it is given.
#include <string>
#include <vector>

#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

// Each call's line without the seam: a success keeps the EDOM (33) set
// before it; a failure leaves its own errno.
const char kWithoutTheSeam[] =
    "mkdir ok 33\nmkdir -1 17\nopen ok 33\nopen -1 2\nwrite ok 33\nwrite -1 9\nclose ok 33\nclose -1 9\n"
    "fwrite ok 33\nfwrite -1 9\n"
    "chmod ok 33\nchmod -1 2\nrename ok 33\nrename -1 2\nunlink ok 33\nunlink -1 2\nreaddir 3 33\n";
const char kEveryCall[] = "open,mkdir,rename,chmod,write,unlink,close,readdir";

struct SeamCase {
  const char* name;
  // "<folder>" in a value stands for the probe's folder; a command run
  // leaves "<folder>.acted".
  std::vector<SeamSetting> settings;
  bool acts;
  // The reading's line, where the seam changes it.
  const char* reading = nullptr;
};

class CallSeamErrno : public ::testing::TestWithParam<SeamCase> {
 protected:
  void TearDown() override { machinetest::RemoveTestFolder(folder_); }
  // The probe's lines, run in the new folder `name` with the seam's
  // `settings` (none: without the seam).
  std::string Probe(const std::string& name, const std::vector<SeamSetting>& settings) {
    const fs::path at = folder_ / name;
    fs::create_directory(at);
    std::vector<SeamSetting> set = settings;
    for (SeamSetting& s : set) {
      const std::string folder = s.name == "RUN" ? SampleMachine::Quote(at.string()) : at.string();
      for (std::size_t p; (p = s.value.find("<folder>")) != std::string::npos;) s.value.replace(p, 8, folder);
    }
    const RunResult r = SampleMachine::RunCommand((set.empty() ? std::string() : "env " + CallSeam(set) + " ") +
                                                  SampleMachine::Quote(CALL_SEAM_PROBE) + " " +
                                                  SampleMachine::Quote(at.string()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
  }
  fs::path folder_ = machinetest::MakeTempRoot("vxseam");
};

TEST_P(CallSeamErrno, IsTheCallsOwn) {
  const SeamCase& c = GetParam();
  ASSERT_EQ(Probe("plain", {}), kWithoutTheSeam);
  std::string want = kWithoutTheSeam;
  if (c.reading) want.replace(want.find("readdir "), std::string::npos, std::string(c.reading) + "\n");
  EXPECT_EQ(Probe("seamed", c.settings), want);
  EXPECT_EQ(fs::exists(folder_ / "seamed.acted"), c.acts);
}

const SeamCase kSeams[] = {
    {"armed by a file not there, before each call",
     {{"CALL", kEveryCall}, {"WHEN", "before"}, {"ARMED_BY", "<folder>/not there"}, {"RUN", "touch <folder>.acted"}},
     false},
    {"armed by a file not there, after each call",
     {{"CALL", kEveryCall}, {"WHEN", "after"}, {"ARMED_BY", "<folder>/not there"}, {"RUN", "touch <folder>.acted"}},
     false},
    {"at a path no call holds, before each call",
     {{"CALL", kEveryCall}, {"WHEN", "before"}, {"PATH", "/no such path/"}, {"RUN", "touch <folder>.acted"}},
     false},
    {"at a path no call holds, after each call",
     {{"CALL", kEveryCall}, {"WHEN", "after"}, {"PATH", "/no such path/"}, {"RUN", "touch <folder>.acted"}},
     false},
    {"acting before each call",
     {{"CALL", kEveryCall}, {"WHEN", "before"}, {"ARMED_BY", "<folder>"}, {"PATH", "<folder>"}, {"RUN", "touch <folder>.acted"}},
     true},
    {"acting after each call",
     {{"CALL", kEveryCall}, {"WHEN", "after"}, {"ARMED_BY", "<folder>"}, {"PATH", "<folder>"}, {"RUN", "touch <folder>.acted"}},
     true},
    {"failing the reading after its first entry",
     {{"CALL", "readdir"}, {"WHEN", "before"}, {"PATH", "<folder>"}, {"SKIP", "1"}, {"FAIL", "5"}},
     false,
     "readdir 1 5"},
};
INSTANTIATE_TEST_SUITE_P(CallSeam, CallSeamErrno, ::testing::ValuesIn(kSeams), CaseName());

}  // namespace
