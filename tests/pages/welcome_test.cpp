// The welcome page: the folder check as a table, the package rows from
// Setup.ini, the agreement, the browser rule, Install and Exit.
#include <chrono>
#include <thread>

#include "pages/welcomedlg.h"
#include "pages_machine.h"

namespace {

// Each test runs the real page modally on a page thread while the test thread clicks its controls,
// answers the boxes and folder browsers it puts up, and reads the results. Open starts the page,
// WaitPage hands over its window, and the run's result arrives once the page has ended, through
// Exit or a completed Install. The page reports through its windows and through globals such as
// g_strInstallDir, g_bAgreed and g_pPackages. As these change on the other thread, WaitUntil polls
// for an effect rather than reading it straight after the click.
template <class F>
bool WaitUntil(F done) {
  // The condition is tried before each sleep, so one that already holds costs no wait; one that
  // never holds gives up after 30000 sleeps of at least 1 ms, half a minute or more.
  for (int i = 0; i < 30000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Asked once more after the loop, so a change during the last sleep still counts. A success
  // therefore calls done at least twice: it must have no side effects and must stay true.
  return done();
}

class WelcomePage : public PagesMachine {
 protected:
  // The page is built, run and destroyed inside the lambda, on the page's thread. What DoModal
  // returns becomes the run's result, so run.get() blocks until the page has ended.
  PageRun<int> Open() {
    return OnPageThread([](CVxPngMainBKDlg* bk) {
      CVnxWelcomeDlg page(bk);
      // The background has to be in place before DoModal, which returns only when the page closes.
      page.SetBkWnd(bk);
      bk->ShowBkPng(CVnxWelcomeDlg::kPng);
      return static_cast<int>(page.DoModal());
    });
  }
  void SetFolder(HWND page, const std::u16string& text) { SetWindowTextW(GetDlgItem(page, IDC_PATH), text.c_str()); }
  std::u16string Folder(HWND page) {
    WCHAR buf[300] = {};
    // The 300 includes the terminating null, so a text of 300 characters or more would come back
    // cut to 299. The longest folder used here is well below that.
    GetWindowTextW(GetDlgItem(page, IDC_PATH), buf, 300);
    return buf;
  }
  // Leaving takes two steps, the click and OK in the box that asks. Taking the result waits for
  // the page to end, so this comes last in a test.
  void Exit(HWND page, PageRun<int>& run) {
    ui.Click(page, IDCANCEL);
    AnswerBox(IDOK);
    EXPECT_EQ(run.get(), IDCANCEL);
  }
};

TEST_F(WelcomePage, FolderCheckOfTheOptionsButton) {
  struct Case {
    std::u16string typed;
    std::u16string message;  // empty: accepted
    std::vector<UINT> buttons;
    std::u16string folder;   // g_strInstallDir after the check
    std::u16string shown;    // the edit afterwards
  };
  const std::u16string k2027 = u"Path input error, please input again.";
  const std::u16string k2028 =
      u"Invalid characters in path name.\nThe following characters are not valid in path names: / : * ? \" < > |";
  const std::u16string k2029 = u"The software is not installed on the disk root directory, please input again.";
  // Only the refusal of a root (k2029) offers Cancel as well; the other refusals have OK alone
  // beside the tip's close button.
  const std::vector<UINT> ok = {IDC_TIP_CLOSE, IDOK}, okCancel = {IDC_TIP_CLOSE, IDOK, IDCANCEL};
  // The command line's rules, with its reasons.
  const auto refused = [](const std::u16string& folder, const std::u16string& why) {
    return u"Installation folder " + folder + u" refused: " + why;
  };
  // The case adds the part before the blank: "E:\Apps \X" would be cut to E:\Apps.
  const std::u16string cut = u"a blank beside a backslash would cut it to ";
  // A refused text still lands in g_strInstallDir and stays in the edit. Accepted texts are
  // tidied: doubled and trailing backslashes go from both, while the trailing dots and blanks of
  // "E:\Apps...  " go from the global only and the edit keeps them.
  const Case cases[] = {
      {u"E:\\\\Apps\\\\", u"", {}, u"E:\\Apps", u"E:\\Apps"},
      {u"E:\\My Apps\\ Tool", refused(u"E:\\My Apps\\ Tool", cut + u"E:\\My Apps"), ok, u"E:\\My Apps\\ Tool",
       u"E:\\My Apps\\ Tool"},
      {u"E:\\Apps \\X", refused(u"E:\\Apps \\X", cut + u"E:\\Apps"), ok, u"E:\\Apps \\X", u"E:\\Apps \\X"},
      {u"E:\\Apps...  ", u"", {}, u"E:\\Apps", u"E:\\Apps...  "},
      {u"\\\\server\\share\\dir",
       refused(u"\\\\server\\share\\dir", u"the network share \\\\server\\share cannot be reached"), ok,
       u"\\\\server\\share\\dir", u"\\\\server\\share\\dir"},
      {u"C:\\Windows\\Apps", refused(u"C:\\Windows\\Apps", u"it lies in the Windows folder C:\\Windows"), ok,
       u"C:\\Windows\\Apps", u"C:\\Windows\\Apps"},
      {u"Q:\\Apps", refused(u"Q:\\Apps", u"the drive Q: does not exist"), ok, u"Q:\\Apps", u"Q:\\Apps"},
      {u"C:\\", k2029, okCancel, u"C:\\", u"C:\\"},
      {u"\\\\server\\share", k2029, okCancel, u"\\\\server\\share", u"\\\\server\\share"},
      {u"C:", k2027, ok, u"C:", u"C:"},
      {u"CC:\\x", k2027, ok, u"CC:\\x", u"CC:\\x"},
      {u"setup", k2027, ok, u"setup", u"setup"},
      {u"C:\\A*B", k2028, ok, u"C:\\A*B", u"C:\\A*B"},
      {u"E:\\a<b>", k2028, ok, u"E:\\a<b>", u"E:\\a<b>"},
  };
  auto run = Open();
  HWND page = WaitPage(CVnxWelcomeDlg::IDD);
  // Without a window, the page's own result is the best clue to why it did not open, so it goes
  // into the failure message.
  if (!page) {
    ADD_FAILURE() << "page result " << run.get();
    return;
  }
  // All cases share one page, so the panel's state carries over. The first case opens it and the
  // fourth, the next accepted one, closes it; the refusals between meet an open panel and the
  // later ones a closed one.
  bool open = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
    SetFolder(page, c.typed);
    ui.Click(page, IDC_OPTIONS);
    if (c.message.empty()) {
      open = !open;
      EXPECT_TRUE(WaitUntil([&] { return ui.Control(page, IDC_REQUIREMENTS).visible == open; }));
    } else {
      const SeenBox box = AnswerBox(IDOK);
      EXPECT_TRUE(Shows(box, c.message));
      EXPECT_EQ(box.buttons, c.buttons);
      EXPECT_EQ(ui.Control(page, IDC_REQUIREMENTS).visible, open);  // the panel stays as it was
    }
    EXPECT_TRUE(WaitUntil([&] { return Folder(page) == c.shown; })) << std::string(Folder(page).begin(), Folder(page).end());
    EXPECT_EQ(g_strInstallDir.str(), c.folder);
  }
  Exit(page, run);
}

TEST_F(WelcomePage, PackageRowsFollowSetupIni) {
  auto run = Open();
  HWND page = WaitPage(CVnxWelcomeDlg::IDD);
  ASSERT_NE(page, nullptr);
  // Shown packages only (index 2 is hidden), ids from the package index.
  EXPECT_EQ(GetDlgItem(page, IDC_PACKAGE_CHECK + 2), nullptr);
  // Control ids follow the package index and not the row: the fourth package keeps +3 though it is
  // the third one shown.
  const auto box1 = ui.Control(page, IDC_PACKAGE_CHECK), box2 = ui.Control(page, IDC_PACKAGE_CHECK + 1),
             box4 = ui.Control(page, IDC_PACKAGE_CHECK + 3);
  const auto label1 = ui.Control(page, IDC_PACKAGE_LABEL), label4 = ui.Control(page, IDC_PACKAGE_LABEL + 3);
  EXPECT_EQ(box1.text, u"Sample Library");
  EXPECT_EQ(label1.text, u"Blocks and templates for a first drawing.");
  EXPECT_EQ(label4.text, u"Exchange with an architecture application.");
  // Rows between the template check box (top 126) and the link (top 262):
  // step (262 - 126) / 4 = 34; labels at 262 - 34 * (4 - j), boxes 4 above.
  EXPECT_EQ(label1.rect.top, 160);
  EXPECT_EQ(box1.rect.top, 156);
  EXPECT_EQ(box2.rect.top, 190);
  // Three rows are shown, so j runs from 1 to 3. For the last, the label is at 262 - 34 * 1 = 228
  // and the box 4 above it, at 224.
  EXPECT_EQ(box4.rect.top, 224);
  EXPECT_EQ(box1.rect.left, 60);
  EXPECT_EQ(label1.rect.left, 86);
  // The panel starts closed.
  EXPECT_FALSE(box1.visible);
  EXPECT_FALSE(ui.Control(page, IDC_OPTIONS_LABEL).visible);
  // Required package: ticked and disabled; clicking changes nothing.
  EXPECT_FALSE(box1.enabled);
  EXPECT_TRUE(box2.enabled);
  ui.Click(page, IDC_OPTIONS);
  ASSERT_TRUE(WaitUntil([&] { return ui.Control(page, IDC_PACKAGE_CHECK + 1).visible; }));
  // The options open inside the same dialog; no other template takes its place.
  EXPECT_EQ(win32ui::GetWindowTemplateId(page), CVnxWelcomeDlg::IDD);
  ui.Click(page, IDC_PACKAGE_CHECK + 1);
  // Waiting between the two clicks makes sure that each one is seen to take effect, first the tick
  // and then its removal.
  ASSERT_TRUE(WaitUntil([&] { return g_pPackages[1].check == 1; }));
  ui.Click(page, IDC_PACKAGE_CHECK + 1);
  ASSERT_TRUE(WaitUntil([&] { return g_pPackages[1].check == 0; }));
  // A disabled check box sends no click of its own, so the notification is posted to the page
  // directly. The page's handler itself must leave the required package ticked.
  PostMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_PACKAGE_CHECK, BN_CLICKED), 0);
  ui.Click(page, IDC_PACKAGE_CHECK + 1);  // a later click shows the earlier one was handled
  ASSERT_TRUE(WaitUntil([&] { return g_pPackages[1].check == 1; }));
  EXPECT_EQ(g_pPackages[0].check, 1);
  Exit(page, run);
}

TEST_F(WelcomePage, InstallNeedsTheAgreementThenChecksAndWritesTheSetupKey) {
  const std::u16string setupKey = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
  auto run = Open();
  HWND page = WaitPage(CVnxWelcomeDlg::IDD);
  ASSERT_NE(page, nullptr);
  SetFolder(page, u"C:\\");  // invalid, but the agreement comes first
  ui.Click(page, IDC_INSTALL);
  SeenBox box = AnswerBox(IDOK);
  EXPECT_TRUE(Shows(box, u"You must agree to the License Agreement before installing."));
  EXPECT_EQ(box.buttons, (std::vector<UINT>{IDC_TIP_CLOSE, IDOK}));
  ui.Click(page, IDC_AGREE);
  ASSERT_TRUE(WaitUntil([] { return g_bAgreed == 1; }));
  ui.Click(page, IDC_INSTALL);
  // The edit still holds C:\, so the same click now gets past the agreement and meets the folder
  // check.
  EXPECT_TRUE(Shows(AnswerBox(IDOK), u"The software is not installed on the disk root directory, please input again."));
  // A folder that holds something asks first; Cancel stays.
  WriteFile(u"C:\\Apps\\Vornex2025\\old.txt", "x");
  SetFolder(page, u"C:\\Apps\\Vornex2025");
  ui.Click(page, IDC_INSTALL);
  box = AnswerBox(IDCANCEL);
  EXPECT_TRUE(Shows(box, u"C:\\Apps\\Vornex2025 is not empty. Are you sure you want to install to this position?"));
  // Cancel must leave no trace: the setup key is not there until the installation goes ahead.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, setupKey, u"path"), u"<no key>");
  // The earlier Cancel is not remembered as an answer; the question comes again, and OK now ends
  // the page, so no Exit follows.
  ui.Click(page, IDC_INSTALL);
  AnswerBox(IDOK);
  EXPECT_EQ(run.get(), kPageInstallWelcome);
  EXPECT_EQ(g_strInstallDir.str(), u"C:\\Apps\\Vornex2025");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, setupKey, u"path"), u"C:\\Apps\\Vornex2025");
}

TEST_F(WelcomePage, BrowserAddsTheProductFolderBelowAParent) {
  auto run = Open();
  HWND page = WaitPage(CVnxWelcomeDlg::IDD);
  ASSERT_NE(page, nullptr);
  // Cleared once the page is up, so that the list compared at the end holds the browser's calls
  // alone.
  win32ui::ClearPlatformCalls();
  ui.Click(page, IDC_BROWSE);
  const SeenBrowser first = Browse(u"E:\\Tools");
  EXPECT_TRUE(WaitUntil([&] { return Folder(page) == u"E:\\Tools\\Vornex2025"; }));
  EXPECT_EQ(first.owner, page);
  EXPECT_EQ(first.title, u"Please  Select the installation Path.");
  EXPECT_EQ(first.status, kDir) << "the callback shows where the browser starts";
  ui.Click(page, IDC_BROWSE);
  // The choice already ends in the product folder, so it is taken as it is and not extended to
  // Vornex2025\Vornex2025.
  const SeenBrowser second = Browse(u"E:\\Apps\\Vornex2025");
  EXPECT_TRUE(WaitUntil([&] { return Folder(page) == u"E:\\Apps\\Vornex2025"; }));
  // The start is the folder picked, E:\Tools, and not the E:\Tools\Vornex2025 made from it for the
  // edit.
  EXPECT_EQ(second.status, u"E:\\Tools") << "it starts at the previous choice";
  ui.Click(page, IDC_BROWSE);
  Browse(u"");  // cancelled: nothing changes
  EXPECT_EQ(Folder(page), u"E:\\Apps\\Vornex2025");
  // The new-style browser runs with OLE initialised, which the page leaves so.
  EXPECT_EQ(win32ui::PlatformCalls(),
            (std::vector<std::u16string>{u"OleInitialize", u"SHBrowseForFolderW", u"OleInitialize", u"SHBrowseForFolderW",
                                         u"OleInitialize", u"SHBrowseForFolderW"}));
  Exit(page, run);
}

TEST_F(WelcomePage, ABrowsedFolderTooLongForTheEditShowsItsEnd) {
  const std::u16string parent =
      u"E:\\Projects\\Structural models of the northern harbour extension and its quay walls\\Shared tools and "
      u"templates of the design office for the second construction phase";
  std::filesystem::create_directories(Host(parent));
  const std::u16string folder = parent + u"\\Vornex2025";
  auto run = Open();
  HWND page = WaitPage(CVnxWelcomeDlg::IDD);
  ASSERT_NE(page, nullptr);
  ui.Click(page, IDC_BROWSE);
  Browse(parent);
  EXPECT_TRUE(WaitUntil([&] { return Folder(page) == folder; }));
  HWND edit = GetDlgItem(page, IDC_PATH);
  // For a single-line edit this message gives the index of the first visible character, so a value
  // above 0 means that the start of the text has scrolled out of view.
  EXPECT_TRUE(WaitUntil([&] { return SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0) > 0; }))
      << "the edit scrolled to show the caret";
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // Start and end both at the text's length mean a caret behind the last character with nothing
  // selected.
  EXPECT_EQ(start, folder.size());
  EXPECT_EQ(end, folder.size());
  const auto first = static_cast<std::size_t>(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
  // The edit must draw one text, the folder from its first visible character on. It is polled
  // because the drawing is done on the page's thread.
  EXPECT_TRUE(WaitUntil([&] {
    const auto drawn = win32ui::DrawnTexts(edit);
    return drawn == std::vector<std::u16string>{folder.substr(first)};
  }));
  Exit(page, run);
}

TEST_F(WelcomePage, ExitAsksAndCancelStays) {
  auto run = Open();
  HWND page = WaitPage(CVnxWelcomeDlg::IDD);
  ASSERT_NE(page, nullptr);
  ui.Key(page, VK_RETURN);  // Enter does not leave the wizard
  ui.Click(page, IDCANCEL);
  const SeenBox box = AnswerBox(IDCANCEL);
  EXPECT_TRUE(Shows(box, u"After exiting the installation program of Vornex 2025, you will not be able to continue "
                         u"executing this program. Are you sure to exit?"));
  // A timeout here means that the page is still running after Cancel; a page that had ended would
  // have its result ready.
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  Exit(page, run);
}

}  // namespace
