/*
 * Shows a closing page whose one mapped button ends the dialog with kPageInstallFeature, the code
 * its caller receives from DoModal.
 */
#include "pages/completeerrordlg.h"

#include "controlids/controlids.h"

CVnxCompleteErrorDlg::CVnxCompleteErrorDlg(CWnd* pParent) : CArcBitmapDialog(IDD, pParent) {
  MapCommand(IDC_NEXT, [this] { EndDialog(kPageInstallFeature); });
  MapCtlColor([this](CDC* dc, CWnd* w, UINT kind) { return OnCtlColor(dc, w, kind); });
}
CVnxCompleteErrorDlg::~CVnxCompleteErrorDlg() {
  if (m_hIcon) DestroyIcon(m_hIcon);
}
void CVnxCompleteErrorDlg::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, IDC_NEXT, m_btnContinue);
  DDX_Control(pDX, IDC_TITLE, m_label);
}
BOOL CVnxCompleteErrorDlg::OnInitDialog() {
  // The base call runs the data exchange that attaches m_label and m_btnContinue, so it must
  // precede their styling.
  CArcBitmapDialog::OnInitDialog();
  m_hIcon = LoadAppIcon();
  SetIcon(m_hIcon, FALSE);
  SetBitmap(185, 1);
  m_label.SetTextColor(g_crTextColor);
  m_btnContinue.SetPngIds(299, 300, 301, 0);
  return TRUE;
}
HBRUSH CVnxCompleteErrorDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  if (nCtlColor == CTLCOLOR_STATIC) {
    pDC->SetTextColor(g_crTextColor);
    pDC->SetBkMode(TRANSPARENT);
    // The hollow brush paints nothing, leaving the page's picture visible behind the text; as a
    // stock object it needs no deletion.
    return static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
  }
  return CArcBitmapDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
