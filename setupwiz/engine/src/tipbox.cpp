#include "engine/tipbox.h"

#include <atomic>
#include <iostream>

#include "engine/runwaits.h"

namespace {
std::atomic<TipMessageBoxHandler> g_handler{nullptr};

int Show(int nType, const CString& strText, HWND hNotify) {
  if (TipMessageBoxHandler h = g_handler.load()) return h(nType, strText, hNotify);
  std::cerr << strText << '\n';
  return IDCANCEL;
}
}  // namespace

void SetTipMessageBoxHandler(TipMessageBoxHandler handler) { g_handler = handler; }

int ShowTipBox(int nType, const CString& strText, HWND hNotify) { return Show(nType, strText, hNotify); }

int ShowFailureBox(int nType, const CString& strText, HWND hNotify) {
  TakeTheLookOwed();
  const CString refused = WhatTheLooksRefused();
  return Show(nType, refused.IsEmpty() ? strText : strText + u"\n" + refused, hNotify);
}
