// The page that tells that the installation ended with errors.
#pragma once

#include "pages/common.h"

class CVnxCompleteErrorDlg : public CArcBitmapDialog {
 public:
  enum { IDD = 109 };
  explicit CVnxCompleteErrorDlg(CWnd* pParent = nullptr);
  ~CVnxCompleteErrorDlg() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

  CPngButton m_btnContinue;  // IDC_NEXT
  CLabelEx m_label;          // IDC_TITLE
  HICON m_hIcon = nullptr;
};
