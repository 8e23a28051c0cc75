// The class library's window layer over the headless window manager:
// geometry helpers, GDI wrappers, CWnd with per-object message maps,
// dialogs with data exchange and modal loops, the standard controls, and
// user-interface threads.
//
// Message maps: a class adds its entries in its constructor, after its base
// class has added its own; the entry added last wins, so a derived class
// overrides a base handler by mapping the same message again (and may call
// the base's handler function itself).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "win32core/cstring.h"
#include "win32ui/wingdi.h"

// ================================================================ geometry
class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x_, int y_) : POINT{x_, y_} {}
  CPoint(POINT p) : POINT(p) {}  // NOLINT
  bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
};
class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int cx_, int cy_) : SIZE{cx_, cy_} {}
  CSize(SIZE s) : SIZE(s) {}  // NOLINT
  bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
};
class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}  // NOLINT
  CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void SetRect(int l, int t, int r, int b) { *this = CRect(l, t, r, b); }
  void SetRectEmpty() { *this = CRect(); }
  void InflateRect(int dx, int dy) { left -= dx; top -= dy; right += dx; bottom += dy; }
  void InflateRect(int l, int t, int r, int b) { left -= l; top -= t; right += r; bottom += b; }
  void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
  void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
  void OffsetRect(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
  void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
  void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
  operator LPRECT() { return this; }          // NOLINT
  operator LPCRECT() const { return this; }   // NOLINT
  bool operator==(const CRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

class CDWordArray {
 public:
  INT_PTR GetSize() const { return static_cast<INT_PTR>(m_a.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  DWORD GetAt(INT_PTR i) const { return m_a.at(static_cast<size_t>(i)); }
  DWORD operator[](INT_PTR i) const { return GetAt(i); }
  INT_PTR Add(DWORD v) { m_a.push_back(v); return GetSize() - 1; }
  void RemoveAll() { m_a.clear(); }

 private:
  std::vector<DWORD> m_a;
};

// ============================================================ run-time class
class CObject;
struct CRuntimeClass {
  const char* m_lpszClassName;
  CObject* (*m_pfnCreateObject)();
  CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};
#define DECLARE_DYNCREATE(cls)                  \
 public:                                        \
  static CRuntimeClass class##cls;              \
  static CObject* CreateObject##cls();
#define IMPLEMENT_DYNCREATE(cls, base)                                  \
  CObject* cls::CreateObject##cls() { return new cls; }                 \
  CRuntimeClass cls::class##cls = {#cls, &cls::CreateObject##cls};
#define RUNTIME_CLASS(cls) (&cls::class##cls)

class CObject {
 public:
  virtual ~CObject() = default;
};

// ============================================================ GDI wrappers
class CGdiObject : public CObject {
 public:
  CGdiObject() = default;
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  ~CGdiObject() override { DeleteObject(); }
  HGDIOBJ m_hObject = nullptr;
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  BOOL Attach(HGDIOBJ h) {
    if (!h) return FALSE;
    m_hObject = h;
    return TRUE;
  }
  HGDIOBJ Detach() { return std::exchange(m_hObject, nullptr); }
  BOOL DeleteObject() {
    if (!m_hObject) return FALSE;
    return ::DeleteObject(Detach());
  }
  BOOL CreateStockObject(int index) { return Attach(::GetStockObject(index)); }
  // A wrapper of a handle that the caller does not own (kept per thread).
  template <class T>
  static T* FromHandleT(HGDIOBJ h);
};
class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF c) { CreateSolidBrush(c); }
  BOOL CreateSolidBrush(COLORREF c) { return Attach(::CreateSolidBrush(c)); }
  BOOL CreatePatternBrush(class CBitmap* bmp);
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }  // NOLINT
  static CBrush* FromHandle(HBRUSH h) { return FromHandleT<CBrush>(h); }
};
class CPen : public CGdiObject {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF c) { CreatePen(style, width, c); }
  BOOL CreatePen(int style, int width, COLORREF c) { return Attach(::CreatePen(style, width, c)); }
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }  // NOLINT
};
class CFont : public CGdiObject {
 public:
  BOOL CreateFontIndirect(const LOGFONTW* lf) { return Attach(::CreateFontIndirectW(lf)); }
  int GetLogFont(LOGFONTW* lf) const { return ::GetObjectW(m_hObject, sizeof(LOGFONTW), lf); }
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }  // NOLINT
  static CFont* FromHandle(HFONT h) { return FromHandleT<CFont>(h); }
};
class CBitmap : public CGdiObject {
 public:
  BOOL LoadBitmap(UINT id);
  BOOL CreateCompatibleBitmap(class CDC* dc, int cx, int cy);
  int GetBitmap(BITMAP* bm) const { return ::GetObjectW(m_hObject, sizeof(BITMAP), bm); }
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }  // NOLINT
  static CBitmap* FromHandle(HBITMAP h) { return FromHandleT<CBitmap>(h); }
};
class CRgn : public CGdiObject {
 public:
  BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
  BOOL CreateRoundRectRgn(int l, int t, int r, int b, int ew, int eh) {
    return Attach(::CreateRoundRectRgn(l, t, r, b, ew, eh));
  }
  operator HRGN() const { return static_cast<HRGN>(m_hObject); }  // NOLINT
};
class CPalette : public CGdiObject {
 public:
  BOOL CreatePalette(const LOGPALETTE* lp) { return Attach(::CreatePalette(lp)); }
  int GetEntryCount() const { return ::GetPaletteEntries(static_cast<HPALETTE>(m_hObject), 0, 0, nullptr); }
  UINT GetPaletteEntries(UINT start, UINT n, PALETTEENTRY* out) const {
    return static_cast<UINT>(::GetPaletteEntries(static_cast<HPALETTE>(m_hObject), start, n, out));
  }
  operator HPALETTE() const { return static_cast<HPALETTE>(m_hObject); }  // NOLINT
  static CPalette* FromHandle(HPALETTE h) { return FromHandleT<CPalette>(h); }
};

namespace win32ui::detail {
// Per-thread wrappers of handles that belong to someone else.
std::map<HGDIOBJ, std::unique_ptr<CGdiObject>>& TempGdiMap();
}  // namespace win32ui::detail
template <class T>
T* CGdiObject::FromHandleT(HGDIOBJ h) {
  if (!h) return nullptr;
  auto& map = win32ui::detail::TempGdiMap();
  if (map.size() > 256)  // wrappers of handles that are gone
    std::erase_if(map, [](auto& kv) {
      if (::IsGdiObject(kv.first)) return false;
      kv.second->Detach();
      return true;
    });
  auto& slot = map[h];
  if (!slot || !dynamic_cast<T*>(slot.get())) {
    if (slot) slot->Detach();
    slot = std::make_unique<T>();
    slot->m_hObject = h;
  }
  return static_cast<T*>(slot.get());
}

class CWnd;

class CDC : public CObject {
 public:
  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  ~CDC() override;
  HDC m_hDC = nullptr;
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }  // NOLINT
  BOOL Attach(HDC h) {
    m_hDC = h;
    return h != nullptr;
  }
  HDC Detach() { return std::exchange(m_hDC, nullptr); }
  static CDC* FromHandle(HDC h);
  BOOL CreateCompatibleDC(CDC* dc);
  BOOL DeleteDC();
  BOOL IsPrinting() const { return FALSE; }

  CGdiObject* SelectStockObject(int index);
  CFont* SelectObject(CFont* f) { return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, f->m_hObject))); }
  CBrush* SelectObject(CBrush* b) {
    return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, b->m_hObject)));
  }
  CPen* SelectObject(CPen* p) {
    return CGdiObject::FromHandleT<CPen>(::SelectObject(m_hDC, p->m_hObject));
  }
  CBitmap* SelectObject(CBitmap* b) {
    return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, b->m_hObject)));
  }
  CGdiObject* SelectObject(CGdiObject* o) {
    return CGdiObject::FromHandleT<CGdiObject>(::SelectObject(m_hDC, o->m_hObject));
  }
  HGDIOBJ SelectObject(HGDIOBJ h) { return ::SelectObject(m_hDC, h); }
  CPalette* SelectPalette(CPalette* p, BOOL background) {
    return CPalette::FromHandle(::SelectPalette(m_hDC, p ? static_cast<HPALETTE>(*p) : nullptr, background));
  }
  UINT RealizePalette() { return ::RealizePalette(m_hDC); }
  CFont* GetCurrentFont() const {
    return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT)));
  }

  COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
  COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
  int SetBkMode(int m) { return ::SetBkMode(m_hDC, m); }
  int GetBkMode() const { return ::GetBkMode(m_hDC); }
  int SetStretchBltMode(int m) { return ::SetStretchBltMode(m_hDC, m); }
  CPoint SetWindowOrg(int x, int y) {
    POINT old{};
    ::SetWindowOrgEx(m_hDC, x, y, &old);
    return old;
  }
  CPoint SetWindowOrg(POINT p) { return SetWindowOrg(p.x, p.y); }
  int GetClipBox(LPRECT r) const { return ::GetClipBox(m_hDC, r); }
  int GetDeviceCaps(int i) const { return ::GetDeviceCaps(m_hDC, i); }

  void FillRect(LPCRECT r, CBrush* b) { ::FillRect(m_hDC, r, b ? static_cast<HBRUSH>(*b) : nullptr); }
  void FillSolidRect(LPCRECT r, COLORREF c);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF c) {
    RECT r{x, y, x + cx, y + cy};
    FillSolidRect(&r, c);
  }
  BOOL FillRgn(CRgn* rgn, CBrush* b) { return ::FillRgn(m_hDC, *rgn, *b); }
  BOOL Rectangle(LPCRECT r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  BOOL RoundRect(LPCRECT r, POINT e) { return ::RoundRect(m_hDC, r->left, r->top, r->right, r->bottom, e.x, e.y); }
  BOOL RoundRect(int l, int t, int r, int b, int ew, int eh) { return ::RoundRect(m_hDC, l, t, r, b, ew, eh); }
  CPoint MoveTo(int x, int y) {
    POINT old{};
    ::MoveToEx(m_hDC, x, y, &old);
    return old;
  }
  CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
  int DrawText(const CString& s, LPRECT r, UINT fmt) { return ::DrawTextW(m_hDC, s, s.GetLength(), r, fmt); }
  int DrawText(LPCWSTR s, int n, LPRECT r, UINT fmt) { return ::DrawTextW(m_hDC, s, n, r, fmt); }
  BOOL TextOut(int x, int y, const CString& s) { return ::TextOutW(m_hDC, x, y, s, s.GetLength()); }
  CSize GetTextExtent(const CString& s) const {
    SIZE sz{};
    ::GetTextExtentPoint32W(m_hDC, s, s.GetLength(), &sz);
    return sz;
  }
  BOOL GetTextMetrics(TEXTMETRICW* tm) const { return ::GetTextMetricsW(m_hDC, tm); }
  BOOL BitBlt(int x, int y, int cx, int cy, CDC* src, int sx, int sy, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, cx, cy, src->m_hDC, sx, sy, rop);
  }
  BOOL StretchBlt(int x, int y, int cx, int cy, CDC* src, int sx, int sy, int scx, int scy, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, cx, cy, src->m_hDC, sx, sy, scx, scy, rop);
  }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
  BOOL DrawState(CPoint pt, CSize size, HICON icon, UINT flags, HBRUSH brush = nullptr) {
    return ::DrawState(m_hDC, brush, nullptr, reinterpret_cast<LPARAM>(icon), 0, pt.x, pt.y, size.cx, size.cy,
                       flags | DST_ICON);
  }
  BOOL DrawFrameControl(LPRECT r, UINT type, UINT state) { return ::DrawFrameControl(m_hDC, r, type, state); }

 protected:
  bool m_owned = false;  // DeleteDC at destruction
};

class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 private:
  HWND m_hWnd;
};
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 private:
  HWND m_hWnd;
};
using CWindowDC = CClientDC;

// ================================================================= windows
class CDataExchange;

class CCmdTarget : public CObject {};

class CWnd : public CCmdTarget {
 public:
  CWnd();
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }  // NOLINT

  // The object of a window: the attached object, or a wrapper that lives
  // until the window is destroyed.
  static CWnd* FromHandle(HWND h);
  static CWnd* FromHandlePermanent(HWND h);
  BOOL Attach(HWND h);
  HWND Detach();
  BOOL SubclassWindow(HWND h);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  BOOL CreateEx(DWORD exStyle, LPCWSTR cls, LPCWSTR text, DWORD style, const RECT& r, CWnd* parent, UINT id);
  virtual BOOL DestroyWindow();

  virtual void PreSubclassWindow() {}
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
  virtual LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp);
  virtual void PostNcDestroy() {}
  // Control notifications reflected from the parent (WM_DRAWITEM and the
  // like); true when handled, with the result in *result.
  virtual BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
  // Handles the current message the default way.
  LRESULT Default();
  const MSG* GetCurrentMessage() const { return &m_current; }

  // Window operations.
  void SetWindowText(LPCWSTR s) { ::SetWindowTextW(m_hWnd, s); }
  void GetWindowText(CString& s) const;
  CString GetWindowTextString() const {
    CString s;
    GetWindowText(s);
    return s;
  }
  int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL EnableWindow(BOOL e = TRUE) { return ::EnableWindow(m_hWnd, e); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
  void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
  void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
  void ScreenToClient(LPRECT r) const;
  void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
  void ClientToScreen(LPRECT r) const;
  void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, cx, cy, repaint); }
  void MoveWindow(LPCRECT r, BOOL repaint = TRUE) {
    MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
  }
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
  void CenterWindow(CWnd* alternateOwner = nullptr);
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(LPCRECT r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  BOOL RedrawWindow(LPCRECT r = nullptr, void* rgn = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, r, rgn, flags);
  }
  LRESULT SendMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessageW(m_hWnd, m, w, l); }
  BOOL PostMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessageW(m_hWnd, m, w, l); }
  void SetFont(CFont* f, BOOL redraw = TRUE) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(f ? f->m_hObject : nullptr), redraw);
  }
  CFont* GetFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))); }
  HICON SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
  }
  UINT_PTR SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, ms, proc); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  int SetWindowRgn(HRGN rgn, BOOL redraw) { return ::SetWindowRgn(m_hWnd, rgn, redraw); }
  void SetMenu(void*) {}
  void* GetMenu() const { return nullptr; }

  static const CWnd wndTop, wndBottom, wndTopMost, wndNoTopMost;
  explicit CWnd(HWND special) : m_hWnd(special) {}

  // ---- message map
  using Handler = std::function<LRESULT(WPARAM, LPARAM)>;
  // A message.
  void MapMessage(UINT msg, Handler h);
  // A command from a control or menu (WM_COMMAND), by id and notification code.
  void MapCommand(UINT id, std::function<void()> h, WORD code = BN_CLICKED);
  void MapCommandRange(UINT first, UINT last, std::function<void(UINT)> h, WORD code = BN_CLICKED);
  // A notification this control sent to its parent, reflected back to it.
  // The handler returns TRUE to keep it from the parent.
  void MapReflectedCommand(WORD code, std::function<BOOL()> h);
  // WM_CTLCOLOR* reflected from the parent to this control.
  void MapReflectedCtlColor(std::function<HBRUSH(CDC*, UINT)> h);

  // Crackers for the common messages.
  void MapPaint(std::function<void()> h);
  void MapEraseBkgnd(std::function<BOOL(CDC*)> h);
  void MapCtlColor(std::function<HBRUSH(CDC*, CWnd*, UINT)> h);
  void MapTimer(std::function<void(UINT_PTR)> h);
  void MapSize(std::function<void(UINT, int, int)> h);
  void MapMove(std::function<void(int, int)> h);
  void MapNcHitTest(std::function<LRESULT(CPoint)> h);
  void MapSysCommand(std::function<void(UINT, LPARAM)> h);
  void MapMouse(UINT msg, std::function<void(UINT, CPoint)> h);
  void MapSetCursor(std::function<BOOL(CWnd*, UINT, UINT)> h);
  void MapDestroy(std::function<void()> h);

  // The default WM_CTLCOLOR handling: reflect to the control, else default.
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);

 protected:
  struct MapEntry {
    enum Kind { Message, Command, ReflectCommand, ReflectCtlColor } kind;
    UINT msg = 0;
    UINT first = 0, last = 0;
    WORD code = 0;
    Handler handler;
    std::function<BOOL()> reflectCommand;
    std::function<HBRUSH(CDC*, UINT)> reflectCtlColor;
  };
  std::vector<MapEntry> m_messageMap;
  WNDPROC m_pfnSuper = nullptr;
  MSG m_current{};

  const MapEntry* FindMessage(UINT msg) const;
  bool DispatchCommand(WPARAM wp, LPARAM lp);
  bool ReflectCtlColor(HDC hdc, UINT kind, HBRUSH* out);
  static LRESULT CALLBACK_Thunk(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  friend class CDialog;
  friend class CWinThread;
};

// Runs the pre-translation of a message through the windows from its target
// up to `top` (inclusive); true when one of them took it.
BOOL WalkPreTranslateTree(HWND top, MSG* msg);

// ================================================================= dialogs
class CDataExchange {
 public:
  CDataExchange(CWnd* dlg, BOOL save) : m_pDlgWnd(dlg), m_bSaveAndValidate(save) {}
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Check(CDataExchange* dx, int id, int& value);

class CDialog : public CWnd {
 public:
  CDialog();
  CDialog(UINT templateId, CWnd* parent = nullptr);
  CDialog(LPCWSTR templateName, CWnd* parent = nullptr);

  virtual INT_PTR DoModal();
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  void EndDialog(int result);
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange*) {}
  BOOL UpdateData(BOOL save = TRUE);
  BOOL PreTranslateMessage(MSG* msg) override;

  UINT m_nIDHelp = 0;  // the template id
  CWnd* m_pParentWnd = nullptr;
  int m_nModalResult = -1;
  // Whether a stop asked of the process (win32ui::StopSignal) ends the
  // modal loop as cancelled: a dialog that waits for work of its own (a job
  // on another thread that notices the stop itself) clears it, and ends
  // with that work.
  bool m_bEndedByStop = true;

 protected:
  bool m_bInModal = false;
  bool m_bEnded = false;
  // A template of the platform's own, used in place of the resource
  // library's template m_nIDHelp.
  const win32ui::DialogTemplateData* m_pTemplate = nullptr;
  BOOL CreateFromTemplate(HWND owner);
};
class CDialogEx : public CDialog {
 public:
  using CDialog::CDialog;
};

// ================================================================ controls
class CButton : public CWnd {
 public:
  CButton();
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int c) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(c)); }
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE);
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
};
class CBitmapButton : public CButton {
 public:
  BOOL LoadBitmaps(UINT normal, UINT selected = 0, UINT focus = 0, UINT disabled = 0);
  CBitmap m_bitmap, m_bitmapSel, m_bitmapFocus, m_bitmapDisabled;
};
class CStatic : public CWnd {
 public:
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
};
class CEdit : public CWnd {
 public:
  void SetSel(int start, int end, BOOL noScroll = FALSE) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
    if (!noScroll) SendMessage(EM_SCROLLCARET);
  }
  void GetSel(int& start, int& end) const {
    DWORD s = 0, e = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
  }
  int GetFirstVisibleLine() const { return static_cast<int>(SendMessage(EM_GETFIRSTVISIBLELINE)); }
};
class CProgressCtrl : public CWnd {
 public:
  void SetRange(short lo, short hi) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lo, hi)); }
  int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
  int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
  int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
  int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};
// A tool tip: keeps its tools' texts; nothing pops up in the headless model.
class CToolTipCtrl : public CObject {
 public:
  BOOL Create(CWnd* parent) {
    m_parent = parent;
    return TRUE;
  }
  BOOL AddTool(CWnd* wnd, LPCWSTR text, LPCRECT = nullptr, UINT id = 0) {
    m_tools[id] = text ? text : u"";
    return wnd != nullptr;
  }
  void UpdateTipText(LPCWSTR text, CWnd*, UINT id = 0) { m_tools[id] = text ? text : u""; }
  void RelayEvent(MSG*) {}
  void Activate(BOOL) {}
  CString GetText(UINT id = 0) const {
    auto it = m_tools.find(id);
    return it == m_tools.end() ? CString() : it->second;
  }
  BOOL IsCreated() const { return m_parent != nullptr; }

 private:
  CWnd* m_parent = nullptr;
  std::map<UINT, CString> m_tools;
};

// ================================================================= threads
class CWinThread : public CCmdTarget {
 public:
  CWinThread() = default;
  // The thread object's command map: commands that a dialog of the thread
  // does not handle itself go on to the application's map.
  void MapCommand(UINT id, std::function<void()> h) { m_commandMap[id] = std::move(h); }
  // Runs the handler of command id; FALSE when the map has none.
  BOOL OnCmdMsg(UINT id);
  virtual BOOL InitInstance() { return FALSE; }
  virtual int ExitInstance() { return m_nExitCode; }
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* msg);
  BOOL PostThreadMessage(UINT m, WPARAM w, LPARAM l) const { return ::PostThreadMessageW(m_nThreadID, m, w, l); }
  // Starts the thread and returns once it takes thread messages.
  BOOL CreateThread();
  // A thread message (a posted message with no window).
  void MapThreadMessage(UINT msg, std::function<void(WPARAM, LPARAM)> h);

  DWORD m_nThreadID = 0;
  BOOL m_bAutoDelete = TRUE;
  CWnd* m_pMainWnd = nullptr;
  int m_nExitCode = 0;

 private:
  std::map<UINT, std::function<void(WPARAM, LPARAM)>> m_threadMap;
  std::map<UINT, std::function<void()>> m_commandMap;
};
CWinThread* AfxBeginThread(CRuntimeClass* cls, int priority = 0, UINT stack = 0, DWORD flags = 0, void* sa = nullptr);

#define ID_HELP 0xE146

class CWinApp : public CWinThread {
 public:
  CWinApp();
  ~CWinApp() override;
  // The default help handler. There is no help engine here: it records
  // itself ("CWinApp::OnHelp").
  void OnHelp();
  HINSTANCE m_hInstance = nullptr;
};
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// Start-up calls of the class library with no work to do here: the window
// model has the rich edit control and hosts its ActiveX stand-ins from the
// start. Each records itself (win32ui::PlatformCalls).
BOOL AfxInitRichEdit2();
void AfxEnableControlContainer();

// The shell manager object of the class library; its construction and
// deletion record themselves ("CShellManager", "~CShellManager").
class CShellManager : public CObject {
 public:
  CShellManager();
  ~CShellManager() override;
  CShellManager(const CShellManager&) = delete;
  CShellManager& operator=(const CShellManager&) = delete;
};

// The platform's own message box. Headless: the text is kept in a journal
// that the test driver reads (PlatformMessageBoxes, win32ui/driver.h), and
// the box answers IDOK.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Resources the window layer loads by id from the current resource library.
HBITMAP LoadBitmapW(HINSTANCE inst, LPCWSTR name);
HANDLE LoadImageW(HINSTANCE inst, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
HICON LoadIconW(HINSTANCE inst, LPCWSTR name);
HCURSOR LoadCursorW(HINSTANCE inst, LPCWSTR name);
#define IDC_HAND MAKEINTRESOURCEW(32649)

namespace win32ui {
// Where the window layer finds resources: the bytes of resource `id` of a
// type (u"PNG", u"BITMAP" for a BMP file or packed DIB, u"ICON" and
// u"CURSOR" for a PNG, BMP or ICO picture) and dialog templates. The
// installer connects its resource library here. Without one, resources come
// from the class library's resource handle (AfxGetResourceHandle), dialog
// templates in the text form of restemplate.h.
struct ResourceSource {
  std::function<bool(UINT id, const std::u16string& type, std::vector<std::uint8_t>& out)> bytes;
  std::function<bool(UINT id, DialogTemplateData& out)> dialog;
};
void SetResourceSource(ResourceSource src);
bool LoadResourceBytes(UINT id, const std::u16string& type, std::vector<std::uint8_t>& out);
bool LoadDialogTemplate(UINT id, DialogTemplateData& out);

// The shared user-interface fonts of the class library, index 0 (regular)
// to 9; a default LOGFONT for other indexes.
LOGFONTW GlobalUiFont(int index);

// Waits until every thread started with AfxBeginThread has ended.
void JoinUiThreads();
}  // namespace win32ui
