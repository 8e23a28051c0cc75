// The start-up gates, each ending the run with its message, the
// single-instance gate also when its mutex cannot be made; the running copy
// that the user closes or force-closes.
#include <sys/stat.h>

#include "app/installerapp.h"
#include "engine/config.h"
#include "engine/tipbox.h"
#include "sample_machine.h"
#include "support/outside_file.h"
#include "shell_run.h"
#include "support/small_drive.h"
#include "support/written_file.h"

using Gates = SampleMachine;

namespace {
const char kSecondInstance[] =
    "Another instance of this setup is already running. Please wait for the other instance to finish and then try again.";
const char kOsTooLow[] = "The operating system version is too low, the software may not be installed normally.";
const char kDotNet[] = "Microsoft .NET Framework 4.0 Client Package or greater needs to be installed";
const char kNotAdmin[] = "You do not have sufficient security privileges to install software on this computer.";
const char kRunning[] = "Vornex is running,please close the application and then try again.";
}  // namespace

TEST_F(Gates, SecondInstanceEndsWithItsMessage) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"Vornex2025");
  ASSERT_NE(mutex, nullptr);
  const RunResult r = Run({"quiet=1"});
  CloseHandle(mutex);
  EXPECT_NE(r.output.find(kSecondInstance), std::string::npos) << r.output;
  EXPECT_TRUE(CommandLines().empty());
}

namespace {
// The single-instance mutex's file (kernel/mutex/<name in hex>) taken by an
// entry the installer cannot make the mutex with, or not made for the
// host's reason: the user's account alone fills drive C:, which the
// machine root's own files share, right as the run makes the mutex (the
// call seam: at the mutex folder's first open, or its making where no
// mutex made it before). The gate cannot tell whether another copy runs,
// and the run ends there, naming the mutex, the error and the host's
// reason, in a box in the wizard and with exit code 1 silently.
enum class AtTheMutex { kLinkOutside, kFifo, kDriveFilled, kDriveFilledNoFolder };
struct MutexCase {
  const char* name;
  AtTheMutex entry;
  bool silent;
  const char* error;  // the error and what the run says of it, after the machine root's path
};
class MutexThatCannotBeMade : public SampleMachineCases<MutexCase> {
 protected:
  void TearDown() override {
    small_.GiveBack();
    SampleMachineCases<MutexCase>::TearDown();
  }
  vxtest::SmallFileSystem small_;
};

TEST_P(MutexThatCannotBeMade, EndsTheRunNamingIt) {
  const MutexCase& c = GetParam();
  const machinetest::OutsideFile outside;
  const std::filesystem::path file = root_ / "kernel/mutex/566f726e657832303235";  // "Vornex2025"
  const bool filled = c.entry == AtTheMutex::kDriveFilled || c.entry == AtTheMutex::kDriveFilledNoFolder;
  if (filled) {
    if (!vxtest::kNoPrivateMounts.empty()) {
      GTEST_SKIP() << "no file system of its own can be mounted here: " << vxtest::kNoPrivateMounts;
    }
    SKIP_UNLESS_USER_ACCOUNT();
    // The medium in its drive, and another product's mutex made and let go.
    ASSERT_TRUE(Has(Run({"quite=1"}).output, "command line refused"));
    if (c.entry == AtTheMutex::kDriveFilled) {
      HANDLE other = CreateMutexW(nullptr, TRUE, u"Another product");
      ASSERT_NE(other, nullptr);
      CloseHandle(other);
    }
    ASSERT_EQ(std::filesystem::exists(file.parent_path()), c.entry == AtTheMutex::kDriveFilled);
    small_.Take(root_, 1000);
  } else {
    std::filesystem::create_directories(file.parent_path());
  }
  if (c.entry == AtTheMutex::kLinkOutside) std::filesystem::create_symlink(outside.path(), file);
  if (c.entry == AtTheMutex::kFifo) {
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
  }
  const std::vector<std::string> args = c.silent ? std::vector<std::string>{"quiet=1"} : std::vector<std::string>{};
  const RunResult r =
      filled ? RunSetupAfter(*this, "", args,
                             CallSeam({{"CALL", c.entry == AtTheMutex::kDriveFilled ? "open" : "mkdir"},
                                       {"PATH", c.entry == AtTheMutex::kDriveFilled ? file.string() : "kernel/mutex"},
                                       {"WHEN", "before"},
                                       {"RUN", AsUser(vxtest::SmallFileSystem::Fill(Host(u"C:\\Users\\User")))},
                                       {"ONCE", (Root() / "seam-once").string()}}))
             : Run(args);
  if (filled) {
    ASSERT_TRUE(std::filesystem::exists(Root() / "seam-once")) << r.output;
  }
  const std::string why = "Another instance of this setup cannot be ruled out: its mutex Vornex2025 could not be "
                          "created " +
                          std::string(c.error).replace(std::string(c.error).find("<root>"), 6, root_.string()) + ".";
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, c.silent ? "setupwiz: silent run stopped at start-up: " + why + "\n"
                                     : "setupwiz: box: Vornex 2025 | " + why + " | OK\n"))
      << r.output;
  EXPECT_TRUE(CommandLines().empty()) << "an installation ran";
  EXPECT_FALSE(std::filesystem::exists(Host(kDefaultDir))) << "an installation ran";
  EXPECT_EQ(outside.Changes(), "");
}

const MutexCase kMutexesThatCannotBeMade[] = {
    {"a link, silently", AtTheMutex::kLinkOutside, true,
     "(error 5): <root>/kernel/mutex/566f726e657832303235 cannot be opened (Too many levels of symbolic links)"},
    {"a link, in the wizard", AtTheMutex::kLinkOutside, false,
     "(error 5): <root>/kernel/mutex/566f726e657832303235 cannot be opened (Too many levels of symbolic links)"},
    {"a FIFO, silently", AtTheMutex::kFifo, true,
     "(error 5): <root>/kernel/mutex/566f726e657832303235 is no regular file"},
    {"drive C: filled by the user's account, silently", AtTheMutex::kDriveFilled, true,
     "(error 112): <root>/kernel/mutex/566f726e657832303235 cannot be opened (No space left on device)"},
    {"drive C: filled by the user's account before any mutex, in the wizard", AtTheMutex::kDriveFilledNoFolder, false,
     "(error 112): <root>/kernel/mutex cannot be made (No space left on device)"},
};
INSTANTIATE_TEST_SUITE_P(Gates, MutexThatCannotBeMade, ::testing::ValuesIn(kMutexesThatCannotBeMade), CaseName());

// A package's act on the stand-in's own state leaves the kernel folder
// open to every account once (0777). The user's account moves the records'
// folder aside and makes its own kernel/heldfolders, with a record naming
// the installation folder C:\Apps\M by its identity, whole; an
// administrator closes the kernel folder again. The next run takes no
// root whose records' folder is another account's: it ends at start-up,
// naming it, and the installation folder stays, every file in it.
TEST_F(Gates, AKernelFolderLeftOpenOnceLetsNoOtherAccountNameWhatTheCleanUpRemoves) {
  SKIP_UNLESS_USER_ACCOUNT();
  const std::string user = std::to_string(UserAccount());
  ASSERT_EQ(Run({"quiet=1", "TARGETDIR=C:\\Apps\\M"}).exitCode, 0);
  const std::filesystem::path kernel = root_ / "kernel", apps = Host(u"C:\\Apps"), product = apps / "M";
  ASSERT_TRUE(std::filesystem::exists(product / "vnx.exe"));
  const auto id = [](const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
  };
  const std::string record = "parent " + id(apps) + " " + std::filesystem::canonical(apps).string() + "\nfolder " +
                             id(product) + " M\nwhole " + id(product) + " M\n";
  ASSERT_EQ(::chmod(kernel.c_str(), 0777), 0);
  const RunResult act = RunCommand(AsUser("cd " + Quote(kernel.string()) +
                                          " && { [ ! -e heldfolders ] || mv heldfolders heldfolders.away; } && mkdir "
                                          "heldfolders && printf '%s' " + Quote(record) +
                                          " > heldfolders/4000000-1-1"));
  ASSERT_EQ(act.exitCode, 0) << act.output;
  ASSERT_EQ(::chmod(kernel.c_str(), 0700), 0);
  const RunResult r = Run({"quiet=1"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, "setupwiz: the machine root " + root_.string() + " cannot be used: " +
                          (kernel / "heldfolders").string() + " is the host account " + user +
                          "'s, and an elevated run takes no machine root of another account's: remove that root, or "
                          "run as its owner\n");
  EXPECT_TRUE(std::filesystem::exists(product / "vnx.exe")) << "the installation folder was removed: " << r.output;
  EXPECT_TRUE(std::filesystem::exists(kernel / "heldfolders" / "4000000-1-1"));
}

const std::u16string kNtKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

struct GateCase {
  const char* name;
  std::function<void(SampleMachine&)> arrange;
  const char* text;
};
using GatesThatEndTheRun = SampleMachineCases<GateCase>;

TEST_P(GatesThatEndTheRun, WithTheirMessageInAnOkOnlyBox) {
  const GateCase& c = GetParam();
  c.arrange(*this);
  const RunResult r = Run({"quiet=1"});
  EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("setupwiz: answer: ok"), std::string::npos);  // an OK-only box
  EXPECT_TRUE(CommandLines().empty());
}

const GateCase kGatesThatEndTheRun[] = {
    {"not elevated", [](SampleMachine& m) { m.ReplaceInProfile("Elevated=1", "Elevated=0"); }, kNotAdmin},
    {"Windows Vista", [](SampleMachine&) { SampleMachine::SetString(HKEY_LOCAL_MACHINE, kNtKey, u"CurrentVersion", u"6.0"); },
     kOsTooLow},
    {"Windows 7 64-bit build 7600",
     [](SampleMachine&) {
       SampleMachine::SetString(HKEY_LOCAL_MACHINE, kNtKey, u"CurrentVersion", u"6.1");
       SampleMachine::SetString(HKEY_LOCAL_MACHINE, kNtKey, u"CurrentBuildNumber", u"7600");
     },
     kOsTooLow},
    {"Windows Server 2012 without R2",
     [](SampleMachine&) {
       SampleMachine::SetString(HKEY_LOCAL_MACHINE, kNtKey, u"CurrentVersion", u"6.3");
       SampleMachine::SetString(HKEY_LOCAL_MACHINE, kNtKey, u"ProductName", u"Windows Server 2012 Standard");
     },
     kOsTooLow},
    {"no .NET Framework",
     [](SampleMachine&) {
       SampleMachine::SetString(HKEY_LOCAL_MACHINE, kNtKey, u"CurrentVersion", u"6.3");
       SampleMachine::SetString(HKEY_LOCAL_MACHINE, kNtKey, u"ProductName", u"Windows 10 Pro");
       RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP");
     },
     kDotNet},
};
INSTANTIATE_TEST_SUITE_P(Gates, GatesThatEndTheRun, ::testing::ValuesIn(kGatesThatEndTheRun), CaseName());
}  // namespace

TEST_F(Gates, RunningCopyCancelEndsAndLeavesItRunning) {
  HANDLE copy = StartRunningProduct();
  ASSERT_NE(copy, nullptr);
  const RunResult r = Run({"quiet=1"}, "cancel");
  EXPECT_NE(r.output.find(kRunning), std::string::npos) << r.output;
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_TIMEOUT);
  for (const auto& l : CommandLines()) EXPECT_EQ(l.find(u"vnx_kernel"), std::u16string::npos);
}

TEST_F(Gates, RunningCopyForceClosedThenInstalls) {
  HANDLE copy = StartRunningProduct();
  ASSERT_NE(copy, nullptr);
  // NUM=2: the installation does not start the host's program itself.
  const RunResult r = Run({"quiet=1", "NUM=2"}, "force");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find(kRunning), std::string::npos) << r.output;
  EXPECT_EQ(WaitForSingleObject(copy, 30000), WAIT_OBJECT_0);
  bool installed = false;
  for (const auto& l : CommandLines()) installed |= l.find(u"vnx_kernel") != std::u16string::npos;
  EXPECT_TRUE(installed);
}

namespace {
// A copy that cannot be terminated.
class StubbornApp : public CVnxInstallerApp {
 public:
  BOOL TerminateProcessById(DWORD) override {
    ++attempts;
    return FALSE;
  }
  int attempts = 0;
};
int NoBox(int, const CString&, HWND) { return IDOK; }
}  // namespace

TEST_F(Gates, ForceCloseThatFailsAsksAgainInsteadOfLooping) {
  std::filesystem::create_directories(root_ / "C" / "Medium");
  vxtest::WriteWholeFile(root_ / "C" / "Medium" / "Setup.ini", "[SETUP]\r\nCOMPANYNAME=Halbrook\r\n");
  win32::SetModulePath(CString(u"C:\\Medium\\Setup.exe"));
  SetTipMessageBoxHandler(&NoBox);
  g_strInstallDir.Empty();
  ASSERT_NE(StartRunningProduct(), nullptr);
  {
    StubbornApp app;
    std::vector<int> answers = {1, 1, 0};  // Force closed, Force closed, Cancel
    std::size_t prompts = 0;
    app.m_promptRunningProduct = [&] { return answers.at(prompts++); };
    app.m_strCommandLine = u"\"C:\\Medium\\Setup.exe\" quiet=1";
    app.InitInstance();
    app.ExitInstance();
    EXPECT_EQ(prompts, 3u);
    EXPECT_EQ(app.attempts, 2);
  }
  {
    // Termination that reports success while the copy stays up is tried a
    // bounded number of times before the prompt returns.
    class Unkillable : public CVnxInstallerApp {
     public:
      BOOL TerminateProcessById(DWORD) override { return TRUE; }
    } app;
    app.m_nMaxForceAttempts = 3;
    std::vector<int> answers = {1, 0};
    std::size_t prompts = 0;
    app.m_promptRunningProduct = [&] { return answers.at(prompts++); };
    app.m_strCommandLine = u"\"C:\\Medium\\Setup.exe\" quiet=1";
    app.InitInstance();
    app.ExitInstance();
    EXPECT_EQ(prompts, 2u);
  }
  SetTipMessageBoxHandler(nullptr);
  win32::SetModulePath(CString());
  FreePackages();
}

namespace {
const std::u16string kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us";
const char kUninstallQuestion[] =
    "You are trying to uninstall Vornex. Once the operation is determined to be irreversible, please save the data "
    "properly. Are you sure to uninstall Vornex?";

void On32BitSystem(SampleMachine& m) { m.ReplaceInProfile("Architecture=x64", "Architecture=x86"); }

// The 6.1 and 6.3 rules of the version check, seen through the next gate: a
// version that passes reaches the single-instance check, held here by a
// copy that is already running.
struct VersionCase {
  const char* name;
  bool bits32;
  const char16_t* version;
  const char16_t* value;  // CSDVersion on 6.1, ProductName on 6.3
  const char* text;
  const char* answer;  // an OK-only box is answered ok, an OK/Cancel one cancel
};
using VersionRules = SampleMachineCases<VersionCase>;

TEST_P(VersionRules, ForServicePackAndServerYear) {
  const VersionCase& c = GetParam();
  if (c.bits32) On32BitSystem(*this);
  SetString(HKEY_LOCAL_MACHINE, kNtKey, u"CurrentVersion", c.version);
  SetString(HKEY_LOCAL_MACHINE, kNtKey, std::u16string(c.version) == u"6.3" ? u"ProductName" : u"CSDVersion", c.value);
  HoldInstallerLock();
  const RunResult r = Run({});
  EXPECT_NE(r.output.find(std::string("setupwiz: box: Vornex 2025 | ") + c.text), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(std::string("setupwiz: answer: ") + c.answer + "\n"), std::string::npos) << r.output;
  EXPECT_TRUE(CommandLines().empty());
  // A check that ends the wizard fails it, whatever its box's answer.
  EXPECT_EQ(r.exitCode, 1) << r.output;
}

const VersionCase kVersionRules[] = {
    {"Windows 7 32-bit with SP1", true, u"6.1", u"Service Pack 1", kSecondInstance, "cancel"},
    {"Windows 7 32-bit without SP", true, u"6.1", u"", kOsTooLow, "ok"},
    {"Windows 7 32-bit, SP in lower case", true, u"6.1", u"service pack 1", kOsTooLow, "ok"},
    {"Windows 7 32-bit with SP2", true, u"6.1", u"Service Pack 2", kOsTooLow, "ok"},
    {"Windows 7 64-bit without SP", false, u"6.1", u"", kSecondInstance, "cancel"},
    {"Server 2016", false, u"6.3", u"Windows Server 2016 Standard", kSecondInstance, "cancel"},
    {"Server 2012 R2", false, u"6.3", u"Windows Server 2012 R2 Datacenter", kSecondInstance, "cancel"},
    {"Server 2008 reporting 6.3", false, u"6.3", u"Windows Server 2008 R2 Standard", kOsTooLow, "cancel"},
    {"Server without a year", false, u"6.3", u"Windows Server Datacenter", kOsTooLow, "cancel"},
    {"Windows 8", true, u"6.2", u"", kSecondInstance, "cancel"},
};
INSTANTIATE_TEST_SUITE_P(Gates, VersionRules, ::testing::ValuesIn(kVersionRules), CaseName());

// The product's and the system's bitness, and the platform of the edition
// installed.
struct BitnessCase {
  const char* name;
  bool bits32, product64;
  const char16_t* installed;  // the installed platform, or none
  std::string answers;
  std::string text;  // the box
  bool okOnly;
};

// Runs the sample medium, or a copy of it with the 64-bit product
// (WOW64=1), on a machine arranged as the case says: the installed
// edition's folder one the records' look passes, so that a run ends by its
// gate alone.
RunResult RunForBitness(SampleMachine& m, const BitnessCase& c, const std::vector<std::string>& args) {
  if (c.bits32) On32BitSystem(m);
  if (c.installed) {
    SampleMachine::SetString(HKEY_LOCAL_MACHINE, kUninstallKey, u"Platform", c.installed);
    SampleMachine::SetString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation", u"C:\\Program Files (x86)\\Installed");
  }
  const std::string program =
      c.product64 ? m.OwnMedium([](std::string& ini) { SampleMachine::Replace(ini, "WOW64=0", "WOW64=1"); })
                  : std::string(SAMPLE_MEDIUM) + "/Setup.exe";
  return m.RunProgram(program, args, c.answers);
}

using BitnessConflicts = SampleMachineCases<BitnessCase>;

TEST_P(BitnessConflicts, EndTheRunAfterTheirMessage) {
  const BitnessCase& c = GetParam();
  const RunResult r = RunForBitness(*this, c, {});
  // The box with its buttons: OK only, or OK and Cancel.
  EXPECT_NE(r.output.find("setupwiz: box: Vornex 2025 | " + c.text + (c.okOnly ? " | OK\n" : " | OK | Cancel\n")),
            std::string::npos)
      << r.output;
  const bool failedUninstall = r.output.find("setupwiz: box: Vornex 2025 | Failed to uninstall!") != std::string::npos;
  EXPECT_EQ(failedUninstall, c.answers == "ok") << r.output;
  if (c.answers.empty()) {
    EXPECT_TRUE(CommandLines().empty());
  }
  // The question answered Cancel is the user's choice; a refusal, and an
  // uninstall that failed, fail the run.
  EXPECT_EQ(r.exitCode, c.okOnly || failedUninstall ? 1 : 0) << r.output;
}

const std::string k2011 =
    "A 64-bit version of Vornex 2025 has been installed , Please uninstall it before installing the 32-bit version.";
const std::string k2023 =
    "A 32-bit version of Vornex 2025 has been installed , Please uninstall it before installing the 64-bit version.";
const BitnessCase kBitnessConflicts[] = {
    {"64-bit product on a 32-bit system", true, true, nullptr, "",
     "The 64-bit version of Vornex 2025 cannot be installed on this system.", true},
    {"32-bit product over the 64-bit one", false, false, u"x64", "", k2011 + kUninstallQuestion, false},
    {"64-bit product over the 32-bit one", false, true, u"x86", "", k2023 + kUninstallQuestion, false},
    {"uninstall chosen but impossible", false, false, u"x64", "ok", k2011 + kUninstallQuestion, false},
};
INSTANTIATE_TEST_SUITE_P(Gates, BitnessConflicts, ::testing::ValuesIn(kBitnessConflicts), CaseName());

using BitnessThatMatches = SampleMachineCases<BitnessCase>;

TEST_P(BitnessThatMatches, GoesOnPastTheCheck) {
  // A silent uninstallation: past the checks it works on the installed
  // copy, which this machine does not have.
  const RunResult r = RunForBitness(*this, GetParam(), {"quiet=1", "Uninstall=1"});
  EXPECT_EQ(r.output.find("stopped at start-up"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("has been installed"), std::string::npos) << r.output;
}

const BitnessCase kBitnessThatMatches[] = {
    {"same 32-bit product on a 64-bit system", false, false, u"x86", "", "", false},
    {"same 64-bit product", false, true, u"x64", "", "", false},
    {"32-bit product on a 32-bit system", true, false, u"x86", "", "", false},
};
INSTANTIATE_TEST_SUITE_P(Gates, BitnessThatMatches, ::testing::ValuesIn(kBitnessThatMatches), CaseName());

}  // namespace
