// What the wait functions need to know of the named mutexes.
#pragma once

#include "win32core/types.h"

namespace win32::detail {

// Whether the handle is a mutex's (a wait on it succeeds at once).
bool IsMutex(HANDLE h);

}  // namespace win32::detail
