// The pages as the flows present them: each over the main background
// window, which is attached to it and shows its picture, run modally; each
// page that waits on its user is a wait of the run by its dialog base
// (CUserWaitDialog, skin/userwait.h).
#pragma once

#include "skin/pngbkdlg.h"

// Fresh-install wizard.
int PresentWelcomePage(CVxPngBkDlg* pBk);
// The progress page draws its picture where bDrawBackground is set, and
// leaves the one shown otherwise (the maintenance flow's).
int PresentProgressPage(CVxPngBkDlg* pBk, bool bDrawBackground);
int PresentFinishPage(CVxPngBkDlg* pBk);
// Maintenance: the choice page sets choice to a MaintenanceChoiceValue.
int PresentChoicePage(CVxPngBkDlg* pBk, int& choice);
int PresentFeaturePage(CVxPngBkDlg* pBk);
