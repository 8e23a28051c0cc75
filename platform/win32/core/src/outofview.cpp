#include "win32core/outofview.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "machine_internal.h"
#include "win32core/closedfolder.h"
#include "win32core/codepage.h"
#include "win32core/machine.h"

namespace win32 {

namespace {

// The names of the open folder `dir`, each read spending one entry of
// `bound`: a folder that an account keeps adding to as it is read ends the
// reading once the bound is spent.
std::optional<std::vector<std::string>> NamesIn(int dir, RemovalBound& bound) {
  if (bound.stopped && bound.stopped()) return std::vector<std::string>();
  bool cut = false;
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
    const std::string to = "~" + std::to_string(next++);
    if (::renameat2(from, name.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return to;
    if (errno != EEXIST) return {};
  }
  return {};
}

// Empties the folder `name` of `dir` (this folder's own levels only):
// each file, link or other entry in it removed through it, each folder in
// it lifted into `dir` and queued; read at most kReadsOfAFolder times.
// Then the folder itself is removed, where it is empty by then.
void EmptyOneLevel(int dir, const std::string& name, std::deque<std::string>& queue, unsigned long& next,
                   RemovalBound& bound) {
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Not a folder by now (an account that had entered the folder it was
    // lifted from put a link at its name before the lift): removed as the
    // entry it is, never followed.
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      ::unlinkat(dir, name.c_str(), 0);
    return;
  }
  for (int read = 0; read < kReadsOfAFolder; ++read) {
    const std::optional<std::vector<std::string>> names = NamesIn(fd, bound);
    if (!names || names->empty()) break;
    for (const std::string& entry : *names) {
      struct stat st {};
      if (::fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(fd, entry.c_str(), 0);
        continue;
      }
      // A folder's emptying goes no deeper than this level: it is lifted
      // next to the others and emptied in its turn.
      if (const std::string lifted = MoveInto(fd, entry, dir, next); !lifted.empty()) queue.push_back(lifted);
    }
  }
  ::close(fd);
  ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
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

bool RemoveAllIn(int dir, RemovalBound& bound, const std::vector<detail::HeldEntry>& passOver) {
  unsigned long next = 0;
  for (int read = 0; read < kReadsOfAFolder; ++read) {
    const std::optional<std::vector<std::string>> names = PassingOver(dir, NamesIn(dir, bound), passOver);
    if (!names) return false;
    if (names->empty()) return true;
    std::deque<std::string> queue;
    for (const std::string& name : *names) {
      struct stat st {};
      if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) queue.push_back(name);
      else ::unlinkat(dir, name.c_str(), 0);
    }
    while (!queue.empty()) {
      if (bound.entries == 0 || (bound.stopped && bound.stopped())) return false;
      const std::string name = queue.front();
      queue.pop_front();
      EmptyOneLevel(dir, name, queue, next, bound);
    }
  }
  const std::optional<std::vector<std::string>> left = PassingOver(dir, NamesIn(dir, bound), passOver);
  return left && left->empty();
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

HeldFolder* OutOfView::FolderOf(char16_t letter, int& error) {
  if (const auto it = held_.find(letter); it != held_.end()) return it->second.get();
  auto made = std::make_unique<HeldFolder>();
  const std::u16string root = std::u16string{letter, u':', u'\\'};
  // Drawn at random, so that no other account can foresee the name and put
  // an entry there first; drawn again on a name that is there.
  for (int draw = 0; draw < 16; ++draw) {
    errno = 0;
    const std::string digits = DrawnDigits();
    if (digits.empty()) {
      error = errno ? errno : EIO;
      return nullptr;
    }
    if (made->MakeForTaken(root, u"Setup refused " + Utf8ToUtf16(digits))) return (held_[letter] = std::move(made)).get();
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      error = made->HostError() ? made->HostError() : EIO;
      return nullptr;
    }
  }
  error = EEXIST;
  return nullptr;
}

int OutOfView::Prepare(char16_t drive) {
  const std::lock_guard lock(mutex_);
  const char16_t letter = DriveLetter(drive);
  int error = 0;
  if (!FolderOf(letter, error)) return error;
  prepared_.insert(letter);
  return 0;
}

int OutOfView::Take(char16_t drive, int parent, const std::string& name, const struct stat& found) {
  const std::lock_guard lock(mutex_);
  errno = 0;
  if (!StillAt(parent, name, found)) return errno == ENOENT ? ENOENT : ESTALE;
  int error = 0;
  HeldFolder* const held = FolderOf(DriveLetter(drive), error);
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
    if (StillAt(dir, to, found)) return 0;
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

bool OutOfView::RemoveTaken(RemovalBound& bound) {
  const std::lock_guard lock(mutex_);
  bool all = true;
  for (auto& [drive, held] : held_) {
    if (!held) continue;
    if (RemoveAllIn(held->FolderDescriptor(), bound, held->Kept())) {
      // A folder prepared for the run stays, empty, for its later takes
      // (Close removes it), and so does one holding an entry it passes
      // over; whether the removal emptied it is seen in it.
      if (prepared_.count(drive) || !held->Kept().empty()) {
        if (HoldsTaken(*held)) all = false;
        continue;
      }
      held->Remove();
      if (held->Replaced().empty()) all = false;  // still at its name: not removed
      else held.reset();
    } else {
      all = false;
    }
  }
  return all;
}

bool OutOfView::HoldsTaken(const HeldFolder& held) {
  // Something taken, not an entry only passed over: at most one more name
  // than those passed over tells.
  bool cut = false;
  const int dir = held.FolderDescriptor();
  const std::optional<std::vector<std::string>> names =
      PassingOver(dir, EntryNamesIn(dir, held.Kept().size() + 1, cut), held.Kept());
  return !names || !names->empty();
}

std::vector<std::u16string> OutOfView::Holding() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::u16string> out;
  for (const auto& [drive, held] : held_) {
    if (!held || !HoldsTaken(*held)) continue;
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
