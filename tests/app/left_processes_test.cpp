// A program of the run may leave a process of its own running once it has
// ended (a service, an updater, a program it hands over to): the run counts
// the program ended only once that process has ended too. Each case is a
// real Setup.exe run whose registration helper leaves such a process; it
// waits for the page after the helper to be up, then leaves one of the
// product's folders open (mode 0777) with the user's own program, library
// or shortcut there, and ends. While the page is held (the call seam at its
// step line), every record is started as its user starts it, as the
// administrator, round after round: the records are judged as that process
// ends, so that a round starts nothing of the user's while the page is
// still up, where before the run judged them at its end alone. A process
// still running as the run ends is named on its last line.
#include <fstream>
#include <string>

#include "record_looks.h"

namespace fs = std::filesystem;

namespace {

using namespace record_looks;

// A shell loop that waits for `file` (a minute at the most, so that nothing
// outlives a case that fails).
std::string UntilThere(const fs::path& file) {
  return "i=0; until [ -e " + SampleMachine::Quote(file.string()) +
         " ] || [ $i -ge 6000 ]; do sleep 0.01; i=$((i+1)); done";
}

class LeftProcessesMachine : public UsersOwnActs {
 protected:
  // The registration helper leaves a process that runs the script
  // `script` (written to the marks folder) once the helper has ended.
  void HelperLeaves(const std::string& script) {
    const fs::path file = Marks() / "left.sh";
    machinetest::WriteHostFile(file, "exec 2>" + Quote((Marks() / "left.err").string()) + "; " + script + "\n");
    win32::medium::SetBehaviour(u"Cobbleton.exe", "leave 0 exec sh " + Quote(file.string()));
  }
};

struct LeftCase {
  const char* name;
  const char* script;  // the wizard's flow
  bool install;        // installed in C:\Apps\M first (else the run is the fresh installation)
  const char* skip;    // the lines before the page's own (the finish page's of a fresh installation, before its completion page)
  Opened opened;
};
class LeftProcesses : public LeftProcessesMachine, public ::testing::WithParamInterface<LeftCase> {};

TEST_P(LeftProcesses, AreJudgedAsTheyEndWhileThePageAfterTheirProgramIsUp) {
  const LeftCase& c = GetParam();
  if (c.install) Install(kFreshInApps);
  const fs::path up = Marks() / "page up", acted = Marks() / "left acted", clean = Marks() / "clean round",
                 starts = Marks() / "starts", rounds = Marks() / "rounds";
  // The user's own may be refused part way, as a look takes the folder
  // out of view at the end of one of the left process's own steps: the
  // act's end is marked either way.
  HelperLeaves(UntilThere(up) + "; (" + OpenedByAPackage(c.opened) + "); touch " + Quote(acted.string()));
  // At the page's step line: the page is up; once the left process has
  // acted, rounds of every record started, until one starts nothing of the
  // user's (200 at the most).
  const std::string round = Quote(starts.string());
  const std::string hold = "touch " + Quote(up.string()) + "; " + UntilThere(acted) +
                           "; n=0; while [ $n -lt 200 ]; do n=$((n+1)); rm -rf " + round + "; mkdir -p " + round +
                           "; " + StartEveryRecord(starts, Marks() / "records.started") + "; echo $n >> " +
                           Quote(rounds.string()) + "; if [ -z \"$(find " + round +
                           " -name ran -o -name loaded)\" ]; then touch " + Quote(clean.string()) +
                           "; break; fi; sleep 0.05; done";
  win32::medium::ClearJournal();
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "write"},
                                                  {"DATA", "step: click 1001"},
                                                  {"WHEN", "before"},
                                                  {"SKIP", c.skip},
                                                  {"RUN", hold},
                                                  {"ONCE", (Root() / "seam-once").string()}}) +
                                        " SETUPWIZ_SCRIPT=" + Quote(c.script));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the page was not held: " << r.output;
  ASSERT_TRUE(fs::exists(acted)) << "the left process did not act: "
                                 << (fs::exists(Marks() / "left.err") ? machinetest::ReadHostFile(Marks() / "left.err") : "")
                                 << r.output;
  ExpectEnded(r);
  const std::string said = fs::exists(rounds) ? machinetest::ReadHostFile(rounds) : std::string();
  EXPECT_TRUE(fs::exists(clean)) << "every round while the page was up started something of the user's (rounds: "
                                 << said << "): " << r.output;
}

const LeftCase kLeft[] = {
    {"the installation folder in a repair", kRepair, true, "0", Opened::kInstallFolder},
    {"the company folder in a repair", kRepair, true, "0", Opened::kCompanyFolder},
    {"the Start-menu folder in a repair", kRepair, true, "0", Opened::kMenuFolder},
    {"Settings in a repair", kRepair, true, "0", Opened::kSettings},
    {"the company folder in a fresh installation", kFreshInApps, false, "1", Opened::kCompanyFolder},
};
INSTANTIATE_TEST_SUITE_P(LeftProcesses, LeftProcesses, ::testing::ValuesIn(kLeft), CaseName());

// One still running as the run ends is named on its last line, with what to
// do; the run never waits for it.
TEST_F(LeftProcessesMachine, OneStillRunningAsTheRunEndsIsNamed) {
  Install(kFreshInApps);
  const fs::path pid = Marks() / "left pid";
  // One process, which runs on after the run (a minute at the most).
  HelperLeaves("echo $$ > " + Quote(pid.string()) + "; exec sleep 60");
  const RunResult r = RunSetupAfter(*this, "", {}, "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" + Quote(kRepair));
  ASSERT_TRUE(fs::exists(pid)) << r.output;
  std::string id = machinetest::ReadHostFile(pid);
  id.erase(id.find_last_not_of("\n") + 1);
  ::kill(std::stoi(id), SIGKILL);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: still running as Setup ends: process " + id +
                                " of Cobbleton.exe; Setup judged the product's records as it ended, not once those "
                                "end: after they have ended, run Setup again and repair the product, so that its "
                                "records are judged again\n"))
      << r.output;
  const std::string log = machinetest::ReadHostFile(Host(u"C:\\Apps\\M\\install.log"));
  EXPECT_TRUE(Has(log, "\r\nLeft running: still running as Setup ends: process " + id + " of Cobbleton.exe; ")) << log;
}

}  // namespace
