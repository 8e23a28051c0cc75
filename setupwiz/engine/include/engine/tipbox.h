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
// that the box, coming up, owes none. The run has not done what it was
// asked: it ends non-zero (NoteFailureTold).
int ShowFailureBox(int nType, const CString& strText, HWND hNotify);
// As ShowFailureBox, for a box after which the run may still do all it was
// asked: a refusal its user may mend on the page that stays (too little
// disk space), a message of Windows Installer's own during a package,
// whose result tells whether it failed. Only what the looks refused, said
// in it, fails the run.
int ShowMendableBox(int nType, const CString& strText, HWND hNotify);

// A failure told to the user in a box (ShowFailureBox, or a box of its
// own), while no stop was asked of the run (a stop ends the run as a
// cancel does, a job's failure that the stop brings among it): the run's
// exit code is then not 0, whatever the user chose after it.
void NoteFailureTold();
// Whether a failure was told in this run (since ForgetFailuresTold).
bool FailureTold();
// A new run's: the application's start, a test's run in its process.
void ForgetFailuresTold();
