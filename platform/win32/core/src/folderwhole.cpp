#include "win32core/closedfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <map>

#include "closedfolder_internal.h"
#include "machine_internal.h"
#include "win32core/cstring.h"
#include "win32core/file.h"
#include "win32core/machine.h"

namespace fs = std::filesystem;

namespace win32 {

using detail::Fd;
using detail::OpenFound;
using detail::OpenToOthers;

namespace {

// The making time of `sx`, as StatEntry gives it.
long long MakingTime(const struct statx& sx) {
  const struct statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The entry `name` of `dir`, not followed, into `st`, and when it was
// made into `born`: its birth, or its last change where the file system
// keeps no birth (a change is never before the making).
bool StatEntry(int dir, const std::string& name, struct stat& st, long long& born) {
  struct statx sx {};
  if (::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  st = {};
  st.st_mode = sx.stx_mode;
  st.st_uid = sx.stx_uid;
  st.st_gid = sx.stx_gid;
  st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.st_ino = sx.stx_ino;
  st.st_size = static_cast<off_t>(sx.stx_size);
  st.st_nlink = sx.stx_nlink;
  born = MakingTime(sx);
  return true;
}

// What ReadBelow passes over: another account may change the folder
// `dir` (`open`), so an entry gone or changed between the folder's listing
// and the look at it (`e` its errno, 0 for one changed) may be that
// account's doing, never a reason to give up the rest.
bool PassedOver(bool open, int e, bool* changing) {
  if (!open || (e != 0 && e != ENOENT && e != ENOTDIR && e != ELOOP)) return false;
  if (changing) *changing = true;
  return true;
}

// Reads the folder `dir` (at `at`) and what lies below it into `out`.
// Each entry listed where another account may change the folder (`open`)
// is counted in `read`, which never goes past kMostEntriesReadWhole: the
// entry past it makes the folder one not read whole. What a folder closed
// to every other account holds only administrators chose, and is read
// whole, whatever its count.
bool ReadBelow(int dir, const fs::path& at, std::map<fs::path, FolderEntry>& out, int depth, bool open, bool named,
               long user, bool* changing, std::size_t& read) {
  if (depth > 64) return false;
  DIR* d = OpenFolderStream(dir);
  if (!d) return false;
  bool whole = true;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      whole = errno == 0;
      break;
    }
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (open) {
      if (read == kMostEntriesReadWhole) {
        whole = false;
        break;
      }
      ++read;
    }
    struct stat st {};
    long long born = 0;
    if (!StatEntry(dir, name, st, born)) {
      if (PassedOver(open, errno, changing)) continue;
      whole = false;
      break;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    FolderEntry found;
    found.folder = S_ISDIR(st.st_mode);
    found.link = S_ISLNK(st.st_mode);
    found.size = S_ISREG(st.st_mode) ? static_cast<unsigned long long>(st.st_size) : 0;
    found.dev = st.st_dev;
    found.ino = st.st_ino;
    found.owner = static_cast<long>(st.st_uid);
    found.born = born;
    found.named = named && HasWindowsName(name) && ValidComponent(Utf8ToUtf16(name));
    found.open = open;
    out[at / name] = found;
    if (!found.folder || st.st_uid != ::geteuid()) continue;
    errno = 0;
    const Fd sub = OpenFound(dir, name, st);
    if (sub.get() < 0) {
      if (PassedOver(open, errno, changing)) continue;
      whole = false;
      break;
    }
    if (!ReadBelow(sub.get(), at / name, out, depth + 1, open || OpenToOthers(sub.get(), st, user), found.named, user,
                   changing, read)) {
      whole = false;
      break;
    }
  }
  ::closedir(d);
  return whole;
}

}  // namespace

bool ReadFolderWhole(int fd, std::map<fs::path, FolderEntry>& out, bool* changing) {
  if (changing) *changing = false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const long user = GetMachineInfo().userAccount;
  std::size_t read = 0;
  return ReadBelow(fd, {}, out, 0, OpenToOthers(fd, st, user), true, user, changing, read);
}

long long NextMakingTime(int fd) {
  // The host stamps what it makes from a clock that moves on only now and
  // then, and may hand out a finer time that later stamps never go below:
  // the first file made after the one made first with a later stamp tells
  // the time from which on everything made is the caller's.
  const auto made = [fd]() -> long long {
    const int file = ::openat(fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (file < 0) return -1;
    struct statx sx {};
    const int looked = ::statx(file, "", AT_EMPTY_PATH, STATX_BTIME | STATX_CTIME, &sx);
    ::close(file);
    return looked == 0 ? MakingTime(sx) : -1;
  };
  const long long first = made();
  if (first < 0) return -1;
  for (int tries = 0; tries < 10000; ++tries) {
    const long long next = made();
    if (next < 0 || next > first) return next;
    const timespec pause{0, 100000};
    ::nanosleep(&pause, nullptr);
  }
  return -1;
}

long long MakingTimeFromNow() {
  WCHAR windows[MAX_PATH + 1] = {};
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH + 1);
  if (n > 0 && n <= MAX_PATH) {
    // Reached level by level, each looked at, as any folder something is
    // made in: never a folder another account put at a name on the way.
    const Fd fd(OpenSharedFolder(std::u16string(windows) + u"\\Temp").fd);
    const long long next = fd.get() >= 0 ? NextMakingTime(fd.get()) : -1;
    if (next >= 0) return next;
  }
  const auto coarse = [] {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
  };
  const long long before = coarse();
  long long now = before;
  for (int waits = 0; now == before && waits < 1000; ++waits) {
    const timespec pause{0, 200000};
    ::nanosleep(&pause, nullptr);
    now = coarse();
  }
  return now;
}

}  // namespace win32
