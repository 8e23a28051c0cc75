// One look at the product's records at the end of every run, from its
// first act that can change a record: the start-up gates' uninstalls (the
// other edition installed, the other bitness installed) and their cancels
// are inside it, and so is a run stopped from outside (TERM, INT, QUIT and
// every other signal that would end it), which ends as a cancel does once
// the program it waits for has ended, a run its console user ends, and
// one an exception ends; PIPE is no stop. A run killed outright (KILL)
// leaves what it leaves; the next run, however it ends, removes what the
// look refuses. Each case is a real Setup.exe run;
// the user's second process acts as the user's own account at the exact
// start of a program (the call seam), and a stop is sent by the program
// itself at its start (the medium program's "signal N"), never after a
// time.
#include <fcntl.h>
#include <signal.h>
#include <string.h>

#include <fstream>

#include "record_looks.h"
#include "win32core/codepage.h"

namespace fs = std::filesystem;

namespace {

using namespace record_looks;

class Stops : public MarkedSampleMachine {
 protected:
  fs::path Ran() const { return vxtest::UsersProgramMark(Root()); }
  // Installs in the wizard into C:\Apps\M: the Add/Remove entry, the setup
  // key's path and the 10 shortcuts name it.
  void InstallInApps() {
    const RunResult installed = Run({}, "", kFreshInApps);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    ASSERT_EQ(Shortcuts().size(), 10u) << installed.output;
  }
  // A shell command that leaves C:\Apps\M open to the user's account (its
  // mode), which puts its own Setup.exe and vnx.exe in it.
  std::string FolderLeftOpen() const {
    const fs::path folder = Host(u"C:\\Apps\\M");
    return "chmod 0777 " + Quote(folder.string()) + " && " +
           AsUser(UsersProgramsAt(folder, {"Setup.exe", "vnx.exe"}));
  }
  // The installed entry made the other edition's (the beta's), as the
  // beta's installation would have left it.
  void EntryMadeTheBetas() {
    const fs::path hive = Root() / "registry" / "HKLM.hive";
    std::string text = machinetest::ReadHostFile(hive);
    Replace(text, "CurrentVersion\\Uninstall\\Vornex 2025_en_us]", "CurrentVersion\\Uninstall\\Vornex 2025_en_us beta]");
    vxtest::WriteWholeFile(hive, text);
    win32::ReloadMachineProfile();
  }
  static std::string Refusal(const std::string& level, const std::string& how) {
    return Refused("C:\\Apps\\M", level, how);
  }
  static constexpr char kOpen[] = ": the user's account may write in it";
  // No record names C:\Apps\M, and nothing of the user's ran.
  void ExpectNothingNamesTheFolder(const std::string& output, bool entry = true) const {
    if (entry) {
      for (const char16_t* value : {u"InstallLocation", u"UninstallString", u"DisplayIcon"})
        EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, value), u"<no key>") << win32::Utf16ToUtf8(value) << output;
    }
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path").find(u"C:\\Apps\\M"), std::u16string::npos) << output;
    EXPECT_TRUE(Shortcuts().empty()) << output;
    EXPECT_FALSE(fs::exists(Ran())) << "the user's program ran: " << output;
  }
  static bool Started(const char16_t* program) {
    for (const std::u16string& line : CommandLines())
      if (line.find(program) != std::u16string::npos) return true;
    return false;
  }
};

// ------------------------------------------------ the start-up gates

// The installed product is the other edition (the beta) or the other
// bitness (the 64-bit product, the medium's is 32-bit): the gate asks to
// uninstall it first. Answered OK, the uninstall's first program (the host
// program's unregistration) leaves the system folder and the installation
// folder open, the user's account puts its programs in the folder, and
// msiexec.exe is refused: the uninstaller never starts. Answered Cancel,
// on a folder already left open, nothing is uninstalled. Either way the
// run's end looks at the records, removes those that name the folder and
// says so.
enum class Gate { kOtherEdition, kOtherBitness };
struct GateCase {
  const char* name;
  Gate gate;
  bool uninstall;  // OK, stopped at msiexec.exe; else Cancel
};
class GateEnds : public Stops, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GateEnds, TheRecordsThatNameAnOpenFolderAreRemovedAndSaid) {
  const GateCase& c = GetParam();
  InstallInApps();
  if (c.gate == Gate::kOtherEdition) EntryMadeTheBetas();
  else SetString(HKEY_LOCAL_MACHINE, kEntry, u"Platform", u"x64");
  RunResult r;
  if (c.uninstall) {
    const std::string system = Quote((Root() / "C" / "Windows" / "SysWOW64").string());
    const std::string act = "chmod 0777 " + system + " && " + FolderLeftOpen();
    win32::medium::ClearJournal();
    r = RunSetupAfter(*this, "", {},
                      "SETUPWIZ_ANSWERS=ok " + CallSeam({{"CALL", "spawn"},
                                                         {"PATH", "M/vnx.exe"},
                                                         {"WHEN", "before"},
                                                         {"RUN", ThenMark(act)},
                                                         {"ONCE", (Root() / "seam-once").string()}}));
    ASSERT_TRUE(ActRan()) << "the act at the unregistration did not run whole: " << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Failed to uninstall! the uninstaller could not be handed "
                              "over from C:\\Apps\\M: the system folder C:\\Windows\\System32 refused"))
        << r.output;
    EXPECT_FALSE(Started(u"Pellmor")) << r.output;
  } else {
    ASSERT_EQ(RunCommand(FolderLeftOpen()).exitCode, 0);
    win32::medium::ClearJournal();
    r = Run({}, "cancel");
    EXPECT_TRUE(Has(r.output, "setupwiz: answer: cancel\n")) << r.output;
    EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << r.output;
  }
  EXPECT_EQ(r.exitCode, 1) << r.output;
  if (c.uninstall) {
    // The uninstall's failure box comes after the look at the records:
    // those naming the open folder go before it, said in it.
    const std::string records = "; removed, as they named it: the Add/Remove entry Vornex 2025_en_us" +
                                std::string(c.gate == Gate::kOtherEdition ? " beta" : "") +
                                ", the setup key's path and 10 shortcuts";
    EXPECT_TRUE(Has(r.output, "with nothing of the user's in it\\x0A" + Refusal("C:\\Apps\\M", kOpen) + records +
                                  kAdvice + " | OK\n"))
        << r.output;
  } else if (c.gate == Gate::kOtherBitness) {
    ExpectBox(r, Refusal("C:\\Apps\\M", kOpen) + kEveryRecord + kAdvice);
  } else {
    // The entry is the beta's, which this medium's look may or may not
    // name; the setup key and the shortcuts are every edition's.
    EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | " + Refusal("C:\\Apps\\M", kOpen) +
                                  "; removed, as they named it: "))
        << r.output;
    EXPECT_TRUE(Has(r.output, "the setup key's path and 10 shortcuts" + std::string(kAdvice) +
                                  " Failed to install,Please reinstall!"))
        << r.output;
  }
  ExpectNothingNamesTheFolder(r.output, c.gate == Gate::kOtherBitness);
}

const GateCase kGateCases[] = {
    {"the other editions uninstall stopped at msiexec", Gate::kOtherEdition, true},
    {"the other bitness uninstall stopped at msiexec", Gate::kOtherBitness, true},
    {"the other editions gate cancelled", Gate::kOtherEdition, false},
    {"the other bitness gate cancelled", Gate::kOtherBitness, false},
};
INSTANTIATE_TEST_SUITE_P(Stops, GateEnds, ::testing::ValuesIn(kGateCases), CaseName());

// ------------------------------------------------ a stop from outside

// A package's act at the start of the first product package, or of the
// registration helper, of a silent repair of a wizard installation (or of
// the helper of a fresh wizard installation or a wizard repair) leaves C:\Apps\M open to the user's account,
// and the program, as it starts, stops the run (TERM, INT, HUP, any other
// signal whose default ends a process, the real-time ones among them, and
// a fault's signal, which another process sends here). The program
// ends as it would; the run starts nothing after it, ends as a cancel
// does, and the records that name the folder are removed and said (no box
// is shown once the run is stopped: its text is written); a silent run
// ends with exit code 1.
struct StopCase {
  const char* name;
  int signal;
  const char* program;  // of the medium, which sends the signal at its start
  const char* script;   // the wizard's (kFreshInApps: a fresh one into C:\Apps\M); null: a silent repair
  const char* said = nullptr;  // the signal's name in the run's lines; null: SignalName's
};
class StoppedRun : public Stops, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedRun, EndsAsACancelAndTheLookRemovesWhatIsRefused) {
  const StopCase& c = GetParam();
  if (c.script != kFreshInApps) InstallInApps();
  win32::medium::SetBehaviour(win32::Utf8ToUtf16(c.program), "signal " + std::to_string(c.signal));
  const std::string name = c.said ? c.said : SignalName(c.signal);
  const std::string seamAt = std::string(c.program).substr(0, std::string(c.program).find('.'));
  const RunResult r = c.script ? RunActingAt(*this, seamAt, FolderLeftOpen(), c.script)
                               : RunActingAt(*this, seamAt, FolderLeftOpen(), "", {"quiet=1"});
  // The program that stopped the run is the last it started.
  const std::vector<std::u16string> started = CommandLines();
  ASSERT_FALSE(started.empty()) << r.output;
  EXPECT_NE(started.back().find(win32::Utf8ToUtf16(c.program)), std::u16string::npos)
      << "a program was started after the stop: " << win32::Utf16ToUtf8(started.back()) << "\n" << r.output;
  const std::string removed = Refusal("C:\\Apps\\M", kOpen) + kEveryRecord + kAdvice;
  if (c.script) {
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The box of the failed helper (the finish page's, or the job's with
    // the stop as its cause), with what the look after it removed, is not
    // shown: its text is written.
    const std::string box = "setupwiz: no box shown, the run being stopped: Cobbleton.exe Failed to install,Please "
                            "reinstall!\\x0A";
    const std::string cause = c.script == kRepair ? "the run was stopped by " + name + "\\x0A" : "";
    EXPECT_TRUE(Has(r.output, box + cause + removed + "\n")) << r.output;
  } else {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // The helper's stop is said with the look after the helper, a
    // package's alone, and the run's end says what its look removed.
    EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: " + std::string(c.program) +
                                  ": the run was stopped by " + name))
        << r.output;
    EXPECT_TRUE(Has(r.output, removed + "\n")) << r.output;
  }
  EXPECT_TRUE(Has(r.output, StoppedBy(name))) << r.output;
  ExpectNothingNamesTheFolder(r.output);
}

const StopCase kStopCases[] = {
    {"TERM at the first product package", SIGTERM, "vnx_kernel.exe", nullptr},
    {"INT at the first product package", SIGINT, "vnx_kernel.exe", nullptr},
    {"HUP at the first product package", SIGHUP, "vnx_kernel.exe", nullptr},
    {"TERM at the registration helper", SIGTERM, "Cobbleton.exe", nullptr},
    {"INT at the registration helper", SIGINT, "Cobbleton.exe", nullptr},
    {"TERM at the fresh wizards registration helper", SIGTERM, "Cobbleton.exe", kFreshInApps},
    {"INT at a wizard repairs registration helper", SIGINT, "Cobbleton.exe", kRepair},
    // A console's Ctrl+\, and the other signals that would end the run.
    {"QUIT at the first product package", SIGQUIT, "vnx_kernel.exe", nullptr},
    {"QUIT at the registration helper", SIGQUIT, "Cobbleton.exe", nullptr},
    {"QUIT at the fresh wizards registration helper", SIGQUIT, "Cobbleton.exe", kFreshInApps},
    {"USR1 at the first product package", SIGUSR1, "vnx_kernel.exe", nullptr},
    {"XFSZ at the registration helper", SIGXFSZ, "Cobbleton.exe", nullptr},
    {"PWR at the first product package", SIGPWR, "vnx_kernel.exe", nullptr, "SIGPWR"},
    {"IO at the registration helper", SIGIO, "Cobbleton.exe", nullptr, "SIGIO"},
    {"STKFLT at the first product package", SIGSTKFLT, "vnx_kernel.exe", nullptr, "SIGSTKFLT"},
    {"RTMIN+2 at the first product package", SIGRTMIN + 2, "vnx_kernel.exe", nullptr, "SIGRTMIN+2"},
    {"RTMAX at the fresh wizards registration helper", SIGRTMAX, "Cobbleton.exe", kFreshInApps, "SIGRTMAX"},
    // A fault's signal is a stop where another process sends it.
    {"ABRT sent at the first product package", SIGABRT, "vnx_kernel.exe", nullptr, "SIGABRT"},
    {"SEGV sent at the registration helper", SIGSEGV, "Cobbleton.exe", nullptr, "SIGSEGV"},
    {"BUS sent at the first product package", SIGBUS, "vnx_kernel.exe", nullptr, "SIGBUS"},
    {"TRAP sent at the registration helper", SIGTRAP, "Cobbleton.exe", nullptr, "SIGTRAP"},
    {"SYS sent at a wizard repairs registration helper", SIGSYS, "Cobbleton.exe", kRepair, "SIGSYS"},
    // The C library's own signal of a thread's cancellation, below
    // SIGRTMIN, which its sigaction refuses.
    {"signal 32 at the first product package", __SIGRTMIN, "vnx_kernel.exe", nullptr, "signal 32"},
    {"signal 32 at the fresh wizards registration helper", __SIGRTMIN, "Cobbleton.exe", kFreshInApps, "signal 32"},
};
INSTANTIATE_TEST_SUITE_P(Stops, StoppedRun, ::testing::ValuesIn(kStopCases), CaseName());

// ------------------------------------------------ a stop during the look

// A silent repair of a wizard installation into C:\Apps\M, the folder left
// open to the user's account before it starts: the look refuses the
// folder, and as it removes the first shortcut another process sends the
// run a real-time signal. The stop is only recorded: the look removes
// every record that names the folder, said, and the run ends as stopped,
// exit code 1.
TEST_F(Stops, AStopDuringTheLookIsTakenOnceItsWorkIsDone) {
  InstallInApps();
  ASSERT_EQ(RunCommand(FolderLeftOpen()).exitCode, 0);
  const int signal = SIGRTMIN + 5;
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1"},
                                    CallSeam({{"CALL", "unlink"},
                                              {"PATH", ".lnk"},
                                              {"WHEN", "after"},
                                              {"RUN", ThenMark("kill -" + std::to_string(signal) + " $PPID")},
                                              {"ONCE", (Root() / "seam-once").string()}}));
  ASSERT_TRUE(ActRan()) << "the signal was not sent at the first shortcut's removal: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: " + Refusal("C:\\Apps\\M", kOpen) + kEveryRecord + kAdvice + "\n")) << r.output;
  EXPECT_TRUE(Has(r.output, StoppedBy("SIGRTMIN+5"))) << r.output;
  ExpectNothingNamesTheFolder(r.output);
}

// ------------------------------------------------ a fault of the run's own

// The run aborts itself (abort, in the call seam where it is to throw
// without the library that throws) as it opens the installed Setup.ini:
// it ends by SIGABRT, as the system ends it, and never as a stop.
TEST_F(Stops, AnAbortOfTheRunsOwnEndsItAsTheSystemDoes) {
  InstallInApps();
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1"},
                                    CallSeam({{"CALL", "open"},
                                              {"PATH", "M/Setup.ini"},
                                              {"WHEN", "before"},
                                              {"THROW", "1"},
                                              {"ONCE", (Root() / "seam-once").string()}}));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  EXPECT_EQ(r.exitCode, 128 + SIGABRT) << r.output;
  EXPECT_FALSE(Has(r.output, "stopped by")) << r.output;
}

// ------------------------------------------------ a pipe's reader gone

// PIPE is no stop: a write to a reader that has gone fails, and the run
// goes on. Nor is the C library's own signal of the set-id broadcast (33),
// whose handler the library puts in place as the run makes its first
// thread: it passes over one another process sends. A silent repair whose
// package or helper leaves C:\Apps\M open at its start, with PIPE or 33
// sent by that program at its start, or with the run's standard error a
// pipe whose reader has gone before the run began (nothing of the run is
// read), ends as it would without: its look removes the records that name
// the folder, and its exit code is 1.
struct PipeCase {
  const char* name;
  const char* program;  // of the medium, whose start leaves the folder open
  bool readerGone;      // the run's standard error's reader; else `signal` sent by the program
  int signal = SIGPIPE;
};
class PipeGone : public Stops, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(PipeGone, TheRunGoesOnAndItsLookRemovesWhatIsRefused) {
  const PipeCase& c = GetParam();
  InstallInApps();
  std::string prelude;
  if (c.readerGone) {
    // A pipe with no reader from the start: opened for reading and
    // writing, the run's standard error opened on it, the reader closed.
    const std::string fifo = Quote((Root() / "gone-reader").string());
    prelude = "mkfifo " + fifo + " && exec 3<>" + fifo + " 2>" + fifo + " 3<&- && rm " + fifo;
  } else {
    win32::medium::SetBehaviour(win32::Utf8ToUtf16(c.program), "signal " + std::to_string(c.signal));
  }
  const std::string seamAt = std::string(c.program).substr(0, std::string(c.program).find('.'));
  const RunResult r = RunActingAt(*this, seamAt, FolderLeftOpen(), "", {"quiet=1"}, prelude);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  if (c.readerGone) {
    EXPECT_FALSE(Has(r.output, "setupwiz: ")) << "the run's lines were read: " << r.output;
  } else {
    // Said with the job's failure, as without the signal.
    EXPECT_TRUE(Has(r.output, Refusal("C:\\Apps\\M", kOpen) + kEveryRecord + kAdvice + "\n")) << r.output;
    EXPECT_FALSE(Has(r.output, "stopped by")) << r.output;
  }
  ExpectNothingNamesTheFolder(r.output);
}

const PipeCase kPipeCases[] = {
    {"PIPE at the first product package", "vnx_kernel.exe", false},
    {"PIPE at the registration helper", "Cobbleton.exe", false},
    {"the standard errors reader gone, the folder left open at the first product package", "vnx_kernel.exe", true},
    {"the standard errors reader gone, the folder left open at the registration helper", "Cobbleton.exe", true},
    {"signal 33 at the first product package", "vnx_kernel.exe", false, __SIGRTMIN + 1},
};
INSTANTIATE_TEST_SUITE_P(Stops, PipeGone, ::testing::ValuesIn(kPipeCases), CaseName());

// ------------------------------------------------ the console user's end

// The fresh wizard into C:\Apps\M; the finish page's write of the
// workspace choice into the installed Setup.ini (the last write of the
// run, after the job's looks) finds C:\Apps\M left open to the user's
// account, and then the script ends on the completion page, or cannot
// apply its step there. The console user ends the run as a stop does:
// the page cancelled, the look taken (the records that name the folder
// removed and said), exit code 1.
struct UsersEndCase {
  const char* name;
  const char* script;
  const char* message;
};
class UsersEnd : public Stops, public ::testing::WithParamInterface<UsersEndCase> {};

TEST_P(UsersEnd, EndsTheRunAsAStopAndTheLookRemovesWhatIsRefused) {
  const UsersEndCase& c = GetParam();
  win32::medium::ClearJournal();
  // The job writes Setup.ini there three times before the helper; the
  // fourth write is the finish page's.
  const std::string env = CallSeam({{"CALL", "open"},
                                    {"PATH", "M/Setup.ini.tmp~"},
                                    {"WHEN", "before"},
                                    {"SKIP", "3"},
                                    {"RUN", ThenMark(FolderLeftOpen())},
                                    {"ONCE", (Root() / "seam-once").string()}});
  const RunResult r =
      RunSetupAfter(*this, "", {}, "SETUPWIZ_ANSWERS=ok " + env + " SETUPWIZ_SCRIPT=" + Quote(c.script));
  ASSERT_TRUE(ActRan()) << "the act at the finish page's write did not run whole: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: " + std::string(c.message) + "\n")) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: " + Refusal("C:\\Apps\\M", kOpen) + kEveryRecord + kAdvice + "\n"))
      << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: stopped by the user at the console: the run ended as a cancel ends it\n"))
      << r.output;
  ExpectNothingNamesTheFolder(r.output);
}

const UsersEndCase kUsersEnds[] = {
    {"the script ends on the completion page",
     "page 102; type 1023 C:\\Apps\\M; click 1037; click 1018; page 110; click 1001; page 110",
     "SETUPWIZ_SCRIPT ended while page 110 waits for a user"},
    {"a step that cannot be applied on the completion page",
     "page 102; type 1023 C:\\Apps\\M; click 1037; click 1018; page 110; click 1001; page 110; click 4242",
     "SETUPWIZ_SCRIPT: step \"click 4242\" could not be applied on page 110"},
};
INSTANTIATE_TEST_SUITE_P(Stops, UsersEnd, ::testing::ValuesIn(kUsersEnds), CaseName());

// ------------------------------------------------ an exception at a gate

// The installed product is the other bitness; the gate's uninstall is
// answered OK, and as it opens the host program for its unregistration,
// C:\Apps\M has been left open to the user's account and an exception is
// thrown there: the system gives no memory (a std::bad_alloc), or a throw
// of no std::exception. The exception ends the run inside its guard: the
// run fails, said, and the look removes the records that name the folder,
// in its box.
struct ThrowCase {
  const char* name;
  const char* kind;  // the call seam's VORNEX_TEST_SEAM_THROW
  const char* said;  // after "the run could not go on: "
};
const ThrowCase kThrows[] = {
    {"no memory", "bad_alloc", "std::bad_alloc"},
    {"a throw of no std::exception", "int", "an exception of no known kind"},
};
class AnExceptionAtAGateEndsTheRunThroughTheLook : public Stops, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(AnExceptionAtAGateEndsTheRunThroughTheLook, OfEitherKind) {
  const ThrowCase& c = GetParam();
  InstallInApps();
  SetString(HKEY_LOCAL_MACHINE, kEntry, u"Platform", u"x64");
  win32::medium::ClearJournal();
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " + CallSeam({{"CALL", "open"},
                                                                       {"PATH", "M/vnx.exe"},
                                                                       {"WHEN", "before"},
                                                                       {"RUN", ThenMark(FolderLeftOpen())},
                                                                       {"THROW", c.kind},
                                                                       {"ONCE", (Root() / "seam-once").string()}},
                                                                      THROW_SEAM));
  ASSERT_TRUE(ActRan()) << "the act at the unregistration did not run whole: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: the run could not go on: " + std::string(c.said) + "\n")) << r.output;
  EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << r.output;
  ExpectBox(r, Refusal("C:\\Apps\\M", kOpen) + kEveryRecord + kAdvice);
  ExpectNothingNamesTheFolder(r.output);
}

INSTANTIATE_TEST_SUITE_P(Stops, AnExceptionAtAGateEndsTheRunThroughTheLook, ::testing::ValuesIn(kThrows), CaseName());

// ------------------------------------------------ a run killed outright

// A run killed (KILL) by the registration helper at its start, whose act
// left C:\Apps\M open, keeps the records that name it: a silent
// installation the setup key's path, the fresh wizard every record. The
// next run of the medium, whatever its flow and however it ends (cancelled
// at its first page, or at a start-up gate), takes the look and removes
// them.
enum class Next { kWelcomeCancelled, kRunningProductCancelled, kMaintenanceCancelled };
struct KilledCase {
  const char* name;
  bool wizard;  // the killed run: the fresh wizard; else a silent installation
  Next next;
};
class KilledOutright : public Stops, public ::testing::WithParamInterface<KilledCase> {};

TEST_P(KilledOutright, TheNextRunRemovesWhatTheLookRefuses) {
  const KilledCase& c = GetParam();
  win32::medium::SetBehaviour(u"Cobbleton.exe", "signal " + std::to_string(SIGKILL));
  const RunResult killed = c.wizard ? RunActingAt(*this, "Cobbleton", FolderLeftOpen(), kFreshInApps)
                                    : RunActingAt(*this, "Cobbleton", FolderLeftOpen(), "",
                                                  {"quiet=1", "TARGETDIR=C:\\Apps\\M"});
  ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.output;
  ASSERT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"C:\\Apps\\M") << killed.output;
  win32::medium::SetBehaviour(u"Cobbleton.exe", "");
  RunResult r;
  switch (c.next) {
    case Next::kWelcomeCancelled:
      r = Run({}, "ok", "page 102; click 2");
      break;
    case Next::kMaintenanceCancelled:
      r = Run({}, "ok", "page 116; click 2");
      break;
    case Next::kRunningProductCancelled:
      ASSERT_NE(StartRunningProduct(), nullptr);
      r = Run({"quiet=1"}, "cancel");
      EXPECT_TRUE(Has(r.output, "Vornex is running,please close the application and then try again.")) << r.output;
      break;
  }
  const std::string said = Refusal("C:\\Apps\\M", kOpen) +
                           (c.wizard ? std::string(kEveryRecord) : "; removed, as they named it: the setup key's path") +
                           kAdvice;
  if (c.next == Next::kRunningProductCancelled) {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: " + said + "\n")) << r.output;
  } else if (c.next == Next::kMaintenanceCancelled) {
    // The maintenance flow refuses the open folder in a box, which the
    // look at the records comes before, said in it.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Installation folder C:\\Apps\\M refused: C:\\Apps\\M" +
                                  std::string(kOpen) + "; an administrator must make it, and every folder above it, an "
                                  "administrator's that the user's account cannot change before the product can be "
                                  "repaired, modified or removed\\x0A" + said + " | OK\n"))
        << r.output;
  } else {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    ExpectBox(r, said);
  }
  ExpectNothingNamesTheFolder(r.output);
}

const KilledCase kKilledCases[] = {
    {"a silent installation then the wizard cancelled at its welcome page", false, Next::kWelcomeCancelled},
    {"a silent installation then a silent run cancelled at the running product", false,
     Next::kRunningProductCancelled},
    {"the fresh wizard then the maintenance cancelled at its first page", true, Next::kMaintenanceCancelled},
};
INSTANTIATE_TEST_SUITE_P(Stops, KilledOutright, ::testing::ValuesIn(kKilledCases), CaseName());

}  // namespace

namespace {

// ------------------------------------------------ a roll-back's records

// A fresh wizard installation fails at the host program's registration,
// after the last library's registration, and is rolled back; the failing
// program's act at its start left the company folder of the registered
// libraries open to the user's account, which puts its own at their
// names. The roll-back's uninstaller removes what the job's log names,
// not the registration: the run's end still looks at the records (a
// roll-back's uninstaller is no uninstall's), and the registration (the
// libraries' class keys) goes, said.
TEST_F(Stops, ARollBacksUninstallerLeavesTheRecordsToTheRunsEnd) {
  win32::medium::SetBehaviour(u"vnx.exe", "exit 1");
  const char company[] = "C:\\Program Files (x86)\\Common Files\\Halbrook";
  const fs::path folder = Host(win32::Utf8ToUtf16(company));
  const std::string act = "chmod 0777 " + Quote(folder.string()) + " && " +
                          AsUser(UsersProgramsAt(folder, {"Quillby.dll", "Sorvane.dll"}));
  const RunResult r = RunActingAt(*this, "M/vnx.exe", act, kFreshInApps);
  EXPECT_EQ(HandOvers(1, u"/quiet /norestart").size(), 1u) << "no roll-back started: " << r.output;
  EXPECT_TRUE(Has(r.output, std::string("the folder of the shell extensions ") + company + " refused: " + company +
                                kOpen))
      << r.output;
  EXPECT_TRUE(Has(r.output, "removed, as they named it: the registration of Quillby.dll and Sorvane.dll")) << r.output;
  EXPECT_EQ(RegisteredServers(), (std::vector<std::u16string>{u"", u""})) << r.output;
  EXPECT_FALSE(fs::exists(Ran())) << r.output;
}

// ------------------------------------------------ an uninstaller not started

// A silent uninstall of a wizard installation looks at the records right
// before its uninstaller starts, and they pass; then, at the uninstaller's
// start, the installation folder is left open to the user's account, which
// puts its programs in it, and the start fails. No uninstaller started, so
// the records are still the run's: its end looks at them again, and every
// record that names the folder goes, said.
TEST_F(Stops, AnUninstallerThatDoesNotStartLeavesTheRecordsToTheRunsEnd) {
  InstallInApps();
  win32::medium::ClearJournal();
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1", "Uninstall=1"},
                                    CallSeam({{"CALL", "spawn"},
                                              {"PATH", "Pellmor"},
                                              {"WHEN", "before"},
                                              {"RUN", ThenMark(FolderLeftOpen())},
                                              {"FAIL", "13"},
                                              {"ONCE", (Root() / "seam-once").string()}}));
  ASSERT_TRUE(ActRan()) << "the act at the uninstaller's start did not run whole: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: silent uninstall failed: the uninstaller could not be handed over from "
                            "C:\\Apps\\M: "))
      << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: " + Refusal("C:\\Apps\\M", kOpen) + kEveryRecord + kAdvice + "\n")) << r.output;
  ExpectNothingNamesTheFolder(r.output);
}

// A silent uninstall of a wizard installation whose host program's start
// leaves the installation folder open to the user's account, which puts
// its programs in it, and fails: the look right after it removes every
// record that names the folder. The uninstaller's start fails too: what
// that look removed is said all the same, by the run's end, which finds
// nothing more to remove.
TEST_F(Stops, WhatTheLooksRemovedIsSaidWhereTheUninstallerDoesNotStart) {
  InstallInApps();
  win32::medium::ClearJournal();
  const std::string once = Quote((Root() / "seam-once").string());
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1", "Uninstall=1"},
                                    CallSeam({{"CALL", "spawn"},
                                              {"PATH", "Apps/M/vnx.exe|Pellmor"},
                                              {"WHEN", "before"},
                                              {"RUN", "[ -e " + once + " ] || { " + ThenMark(FolderLeftOpen()) +
                                                          " && touch " + once + "; }"},
                                              {"FAIL", "13"}}));
  ASSERT_TRUE(ActRan()) << "the act at the host program's start did not run whole: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_FALSE(Started(u"Pellmor")) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: silent uninstall failed: C:\\Apps\\M\\vnx.exe -UnRegserver could not be started"))
      << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: " + Refusal("C:\\Apps\\M", kOpen) + kEveryRecord + kAdvice + "\n")) << r.output;
  ExpectNothingNamesTheFolder(r.output);
}

}  // namespace

namespace {

// ------------------------------------------------ exceptions on the way

// The run's line where an exception cut its records' look short before it
// had taken anything out of view: nothing of it is said to be out of view.
const char kLookCutShort[] =
    "setupwiz: the run could not go on: std::bad_alloc; the records' look was cut short: what it refused and had not "
    "removed or taken out of view by then may still be in view, and the next run looks at it again\n";

// The records of a wizard installation into C:\Apps\M, which has been left
// open to the user's account since; a silent run ends at the running
// product (its prompt cancelled), and its end's look removes what names
// the folder. As the look writes the machine's registry a second time,
// once it has removed a record there, the system gives no memory (a
// std::bad_alloc thrown there). The run fails, said: what the look had
// not removed by then may still be in view, and is left to the next run,
// whose look removes it.
TEST_F(Stops, AnExceptionInASilentRunsLookLeavesTheRestToTheNextRun) {
  InstallInApps();
  ASSERT_EQ(RunCommand(FolderLeftOpen()).exitCode, 0);
  ASSERT_NE(StartRunningProduct(), nullptr);
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1"},
                                    "SETUPWIZ_ANSWERS=cancel " + CallSeam({{"CALL", "open"},
                                                                           {"PATH", "registry/HKLM.hive.tmp~"},
                                                                           {"WHEN", "before"},
                                                                           {"SKIP", "1"},
                                                                           {"THROW", "bad_alloc"},
                                                                           {"ONCE", (Root() / "seam-once").string()}},
                                                                          THROW_SEAM));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, kLookCutShort)) << r.output;
  // The record the first write removed.
  EXPECT_TRUE(RegString(HKEY_LOCAL_MACHINE, kEntry, u"InstallLocation") != u"C:\\Apps\\M" ||
              RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path") != u"C:\\Apps\\M")
      << r.output;

  const RunResult next = Run({"quiet=1"}, "cancel");
  EXPECT_EQ(next.exitCode, 1) << next.output;
  EXPECT_TRUE(Has(next.output, std::string("C:\\Apps\\M") + kOpen)) << next.output;
  EXPECT_TRUE(Has(next.output, "; removed, as they named it: ")) << next.output;
  ExpectNothingNamesTheFolder(next.output);
}

// A silent uninstall of a wizard installation into C:\Apps\M, whose
// Start-menu shortcut to its uninstaller has been left writable by every
// account since: the uninstall's look, right before the uninstaller, would
// remove that shortcut. As the look reads the first shortcut (the
// desktop's, read before those of the Start menu), the system gives no
// memory. The run fails, said; no uninstaller starts, and the run takes no
// second look, which would stop where this one stopped: the rest is the
// next run's, whose look removes the shortcut.
TEST_F(Stops, AnExceptionInAnUninstallsLookLeavesTheRestToTheNextRun) {
  InstallInApps();
  const fs::path shortcut = Host(u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025") /
                            "Uninstall Vornex 2025.lnk";
  ASSERT_TRUE(fs::exists(shortcut));
  ASSERT_EQ(RunCommand("chmod 0666 " + Quote(shortcut.string())).exitCode, 0);
  win32::medium::ClearJournal();
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1", "Uninstall=1"},
                                    CallSeam({{"CALL", "open"},
                                              {"PATH", ".lnk"},
                                              {"WHEN", "before"},
                                              {"THROW", "bad_alloc"},
                                              {"ONCE", (Root() / "seam-once").string()}},
                                             THROW_SEAM));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, kLookCutShort)) << r.output;
  EXPECT_FALSE(Has(r.output, "removed, as they named it")) << r.output;
  EXPECT_FALSE(Started(u"Pellmor")) << r.output;
  EXPECT_TRUE(fs::exists(shortcut)) << r.output;

  const RunResult next = Run({}, "ok", "page 116; click 2");
  EXPECT_TRUE(Has(next.output, "removed, as they named it: ")) << next.output;
  EXPECT_FALSE(fs::exists(shortcut)) << next.output;
}

// A repair of the installation in C:\Apps\M; as the job opens a product
// package to start it, the folder has been left open to the user's
// account and an exception is thrown into the job's thread. The job fails
// by it as by a failed step: its box says it, with the records that named
// the folder, removed; the run fails, said on its line. Of either kind
// (kThrows).
class AnExceptionInTheJobsThread : public Stops, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(AnExceptionInTheJobsThread, FailsTheJobInItsBoxAndTheRun) {
  const ThrowCase& c = GetParam();
  InstallInApps();
  win32::medium::ClearJournal();
  // The package's file is opened first as the start-up holds the medium's
  // folder, then by the job, to start it.
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "open"},
                                                  {"PATH", "files/vnx_global.exe"},
                                                  {"WHEN", "before"},
                                                  {"SKIP", "1"},
                                                  {"RUN", ThenMark(FolderLeftOpen())},
                                                  {"THROW", c.kind},
                                                  {"ONCE", (Root() / "seam-once").string()}},
                                                 THROW_SEAM) +
                                        " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  ASSERT_TRUE(ActRan()) << "the act at the package did not run whole: " << r.output;
  const std::string said = "the run could not go on: " + std::string(c.said);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: " + said + "\n")) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | " + said + " Failed to install,Please reinstall!\\x0A" +
                                Refusal("C:\\Apps\\M", kOpen) + kEveryRecord + kAdvice + " | OK\n"))
      << r.output;
  EXPECT_FALSE(Started(u"vnx_global")) << r.output;
  ExpectNothingNamesTheFolder(r.output);
}

INSTANTIATE_TEST_SUITE_P(Stops, AnExceptionInTheJobsThread, ::testing::ValuesIn(kThrows), CaseName());

// A fresh wizard installation copies Sorvane.dll into the company's folder
// after it registered Quillby.dll from there; as the copy opens its file
// there, that folder has been left open to the user's account and the
// system gives no memory. The job fails by the exception, its box says it,
// and the page rolls back, what the job made there among what goes. The
// run fails, said; the registration that names the folder goes with the
// roll-back, which puts the class key back as it was before the job.
TEST_F(Stops, AnExceptionAtTheCopyIntoTheCompanysFolderFailsTheRunAndRollsBack) {
  const char company[] = "C:\\Program Files (x86)\\Common Files\\Halbrook";
  const fs::path folder = Host(win32::Utf8ToUtf16(company));
  win32::medium::ClearJournal();
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "open"},
                                                  {"PATH", "Halbrook/Sorvane.dll"},
                                                  {"WHEN", "before"},
                                                  {"RUN", ThenMark("chmod 0777 " + Quote(folder.string()))},
                                                  {"THROW", "bad_alloc"},
                                                  {"ONCE", (Root() / "seam-once").string()}},
                                                 THROW_SEAM) +
                                        " SETUPWIZ_SCRIPT=" + Quote(kFreshInApps));
  ASSERT_TRUE(ActRan()) << "the act at the copy did not run whole: " << r.output;
  const std::string said = "the run could not go on: std::bad_alloc";
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: " + said + "\n")) << r.output;
  ExpectBox(r, said);
  EXPECT_EQ(HandOvers(1, u"/quiet /norestart").size(), 1u) << "no roll-back started: " << r.output;
  for (const char* library : {"Quillby.dll", "Sorvane.dll"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / library))) << library << " stays: " << r.output;
  // The roll-back puts the registration back as it was before the job:
  // there was none.
  EXPECT_EQ(RegisteredServers(), (std::vector<std::u16string>{u"", u""})) << r.output;
}

// ------------------------------------------------ an exception carried to the guard

// An exception that nothing can give back to where it came from, carried
// to the run's guard, which says it as its own: the run fails (exit code
// 1), with no stop said besides. One that ends a thread of the console
// user's, of either kind, as it waits while the first program of a
// silent repair runs (that program's start armed it; its act leaves
// C:\Apps\M open to the user's account and ends the program, which would
// run on): the records that name the folder go. One as a wizard
// uninstall lets go of the uninstaller it started (its first program's
// start armed it: the start-up's look at the stand-in's folders is no
// let-go), the common desktop left open to the user's account before:
// the stop it asks ends the box
// the uninstall would show after, its text written instead. One as the
// run lets go of its single-instance mutex, after its look, said by the
// program's end.
enum class CarriedFrom { kConsoleUser, kUninstallerLetGo, kMutexLetGo };
struct CarriedCase {
  const char* name;
  CarriedFrom from;
  const char* kind;  // the call seam's VORNEX_TEST_SEAM_THROW
  const char* said;  // after "the run could not go on: "
};
class AnExceptionCarriedToTheGuard : public Stops, public ::testing::WithParamInterface<CarriedCase> {};

TEST_P(AnExceptionCarriedToTheGuard, FailsTheRunSaidOnce) {
  const CarriedCase& c = GetParam();
  InstallInApps();
  win32::medium::ClearJournal();
  const fs::path desktop = Host(u"C:\\Users\\Public\\Desktop");
  const std::string once = (Root() / "seam-once").string();
  RunResult r;
  switch (c.from) {
    case CarriedFrom::kConsoleUser: {
      win32::medium::SetBehaviour(u"vc_redist.x86.exe", "hang");
      const std::string endStarted =
          "for p in $(ls " + Quote((Root() / "kernel" / "started").string()) + "); do kill $p; done";
      r = RunSetupAfter(*this, "", {"quiet=1"},
                        CallSeam({{"CALL", "sleep"},
                                  {"THREAD", "other"},
                                  {"ARMED_BY", (Root() / "medium" / "journal.log").string()},
                                  {"RUN", ThenMark(FolderLeftOpen() + " && " + endStarted)},
                                  {"THROW", c.kind},
                                  {"ONCE", once}},
                                 THROW_SEAM));
      ASSERT_TRUE(ActRan()) << "the act on the console user's thread did not run whole: " << r.output;
      EXPECT_EQ(CommandLines().size(), 1u) << "a program was started after the first: " << r.output;
      ExpectNothingNamesTheFolder(r.output);
      break;
    }
    case CarriedFrom::kUninstallerLetGo:
      ASSERT_EQ(RunCommand("chmod 0777 " + Quote(desktop.string())).exitCode, 0);
      r = RunSetupAfter(*this, "", {},
                        "SETUPWIZ_ANSWERS=ok " +
                            CallSeam({{"CALL", "open"},
                                      {"PATH", "kernel/started"},
                                      {"FLAGS", std::to_string(O_PATH)},
                                      {"ARMED_BY", (Root() / "medium" / "journal.log").string()},
                                      {"WHEN", "before"},
                                      {"THROW", c.kind},
                                      {"ONCE", once}},
                                     THROW_SEAM) +
                            " SETUPWIZ_SCRIPT=" + Quote("page 116; click 3003; click 1"));
      EXPECT_EQ(HandOvers(1).size(), 1u) << "no uninstaller started: " << r.output;
      EXPECT_TRUE(Has(r.output, "setupwiz: no box shown, the run being stopped: Failed to uninstall! ")) << r.output;
      EXPECT_FALSE(Has(r.output, "setupwiz: box: Vornex 2025 | Failed to uninstall!")) << r.output;
      EXPECT_FALSE(fs::exists(desktop / "Vornex 2025.lnk")) << r.output;
      break;
    case CarriedFrom::kMutexLetGo:
      r = RunSetupAfter(*this, "", {"quiet=1"},
                        CallSeam({{"CALL", "close"},
                                  {"PATH", "kernel/mutex/"},
                                  {"WHEN", "before"},
                                  {"THROW", c.kind},
                                  {"ONCE", once}},
                                 THROW_SEAM));
      break;
  }
  ASSERT_TRUE(fs::exists(once)) << "the seam did not fire: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const std::string said = "setupwiz: the run could not go on: " + std::string(c.said) + "\n";
  EXPECT_TRUE(Has(r.output, said)) << r.output;
  EXPECT_EQ(r.output.find(said), r.output.rfind(said)) << "said twice: " << r.output;
  EXPECT_FALSE(Has(r.output, "setupwiz: stopped by")) << r.output;
}

const CarriedCase kCarried[] = {
    {"the console users thread, no memory", CarriedFrom::kConsoleUser, "bad_alloc", "std::bad_alloc"},
    {"the console users thread, a throw of no std::exception", CarriedFrom::kConsoleUser, "int",
     "an exception of no known kind"},
    {"the uninstaller let go of", CarriedFrom::kUninstallerLetGo, "bad_alloc", "std::bad_alloc"},
    {"the single instance mutex let go of", CarriedFrom::kMutexLetGo, "bad_alloc", "std::bad_alloc"},
};
INSTANTIATE_TEST_SUITE_P(Stops, AnExceptionCarriedToTheGuard, ::testing::ValuesIn(kCarried), CaseName());

// ------------------------------------------------ the look, once, the run's last

// The run's end looks at the records once, before it lets go of its
// single-instance mutex: another copy of Setup may run from then on. As
// this one lets go of it, the common desktop is left open to the user's
// account: nothing looks at the records again (a second look, with no
// mutex held, would remove the desktop's shortcut, and say so). The next
// run's look, whatever its flow, removes it.
struct LastLookCase {
  const char* name;
  int signal;  // sent at the first product package's start; 0: none
  int exitCode;
};
class TheLookIsTheRunsLast : public Stops, public ::testing::WithParamInterface<LastLookCase> {};

TEST_P(TheLookIsTheRunsLast, AChangeAsTheMutexIsLetGoIsTheNextRunsToLookAt) {
  const LastLookCase& c = GetParam();
  InstallInApps();
  if (c.signal) win32::medium::SetBehaviour(u"vnx_kernel.exe", "signal " + std::to_string(c.signal));
  const fs::path desktop = Host(u"C:\\Users\\Public\\Desktop");
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1"},
                                    CallSeam({{"CALL", "close"},
                                              {"PATH", "kernel/mutex/"},
                                              {"WHEN", "before"},
                                              {"RUN", ThenMark("chmod 0777 " + Quote(desktop.string()))},
                                              {"ONCE", (Root() / "seam-once").string()}}));
  ASSERT_TRUE(ActRan()) << "the act at the mutex's release did not run whole: " << r.output;
  EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
  EXPECT_FALSE(Has(r.output, "C:\\Users\\Public\\Desktop refused")) << r.output;
  EXPECT_TRUE(fs::exists(desktop / "Vornex 2025.lnk")) << r.output;

  win32::medium::SetBehaviour(u"vnx_kernel.exe", "");
  const RunResult next = Run({}, "ok", "page 116; click 2");
  EXPECT_TRUE(Has(next.output, "the shortcut folder C:\\Users\\Public\\Desktop refused")) << next.output;
  EXPECT_FALSE(fs::exists(desktop / "Vornex 2025.lnk")) << next.output;
}

const LastLookCase kLastLooks[] = {
    {"a silent repair that ends well", 0, 0},
    {"a silent repair stopped by TERM", SIGTERM, 1},
};
INSTANTIATE_TEST_SUITE_P(Stops, TheLookIsTheRunsLast, ::testing::ValuesIn(kLastLooks), CaseName());

}  // namespace
