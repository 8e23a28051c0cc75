// The maintenance choice page (modify, repair, uninstall) and the uninstall
// splash with its transparent layered host window.
#pragma once

#include <memory>

#include "pages/common.h"
#include "skin/statics.h"

class CVXUninstallWelcomeDialog : public CArcBitmapDialog {
 public:
  enum { IDD = 116, kPng = 256 };
  explicit CVXUninstallWelcomeDialog(CWnd* pParent = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
  void OnCancel() override;
  void OnOption(UINT nID);
  // A MaintenanceChoiceValue.
  int GetChoice() const { return m_nChoice; }

  int m_nChoice = kChoiceUninstall;
  SelectBitmapButton m_btnOption[3];  // IDC_OPTION_MODIFY + i
  CPngButton m_btnNext;               // IDOK
  CPngButton m_btnCancel;             // IDCANCEL
  CVnxStatic m_stDescription;         // IDC_DESCRIPTION
};

// The splash shown while an uninstall runs on the user-interface thread.
class CVnxInitUninstallDlg : public CDialogEx {
 public:
  enum { IDD = 115 };
  explicit CVnxInitUninstallDlg(CWnd* pParent = nullptr);
  ~CVnxInitUninstallDlg() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  CLabelEx m_label;
  HICON m_hIcon = nullptr;
};

// The fully transparent layered window that hosts the splash.
class CPngTransparentWndDlg : public CDialog {
 public:
  enum { IDD = 245 };
  explicit CPngTransparentWndDlg(CWnd* pParent = nullptr);
  ~CPngTransparentWndDlg() override;
  BOOL OnInitDialog() override;

  std::unique_ptr<CVnxInitUninstallDlg> m_pSplash;
  HICON m_hIcon = nullptr;
  CDC m_dcMemory;
  CBitmap m_bmpMemory;
  BLENDFUNCTION m_blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
};
