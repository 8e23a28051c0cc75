// Layered PNG windows: the companions under the skinned dialogs that show
// a picture with per-pixel alpha.
#pragma once

#include <memory>

#include "win32ui/afxui.h"
#include "win32ui/gdiplus.h"

#define WM_SET_BKPNG (WM_USER + 400)
#define BKPNG_RESIZE 1427
#define BKPNG_SETOWNER 1428

// Loads resource nID of the given type from the resource library into a new
// image; TRUE when the resource was found.
BOOL LoadPngResource(UINT nID, LPCWSTR type, Gdiplus::Image** out);

// While the window is minimised it paints `icon` centred, and it answers
// WM_QUERYDRAGICON with it, as dialog applications do. The icon is read
// at each message, so it may be loaded after this call.
void MapMinimisedIcon(CWnd& wnd, const HICON& icon);

class CVxPngBkDlg : public CDialog {
 public:
  explicit CVxPngBkDlg(CWnd* pParent = nullptr);  // template 244, 748 x 530
  CVxPngBkDlg(UINT nIDTemplate, CWnd* pParent);  // size 0 x 0 until set
  ~CVxPngBkDlg() override;

  int ShowBkPng(UINT nPngID);
  int ShowBkPng(UINT nPngID, int cx, int cy);
  int DrawPng(UINT nPngID, int cx, int cy);
  int RedrawPng();

  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  LRESULT OnSetBkPng(WPARAM wParam, LPARAM lParam);

  HICON m_hIcon = nullptr;
  int m_nWidth = 0, m_nHeight = 0;
  std::unique_ptr<Gdiplus::Image> m_pImage;
  BLENDFUNCTION m_Blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  HDC m_hdcMemory = nullptr;
  UINT m_nPngID = 0;
  HWND m_hOwner = nullptr;

 protected:
  BOOL InitPngWindow();
  void FreePicture();
  win32ui::OwnedGdiObject<HBITMAP> m_hbmMemory;  // selected into m_hdcMemory
  HBITMAP m_hbmOld = nullptr;

 private:
  void MapPng();
};

class CVxPngMainBKDlg : public CVxPngBkDlg {
 public:
  CVxPngMainBKDlg() : CVxPngBkDlg(static_cast<CWnd*>(nullptr)) {}
};

class CVxPngTipBKDlg : public CVxPngBkDlg {
 public:
  explicit CVxPngTipBKDlg(CWnd* pParent = nullptr) : CVxPngBkDlg(244, pParent) {}
  BOOL OnInitDialog() override;
};
