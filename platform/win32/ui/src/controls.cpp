// Default window handling and the standard controls (button, static, edit,
// progress bar, dialog).
#include <algorithm>

#include "internal.h"
#include "locking/guarded.h"
#include "win32core/threadslot.h"

using namespace win32ui;
using namespace win32ui::detail;

namespace {

// Holds at most one pending hook per thread, stored by HookNextCreate and used up by CreationHook.
win32::ThreadSlot<std::function<void(HWND)>> t_hook;

HWND ParentOf(HWND h) {
  std::lock_guard lk(Lock());
  Wnd* w = Find(h);
  return w ? w->parent : nullptr;
}

// ParentOf gives the lock back before returning, so the parent's handler does not run under a lock
// taken here. Control 5 with EN_CHANGE (0x0300) arrives as wParam 0x03000005.
void NotifyParent(HWND h, WORD code) {
  HWND p = ParentOf(h);
  if (p) SendMessageW(p, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code), reinterpret_cast<LPARAM>(h));
}

// Asks the parent for the colours of a control (WM_CTLCOLOR*); null when the
// parent gives none.
HBRUSH CtlColor(HWND h, HDC hdc, UINT msg) {
  HWND p = ParentOf(h);
  if (!p) return nullptr;
  return reinterpret_cast<HBRUSH>(SendMessageW(p, msg, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(h)));
}

// Returns a copy, so that painting can go on using the text after the lock is released. A window
// that is gone yields an empty string.
std::u16string TextOf(HWND h) {
  std::lock_guard lk(Lock());
  Wnd* w = Find(h);
  return w ? w->text : std::u16string();
}

// A mouse press sets pushed, the release clears it and sends BM_CLICK, and BM_CLICK changes the
// check and tells the parent. Clicks sent by a program thus take the same last step as those of
// the mouse.
LRESULT ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONDOWN: {
      std::lock_guard lk(Lock());
      if (Wnd* w = Find(h)) w->pushed = true;
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    }
    case WM_LBUTTONUP: {
      bool was;
      {
        std::lock_guard lk(Lock());
        Wnd* w = Find(h);
        if (!w) return 0;
        // The flag is cleared even if no click follows. A release on a button that was not pushed
        // does nothing beyond a repaint.
        was = std::exchange(w->pushed, false);
      }
      InvalidateRect(h, nullptr, FALSE);
      if (was && IsWindowEnabled(h)) SendMessageW(h, BM_CLICK, 0, 0);
      return 0;
    }
    case BM_CLICK: {
      // Tested here as well as on release, because BM_CLICK can be sent directly.
      if (!IsWindowEnabled(h)) return 0;
      {
        std::lock_guard lk(Lock());
        Wnd* w = Find(h);
        // The type is compared as a whole value, not as a bit: BS_OWNERDRAW (0xB) contains the
        // bits of BS_AUTOCHECKBOX (3) and would otherwise toggle too.
        if (w && (w->style & BS_TYPEMASK) == BS_AUTOCHECKBOX) w->check = !w->check;
      }
      // Sent after the toggle, so a handler that asks for BM_GETCHECK sees the new state.
      NotifyParent(h, BN_CLICKED);
      return 0;
    }
    case BM_GETCHECK: {
      std::lock_guard lk(Lock());
      Wnd* w = Find(h);
      return w ? w->check : 0;
    }
    case BM_SETCHECK: {
      std::lock_guard lk(Lock());
      if (Wnd* w = Find(h)) w->check = static_cast<int>(wp);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case BM_GETSTATE: {
      std::lock_guard lk(Lock());
      Wnd* w = Find(h);
      // Joins both states in one value: checked (1) and pushed (4) give 5.
      return w ? (w->check | (w->pushed ? BST_PUSHED : 0)) : 0;
    }
    case BM_SETSTATE: {
      std::lock_guard lk(Lock());
      if (Wnd* w = Find(h)) w->pushed = wp != 0;
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(h, &ps);
      DWORD style;
      bool pushed;
      UINT id;
      {
        // The state is copied out under the lock, so that the drawing and the parent's WM_DRAWITEM
        // handler below work without holding it.
        std::lock_guard lk(Lock());
        Wnd* w = Find(h);
        style = w->style;
        pushed = w->pushed;
        id = w->id;
      }
      RECT rc;
      GetClientRect(h, &rc);
      if ((style & BS_TYPEMASK) == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis{ODT_BUTTON, id, 0, ODA_DRAWENTIRE, 0, h, hdc, rc, 0};
        if (pushed) dis.itemState |= ODS_SELECTED;
        if (style & WS_DISABLED) dis.itemState |= ODS_DISABLED;
        if (GetFocus() == h) dis.itemState |= ODS_FOCUS;
        // The structure lives on this stack frame, so the parent must draw before it returns and
        // must not keep the pointer. Without a parent the button face stays undrawn.
        if (HWND p = ParentOf(h)) SendMessageW(p, WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&dis));
      } else {
        HBRUSH br = CtlColor(h, hdc, WM_CTLCOLORBTN);
        if (!br) br = GetSysColorBrush(COLOR_BTNFACE);
        FillRect(hdc, &rc, br);
        std::u16string text = TextOf(h);
        DrawTextW(hdc, text.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      }
      EndPaint(h, &ps);
      return 0;
    }
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// Serves plain labels and, through ClassProc, the track bar class. Clicks reach the parent only
// with SS_NOTIFY.
LRESULT StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONUP:
      if (GetWindowLongW(h, GWL_STYLE) & SS_NOTIFY) NotifyParent(h, STN_CLICKED);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(h, &ps);
      RECT rc;
      GetClientRect(h, &rc);
      HBRUSH br = CtlColor(h, hdc, WM_CTLCOLORSTATIC);
      // Without a brush from the parent the background is left as it is, whereas buttons and edits
      // fall back to a system colour.
      if (br) FillRect(hdc, &rc, br);
      DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
      UINT fmt = DT_WORDBREAK;
      // The low two bits are read as one value: 1 centres, 2 aligns right, and the others leave
      // the text at the left.
      if ((style & 3) == SS_CENTER) fmt |= DT_CENTER;
      if ((style & 3) == SS_RIGHT) fmt |= DT_RIGHT;
      std::u16string text = TextOf(h);
      DrawTextW(hdc, text.c_str(), -1, &rc, fmt);
      EndPaint(h, &ps);
      return 0;
    }
  }
  return DefWindowProcW(h, msg, wp, lp);
}

constexpr int kEditMargin = 2;  // on each side of the text

// Moves the first shown character of an edit just far enough for the caret
// to show.
void ScrollCaretIntoView(HWND h) {
  std::u16string text;
  int first = 0, caret = 0;
  {
    std::lock_guard lk(Lock());
    Wnd* w = Find(h);
    if (!w) return;
    text = w->text;
    // Both positions are clamped because the text may have become shorter since they were stored,
    // for instance by a backspace.
    first = std::min<int>(w->firstVisible, static_cast<int>(text.size()));
    caret = std::min<int>(w->selEnd, static_cast<int>(text.size()));
  }
  RECT rc;
  GetClientRect(h, &rc);
  // A client area 100 wide leaves 96 for text; one narrower than both margins leaves 0 instead of
  // a negative width.
  const int room = std::max(0, static_cast<int>(rc.right - rc.left) - 2 * kEditMargin);
  if (caret < first) first = caret;
  HDC dc = GetDC(h);
  // Drops characters on the left until the part up to the caret fits. With characters 10 wide,
  // room 96 and the caret at 12, the widths 120, 110 and 100 are too large and 90 fits, so first
  // becomes 3. If nothing fits, it stops at the caret.
  for (SIZE size{}; first < caret; ++first) {
    GetTextExtentPoint32W(dc, text.c_str() + first, caret - first, &size);
    if (size.cx <= room) break;
  }
  ReleaseDC(h, dc);
  // The lock was released for measuring, so the window is looked up again; it may be gone by now.
  std::lock_guard lk(Lock());
  if (Wnd* w = Find(h)) w->firstVisible = first;
}

// selEnd is the caret and selStart the other end of the selection; equal values mean no selection.
// firstVisible is the index of the leftmost character drawn, which WM_PAINT uses to cut the text.
LRESULT EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CHAR: {
      {
        std::lock_guard lk(Lock());
        Wnd* w = Find(h);
        if (!w) return 0;
        // Typing works at the end of the text: 8, the backspace, removes the last character, codes
        // from 32 are appended, and other control codes leave the text alone.
        if (wp == 8) {
          if (!w->text.empty()) w->text.pop_back();
        } else if (wp >= 32) {
          w->text.push_back(static_cast<char16_t>(wp));
        }
        w->selStart = w->selEnd = static_cast<int>(w->text.size());
      }
      ScrollCaretIntoView(h);
      InvalidateRect(h, nullptr, TRUE);
      // Comes after the text and caret are stored and the lock is released, so the parent's
      // handler can read the new text.
      NotifyParent(h, EN_CHANGE);
      return 0;
    }
    case WM_SETTEXT: {
      // The default handling stores the text first; only then are the caret and the scroll
      // position reset to the start, as the old values belong to the old text.
      const LRESULT r = DefWindowProcW(h, msg, wp, lp);
      std::lock_guard lk(Lock());
      if (Wnd* w = Find(h)) w->selStart = w->selEnd = w->firstVisible = 0;
      return r;
    }
    case EM_SETSEL: {
      std::lock_guard lk(Lock());
      Wnd* w = Find(h);
      if (!w) return 0;
      const int length = static_cast<int>(w->text.size());
      // A negative position or one past the end means the end. With five characters, 0 and -1
      // select everything, from 0 to 5.
      const auto clamp = [length](int v) { return v < 0 || v > length ? length : v; };
      const int start = static_cast<int>(wp), end = static_cast<int>(lp);
      // Must be set before selStart, which copies it when the start is -1.
      w->selEnd = clamp(end);
      // A start of -1 keeps no selection: only the caret moves.
      w->selStart = start == -1 ? w->selEnd : clamp(start);
      return 0;
    }
    case EM_GETSEL: {
      std::lock_guard lk(Lock());
      Wnd* w = Find(h);
      if (!w) return 0;
      // The selection may have been set backwards: EM_SETSEL with 4 and 1 is reported as 1 and 4.
      const int start = std::min(w->selStart, w->selEnd), end = std::max(w->selStart, w->selEnd);
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(start);
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(end);
      // The result has only 16 bits for each position, so for longer texts the values written
      // through the pointers are the ones to use.
      return MAKELRESULT(start, end);
    }
    case EM_SCROLLCARET:
      ScrollCaretIntoView(h);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    // The edit draws a single line, so the answer is a character index, not a line number.
    case EM_GETFIRSTVISIBLELINE: {
      std::lock_guard lk(Lock());
      Wnd* w = Find(h);
      return w ? w->firstVisible : 0;
    }
    case WM_PAINT: {
      int first = 0;
      {
        std::lock_guard lk(Lock());
        if (Wnd* w = Find(h)) first = w->firstVisible;
      }
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(h, &ps);
      RECT rc;
      GetClientRect(h, &rc);
      HBRUSH br = CtlColor(h, hdc, WM_CTLCOLOREDIT);
      FillRect(hdc, &rc, br ? br : GetSysColorBrush(COLOR_WINDOW));
      rc.left += kEditMargin;
      std::u16string text = TextOf(h);
      // The text is read under a later lock than first and may be shorter by now; the clamp keeps
      // erase within it.
      text.erase(0, std::min<std::size_t>(static_cast<std::size_t>(first), text.size()));
      DrawTextW(hdc, text.c_str(), -1, &rc, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      EndPaint(h, &ps);
      return 0;
    }
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// Holds the lock while reading or changing the bar's state, and releases it before painting or
// passing the message on to DefWindowProcW.
LRESULT ProgressProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  std::unique_lock lk(Lock());
  Wnd* w = Find(h);
  if (!w) return 0;
  switch (msg) {
    case PBM_SETRANGE: {
      LRESULT old = MAKELRESULT(w->rangeLo, w->rangeHi);
      // The casts bring back the sign of each 16-bit half: a low word of 0xFFF6 becomes -10.
      w->rangeLo = static_cast<SHORT>(LOWORD(lp));
      w->rangeHi = static_cast<SHORT>(HIWORD(lp));
      return old;
    }
    case PBM_SETPOS: return std::exchange(w->pos, static_cast<int>(wp));
    case PBM_GETPOS: return w->pos;
    case PBM_DELTAPOS: return std::exchange(w->pos, w->pos + static_cast<int>(wp));
    case PBM_SETSTEP: return std::exchange(w->step, static_cast<int>(wp));
    case PBM_STEPIT: {
      int old = w->pos;
      w->pos += w->step;
      // Carries the overshoot past the start of the range: in 0 to 100 with step 30, position 90
      // goes to 120 and ends at 20.
      if (w->pos > w->rangeHi) w->pos = w->rangeLo + (w->pos - w->rangeHi);
      return old;
    }
    case WM_PAINT: {
      int lo = w->rangeLo, hi = w->rangeHi, pos = w->pos;
      lk.unlock();
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(h, &ps);
      RECT rc;
      GetClientRect(h, &rc);
      FillRect(hdc, &rc, GetSysColorBrush(COLOR_BTNFACE));
      if (hi > lo) {
        RECT bar = rc;
        // Multiplies before dividing to keep the fraction: position 50 of 0 to 200 in a width of
        // 300 gives 75. The test for hi > lo rules out a division by zero, and the clamp keeps the
        // bar inside the control.
        bar.right = rc.left + (rc.right - rc.left) * (std::clamp(pos, lo, hi) - lo) / (hi - lo);
        FillRect(hdc, &bar, GetSysColorBrush(COLOR_HIGHLIGHT));
      }
      EndPaint(h, &ps);
      return 0;
    }
  }
  lk.unlock();
  return DefWindowProcW(h, msg, wp, lp);
}

LRESULT DialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      // Closing becomes a Cancel command, so both take one route; DefWindowProcW would destroy the
      // window instead.
      SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      return 0;
    case WM_ERASEBKGND: {
      auto hdc = reinterpret_cast<HDC>(wp);
      // The dialog asks itself for the brush, so a handler for WM_CTLCOLORDLG can change the
      // background; DefWindowProcW otherwise answers with the button face colour.
      HBRUSH br = reinterpret_cast<HBRUSH>(SendMessageW(h, WM_CTLCOLORDLG, wp, reinterpret_cast<LPARAM>(h)));
      RECT rc;
      GetClientRect(h, &rc);
      FillRect(hdc, &rc, br ? br : GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

namespace win32ui::detail {
// Names are compared exactly, including case. An unknown class gets DefWindowProcW, so the result
// for it is still callable.
WNDPROC ClassProc(const std::u16string& cls) {
  if (cls == u"Button") return ButtonProc;
  if (cls == u"Static" || cls == u"msctls_trackbar32") return StaticProc;
  if (cls == u"Edit") return EditProc;
  if (cls == u"RichEdit20W") return RichEditClassProc();
  if (cls == u"msctls_progress32") return ProgressProc;
  if (cls == u"#32770") return DialogProc;
  return DefWindowProcW;
}
void CreationHook(HWND h) {
  if (std::function<void(HWND)>* next = t_hook.Find(); next && *next) {
    // The slot is emptied before the hook runs, so windows the hook creates do not trigger it
    // again, and a new hook it installs is not wiped afterwards.
    auto hook = std::move(*next);
    *next = nullptr;
    hook(h);
  }
}
}  // namespace win32ui::detail

// A second call before any window is created replaces the first hook.
void win32ui::HookNextCreate(std::function<void(HWND)> hook) { *t_hook = std::move(hook); }

HBRUSH GetSysColorBrush(int index) {
  // Brushes are made on first use and then shared by index, so callers must not delete them. The
  // map is never destroyed, which keeps it usable during exit.
  static auto& brushes = *new locking::Guarded<std::map<int, HBRUSH>>;
  const auto locked = brushes.lock();
  auto& b = (*locked)[index];
  if (!b) b = CreateSolidBrush(GetSysColor(index));
  return b;
}

LRESULT DefWindowProcW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETTEXT: {
      {
        std::lock_guard lk(Lock());
        Wnd* w = Find(h);
        if (!w) return FALSE;
        w->text = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
        // Wakes whoever waits on Changed() for a new text.
        Changed().notify_all();
      }
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case WM_GETTEXT: {
      std::lock_guard lk(Lock());
      Wnd* w = Find(h);
      auto* buf = reinterpret_cast<LPWSTR>(lp);
      int max = static_cast<int>(wp);
      if (!w || !buf || max <= 0) return 0;
      // The buffer size includes the terminator: "Hello" with a size of 4 copies "Hel" and returns
      // 3.
      int n = std::min<int>(static_cast<int>(w->text.size()), max - 1);
      std::copy_n(w->text.begin(), n, buf);
      buf[n] = 0;
      return n;
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lk(Lock());
      Wnd* w = Find(h);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETFONT: {
      {
        std::lock_guard lk(Lock());
        if (Wnd* w = Find(h)) w->font = reinterpret_cast<HFONT>(wp);
      }
      if (lp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard lk(Lock());
      Wnd* w = Find(h);
      return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_NCHITTEST: return HTCLIENT;
    case WM_NCCREATE: return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_CLOSE: DestroyWindow(h); return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are used by the system, so they are masked off: 0xF063
      // still counts as SC_CLOSE (0xF060).
      if ((wp & 0xFFF0) == SC_CLOSE) SendMessageW(h, WM_CLOSE, 0, 0);
      if ((wp & 0xFFF0) == SC_MINIMIZE) ShowWindow(h, SW_MINIMIZE);
      if ((wp & 0xFFF0) == SC_RESTORE) ShowWindow(h, SW_RESTORE);
      return 0;
    // These answers are what CtlColor receives when the parent leaves the colour messages to the
    // default handling.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLOREDIT: return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_GETMINMAXINFO: {
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
      mmi->ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXSCREEN) + 12, GetSystemMetrics(SM_CYSCREEN) + 12};
      mmi->ptMinTrackSize = POINT{112, 27};
      return 0;
    }
    case WM_SETICON: return 0;
  }
  return 0;
}
