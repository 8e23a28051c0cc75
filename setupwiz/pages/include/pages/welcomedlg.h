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

  CEdit m_editPath;             // 1023
  CPngButton m_btnBrowse;       // 1024
  CPngButton m_btnOptions;      // 1017
  CPngButton m_btnInstall;      // 1018
  CPngButton m_btnExit;         // 2
  CVnxShadeButtonST m_chkAgree; // 1037
  CLabelEx m_lnkLicense;        // 1038
  CLabelEx m_lnkPrivacy;        // 1048
  CLabelEx m_lblAgree;          // 1042
  CVnxShadeButtonST m_btn1019;  // 1019
  CLabelEx m_lnkRequirements;   // 1020
  CLabelEx m_lblOptions;        // 1039
  PackageRows m_rows;

 private:
  void StyleInstallButton();
};
