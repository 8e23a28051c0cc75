#include "skin/statics.h"

#include <algorithm>
#include <cstdlib>

#include "skin/bitmapdlg.h"
#include "win32core/carried.h"

// ============================================================== CVnxStatic
CVnxStatic::CVnxStatic() : m_lf(win32ui::GlobalUiFont(0)) {
  MapPaint([this] { OnPaint(); });
  MapEraseBkgnd([](CDC*) { return TRUE; });
  MapReflectedCtlColor([](CDC* dc, UINT) {
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  });
}
void CVnxStatic::SetBaseFont(int nIndex) {
  if (nIndex < 0 || nIndex > 9) return;
  m_lf = win32ui::GlobalUiFont(nIndex);
}
void CVnxStatic::OnPaint() {
  CPaintDC dc(this);
  LOGFONTW lf = m_lf;
  lf.lfHeight = ScaleForDpi(m_nFontSize);
  CFont font;
  font.CreateFontIndirect(&lf);
  CFont* oldFont = dc.SelectObject(&font);
  dc.SetBkMode(TRANSPARENT);
  COLORREF oldColour = dc.SetTextColor(m_crText);
  CRect rc;
  GetClientRect(&rc);
  dc.DrawText(m_strText, &rc, m_bCentered ? (DT_CENTER | DT_VCENTER | DT_SINGLELINE) : (DT_LEFT | DT_WORDBREAK));
  dc.SetTextColor(oldColour);
  dc.SelectObject(oldFont);
}

// ================================================================ CMemDC3
CMemDC3::CMemDC3(CDC* pDC) : m_pDC(pDC), m_bMemDC(!pDC->IsPrinting()) {
  if (m_bMemDC) {
    pDC->GetClipBox(&m_rect);
    CreateCompatibleDC(pDC);
    m_bitmap.CreateCompatibleBitmap(pDC, m_rect.Width(), m_rect.Height());
    m_oldBitmap = SelectObject(&m_bitmap);
    FillSolidRect(0, 0, m_rect.Width(), m_rect.Height(), RGB(58, 58, 58));
    SetWindowOrg(m_rect.left, m_rect.top);
  } else {
    m_hDC = pDC->m_hDC;
  }
}
CMemDC3::~CMemDC3() {
  if (m_bMemDC) {
    // The copy is a drawing, and the old bitmap's wrapper is made anew,
    // either of which may fail (no memory): a destructor can give that
    // back to no one.
    win32::CarryExceptionOf([this] {
      m_pDC->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top, SRCCOPY);
    });
    win32::CarryExceptionOf([this] { SelectObject(m_oldBitmap); });
    m_bitmap.DeleteObject();
  } else {
    m_hDC = nullptr;
  }
}

// =================================================== CGradientProgressCtrl
CGradientProgressCtrl::CGradientProgressCtrl() : m_clrBkGround(GetSysColor(COLOR_BTNSHADOW)) {
  MapPaint([this] { OnPaint(); });
  MapEraseBkgnd([](CDC*) { return TRUE; });
  MapNcHitTest([this](CPoint) -> LRESULT { return m_nLocked ? HTNOWHERE : Default(); });
}
void CGradientProgressCtrl::SetRange(int nLower, int nUpper) {
  m_nLower = nLower;
  m_nUpper = nUpper;
  m_nPos = nLower;
  CProgressCtrl::SetRange(static_cast<short>(nLower), static_cast<short>(nUpper));
}
int CGradientProgressCtrl::SetPos(int nPos) {
  m_nPos = nPos;
  ::SendMessageW(::GetParent(m_hWnd), WM_UPDATE_PHASE_TEXT, 0, 0);
  return CProgressCtrl::SetPos(nPos);
}
int CGradientProgressCtrl::SetStep(int nStep) {
  m_nStep = nStep;
  return CProgressCtrl::SetStep(nStep);
}
int CGradientProgressCtrl::StepIt() {
  m_nPos += m_nStep;
  return CProgressCtrl::StepIt();
}

void CGradientProgressCtrl::OnPaint() {
  CRect rc;
  GetClientRect(&rc);
  CRgn rgn;
  rgn.CreateRoundRectRgn(0, 0, rc.Width(), rc.Height(), 12, 12);
  SetWindowRgn(static_cast<HRGN>(rgn.Detach()), TRUE);
  CPaintDC dc(this);
  if (m_nPos <= m_nLower || m_nPos > m_nUpper) {
    dc.FillSolidRect(&rc, GetSysColor(COLOR_BTNFACE));
    return;
  }
  // The filled width scales by position over the upper bound alone.
  const double filled = m_nUpper ? static_cast<double>(m_nPos) / m_nUpper * rc.Width() : 0.0;
  CMemDC3 mem(&dc);
  mem.FillSolidRect(&rc, m_clrBkGround);
  DrawGradient(&mem, rc, filled);
}

void CGradientProgressCtrl::DrawGradient(CDC* pDC, const CRect& rc, double filled) {
  const int r0 = GetRValue(m_clrStart), g0 = GetGValue(m_clrStart), b0 = GetBValue(m_clrStart);
  const int dR = GetRValue(m_clrEnd) - r0, dG = GetGValue(m_clrEnd) - g0, dB = GetBValue(m_clrEnd) - b0;
  const int bands = std::max({std::abs(dR), std::abs(dG), std::abs(dB)});
  if (bands == 0) return;
  const double width = filled / bands;
  const double sR = static_cast<double>(dR) / bands, sG = static_cast<double>(dG) / bands,
               sB = static_cast<double>(dB) / bands;
  for (int i = 0; i < bands; ++i) {
    const int left = static_cast<int>(i * width), right = static_cast<int>((i + 1) * width);
    const COLORREF c = RGB(static_cast<BYTE>(static_cast<int>(r0 + i * sR)), static_cast<BYTE>(static_cast<int>(g0 + i * sG)),
                           static_cast<BYTE>(static_cast<int>(b0 + i * sB)));
    pDC->FillSolidRect(rc.left + left, rc.top, right - left, rc.Height(), c);
    CRgn end;
    end.CreateRoundRectRgn(rc.left + right - 15, rc.top, rc.left + right + 5, rc.bottom, 12, 12);
    CBrush brush(c);
    pDC->FillRgn(&end, &brush);
  }
}
