/*
 * Stands before the real openat, counting or failing calls as shared atomic switches say.
 */
#include "open_seams.h"

#include <cerrno>
#include <cstring>

#include "support/openat_seam.h"

std::atomic<bool> g_countOpens{false};
std::atomic<int> g_opens{0};
std::atomic<bool> g_shutFolders{false};

int OpenAtSeam(RealOpenAt real, int dir, const char* path, int flags, mode_t mode) {
  if (g_countOpens) ++g_opens;
  // The path is compared as passed, so "Sub/Shut 1" reaches the real call.
  if (g_shutFolders && (flags & O_DIRECTORY) && std::strncmp(path, "Shut ", 5) == 0) {
    errno = EIO;
    return -1;
  }
  return real(dir, path, flags, mode);
}
