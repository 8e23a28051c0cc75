#include "runners/reliedon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "win32core/machine.h"
#include "win32core/outofview.h"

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
    visit(spelled, -1, ENOENT, true, nullptr);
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

// The route of one entry: "<level><how>" of the first level that fails.
CString RouteRefusal(const ReliedOn& entry) {
  // A folder known by its descriptor alone: the folder itself. One known
  // by neither is nothing the look could pass.
  if (entry.spelled.IsEmpty()) {
    if (entry.fd < 0) return u"no folder is held for it";
    return entry.closed ? CString(win32::WhatUserMayDoTo(entry.fd)) : CString();
  }
  CString why;
  std::size_t at = 0;
  const CString folder(win32::ShownName(entry.spelled.str()));
  WalkRoute(entry.spelled, [&](const CString& level, int found, int error, bool last, const std::string* passes) {
    const CString shown(win32::ShownName(level.str()));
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
    if (!same)
      why = shown +
            (last ? CString(u" is no longer the folder Setup holds")
                  : u" is no longer the folder it was when Setup held " + folder) +
            u": it was renamed, moved or replaced while Setup ran" + (may.IsEmpty() ? CString() : u", and " + may);
    else if (!may.IsEmpty())
      why = passes ? shown + through + u", which the user's account may change (" + may + u")" : shown + u": " + may;
    return why.IsEmpty();
  });
  return why;
}

// The file the act starts, loads or names: "<folder>\<name><how>".
CString FileRefusal(const ReliedOn& entry) {
  if (entry.file < 0 && (entry.fileError == 0 || entry.fileError == ENOENT)) return {};
  CString shown = entry.spelled;
  if (!shown.IsEmpty() && shown.Right(1) != CString(u"\\")) shown += u"\\";
  shown = CString(win32::ShownName((shown + entry.fileName).str()));
  if (entry.file < 0)
    return shown + (entry.fileError == ELOOP  ? CString(u" is a link, not a file")
                    : entry.fileError == E2BIG ? CString(u" lies in a folder holding more entries than Setup looks at")
                                               : u" cannot be opened (" +
                                                     CString(win32::Utf8ToUtf16(std::strerror(entry.fileError))) + u")");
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
    CString why = RouteRefusal(entry);
    if (why.IsEmpty()) why = FileRefusal(entry);
    if (why.IsEmpty()) continue;
    SetLastError(ERROR_ACCESS_DENIED);
    return Refuse((entry.what.IsEmpty() ? why : entry.what + u" refused: " + why) + entry.advice);
  }
  return {};
}

ReliedOnNames::~ReliedOnNames() {
  for (const int fd : m_owned) ::close(fd);
}

bool FolderNames::Find(int fd, const CString& name, std::vector<CString>& found) {
  found.clear();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const win32::EntryId id{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  auto it = listings_.find(id);
  if (it == listings_.end()) {
    bool cut = false;
    const std::optional<std::vector<std::string>> names = win32::EntryNamesIn(fd, kMostEntries, cut);
    if (names && !cut) Put(st, *names);
    else listings_[id];  // not listed whole: no name in it is looked at
    it = listings_.find(id);
  }
  if (!it->second.whole) return false;
  CString key = name;
  key.MakeUpper();
  if (const auto at = it->second.byName.find(key.str()); at != it->second.byName.end()) found = at->second;
  return true;
}

void FolderNames::Put(const struct stat& folder, const std::vector<std::string>& names) {
  Listing& listing = listings_[{static_cast<unsigned long long>(folder.st_dev), static_cast<unsigned long long>(folder.st_ino)}];
  listing.whole = true;
  listing.byName.clear();
  for (const std::string& entry : names) {
    const CString shown(win32::Utf8ToUtf16(entry));
    CString key = shown;
    key.MakeUpper();
    listing.byName[key.str()].push_back(shown);
  }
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
      return false;
    }
    if (passes) return true;  // looked at by its mode alone
    if (at >= 0) ::close(at);
    at = ::fcntl(found, F_DUPFD_CLOEXEC, 0);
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
  // the name could lead to is looked at as it is spelled.
  std::vector<CString> names;
  if (listings) {
    if (!listings->Find(at, last, names)) {
      ReliedOn one = entry;
      one.fileName = last;
      one.fileError = E2BIG;
      m_list.push_back(one);
      return;
    }
  } else if (const int dir = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    if (DIR* entries = ::fdopendir(dir)) {
      while (const dirent* e = ::readdir(entries)) {
        const CString found(win32::Utf8ToUtf16(e->d_name));
        if (found.CompareNoCase(last) == 0) names.push_back(found);
      }
      ::closedir(entries);
    } else {
      ::close(dir);
    }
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
