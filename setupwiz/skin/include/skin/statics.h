// Text control, gradient progress bar and the flicker-free memory DC.
#pragma once

#include "win32ui/afxui.h"

#define WM_UPDATE_PHASE_TEXT (WM_USER + 300)

// A text control that draws its text itself, transparently, with a chosen
// size and colour.
class CVnxStatic : public CWnd {
 public:
  CVnxStatic();
  void SetText(CString strText) { m_strText = strText; }
  void SetFont(int nSize, COLORREF crText) {
    m_nFontSize = nSize;
    m_crText = crText;
  }
  void SetTextColor(COLORREF cr) { m_crText = cr; }
  void SetCentered(bool b) { m_bCentered = b; }
  void SetBaseFont(int nIndex);
  int GetFontSize() const { return m_nFontSize; }
  COLORREF GetTextColor() const { return m_crText; }
  CString GetText() const { return m_strText; }
  bool GetCentered() const { return m_bCentered; }
  LOGFONTW GetLogFont() const { return m_lf; }

  void OnPaint();

  CString m_strText;
  int m_nFontSize = 20;
  COLORREF m_crText = RGB(77, 77, 77);
  bool m_bCentered = false;
  LOGFONTW m_lf;
};

// A memory DC over a target DC inside a paint handler; its destruction
// copies the drawing to the target.
class CMemDC3 : public CDC {
 public:
  explicit CMemDC3(CDC* pDC);
  ~CMemDC3() override;
  CMemDC3* operator->() { return this; }

  CBitmap m_bitmap;
  CDC* m_pDC;
  CBitmap* m_oldBitmap = nullptr;
  CRect m_rect;
  BOOL m_bMemDC;
};

// The progress bar of the progress page: a horizontal gradient with rounded
// ends that tells its parent whenever its position is set.
class CGradientProgressCtrl : public CProgressCtrl {
 public:
  CGradientProgressCtrl();

  void SetRange(int nLower, int nUpper);
  int SetPos(int nPos);
  int SetStep(int nStep);
  int StepIt();
  int GetPos() const { return m_nPos; }

  COLORREF GetStartColor() const { return m_clrStart; }
  COLORREF GetEndColor() const { return m_clrEnd; }
  COLORREF GetBkColor() const { return m_clrBkGround; }
  COLORREF GetTextColor() const { return m_clrText; }
  void SetStartColor(COLORREF c) { m_clrStart = c; }
  void SetEndColor(COLORREF c) { m_clrEnd = c; }
  void SetBkColor(COLORREF c) { m_clrBkGround = c; }
  void SetTextColor(COLORREF c) { m_clrText = c; }
  void SetShowText(int b) { m_bShowText = b; }
  void SetLocked(int b) { m_nLocked = b; }

  void OnPaint();
  void DrawGradient(CDC* pDC, const CRect& rc, double filled);

  int m_nLocked = 0;
  int m_nLower = 0;
  int m_nUpper = 100;
  int m_nStep = 10;
  int m_nPos = 0;
  COLORREF m_clrStart = RGB(22, 94, 255);
  COLORREF m_clrEnd = RGB(22, 156, 255);
  COLORREF m_clrBkGround;
  COLORREF m_clrText = RGB(255, 255, 255);
  int m_bShowText = 1;
};
