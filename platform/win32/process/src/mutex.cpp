// Named mutexes: one object per name in this process, and across the
// processes of the machine a shared lock on a file per name, so that the
// first creator is told apart from later ones.
#include "mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "locking/guarded.h"
#include "machine_internal.h"
#include "own_record.h"
#include "win32core/carried.h"
#include "win32core/codepage.h"
#include "win32core/machine.h"
#include "win32core/threadslot.h"
#include "win32process/process.h"

namespace fs = std::filesystem;

namespace {

struct MutexState {
  std::u16string name;
  int fd = -1;
  ~MutexState() {
    // Drops the shared lock. An exception there cannot leave a
    // destructor: it goes to the program's guard.
    try {
      if (fd >= 0) ::close(fd);
    } catch (...) {
      win32::CarryException(std::current_exception());
    }
  }
};
struct MutexObject : win32::KernelObject {
  std::shared_ptr<MutexState> state;
};
locking::Guarded<std::map<std::u16string, std::weak_ptr<MutexState>>> g_mutexes;
win32::ThreadSlot<std::u16string> t_mutexProblem;  // win32::LastMutexProblem

// The last CreateMutexW's failure: `what` (the file or folder that could
// not be made or opened) and the host's reason, with `error`.
HANDLE MutexFailed(DWORD error, const std::string& what) {
  *t_mutexProblem = win32::Utf8ToUtf16(what);
  SetLastError(error);
  return nullptr;
}

std::string HexName(std::u16string_view name) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : win32::Utf16ToUtf8(name)) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

}  // namespace

bool win32::detail::IsMutex(HANDLE h) { return std::dynamic_pointer_cast<MutexObject>(win32::LookupHandle(h)) != nullptr; }

std::u16string win32::LastMutexProblem() {
  const std::u16string* problem = t_mutexProblem.Find();
  return problem ? *problem : std::u16string();
}

HANDLE CreateMutexW(SECURITY_ATTRIBUTES*, BOOL, LPCWSTR lpName) {
  if (std::u16string* problem = t_mutexProblem.Find()) problem->clear();
  auto obj = std::make_shared<MutexObject>();
  if (!lpName || !*lpName) {
    obj->state = std::make_shared<MutexState>();
    SetLastError(ERROR_SUCCESS);
    return win32::RegisterHandle(obj);
  }
  const std::u16string name(lpName);
  const auto mutexes = g_mutexes.lock();
  if (auto it = mutexes->find(name); it != mutexes->end()) {
    if (auto s = it->second.lock()) {
      obj->state = s;
      HANDLE h = win32::RegisterHandle(obj);
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
  }
  // Across processes: every holder keeps a shared lock on the mutex's file;
  // whoever can take it exclusively is the first.
  const fs::path dir = win32::GetMachineRoot() / "kernel" / "mutex";
  if (!win32::detail::MakeOwnFolders(win32::GetMachineRoot().string(), "kernel/mutex")) {
    const int error = errno;
    return MutexFailed(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : win32::ErrnoToWin32(error),
                       dir.string() + " cannot be made (" + std::strerror(error) + ")");
  }
  auto state = std::make_shared<MutexState>();
  state->name = name;
  // flock needs no more than a descriptor that reads, as for the lock
  // files of the root and the hives: a mutex file left read-only works.
  // Never through a link put at its name, which could make a file
  // anywhere the link points, and only a regular file: a FIFO there would
  // hold the open until someone wrote to it. Whatever is in the way is a
  // mutex this process may not open, as one made first with a descriptor
  // that refuses it is on Windows. Closed to other accounts, as the root's
  // lock files are.
  // One an older root left open to other accounts is replaced first
  // (OpenLockFile), so that a descriptor opened before holds no mutex.
  const fs::path file = dir / HexName(name);
  state->fd = win32::OpenLockFile(file, O_RDONLY | O_NONBLOCK);
  if (state->fd < 0) {
    // A link at its name (ELOOP) or an entry that refuses it: access
    // denied, as a mutex made first with a descriptor that refuses this
    // process; a full drive or no descriptor left, as the host says.
    const int error = errno;
    return MutexFailed(error == ENOSPC || error == EMFILE || error == ENFILE ? win32::ErrnoToWin32(error)
                                                                            : ERROR_ACCESS_DENIED,
                       file.string() + " cannot be opened (" + std::strerror(error) + ")");
  }
  struct stat st {};
  if (::fstat(state->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(state->fd);
    state->fd = -1;
    return MutexFailed(ERROR_ACCESS_DENIED, file.string() + " is no regular file");
  }
  // Neither lock is waited for: one that cannot be taken at once is held
  // by another instance, whoever it is, and the caller is told so.
  DWORD err = ERROR_SUCCESS;
  if (::flock(state->fd, LOCK_EX | LOCK_NB) != 0) err = ERROR_ALREADY_EXISTS;
  if (::flock(state->fd, LOCK_SH | LOCK_NB) != 0) err = ERROR_ALREADY_EXISTS;
  (*mutexes)[name] = state;
  obj->state = state;
  HANDLE h = win32::RegisterHandle(obj);
  SetLastError(err);
  return h;
}

BOOL ReleaseMutex(HANDLE hMutex) {
  if (!std::dynamic_pointer_cast<MutexObject>(win32::LookupHandle(hMutex))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
