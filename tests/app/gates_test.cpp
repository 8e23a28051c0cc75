// The start-up gates, each ending the run with its message; the running
// copy that the user closes or force-closes.
#include "app/installerapp.h"
#include "engine/config.h"
#include "engine/tipbox.h"
#include "sample_machine.h"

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

TEST_F(Gates, RightsOperatingSystemAndDotNetEndTheRun) {
  std::string restoreProfile;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* text;
  } cases[] = {
      {"not elevated",
       [this, &restoreProfile] {
         std::ifstream in(root_ / "machine.ini", std::ios::binary);
         std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         const auto at = text.find("Elevated=1");
         ASSERT_NE(at, std::string::npos);
         std::string off = text;
         off.replace(at, 10, "Elevated=0");
         std::ofstream(root_ / "machine.ini", std::ios::binary | std::ios::trunc) << off;
         restoreProfile = text;
       },
       kNotAdmin},
      {"Windows Vista", [] { SetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                       u"CurrentVersion", u"6.0"); },
       kOsTooLow},
      {"Windows 7 64-bit build 7600",
       [] {
         SetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentVersion", u"6.1");
         SetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentBuildNumber",
                   u"7600");
       },
       kOsTooLow},
      {"Windows Server 2012 without R2",
       [] {
         SetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentVersion", u"6.3");
         SetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"ProductName",
                   u"Windows Server 2012 Standard");
       },
       kOsTooLow},
      {"no .NET Framework",
       [] {
         SetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentVersion", u"6.3");
         SetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"ProductName",
                   u"Windows 10 Pro");
         RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP");
       },
       kDotNet},
  };
  for (const Case& c : cases) {
    c.arrange();
    const RunResult r = Run({"quiet=1"});
    if (!restoreProfile.empty()) {
      std::ofstream(root_ / "machine.ini", std::ios::binary | std::ios::trunc) << restoreProfile;
      restoreProfile.clear();
      win32::ReloadMachineProfile();
    }
    EXPECT_NE(r.output.find(c.text), std::string::npos) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find("setupwiz: answer: ok"), std::string::npos) << c.name;  // an OK-only box
    EXPECT_TRUE(CommandLines().empty()) << c.name;
  }
}

TEST_F(Gates, RunningCopyCancelEndsAndLeavesItRunning) {
  const std::u16string vnx = std::u16string(kDefaultDir) + u"\\vnx.exe";
  ASSERT_TRUE(win32::medium::Install(vnx));
  win32::medium::SetBehaviour(u"vnx.exe", "hang");
  HANDLE copy = Start(u"\"" + vnx + u"\"");
  ASSERT_NE(copy, nullptr);
  const RunResult r = Run({"quiet=1"}, "cancel");
  EXPECT_NE(r.output.find(kRunning), std::string::npos) << r.output;
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_TIMEOUT);
  for (const auto& l : CommandLines()) EXPECT_EQ(l.find(u"vnx_kernel"), std::u16string::npos);
}

TEST_F(Gates, RunningCopyForceClosedThenInstalls) {
  const std::u16string vnx = std::u16string(kDefaultDir) + u"\\vnx.exe";
  ASSERT_TRUE(win32::medium::Install(vnx));
  win32::medium::SetBehaviour(u"vnx.exe", "hang");
  HANDLE copy = Start(u"\"" + vnx + u"\"");
  ASSERT_NE(copy, nullptr);
  // NUM=2: the installation does not start the host's program itself.
  const RunResult r = Run({"quiet=1", "NUM=2"}, "force");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find(kRunning), std::string::npos) << r.output;
  EXPECT_EQ(WaitForSingleObject(copy, 1000), WAIT_OBJECT_0);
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
  std::ofstream(root_ / "C" / "Medium" / "Setup.ini") << "[SETUP]\r\nCOMPANYNAME=Halbrook\r\n";
  win32::SetModulePath(CString(u"C:\\Medium\\Setup.exe"));
  SetTipMessageBoxHandler(&NoBox);
  g_strInstallDir.Empty();
  const std::u16string vnx = std::u16string(kDefaultDir) + u"\\vnx.exe";
  ASSERT_TRUE(win32::medium::Install(vnx));
  win32::medium::SetBehaviour(u"vnx.exe", "hang");
  ASSERT_NE(Start(u"\"" + vnx + u"\""), nullptr);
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
