#include "win32core/closedfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "closedfolder_internal.h"
#include "machine_internal.h"
#include "win32core/machine.h"

namespace win32 {

using detail::Fd;
using detail::IsFolderMade;
using detail::OpenFound;
using detail::OpenToOthers;

namespace {

// RemoveOpenMade below the folder `dir`, which `others` says another
// account may change or lies below one that may be, and `open` says the
// same or that RemoveOpenMade was asked to act anywhere. Where another
// account may change it, the check of an entry's identity just before its
// removal is enough: that account may remove any entry there itself,
// unless the folder keeps it from others' entries (the sticky bit), and
// then it cannot put another in the place of the one checked. Each entry
// listed where another account may change the folder is counted in
// `listed`, which never goes past kMostEntriesReadWhole: the entry past
// it, and all after it in that folder, are left unlisted, and `whole` is
// set false, as by a reading that fails. A folder closed to every other
// account holds only what administrators chose, and is listed whole, as
// ReadFolderWhole reads it.
void RemoveBelow(int dir, bool open, bool others, const std::set<EntryId>& made, std::set<EntryId>& removed,
                 long user, int depth, std::size_t& listed, bool& whole) {
  if (depth > 64) return;
  // Read first, as far as the bound: entries removed while the folder is
  // read could make the reading pass over others.
  std::vector<std::string> names;
  DIR* d = OpenFolderStream(dir);
  if (!d) return;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      // A reading that failed part way lists the folder no further.
      if (errno != 0) whole = false;
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (others) {
      if (listed == kMostEntriesReadWhole) {
        whole = false;
        break;
      }
      ++listed;
    }
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const EntryId id{st.st_dev, st.st_ino};
    if (S_ISDIR(st.st_mode)) {
      if (st.st_uid != ::geteuid()) continue;
      const Fd sub = OpenFound(dir, name, st);
      if (sub.get() < 0) continue;
      const bool subOthers = others || OpenToOthers(sub.get(), st, user);
      RemoveBelow(sub.get(), open || subOthers, subOthers, made, removed, user, depth + 1, listed, whole);
      if (open && made.count(id) && IsFolderMade(dir, name, st.st_dev, st.st_ino) &&
          ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0)
        removed.insert(id);
    } else if (S_ISREG(st.st_mode) && open && made.count(id) && ::unlinkat(dir, name.c_str(), 0) == 0) {
      removed.insert(id);
    }
  }
}

}  // namespace

std::set<EntryId> RemoveOpenMade(int fd, const std::set<EntryId>& made, bool anywhere, bool* listedWhole) {
  std::set<EntryId> removed;
  bool whole = true;
  struct stat st {};
  if (!made.empty() && ::fstat(fd, &st) == 0) {
    const long user = GetMachineInfo().userAccount;
    std::size_t listed = 0;
    const bool others = OpenToOthers(fd, st, user);
    RemoveBelow(fd, anywhere || others, others, made, removed, user, 0, listed, whole);
  }
  if (listedWhole) *listedWhole = whole;
  return removed;
}

}  // namespace win32
