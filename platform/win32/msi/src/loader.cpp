#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "locking/guarded.h"
#include "win32core/closedfolder.h"
#include "win32core/cstring.h"
#include "win32core/faults.h"
#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32core/threadslot.h"
#include "win32core/walk.h"
#include "win32core/wholefile.h"
#include "win32msi/msi.h"
#include "win32msi/native_module.h"

namespace fs = std::filesystem;

namespace {

locking::Guarded<std::vector<std::u16string>> g_journal;

int MapPathService(const char16_t* windowsPath, char* hostPath, std::size_t size) {
  fs::path host;
  if (!windowsPath || !win32::MapPath(windowsPath, host)) return 0;
  const std::string s = host.string();
  if (s.size() + 1 > size) return 0;
  std::memcpy(hostPath, s.c_str(), s.size() + 1);
  return 1;
}

void JournalService(const char16_t* line) {
  g_journal.lock()->emplace_back(line ? line : u"");
}

// Why this thread's last file the library asked for was refused
// (win32::msi::LastPackageProblem).
win32::ThreadSlot<std::u16string> t_packageProblem;

// The file at `windowsPath` opened to read (Win32HostServices::openFile):
// walked a level at a time from the folder this process holds its drive
// by, never from "/", and refused (ESTALE, said) where the drive's name
// leads elsewhere by now.
int OpenFileService(const char16_t* windowsPath) {
  t_packageProblem->clear();
  const std::u16string path = windowsPath ? win32::NormalizeWindowsPath(windowsPath) : std::u16string();
  fs::path host;
  if (path.size() < 3 || !win32::MapPath(path, host)) {
    errno = ENOENT;
    return -1;
  }
  const int drive = win32::OpenDriveFolder(path[0]);
  if (drive < 0) {
    const int error = errno;
    if (error == ESTALE) *t_packageProblem = win32::DriveNoLongerHeld(path.substr(0, 3));
    errno = error;
    return -1;
  }
  // Each level below the drive's folder as the mapping found it there
  // (without regard to case), entered from the folder held.
  std::vector<std::string> levels;
  fs::path top = host;
  for (std::size_t n = win32::WindowsLevels(path.substr(3)).size(); n > 0; --n) {
    levels.insert(levels.begin(), top.filename().string());
    top = top.parent_path();
  }
  win32::WalkRules rules;
  rules.lastIsEntry = true;
  rules.link = [](const struct stat&, const std::string&, bool) { return 0; };  // followed, as the host follows it
  const win32::Walked walked = win32::Walk(drive, top.string(), levels, rules);
  ::close(drive);
  int fd = -1, error = walked.error;
  if (walked.fd >= 0 && error == 0) {
    struct stat st {};
    fd = walked.entry.empty() ? -1 : win32::OpenEntryFileIn(walked.fd, walked.entry, st);
    error = walked.entry.empty() ? EISDIR : fd < 0 ? errno : 0;
  }
  if (walked.fd >= 0) ::close(walked.fd);
  errno = error;
  return fd;
}

const Win32HostServices g_services{&MapPathService, &JournalService, &OpenFileService};

// File (device:inode) -> dlopen handle, never closed; a load holds the lock until the
// module is registered.
locking::Guarded<std::map<std::string, void*>> g_native;

}  // namespace

HMODULE win32::LoadSystemFolderLibrary(int systemFolderFd, LPCWSTR fileName) {
  const std::u16string name = fileName ? fileName : u"";
  // Opened as a file only, never waiting at a pipe put at the name.
  struct stat st {};
  const int fd = name.empty() || systemFolderFd < 0 ? -1 : OpenEntryFileIn(systemFolderFd, Utf16ToUtf8(name), st);
  const HMODULE module = LoadSystemFolderLibraryFile(fd, fileName);
  if (fd >= 0) ::close(fd);
  return module;
}

HMODULE win32::LoadSystemFolderLibraryFile(int fileFd, LPCWSTR fileName) {
  const std::u16string name = fileName ? fileName : u"";
  struct stat st {};
  if (fileFd < 0 || name.empty() || ::fstat(fileFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    UnregisterSystemModule(name);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  const int fd = ::fcntl(fileFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Loaded from the file opened: the loader reaches it through the
  // descriptor, whatever is at its name by then. One file is loaded once.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const std::string key = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  const auto native = g_native.lock();
  void*& dl = (*native)[key];
  if (!dl) dl = ::dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(fd);
  auto exportsOf = dl ? reinterpret_cast<const Win32NativeExport* (*)()>(::dlsym(dl, "Win32ModuleExports")) : nullptr;
  if (!exportsOf) {
    UnregisterSystemModule(name);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  if (auto attach = reinterpret_cast<void (*)(const Win32HostServices*)>(::dlsym(dl, "Win32ModuleAttach")))
    attach(&g_services);
  std::map<std::string, FARPROC> exports;
  for (const Win32NativeExport* e = exportsOf(); e && e->name; ++e) exports[e->name] = e->proc;
  RegisterSystemModule(name, exports, false);
  return LoadLibraryW(name.c_str());
}

namespace win32::msi {

fs::path StandInPath() { return WIN32_MSI_STANDIN; }

bool Install() {
  for (const char16_t* folder : {u"C:\\Windows\\System32", u"C:\\Windows\\SysWOW64"}) {
    PVOID old = nullptr;
    const BOOL off = Wow64DisableWow64FsRedirection(&old);  // reach the real System32
    fs::path host;
    std::error_code ec;
    bool ok = MapPath(std::u16string(folder) + u"\\msi.dll", host);
    if (!ok) {
      errno = ENOENT;  // a system folder on no drive of the machine
    } else if (!faults::MakeDirs(host.parent_path(), ec)) {
      ok = false;
      errno = ec.value();
    } else {
      ok = CopyMachineFile(StandInPath(), host);
    }
    const int err = errno;
    if (off) Wow64RevertWow64FsRedirection(old);
    errno = err;
    if (!ok) return false;
  }
  return true;
}

std::u16string LastPackageProblem() {
  const std::u16string* problem = t_packageProblem.Find();
  return problem ? *problem : std::u16string();
}

std::vector<std::u16string> Journal() {
  return *g_journal.lock();
}

void ClearJournal() {
  g_journal.lock()->clear();
}

}  // namespace win32::msi
