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

  CString m_strPath;  // edit 1005
  CLabelEx m_label;   // 1032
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

  CLabelEx m_label;  // 1032
  HICON m_hIcon = nullptr;
};

class CVnxStartCopyDlg : public CBitmapDialog {
 public:
  enum { IDD = 107, kBitmap = 139 };
  explicit CVnxStartCopyDlg(CWnd* pParent = nullptr);
  ~CVnxStartCopyDlg() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;

  CLabelEx m_label;            // 1032
  CSoftBitmapButton m_btnBack;     // 1000
  CSoftBitmapButton m_btnInstall;  // 1001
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

  CVnxShadeButtonST m_chkModify;  // 1011
  CVnxShadeButtonST m_chkRepair;  // 1012
  CVnxShadeButtonST m_chkRemove;  // 1007
  CLabelEx m_label;               // 1032
  CPngButton m_btnBack;           // 1000
  CPngButton m_btnNext;           // 1001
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
  // Streams License.rtf beside the program into the rich edit 1002.
  void LoadAgreement();

  CVnxShadeButtonST m_chkAccept;   // 1003
  CVnxShadeButtonST m_chkDecline;  // 1004
  CLabelEx m_label;                // 1032
  CSoftBitmapButton m_btnBack;     // 1000
  CSoftBitmapButton m_btnNext;     // 1001
  CSoftBitmapButton m_btnCancel;   // 2
  CLabelEx m_lnkRequirements;      // 1020
  BOOL m_bFirstPaint = TRUE;
  HICON m_hIcon = nullptr;
};
