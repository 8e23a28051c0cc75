// Puts a test program's own openat and openat64 in front of the C
// library's: each call goes to the program's OpenAtSeam(real, dir, path,
// flags, mode), which decides what the call does and reaches the real one
// through `real` (the library's own call of that name, found by RTLD_NEXT).
// `mode` is the call's mode where its flags make a file (O_CREAT,
// O_TMPFILE), else 0. Include it in one file of the program.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

using RealOpenAt = int (*)(int, const char*, int, ...);

int OpenAtSeam(RealOpenAt real, int dir, const char* path, int flags, mode_t mode);

namespace vxtest::detail {

inline int OpenAtThroughSeam(const char* name, int dir, const char* path, int flags, va_list args) {
  const auto real = reinterpret_cast<RealOpenAt>(::dlsym(RTLD_NEXT, name));
  const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
  return OpenAtSeam(real, dir, path, flags, mode);
}

}  // namespace vxtest::detail

extern "C" int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = vxtest::detail::OpenAtThroughSeam("openat", dir, path, flags, args);
  va_end(args);
  return fd;
}

extern "C" int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = vxtest::detail::OpenAtThroughSeam("openat64", dir, path, flags, args);
  va_end(args);
  return fd;
}
