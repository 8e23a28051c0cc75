#include "engine/tipbox.h"

#include <atomic>
#include <iostream>

#include "engine/runwaits.h"
#include "win32ui/stop.h"

namespace {
std::atomic<TipMessageBoxHandler> g_handler{nullptr};
std::atomic<bool> g_failureTold{false};

int Show(int nType, const CString& strText, HWND hNotify) {
  if (TipMessageBoxHandler h = g_handler.load()) return h(nType, strText, hNotify);
  std::cerr << strText << '\n';
  return IDCANCEL;
}
// The box, and after its text what the looks refused since it was last
// said: a record removed is a failure told.
int ShowWithWhatTheLooksRefused(int nType, const CString& strText, HWND hNotify) {
  const CString refused = WhatTheLooksRefused();
  if (!refused.IsEmpty()) NoteFailureTold();
  return Show(nType, refused.IsEmpty() ? strText : strText + u"\n" + refused, hNotify);
}
}  // namespace

void SetTipMessageBoxHandler(TipMessageBoxHandler handler) { g_handler = handler; }

int ShowTipBox(int nType, const CString& strText, HWND hNotify) { return Show(nType, strText, hNotify); }

int ShowFailureBox(int nType, const CString& strText, HWND hNotify) {
  NoteFailureTold();
  TakeTheLookOwed();
  return ShowWithWhatTheLooksRefused(nType, strText, hNotify);
}

int ShowMendableBox(int nType, const CString& strText, HWND hNotify) {
  TakeTheLookOwed();
  return ShowWithWhatTheLooksRefused(nType, strText, hNotify);
}

void NoteFailureTold() {
  if (!win32ui::StopSignal()) g_failureTold = true;
}

bool FailureTold() { return g_failureTold.load(); }

void ForgetFailuresTold() { g_failureTold = false; }
