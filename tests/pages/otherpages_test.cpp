// The dialogs that no flow opens: destination folder, user information,
// ready to install, maintenance ticks, licence agreement and the
// requirements dialog it opens.
#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest-spi.h>

#include "job/registration.h"
#include "pages/htmldlg.h"
#include "pages/otherpages.h"
#include "pages_machine.h"
#include "win32ui/richedit.h"

namespace {

// Polls done() about once a millisecond, up to 30000 times, and stops as soon as it holds. The
// result comes from one more call after the loop, so done() must be cheap to repeat and change
// nothing.
template <class F>
bool WaitUntil(F done) {
  for (int i = 0; i < 30000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

const std::u16string kSetupKey = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
const std::u16string k2027 = u"Path input error, please input again.";
const std::u16string k2028 =
    u"Invalid characters in path name.\nThe following characters are not valid in path names: / : * ? \" < > |";

class OtherPages : public PagesMachine {
 protected:
  // Returns while the dialog is still up: the page object lives on the stack of the page's thread,
  // and DoModal's result arrives through the PageRun. A test therefore waits for the page's window
  // before it touches anything.
  template <class Page>
  PageRun<int> Open() {
    return OnPageThread([](CVxPngMainBKDlg* bk) {
      Page page(bk);
      return static_cast<int>(page.DoModal());
    });
  }
  // Runs fn on the page's own thread with the page object.
  template <class Page, class F>
  void OnPage(HWND page, F fn) {
    // The lookup has to happen on the window's own thread, because MFC keeps its handle maps per
    // thread. The cast result is dereferenced unchecked, so Page must be the class the window was
    // really made from.
    win32ui::RunOnWindowThread(page, [&] { fn(*dynamic_cast<Page*>(CWnd::FromHandlePermanent(page))); });
  }
  // The buffer holds 1999 characters and the terminator, and a longer text is cut there. As it
  // starts zeroed, a control without text reads as an empty string.
  static std::u16string TextOf(HWND h) {
    WCHAR buf[2000] = {};
    GetWindowTextW(h, buf, 2000);
    return buf;
  }
  // Replaces the whole text in one call, so nothing has to be erased first, as Browse must do with
  // backspaces in the folder browser's edit.
  void SetText(HWND page, UINT id, const std::u16string& text) { SetWindowTextW(GetDlgItem(page, id), text.c_str()); }
  // Uses a driver with its own short limit. The fixture's ui would wait its full 60000 for a box
  // that is expected not to come.
  bool NoBoxFor(int ms) const { return win32ui::UiDriver(ms).WaitForDialog(kBoxTemplate) == nullptr; }
};

// All the refused texts go through one and the same page: a refusal leaves it open, and only the
// accepted share at the end closes it.
TEST_F(OtherPages, DestinationFolderChecksNextAndWritesTheSetupKey) {
  struct Case {
    std::u16string typed;
    std::u16string message;
    std::vector<UINT> buttons;
  };
  // The close button of the box counts as a button too, and the vectors are compared in order, so
  // these lists follow the order in which the driver reports the buttons.
  const std::vector<UINT> ok = {IDC_TIP_CLOSE, IDOK}, okCancel = {IDC_TIP_CLOSE, IDOK, IDCANCEL};
  const Case refused[] = {
      {u"C:", k2027, ok},                      // a drive colon but no backslash after it
      {u"setup", k2027, ok},                   // a bare name
      {u"CC:\\x", k2027, ok},                  // the colon is not the drive's
      {u"x\\y", k2027, ok},                    // neither a drive nor a leading backslash
      {u"C:\\Program Files\\a*b", k2028, ok},  // drive form: OK only
      {u"C:\\a:b", k2028, ok},
      {u"\\x?y", k2028, okCancel},             // leading backslash: OK and Cancel, and it stays
  };
  auto run = Open<CVnxDestPathDlg>();
  HWND page = WaitPage(CVnxDestPathDlg::IDD);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(page, IDC_DEST_PATH)), kDir);
  for (const Case& c : refused) {
    // Narrows each UTF-16 unit to a char, which keeps the text readable because the cases are
    // plain ASCII.
    SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
    SetText(page, IDC_DEST_PATH, c.typed);
    ui.Click(page, IDC_NEXT);
    // AnswerBox also waits for the box to go, so the next round cannot pick up this round's box by
    // mistake.
    const SeenBox box = AnswerBox(IDOK);
    EXPECT_TRUE(Shows(box, c.message));
    EXPECT_EQ(box.buttons, c.buttons);
    // The typed text reaches the global before it is judged, so even a refused one stays there.
    // What a refusal holds back is the registry value, checked after the loop.
    EXPECT_EQ(g_strInstallDir.str(), c.typed);
  }
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>");
  // A share passes as a network folder: no disk-space check.
  SetText(page, IDC_DEST_PATH, u"\\\\server\\share\\Vornex");
  ui.Click(page, IDC_NEXT);
  // This also proves that the share raised no box: get() reports a failure for a box left waiting
  // while the page runs.
  EXPECT_EQ(run.get(), kPageInstallFeature);
  EXPECT_EQ(g_strInstallDir.str(), u"\\\\server\\share\\Vornex");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"\\\\server\\share\\Vornex");
}

TEST_F(OtherPages, DestinationFolderBackTakesAnyTextAndNextADriveWithRoom) {
  struct Case {
    std::u16string typed;
    UINT press;
    int end;
    std::u16string key;  // the setup key's folder afterwards
  };
  // The order of the rows matters. Both run on one machine root, so the path written by the second
  // row would still be there if the Back row, which expects no key, came after it. Next refuses
  // the same "C:" in the test above.
  const Case cases[] = {
      {u"C:", 1000, kPageBack, u"<no key>"},  // Back checks nothing
      {u"E:\\Apps\\Vornex2025", 1001, kPageInstallFeature, u"E:\\Apps\\Vornex2025"},
  };
  for (const Case& c : cases) {
    auto run = Open<CVnxDestPathDlg>();
    HWND page = WaitPage(CVnxDestPathDlg::IDD);
    ASSERT_NE(page, nullptr);
    SetText(page, IDC_DEST_PATH, c.typed);
    ui.Click(page, c.press);
    EXPECT_EQ(run.get(), c.end);
    EXPECT_EQ(g_strInstallDir.str(), c.typed);
    EXPECT_TRUE(NoBoxFor(100));
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), c.key);
  }
}

// A box that no step of a test answers fails the test at once, naming the
// box, and the page it holds up is ended: here the free-space check's box,
// on a drive that has no room, while the test waits for the page's end.
TEST_F(OtherPages, ABoxNoStepAnswersFailsTheTestAtOnceNamingTheBox) {
  // Replaces the ample room SetUp gave drive E:, so that the same folder that passes in the test
  // above now brings up the free-space box.
  machinetest::SetProfileLine(root_, "DiskFree", "E", "1000");
  // Kept in a lambda so that a failed ASSERT_NE leaves just the lambda, and so that the failure
  // get() raises can be caught as expected below.
  const auto waitThroughTheBox = [&] {
    auto run = Open<CVnxDestPathDlg>();
    HWND page = WaitPage(CVnxDestPathDlg::IDD);
    ASSERT_NE(page, nullptr);
    SetText(page, IDC_DEST_PATH, u"E:\\Apps\\Vornex2025");
    ui.Click(page, IDC_NEXT);
    // The result is not looked at: get() presses OK on the box, then ends the page that is still
    // open with -1.
    run.get();
  };
  // Expects exactly one non-fatal failure, raised on this thread, whose message contains the text.
  // PageRun remembers the boxes it has reported, so polling the same box again adds no second
  // failure. The text is the box's non-empty texts joined by " | ": title, message, button.
  EXPECT_NONFATAL_FAILURE(waitThroughTheBox(),
                          "a box that no step of the test answers: Vornex 2025 | There is not enough disk space. | OK");
}

// A box the step answered, whose thread has not yet taken the click posted
// to it as the test waits for the page's end, is no box left unanswered:
// here the box's thread is held while the click is posted, and let go only
// once the run's end is being waited for.
TEST_F(OtherPages, ABoxWhoseClickIsNotYetTakenIsNoBoxLeftUnanswered) {
  machinetest::SetProfileLine(root_, "DiskFree", "E", "1000");
  // held tells the test that the box's thread is now blocked; go unblocks it.
  std::promise<void> held, go;
  std::future<void> letGo = go.get_future();
  std::thread holder, release;
  HWND box = nullptr;
  {
    // Nothing calls get() in this block. The wait under test is the one in PageRun's destructor at
    // the closing brace, which also ends the page once the box is gone.
    auto run = Open<CVnxDestPathDlg>();
    HWND page = WaitPage(CVnxDestPathDlg::IDD);
    ASSERT_NE(page, nullptr);
    SetText(page, IDC_DEST_PATH, u"E:\\Apps\\Vornex2025");
    ui.Click(page, IDC_NEXT);
    box = ui.WaitForDialog(kBoxTemplate);
    ASSERT_NE(box, nullptr);
    // Blocks the box's thread inside letGo.wait(). The call is made from a helper thread because
    // the test thread has to go on and post the click meanwhile.
    holder = std::thread([&] { win32ui::RunOnWindowThread(box, [&] { held.set_value(), letGo.wait(); }); });
    held.get_future().wait();
    // The click stays in the queue of the blocked thread. With a message pending, the box does not
    // count as waiting for input, so PageRun must keep polling instead of failing.
    ui.Click(box, IDOK);
    // Releases the box from another thread, as the test thread is by then inside the destructor.
    // PageRun polls every 5 ms, so a delay of 200 ms lets it meet the box with its click pending
    // many times over.
    release = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      go.set_value();
    });
  }  // the run ended: its box answered, then its page ended
  // Both threads use locals of this test by reference and must be joined before those go;
  // destroying a std::thread that is still joinable would end the program.
  release.join();
  holder.join();
  EXPECT_FALSE(IsWindow(box));
}

TEST_F(OtherPages, DestinationFolderBrowserAddsTheProductFolderBelowAParent) {
  auto run = Open<CVnxDestPathDlg>();
  HWND page = WaitPage(CVnxDestPathDlg::IDD);
  ASSERT_NE(page, nullptr);
  HWND edit = GetDlgItem(page, IDC_DEST_PATH);
  // Drops the calls made while the page came up, so the list checked below holds those of the
  // browsers alone.
  win32ui::ClearPlatformCalls();
  ui.Click(page, IDC_DEST_BROWSE);
  const SeenBrowser first = Browse(u"E:\\Apps");
  // The edit changes on the page's thread after the browser has closed, so the test polls for it.
  // "E:\Apps" gains the product folder, while "E:\Apps\Tool2025" further down is taken as it
  // stands.
  EXPECT_TRUE(WaitUntil([&] { return TextOf(edit) == u"E:\\Apps\\Vornex2025"; })) << win32::Utf16ToUtf8(TextOf(edit));
  EXPECT_EQ(first.owner, page);
  EXPECT_EQ(first.title, u"Please  Select the installation Path.");
  EXPECT_EQ(first.status, kDir);
  ui.Click(page, IDC_DEST_BROWSE);
  const SeenBrowser second = Browse(u"E:\\Apps\\Tool2025");
  EXPECT_TRUE(WaitUntil([&] { return TextOf(edit) == u"E:\\Apps\\Tool2025"; }));
  EXPECT_EQ(second.status, u"E:\\Apps\\Vornex2025") << "it starts at what the page shows";
  ui.Click(page, IDC_DEST_BROWSE);
  Browse(u"");  // cancelled: nothing changes
  EXPECT_EQ(TextOf(edit), u"E:\\Apps\\Tool2025");
  // OLE is initialised for each browser and uninitialised after it.
  EXPECT_EQ(win32ui::PlatformCalls(),
            (std::vector<std::u16string>{u"OleInitialize", u"SHBrowseForFolderW", u"OleUninitialize", u"OleInitialize",
                                         u"SHBrowseForFolderW", u"OleUninitialize", u"OleInitialize",
                                         u"SHBrowseForFolderW", u"OleUninitialize"}));
  ui.Click(page, IDCANCEL);
  EXPECT_EQ(run.get(), IDCANCEL);
  EXPECT_EQ(g_strInstallDir.str(), kDir) << "Cancel keeps the folder";
}

TEST_F(OtherPages, UserInformationShowsTheRegisteredUser) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const std::u16string owner = u"Ada Quell", organisation = u"Quell & Partners";
  // The size is in bytes and includes the terminator: "Ada Quell" has 9 characters, so (9 + 1) * 2
  // = 20.
  RegSetValueExW(k, u"RegisteredOwner", 0, REG_SZ, reinterpret_cast<const BYTE*>(owner.c_str()),
                 static_cast<DWORD>((owner.size() + 1) * 2));
  RegSetValueExW(k, u"RegisteredOrganization", 0, REG_SZ, reinterpret_cast<const BYTE*>(organisation.c_str()),
                 static_cast<DWORD>((organisation.size() + 1) * 2));
  RegCloseKey(k);
  struct Case {
    UINT press;  // 0: Enter
    int end;
  };
  // Enter ends the page with IDOK, a code of its own, and not with the one Next gives.
  for (const Case c : {Case{IDC_NEXT, kPageInstallFeature}, Case{IDC_BACK, kPageBack}, Case{0, IDOK}, Case{IDCANCEL, IDCANCEL}}) {
    // Needed in every round: the page before has stored the owner in the global, and with both
    // values known the registry would not be read again.
    g_strUserName.Empty();
    g_strOrganization = u"kept?";
    auto run = Open<CVnxRegisterUserDlg>();
    HWND page = WaitPage(CVnxRegisterUserDlg::IDD);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(page, IDC_USER_NAME)), owner);
    EXPECT_EQ(TextOf(GetDlgItem(page, IDC_ORGANIZATION)), organisation);  // both read again when one is missing
    ui.Type(page, IDC_USER_NAME, u"x");                                // the edits are not read back
    if (c.press)
      ui.Click(page, c.press);
    else
      ui.Key(GetDlgItem(page, IDC_USER_NAME), VK_RETURN);
    EXPECT_EQ(run.get(), c.end);
    EXPECT_EQ(g_strUserName.str(), owner);
  }
  // Both known: the registry is not read.
  g_strUserName = u"Given";
  g_strOrganization = u"Org";
  auto run = Open<CVnxRegisterUserDlg>();
  HWND page = WaitPage(CVnxRegisterUserDlg::IDD);
  ASSERT_NE(page, nullptr);
  // The registry still holds "Ada Quell", so seeing "Given" shows that the known values win.
  EXPECT_EQ(TextOf(GetDlgItem(page, IDC_USER_NAME)), u"Given");
  ui.Click(page, IDC_NEXT);
  EXPECT_EQ(run.get(), kPageInstallFeature);
}

TEST_F(OtherPages, ReadyToInstallButtonsAndEndCodes) {
  // Only the first element names its type; the other braces take theirs from it.
  for (const auto& [press, end] : {std::pair<UINT, int>{IDC_NEXT, kPageInstallFeature}, {IDC_BACK, kPageBack}, {IDCANCEL, IDCANCEL}}) {
    auto run = Open<CVnxStartCopyDlg>();
    HWND page = WaitPage(CVnxStartCopyDlg::IDD);
    ASSERT_NE(page, nullptr);
    // Comparing with a list of one also checks that the button draws its caption and no second
    // text.
    EXPECT_EQ(ui.Control(page, IDC_BACK).drawn, std::vector<std::u16string>{u"Back"});
    EXPECT_EQ(ui.Control(page, IDC_NEXT).drawn, std::vector<std::u16string>{u"Install"});
    EXPECT_EQ(ui.Control(page, IDCANCEL).drawn, std::vector<std::u16string>{u"Cancel"});
    OnPage<CVnxStartCopyDlg>(page, [](CVnxStartCopyDlg& p) {
      EXPECT_EQ(p.m_btnInstall.m_crText[0], RGB(255, 255, 255));
      EXPECT_EQ(p.m_btnBack.m_crText[1], RGB(51, 51, 51));
      EXPECT_EQ(p.m_btnCancel.m_nFontHeight, 21);
      EXPECT_EQ(p.m_nResID, 139u);
      EXPECT_EQ(p.m_nType, 1);
    });
    ui.Click(page, press);
    EXPECT_EQ(run.get(), end);
  }
}

TEST_F(OtherPages, MaintenanceTicksSetTheModeAndNextReadsTheInstalledChoices) {
  // The installed Setup.ini holds the packages chosen then.
  WriteFile(std::u16string(kDir) + u"\\Setup.ini", "[SETUP]\r\nCLASSIC=1\r\n[sub1]\r\ncheck=0\r\n[sub2]\r\ncheck=1\r\n");
  g_bInstalled = 1;
  // Index 3 stands for [sub4], which the installed file lacks. Starting from 1 makes the 0
  // expected below proof that the value was overwritten.
  g_pPackages[3].check = 1;
  auto run = Open<CVnxWelcomeMaintDlg>();
  HWND page = WaitPage(CVnxWelcomeMaintDlg::IDD);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(ui.Control(page, IDC_NEXT).drawn, std::vector<std::u16string>{u"Next"});
  ui.Click(page, IDC_BACK);  // Back does nothing
  ui.Click(page, IDC_MODIFY);
  ui.Click(page, IDC_REPAIR);
  // The clicks are handled on the page's thread, so the test waits for the mode before it looks at
  // the ticks.
  EXPECT_TRUE(WaitUntil([] { return g_nSetupMode == 2; }));
  OnPage<CVnxWelcomeMaintDlg>(page, [](CVnxWelcomeMaintDlg& p) {
    EXPECT_EQ(p.m_chkModify.GetCheck(), 1);  // the ticks are not exclusive
    EXPECT_EQ(p.m_chkRepair.GetCheck(), 1);
    EXPECT_EQ(p.m_chkRemove.GetCheck(), 0);
    EXPECT_EQ(p.m_btnNext.m_crText[3], GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(p.m_btnBack.m_nPngDisabled, 281u);
  });
  // The Modify tick is still set at this point, yet the mode stays 2: the last box clicked
  // decides, not the boxes left ticked.
  ui.Click(page, IDC_REPAIR);  // unticking still chooses repair
  ui.Click(page, IDC_NEXT);
  EXPECT_EQ(run.get(), kPageInstallFeature);
  EXPECT_EQ(g_nSetupMode, 2);
  EXPECT_EQ(g_bInstalled, 0);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), kDir);
  // The medium's Setup.ini has these the other way round (sub1 1, sub2 0, CLASSIC 0), so the
  // values can only come from the installed file.
  EXPECT_EQ(g_pPackages[0].check, 0);
  EXPECT_EQ(g_pPackages[1].check, 1);
  EXPECT_EQ(g_pPackages[3].check, 0) << "a package missing from the file reads 0";
  EXPECT_EQ(g_nClassic, 1);
}

TEST_F(OtherPages, MaintenanceRemoveAsksAndADeclinedRemovalCancels) {
  // Declining does not lead back to the ticks: the page ends with kPageCancel, and the mode stays
  // 3 with either answer.
  for (const auto& [answer, end] : {std::pair<UINT, int>{IDCANCEL, kPageCancel}, {IDOK, kPageInstallFeature}}) {
    g_bInstalled = 1;
    auto run = Open<CVnxWelcomeMaintDlg>();
    HWND page = WaitPage(CVnxWelcomeMaintDlg::IDD);
    ASSERT_NE(page, nullptr);
    ui.Click(page, IDC_REMOVE);
    ui.Click(page, IDC_NEXT);
    const SeenBox box = AnswerBox(answer);
    EXPECT_TRUE(Shows(box, u"You are trying to uninstall Vornex. Once the operation is determined to be irreversible, "
                           u"please save the data properly. Are you sure to uninstall Vornex?"));
    EXPECT_EQ(box.buttons, (std::vector<UINT>{IDC_TIP_CLOSE, IDOK, IDCANCEL}));
    EXPECT_EQ(run.get(), end);
    EXPECT_EQ(g_nSetupMode, 3);
    // Unlike repair, which clears this flag on Next, removal leaves it set.
    EXPECT_EQ(g_bInstalled, 1);
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>") << "a removal writes no setup key";
  }
}

// The maintenance page comes to the front whenever it paints, the licence
// page only at its first paint.
TEST_F(OtherPages, PaintingBringsTheMaintenancePageToTheFront) {
  // The list runs from the bottom window to the top one, so a later position means higher up. Both
  // windows have to be in it, since one not found gives end() and would count as the highest.
  const auto above = [](HWND a, HWND b) {
    const auto z = win32ui::AllTopLevelWindows();
    return std::find(z.begin(), z.end(), a) > std::find(z.begin(), z.end(), b);
  };
  // The test thread makes a window of its own below, so it gets a message queue first, as
  // OnPageThread does for the page's thread.
  win32ui::EnsureMessageQueue();
  struct Case {
    UINT id;
    bool front;  // after a later paint
  };
  for (const Case c : {Case{CVnxWelcomeMaintDlg::IDD, true}, Case{CVnxLicenseDlg::IDD, false}}) {
    auto run = c.id == CVnxWelcomeMaintDlg::IDD ? Open<CVnxWelcomeMaintDlg>() : Open<CVnxLicenseDlg>();
    HWND page = WaitPage(c.id);
    ASSERT_NE(page, nullptr);
    // Uses up the first paint, the one at which the licence page does come forward, so that the
    // paint forced below is a later one for both pages.
    ui.Controls(page);  // painted once
    // Another program's window comes up over it (both not topmost).
    SetWindowPos(page, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    HWND other = CreateWindowExW(0, u"Static", u"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, 0);
    // Without this start the final check would mean nothing: a page that was never covered would
    // look as if it had come forward.
    ASSERT_TRUE(above(other, page));
    InvalidateRect(page, nullptr, TRUE);
    ui.Controls(page);  // paints what is pending
    EXPECT_EQ(above(page, other), c.front) << c.id;
    // A window can be destroyed only by the thread that made it, here the test's own.
    DestroyWindow(other);
    ui.Click(page, IDCANCEL);
    EXPECT_EQ(run.get(), IDCANCEL);
  }
}

class LicencePage : public OtherPages {
 protected:
  // The sample exercises the RTF reader: the font table, colour table and generator group yield no
  // text, \'e9 becomes an accented e, \{ and \} become plain braces, and the first \par becomes a
  // line break while the last one leaves none.
  void WriteLicence() {
    WriteFile(u"D:\\License.rtf",
              "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
              "{\\*\\generator Writer;}\\f0\\fs20 End-User Licence\\par\n"
              "Caf\\'e9 terms \\{apply\\}.\\par}");
  }
};

TEST_F(LicencePage, AgreementTextAcceptAndDecline) {
  WriteLicence();
  auto run = Open<CVnxLicenseDlg>();
  HWND page = WaitPage(CVnxLicenseDlg::IDD);
  ASSERT_NE(page, nullptr);
  HWND edit = GetDlgItem(page, IDC_LICENSE_TEXT);
  EXPECT_EQ(TextOf(edit), u"End-User Licence\nCaf\u00e9 terms {apply}.");
  CHARFORMAT2W format;
  SendMessageW(edit, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  EXPECT_EQ(format.dwEffects & CFE_AUTOCOLOR, 0u);
  EXPECT_EQ(format.crTextColor, RGB(0, 0, 0));
  // The picture covers the page, which stays on top.
  RECT pr{}, pic{};
  GetWindowRect(page, &pr);
  GetWindowRect(GetDlgItem(page, IDC_LICENSE_PICTURE), &pic);
  EXPECT_EQ(pic.left, pr.left);
  EXPECT_EQ(pic.right - pic.left, pr.right - pr.left);
  EXPECT_EQ(pic.bottom - pic.top, pr.bottom - pr.top);
  EXPECT_NE(GetWindowLongW(page, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(ui.Control(page, IDC_NEXT).drawn, std::vector<std::u16string>{u"Next"});
  // Cursor 136 is no system cursor: the link takes the default hand.
  OnPage<CVnxLicenseDlg>(page, [](CVnxLicenseDlg& p) {
    EXPECT_EQ(p.m_lnkRequirements.m_hLinkCursor, LoadDefaultHandCursor());
    EXPECT_EQ(p.m_lnkRequirements.m_crText, RGB(255, 255, 255));
  });

  EXPECT_FALSE(ui.Control(page, IDC_NEXT).enabled);
  ui.Click(page, IDC_ACCEPT);
  // Asks the driver again on every poll, because the button is enabled on the page's thread some
  // time after the click.
  EXPECT_TRUE(WaitUntil([&] { return ui.Control(page, IDC_NEXT).enabled; }));
  EXPECT_EQ(g_bAgreed, 1);
  ui.Click(page, IDC_DECLINE);
  EXPECT_TRUE(WaitUntil([&] { return !ui.Control(page, IDC_NEXT).enabled; }));
  EXPECT_EQ(g_bAgreed, 0);
  // Had this click been taken, the run would have ended with kPageInstallFeature instead of the
  // kPageBack expected below.
  ui.Click(page, IDC_NEXT);  // disabled: nothing
  ui.Click(page, IDC_BACK);
  EXPECT_EQ(run.get(), kPageBack);
}

TEST_F(LicencePage, NextAsksAboutAFolderThatHoldsFiles) {
  // With the agreement already noted in the global, the page comes up with Next enabled and needs
  // no click on Accept.
  g_bAgreed = 1;
  auto run = Open<CVnxLicenseDlg>();
  HWND page = WaitPage(CVnxLicenseDlg::IDD);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(page, IDC_LICENSE_TEXT)), u"") << "no License.rtf: an empty text";
  EXPECT_TRUE(ui.Control(page, IDC_NEXT).enabled);
  // The product's folder already holds the main program.
  ui.Click(page, IDC_NEXT);
  SeenBox box = AnswerBox(IDCANCEL);
  EXPECT_TRUE(Shows(box, std::u16string(kDir) + u" is not empty. Are you sure you want to install to this position?"));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>");
  // The declined question left the page open and is not remembered: the same button asks again,
  // and the key is written once OK is pressed.
  ui.Click(page, IDC_NEXT);
  AnswerBox(IDOK);
  EXPECT_EQ(run.get(), kPageInstallFeature);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), kDir);
}

TEST_F(LicencePage, RequirementsLinkOpensTheHtmlDialog) {
  auto run = Open<CVnxLicenseDlg>();
  HWND page = WaitPage(CVnxLicenseDlg::IDD);
  ASSERT_NE(page, nullptr);
  RECT client{};
  // The requirements dialog is expected to be as large, frame included, as the licence page's
  // client area, so that is measured here.
  GetClientRect(page, &client);
  ui.Click(page, IDC_REQUIREMENTS);
  HWND html = WaitPage(CHtmlDlg::IDD);
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(TextOf(html), u"System requirements");  // the link's text
  // Above the topmost page that owns it.
  const auto z = win32ui::AllTopLevelWindows();
  EXPECT_GT(std::find(z.begin(), z.end(), html) - z.begin(), std::find(z.begin(), z.end(), page) - z.begin());
  RECT r{};
  GetWindowRect(html, &r);
  EXPECT_EQ(r.right - r.left, client.right - client.left);
  EXPECT_EQ(r.bottom - r.top, client.bottom - client.top);
  OnPage<CHtmlDlg>(html, [](CHtmlDlg& dlg) {
    EXPECT_NE(dlg.m_dwHostFlags & DOCHOSTUIFLAG_FLAT_SCROLLBAR, 0u);
    EXPECT_NE(dlg.GetDocumentSource().Find(u"<title>System Requirements</title>"), -1);
    // A click on an element the dialog does not know returns S_FALSE and leaves it open, as the
    // message sent next relies on.
    EXPECT_EQ(dlg.FireElementEvent(u"Other", DISPID_HTMLELEMENTEVENTS_ONCLICK), S_FALSE);
    MINMAXINFO mmi{};
    dlg.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(mmi.ptMinTrackSize.x, 793);
    EXPECT_EQ(mmi.ptMinTrackSize.y, 586);
  });
  // Starts as a failure, so that S_OK below can only come from the handler having run.
  HRESULT hr = E_FAIL;
  OnPage<CHtmlDlg>(html, [&](CHtmlDlg& dlg) { hr = dlg.FireElementEvent(u"ButtonCancel", DISPID_HTMLELEMENTEVENTS_ONCLICK); });
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(ui.WaitGone(html));
  // Closing the requirements dialog leaves the licence page running, which needs its own Cancel to
  // end the run.
  ui.Click(page, IDCANCEL);
  EXPECT_EQ(run.get(), IDCANCEL);
}

}  // namespace
