// Setup.exe under a bound on its address space (ulimit -v in the shell
// that starts it), at bounds where a page or a box cannot be drawn: the
// pixel surface cairo cannot make is a failure the run says and ends on
// through its guard, as the system's lack of memory ends a step. Each
// flow ends by its exit code and a line that says why, never by a signal,
// and leaves no setup key naming a folder that is not there: a flow that
// ends before its job leaves the key as it found it (a fresh installation
// whose progress page cannot be drawn puts back the key its welcome page
// wrote, a modification whose feature page cannot be drawn the key its
// choice page wrote). The silent runs draw nothing: they are held to the
// same end where the bound stops them.
#include "record_looks.h"

namespace fs = std::filesystem;

namespace {

using record_looks::kSetupKey;

// A flow of the wizard (its steps and box answers) or a silent one (args),
// on a machine with the product installed or without it.
struct LimitCase {
  const char* name;
  bool installed;  // the wizard installed the product first
  std::vector<std::string> args;
  const char* script;
  const char* answers;
  long kib;  // the bound, ulimit -v
  const char* said;  // the run's line that says why it ended, after "setupwiz: "
  bool beforeItsJob;  // the run ends before its job: the setup key as it found it
};
using MemoryLimit = SampleMachineCases<LimitCase>;

TEST_P(MemoryLimit, EndsByTheFlowsFailureAndItsReasonAndNoKeyNamesAMissingFolder) {
  if (APP_SANITIZED) {
    GTEST_SKIP() << "the sanitizers reserve terabytes of address space at a program's start: no bound of ulimit -v "
                    "lets Setup.exe start";
  }
  const LimitCase& c = GetParam();
  // The installation's setup key, one value of it marked: a run that
  // writes the key writes that value anew.
  if (c.installed) {
    ASSERT_EQ(Run({}, "", vxtest::kFreshInDefault).exitCode, 0);
    SetString(HKEY_LOCAL_MACHINE, kSetupKey, u"RegLang", u"before");
  }
  const RunResult r =
      RunSetupAfter(*this, "ulimit -v " + std::to_string(c.kib), c.args,
                    "SETUPWIZ_SCRIPT=" + Quote(c.script) + " SETUPWIZ_ANSWERS=" + Quote(c.answers));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has("\n" + r.output, "\nsetupwiz: " + std::string(c.said) + "\n")) << r.output;
  if (c.beforeItsJob) {
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"RegLang"), c.installed ? u"before" : u"<no key>")
        << r.output;
  }
  const std::u16string path = RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path");
  if (path != u"<no key>" && path != u"<no value>") {
    EXPECT_TRUE(fs::is_directory(Host(path))) << "the setup key names " << win32::Utf16ToUtf8(path) << "\n"
                                              << r.output;
  }
}

// The bounds, each where this tree's Setup.exe fails to draw a page, the
// background's picture or a box (a surface cairo cannot make), and where,
// before such a failure was looked at, the run ended by SIGSEGV as it
// copied into that surface (the fresh installation, both times with the
// setup key naming the folder it never made; the repair; the
// modification) or went on with the page undrawn (the uninstall, to its
// end). The silent runs, which draw nothing, at a bound in the middle of
// those under which the console user's thread cannot be made.
constexpr char kUninstallChoice[] = "page 116; click 3003; click 1";
constexpr char kNoMemory[] = "the run could not go on: std::bad_alloc";
constexpr char kNoUser[] =
    "the run cannot be worked: no thread could be made for the default user (Resource temporarily unavailable)";
const LimitCase kCases[] = {
    {"the welcome page of a fresh installation", false, {}, vxtest::kFreshInDefault, "", 64000, kNoMemory, true},
    {"the progress page's picture of a fresh installation", false, {}, vxtest::kFreshInDefault, "", 72000, kNoMemory,
     true},
    {"the maintenance page of a repair", true, {}, vxtest::kRepair, "", 68000, kNoMemory, true},
    {"the finish page's picture of a repair", true, {}, vxtest::kRepair, "", 88000, kNoMemory, false},
    {"the maintenance page of a modification", true, {}, vxtest::kModify, "", 66000, kNoMemory, true},
    {"the feature page's picture of a modification", true, {}, vxtest::kModify, "", 74000, kNoMemory, true},
    {"the maintenance page of an uninstall", true, {}, kUninstallChoice, "ok", 70000, kNoMemory, true},
    {"the question's box of an uninstall", true, {}, kUninstallChoice, "ok", 76000, kNoMemory, true},
    {"a silent installation", false, {"quiet=1"}, "", "", 50000, kNoUser, true},
    {"a silent uninstall", true, {"quiet=1", "Uninstall=1"}, "", "", 50000, kNoUser, true},
};
INSTANTIATE_TEST_SUITE_P(UnderABound, MemoryLimit, ::testing::ValuesIn(kCases), CaseName());

}  // namespace
