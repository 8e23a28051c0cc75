// The start-up steps that have nothing to do on this platform record their
// platform calls; their order, and the help command of the message map.
#include <gtest/gtest.h>

#include "app/installerapp.h"
#include "engine/config.h"
#include "engine/tipbox.h"
#include "sample_machine.h"
#include "support/written_file.h"
#include "win32ui/commctrl.h"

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
