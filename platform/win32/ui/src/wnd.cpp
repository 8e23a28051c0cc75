// Windows, message queues, timers and the clock.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "internal.h"
#include "locking/guarded.h"
#include "win32core/carried.h"
#include "win32core/machine.h"
#include "win32core/module.h"
#include "win32core/threadslot.h"
#include "win32ui/driver.h"
#include "win32ui/stop.h"

using namespace win32ui;
using namespace win32ui::detail;

namespace {

// Process-wide state outlives every static object that may still touch it
// at exit (window objects, thread-local queues).
std::recursive_mutex& g_lock = *new std::recursive_mutex;
// The _any kind, as waiters hold g_lock, a recursive mutex that a plain condition_variable can't
// wait with.
std::condition_variable_any& g_changed = *new std::condition_variable_any;
// Owns the windows. Handles grow, so walking the map meets older windows first.
std::map<std::uintptr_t, std::unique_ptr<Wnd>>& g_windows = *new std::map<std::uintptr_t, std::unique_ptr<Wnd>>;
// Counts up by 4 (0x10000, 0x10004, ...) and isn't given back, so a stale handle does not come to
// mean a newer window.
std::uintptr_t g_nextHandle = 0x10000;
std::vector<HWND>& g_zorder = *new std::vector<HWND>;  // top-level windows, bottom to top
HWND g_focus = nullptr;
POINT g_cursor{-10000, -10000};
int g_dpi = 0;  // 0: the machine profile's
int g_screenCx = 1920, g_screenCy = 1080;

// Atomic because the clock is read without g_lock, also while a queue's lock is held.
std::atomic<bool> g_manual{false};
std::atomic<std::uint64_t> g_manualNow{0};

// A timer is no queued message: SyntheticMessage makes a WM_TIMER of it when `due`, in
// milliseconds of Clock::Now, is reached and thread `tid` looks for messages. Guarded by g_lock.
struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT period;
  std::uint64_t due;
  DWORD tid;
  TIMERPROC proc;
};
std::vector<Timer>& g_timers = *new std::vector<Timer>;

// ------------------------------------------------------------ queues
struct Queue;
// A message on its way to another thread. It lives on the sender's stack in SendMessageW, and the
// target's queue holds a bare pointer to it. `result` and `done` are guarded by the lock of
// `from`, the sender's queue, on which the sender sleeps.
struct Sent {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<Queue> from;
};
// What one thread has to take. `m` guards the members that change, except `taken`, which is atomic
// because NextMessage also counts with the lock released. Paint and timer messages are not stored
// here but derived from the windows and timers.
struct Queue {
  DWORD tid = 0;
  std::mutex m;
  std::condition_variable cv;
  std::deque<MSG> posted;
  std::deque<Sent*> sent;
  bool quit = false;
  int quitCode = 0;
  // Set under `m` as the thread ends. SendMessageW tests it under the same lock before it adds a
  // send, so none slips in after the last one was completed.
  bool gone = false;
  bool waiting = false;              // in the message wait, with nothing to take
  std::atomic<std::uint64_t> taken{0};  // messages taken and modal loops entered or left
  std::vector<HWND> modal;           // the thread's running modal loops, innermost last
  bool stopTold = false;             // a wait has ended once for the process's stop
};
locking::Guarded<std::map<DWORD, std::shared_ptr<Queue>>>& g_queues = *new locking::Guarded<std::map<DWORD, std::shared_ptr<Queue>>>;
std::atomic<DWORD> g_nextTid{1000};

void Complete(Sent* s, LRESULT r) {
  // A copy of the pointer, because `s` may be gone as soon as the lock is released: its sender
  // sees `done`, returns and leaves the stack frame it lived in. The copy keeps the queue and its
  // mutex alive until the lock is let go.
  auto q = s->from;
  std::lock_guard lk(q->m);
  s->result = r;
  s->done = true;
  q->cv.notify_all();
}

// Runs a message another thread sent and gives its sender the result. A
// handler that throws (a window with no memory left to paint) gives its
// sender 0 before the exception goes on in this thread: the sender would
// otherwise wait for an answer that never comes.
void Answer(Sent* in) {
  LRESULT r = 0;
  try {
    r = CallProc(in->hwnd, in->msg, in->wParam, in->lParam);
  } catch (...) {
    Complete(in, 0);
    throw;
  }
  Complete(in, r);
}

// Lets the thread's queue go as the thread ends: the sends still waiting
// for it return 0. Nothing is allocated (the thread may have no memory
// left as it ends), and each send is completed without the queue's lock,
// which its sender's queue is not.
struct ThreadQueueOwner {
  std::shared_ptr<Queue> q;
  ~ThreadQueueOwner() {
    if (!q) return;
    // Out of the map first, so that QueueOf stops handing the queue out. A sender that already
    // holds it is turned away by `gone` or has its send completed below.
    g_queues.lock()->erase(q->tid);
    for (;;) {
      Sent* s = nullptr;
      {
        std::lock_guard lk(q->m);
        q->gone = true;
        if (q->sent.empty()) break;
        s = q->sent.front();
        q->sent.pop_front();
      }
      Complete(s, 0);
    }
  }
};
thread_local DWORD t_tid = 0;
win32::ThreadSlot<ThreadQueueOwner> t_queue;

// The calling thread's queue, made and entered in the map on first use. Until then other threads
// can neither send nor post to this thread.
std::shared_ptr<Queue> MyQueue() {
  ThreadQueueOwner& owner = *t_queue;
  if (!owner.q) {
    auto q = std::make_shared<Queue>();
    q->tid = GetCurrentThreadId();
    (*g_queues.lock())[q->tid] = q;
    owner.q = q;
  }
  return owner.q;
}
// Null for a thread that has no queue or has ended. The shared pointer keeps the queue usable even
// if its thread ends while the caller works with it.
std::shared_ptr<Queue> QueueOf(DWORD tid) {
  const auto queues = g_queues.lock();
  auto it = queues->find(tid);
  return it == queues->end() ? nullptr : it->second;
}
void WakeAll() {
  std::vector<std::shared_ptr<Queue>> qs;
  {
    // Held for the whole walk: a thread's end erases its queue from the
    // map (~ThreadQueueOwner), and a view made in the loop's own range
    // would be gone before the loop's first step.
    const auto queues = g_queues.lock();
    for (auto& [k, q] : *queues) qs.push_back(q);
  }
  // The map's lock is released by now, so no queue's lock is taken under it.
  for (auto& q : qs) {
    std::lock_guard lk(q->m);
    q->cv.notify_all();
  }
}
void Wake(DWORD tid) {
  if (auto q = QueueOf(tid)) {
    std::lock_guard lk(q->m);
    q->cv.notify_all();
  }
}

Wnd* W(HWND h) { return Find(h); }
void NotifyChanged() { g_changed.notify_all(); }

// The class procedures of the standard controls live with the controls.
}  // namespace

namespace win32ui::detail {
std::recursive_mutex& Lock() { return g_lock; }
std::condition_variable_any& Changed() { return g_changed; }
// Call with g_lock held and use the pointer only while it is held: another thread may otherwise
// destroy the window. A window under destruction is still found until DestroyWindow erases it, so
// callers that care test `destroying`.
Wnd* Find(HWND h) {
  auto it = g_windows.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == g_windows.end() || !it->second) return nullptr;
  return it->second.get();
}
// Two passes over the z-order, ordinary windows and then topmost ones: with A topmost, the order
// A, B, C comes out as B, C, A. g_zorder itself need not keep topmost windows at its end.
std::vector<HWND> TopLevelZOrder() {
  std::lock_guard lk(g_lock);
  std::vector<HWND> out;
  for (HWND h : g_zorder)
    if (auto* w = Find(h); w && !(w->exStyle & WS_EX_TOPMOST)) out.push_back(h);
  for (HWND h : g_zorder)
    if (auto* w = Find(h); w && (w->exStyle & WS_EX_TOPMOST)) out.push_back(h);
  return out;
}
// A child's rectangle is relative to its parent, so the corners of the whole parent chain are
// added: a child at (10, 20) in a window at (100, 200) starts at (110, 220). Owners don't count.
// Call with g_lock held.
RECT ScreenRect(const Wnd* w) {
  RECT r = w->rc;
  for (const Wnd* p = w->parent ? Find(w->parent) : nullptr; p; p = p->parent ? Find(p->parent) : nullptr) {
    r.left += p->rc.left;
    r.right += p->rc.left;
    r.top += p->rc.top;
    r.bottom += p->rc.top;
  }
  return r;
}
constexpr UINT kRunMsg = 0x7FF0;  // private: run a function on the window's thread
// Runs a message in the calling thread, which has to be the window's own; SendMessageW takes care
// of that.
LRESULT CallProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRunMsg) {
    (*reinterpret_cast<const std::function<void()>*>(lp))();
    // Tells RunOnWindowThread that the function did run, as a send that reaches no window or
    // thread returns 0.
    return 1;
  }
  WNDPROC proc;
  {
    // The lock covers only the lookup. The procedure runs without it, since it may send to another
    // thread that needs the lock to answer.
    std::lock_guard lk(g_lock);
    Wnd* w = Find(h);
    if (!w) return 0;
    proc = w->proc;
  }
  return proc ? proc(h, msg, wp, lp) : DefWindowProcW(h, msg, wp, lp);
}
}  // namespace win32ui::detail

// Control class procedures (controls.cpp).
namespace win32ui::detail {
WNDPROC ClassProc(const std::u16string& cls);
void CreationHook(HWND h);
}  // namespace win32ui::detail

// ============================================================== clock
void Clock::SetManual(bool manual) {
  // Manual time starts from 0 when it is switched on; asking for it again while it is on keeps the
  // time reached.
  if (manual && !g_manual) g_manualNow = 0;
  g_manual = manual;
}
bool Clock::IsManual() { return g_manual; }
std::uint64_t Clock::Now() {
  if (g_manual) return g_manualNow;
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
// Wakes the waiting threads so that they look at their timers again: a sleeping thread can't
// notice by itself that manual time has moved.
void Clock::Advance(std::uint32_t ms) {
  g_manualNow += ms;
  WakeAll();
}
void Sleep(DWORD ms) {
  // With the manual clock a sleep takes no real time: it moves the clock on by its length, which
  // may make timers of other threads due.
  if (g_manual) {
    Clock::Advance(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
// The low 32 bits of the clock, so it wraps to 0 after about 49.7 days of milliseconds.
DWORD GetTickCount() { return static_cast<DWORD>(Clock::Now()); }

void win32ui::SetScreenDpi(int dpi) { g_dpi = dpi; }
// A value of 0 falls back to the machine profile, so SetScreenDpi(0) undoes an earlier setting.
int win32ui::GetScreenDpi() { return g_dpi ? g_dpi : win32::GetMachineInfo().dpi; }
void win32ui::SetScreenSize(int cx, int cy) {
  g_screenCx = cx;
  g_screenCy = cy;
}
int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return g_screenCx;
    case SM_CYSCREEN: return g_screenCy;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVSCROLL: return 17;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
  }
  return 0;
}
DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(100, 100, 100);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
  }
  return RGB(0, 0, 0);
}
BOOL MessageBeep(UINT) { return TRUE; }

// ============================================================ windows
DWORD GetCurrentThreadId() {
  // Ids are this model's own, counted from 1000 in the order threads first ask, and unrelated to
  // the system's. 0 in t_tid means not given yet.
  if (!t_tid) t_tid = g_nextTid++;
  return t_tid;
}

namespace {
// The layered-window functions are looked up by name in user32.dll.
void RegisterUser32() {
  static std::once_flag once;
  std::call_once(once, [] {
    win32::RegisterSystemModule(u"user32.dll",
                                {{"SetLayeredWindowAttributes", reinterpret_cast<FARPROC>(&SetLayeredWindowAttributes)},
                                 {"UpdateLayeredWindow", reinterpret_cast<FARPROC>(&UpdateLayeredWindow)}},
                                true);
  });
}
}  // namespace

// Enters the window in the tables under the lock, then sends its creation messages without it, so
// that handlers can already find the window and create children. The window belongs to the calling
// thread, which alone may destroy it. Null is returned for an unknown parent or when WM_CREATE
// answers -1.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR text, DWORD style, int x, int y, int cx, int cy,
                     HWND parent, UINT id, void* createParam) {
  RegisterUser32();
  HWND h;
  {
    std::lock_guard lk(g_lock);
    if (parent && !Find(parent)) return nullptr;
    auto w = std::make_unique<Wnd>();
    h = reinterpret_cast<HWND>(g_nextHandle);
    g_nextHandle += 4;
    w->self = h;
    w->cls = className ? className : u"";
    w->text = text ? text : u"";
    w->style = style;
    w->exStyle = exStyle;
    w->id = id;
    w->rc = RECT{x, y, x + cx, y + cy};
    w->tid = GetCurrentThreadId();
    w->proc = ClassProc(w->cls);
    if (style & WS_CHILD) {
      w->parent = parent;
      Find(parent)->children.push_back(h);
    } else {
      // Without WS_CHILD the same argument names an owner: the window keeps screen coordinates and
      // its own place in the z-order, but goes when its owner is destroyed.
      w->owner = parent;
      // An owned window stays above its owner: a topmost owner's too.
      if (Wnd* o = parent ? Find(parent) : nullptr; o && (o->exStyle & WS_EX_TOPMOST)) w->exStyle |= WS_EX_TOPMOST;
      g_zorder.push_back(h);
    }
    // A window created visible is due for its first paint at once; one created hidden becomes so
    // when ShowWindow shows it.
    w->invalid = (style & WS_VISIBLE) != 0;
    w->erase = true;
    g_windows[reinterpret_cast<std::uintptr_t>(h)] = std::move(w);
  }
  // Other threads can find the window from here on, and their sends return 0 while its thread has
  // no queue.
  MyQueue();
  CreationHook(h);
  SendMessageW(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(createParam));
  if (SendMessageW(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(createParam)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  // A new window learns its size and place, as on Windows.
  SendMessageW(h, WM_SIZE, 0, MAKELPARAM(cx, cy));
  SendMessageW(h, WM_MOVE, 0, MAKELPARAM(x, y));
  {
    std::lock_guard lk(g_lock);
    NotifyChanged();
  }
  return h;
}

// False already while the window is being destroyed, although its handlers still run and Find
// still returns it.
BOOL IsWindow(HWND h) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  return w && !w->destroying;
}

// Takes the window down in a fixed order: owned windows, hiding, WM_DESTROY, children,
// WM_NCDESTROY, then the tables. WM_DESTROY therefore still finds the children, and WM_NCDESTROY
// comes when they are gone. Handlers run without the lock.
BOOL DestroyWindow(HWND h) {
  std::vector<HWND> owned, kids;
  {
    std::lock_guard lk(g_lock);
    Wnd* w = W(h);
    if (!w || w->destroying) return FALSE;
    if (w->tid != GetCurrentThreadId()) return FALSE;
    // Marks the window before a handler can run, so that a DestroyWindow called again from one of
    // them returns FALSE instead of recursing.
    w->destroying = true;
    for (auto& [k, o] : g_windows)
      if (o && o->owner == h && !o->destroying) owned.push_back(o->self);
  }
  for (HWND o : owned) DestroyWindow(o);
  ShowWindow(h, SW_HIDE);
  CallProc(h, WM_DESTROY, 0, 0);
  {
    std::lock_guard lk(g_lock);
    // Read after WM_DESTROY, whose handler may have added or destroyed children.
    if (Wnd* w = W(h)) kids = w->children;
  }
  for (HWND k : kids) DestroyWindow(k);
  CallProc(h, WM_NCDESTROY, 0, 0);
  // Declared outside the locked block so that the window object is freed after the lock is
  // released.
  std::unique_ptr<Wnd> dead;
  {
    std::lock_guard lk(g_lock);
    auto it = g_windows.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == g_windows.end()) return FALSE;
    dead = std::move(it->second);
    g_windows.erase(it);
    if (dead->parent)
      if (Wnd* p = W(dead->parent)) std::erase(p->children, h);
    std::erase(g_zorder, h);
    // Timers go with their window, or SyntheticMessage would go on making WM_TIMER messages for a
    // dead handle.
    std::erase_if(g_timers, [&](const Timer& t) { return t.hwnd == h; });
    if (g_focus == h) g_focus = nullptr;
    NotifyChanged();
  }
  return TRUE;
}

// A window counts as visible when it and its whole parent chain have WS_VISIBLE; the owner's state
// plays no part. For an unknown handle the loop doesn't run and the last line gives FALSE.
BOOL IsWindowVisible(HWND h) {
  std::lock_guard lk(g_lock);
  for (Wnd* w = W(h); w; w = w->parent ? W(w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return FALSE;
  return W(h) != nullptr;
}
BOOL IsWindowEnabled(HWND h) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  return w && !(w->style & WS_DISABLED);
}
// Returns whether the window was disabled before, not whether the call worked.
BOOL EnableWindow(HWND h, BOOL enable) {
  bool wasDisabled;
  {
    std::lock_guard lk(g_lock);
    Wnd* w = W(h);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
    w->invalid = true;
  }
  // Equal means the state did not change: for an enabled window enabled again both sides are
  // false, and no WM_ENABLE is sent.
  if (wasDisabled == !enable) return wasDisabled;
  SendMessageW(h, WM_ENABLE, enable, 0);
  return wasDisabled;
}
// Whatever the command, anything but SW_HIDE shows the window; minimising is a separate style bit.
// Returns whether it was visible before.
BOOL ShowWindow(HWND h, int cmd) {
  bool was, show = cmd != SW_HIDE;
  {
    std::lock_guard lk(g_lock);
    Wnd* w = W(h);
    if (!w) return FALSE;
    was = (w->style & WS_VISIBLE) != 0;
    const DWORD minimised = w->style & WS_MINIMIZE;
    if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED) w->style |= WS_MINIMIZE;
    if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) w->style &= ~WS_MINIMIZE;
    // Nothing changed, so the window is not marked for a repaint and waiters are not woken.
    if (was == show && minimised == (w->style & WS_MINIMIZE)) return was;
    if (show) w->style |= WS_VISIBLE;
    else w->style &= ~WS_VISIBLE;
    w->invalid = show;
    w->erase = true;
    for (HWND c : w->children)
      if (Wnd* cw = W(c)) cw->invalid = cw->erase = true;
    NotifyChanged();
  }
  // A visible window that is only minimised or restored gets no WM_SHOWWINDOW.
  if (was != show) SendMessageW(h, WM_SHOWWINDOW, show, 0);
  return was;
}
BOOL IsIconic(HWND h) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}
HWND GetParent(HWND h) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  // A top-level window has no parent, so its owner is returned instead, or null when it has none.
  return w ? (w->parent ? w->parent : w->owner) : nullptr;
}
HWND GetWindow(HWND h, UINT cmd) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  if (!w) return nullptr;
  if (cmd == GW_OWNER) return w->owner;
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  // Siblings are in creation order. A top-level window has no sibling list here and gets null.
  if (cmd == GW_HWNDNEXT && w->parent) {
    auto& sib = W(w->parent)->children;
    auto it = std::find(sib.begin(), sib.end(), h);
    return (it != sib.end() && it + 1 != sib.end()) ? *(it + 1) : nullptr;
  }
  return nullptr;
}
// True at any depth below `parent`, but not for the window itself.
BOOL IsChild(HWND parent, HWND h) {
  std::lock_guard lk(g_lock);
  for (Wnd* w = W(h); w && w->parent; w = W(w->parent))
    if (w->parent == parent) return TRUE;
  return FALSE;
}
HWND GetDlgItem(HWND dlg, int id) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(dlg);
  if (!w) return nullptr;
  // Looks at direct children only; of two with the same id, the one created first is found.
  for (HWND c : w->children)
    if (Wnd* cw = W(c); cw && static_cast<int>(cw->id) == id) return c;
  return nullptr;
}
int GetDlgCtrlID(HWND h) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  return w ? static_cast<int>(w->id) : 0;
}
DWORD GetWindowThreadProcessId(HWND h, DWORD* pid) {
  std::lock_guard lk(g_lock);
  // The windows share one process, whose id is given as 1 even for an unknown handle.
  if (pid) *pid = 1;
  Wnd* w = W(h);
  return w ? w->tid : 0;
}
LONG GetWindowLongW(HWND h, int index) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWL_ID: return static_cast<LONG>(w->id);
  }
  return 0;
}
// Replaces the whole value and sends no message. The old value is returned, and 0 also stands for
// an unknown window or index.
LONG SetWindowLongW(HWND h, int index, LONG value) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  if (!w) return 0;
  LONG old = 0;
  switch (index) {
    case GWL_STYLE: old = static_cast<LONG>(w->style); w->style = static_cast<DWORD>(value); break;
    case GWL_EXSTYLE: old = static_cast<LONG>(w->exStyle); w->exStyle = static_cast<DWORD>(value); break;
    case GWL_ID: old = static_cast<LONG>(w->id); w->id = static_cast<UINT>(value); break;
  }
  NotifyChanged();
  return old;
}
BOOL SetWindowTextW(HWND h, LPCWSTR text) {
  // Goes through the window's procedure, and so to its own thread, which lets a control treat its
  // text its own way. Null text is sent as an empty string.
  return SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
}
int GetWindowTextW(HWND h, LPWSTR buf, int max) {
  return static_cast<int>(SendMessageW(h, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buf)));
}
int GetWindowTextLengthW(HWND h) { return static_cast<int>(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0)); }
int GetClassNameW(HWND h, LPWSTR buf, int max) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  if (!w || max <= 0) return 0;
  // Leaves room for the terminator: with max 5, "Button" is cut to "Butt" and 4 is returned.
  int n = std::min<int>(static_cast<int>(w->cls.size()), max - 1);
  std::copy_n(w->cls.begin(), n, buf);
  buf[n] = 0;
  return n;
}
BOOL GetWindowRect(HWND h, LPRECT r) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  if (!w) return FALSE;
  *r = ScreenRect(w);
  return TRUE;
}
// Windows have no frame in this model, so the client area is the full window size moved to (0, 0).
BOOL GetClientRect(HWND h, LPRECT r) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  if (!w) return FALSE;
  *r = RECT{0, 0, w->rc.right - w->rc.left, w->rc.bottom - w->rc.top};
  return TRUE;
}
BOOL ScreenToClient(HWND h, LPPOINT pt) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  if (!w) return FALSE;
  RECT r = ScreenRect(w);
  pt->x -= r.left;
  pt->y -= r.top;
  return TRUE;
}
BOOL ClientToScreen(HWND h, LPPOINT pt) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  if (!w) return FALSE;
  RECT r = ScreenRect(w);
  pt->x += r.left;
  pt->y += r.top;
  return TRUE;
}

namespace {
// Moves a top-level window within g_zorder; a child has no place there and is left alone.
// HWND_BOTTOM puts it first, other values put it last, which is the top. Call with g_lock held.
void PlaceZ(Wnd* w, HWND after) {
  if (w->parent) return;
  if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
  else if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
  std::erase(g_zorder, w->self);
  if (after == HWND_BOTTOM) {
    g_zorder.insert(g_zorder.begin(), w->self);
    return;
  }
  g_zorder.push_back(w->self);
  // Owned windows stay above their owner: raising the owner raises them with
  // it, in their own order.
  std::vector<HWND> owned;
  // The owned windows are collected first, as the recursive calls reorder the vector being walked.
  // With B owned by A, raising A in A, B, C gives B, C, A and then C, A, B.
  for (HWND h : g_zorder)
    if (Wnd* o = Find(h); o && o->owner == w->self) owned.push_back(h);
  for (HWND h : owned) PlaceZ(Find(h), HWND_TOP);
}
}  // namespace

// Changes position, size and z-order in one step under the lock, then sends the messages without
// it from the values saved there. WM_MOVE and WM_SIZE are sent only for a real change.
BOOL SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
  bool moved = false, sized = false;
  POINT origin{};
  int ncx = 0, ncy = 0;
  {
    std::lock_guard lk(g_lock);
    Wnd* w = W(h);
    if (!w) return FALSE;
    RECT r = w->rc;
    if (!(flags & SWP_NOMOVE)) {
      moved = r.left != x || r.top != y;
      // The size is kept while the corner moves; the SWP_NOSIZE branch below then builds on the
      // new corner.
      r = RECT{x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
    }
    if (!(flags & SWP_NOSIZE)) {
      sized = (r.right - r.left) != cx || (r.bottom - r.top) != cy;
      r.right = r.left + cx;
      r.bottom = r.top + cy;
    }
    w->rc = r;
    if (!(flags & SWP_NOZORDER)) PlaceZ(w, after);
    if (sized) w->invalid = w->erase = true;
    origin = POINT{r.left, r.top};
    ncx = r.right - r.left;
    ncy = r.bottom - r.top;
    NotifyChanged();
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(h, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
  if (moved) SendMessageW(h, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
  if (sized) SendMessageW(h, WM_SIZE, 0, MAKELPARAM(ncx, ncy));
  return TRUE;
}
BOOL MoveWindow(HWND h, int x, int y, int cx, int cy, BOOL) {
  return SetWindowPos(h, nullptr, x, y, cx, cy, SWP_NOZORDER);
}
HWND GetDesktopWindow() {
  // Created on the first call, with the screen size of that moment, and owned by the thread that
  // made it.
  static HWND desk = [] {
    HWND d = CreateWindowExW(0, u"#desktop", u"", WS_VISIBLE, 0, 0, g_screenCx, g_screenCy, nullptr, 0);
    std::lock_guard lk(g_lock);
    std::erase(g_zorder, d);  // the desktop is below everything and never drawn
    return d;
  }();
  return desk;
}
HWND SetFocus(HWND h) {
  HWND old;
  {
    std::lock_guard lk(g_lock);
    old = g_focus;
    // Changed before the messages go out, so a WM_KILLFOCUS handler that calls GetFocus already
    // sees the new window. There is one focus for the whole process.
    g_focus = h;
  }
  if (old && old != h) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
  if (h && old != h) SendMessageW(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}
HWND GetFocus() {
  std::lock_guard lk(g_lock);
  return g_focus;
}
// Invalidation covers the whole window; the rectangle is not used. `erase` can add the erase
// request but not withdraw an earlier one.
BOOL InvalidateRect(HWND h, LPCRECT, BOOL erase) {
  DWORD tid;
  {
    std::lock_guard lk(g_lock);
    Wnd* w = W(h);
    if (!w) return FALSE;
    w->invalid = true;
    if (erase) w->erase = true;
    tid = w->tid;
  }
  // Called once g_lock is released: a thread in NextMessage takes g_lock while it holds its
  // queue's lock, so taking the two the other way round could deadlock.
  Wake(tid);
  return TRUE;
}
BOOL ValidateRect(HWND h, LPCRECT) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  if (!w) return FALSE;
  w->invalid = w->erase = false;
  return TRUE;
}
BOOL GetUpdateRect(HWND h, LPRECT r, BOOL) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  if (!w || !w->invalid) return FALSE;
  if (r) *r = RECT{0, 0, w->rc.right - w->rc.left, w->rc.bottom - w->rc.top};
  return TRUE;
}
// Paints at once by a direct send instead of waiting for the queue to run empty. The window's own
// WS_VISIBLE is tested, not that of its parents.
BOOL UpdateWindow(HWND h) {
  bool need;
  {
    std::lock_guard lk(g_lock);
    Wnd* w = W(h);
    if (!w) return FALSE;
    need = w->invalid && (w->style & WS_VISIBLE);
  }
  if (need) {
    SendMessageW(h, WM_PAINT, 0, 0);
    ValidateRect(h, nullptr);
  }
  return TRUE;
}
BOOL RedrawWindow(HWND h, LPCRECT r, void*, UINT flags) {
  if (flags & RDW_INVALIDATE) InvalidateRect(h, r, (flags & RDW_ERASE) != 0);
  if (flags & RDW_ALLCHILDREN) {
    std::vector<HWND> kids;
    {
      std::lock_guard lk(g_lock);
      if (Wnd* w = W(h)) kids = w->children;
    }
    for (HWND k : kids) RedrawWindow(k, nullptr, nullptr, flags);
  }
  if (flags & RDW_UPDATENOW) UpdateWindow(h);
  return TRUE;
}
int SetWindowRgn(HWND h, HRGN rgn, BOOL) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  if (!w) return 0;
  // The window takes the region over and lets go of the one it had.
  w->rgn.reset(rgn);
  return 1;
}
BOOL SetLayeredWindowAttributes(HWND h, COLORREF key, BYTE alpha, DWORD flags) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  if (!w || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
  // The key is stored in any case but counts only with LWA_COLORKEY. Without LWA_ALPHA the earlier
  // alpha stays.
  w->hasKey = (flags & LWA_COLORKEY) != 0;
  w->key = key;
  if (flags & LWA_ALPHA) w->alpha = alpha;
  return TRUE;
}
WNDPROC GetWindowProc(HWND h) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  return w ? w->proc : nullptr;
}
WNDPROC SetWindowProc(HWND h, WNDPROC proc) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  if (!w) return nullptr;
  // Given back so that a replacement procedure can pass messages on to the one before it.
  WNDPROC old = w->proc;
  w->proc = proc;
  return old;
}
void* GetWindowUserData(HWND h) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  return w ? w->user : nullptr;
}
void SetWindowUserData(HWND h, void* data) {
  std::lock_guard lk(g_lock);
  if (Wnd* w = W(h)) w->user = data;
}
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(tme->hwndTrack);
  if (!w) return FALSE;
  w->trackLeave = (tme->dwFlags & TME_LEAVE) != 0;
  return TRUE;
}
BOOL GetCursorPos(LPPOINT pt) {
  std::lock_guard lk(g_lock);
  *pt = g_cursor;
  return TRUE;
}
BOOL SetCursorPos(int x, int y) {
  std::vector<HWND> leave;
  {
    std::lock_guard lk(g_lock);
    g_cursor = POINT{x, y};
    for (auto& [k, w] : g_windows) {
      if (!w || !w->trackLeave) continue;
      RECT r = ScreenRect(w.get());
      // The right and bottom edges lie outside: a window from 0 to 100 is left at x = 100, not at
      // 99.
      if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) {
        // A request is good for one leave message; the window has to call TrackMouseEvent again
        // for the next.
        w->trackLeave = false;
        leave.push_back(w->self);
      }
    }
  }
  for (HWND h : leave) PostMessageW(h, WM_MOUSELEAVE, 0, 0);
  return TRUE;
}

// ========================================================== messaging
LRESULT SendMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD tid;
  {
    std::lock_guard lk(g_lock);
    Wnd* w = W(h);
    if (!w) return 0;
    tid = w->tid;
  }
  if (tid == GetCurrentThreadId()) return CallProc(h, msg, wp, lp);
  auto target = QueueOf(tid);
  if (!target) return 0;
  auto mine = MyQueue();
  Sent s{h, msg, wp, lp, 0, false, mine};
  {
    std::lock_guard lk(target->m);
    if (target->gone) return 0;
    target->sent.push_back(&s);
    target->cv.notify_all();
  }
  // The sends that come to this thread meanwhile are answered here. One
  // whose handler throws ends this send by its exception only once the
  // send is answered: `s` lives on this stack until then. A further one is
  // carried to the program's carrier, as nothing else can take it.
  std::exception_ptr thrown;
  std::unique_lock lk(mine->m);
  while (!s.done) {
    // Answering incoming sends while waiting keeps two threads that send to each other from
    // blocking for ever.
    if (!mine->sent.empty()) {
      Sent* in = mine->sent.front();
      mine->sent.pop_front();
      // Released while the handler runs, as it may itself send or post and so need this queue's
      // lock.
      lk.unlock();
      try {
        Answer(in);
      } catch (...) {
        if (thrown) win32::CarryException(std::current_exception());
        else thrown = std::current_exception();
      }
      lk.lock();
      continue;
    }
    mine->cv.wait(lk);
  }
  lk.unlock();
  if (thrown) std::rethrow_exception(thrown);
  return s.result;
}
BOOL SendNotifyMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (h == HWND_BROADCAST) return TRUE;  // nobody else listens in this process
  return PostMessageW(h, msg, wp, lp);
}
BOOL PostMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD tid;
  if (!h) {
    tid = GetCurrentThreadId();
    // Makes sure the queue exists, so that a thread's first post to itself is not refused.
    MyQueue();
  } else {
    std::lock_guard lk(g_lock);
    Wnd* w = W(h);
    if (!w) return FALSE;
    tid = w->tid;
  }
  auto q = QueueOf(tid);
  if (!q) return FALSE;
  std::lock_guard lk(q->m);
  q->posted.push_back(MSG{h, msg, wp, lp, GetTickCount(), {}});
  q->cv.notify_all();
  return TRUE;
}
BOOL PostThreadMessageW(DWORD tid, UINT msg, WPARAM wp, LPARAM lp) {
  // A thread with no queue (never made, or ended) is told as Windows
  // tells it.
  auto q = QueueOf(tid);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  std::lock_guard lk(q->m);
  if (q->gone) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  q->posted.push_back(MSG{nullptr, msg, wp, lp, GetTickCount(), {}});
  q->cv.notify_all();
  return TRUE;
}
void PostQuitMessage(int code) {
  auto q = MyQueue();
  std::lock_guard lk(q->m);
  // A flag rather than a queued message, so NextMessage reports WM_QUIT only after the matching
  // posted messages.
  q->quit = true;
  q->quitCode = code;
  q->cv.notify_all();
}

namespace {
// Tests a message against a window, whose children pass too, and a range including both ends; 0
// and 0 mean no range. NextMessage calls it with the queue's lock held, and IsChild takes g_lock.
bool Matches(const MSG& m, HWND filter, UINT first, UINT last) {
  if (filter && m.hwnd != filter && !IsChild(filter, m.hwnd)) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

// The first window of this thread waiting to be painted: invalid, and shown
// with all its parents. Called with g_lock held.
Wnd* DueForPaint(DWORD tid) {
  for (auto& [k, w] : g_windows) {
    if (!w || w->tid != tid || !w->invalid || w->destroying) continue;
    bool visible = true;
    // A window hidden through a parent stays invalid and becomes due once the parent is shown.
    for (Wnd* p = w.get(); p; p = p->parent ? Find(p->parent) : nullptr)
      if (!(p->style & WS_VISIBLE)) visible = false;
    if (visible) return w.get();
  }
  return nullptr;
}

// A paint or timer message of this thread, when one is due.
bool SyntheticMessage(DWORD tid, MSG* out, std::uint64_t* nextDue, bool timers) {
  std::lock_guard lk(g_lock);
  // Paints come before timers. The window stays invalid here, so the message comes again until
  // something validates the window.
  if (Wnd* w = DueForPaint(tid)) {
    *out = MSG{w->self, WM_PAINT, 0, 0, GetTickCount(), {}};
    return true;
  }
  std::uint64_t now = Clock::Now();
  *nextDue = UINT64_MAX;
  // With a filter that excludes WM_TIMER the timers are left untouched, so no tick is used up
  // unseen.
  if (!timers) return false;
  for (auto& t : g_timers) {
    if (t.tid != tid) continue;
    if (t.due <= now) {
      *out = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), GetTickCount(), {}};
      // Counted from now, so missed ticks are not made up: with a period of 100, due at 1000 and
      // seen at 1350, one message comes and the next is due at 1450.
      t.due = now + t.period;
      return true;
    }
    *nextDue = std::min(*nextDue, t.due);
  }
  return false;
}

// Takes the next message; false when none is there and `wait` is false.
bool NextMessage(MSG* msg, HWND filter, UINT first, UINT last, bool remove, bool wait) {
  auto q = MyQueue();
  for (;;) {
    std::unique_lock lk(q->m);
    if (!q->sent.empty()) {
      Sent* in = q->sent.front();
      q->sent.pop_front();
      ++q->taken;
      // Answer runs a window procedure, which may post to or send from this thread and needs the
      // queue's lock free.
      lk.unlock();
      Answer(in);
      continue;
    }
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      if (!Matches(*it, filter, first, last)) continue;
      *msg = *it;
      if (remove) q->posted.erase(it);
      ++q->taken;
      return true;
    }
    if (q->quit) {
      *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, GetTickCount(), {}};
      if (remove) q->quit = false;
      ++q->taken;
      return true;
    }
    // A stop asked of the process ends the thread's wait once, with a
    // message of no window, so that its loop looks at the stop; a loop
    // that goes on waits as before.
    if (const MSG stop{nullptr, WM_NULL, 0, 0, GetTickCount(), {}};
        StopSignal() && !q->stopTold && Matches(stop, filter, first, last)) {
      if (remove) q->stopTold = true;
      *msg = stop;
      ++q->taken;
      return true;
    }
    lk.unlock();
    std::uint64_t nextDue = UINT64_MAX;
    MSG syn{};
    bool timers = (first == 0 && last == 0) || (first <= WM_TIMER && WM_TIMER <= last);
    if (SyntheticMessage(q->tid, &syn, &nextDue, timers) && Matches(syn, filter, first, last)) {
      *msg = syn;
      ++q->taken;
      return true;
    }
    if (!wait) return false;
    lk.lock();
    // Checked again under the lock: something may have come while it was released, and its
    // notification would have found nobody waiting.
    if (!q->sent.empty() || !q->posted.empty() || q->quit) continue;
    // Read by WaitsForInput; true only around the sleep itself.
    q->waiting = true;
    // Sleeps up to the nearest timer: due at 5030 with the clock at 5000 means 30 ms, and a past
    // one 0. Real time says nothing about the manual clock, so that case uses the short wait.
    if (!Clock::IsManual() && nextDue != UINT64_MAX) {
      std::uint64_t now = Clock::Now();
      q->cv.wait_for(lk, std::chrono::milliseconds(nextDue > now ? nextDue - now : 0));
    } else {
      // Wake up now and then: invalidation and the manual clock also notify.
      q->cv.wait_for(lk, std::chrono::milliseconds(50));
    }
    q->waiting = false;
  }
}
}  // namespace

// FALSE ends the usual message loop: it is returned for WM_QUIT alone.
BOOL GetMessageW(LPMSG msg, HWND h, UINT first, UINT last) {
  NextMessage(msg, h, first, last, true, true);
  return msg->message != WM_QUIT;
}
BOOL PeekMessageW(LPMSG msg, HWND h, UINT first, UINT last, UINT remove) {
  return NextMessage(msg, h, first, last, (remove & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}
BOOL TranslateMessage(const MSG*) { return FALSE; }
LRESULT DispatchMessageW(const MSG* msg) {
  // Messages of no window, such as those of PostThreadMessageW, are for the loop itself to look
  // at.
  if (!msg->hwnd) return 0;
  // SyntheticMessage carries the timer's callback in lParam; with one set, the window procedure is
  // passed by.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  LRESULT r = CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  // Validated even if the handler did not do so, or the same WM_PAINT would be due again at once
  // and timers would not get their turn.
  if (msg->message == WM_PAINT) ValidateRect(msg->hwnd, nullptr);
  return r;
}

UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  DWORD tid;
  {
    std::lock_guard lk(g_lock);
    if (h && !W(h)) return 0;
    tid = h ? W(h)->tid : GetCurrentThreadId();
    // Setting a timer with the same window and id replaces the old one and starts its period
    // afresh.
    std::erase_if(g_timers, [&](const Timer& t) { return t.hwnd == h && t.id == id; });
    g_timers.push_back(Timer{h, id, elapse, Clock::Now() + elapse, tid, proc});
  }
  // The thread may be asleep towards a later deadline and has to work out its wait again.
  Wake(tid);
  return id ? id : 1;
}
BOOL KillTimer(HWND h, UINT_PTR id) {
  std::lock_guard lk(g_lock);
  auto n = std::erase_if(g_timers, [&](const Timer& t) { return t.hwnd == h && t.id == id; });
  return n ? TRUE : FALSE;
}

// Lets a thread be posted to before it first asks for a message.
void win32ui::EnsureMessageQueue() { MyQueue(); }

void win32ui::detail::EnterModalLoop(HWND dlg) {
  auto q = MyQueue();
  std::lock_guard lk(q->m);
  q->modal.push_back(dlg);
  // Counted like a message, so that a mark taken by WaitsForInput before the change differs
  // afterwards.
  ++q->taken;
}
void win32ui::detail::LeaveModalLoop(HWND dlg) {
  auto q = MyQueue();
  std::lock_guard lk(q->m);
  // Searches from the innermost loop outwards. A reverse iterator's base() points one element
  // further on, hence the std::next before it to erase the element found.
  if (auto it = std::find(q->modal.rbegin(), q->modal.rend(), dlg); it != q->modal.rend())
    q->modal.erase(std::next(it).base());
  ++q->taken;
}

// True when the thread of `dlg` sleeps in the message wait, `dlg` is its innermost modal loop and
// nothing is due for it. `mark` receives the count of messages taken: the same count at two calls
// means the thread took nothing between them.
bool win32ui::WaitsForInput(HWND dlg, std::uint64_t* mark) {
  DWORD tid;
  {
    std::lock_guard lk(g_lock);
    Wnd* w = W(dlg);
    if (!w || w->destroying) return false;
    tid = w->tid;
  }
  auto q = QueueOf(tid);
  if (!q) return false;
  {
    std::lock_guard lk(q->m);
    if (!q->waiting || !q->sent.empty() || !q->posted.empty() || q->quit || q->modal.empty() || q->modal.back() != dlg)
      return false;
    if (mark) *mark = q->taken;
  }
  // Nothing to paint and no timer due either: the wait would not end by itself.
  std::lock_guard lk(g_lock);
  if (DueForPaint(tid)) return false;
  const std::uint64_t now = Clock::Now();
  // A timer due later does not count against waiting; one already due does, as the thread is about
  // to wake for it.
  for (const Timer& t : g_timers)
    if (t.tid == tid && t.due <= now) return false;
  return true;
}

// Blocks until the function has run, so passing the address of `fn` is sound. Called on the
// window's own thread, it runs at once.
bool win32ui::RunOnWindowThread(HWND h, const std::function<void()>& fn) {
  if (!IsWindow(h)) return false;
  return SendMessageW(h, kRunMsg, 0, reinterpret_cast<LPARAM>(&fn)) == 1;
}
void win32ui::SetWindowTemplateId(HWND h, UINT id) {
  std::lock_guard lk(g_lock);
  if (Wnd* w = W(h)) w->templateId = id;
  NotifyChanged();
}
UINT win32ui::GetWindowTemplateId(HWND h) {
  std::lock_guard lk(g_lock);
  Wnd* w = W(h);
  return w ? w->templateId : 0;
}
std::vector<HWND> win32ui::AllTopLevelWindows() { return TopLevelZOrder(); }
