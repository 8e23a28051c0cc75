#include "app/pages.h"

#include "pages/present.h"
#include "skin/pngbkdlg.h"
#include "win32core/module.h"
#include "win32ui/winuser.h"

namespace {
CVxPngBkDlg* Bk(CWnd* p) { return dynamic_cast<CVxPngBkDlg*>(p); }
}  // namespace

bool ResourceLibraryHasPages(HINSTANCE hLibrary) {
  return hLibrary && FindResourceW(hLibrary, MAKEINTRESOURCEW(102), RT_DIALOG) != nullptr;
}

int SkinnedPages::Welcome(CWnd* pBk) { return PresentWelcomePage(Bk(pBk)); }
int SkinnedPages::Progress(CWnd* pBk) { return PresentProgressPage(Bk(pBk), !m_bMaintenance); }
int SkinnedPages::Finish(CWnd* pBk) { return PresentFinishPage(Bk(pBk)); }
int SkinnedPages::MaintenanceChoice(CWnd* pBk, int& choice) { return PresentChoicePage(Bk(pBk), choice); }
int SkinnedPages::Feature(CWnd* pBk) { return PresentFeaturePage(Bk(pBk)); }
