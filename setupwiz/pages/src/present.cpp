#include "pages/present.h"

#include "pages/copyfilesdlg.h"
#include "pages/featuredlg.h"
#include "pages/finishdlg.h"
#include "pages/maintenancedlg.h"
#include "pages/welcomedlg.h"

namespace {
// The picture id that leaves the background's picture as it is.
constexpr UINT kPictureShown = 0;

// Each page waits through its dialog base: one that waits on its user is
// a wait of the run (CUserWaitDialog), the progress page, which waits on
// its job, none.
template <class Page>
int Present(Page& page, CVxPngBkDlg* pBk, UINT png) {
  page.SetBkWnd(pBk);
  if (pBk && png != kPictureShown) pBk->ShowBkPng(png);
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
    return Present(page, pBk, bDrawBackground ? 261 : kPictureShown);
  } catch (...) {
    // The page ends with its job once it ran: an exception here (a picture
    // that cannot be drawn) came before, and ends the flow before its job.
    // The setup key the pages wrote is put back as it was, as where the job
    // gets no thread, and the run's guard takes the exception.
    RestoreSetupRegistry();
    throw;
  }
}

int PresentFinishPage(CVxPngBkDlg* pBk) {
  CVnxFinishDlg page(pBk);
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
