// Labels and the hyperlink of the skin.
#pragma once

#include <functional>

#include "win32ui/afxui.h"

// The label of every page: transparent text with an optional frame,
// background and icon bitmaps, underline, word wrap and a link cursor.
class CLabelEx : public CStatic {
 public:
  CLabelEx();
  ~CLabelEx() override;
  void SetTextColor(COLORREF cr) { m_crText = cr; }
  void SetUnderline(BOOL b, COLORREF cr) {
    m_bUnderline = b;
    m_crUnderline = cr;
  }
  void SetWordWrap(BOOL b) { m_bWordWrap = b; }
  void SetLinkCursor(HCURSOR h);
  void SetBorder(BOOL b, COLORREF cr) {
    m_bFrame = b;
    m_crFrame = cr;
  }
  void SetFillColor(COLORREF cr) { m_crFill = cr; }
  void SetUnderlineOnHover(BOOL b) { m_bUnderlineOnHover = b; }
  void SetBkBitmap(UINT nID) { LoadInto(m_bmpBk[0], nID); }
  void SetBkBitmapState2(UINT nID) { LoadInto(m_bmpBk[1], nID); }
  void SetBkBitmapHover(UINT nID) { LoadInto(m_bmpBk[2], nID); }
  void SetIconBitmap(UINT nID) { LoadInto(m_bmpIcon[0], nID); }
  void SetIconBitmapState2(UINT nID) { LoadInto(m_bmpIcon[1], nID); }
  void SetIconBitmapHover(UINT nID) { LoadInto(m_bmpIcon[2], nID); }

  void PreSubclassWindow() override;

  int m_bFrame = 0;
  int m_bHover = 0;
  int m_bState2 = 0;
  int m_bUnderline = 0;
  int m_bSavedUnderline = 0;
  int m_bUnderlineOnHover = 0;
  CBitmap m_bmpBk[3];    // normal, second state, hover
  CBitmap m_bmpIcon[3];  // normal, second state, hover
  COLORREF m_crText = RGB(0, 0, 0);
  COLORREF m_crFrame = RGB(0, 0, 0);
  COLORREF m_crFill = RGB(255, 255, 255);
  COLORREF m_crUnderline = RGB(0, 0, 255);
  HCURSOR m_hLinkCursor = nullptr;
  int m_bWordWrap = 1;

 protected:
  // Paints the label; `path` gives the path label's rules (no scaling, no
  // wrapping, text cut to what fits).
  void Paint(bool path);
  static void LoadInto(CBitmap& bmp, UINT nID);
  CBitmap* Choose(CBitmap (&set)[3]);
};

// One line cut to the characters that fit, for folder paths.
class CLabelPath : public CLabelEx {
 public:
  CLabelPath();
  // The number of characters drawn of a text of `length` in `width` pixels.
  static int FittingChars(int width, const TEXTMETRICW& tm, int length);
};

// How the hyperlink opens an address: the shell (ShellExecuteW by default)
// and, for the .htm handler's command line, a program starter (none by
// default: that step then fails with code 2, file not found). Tests replace
// both.
struct HyperLinkShell {
  std::function<int(const CString& url, int show)> shellExecute;
  std::function<int(const std::string& ansiCommand, int show)> winExec;
};
void SetHyperLinkShell(HyperLinkShell shell);
HyperLinkShell DefaultHyperLinkShell();

class CHyperLink : public CStatic {
 public:
  CHyperLink();
  ~CHyperLink() override;

  void SetURL(CString strURL);
  CString GetURL() const { return m_strURL; }
  void SetColours(COLORREF crLink, COLORREF crVisited, COLORREF crHover = static_cast<COLORREF>(-1));
  COLORREF GetLinkColour() const { return m_crLinkColour; }
  COLORREF GetVisitedColour() const { return m_crVisitedColour; }
  COLORREF GetHoverColour() const { return m_crHoverColour; }
  void SetVisited(BOOL b = TRUE);
  BOOL GetVisited() const { return m_bVisited; }
  void SetLinkCursor(HCURSOR h) { m_hLinkCursor = h; }
  HCURSOR GetLinkCursor() const { return m_hLinkCursor; }
  void SetUnderline(int n);
  int GetUnderline() const { return m_nUnderline; }
  void SetAutoSize(BOOL b = TRUE);
  BOOL GetAutoSize() const { return m_bAdjustToFit; }

  int GotoURL(LPCWSTR url, int nShowCmd);
  void ReportError(int nError);
  void PositionWindow();

  void PreSubclassWindow() override;
  BOOL DestroyWindow() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;

  COLORREF m_crLinkColour = RGB(0, 0, 238);
  COLORREF m_crVisitedColour = RGB(85, 26, 139);
  COLORREF m_crHoverColour = RGB(255, 0, 0);
  int m_bOverControl = 0;
  int m_bVisited = 0;
  int m_nUnderline = -1;  // 1 always, 0 never, -1 while the cursor is over it
  int m_bAdjustToFit = 1;
  CString m_strURL;
  CFont m_UnderlineFont;
  CFont m_StdFont;
  HCURSOR m_hLinkCursor = nullptr;
  CToolTipCtrl m_ToolTip;
  int m_nTimerID = 100;

  // The message ReportError shows for a shell error code.
  static CString ErrorText(int nError);

 private:
  void OnTimer(UINT_PTR id);
  bool m_bUnderlineFontOn = false;
};

// The hand cursor of the help program, loaded once; null when missing.
HCURSOR LoadDefaultHandCursor();
