/* Loaded into a Setup.exe run (LD_PRELOAD) in front of the C library's
 * fsync: the flush of a file whose path holds VORNEX_TEST_FSYNC_PATH fails
 * with EIO (VORNEX_TEST_FSYNC=fail), as a disk that cannot take the data
 * does, or kills the process (VORNEX_TEST_FSYNC=kill), as a run ended in
 * the middle of a write is. Every other flush is the library's. Plain C,
 * built without the sanitizers: it is loaded into the plain tree's
 * Setup.exe and into the sanitizer tree's, whose sanitizer runtimes are
 * linked into the program itself, so one seam serves both. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int Matches(int fd) {
  const char* part = getenv("VORNEX_TEST_FSYNC_PATH");
  if (!part || !*part) return 0;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = 0;
  return strstr(path, part) != NULL;
}

int fsync(int fd) {
  static int (*real)(int) = NULL;
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  const char* what = getenv("VORNEX_TEST_FSYNC");
  if (what && Matches(fd)) {
    if (strcmp(what, "kill") == 0) raise(SIGKILL);
    if (strcmp(what, "fail") == 0) {
      errno = EIO;
      return -1;
    }
  }
  return real(fd);
}
