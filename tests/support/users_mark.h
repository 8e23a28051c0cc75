/* Where a program or library of the user's account's own (tests/app/
 * users_program.c, users_library.c) leaves its mark `what` ("ran",
 * "loaded"): in the folder VORNEX_TEST_USERS_MARK names, or else in the
 * folder "marks" of the machine root the stand-in gives it, where there is
 * one, else in "marks" beside that root. Plain C; 0 where no folder is
 * named at all. */
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

static int UsersMarkFile(const char* what, char* file, size_t size) {
  const char* mark = getenv("VORNEX_TEST_USERS_MARK");
  const char* root = getenv("VORNEX_MACHINE_ROOT");
  struct stat st;
  if (mark && *mark) snprintf(file, size, "%s/%s", mark, what);
  else if (root && *root) {
    snprintf(file, size, "%s/marks", root);
    const int inRoot = stat(file, &st) == 0 && S_ISDIR(st.st_mode);
    snprintf(file, size, inRoot ? "%s/marks/%s" : "%s/../marks/%s", root, what);
  } else return 0;
  return 1;
}
