/*
 * Writes a file whole by filling a temporary in the same folder and renaming it over the name, so
 * that a reader finds the old file or the complete new one. Both writers share that path and
 * differ only in the callback that supplies the data. The readers open an entry of a folder held
 * by descriptor and accept regular files only.
 */
#include "win32core/wholefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "machine_internal.h"
#include "win32core/faults.h"

namespace fs = std::filesystem;

namespace win32 {

mode_t ModeOf(FileKind kind) { return kind == FileKind::kProgram ? kProgramMode : kNewFileMode; }

FileKind KindOfName(std::string_view name) {
  const auto endsWith = [name](std::string_view end) {
    // Something must stand before the ending: "a.exe" is a program, ".exe" alone is data. This
    // also keeps the index below from wrapping.
    if (name.size() <= end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(name[name.size() - end.size() + i])) != end[i]) return false;
    return true;
  };
  return endsWith(".exe") || endsWith(".dll") ? FileKind::kProgram : FileKind::kData;
}

namespace {
// WriteFileWholeIn's body, the temporary's data written by `write`.
template <class Write>
bool WriteWholeWith(int dir, const std::string& name, FileKind kind, Write write) {
  const fs::path folder = RealPathOf(dir);
  if (folder.empty()) return false;
  const fs::path target = folder / name;
  if (faults::Fails(faults::Kind::kCreate, target)) return false;
  std::string tmp;
  const int fd = CreateTemporaryFileIn(dir, folder, name, tmp);
  if (fd < 0) return false;
  TemporaryIdentity made;
  // The identity is taken before writing, so that cleanup can recognise this very file later.
  bool ok = IdentityOf(fd, "", made) && write(fd);
  // Synced before the rename, so that after a crash the name does not lead to data that never
  // reached the disk.
  ok = ok && ::fchmod(fd, ModeOf(kind)) == 0 && ::fsync(fd) == 0;
  // close comes first in the condition so that it runs even after a failure; its own error fails
  // the write too.
  ok = ::close(fd) == 0 && ok;
  ok = ok && !faults::Fails(faults::Kind::kRename, target) && ::renameat(dir, tmp.c_str(), dir, name.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    TemporaryIdentity there;
    // Removes the temporary only while its name still leads to the file made here; the saved errno
    // then outlives these calls.
    if (IdentityOf(dir, tmp.c_str(), there) && there == made) ::unlinkat(dir, tmp.c_str(), 0);
    errno = error;
  }
  return ok;
}
}  // namespace

bool WriteFileWholeIn(int dir, const std::string& name, std::string_view bytes, FileKind kind) {
  return WriteWholeWith(dir, name, kind, [bytes](int fd) { return faults::WriteAll(fd, bytes.data(), bytes.size()); });
}

bool CopyFileWholeIn(int dir, const std::string& name, int from, FileKind kind) {
  // Copies from the start wherever the caller's offset stood, and moves that offset. A source that
  // cannot seek, such as a pipe, fails here.
  if (::lseek(from, 0, SEEK_SET) != 0) return false;
  return WriteWholeWith(dir, name, kind, [from](int fd) {
    std::vector<char> piece(1 << 20);
    for (;;) {
      const ssize_t n = ::read(from, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      if (!faults::WriteAll(fd, piece.data(), static_cast<std::size_t>(n))) return false;
    }
  });
}

int OpenEntryFileIn(int dir, std::string_view name, struct stat& st, EntryFault* fault) {
  st = {};
  const auto failed = [fault](EntryFault why, int error) {
    if (fault) *fault = why;
    errno = error;
    return -1;
  };
  // A slash would lead out of the folder, and a NUL would cut the name at c_str(), opening "a" for
  // "a\0b". The length 2 keeps the NUL in the search set.
  if (name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    return failed(EntryFault::kNotOpened, EINVAL);
  // O_NONBLOCK keeps the open from waiting at a pipe; a link at the name fails with ELOOP.
  const int fd = ::openat(dir, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failed(EntryFault::kNotOpened, errno);
  EntryFault why = EntryFault::kNone;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    why = EntryFault::kNotLookedAt;
    error = errno;
    st = {};
  } else if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? EntryFault::kFolder : EntryFault::kNotFile;
    error = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
  }
  if (why != EntryFault::kNone) {
    ::close(fd);
    return failed(why, error);
  }
  ::fcntl(fd, F_SETFL, 0);
  if (fault) *fault = EntryFault::kNone;
  return fd;
}

bool ReadEntryFileIn(int dir, std::string_view name, std::string& bytes, std::size_t most) {
  bytes.clear();
  struct stat st {};
  const int fd = OpenEntryFileIn(dir, name, st);
  if (fd < 0) return false;
  const bool read = ReadWhole(fd, bytes, most);
  // Kept because close may change errno.
  const int error = errno;
  ::close(fd);
  errno = error;
  return read;
}

}  // namespace win32
