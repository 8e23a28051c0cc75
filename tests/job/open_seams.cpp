#include "open_seams.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/openat_seam.h"

std::atomic<bool> g_countOpens{false};
std::atomic<int> g_opens{0};
std::atomic<bool> g_shutFolders{false};
std::vector<std::pair<dev_t, ino_t>> g_unreadFolders;

int OpenAtSeam(RealOpenAt real, int dir, const char* path, int flags, mode_t mode) {
  if (g_countOpens) ++g_opens;
  if (g_shutFolders && (flags & O_DIRECTORY) && std::strncmp(path, "Shut ", 5) == 0) {
    errno = EMFILE;
    return -1;
  }
  struct stat st {};
  if (g_shutFolders && (flags & O_DIRECTORY) && std::strcmp(path, ".") == 0 && !g_unreadFolders.empty() &&
      ::fstat(dir, &st) == 0 &&
      std::find(g_unreadFolders.begin(), g_unreadFolders.end(), std::pair{st.st_dev, st.st_ino}) != g_unreadFolders.end()) {
    errno = EIO;
    return -1;
  }
  return real(dir, path, flags, mode);
}
