#include "win32core/outofview.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <deque>
#include <mutex>
#include <set>
#include <utility>
#include <optional>
#include <string_view>
#include <vector>

#include "machine_internal.h"
#include "win32core/closedfolder.h"
#include "win32core/codepage.h"
#include "win32core/machine.h"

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

// The names of `names`, entries of the open folder `dir`, but for those
// of `passOver` (each by its name and identity): what a removal leaves.
std::optional<std::vector<std::string>> PassingOver(int dir, std::optional<std::vector<std::string>> names,
                                                    const std::vector<detail::HeldEntry>& passOver) {
  if (!names || passOver.empty()) return names;
  std::vector<std::string> left;
  for (std::string& name : *names) {
    struct stat st {};
    const bool passed = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        std::any_of(passOver.begin(), passOver.end(), [&](const detail::HeldEntry& e) {
                          return e.name == name && e.dev == st.st_dev && e.ino == st.st_ino;
                        });
    if (!passed) left.push_back(std::move(name));
  }
  return left;
}

// Moves the entry `name` of the folder `from` into `dir` under a name of
// its own there ("~<n>", the first free from `next` on), never over an
// entry: the name it has there, or empty where it could not be moved.
std::string MoveInto(int from, const std::string& name, int dir, unsigned long& next) {
  for (int tries = 0; tries < 64; ++tries) {
    std::string to(1, '~');
    to += std::to_string(next++);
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
      // next to the others and emptied in its turn, closed to every other
      // account first, so that one that had entered it adds nothing there.
      CloseToOthers(fd, entry);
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
  std::vector<std::string> names;
  if (const int error = ReadEntryNames(dir, most, cut, [&names](std::string_view name) { names.emplace_back(name); });
      error != 0) {
    errno = error;
    return std::nullopt;
  }
  return names;
}

bool RemoveAllIn(int dir, RemovalBound& bound, const std::vector<detail::HeldEntry>& passOver) {
  unsigned long next = 0;
  std::size_t removed = 0;
  // The folders of this removal that stay (not empty after their reads):
  // never emptied twice in one removal, whatever reading lists them again.
  std::set<std::string> left;
  for (int read = 0; read < kReadsOfAFolder; ++read) {
    bool cut = false;
    const std::optional<std::vector<std::string>> names = PassingOver(dir, NamesIn(dir, bound, cut), passOver);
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

bool CloseToOthers(int dir, const std::string& name) {
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool closed = ::fchown(fd, ::geteuid(), ::getegid()) == 0 && ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return closed;
}

bool CloseFolderAgain(int fd) {
  bool closed = ::fchmod(fd, 0755) == 0;
  for (const char* list : {"system.posix_acl_access", "system.posix_acl_default"})
    closed = (::fremovexattr(fd, list) == 0 || errno == ENODATA || errno == ENOTSUP) && closed;
  return closed;
}

namespace {
char16_t DriveLetter(char16_t drive) {
  return drive >= u'a' && drive <= u'z' ? static_cast<char16_t>(drive - 32) : drive;
}
}  // namespace

int MakeFolderOfTaken(std::u16string_view parent, HeldFolder& held, std::u16string* why) {
  // Drawn at random, so that no other account can foresee the name and put
  // an entry there first; drawn again on a name that is there.
  for (int draw = 0; draw < 16; ++draw) {
    errno = 0;
    const std::string digits = DrawnDigits();
    if (digits.empty()) {
      const int error = errno ? errno : EIO;
      if (why) *why = Utf8ToUtf16(std::strerror(error));
      return error;
    }
    if (held.MakeForTaken(parent, Utf8ToUtf16(std::string(kTakenFolderMark) + digits))) return 0;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      if (why) *why = held.WhyNotMade();
      return held.HostError() ? held.HostError() : EIO;
    }
  }
  if (why) *why = Utf8ToUtf16(std::strerror(EEXIST));
  return EEXIST;
}

HeldFolder* OutOfView::FolderOf(char16_t letter, int& error, std::u16string* why) {
  if (const auto it = held_.find(letter); it != held_.end() && it->second) return it->second.get();
  auto made = std::make_unique<HeldFolder>();
  error = MakeFolderOfTaken(std::u16string{letter, u':', u'\\'}, *made, why);
  return error == 0 ? (held_[letter] = std::move(made)).get() : nullptr;
}

int OutOfView::Prepare(char16_t drive, std::u16string* why) {
  const std::lock_guard lock(mutex_);
  const char16_t letter = DriveLetter(drive);
  int error = 0;
  std::u16string notMade;
  if (!FolderOf(letter, error, &notMade)) {
    if (why) *why = notMade.empty() ? Utf8ToUtf16(std::strerror(error)) : notMade;
    return error;
  }
  prepared_.insert(letter);
  return 0;
}

int OutOfView::Take(char16_t drive, int parent, const std::string& name, const struct stat& found, std::size_t* index) {
  const std::lock_guard lock(mutex_);
  errno = 0;
  if (!StillAt(parent, name, found)) return errno == ENOENT ? ENOENT : ESTALE;
  const char16_t letter = DriveLetter(drive);
  int error = 0;
  HeldFolder* const held = FolderOf(letter, error);
  if (!held) return error;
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
      if (index) *index = taken_.size();
      TakenEntry entry;
      entry.drive = letter;
      entry.name = to;
      taken_.push_back(std::move(entry));
      return 0;
    }
    // Another entry was put at the name between the look and the move:
    // it goes back, never taken for the one judged. Where its name has
    // been taken again by then, it stays here, out of view, and no removal
    // of this folder touches it: it was never judged.
    if (::renameat2(dir, to.c_str(), parent, name.c_str(), RENAME_NOREPLACE) != 0) {
      held->Keep(to);
      const std::u16string from = HostToWindowsPath(RealPathOf(parent));
      notPutBack_.push_back({(from.empty() ? std::u16string() : from + u"\\") + Utf8ToUtf16(name),
                             held->Path() + Utf8ToUtf16(to)});
    }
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
  const std::lock_guard lock(mutex_);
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
  // run's stays, with its record, for the clean-up of ended runs); one
  // prepared for the run stays, empty, for its later takes (Close removes
  // it), and so does one holding an entry a take could not put back.
  for (auto& [drive, held] : held_) {
    if (!held || prepared_.count(drive) || !held->Kept().empty() || HoldsTaken(drive)) continue;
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
  const std::lock_guard lock(mutex_);
  return index < taken_.size() ? taken_[index].removed : Removed();
}

bool OutOfView::HoldsTaken(char16_t drive) const {
  return std::any_of(taken_.begin(), taken_.end(),
                     [drive](const TakenEntry& t) { return t.drive == drive && !t.removed.whole; });
}

std::vector<std::u16string> OutOfView::Holding() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::u16string> out;
  for (const auto& [drive, held] : held_) {
    if (!held || !HoldsTaken(drive)) continue;
    std::u16string path = held->Path();
    if (!path.empty() && path.back() == u'\\') path.pop_back();
    out.push_back(path);
  }
  return out;
}

std::vector<OutOfView::NotPutBack> OutOfView::TakeNotPutBack() {
  const std::lock_guard lock(mutex_);
  return std::exchange(notPutBack_, {});
}

void OutOfView::Close() {
  const std::lock_guard lock(mutex_);
  // Each removed where it is empty, with its record; one still holding
  // something keeps its record, which no one holds from here on: the
  // clean-up of ended runs removes what it holds but what it passes over.
  for (auto& [drive, held] : held_)
    if (held) held->Remove();
  held_.clear();
  prepared_.clear();
}

}  // namespace win32
