#include "pages/present.h"

#include "pages/copyfilesdlg.h"
#include "pages/featuredlg.h"
#include "pages/finishdlg.h"
#include "pages/maintenancedlg.h"
#include "pages/welcomedlg.h"

namespace {
template <class Page>
int Present(Page& page, CVxPngBkDlg* pBk, UINT png, bool draw = true) {
  page.SetBkWnd(pBk);
  if (pBk && draw) pBk->ShowBkPng(png);
  return static_cast<int>(page.DoModal());
}
}  // namespace

int PresentWelcomePage(CVxPngBkDlg* pBk) {
  CVnxWelcomeDlg page(pBk);
  return Present(page, pBk, CVnxWelcomeDlg::kPng);
}

int PresentProgressPage(CVxPngBkDlg* pBk, bool bDrawBackground) {
  CVnxCopyFilesDlg page(pBk);
  return Present(page, pBk, 261, bDrawBackground);
}

int PresentFinishPage(CVxPngBkDlg* pBk, bool bSendBeforeAttach) {
  CVnxFinishDlg page(pBk);
  if (bSendBeforeAttach) {
    if (pBk) pBk->SendMessage(WM_SET_BKPNG, CVnxFinishDlg::kPng, 0);
    page.SetBkWnd(pBk);
    return static_cast<int>(page.DoModal());
  }
  return Present(page, pBk, CVnxFinishDlg::kPng);
}

int PresentChoicePage(CVxPngBkDlg* pBk, int& choice) {
  CVXUninstallWelcomeDialog page(pBk);
  const int end = Present(page, pBk, CVXUninstallWelcomeDialog::kPng);
  choice = page.GetChoice();
  return end;
}

int PresentFeaturePage(CVxPngBkDlg* pBk) {
  CVnxFeatureDlg page(pBk);
  return Present(page, pBk, CVnxFeatureDlg::kPng);
}
