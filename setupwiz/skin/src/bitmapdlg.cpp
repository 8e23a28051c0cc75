/*
 * Paints the skin's dialogs and keeps their companion windows in step. CBitmapDialog draws a
 * background picture and hands its controls a brush that lets the picture show. CArcBitmapDialog
 * makes its own background transparent by a colour key, and its size and move handlers pass each
 * change on to the window given to SetBkWnd. CXResizingDialog builds on that, shifting anchored
 * controls by the change in client size. Handlers are mapped in the constructors, before a window
 * exists, and many call Default() or the base method so that standard handling still runs.
 */
#include "skin/bitmapdlg.h"

#include "skin/pngbkdlg.h"
#include "win32core/module.h"

// Only enlarges: at 96 dpi or less v comes back unchanged, and so it does for scales below 1.1. At
// 120 dpi the scale is 1.25, so 10 gives 12.5 + 0.5, cut to 13.
int ScaleForDpi(int v) {
  HDC screen = GetDC(nullptr);
  double s = GetDeviceCaps(screen, LOGPIXELSX) / 96.0;
  ReleaseDC(nullptr, screen);
  if (s > 1.0 && s < 1.1) s = 1.0;
  if (s > 1.0) return static_cast<int>(v * s + 0.5);
  return v;
}

// =========================================================== CBitmapDialog
CBitmapDialog::CBitmapDialog() { Init(); }
CBitmapDialog::CBitmapDialog(UINT nIDTemplate, CWnd* pParent) : CUserWaitDialog(nIDTemplate, pParent) { Init(); }
CBitmapDialog::CBitmapDialog(LPCWSTR lpszTemplateName, CWnd* pParent) : CUserWaitDialog(lpszTemplateName, pParent) {
  Init();
}
void CBitmapDialog::Init() {
  m_nType = 0;
  m_HollowBrush.CreateStockObject(NULL_BRUSH);
  MapEraseBkgnd([this](CDC* dc) { return OnEraseBkgnd(dc); });
  MapCtlColor([this](CDC* dc, CWnd* w, UINT k) { return OnCtlColor(dc, w, k); });
  MapMessage(WM_QUERYNEWPALETTE, [this](WPARAM, LPARAM) -> LRESULT { return OnQueryNewPalette(); });
  MapMessage(WM_PALETTECHANGED, [this](WPARAM wp, LPARAM) -> LRESULT {
    OnPaletteChanged(FromHandle(reinterpret_cast<HWND>(wp)));
    return 0;
  });
}

// Mode 1 stretches the picture, 2 centres it and other values tile it. The resource number is kept
// because the stretched mode loads the resource again at each erase.
BOOL CBitmapDialog::SetBitmap(UINT nIDResource, int nMode) {
  m_nType = nMode;
  m_nResID = nIDResource;
  return m_bmpBackground.LoadResource(nIDResource);
}

BOOL CBitmapDialog::OnEraseBkgnd(CDC* pDC) {
  if (!m_bmpBackground.GetPixelPtr()) return static_cast<BOOL>(Default());
  CRect rc;
  GetClientRect(&rc);
  if (m_nType == 1) {
    // Stretched: the resource again as a device bitmap, scaled to the client.
    CBitmap src;
    src.Attach(LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nResID)));
    BITMAP bm{};
    if (!src.GetSafeHandle() || !src.GetBitmap(&bm) || bm.bmWidth == 0 || bm.bmHeight == 0) return TRUE;
    CDC from, to;
    from.CreateCompatibleDC(pDC);
    to.CreateCompatibleDC(pDC);
    CBitmap scaled;
    scaled.CreateCompatibleBitmap(pDC, rc.Width(), rc.Height());
    CBitmap* oldFrom = from.SelectObject(&src);
    CBitmap* oldTo = to.SelectObject(&scaled);
    to.SetStretchBltMode(HALFTONE);
    to.StretchBlt(0, 0, rc.Width(), rc.Height(), &from, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    pDC->BitBlt(0, 0, rc.Width(), rc.Height(), &to, 0, 0, SRCCOPY);
    // Both bitmaps must leave their DCs before the destructors run: GDI does not delete a bitmap
    // that is still selected.
    from.SelectObject(oldFrom);
    to.SelectObject(oldTo);
    return TRUE;
  }
  int w = m_bmpBackground.GetWidth(), h = m_bmpBackground.GetHeight();
  if (m_nType == 2) {
    // The default erase fills the area around the picture first. A picture larger than the client
    // gets negative offsets and is cropped evenly: 600 wide in a client of 500 starts at -50.
    Default();
    m_bmpBackground.DrawDIB(pDC, (rc.Width() - w) / 2, (rc.Height() - h) / 2);
    return TRUE;
  }
  // Tiles from the top left corner. A client 250 wide and a picture 100 wide give columns at 0,
  // 100 and 200, the last one clipped. The loops advance by the picture's size, so both w and h
  // must be above zero.
  for (int y = 0; y < rc.Height(); y += h)
    for (int x = 0; x < rc.Width(); x += w) m_bmpBackground.DrawDIB(pDC, x, y);
  return TRUE;
}

HBRUSH CBitmapDialog::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  if (m_bmpBackground.GetPixelPtr()) {
    bool transparent = nCtlColor == CTLCOLOR_BTN;
    if (nCtlColor == CTLCOLOR_STATIC) {
      // Trackbars ask for their colours as static controls too, so the window class tells them
      // apart; they keep the default brush here. Without a window the name stays empty and counts
      // as transparent.
      char16_t cls[64] = {};
      if (pWnd) GetClassNameW(pWnd->GetSafeHwnd(), cls, 64);
      transparent = std::u16string_view(cls) != u"msctls_trackbar32";
    }
    if (transparent) {
      pDC->SetBkMode(TRANSPARENT);
      return m_HollowBrush;
    }
  }
  return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

BOOL CBitmapDialog::OnQueryNewPalette() {
  CPalette* pal = m_bmpBackground.GetPalette();
  if (!pal || !m_hWnd) return static_cast<BOOL>(Default());
  CClientDC dc(this);
  CPalette* old = dc.SelectPalette(pal, FALSE);
  // RealizePalette returns how many entries were mapped anew; a repaint is needed only when that
  // is not zero.
  UINT changed = dc.RealizePalette();
  dc.SelectPalette(old, FALSE);
  if (changed) {
    Invalidate(TRUE);
    return TRUE;
  }
  return FALSE;
}

void CBitmapDialog::OnPaletteChanged(CWnd* pFocusWnd) {
  CPalette* pal = m_bmpBackground.GetPalette();
  HWND focus = pFocusWnd ? pFocusWnd->GetSafeHwnd() : nullptr;
  // Realizing a palette sends this message to the top-level windows, the one that caused it
  // included. Answering a change made by this dialog or its child would set off another round.
  if (!pal || !m_hWnd || focus == m_hWnd || (focus && IsChild(m_hWnd, focus))) {
    Default();
    return;
  }
  CClientDC dc(this);
  // TRUE selects the palette as a background one, so the active window keeps its colours.
  CPalette* old = dc.SelectPalette(pal, TRUE);
  if (dc.RealizePalette()) Invalidate(TRUE);
  dc.SelectPalette(old, TRUE);
}

// ======================================================== CArcBitmapDialog
POINT CArcBitmapDialog::s_ptLastCompanionMove{-32768, -32768};

CArcBitmapDialog::CArcBitmapDialog(UINT nIDTemplate, CWnd* pParent) : CBitmapDialog(nIDTemplate, pParent) { MapArc(); }
CArcBitmapDialog::CArcBitmapDialog(LPCWSTR lpszTemplateName, CWnd* pParent)
    : CBitmapDialog(lpszTemplateName, pParent) {
  MapArc();
}
void CArcBitmapDialog::MapArc() {
  MapCommand(IDOK, [this] { OnOK(); });
  MapCommand(IDCANCEL, [this] { OnCancel(); });
  MapMessage(WM_HELP, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
  MapNcHitTest([this](CPoint p) { return OnNcHitTest(p); });
  MapSysCommand([this](UINT id, LPARAM lp) { OnSysCommand(id, lp); });
  MapCtlColor([this](CDC* dc, CWnd* w, UINT k) { return OnCtlColor(dc, w, k); });
  MapSize([this](UINT t, int cx, int cy) { OnSize(t, cx, cy); });
  MapMove([this](int x, int y) { OnMove(x, y); });
}

void CArcBitmapDialog::SetBkWnd(CDialog* pBkWnd) {
  m_pBkWnd = pBkWnd;
  // The handle is read once, here, so the companion's window must already be created when this is
  // called.
  m_hBkWnd = pBkWnd ? pBkWnd->GetSafeHwnd() : nullptr;
  if (m_hWnd) SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  if (m_hBkWnd) ::SetWindowPos(m_hBkWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL CArcBitmapDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  ModifyStyle(WS_CAPTION, 0);
  CenterWindow();
  SetMenu(nullptr);
  // The stock hollow brush gives way to a solid one in the key colour. OnCtlColor returns it for
  // the dialog itself, and the colour key below turns those pixels transparent. When a background
  // picture is loaded, buttons get this brush as well.
  m_HollowBrush.DeleteObject();
  m_HollowBrush.CreateSolidBrush(m_crKey);
  // The layered style has to be set before the attributes, which fail on a window without it. With
  // LWA_COLORKEY alone the alpha argument has no effect.
  ModifyStyleEx(0, WS_EX_LAYERED);
  if (HMODULE user32 = LoadLibraryW(u"User32.DLL")) {
    using Fn = BOOL (*)(HWND, COLORREF, BYTE, DWORD);
    if (auto fn = reinterpret_cast<Fn>(GetProcAddress(user32, "SetLayeredWindowAttributes")))
      fn(m_hWnd, m_crKey, 1, LWA_COLORKEY);
    FreeLibrary(user32);
  }
  ::SetWindowPos(m_hBkWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // A window leaving the topmost band lands above the ordinary ones. The dialog leaves after its
  // companion, so when both were topmost it ends up in front.
  SetWindowPos(&wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return TRUE;
}

BOOL CArcBitmapDialog::PreTranslateMessage(MSG* pMsg) {
  // Taken here, before dispatch, so that child controls do not get the click or the movement
  // either. Escape and F1 are swallowed below whether the dialog is locked or not.
  if (m_bLocked && (pMsg->message == WM_LBUTTONDOWN || pMsg->message == WM_MOUSEMOVE)) return TRUE;
  if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_F1 || pMsg->wParam == VK_ESCAPE)) return TRUE;
  return CDialog::PreTranslateMessage(pMsg);
}
void CArcBitmapDialog::OnOK() { CDialog::OnOK(); }
void CArcBitmapDialog::OnCancel() { CDialog::OnCancel(); }

LRESULT CArcBitmapDialog::OnNcHitTest(CPoint) {
  if (m_bLocked) return HTNOWHERE;
  LRESULT hit = Default();
  // The caption bar is removed in OnInitDialog; reporting the client area as caption lets the user
  // drag the dialog by it.
  return hit == HTCLIENT ? HTCAPTION : hit;
}
void CArcBitmapDialog::OnSysCommand(UINT nID, LPARAM) {
  if (m_bLocked && (nID == SC_MOVE || nID == 0xF012)) return;
  Default();
}
HBRUSH CArcBitmapDialog::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  // The base runs first for its effect on the DC and for the controls not handled below; its brush
  // is then replaced for the dialog and for static controls.
  HBRUSH hbr = CBitmapDialog::OnCtlColor(pDC, pWnd, nCtlColor);
  if (nCtlColor == CTLCOLOR_DLG) return m_HollowBrush;
  if (nCtlColor == CTLCOLOR_STATIC) {
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  return hbr;
}
void CArcBitmapDialog::OnSize(UINT, int, int) {
  Default();
  CRect r;
  GetWindowRect(&r);
  // The companion reaches past the dialog by the scaled margin on each side. At 96 dpi a dialog of
  // 600 x 400 asks for 620 x 420, sent with the width in the low word and the height in the high
  // word.
  r.InflateRect(ScaleForDpi(10), ScaleForDpi(10));
  ::SendMessageW(m_hBkWnd, WM_SET_BKPNG, BKPNG_RESIZE, (r.Width() & 0xFFFF) | (r.Height() << 16));
  ::SendMessageW(m_hBkWnd, WM_SET_BKPNG, BKPNG_SETOWNER, reinterpret_cast<LPARAM>(m_hWnd));
}
void CArcBitmapDialog::OnMove(int x, int y) {
  Default();
  const int m = ScaleForDpi(10);
  CRect r;
  ::GetWindowRect(m_hBkWnd, &r);
  // The distance the companion must travel to sit one margin up and left of the client corner.
  // With a margin of 10, a dialog at (300, 200) and a companion at (280, 190) give dx = 10 and dy
  // = 0.
  const int dx = x - m - r.left, dy = y - m - r.top;
  // A companion lying exactly on the client corner, without the margin, is left where it is.
  if (dx + m == 0 && dy + m == 0) return;
  if (dy == 3 && dx == 0) return;
  r.OffsetRect(dx, dy);
  // The last position is static, shared by all dialogs of this class, and a repeated report of the
  // same point moves nothing.
  if (m_pBkWnd && (x != s_ptLastCompanionMove.x || y != s_ptLastCompanionMove.y)) {
    m_pBkWnd->MoveWindow(&r, TRUE);
    s_ptLastCompanionMove = POINT{x, y};
  }
}

// ======================================================== CXResizingDialog
CXResizingDialog::CXResizingDialog(UINT nIDTemplate, CWnd* pParent) : CArcBitmapDialog(nIDTemplate, pParent) {
  m_nTemplateID = nIDTemplate;
  MapResizing();
}
CXResizingDialog::CXResizingDialog(LPCWSTR lpszTemplateName, CWnd* pParent)
    : CArcBitmapDialog(lpszTemplateName, pParent) {
  MapResizing();
}
void CXResizingDialog::MapResizing() {
  MapMessage(WM_CREATE, [this](WPARAM, LPARAM) -> LRESULT {
    // The default handling must succeed first; -1 makes the window's creation fail. The size at
    // creation then becomes the smallest size the user can drag to.
    if (Default() == -1) return -1;
    CRect r;
    GetWindowRect(&r);
    m_nMinWidth = r.Width();
    m_nMinHeight = r.Height();
    return 0;
  });
  MapMessage(WM_GETMINMAXINFO, [this](WPARAM, LPARAM lp) -> LRESULT {
    LRESULT res = Default();
    // Windows can send this message before WM_CREATE, while the minimum is still zero; the limits
    // are then left as they are.
    if (m_nMinWidth) {
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
      mmi->ptMinTrackSize = POINT{m_nMinWidth, m_nMinHeight};
      mmi->ptMaxTrackSize.y -= 35;
    }
    return res;
  });
  MapSize([this](UINT type, int cx, int cy) {
    CArcBitmapDialog::OnSize(type, cx, cy);
    // A minimised window reports a tiny client. Leaving before the size is recorded keeps the last
    // real one, so restoring does not shift the controls.
    if (type == 1 /* SIZE_MINIMIZED */) return;
    const int dx = cx - m_nLastWidth, dy = cy - m_nLastHeight;
    // The first size has nothing to compare with and is only recorded.
    if (m_nLastWidth) {
      for (INT_PTR i = 0; i < m_arrAnchors.GetSize(); ++i) {
        DWORD e = m_arrAnchors[i];
        UINT flags = HIWORD(e), id = LOWORD(e);
        CWnd* c = GetDlgItem(static_cast<int>(id));
        if (!flags || !c) continue;
        CRect r;
        c->GetWindowRect(&r);
        ScreenToClient(&r);
        // Flags 4 and 8 stretch the right and bottom edges, 1 and 2 move the control whole;
        // stretching wins if both are set. When the client grows from 400 to 450, flag 4 widens
        // the control by 50 and flag 1 shifts it right by 50.
        if (flags & 4) r.right += dx;
        else if (flags & 1) r.OffsetRect(dx, 0);
        if (flags & 8) r.bottom += dy;
        else if (flags & 2) r.OffsetRect(0, dy);
        c->MoveWindow(&r, TRUE);
      }
    }
    m_nLastWidth = cx;
    m_nLastHeight = cy;
    if (m_bShowGrip) {
      InvalidateRect(&m_rcGrip);
      Invalidate(TRUE);
    }
  });
  MapPaint([this] {
    Default();
    if (!m_bShowGrip) return;
    CRect rc;
    GetClientRect(&rc);
    m_rcGrip = CRect(rc.right - GetSystemMetrics(SM_CXHSCROLL), rc.bottom - GetSystemMetrics(SM_CYVSCROLL), rc.right,
                     rc.bottom);
    // Default() has already completed the paint cycle, so the grip is drawn on top through a
    // client DC.
    CClientDC dc(this);
    dc.DrawFrameControl(&m_rcGrip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
  });
  MapDestroy([this] {
    // Cleared so that a window created again from this object takes its own minimum and starts
    // without a previous size.
    m_nMinWidth = m_nMinHeight = 0;
    m_nLastWidth = m_nLastHeight = 0;
    Default();
  });
}
BOOL CXResizingDialog::OnInitDialog() {
  CArcBitmapDialog::OnInitDialog();
  // FALSE tells the dialog manager not to set the default focus.
  return FALSE;
}
CString CXResizingDialog::GetDialogKey() {
  CString s;
  // The key is the template number in hexadecimal: 3014 gives "bc6".
  s.Format(u"%x", m_nTemplateID);
  return s;
}
UINT CXResizingDialog::AddControl(UINT nID, UINT nFlags) {
  if (!nFlags) return 0;
  // Flags go in the high word and the control's number in the low word, as the size handler
  // unpacks them, so the number must fit 16 bits. Without flags nothing is added and 0 comes back,
  // which is also the first entry's index.
  return static_cast<UINT>(m_arrAnchors.Add((nFlags << 16) | nID));
}

// =============================================================== CVxDialog
CVxDialog::CVxDialog(UINT nIDTemplate, CWnd* pParent) : CUserWaitDialog(nIDTemplate, pParent) {
  MapPaint([this] { OnPaint(); });
}
BOOL CVxDialog::OnInitDialog() {
  CDialogEx::OnInitDialog();
  ModifyStyle(WS_CAPTION, 0);
  CenterWindow();
  SetMenu(nullptr);
  m_brush.DeleteObject();
  m_brush.CreateSolidBrush(RGB(255, 255, 255));
  return TRUE;
}
void CVxDialog::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CDC mem;
  mem.CreateCompatibleDC(&paint);
  CBitmap bmp;
  bmp.CreateCompatibleBitmap(&paint, rc.Width(), rc.Height());
  CBitmap* old = mem.SelectObject(&bmp);
  CRgn rgn;
  rgn.CreateRoundRectRgn(0, 0, rc.Width(), rc.Height(), 18, 18);
  mem.FillRgn(&rgn, &m_brush);
  paint.BitBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, SRCCOPY);
  mem.SelectObject(old);
  // The system owns the region once it is set, hence Detach. The region cuts off the corners that
  // FillRgn left unpainted, and FALSE avoids asking for another paint from within this one.
  SetWindowRgn(static_cast<HRGN>(rgn.Detach()), FALSE);
}
BOOL CVxDialogEx::PreTranslateMessage(MSG* pMsg) {
  // Keeps Escape and Enter from closing the dialog through its cancel or default button.
  if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN)) return TRUE;
  return CDialogEx::PreTranslateMessage(pMsg);
}
BOOL CVxBitmapDialog::SetBackgroundBitmap(UINT nID) {
  // The number is remembered after a failure too, so asking again for the same picture returns the
  // earlier result without loading.
  if (static_cast<int>(nID) == m_nBitmapID) return m_bBrushValid;
  m_brush.DeleteObject();
  m_bitmap.DeleteObject();
  bool ok = false;
  CBitmap src;
  if (src.LoadBitmap(nID)) {
    BITMAP bm{};
    src.GetBitmap(&bm);
    if (bm.bmWidth && bm.bmHeight) {
      CRect rc;
      GetWindowRect(&rc);
      CClientDC dc(this);
      CDC from, to;
      from.CreateCompatibleDC(&dc);
      to.CreateCompatibleDC(&dc);
      // Scaled to the whole window as it is now, so the pattern brush covers it without repeating;
      // a later change of size does not rebuild it.
      m_bitmap.CreateCompatibleBitmap(&dc, rc.Width(), rc.Height());
      CBitmap* o1 = from.SelectObject(&src);
      CBitmap* o2 = to.SelectObject(&m_bitmap);
      to.SetStretchBltMode(HALFTONE);
      to.StretchBlt(0, 0, rc.Width(), rc.Height(), &from, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
      from.SelectObject(o1);
      to.SelectObject(o2);
      ok = m_brush.CreatePatternBrush(&m_bitmap) != FALSE;
    }
  }
  m_bBrushValid = ok ? 1 : 0;
  if (m_bBrushValid) Invalidate(TRUE);
  m_nBitmapID = static_cast<int>(nID);
  return m_bBrushValid;
}
