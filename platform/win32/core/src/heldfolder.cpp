#include "win32core/heldfolder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "machine_internal.h"
#include "win32core/codepage.h"
#include "win32core/cstring.h"
#include "win32core/faults.h"

namespace fs = std::filesystem;

namespace win32 {

namespace {

using Entry = HeldFolder::Entry;

fs::path RecordsFolder(const fs::path& root) { return root / "kernel" / "heldfolders"; }

bool Same(const struct stat& st, const Entry& e) { return st.st_dev == e.dev && st.st_ino == e.ino; }

Entry IdOf(const struct stat& st, std::string name = {}) { return {st.st_dev, st.st_ino, std::move(name)}; }

// The real path of an open folder, from the host's own link to it.
fs::path RealPath(int fd) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

bool Below(const fs::path& path, const fs::path& root) {
  const fs::path rel = path.lexically_relative(root);
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// True when the folder `fd` holds no entry.
bool Empty(int fd) {
  const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return false;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return false;
  }
  bool empty = true;
  while (dirent* e = ::readdir(d))
    if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") empty = false;
  ::closedir(d);
  return empty;
}

// Removes, through the folder's descriptor, the entries `files` while each
// is still the one made, then the folder from its parent while it is
// still the one made there. What is left between each check and its
// removal lets a process of the user only have put, in the user's own
// folder, an entry of its own that is then removed: one it could remove
// itself. Nothing outside that folder is reached, and no link is followed.
void RemoveMade(int parent, const Entry& folder, int dir, const std::vector<Entry>& files) {
  struct stat st {};
  for (const Entry& f : files)
    if (::fstatat(dir, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && Same(st, f))
      ::unlinkat(dir, f.name.c_str(), 0);
  if (parent >= 0 && ::fstatat(parent, folder.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && Same(st, folder))
    ::unlinkat(parent, folder.name.c_str(), AT_REMOVEDIR);  // fails, as it should, when not empty
}

std::string Line(const char* kind, const Entry& e) {
  return std::string(kind) + ' ' + std::to_string(e.dev) + ' ' + std::to_string(e.ino) + ' ' + e.name + '\n';
}

}  // namespace

HeldFolder::~HeldFolder() {
  for (File& f : files_)
    if (f.fd >= 0) ::close(f.fd);
  for (int fd : {parent_, dir_, record_})
    if (fd >= 0) ::close(fd);
}

BOOL HeldFolder::Make(std::u16string_view parent, std::u16string_view name) {
  const auto fail = [](DWORD error) {
    SetLastError(error);
    return FALSE;
  };
  if (dir_ >= 0 || name.empty() || name.find_first_of(u"\\/\n") != std::u16string_view::npos)
    return fail(ERROR_INVALID_PARAMETER);
  if (parent_ >= 0) ::close(parent_);  // of an earlier name that was taken
  parent_ = -1;
  fs::path hostParent;
  if (!MapPath(parent, hostParent)) return FALSE;
  // A link in the middle of the path is followed, as a junction is; where
  // it leads must still be below the machine root.
  parent_ = ::open(hostParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_ < 0) return fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToWin32(errno));
  std::error_code ec;
  const fs::path realParent = RealPath(parent_);
  const fs::path realRoot = fs::canonical(Machine().root, ec);
  if (ec || realParent.empty() || !Below(realParent, realRoot) ||
      realParent.string().find('\n') != std::string::npos)
    return fail(ERROR_ACCESS_DENIED);
  struct stat pst {};
  if (::fstat(parent_, &pst) != 0) return fail(ErrnoToWin32(errno));
  parentId_ = IdOf(pst, realParent.string());

  const std::string name8 = Utf16ToUtf8(name);
  host_ = hostParent / name8;
  if (faults::Fails(faults::Kind::kFolder, host_) || ::mkdirat(parent_, name8.c_str(), 0700) != 0)
    return fail(ErrnoToWin32(errno));
  path_ = NormalizeWindowsPath(std::u16string(parent) + u"\\" + std::u16string(name)) + u"\\";
  folder_.name = name8;
  // The folder just made, never a link or anything else put at its name
  // since: an empty folder of this user, in the parent opened.
  dir_ = ::openat(parent_, name8.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {}, up {};
  if (dir_ < 0 || ::fstat(dir_, &st) != 0 || st.st_uid != ::geteuid() || !Empty(dir_) ||
      ::fstatat(dir_, "..", &up, 0) != 0 || up.st_dev != pst.st_dev || up.st_ino != pst.st_ino) {
    if (dir_ >= 0) ::close(dir_);
    dir_ = -1;
    return fail(ERROR_ACCESS_DENIED);
  }
  folder_ = IdOf(st, name8);

  // The record, made whole and locked before it is linked in where a
  // clean-up can see it.
  const fs::path records = RecordsFolder(Machine().root);
  fs::create_directories(records, ec);
  const int fd = ::open(records.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const std::string text = Line("parent", parentId_) + Line("folder", folder_);
    const fs::path at = records / (std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino));
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::flock(fd, LOCK_SH) == 0 && WriteWhole(fd, text.data(), text.size()) &&
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, at.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      record_ = fd;
      recordPath_ = at;
    } else {
      ::close(fd);
    }
  }
  return TRUE;
}

void HeldFolder::Note(const std::string& line) {
  if (record_ >= 0) WriteWhole(record_, line.data(), line.size());
}

BOOL HeldFolder::MakeFile(std::u16string_view name, std::string_view bytes, mode_t mode) {
  const auto fail = [](DWORD error) {
    SetLastError(error);
    return FALSE;
  };
  if (dir_ < 0 || name.empty() || name.find_first_of(u"\\/\n") != std::u16string_view::npos)
    return fail(ERROR_INVALID_PARAMETER);
  const std::string name8 = Utf16ToUtf8(name);
  const fs::path target = host_ / name8;
  if (faults::Fails(faults::Kind::kCreate, target)) return fail(ErrnoToWin32(errno));
  const int fd = ::openat(dir_, name8.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail(errno == EEXIST || errno == ELOOP ? ERROR_FILE_EXISTS : ErrnoToWin32(errno));
  struct stat st {};
  ::fstat(fd, &st);
  File made{IdOf(st, name8), std::u16string(name), -1};
  Note(Line("file", made.id));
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
  if (!written) return fail(ErrnoToWin32(error));
  if (made.fd < 0) return fail(ErrnoToWin32(errno));
  return TRUE;
}

BOOL HeldFolder::CopyIn(std::u16string_view from, std::u16string_view name, unsigned long long skip) {
  fs::path source;
  if (!MapPath(from, source)) return FALSE;
  const int in = OpenHostFile(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  struct stat st {};
  std::string bytes;
  char buf[65536];
  bool read = ::fstat(in, &st) == 0 && (skip == 0 || ::lseek(in, static_cast<off_t>(skip), SEEK_SET) >= 0);
  for (ssize_t n; read && (n = ::read(in, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read = false;
    else bytes.append(buf, static_cast<std::size_t>(n));
  }
  const int error = errno;
  ::close(in);
  if (!read) {
    SetLastError(ErrnoToWin32(error));
    return FALSE;
  }
  return MakeFile(name, bytes, (st.st_mode & 0777) | S_IRUSR | S_IWUSR);
}

BOOL HeldFolder::WriteIn(std::u16string_view name, std::string_view bytes) { return MakeFile(name, bytes, 0644); }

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
  RemoveMade(parent_, folder_, dir_, made);
  if (!recordPath_.empty()) ::unlink(recordPath_.c_str());
  recordPath_.clear();
}

void RemoveEndedHeldFolders(const fs::path& root) {
  std::error_code ec;
  for (fs::directory_iterator it(RecordsFolder(root), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path record = it->path();
    std::string text;
    // Held by its maker or by the program started from the folder: stays.
    const int fd = TakeEndedRecord(record, text);
    if (fd < 0) continue;
    Entry parent, folder;
    std::vector<Entry> files;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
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
    }
    // Only the folder recorded, in the parent recorded, is acted on.
    std::error_code rootEc;
    const fs::path realRoot = fs::canonical(root, rootEc);
    const int up = !rootEc && Below(parent.name, realRoot)
                       ? ::open(parent.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)
                       : -1;
    struct stat st {};
    if (up >= 0 && ::fstat(up, &st) == 0 && Same(st, parent) && !folder.name.empty()) {
      const int dir = ::openat(up, folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (dir >= 0 && ::fstat(dir, &st) == 0 && Same(st, folder)) RemoveMade(up, folder, dir, files);
      if (dir >= 0) ::close(dir);
    }
    if (up >= 0) ::close(up);
    ::unlink(record.c_str());
    ::close(fd);
  }
}

}  // namespace win32
