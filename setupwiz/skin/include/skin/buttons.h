// The owner-drawn buttons of the skin.
#pragma once

#include "skin/statics.h"
#include "win32ui/afxui.h"
#include "win32ui/gdiplus.h"

// Draws a bitmap scaled into a rectangle through a white intermediate: over
// all of it when stretching, else keeping the aspect ratio, centred.
void ScaleBitmapInto(CDC* pDC, CBitmap* pBitmap, const CRect& rc, BOOL bStretch);

class CSoftBitmapButton : public CBitmapButton {
 public:
  CSoftBitmapButton();
  BOOL LoadBitmaps(UINT nNormal, UINT nSelected = 0, UINT nFocus = 0, UINT nDisabled = 0);
  BOOL LoadStripBitmap(UINT nID, int nCount);
  void SetText(const CString& s) { m_strText = s; }
  void SetTextColor(COLORREF c) { m_crText[0] = m_crText[1] = m_crText[2] = m_crText[3] = c; }
  void SetTextColors(COLORREF a, COLORREF b) { SetTextColors(a, b, b, a); }
  void SetTextColors(COLORREF a, COLORREF b, COLORREF c) { SetTextColors(a, b, c, a); }
  void SetTextColors(COLORREF a, COLORREF b, COLORREF c, COLORREF d) {
    m_crText[0] = a;
    m_crText[1] = b;
    m_crText[2] = c;
    m_crText[3] = d;
  }
  void SetFontHeight(int n) { m_nFontHeight = n; }
  void SetStretch(int n) { m_bStretch = n; }

  void PreSubclassWindow() override;
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

  int m_bHover = 0;
  int m_bStretch = 1;
  int m_nFontHeight = 14;
  CString m_strText;
  COLORREF m_crText[4];  // normal, pressed, hover, disabled

 protected:
  // The text over the item rectangle, centred on one line.
  void DrawButtonText(CDC* pDC, const CRect& rc, COLORREF cr, const CString& text);
};

class SelectBitmapButton : public CSoftBitmapButton {
 public:
  void SetSelect(bool b) { m_bSelect = b; }
  void SetTitles(const CString& title, const CString& subtitle) {
    m_strTitle = title;
    m_strSubTitle = subtitle;
  }
  void SetTitleWindows(CWnd* pTitle, CWnd* pSubTitle) {
    m_pTitleWnd = pTitle;
    m_pSubTitleWnd = pSubTitle;
  }
  void SetTitleFontHeight(int n) { m_nTitleFontHeight = n; }
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

  CString m_strTitle, m_strSubTitle;
  CWnd* m_pTitleWnd = nullptr;
  CWnd* m_pSubTitleWnd = nullptr;
  COLORREF m_crTitle = RGB(7, 25, 54);
  COLORREF m_crSubTitle = RGB(60, 68, 94);
  bool m_bSelect = false;
  int m_nTitleFontHeight = 20;
};

class CPngButton : public CSoftBitmapButton {
 public:
  CPngButton();
  void SetPngIds(UINT nNormal, UINT nPressed, UINT nHover, UINT nDisabled) {
    m_nPngNormal = nNormal;
    m_nPngPressed = nPressed;
    m_nPngHover = nHover;
    m_nPngDisabled = nDisabled;
  }
  ~CPngButton() override;
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;
  // Draws PNG nID over the client rectangle.
  void DrawPng(CDC* pDC, UINT nID);
  // Paints into pDC, over the client rectangle, the part of the parent's
  // picture that lies behind the button. The first call saves that part;
  // every call paints the saved copy, so later drawing on the parent
  // does not show through.
  void PaintBk(CDC* pDC);

  UINT m_nPngNormal = 0, m_nPngPressed = 0, m_nPngHover = 0, m_nPngDisabled = 0;

 protected:
  CDC m_dcBk;
  CBitmap m_bmpBk;
  CBitmap* m_pbmpOldBk = nullptr;

  // The picture and text colour for the item's state.
  UINT ChoosePng(UINT itemState, COLORREF* colour) const;
  void DrawPngInto(CDC* pDC, UINT nID, const CRect& rc);
};

class CFinishPngButton : public CPngButton {
 public:
  CFinishPngButton();
  void SetLabelStyle(const CVnxStatic& style);
  void SetLabelRect(CRect rc) {
    m_rcLabel = rc;
    m_bLabel = 1;
  }
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

  CString m_strLabel;
  int m_nLabelFontHeight = 20;
  COLORREF m_crLabel = RGB(77, 77, 77);
  LOGFONTW m_lfLabel;
  int m_bLabel = 0;
  CRect m_rcLabel;
};

class CVnxShadeButtonST : public CButton {
 public:
  CVnxShadeButtonST();
  ~CVnxShadeButtonST() override;
  void EnableButton(BOOL b);
  void SetIcons(UINT nChecked, UINT nUnchecked);
  void SetCheck(int n, BOOL bRepaint = TRUE);
  int GetCheck() const { return m_nChecked; }
  void PreSubclassWindow() override;
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

  int m_nChecked = 0;
  int m_bEnabled = 1;
  COLORREF m_crText = RGB(60, 68, 94);
  COLORREF m_crDisabledText = RGB(123, 123, 123);
  HICON m_hIcons[4] = {};  // checked, unchecked, checked+disabled, unchecked+disabled
  CSize m_sizeIcon;

 private:
  HICON LoadIconAtSize(UINT id) const;
  void DestroyIcons();
};

class CColorButton : public CButton {
 public:
  void SetTextColor(COLORREF c) { m_crText = c; }
  void SetBkColor(COLORREF c) { m_crBk = c; }
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;
  COLORREF m_crBk = RGB(239, 233, 235);
  COLORREF m_crText = RGB(0, 0, 0);
};
class CMyPrivacySetButton : public CColorButton {
 public:
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;
};

class BTextButton : public CButton {
 public:
  BTextButton();
  void SetBitmapID(UINT n) { m_nBitmapID = n; }
  void SetText(const CString& s) { m_strText = s; }
  CString GetText() const { return m_strText; }
  void SetLayout(int n) { m_nLayout = n; }
  void SetIconHeight(int n) { m_nIconHeight = n; }
  void SetRoundCorner(int cx, int cy) { m_sizeCorner = CSize(cx, cy); }
  void SetBkColor(COLORREF c) { m_crBk = c; }
  void SetTextColor(COLORREF c) { m_crText = c; }
  void SetBorderColor(COLORREF c) { m_crBorder = c; }
  void SetHoverBorderColor(COLORREF c) { m_crHoverBorder = c; }
  void SetSelectedBorderColor(COLORREF c) { m_crSelectedBorder = c; }
  void SetSelected(BOOL b);
  BOOL IsSelected() const { return m_bSelected; }
  void OnPaint();

  UINT m_nBitmapID = 0;
  CString m_strText;
  int m_nLayout = 0;
  int m_nIconHeight = 0;
  CSize m_sizeCorner{20, 20};
  bool m_bSelected = false;
  COLORREF m_crBk = RGB(255, 255, 255);
  COLORREF m_crText = RGB(77, 77, 77);
  COLORREF m_crBorder = RGB(172, 172, 172);
  COLORREF m_crHoverBorder = RGB(0, 120, 215);
  COLORREF m_crSelectedBorder = RGB(90, 90, 90);
};

class BSwitchButton : public CButton {
 public:
  BSwitchButton();
  void SetBitmaps(UINT nNormal, UINT nHover, UINT nOn) {
    m_nNormal = nNormal;
    m_nHover = nHover;
    m_nOn = nOn;
  }
  void SetState(int n);
  int GetState() const { return m_nState; }
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void OnPaint();

  UINT m_nNormal = 0, m_nHover = 0, m_nOn = 0;
  int m_nState = 0;
};

// Draws bitmap nID at the left of a rectangle, as wide as the bitmap (at
// most the rectangle) and as high as the rectangle, white transparent.
void DrawBitmapTransparent(CDC* pDC, UINT nID, const CRect& rc);
// True while the cursor is inside the window's client rectangle.
bool CursorInside(CWnd* pWnd);
