// The few Win32 calls the reader modules make, on this platform.
#pragma once

#include <cstdint>
#include <string>

#include "vx/base.h"

constexpr std::uint32_t ERROR_SUCCESS_CODE = 0;
constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER_CODE = 122;
constexpr std::uint32_t ERROR_MOD_NOT_FOUND_CODE = 126;

// Full path of a loaded module (a handle from the host's module loader) into
// `buffer` of `size` UTF-16 units. Returns the length copied without the
// terminating zero; on a path that does not fit, copies size - 1 units plus
// the zero, returns `size` and sets the last error to 122; returns 0 (last
// error 126) for an unknown handle.
VX_EXPORT std::uint32_t GetModuleFileNameW(void* module, char16_t* buffer, std::uint32_t size);
VX_EXPORT std::uint32_t GetLastError();

namespace vx {
// Tests: the path GetModuleFileNameW reports for every handle from now on,
// whatever its file's (none for an empty path: the file's again). It lets a
// test give a module paths longer than this platform can open.
VX_EXPORT void reportModulePathAs(std::u16string path);
}  // namespace vx
VX_EXPORT void SetLastError(std::uint32_t code);
