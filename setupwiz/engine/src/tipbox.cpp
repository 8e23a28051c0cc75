#include "engine/tipbox.h"

#include <atomic>
#include <iostream>

namespace {
std::atomic<TipMessageBoxHandler> g_handler{nullptr};
std::atomic<FailureBoxLook> g_look{nullptr};
}

void SetTipMessageBoxHandler(TipMessageBoxHandler handler) { g_handler = handler; }

int ShowTipBox(int nType, const CString& strText, HWND hNotify) {
  if (TipMessageBoxHandler h = g_handler.load()) return h(nType, strText, hNotify);
  std::cerr << strText << '\n';
  return IDCANCEL;
}

void SetFailureBoxLook(FailureBoxLook look) { g_look = look; }

int ShowFailureBox(int nType, const CString& strText, HWND hNotify) {
  const FailureBoxLook look = g_look.load();
  const CString refused = look ? look() : CString();
  return ShowTipBox(nType, refused.IsEmpty() ? strText : strText + u"\n" + refused, hNotify);
}
