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
// (1 IDOK, 2 IDCANCEL). The skin's box is a wait of the run through its
// dialog base (the records' look owed taken as it comes up).
int ShowTipBox(int nType, const CString& strText, HWND hNotify);

// The box of a failure (a step that failed, a folder or file refused, a
// value that could not be stored): as ShowTipBox, and what the looks of
// the run refused since it was last said (WhatTheLooksRefused) is said in
// the box after `strText`, the look owed taken first (TakeTheLookOwed), so
// that the box, coming up, owes none.
int ShowFailureBox(int nType, const CString& strText, HWND hNotify);
