// The dialogs that no flow opens: destination folder, user information,
// ready to install, the maintenance page with ticks, and the licence
// agreement (which opens the requirements dialog, pages/htmldlg.h).
#pragma once

#include "pages/common.h"

class CVnxDestPathDlg : public CBitmapDialog {
 public:
  enum { IDD = 104, kBitmap = 139 };
  explicit CVnxDestPathDlg(CWnd* pParent = nullptr);
  ~CVnxDestPathDlg() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnBrowse();
  void OnBack();
  void OnNext();

  CString m_strPath;  // edit IDC_DEST_PATH
  CLabelEx m_label;   // IDC_TITLE
  HICON m_hIcon = nullptr;

 private:
  // The folder rules of Next on g_strInstallDir; a refusal shows its box.
  BOOL CheckFolder();
};

class CVnxRegisterUserDlg : public CBitmapDialog {
 public:
  enum { IDD = 106, kBitmap = 139 };
  explicit CVnxRegisterUserDlg(CWnd* pParent = nullptr);
  ~CVnxRegisterUserDlg() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;

  CLabelEx m_label;  // IDC_TITLE
  HICON m_hIcon = nullptr;
};

class CVnxStartCopyDlg : public CBitmapDialog {
 public:
  enum { IDD = 107, kBitmap = 139 };
  explicit CVnxStartCopyDlg(CWnd* pParent = nullptr);
  ~CVnxStartCopyDlg() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;

  CLabelEx m_label;            // IDC_TITLE
  CSoftBitmapButton m_btnBack;     // IDC_BACK
  CSoftBitmapButton m_btnInstall;  // IDC_NEXT
  CSoftBitmapButton m_btnCancel;   // 2
  HICON m_hIcon = nullptr;
};

class CVnxWelcomeMaintDlg : public CBitmapDialog {
 public:
  enum { IDD = 108, kBitmap = 185 };
  explicit CVnxWelcomeMaintDlg(CWnd* pParent = nullptr);
  ~CVnxWelcomeMaintDlg() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnTick(int nMode);
  void OnNext();

  CVnxShadeButtonST m_chkModify;  // IDC_MODIFY
  CVnxShadeButtonST m_chkRepair;  // IDC_REPAIR
  CVnxShadeButtonST m_chkRemove;  // IDC_REMOVE
  CLabelEx m_label;               // IDC_TITLE
  CPngButton m_btnBack;           // IDC_BACK
  CPngButton m_btnNext;           // IDC_NEXT
  CPngButton m_btnCancel;         // 2
  HICON m_hIcon = nullptr;
};

class CVnxLicenseDlg : public CBitmapDialog {
 public:
  enum { IDD = 103 };
  explicit CVnxLicenseDlg(CWnd* pParent = nullptr);
  ~CVnxLicenseDlg() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnAccept(BOOL bAccept);
  void OnRequirements();
  void OnNext();
  // Streams License.rtf beside the program into the rich edit IDC_LICENSE_TEXT.
  void LoadAgreement();

  CVnxShadeButtonST m_chkAccept;   // IDC_ACCEPT
  CVnxShadeButtonST m_chkDecline;  // IDC_DECLINE
  CLabelEx m_label;                // IDC_TITLE
  CSoftBitmapButton m_btnBack;     // IDC_BACK
  CSoftBitmapButton m_btnNext;     // IDC_NEXT
  CSoftBitmapButton m_btnCancel;   // 2
  CLabelEx m_lnkRequirements;      // IDC_REQUIREMENTS
  BOOL m_bFirstPaint = TRUE;
  HICON m_hIcon = nullptr;
};
