// The stand-in's own files (its locks and records) and their folders,
// closed to every other account. Header-only: the medium program, which
// links none of the core, and the process layer open theirs with it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace win32::detail {

// The modes of the stand-in's own files and folders: its account's alone,
// so that no other account can lock, read or add to them (a lock held by
// another account would hold up every run).
inline constexpr mode_t kOwnFileMode = 0600;
inline constexpr mode_t kOwnFolderMode = 0700;

// Gives the own file or folder `fd` its mode: `mode` where this call made
// it, whatever the umask and with no access list inherited; one an older root left keeps only its owner's
// bits, where this process owns it (another account's is left alone).
inline void KeepOwn(int fd, mode_t mode, bool made) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  const mode_t now = st.st_mode & 07777;
  if (made) {
    // Nothing handed down by the folder's default access list either: the
    // mode alone says who may do what with it.
    for (const char* list : {"system.posix_acl_access", "system.posix_acl_default"}) (void)::fremovexattr(fd, list);
    if (now != mode) ::fchmod(fd, mode);
  } else if (st.st_uid == ::geteuid() && (now & 077) != 0) {
    ::fchmod(fd, now & 07700);
  }
}

// Opens `name` in the folder `dir` (or AT_FDCWD) with `flags`, making it
// with `mode` when there is no entry of that name; `made` tells whether
// this call made it (O_CREAT with O_EXCL succeeded), never guessed from a
// look before the open. Whatever is at the name is opened as `flags` say
// (O_NOFOLLOW among them: a link fails with ELOOP). -1 with errno set.
inline int OpenOrMake(int dir, const char* name, int flags, mode_t mode, bool& made) {
  made = false;
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = ::openat(dir, name, flags & ~(O_CREAT | O_EXCL));
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);  // a folder, which an open to make a file refuses
      errno = EISDIR;
      return -1;
    }
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::openat(dir, name, flags | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      made = true;
      return fd;
    }
    if (errno != EEXIST) return -1;  // else made by another in between: opened again
  }
  errno = EEXIST;
  return -1;
}

// Opens (creating it) a file the stand-in appends its own records to, with
// `flags` (O_WRONLY | O_APPEND): a link at its name, symbolic or a name of
// a file that has another, is removed and the record made new in its
// place, never written through. The descriptor, or -1 with errno set.
inline int OpenOwnRecord(const char* path, int flags) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    bool made = false;
    const int fd = OpenOrMake(AT_FDCWD, path, flags | O_NOFOLLOW | O_CLOEXEC, kOwnFileMode, made);
    if (fd < 0 && errno != ELOOP) return -1;
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) != 0 || st.st_nlink <= 1) {
        KeepOwn(fd, kOwnFileMode, made);
        return fd;
      }
      ::close(fd);
    }
    // A link in the record's place: the link goes, a record of its own
    // comes, and nothing is written through it.
    if (::unlink(path) != 0 && errno != ENOENT) return -1;
  }
  errno = ELOOP;
  return -1;
}

// Makes the own folder `path` where it is missing (its parent is there),
// and gives it its mode (KeepOwn). False (errno set) when no folder of
// its own can be opened there.
inline bool MakeOwnFolder(const char* path) {
  const bool made = ::mkdir(path, kOwnFolderMode) == 0;
  if (!made && errno != EEXIST) return false;
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  KeepOwn(fd, kOwnFolderMode, made);
  ::close(fd);
  return true;
}

// Makes the own folders of `rel` ("kernel/mutex": each folder of it in
// turn) below the machine root `root` (MakeOwnFolder).
inline bool MakeOwnFolders(const std::string& root, const char* rel) {
  std::string path = root;
  for (const char* p = rel; *p;) {
    const char* end = p;
    while (*end && *end != '/') ++end;
    path += '/';
    path.append(p, end);
    if (!MakeOwnFolder(path.c_str())) return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

}  // namespace win32::detail
