// The skinned message box and the one-call forms that show it.
#pragma once

#include <atomic>
#include <memory>

#include "engine/restext.h"
#include "engine/tipbox.h"
#include "skin/bitmapdlg.h"
#include "skin/buttons.h"
#include "skin/pngbkdlg.h"
#include "skin/statics.h"

#define WM_PAGE_LOCK (WM_USER + 203)
#define WM_PAGE_UNLOCK (WM_USER + 204)

// Boxes between their initialisation and their destruction, on any thread.
extern std::atomic<int> g_nOpenTips;

class CArcTipDialog : public CArcBitmapDialog {
 public:
  enum { IDD = 3014 };
  explicit CArcTipDialog(CWnd* pParent = nullptr);  // template IDD
  CArcTipDialog(UINT nIDTemplate, CWnd* pParent);
  CArcTipDialog(LPCWSTR lpszTemplateName, CWnd* pParent);
  ~CArcTipDialog() override;

  void SetMessage(int nType, CString strText);
  void SetRetryMode(BOOL bRetry) { m_bRetryMode = bRetry; }
  int GetResult() const { return m_nResult; }
  // Takes pBk: the box closes and deletes it.
  void AttachToPage(CArcBitmapDialog* pPage, CVxPngTipBKDlg* pBk);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
  void OnCancel() override;
  void OnForceClosed();

  CPngButton m_btnClose;   // IDC_TIP_CLOSE: a picture, no command
  CVnxStatic m_stCaption;  // IDC_TIP_CAPTION
  CVnxStatic m_stMessage;  // IDC_TIP_MESSAGE
  CPngButton m_btnForce;   // IDC_TIP_FORCE
  CPngButton m_btnOK;      // IDOK
  CPngButton m_btnCancel;  // IDCANCEL

  int m_nType = kTipOkCancel;  // TipBoxType
  CString m_strCaption;
  CString m_strMessage;
  int m_nResult = kTipNoResult;  // TipBoxResult
  BOOL m_bRetryMode = FALSE;
  std::unique_ptr<CVxPngTipBKDlg> m_pOwnedBk;  // closed and deleted with the box
  CArcBitmapDialog* m_pOwnerPage = nullptr;
  HWND m_hOwnerWnd = nullptr;

 private:
  void MapTip();
  bool m_bCounted = false;
};

// The box of type nType (TipBoxType) with the
// text; 1 (IDOK) after OK, Retry or Force closed, 2 (IDCANCEL) after Cancel.
int TipMessageBox(int nType, CString strText);
// The same, centred over hNotify, which gets WM_PAGE_LOCK before the box
// and WM_PAGE_UNLOCK after it.
int TipMessageBoxEx(int nType, CString strText, HWND hNotify);
// Makes the engine show its messages in this box.
void InstallTipMessageBox();

