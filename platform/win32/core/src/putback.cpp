#include "win32core/closedfolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "machine_internal.h"

namespace fs = std::filesystem;

namespace win32 {

bool PutBackFile(int dir, const std::string& name, std::string_view bytes, const struct stat& was,
                 const struct stat& now) {
  const auto isNow = [&] {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_dev == now.st_dev && st.st_ino == now.st_ino && st.st_size == now.st_size &&
           st.st_mtim.tv_sec == now.st_mtim.tv_sec && st.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
  };
  if (!isNow()) return false;
  const fs::path folder = RealPathOf(dir);
  if (folder.empty()) return false;
  std::string tmp;
  const int fd = CreateTemporaryFileIn(dir, folder, name, tmp);
  if (fd < 0) return false;
  TemporaryIdentity made;
  bool ok = IdentityOf(fd, "", made) && WriteWhole(fd, bytes.data(), bytes.size());
  // Its owner and group as they were where this account may give them.
  if (ok) (void)::fchown(fd, was.st_uid, was.st_gid);
  // Its permissions, never a set-id or sticky bit nor another account's
  // right to write it: whatever the file was, what is written now is
  // nothing another account may change or run as this one.
  ok = ok && ::fchmod(fd, was.st_mode & 0755) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  // The folder is held where no other account may change it: the entry
  // looked at just before the rename is the one it replaces.
  ok = ok && isNow() && ::renameat(dir, tmp.c_str(), dir, name.c_str()) == 0;
  if (!ok) {
    TemporaryIdentity there;
    if (IdentityOf(dir, tmp.c_str(), there) && there == made) ::unlinkat(dir, tmp.c_str(), 0);
  }
  return ok;
}

}  // namespace win32
