// Setup.exe under a bound on its address space (ulimit -v in the shell
// that starts it): each flow ends by its exit code and a line that says
// why, never by a signal, and leaves no setup key naming a folder that is
// not there. Where the console user's threads cannot be made, the run ends
// before the installer starts anything; where a page or a box cannot be
// drawn (a surface cairo cannot make, or less room left than a drawing
// begins with), the run ends through its guard, as the system's lack of
// memory ends a step, and a flow that ends before its job leaves the key
// as it found it (a fresh installation whose progress page cannot be drawn
// puts back the key its welcome page wrote, a modification whose feature
// page cannot be drawn the key its choice page wrote); where the install
// job's thread cannot be made, the wizard says so in its box and ends as
// after a failed job that made nothing, with exit code 1 as every run that
// did not do what it was asked; where the job cannot go on, it
// fails, and what it made is rolled back. The silent runs draw nothing:
// they are held to the same end where the bound stops them.
//
// The sweep of every flow over a range of bounds (MemorySweep, below) is
// run by hand, not in CI: its cases are made only where
// VORNEX_MEMORY_SWEEP is set (docs/developer-guide.md, "Stress"), but one
// at a bound where a run hung, which CI runs.
#include <cstdlib>
#include <deque>
#include <iostream>

#include "record_looks.h"

namespace fs = std::filesystem;

namespace {

using record_looks::kSetupKey;

// A flow of the wizard (its steps and box answers) or a silent one (args),
// on a machine with the product installed or without it.
struct Flow {
  const char* name;
  bool installed;  // the wizard installed the product first
  std::vector<std::string> args;
  const char* script;
  const char* answers;
  // The program at whose start the installation folder is left open to
  // every account (mode 0777), as a package may leave it; none where null.
  const char* opensTheFolder = nullptr;
};
const Flow kFreshInstallation{"a fresh installation", false, {}, vxtest::kFreshInDefault, ""};
const Flow kRepair{"a repair", true, {}, vxtest::kRepair, ""};
const Flow kModification{"a modification", true, {}, vxtest::kModify, ""};
const Flow kUninstall{"an uninstall", true, {}, vxtest::kUninstall, "ok"};
const Flow kSilentInstallation{"a silent installation", false, {"quiet=1"}, "", ""};
const Flow kSilentRepair{"a silent repair", true, {"quiet=1"}, "", ""};
const Flow kSilentUninstall{"a silent uninstall", true, {"quiet=1", "Uninstall=1"}, "", ""};
// The first product package opens the folder: the next package's look
// refuses it, and the roll-back's uninstaller starts.
const Flow kOpenedByAPackage{"a fresh installation whose package opens its folder", false, {}, vxtest::kFreshInDefault,
                             "", "files/vnx_kernel.exe"};

constexpr char kSkipSanitized[] =
    "the sanitizers reserve terabytes of address space at a program's start: no bound of ulimit -v lets Setup.exe "
    "start";

// Runs the flow on the machine `m` under the bound of `kib` KiB. Where the
// flow needs the product, the wizard installs it first, unbounded, and one
// value of its setup key is marked: a run that writes the key writes that
// value anew.
RunResult RunUnderBound(SampleMachine& m, const Flow& flow, long kib) {
  if (flow.installed) {
    const RunResult installed = m.Run({}, "", vxtest::kFreshInDefault);
    EXPECT_EQ(installed.exitCode, 0) << installed.output;
    SampleMachine::SetString(HKEY_LOCAL_MACHINE, kSetupKey, u"RegLang", u"before");
  }
  const std::string opens =
      flow.opensTheFolder ? CallSeam({{"CALL", "spawn"},
                                      {"PATH", flow.opensTheFolder},
                                      {"WHEN", "before"},
                                      {"RUN", "chmod 0777 " + SampleMachine::Quote(m.Host(SampleMachine::kDefaultDir).string())},
                                      {"ONCE", (m.Root() / "seam-once").string()}}) +
                                " "
                          : "";
  return RunSetupAfter(m, "ulimit -v " + std::to_string(kib), flow.args,
                       opens + "SETUPWIZ_SCRIPT=" + SampleMachine::Quote(flow.script) +
                           " SETUPWIZ_ANSWERS=" + SampleMachine::Quote(flow.answers));
}

// The folder the setup key names that is not there, empty where it names
// one that is there or none.
std::string MissingFolderOfTheKey(const SampleMachine& m) {
  const std::u16string path = SampleMachine::RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path");
  if (path == u"<no key>" || path == u"<no value>" || fs::is_directory(m.Host(path))) return {};
  return win32::Utf16ToUtf8(path);
}

// How a run that met no memory for what it does next ends.
constexpr char kNoMemory[] = "the run could not go on: std::bad_alloc";

// The cases at the bounds where an outcome changes.
struct LimitCase {
  const char* name;
  const Flow* flow;
  long kib;  // the bound, ulimit -v
  int exitCode;
  const char* said;  // the run's line that says why it ended, after "setupwiz: "
  bool beforeItsJob;  // the run ends before its job: the setup key as it found it
};
using MemoryLimit = SampleMachineCases<LimitCase>;

TEST_P(MemoryLimit, EndsByItsExitCodeAndItsReasonAndNoKeyNamesAMissingFolder) {
  if (APP_SANITIZED) GTEST_SKIP() << kSkipSanitized;
  const LimitCase& c = GetParam();
  const RunResult r = RunUnderBound(*this, *c.flow, c.kib);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
  // A want of memory met by the run's look, which comes later where the
  // bound leaves the run more, says so after it.
  const std::string said = "\nsetupwiz: " + std::string(c.said);
  EXPECT_TRUE(Has("\n" + r.output, said + "\n") ||
              (c.said == kNoMemory && Has("\n" + r.output, said + "; the records' look was cut short: ")))
      << r.output;
  if (c.beforeItsJob) {
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"RegLang"), c.flow->installed ? u"before" : u"<no key>")
        << r.output;
  }
  EXPECT_EQ(MissingFolderOfTheKey(*this), "") << "the setup key names a folder that is not there\n" << r.output;
}

// Each bound lies in the middle of a range of bounds that the sweep found
// ending so (docs/developer-guide.md, "Stress"), at least 1,000 KiB from
// either end of it in each state of the machine it was run in: the ranges
// of one day's runs moved by up to 5,500 KiB against another's, those of
// the pages most. Below 45,000 KiB the console user's thread that answers
// the boxes cannot be made, below 53,000 the one that works the pages or
// is the default user; above, a page cannot be drawn (the welcome or the
// progress page of a fresh installation, the maintenance page of the
// others, then a modification's feature page or an uninstall's question);
// then, on a fresh installation from about 79,000 to 81,000, the install
// job's thread (its stack); then the job (from 83,000, on a repair or a
// modification from 86,000), ended at its first program by a failure or
// by the exception carried from another thread. Where a package opened the
// installation folder, the roll-back's uninstaller starts, and from about
// 87,500 to 92,000 KiB a box after it cannot be drawn: the run ends by that
// exception, carried to its guard (WhereARunHung, below). Before these ends were
// looked at, the run ended by SIGSEGV as it copied into a surface it could
// not make (the fresh installation, with the setup key naming the folder
// it never made; the repair; the modification), by SIGSEGV in cairo or
// fontconfig drawing a page, or by SIGABRT where the install job's thread
// could not make its message queue (about 2 runs in 400 near 82,000 KiB,
// the setup key naming the folder it never made), a memory DC's copy
// failed as it went, or a thread's queue could not be let go as the
// thread ended; and the roll-back's run above hung, most often from about
// 91,500 to 92,500 KiB, its box never answered: the console user's thread
// waited for the box's painting, which had ended by that exception.
constexpr char kNoAnswers[] =
    "the run cannot be worked: no thread could be made for the answers to the boxes (Resource temporarily "
    "unavailable)";
constexpr char kNoSteps[] =
    "the run cannot be worked: no thread could be made for the steps of SETUPWIZ_SCRIPT (Resource temporarily "
    "unavailable)";
constexpr char kNoUser[] =
    "the run cannot be worked: no thread could be made for the default user (Resource temporarily unavailable)";
constexpr char kNoJobThread[] =
    "box: Vornex 2025 | The installation could not be started: no thread could be made for it (error 8) | OK";
const LimitCase kCases[] = {
    {"the answers to the boxes of a fresh installation", &kFreshInstallation, 42000, 1, kNoAnswers, true},
    {"the steps of a fresh installation", &kFreshInstallation, 49000, 1, kNoSteps, true},
    {"the welcome page of a fresh installation", &kFreshInstallation, 64000, 1, kNoMemory, true},
    {"a fresh installation ended before its job under a higher bound", &kFreshInstallation, 72000, 1, kNoMemory, true},
    {"the job's thread of a fresh installation", &kFreshInstallation, 80000, 1, kNoJobThread, true},
    {"the job of a fresh installation", &kFreshInstallation, 84500, 1, kNoMemory, false},
    {"the maintenance page of a repair", &kRepair, 68000, 1, kNoMemory, true},
    {"the job of a repair", &kRepair, 86500, 1, kNoMemory, false},
    {"the maintenance page of a modification", &kModification, 66000, 1, kNoMemory, true},
    {"a modification ended before its job under a higher bound", &kModification, 74000, 1, kNoMemory, true},
    {"the job of a modification", &kModification, 86500, 1, kNoMemory, false},
    {"the maintenance page of an uninstall", &kUninstall, 70000, 1, kNoMemory, true},
    {"an uninstall ended before its question under a higher bound", &kUninstall, 74000, 1, kNoMemory, true},
    {"a silent installation", &kSilentInstallation, 50000, 1, kNoUser, true},
    {"a silent repair", &kSilentRepair, 50000, 1, kNoUser, true},
    {"a silent uninstall", &kSilentUninstall, 50000, 1, kNoUser, true},
};
INSTANTIATE_TEST_SUITE_P(UnderABound, MemoryLimit, ::testing::ValuesIn(kCases), CaseName());

// The sweep: each flow at each bound of VORNEX_MEMORY_SWEEP=FROM:TO:STEP
// (KiB), ROUNDS times where a fourth number is given, each run on a machine
// of its own. A case writes how its run ended (its exit code, the lines
// that say why, and a signal's own words where one ended it) on a line of
// its own,
//   memory sweep: <flow> at <bound>: <ending>
// and fails where the run ended otherwise than by exit code 0, or 1 with a
// line that says why, or left the setup key naming a folder that is not
// there.
struct SweepCase {
  const char* name;
  const Flow* flow;
  long kib;
};
using MemorySweep = SampleMachineCases<SweepCase>;

std::vector<SweepCase> SweepCases() {
  const char* given = std::getenv("VORNEX_MEMORY_SWEEP");
  long from = 0, to = -1, step = 1, rounds = 1;
  if (!given || std::sscanf(given, "%ld:%ld:%ld:%ld", &from, &to, &step, &rounds) < 3 || step <= 0) return {};
  // The cases' names, kept for as long as the program runs.
  static std::deque<std::string> names;
  std::vector<SweepCase> out;
  for (const Flow* flow : {&kFreshInstallation, &kRepair, &kModification, &kUninstall, &kSilentInstallation,
                           &kSilentRepair, &kSilentUninstall, &kOpenedByAPackage})
    for (long kib = from; kib <= to; kib += step)
      for (long round = 1; round <= rounds; ++round) {
        names.push_back(std::string(flow->name) + " at " + std::to_string(kib) + " round " + std::to_string(round));
        out.push_back({names.back().c_str(), flow, kib});
      }
  return out;
}

// How a run ended: its exit code and the user's last step, then its lines
// that say why (setupwiz's, but the user's steps and answers and the
// browser's pages), and where a signal ended it (the shell's exit code 128
// and more) the other lines too; the machine's root and the hand-over
// folders' numbers masked.
std::string Ending(const SampleMachine& m, const RunResult& r) {
  const std::vector<std::string> steps = SampleMachine::Steps(r.output);
  std::string out = "exit " + std::to_string(r.exitCode) + (steps.empty() ? "" : " after " + steps.back());
  const std::string root = m.Root().string();
  std::istringstream lines(SampleMachine::MaskHandOvers(r.output));
  for (std::string line; std::getline(lines, line);) {
    for (std::size_t at = line.find(root); at != std::string::npos; at = line.find(root, at))
      line.replace(at, root.size(), "<root>");
    const bool setupwiz = line.starts_with("setupwiz: ");
    if (setupwiz && (line.starts_with("setupwiz: step: ") || line.starts_with("setupwiz: answer: ") ||
                     line.starts_with("setupwiz: browser: ")))
      continue;
    if (setupwiz || r.exitCode >= 128) out += " | " + line;
  }
  return out;
}

TEST_P(MemorySweep, EndsByItsExitCodeAndALineAndNoKeyNamesAMissingFolder) {
  if (APP_SANITIZED) GTEST_SKIP() << kSkipSanitized;
  const SweepCase& c = GetParam();
  const RunResult r = RunUnderBound(*this, *c.flow, c.kib);
  const std::string ending = Ending(*this, r);
  const std::string missing = MissingFolderOfTheKey(*this);
  std::cout << "memory sweep: " << c.flow->name << " at " << c.kib << ": " << ending
            << (missing.empty() ? "" : " | the setup key names " + missing + ", which is not there") << std::endl;
  EXPECT_TRUE(r.exitCode == 0 || (r.exitCode == 1 && Has(ending, " | setupwiz: "))) << r.output;
  EXPECT_EQ(missing, "") << "the setup key names a folder that is not there\n" << r.output;
}
INSTANTIATE_TEST_SUITE_P(ByHand, MemorySweep, ::testing::ValuesIn(SweepCases()), CaseName());
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MemorySweep);

// The bound where the run of a fresh installation whose package opened its
// folder hung after its roll-back's uninstaller started (6 runs of 7 at
// once, 92,000 KiB), its box's painting ended by bad_alloc and the console
// user's thread waiting for it for good: run in CI with the sweep's
// verdict, since the run ends there by exit code 1 with its line, or, as
// the machine's state goes, with the box drawn (its job failed: exit code 1
// too).
const SweepCase kWhereARunHung[] = {
    {"a fresh installation whose package opens its folder at 92000", &kOpenedByAPackage, 92000},
};
INSTANTIATE_TEST_SUITE_P(WhereARunHung, MemorySweep, ::testing::ValuesIn(kWhereARunHung), CaseName());

}  // namespace
