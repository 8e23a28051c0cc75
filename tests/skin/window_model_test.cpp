// The headless window model: queues and threads, sent and posted messages,
// timers on the test clock, modal dialogs, owner-draw routing, drawing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "skin/pngbkdlg.h"
#include "skin_env.h"
#include "support/cairo_seam.h"
#include "support/carried_exceptions.h"
#include "win32ui/driver.h"
#include "win32ui/restemplate.h"
#include "win32ui/stop.h"

namespace {

std::vector<UINT> g_seen;
LRESULT RecordingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= WM_USER) {
    g_seen.push_back(msg);
    return static_cast<LRESULT>(wp + lp);
  }
  return DefWindowProcW(h, msg, wp, lp);
}

TEST(WindowModel, SendRunsAtOnceAndPostWaitsForTheQueue) {
  HWND h = CreateWindowExW(0, u"Custom", u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
  SetWindowProc(h, RecordingProc);
  g_seen.clear();
  PostMessageW(h, WM_USER + 1, 0, 0);
  EXPECT_EQ(SendMessageW(h, WM_USER + 2, 3, 4), 7);
  EXPECT_EQ(g_seen, std::vector<UINT>{WM_USER + 2});
  skintest::PumpPending();
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_USER + 2, WM_USER + 1}));
  DestroyWindow(h);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
}

TEST(WindowModel, MessagesSentFromAnotherThreadRunOnTheWindowsThread) {
  HWND h = CreateWindowExW(0, u"Custom", u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
  std::atomic<DWORD> ranOn{0};
  const DWORD me = GetCurrentThreadId();
  auto sender = std::async(std::launch::async, [&] {
    return win32ui::RunOnWindowThread(h, [&] { ranOn = GetCurrentThreadId(); });
  });
  ASSERT_TRUE(skintest::PumpUntil([&] { return ranOn != 0u; }));
  EXPECT_TRUE(sender.get());
  EXPECT_EQ(ranOn, me);
  DestroyWindow(h);
}

// A message sent from another thread whose handler throws (a window with
// no memory left to paint) still returns to its sender, with 0, and its
// exception goes on in the window's thread: whether that thread waits for
// a message, or for the answer to a send of its own, which it still gets
// before the exception leaves its send. Each wait for a thread that would
// never answer is bounded; a thread left waiting is let go.
constexpr UINT kThrows = WM_USER + 5, kSendsBack = WM_USER + 6, kAnswers = WM_USER + 7;
LRESULT ThrowingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kThrows) throw std::runtime_error("the handler failed");
  if (msg == kAnswers) return 1;
  return DefWindowProcW(h, msg, wp, lp);
}
// What a sender on another thread was answered, once it was.
struct Answered {
  std::promise<LRESULT> result;
  std::future<LRESULT> taken = result.get_future();
  bool Within(int seconds) { return taken.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready; }
};

TEST(WindowModel, ASentMessageWhoseHandlerThrowsIsAnsweredWhileTheWindowsThreadWaitsForAMessage) {
  HWND h = CreateWindowExW(0, u"Custom", u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
  SetWindowProc(h, ThrowingProc);
  auto sender = std::make_shared<Answered>();
  std::thread([h, sender] { sender->result.set_value(SendMessageW(h, kThrows, 0, 0)); }).detach();
  std::string thrown;
  ASSERT_TRUE(skintest::PumpUntil([&] {
    try {
      skintest::PumpPending();
    } catch (const std::runtime_error& e) {
      thrown = e.what();
    }
    return !thrown.empty();
  }));
  EXPECT_EQ(thrown, "the handler failed");
  ASSERT_TRUE(sender->Within(30)) << "the sender was never answered";
  EXPECT_EQ(sender->taken.get(), 0);
  DestroyWindow(h);
}

TEST(WindowModel, ASentMessageWhoseHandlerThrowsIsAnsweredWhileTheWindowsThreadWaitsOnASendOfItsOwn) {
  HWND mine = CreateWindowExW(0, u"Custom", u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
  SetWindowProc(mine, ThrowingProc);
  // Another thread's window, whose handler of kSendsBack sends kThrows to
  // this thread's window, then kAnswers, which only a thread still in its
  // send answers, and returns 7.
  struct Other {
    std::promise<HWND> made;
    Answered inner;
    std::atomic<bool> returned{false}, done{false};
  };
  auto other = std::make_shared<Other>();
  std::thread([other] {
    HWND theirs = CreateWindowExW(0, u"Custom", u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
    SetWindowUserData(theirs, other.get());
    SetWindowProc(theirs, [](HWND w, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      if (msg != kSendsBack) return DefWindowProcW(w, msg, wp, lp);
      auto* o = static_cast<Other*>(GetWindowUserData(w));
      o->inner.result.set_value(SendMessageW(reinterpret_cast<HWND>(lp), kThrows, 0, 0));
      o->returned = SendMessageW(reinterpret_cast<HWND>(lp), kAnswers, 0, 0) == 1;
      return 7;
    });
    other->made.set_value(theirs);
    while (!other->done) {
      skintest::PumpPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    DestroyWindow(theirs);
  }).detach();
  const HWND theirs = other->made.get_future().get();
  std::string thrown;
  try {
    SendMessageW(theirs, kSendsBack, 0, reinterpret_cast<LPARAM>(mine));
  } catch (const std::runtime_error& e) {
    thrown = e.what();
  }
  EXPECT_EQ(thrown, "the handler failed");
  // Only once this thread's own send was answered: its handler returned.
  EXPECT_TRUE(other->returned) << "the exception left the send before it was answered";
  ASSERT_TRUE(other->inner.Within(30)) << "the other thread's send was never answered";
  EXPECT_EQ(other->inner.taken.get(), 0);
  other->done = true;
  DestroyWindow(mine);
}

// A user-interface thread that answers thread messages by posting to a window.
class EchoThread : public CWinThread {
  DECLARE_DYNCREATE(EchoThread)
 public:
  EchoThread() {
    MapThreadMessage(WM_USER + 100, [](WPARAM wp, LPARAM lp) {
      PostMessageW(reinterpret_cast<HWND>(lp), WM_USER + 101, wp, 0);
    });
  }
  BOOL InitInstance() override { return TRUE; }
};
IMPLEMENT_DYNCREATE(EchoThread, CWinThread)

TEST(WindowModel, ThreadMessagesReachAStartedThreadAndItsPostsComeBack) {
  HWND h = CreateWindowExW(0, u"Custom", u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
  SetWindowProc(h, RecordingProc);
  g_seen.clear();
  CWinThread* t = AfxBeginThread(RUNTIME_CLASS(EchoThread));
  ASSERT_NE(t, nullptr);
  const DWORD tid = t->m_nThreadID;
  // The thread takes thread messages as soon as the start call returns.
  ASSERT_TRUE(PostThreadMessageW(tid, WM_USER + 100, 5, reinterpret_cast<LPARAM>(h)));
  ASSERT_TRUE(skintest::PumpUntil([] { return !g_seen.empty(); }));
  EXPECT_EQ(g_seen.front(), static_cast<UINT>(WM_USER + 101));
  PostThreadMessageW(tid, WM_QUIT, 0, 0);
  win32ui::JoinUiThreads();
  // The queue went with the thread: a post to it fails, and says why.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(PostThreadMessageW(tid, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  DestroyWindow(h);
}

// A user-interface thread whose thread message's handler throws.
class ThrowingThread : public CWinThread {
  DECLARE_DYNCREATE(ThrowingThread)
 public:
  ThrowingThread() {
    MapThreadMessage(WM_USER + 102, [](WPARAM, LPARAM) { throw std::runtime_error("the thread's handler failed"); });
  }
  BOOL InitInstance() override { return TRUE; }
};
IMPLEMENT_DYNCREATE(ThrowingThread, CWinThread)

// An exception that leaves a started thread's run ends the thread and goes
// to the program's carrier, never to std::terminate.
TEST(WindowModel, AnExceptionThatEndsAThreadGoesToTheProgramsCarrier) {
  const vxtest::CarriedExceptions carried;
  CWinThread* t = AfxBeginThread(RUNTIME_CLASS(ThrowingThread));
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(PostThreadMessageW(t->m_nThreadID, WM_USER + 102, 0, 0));
  win32ui::JoinUiThreads();
  EXPECT_EQ(carried.Texts(), std::vector<std::string>{"the thread's handler failed"});
}

// A window object whose window's destruction throws (a child's last
// message's handler, as one with no memory would) gives the exception to
// the program's carrier, never to std::terminate: its destructor can give
// it back to no one.
TEST(WindowModel, AnExceptionAsAWindowObjectDestroysItsWindowGoesToTheProgramsCarrier) {
  const vxtest::CarriedExceptions carried;
  CWnd child;
  {
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, u"Custom", u"", WS_POPUP, CRect(0, 0, 100, 100), nullptr, 0));
    ASSERT_TRUE(child.CreateEx(0, u"Custom", u"", WS_CHILD, CRect(0, 0, 10, 10), &parent, 1));
    child.MapDestroy([] { throw std::runtime_error("the child's last message failed"); });
  }
  EXPECT_EQ(carried.Texts(), std::vector<std::string>{"the child's last message failed"});
}

TEST(WindowModel, TimersFireOnTheTestClock) {
  win32ui::Clock::SetManual(true);
  HWND h = CreateWindowExW(0, u"Custom", u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
  SetTimer(h, 7, 100, nullptr);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, h, WM_TIMER, WM_TIMER, PM_REMOVE));
  win32ui::Clock::Advance(99);
  EXPECT_FALSE(PeekMessageW(&m, h, WM_TIMER, WM_TIMER, PM_REMOVE));
  win32ui::Clock::Advance(1);
  ASSERT_TRUE(PeekMessageW(&m, h, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_FALSE(PeekMessageW(&m, h, WM_TIMER, WM_TIMER, PM_REMOVE));  // once per period
  KillTimer(h, 7);
  win32ui::Clock::Advance(500);
  EXPECT_FALSE(PeekMessageW(&m, h, WM_TIMER, WM_TIMER, PM_REMOVE));
  DestroyWindow(h);
  win32ui::Clock::SetManual(false);
}

TEST(DialogTemplate, TextFormParsesStylesTextsAndRejectsUnknownWords) {
  win32ui::DialogTemplateData t;
  ASSERT_TRUE(win32ui::ParseDialogTemplate(
      "# box\ndialog 1 2 300 200 style=WS_POPUP caption=\"A \\\"b\\\"\"\n"
      "control 7 Button 10 20 30 40 style=BS_OWNERDRAW|0x100 text=\"Go on\"\n",
      t));
  EXPECT_EQ(t.x, 1);
  EXPECT_EQ(t.cy, 200);
  EXPECT_EQ(t.style, static_cast<DWORD>(WS_POPUP));
  EXPECT_EQ(t.caption, u"A \"b\"");
  ASSERT_EQ(t.items.size(), 1u);
  EXPECT_EQ(t.items[0].style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | BS_OWNERDRAW | 0x100));
  EXPECT_EQ(t.items[0].text, u"Go on");
  EXPECT_EQ(t.items[0].rect.right, 40);
  EXPECT_FALSE(win32ui::ParseDialogTemplate("dialog 0 0 10 10 colour=red\n", t));
  EXPECT_FALSE(win32ui::ParseDialogTemplate("control 1 Button 0 0 1 1\n", t));  // no dialog line
}

// A dialog that records what its modal loop delivered.
class PlainDialog : public CDialog {
 public:
  PlainDialog() : CDialog(9002, nullptr) {
    MapCommand(10, [this] { ++staticClicks; }, STN_CLICKED);
  }
  void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, 11, text); }
  CString text;
  int staticClicks = 0;
};

TEST(WindowModel, ModalDialogEndsByButtonsAndKeysAndKeepsTypedText) {
  win32ui::UiDriver ui;
  struct Case {
    std::function<void(HWND)> act;
    INT_PTR result;
  };
  const std::vector<Case> cases = {
      {[&](HWND d) { ui.Click(d, IDOK); }, IDOK},
      {[&](HWND d) { ui.Click(d, IDCANCEL); }, IDCANCEL},
      {[&](HWND d) { ui.Key(GetDlgItem(d, 11), VK_RETURN); }, IDOK},
      {[&](HWND d) { ui.Key(d, VK_ESCAPE); }, IDCANCEL},
      {[&](HWND d) { ui.Close(d); }, IDCANCEL},
  };
  for (const auto& c : cases) {
    PlainDialog dlg;
    auto run = std::async(std::launch::async, [&] { return dlg.DoModal(); });
    HWND d = ui.WaitForDialog(9002);
    ASSERT_NE(d, nullptr);
    ui.Type(d, 11, u"typed");
    c.act(d);
    EXPECT_EQ(run.get(), c.result);
    if (c.result == IDOK) {
      EXPECT_EQ(dlg.text, u"typed");
    }
    EXPECT_FALSE(IsWindow(d));
  }
}

// A dialog that ends itself and then opens the next one from its handler,
// as a page opens the page after it: the ended one is hidden at once, and
// the next one, the innermost modal loop, is the one that waits for input.
TEST(WindowModel, ADialogEndedInItsHandlerIsHiddenWhileTheNextOneWaits) {
  win32ui::UiDriver ui;
  struct Chained : PlainDialog {
    Chained() {
      MapCommand(IDOK, [this] {
        EndDialog(IDOK);
        PlainDialog next;
        next.DoModal();
      });
    }
  } first;
  auto run = std::async(std::launch::async, [&] { return first.DoModal(); });
  HWND d = ui.WaitForDialog(9002);
  ASSERT_NE(d, nullptr);
  ui.Click(d, IDOK);
  HWND next = ui.WaitForDialog(9002, {d});
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(IsWindow(d));
  EXPECT_FALSE(IsWindowVisible(d));
  EXPECT_FALSE(win32ui::WaitsForInput(d));
  bool waits = false;
  for (int i = 0; i < 500 && !(waits = win32ui::WaitsForInput(next)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(waits);
  ui.Click(next, IDCANCEL);
  EXPECT_EQ(run.get(), IDOK);
}

// Whether the dialog comes to wait for input in its modal loop (looked at
// for up to 30 seconds).
bool WaitsAtLast(HWND d) {
  for (int i = 0; i < 3000; ++i) {
    if (win32ui::WaitsForInput(d)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A stop of the process (each signal that would end it, the C library's
// own of a thread's cancellation too, or one asked from within) ends a
// modal loop that waits for a user as cancelled, without
// its handlers: one already waiting, and one started after the stop at
// once; a dialog that waits for work of its own (m_bEndedByStop cleared)
// goes on until it is ended. The stop stays recorded for the process, so
// each case runs in a process of its own.
TEST(WindowModelDeathTest, AStopEndsTheModalLoopsThatWaitForAUserAsCancelled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                           SIGXFSZ, __SIGRTMIN, win32ui::kStopFromWithin}) {
    EXPECT_EXIT(
        {
          // A loop that never ends fails the case, not the suite (not by
          // ALRM, which is a stop here).
          std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(60));
            skintest::EndChild(16);
          }).detach();
          // The death test's child starts with PROF ignored, which a
          // caller's ignore would keep.
          ::signal(SIGPROF, SIG_DFL);
          if (!win32ui::CatchStopSignals()) skintest::EndChild(10);
          win32ui::UiDriver ui;
          struct Counted : PlainDialog {
            Counted() { MapCommand(IDCANCEL, [this] { ++cancels; }); }
            int cancels = 0;
          } waiting;
          auto run = std::async(std::launch::async, [&] { return waiting.DoModal(); });
          HWND d = ui.WaitForDialog(9002);
          if (!d || !WaitsAtLast(d)) skintest::EndChild(11);
          if (signal == win32ui::kStopFromWithin) win32ui::StopFromWithin("the case");
          else ::kill(::getpid(), signal);
          if (run.get() != IDCANCEL || waiting.cancels != 0) skintest::EndChild(12);
          PlainDialog after;
          if (after.DoModal() != IDCANCEL) skintest::EndChild(13);
          PlainDialog working;
          working.m_bEndedByStop = false;
          auto work = std::async(std::launch::async, [&] { return working.DoModal(); });
          HWND w = ui.WaitForDialog(9002, {d});
          if (!w || !WaitsAtLast(w)) skintest::EndChild(14);
          ui.Click(w, IDOK);
          skintest::EndChild(work.get() == IDOK && win32ui::StopSignal() == signal ? 0 : 15);
        },
        ::testing::ExitedWithCode(0), "")
        << "signal " << signal;
  }
}

// One signal of one sender sent to each thread of the process (as a
// program stops the process that started it while each of its threads
// waits) is one stop, however many threads take it and whenever each
// does; another signal after it is a stop of its own, and so is the first
// one's again after that.
TEST(WindowModelDeathTest, OneSignalToEachThreadIsOneStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!win32ui::CatchStopSignals()) skintest::EndChild(10);
        std::atomic<bool> done{false};
        std::vector<std::thread> waiting;
        for (int i = 0; i < 4; ++i)
          waiting.emplace_back([&done] {
            while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          });
        // Whether no thread of the process has a signal pending.
        const auto taken = [] {
          std::error_code ec;
          for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
            std::ifstream status(task.path() / "status");
            for (std::string line; std::getline(status, line);)
              if (line.rfind("SigPnd:", 0) == 0 && line.find_first_not_of("0\t ", 7) != std::string::npos) return false;
          }
          return true;
        };
        const auto waitFor = [](const std::function<bool()>& until) {
          for (int i = 0; i < 20000 && !until(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return until();
        };
        const unsigned before = win32ui::StopsAsked();
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec))
          if (::syscall(SYS_tgkill, ::getpid(), std::stoi(task.path().filename().string()), SIGTERM) != 0)
            skintest::EndChild(11);
        if (!waitFor(taken) || win32ui::StopsAsked() != before + 1) skintest::EndChild(12);
        ::kill(::getpid(), SIGINT);
        if (!waitFor([&] { return win32ui::StopsAsked() == before + 2; })) skintest::EndChild(13);
        ::kill(::getpid(), SIGTERM);
        if (!waitFor([&] { return win32ui::StopsAsked() == before + 3; })) skintest::EndChild(14);
        done = true;
        for (std::thread& t : waiting) t.join();
        skintest::EndChild(win32ui::StopSignal() == SIGTERM ? 0 : 15);
      },
      ::testing::ExitedWithCode(0), "");
}

// What each stop asked of the process counts as (StopsAsked), step by
// step: a signal sent to the process is a stop of its own, the same one
// from the same sender again too (a shell's `kill` twice, Ctrl+C twice);
// one sender's signal sent to each of the process's threads is one stop
// however late each takes it, but a thread taking it again asks it again,
// and so does one taking it after another stop came between. The threads
// of a case block every signal but as a step has one take what was sent
// to it, and the process's own are taken by the case's first thread as it
// sends them (the only one that does not block them), so that each step
// is over, the handler's count made, before the next. Each case in a
// process of its own.
enum class Step {
  kToTheProcess,  // kill from this process, taken at once
  kQueued,        // sigqueue from this process, taken at once
  kToThreads,     // tgkill from this process to each of `threads`, left for them to take
  kFromAnother,   // tgkill from another process to each of `threads`, left for them to take
  kTaken,         // each of `threads` takes what was sent to it, in turn
  kFromWithin,    // StopFromWithin
};
struct StopStep {
  Step step;
  int signal;
  std::vector<int> threads;  // 0, 1, 2
  unsigned stops;            // the stops counted once the step is over
};
struct CountedStopsCase {
  const char* name;
  std::vector<StopStep> steps;
};
const CountedStopsCase kCountedStops[] = {
    {"TERM sent to the process twice", {{Step::kToTheProcess, SIGTERM, {}, 1}, {Step::kToTheProcess, SIGTERM, {}, 2}}},
    {"INT queued to the process twice", {{Step::kQueued, SIGINT, {}, 1}, {Step::kQueued, SIGINT, {}, 2}}},
    {"another process's TERM to each thread, each taking it in turn",
     {{Step::kFromAnother, SIGTERM, {0, 1, 2}, 0}, {Step::kTaken, 0, {0}, 1}, {Step::kTaken, 0, {1, 2}, 1}}},
    {"TERM to each thread twice",
     {{Step::kToThreads, SIGTERM, {0, 1, 2}, 0},
      {Step::kTaken, 0, {0, 1, 2}, 1},
      {Step::kToThreads, SIGTERM, {0, 1, 2}, 1},
      {Step::kTaken, 0, {0}, 2},
      {Step::kTaken, 0, {1, 2}, 2}}},
    {"TERM taken again by one thread before the others take it",
     {{Step::kToThreads, SIGTERM, {0}, 0},
      {Step::kTaken, 0, {0}, 1},
      {Step::kToThreads, SIGTERM, {0, 1}, 1},
      {Step::kTaken, 0, {0}, 2},
      {Step::kTaken, 0, {1}, 2}}},
    {"a stop from within before the last thread takes TERM",
     {{Step::kToThreads, SIGTERM, {0, 1}, 0},
      {Step::kTaken, 0, {0}, 1},
      {Step::kFromWithin, 0, {}, 2},
      {Step::kTaken, 0, {1}, 3}}},
    {"TERM to the process before the last thread takes TERM",
     {{Step::kToThreads, SIGTERM, {0, 1}, 0},
      {Step::kTaken, 0, {0}, 1},
      {Step::kToTheProcess, SIGTERM, {}, 2},
      {Step::kTaken, 0, {1}, 3}}},
    {"another process's TERM to the thread that has not taken this one's",
     {{Step::kToThreads, SIGTERM, {0}, 0},
      {Step::kFromAnother, SIGTERM, {1}, 0},
      {Step::kTaken, 0, {0}, 1},
      {Step::kTaken, 0, {1}, 2}}},
};

// The child of a case of kCountedStops: ends with 0 where each step left
// the count it names, else with 12, saying which did not.
[[noreturn]] void CountStopsOf(const CountedStopsCase& c) {
  if (!win32ui::CatchStopSignals()) skintest::EndChild(10);
  // Each thread: its id, and its order (1: take what was sent to it; -1:
  // end), cleared once it is done.
  struct Waiting {
    std::atomic<pid_t> id{0};
    std::atomic<int> order{0};
  } waiting[3];
  std::vector<std::thread> threads;
  for (Waiting& w : waiting)
    threads.emplace_back([&w] {
      sigset_t every, none;
      sigfillset(&every);
      sigemptyset(&none);
      pthread_sigmask(SIG_SETMASK, &every, nullptr);
      w.id = static_cast<pid_t>(::syscall(SYS_gettid));
      w.id.notify_all();
      for (;;) {
        w.order.wait(0);
        if (w.order == -1) return;
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        pthread_sigmask(SIG_SETMASK, &every, nullptr);
        w.order = 0;
        w.order.notify_all();
      }
    });
  for (Waiting& w : waiting) w.id.wait(0);
  const pid_t me = ::getpid();
  const unsigned before = win32ui::StopsAsked();
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const StopStep& s = c.steps[i];
    switch (s.step) {
      case Step::kToTheProcess:
        ::kill(me, s.signal);
        break;
      case Step::kQueued:
        ::sigqueue(me, s.signal, sigval{});
        break;
      case Step::kToThreads:
        for (const int t : s.threads) ::syscall(SYS_tgkill, me, waiting[t].id.load(), s.signal);
        break;
      case Step::kFromAnother: {
        const pid_t sender = ::fork();
        if (sender == 0) {
          for (const int t : s.threads) ::syscall(SYS_tgkill, me, waiting[t].id.load(), s.signal);
          _exit(0);
        }
        int status = 0;
        if (sender < 0 || ::waitpid(sender, &status, 0) != sender) skintest::EndChild(11);
        break;
      }
      case Step::kTaken:
        for (const int t : s.threads) {
          waiting[t].order = 1;
          waiting[t].order.notify_all();
          for (int order = 1; order != 0; order = waiting[t].order) waiting[t].order.wait(order);
        }
        break;
      case Step::kFromWithin:
        win32ui::StopFromWithin("the case");
        break;
    }
    if (win32ui::StopsAsked() != before + s.stops) {
      std::fprintf(stderr, "after step %zu: %u stops, not %u\n", i + 1, win32ui::StopsAsked() - before, s.stops);
      skintest::EndChild(12);
    }
  }
  for (Waiting& w : waiting) {
    w.order = -1;
    w.order.notify_all();
  }
  for (std::thread& t : threads) t.join();
  skintest::EndChild(0);
}

TEST(WindowModelDeathTest, EachStopIsCountedAsItsSenderAskedIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const CountedStopsCase& c : kCountedStops)
    EXPECT_EXIT(CountStopsOf(c), ::testing::ExitedWithCode(0), "") << c.name;
}

// PIPE is no stop: once the stops are caught, a write to a pipe whose
// reader has gone fails with EPIPE and the process goes on, PIPE sent to
// it is lost, and no stop is recorded. Nor is a stop's signal that the
// process was started with ignored (HUP, as under nohup).
TEST(WindowModelDeathTest, APipesReaderGoneAndASignalIgnoredFromTheStartAreNoStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        if (!win32ui::CatchStopSignals()) skintest::EndChild(10);
        ::kill(::getpid(), SIGHUP);
        int ends[2];
        if (::pipe(ends) != 0) skintest::EndChild(11);
        ::close(ends[0]);
        if (::write(ends[1], "x", 1) != -1 || errno != EPIPE) skintest::EndChild(12);
        ::kill(::getpid(), SIGPIPE);
        skintest::EndChild(win32ui::StopSignal() == 0 && win32ui::StopSignalName()[0] == 0 ? 0 : 13);
      },
      ::testing::ExitedWithCode(0), "");
}

// A fault of the process's own ends it as the system ends it once the
// stops are caught, as without them: the same end (the signal's default,
// or the sanitizer's report and exit where it takes the signal), whether
// the system made the signal of a bad access or operation or the process
// raised it; a handler the process had for it before (as a sanitizer has)
// takes it as the system made it. Each end is seen in a process of its
// own; one the guard kept alive (a fault taken for a stop) ends after a
// while, with a code of its own.
int EndOfAFault(void (*fault)(), bool handled, bool caught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int status = -1;
  EXPECT_EXIT(
      {
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::seconds(20));
          skintest::EndChild(16);
        }).detach();
        if (handled) {
          // Ends with 41 for a signal the system made, 40 for one raised.
          struct sigaction own {};
          own.sa_sigaction = [](int, siginfo_t* info, void*) { ::_exit(info->si_code > 0 ? 41 : 40); };
          own.sa_flags = SA_SIGINFO;
          if (::sigaction(SIGSEGV, &own, nullptr) != 0) skintest::EndChild(18);
        }
        if (caught && !win32ui::CatchStopSignals()) skintest::EndChild(10);
        // The fault ends the child where it stands: its root goes first.
        skintest::RemoveChildsRoot();
        fault();
        skintest::EndChild(17);
      },
      [&status](int ended) {
        status = ended;
        return true;
      },
      "");
  return status;
}

void BadAccess() {
  int* volatile nowhere = nullptr;
  *nowhere = 1;
}

TEST(WindowModelDeathTest, AFaultOfTheProcesssOwnEndsItAsTheSystemDoes) {
  const struct {
    const char* name;
    void (*fault)();
    bool handled = false;  // by a handler of the process's own, installed before
  } kFaults[] = {
      {"a bad access", BadAccess},
      {"a bad access, a handler of its own", BadAccess, true},
      {"a bad instruction", [] { __builtin_trap(); }},
      {"abort", [] { std::abort(); }},
      {"SEGV raised", [] { ::raise(SIGSEGV); }},
      {"SEGV raised, a handler of its own", [] { ::raise(SIGSEGV); }, true},
      {"TRAP raised", [] { ::raise(SIGTRAP); }},
      {"SYS sent to itself", [] { ::kill(::getpid(), SIGSYS); }},
  };
  for (const auto& f : kFaults) {
    SCOPED_TRACE(f.name);
    const int without = EndOfAFault(f.fault, f.handled, false);
    EXPECT_TRUE(WIFSIGNALED(without) || (WIFEXITED(without) && WEXITSTATUS(without) != 17)) << without;
    EXPECT_EQ(EndOfAFault(f.fault, f.handled, true), without);
  }
}

TEST(WindowModel, DriverReadsTextsAndButtonsOfADialog) {
  win32ui::UiDriver ui;
  PlainDialog dlg;
  auto run = std::async(std::launch::async, [&] { return dlg.DoModal(); });
  HWND d = ui.WaitForDialog(9002);
  ASSERT_NE(d, nullptr);
  auto texts = ui.Texts(d);
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"Hello"), texts.end());
  EXPECT_EQ(ui.Buttons(d), (std::vector<UINT>{IDOK, IDCANCEL}));
  EXPECT_EQ(ui.WaitForText(u"Hello"), d);
  ui.Click(d, IDCANCEL);
  EXPECT_EQ(run.get(), IDCANCEL);
}

// An owner-drawn button draws through its parent's WM_DRAWITEM, reflected
// back to the button object.
class SpyButton : public CButton {
 public:
  void DrawItem(LPDRAWITEMSTRUCT dis) override {
    states.push_back(dis->itemState);
    CDC::FromHandle(dis->hDC)->FillSolidRect(&dis->rcItem, RGB(1, 2, 3));
  }
  std::vector<UINT> states;
};

TEST(WindowModel, OwnerDrawReachesTheButtonWithItsStateAndIsRecorded) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, u"Custom", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr, 0));
  HWND b = CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 5, 5, 40, 20, parent, 42);
  SpyButton spy;
  spy.SubclassWindow(b);
  UpdateWindow(b);
  SendMessageW(b, WM_LBUTTONDOWN, 0, 0);
  UpdateWindow(b);
  EnableWindow(b, FALSE);
  UpdateWindow(b);
  ASSERT_EQ(spy.states.size(), 3u);
  EXPECT_EQ(spy.states[0] & (ODS_SELECTED | ODS_DISABLED), 0u);
  EXPECT_EQ(spy.states[1] & ODS_SELECTED, static_cast<UINT>(ODS_SELECTED));
  EXPECT_EQ(spy.states[2] & ODS_DISABLED, static_cast<UINT>(ODS_DISABLED));
  auto frame = win32ui::LastFrame(b);
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame.back().kind, win32ui::DrawOp::Fill);
  EXPECT_EQ(frame.back().colour, RGB(1, 2, 3));
  EXPECT_EQ(win32ui::WindowPixels(b).Rgb(10, 10), RGB(1, 2, 3));
  spy.DestroyWindow();
  parent.DestroyWindow();
}

TEST(WindowModel, ColourKeyAndLayeredPicturesComposeTheScreen) {
  // A keyed window over a layered one: the key colour shows what is below.
  HWND below = CreateWindowExW(WS_EX_LAYERED, u"Custom", u"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, 0);
  win32ui::Pixels red;
  red.cx = red.cy = 20;
  red.argb.assign(400, 0xFFFF0000u);
  HBITMAP bmp = win32ui::CreateBitmapFromPixels(red);
  HDC mem = CreateCompatibleDC(nullptr);
  SelectObject(mem, bmp);
  SIZE size{20, 20};
  POINT origin{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(UpdateLayeredWindow(below, nullptr, nullptr, &size, mem, &origin, 0, &blend, ULW_ALPHA));
  DeleteDC(mem);
  DeleteObject(bmp);
  HWND keyed = CreateWindowExW(WS_EX_LAYERED, u"Custom", u"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, 0);
  SetLayeredWindowAttributes(keyed, RGB(230, 230, 250), 1, LWA_COLORKEY);
  HDC dc = GetDC(keyed);
  RECT all{0, 0, 20, 20}, left{0, 0, 10, 20};
  HBRUSH key = CreateSolidBrush(RGB(230, 230, 250)), green = CreateSolidBrush(RGB(0, 255, 0));
  FillRect(dc, &all, key);
  FillRect(dc, &left, green);
  ReleaseDC(keyed, dc);
  DeleteObject(key);
  DeleteObject(green);
  const std::string path = (skintest::Root() / "compose.png").string();
  ASSERT_TRUE(win32ui::RenderScreenPng(RECT{0, 0, 20, 20}, path));
  FILE* f = std::fopen(path.c_str(), "rb");
  std::vector<std::uint8_t> bytes(100000);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  win32ui::Pixels px;
  ASSERT_TRUE(win32ui::DecodePng(bytes.data(), bytes.size(), px));
  EXPECT_EQ(px.Rgb(5, 5), RGB(0, 255, 0));   // the keyed window's own colour
  EXPECT_EQ(px.Rgb(15, 5), RGB(255, 0, 0));  // through the key: the layered picture

  // A minimised window is not on the screen.
  ShowWindow(keyed, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(keyed));
  ASSERT_TRUE(win32ui::RenderScreenPng(RECT{0, 0, 20, 20}, path));
  f = std::fopen(path.c_str(), "rb");
  bytes.assign(100000, 0);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  ASSERT_TRUE(win32ui::DecodePng(bytes.data(), bytes.size(), px));
  EXPECT_EQ(px.Rgb(5, 5), RGB(255, 0, 0));
  DestroyWindow(keyed);
  DestroyWindow(below);
}

// A picture of a size cairo refuses (past 32767 pixels a side) is never
// made in error and then used: each call that would make one ends by an
// exception naming cairo's reason, which the run's guard says, instead of
// copying pixels where the surface has none (a bitmap from pixels), or
// handing out a bitmap or a window's surface that draws nothing.
TEST(WindowModel, APictureOfASizeCairoRefusesEndsItsCallWithCairosReason) {
  constexpr int kTooWide = 40000;
  HWND wide = CreateWindowExW(WS_EX_LAYERED, u"Custom", u"", WS_POPUP, 0, 0, kTooWide, 10, nullptr, 0);
  HWND layered = CreateWindowExW(WS_EX_LAYERED, u"Custom", u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
  ASSERT_TRUE(wide && layered);
  HDC wideDc = GetDC(wide), mem = CreateCompatibleDC(nullptr);
  const struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"a bitmap", [] { DeleteObject(CreateCompatibleBitmap(nullptr, kTooWide, 10)); }},
      {"a bitmap from pixels",
       [] {
         win32ui::Pixels px;
         px.cx = kTooWide;
         px.cy = 1;
         px.argb.assign(kTooWide, 0xFF000000u);
         DeleteObject(win32ui::CreateBitmapFromPixels(px));
       }},
      {"a window's surface",
       [&] {
         const RECT all{0, 0, kTooWide, 10};
         FillRect(wideDc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
       }},
      {"a layered window's picture",
       [&] {
         SIZE size{kTooWide, 10};
         POINT origin{0, 0};
         BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
         UpdateLayeredWindow(layered, nullptr, nullptr, &size, mem, &origin, 0, &blend, ULW_ALPHA);
       }},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.name << ": made without a word";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(),
                   "a picture could not be drawn: invalid value (typically too big) for the size of the input "
                   "(surface, pattern, etc.)")
          << c.name;
    }
  }
  DeleteDC(mem);
  ReleaseDC(wide, wideDc);
  DestroyWindow(layered);
  DestroyWindow(wide);
}

// Where cairo has no memory for a picture, the call ends as the system's
// lack of memory ends a step, by std::bad_alloc: a bitmap cairo cannot
// make, and a text drawn into a window whose surface is there, its font and
// the text measured before (with less room than a drawing begins with,
// neither cairo nor fontconfig is asked). The process's address space is
// bound to what it holds, and what it could still take in the gaps of what
// it holds is taken but for some 160 KiB in small pieces, room for the
// small allocations of the call and of an exception. Ends the process: 0
// where both calls ended so.
[[noreturn]] void DrawUnderABound() {
  HWND w = CreateWindowExW(0, u"Custom", u"", WS_POPUP, 0, 0, 100, 100, nullptr, 0);
  HDC dc = GetDC(w);
  LOGFONTW lf{};
  lf.lfHeight = -600;
  SelectObject(dc, CreateFontIndirectW(&lf));
  RECT all{0, 0, 100, 100};
  TEXTMETRICW metrics{};
  SIZE extent{};
  if (!FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))) || !GetTextMetricsW(dc, &metrics) ||
      !GetTextExtentPoint32W(dc, u"W", 1, &extent) || metrics.tmAscent < 100)
    skintest::EndChild(10);
  std::vector<void*> taken[3];
  for (auto& blocks : taken) blocks.reserve(1 << 16);
  skintest::LeaveRoom(0);
  const std::size_t sizes[3] = {1 << 20, 1 << 16, 1 << 12};
  for (int i = 0; i < 3; ++i)
    while (taken[i].size() < taken[i].capacity())
      if (void* block = std::malloc(sizes[i])) taken[i].push_back(block);
      else break;
  const auto giveBack = [&taken](int size, int blocks) {
    for (; blocks > 0 && !taken[size].empty(); --blocks) {
      std::free(taken[size].back());
      taken[size].pop_back();
    }
  };
  giveBack(1, 2);
  giveBack(2, 8);
  int refused = 0;
  try {
    DeleteObject(CreateCompatibleBitmap(nullptr, 4096, 4096));
  } catch (const std::bad_alloc&) {
    refused |= 1;
  }
  // Its baseline near the window's top: the glyph covers the window.
  RECT text{0, 50 - metrics.tmAscent, 100, 100};
  try {
    DrawTextW(dc, u"W", 1, &text, DT_SINGLELINE | DT_NOCLIP);
  } catch (const std::bad_alloc&) {
    refused |= 2;
  }
  // Unbound again, so that the child's machine root is removed as it ends.
  for (const auto& blocks : taken)
    for (void* block : blocks) std::free(block);
  skintest::Unbound();
  skintest::EndChild(refused == 3 ? 0 : 20 + refused);
}

TEST(WindowModelDeathTest, APictureCairoHasNoMemoryForEndsItsCallByBadAlloc) {
  skintest::ExpectUnderABound(&DrawUnderABound);
}

// A drawing begins only with 4 MiB (kRoomToDraw) of a bound address space
// left: with 1 MiB left, more than a text needs once its font is loaded
// and its glyph drawn before, the call ends by std::bad_alloc before cairo
// or fontconfig is asked; with 64 MiB left it draws. Ends the process: 0
// where both calls ended so.
[[noreturn]] void DrawWithLittleRoom() {
  HWND w = CreateWindowExW(0, u"Custom", u"", WS_POPUP, 0, 0, 100, 100, nullptr, 0);
  HDC dc = GetDC(w);
  RECT text{0, 0, 100, 100};
  if (DrawTextW(dc, u"W", 1, &text, DT_SINGLELINE) <= 0) skintest::EndChild(10);
  int wrong = 0;
  skintest::LeaveRoom(1024);
  try {
    DrawTextW(dc, u"W", 1, &text, DT_SINGLELINE);
    wrong |= 1;
  } catch (const std::bad_alloc&) {
  }
  skintest::LeaveRoom(64 * 1024);
  try {
    if (DrawTextW(dc, u"W", 1, &text, DT_SINGLELINE) <= 0) wrong |= 2;
  } catch (const std::bad_alloc&) {
    wrong |= 4;
  }
  skintest::Unbound();
  skintest::EndChild(wrong == 0 ? 0 : 20 + wrong);
}

TEST(WindowModelDeathTest, ADrawingWithLessRoomThanItMayNeedEndsByBadAllocBeforeCairoIsAsked) {
  skintest::ExpectUnderABound(&DrawWithLittleRoom);
}

// A surface or context of a drawing call that cairo has no memory for
// (made in error at that one making, FailedMaking) ends the call by
// std::bad_alloc, never by a picture drawn or measured in error and the
// call counted done: a measure of a text, whether its scratch surface or
// its context fails; a fill; a copy of a picture; a window drawn into the
// screen's picture (the second context made, after the screen's own); a
// paint, whether its surface or its clear fails. A paint is validated
// before either is made, so that it is not asked again until the window
// is invalidated again; a measure whose scratch surface could not be made
// leaves none in error for its thread, whose next measure gives the
// text's size. Each case on a thread of its own, whose scratch surface is
// made with its first measure, on a window just shown and never drawn.
TEST(WindowModel, ASurfaceOrContextCairoHasNoMemoryForEndsItsCallByBadAlloc) {
  HWND measured = CreateWindowExW(0, u"Custom", u"", WS_POPUP, 0, 0, 20, 20, nullptr, 0);
  HDC measuredDc = GetDC(measured);
  SIZE wide{};
  ASSERT_TRUE(GetTextExtentPoint32W(measuredDc, u"Wide", 4, &wide));
  ASSERT_GT(wide.cx, 0);
  ReleaseDC(measured, measuredDc);
  DestroyWindow(measured);
  HDC source = CreateCompatibleDC(nullptr);
  const std::string screen = (skintest::Root() / "failed-screen.png").string();
  const auto measure = [](HDC dc) {
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32W(dc, u"Wide", 4, &size));
    return size;
  };
  const auto paint = [](HWND w) {
    PAINTSTRUCT ps{};
    BeginPaint(w, &ps);
    EndPaint(w, &ps);
  };
  const auto notAskedAgain = [](HWND w, HDC) { EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE)) << "asked again"; };
  const struct {
    const char* name;
    FailedMaking::What what;
    int skip;  // of those made first, which cairo makes
    std::function<void(HWND, HDC)> call;
    std::function<void(HWND, HDC)> then;  // once cairo makes them again, on the same thread
  } cases[] = {
      {"a measure's scratch surface", FailedMaking::kSurface, 0, [&](HWND, HDC dc) { measure(dc); },
       [&](HWND, HDC dc) {
         const SIZE again = measure(dc);
         EXPECT_EQ(std::make_pair(again.cx, again.cy), std::make_pair(wide.cx, wide.cy));
       }},
      {"a measure's context", FailedMaking::kContext, 0, [&](HWND, HDC dc) { measure(dc); }, nullptr},
      {"a fill", FailedMaking::kContext, 0,
       [](HWND, HDC dc) {
         const RECT all{0, 0, 20, 20};
         FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
       },
       nullptr},
      {"a copy of a picture", FailedMaking::kContext, 0,
       [&](HWND, HDC dc) { BitBlt(dc, 0, 0, 20, 20, source, 0, 0, SRCCOPY); }, nullptr},
      {"a window of the screen's picture", FailedMaking::kContext, 1,
       [&](HWND, HDC) { win32ui::RenderScreenPng(RECT{0, 0, 20, 20}, screen); }, nullptr},
      {"a paint's surface", FailedMaking::kSurface, 0, [&](HWND w, HDC) { paint(w); }, notAskedAgain},
      {"a paint's clear", FailedMaking::kContext, 0, [&](HWND w, HDC) { paint(w); }, notAskedAgain},
  };
  for (const auto& c : cases) {
    std::thread([&] {
      SCOPED_TRACE(c.name);
      HWND w = CreateWindowExW(0, u"Custom", u"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, 0);
      EXPECT_TRUE(GetUpdateRect(w, nullptr, FALSE));
      HDC dc = GetDC(w);
      bool failed = false;
      try {
        {
          const FailedMaking making(c.what, c.skip);
          try {
            c.call(w, dc);
            ADD_FAILURE() << "done without a word";
          } catch (const std::bad_alloc&) {
          }
          failed = making.Failed();
        }
        if (c.then) c.then(w, dc);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "ended by " << e.what();
      }
      EXPECT_TRUE(failed) << "not made by the call";
      ReleaseDC(w, dc);
      DestroyWindow(w);
    }).join();
  }
  DeleteDC(source);
}

// Pictures decoded before are kept by their bytes: each decode gives the
// pixels of the bytes it is handed, also for pictures of one length that
// differ, and for a picture decoded again once many others came between.
TEST(WindowModel, EachDecodedPictureIsItsOwn) {
  const auto encoded = [](std::uint32_t argb) {
    win32ui::Pixels px;
    px.cx = 3;
    px.cy = 2;
    px.argb.assign(6, argb);
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(win32ui::EncodePng(px, bytes));
    return bytes;
  };
  std::vector<std::vector<std::uint8_t>> pictures;
  for (std::uint32_t i = 0; i < 12; ++i) pictures.push_back(encoded(0xFF000000u | (i * 0x101010u)));
  ASSERT_EQ(pictures[1].size(), pictures[2].size());
  ASSERT_NE(pictures[1], pictures[2]);
  for (int round = 0; round < 2; ++round)
    for (const std::size_t i : {1u, 2u, 1u, 0u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 1u, 2u}) {
      win32ui::Pixels px;
      ASSERT_TRUE(win32ui::DecodePng(pictures[i].data(), pictures[i].size(), px)) << i;
      ASSERT_EQ(px.cx, 3) << i;
      ASSERT_EQ(px.cy, 2) << i;
      EXPECT_EQ(px.At(2, 1), 0xFF000000u | (static_cast<std::uint32_t>(i) * 0x101010u)) << "picture " << i;
    }
  std::vector<std::uint8_t> cut = pictures[3];
  cut.resize(cut.size() / 2);
  win32ui::Pixels none;
  EXPECT_FALSE(win32ui::DecodePng(cut.data(), cut.size(), none));
}

TEST(WindowModel, EditScrollsItsCaretIntoView) {
  HWND parent = CreateWindowExW(0, u"Custom", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 100, nullptr, 0);
  HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 104, 24, parent, 1023);
  const std::u16string text = u"C:\\Program Files\\Halbrook\\Vornex2025\\Tools";
  const int length = static_cast<int>(text.size());
  const auto width = [&](int from, int to) {
    HDC dc = GetDC(edit);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str() + from, to - from, &size);
    ReleaseDC(edit, dc);
    return size.cx;
  };
  ASSERT_GT(width(0, length), 100) << "the text must not fit the 100 pixels of text room";
  const auto sel = [&] {
    DWORD a = 99, b = 99;
    const LRESULT r = SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(r, MAKELRESULT(a, b));
    return std::pair<DWORD, DWORD>(a, b);
  };
  const auto first = [&] { return static_cast<int>(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0)); };
  SetWindowTextW(edit, text.c_str());

  SendMessageW(edit, EM_SETSEL, length, length);
  EXPECT_EQ(sel(), (std::pair<DWORD, DWORD>(length, length)));
  EXPECT_EQ(first(), 0) << "setting the selection does not scroll";
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
  const int f = first();
  ASSERT_GT(f, 0);
  EXPECT_LE(width(f, length), 100) << "the caret shows";
  EXPECT_GT(width(f - 1, length), 100) << "no further than needed";
  win32ui::PaintPending();
  EXPECT_EQ(win32ui::DrawnTexts(edit), std::vector<std::u16string>{text.substr(static_cast<size_t>(f))});

  struct Case {
    int start, end;
    std::pair<DWORD, DWORD> sel;
  } cases[] = {{0, -1, {0, length}}, {-1, 5, {5, 5}}, {7, 3, {3, 7}}, {2, 500, {2, length}}};
  for (const Case& c : cases) {
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(c.start), static_cast<LPARAM>(c.end));
    EXPECT_EQ(sel(), c.sel) << c.start << "," << c.end;
  }
  SendMessageW(edit, EM_SETSEL, 3, 3);
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
  EXPECT_EQ(first(), 3) << "a caret left of the view scrolls back to it";

  SetWindowTextW(edit, u"C:\\");
  EXPECT_EQ(sel(), (std::pair<DWORD, DWORD>(0, 0)));
  EXPECT_EQ(first(), 0);
  for (char16_t c : std::u16string(u"Program Files\\Halbrook\\Vornex2025\\Tools")) SendMessageW(edit, WM_CHAR, c, 0);
  EXPECT_EQ(first(), f) << "typing keeps the caret in view";
  DestroyWindow(parent);
}

TEST(WindowModel, GdiplusDrawingRecordsItsQualitySettings) {
  Gdiplus::Image* img = nullptr;
  ASSERT_TRUE(LoadPngResource(295, u"PNG", &img));
  HWND w = CreateWindowExW(0, u"Custom", u"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, 0);
  HDC dc = GetDC(w);
  Gdiplus::Graphics g(dc);
  EXPECT_EQ(g.DrawImage(img, 0, 0, 40, 40), Gdiplus::Ok);  // the defaults
  EXPECT_EQ(g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic), Gdiplus::Ok);
  EXPECT_EQ(g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias), Gdiplus::Ok);
  EXPECT_EQ(g.SetCompositingQuality(Gdiplus::CompositingQualityHighQuality), Gdiplus::Ok);
  EXPECT_EQ(g.SetInterpolationMode(static_cast<Gdiplus::InterpolationMode>(8)), Gdiplus::InvalidParameter);
  EXPECT_EQ(g.SetSmoothingMode(static_cast<Gdiplus::SmoothingMode>(-1)), Gdiplus::InvalidParameter);
  EXPECT_EQ(g.SetCompositingQuality(static_cast<Gdiplus::CompositingQuality>(5)), Gdiplus::InvalidParameter);
  EXPECT_EQ(g.DrawImage(img, 0, 0, 40, 40), Gdiplus::Ok);
  ReleaseDC(w, dc);
  std::vector<std::vector<int>> drawn;
  for (const auto& op : win32ui::LastFrame(w))
    if (op.kind == win32ui::DrawOp::Image) drawn.push_back({static_cast<int>(op.id), op.interpolation, op.smoothing, op.compositing});
  EXPECT_EQ(drawn, (std::vector<std::vector<int>>{{295, 0, 0, 0}, {295, 7, 4, 2}}));
  delete img;
  DestroyWindow(w);
}

}  // namespace

namespace {

// Raising an owner brings the windows it owns up with it, still above it and
// in their own order; sending it to the bottom leaves them where they are.
TEST(WindowModel, OwnedWindowsStayAboveTheirOwnerWhenItIsRaised) {
  HWND owner = CreateWindowExW(0, u"Custom", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, 0);
  HWND first = CreateWindowExW(0, u"Custom", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, owner, 0);
  HWND second = CreateWindowExW(0, u"Custom", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, owner, 0);
  HWND other = CreateWindowExW(0, u"Custom", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, 0);
  auto order = [&] {
    std::vector<HWND> out;
    for (HWND h : win32ui::AllTopLevelWindows())
      if (h == owner || h == first || h == second || h == other) out.push_back(h);
    return out;
  };
  ASSERT_EQ(order(), (std::vector<HWND>{owner, first, second, other}));
  SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(order(), (std::vector<HWND>{other, owner, first, second}));
  SetWindowPos(owner, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(order(), (std::vector<HWND>{owner, other, first, second}));
  for (HWND h : {second, first, other, owner}) DestroyWindow(h);
}

}  // namespace
