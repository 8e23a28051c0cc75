#include "win32core/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "locking/guarded.h"
#include "machine_internal.h"
#include "win32core/codepage.h"
#include "win32core/faults.h"

namespace fs = std::filesystem;

namespace win32 {

namespace {

struct HandleTable {
  std::map<ULONG_PTR, std::shared_ptr<KernelObject>> objects;
  ULONG_PTR next = 0x100;
};
locking::Guarded<HandleTable> g_handles;
std::optional<CString> g_modulePathOverride;

// Maps the path and reports the error the Windows call would give: `host`
// the path the call reaches it by, through the folder its drive is held by
// (`held`, which keeps a copy of that descriptor for the call).
bool Map(LPCWSTR p, ReachedPath& held, fs::path& host) {
  if (!p || !*p) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  fs::path named;
  if (!MapPath(p, named)) return false;
  held.Reach(named);
  host = held.Path();
  return true;
}
// The same for a Windows path that is there (no error set).
bool MapReached(std::u16string_view p, ReachedPath& held, fs::path& host) {
  fs::path named;
  if (!MapPath(p, named)) return false;
  held.Reach(named);
  host = held.Path();
  return true;
}

bool ParentExists(const fs::path& host) {
  std::error_code ec;
  return fs::is_directory(host.parent_path(), ec);
}

// Whether a regular file has a name besides the one it was opened by: a
// hard link, which anyone may give any file they can see, so that a name
// the user can write may stand for a file the installer never made. Such a
// file is refused where it would be written in place or have its
// attributes changed, as a symbolic link there is.
bool HasOtherNames(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink > 1; }

// Opens `host` to write it in place (`flags`: O_WRONLY or O_RDWR, with
// O_CREAT or O_APPEND), emptied when `empty`: only the regular file that is
// the entry at the name itself, with no other name, looked at through the
// descriptor before anything is written (so a file is emptied only after
// the look). A link there, or a file with another name, fails with EACCES.
int OpenOwnFileToWrite(int dir, const fs::path& host, int flags, bool empty) {
  const int fd = OpenHostFileIn(dir, host, flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) errno = EACCES;
    return -1;
  }
  struct stat st {};
  const bool own = ::fstat(fd, &st) == 0 && !HasOtherNames(st);
  if (own && (!empty || ::ftruncate(fd, 0) == 0)) return fd;
  const int e = own ? errno : EACCES;
  ::close(fd);
  errno = e;
  return -1;
}

// Whether the entry may be written over: a link's own attributes (not its
// target's) are never read-only.
bool OwnerCanWrite(const fs::path& host) {
  struct stat st {};
  return ::lstat(host.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR));
}

FILETIME ToFileTime(const struct timespec& ts) {
  // 100-ns intervals since 1601-01-01.
  const std::uint64_t t = (static_cast<std::uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
                          static_cast<std::uint64_t>(ts.tv_nsec) / 100u;
  return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

bool Glob(std::u16string_view pat, std::u16string_view name) {
  std::size_t p = 0, n = 0, star = std::u16string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == u'?' || ToUpper(pat[p]) == ToUpper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == u'*') {
      star = p++;
      mark = n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && (pat[p] == u'*' || pat[p] == u'.')) ++p;  // "*.*" matches names without a dot
  return p == pat.size();
}

struct FindState : KernelObject {
  std::vector<WIN32_FIND_DATAW> entries;
  std::size_t next = 0;
  // The error of a reading of the folder that failed past the entries
  // read, which the search ends with in place of ERROR_NO_MORE_FILES.
  DWORD failed = 0;
};

bool FillFindData(const fs::path& host, const std::u16string& name, WIN32_FIND_DATAW& fd) {
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return false;
  if (name.size() >= MAX_PATH) return false;
  fd = WIN32_FIND_DATAW{};
  fd.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) fd.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  fd.ftCreationTime = ToFileTime(st.st_ctim);
  fd.ftLastAccessTime = ToFileTime(st.st_atim);
  fd.ftLastWriteTime = ToFileTime(st.st_mtim);
  if (!S_ISDIR(st.st_mode)) {
    fd.nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_size) >> 32);
    fd.nFileSizeLow = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_size) & 0xFFFFFFFFu);
  }
  std::copy(name.begin(), name.end(), fd.cFileName);
  fd.cFileName[name.size()] = 0;
  return true;
}

UINT CopyOutPath(const std::u16string& s, LPWSTR buf, UINT size) {
  if (!buf || size <= s.size()) return static_cast<UINT>(s.size() + 1);
  std::copy(s.begin(), s.end(), buf);
  buf[s.size()] = 0;
  return static_cast<UINT>(s.size());
}

// The exception of a write or a flush that failed with the errno value `e`.
CFileException WriteFailed(int e, const CString& fileName) {
  return CFileException(e == ENOSPC || e == EFBIG ? CFileException::diskFull : CFileException::hardIO,
                        static_cast<LONG>(ErrnoToWin32(e)), fileName);
}

std::u16string Folder(const char16_t* name, const char16_t* def) {
  const std::u16string v = GetProfileValue(u"Folders", name, def);
  return NormalizeWindowsPath(v.empty() ? std::u16string(def) : v);
}

}  // namespace

DWORD ErrnoToWin32(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return 145;  // ERROR_DIR_NOT_EMPTY
    case ENOSPC: return 112;     // ERROR_DISK_FULL
    case EFBIG: return 112;      // past the file-size limit, which tests take for a full disk
    case EISDIR: return ERROR_ACCESS_DENIED;
    // A want of the process's own (win32core/want.h), never a refusal.
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // ELOOP among the rest: a link where a file is written, never written
    // through.
    default: return ERROR_ACCESS_DENIED;
  }
}

void SetModulePath(const CString& windowsPath) {
  std::lock_guard lock(MachineMutex());
  if (windowsPath.IsEmpty()) {
    g_modulePathOverride.reset();
  } else {
    g_modulePathOverride = windowsPath;
  }
}

char16_t MediumDrive() {
  std::lock_guard lock(MachineMutex());
  if (!g_modulePathOverride) return 0;
  const std::u16string& path = g_modulePathOverride->str();
  if (path.size() < 4 || path[1] != u':' || path[2] != u'\\' || path.find(u'\\', 3) != std::u16string::npos) return 0;
  return ToUpper(path[0]);
}

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
  const auto handles = g_handles.lock();
  const ULONG_PTR v = handles->next;
  handles->next += 4;
  handles->objects.emplace(v, std::move(object));
  return reinterpret_cast<HANDLE>(v);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
  const auto handles = g_handles.lock();
  auto it = handles->objects.find(reinterpret_cast<ULONG_PTR>(h));
  return it == handles->objects.end() ? nullptr : it->second;
}

bool& FsRedirectionDisabled();

}  // namespace win32

using namespace win32;

BOOL CloseHandle(HANDLE hObject) {
  std::shared_ptr<KernelObject> keep;  // released outside the lock
  {
    const auto handles = g_handles.lock();
    auto it = handles->objects.find(reinterpret_cast<ULONG_PTR>(hObject));
    if (it == handles->objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    keep = std::move(it->second);
    handles->objects.erase(it);
  }
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  ReachedPath held;
  fs::path host;
  if (!Map(lpFileName, held, host)) return INVALID_FILE_ATTRIBUTES;
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) {
    SetLastError(ParentExists(host) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  // A link's attributes are its own, as a symbolic link's are on Windows:
  // never read-only, a folder when it points at one.
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    return ::stat(host.c_str(), &target) == 0 && S_ISDIR(target.st_mode) ? FILE_ATTRIBUTE_DIRECTORY
                                                                          : FILE_ATTRIBUTE_ARCHIVE;
  }
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  ReachedPath held;
  fs::path host;
  if (!Map(lpFileName, held, host)) return FALSE;
  // The entry is taken once (a descriptor of the entry itself, never of
  // what a link points at), and the mode of that very file is changed:
  // an entry put in its place after the look is never changed instead.
  const int fd = ::open(host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // The attributes of a link are the link's, never those of what it points
  // at; the host keeps none for a link, so there is nothing to change.
  if (S_ISLNK(st.st_mode)) {
    ::close(fd);
    return TRUE;
  }
  if (HasOtherNames(st)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  mode_t mode = st.st_mode & 07777;
  mode = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) && !S_ISDIR(st.st_mode) ? (mode & ~0222) : (mode | S_IWUSR);
  // A descriptor of O_PATH takes no fchmod; its /proc entry names the file
  // it holds, whatever is at the name now.
  const int changed = ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), mode);
  const int error = errno;
  ::close(fd);
  if (changed != 0) {
    SetLastError(ErrnoToWin32(error));
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, const SECURITY_ATTRIBUTES*) {
  ReachedPath held;
  fs::path host;
  if (!Map(lpPathName, held, host)) return FALSE;
  if (faults::MakeDirWhole(host.c_str(), kNewFolderMode) != 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  ReachedPath held;
  fs::path host;
  if (!Map(lpPathName, held, host)) return FALSE;
  if (::rmdir(host.c_str()) != 0) {
    SetLastError(errno == ENOTDIR ? 267 /*ERROR_DIRECTORY*/ : ErrnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
  ReachedPath held;
  fs::path host;
  if (!Map(lpFileName, held, host)) return FALSE;
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) {
    SetLastError(ParentExists(host) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::unlink(host.c_str()) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  ReachedPath heldSrc, heldDst;
  fs::path src, dst;
  if (!Map(lpExistingFileName, heldSrc, src) || !Map(lpNewFileName, heldDst, dst)) return FALSE;
  std::error_code ec;
  if (!fs::is_regular_file(src, ec)) {
    SetLastError(fs::is_directory(src, ec) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (!ParentExists(dst)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const bool existed = EntryExists(dst);
  if (existed) {
    if (bFailIfExists) {
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    if (fs::is_directory(dst, ec) || !OwnerCanWrite(dst)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // A new copy cut short (a full disk) is no copy: the copy removes it.
  if (!faults::CopyFile(src, dst, bFailIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing,
                        ec)) {
    SetLastError(bFailIfExists && ec == std::errc::file_exists ? ERROR_FILE_EXISTS : ErrnoToWin32(ec.value()));
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  ReachedPath heldSrc, heldDst;
  fs::path src, dst;
  if (!Map(lpExistingFileName, heldSrc, src) || !Map(lpNewFileName, heldDst, dst)) return FALSE;
  // Entries are moved and replaced themselves, a link as a link.
  if (!EntryExists(src)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (EntryExists(dst) && !(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (faults::Rename(src.c_str(), dst.c_str()) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  return MoveFileExW(lpExistingFileName, lpNewFileName, 0);
}

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string wanted(lpFileName);
  const std::size_t slash = wanted.find_last_of(u"\\/");
  const std::u16string folder = slash == std::u16string::npos ? u"." : wanted.substr(0, slash + 1);
  const std::u16string pattern = slash == std::u16string::npos ? wanted : wanted.substr(slash + 1);
  ReachedPath held;
  fs::path dir;
  std::error_code ec;
  if (pattern.empty() || !MapReached(folder, held, dir) || !fs::is_directory(dir, ec)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto state = std::make_shared<FindState>();
  WIN32_FIND_DATAW fd;
  const std::u16string norm = NormalizeWindowsPath(folder);
  if (norm.size() > 3) {  // not a drive's root
    for (const char16_t* dots : {u".", u".."})
      if (Glob(pattern, dots) && FillFindData(dir, dots, fd)) state->entries.push_back(fd);
  }
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // An entry with no Windows name is none that a program could name.
    if (!HasWindowsName(it->path().filename().string())) continue;
    const std::u16string name = Utf8ToUtf16(it->path().filename().string());
    if (Glob(pattern, name) && FillFindData(it->path(), name, fd)) state->entries.push_back(fd);
  }
  // A folder that cannot be read whole ends the search with the host's
  // error, after the entries read before it.
  if (ec) state->failed = ErrnoToWin32(ec.value());
  if (state->entries.empty()) {
    SetLastError(state->failed ? state->failed : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *lpFindFileData = state->entries[0];
  state->next = 1;
  return RegisterHandle(std::move(state));
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  auto state = std::dynamic_pointer_cast<FindState>(LookupHandle(hFindFile));
  if (!state || !lpFindFileData) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (state->next >= state->entries.size()) {
    SetLastError(state->failed ? state->failed : ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lpFindFileData = state->entries[state->next++];
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  if (!std::dynamic_pointer_cast<FindState>(LookupHandle(hFindFile))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(hFindFile);
}

BOOL PathFileExistsW(LPCWSTR pszPath) { return GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES; }

BOOL PathIsDirectoryW(LPCWSTR pszPath) {
  const DWORD a = GetFileAttributesW(pszPath);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (hModule) {
    SetLastError(126);  // ERROR_MOD_NOT_FOUND: only the program itself has a file here
    return 0;
  }
  std::u16string path;
  {
    std::lock_guard lock(MachineMutex());
    if (g_modulePathOverride) path = g_modulePathOverride->str();
  }
  if (path.empty()) path = GetProfileValue(u"Module", u"Path");
  if (path.empty()) {
    std::error_code ec;
    path = HostToWindowsPath(fs::read_symlink("/proc/self/exe", ec));
  }
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= nSize) {  // cut and terminated, as current Windows does
    std::copy(path.begin(), path.begin() + (nSize - 1), lpFilename);
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::copy(path.begin(), path.end(), lpFilename);
  lpFilename[path.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return CopyOutPath(Folder(u"SYSTEM", u"C:\\Windows\\System32"), lpBuffer, uSize);
}

UINT GetSystemWow64DirectoryW(LPWSTR lpBuffer, UINT uSize) {
  if (!GetMachineInfo().Is64BitOS()) {
    SetLastError(120);  // ERROR_CALL_NOT_IMPLEMENTED
    return 0;
  }
  return CopyOutPath(Folder(u"SYSTEMX86", u"C:\\Windows\\SysWOW64"), lpBuffer, uSize);
}

UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return CopyOutPath(Folder(u"WINDOWS", u"C:\\Windows"), lpBuffer, uSize);
}

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  std::u16string t = Folder(u"TEMP", u"C:\\Windows\\Temp");
  if (t.empty()) return 0;
  if (t.back() != u'\\') t += u'\\';
  return CopyOutPath(t, lpBuffer, nBufferLength);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  const std::u16string norm = NormalizeWindowsPath(lpDirectoryName ? lpDirectoryName : u"");
  fs::path host;
  // The folder reached from the host's "/" a level at a time, and its
  // file system looked at through it.
  const int fd = norm.empty() || !MapPath(norm, host) ? -1 : OpenHostFolder(host);
  if (fd < 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct statvfs sv {};
  const bool looked = ::fstatvfs(fd, &sv) == 0;
  const int error = errno;
  ::close(fd);
  if (!looked) {
    SetLastError(ErrnoToWin32(error));
    return FALSE;
  }
  ULONGLONG avail = static_cast<ULONGLONG>(sv.f_bavail) * sv.f_frsize;
  ULONGLONG freeAll = static_cast<ULONGLONG>(sv.f_bfree) * sv.f_frsize;
  const ULONGLONG total = static_cast<ULONGLONG>(sv.f_blocks) * sv.f_frsize;
  const std::u16string configured = GetProfileValue(u"DiskFree", std::u16string(1, norm[0]));
  if (!configured.empty()) {
    if (EqualsNoCase(configured, u"fail")) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    avail = freeAll = std::strtoull(Utf16ToUtf8(configured).c_str(), nullptr, 10);
  }
  if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = avail;
  if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = std::max(total, freeAll);
  if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = freeAll;
  return TRUE;
}

BOOL Wow64DisableWow64FsRedirection(PVOID* OldValue) {
  const MachineInfo& m = GetMachineInfo();
  if (!m.Is64BitOS() || m.processBits != 32) {
    SetLastError(1);  // ERROR_INVALID_FUNCTION
    return FALSE;
  }
  if (OldValue) *OldValue = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(FsRedirectionDisabled() ? 1 : 0));
  FsRedirectionDisabled() = true;
  return TRUE;
}

BOOL Wow64RevertWow64FsRedirection(PVOID OlValue) {
  const MachineInfo& m = GetMachineInfo();
  if (!m.Is64BitOS() || m.processBits != 32) {
    SetLastError(1);
    return FALSE;
  }
  FsRedirectionDisabled() = reinterpret_cast<ULONG_PTR>(OlValue) != 0;
  return TRUE;
}

int _access(const char* path, int mode) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  ReachedPath held;
  fs::path host;
  if (!MapReached(FromCodePage(path, CP_ACP), held, host)) {
    errno = ENOENT;
    return -1;
  }
  int m = F_OK;
  if (mode & 2) m |= W_OK;
  if (mode & 4) m |= R_OK;
  return ::access(host.c_str(), m);
}

FILE* CrtFOpen(const char* ansiPath, const char* mode) {
  if (!ansiPath || !mode) return nullptr;
  ReachedPath held;
  fs::path host;
  if (!MapReached(FromCodePage(ansiPath, CP_ACP), held, host)) {
    errno = ENOENT;
    return nullptr;
  }
  std::string m;
  for (const char* p = mode; *p; ++p)
    if (*p != 't') m += *p;
  if (m.find_first_of("wa+") == std::string::npos) return std::fopen(host.c_str(), m.c_str());
  // Written in place only where CFile::Open would write. "x" with "w", as
  // the C library has it: only a file made new, an entry there failing it
  // (EEXIST) with nothing emptied.
  int flags = m.find('+') != std::string::npos ? O_RDWR : O_WRONLY;
  if (m[0] == 'w' || m[0] == 'a') flags |= O_CREAT;
  if (m[0] == 'a') flags |= O_APPEND;
  const bool exclusive = m[0] == 'w' && m.find('x') != std::string::npos;
  if (exclusive) flags |= O_EXCL;
  const int fd = OpenOwnFileToWrite(-1, host, flags, m[0] == 'w' && !exclusive);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, m.c_str());
  if (!f) ::close(fd);
  return f;
}

// ---- CFile -----------------------------------------------------------------

CFile::CFile(LPCWSTR lpszFileName, UINT nOpenFlags) {
  CFileException e;
  if (!Open(lpszFileName, nOpenFlags, &e)) throw e;
}

CFile::~CFile() {
  if (m_fd >= 0) ::close(m_fd);
}

namespace {

// Reports an open of `host` that failed with the errno value `e`, as the
// Windows call would: the last error set, and the exception filled in.
BOOL FailOpenWithErrno(int e, const fs::path& host, const CString& fileName, CFileException* pError) {
  const DWORD w = e == ENOENT && !ParentExists(host) ? ERROR_PATH_NOT_FOUND : ErrnoToWin32(e);
  SetLastError(w);
  if (pError)
    *pError = CFileException(e == ENOENT ? (w == ERROR_PATH_NOT_FOUND ? CFileException::badPath
                                                                      : CFileException::fileNotFound)
                                         : CFileException::accessDenied,
                             static_cast<LONG>(w), fileName);
  return FALSE;
}

BOOL BadPath(const CString& fileName, CFileException* pError) {
  if (pError) *pError = CFileException(CFileException::badPath, static_cast<LONG>(GetLastError()), fileName);
  return FALSE;
}

// What every open of a CFile starts with: whatever `file` has open is
// closed, `fileName` (its name) becomes `name`, and `host` is the host path
// of `name`; false, with `pError` filled, when `name` maps to none.
bool StartOpen(CFile& file, CString& fileName, LPCWSTR name, ReachedPath& held, fs::path& host,
               CFileException* pError) {
  if (file.IsOpen()) file.Close();
  fileName = name;
  if (Map(name, held, host)) return true;
  BadPath(fileName, pError);
  return false;
}

}  // namespace

BOOL CFile::Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  return OpenIn(-1, lpszFileName, nOpenFlags, pError);
}

BOOL CFile::OpenIn(int folder, LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  ReachedPath held;
  fs::path host;
  if (!StartOpen(*this, m_strFileName, lpszFileName, held, host, pError)) return FALSE;
  int flags = O_CLOEXEC;
  switch (nOpenFlags & 3) {
    case modeWrite: flags |= O_WRONLY; break;
    case modeReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  const bool emptied = (nOpenFlags & modeCreate) && !(nOpenFlags & modeNoTruncate);
  if (nOpenFlags & modeCreate) flags |= O_CREAT;
  std::error_code ec;
  struct stat st {};
  // In a folder held, the entry at the name itself: a link there is
  // refused by the open below, never looked through.
  if (folder >= 0 ? ::fstatat(folder, host.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
                  : fs::is_directory(host, ec)) {
    if (pError) *pError = CFileException(CFileException::accessDenied, ERROR_ACCESS_DENIED, m_strFileName);
    return FALSE;
  }
  // A file opened for writing is written only when the entry at its name
  // is the file itself: a link there (to a file outside, or to nothing) is
  // refused as an entry the caller may not write, never written through
  // nor made at the other end, and so is a file with another name (a hard
  // link).
  const int fd = (nOpenFlags & 3) != modeRead ? OpenOwnFileToWrite(folder, host, flags, emptied)
                                              : OpenHostFileIn(folder, host,
                                                               flags | (emptied ? O_TRUNC : 0) |
                                                                   (folder >= 0 ? O_NOFOLLOW : 0));
  if (fd < 0) return FailOpenWithErrno(errno, host, m_strFileName, pError);
  m_fd = fd;
  return TRUE;
}

BOOL CFile::OpenNew(LPCWSTR lpszFileName, CFileException* pError) {
  ReachedPath held;
  fs::path host;
  if (!StartOpen(*this, m_strFileName, lpszFileName, held, host, pError)) return FALSE;
  const int fd = OpenHostFile(host, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno != EEXIST) return FailOpenWithErrno(errno, host, m_strFileName, pError);
    SetLastError(ERROR_FILE_EXISTS);
    if (pError) *pError = CFileException(CFileException::accessDenied, ERROR_FILE_EXISTS, m_strFileName);
    return FALSE;
  }
  m_fd = fd;
  return TRUE;
}

BOOL CFile::OpenTemporaryFor(LPCWSTR lpszTarget, CFileException* pError) {
  ReachedPath held;
  fs::path target;
  if (!StartOpen(*this, m_strFileName, lpszTarget, held, target, pError)) return FALSE;
  fs::path tmp;
  const int fd = CreateTemporaryFile(target, tmp, O_WRONLY | O_CLOEXEC, kNewFileMode, true);
  const int error = errno;
  // Its Windows name: the target's folder as the caller spelled it, with
  // the temporary's name.
  const std::u16string spelled(lpszTarget);
  const std::size_t folder = spelled.find_last_of(u"\\/");
  m_strFileName = CString(spelled.substr(0, folder == std::u16string::npos ? 0 : folder + 1) +
                          Utf8ToUtf16(tmp.filename().string()));
  if (fd < 0) return FailOpenWithErrno(error, tmp, m_strFileName, pError);
  m_fd = fd;
  return TRUE;
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
  if (m_fd < 0) throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
  if (nCount == 0) return 0;
  ssize_t n;
  do {
    n = ::read(m_fd, lpBuf, nCount);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw CFileException(CFileException::hardIO, static_cast<LONG>(ErrnoToWin32(errno)), m_strFileName);
  return static_cast<UINT>(n);
}

void CFile::Write(const void* lpBuf, UINT nCount) {
  if (m_fd < 0) throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
  const char* p = static_cast<const char*>(lpBuf);
  while (nCount > 0) {
    const ssize_t n = faults::Write(m_fd, p, nCount);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw WriteFailed(errno, m_strFileName);
    p += n;
    nCount -= static_cast<UINT>(n);
  }
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
  if (m_fd < 0) throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
  const int whence = nFrom == end ? SEEK_END : nFrom == current ? SEEK_CUR : SEEK_SET;
  const off_t r = ::lseek(m_fd, static_cast<off_t>(lOff), whence);
  if (r < 0) throw CFileException(CFileException::badSeek, static_cast<LONG>(ErrnoToWin32(errno)), m_strFileName);
  return static_cast<ULONGLONG>(r);
}

ULONGLONG CFile::GetLength() const {
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
    throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
  return static_cast<ULONGLONG>(st.st_size);
}

ULONGLONG CFile::GetPosition() const {
  const off_t r = m_fd < 0 ? -1 : ::lseek(m_fd, 0, SEEK_CUR);
  if (r < 0) throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
  return static_cast<ULONGLONG>(r);
}

void CFile::SetLength(ULONGLONG dwNewLen) {
  if (m_fd < 0 || ::ftruncate(m_fd, static_cast<off_t>(dwNewLen)) != 0)
    throw CFileException(CFileException::hardIO, static_cast<LONG>(ErrnoToWin32(errno)), m_strFileName);
}

void CFile::Flush() {
  if (m_fd >= 0 && ::fsync(m_fd) != 0) throw WriteFailed(errno, m_strFileName);
}

void CFile::Close() {
  if (m_fd >= 0) {
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) throw CFileException(CFileException::hardIO, ERROR_WRITE_FAULT, m_strFileName);
  }
}

void CFile::Abort() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}
