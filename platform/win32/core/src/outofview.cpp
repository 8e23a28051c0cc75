#include "win32core/outofview.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <deque>
#include <set>
#include <utility>
#include <optional>
#include <string_view>
#include <vector>

#include "machine_internal.h"
#include "win32core/closedfolder.h"
#include "win32core/codepage.h"

namespace win32 {

namespace {

// How many entries of one folder a removal removes between two looks at a
// stop asked of the run.
constexpr std::size_t kEntriesBetweenStops = 64;

// The names of the open folder `dir`, each read spending one entry of
// `bound`: a folder that an account keeps adding to as it is read ends the
// reading once the bound is spent (`cut`). None where a stop was asked or
// the folder cannot be read: no names is never said of a folder not read.
std::optional<std::vector<std::string>> NamesIn(int dir, RemovalBound& bound, bool& cut) {
  cut = false;
  if (bound.stopped && bound.stopped()) return std::nullopt;
  std::optional<std::vector<std::string>> names = EntryNamesIn(dir, bound.entries, cut);
  if (names) bound.entries -= names->size();
  return names;
}

// Moves the entry `name` of the folder `from` into `dir` under a name of
// its own there ("~<n>", the first free from `next` on), never over an
// entry: the name it has there, or empty where it could not be moved.
std::string MoveInto(int from, const std::string& name, int dir, unsigned long& next) {
  for (int tries = 0; tries < 64; ++tries) {
    const std::string to = "~" + std::to_string(next++);
    if (::renameat2(from, name.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return to;
    if (errno != EEXIST) return {};
  }
  return {};
}

// Empties the folder `name` of `dir` (this folder's own level only): each
// file, link or other entry in it removed through it, each folder in it
// lifted into `dir` and queued in `lifted`; read at most kReadsOfAFolder
// times. Then the folder itself is removed, where it is empty by then.
// `removed` counts the entries removed; whether `name` is gone.
bool EmptyOneLevel(int dir, const std::string& name, std::deque<std::string>& lifted, unsigned long& next,
                   RemovalBound& bound, std::size_t& removed) {
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Not a folder by now (an account that had entered the folder it was
    // lifted from put a link or a FIFO at its name before the lift):
    // removed as the entry it is, never followed nor opened.
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode) || ::unlinkat(dir, name.c_str(), 0) != 0) return false;
    ++removed;
    return true;
  }
  for (int read = 0; read < kReadsOfAFolder; ++read) {
    bool cut = false;
    const std::optional<std::vector<std::string>> names = NamesIn(fd, bound, cut);
    if (!names || (names->empty() && !cut)) break;
    for (std::size_t i = 0; i < names->size(); ++i) {
      // A stop is looked at while a folder's entries go, too: one of many
      // entries ends its removal soon, not once all are gone.
      if (i % kEntriesBetweenStops == 0 && i > 0 && bound.stopped && bound.stopped()) break;
      const std::string& entry = (*names)[i];
      struct stat st {};
      if (::fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(fd, entry.c_str(), 0) == 0) ++removed;
        continue;
      }
      // A folder's emptying goes no deeper than this level: it is lifted
      // next to the others and emptied in its turn.
      if (const std::string up = MoveInto(fd, entry, dir, next); !up.empty()) lifted.push_back(up);
    }
    if (bound.Spent()) break;
  }
  ::close(fd);
  if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return false;
  ++removed;
  return true;
}

// Removes the entry `name` of `dir` and all below it (a folder lifted
// level by level into `dir`, EmptyOneLevel), within `bound`: `pending`
// holds its folders still to be emptied, `name` first where it is one,
// and keeps those left (bound spent, or not empty after its reads) for a
// later removal; each is emptied at most once a call. Whether none of it
// is left.
bool RemoveWhole(int dir, std::deque<std::string>& pending, unsigned long& next, RemovalBound& bound,
                 std::size_t& removed) {
  std::deque<std::string> left;
  while (!pending.empty() && !bound.Spent()) {
    const std::string folder = pending.front();
    pending.pop_front();
    if (!EmptyOneLevel(dir, folder, pending, next, bound, removed)) left.push_back(folder);
  }
  pending.insert(pending.end(), left.begin(), left.end());
  return pending.empty();
}

// The first removal of the entry `name` of `dir`: one that is no folder
// goes in one step; a folder is queued in `pending` for RemoveWhole.
// Whether it is gone already.
bool StartRemoval(int dir, const std::string& name, std::deque<std::string>& pending, std::size_t& removed) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    pending.push_back(name);
    return false;
  }
  if (::unlinkat(dir, name.c_str(), 0) != 0) return false;
  ++removed;
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> EntryNamesIn(int dir, std::size_t most, bool& cut) {
  cut = false;
  const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
  if (!entries) {
    if (listed >= 0) ::close(listed);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(entries)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (names.size() >= most) {
      cut = true;
      break;
    }
    names.emplace_back(name);
  }
  ::closedir(entries);
  return names;
}

bool RemoveAllIn(int dir, RemovalBound& bound) {
  unsigned long next = 0;
  std::size_t removed = 0;
  // The folders of this removal that stay (not empty after their reads):
  // never emptied twice in one removal, whatever reading lists them again.
  std::set<std::string> left;
  for (int read = 0; read < kReadsOfAFolder; ++read) {
    bool cut = false;
    const std::optional<std::vector<std::string>> names = NamesIn(dir, bound, cut);
    if (!names) return false;
    if (names->empty() && !cut) return true;
    for (std::size_t i = 0; i < names->size(); ++i) {
      if (i % kEntriesBetweenStops == 0 && i > 0 && bound.stopped && bound.stopped()) return false;
      const std::string& name = (*names)[i];
      if (left.count(name)) continue;
      std::deque<std::string> pending;
      if (StartRemoval(dir, name, pending, removed) || RemoveWhole(dir, pending, next, bound, removed)) continue;
      left.insert(pending.begin(), pending.end());
    }
    if (bound.Spent()) return false;
  }
  return false;  // read as often as a folder is, and never found empty
}

bool CloseFolderAgain(int fd) {
  bool closed = ::fchmod(fd, 0755) == 0;
  for (const char* list : {"system.posix_acl_access", "system.posix_acl_default"})
    closed = (::fremovexattr(fd, list) == 0 || errno == ENODATA || errno == ENOTSUP) && closed;
  return closed;
}

int OutOfView::Take(char16_t drive, int parent, const std::string& name, const struct stat& found) {
  errno = 0;
  if (!StillAt(parent, name, found)) return errno == ENOENT ? ENOENT : ESTALE;
  const char16_t letter = drive >= u'a' && drive <= u'z' ? static_cast<char16_t>(drive - 32) : drive;
  std::unique_ptr<HeldFolder>& held = held_[letter];
  if (!held) {
    auto made = std::make_unique<HeldFolder>();
    const std::u16string root = std::u16string{letter, u':', u'\\'};
    bool madeOne = false;
    for (int draw = 0; draw < 16 && !madeOne; ++draw) {
      const std::string digits = DrawnDigits();
      if (digits.empty()) return errno ? errno : EIO;
      madeOne = made->MakeForTaken(root, u"Setup refused " + Utf8ToUtf16(digits)) != FALSE;
      if (!madeOne && GetLastError() != ERROR_ALREADY_EXISTS) return EACCES;
    }
    if (!madeOne) return EEXIST;
    held = std::move(made);
  }
  const int dir = held->FolderDescriptor();
  struct stat at {};
  if (::fstat(dir, &at) != 0) return errno;
  if (at.st_dev != found.st_dev) return EXDEV;
  for (int tries = 0; tries < 64; ++tries) {
    const std::string to = std::to_string(next_++);
    if (::renameat2(parent, name.c_str(), dir, to.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (StillAt(dir, to, found)) {
      TakenEntry entry;
      entry.drive = letter;
      entry.name = to;
      taken_.push_back(std::move(entry));
      return 0;
    }
    // Another entry was put at the name between the look and the move:
    // it goes back, never taken for the one judged.
    ::renameat2(dir, to.c_str(), parent, name.c_str(), RENAME_NOREPLACE);
    return ESTALE;
  }
  return EEXIST;
}

void OutOfView::RemoveOne(int dir, TakenEntry& taken, RemovalBound& bound) {
  if (!taken.started) {
    taken.started = true;
    if (StartRemoval(dir, taken.name, taken.pending, taken.removed.entries)) {
      taken.removed.whole = true;
      return;
    }
    if (taken.pending.empty()) return;  // no folder, and it could not be removed: it stays
  }
  if (taken.pending.empty()) return;
  taken.removed.whole = RemoveWhole(dir, taken.pending, lifts_, bound, taken.removed.entries);
}

bool OutOfView::RemoveTaken(RemovalBound& bound) {
  bool all = true;
  for (TakenEntry& taken : taken_) {
    if (taken.removed.whole) continue;
    const auto held = held_.find(taken.drive);
    if (held == held_.end() || !held->second || bound.Spent()) {
      all = false;
      continue;
    }
    RemoveOne(held->second->FolderDescriptor(), taken, bound);
    all = all && taken.removed.whole;
  }
  // A folder of taken entries goes once every entry taken into it has, and
  // it is empty (one read of at most one name: what was no entry of this
  // run's stays, with its record, for the clean-up of ended runs).
  for (auto& [drive, held] : held_) {
    if (!held) continue;
    const char16_t letter = drive;
    if (std::any_of(taken_.begin(), taken_.end(),
                    [letter](const TakenEntry& t) { return t.drive == letter && !t.removed.whole; }))
      continue;
    bool cut = false;
    const std::optional<std::vector<std::string>> names = EntryNamesIn(held->FolderDescriptor(), 1, cut);
    if (!names || !names->empty() || cut) {
      all = false;
      continue;
    }
    held->Remove();
    if (held->Replaced().empty()) all = false;  // still at its name: not removed
    else held.reset();
  }
  return all;
}

OutOfView::Removed OutOfView::RemovedOf(std::size_t index) const {
  return index < taken_.size() ? taken_[index].removed : Removed();
}

std::vector<std::u16string> OutOfView::Holding() const {
  std::vector<std::u16string> out;
  for (const auto& [drive, held] : held_)
    if (held) {
      std::u16string path = held->Path();
      if (!path.empty() && path.back() == u'\\') path.pop_back();
      out.push_back(path);
    }
  return out;
}

}  // namespace win32
