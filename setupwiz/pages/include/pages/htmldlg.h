// The system requirements, an HTML document of the resource library shown
// in the platform's DHTML dialog with its own OK and Cancel elements.
#pragma once

#include "skin/userwait.h"
#include "win32ui/dhtml.h"

// A wait of the run on its user (CUserWaitDialog).
class CHtmlDlg : public CUserWaitDialog<CDHtmlDialog> {
 public:
  enum { IDD = 112, IDH = 113 };
  explicit CHtmlDlg(CWnd* pParent = nullptr);
  ~CHtmlDlg() override;
  BOOL OnInitDialog() override;

  CString m_strResName;  // the HTML resource to show
  CString m_strTitle;
  CRect m_rcPlacement;
  HICON m_hIcon = nullptr;
};
