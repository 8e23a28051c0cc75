/*
 * Paints push buttons, check buttons and switches from bitmaps, PNG resources, icons or plain
 * colours. Message handlers and setters change a flag such as hover, checked or selected and, in
 * most classes, invalidate the window; the next DrawItem or OnPaint reads those flags, picks a
 * picture and a text colour, and draws through the free helpers at the top. The four-state buttons
 * share one slot order for pictures and colours: normal, selected, hover, disabled. A state
 * without a picture of its own falls through to the next test and ends at the normal picture.
 */
#include "skin/buttons.h"

#include <algorithm>

#include "skin/bitmapdlg.h"
#include "skin/pngbkdlg.h"
#include "win32core/module.h"

namespace {
LOGFONTW DefaultGuiFont() {
  LOGFONTW lf{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  return lf;
}
// A copy of a bitmap stretched (HALFTONE) to cx x cy.
HBITMAP StretchCopy(HBITMAP src, int cx, int cy) {
  BITMAP bm{};
  GetObjectW(src, sizeof bm, &bm);
  const win32ui::OwnedDC from(CreateCompatibleDC(nullptr)), to(CreateCompatibleDC(nullptr));
  HBITMAP out = CreateCompatibleBitmap(nullptr, cx, cy);
  HGDIOBJ o1 = SelectObject(from.get(), src), o2 = SelectObject(to.get(), out);
  SetStretchBltMode(to.get(), HALFTONE);
  StretchBlt(to.get(), 0, 0, cx, cy, from.get(), 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
  // The old objects go back before the DCs are destroyed. A bitmap can be selected into one DC at
  // a time, so the result must be free before the caller uses it.
  SelectObject(from.get(), o1);
  SelectObject(to.get(), o2);
  return out;
}
}  // namespace

// Composes the picture on an off-screen canvas of rc's size and copies it over in one BitBlt, so
// the white fill is not seen as flicker. With bStretch the picture fills rc; otherwise it keeps
// its proportions and is centred on white. A missing or zero-sized bitmap leaves pDC untouched,
// and the zero test also protects the divisions below.
void ScaleBitmapInto(CDC* pDC, CBitmap* pBitmap, const CRect& rc, BOOL bStretch) {
  BITMAP bm{};
  if (!pBitmap || !pBitmap->GetSafeHandle() || !pBitmap->GetBitmap(&bm) || bm.bmWidth == 0 || bm.bmHeight == 0) return;
  CDC inter, src;
  inter.CreateCompatibleDC(pDC);
  src.CreateCompatibleDC(pDC);
  CBitmap canvas;
  canvas.CreateCompatibleBitmap(pDC, rc.Width(), rc.Height());
  CBitmap* oldInter = inter.SelectObject(&canvas);
  CBitmap* oldSrc = src.SelectObject(pBitmap);
  inter.FillSolidRect(0, 0, rc.Width(), rc.Height(), RGB(255, 255, 255));
  inter.SetStretchBltMode(HALFTONE);
  if (bStretch) {
    inter.StretchBlt(0, 0, rc.Width(), rc.Height(), &src, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
  } else {
    // The smaller ratio wins, so both sides fit. A 100 x 50 bitmap in a 200 x 200 rectangle gives
    // min(2.0, 4.0) = 2.0 and is drawn 200 x 100 at offset (0, 50).
    double scale = std::min(static_cast<double>(rc.Width()) / bm.bmWidth, static_cast<double>(rc.Height()) / bm.bmHeight);
    int w = static_cast<int>(bm.bmWidth * scale), h = static_cast<int>(bm.bmHeight * scale);
    inter.StretchBlt((rc.Width() - w) / 2, (rc.Height() - h) / 2, w, h, &src, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
  }
  pDC->BitBlt(rc.left, rc.top, rc.Width(), rc.Height(), &inter, 0, 0, SRCCOPY);
  inter.SelectObject(oldInter);
  src.SelectObject(oldSrc);
}

// Reads the cursor position at the moment of the call, so buttons without hover tracking can test
// it while they paint.
bool CursorInside(CWnd* pWnd) {
  POINT pt;
  GetCursorPos(&pt);
  pWnd->ScreenToClient(&pt);
  CRect rc;
  pWnd->GetClientRect(&rc);
  return rc.PtInRect(pt);
}

// Treats pure white as see-through, including white inside the picture. The width is capped at
// rc's width but not enlarged, while the height becomes rc's height: a 16 x 16 bitmap in a 40 x 20
// rectangle is drawn 16 x 20. A failed load draws nothing.
void DrawBitmapTransparent(CDC* pDC, UINT nID, const CRect& rc) {
  CBitmap bmp;
  BITMAP bm{};
  if (!bmp.LoadBitmap(nID) || !bmp.GetBitmap(&bm)) return;
  CDC mem;
  mem.CreateCompatibleDC(pDC);
  CBitmap* old = mem.SelectObject(&bmp);
  TransparentBlt(pDC->GetSafeHdc(), rc.left, rc.top, std::min<int>(bm.bmWidth, rc.Width()), rc.Height(),
                 mem.GetSafeHdc(), 0, 0, bm.bmWidth, bm.bmHeight, RGB(255, 255, 255));
  mem.SelectObject(old);
}

// ====================================================== CSoftBitmapButton
CSoftBitmapButton::CSoftBitmapButton() {
  SetTextColor(GetSysColor(COLOR_WINDOWFRAME));
  // TME_LEAVE is a one-shot request, so it is made again on the first move after a WM_MOUSELEAVE.
  // m_bHover keeps the later moves from repeating the request and the repaint.
  MapMouse(WM_MOUSEMOVE, [this](UINT, CPoint) {
    if (!m_bHover) {
      TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
      TrackMouseEvent(&tme);
      m_bHover = 1;
      Invalidate(FALSE);
    }
    Default();
  });
  MapMessage(WM_MOUSELEAVE, [this](WPARAM, LPARAM) -> LRESULT {
    m_bHover = 0;
    Invalidate(FALSE);
    return 0;
  });
}

BOOL CSoftBitmapButton::LoadBitmaps(UINT nNormal, UINT nSelected, UINT nFocus, UINT nDisabled) {
  BOOL r = CBitmapButton::LoadBitmaps(nNormal, nSelected, nFocus, nDisabled);
  // Probes whether ScaleForDpi enlarges at all; at 1000 or less the bitmaps stay as loaded. A
  // large number shows small factors that rounding could hide on a value such as 1.
  if (ScaleForDpi(1000) > 1000) {
    for (CBitmap* b : {&m_bitmap, &m_bitmapSel, &m_bitmapFocus, &m_bitmapDisabled}) {
      BITMAP bm{};
      if (!b->GetSafeHandle() || !b->GetBitmap(&bm)) continue;
      // The copy is made before the old handle is deleted, because StretchCopy reads from it.
      // Attach then makes the slot the owner of the new handle.
      HBITMAP scaled = StretchCopy(*b, ScaleForDpi(bm.bmWidth), ScaleForDpi(bm.bmHeight));
      b->DeleteObject();
      b->Attach(scaled);
    }
  }
  return r;
}

// Cuts a horizontal strip into nCount equal pictures for normal, selected, hover and disabled. A
// 240-pixel strip with nCount 3 gives w = 80 and source offsets 0, 80 and 160. A bad count or
// failed load returns FALSE before a slot is touched, so the earlier pictures survive.
BOOL CSoftBitmapButton::LoadStripBitmap(UINT nID, int nCount) {
  if (nCount <= 0 || nCount > 4) return FALSE;
  CBitmap strip;
  BITMAP bm{};
  if (!strip.LoadBitmap(nID) || !strip.GetBitmap(&bm)) return FALSE;
  CBitmap* slots[4] = {&m_bitmap, &m_bitmapSel, &m_bitmapFocus, &m_bitmapDisabled};
  int w = bm.bmWidth / nCount;
  const win32ui::OwnedDC from(CreateCompatibleDC(nullptr)), to(CreateCompatibleDC(nullptr));
  HGDIOBJ o1 = SelectObject(from.get(), strip);
  for (int i = 0; i < 4; ++i) {
    // Slots past nCount are emptied too, so no state keeps a picture from an earlier load.
    slots[i]->DeleteObject();
    if (i >= nCount) continue;
    HBITMAP part = CreateCompatibleBitmap(nullptr, w, bm.bmHeight);
    HGDIOBJ o2 = SelectObject(to.get(), part);
    BitBlt(to.get(), 0, 0, w, bm.bmHeight, from.get(), i * w, 0, SRCCOPY);
    SelectObject(to.get(), o2);
    slots[i]->Attach(part);
  }
  SelectObject(from.get(), o1);
  return TRUE;
}

void CSoftBitmapButton::PreSubclassWindow() {
  CBitmapButton::PreSubclassWindow();
  ModifyStyle(0, BS_OWNERDRAW);
}

void CSoftBitmapButton::DrawButtonText(CDC* pDC, const CRect& rc, COLORREF cr, const CString& text) {
  LOGFONTW lf = DefaultGuiFont();
  lf.lfHeight = ScaleForDpi(m_nFontHeight);
  CFont font;
  font.CreateFontIndirect(&lf);
  CFont* old = pDC->SelectObject(&font);
  pDC->SetBkMode(TRANSPARENT);
  pDC->SetTextColor(cr);
  CRect r = rc;
  pDC->DrawText(text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  pDC->SelectObject(old);
}

// Picture and text colour are chosen together: pressed beats disabled, which beats hover. A state
// counts when its own bitmap is loaded, so a pressed button without a pressed picture, but with
// the mouse over it, is drawn as hover with colour 2.
void CSoftBitmapButton::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  CDC* dc = CDC::FromHandle(lpDIS->hDC);
  CBitmap* bmp = &m_bitmap;
  COLORREF cr = m_crText[0];
  if ((lpDIS->itemState & ODS_SELECTED) && m_bitmapSel.GetSafeHandle()) {
    bmp = &m_bitmapSel;
    cr = m_crText[1];
  } else if ((lpDIS->itemState & ODS_DISABLED) && m_bitmapDisabled.GetSafeHandle()) {
    bmp = &m_bitmapDisabled;
    cr = m_crText[3];
  } else if (m_bHover && m_bitmapFocus.GetSafeHandle()) {
    bmp = &m_bitmapFocus;
    cr = m_crText[2];
  }
  CRect rc(lpDIS->rcItem);
  ScaleBitmapInto(dc, bmp, rc, m_bStretch);
  DrawButtonText(dc, rc, cr, m_strText);
}

// ===================================================== SelectBitmapButton
void SelectBitmapButton::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  CDC* dc = CDC::FromHandle(lpDIS->hDC);
  CBitmap* bmp = &m_bitmap;
  // m_bSelect holds the selected picture after the mouse is released, in addition to the momentary
  // ODS_SELECTED.
  if ((m_bSelect || (lpDIS->itemState & ODS_SELECTED)) && m_bitmapSel.GetSafeHandle()) bmp = &m_bitmapSel;
  else if ((lpDIS->itemState & ODS_DISABLED) && m_bitmapDisabled.GetSafeHandle()) bmp = &m_bitmapDisabled;
  else if (m_bHover && m_bitmapFocus.GetSafeHandle()) bmp = &m_bitmapFocus;
  CRect rc(lpDIS->rcItem);
  ScaleBitmapInto(dc, bmp, rc, m_bStretch);
  LOGFONTW lf = DefaultGuiFont();
  lf.lfHeight = ScaleForDpi(m_nTitleFontHeight);
  CFont font;
  font.CreateFontIndirect(&lf);
  CFont* old = dc->SelectObject(&font);
  dc->SetBkMode(TRANSPARENT);
  // The title windows supply positions here: their screen rectangles are converted to this
  // button's client coordinates and the text is drawn on the button. A null window skips its text.
  auto draw = [&](CWnd* wnd, const CString& text, COLORREF cr) {
    if (!wnd) return;
    CRect r;
    wnd->GetWindowRect(&r);
    ScreenToClient(&r);
    dc->SetTextColor(cr);
    dc->DrawText(text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  };
  draw(m_pTitleWnd, m_strTitle, m_crTitle);
  draw(m_pSubTitleWnd, m_strSubTitle, m_crSubTitle);
  dc->SelectObject(old);
}

// ============================================================= CPngButton
CPngButton::CPngButton() {
  m_bHover = 0;
  m_nFontHeight = 14;
  SetTextColor(GetSysColor(COLOR_WINDOWFRAME));
  MapEraseBkgnd([](CDC*) { return TRUE; });
}
// Returns the PNG resource for the state and sets *cr on every path. An ID of 0 means the state
// has no picture, so a disabled button with m_nPngDisabled 0 and no hover gets the normal picture
// and colour 0.
UINT CPngButton::ChoosePng(UINT state, COLORREF* cr) const {
  if ((state & ODS_SELECTED) && m_nPngPressed) {
    *cr = m_crText[1];
    return m_nPngPressed;
  }
  if ((state & ODS_DISABLED) && m_nPngDisabled) {
    *cr = m_crText[3];
    return m_nPngDisabled;
  }
  if (m_bHover && m_nPngHover) {
    *cr = m_crText[2];
    return m_nPngHover;
  }
  *cr = m_crText[0];
  return m_nPngNormal;
}
// Decodes the resource on each call and blends it over what pDC already holds. The unique_ptr
// takes the raw pointer at once, so the image is freed on return.
void CPngButton::DrawPngInto(CDC* pDC, UINT nID, const CRect& rc) {
  Gdiplus::Image* loaded = nullptr;
  if (!LoadPngResource(nID, u"PNG", &loaded)) return;
  const std::unique_ptr<Gdiplus::Image> img(loaded);
  Gdiplus::Graphics g(pDC->GetSafeHdc());
  g.DrawImage(img.get(), rc.left, rc.top, rc.Width(), rc.Height());
}
void CPngButton::DrawPng(CDC* pDC, UINT nID) {
  CRect rc;
  GetClientRect(&rc);
  DrawPngInto(pDC, nID, rc);
}
// m_bmpBk cannot be deleted while it is selected, so the old bitmap goes back before the members
// are destroyed.
CPngButton::~CPngButton() {
  if (m_pbmpOldBk) m_dcBk.SelectObject(m_pbmpOldBk);
}
// The first call copies the parent's pixels behind the button into m_dcBk, and later calls reuse
// that copy. The parent must therefore have painted its background before the first call.
void CPngButton::PaintBk(CDC* pDC) {
  CRect rc;
  GetClientRect(&rc);
  if (!m_dcBk.GetSafeHdc()) {
    CWnd* parent = GetParent();
    if (!parent) return;
    CRect behind;
    GetWindowRect(&behind);
    parent->ScreenToClient(&behind);
    CClientDC parentDC(parent);
    m_dcBk.CreateCompatibleDC(&parentDC);
    m_bmpBk.CreateCompatibleBitmap(&parentDC, rc.Width(), rc.Height());
    m_pbmpOldBk = m_dcBk.SelectObject(&m_bmpBk);
    m_dcBk.BitBlt(0, 0, rc.Width(), rc.Height(), &parentDC, behind.left, behind.top, SRCCOPY);
  }
  pDC->BitBlt(0, 0, rc.Width(), rc.Height(), &m_dcBk, 0, 0, SRCCOPY);
}
void CPngButton::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  CDC* dc = CDC::FromHandle(lpDIS->hDC);
  COLORREF cr;
  UINT id = ChoosePng(lpDIS->itemState, &cr);
  CRect rc;
  GetClientRect(&rc);
  DrawPngInto(dc, id, rc);
  DrawButtonText(dc, CRect(lpDIS->rcItem), cr, m_strText);
}

// ======================================================= CFinishPngButton
CFinishPngButton::CFinishPngButton() : m_lfLabel(DefaultGuiFont()) {}
void CFinishPngButton::SetLabelStyle(const CVnxStatic& style) {
  m_strLabel = style.GetText();
  m_lfLabel = style.GetLogFont();
  m_crLabel = style.GetTextColor();
  m_nLabelFontHeight = style.GetFontSize();
  // The height is set after the whole font is assigned, because that assignment would overwrite
  // the scaled size.
  m_lfLabel.lfHeight = ScaleForDpi(m_nLabelFontHeight);
}
void CFinishPngButton::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  CDC* dc = CDC::FromHandle(lpDIS->hDC);
  COLORREF cr;
  UINT id = ChoosePng(lpDIS->itemState, &cr);
  CRect rc;
  GetClientRect(&rc);
  DrawPngInto(dc, id, rc);
  if (!m_bLabel) return;
  CFont font;
  font.CreateFontIndirect(&m_lfLabel);
  CFont* old = dc->SelectObject(&font);
  dc->SetTextColor(m_crLabel);
  dc->SetBkMode(TRANSPARENT);
  CRect r = m_rcLabel;
  dc->DrawText(m_strLabel, &r, DT_SINGLELINE);
  dc->SelectObject(old);
}

// ====================================================== CVnxShadeButtonST
CVnxShadeButtonST::CVnxShadeButtonST() {
  MapReflectedCtlColor([](CDC* dc, UINT) {
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  });
  MapEraseBkgnd([](CDC*) { return TRUE; });
  // A click flips m_nChecked between zero and non-zero. A value such as 2 stored through SetCheck
  // counts as checked and becomes 0 on the next click.
  MapReflectedCommand(BN_CLICKED, [this]() -> BOOL {
    if (m_bEnabled) {
      SetFocus();
      m_nChecked = !m_nChecked;
      Invalidate(TRUE);
    }
    return FALSE;  // the page gets the click as well
  });
  MapDestroy([this] {
    DestroyIcons();
    Default();
  });
}
CVnxShadeButtonST::~CVnxShadeButtonST() { DestroyIcons(); }
// Clears each handle it frees, so the calls from window destruction, the destructor and
// PreSubclassWindow do not destroy an icon twice.
void CVnxShadeButtonST::DestroyIcons() {
  for (HICON& i : m_hIcons)
    if (i) {
      DestroyIcon(i);
      i = nullptr;
    }
}
HICON CVnxShadeButtonST::LoadIconAtSize(UINT id) const {
  return static_cast<HICON>(
      LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, m_sizeIcon.cx, m_sizeIcon.cy, 0));
}
// m_sizeIcon must be set before the loads, since LoadIconAtSize reads it. Icons given to SetIcons
// before the window is subclassed are replaced here, so that call belongs afterwards.
void CVnxShadeButtonST::PreSubclassWindow() {
  m_sizeIcon = CSize(ScaleForDpi(16), ScaleForDpi(16));
  DestroyIcons();
  m_hIcons[0] = LoadIconAtSize(131);
  m_hIcons[1] = LoadIconAtSize(132);
  m_hIcons[2] = LoadIconAtSize(240);
  m_hIcons[3] = LoadIconAtSize(230);
  ModifyStyle(0, BS_OWNERDRAW);
  CButton::PreSubclassWindow();
}
// DrawItem and the click handler read m_bEnabled, not the window's own state, so both are changed
// together here.
void CVnxShadeButtonST::EnableButton(BOOL b) {
  m_bEnabled = b;
  EnableWindow(b);
}
void CVnxShadeButtonST::SetIcons(UINT nChecked, UINT nUnchecked) {
  if (m_hIcons[0]) DestroyIcon(m_hIcons[0]);
  m_hIcons[0] = LoadIconAtSize(nChecked);
  if (nUnchecked) {
    if (m_hIcons[1]) DestroyIcon(m_hIcons[1]);
    m_hIcons[1] = LoadIconAtSize(nUnchecked);
  }
}
void CVnxShadeButtonST::SetCheck(int n, BOOL bRepaint) {
  m_nChecked = n;
  if (bRepaint && m_hWnd) Invalidate();
}
void CVnxShadeButtonST::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  CDC* dc = CDC::FromHandle(lpDIS->hDC);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(m_bEnabled ? m_crText : m_crDisabledText);
  CRect rc(lpDIS->rcItem);
  // Two flags form the index: checked and enabled is 0, unchecked and enabled 1, checked and
  // disabled 2, unchecked and disabled 1 + 2 = 3.
  HICON icon = m_hIcons[(m_nChecked ? 0 : 1) + (m_bEnabled ? 0 : 2)];
  dc->DrawState(CPoint(rc.left, (rc.Height() - m_sizeIcon.cy) / 2), CSize(rc.Width(), rc.Height()), icon, DSS_NORMAL);
  CRect text = rc;
  text.left = ScaleForDpi(30);
  dc->DrawText(GetWindowTextString(), &text, DT_VCENTER | DT_SINGLELINE);
}

// ========================================================= colour buttons
void CColorButton::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  CDC* dc = CDC::FromHandle(lpDIS->hDC);
  CRect rc;
  GetClientRect(&rc);
  dc->FillSolidRect(&rc, m_crBk);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(m_crText);
  dc->DrawText(GetWindowTextString(), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}
// Draws the caption with a line of the same width below it. In a 100-pixel client area a 60-pixel
// caption leaves (100 - 60) / 2 = 20 on either side, so the line runs from 20 to 80.
void CMyPrivacySetButton::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  CDC* dc = CDC::FromHandle(lpDIS->hDC);
  CRect rc;
  GetClientRect(&rc);
  CString text = GetWindowTextString();
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(m_crText);
  CRect r = rc;
  dc->DrawText(text, &r, DT_CENTER | DT_SINGLELINE);
  CSize ext = dc->GetTextExtent(text);
  const int w = rc.Width();
  CPen pen(PS_SOLID, 1, m_crText);
  CPen* old = dc->SelectObject(&pen);
  dc->MoveTo(rc.left + (w - ext.cx) / 2, rc.top + ext.cy);
  dc->LineTo(rc.right - (w - ext.cx) / 2, rc.top + ext.cy);
  dc->SelectObject(old);
}

// ============================================================ BTextButton
BTextButton::BTextButton() {
  MapPaint([this] { OnPaint(); });
}
void BTextButton::SetSelected(BOOL b) {
  m_bSelected = b != FALSE;
  if (m_hWnd) Invalidate();
}
void BTextButton::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, m_crBk);
  // Selection takes priority over hover. Hover is sampled during the paint, so a change shows with
  // the next repaint.
  COLORREF frame = m_bSelected ? m_crSelectedBorder : CursorInside(this) ? m_crHoverBorder : m_crBorder;
  CPen pen(PS_SOLID, 1, frame);
  CPen* oldPen = dc.SelectObject(&pen);
  dc.RoundRect(&rc, CPoint(m_sizeCorner.cx, m_sizeCorner.cy));
  dc.SelectObject(oldPen);
  CRect inner = rc;
  inner.DeflateRect(1, 1);
  CRect bmp, text;
  UINT fmt;
  // Layout 0 puts the bitmap left of the text, other values above it. In a button 24 pixels high
  // the bitmap's top is 1 + (24 - 16) / 2 = 5; it spans x = 3 to 19 and the text starts at 21.
  if (m_nLayout == 0) {
    bmp = CRect(inner.left + 2, inner.top + (rc.Height() - 16) / 2, inner.left + 2 + 16, inner.bottom);
    text = inner;
    text.left = bmp.right + 2;
    text.top += 2;
    fmt = DT_VCENTER;
  } else {
    // Zero asks for a default of two thirds of the inner height, so 60 gives 40. The result is
    // stored and reused by later paints.
    if (m_nIconHeight == 0) m_nIconHeight = inner.Height() * 2 / 3;
    bmp = inner;
    text = inner;
    text.top += m_nIconHeight;
    fmt = DT_CENTER | DT_VCENTER;
  }
  DrawBitmapTransparent(&dc, m_nBitmapID, bmp);
  CWnd* parent = GetParent();
  CFont* font = parent ? parent->GetFont() : nullptr;
  CFont* oldFont = font ? dc.SelectObject(font) : nullptr;
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(m_crText);
  dc.DrawText(m_strText, &text, fmt);
  if (oldFont) dc.SelectObject(oldFont);
}

// ========================================================== BSwitchButton
BSwitchButton::BSwitchButton() {
  MapPaint([this] { OnPaint(); });
}
void BSwitchButton::SetState(int n) {
  m_nState = n;
  if (m_hWnd) Invalidate();
}
// Flips the state while the mouse-up is still in the message loop, so code run by the resulting
// click already sees the new value. This depends on the loop calling PreTranslateMessage.
BOOL BSwitchButton::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_LBUTTONUP && pMsg->hwnd == m_hWnd) m_nState = !m_nState;
  return CButton::PreTranslateMessage(pMsg);
}
void BSwitchButton::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  UINT id = m_nState ? m_nOn : m_nNormal;
  // The hover picture replaces both the on and the off picture while the cursor is inside.
  if (CursorInside(this)) id = m_nHover;
  DrawBitmapTransparent(&dc, id, rc);
}
