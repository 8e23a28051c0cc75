/*
 * Shows an HTML resource as a dialog whose OK and Cancel buttons are elements of the page itself.
 */
#include "pages/htmldlg.h"

#include "pages/common.h"

CHtmlDlg::CHtmlDlg(CWnd* pParent) : CUserWaitDialog(IDD, IDH, pParent) {
  MapHtmlEvent(u"ButtonOK", DISPID_HTMLELEMENTEVENTS_ONCLICK, [this] {
    OnOK();
    return S_OK;
  });
  MapHtmlEvent(u"ButtonCancel", DISPID_HTMLELEMENTEVENTS_ONCLICK, [this] {
    OnCancel();
    return S_OK;
  });
  MapMessage(WM_GETMINMAXINFO, [this](WPARAM, LPARAM lp) -> LRESULT {
    const LRESULT r = Default();
    // Set after Default, so that this minimum is the one that stands.
    reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = POINT{793, 586};
    return r;
  });
}

CHtmlDlg::~CHtmlDlg() {
  if (m_hIcon) DestroyIcon(m_hIcon);
}

// The caller must fill m_strResName, m_strTitle and m_rcPlacement before DoModal, since they are
// read here.
BOOL CHtmlDlg::OnInitDialog() {
  m_dwHostFlags |= DOCHOSTUIFLAG_FLAT_SCROLLBAR;
  CDHtmlDialog::OnInitDialog();
  m_hIcon = LoadAppIcon();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  LoadFromResource(m_strResName);
  SetWindowText(m_strTitle);
  MoveWindow(&m_rcPlacement);
  CenterWindow();
  UpdateData(FALSE);
  return TRUE;
}
