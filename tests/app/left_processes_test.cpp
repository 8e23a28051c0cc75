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
// still up, where before the run judged them at its end alone; so too
// where the process first starts 2,000 processes that run on, under the
// ordinary bound of 1,024 descriptors. A process still running as the run
// ends is named on its last line.
#include <signal.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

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
  void TearDown() override {
    EndTheGroups();
    UsersOwnActs::TearDown();
  }
  // A shell step that starts `count` processes, which run on until the
  // case ends them (EndTheGroups), in a process group of their own, and
  // goes on once all are started.
  std::string RunOn(int count) {
    const std::string n = std::to_string(groups_++);
    const fs::path group = Marks() / ("group" + n), ready = Marks() / ("run on" + n), script = Marks() / ("run-on" + n + ".sh");
    machinetest::WriteHostFile(script, "echo $$ > " + Quote(group.string()) + "; i=0; while [ $i -lt " +
                                           std::to_string(count) + " ]; do sleep 300 & i=$((i+1)); done; touch " +
                                           Quote(ready.string()) + "; wait\n");
    return "setsid sh " + Quote(script.string()) + " & " + UntilThere(ready) + "; ";
  }
  void EndTheGroups() {
    for (int n = 0; n < groups_; ++n)
      if (const fs::path group = Marks() / ("group" + std::to_string(n)); fs::exists(group)) EndTheOneIn(group, true);
  }
  // Ends the process whose id the file `id` holds (its group where
  // `group`); its id.
  static std::string EndTheOneIn(const fs::path& id, bool group = false) {
    std::string text = machinetest::ReadHostFile(id);
    text.erase(text.find_last_not_of("\n") + 1);
    if (!text.empty()) ::kill(group ? -std::stoi(text) : std::stoi(text), SIGKILL);
    return text;
  }
  // The wizard's flow `script` with its page after the helper held, as it
  // comes up, by the shell command `hold` (the run's id in $PPID); `skip`,
  // the step lines of that page before its own.
  RunResult HeldAtThePageAfterTheHelper(const char* script, const char* skip, const std::string& hold) {
    return RunSetupAfter(*this, "ulimit -n 1024", {},
                         "SETUPWIZ_ANSWERS=ok " +
                             CallSeam({{"CALL", "write"},
                                       {"DATA", "step: click 1001"},
                                       {"WHEN", "before"},
                                       {"SKIP", skip},
                                       {"RUN", hold},
                                       {"ONCE", (Root() / ("seam-once" + std::to_string(held_++))).string()}}) +
                             " SETUPWIZ_SCRIPT=" + Quote(script));
  }
  // Whether the page of the `n`th run HeldAtThePageAfterTheHelper was held.
  bool WasHeld(int n) const { return fs::exists(Root() / ("seam-once" + std::to_string(n))); }

 private:
  int groups_ = 0;
  int held_ = 0;
};

struct LeftCase {
  const char* name;
  const char* script;  // the wizard's flow
  bool install;        // installed in C:\Apps\M first (else the run is the fresh installation)
  const char* skip;    // the lines before the page's own (the finish page's of a fresh installation, before its completion page)
  std::vector<Opened> opened;  // one after the other, by the left process's one child
  int runOn = 0;       // processes the left process starts first, which run on until the case ends them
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
  std::string acts;
  for (const Opened opened : c.opened) acts += (acts.empty() ? "" : "; ") + OpenedByAPackage(opened);
  HelperLeaves(UntilThere(up) + "; " + (c.runOn > 0 ? RunOn(c.runOn) : std::string()) + "(" + acts + "); touch " +
               Quote(acted.string()));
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
  const RunResult r = HeldAtThePageAfterTheHelper(c.script, c.skip, hold);
  ASSERT_TRUE(WasHeld(0)) << "the page was not held: " << r.output;
  ASSERT_TRUE(fs::exists(acted)) << "the left process did not act: "
                                 << (fs::exists(Marks() / "left.err") ? machinetest::ReadHostFile(Marks() / "left.err") : "")
                                 << r.output;
  ExpectEnded(r);
  const std::string said = fs::exists(rounds) ? machinetest::ReadHostFile(rounds) : std::string();
  EXPECT_TRUE(fs::exists(clean)) << "every round while the page was up started something of the user's (rounds: "
                                 << said << "): " << r.output;
}

const LeftCase kLeft[] = {
    {"the installation folder in a repair", kRepair, true, "0", {Opened::kInstallFolder}},
    {"the company folder in a repair", kRepair, true, "0", {Opened::kCompanyFolder}},
    {"the Start-menu folder in a repair", kRepair, true, "0", {Opened::kMenuFolder}},
    {"Settings in a repair", kRepair, true, "0", {Opened::kSettings}},
    {"the company folder in a fresh installation", kFreshInApps, false, "1", {Opened::kCompanyFolder}},
    {"each of the product's folders past 2000 processes", kRepair, true, "0",
     {Opened::kInstallFolder, Opened::kCompanyFolder, Opened::kMenuFolder, Opened::kSettings}, 2000},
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
  const std::string id = EndTheOneIn(pid);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: still running as Setup ends: process " + id +
                                " of Cobbleton.exe; Setup judged the product's records as it ended, not once those "
                                "end: after they have ended, run Setup again and repair the product, so that its "
                                "records are judged again\n"))
      << r.output;
  const std::string log = machinetest::ReadHostFile(Host(u"C:\\Apps\\M\\install.log"));
  EXPECT_TRUE(Has(log, "\r\nLeft running: still running as Setup ends: process " + id + " of Cobbleton.exe; ")) << log;
}

// The run's descriptors, as the page after the helper is up: where the
// helper left 2,000 processes, a few more at the most than where it left
// none (the jobs hold none for each process they follow). Each count is
// the fewest of a second's counts: a look an end of a left process takes
// holds the folders it reads for the moment.
TEST_F(LeftProcessesMachine, TheRunsDescriptorsDoNotGrowWithTheProcessesLeft) {
  const auto Fewest = [](const fs::path& count) {
    return "for i in $(seq 50); do ls /proc/$PPID/fd | wc -l; sleep 0.02; done | sort -n | head -n 1 > " +
           Quote(count.string());
  };
  Install(kFreshInApps);
  const int kLeft[] = {0, 2000};
  std::vector<int> held;
  for (int i = 0; i < 2; ++i) {
    const std::string n = std::to_string(i);
    const fs::path up = Marks() / ("up" + n), started = Marks() / ("started" + n), count = Marks() / ("descriptors" + n);
    HelperLeaves(UntilThere(up) + "; " + (kLeft[i] ? RunOn(kLeft[i]) : std::string()) + "touch " +
                 Quote(started.string()));
    const RunResult r = HeldAtThePageAfterTheHelper(kRepair, "0",
                                                    "touch " + Quote(up.string()) + "; " + UntilThere(started) +
                                                        "; " + Fewest(count));
    ASSERT_TRUE(WasHeld(i)) << "the page was not held: " << r.output;
    ASSERT_TRUE(fs::exists(count)) << r.output;
    held.push_back(std::stoi(machinetest::ReadHostFile(count)));
    ExpectEnded(r);
  }
  // A few at the most: those the following holds for the moment (a
  // process's pidfd, its /proc file, a folder of /proc listed).
  EXPECT_LE(held[1], held[0] + 3) << "with none left: " << held[0] << ", with 2000: " << held[1];
}

// The run short of descriptors, 16 above what it holds as the page after
// the helper is up: each of the 41 processes the helper left then is
// followed, none dropped for want of a descriptor, and all are named on
// the run's last line.
TEST_F(LeftProcessesMachine, UnderFewDescriptorsEveryProcessLeftIsFollowed) {
  Install(kFreshInApps);
  const fs::path up = Marks() / "up", limited = Marks() / "limited", started = Marks() / "started";
  HelperLeaves(UntilThere(up) + "; " + UntilThere(limited) + "; " + RunOn(40) + "touch " + Quote(started.string()));
  const RunResult r = HeldAtThePageAfterTheHelper(
      kRepair, "0",
      "touch " + Quote(up.string()) + "; n=$(ls /proc/$PPID/fd | sort -n | tail -1); prlimit --pid $PPID --nofile=$((n+16)): && "
      "touch " + Quote(limited.string()) + "; " + UntilThere(started));
  ASSERT_TRUE(WasHeld(0)) << "the page was not held: " << r.output;
  ASSERT_TRUE(fs::exists(started)) << "the bound was not set, or the processes not started: " << r.output;
  ExpectEnded(r);
  // 32 named, and the rest counted: the group's shell and its 40.
  std::smatch more;
  ASSERT_TRUE(std::regex_search(r.output, more, std::regex(", ([0-9]+) more of Cobbleton\\.exe;"))) << r.output;
  EXPECT_GE(32 + std::stoi(more[1]), 41) << r.output;
  EXPECT_FALSE(Has(r.output, "could not follow")) << r.output;
}

// An uninstall: the product is removed by its uninstaller, which the run
// hands it to, so what still runs as the run ends is said so, not with a
// repair to come.
TEST_F(LeftProcessesMachine, OneStillRunningAsAnUninstallEndsIsNamedAsTheUninstallsOwn) {
  Install(kFreshInApps);
  const fs::path pid = Marks() / "left pid";
  // The product's program, as the uninstall unregisters it, leaves one
  // process, which runs on after the run (a minute at the most).
  machinetest::WriteHostFile(Marks() / "left.sh", "echo $$ > " + Quote(pid.string()) + "; exec sleep 60\n");
  win32::medium::SetBehaviour(u"vnx.exe", "leave 0 exec sh " + Quote((Marks() / "left.sh").string()));
  const RunResult r = RunSetupAfter(*this, "", {}, "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" + Quote(vxtest::kUninstall));
  ASSERT_TRUE(fs::exists(pid)) << r.output;
  const std::string id = EndTheOneIn(pid);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: still running as Setup ends: process " + id +
                                " of vnx.exe; Setup did not wait for them to end: its uninstaller removes the product\n"))
      << r.output;
  // The uninstaller runs on as the run ends, as it was started to: never
  // named for its own process.
  EXPECT_FALSE(Has(r.output, " of Pellmor.exe")) << r.output;
}

}  // namespace
