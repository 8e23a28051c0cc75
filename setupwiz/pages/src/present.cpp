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
  try {
    return Present(page, pBk, 261, bDrawBackground);
  } catch (...) {
    // The page ends with its job once it ran: an exception here (a picture
    // that cannot be drawn) came before, and ends the flow before its job.
    // The setup key the pages wrote is put back as it was, as where the job
    // gets no thread, and the run's guard takes the exception.
    RestoreSetupRegistry();
    throw;
  }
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
