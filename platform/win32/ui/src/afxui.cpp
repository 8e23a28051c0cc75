// The class library's window layer.
#include "win32ui/afxui.h"

#include <future>
#include <list>
#include <system_error>

#include "internal.h"
#include "locking/guarded.h"
#include "win32core/carried.h"
#include "win32core/threadslot.h"
#include "win32ui/stop.h"

using namespace win32ui;

namespace {
using TempWnds = locking::Guarded<std::map<HWND, std::unique_ptr<CWnd>>>;
TempWnds& g_tempWnds = *new TempWnds;
locking::Guarded<ResourceSource> g_res;
locking::Guarded<std::list<std::thread>> g_threads;  // started by AfxBeginThread, not joined yet
thread_local CWinThread* t_thread = nullptr;
CWinApp* g_app = nullptr;
constexpr UINT kCtlColorKey = 0x0019;  // one map key for every WM_CTLCOLOR* message

HFONT DialogFont() {
  static HFONT f = [] {
    LOGFONTW lf = GlobalUiFont(0);
    return CreateFontIndirectW(&lf);
  }();
  return f;
}
}  // namespace

namespace win32ui::detail {
std::map<HGDIOBJ, std::unique_ptr<CGdiObject>>& TempGdiMap() {
  // The wrappers own nothing: they let go of their handles when the thread ends.
  struct Temp {
    std::map<HGDIOBJ, std::unique_ptr<CGdiObject>> map;
    ~Temp() {
      for (auto& kv : map) kv.second->Detach();
    }
  };
  static win32::ThreadSlot<Temp> temp;
  return temp->map;
}
}  // namespace win32ui::detail

// ===================================================================== GDI
BOOL CBrush::CreatePatternBrush(CBitmap* bmp) { return Attach(::CreatePatternBrush(*bmp)); }
BOOL CBitmap::LoadBitmap(UINT id) { return Attach(::LoadBitmapW(nullptr, MAKEINTRESOURCEW(id))); }
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int cx, int cy) {
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, cx, cy));
}

CDC::~CDC() {
  if (m_owned && m_hDC) ::DeleteDC(m_hDC);
}
CDC* CDC::FromHandle(HDC h) {
  if (!h) return nullptr;
  static win32::ThreadSlot<std::map<HDC, std::unique_ptr<CDC>>> temps;
  std::map<HDC, std::unique_ptr<CDC>>& temp = *temps;
  if (temp.size() > 256)  // wrappers of DCs that are gone
    std::erase_if(temp, [](auto& kv) {
      if (::IsDeviceContext(kv.first)) return false;
      kv.second->Detach();
      return true;
    });
  auto& slot = temp[h];
  if (!slot) slot = std::make_unique<CDC>();
  slot->m_hDC = h;
  return slot.get();
}
BOOL CDC::CreateCompatibleDC(CDC* dc) {
  m_hDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
  m_owned = true;
  return m_hDC != nullptr;
}
BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  m_owned = false;
  return ::DeleteDC(Detach());
}
CGdiObject* CDC::SelectStockObject(int index) {
  return CGdiObject::FromHandleT<CGdiObject>(::SelectObject(m_hDC, ::GetStockObject(index)));
}
void CDC::FillSolidRect(LPCRECT r, COLORREF c) {
  const OwnedGdiObject<HBRUSH> b(::CreateSolidBrush(c));
  ::FillRect(m_hDC, r, b.get());
}
CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }
CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  m_hDC = nullptr;
}
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::GetDC(m_hWnd); }
CClientDC::~CClientDC() {
  ::ReleaseDC(m_hWnd, m_hDC);
  m_hDC = nullptr;
}

// ================================================================== CWnd
const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

CWnd::CWnd() = default;
CWnd::~CWnd() {
  // No message may reach the half-destroyed object: drop the map and the
  // window procedure first, then destroy a window that is still there.
  m_messageMap.clear();
  if (m_hWnd && ::GetWindowUserData(m_hWnd) == this) {
    HWND h = Detach();
    DWORD tid = ::GetWindowThreadProcessId(h, nullptr);
    // The destruction sends its children their last messages, whose
    // handlers may throw (no memory): nothing here can take that back.
    if (tid == ::GetCurrentThreadId()) win32::CarryExceptionOf([h] { ::DestroyWindow(h); });
  }
}

LRESULT CWnd::CALLBACK_Thunk(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* w = static_cast<CWnd*>(::GetWindowUserData(h));
  if (!w) return ::DefWindowProcW(h, msg, wp, lp);
  MSG saved = w->m_current;
  w->m_current = MSG{h, msg, wp, lp, 0, {}};
  LRESULT r = w->WindowProc(msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    if (::GetWindowUserData(h) == w) {
      ::SetWindowUserData(h, nullptr);
      w->m_hWnd = nullptr;
      w->m_pfnSuper = nullptr;
      w->PostNcDestroy();
    }
    return r;
  }
  w->m_current = saved;
  return r;
}

CWnd* CWnd::FromHandlePermanent(HWND h) { return h ? static_cast<CWnd*>(::GetWindowUserData(h)) : nullptr; }
CWnd* CWnd::FromHandle(HWND h) {
  if (!h) return nullptr;
  if (CWnd* w = FromHandlePermanent(h)) return w;
  const auto temp = g_tempWnds.lock();
  if (temp->size() > 256) std::erase_if(*temp, [](auto& kv) { return !::IsWindow(kv.first); });
  auto& slot = (*temp)[h];
  if (!slot) {
    slot = std::make_unique<CWnd>();
    slot->m_hWnd = h;
  }
  return slot.get();
}
BOOL CWnd::Attach(HWND h) {
  if (!h) return FALSE;
  m_hWnd = h;
  ::SetWindowUserData(h, this);
  return TRUE;
}
HWND CWnd::Detach() {
  HWND h = std::exchange(m_hWnd, nullptr);
  if (h) {
    if (m_pfnSuper) ::SetWindowProc(h, m_pfnSuper);
    if (::GetWindowUserData(h) == this) ::SetWindowUserData(h, nullptr);
  }
  m_pfnSuper = nullptr;
  return h;
}
BOOL CWnd::SubclassWindow(HWND h) {
  if (!Attach(h)) return FALSE;
  PreSubclassWindow();
  m_pfnSuper = ::SetWindowProc(h, CALLBACK_Thunk);
  return TRUE;
}
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  HWND h = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  return h ? SubclassWindow(h) : FALSE;
}
HWND CWnd::UnsubclassWindow() { return Detach(); }

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR cls, LPCWSTR text, DWORD style, const RECT& r, CWnd* parent, UINT id) {
  HookNextCreate([this](HWND h) {
    Attach(h);
    m_pfnSuper = ::SetWindowProc(h, CALLBACK_Thunk);
  });
  HWND h = ::CreateWindowExW(exStyle, cls, text, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             parent ? parent->m_hWnd : nullptr, id);
  if (h && parent) ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(DialogFont()), 0);
  return h != nullptr;
}
BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }
LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  return m_pfnSuper ? m_pfnSuper(m_hWnd, msg, wp, lp) : ::DefWindowProcW(m_hWnd, msg, wp, lp);
}
LRESULT CWnd::Default() { return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam); }

const CWnd::MapEntry* CWnd::FindMessage(UINT msg) const {
  for (auto it = m_messageMap.rbegin(); it != m_messageMap.rend(); ++it)
    if (it->kind == MapEntry::Message && it->msg == msg) return &*it;
  return nullptr;
}

bool CWnd::DispatchCommand(WPARAM wp, LPARAM lp) {
  UINT id = LOWORD(wp);
  WORD code = HIWORD(wp);
  if (auto hctl = reinterpret_cast<HWND>(lp)) {
    if (CWnd* child = FromHandlePermanent(hctl)) {
      for (auto it = child->m_messageMap.rbegin(); it != child->m_messageMap.rend(); ++it)
        if (it->kind == MapEntry::ReflectCommand && it->code == code) {
          auto fn = it->reflectCommand;
          if (fn()) return true;
          break;
        }
    }
  }
  for (auto it = m_messageMap.rbegin(); it != m_messageMap.rend(); ++it)
    if (it->kind == MapEntry::Command && it->code == code && id >= it->first && id <= it->last) {
      auto fn = it->handler;
      fn(id, 0);
      return true;
    }
  return false;
}

bool CWnd::ReflectCtlColor(HDC hdc, UINT kind, HBRUSH* out) {
  for (auto it = m_messageMap.rbegin(); it != m_messageMap.rend(); ++it)
    if (it->kind == MapEntry::ReflectCtlColor) {
      auto fn = it->reflectCtlColor;
      *out = fn(CDC::FromHandle(hdc), kind);
      return true;
    }
  return false;
}

HBRUSH CWnd::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  HBRUSH br = nullptr;
  if (CWnd* child = wnd ? FromHandlePermanent(wnd->m_hWnd) : nullptr)
    if (child->ReflectCtlColor(dc->m_hDC, kind, &br)) return br;
  return reinterpret_cast<HBRUSH>(Default());
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

LRESULT CWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND) {
    if (DispatchCommand(wp, lp)) return 0;
    // A command (not a control's notification) that a dialog does not handle
    // goes on to the application, as the class library routes it.
    if (!lp && dynamic_cast<CDialog*>(this))
      if (CWinApp* app = AfxGetApp(); app && app->OnCmdMsg(LOWORD(wp))) return 0;
  } else if (msg == WM_DRAWITEM) {
    auto* dis = reinterpret_cast<LPDRAWITEMSTRUCT>(lp);
    if (CWnd* child = dis ? FromHandlePermanent(dis->hwndItem) : nullptr) {
      LRESULT r = 0;
      if (child->OnChildNotify(msg, wp, lp, &r)) return r;
    }
  } else if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) {
    if (const MapEntry* e = FindMessage(kCtlColorKey)) {
      auto fn = e->handler;
      return fn(wp, lp);
    }
    CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wp));
    return reinterpret_cast<LRESULT>(OnCtlColor(dc, FromHandle(reinterpret_cast<HWND>(lp)), msg - WM_CTLCOLORMSGBOX));
  }
  if (const MapEntry* e = FindMessage(msg)) {
    auto fn = e->handler;
    return fn(wp, lp);
  }
  return DefWindowProc(msg, wp, lp);
}

void CWnd::GetWindowText(CString& s) const {
  int n = ::GetWindowTextLengthW(m_hWnd);
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  int got = ::GetWindowTextW(m_hWnd, buf.data(), n + 1);
  buf.resize(static_cast<size_t>(std::max(got, 0)));
  s = CString(buf);
}
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  DWORD s = GetStyle(), n = (s & ~remove) | add;
  if (s == n) return FALSE;
  ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(n));
  if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER);
  return TRUE;
}
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
  DWORD s = GetExStyle(), n = (s & ~remove) | add;
  if (s == n) return FALSE;
  ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(n));
  if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER);
  return TRUE;
}
void CWnd::ScreenToClient(LPRECT r) const {
  POINT a{r->left, r->top}, b{r->right, r->bottom};
  ::ScreenToClient(m_hWnd, &a);
  ::ScreenToClient(m_hWnd, &b);
  *r = RECT{a.x, a.y, b.x, b.y};
}
void CWnd::ClientToScreen(LPRECT r) const {
  POINT a{r->left, r->top}, b{r->right, r->bottom};
  ::ClientToScreen(m_hWnd, &a);
  ::ClientToScreen(m_hWnd, &b);
  *r = RECT{a.x, a.y, b.x, b.y};
}
BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
  return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
}
void CWnd::CenterWindow(CWnd* alternateOwner) {
  CRect me;
  GetWindowRect(&me);
  CRect area(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  DWORD style = GetStyle();
  if (style & WS_CHILD) {
    ::GetClientRect(::GetParent(m_hWnd), &area);
    CRect pr;
    ::GetWindowRect(::GetParent(m_hWnd), &pr);
    me.OffsetRect(-pr.left, -pr.top);
  } else {
    HWND center = alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    if (center && ::IsWindowVisible(center)) ::GetWindowRect(center, &area);
  }
  int x = area.left + (area.Width() - me.Width()) / 2, y = area.top + (area.Height() - me.Height()) / 2;
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- message map
void CWnd::MapMessage(UINT msg, Handler h) {
  MapEntry e{MapEntry::Message};
  e.msg = msg;
  e.handler = std::move(h);
  m_messageMap.push_back(std::move(e));
}
void CWnd::MapCommand(UINT id, std::function<void()> h, WORD code) {
  MapEntry e{MapEntry::Command};
  e.first = e.last = id;
  e.code = code;
  e.handler = [h = std::move(h)](WPARAM, LPARAM) -> LRESULT {
    h();
    return 0;
  };
  m_messageMap.push_back(std::move(e));
}
void CWnd::MapCommandRange(UINT first, UINT last, std::function<void(UINT)> h, WORD code) {
  MapEntry e{MapEntry::Command};
  e.first = first;
  e.last = last;
  e.code = code;
  e.handler = [h = std::move(h)](WPARAM id, LPARAM) -> LRESULT {
    h(static_cast<UINT>(id));
    return 0;
  };
  m_messageMap.push_back(std::move(e));
}
void CWnd::MapReflectedCommand(WORD code, std::function<BOOL()> h) {
  MapEntry e{MapEntry::ReflectCommand};
  e.code = code;
  e.reflectCommand = std::move(h);
  m_messageMap.push_back(std::move(e));
}
void CWnd::MapReflectedCtlColor(std::function<HBRUSH(CDC*, UINT)> h) {
  MapEntry e{MapEntry::ReflectCtlColor};
  e.reflectCtlColor = std::move(h);
  m_messageMap.push_back(std::move(e));
}
void CWnd::MapPaint(std::function<void()> h) {
  MapMessage(WM_PAINT, [h = std::move(h)](WPARAM, LPARAM) -> LRESULT {
    h();
    return 0;
  });
}
void CWnd::MapEraseBkgnd(std::function<BOOL(CDC*)> h) {
  MapMessage(WM_ERASEBKGND, [h = std::move(h)](WPARAM wp, LPARAM) -> LRESULT {
    return h(CDC::FromHandle(reinterpret_cast<HDC>(wp)));
  });
}
void CWnd::MapCtlColor(std::function<HBRUSH(CDC*, CWnd*, UINT)> h) {
  MapMessage(kCtlColorKey, [this, h = std::move(h)](WPARAM wp, LPARAM lp) -> LRESULT {
    UINT kind = m_current.message - WM_CTLCOLORMSGBOX;
    return reinterpret_cast<LRESULT>(
        h(CDC::FromHandle(reinterpret_cast<HDC>(wp)), FromHandle(reinterpret_cast<HWND>(lp)), kind));
  });
}
void CWnd::MapTimer(std::function<void(UINT_PTR)> h) {
  MapMessage(WM_TIMER, [h = std::move(h)](WPARAM wp, LPARAM) -> LRESULT {
    h(wp);
    return 0;
  });
}
void CWnd::MapSize(std::function<void(UINT, int, int)> h) {
  MapMessage(WM_SIZE, [h = std::move(h)](WPARAM wp, LPARAM lp) -> LRESULT {
    h(static_cast<UINT>(wp), static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp)));
    return 0;
  });
}
void CWnd::MapMove(std::function<void(int, int)> h) {
  MapMessage(WM_MOVE, [h = std::move(h)](WPARAM, LPARAM lp) -> LRESULT {
    h(static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp)));
    return 0;
  });
}
void CWnd::MapNcHitTest(std::function<LRESULT(CPoint)> h) {
  MapMessage(WM_NCHITTEST, [h = std::move(h)](WPARAM, LPARAM lp) -> LRESULT {
    return h(CPoint(static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp))));
  });
}
void CWnd::MapSysCommand(std::function<void(UINT, LPARAM)> h) {
  MapMessage(WM_SYSCOMMAND, [h = std::move(h)](WPARAM wp, LPARAM lp) -> LRESULT {
    h(static_cast<UINT>(wp), lp);
    return 0;
  });
}
void CWnd::MapMouse(UINT msg, std::function<void(UINT, CPoint)> h) {
  MapMessage(msg, [h = std::move(h)](WPARAM wp, LPARAM lp) -> LRESULT {
    h(static_cast<UINT>(wp), CPoint(static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp))));
    return 0;
  });
}
void CWnd::MapSetCursor(std::function<BOOL(CWnd*, UINT, UINT)> h) {
  MapMessage(WM_SETCURSOR, [h = std::move(h)](WPARAM wp, LPARAM lp) -> LRESULT {
    return h(FromHandle(reinterpret_cast<HWND>(wp)), LOWORD(lp), HIWORD(lp));
  });
}
void CWnd::MapDestroy(std::function<void()> h) {
  MapMessage(WM_DESTROY, [h = std::move(h)](WPARAM, LPARAM) -> LRESULT {
    h();
    return 0;
  });
}

BOOL WalkPreTranslateTree(HWND top, MSG* msg) {
  for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
    if (CWnd* w = CWnd::FromHandlePermanent(h); w && w->PreTranslateMessage(msg)) return TRUE;
    if (h == top) break;
  }
  return FALSE;
}

// ================================================================ dialogs
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (control.m_hWnd) return;
  control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}
void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND h = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
  if (!h) return;
  if (dx->m_bSaveAndValidate) CWnd::FromHandle(h)->GetWindowText(value);
  else ::SetWindowTextW(h, value);
}
void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND h = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
  if (!h) return;
  if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessageW(h, BM_GETCHECK, 0, 0));
  else ::SendMessageW(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

CDialog::CDialog() {
  MapMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) -> LRESULT { return OnInitDialog(); });
  MapCommand(IDOK, [this] { OnOK(); });
  MapCommand(IDCANCEL, [this] { OnCancel(); });
}
CDialog::CDialog(UINT templateId, CWnd* parent) : CDialog() {
  m_nIDHelp = templateId;
  m_pParentWnd = parent;
}
CDialog::CDialog(LPCWSTR templateName, CWnd* parent) : CDialog() {
  m_nIDHelp = IS_INTRESOURCE(templateName) ? static_cast<UINT>(reinterpret_cast<ULONG_PTR>(templateName)) : 0;
  m_pParentWnd = parent;
}

BOOL CDialog::CreateFromTemplate(HWND owner) {
  DialogTemplateData t;
  if (m_pTemplate) t = *m_pTemplate;
  else if (!LoadDialogTemplate(m_nIDHelp, t)) return FALSE;
  RECT o{0, 0, 0, 0};
  if (owner) ::GetWindowRect(owner, &o);
  HookNextCreate([this](HWND h) {
    Attach(h);
    m_pfnSuper = ::SetWindowProc(h, CALLBACK_Thunk);
  });
  HWND h = ::CreateWindowExW(t.exStyle, u"#32770", t.caption.c_str(), t.style & ~(WS_VISIBLE | WS_CHILD),
                             o.left + t.x, o.top + t.y, t.cx, t.cy, owner, 0);
  if (!h) return FALSE;
  SetWindowTemplateId(h, m_nIDHelp);
  ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(DialogFont()), 0);
  for (const auto& item : t.items) {
    HWND c = ::CreateWindowExW(0, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD,
                               item.rect.left, item.rect.top, item.rect.right - item.rect.left,
                               item.rect.bottom - item.rect.top, h, item.id);
    if (c) ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(DialogFont()), 0);
  }
  ::SendMessageW(h, WM_INITDIALOG, 0, 0);
  if ((t.style & WS_VISIBLE) && m_hWnd && !m_bEnded) ::ShowWindow(h, SW_SHOW);
  return TRUE;
}

INT_PTR CDialog::DoModal() {
  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  if (!owner)
    if (CWnd* main = AfxGetMainWnd()) owner = main->m_hWnd;
  while (owner && (::GetWindowLongW(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
  bool reenable = owner && ::IsWindowEnabled(owner);
  if (reenable) ::EnableWindow(owner, FALSE);
  m_bEnded = false;
  m_nModalResult = -1;
  m_bInModal = true;
  if (!CreateFromTemplate(owner)) {
    m_bInModal = false;
    if (reenable) ::EnableWindow(owner, TRUE);
    return -1;
  }
  struct ModalLoop {
    HWND dlg;
    explicit ModalLoop(HWND h) : dlg(h) { win32ui::detail::EnterModalLoop(dlg); }
    ~ModalLoop() { win32ui::detail::LeaveModalLoop(dlg); }
  } loop(m_hWnd);
  if (!m_bEnded && m_hWnd) ::ShowWindow(m_hWnd, SW_SHOW);
  while (!m_bEnded && m_hWnd) {
    // A stop asked of the process ends a dialog that waits for a user as
    // cancelled, without its handlers (nothing more is asked of a user who
    // is gone); one that waits for work of its own ends with that work.
    if (m_bEndedByStop && win32ui::StopSignal()) {
      m_nModalResult = IDCANCEL;
      break;
    }
    MSG m;
    if (!::GetMessageW(&m, nullptr, 0, 0)) {
      ::PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (!m.hwnd) {
      if (t_thread) t_thread->PreTranslateMessage(&m);
      continue;
    }
    if (!WalkPreTranslateTree(m_hWnd, &m)) ::DispatchMessageW(&m);
  }
  if (reenable) ::EnableWindow(owner, TRUE);
  if (m_hWnd) {
    ::ShowWindow(m_hWnd, SW_HIDE);
    ::DestroyWindow(m_hWnd);
  }
  m_bInModal = false;
  return m_nModalResult;
}
BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_nIDHelp = templateId;
  m_pParentWnd = parent;
  return CreateFromTemplate(parent ? parent->m_hWnd : nullptr);
}
void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  m_bEnded = true;
  if (m_hWnd) {
    // Hidden at once, as Windows does: a handler that ends its dialog and
    // then opens the next one in a modal loop of its own must not leave the
    // ended one showing (and taken for the page that waits) behind it.
    ::ShowWindow(m_hWnd, SW_HIDE);
    if (m_bInModal) ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
  }
}
BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}
void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}
void CDialog::OnCancel() { EndDialog(IDCANCEL); }
BOOL CDialog::UpdateData(BOOL save) {
  CDataExchange dx(this, save);
  DoDataExchange(&dx);
  return TRUE;
}
BOOL CDialog::PreTranslateMessage(MSG* msg) {
  // The dialog keys: Enter is OK and Esc is Cancel.
  if (msg->message != WM_KEYDOWN || (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd))) return FALSE;
  if (msg->wParam == VK_RETURN) {
    SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
  }
  if (msg->wParam == VK_ESCAPE) {
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return TRUE;
  }
  return FALSE;
}

// =============================================================== controls
CButton::CButton() = default;
void CButton::SetButtonStyle(UINT style, BOOL redraw) {
  DWORD s = GetStyle();
  ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>((s & ~BS_TYPEMASK) | (style & BS_TYPEMASK)));
  if (redraw) Invalidate();
}
BOOL CButton::OnChildNotify(UINT msg, WPARAM, LPARAM lp, LRESULT* result) {
  if (msg != WM_DRAWITEM) return FALSE;
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
  *result = TRUE;
  return TRUE;
}
BOOL CStatic::OnChildNotify(UINT msg, WPARAM, LPARAM lp, LRESULT* result) {
  if (msg != WM_DRAWITEM) return FALSE;
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
  *result = TRUE;
  return TRUE;
}
BOOL CBitmapButton::LoadBitmaps(UINT normal, UINT selected, UINT focus, UINT disabled) {
  m_bitmap.DeleteObject();
  m_bitmapSel.DeleteObject();
  m_bitmapFocus.DeleteObject();
  m_bitmapDisabled.DeleteObject();
  if (!m_bitmap.LoadBitmap(normal)) return FALSE;
  BOOL all = TRUE;
  if (selected && !m_bitmapSel.LoadBitmap(selected)) all = FALSE;
  if (focus && !m_bitmapFocus.LoadBitmap(focus)) all = FALSE;
  if (disabled && !m_bitmapDisabled.LoadBitmap(disabled)) all = FALSE;
  return all;
}

// ================================================================ threads
void CWinThread::MapThreadMessage(UINT msg, std::function<void(WPARAM, LPARAM)> h) { m_threadMap[msg] = std::move(h); }
BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  if (!msg->hwnd) {
    auto it = m_threadMap.find(msg->message);
    if (it != m_threadMap.end()) {
      auto fn = it->second;
      fn(msg->wParam, msg->lParam);
    }
    return TRUE;
  }
  return WalkPreTranslateTree(nullptr, msg);
}
int CWinThread::Run() {
  MSG m;
  while (::GetMessageW(&m, nullptr, 0, 0))
    if (!PreTranslateMessage(&m)) ::DispatchMessageW(&m);
  m_nExitCode = static_cast<int>(m.wParam);
  return ExitInstance();
}
BOOL CWinThread::CreateThread() {
  // The thread's place among those JoinUiThreads waits for is made with it,
  // before it runs: once it runs, nothing is left to fail.
  std::list<std::thread> made;
  try {
    std::promise<bool> ready;  // whether the thread's start made its message queue
    auto started = ready.get_future();
    made.emplace_back([this, &ready] {
      // Nothing leaves the thread, which no one would catch it on. Its
      // start that fails (no memory for its message queue) is its
      // creator's to tell, as a thread the system gave none for; an
      // exception once it runs goes to the program's guard.
      try {
        t_thread = this;
        EnsureMessageQueue();
        m_nThreadID = ::GetCurrentThreadId();
      } catch (...) {
        t_thread = nullptr;
        ready.set_value(false);
        return;
      }
      ready.set_value(true);
      try {
        if (InitInstance()) Run();
        else ExitInstance();
      } catch (...) {
        win32::CarryException(std::current_exception());
      }
      t_thread = nullptr;
      if (m_bAutoDelete) delete this;
    });
    if (!started.get()) {
      made.front().join();
      made.clear();
    }
  } catch (const std::bad_alloc&) {
    // No memory for the thread's state or its place (or the system gives
    // no thread, a limit on threads reached): the caller is told, as
    // Windows tells it, and its own failure path runs, instead of the
    // process ending.
  } catch (const std::system_error&) {
  }
  if (made.empty()) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  const auto threads = g_threads.lock();
  threads->splice(threads->end(), made);
  return TRUE;
}
CWinThread* AfxBeginThread(CRuntimeClass* cls, int, UINT, DWORD, void*) {
  CObject* o = cls ? cls->CreateObject() : nullptr;
  auto* t = dynamic_cast<CWinThread*>(o);
  if (!t) {
    delete o;
    return nullptr;
  }
  if (!t->CreateThread()) {
    delete t;
    return nullptr;
  }
  return t;
}
CWinApp::CWinApp() {
  g_app = this;
  t_thread = this;
}
CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
  if (t_thread == this) t_thread = nullptr;
}
CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() {
  if (t_thread && t_thread->m_pMainWnd) return t_thread->m_pMainWnd;
  return g_app ? g_app->m_pMainWnd : nullptr;
}

// ============================================================== resources
void win32ui::SetResourceSource(ResourceSource src) {
  *g_res.lock() = std::move(src);
}
namespace win32ui::detail {
bool ModuleBytes(UINT id, const std::u16string& type, std::vector<std::uint8_t>& out);
bool ModuleDialog(UINT id, DialogTemplateData& out);
}  // namespace win32ui::detail
bool win32ui::LoadResourceBytes(UINT id, const std::u16string& type, std::vector<std::uint8_t>& out) {
  // The source itself runs without the lock held.
  const auto fn = g_res.lock()->bytes;
  return fn ? fn(id, type, out) : detail::ModuleBytes(id, type, out);
}
bool win32ui::LoadDialogTemplate(UINT id, DialogTemplateData& out) {
  const auto fn = g_res.lock()->dialog;
  return fn ? fn(id, out) : detail::ModuleDialog(id, out);
}

namespace {
UINT IdOf(LPCWSTR name) {
  return IS_INTRESOURCE(name) ? static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)) : 0;
}
HBITMAP BitmapFromBytes(const std::vector<std::uint8_t>& b) {
  bool fileHeader = b.size() >= 2 && b[0] == 'B' && b[1] == 'M';
  return DecodeBmp(b.data(), b.size(), fileHeader);
}
// A picture of an icon or cursor resource: PNG, BMP, or the first image of an
// ICO file.
bool PicturePixels(const std::vector<std::uint8_t>& b, Pixels& px) {
  if (DecodePng(b.data(), b.size(), px)) return true;
  if (b.size() >= 22 && b[0] == 0 && b[1] == 0 && (b[2] == 1 || b[2] == 2)) {
    std::uint32_t size = b[14] | (b[15] << 8) | (b[16] << 16) | (static_cast<std::uint32_t>(b[17]) << 24);
    std::uint32_t off = b[18] | (b[19] << 8) | (b[20] << 16) | (static_cast<std::uint32_t>(b[21]) << 24);
    if (off < b.size() && size <= b.size() - off) {
      std::vector<std::uint8_t> img(b.begin() + off, b.begin() + off + size);
      if (DecodePng(img.data(), img.size(), px)) return true;
    }
    return false;
  }
  if (const OwnedGdiObject<HBITMAP> bmp(BitmapFromBytes(b)); bmp) {
    px = BitmapPixels(bmp.get());
    return true;
  }
  return false;
}
Pixels Scaled(const Pixels& src, int cx, int cy) {
  if (cx <= 0 || cy <= 0 || (cx == src.cx && cy == src.cy)) return src;
  Pixels out;
  out.cx = cx;
  out.cy = cy;
  out.argb.resize(static_cast<size_t>(cx) * cy);
  for (int y = 0; y < cy; ++y)
    for (int x = 0; x < cx; ++x) out.argb[static_cast<size_t>(y) * cx + x] = src.At(x * src.cx / cx, y * src.cy / cy);
  return out;
}
}  // namespace

HBITMAP LoadBitmapW(HINSTANCE, LPCWSTR name) {
  std::vector<std::uint8_t> b;
  if (!LoadResourceBytes(IdOf(name), u"BITMAP", b)) return nullptr;
  return BitmapFromBytes(b);
}
HANDLE LoadImageW(HINSTANCE inst, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (type == IMAGE_BITMAP) return LoadBitmapW(inst, name);
  std::vector<std::uint8_t> b;
  if (!LoadResourceBytes(IdOf(name), type == IMAGE_CURSOR ? u"CURSOR" : u"ICON", b)) return nullptr;
  Pixels px;
  if (!PicturePixels(b, px)) return nullptr;
  if ((flags & LR_DEFAULTSIZE) && cx == 0 && cy == 0) cx = cy = GetSystemMetrics(SM_CXICON);
  return CreateIconFromPixels(Scaled(px, cx, cy));
}
HICON LoadIconW(HINSTANCE inst, LPCWSTR name) {
  return static_cast<HICON>(LoadImageW(inst, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}
HCURSOR LoadCursorW(HINSTANCE inst, LPCWSTR name) {
  if (!inst) {  // a system cursor: only the standard ids (IDC_ARROW to IDC_HELP) exist
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    if (id < 32512 || id > 32651 || (id > 32516 && id < 32640)) return nullptr;
    static HCURSOR hand = [] {
      Pixels px;
      px.cx = px.cy = 1;
      px.argb = {0};
      return reinterpret_cast<HCURSOR>(CreateIconFromPixels(px));
    }();
    return hand;
  }
  return static_cast<HCURSOR>(LoadImageW(inst, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE));
}

LOGFONTW win32ui::GlobalUiFont(int index) {
  LOGFONTW lf{};
  lf.lfHeight = -12;
  lf.lfWeight = FW_NORMAL;
  lf.lfPitchAndFamily = VARIABLE_PITCH;
  std::copy(std::begin(kUiFontFace), std::end(kUiFontFace), lf.lfFaceName);
  switch (index) {
    case 1: lf.lfHeight = -11; break;                                 // tool tip
    case 2: lf.lfWeight = FW_BOLD; break;                             // bold
    case 3: lf.lfWeight = FW_BOLD; break;                             // default GUI bold
    case 4: lf.lfUnderline = TRUE; break;                             // underline
    case 5: lf.lfUnderline = TRUE; break;                             // default GUI underline
    case 6: lf.lfEscapement = lf.lfOrientation = 2700; break;         // vertical
    case 7: lf.lfEscapement = lf.lfOrientation = 2700; lf.lfWeight = FW_BOLD; break;
    case 8: lf.lfHeight = -10; break;                                 // small
    case 9: {                                                         // symbols
      std::u16string sym = u"Marlett";
      std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0');
      std::copy(sym.begin(), sym.end(), lf.lfFaceName);
      break;
    }
  }
  return lf;
}
void win32ui::JoinUiThreads() {
  for (;;) {
    std::list<std::thread> ts;
    {
      ts.swap(*g_threads.lock());
    }
    if (ts.empty()) return;
    for (auto& t : ts) t.join();
  }
}
