// The start-up steps that have nothing to do on this platform record their
// platform calls; their order, and the help command of the message map.
#include <gtest/gtest.h>

#include "app/installerapp.h"
#include "engine/config.h"
#include "engine/tipbox.h"
#include "sample_machine.h"
#include "support/written_file.h"
#include "win32ui/commctrl.h"
#include "win32ui/stop.h"

#include <cstdio>
#include <stdexcept>
#include <thread>

namespace {

int NoBox(int, const CString&, HWND) { return IDOK; }

// The welcome page notes the platform calls made before it and ends the run.
struct CancelledWizard : InstallerPages {
  std::vector<std::u16string> callsAtWelcome;
  int Welcome(CWnd*) override {
    callsAtWelcome = win32ui::PlatformCalls();
    return kEndCancel;
  }
  int Progress(CWnd*) override { return kEndCancel; }
  int Finish(CWnd*) override { return kEndCancel; }
  int Feature(CWnd*) override { return kEndCancel; }
  int MaintenanceChoice(CWnd*, int&) override { return kEndCancel; }
};

}  // namespace

class StartUp : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    std::filesystem::create_directories(root_ / "C" / "Medium");
    win32::SetModulePath(CString(u"C:\\Medium\\Setup.exe"));
    SetTipMessageBoxHandler(&NoBox);
    win32ui::ClearPlatformCalls();
  }
  void TearDown() override {
    FreePackages();
    SetTipMessageBoxHandler(nullptr);
    win32::SetModulePath(CString());
    SampleMachine::TearDown();
  }
};

TEST_F(StartUp, PlatformCallsInTheirOrderWhicheverWayTheRunEnds) {
  const std::vector<std::u16string> startUp = {u"AfxInitRichEdit2", u"InitCommonControlsEx(0xff)",
                                               u"AfxEnableControlContainer", u"CShellManager"};
  std::vector<std::u16string> whole = startUp;
  whole.push_back(u"~CShellManager");

  // The wizard runs while the shell manager exists; it goes with the run.
  vxtest::WriteWholeFile(root_ / "C" / "Medium" / "Setup.ini", "[SETUP]\r\nCOMPANYNAME=Halbrook\r\n");
  {
    CVnxInstallerApp app;
    auto* pages = new CancelledWizard;
    app.m_pPages.reset(pages);
    app.m_bPagesFromLibrary = false;
    app.m_strCommandLine = u"\"C:\\Medium\\Setup.exe\"";
    app.InitInstance();
    app.ExitInstance();
    EXPECT_EQ(pages->callsAtWelcome, startUp);
    EXPECT_EQ(win32ui::PlatformCalls(), whole);
  }

  // A gate that ends the run (no Setup.ini) still deletes the shell manager.
  std::filesystem::remove(root_ / "C" / "Medium" / "Setup.ini");
  win32ui::ClearPlatformCalls();
  {
    CVnxInstallerApp app;
    app.m_strCommandLine = u"\"C:\\Medium\\Setup.exe\" quiet=1";
    app.InitInstance();
    app.ExitInstance();
    EXPECT_EQ(app.m_nRunResult, 1);
    EXPECT_EQ(win32ui::PlatformCalls(), whole);
  }
}

TEST_F(StartUp, HelpCommandOfAPageGoesToTheDefaultHelpHandler) {
  win32ui::SetResourceSource({nullptr, [](UINT id, win32ui::DialogTemplateData& t) {
                                if (id != 4242) return false;
                                t = {};
                                t.style = WS_POPUP;
                                t.cx = 200;
                                t.cy = 100;
                                t.items.push_back({u"Button", u"OK", IDOK, WS_VISIBLE, RECT{10, 10, 80, 40}});
                                return true;
                              }});
  CVnxInstallerApp app;
  CDialog page(4242, nullptr);
  ASSERT_TRUE(page.Create(4242, nullptr));
  struct Case {
    WPARAM wp;
    LPARAM lp;
    std::vector<std::u16string> calls;
  } cases[] = {
      {MAKEWPARAM(ID_HELP, 0), 0, {u"CWinApp::OnHelp"}},
      {MAKEWPARAM(ID_HELP, BN_CLICKED), reinterpret_cast<LPARAM>(page.GetDlgItem(IDOK)->GetSafeHwnd()), {}},  // a control's notification
      {MAKEWPARAM(0xE147, 0), 0, {}},  // a command the application does not map
  };
  for (const Case& c : cases) {
    win32ui::ClearPlatformCalls();
    page.SendMessage(WM_COMMAND, c.wp, c.lp);
    EXPECT_EQ(win32ui::PlatformCalls(), c.calls) << std::hex << c.wp;
  }
  page.DestroyWindow();
  win32ui::SetResourceSource({});
}

TEST(CommonControls, InitialisationRecordsTheClassSetOfAWellSizedRequest) {
  win32ui::ClearPlatformCalls();
  INITCOMMONCONTROLSEX wrong{sizeof(INITCOMMONCONTROLSEX) + 1, ICC_WIN95_CLASSES};
  EXPECT_FALSE(InitCommonControlsEx(&wrong));
  EXPECT_FALSE(InitCommonControlsEx(nullptr));
  INITCOMMONCONTROLSEX some{sizeof(INITCOMMONCONTROLSEX), 0x4000};
  EXPECT_TRUE(InitCommonControlsEx(&some));
  EXPECT_EQ(win32ui::PlatformCalls(), std::vector<std::u16string>{u"InitCommonControlsEx(0x4000)"});
}

namespace {
// What a run said through its handler (m_report), and how often it was
// called.
struct ReportedRun {
  std::vector<std::u16string> said;
  int calls = 0;
};
}  // namespace

// The handler of the run's lines (m_report) that throws: the run fails,
// and the handler is asked once more, to say its own exception, which
// fails too where the handler always throws; nothing leaves the run.
TEST_F(StartUp, AHandlerThatThrowsFailsTheRunAndSaysItsExceptionOnce) {
  const struct {
    const char* name;
    int throws;  // the handler's first calls that throw
    std::vector<std::u16string> said;
  } cases[] = {
      {"once", 1, {u"the run could not go on: the standard error output is gone"}},
      {"every time", 1000, {}},
  };
  for (const auto& c : cases) {
    ReportedRun run;
    CVnxInstallerApp app;
    app.m_report = [&run, &c](const CString& text) {
      if (run.calls++ < c.throws) throw std::runtime_error("the standard error output is gone");
      run.said.push_back(text.str());
    };
    app.m_strCommandLine = u"\"C:\\Medium\\Setup.exe\" quite=1";
    EXPECT_NO_THROW(app.InitInstance()) << c.name;
    app.ExitInstance();
    EXPECT_EQ(app.m_nRunResult, 1) << c.name;
    EXPECT_EQ(run.calls, 2) << c.name;
    EXPECT_EQ(run.said, c.said) << c.name;
  }
}

using StartUpDeathTest = StartUp;

// An exception another thread of the run carries to its guard
// (CarryToTheGuard, as the console user's threads do) while the welcome
// page waits: the stop it asks ends the page, cancelled, and the guard
// says the exception as its own, the run failed, with no stop said
// besides. In a process of its own: a stop asked stays for the process's
// life.
TEST_F(StartUpDeathTest, AnExceptionCarriedFromAnotherThreadEndsTheRunThroughTheGuard) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  vxtest::WriteWholeFile(root_ / "C" / "Medium" / "Setup.ini", "[SETUP]\r\nCOMPANYNAME=Halbrook\r\n");
  EXPECT_EXIT(
      {
        struct CarriedAtWelcome : CancelledWizard {
          int Welcome(CWnd*) override {
            std::thread([] { CarryToTheGuard(std::make_exception_ptr(std::runtime_error("the box thread ended"))); })
                .join();
            return win32ui::StopSignal() == win32ui::kStopFromWithin ? kEndCancel : kEndOk;
          }
        };
        ReportedRun run;
        CVnxInstallerApp app;
        app.m_pPages.reset(new CarriedAtWelcome);
        app.m_bPagesFromLibrary = false;
        app.m_report = [&run](const CString& text) { run.said.push_back(text.str()); };
        app.m_strCommandLine = u"\"C:\\Medium\\Setup.exe\"";
        app.InitInstance();
        app.ExitInstance();
        const bool asSaid =
            run.said == std::vector<std::u16string>{u"the run could not go on: the box thread ended"};
        for (const std::u16string& line : run.said) std::fprintf(stderr, "said: %s\n", win32::Utf16ToUtf8(line).c_str());
        std::fflush(stderr);
        // The child's own root (its fixture made it) goes with it.
        RemoveRoot();
        std::_Exit(asSaid && app.m_nRunResult == 1 && !TakeCarriedException() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
