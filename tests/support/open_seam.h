// Puts a test program's own open and open64 in front of the C library's:
// each call goes to the program's OpenSeam(name, path, flags, args), which
// decides what the call does and reaches the real one through RTLD_NEXT by
// `name` ("open" or "open64"). Include it in one file of the program.
#pragma once

#include <stdarg.h>

int OpenSeam(const char* name, const char* path, int flags, va_list args);

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenSeam("open", path, flags, args);
  va_end(args);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenSeam("open64", path, flags, args);
  va_end(args);
  return fd;
}
