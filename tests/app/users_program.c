/* A program of the user's account's own, put where an elevated run starts
 * a program from: started, it appends a line (its arguments and the
 * account it runs as) to "ran" in the folder VORNEX_TEST_USERS_MARK names
 * (or in the folder "marks" of the machine root the stand-in gives it,
 * where there is one, else in "marks" beside that root:
 * tests/support/users_mark.h), and ends
 * as a program that did its work would. A native program, not a script: a
 * program started from a descriptor closed at its start could not run a
 * script. Plain C, without the sanitizers. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../support/users_mark.h"

int main(int argc, char** argv) {
  char file[4200];
  if (!UsersMarkFile("ran", file, sizeof file)) return 0;
  const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return 0;
  char line[8192];
  int n = snprintf(line, sizeof line, "the user's program ran as %d:", (int)geteuid());
  for (int i = 0; i < argc && n < (int)sizeof line - 2; ++i) n += snprintf(line + n, sizeof line - n, " %s", argv[i]);
  if (n > (int)sizeof line - 2) n = (int)sizeof line - 2;
  line[n++] = '\n';
  (void)!write(fd, line, (size_t)n);
  close(fd);
  return 0;
}
