#include "win32core/closedfolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "machine_internal.h"
#include "win32core/cstring.h"
#include "win32core/faults.h"
#include "win32core/machine.h"

namespace fs = std::filesystem;

namespace win32 {
namespace {

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::u16string FromHost(const std::string& s) { return Utf8ToUtf16(s); }

std::u16string ErrnoText(int e) { return FromHost(std::strerror(e)); }

// What a folder's entry `st` lets the user's account `user` do; empty when
// nothing that would change it. `last`: the folder the caller acts in
// itself, where an entry the user's account may add counts too.
std::u16string WhatUserMay(const struct stat& st, long user, bool last) {
  if (user < 0) return {};
  const auto uid = static_cast<uid_t>(user);
  const auto gid = static_cast<gid_t>(user);
  if (st.st_uid == uid) return u"it is the user's account's";
  const bool writes = (st.st_mode & S_IWOTH) || (st.st_gid == gid && (st.st_mode & S_IWGRP));
  if (!writes) return {};
  if (last) return u"the user's account may write in it";
  if (!(st.st_mode & S_ISVTX)) return u"the user's account may write in it, and move or replace its entries";
  return {};
}

struct Level {
  Fd fd;
  std::u16string problem;  // empty when the level passed
  DWORD error = 0;
  bool missing = false;
  bool notFolder = false;  // a file (or other entry that is no folder or link) at the name
};

Level Failed(std::u16string problem, DWORD error = ERROR_ACCESS_DENIED) {
  Level l;
  l.problem = std::move(problem);
  l.error = error;
  return l;
}

// Opens a folder of the host by its real path from "/", each level with
// O_NOFOLLOW (a real path holds no link) and held to the rules; the folder
// opened must be `want`. `last` as for WhatUserMay.
Level OpenRealPath(const fs::path& real, int want, long user, bool last, const std::u16string& shown) {
  Fd at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return Failed(shown + u" cannot be looked at (" + ErrnoText(errno) + u")");
  std::vector<std::string> parts;
  for (const auto& part : real.relative_path()) parts.push_back(part.string());
  for (std::size_t i = 0;; ++i) {
    struct stat st {};
    if (::fstat(at.get(), &st) != 0) return Failed(shown + u" cannot be looked at (" + ErrnoText(errno) + u")");
    const bool isLast = i == parts.size();
    const std::u16string may = WhatUserMay(st, user, isLast && last);
    if (!may.empty()) {
      std::string where = "/";
      for (std::size_t k = 0; k < i; ++k) where += (k ? "/" : "") + parts[k];
      return Failed(shown + u" leads to " + FromHost(where) + u", which the user's account may change (" + may + u")");
    }
    if (isLast) break;
    Fd next(::openat(at.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return Failed(shown + u" cannot be looked at (" + ErrnoText(errno) + u")");
    at = std::move(next);
  }
  if (!SameFile(at.get(), want)) return Failed(shown + u" was replaced while it was looked at");
  Level l;
  l.fd = std::move(at);
  return l;
}

// The entry `name` of the folder `parent`, held to the rules. `shown`
// names it in a problem.
Level OpenLevel(int parent, const std::string& name, long user, bool last, const std::u16string& shown) {
  Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    const int e = errno;
    if (e == ENOENT) {
      Level l;
      l.missing = true;
      return l;
    }
    if (e != ELOOP && e != ENOTDIR) return Failed(shown + u" cannot be looked at (" + ErrnoText(e) + u")", ErrnoToWin32(e));
    // A link, or no folder: the entry itself tells which.
    Fd entry(::openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (entry.get() < 0 || ::fstat(entry.get(), &st) != 0)
      return Failed(shown + u" cannot be looked at (" + ErrnoText(errno) + u")");
    if (!S_ISLNK(st.st_mode)) {
      Level l = Failed(shown + u" is not a folder", ERROR_ACCESS_DENIED);
      l.notFolder = true;
      return l;
    }
    if (user >= 0 && st.st_uid == static_cast<uid_t>(user))
      return Failed(shown + u" is a link the user's account made, which leads where it chooses");
    // The link lies in a folder the user's account cannot change (the
    // level above passed), so it stays what it is; where it leads must
    // pass as well, every level of it.
    Fd target(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (target.get() < 0) return Failed(shown + u" leads to no folder (" + ErrnoText(errno) + u")", ErrnoToWin32(errno));
    const fs::path real = RealPathOf(target.get());
    if (real.empty()) return Failed(shown + u" cannot be looked at (its real path cannot be read)");
    return OpenRealPath(real, target.get(), user, last, shown);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Failed(shown + u" cannot be looked at (" + ErrnoText(errno) + u")");
  if (const std::u16string may = WhatUserMay(st, user, last); !may.empty()) return Failed(shown + u": " + may);
  Level l;
  l.fd = std::move(fd);
  return l;
}

// Makes the missing entry `name` of `parent` new: this account's, 0755.
// nullopt when something is at the name by then (to be looked at as a
// level that was there); else the level made, or the failure.
std::optional<Level> MakeLevel(int parent, const std::string& name, const fs::path& host, const std::u16string& shown) {
  if (faults::Fails(faults::Kind::kFolder, host) || ::mkdirat(parent, name.c_str(), 0700) != 0) {
    const int e = errno;
    if (e == EEXIST) return std::nullopt;
    return Failed(shown + u" cannot be made (" + ErrnoText(e) + u")", ErrnoToWin32(e));
  }
  Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // The folder opened is the one made: this account's, closed to every
  // other; anything put at its name in between (a process that removed it
  // and put its own there) fails.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0)
    return Failed(shown + u" was replaced as it was made");
  // The mode of its own, never the umask's or the folder's above.
  if (::fchmod(fd.get(), 0755) != 0) return Failed(shown + u" cannot be made (" + ErrnoText(errno) + u")");
  Level l;
  l.fd = std::move(fd);
  return l;
}

ClosedFolder Walk(std::u16string_view folder, bool make) {
  ClosedFolder out;
  // A look leaves what is no folder of this machine (no drive, a file where
  // a folder belongs) to the checks that tell those; a job that holds or
  // makes the folder fails on them.
  const bool look = !make;
  const long user = GetMachineInfo().userAccount;
  const auto fail = [&out](std::u16string problem, DWORD error) {
    out.problem = std::move(problem);
    out.error = error;
    return std::move(out);
  };
  std::u16string path(folder);
  while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  if (path.size() < 2 || path[1] != u':') return look ? out : fail(path + u" has no drive", ERROR_PATH_NOT_FOUND);
  const std::u16string drive = path.substr(0, 2) + u"\\";
  fs::path driveHost, host;
  if (!MapPath(drive, driveHost) || !MapPath(path, host)) return look ? out : fail(path + u" names no folder of this machine", ERROR_PATH_NOT_FOUND);
  const fs::path rel = host.lexically_normal().lexically_relative(driveHost.lexically_normal());
  if (rel.empty() || *rel.begin() == "..") return look ? out : fail(path + u" names no folder of this machine", ERROR_PATH_NOT_FOUND);
  // The Windows names of the levels, as the caller spelled them.
  std::vector<std::u16string> shown{drive};
  {
    std::u16string at = path.substr(0, 2);
    std::size_t i = 2;
    while (i < path.size()) {
      while (i < path.size() && (path[i] == u'\\' || path[i] == u'/')) ++i;
      const std::size_t end = path.find_first_of(u"\\/", i);
      const std::size_t stop = end == std::u16string::npos ? path.size() : end;
      if (stop > i) shown.push_back(at += u"\\" + path.substr(i, stop - i));
      i = stop;
    }
  }
  std::vector<std::string> names;
  for (const auto& part : rel)
    if (part != ".") names.push_back(part.string());
  if (names.size() + 1 != shown.size()) return look ? out : fail(path + u" names no folder of this machine", ERROR_PATH_NOT_FOUND);

  Fd at(::open(driveHost.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (at.get() < 0 && look && errno == ENOENT) return out;
  if (at.get() < 0 || ::fstat(at.get(), &st) != 0)
    return fail(drive + u" cannot be looked at (" + ErrnoText(errno) + u")", ERROR_PATH_NOT_FOUND);
  if (const std::u16string may = WhatUserMay(st, user, names.empty()); !may.empty())
    return fail(drive + u": " + may, ERROR_ACCESS_DENIED);
  fs::path hostAt = driveHost;
  std::u16string spelled = drive;
  if (spelled[0] >= u'a' && spelled[0] <= u'z') spelled[0] = static_cast<char16_t>(spelled[0] - u'a' + u'A');
  int appeared = 0;  // levels made by someone else between a look and the making
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    hostAt /= names[i];
    Level level = OpenLevel(at.get(), names[i], user, last, shown[i + 1]);
    if (level.missing) {
      if (!make) break;  // nothing below it is there to look at
      std::optional<Level> made = MakeLevel(at.get(), names[i], hostAt, shown[i + 1]);
      if (!made) {
        if (++appeared > 8) return fail(shown[i + 1] + u" keeps changing as it is made", ERROR_ACCESS_DENIED);
        --i;  // appeared since: looked at as one that was there
        hostAt = hostAt.parent_path();
        continue;
      }
      level = std::move(*made);
      if (level.problem.empty()) out.made.push_back(shown[i + 1]);
    }
    if (level.notFolder && look) break;
    if (!level.problem.empty()) return fail(level.problem, level.error);
    at = std::move(level.fd);
    spelled += (i ? u"\\" : u"") + FromHost(names[i]);
    if (last) {
      out.fd = at.release();
      out.spelled = spelled;
    }
  }
  return out;
}

bool ReadBelow(int dir, const fs::path& at, std::map<fs::path, FolderEntry>& out, int depth) {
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
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      whole = false;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      out[at / name] = {true, 0};
      const Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() < 0 || !ReadBelow(sub.get(), at / name, out, depth + 1)) {
        whole = false;
        break;
      }
    } else if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
      out[at / name] = {false, static_cast<unsigned long long>(st.st_size)};
    }
  }
  ::closedir(d);
  return whole;
}

}  // namespace

bool ReadFolderWhole(int fd, std::map<fs::path, FolderEntry>& out) { return ReadBelow(fd, {}, out, 0); }

bool SameFile(int a, int b) {
  struct stat x {}, y {};
  return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::u16string UserCanChangeFolder(std::u16string_view folder) {
  ClosedFolder looked = Walk(folder, false);
  if (looked.fd >= 0) ::close(looked.fd);
  return looked.problem;
}

ClosedFolder OpenClosedFolder(std::u16string_view folder, bool make) {
  ClosedFolder out = Walk(folder, make);
  if (out.problem.empty() && out.fd < 0) {
    out.problem = std::u16string(folder) + u" is not there";
    out.error = ERROR_PATH_NOT_FOUND;
  }
  return out;
}

}  // namespace win32
