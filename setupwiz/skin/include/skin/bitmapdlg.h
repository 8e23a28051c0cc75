// The dialog bases of the skin and the display scale of its sizes.
#pragma once

#include "skin/dibitmap.h"
#include "skin/userwait.h"
#include "win32ui/afxui.h"

// Scales a pixel size, offset or font height by the screen's horizontal
// logical DPI over 96; never scales down, and a scale just above 1 (below
// 1.1) counts as 1.
int ScaleForDpi(int v);

// A dialog painted with a bitmap background: tiled (0), stretched (1) or
// centred (2); statics and buttons are drawn transparently over it. Run
// modally, it waits on its user as a wait of the run (CUserWaitDialog).
class CBitmapDialog : public CUserWaitDialog<CDialog> {
 public:
  CBitmapDialog();
  CBitmapDialog(UINT nIDTemplate, CWnd* pParent);
  CBitmapDialog(LPCWSTR lpszTemplateName, CWnd* pParent);

  BOOL SetBitmap(UINT nIDResource, int nMode = 0);

  CDIBitmap m_bmpBackground;
  int m_nType = 0;
  CBrush m_HollowBrush;
  UINT m_nResID = 0;

  BOOL OnEraseBkgnd(CDC* pDC);
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  BOOL OnQueryNewPalette();
  void OnPaletteChanged(CWnd* pFocusWnd);

 private:
  void Init();
};

// A borderless dialog made transparent by a colour key over a layered PNG
// companion window that carries the visible skin.
class CArcBitmapDialog : public CBitmapDialog {
 public:
  CArcBitmapDialog(UINT nIDTemplate, CWnd* pParent);
  CArcBitmapDialog(LPCWSTR lpszTemplateName, CWnd* pParent);

  void SetBkWnd(CDialog* pBkWnd);

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void OnOK() override;
  void OnCancel() override;

  LRESULT OnNcHitTest(CPoint point);
  void OnSysCommand(UINT nID, LPARAM lParam);
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  void OnSize(UINT nType, int cx, int cy);
  void OnMove(int x, int y);

  HWND m_hBkWnd = nullptr;
  CDialog* m_pBkWnd = nullptr;
  bool m_bLocked = false;
  COLORREF m_crKey = RGB(230, 230, 250);

  // Where any dialog last moved its companion to (one pair for the process).
  static POINT s_ptLastCompanionMove;

 private:
  void MapArc();
};

// An arc dialog with a size grip, a minimum tracking size and controls
// anchored to the right and bottom edges.
class CXResizingDialog : public CArcBitmapDialog {
 public:
  CXResizingDialog(UINT nIDTemplate, CWnd* pParent);
  CXResizingDialog(LPCWSTR lpszTemplateName, CWnd* pParent);

  BOOL OnInitDialog() override;
  virtual CString GetDialogKey();
  UINT AddControl(UINT nID, UINT nFlags);

  int m_bShowGrip = 1;
  int m_nMinWidth = 0, m_nMinHeight = 0;
  int m_nLastWidth = 0, m_nLastHeight = 0;
  CDWordArray m_arrAnchors;
  UINT m_nTemplateID = 0;
  CRect m_rcGrip;

 private:
  void MapResizing();
};

// The second family: captionless dialogs clipped to a rounded rectangle and
// filled with a white or bitmap-pattern brush; a wait of the run, as
// CBitmapDialog.
class CVxDialog : public CUserWaitDialog<CDialogEx> {
 public:
  CVxDialog(UINT nIDTemplate, CWnd* pParent);
  BOOL OnInitDialog() override;
  void OnPaint();
  CBrush m_brush;
};
class CVxDialogEx : public CVxDialog {
 public:
  using CVxDialog::CVxDialog;
  BOOL PreTranslateMessage(MSG* pMsg) override;
};
class CVxBitmapDialog : public CVxDialogEx {
 public:
  using CVxDialogEx::CVxDialogEx;
  BOOL SetBackgroundBitmap(UINT nID);
  CBitmap m_bitmap;
  int m_bBrushValid = 0;
  int m_nBitmapID = -1;
};
