// The flows of the program with the skinned pages: the fresh-install
// wizard driven through the real install thread, a failed installation, the
// maintenance flow (repair, modify with Back, uninstall) and the direct
// uninstall from the installation folder; what each leaves in the registry,
// install.log and the journal of started programs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/installerapp.h"
#include "pages/copyfilesdlg.h"
#include "pages/featuredlg.h"
#include "pages/finishdlg.h"
#include "pages/maintenancedlg.h"
#include "pages/otherpages.h"
#include "pages/present.h"
#include "pages/welcomedlg.h"
#include "pages_machine.h"
#include "support/carried_exceptions.h"
#include "win32core/ini.h"
#include "win32ui/driver.h"

namespace {

template <class F>
bool WaitUntil(F done, int ms = 30000) {
  for (int i = 0; i < ms && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

bool Contains(const std::vector<std::u16string>& lines, const std::u16string& needle) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::u16string& l) { return l.find(needle) != std::u16string::npos; });
}

class Flows : public PagesMachine {
 protected:
  // The product package leaves the two shell extensions beside the host's
  // main program; the installation registers them.
  void SetUp() override {
    PagesMachine::SetUp();
    for (const char16_t* dll : {u"\\Quillby.dll", u"\\Sorvane.dll"}) WriteFile(std::u16string(kDir) + dll, "MZ");
  }
  // Runs a flow of the program on its user-interface thread.
  PageRun<int> RunFlow(void (CVnxInstallerApp::*flow)()) {
    return OnPageThread([flow](CVxPngMainBKDlg* bk) {
      CVnxInstallerApp app;
      app.m_pPages.reset(new SkinnedPages);
      app.m_pPages->SetMaintenanceFlow(flow == &CVnxInstallerApp::RunMaintenance);
      app.m_pMainBkDlg.reset(bk);
      (app.*flow)();
      static_cast<void>(app.m_pMainBkDlg.release());  // the page thread's window, not the app's
      return g_bShowInfoPage;
    });
  }

  // Welcome: agree and install into the default folder.
  void AcceptWelcome() {
    HWND welcome = WaitPage(CVnxWelcomeDlg::IDD);
    ASSERT_NE(welcome, nullptr);
    ui.Click(welcome, IDC_AGREE);
    ui.Click(welcome, IDC_INSTALL);
    // The host's main program is already in the folder.
    EXPECT_TRUE(Shows(AnswerBox(IDOK), std::u16string(kDir) +
                                           u" is not empty. Are you sure you want to install to this position?"));
  }

  // A completed fresh installation with the classic workspace.
  void InstallFresh() {
    g_nSetupMode = 0;
    auto run = RunFlow(&CVnxInstallerApp::RunWizard);
    AcceptWelcome();
    HWND finish = WaitPage(CVnxFinishDlg::IDD);
    ASSERT_NE(finish, nullptr);
    ui.Click(finish, IDC_WORKSPACE_CLASSIC);
    ui.Click(finish, IDC_NEXT);
    HWND done = WaitPage(CVnxFinishDlg::IDD, {finish});
    ASSERT_NE(done, nullptr);
    ui.Click(done, IDC_NEXT);
    EXPECT_EQ(run.get(), 1);
  }

  // The installed product as the start-up probes find it.
  void AsInstalled() {
    ResetGlobals();
    ReadPackageSections(CString(kDir) + u"\\Setup.ini");
    g_bInstalled = 1;
    g_nSetupMode = 3;
    win32::medium::ClearJournal();
  }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> out;
    const std::string all = ReadFile(std::u16string(kDir) + u"\\install.log");
    for (std::size_t at = 0, end; at < all.size(); at = end + 2) {
      end = all.find("\r\n", at);
      if (end == std::string::npos) end = all.size();
      if (end > at) out.push_back(all.substr(at, end - at));
    }
    return out;
  }
};

TEST_F(Flows, FreshInstallRunsWelcomeProgressAndFinish) {
  // The product package takes a while, so the page can be watched.
  win32::medium::SetBehaviour(u"vnx_kernel.exe", "sleep 1500");
  g_nSetupMode = 0;
  auto run = RunFlow(&CVnxInstallerApp::RunWizard);
  AcceptWelcome();
  HWND progress = WaitPage(CVnxCopyFilesDlg::IDD);
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return ui.Control(progress, IDC_STATUS).drawn == std::vector<std::u16string>{u"Insalling Vornex and Help..."}; }));
  EXPECT_EQ(ui.Control(progress, IDC_SLIDE_TITLE).drawn, std::vector<std::u16string>{u"Excellent Performance"});
  EXPECT_EQ(ui.Control(progress, IDC_SLIDE_SENTENCE).drawn,
            std::vector<std::u16string>{u"Powerful tools help you automate and intelligentize your work."});
  // Slides turn every 5 seconds of the test clock.
  win32ui::Clock::Advance(5000);
  EXPECT_TRUE(WaitUntil([&] { return ui.Control(progress, IDC_SLIDE_TITLE).drawn == std::vector<std::u16string>{u"Full Compatibility"}; }));
  EXPECT_EQ(ui.Control(progress, IDC_SLIDE_SENTENCE).drawn,
            std::vector<std::u16string>{u"Native DWG support, fully compatible in command, menu, API and operating habits."});
  // Enter and Esc leave the page open.
  ui.Key(progress, VK_RETURN);
  ui.Key(progress, VK_ESCAPE);
  ui.Click(progress, IDCANCEL);

  HWND finish = WaitPage(CVnxFinishDlg::IDD);
  if (!finish) {
    if (HWND box = ui.WaitForDialog(kBoxTemplate, {})) {
      for (const auto& t : ui.Texts(box)) ADD_FAILURE() << "box: " << std::string(t.begin(), t.end());
    }
  }
  ASSERT_NE(finish, nullptr);
  EXPECT_FALSE(IsWindow(progress) && IsWindowVisible(progress));
  EXPECT_EQ(ui.Control(finish, IDC_WORKSPACE_PROMPT).drawn, std::vector<std::u16string>{u"Please select your favourite workspace"});
  EXPECT_EQ(ui.Control(finish, IDC_NEXT).drawn, std::vector<std::u16string>{u"Next"});
  // Before Next, the helper has not run.
  EXPECT_FALSE(Contains(CommandLines(), u"Cobbleton"));
  ui.Click(finish, IDC_WORKSPACE_CLASSIC);  // the classic workspace
  EXPECT_TRUE(WaitUntil([] { return g_nClassic == 1; }));
  ui.Click(finish, IDC_NEXT);
  HWND done = WaitPage(CVnxFinishDlg::IDD, {finish});
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(ui.Control(done, IDC_NEXT).drawn, std::vector<std::u16string>{u"Finish"});
  EXPECT_FALSE(ui.Control(done, IDC_WORKSPACE_2D).visible);
  EXPECT_EQ(g_nSetupMode, 2);
  EXPECT_EQ(win32ui::UiDriver(300).WaitForDialog(117 /* privacy page */), nullptr) << "no privacy page for en_us";
  ui.Click(done, IDC_NEXT);
  EXPECT_EQ(run.get(), 1);  // the information page may follow

  // The helper ran once, with the classic workspace, and Setup.ini holds it.
  const auto lines = CommandLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::u16string& l) { return l.find(u"Cobbleton.exe") != std::u16string::npos; }), 1);
  EXPECT_TRUE(Contains(lines, u" WorkspaceName=0"));  // the classic workspace
  EXPECT_TRUE(Contains(lines, u"\"D:\\files\\vnx_kernel.exe\" -passive -norestart"));
  EXPECT_TRUE(Contains(lines, u"\"D:\\files\\vnx_samples.exe\" -passive -norestart"));
  EXPECT_FALSE(Contains(lines, u"vnx_ifcpreview.exe"));
  EXPECT_EQ(GetPrivateProfileIntW(u"SETUP", u"CLASSIC", 7, CString(kDir) + u"\\Setup.ini"), 1u);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), kDir);
  EXPECT_NE(RegString(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex2025_en_us",
                      u"DisplayName"), u"<no key>");
  const auto log = LogLines();
  EXPECT_FALSE(log.empty());
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.rfind("CreateDirectory: ", 0) == 0; }));
}

// The pages that no flow browses on (the feature page outside a
// modification, the destination-folder page): a user script picks a parent
// folder in the browser, the page goes on, and the install job installs
// into the product folder below it.
TEST_F(Flows, InstallIntoAFolderBrowsedOnTheFeatureAndDestinationPages) {
  struct Case {
    const char* name;
    int (*present)(CVxPngMainBKDlg*);
    const char* script;
  };
  const Case cases[] = {
      {"feature",
       [](CVxPngMainBKDlg* bk) {
         CVnxFeatureDlg page(bk);
         page.SetBkWnd(bk);
         return static_cast<int>(page.DoModal());
       },
       "page 105; click 1026; browse C:\\Apps; click 1037; click 1001"},
      {"destination",
       [](CVxPngMainBKDlg* bk) {
         CVnxDestPathDlg page(bk);
         return static_cast<int>(page.DoModal());
       },
       "page 104; click 1006; browse C:\\Apps; click 1001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGlobals();
    g_nSetupMode = 0;
    std::filesystem::remove_all(Host(u"C:\\Apps"));
    std::filesystem::create_directories(Host(u"C:\\Apps"));
    auto run = OnPageThread([this, present = c.present](CVxPngMainBKDlg* bk) {
      const int end = present(bk);
      if (end != kPageInstallFeature) return -end;
      // The host's main program and the shell extensions, as the product
      // package would leave them.
      EXPECT_TRUE(win32::medium::Install((g_strInstallDir + u"\\vnx.exe").str()));
      for (const char16_t* dll : {u"\\Quillby.dll", u"\\Sorvane.dll"}) WriteFile(g_strInstallDir.str() + dll, "MZ");
      return PresentProgressPage(bk, true);
    });
    std::atomic<bool> stop{false};
    std::vector<std::string> steps;
    EXPECT_TRUE(win32ui::UiScript(c.script).Run(stop, [&](const std::string& s) { steps.push_back(s); }));
    EXPECT_EQ(run.get(), 1) << "the job ended well";
    EXPECT_EQ(steps.size(), 5u - (std::string(c.name) == "destination"));
    EXPECT_EQ(g_strInstallDir.str(), u"C:\\Apps\\Vornex2025");
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), u"C:\\Apps\\Vornex2025");
    EXPECT_NE(ReadFile(u"C:\\Apps\\Vornex2025\\install.log").find("File: wrote 341000 to \"C:\\Apps\\Vornex2025\\Pellmor\""),
              std::string::npos);
  }
}

TEST_F(Flows, FailedPackageShowsItsBoxAndEndsTheWizard) {
  win32::medium::SetBehaviour(u"vnx_kernel.exe", "exit 1");
  g_nSetupMode = 0;
  auto run = RunFlow(&CVnxInstallerApp::RunWizard);
  AcceptWelcome();
  HWND progress = WaitPage(CVnxCopyFilesDlg::IDD);
  ASSERT_NE(progress, nullptr);
  HWND box = ui.WaitForDialog(kBoxTemplate);
  ASSERT_NE(box, nullptr);
  // The job's box locks the page while it is up.
  EXPECT_TRUE(WaitUntil([&] {
    auto* page = dynamic_cast<CArcBitmapDialog*>(CWnd::FromHandlePermanent(progress));
    return page && page->m_bLocked;
  }));
  const auto texts = ui.Texts(box);
  ui.Click(box, IDOK);
  EXPECT_EQ(run.get(), 0);  // cancelled: no information page
  EXPECT_EQ(win32ui::UiDriver(300).WaitForDialog(CVnxFinishDlg::IDD), nullptr) << "no finish page after a failure";
  const auto lines = CommandLines();
  EXPECT_FALSE(Contains(lines, u"Cobbleton"));
  // The roll-back starts, but a job that failed before writing its log
  // leaves the uninstaller nothing to do: it is not started.
  EXPECT_FALSE(Contains(lines, u"Pellmor"));
}

// A picture of the background that cannot be drawn while the job runs (a
// size cairo refuses, asked as a resize of the page asks it) leaves the progress
// page, which ends only with its job: the exception goes to the program's
// carrier (the run's guard, whose stop ends the job as a failed one; here,
// one that asks no stop, the job goes on), the page's messages are worked
// until the job's end, each further exception of them carried the same
// way (a second resize, asked once the first was carried), and the page
// ends cancelled, the job's thread told to quit. The job is held in its
// first package until both were carried, and then ended as if it had
// succeeded.
TEST_F(Flows, APictureThatCannotBeDrawnWhileTheJobRunsEndsTheProgressPageWithItsJob) {
  constexpr const char16_t* kHeld = u"vnx_kernel.exe";
  win32::medium::SetBehaviour(kHeld, "hang");
  const vxtest::CarriedExceptions carried;
  g_nSetupMode = 0;
  std::atomic<HWND> background{nullptr};
  auto run = OnPageThread([&background](CVxPngMainBKDlg* bk) {
    background = bk->GetSafeHwnd();
    return PresentProgressPage(bk, true);
  });
  ASSERT_NE(WaitPage(CVnxCopyFilesDlg::IDD), nullptr);
  DWORD held = 0;
  ASSERT_TRUE(WaitUntil([&held] { return (held = machinetest::RunningProcess(kHeld)) != 0; }));
  ASSERT_TRUE(PostMessageW(background, WM_SET_BKPNG, BKPNG_RESIZE, MAKELPARAM(40000, 10)));
  EXPECT_TRUE(WaitUntil([&carried] { return carried.Texts().size() == 1; }));
  ASSERT_TRUE(PostMessageW(background, WM_SET_BKPNG, BKPNG_RESIZE, MAKELPARAM(40000, 20)));
  EXPECT_TRUE(WaitUntil([&carried] { return carried.Texts().size() == 2; }));
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, held);
  ASSERT_NE(process, nullptr);
  EXPECT_TRUE(TerminateProcess(process, 0));
  CloseHandle(process);
  EXPECT_EQ(run.get(), IDCANCEL);
  const std::string drawn =
      "a picture could not be drawn: invalid value (typically too big) for the size of the input (surface, pattern, "
      "etc.)";
  EXPECT_EQ(carried.Texts(), (std::vector<std::string>{drawn, drawn}));
  // The job went on to its end, which the page took.
  EXPECT_TRUE(Contains(CommandLines(), u"-Regserver -nologo"));
  EXPECT_TRUE(std::filesystem::exists(Host(std::u16string(kDir) + u"\\install.log")));
}

TEST_F(Flows, FailureAfterTheLogRollsTheInstallationBack) {
  // The job writes its first log line after the last package (a package
  // that fails leaves no log, and nothing is rolled back, as the failed
  // package test shows). Here it has installed the packages and logged a
  // folder before it finds a system library missing: the uninstaller on the
  // medium gets that log and removes what it records, quietly.
  g_strIncludeList = u"vxmissing.dll";
  g_nSetupMode = 0;
  auto run = RunFlow(&CVnxInstallerApp::RunWizard);
  AcceptWelcome();
  HWND box = ui.WaitForDialog(kBoxTemplate);
  ASSERT_NE(box, nullptr);
  const auto texts = ui.Texts(box);
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::u16string& t) { return t.find(u"vxmissing.dll") != std::u16string::npos; }));
  EXPECT_FALSE(Contains(CommandLines(), u"Pellmor")) << "no roll-back before the box is answered";
  ui.Click(box, IDOK);
  EXPECT_EQ(run.get(), 0);
  // Handed over in a folder of the temporary folder, never on the medium.
  std::vector<std::u16string> folders;
  EXPECT_TRUE(machinetest::WaitFor([&folders] {
    folders = machinetest::HandOverFolders(CommandLines(), u"/quiet /norestart");
    return folders.size() == 1;
  }));
  EXPECT_FALSE(std::filesystem::exists(Host(u"D:\\install.log")));
  const auto lines = CommandLines();
  EXPECT_TRUE(Contains(lines, u"\"D:\\files\\vnx_help.exe\" -passive -norestart"));
  EXPECT_FALSE(Contains(lines, u"-Regserver")) << "nothing runs after the failed check";
  const std::string log = ReadFile(std::u16string(kDir) + u"\\install.log");
  EXPECT_FALSE(log.empty());
  ASSERT_EQ(folders.size(), 1u);
  // Beside it, the log the job wrote, after the installer's own files,
  // which it copied without a line, and then the shell extensions it made
  // new in the company's folder below Common Files.
  EXPECT_EQ(ReadFile(folders.front() + u"install.log"),
            FilesMadeLines(kDir, {u"Pellmor", u"Setup.exe", u"Setup.ini", u"Wrenfold.dll"}) + log +
                FilesMadeLines(u"C:\\Program Files (x86)\\Common Files\\Halbrook", {u"Quillby.dll", u"Sorvane.dll"}));
  EXPECT_EQ(win32ui::UiDriver(300).WaitForDialog(CVnxFinishDlg::IDD), nullptr);
}

TEST_F(Flows, RepairRunsProgressAndShowsTheCompletionPage) {
  InstallFresh();
  AsInstalled();
  auto run = RunFlow(&CVnxInstallerApp::RunMaintenance);
  HWND choice = WaitPage(CVXUninstallWelcomeDialog::IDD);
  ASSERT_NE(choice, nullptr);
  EXPECT_FALSE(ui.Control(choice, IDOK).enabled);
  ui.Click(choice, IDC_OPTION_REPAIR);
  EXPECT_TRUE(WaitUntil([&] { return ui.Control(choice, IDOK).enabled; }));
  ui.Click(choice, IDOK);
  HWND finish = WaitPage(CVnxFinishDlg::IDD);
  ASSERT_NE(finish, nullptr);
  EXPECT_EQ(g_nSetupMode, 2);
  EXPECT_EQ(ui.Control(finish, IDC_NEXT).drawn, std::vector<std::u16string>{u"Finish"});
  EXPECT_FALSE(ui.Control(finish, IDC_WORKSPACE_2D).visible);
  ui.Click(finish, IDC_NEXT);
  EXPECT_EQ(run.get(), 1);
  const auto lines = CommandLines();
  EXPECT_TRUE(Contains(lines, u"vnx_kernel.exe"));
  // The helper runs within the job, not from the finish page.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::u16string& l) { return l.find(u"Cobbleton.exe") != std::u16string::npos; }), 1);
}

TEST_F(Flows, ModifyGoesBackToTheChoiceAndRemovesAnUntickedPackage) {
  InstallFresh();
  AsInstalled();
  auto run = RunFlow(&CVnxInstallerApp::RunMaintenance);
  HWND choice = WaitPage(CVXUninstallWelcomeDialog::IDD);
  ASSERT_NE(choice, nullptr);
  ui.Click(choice, IDC_OPTION_MODIFY);
  ui.Click(choice, IDOK);
  HWND feature = WaitPage(CVnxFeatureDlg::IDD);
  ASSERT_NE(feature, nullptr);
  EXPECT_FALSE(ui.Control(feature, IDC_FOLDER).visible);  // no folder in a modification
  EXPECT_FALSE(ui.Control(feature, IDC_AGREE).visible);
  ui.Click(feature, IDC_BACK);  // Back
  HWND again = WaitPage(CVXUninstallWelcomeDialog::IDD, {choice});
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(ui.Control(again, IDOK).enabled);  // a new page: nothing chosen
  ui.Click(again, IDC_OPTION_MODIFY);
  ui.Click(again, IDOK);
  feature = WaitPage(CVnxFeatureDlg::IDD, {feature});
  ASSERT_NE(feature, nullptr);
  ui.Click(feature, IDC_PACKAGE_CHECK + 1);  // add IFC Preview
  EXPECT_TRUE(WaitUntil([] { return g_pPackages[1].check == 1; }));
  ui.Click(feature, IDC_NEXT);
  HWND finish = WaitPage(CVnxFinishDlg::IDD);
  ASSERT_NE(finish, nullptr);
  ui.Click(finish, IDC_NEXT);
  EXPECT_EQ(run.get(), 1);
  EXPECT_TRUE(Contains(CommandLines(), u"\"D:\\files\\vnx_ifcpreview.exe\" -passive -norestart"));
  EXPECT_EQ(GetPrivateProfileIntW(u"sub2", u"check", 7, CString(kDir) + u"\\Setup.ini"), 1u);
}

TEST_F(Flows, UninstallFromTheChoicePageHandsOverToTheUninstaller) {
  InstallFresh();
  AsInstalled();
  auto run = RunFlow(&CVnxInstallerApp::RunMaintenance);
  HWND choice = WaitPage(CVXUninstallWelcomeDialog::IDD);
  ASSERT_NE(choice, nullptr);
  ui.Click(choice, IDC_OPTION_UNINSTALL);
  ui.Click(choice, IDOK);
  SeenBox box = AnswerBox(IDCANCEL);  // stays on the page
  EXPECT_EQ(box.buttons, (std::vector<UINT>{IDC_TIP_CLOSE, IDOK, IDCANCEL}));
  EXPECT_TRUE(Shows(box, u"You are trying to uninstall Vornex. Once the operation is determined to be irreversible, "
                         u"please save the data properly. Are you sure to uninstall Vornex?"));
  // The main program takes a while to unregister: the splash is up meanwhile.
  win32::medium::SetBehaviour(u"vnx.exe", "sleep 1500");
  ui.Click(choice, IDOK);
  AnswerBox(IDOK);
  HWND splash = WaitPage(115);
  ASSERT_NE(splash, nullptr);
  // Its host is the transparent layered window of the splash's size. The
  // user-interface thread waits for the programs meanwhile, so the windows
  // are looked at without sending them anything.
  // The splash and its host are set up on the user-interface thread; on a
  // slow run the first look can come before that is finished.
  const HWND host = GetWindow(splash, GW_OWNER);
  EXPECT_TRUE(WaitUntil([&] {
    return IsWindowVisible(GetDlgItem(splash, IDC_TITLE)) && (GetWindowLongW(splash, GWL_EXSTYLE) & WS_EX_LAYERED) != 0 &&
           (GetWindowLongW(host, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
  })) << "the splash or its host is not a visible layered window";
  EXPECT_EQ(win32ui::GetWindowTemplateId(host), 245u);
  EXPECT_TRUE(WaitUntil([&] {
    RECT a{}, b{};
    GetWindowRect(splash, &a);
    GetWindowRect(host, &b);
    return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
  })) << "the host never took the splash's size";
  EXPECT_EQ(run.get(), 1);
  EXPECT_FALSE(IsWindow(splash));
  EXPECT_FALSE(IsWindow(host));
  EXPECT_EQ(g_nSetupMode, 3);
  EXPECT_TRUE(WaitUntil([] { return Contains(CommandLines(), u"Pellmor.exe\"/norestart") || Contains(CommandLines(), u"/norestart"); }));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), kDir)
      << "uninstall writes no setup key";
}

TEST_F(Flows, DirectUninstallFromTheInstallationFolderAsksAtOnce) {
  InstallFresh();
  AsInstalled();
  win32::SetModulePath(CString(kDir) + u"\\Setup.exe");
  auto run = RunFlow(&CVnxInstallerApp::RunMaintenance);
  const SeenBox box = AnswerBox(IDCANCEL);
  EXPECT_TRUE(Shows(box, u"You are trying to uninstall Vornex. Once the operation is determined to be irreversible, "
                         u"please save the data properly. Are you sure to uninstall Vornex?"));
  EXPECT_EQ(run.get(), 0);
  EXPECT_EQ(win32ui::UiDriver(300).WaitForDialog(CVXUninstallWelcomeDialog::IDD), nullptr) << "the choice page is never shown";
}

TEST_F(Flows, CancelOnTheChoicePageEndsTheFlow) {
  InstallFresh();
  AsInstalled();
  auto run = RunFlow(&CVnxInstallerApp::RunMaintenance);
  HWND choice = WaitPage(CVXUninstallWelcomeDialog::IDD);
  ASSERT_NE(choice, nullptr);
  ui.Click(choice, IDCANCEL);
  EXPECT_TRUE(Shows(AnswerBox(IDCANCEL), u"After exiting the installation and maintenance program of Vornex 2025, you "
                                         u"will not be able to continue executing this program. Are you sure to exit?"));
  ui.Click(choice, IDCANCEL);
  AnswerBox(IDOK);
  EXPECT_EQ(run.get(), 0);
  EXPECT_TRUE(CommandLines().empty());
}

}  // namespace
