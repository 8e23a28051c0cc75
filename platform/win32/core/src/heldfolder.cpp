#include "win32core/heldfolder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>

#include "machine_internal.h"
#include "win32core/closedfolder.h"
#include "win32core/codepage.h"
#include "win32core/cstring.h"
#include "win32core/faults.h"
#include "win32core/outofview.h"
#include "win32core/wholefile.h"

namespace fs = std::filesystem;

namespace win32 {

namespace {

using Entry = detail::HeldEntry;

fs::path RecordsFolder(const fs::path& root) { return root / "kernel" / "heldfolders"; }

bool Same(const struct stat& st, const Entry& e) { return st.st_dev == e.dev && st.st_ino == e.ino; }

Entry IdOf(const struct stat& st, std::string name = {}) { return {st.st_dev, st.st_ino, std::move(name)}; }

bool Below(const fs::path& path, const fs::path& root) {
  const fs::path rel = path.lexically_relative(root);
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

bool AtOrBelow(const fs::path& path, const fs::path& folder) { return path == folder || Below(path, folder); }

// A record's line that names the drive, outside the machine root, whose
// folder the parent lies in: "drive <letter> <the folder's real path>".
constexpr std::string_view kDrive = "drive ";

// 1 when the folder `fd` holds no entry, 0 when it holds one, -1 (errno
// set) when it cannot be read whole.
int Empty(int fd) {
  DIR* d = OpenFolderStream(fd);
  if (!d) return -1;
  int empty = 1;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) empty = -1;
      break;
    }
    if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") empty = 0;
  }
  const int error = errno;
  ::closedir(d);
  errno = error;
  return empty;
}

// Removes, through the folder's descriptor, the entries `files` while each
// is still the one made. No link is followed and nothing outside the
// folder is reached.
void RemoveFilesMade(int dir, const std::vector<Entry>& files) {
  struct stat st {};
  for (const Entry& f : files)
    if (::fstatat(dir, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && Same(st, f))
      ::unlinkat(dir, f.name.c_str(), 0);
}

// Removes the files made (RemoveFilesMade), then the folder from its
// parent while it is still the one made there. True when the folder is
// gone from its parent by then (removed, or no longer there), false when
// it is still there (an entry of someone else's left in it).
bool RemoveMade(int parent, const Entry& folder, int dir, const std::vector<Entry>& files) {
  RemoveFilesMade(dir, files);
  struct stat st {};
  if (::fstatat(parent, folder.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !Same(st, folder)) return true;
  return ::unlinkat(parent, folder.name.c_str(), AT_REMOVEDIR) == 0;  // fails, as it should, when not empty
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// A record's line that names a folder about to be made, before it has an
// identity: "making <name>".
constexpr std::string_view kMaking = "making ";

// Whether `st` may be a folder as a held folder is made, and nothing has
// made it otherwise since: this account's, closed to every other (0700).
// (Only an empty folder is removed by its name: rmdir takes nothing else.)
bool IsUnusedFolderOfOwn(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700; }

// A number drawn for a record's name.
std::string Drawn() {
  static std::mt19937_64 draw{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}()};
  static std::mutex guard;
  std::lock_guard lock(guard);
  return std::to_string(draw());
}

std::string Line(const char* kind, const Entry& e) {
  return std::string(kind) + ' ' + std::to_string(e.dev) + ' ' + std::to_string(e.ino) + ' ' + e.name + '\n';
}

}  // namespace

HeldFolder::~HeldFolder() {
  for (File& f : files_)
    if (f.fd >= 0) ::close(f.fd);
  for (int fd : {parent_, dir_, record_, holder_})
    if (fd >= 0) ::close(fd);
}

BOOL HeldFolder::Make(std::u16string_view parent, std::u16string_view name) { return MakeIn(parent, name, false); }

BOOL HeldFolder::MakeForTaken(std::u16string_view parent, std::u16string_view name) {
  return MakeIn(parent, name, true);
}

BOOL HeldFolder::MakeIn(std::u16string_view parent, std::u16string_view name, bool whole) {
  recordProblem_.clear();
  refused_.clear();
  hostError_ = 0;
  if (dir_ >= 0 || name.empty() || name.find_first_of(u"\\/\n") != std::u16string_view::npos)
    return Failed(ERROR_INVALID_PARAMETER, EINVAL);
  if (parent_ >= 0) ::close(parent_);  // of an earlier name that was taken
  parent_ = -1;
  fs::path hostParent;
  errno = 0;
  if (!MapPath(parent, hostParent)) return Failed(GetLastError(), errno ? errno : ENOENT);
  // Reached level by level from the host's root, each looked at: a link on
  // the way is followed, as a junction is, only where no other account
  // could have put or changed it, and every level it leads to is looked at
  // too; where it leads must still be below the machine root.
  errno = 0;
  const ClosedFolder held = OpenSharedFolder(parent);
  const int opening = errno;
  parent_ = held.fd;
  // A level that could not be opened or looked at fails for the host's
  // reason (no descriptor left); a refusal by the rule, as access denied,
  // says what the route's look found.
  if (parent_ < 0) {
    if (held.fault == FolderFault::kOwnWant) return Failed(held.error, opening != 0 ? opening : EMFILE);
    if (held.fault == FolderFault::kCannotLook && opening != 0) return Failed(held.error, opening);
    if (held.fault == FolderFault::kNotThere) return Failed(held.error, ENOENT);
    const BOOL refused = Refused(held.problem.empty() ? u"its route could not be looked at" : held.problem);
    SetLastError(held.error);
    return refused;
  }
  std::error_code ec;
  const fs::path realParent = RealPathOf(parent_);
  if (realParent.empty()) return Failed(ErrnoToWin32(errno ? errno : ENOENT), errno ? errno : ENOENT);
  const fs::path realRoot = fs::canonical(Machine().root, ec);
  if (ec) return Failed(ErrnoToWin32(ec.value()), ec.value());
  const std::u16string shown = NormalizeWindowsPath(parent);
  if (realParent.string().find('\n') != std::string::npos)
    return Refused(shown + u" leads to a host folder whose name holds a line break, which no record names");
  // A folder of the machine's: below its root, or in the folder of the
  // drive it is named on (a second disk's, outside the root), which the
  // record names for the clean-up to hold it to.
  std::string drive;
  if (!Below(realParent, realRoot)) {
    const auto mapped = shown.empty() ? Machine().drives.end() : Machine().drives.find(shown[0]);
    const fs::path folder = mapped == Machine().drives.end() ? fs::path() : CanonicalFromTop(mapped->second);
    if (folder.empty() || !AtOrBelow(realParent, folder) || folder.string().find('\n') != std::string::npos)
      return Refused(shown + u" leads to " + Utf8ToUtf16(realParent.string()) +
                     u", which lies neither below the machine root nor in the folder of its drive");
    drive = std::string(kDrive) + Utf16ToUtf8(shown.substr(0, 1)) + ' ' + folder.string() + '\n';
  }
  struct stat pst {};
  if (::fstat(parent_, &pst) != 0) return Failed(ErrnoToWin32(errno), errno);
  parentId_ = IdOf(pst, realParent.string());

  const std::string name8 = Utf16ToUtf8(name);
  host_ = hostParent / name8;
  // Recorded before it is made: whatever ends the run right after the
  // folder is made (a KILL, an exception), a record names it, and the
  // clean-up after the run removes it (RemoveEndedHeldFolders).
  if (!MakeRecord(Line("parent", parentId_) + drive + std::string(kMaking) + name8 + '\n'))
    return Failed(ErrnoToWin32(errno), errno);
  const auto unrecorded = [this](DWORD error, int host) {
    DropRecord();
    return Failed(error, host);
  };
  // Its own descriptor: this account's alone, never its parent's owner's.
  if (faults::Fails(faults::Kind::kFolder, host_) || ::mkdirat(parent_, name8.c_str(), 0700) != 0)
    return unrecorded(ErrnoToWin32(errno), errno);
  path_ = NormalizeWindowsPath(std::u16string(parent) + u"\\" + std::u16string(name)) + u"\\";
  folder_.name = name8;
  // The folder just made, never a link or anything else put at its name
  // since: an empty folder of this account, in the parent opened.
  dir_ = ::openat(parent_, name8.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Made, and not opened or not read for the host's reason (no descriptor
  // left, a read error): it goes again at once where it can, else its
  // record stays for the clean-up, which removes it once this process has
  // let it go.
  const auto madeNotTaken = [&](int error) {
    if (dir_ >= 0) ::close(dir_);
    dir_ = -1;
    struct stat made {};
    if (::fstatat(parent_, name8.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0 && IsUnusedFolderOfOwn(made) &&
        ::unlinkat(parent_, name8.c_str(), AT_REMOVEDIR) == 0)
      DropRecord();
    else
      LetRecordGo();
    return Failed(ErrnoToWin32(error), error);
  };
  if (dir_ < 0 && errno != ENOENT && errno != ELOOP && errno != ENOTDIR) return madeNotTaken(errno);
  struct stat st {}, there {};
  const int empty = dir_ < 0 ? 0 : Empty(dir_);
  if (empty < 0) return madeNotTaken(errno);
  if (dir_ < 0 || ::fstat(dir_, &st) != 0 || st.st_uid != ::geteuid() || empty == 0 ||
      ::fstatat(parent_, name8.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || there.st_dev != st.st_dev ||
      there.st_ino != st.st_ino) {
    if (dir_ >= 0) ::close(dir_);
    dir_ = -1;
    DropRecord();
    return Refused(path_.substr(0, path_.size() - 1) + u" was no longer the empty folder made there once it was opened");
  }
  folder_ = IdOf(st, name8);
  if (!Note(Line("folder", folder_) + (whole ? Line("whole", folder_) : std::string()))) {
    // A folder its record does not name by its identity is not kept.
    const int error = errno;
    const bool removed = RemoveMade(parent_, folder_, dir_, {});
    ::close(dir_);
    dir_ = -1;
    if (!removed) {
      LetRecordGo();
      return Failed(ErrnoToWin32(error), error);
    }
    return unrecorded(ErrnoToWin32(error), error);
  }
  return TRUE;
}

BOOL HeldFolder::Failed(DWORD error, int host) {
  hostError_ = host;
  SetLastError(error);
  return FALSE;
}

std::u16string HeldFolder::WhyNotMade() const {
  return !refused_.empty() ? refused_ : Utf8ToUtf16(std::strerror(hostError_ ? hostError_ : EIO));
}

BOOL HeldFolder::Refused(std::u16string why) {
  refused_ = std::move(why);
  return Failed(ERROR_ACCESS_DENIED, EACCES);
}

void HeldFolder::DropRecord() {
  if (!recordPath_.empty()) ::unlink(recordPath_.c_str());
  LetRecordGo();
}

void HeldFolder::LetRecordGo() {
  recordPath_.clear();
  for (int* fd : {&record_, &holder_})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
}

// The record, made whole and locked before it is linked in where a
// clean-up can see it, at a name no other record has. Where the file
// system makes no unnamed file (O_TMPFILE), the record is made at a name
// of its own first: made and locked under the machine root's lock, under
// which every clean-up runs, so that none takes it unlocked for an ended
// run's, it is passed over by every clean-up until its maker ends, and
// then it names the folder whole. (Where that lock cannot be taken, no
// process can take it, and no clean-up runs.)
bool HeldFolder::MakeRecord(const std::string& text) {
  const fs::path root = Machine().root;
  const fs::path records = RecordsFolder(root);
  const auto failed = [this](const fs::path& record, int fd) {
    const int error = errno;
    recordProblem_ = record.string() + " cannot be made (" + std::strerror(error) + ")";
    if (fd >= 0) ::close(fd);
    errno = error;
    return false;
  };
  if (!detail::MakeOwnFolders(root.string(), "kernel/heldfolders")) return failed(records, -1);
  // Only in a folder the clean-up trusts: one another account may change
  // keeps no record as it was written.
  bool untrusted = false;
  if (const int judged = OpenRecordsFolder(root, "heldfolders", &untrusted); judged >= 0) {
    ::close(judged);
  } else if (untrusted) {
    recordProblem_ = records.string() + " is not a folder of this account's own, closed to every other";
    return false;
  } else {
    return failed(records, -1);
  }
  fs::path named;  // the record's first name, without O_TMPFILE
  int fd = ::open(records.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, detail::kOwnFileMode);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    const MachineRootLock rootLock(root);
    named = records / ("new-" + Drawn());
    fd = ::open(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, detail::kOwnFileMode);
    if (fd >= 0 && ::flock(fd, LOCK_SH) != 0) {
      ::unlink(named.c_str());
      return failed(named, fd);
    }
  } else if (fd >= 0 && ::flock(fd, LOCK_SH) != 0) {
    return failed(records, fd);
  }
  if (fd < 0) return failed(named.empty() ? records : named, -1);
  detail::KeepOwn(fd, detail::kOwnFileMode, true);
  if (!WriteWhole(fd, text.data(), text.size())) {
    if (!named.empty()) ::unlink(named.c_str());
    return failed(named.empty() ? records : named, fd);
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const std::string base = std::to_string(parentId_.dev) + "-" + std::to_string(parentId_.ino) + "-";
  fs::path at;
  int linked = -1;
  for (int draw = 0; draw < 64 && linked != 0; ++draw) {
    at = records / (base + Drawn());
    linked = named.empty() ? ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, at.c_str(), AT_SYMLINK_FOLLOW)
                           : ::link(named.c_str(), at.c_str());
    if (linked != 0 && errno != EEXIST) break;
  }
  if (!named.empty()) ::unlink(named.c_str());
  if (linked != 0) return failed(at, fd);
  // What a program started from the folder holds: the lock, not the right
  // to write the record.
  const int holder = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (holder < 0 || ::flock(holder, LOCK_SH) != 0) {
    const int error = errno;
    if (holder >= 0) ::close(holder);
    ::unlink(at.c_str());
    errno = error;
    return failed(at, fd);
  }
  record_ = fd;
  holder_ = holder;
  recordPath_ = at;
  return true;
}

bool HeldFolder::Note(const std::string& line) {
  if (WriteWhole(record_, line.data(), line.size())) return true;
  recordProblem_ = recordPath_.string() + " cannot be written (" + std::strerror(errno) + ")";
  return false;
}

bool HeldFolder::Keep(std::string_view name) {
  struct stat st {};
  const std::string entry(name);
  if (dir_ < 0 || entry.empty() || entry.find_first_of("/\n") != std::string::npos ||
      ::fstatat(dir_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  kept_.push_back(IdOf(st, entry));
  return record_ >= 0 && Note(Line("kept", kept_.back()));
}

BOOL HeldFolder::MakeFile(std::u16string_view name, std::string_view bytes, mode_t mode) {
  recordProblem_.clear();
  if (dir_ < 0 || name.empty() || name.find_first_of(u"\\/\n") != std::u16string_view::npos)
    return Fail(ERROR_INVALID_PARAMETER);
  const std::string name8 = Utf16ToUtf8(name);
  const fs::path target = host_ / name8;
  if (faults::Fails(faults::Kind::kCreate, target)) return Fail(ErrnoToWin32(errno));
  const int fd = ::openat(dir_, name8.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return Fail(errno == EEXIST || errno == ELOOP ? ERROR_FILE_EXISTS : ErrnoToWin32(errno));
  struct stat st {};
  ::fstat(fd, &st);
  if ((st.st_mode & 07777) != mode) ::fchmod(fd, mode);  // whatever the umask
  File made{IdOf(st, name8), std::u16string(name), -1};
  if (!Note(Line("file", made.id))) {
    // Unrecorded, a killed run would leave it: it goes again at once.
    const int error = errno;
    RemoveFilesMade(dir_, {made.id});
    ::close(fd);
    return Fail(ErrnoToWin32(error));
  }
  bool written;
  if (faults::Fails(faults::Kind::kData, target)) {
    WriteWhole(fd, bytes.data(), bytes.size() / 2);  // as a disk that fills during the write
    errno = ENOSPC;
    written = false;
  } else {
    written = WriteWhole(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  }
  const int error = errno;
  if (written) {
    // Read-only from here, so that the file can be started.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    made.fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  }
  ::close(fd);
  files_.push_back(made);
  if (!written) return Fail(ErrnoToWin32(error));
  if (made.fd < 0) return Fail(ErrnoToWin32(errno));
  return TRUE;
}

BOOL HeldFolder::CopyIn(std::u16string_view from, std::u16string_view name) {
  fs::path source;
  if (!MapPath(from, source)) return FALSE;
  const int in = OpenHostFile(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  struct stat st {};
  std::string bytes;
  const bool read = ::fstat(in, &st) == 0 && ReadWhole(in, bytes);
  const int error = errno;
  ::close(in);
  if (!read) {
    SetLastError(ErrnoToWin32(error));
    return FALSE;
  }
  return MakeFile(name, bytes, ModeOf(KindOfName(Utf16ToUtf8(name))));
}

BOOL HeldFolder::CopyIn(int from, std::u16string_view name) {
  struct stat st {};
  std::string bytes;
  if (::fstat(from, &st) != 0 || !S_ISREG(st.st_mode) || ::lseek(from, 0, SEEK_SET) != 0 || !ReadWhole(from, bytes)) {
    SetLastError(S_ISREG(st.st_mode) ? ErrnoToWin32(errno) : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return MakeFile(name, bytes, ModeOf(KindOfName(Utf16ToUtf8(name))));
}

BOOL HeldFolder::WriteIn(std::u16string_view name, std::string_view bytes) {
  return MakeFile(name, bytes, ModeOf(FileKind::kData));
}

std::u16string HeldFolder::Replaced(bool* isFolder) const {
  if (isFolder) *isFolder = true;
  const std::u16string folder = path_.empty() ? path_ : path_.substr(0, path_.size() - 1);
  struct stat st {};
  if (dir_ < 0 || ::fstatat(parent_, folder_.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !Same(st, folder_))
    return folder;
  for (const File& f : files_)
    if (::fstatat(dir_, f.id.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !Same(st, f.id)) {
      if (isFolder) *isFolder = false;
      return path_ + f.name;
    }
  return {};
}

int HeldFolder::FileDescriptor(std::u16string_view name) const {
  for (const File& f : files_)
    if (f.name == name) return f.fd;
  return -1;
}

void HeldFolder::Remove() {
  if (dir_ < 0) return;
  std::vector<Entry> made;
  for (const File& f : files_) made.push_back(f.id);
  if (!RemoveMade(parent_, folder_, dir_, made)) return;  // the record stays for a later clean-up
  if (!recordPath_.empty()) ::unlink(recordPath_.c_str());
  recordPath_.clear();
}

BOOL CopyOpenFileIn(int from, int dir, std::u16string_view name) {
  struct stat st {}, at {};
  if (::fstat(from, &st) != 0 || !S_ISREG(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  const std::string entry = Utf16ToUtf8(name);
  if (entry.empty() || entry.find('/') != std::string::npos) return Fail(ERROR_PATH_NOT_FOUND);
  const bool existed = ::fstatat(dir, entry.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0;
  if (existed && S_ISDIR(at.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // Counted as CopyFileW's copy is (faults::CopyFile): a new file's
  // creation, then its data as one write, whatever files it takes.
  const fs::path folder = RealPathOf(dir);
  if (folder.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (!existed && faults::Fails(faults::Kind::kCreate, folder / entry)) return Fail(ErrnoToWin32(errno));
  const faults::Whole one(faults::Kind::kData, folder / entry);
  // The copy's mode is what its name says it is, never the source's: a
  // medium's set-id bit or group write would come with it.
  if (!CopyFileWholeIn(dir, entry, from, KindOfName(entry))) return Fail(ErrnoToWin32(errno));
  return TRUE;
}

bool IsFolderOfTaken(int parent, const std::string& name, const struct stat& st) {
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700 ||
      name.rfind(kTakenFolderMark, 0) != 0)
    return false;
  struct stat at {};
  if (::fstat(parent, &at) != 0) return false;
  // Only records the clean-up trusts: this account's, in folders closed to
  // every other. Each folder's record is named by its parent's identity.
  const int records = OpenRecordsFolder(Machine().root, "heldfolders");
  if (records < 0) return false;
  const std::string base = std::to_string(at.st_dev) + "-" + std::to_string(at.st_ino) + "-";
  const std::string whole = Line("whole", IdOf(st, name));
  std::vector<std::string> named;
  bool cut = false;
  constexpr std::size_t kMostRecords = std::size_t{1} << 16;
  ReadEntryNames(records, kMostRecords, cut, [&](std::string_view record) {
    if (record.substr(0, base.size()) == base) named.emplace_back(record);
  });
  bool found = false;
  for (const std::string& record : named) {
    const int fd = ::openat(records, record.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    std::string text;
    if (OwnAndClosed(fd) && detail::ReadWhole(fd, text, std::size_t{1} << 16))
      found = text.find('\n' + whole) != std::string::npos;
    ::close(fd);
    if (found) break;
  }
  ::close(records);
  return found;
}

void RemoveEndedHeldFolders(const fs::path& root) {
  // The records only where they, their folder and kernel/ are this
  // account's and closed to every other: a record another account could
  // have written names whatever that account chose.
  const int records = OpenRecordsFolder(root, "heldfolders");
  DIR* const listed = records < 0 ? nullptr : OpenFolderStream(records);
  if (!listed) {
    if (records >= 0) ::close(records);
    return;
  }
  const struct Listed {
    DIR* d;
    int fd;
    ~Listed() {
      ::closedir(d);
      ::close(fd);
    }
  } closing{listed, records};
  // The drives the root's profile maps now, read where a record names one.
  std::optional<std::map<char16_t, fs::path>> drives;
  // A reading that fails part way ends the clean-up there: the records not
  // read stay for the next one.
  while (const dirent* e = ::readdir(listed)) {
    const std::string record = e->d_name;
    if (record == "." || record == "..") continue;
    std::string text;
    // Held by its maker or by the program started from the folder: stays.
    const int fd = TakeEndedRecord(records, record, text);
    if (fd < 0) continue;
    Entry parent, folder, whole;
    std::vector<Entry> files, kept;
    std::string making;  // a folder named before it was made
    char16_t driveLetter = 0;
    fs::path driveFolder;  // the folder of the drive outside the root the parent lies in
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(kMaking, 0) == 0) {
        making = line.substr(kMaking.size());
        continue;
      }
      if (line.rfind(kDrive, 0) == 0) {
        const std::string drive = line.substr(kDrive.size());
        if (drive.size() > 2 && drive[0] >= 'A' && drive[0] <= 'Z' && drive[1] == ' ' && drive[2] == '/') {
          driveLetter = static_cast<char16_t>(drive[0]);
          driveFolder = fs::path(drive.substr(2)).lexically_normal();
        }
        continue;
      }
      std::istringstream in(line);
      std::string kind;
      unsigned long long dev = 0, ino = 0;
      if (!(in >> kind >> dev >> ino) || in.get() != ' ') continue;
      Entry e{static_cast<dev_t>(dev), static_cast<ino_t>(ino), {}};
      std::getline(in, e.name);
      if (e.name.empty()) continue;
      if (kind == "parent") parent = e;
      else if (kind == "folder" && e.name.find('/') == std::string::npos) folder = e;
      else if (kind == "file" && e.name.find('/') == std::string::npos) files.push_back(e);
      else if (kind == "whole") whole = e;
      else if (kind == "kept" && e.name.find('/') == std::string::npos) kept.push_back(e);
    }
    // Only the folder recorded, in the parent recorded, is acted on: the
    // parent as the host resolves it (a record's text may name anything),
    // a folder below the root, or in the folder of the drive the record
    // names while the root's profile maps that drive to that folder; else
    // the record is dropped.
    std::error_code rootEc;
    const fs::path realRoot = fs::canonical(root, rootEc);
    const auto onTheRootsDrive = [&](const fs::path& real) {
      if (Below(real, realRoot)) return true;
      if (!driveLetter || !AtOrBelow(real, driveFolder)) return false;
      if (!drives) drives = DrivesOfRoot(root);
      const auto mapped = drives->find(driveLetter);
      return mapped != drives->end() && CanonicalFromTop(mapped->second) == driveFolder;
    };
    // Only what is not there, or not a folder, ends a record: a folder that
    // cannot be opened now (no descriptor left) is tried again next time.
    const auto notThere = [] { return errno == ENOENT || errno == ENOTDIR || errno == ELOOP; };
    // The parent is reached from the host's "/" a level at a time, its own
    // level never through a link, and taken only while it is the folder
    // recorded: a name of several levels would lead wherever its levels
    // lead by then.
    const int above = rootEc || parent.name.empty() ? -1 : OpenHostFolder(fs::path(parent.name).parent_path());
    const std::string parentLevel = fs::path(parent.name).filename().string();
    const int up = above < 0 || parentLevel.empty()
                       ? -1
                       : ::openat(above, parentLevel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (above >= 0) {
      const int error = errno;
      ::close(above);
      errno = error;
    }
    struct stat st {};
    bool gone = up >= 0 || rootEc || parent.name.empty() || notThere();
    const bool parentIsRecorded = up >= 0 && onTheRootsDrive(RealPathOf(up)) && ::fstat(up, &st) == 0 && Same(st, parent);
    if (parentIsRecorded && folder.name.empty() && !making.empty() && making.find('/') == std::string::npos) {
      // Named before it was made, its maker ended before it named its
      // identity: only a folder as it was made, this account's, closed to
      // every other and empty, goes; anything else at the name is not
      // this record's to act on.
      if (::fstatat(up, making.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && IsUnusedFolderOfOwn(st) &&
          ::unlinkat(up, making.c_str(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY && errno != EEXIST)
        gone = false;  // tried again by the next clean-up
    }
    if (parentIsRecorded && !folder.name.empty()) {
      const int dir = ::openat(up, folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (dir < 0) gone = notThere();
      else if (::fstat(dir, &st) == 0 && Same(st, folder)) {
        // A folder of entries taken out of view holds what its maker
        // refused, whatever another account had put in it: all of it
        // goes, within the bound; what stays keeps the record for the
        // next clean-up.
        if (!whole.name.empty() && whole.name == folder.name && Same(st, whole)) {
          RemovalBound bound;
          RemoveAllIn(dir, bound, kept);
        }
        gone = RemoveMade(up, folder, dir, files);
      }
      if (dir >= 0) ::close(dir);
    }
    if (up >= 0) ::close(up);
    if (gone) ::unlinkat(records, record.c_str(), 0);  // a folder still there keeps its record for the next clean-up
    ::close(fd);
  }
}

}  // namespace win32
