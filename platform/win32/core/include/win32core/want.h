// A want of the process's own: a call the system gave no descriptor,
// memory, process or thread for. A look that fails so has judged nothing of
// what it looked at: its caller says the want with what it could not open,
// and takes the failure for no refusal of that.
#pragma once

#include <string>

#include "win32core/types.h"

namespace win32 {

// Whether the host's error `error` is such a want: EMFILE and ENFILE
// (descriptors), ENOMEM (memory), EAGAIN (processes and threads).
bool IsOwnWant(int error);
// The same of a Windows error, as the stand-in gives one for a want:
// ERROR_TOO_MANY_OPEN_FILES, ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY.
bool IsOwnWantError(DWORD error);
// The want `error` (an IsOwnWant errno) in a box's words, with the host's
// reason: "Setup ran out of descriptors (Too many open files)".
std::u16string OwnWantSaid(int error);
// The same of a Windows error (IsOwnWantError).
std::u16string OwnWantErrorSaid(DWORD error);
// How a look says the entry `shown` it could not look at for the want
// `error`: "<shown> could not be looked at: Setup ran out of descriptors
// (Too many open files)".
std::u16string CouldNotLookAt(const std::u16string& shown, int error);

}  // namespace win32
