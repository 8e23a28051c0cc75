// Device paths: a process's program as a volume device path, the drives of
// the machine and the device each stands for.
#include <cstring>
#include <filesystem>
#include <string>

#include "machine_processes.h"
#include "win32core/codepage.h"
#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32process/process.h"

namespace fs = std::filesystem;

namespace {
std::u16string DeviceOfDrive(char16_t letter) {
  return u"\\Device\\HarddiskVolume" + win32::Utf8ToUtf16(std::to_string(letter - u'A' + 1));
}
bool DriveExists(char16_t letter) {
  fs::path host;
  std::error_code ec;
  const std::u16string root{letter, u':', u'\\'};
  return win32::MapPath(root, host) && fs::is_directory(win32::ReachedPath(host).Path(), ec);
}
}  // namespace

DWORD GetProcessImageFileNameA(HANDLE hProcess, LPSTR lpImageFileName, DWORD nSize) {
  const DWORD pid = GetProcessId(hProcess);  // sets ERROR_INVALID_HANDLE when it names no process
  if (pid == 0) return 0;
  const std::u16string program = win32::detail::ProgramOf(static_cast<pid_t>(pid));
  if (program.size() < 3 || program[1] != u':') {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  const std::string device = win32::ToCodePage(DeviceOfDrive(win32::ToUpper(program[0])) + program.substr(2));
  if (!lpImageFileName || device.size() + 1 > nSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpImageFileName, device.c_str(), device.size() + 1);
  return static_cast<DWORD>(device.size());
}

DWORD GetLogicalDriveStringsW(DWORD nBufferLength, LPWSTR lpBuffer) {
  std::u16string all;
  for (char16_t c = u'A'; c <= u'Z'; ++c) {
    if (DriveExists(c)) {
      all += std::u16string{c, u':', u'\\'};
      all += u'\0';
    }
  }
  if (all.size() + 1 > nBufferLength || !lpBuffer) return static_cast<DWORD>(all.size() + 1);
  std::copy(all.begin(), all.end(), lpBuffer);
  lpBuffer[all.size()] = 0;
  return static_cast<DWORD>(all.size());
}

DWORD QueryDosDeviceW(LPCWSTR lpDeviceName, LPWSTR lpTargetPath, DWORD ucchMax) {
  const std::u16string name = lpDeviceName ? lpDeviceName : u"";
  if (name.size() != 2 || name[1] != u':' || !DriveExists(win32::ToUpper(name[0]))) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  const std::u16string dev = DeviceOfDrive(win32::ToUpper(name[0]));
  if (!lpTargetPath || dev.size() + 2 > ucchMax) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(dev.begin(), dev.end(), lpTargetPath);
  lpTargetPath[dev.size()] = 0;
  lpTargetPath[dev.size() + 1] = 0;
  return static_cast<DWORD>(dev.size() + 2);
}
