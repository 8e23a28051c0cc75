// Reading a text value of a registry key, as the probes do.
#pragma once

#include "win32core/cstring.h"
#include "win32core/types.h"

namespace probes {

// A REG_SZ value into a buffer of `bytes` bytes; FALSE on any failure.
BOOL QueryString(HKEY key, LPCWSTR name, DWORD bytes, CString& out);

}  // namespace probes
