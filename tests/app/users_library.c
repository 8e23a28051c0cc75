/* A library of the user's account's own, put where an elevated run loads
 * a library from: loaded into any process, it appends a line to "loaded"
 * in the folder VORNEX_TEST_USERS_MARK names (or in the folder "marks" of
 * the machine root the stand-in gives it, as the user's program does:
 * tests/support/users_mark.h), so that a test sees it was loaded at all
 * (whatever is then looked up in it). Plain C, without the sanitizers: it
 * is built apart from the programs it may be loaded into. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "../support/users_mark.h"

__attribute__((constructor)) static void MarkLoaded(void) {
  char file[4200];
  if (!UsersMarkFile("loaded", file, sizeof file)) return;
  const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  char line[4200];
  ssize_t n = readlink("/proc/self/exe", line, sizeof line - 64);
  if (n < 0) n = 0;
  memcpy(line + n, " loaded the user's library\n", 27);
  (void)!write(fd, line, (size_t)n + 27);
  close(fd);
}
