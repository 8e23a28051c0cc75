// The common controls library's initialisation. The window model has its
// standard controls from the start; the call only records itself
// (win32ui::PlatformCalls) with the class set it was given.
#pragma once

#include "win32ui/winuser.h"

#define ICC_WIN95_CLASSES 0x000000FFu

struct INITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
};
using LPINITCOMMONCONTROLSEX = INITCOMMONCONTROLSEX*;

// FALSE, recording nothing, when dwSize is not the structure's size.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);
