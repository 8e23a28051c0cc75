// The threads of a run that the system cannot start
// (tests/app/thread_seam.c refuses the Nth, or starves it of memory): the
// process never ends on an exception. The console user's two come first, then the install thread
// the progress page asks for, or the reaper of an uninstaller that runs on.
// And the programs of a run the system makes no process for, under a bound
// of the processes and threads a run may hold: the run names each with why.
#include <map>

#include "shell_run.h"
#include "support/pids_limit.h"
#include "support/wizard_scripts.h"

namespace fs = std::filesystem;

namespace {

// The run with the seam refusing its thread `nth`.
RunResult RunRefusing(SampleMachine& m, int nth, const std::vector<std::string>& args = {},
                      const std::string& env = "", const std::string& prelude = "") {
  const fs::path refused = m.Root() / "thread refused";
  const RunResult r = RunSetupAfter(m, prelude, args,
                                    env + " " + Preload(THREAD_SEAM) +
                                        " VORNEX_TEST_THREAD_FAILS=" + std::to_string(nth) +
                                        " VORNEX_TEST_THREAD_ONCE=" + SampleMachine::Quote(refused.string()));
  EXPECT_TRUE(fs::exists(refused)) << "no thread was refused: " << r.output;
  return r;
}

// Every file below `folder` with its bytes.
std::map<fs::path, std::string> FilesBelow(const fs::path& folder) {
  std::map<fs::path, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[fs::relative(e.path(), folder)] = machinetest::ReadHostFile(e.path());
  return out;
}

// ------------------------------------------------- the console user's threads

// Without the thread that answers the boxes, or the one that works the
// pages, nobody would: the run ends before the installer starts anything.
struct UserThreadCase {
  const char* name;
  int nth;
  std::string env;
  std::vector<std::string> args;
  std::string output;
};
using UserThreads = SampleMachineCases<UserThreadCase>;

TEST_P(UserThreads, ThatCannotStartEndTheRunBeforeTheInstallerStarts) {
  const UserThreadCase& c = GetParam();
  const RunResult r = RunRefusing(*this, c.nth, c.args, c.env);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, c.output);
  EXPECT_TRUE(CommandLines().empty()) << "a program was started";
  EXPECT_FALSE(fs::exists(Host(kDefaultDir))) << "the installation folder was made";
  // The setup key the welcome page wrote is put back: there was none.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), u"<no key>");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook", u"path"), u"<no key>");
}

const std::string kNoThread = "setupwiz: the run cannot be worked: no thread could be made for ";
const std::string kEagain = " (Resource temporarily unavailable)\n";
const UserThreadCase kUserThreads[] = {
    {"the answers to the boxes", 1, "", {}, kNoThread + "the answers to the boxes" + kEagain},
    {"the default user", 2, "", {}, kNoThread + "the default user" + kEagain},
    {"the script", 2, "SETUPWIZ_SCRIPT='page 102; click 1037; click 1018'", {},
     kNoThread + "the steps of SETUPWIZ_SCRIPT" + kEagain},
    {"the answers to a silent run's boxes", 1, "", {"quiet=1"}, kNoThread + "the answers to the boxes" + kEagain},
};
INSTANTIATE_TEST_SUITE_P(InstallThread, UserThreads, ::testing::ValuesIn(kUserThreads), CaseName());

// ------------------------------------------------- the install thread

using InstallThread = SampleMachine;

const std::string kThreadBox =
    "setupwiz: box: Vornex 2025 | The installation could not be started: no thread could be made for it "
    "(error 8) | OK\nsetupwiz: answer: ok\n";

// The job never runs, so nothing is installed and nothing is started; the
// user is told why, and the wizard ends as after a failed job that made
// nothing to roll back: with exit code 1, as it did not install.
void ExpectTheWizardEndedThroughThePagesFailurePath(const SampleMachine& m, const RunResult& r) {
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, "setupwiz: step: page 102\nsetupwiz: step: click 1037\nsetupwiz: step: click 1018\n" + kThreadBox);
  EXPECT_TRUE(SampleMachine::CommandLines().empty()) << "a program was started";
  EXPECT_FALSE(fs::exists(m.Host(SampleMachine::kDefaultDir))) << "the installation folder was made";
  // The setup key the welcome page wrote is put back: there was none.
  EXPECT_EQ(SampleMachine::RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"),
            u"<no key>");
  EXPECT_EQ(SampleMachine::RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook", u"path"), u"<no key>");
}

TEST_F(InstallThread, ThatCannotStartEndsTheWizardThroughThePagesFailurePath) {
  ExpectTheWizardEndedThroughThePagesFailurePath(*this, RunRefusing(*this, 3));
}

// A thread the system makes, with no memory for its message queue: its
// start fails, and the wizard is told as of a thread the system gave none
// for, never ended by the exception.
TEST_F(InstallThread, WithoutMemoryForItsStartEndsTheWizardThroughThePagesFailurePath) {
  if (APP_SANITIZED) GTEST_SKIP() << "a program built with the sanitizers takes malloc from their runtime: the seam cannot "
                                     "starve its thread";
  ExpectTheWizardEndedThroughThePagesFailurePath(*this, RunRefusing(*this, 3, {}, "VORNEX_TEST_THREAD_STARVE=start"));
}

// The install thread, its job done, has no memory left as it ends: its
// values of its own (its message queue, the sends still waiting for it)
// are let go without any, and the installation ends as it does with
// memory, never by an exception.
TEST_F(InstallThread, WithoutMemoryAsItEndsLetsTheWizardEndWell) {
  if (APP_SANITIZED) GTEST_SKIP() << "a program built with the sanitizers takes malloc from their runtime: the seam cannot "
                                     "starve its thread";
  const RunResult r =
      RunRefusing(*this, 3, {}, "VORNEX_TEST_THREAD_STARVE=end SETUPWIZ_SCRIPT=" + Quote(vxtest::kFreshInDefault));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output,
            "setupwiz: step: page 102\nsetupwiz: step: click 1037\nsetupwiz: step: click 1018\nsetupwiz: step: page "
            "110\nsetupwiz: step: click 1001\nsetupwiz: step: page 110\nsetupwiz: step: click 1001\n");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), kDefaultDir);
  EXPECT_TRUE(fs::is_directory(Host(kDefaultDir))) << r.output;
}

// Into a folder that holds an earlier installation and a file of the
// user's, a job that never ran rolls nothing back: what the folder holds
// is not its own.
TEST_F(InstallThread, ThatCannotStartRollsNothingBackInAFolderWithFiles) {
  ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  WriteFile(std::u16string(kDefaultDir) + u"\\notes.txt", "the user's own\n");
  const fs::path folder = Host(kDefaultDir);
  const std::map<fs::path, std::string> before = FilesBelow(folder);
  ASSERT_TRUE(before.count("install.log") && before.count("vnx.exe") && before.count("notes.txt"));
  // The silent installation's setup key, given a value the wizard would
  // write otherwise: the refused run leaves it as it was.
  const std::u16string setupKey = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
  SetString(HKEY_LOCAL_MACHINE, setupKey, u"RegLang", u"before");
  win32::medium::ClearJournal();
  const RunResult r = RunRefusing(*this, 3);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output,
            "setupwiz: step: page 102\nsetupwiz: step: click 1037\nsetupwiz: step: click 1018\n"
            "setupwiz: box: Vornex 2025 | " +
                win32::Utf16ToUtf8(kDefaultDir) +
                " is not empty. Are you sure you want to install to this position? | OK | Cancel\n"
                "setupwiz: answer: ok\n" +
                kThreadBox);
  EXPECT_EQ(CommandLines(), std::vector<std::u16string>{}) << "a program was started";
  EXPECT_EQ(HandOversLeft(), std::vector<std::string>{}) << "something was handed over";
  EXPECT_EQ(FilesBelow(folder), before);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, setupKey, u"RegLang"), u"before");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, setupKey, u"path"), kDefaultDir);
}

// ------------------------------------------------- the reaper of a child that runs on

// Ends every process of the machine that runs `program` (its file name).
void EndEvery(const std::u16string& program) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
    if (std::u16string(e.szExeFile) == program)
      if (HANDLE h = OpenProcess(0, FALSE, e.th32ProcessID)) {
        TerminateProcess(h, 0);
        CloseHandle(h);
      }
  CloseHandle(snap);
}

// An uninstaller still running when the run lets go of it is reaped by a
// thread of its own; without one the run goes on, and the uninstaller
// with it.
TEST_F(InstallThread, ARefusedReaperOfTheRunningUninstallerEndsNothing) {
  ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  win32::medium::ClearJournal();
  win32::medium::SetBehaviour(u"Pellmor.exe", "hang");
  struct EndTheHungUninstaller {
    ~EndTheHungUninstaller() { EndEvery(u"Pellmor.exe"); }
  } endTheHungUninstaller;
  // The uninstaller that runs on must not hold the run's output open.
  const fs::path out = root_ / "run.out";
  const RunResult r = RunRefusing(*this, 3, {"quiet=1", "Uninstall=1"}, "", "exec >" + Quote(out.string()) + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << machinetest::ReadHostFile(out);
  EXPECT_EQ(machinetest::ReadHostFile(out), "");
  EXPECT_EQ(HandOvers(1).size(), 1u) << "the uninstaller was not started";
}

// What a program leaves running once it has ended is followed by a thread
// of the run's own, made as a program first leaves something: without it,
// the run goes no further, saying so with the program's name, and names
// what still runs as it ends.
TEST_F(InstallThread, WithoutAThreadToFollowWhatAProgramLeftTheRunStops) {
  const fs::path pid = root_ / "left pid";
  win32::medium::SetBehaviour(u"vc_redist.x86.exe", "leave 0 echo $$ > " + Quote(pid.string()) + "; exec sleep 60");
  // The run's third thread, after the answers to its boxes and its default
  // user's: the one that follows what vc_redist.x86.exe left.
  const RunResult r = RunRefusing(*this, 3, {"quiet=1"});
  ASSERT_TRUE(fs::exists(pid)) << r.output;
  const std::string id = std::to_string(std::stoi(machinetest::ReadHostFile(pid)));
  ::kill(std::stoi(id), SIGKILL);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: vc_redist.x86.exe: no thread could be made to "
                            "follow what it left running (Resource temporarily unavailable)\n"))
      << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: still running as Setup ends: process " + id + " of vc_redist.x86.exe; "))
      << r.output;
}

// ------------------------------------------------- a program the system makes no process for

// A run in a group of processes bound to hold `most` processes and threads
// (support/pids_limit.h), which its own threads fill before its first
// program: that program gets no process, and the run says so with the
// program's name and the system's reason, in its line or its box; a
// silent uninstall names the host program's and the uninstaller's starts
// alike.
struct ProcessCase {
  const char* name;
  bool installed;  // the wizard installed the product first
  std::vector<std::string> args;
  const char* script;
  int most;  // the run's own threads: the first, the console user's, the job's
  int exitCode;
  std::string said;  // the run's line that says it
};
using ProcessLimit = SampleMachineCases<ProcessCase>;

TEST_P(ProcessLimit, IsSaidWithTheProgramAndWhy) {
  const ProcessCase& c = GetParam();
  const vxtest::PidsLimit limit(c.most);
  if (!limit.Missing().empty()) {
    GTEST_SKIP() << limit.Missing();
  }
  if (c.installed) {
    ASSERT_EQ(Run({}, "", vxtest::kFreshInDefault).exitCode, 0);
  }
  const RunResult r = RunSetupAfter(*this, limit.Enter(), c.args, "SETUPWIZ_SCRIPT=" + Quote(c.script));
  EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
  EXPECT_TRUE(Has("\n" + MaskHandOvers(r.output), "\n" + c.said + "\n")) << r.output;
}

const std::string kNoProcess = "no process could be made for it (Resource temporarily unavailable)";
const ProcessCase kProcessCases[] = {
    {"a silent installation's first prerequisite", false, {"quiet=1"}, "", 3, 1,
     "setupwiz: silent installation stopped: vc_redist.x86.exe: " + kNoProcess},
    {"the wizard's first prerequisite", false, {}, vxtest::kFreshInDefault, 4, 1,
     "setupwiz: box: Vornex 2025 | vc_redist.x86.exe Failed to install,Please reinstall!\\x0A" + kNoProcess + " | OK"},
    {"a silent uninstall's host program and uninstaller", true, {"quiet=1", "Uninstall=1"}, "", 3, 1,
     "setupwiz: silent uninstall failed: " + win32::Utf16ToUtf8(SampleMachine::kDefaultDir) +
         "\\vnx.exe -UnRegserver could not be started: " + kNoProcess +
         ", and the uninstaller could not be handed over from " + win32::Utf16ToUtf8(SampleMachine::kDefaultDir) +
         ": C:\\Windows\\Temp\\<hand-over>\\Pellmor.exe could not be started (error 8): " + kNoProcess},
};
INSTANTIATE_TEST_SUITE_P(InstallThread, ProcessLimit, ::testing::ValuesIn(kProcessCases), CaseName());

}  // namespace
