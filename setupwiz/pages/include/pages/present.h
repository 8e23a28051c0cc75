// The pages as the flows present them: each over the main background
// window, which is attached to it and shows its picture, run modally.
#pragma once

#include "skin/pngbkdlg.h"

// Fresh-install wizard.
int PresentWelcomePage(CVxPngBkDlg* pBk);
int PresentProgressPage(CVxPngBkDlg* pBk, bool bDrawBackground);
// The finish page's picture is drawn before the window is attached in the
// maintenance flow (bSendBeforeAttach).
int PresentFinishPage(CVxPngBkDlg* pBk, bool bSendBeforeAttach);
// Maintenance: the choice page sets choice to a MaintenanceChoiceValue.
int PresentChoicePage(CVxPngBkDlg* pBk, int& choice);
int PresentFeaturePage(CVxPngBkDlg* pBk);
