// The engine shows its messages in the skinned message box, which lives
// with the skin (TipMessageBoxEx). The skin, or a test, installs it here.
// Until then a message goes to the standard error output and counts as
// cancelled.
#pragma once

#include "win32core/cstring.h"
#include "win32core/types.h"

// The button sets of the box (its type). Every type but kTipOkOnly shows OK
// and Cancel; the gates and pages pass 0 for questions and 1 for warnings.
enum TipBoxType : int {
  kTipOkCancel = 0,
  kTipOkCancelWarning = 1,
  kTipOkOnly = 2,
};

// CArcTipDialog::GetResult: which button ended the box (the modal result is
// IDOK for all but Cancel).
enum TipBoxResult : int {
  kTipNoResult = -1,  // no button has ended the box yet
  kTipCancelled = 0,
  kTipForceClosed = 1,
  kTipOkOrRetry = 2,
};

using TipMessageBoxHandler = int (*)(int nType, const CString& strText, HWND hNotify);
void SetTipMessageBoxHandler(TipMessageBoxHandler handler);

// The box of the given type (TipBoxType), with
// the page-lock messages to hNotify when it is not null; the modal result
// (1 IDOK, 2 IDCANCEL).
int ShowTipBox(int nType, const CString& strText, HWND hNotify);

// What the run looks at before it shows a failure's box and waits on its
// user: the product's records, judged as the look at the run's end judges
// them, each that relies on what another account may change removed or
// taken out of view; the look's refusal, empty where it passed. Set once
// the run names its records; none before (and none once its last look is
// taken).
using FailureBoxLook = CString (*)();
void SetFailureBoxLook(FailureBoxLook look);
// The box of a failure (a step that failed, a folder or file refused, a
// value that could not be stored): the look set taken first, so that no
// record names what the failure left open while the box waits; what the
// look refused is said in the box after `strText`. As ShowTipBox otherwise.
int ShowFailureBox(int nType, const CString& strText, HWND hNotify);
