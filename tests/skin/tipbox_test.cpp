// The skinned message box: button sets, results, one box at a time, the
// page-lock messages, and resource texts with checked placeholders.
#include <gtest/gtest.h>

#include <future>

#include "controlids/controlids.h"
#include "skin/tipdialog.h"
#include "skin_env.h"
#include "win32ui/driver.h"

namespace {

constexpr UINT kBox = 3014;

class TipBox : public ::testing::Test {
 protected:
  win32ui::UiDriver ui;
  void TearDown() override { EXPECT_EQ(g_nOpenTips.load(), 0); }
  HWND WaitBox(const std::vector<HWND>& except = {}) { return ui.WaitForDialog(kBox, except); }
};

TEST_F(TipBox, TypeChoosesTheButtonsAndTheTextsShow) {
  struct Case {
    int type;
    std::vector<UINT> buttons;
  };
  for (const Case& c : {Case{2, {IDC_TIP_CLOSE, IDOK}}, Case{0, {IDC_TIP_CLOSE, IDOK, IDCANCEL}}, Case{1, {IDC_TIP_CLOSE, IDOK, IDCANCEL}}}) {
    auto run = std::async(std::launch::async, [&] { return TipMessageBox(c.type, u"Disk is full."); });
    HWND box = WaitBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ui.Buttons(box), c.buttons) << "type " << c.type;
    EXPECT_EQ(ui.Control(box, IDC_TIP_CAPTION).drawn, std::vector<std::u16string>{u"Vornex 2025"});
    EXPECT_EQ(ui.Control(box, IDC_TIP_MESSAGE).drawn, std::vector<std::u16string>{u"Disk is full."});
    EXPECT_EQ(ui.Control(box, IDOK).drawn, std::vector<std::u16string>{u"OK"});
    ui.Click(box, IDOK);
    EXPECT_EQ(run.get(), IDOK);
  }
}

TEST_F(TipBox, ResultsOfEveryButton) {
  struct Case {
    BOOL retry;
    UINT press;  // 0: the system close command
    int result;
    INT_PTR modal;
  };
  const Case cases[] = {
      {FALSE, IDOK, 2, IDOK}, {FALSE, IDCANCEL, 0, IDCANCEL},      {FALSE, 0, 0, IDCANCEL},
      {TRUE, IDOK, 2, IDOK},  {TRUE, IDC_TIP_FORCE, 1, IDOK}, {TRUE, IDCANCEL, 0, IDCANCEL},
  };
  for (const auto& c : cases) {
    CVxPngTipBKDlg* bk = nullptr;
    int result = -2;
    auto run = std::async(std::launch::async, [&] {
      bk = new CVxPngTipBKDlg(nullptr);
      CArcTipDialog box(bk);
      box.SetRetryMode(c.retry);
      box.SetMessage(0, u"Vornex is running.");
      bk->Create(245, nullptr);
      bk->ShowWindow(SW_SHOW);
      box.SetBkWnd(bk);
      bk->ShowBkPng(254, 490, 280);
      INT_PTR r = box.DoModal();
      result = box.GetResult();
      delete bk;
      return r;
    });
    HWND box = WaitBox();
    ASSERT_NE(box, nullptr);
    if (c.retry) {
      EXPECT_EQ(ui.Buttons(box), (std::vector<UINT>{IDC_TIP_CLOSE, IDC_TIP_FORCE, IDOK, IDCANCEL}));
      EXPECT_EQ(ui.Control(box, IDOK).drawn, std::vector<std::u16string>{u"Retry"});
      EXPECT_EQ(ui.Control(box, IDC_TIP_FORCE).drawn, std::vector<std::u16string>{u"Force closed"});
    }
    if (c.press) ui.Click(box, c.press);
    else ui.Close(box);
    EXPECT_EQ(run.get(), c.modal);
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(TipBox, TheCloseButtonPictureDoesNothingAndKeysAreIgnored) {
  auto run = std::async(std::launch::async, [&] { return TipMessageBox(1, u"Exit?"); });
  HWND box = WaitBox();
  ASSERT_NE(box, nullptr);
  ui.Click(box, IDC_TIP_CLOSE);
  ui.Key(box, VK_ESCAPE);
  EXPECT_EQ(SendMessageW(box, WM_NCHITTEST, 0, 0), HTNOWHERE);  // cannot be dragged
  ui.Texts(box);                                                // the box has taken the messages
  EXPECT_TRUE(IsWindowVisible(box));
  ui.Key(box, VK_RETURN);  // Enter is OK
  EXPECT_EQ(run.get(), IDOK);
}

TEST_F(TipBox, OnlyOneBoxAtATime) {
  auto first = std::async(std::launch::async, [&] { return TipMessageBox(2, u"First"); });
  HWND box = WaitBox();
  ASSERT_NE(box, nullptr);
  // A second box, from another thread, ends at once as cancelled.
  EXPECT_EQ(TipMessageBox(2, u"Second"), IDCANCEL);
  EXPECT_TRUE(IsWindowVisible(box));
  EXPECT_EQ(g_nOpenTips.load(), 1);
  ui.Click(box, IDOK);
  EXPECT_EQ(first.get(), IDOK);
}

TEST_F(TipBox, BoxesOpenedTogetherOnManyThreadsLeaveExactlyOne) {
  constexpr int kThreads = 6;
  std::vector<std::future<int>> runs;
  for (int i = 0; i < kThreads; ++i)
    runs.push_back(std::async(std::launch::async, [i] { return TipMessageBox(2, CString(u"Box ") + CString(char16_t(u'0' + i))); }));
  // All but one end by themselves.
  int ended = 0, cancelled = 0;
  std::vector<bool> done(kThreads, false);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ended < kThreads - 1 && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < kThreads; ++i)
      if (!done[i] && runs[i].wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) {
        done[i] = true;
        ++ended;
        if (runs[i].get() == IDCANCEL) ++cancelled;
      }
  }
  EXPECT_EQ(ended, kThreads - 1);
  EXPECT_EQ(cancelled, kThreads - 1);
  HWND box = WaitBox();
  ASSERT_NE(box, nullptr);
  ui.Click(box, IDOK);
  for (int i = 0; i < kThreads; ++i)
    if (!done[i]) {
      EXPECT_EQ(runs[i].get(), IDOK);
    }
}

std::vector<UINT> g_notified;
LRESULT NotifyProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAGE_LOCK || msg == WM_PAGE_UNLOCK) g_notified.push_back(msg);
  return DefWindowProcW(h, msg, wp, lp);
}

TEST_F(TipBox, FromAWorkerThreadItLocksThePageAndCentresOverIt) {
  // The page lives on this thread; the box runs on a worker, as the install
  // job's boxes do.
  HWND page = CreateWindowExW(0, u"Custom", u"", WS_POPUP | WS_VISIBLE, 300, 200, 728, 510, nullptr, 0);
  SetWindowProc(page, NotifyProc);
  g_notified.clear();
  auto run = std::async(std::launch::async, [&] { return TipMessageBoxEx(1, u"Install failed", page); });
  HWND box = WaitBox();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(skintest::PumpUntil([] { return g_notified.size() == 1; }));
  EXPECT_EQ(g_notified[0], static_cast<UINT>(WM_PAGE_LOCK));
  CRect b, p;
  GetWindowRect(box, &b);
  GetWindowRect(page, &p);
  EXPECT_EQ(b.CenterPoint(), p.CenterPoint());
  ui.Click(box, IDCANCEL);
  EXPECT_EQ(run.get(), IDCANCEL);
  ASSERT_TRUE(skintest::PumpUntil([] { return g_notified.size() == 2; }));
  EXPECT_EQ(g_notified[1], static_cast<UINT>(WM_PAGE_UNLOCK));
  DestroyWindow(page);
}

TEST_F(TipBox, DriverFindsABoxByTextId) {
  auto run = std::async(std::launch::async, [] {
    return TipMessageBox(1, FormatResText(2026, u"%s is not empty. Are you sure you want to install to this position?",
                                          CString(u"C:\\V")));
  });
  // Text 2026 of the library, formatted.
  EXPECT_EQ(ui.WaitForTextId(4711, u"C:\\V ist nicht leer. Trotzdem hier installieren?"), WaitBox());
  ASSERT_TRUE(ui.Answer(u"C:\\V ist nicht leer. Trotzdem hier installieren?", IDOK));
  EXPECT_EQ(run.get(), IDOK);
}

TEST_F(TipBox, WithoutNotifyWindowNothingIsPosted) {
  g_notified.clear();
  auto run = std::async(std::launch::async, [&] { return TipMessageBoxEx(2, u"Done", nullptr); });
  HWND box = WaitBox();
  ASSERT_NE(box, nullptr);
  ui.Click(box, IDOK);
  EXPECT_EQ(run.get(), IDOK);
  skintest::PumpPending();
  EXPECT_TRUE(g_notified.empty());
}

TEST_F(TipBox, AttachedToAPageItLocksItUntilDestroyed) {
  CArcBitmapDialog* page = nullptr;
  auto run = std::async(std::launch::async, [&] {
    CVxPngMainBKDlg bk;
    bk.Create(244, nullptr);
    CArcBitmapDialog pg(9001, &bk);
    pg.SetBkWnd(&bk);
    pg.Create(9001, &bk);
    page = &pg;
    INT_PTR r;
    {
      CArcTipDialog box(&pg);
      box.SetMessage(2, u"Path input error, please input again.");
      box.AttachToPage(&pg, new CVxPngTipBKDlg);
      EXPECT_TRUE(pg.m_bLocked);
      r = box.DoModal();
    }
    EXPECT_FALSE(pg.m_bLocked);
    page = nullptr;
    return r;
  });
  HWND box = WaitBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ui.Buttons(box), (std::vector<UINT>{IDC_TIP_CLOSE, IDOK}));
  ui.Click(box, IDOK);
  EXPECT_EQ(run.get(), IDOK);
}

TEST(ResourceFormat, PlaceholdersAreComparedByKindAndOrder) {
  struct Case {
    const char16_t *text, *ref;
    bool same;
  };
  const Case cases[] = {
      {u"%s ist nicht leer", u"%s is not empty", true},
      {u"%ls: %5.2f%%", u"%s (%f)", true},
      {u"%d", u"%s", false},
      {u"%s %s", u"%s", false},
      {u"no placeholder", u"%s", false},
      {u"%*d", u"%d", false},
      {u"%x", u"%u", true},
      {u"100%%", u"", true},
      {u"%", u"%s", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameFormatPlaceholders(c.text, c.ref), c.same) << CString(c.text).ToUtf8();
}

TEST(ResourceFormat, AMismatchedLibraryTextFallsBackToTheDefault) {
  const char16_t* def = u"%s is not empty. Are you sure you want to install to this position?";
  // The library's text with the same placeholder is used...
  EXPECT_EQ(FormatResText(2026, def, CString(u"C:\\V")), u"C:\\V ist nicht leer. Trotzdem hier installieren?");
  // ...one that asks for other values is not.
  EXPECT_EQ(FormatResText(2027, u"Path %s is wrong", CString(u"C:\\V")), u"Path C:\\V is wrong");
  // Missing id: the default.
  EXPECT_EQ(FormatResText(4711, u"%d files", 3), u"3 files");
}

TEST_F(TipBox, RenderedForReview) {
  auto run = std::async(std::launch::async, [&] {
    return TipMessageBox(1, u"After exiting the installation program of Vornex 2025, you will not be able to "
                            u"continue executing this program. Are you sure to exit?");
  });
  HWND box = WaitBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(ui.SavePng(box, 60, skintest::PngPath("message-box")));
  ui.Click(box, IDCANCEL);
  EXPECT_EQ(run.get(), IDCANCEL);
}

}  // namespace

namespace {

// The progress page's protocol in miniature: a worker thread posts step
// messages to a page on the test's UI thread and shows a box of its own
// over it, while the page's modal loop keeps taking the steps.
constexpr UINT kRun = 1224, kStart = 1124, kStepBegin = 1127, kStepEnd = 1128, kFinish = 1125;

class JobThread : public CWinThread {
  DECLARE_DYNCREATE(JobThread)
 public:
  JobThread() {
    MapThreadMessage(kRun, [](WPARAM, LPARAM lp) {
      auto page = reinterpret_cast<HWND>(lp);
      PostMessageW(page, kStart, 0, 0);
      for (int i = 0; i < 3; ++i) {
        PostMessageW(page, kStepBegin, 0, 0);
        PostMessageW(page, kStepEnd, 0, 0);
      }
      answer = TipMessageBoxEx(1, u"File :'vnx_help.exe' does not exist!", page);
      PostMessageW(page, kStepEnd, 0, 0);
      PostMessageW(page, kFinish, 0, 0);
    });
  }
  BOOL InitInstance() override { return TRUE; }
  static std::atomic<int> answer;
};
IMPLEMENT_DYNCREATE(JobThread, CWinThread)
std::atomic<int> JobThread::answer{0};

class JobPage : public CArcBitmapDialog {
 public:
  explicit JobPage(CWnd* bk) : CArcBitmapDialog(9001, bk) {
    MapMessage(kStepEnd, [this](WPARAM, LPARAM) -> LRESULT { return ++steps; });
    MapMessage(kFinish, [this](WPARAM, LPARAM) -> LRESULT {
      PostThreadMessageW(thread, WM_QUIT, 0, 0);
      EndDialog(IDOK);
      return 0;
    });
    MapMessage(WM_PAGE_LOCK, [this](WPARAM, LPARAM) -> LRESULT {
      m_bLocked = true;
      ++locks;
      return 0;
    });
    MapMessage(WM_PAGE_UNLOCK, [this](WPARAM, LPARAM) -> LRESULT {
      m_bLocked = false;
      return 0;
    });
  }
  BOOL OnInitDialog() override {
    CArcBitmapDialog::OnInitDialog();
    CWinThread* t = AfxBeginThread(RUNTIME_CLASS(JobThread));
    thread = t->m_nThreadID;
    t->PostThreadMessage(kRun, 0, reinterpret_cast<LPARAM>(m_hWnd));
    return TRUE;
  }
  DWORD thread = 0;
  std::atomic<int> steps{0}, locks{0};
};

TEST(InstallProtocol, WorkerPostsStepsAndShowsItsBoxOverThePage) {
  win32ui::UiDriver ui;
  std::atomic<JobPage*> pagePtr{nullptr};
  auto run = std::async(std::launch::async, [&] {
    CVxPngMainBKDlg bk;
    bk.Create(244, nullptr);
    JobPage page(&bk);
    page.SetBkWnd(&bk);
    pagePtr = &page;
    INT_PTR r = page.DoModal();
    EXPECT_EQ(page.steps.load(), 4);
    EXPECT_EQ(page.locks.load(), 1);
    EXPECT_FALSE(page.m_bLocked);
    pagePtr = nullptr;
    return r;
  });
  HWND box = ui.WaitForDialog(3014);
  ASSERT_NE(box, nullptr);
  HWND page = ui.WaitForDialog(9001);
  ASSERT_NE(page, nullptr);
  // The box runs on the worker; the page keeps taking the steps posted
  // before it and is locked while the box is up.
  EXPECT_NE(GetWindowThreadProcessId(box, nullptr), GetWindowThreadProcessId(page, nullptr));
  bool locked = false;
  int steps = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((!locked || steps < 3) && std::chrono::steady_clock::now() < deadline)
    win32ui::RunOnWindowThread(page, [&] {
      locked = pagePtr.load()->m_bLocked;
      steps = pagePtr.load()->steps;
    });
  EXPECT_TRUE(locked);
  EXPECT_EQ(steps, 3);
  ui.Click(box, IDOK);
  EXPECT_EQ(run.get(), IDOK);
  EXPECT_EQ(JobThread::answer.load(), IDOK);
  win32ui::JoinUiThreads();
}

}  // namespace
