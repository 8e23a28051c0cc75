// The feature page of a modification: which optional packages to add and
// which to remove.
#pragma once

#include "pages/common.h"
#include "skin/statics.h"

class CVnxFeatureDlg : public CArcBitmapDialog {
 public:
  enum { IDD = 105, kPng = 255 };
  explicit CVnxFeatureDlg(CWnd* pParent = nullptr);
  ~CVnxFeatureDlg() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override {}  // Enter does not leave the page
  void OnCancel() override { OnExit(); }

  BOOL ValidateInstallPath();
  BOOL IsArchInterfaceInstalled();
  void OnBrowse();
  void OnBack();
  void OnNext();
  void OnExit();
  void OnAgree();
  void OnPackageCheck(UINT nID);
  void OnPaint();
  // Nothing calls this: the folder to g_strInstallDir after reading the
  // controls.
  void SaveInstallDir();
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

  CString m_strPath;
  BOOL m_bFirstPaint = TRUE;
  HICON m_hIcon = nullptr;

  BTextButton m_btnFolder;       // IDC_FOLDER
  CPngButton m_btnBack;          // IDC_BACK
  CPngButton m_btnNext;          // IDC_NEXT
  CPngButton m_btnCancel;        // 2
  CVnxStatic m_stDescription;    // IDC_DESCRIPTION
  CVnxShadeButtonST m_chkAgree;  // IDC_AGREE
  CLabelEx m_lnkLicense;         // IDC_LICENSE_LINK
  CLabelEx m_lnkPrivacy;         // IDC_PRIVACY_LINK
  CLabelEx m_lblAgree;           // IDC_AGREE_LABEL
  PackageRows m_rows;
};
