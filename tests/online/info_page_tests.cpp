// The information page and its browser control, on the headless window model.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "engine/config.h"
#include "engine/restext.h"
#include "loopback_server.h"
#include "online/infoimportdlg.h"
#include "string_pack.h"
#include "support/written_file.h"
#include "test_machine.h"
#include "win32ui/driver.h"

namespace {

using win32::DispVariant;

// Template 2100 as the resource library holds it: the browser placeholder
// 2101 fills the window.
class InfoPage : public TestMachine {
 protected:
  void SetUp() override {
    TestMachine::SetUp();
    UseTemplate(true);
  }
  void TearDown() override {
    win32ui::SetResourceSource({});
    TestMachine::TearDown();
  }
  static void UseTemplate(bool withPlaceholder) {
    win32ui::SetResourceSource({nullptr, [withPlaceholder](UINT id, win32ui::DialogTemplateData& t) {
                                  if (id != IDD_INFO_IMPORT) return false;
                                  t = {};
                                  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
                                  t.caption = u"Information";
                                  t.x = 40;
                                  t.y = 30;
                                  t.cx = 400;
                                  t.cy = 300;
                                  if (withPlaceholder)
                                    t.items.push_back({u"{8856F961-340A-11D0-A96B-00C04FD705A2}", u"", IDC_INFO_BROWSER,
                                                       WS_VISIBLE, RECT{0, 0, 400, 300}});
                                  return true;
                                }});
  }
};

// The caption's library text is used only when it asks for the product
// name as the built-in default does.
TEST_F(InfoPage, CaptionTextMustAskForTheProductName) {
  const struct {
    const char* text;
    const char16_t* caption;
  } cases[] = {
      {"Danke, dass Sie %s verwenden", u"Danke, dass Sie Vornex2025 verwenden"},
      {"Danke %d", u"Thank you for using Vornex2025"},
      {"Danke %s %s", u"Thank you for using Vornex2025"},
  };
  for (const auto& c : cases) {
    vxtest::WriteWholeFile(Host(u"C:\\Setup\\Wrenfold.dll"), StringResourcePack({{2042, c.text}}));
    engine_test::ForgetResourceLibrary();
    CInfoImportDlg dlg(nullptr);
    dlg.SetUrl(u"https://info.test/welcome");
    ASSERT_TRUE(dlg.Create(IDD_INFO_IMPORT, nullptr));
    EXPECT_EQ(dlg.GetWindowTextString(), CString(c.caption)) << c.text;
    dlg.DestroyWindow();
  }
  engine_test::ForgetResourceLibrary();
}

TEST_F(InfoPage, OpensTheAddressSilentlyInAWindowOfTheGivenSize) {
  CInfoImportDlg dlg(nullptr);
  dlg.SetUrl(u"https://info.test/welcome?clientType=DF_Vornex");
  ASSERT_TRUE(dlg.Create(IDD_INFO_IMPORT, nullptr));
  EXPECT_EQ(dlg.GetWindowTextString(), CString(u"Thank you for using Vornex2025"));
  CRect window;
  dlg.GetWindowRect(&window);
  EXPECT_EQ(window.left, 40);
  EXPECT_EQ(window.top, 30);
  EXPECT_EQ(window.right - window.left, 695);
  EXPECT_EQ(window.bottom - window.top, 620);

  const auto& browser = dlg.GetBrowser().GetControl();
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->Silent());
  ASSERT_EQ(browser->Navigations().size(), 1u);
  const auto& nav = browser->Navigations()[0];
  EXPECT_EQ(nav.url, u"https://info.test/welcome?clientType=DF_Vornex");
  EXPECT_EQ(nav.flags, DispVariant::Empty());
  EXPECT_EQ(nav.targetFrame, DispVariant::Empty());
  EXPECT_EQ(nav.postData, DispVariant::Empty());
  EXPECT_EQ(nav.headers, DispVariant::Text(u"User-Agent: Vornex Cloudvane"));

  // The browser covers the client area, also after a resize.
  CRect client, control;
  dlg.GetClientRect(&client);
  dlg.GetBrowser().GetWindowRect(&control);
  dlg.ScreenToClient(&control);
  EXPECT_EQ(control.left, 0);
  EXPECT_EQ(control.top, 0);
  EXPECT_EQ(control.Width(), client.Width());
  EXPECT_EQ(control.Height(), client.Height());
  dlg.MoveWindow(0, 0, 500, 400);
  dlg.GetClientRect(&client);
  dlg.GetBrowser().GetWindowRect(&control);
  dlg.ScreenToClient(&control);
  EXPECT_EQ(control.Width(), client.Width());
  EXPECT_EQ(control.Height(), client.Height());
  dlg.DestroyWindow();
}

TEST_F(InfoPage, ClosesWithOkOnlyWhenTheCloseAddressCompletes) {
  CInfoImportDlg dlg(nullptr);
  dlg.SetUrl(u"https://info.test/welcome");
  ASSERT_TRUE(dlg.Create(IDD_INFO_IMPORT, nullptr));
  const auto browser = dlg.GetBrowser().GetControl();
  ASSERT_NE(browser, nullptr);
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);  // Enter
  browser->CompleteDocument(u"https://info.test/welcome");
  browser->CompleteDocument(u"https://info.test/next?closewindows=yes");
  EXPECT_EQ(dlg.m_nModalResult, -1);
  EXPECT_TRUE(dlg.IsWindowVisible());
  browser->CompleteDocument(u"https://info.test/bye?x=1&closeWindows=yes#end");
  EXPECT_EQ(dlg.m_nModalResult, IDOK);
  dlg.DestroyWindow();
}

TEST_F(InfoPage, ACompletionAfterThePageIsGoneReachesNothing) {
  std::shared_ptr<win32::WebBrowserControl> browser;
  {
    CInfoImportDlg dlg(nullptr);
    dlg.SetUrl(u"https://info.test/");
    ASSERT_TRUE(dlg.Create(IDD_INFO_IMPORT, nullptr));
    browser = dlg.GetBrowser().GetControl();
    dlg.DestroyWindow();
  }
  ASSERT_NE(browser, nullptr);
  browser->CompleteDocument(u"https://info.test/?closeWindows=yes");
}

TEST_F(InfoPage, AnAddressThatIsNoWebPageIsNotOpened) {
  for (const char16_t* url : {u"file:///C:/Windows/System32/calc.exe", u"javascript:alert(1)", u""}) {
    CInfoImportDlg dlg(nullptr);
    dlg.SetUrl(url);
    ASSERT_TRUE(dlg.Create(IDD_INFO_IMPORT, nullptr));
    ASSERT_NE(dlg.GetBrowser().GetControl(), nullptr);
    EXPECT_TRUE(dlg.GetBrowser().GetControl()->Navigations().empty()) << CString(url);
    dlg.DestroyWindow();
  }
}

TEST_F(InfoPage, MakesItsBrowserWhenTheTemplateHasNoPlaceholder) {
  UseTemplate(false);
  CInfoImportDlg dlg(nullptr);
  dlg.SetUrl(u"http://info.test/");
  ASSERT_TRUE(dlg.Create(IDD_INFO_IMPORT, nullptr));
  EXPECT_NE(dlg.GetDlgItem(IDC_INFO_BROWSER), nullptr);
  ASSERT_NE(dlg.GetBrowser().GetControl(), nullptr);
  EXPECT_EQ(dlg.GetBrowser().GetControl()->Navigations().size(), 1u);
  dlg.DestroyWindow();
}

TEST_F(InfoPage, ModalPageIgnoresEnterAndClosesWithEsc) {
  std::u16string navigated;
  bool stayedAfterEnter = false, goneAfterEsc = false;
  std::thread user([&] {
    win32ui::UiDriver driver;
    const HWND dlg = driver.WaitForDialog(IDD_INFO_IMPORT);
    if (!dlg) return;
    if (auto browser = win32::WebBrowserControl::LastCreated(); browser && !browser->Navigations().empty())
      navigated = browser->Navigations()[0].url;
    driver.Key(dlg, VK_RETURN);
    stayedAfterEnter = !win32ui::UiDriver(300).WaitGone(dlg);
    driver.Key(dlg, VK_ESCAPE);
    goneAfterEsc = driver.WaitGone(dlg);
  });
  ShowInfoImportPage(u"https://info.test/modal");
  user.join();
  EXPECT_EQ(navigated, u"https://info.test/modal");
  EXPECT_TRUE(stayedAfterEnter);
  EXPECT_TRUE(goneAfterEsc);
}

TEST_F(InfoPage, ModalPageClosesByItselfWhenItsCloseAddressHasLoaded) {
  struct Case {
    const char16_t* url;
    INT_PTR result;
  } cases[] = {{u"https://info.test/bye?closeWindows=yes", IDOK}, {u"https://info.test/stay", IDCANCEL}};
  for (const Case& c : cases) {
    // A page that stays is closed after a while, so a fault fails the test
    // instead of hanging it.
    std::atomic<bool> ended{false};
    std::thread user([&ended] {
      while (!ended) {
        const HWND dlg = win32ui::UiDriver(50).WaitForDialog(IDD_INFO_IMPORT);
        if (dlg && !win32ui::UiDriver(500).WaitGone(dlg)) win32ui::UiDriver().Close(dlg);
      }
    });
    CInfoImportDlg dlg(nullptr);
    dlg.SetUrl(c.url);
    EXPECT_EQ(dlg.DoModal(), c.result) << CString(c.url).ToUtf8();
    ended = true;
    user.join();
  }
}

TEST_F(InfoPage, TheInformationStepShowsTheServersPage) {
  testnet::LoopbackServer server([](const std::string&) {
    return testnet::Response::Ok(R"({"code":"0","rs":[{"targetUrl":"https://info.test/p"}]})");
  });
  std::u16string navigated;
  std::thread user([&] {
    win32ui::UiDriver driver;
    const HWND dlg = driver.WaitForDialog(IDD_INFO_IMPORT);
    if (!dlg) return;
    if (auto browser = win32::WebBrowserControl::LastCreated(); browser && !browser->Navigations().empty())
      navigated = browser->Navigations()[0].url;
    driver.Close(dlg);
  });
  g_bShowInfoPage = 1;
  g_strGlobalServer = CString::FromUtf8(server.url());
  g_strVersion = u"25.1";
  g_strLanguageLower = u"en_us";
  g_strChannel = u"0000";
  const CString shown = RunInfoStep();
  g_strGlobalServer.Empty();
  user.join();
  EXPECT_EQ(shown, CString(u"https://info.test/p?clientType=DF_Vornex&channelNo=en_us&clientVersion=25.1"));
  EXPECT_EQ(CString(navigated), shown);
}

}  // namespace
