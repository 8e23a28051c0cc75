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

  CPngButton m_btnContinue;  // 1001
  CLabelEx m_label;          // 1032
  HICON m_hIcon = nullptr;
};
