// The first page of the fresh-install wizard: folder, licence agreement,
// documents, the options panel with the optional packages, Install and Exit.
#pragma once

#include "pages/common.h"
#include "skin/statics.h"

class CVnxWelcomeDlg : public CArcBitmapDialog {
 public:
  enum { IDD = 102, kPng = 252, kPngOptions = 253 };
  explicit CVnxWelcomeDlg(CWnd* pParent = nullptr);
  ~CVnxWelcomeDlg() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override {}  // Enter does not leave the wizard
  void OnCancel() override { OnExit(); }

  BOOL ValidateInstallPath();
  void ShowOptionsPanel(BOOL bShow);
  void OnBrowse();
  void OnOptions();
  void OnInstall();
  void OnExit();
  void OnAgree();
  void OnEditPath();
  void OnPackageCheck(UINT nID);
  void OnPaint();

  CString m_strPath;
  CString m_strPreviousPath;
  BOOL m_bOptionsOpen = FALSE;
  HICON m_hIcon = nullptr;

  CEdit m_editPath;             // IDC_PATH
  CPngButton m_btnBrowse;       // IDC_BROWSE
  CPngButton m_btnOptions;      // IDC_OPTIONS
  CPngButton m_btnInstall;      // IDC_INSTALL
  CPngButton m_btnExit;         // 2
  CVnxShadeButtonST m_chkAgree; // IDC_AGREE
  CLabelEx m_lnkLicense;        // IDC_LICENSE_LINK
  CLabelEx m_lnkPrivacy;        // IDC_PRIVACY_LINK
  CLabelEx m_lblAgree;          // IDC_AGREE_LABEL
  CVnxShadeButtonST m_btnHidden;  // IDC_HIDDEN_BUTTON
  CLabelEx m_lnkRequirements;   // IDC_REQUIREMENTS
  CLabelEx m_lblOptions;        // IDC_OPTIONS_LABEL
  PackageRows m_rows;

 private:
  void StyleInstallButton();
};
