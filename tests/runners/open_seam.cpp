/*
 * Keeps a per-thread countdown to one failing open, so FailNthOpen, the opens and OpenFailed must
 * run on the same thread.
 */
#include "open_seam.h"

#include <cerrno>

#include "support/openat_seam.h"

namespace {
thread_local int t_left = -1;  // the opens before the one that fails; -1: disarmed
thread_local bool t_failed = false;
}  // namespace

void FailNthOpen(int nth) {
  t_left = nth;
  t_failed = false;
}

bool OpenFailed() {
  t_left = -1;
  return t_failed;
}

int OpenAtSeam(RealOpenAt real, int dir, const char* path, int flags, mode_t mode) {
  if (t_left == 0) {
    // Disarmed before failing, so later opens reach `real` again.
    t_left = -1;
    t_failed = true;
    errno = EMFILE;
    return -1;
  }
  if (t_left > 0) --t_left;
  return real(dir, path, flags, mode);
}
