#include "win32core/closedfolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <tuple>
#include <vector>

#include "closedfolder_internal.h"
#include "machine_internal.h"
#include "win32core/cstring.h"
#include "win32core/faults.h"
#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32core/outofview.h"
#include "win32core/want.h"

namespace fs = std::filesystem;

namespace win32 {

using detail::Fd;
using detail::IsFolderMade;

namespace {


std::u16string FromHost(const std::string& s) { return Utf8ToUtf16(s); }

std::u16string ErrnoText(int e) { return FromHost(std::strerror(e)); }

// A failure of the rule: its text, and the kind of its cause; for a want
// of the process's own (kOwnWant), its errno, which is the failure's
// Windows error.
struct Problem {
  std::u16string text;
  FolderFault kind = FolderFault::kNone;
  int want = 0;
  bool empty() const { return text.empty(); }
};

// ------------------------------------------------------------ access lists

// A host access list (POSIX ACL) as the kernel keeps it in an attribute of
// its file: a version, then entries of a tag, permissions and an id.
constexpr char kAccessList[] = "system.posix_acl_access";
constexpr char kDefaultList[] = "system.posix_acl_default";
enum : std::uint16_t { kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20 };
constexpr std::uint16_t kWrite = 2;

struct ListEntry {
  std::uint16_t tag = 0, perm = 0;
  std::uint32_t id = 0;
};

// Whether `fd` is an O_PATH descriptor, which the attribute calls take
// only through its /proc name.
bool PathOnly(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_PATH) != 0;
}

// Reads the list `attr` of `fd` (an O_PATH descriptor through its /proc
// name, which the attribute calls take for any entry but a link): 0 with
// the entries (none when the entry has no such list), else the errno.
int ReadList(int fd, const char* attr, std::vector<ListEntry>& out) {
  out.clear();
  const bool pathOnly = PathOnly(fd);
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const auto get = [&](void* buf, std::size_t size) {
    return pathOnly ? ::getxattr(proc.c_str(), attr, buf, size) : ::fgetxattr(fd, attr, buf, size);
  };
  std::vector<unsigned char> bytes;
  ssize_t n;
  for (int attempt = 0;; ++attempt) {
    n = get(nullptr, 0);
    if (n >= 0) {
      bytes.resize(static_cast<std::size_t>(n));
      n = get(bytes.data(), bytes.size());
    }
    if (n >= 0 || errno != ERANGE || attempt > 8) break;  // ERANGE: the list grew in between
  }
  if (n < 0) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
  const auto le = [&](std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int k = size - 1; k >= 0; --k) v = (v << 8) | bytes[at + static_cast<std::size_t>(k)];
    return v;
  };
  const std::size_t size = static_cast<std::size_t>(n);
  if (size < 4 || (size - 4) % 8 != 0 || le(0, 4) != 2) return EINVAL;
  for (std::size_t at = 4; at < size; at += 8)
    out.push_back({static_cast<std::uint16_t>(le(at, 2)), static_cast<std::uint16_t>(le(at + 2, 2)), le(at + 4, 4)});
  return 0;
}

// Whose access a list gives: the entry's own, or that of what is made in
// it (a default list: its owner is its maker, never the user's account).
enum class Access { kOwn, kInherited };

// Whether the list lets the user's account `uid` (its group `gid`) write,
// with what its mask leaves (`st` the entry's).
bool ListLetsWrite(const std::vector<ListEntry>& list, const struct stat& st, uid_t uid, gid_t gid, Access access) {
  std::uint16_t mask = 07;
  for (const ListEntry& e : list)
    if (e.tag == kMask) mask = e.perm;
  for (const ListEntry& e : list) {
    const bool writes = (e.perm & kWrite) != 0;
    const bool masked = writes && (mask & kWrite) != 0;
    if ((e.tag == kUserObj && access == Access::kOwn && st.st_uid == uid && writes) ||
        (e.tag == kUser && e.id == uid && masked) || (e.tag == kGroupObj && st.st_gid == gid && masked) ||
        (e.tag == kGroup && e.id == gid && masked) || (e.tag == kOther && writes))
      return true;
  }
  return false;
}

// ------------------------------------------------------------ what is said

// How a problem found on the way names where it is: at the level itself,
// on the route a link of it leads along, or above the drive's folder.
enum class Where { kLevel, kLeadsTo, kLiesIn };

struct Say {
  std::u16string shown;  // the Windows level
  Where where = Where::kLevel;
};

// Each failure of the rule has its one text, built here; `shown` is a
// Windows level as ShownName shows it, `host` a host path or entry as
// ShownHostName does.

// `shown`, which could not be looked at for a want of the process's own.
Problem Wanting(const std::u16string& shown, int e) { return {CouldNotLookAt(shown, e), FolderFault::kOwnWant, e}; }
// `shown`, which cannot be looked at: for the errno `e` (a want of the
// process's own is that want: nothing is judged of `shown`), or for `why`.
Problem CannotBeLookedAt(const std::u16string& shown, int e) {
  if (IsOwnWant(e)) return Wanting(shown, e);
  return {shown + u" cannot be looked at (" + ErrnoText(e) + u")", FolderFault::kCannotLook};
}
Problem CannotBeLookedAt(const std::u16string& shown, const std::u16string& why) {
  return {shown + u" cannot be looked at (" + why + u")", FolderFault::kCannotLook};
}
Problem ChangedAsLookedAt(const std::u16string& shown) { return CannotBeLookedAt(shown, u"it changed as it was looked at"); }
Problem LinkUnreadable(const std::u16string& shown, const std::u16string& host) {
  return CannotBeLookedAt(shown, u"its link " + host + u" cannot be read");
}
Problem TooDeep(const std::u16string& shown) { return {shown + u" lies too deep to be looked at", FolderFault::kCannotLook}; }
Problem TooLarge(const std::u16string& shown) {
  return {shown + u" holds more entries than can be looked at", FolderFault::kCannotLook};
}
Problem TooManyLinks(const std::u16string& shown) {
  return {shown + u" leads through too many links (" + ErrnoText(ELOOP) + u")", FolderFault::kCannotLook};
}
Problem Loop(const std::u16string& shown, const std::u16string& host) {
  return {shown + u" is a loop: it leads back to " + host + u", a folder it lies in", FolderFault::kCannotLook};
}
// A level made or removed by someone else each time it was `done` ("made",
// "looked at").
Problem KeepsChanging(const std::u16string& shown, const std::u16string& done) {
  return {shown + u" keeps changing as it is " + done, FolderFault::kCannotLook};
}
Problem CannotBeMade(const std::u16string& shown, int e) {
  return {shown + u" cannot be made (" + ErrnoText(e) + u")", FolderFault::kCannotMake};
}
Problem ListNotRemoved(const std::u16string& shown, int e) {
  return {shown + u" cannot be made (its inherited access list cannot be removed: " + ErrnoText(e) + u")",
          FolderFault::kCannotMake};
}
Problem ReplacedAsMade(const std::u16string& shown) {
  return {shown + u" was replaced as it was made", FolderFault::kCannotMake};
}
Problem NotThere(const std::u16string& shown) { return {shown + u" is not there", FolderFault::kNotThere}; }
Problem NotAFolder(const std::u16string& shown) { return {shown + u" is not a folder", FolderFault::kNotAFolder}; }
Problem NoDrive(const std::u16string& shown) { return {shown + u" has no drive", FolderFault::kNotThere}; }
Problem NoFolderOfThisMachine(const std::u16string& shown) {
  return {shown + u" names no folder of this machine", FolderFault::kNotThere};
}
// A link on the way whose route ends at `host`, which is not there (`e`
// ENOENT) or no folder.
Problem LeadsToNoFolder(const std::u16string& shown, const std::u16string& host, int e) {
  return {shown + u" leads to no folder (" + host + u": " + ErrnoText(e) + u")",
          e == ENOENT ? FolderFault::kNotThere : FolderFault::kNotAFolder};
}
Problem LeadsToNothing(const std::u16string& shown) {
  return {shown + u" leads to nothing (" + ErrnoText(ENOENT) + u")", FolderFault::kNotThere};
}
// Several entries (`names`, host names) that differ from the level's name
// only in case, none spelled so.
Problem NoOneFolder(const std::u16string& shown, const std::vector<std::string>& names) {
  std::u16string listed;
  for (const std::string& name : names) listed += (listed.empty() ? u"" : u", ") + ShownHostName(name);
  return {shown + u" is no one folder: " + listed + u" differ only in case, and none is spelled so",
          FolderFault::kNoOneFolder};
}
// An entry whose host name no Windows name spells: below a folder
// (`shown` names it), or the one entry a level's name reads as.
Problem NoWindowsName(const std::u16string& shown) {
  return {shown + u" has no Windows name (its name on the machine is not UTF-8)", FolderFault::kNoWindowsName};
}
Problem NamelessLevel(const std::u16string& shown, const std::string& entry) {
  return {shown + u" is no one folder: " + NoWindowsName(ShownHostName(entry)).text, FolderFault::kNoWindowsName};
}
// What the user's account may do to an entry (`may`, what WhatUserMay
// says), or what an entry's list lets it do; read failures keep their kind.
Problem UserMay(std::u16string may) { return {std::move(may), FolderFault::kUserCanChange}; }
Problem ListUnreadable(const std::u16string& list, int e) {
  return {list + u" cannot be read (" + ErrnoText(e) + u")", FolderFault::kCannotLook};
}
// What the user's account `may` do at the host entry `host`, said where
// `say` names it.
Problem Changeable(const Say& say, const std::u16string& host, const Problem& may) {
  if (say.where == Where::kLevel) return {say.shown + u": " + may.text, may.kind};
  return {say.shown + (say.where == Where::kLiesIn ? u" lies in " : u" leads to ") + host +
              u", which the user's account may change (" + may.text + u")",
          may.kind};
}
// The folder `shown` names, whose default list (what WhatMadeInItGives
// says) reaches what is made in it.
Problem MadeInIt(const std::u16string& shown, const Problem& gives) { return {shown + u": " + gives.text, gives.kind}; }
Problem LeadsOutOf(const Say& say, const std::u16string& host, const Problem& may) {
  return {say.shown + u" leads out of " + host + u", which the user's account may change (" + may.text + u")",
          may.kind};
}
// A link of the user's account's: on the way, as `say` names it (`host`
// the link), or below the folder.
Problem UsersLink(const Say& say, const std::u16string& host) {
  if (say.where == Where::kLevel)
    return {say.shown + u" is a link the user's account made, which leads where it chooses",
            FolderFault::kUserCanChange};
  return {say.shown + (say.where == Where::kLiesIn ? u" lies below " : u" leads through ") + host +
              u", a link the user's account made, which leads where it chooses",
          FolderFault::kUserCanChange};
}
// A level the name of a drive's folder lies in (`host`), where the user's
// account may make entries (`may`, what WhatUserMay says of a folder acted
// in), the sticky bit or not: once the drive's folder is gone, a folder of
// that account's at its name is what the drive, and every record naming a
// folder on it, leads to.
Problem NameMayBeTaken(const Say& say, const std::u16string& host, const Problem& may) {
  return {say.shown + u" lies in " + host + u", where the user's account may make entries (" + may.text +
              u"): once the drive's folder is gone, a folder that account makes at its name is what every record "
              u"naming " + say.shown + u" leads to",
          may.kind};
}
Problem UsersLinkBelow(const std::u16string& shown) {
  return {shown + u" is a link the user's account made", FolderFault::kUserCanChange};
}

// ------------------------------------------------------------ the looks

// What the caller does with an entry it looks at, which decides what of
// the user's account's counts against it.
enum class Look {
  kOnTheWay,     // a level it passes through: one that every account may
                 // add to but in which none may move another's (the sticky
                 // bit) does not count
  kActedIn,      // the folder it acts in, or a folder below it
  kFileActedOn,  // a file it reads or writes
};

// What the entry `st` (open as `fd`) lets the user's account `user` do
// that would change it for the caller, as `look` says; empty when nothing.
Problem WhatUserMay(int fd, const struct stat& st, long user, Look look) {
  if (user < 0) return {};
  const auto uid = static_cast<uid_t>(user);
  const auto gid = static_cast<gid_t>(user);
  if (st.st_uid == uid) return UserMay(u"it is the user's account's");
  const bool byMode = (st.st_mode & S_IWOTH) || (st.st_gid == gid && (st.st_mode & S_IWGRP));
  std::vector<ListEntry> list;
  if (const int e = ReadList(fd, kAccessList, list); e != 0)
    return ListUnreadable(u"its access list", e);
  if (!byMode && !ListLetsWrite(list, st, uid, gid, Access::kOwn)) return {};
  const std::u16string what = look == Look::kFileActedOn ? u"write it" : u"write in it";
  const std::u16string may =
      byMode ? u"the user's account may " + what : u"its access list lets the user's account " + what;
  if (look != Look::kOnTheWay) return UserMay(may);
  if (!(st.st_mode & S_ISVTX)) return UserMay(may + u", and move or replace its entries");
  return {};
}

// What the default access list of the folder `fd` gives the user's
// account in what is made in it (each new entry inherits it); empty when
// no write.
Problem WhatMadeInItGives(int fd, long user) {
  struct stat st {};
  std::vector<ListEntry> list;
  if (user < 0) return {};
  if (::fstat(fd, &st) != 0) return CannotBeLookedAt(u"it", errno);
  if (const int e = ReadList(fd, kDefaultList, list); e != 0)
    return ListUnreadable(u"its default access list", e);
  if (!ListLetsWrite(list, st, static_cast<uid_t>(user), static_cast<gid_t>(user), Access::kInherited)) return {};
  return UserMay(u"its default access list lets the user's account write in what is made in it");
}

// ------------------------------------------------------------ the route

struct Outcome {
  Problem problem;  // empty when it passed
  DWORD error = 0;
  bool missing = false;
  bool notFolder = false;  // a file (or other entry that is no folder or link) at the name
};

Outcome Failed(Problem problem, DWORD error = ERROR_ACCESS_DENIED) {
  Outcome o;
  o.problem = std::move(problem);
  o.error = error;
  return o;
}

// The most links one route follows, as the host's own resolver allows.
constexpr int kMostLinks = 40;

// The folders from the host's "/" down to the one reached, each held by
// descriptor and opened from the one before without following a link;
// ".." is the one held before, never a name looked up again.
class Route {
 public:
  explicit Route(long user) : user_(user) {}

  int Top() const { return held_.back().get(); }
  // Whether the folder `fd` is one of those held on the route.
  bool Holds(int fd) const {
    return std::any_of(held_.begin(), held_.end(), [fd](const Fd& held) { return SameFile(held.get(), fd); });
  }
  // The folder reached, opened again from the one before (to read its
  // entries from their start): -1 unless it is the same folder.
  // -1 with errno set (ESTALE: another folder at its name by now).
  Fd Again() const {
    Fd again(held_.size() < 2 ? ::openat(Top(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                              : ::openat(held_[held_.size() - 2].get(), names_.back().c_str(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (again.get() >= 0 && !SameFile(again.get(), Top())) {
      again.reset();
      errno = ESTALE;
    }
    return again;
  }
  int Release() { return held_.back().release(); }
  void Push(Fd fd, std::string name) {
    held_.push_back(std::move(fd));
    names_.push_back(std::move(name));
  }
  void Pop() {
    held_.pop_back();
    names_.pop_back();
  }
  // The same route, every folder of it held by a descriptor of its own, to
  // go on along another way from the folder reached.
  Route Clone() const {
    Route r(user_);
    for (std::size_t k = 0; k < held_.size(); ++k)
      r.Push(Fd(::fcntl(held_[k].get(), F_DUPFD_CLOEXEC, 0)), names_[k]);
    r.links_ = links_;
    return r;
  }

  // Goes on to the entry `name` of the folder reached as to the entry the
  // caller acts on: a folder is held, a link followed by hand to where it
  // leads, which may be a file (`atFile`, the route then ends at the file's
  // folder); each held to the rules of what the caller acts on.
  Outcome Reach(const std::string& name, const Say& say, bool& atFile) {
    fileOk_ = true;
    endedAtFile_ = false;
    Outcome o = Step(name, true, say);
    atFile = endedAtFile_;
    return o;
  }

  // The host path of the folder reached, or of its entry `name`.
  std::u16string Host(const std::string& name = {}) const {
    std::string out;
    for (std::size_t k = 1; k < names_.size(); ++k) out += "/" + names_[k];
    if (!name.empty()) out += "/" + name;
    return ShownHostName(out.empty() ? "/" : out);
  }

  // From here on (`on`), a level on the way is one the name of a drive's
  // folder lies in: one the user's account may make entries in fails,
  // whether or not it may move another's (the sticky bit).
  void NameLevels(bool on) { nameLevels_ = on; }

  // Starts over at "/", held to the rules.
  Outcome Root(const Say& say) {
    held_.clear();
    names_.clear();
    Fd root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (root.get() < 0 || ::fstat(root.get(), &st) != 0) return Failed(CannotBeLookedAt(say.shown, errno));
    if (const Problem may = OnTheWay(root.get(), st, false, say, "/"); !may.empty()) return Failed(may);
    Push(std::move(root), "/");
    return {};
  }

  // Goes on along the host path `parts` from the folder reached, one level
  // at a time; `last`: the route ends at the folder the caller acts in.
  Outcome Along(const std::vector<std::string>& parts, bool last, const Say& say) {
    std::size_t final = parts.size();
    for (std::size_t k = parts.size(); k-- > 0;)
      if (!parts[k].empty() && parts[k] != ".") {
        final = k;
        break;
      }
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const std::string& part = parts[k];
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (Outcome o = Up(say); !o.problem.empty()) return o;
        continue;
      }
      const bool end = last && k == final;
      Outcome o = Step(part, end, say);
      if (o.notFolder && fileOk_ && end) return AtFile(part, say);
      if (o.missing || o.notFolder) {
        const int e = o.missing ? ENOENT : ENOTDIR;
        return Failed(LeadsToNoFolder(say.shown, Host(part), e), ErrnoToWin32(e));
      }
      if (!o.problem.empty()) return o;
    }
    if (last && (final == parts.size() || parts[final] == "..")) {
      // Ends at a folder reached by "." or "..": the folder acted in.
      struct stat st {};
      if (::fstat(Top(), &st) != 0) return Failed(CannotBeLookedAt(say.shown, errno));
      if (const Problem may = WhatUserMay(Top(), st, user_, Look::kActedIn); !may.empty())
        return Failed(Changeable(say, Host(), may));
    }
    return {};
  }

  // Opens the entry `name` of the folder reached, held to the rules, and
  // goes on there: a folder is held, a link followed by hand.
  Outcome Step(const std::string& name, bool last, const Say& say) {
    Fd fd(::openat(Top(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A level on the way that this process may pass through but not read
    // (mode 0711, a home folder above the machine's root) is held as a
    // place to go on from; the folder reached is always one it reads.
    if (fd.get() < 0 && errno == EACCES && !last)
      fd.reset(::openat(Top(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
      const int e = errno;
      if (e == ENOENT) {
        Outcome o;
        o.missing = true;
        return o;
      }
      if (e != ELOOP && e != ENOTDIR) return Failed(CannotBeLookedAt(say.shown, e), ErrnoToWin32(e));
      return AtLinkOrOther(name, last, say);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Failed(CannotBeLookedAt(say.shown, errno));
    if (const Problem may = OnTheWay(fd.get(), st, last, say, name); !may.empty()) return Failed(may);
    Push(std::move(fd), name);
    return {};
  }

 private:
  // What the user's account may do to the folder `fd` (`st`), the entry
  // `name` of the folder reached ("/" for the host's "/"), that fails the
  // route: as the folder acted in where `last`, else as a level on the way
  // and, among the levels a drive's folder's name lies in, as a folder that
  // account may make entries in.
  Problem OnTheWay(int fd, const struct stat& st, bool last, const Say& say, const std::string& name) const {
    const std::u16string host = name == "/" ? Host() : Host(name);
    if (const Problem may = WhatUserMay(fd, st, user_, last ? Look::kActedIn : Look::kOnTheWay); !may.empty())
      return Changeable(say, host, may);
    if (!nameLevels_ || last) return {};
    if (const Problem may = WhatUserMay(fd, st, user_, Look::kActedIn); !may.empty())
      return NameMayBeTaken(say, host, may);
    return {};
  }

  // A ".." of a link's text: back to the folder held before. Out of a
  // folder the user's account may change is a step it could have moved
  // elsewhere: refused, however the folder above is held.
  Outcome Up(const Say& say) {
    struct stat st {};
    if (::fstat(Top(), &st) != 0) return Failed(CannotBeLookedAt(say.shown, errno));
    if (const Problem may = WhatUserMay(Top(), st, user_, Look::kActedIn); !may.empty())
      return Failed(LeadsOutOf(say, Host(), may));
    if (held_.size() > 1) Pop();
    return {};
  }

  // The file `name` of the folder reached, where the route ends: it must
  // be closed to the user's account too, as the caller reads and writes it.
  Outcome AtFile(const std::string& name, const Say& say) {
    const Fd entry(::openat(Top(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (entry.get() < 0 || ::fstat(entry.get(), &st) != 0) return Failed(CannotBeLookedAt(say.shown, errno));
    if (const Problem may = WhatUserMay(entry.get(), st, user_, Look::kFileActedOn); !may.empty())
      return Failed(Changeable(say, Host(name), may));
    endedAtFile_ = true;
    return {};
  }

  // The entry `name` that did not open as a folder: a link, or no folder,
  // as the entry itself tells.
  Outcome AtLinkOrOther(const std::string& name, bool last, const Say& say) {
    Fd entry(::openat(Top(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (entry.get() < 0 || ::fstat(entry.get(), &st) != 0) return Failed(CannotBeLookedAt(say.shown, errno));
    if (!S_ISLNK(st.st_mode)) {
      Outcome o = Failed(NotAFolder(say.shown));
      o.notFolder = true;
      return o;
    }
    if (user_ >= 0 && st.st_uid == static_cast<uid_t>(user_)) return Failed(UsersLink(say, Host(name)));
    // The link lies in a folder the user's account cannot change (the
    // folder reached passed), so it stays what it is; it is followed by
    // its own text, read from the entry looked at, every level of where
    // it leads held to the same rules.
    return Follow(entry.get(), name, last, say);
  }

  Outcome Follow(int link, const std::string& name, bool last, const Say& say) {
    if (++links_ > kMostLinks)
      return Failed(TooManyLinks(say.shown), ErrnoToWin32(ELOOP));
    std::string text(4096, '\0');
    const ssize_t n = ::readlinkat(link, "", text.data(), text.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= text.size())
      return Failed(LinkUnreadable(say.shown, Host(name)));
    text.resize(static_cast<std::size_t>(n));
    Say along = say;
    if (along.where == Where::kLevel) along.where = Where::kLeadsTo;
    if (text[0] == '/')
      if (Outcome o = Root(along); !o.problem.empty()) return o;
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= text.size();) {
      std::size_t end = text.find('/', at);
      if (end == std::string::npos) end = text.size();
      parts.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return Along(parts, last, along);
  }

  long user_;
  bool nameLevels_ = false;  // the levels a drive's folder's name lies in (NameLevels)
  bool fileOk_ = false;      // Reach: the route may end at a file
  bool endedAtFile_ = false;  // and it did
  std::vector<Fd> held_;
  std::vector<std::string> names_;  // of each folder held, in the one before ("/" first)
  int links_ = 0;
};

// ------------------------------------------------------------ making

struct MadeLevel {
  Fd fd;                  // the folder made, at its name: this call's own
  bool appeared = false;  // something was at the name by then
  Problem problem;
  DWORD error = 0;
};


// Removes the empty folder `name` of `parent` while it is still the
// folder `made` (its descriptor): nothing put at the name since.
bool RemoveFolderMade(int parent, const std::string& name, int made) {
  struct stat st {};
  return ::fstat(made, &st) == 0 && IsFolderMade(parent, name, st.st_dev, st.st_ino) &&
         ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

// Makes the missing entry `name` of `parent` new: this account's, 0755,
// with no access list of its own (none inherited from `parent`'s default).
// It is made under a name of its own beside it, drawn at random
// (MakeTemporaryFolder), closed to every other account, and renamed to its
// name only once it is whole (never over an entry there): a run killed on
// the way leaves nothing at the name, only the temporary, which the next
// run removes as it removes temporary files, while it is the one made.
MadeLevel MakeLevel(int parent, const std::string& name, const fs::path& host, const std::u16string& shown) {
  MadeLevel m;
  const auto fail = [&m](Problem problem, int e) {
    m.problem = std::move(problem);
    m.error = ErrnoToWin32(e);
    return std::move(m);
  };
  const auto cannot = [&](int e) { return fail(CannotBeMade(shown, e), e); };
  if (faults::Fails(faults::Kind::kFolder, host)) return cannot(errno);
  std::string tmp;
  if (MakeTemporaryFolder(parent, host, tmp) != 0) return cannot(errno);
  Fd fd(::openat(parent, tmp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // The folder opened is the one made: this account's, closed to every
  // other; anything put at its name in between (a process that removed it
  // and put its own there) fails, and is not the caller's to remove.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    m.problem = ReplacedAsMade(shown);
    m.error = ERROR_ACCESS_DENIED;
    return m;
  }
  NoteTemporary(host.parent_path() / tmp, fd.get());
  const auto unmake = [&](Problem problem, int e) {
    RemoveFolderMade(parent, tmp, fd.get());
    return fail(std::move(problem), e);
  };
  // The mode of its own, never the umask's, the folder's above or what its
  // default access list would hand down.
  for (const char* list : {kAccessList, kDefaultList})
    if (::fremovexattr(fd.get(), list) != 0 && errno != ENODATA && errno != ENOTSUP) {
      const int e = errno;
      return unmake(ListNotRemoved(shown, e), e);
    }
  if (::fchmod(fd.get(), 0755) != 0) {
    const int e = errno;
    return unmake(CannotBeMade(shown, e), e);
  }
  if (::renameat2(parent, tmp.c_str(), parent, name.c_str(), RENAME_NOREPLACE) != 0) {
    const int e = errno;
    m.appeared = e == EEXIST;
    return unmake(CannotBeMade(shown, e), e);
  }
  m.fd = std::move(fd);
  return m;
}

// ------------------------------------------------------------ below

// The folders looked below, each where it is: its device, inode and the
// host path of the route to it (a folder mounted in two places is looked
// at in each, where a link relative to it leads elsewhere).
// And how many entries the look has read below the folder, which it reads
// no further than kMostEntriesBelow: whatever is there (a package's links
// that lead to one folder by many ways), the look ends.
struct Seen {
  std::set<std::tuple<dev_t, ino_t, std::u16string>> folders;
  std::size_t entries = 0;
};
std::atomic<std::size_t> g_mostEntriesBelow{kMostEntriesBelow};

Problem LookBelow(Route& route, Fd folder, const std::u16string& at, long user, int depth, Seen& seen);

// The entry `name` of the folder `dir` (the one reached on `route`, shown
// as `shown` there): why the user's account could change it, or what is
// below it; empty when nothing. A link of another account's is followed
// by hand to where it leads, which is held to the same rules.
Problem LookAtEntry(Route& route, int dir, const std::string& name, const std::u16string& shown, long user,
                    int depth, Seen& seen) {
  // No Windows name leads to it: what the caller names there would be
  // another entry.
  if (!HasWindowsName(name)) return NoWindowsName(shown);
  const Fd entry(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (entry.get() < 0 || ::fstat(entry.get(), &st) != 0) return CannotBeLookedAt(shown, errno);
  if (S_ISLNK(st.st_mode)) {
    if (st.st_uid == static_cast<uid_t>(user)) return UsersLinkBelow(shown);
    // What is written or removed below the folder goes through the link,
    // to where it leads: that must be closed to the user's account as
    // well, every level of its way and all below it.
    Route along = route.Clone();
    bool atFile = false;
    const Outcome o = along.Reach(name, {shown, Where::kLeadsTo}, atFile);
    if (!o.problem.empty()) return o.problem;
    if (o.missing) return LeadsToNothing(shown);
    if (atFile) return {};
    // Below the folder it leads to lies the link itself, and so on.
    if (route.Holds(along.Top()))
      return Loop(shown, along.Host());
    return LookBelow(along, along.Again(), shown, user, depth + 1, seen);
  }
  if (S_ISDIR(st.st_mode)) {
    Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.get() < 0 && IsOwnWant(errno)) return CannotBeLookedAt(shown, errno);
    if (sub.get() < 0 || !SameFile(sub.get(), entry.get()))
      return ChangedAsLookedAt(shown);
    if (const Problem may = WhatUserMay(sub.get(), st, user, Look::kActedIn); !may.empty())
      return Changeable({shown}, {}, may);
    // Held on the route, for the links below it that lead relative to it.
    route.Push(Fd(::fcntl(sub.get(), F_DUPFD_CLOEXEC, 0)), name);
    Problem problem = LookBelow(route, std::move(sub), shown, user, depth + 1, seen);
    route.Pop();
    return problem;
  }
  if (const Problem may = WhatUserMay(entry.get(), st, user, Look::kFileActedOn); !may.empty())
    return Changeable({shown}, {}, may);
  return {};
}

// Why the user's account could change what is below the open folder
// `folder` (shown as `at`, the last folder held on `route`), read by
// descriptor: what its default list gives what is made in it, then the
// first entry of the user's account, a folder or file it may write, or a
// link it made; another's link is followed by hand along `route`, and
// what it leads to held to the same rules. Empty when none.
Problem LookBelow(Route& route, Fd folder, const std::u16string& at, long user, int depth, Seen& seen) {
  if (depth > 64) return TooDeep(at);
  if (folder.get() < 0) return IsOwnWant(errno) ? CannotBeLookedAt(at, errno) : ChangedAsLookedAt(at);
  struct stat self {};
  if (::fstat(folder.get(), &self) != 0) return CannotBeLookedAt(at, errno);
  // Reached again along another way (links that lead to it twice): looked
  // at already, as it is there, all below it.
  if (!seen.folders.insert({self.st_dev, self.st_ino, route.Host()}).second) return {};
  // What the caller makes in it inherits its default list.
  if (const Problem gives = WhatMadeInItGives(folder.get(), user); !gives.empty()) return MadeInIt(at, gives);
  DIR* d = ::fdopendir(folder.get());
  if (!d) return CannotBeLookedAt(at, errno);
  const int dir = folder.release();
  Problem problem;
  while (problem.empty()) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) problem = CannotBeLookedAt(at, errno);
      break;
    }
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (++seen.entries > g_mostEntriesBelow.load()) {
      problem = TooLarge(at);
      break;
    }
    // A drive's root (D:\ and the like) already ends in its backslash.
    const std::u16string sep = !at.empty() && at.back() == u'\\' ? u"" : u"\\";
    problem = LookAtEntry(route, dir, name, at + sep + ShownHostName(name), user, depth, seen);
  }
  ::closedir(d);
  return problem;
}

// ------------------------------------------------------------ the walk

// The walk of UserCanChangeFolder and OpenClosedFolder, in its steps: the
// folder's name read, the drive's folder reached from the host's "/",
// then each level looked for by its name and made where it is missing, or
// entered (a link followed by hand), and the folder reached looked below
// where it was there. A look (no making) leaves what is no folder of this
// machine (no drive, a file where a folder belongs) to the checks that
// tell those; a hold, which makes the folder, fails on them. A shared
// folder (OpenSharedFolder) is walked as a level on the way to what is
// made in it: the folder itself is held to the rule of the levels above,
// and nothing below it is looked at.
class Walker {
 public:
  Walker(bool make, Problem* absent, bool shared = false)
      : make_(make), shared_(shared), absent_(absent), user_(GetMachineInfo().userAccount), route_(user_) {}

  ClosedFolder Run(std::u16string_view folder) {
    if (!ReadName(folder) || !ReachDrive()) return std::move(out_);
    for (std::size_t i = 0; i < parts_.size();) {
      const Next next = Level(i);
      if (next == Next::kAgain) continue;
      if (next == Next::kStop) return std::move(out_);
      if (i + 1 == parts_.size()) return Held(madeLast_);
      ++i;
    }
    return Held(false);  // the drive's folder itself
  }

 private:
  // After a level: go on to the next, look at this one again (someone
  // else made or removed it in between), or stop (failed, or a look that
  // found the folder is not there).
  enum class Next { kOn, kAgain, kStop };

  bool Fail(Problem problem, DWORD error) {
    out_.problem = std::move(problem.text);
    out_.fault = problem.kind;
    out_.error = problem.want ? ErrnoToWin32(problem.want) : error;
    return false;
  }
  // Stops a look where the folder is not, saying where.
  bool Absent(Problem why) {
    if (absent_) *absent_ = std::move(why);
    return false;
  }

  // The Windows names of the levels of `p`, as the caller spelled them.
  static std::vector<std::u16string> Split(const std::u16string& p) {
    std::vector<std::u16string> parts;
    for (std::size_t i = 2; i < p.size();) {
      while (i < p.size() && (p[i] == u'\\' || p[i] == u'/')) ++i;
      const std::size_t end = p.find_first_of(u"\\/", i);
      const std::size_t stop = end == std::u16string::npos ? p.size() : end;
      if (stop > i) parts.push_back(p.substr(i, stop - i));
      i = stop;
    }
    return parts;
  }

  // The drive and the levels the folder names (after the file-system
  // redirection), and the host folder of the drive.
  bool ReadName(std::u16string_view folder) {
    std::u16string path(folder);
    while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
    if (path.size() < 2 || path[1] != u':') return make_ && Fail(NoDrive(ShownName(path)), ERROR_PATH_NOT_FOUND);
    parts_ = Split(path);
    std::u16string normal = path.substr(0, 2) + u"\\";
    for (std::size_t k = 0; k < parts_.size(); ++k) normal += (k ? u"\\" : u"") + parts_[k];
    if (const std::u16string redirected = RedirectedPath(normal); redirected != normal) {
      normal = redirected;
      parts_ = Split(normal);
    }
    drive_ = normal.substr(0, 3);
    shown_ = {ShownName(drive_)};
    for (const std::u16string& part : parts_)
      shown_.push_back(shown_.size() == 1 ? shown_[0] + ShownName(part) : shown_.back() + u"\\" + ShownName(part));
    const bool named = std::all_of(parts_.begin(), parts_.end(), [](const std::u16string& part) {
      std::string hostName;
      return part != u"." && part != u".." && ValidComponent(part) && HostNameOf(part, hostName);
    });
    if (named && !MapPath(drive_, hostAt_) && IsOwnWantError(GetLastError()))
      return Fail(CannotBeLookedAt(ShownName(drive_), errno), ERROR_PATH_NOT_FOUND);
    if (!named || !MapPath(drive_, hostAt_))
      return make_ && Fail(NoFolderOfThisMachine(ShownName(path)), ERROR_PATH_NOT_FOUND);
    spelled_ = drive_;
    if (spelled_[0] >= u'a' && spelled_[0] <= u'z') spelled_[0] = static_cast<char16_t>(spelled_[0] - u'a' + u'A');
    return true;
  }

  // The drive's folder, from the host's "/" down by the same rules: a
  // link or a folder of the user's above the machine's root counts too.
  // Below the machine root's own levels (all of them, for a drive outside
  // the root), each level the drive's folder's name lies in must be one
  // the user's account may make no entry in, sticky or not (the drive the
  // running program lies at the root of, its medium, aside: nothing is
  // installed onto it, and no record names it). A drive lying in the root
  // lies where the machine's records do, and goes with them.
  bool ReachDrive() {
    std::vector<std::string> above;
    for (const auto& part : fs::absolute(hostAt_).lexically_normal().relative_path()) above.push_back(part.string());
    while (!above.empty() && above.back().empty()) above.pop_back();
    const std::string driveName = above.empty() ? std::string() : above.back();
    if (!above.empty()) above.pop_back();
    // The leading levels of `above` that are the machine root's own, where
    // the drive's folder is the root or lies below it.
    std::vector<std::string> root;
    for (const auto& part : fs::absolute(GetMachineRoot()).lexically_normal().relative_path())
      if (!part.empty()) root.push_back(part.string());
    std::vector<std::string> levels = above;
    if (!driveName.empty()) levels.push_back(driveName);
    const bool inRoot = root.size() <= levels.size() && std::equal(root.begin(), root.end(), levels.begin());
    const std::size_t roots = inRoot ? std::min(root.size(), above.size()) : 0;
    Outcome o = route_.Root({shown_[0], Where::kLiesIn});
    if (o.problem.empty())
      o = route_.Along(std::vector<std::string>(above.begin(), above.begin() + static_cast<std::ptrdiff_t>(roots)),
                       false, {shown_[0], Where::kLiesIn});
    route_.NameLevels(ToUpper(drive_[0]) != MediumDrive());
    if (o.problem.empty())
      o = route_.Along(std::vector<std::string>(above.begin() + static_cast<std::ptrdiff_t>(roots), above.end()), false,
                       {shown_[0], Where::kLiesIn});
    route_.NameLevels(false);
    if (o.problem.empty() && !driveName.empty())
      o = route_.Step(driveName, parts_.empty() && !shared_, {shown_[0], Where::kLevel});
    if (o.missing && !make_) return Absent(NotThere(shown_[0]));
    if (o.missing || o.notFolder)
      return Fail(CannotBeLookedAt(shown_[0], o.missing ? ENOENT : ENOTDIR), ERROR_PATH_NOT_FOUND);
    if (!o.problem.empty()) return Fail(o.problem, o.error);
    // The folder the process holds the drive by, which every other call
    // reaches the drive's names through: a name that leads elsewhere by
    // now is no name of what the run reaches.
    const Fd held(OpenDriveFolder(drive_[0]));
    if (held.get() < 0 && errno != ESTALE) return Fail(CannotBeLookedAt(shown_[0], errno), ERROR_PATH_NOT_FOUND);
    if (held.get() < 0 || !SameFile(held.get(), route_.Top()))
      return Fail({DriveNoLongerHeld(shown_[0]), FolderFault::kCannotLook}, ERROR_PATH_NOT_FOUND);
    return true;
  }

  // The level `i`: looked for by its name in the level reached, then made
  // or entered.
  Next Level(std::size_t i) {
    std::string name;
    if (!LookFor(i, name)) return Next::kStop;
    return name.empty() ? Make(i) : Enter(i, name);
  }

  // The one entry of the level reached that the name of level `i` names
  // (without regard to case), into `name`; none: empty.
  bool LookFor(std::size_t i, std::string& name) {
    std::vector<std::string> found, nameless;
    if (const int e = EntriesNoCase(route_.Top(), parts_[i], found, &nameless); e != 0)
      return Fail(CannotBeLookedAt(shown_[i + 1], e), ErrnoToWin32(e));
    if (found.empty() && !nameless.empty()) return Fail(NamelessLevel(shown_[i + 1], nameless[0]), ERROR_PATH_NOT_FOUND);
    if (found.size() > 1) return Fail(NoOneFolder(shown_[i + 1], found), ERROR_PATH_NOT_FOUND);
    if (!found.empty()) name = found[0];
    return true;
  }

  // The missing level `i`, made new in the level reached (a look stops).
  Next Make(std::size_t i) {
    // What is made in the level reached inherits its default list.
    if (const Problem gives = WhatMadeInItGives(route_.Top(), user_); !gives.empty())
      return Stop(Fail(MadeInIt(shown_[i], gives), ERROR_ACCESS_DENIED));
    if (!make_) return Stop(Absent(NotThere(shown_[i + 1])));  // nothing below it to look at
    const std::string name = Utf16ToUtf8(parts_[i]);
    MadeLevel made = MakeLevel(route_.Top(), name, hostAt_ / name, shown_[i + 1]);
    // Made by someone else since: looked at again as one that was there.
    if (made.appeared) return Again(KeepsChanging(shown_[i + 1], u"made"));
    if (!made.problem.empty()) return Stop(Fail(made.problem, made.error));
    out_.made.push_back(spelled_ + (i ? u"\\" : u"") + parts_[i]);
    out_.levels.Add(route_.Top(), name, made.fd.get());
    route_.Push(std::move(made.fd), name);
    madeLast_ = i + 1 == parts_.size();
    return On(i, name);
  }

  // The level `i` there as the entry `name`: held to the rules, a link
  // followed by hand.
  Next Enter(std::size_t i, const std::string& name) {
    const Outcome o = route_.Step(name, i + 1 == parts_.size() && !shared_, {shown_[i + 1], Where::kLevel});
    // Removed since it was found: looked for again.
    if (o.missing) return Again(KeepsChanging(shown_[i + 1], u"looked at"));
    if (o.notFolder && !make_) return Stop(Absent(NotAFolder(shown_[i + 1])));
    if (!o.problem.empty()) return Stop(Fail(o.problem, o.error));
    return On(i, name);
  }

  static Next Stop(bool) { return Next::kStop; }
  // A level that changed between the look and its use, looked at again a
  // few times at most.
  Next Again(Problem giveUp) {
    if (++changed_ > 8) return Stop(Fail(std::move(giveUp), ERROR_ACCESS_DENIED));
    return Next::kAgain;
  }
  // Goes on below the level `i`, held as the entry `name`.
  Next On(std::size_t i, const std::string& name) {
    hostAt_ /= name;
    if (i) spelled_ += u'\\';
    spelled_ += FromHost(name);
    return Next::kOn;
  }

  // The folder reached, held: one that was there passes only when nothing
  // below it (the caller's to write and remove), nor what the caller makes
  // there, the user's account may change.
  ClosedFolder Held(bool made) {
    if (!made && !shared_ && user_ >= 0) {
      Seen seen;
      if (Problem below = LookBelow(route_, route_.Again(), shown_.back(), user_, 0, seen); !below.empty()) {
        Fail(std::move(below), ERROR_ACCESS_DENIED);
        return std::move(out_);
      }
    }
    out_.fd = route_.Release();
    out_.spelled = spelled_;
    return std::move(out_);
  }

  const bool make_;
  const bool shared_;
  Problem* const absent_;  // the first level not there, for a look
  const long user_;
  Route route_;
  ClosedFolder out_;
  std::u16string drive_;                // "C:\"
  std::vector<std::u16string> parts_;   // the names of the levels below it
  std::vector<std::u16string> shown_;   // the drive, then each level, as the caller spelled them
  fs::path hostAt_;                     // the host folder of the level reached
  std::u16string spelled_;              // the level reached, spelled as found
  bool madeLast_ = false;               // the last level was made
  int changed_ = 0;  // levels made, or removed, by someone else between a look and the use
};

}  // namespace

namespace detail {

// Whether the entry `name` of `parent` is the folder `made` (device and
// inode), never a link.
bool IsFolderMade(int parent, const std::string& name, dev_t dev, ino_t ino) {
  struct stat st {};
  return ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) && st.st_dev == dev &&
         st.st_ino == ino;
}

bool OpenToOthers(int fd, const struct stat& st, long user) {
  return !WhatUserMay(fd, st, user, Look::kActedIn).empty();
}

Fd OpenFound(int dir, const std::string& name, const struct stat& st) {
  Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (sub.get() >= 0 && !IsEntry(sub.get(), st)) sub.reset();
  return sub;
}

}  // namespace detail

std::u16string ShownName(std::u16string_view name) {
  std::u16string out;
  for (const char16_t c : name) {
    // The C1 controls (U+0080 to U+009F) are written \u00NN, apart from a
    // host's lone byte of the same value (\xNN): a terminal of 8-bit
    // characters takes either for a control as it is.
    const bool c1 = c >= 0x80 && c <= 0x9F;
    if (c >= 0x20 && c != 0x7F && !c1) {
      out += c;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, c1 ? "\\u%04X" : "\\x%02X", static_cast<unsigned>(c));
    out += Utf8ToUtf16(hex);
  }
  return out;
}

bool SameFile(int a, int b) {
  struct stat x {}, y {};
  return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && SameEntry(x, y);
}

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool StillAt(int dir, const std::string& name, const struct stat& found, struct stat* now) {
  struct stat there {};
  const bool at = dir >= 0 && ::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
  if (now) *now = there;
  return at && SameEntry(there, found);
}

bool IsEntry(int fd, const struct stat& found) {
  struct stat held {};
  return fd >= 0 && ::fstat(fd, &held) == 0 && SameEntry(held, found);
}

bool RemoveEntryAt(int dir, const std::string& name, const struct stat& found) {
  struct stat now {};
  if (dir < 0) return false;
  if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return SameEntry(now, found) && !S_ISDIR(now.st_mode) && ::unlinkat(dir, name.c_str(), 0) == 0;
}

std::u16string WhatUserMayDoTo(int fd, FolderFault* fault) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const Problem looked = CannotBeLookedAt(u"it", errno);
    if (fault) *fault = looked.kind;
    return looked.text;
  }
  const Problem may =
      WhatUserMay(fd, st, GetMachineInfo().userAccount, S_ISDIR(st.st_mode) ? Look::kActedIn : Look::kFileActedOn);
  if (fault) *fault = may.kind;
  return may.text;
}

std::u16string WhatUserMayDoOnTheWay(int fd, FolderFault* fault) {
  struct stat st {};
  const Problem may = ::fstat(fd, &st) != 0 ? CannotBeLookedAt(u"it", errno)
                                            : WhatUserMay(fd, st, GetMachineInfo().userAccount, Look::kOnTheWay);
  if (fault) *fault = may.kind;
  return may.text;
}

std::string WhoElseMayWrite(int fd, bool inheritedToo) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::string("it cannot be looked at (") + std::strerror(errno) + ")";
  const bool folder = S_ISDIR(st.st_mode);
  const std::string what = folder ? "write in it" : "write it";
  const auto other = [](const ListEntry& e) {
    return (e.tag == kUser && e.id != ::geteuid()) || e.tag == kGroup || e.tag == kGroupObj || e.tag == kOther;
  };
  const auto named = [](const ListEntry& e) {
    return e.tag == kUser ? "the host account " + std::to_string(e.id)
           : e.tag == kGroup ? "the host group " + std::to_string(e.id)
           : e.tag == kGroupObj ? std::string("its group")
                                : std::string("every account");
  };
  bool listed = false;  // an access list, whose entries stand for the mode's group bits
  for (const char* attr : {kAccessList, kDefaultList}) {
    const bool inherited = attr == kDefaultList;
    if (inherited && (!folder || !inheritedToo)) break;
    std::vector<ListEntry> list;
    if (const int e = ReadList(fd, attr, list); e != 0)
      return std::string("its ") + (inherited ? "default " : "") + "access list cannot be read (" + std::strerror(e) +
             ")";
    if (!inherited) listed = !list.empty();
    std::uint16_t mask = 07;
    for (const ListEntry& e : list)
      if (e.tag == kMask) mask = e.perm;
    for (const ListEntry& e : list) {
      // Every account's entry is never masked; the rest are.
      const bool unmasked = e.tag == kOther;
      if (!other(e) || !(e.perm & kWrite) || (!unmasked && !(mask & kWrite))) continue;
      return std::string("its ") + (inherited ? "default " : "") + "access list lets " + named(e) + " " +
             (inherited ? "write in what is made in it" : what);
    }
  }
  if (!listed && (st.st_mode & 022)) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("its mode ") + mode + " lets " + ((st.st_mode & 002) ? "every account" : "its group") + " " +
           what;
  }
  return {};
}

std::u16string DriveNoLongerHeld(std::u16string_view drive) {
  return std::u16string(drive) + u" is no longer the folder Setup holds: it was renamed, moved or replaced while Setup ran";
}

std::u16string UserCanChangeFolder(std::u16string_view folder, FolderFault* fault) {
  ClosedFolder looked = Walker(false, nullptr).Run(folder);
  if (looked.fd >= 0) ::close(looked.fd);
  if (fault) *fault = looked.fault;
  return looked.problem;
}

ClosedFolder OpenClosedFolder(std::u16string_view folder, bool make) {
  Problem absent;
  ClosedFolder out = Walker(make, &absent).Run(folder);
  if (out.problem.empty() && out.fd < 0) {
    if (absent.empty()) absent = NotThere(ShownName(folder));
    out.problem = std::move(absent.text);
    out.fault = absent.kind;
    out.error = ERROR_PATH_NOT_FOUND;
  }
  return out;
}

ClosedFolder OpenSharedFolder(std::u16string_view folder) {
  Problem absent;
  ClosedFolder out = Walker(false, &absent, true).Run(folder);
  if (out.problem.empty() && out.fd < 0) {
    if (absent.empty()) absent = NotThere(ShownName(folder));
    out.problem = std::move(absent.text);
    out.fault = absent.kind;
    out.error = ERROR_PATH_NOT_FOUND;
  }
  return out;
}

MadeLevels& MadeLevels::operator=(MadeLevels&& o) noexcept {
  if (this != &o) {
    Close();
    levels_ = std::move(o.levels_);
    o.levels_.clear();
  }
  return *this;
}

void MadeLevels::Add(int parent, std::string name, int made) {
  struct stat st {};
  if (::fstat(made, &st) != 0) return;
  levels_.push_back({::fcntl(parent, F_DUPFD_CLOEXEC, 0), std::move(name), st.st_dev, st.st_ino});
}

void MadeLevels::Remove() {
  for (auto level = levels_.rbegin(); level != levels_.rend(); ++level)
    if (level->parent < 0 ||
        !IsFolderMade(level->parent, level->name, static_cast<dev_t>(level->dev), static_cast<ino_t>(level->ino)) ||
        ::unlinkat(level->parent, level->name.c_str(), AT_REMOVEDIR) != 0)
      break;
  Close();
}

void SetMostEntriesBelow(std::size_t most) { g_mostEntriesBelow = most ? most : kMostEntriesBelow; }

int MadeLevels::TakeOpenOutOfView(OutOfView& out, char16_t drive, int& error, std::size_t* taken) {
  error = 0;
  const long user = GetMachineInfo().userAccount;
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    const Level& level = levels_[i];
    struct stat st {};
    if (level.parent < 0 || ::fstatat(level.parent, level.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        st.st_dev != static_cast<dev_t>(level.dev) || st.st_ino != static_cast<ino_t>(level.ino))
      return -1;  // no longer the folder made: nothing of it, nor inside it, is this run's
    const Fd fd = detail::OpenFound(level.parent, level.name, st);
    if (fd.get() < 0) return -1;
    if (!detail::OpenToOthers(fd.get(), st, user)) continue;
    CloseFolderAgain(fd.get());
    error = out.Take(drive, level.parent, level.name, st, taken);
    return static_cast<int>(i);
  }
  return -1;
}

void MadeLevels::Close() {
  for (const Level& level : levels_)
    if (level.parent >= 0) ::close(level.parent);
  levels_.clear();
}

}  // namespace win32
