#include "engine/tipbox.h"

#include <atomic>
#include <iostream>

namespace {
std::atomic<TipMessageBoxHandler> g_handler{nullptr};
}

void SetTipMessageBoxHandler(TipMessageBoxHandler handler) { g_handler = handler; }

int ShowTipBox(int nType, const CString& strText, HWND hNotify) {
  if (TipMessageBoxHandler h = g_handler.load()) return h(nType, strText, hNotify);
  std::cerr << strText << '\n';
  return IDCANCEL;
}
