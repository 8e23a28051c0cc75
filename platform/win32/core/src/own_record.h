// Opening a file the stand-in appends its own records to. Header-only: the
// medium program, which links none of the core, opens its journal with it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace win32::detail {

// Opens (creating it) a file the stand-in appends its own records to, with
// `flags` (O_WRONLY | O_APPEND): a link at its name is removed and the
// record made new in its place, never written through. The descriptor, or
// -1 with errno set.
inline int OpenOwnRecord(const char* path, int flags) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = ::open(path, flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != ELOOP) return fd;
    // A link in the record's place: the link goes, a record of its own
    // comes, and nothing is written through it.
    if (::unlink(path) != 0 && errno != ENOENT) return -1;
  }
  errno = ELOOP;
  return -1;
}

}  // namespace win32::detail
