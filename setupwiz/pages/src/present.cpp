#include "pages/present.h"

#include <optional>

#include "engine/runwaits.h"

#include "pages/copyfilesdlg.h"
#include "pages/featuredlg.h"
#include "pages/finishdlg.h"
#include "pages/maintenancedlg.h"
#include "pages/welcomedlg.h"

namespace {
// A page that waits on its user is a wait of the run (TheRunWaits); the
// progress page waits on nobody but its job, whose every program judges
// the records before it starts and once it ends (a look as the page comes
// up would judge the setup key the pages wrote before the job has made
// the folder it names).
template <class Page>
int Present(Page& page, CVxPngBkDlg* pBk, UINT png, bool draw = true, bool waits = true) {
  page.SetBkWnd(pBk);
  if (pBk && draw) pBk->ShowBkPng(png);
  std::optional<TheRunWaitsOnItsUser> onItsUser;
  if (waits) onItsUser.emplace();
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
    return Present(page, pBk, 261, bDrawBackground, false);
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
    const TheRunWaitsOnItsUser onItsUser;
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
