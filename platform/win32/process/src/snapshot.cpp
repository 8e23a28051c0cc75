// Process snapshots (the tool-help list): the system process, this one and
// the live processes of the machine.
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "machine_internal.h"
#include "machine_processes.h"
#include "win32process/process.h"

using win32::detail::FileNamePart;
using win32::detail::MachineProcess;
using win32::detail::MachineProcesses;
using win32::detail::OwnProgramPath;

namespace {
struct SnapshotObject : win32::KernelObject {
  std::vector<PROCESSENTRY32W> entries;
  std::size_t next = 0;
};

PROCESSENTRY32W MakeEntry(DWORD pid, DWORD parent, std::u16string_view name) {
  PROCESSENTRY32W e{};
  e.dwSize = sizeof(e);
  e.th32ProcessID = pid;
  e.th32ParentProcessID = parent;
  e.cntThreads = 1;
  const std::size_t n = std::min<std::size_t>(name.size(), MAX_PATH - 1);
  std::copy_n(name.begin(), n, e.szExeFile);
  e.szExeFile[n] = 0;
  return e;
}

BOOL SnapshotStep(HANDLE h, LPPROCESSENTRY32W lppe, bool first) {
  auto s = std::dynamic_pointer_cast<SnapshotObject>(win32::LookupHandle(h));
  if (!s || !lppe || lppe->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(s ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (first) s->next = 0;
  if (s->next >= s->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lppe = s->entries[s->next++];
  return TRUE;
}
}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD) {
  if (!(dwFlags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto snap = std::make_shared<SnapshotObject>();
  snap->entries.push_back(MakeEntry(0, 0, u"[System Process]"));
  snap->entries.push_back(MakeEntry(static_cast<DWORD>(::getpid()), static_cast<DWORD>(::getppid()),
                                    FileNamePart(OwnProgramPath())));
  // A snapshot of some of the processes is none: one the records of the
  // processes cannot be read whole for fails with the host's error.
  int unread = 0;
  for (const MachineProcess& p : MachineProcesses(&unread))
    snap->entries.push_back(MakeEntry(static_cast<DWORD>(p.pid), static_cast<DWORD>(p.parent),
                                      FileNamePart(p.program)));
  if (unread != 0) {
    SetLastError(win32::ErrnoToWin32(unread));
    return INVALID_HANDLE_VALUE;
  }
  return win32::RegisterHandle(snap);
}

BOOL Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) { return SnapshotStep(hSnapshot, lppe, true); }
BOOL Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) { return SnapshotStep(hSnapshot, lppe, false); }
