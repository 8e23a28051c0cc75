#include "runners/reliedon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <string_view>

#include "win32core/machine.h"
#include "win32core/want.h"

namespace {

win32::EntryId IdentityOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

// Walks the Windows folder name `spelled` from its drive's folder down,
// by the one walk (win32::WalkWindowsName), each level the entry of
// exactly that name in the level before: a link there is followed by its
// own text only where the user's account did not make it (as a hold
// follows an administrator's junction), and so is each link on its way. `visit` gets each level's
// name as far as it goes ("C:\\" for the drive's folder), its descriptor
// (closed after the call) and whether it is the folder itself; where a
// level cannot be opened, -1 and why: ENOENT (not there), EPERM (a link the
// user's account made), ENOTDIR (no folder), or the walk's error. Each
// folder a link's text passes on its way is a level of the route as well:
// told before the level the link stands for, with its host path in
// `passes` (null for a level of the name). The walk ends where a level
// cannot be opened, or where `visit` returns false.
using RouteVisit = std::function<bool(const CString& level, int fd, int error, bool last, const std::string* passes)>;
void WalkRoute(const CString& spelled, const RouteVisit& visit) {
  const std::u16string& name = spelled.str();
  std::filesystem::path drive;
  if (name.size() < 2 || name[1] != u':' || !win32::MapPath(name.substr(0, 2) + u"\\", drive)) {
    // No such drive, or one the run lacked the means to reach.
    const bool want = name.size() >= 2 && name[1] == u':' && win32::IsOwnWantError(GetLastError());
    visit(spelled, -1, want ? errno : ENOENT, true, nullptr);
    return;
  }
  // Each level as the name spells it, the drive's folder first.
  std::vector<CString> walked{CString(name.substr(0, 2) + u"\\")};
  for (const std::string& level : win32::WindowsLevels(name.substr(2)))
    walked.push_back((walked.size() == 1 ? walked[0] : walked.back() + u"\\") + CString(win32::Utf8ToUtf16(level)));
  const std::size_t last = walked.size() - 1;
  const long user = win32::GetMachineInfo().userAccount;
  win32::WalkRules rules;
  rules.dotsRefused = true;
  rules.link = [user](const struct stat& st, const std::string&, bool) {
    return user >= 0 && static_cast<long>(st.st_uid) == user ? EPERM : 0;
  };
  rules.reached = [&](int fd, std::size_t level) { return visit(walked[level], fd, 0, level == last, nullptr); };
  rules.passed = [&](int fd, std::size_t level, const std::string& path) {
    return visit(walked[std::min(level, last)], fd, 0, false, &path);
  };
  const win32::Walked w = win32::WalkWindowsName(name, rules);
  if (w.fd >= 0) ::close(w.fd);
  if (w.error != 0) {
    const std::size_t at = std::min(w.failed, last);
    visit(walked[at], -1, w.error, at == last, nullptr);
  }
}

// How a level of the route to `folder` (the folder itself where `last`)
// that is no longer the one held is said.
CString MovedWhileHeld(bool last, const CString& folder) {
  return (last ? CString(u" is no longer the folder Setup holds")
               : u" is no longer the folder it was when Setup held " + folder) +
         u": it was renamed, moved or replaced while Setup ran";
}

// What a look says of `shown`, which it could not open for the want
// `error` of the run's own (win32::IsOwnWant).
CString NotOpened(const CString& shown, int error) {
  return shown + u" could not be opened: " + CString(win32::OwnWantSaid(error));
}

// The route of one entry: "<level><how>" of the first level that fails;
// `want` the errno where that is a level the look could not open or look
// at for a want of the run's own ("<level> could not be opened: <the
// want>"), which judges nothing of it (0: none).
CString RouteRefusal(const ReliedOn& entry, int& want) {
  want = 0;
  const CString folder(win32::ShownName(entry.spelled.str()));
  // Its hold could not be made whole for such a want.
  if (win32::IsOwnWant(entry.walkError)) {
    want = entry.walkError;
    return NotOpened(entry.spelled.IsEmpty() ? CString(u"its folder") : folder, entry.walkError);
  }
  // A folder known by its descriptor alone: the folder itself. One known
  // by neither is nothing the look could pass.
  if (entry.spelled.IsEmpty()) {
    if (entry.fd < 0) return u"no folder is held for it";
    return entry.closed ? CString(win32::WhatUserMayDoTo(entry.fd)) : CString();
  }
  CString why;
  std::size_t at = 0;
  WalkRoute(entry.spelled, [&](const CString& level, int found, int error, bool last, const std::string* passes) {
    const CString shown(win32::ShownName(level.str()));
    if (found < 0 && error == ESTALE) {
      // The drive's name leads to another folder than the one this run
      // holds it by: what a record names leads there from now on.
      const int named = win32::OpenDriveFolderAtItsName(level[0]);
      const CString may(named < 0 || !entry.closed ? std::u16string()
                        : last                     ? win32::WhatUserMayDoTo(named)
                                                   : win32::WhatUserMayDoOnTheWay(named));
      if (named >= 0) ::close(named);
      why = shown + MovedWhileHeld(last, folder) + (may.IsEmpty() ? CString() : u", and " + may);
      return false;
    }
    if (found < 0 && win32::IsOwnWant(error)) {
      want = error;
      why = NotOpened(shown, error);
      return false;
    }
    if (found < 0) {
      why = shown + (error == ENOENT    ? u" is not there"
                     : error == EPERM   ? u" is a link the user's account made, which leads where it chooses"
                     : error == EINVAL  ? u" is named . or .., which Setup never follows"
                     : error == ENOTDIR ? u" is not a folder"
                                        : u" cannot be entered");
      return false;
    }
    const win32::EntryId id = IdentityOf(found);
    const std::vector<win32::EntryId>& route = entry.route;
    // A folder a link's text passes is no level of the route held: only
    // what it lets another account do counts.
    const bool same = passes ? true
                      : last ? entry.fd == kAnyFolder || (entry.fd >= 0 && win32::SameFile(found, entry.fd))
                             : at >= route.size() || (id.dev == route[at].dev && id.ino == route[at].ino);
    if (!passes) ++at;
    // What the level lets another account do: a level on the way passes
    // as the hold passed it; the folder itself is the one acted in.
    const CString may(!entry.closed ? std::u16string()
                      : last        ? win32::WhatUserMayDoTo(found)
                                    : win32::WhatUserMayDoOnTheWay(found));
    // A folder a link's text passes, named as the hold names it.
    const CString through =
        passes ? u" leads to " + CString(win32::ShownHostName(*passes)) : CString();
    if (!same) why = shown + MovedWhileHeld(last, folder) + (may.IsEmpty() ? CString() : u", and " + may);
    else if (!may.IsEmpty())
      why = passes ? shown + through + u", which the user's account may change (" + may + u")" : shown + u": " + may;
    return why.IsEmpty();
  });
  return why;
}

// The file the act starts, loads or names: "<folder>\<name><how>"; `want`
// as RouteRefusal sets it.
CString FileRefusal(const ReliedOn& entry, int& want) {
  want = 0;
  if (entry.file < 0 && !entry.namesUnknown && (entry.fileError == 0 || entry.fileError == ENOENT)) return {};
  CString shown = entry.spelled;
  if (!shown.IsEmpty() && shown.Right(1) != CString(u"\\")) shown += u"\\";
  shown = CString(win32::ShownName((shown + entry.fileName).str()));
  // Not opened, or its folder not read for its names, for a want of the
  // run's own: nothing of it is judged.
  if (win32::IsOwnWant(entry.fileError)) {
    want = entry.fileError;
    return entry.namesUnknown ? shown + u" could not be looked for: its folder could not be read: " +
                                    CString(win32::OwnWantSaid(entry.fileError))
                              : NotOpened(shown, entry.fileError);
  }
  const CString error =
      entry.fileError > 0 ? CString(win32::Utf8ToUtf16(std::strerror(entry.fileError))) : CString();
  if (entry.namesUnknown)
    return shown + (entry.fileError == kRouteRefusedFirst
                        ? CString(u" was not looked at: another account could change its folder when Setup looked "
                                  u"for it")
                    : entry.fileError == E2BIG ? CString(u" lies in a folder holding more entries than Setup looks at")
                                               : u" cannot be looked for: its folder could not be read (" + error + u")");
  if (entry.file < 0)
    return shown + (entry.fileError == ELOOP ? CString(u" is a link, not a file") : u" cannot be opened (" + error + u")");
  struct stat st {};
  if (::fstat(entry.file, &st) != 0) return shown + u" cannot be looked at";
  if (S_ISDIR(st.st_mode)) return shown + u" is a folder, not a file";
  if (!S_ISREG(st.st_mode)) return shown + u" is not a file";
  if (!entry.anyOwner && st.st_uid != ::geteuid() && st.st_uid != 0)
    return shown + u" is not Setup's own account's file";
  if (const std::u16string may = win32::WhatUserMayDoTo(entry.file); !may.empty()) return shown + u": " + may;
  return {};
}

}  // namespace

void OpenReliedOnFile(int folder, const CString& name, ReliedOn& entry) {
  entry.file = ::openat(folder, win32::Utf16ToUtf8(name.str()).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  entry.fileError = entry.file < 0 ? errno : 0;
  // Read as a file from here on, once opened without waiting.
  if (entry.file >= 0) ::fcntl(entry.file, F_SETFL, 0);
}

Refusal<> LookAtReliedOn(const ReliedOnList& list) {
  for (const ReliedOn& entry : list) {
    int want = 0;
    CString why = RouteRefusal(entry, want);
    if (why.IsEmpty()) why = FileRefusal(entry, want);
    if (why.IsEmpty()) continue;
    if (want != 0) {
      SetLastError(want == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_TOO_MANY_OPEN_FILES);
      return Want((entry.what.IsEmpty() ? why : entry.what + u" could not be looked at: " + why) + kNothingRefused);
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return Refuse((entry.what.IsEmpty() ? why : entry.what + u" refused: " + why) + entry.advice);
  }
  return {};
}

ReliedOnNames::~ReliedOnNames() {
  for (const int fd : m_owned) ::close(fd);
}

namespace {

// The key of a name in a listing: the name in capitals, as Windows compares
// names (win32::EqualsNoCase), hashed. Two names Windows takes for each
// other have one key; two with one key are told apart by their names.
std::uint64_t NameKey(std::u16string_view name) {
  std::u16string upper(name);
  for (char16_t& c : upper) c = win32::ToUpper(c);
  return std::hash<std::u16string>{}(upper);
}

win32::EntryId IdOf(const struct stat& st) {
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

}  // namespace

void FolderNames::Take(Listing& listing, std::string_view name) {
  if (!win32::HasWindowsName(name)) return;  // no Windows name leads to it
  const std::uint64_t key = NameKey(win32::Utf8ToUtf16(name));
  const std::size_t cost = name.size() + sizeof(std::string) + sizeof key;
  const bool named = listing.names.size() == listing.keys.size();
  if (named && nameBytes_ + cost <= mostNameBytes_) {
    listing.names.emplace_back(name);
    listing.bytes += cost;
    nameBytes_ += cost;
  } else if (named) {
    // Past what the look keeps: its keys alone from here on.
    nameBytes_ -= listing.bytes;
    listing.bytes = 0;
    std::vector<std::string>().swap(listing.names);
  }
  listing.keys.push_back(key);
}

void FolderNames::Whole(Listing& listing) {
  listing.whole = true;
  if (listing.names.size() != listing.keys.size()) {
    std::sort(listing.keys.begin(), listing.keys.end());
    return;
  }
  std::vector<std::size_t> order(listing.keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&listing](std::size_t a, std::size_t b) { return listing.keys[a] < listing.keys[b]; });
  std::vector<std::uint64_t> keys;
  std::vector<std::string> names;
  keys.reserve(order.size());
  names.reserve(order.size());
  for (const std::size_t i : order) {
    keys.push_back(listing.keys[i]);
    names.push_back(std::move(listing.names[i]));
  }
  listing.keys = std::move(keys);
  listing.names = std::move(names);
}

int FolderNames::Find(int fd, const CString& name, std::vector<CString>& found) {
  found.clear();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  auto it = listings_.find(IdOf(st));
  if (it == listings_.end()) {
    // Read into a listing of its own, kept only once read whole or past
    // its bound: a failed reading leaves nothing for the look, and one
    // the memory could not hold gives its memory back.
    const std::size_t kept = nameBytes_;
    try {
      Listing listing;
      bool cut = false;
      const int error = win32::ReadEntryNames(fd, mostEntries_, cut,
                                              [&](std::string_view entry) { Take(listing, entry); });
      if (error != 0) {
        nameBytes_ = kept;
        return error;
      }
      if (cut) {
        nameBytes_ = kept;
        listing = Listing();  // not listed whole: no name in it is looked at
      } else {
        Whole(listing);
      }
      it = listings_.emplace(IdOf(st), std::move(listing)).first;
    } catch (const std::bad_alloc&) {
      nameBytes_ = kept;
      return ENOMEM;
    }
  }
  const Listing& listing = it->second;
  if (!listing.whole) return E2BIG;
  const auto [from, to] = std::equal_range(listing.keys.begin(), listing.keys.end(), NameKey(name.str()));
  if (from == to) return 0;
  if (!listing.names.empty()) {
    for (auto at = from; at != to; ++at) {
      const CString spelled(win32::Utf8ToUtf16(listing.names[static_cast<std::size_t>(at - listing.keys.begin())]));
      if (win32::EqualsNoCase(spelled.str(), name.str())) found.push_back(spelled);
    }
    return 0;
  }
  // Its keys alone: the name in its own spelling, where that is the one
  // entry of its key; else the names Windows takes for it, read again.
  std::string exact;
  struct stat entry {};
  if (to - from == 1 && win32::HostNameOf(name.str(), exact) &&
      ::fstatat(fd, exact.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
    found.push_back(name);
    return 0;
  }
  const win32::NamesTaken taken = win32::NamesWindowsTakes(fd, name.str(), mostEntries_);
  if (taken.error != 0) return taken.error;
  if (taken.cut) return E2BIG;
  for (const std::string& spelled : taken.names) found.push_back(CString(win32::Utf8ToUtf16(spelled)));
  return 0;
}

bool FolderNames::Holds(int fd) const {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && listings_.count(IdOf(st)) != 0;
}

void FolderNames::Put(const struct stat& folder, const std::vector<std::string>& names) {
  Listing listing;
  for (const std::string& entry : names) Take(listing, entry);
  Whole(listing);
  Listing& at = listings_[IdOf(folder)];
  nameBytes_ -= at.bytes;
  at = std::move(listing);
}

void ReliedOnNames::Add(const CString& what, const CString& name, bool file, const CString& advice,
                        FolderNames* listings) {
  CString folder = name, last;
  folder.TrimRight(u'\\');
  if (file) {
    const int slash = folder.ReverseFind(u'\\');
    last = slash < 0 ? CString() : folder.Mid(slash + 1);
    folder = slash < 0 ? CString() : folder.Left(slash);
    if (folder.GetLength() == 2) folder += u"\\";  // a drive's folder
  }
  ReliedOn entry;
  entry.what = what;
  entry.advice = advice;
  entry.spelled = folder;
  entry.fd = -1;
  CString reached;
  int at = -1;
  bool whole = false, absent = false;
  std::vector<win32::EntryId> route;
  WalkRoute(folder, [&](const CString& level, int found, int error, bool end, const std::string* passes) {
    if (found < 0) {
      absent = error == ENOENT && at >= 0;
      entry.walkError = error;
      return false;
    }
    if (passes) return true;  // looked at by its mode alone
    if (at >= 0) ::close(at);
    at = ::fcntl(found, F_DUPFD_CLOEXEC, 0);
    if (at < 0) entry.walkError = errno;
    reached = level;
    route.push_back(IdentityOf(found));
    whole = end;
    return at >= 0;
  });
  if (at >= 0 && (whole || absent)) {
    m_owned.push_back(at);
    entry.fd = at;
    entry.spelled = reached;
    entry.route = std::move(route);
  } else if (at >= 0) {
    ::close(at);
  }
  if (!whole || last.IsEmpty()) {
    m_list.push_back(entry);
    return;
  }
  // Windows finds a file whatever the case of its name: each entry that
  // the name could lead to is looked at as it is spelled. A folder another
  // account may change is not read for them (unless a listing of it is
  // held already): its route refuses the entry first, whatever that
  // account put there, and only the name's own spelling is looked for.
  std::vector<CString> names;
  int unread = 0;
  if (listings && listings->Holds(at)) {
    unread = listings->Find(at, last, names);
  } else if (int want = 0; !RouteRefusal(entry, want).IsEmpty()) {
    // A route the look could not look at for a want of the run's own is
    // that want: its folder is not read for the file's names.
    if (want == 0) {
      std::string exact;
      struct stat st {};
      if (!win32::HostNameOf(last.str(), exact) ||
          ::fstatat(at, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ReliedOn one = entry;
        one.fileName = last;
        one.fileError = ENOENT;  // not there as spelled: no file to refuse
        m_list.push_back(one);
        return;
      }
    }
    unread = want != 0 ? want : kRouteRefusedFirst;
  } else if (listings) {
    unread = listings->Find(at, last, names);
  } else {
    const win32::NamesTaken taken = win32::NamesWindowsTakes(at, last.str(), FolderNames::kMostEntries);
    unread = taken.error != 0 ? taken.error : taken.cut ? E2BIG : 0;
    for (const std::string& found : taken.names) names.push_back(CString(win32::Utf8ToUtf16(found)));
  }
  if (unread != 0) {
    ReliedOn one = entry;
    one.fileName = last;
    one.fileError = unread;
    one.namesUnknown = true;
    m_list.push_back(one);
    return;
  }
  if (names.empty()) names.push_back(last);  // not there: no file to refuse
  for (const CString& found : names) {
    ReliedOn one = entry;
    one.fileName = found;
    OpenReliedOnFile(at, found, one);
    if (one.file >= 0) m_owned.push_back(one.file);
    m_list.push_back(one);
  }
}

int OpenLevelAsHeld(int at, const std::string& name) {
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int error = errno;
  struct stat st {};
  if (fd >= 0 || (error != ELOOP && error != ENOTDIR) || ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISLNK(st.st_mode)) {
    errno = error;
    return fd;
  }
  const long user = win32::GetMachineInfo().userAccount;
  if (user >= 0 && static_cast<long>(st.st_uid) == user) {
    errno = ELOOP;
    return -1;
  }
  return ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::vector<win32::EntryId> RouteOf(const CString& spelled, int fd) {
  std::vector<win32::EntryId> route;
  bool reached = false;
  WalkRoute(spelled, [&](const CString&, int found, int, bool last, const std::string* passes) {
    if (found < 0) return false;
    if (passes) return true;
    route.push_back(IdentityOf(found));
    reached = last && win32::SameFile(found, fd);
    return true;
  });
  if (!reached) route.clear();
  return route;
}

Refusal<> CheckFolderRoute(const CString& spelled, int fd, bool closed, const std::vector<win32::EntryId>& route) {
  ReliedOn entry;
  entry.spelled = spelled;
  entry.fd = fd;
  entry.closed = closed;
  entry.route = route;
  return LookAtReliedOn({entry});
}
