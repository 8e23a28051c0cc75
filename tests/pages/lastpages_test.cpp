// The pages at the end of a run: the progress page's step count and bar,
// the completion-error page's end codes, and the finish page when the
// registration helper fails, when it closes without Next, and when it
// uninstalls.
#include <chrono>
#include <thread>

#include "pages/completeerrordlg.h"
#include "pages/copyfilesdlg.h"
#include "job/uninstall.h"
#include "pages/finishdlg.h"
#include "pages_machine.h"
#include "win32core/ini.h"

namespace {

bool HelperRan(const std::u16string& line) { return line.find(u"Cobbleton.exe") != std::u16string::npos; }

// The progress page as it opens, without starting the install job: the
// step count and the bar's messages can be looked at alone.
class IdleProgressPage : public CVnxCopyFilesDlg {
 public:
  using CVnxCopyFilesDlg::CVnxCopyFilesDlg;
  BOOL OnInitDialog() override {
    CArcBitmapDialog::OnInitDialog();
    InitProgressRange();
    return TRUE;
  }
};

class LastPages : public PagesMachine {
 protected:
  // Opens a page of type P on the page thread; the future is its end code.
  template <class P>
  PageRun<int> Open() {
    return OnPageThread([](CVxPngMainBKDlg* bk) {
      P page(bk);
      page.SetBkWnd(bk);
      return static_cast<int>(page.DoModal());
    });
  }
  // Runs fn on the page's thread with the page object.
  template <class P, class F>
  static void OnPage(HWND page, F fn) {
    win32ui::RunOnWindowThread(page, [&] { fn(*dynamic_cast<P*>(CWnd::FromHandlePermanent(page))); });
  }
  static void End(HWND page) {
    OnPage<CDialog>(page, [](CDialog& d) { d.EndDialog(IDCANCEL); });
  }

  // The progress page's step count and the bar's range and position.
  struct Bar {
    int count, upper, pos;
    bool operator==(const Bar& o) const { return count == o.count && upper == o.upper && pos == o.pos; }
  };
  static Bar ReadBar(HWND page) {
    Bar b{};
    OnPage<CVnxCopyFilesDlg>(page, [&](CVnxCopyFilesDlg& p) {
      b = {p.m_nCount, p.m_progress.m_nUpper, p.m_progress.GetPos()};
    });
    return b;
  }
  static void SetPackage(const char16_t* text) {
    std::fill(std::begin(g_pPackages[0].package), std::end(g_pPackages[0].package), u'\0');
    std::u16string t(text);
    std::copy(t.begin(), t.end(), g_pPackages[0].package);
  }
};

// ------------------------------------------------------------ progress page

TEST_F(LastPages, ProgressStepCountFollowsTheSystemAndTheCheckedPackages) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int count;
  };
  // The medium's first package is checked and has two items; the others
  // are not checked.
  const Case cases[] = {
      {"32-bit product on a 64-bit system", [] {}, 10 + 2 + 2 + 2},
      {"32-bit system", [] { g_bIs64BitOS = 0; }, 10 + 2 + 2},
      {"64-bit product", [] { g_nWow64 = 1; }, 10 + 2 + 2},
      {"no Windows Installer", [] { RegDeleteTreeW(HKEY_CLASSES_ROOT, u"WindowsInstaller.Installer"); }, 10 + 1 + 2 + 2 + 2},
      {"a second checked package", [] { g_pPackages[1].check = 1; }, 10 + 2 + 2 + 2 + 1},
      {"a checked package of another value", [] { g_pPackages[1].check = 2; }, 10 + 2 + 2 + 2},
      {"three items", [] { SetPackage(u"a.exe;b.msi;c.exe"); }, 10 + 2 + 2 + 3},
      {"a trailing separator", [] { SetPackage(u"a.exe;"); }, 10 + 2 + 2 + 1},
      {"a leading separator", [] { SetPackage(u";a.exe"); }, 10 + 2 + 2 + 1},
  };
  for (const Case& c : cases) {
    // A fresh machine for each case.
    TearDown();
    SetUp();
    g_nWow64 = 0;
    c.arrange();
    auto run = Open<IdleProgressPage>();
    HWND page = WaitPage(CVnxCopyFilesDlg::IDD);
    ASSERT_NE(page, nullptr) << c.name;
    EXPECT_EQ(ReadBar(page), (Bar{c.count, c.count, 1})) << c.name;
    End(page);
    run.get();
  }
}

TEST_F(LastPages, ProgressBarWrapsAndCyclesOverThreeSteps) {
  g_nWow64 = 0;
  auto run = Open<IdleProgressPage>();
  HWND page = WaitPage(CVnxCopyFilesDlg::IDD);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(ReadBar(page).count, 16);
  // Steps of the job (1128) and of the page's own message (1226) both
  // advance; at the count the bar starts again from 0.
  for (int i = 2; i < 16; ++i) SendMessageW(page, i % 2 ? WM_PROGRESS_STEP : WM_INSTALL_STEP_END, 0, 0);
  EXPECT_EQ(ReadBar(page).pos, 15);
  SendMessageW(page, WM_PROGRESS_STEP, 0, 0);
  EXPECT_EQ(ReadBar(page), (Bar{16, 16, 0}));
  SendMessageW(page, WM_INSTALL_STEP_END, 0, 0);
  EXPECT_EQ(ReadBar(page).pos, 1);
  // 1225 makes the count 3 and goes round it; later steps wrap at 3 too.
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    SendMessageW(page, WM_PROGRESS_CYCLE, 0, 0);
    seen.push_back(ReadBar(page).pos);
  }
  EXPECT_EQ(seen, (std::vector<int>{2, 0, 1, 2}));
  EXPECT_EQ(ReadBar(page).count, 3);
  SendMessageW(page, WM_PROGRESS_STEP, 0, 0);
  EXPECT_EQ(ReadBar(page).pos, 0);
  End(page);
  run.get();
}

// ---------------------------------------------------- completion-error page

TEST_F(LastPages, CompletionErrorEndsWith1001OrCancel) {
  struct Case {
    const char* how;
    std::function<void(HWND)> act;
    int code;
  };
  const Case cases[] = {
      {"its button", [this](HWND p) { ui.Click(p, IDC_NEXT); }, 1001},
      {"Cancel", [](HWND p) { PostMessageW(p, WM_COMMAND, IDCANCEL, 0); }, IDCANCEL},
      {"system close", [](HWND p) { PostMessageW(p, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
  };
  for (const Case& c : cases) {
    auto run = Open<CVnxCompleteErrorDlg>();
    HWND page = WaitPage(CVnxCompleteErrorDlg::IDD);
    ASSERT_NE(page, nullptr) << c.how;
    c.act(page);
    EXPECT_EQ(run.get(), c.code) << c.how;
    EXPECT_TRUE(ui.WaitGone(page)) << c.how;
  }
}

// --------------------------------------------------------------- finish page

class FinishPage : public LastPages {
 protected:
  void SetUp() override {
    LastPages::SetUp();
    WriteFile(std::u16string(kDir) + u"\\Setup.ini", "[SETUP]\r\nCLASSIC=0\r\n");
    // The page follows the job, which holds the installation folder.
    NoteJobStart();
    g_nClassic = 0;
    win32::medium::ClearJournal();
  }
  static int Classic() { return static_cast<int>(GetPrivateProfileIntW(u"SETUP", u"CLASSIC", 7, CString(kDir) + u"\\Setup.ini")); }
  static long HelperRuns() {
    const auto lines = CommandLines();
    return std::count_if(lines.begin(), lines.end(), HelperRan);
  }
};

TEST_F(FinishPage, AFailingHelperEndsThePageAndItsDestructionTriesOnceThenSaysSo) {
  win32::medium::SetBehaviour(u"Cobbleton.exe", "exit 1603");
  g_nSetupMode = 0;
  auto run = Open<CVnxFinishDlg>();
  HWND finish = WaitPage(CVnxFinishDlg::IDD);
  ASSERT_NE(finish, nullptr);
  ui.Click(finish, IDC_WORKSPACE_CLASSIC);
  ui.Click(finish, IDC_NEXT);
  const SeenBox box = AnswerBox(IDOK);
  EXPECT_TRUE(Shows(box, u"Cobbleton.exe Failed to install,Please reinstall!"));
  EXPECT_EQ(std::count(box.buttons.begin(), box.buttons.end(), IDCANCEL), 0) << "an OK-only box";
  EXPECT_EQ(run.get(), 1001);
  EXPECT_EQ(win32ui::UiDriver(300).WaitForDialog(CVnxFinishDlg::IDD), nullptr) << "no completion page";
  EXPECT_EQ(HelperRuns(), 2) << "Next, then the page's destruction";
  EXPECT_EQ(Classic(), 0) << "the choice is stored only after the helper succeeded";
  EXPECT_EQ(g_nSetupMode, 0);
}

TEST_F(FinishPage, ClosedWithoutNextTheDestructionRunsTheHelperAndStoresTheChoice) {
  g_nSetupMode = 0;
  auto run = Open<CVnxFinishDlg>();
  HWND finish = WaitPage(CVnxFinishDlg::IDD);
  ASSERT_NE(finish, nullptr);
  ui.Click(finish, IDC_WORKSPACE_CLASSIC);
  // The click is posted: the choice is made once the page has taken it.
  for (int i = 0; i < 30000 && g_nClassic != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(g_nClassic, 1);
  EXPECT_EQ(HelperRuns(), 0);
  End(finish);
  run.get();
  EXPECT_EQ(HelperRuns(), 1);
  EXPECT_EQ(Classic(), 1);
}

TEST_F(FinishPage, FinishInAnUninstallHandsOverOrSaysItFailed) {
  g_nSetupMode = 3;
  for (const bool uninstallerThere : {false, true}) {
    win32::medium::ClearJournal();
    if (uninstallerThere) {
      ASSERT_TRUE(win32::medium::Install(std::u16string(kDir) + u"\\Pellmor"));
      WriteFile(std::u16string(kDir) + u"\\install.log", "\r\n");
      WriteFile(std::u16string(kDir) + u"\\Wrenfold.dll", "pack");
    }
    auto run = Open<CVnxFinishDlg>();
    HWND finish = WaitPage(CVnxFinishDlg::IDD);
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(ui.Control(finish, IDC_NEXT).drawn, std::vector<std::u16string>{u"Finish"});
    ui.Click(finish, IDC_NEXT);
    if (!uninstallerThere) {
      const SeenBox box = AnswerBox(IDOK);
      // The box names the cause, as every uninstall's does.
      EXPECT_TRUE(Shows(box, u"Failed to uninstall! the uninstaller could not be prepared from " +
                                 std::u16string(kDir) + u": Pellmor is not there"))
          << (box.texts.empty() ? std::string() : win32::Utf16ToUtf8(box.texts.front()));
      EXPECT_EQ(std::count(box.buttons.begin(), box.buttons.end(), IDCANCEL), 0) << "an OK-only box";
    }
    EXPECT_EQ(run.get(), 1001);
    const auto handedOver = [] { return !machinetest::HandOverFolders(CommandLines()).empty(); };
    // The uninstaller is started, not waited for.
    if (uninstallerThere) machinetest::WaitFor(handedOver);
    EXPECT_EQ(handedOver(), uninstallerThere);
    if (!uninstallerThere) {
      EXPECT_TRUE(CommandLines().empty()) << "nothing unregistered before the hand-over";
    }
    EXPECT_EQ(HelperRuns(), 0) << "no registration in an uninstall";
  }
  EXPECT_EQ(win32ui::UiDriver(300).WaitForDialog(kBoxTemplate), nullptr) << "no box after a hand-over";
  EXPECT_EQ(g_nSetupMode, 3);
}

}  // namespace
