// The engine shows its messages in the skinned message box, which lives
// with the skin (TipMessageBoxEx). The skin, or a test, installs it here.
// Until then a message goes to the standard error output and counts as
// cancelled.
#pragma once

#include "win32/cstring.h"
#include "win32/types.h"

using TipMessageBoxHandler = int (*)(int nType, const CString& strText, HWND hNotify);
void SetTipMessageBoxHandler(TipMessageBoxHandler handler);

// The box of the given type (2: OK only; any other: OK and Cancel), with
// the page-lock messages to hNotify when it is not null; the modal result
// (1 IDOK, 2 IDCANCEL).
int ShowTipBox(int nType, const CString& strText, HWND hNotify);
