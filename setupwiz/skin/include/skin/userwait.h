// The one way the installer waits on its user: every box and page does so
// through its dialog base, and the pages' folder browser through
// WaitOnTheUser, so that each is a wait of the run by construction, the
// records' look owed taken as it comes up (TheRunWaits, engine/runwaits.h).
#pragma once

#include <utility>

#include "engine/runwaits.h"
#include "win32ui/afxui.h"

// Runs `wait`, a modal wait on the run's user (a dialog's modal loop, the
// shell's folder browser), with the records' look owed taken first; while
// it waits, this thread is no thread of the run at work
// (TheRunWaitsOnItsUser).
template <class Wait>
decltype(auto) WaitOnTheUser(Wait&& wait) {
  const TheRunWaitsOnItsUser waiting;
  return std::forward<Wait>(wait)();
}

// The base of every dialog of the installer that runs modally: the skin's
// dialog bases (CBitmapDialog, CVxDialog), under every page and box, and
// the requirements and information pages. A dialog that waits on its user
// (m_bWaitsOnItsUser, as every one does unless it clears it) waits through
// WaitOnTheUser; one that waits on work of its own (the progress page, on
// its job, whose every program judges the records before it starts and
// once it ends) clears it and takes no look as it comes up.
template <class Dialog>
class CUserWaitDialog : public Dialog {
 public:
  using Dialog::Dialog;

  INT_PTR DoModal() override {
    if (!m_bWaitsOnItsUser) return Dialog::DoModal();
    return WaitOnTheUser([this] { return Dialog::DoModal(); });
  }

 protected:
  // Whether the dialog, while up, waits on its user, a wait of the run
  // (TheRunWaitsOnItsUser); whether a stop ends it is the dialog's own
  // m_bEndedByStop.
  bool m_bWaitsOnItsUser = true;
};
