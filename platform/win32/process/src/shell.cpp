// Starting a program or opening a document the shell's way: programs are
// started as processes, other documents are recorded in the machine's
// shell log.
#include <filesystem>
#include <fstream>
#include <string>

#include "machine_processes.h"
#include "own_record.h"
#include "win32core/codepage.h"
#include "win32core/heldfolder.h"
#include "win32core/machine.h"
#include "win32process/process.h"
#include "win32process/job.h"

namespace fs = std::filesystem;

using win32::detail::FileNamePart;

UINT WinExec(LPCSTR lpCmdLine, UINT uCmdShow) {
  std::u16string cmd = win32::FromCodePage(lpCmdLine ? std::string_view(lpCmdLine) : std::string_view());
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(uCmdShow);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? static_cast<UINT>(error) : 0;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 33;
}

namespace {

// ShellExecuteW's command line for a program and its parameters.
std::u16string ShellCommandLine(std::u16string_view file, LPCWSTR lpParameters) {
  std::u16string cmd(1, u'"');
  cmd += file;
  cmd += u'"';
  if (lpParameters && *lpParameters) {
    cmd += u' ';
    cmd += lpParameters;
  }
  return cmd;
}

STARTUPINFOW ShowState(INT nShowCmd) {
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(nShowCmd);
  return si;
}

HINSTANCE Result(ULONG_PTR v) { return reinterpret_cast<HINSTANCE>(v); }

// ShellExecuteW's result of a start.
HINSTANCE Started(BOOL started, PROCESS_INFORMATION& pi) {
  // As the shell says them: a file not found, no memory (or process) for
  // the start, any other failure.
  if (!started) {
    const DWORD error = GetLastError();
    return Result(error == ERROR_FILE_NOT_FOUND ? 2 : error == ERROR_NOT_ENOUGH_MEMORY ? 8 : 31);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return Result(42);
}

}  // namespace

HINSTANCE win32::ShellExecuteHeld(const HeldFolder& folder, std::u16string_view name, LPCWSTR lpParameters,
                                  INT nShowCmd, PROC_THREAD_ATTRIBUTE_LIST* attributes, DWORD* processId) {
  win32::detail::ForgetStartProblem();
  const int fd = folder.FileDescriptor(name);
  if (fd < 0) return Result(2);
  const std::u16string program = folder.Path() + std::u16string(name);
  std::u16string cmd = ShellCommandLine(program, lpParameters);
  STARTUPINFOEXW si{ShowState(nShowCmd), attributes};
  if (attributes) si.StartupInfo.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessFromFile(fd, program, cmd.data(), folder.FolderDescriptor(),
                                             folder.RecordDescriptor(), &si.StartupInfo, &pi);
  if (started && processId) *processId = pi.dwProcessId;
  return Started(started, pi);
}

bool win32::IsWebAddress(std::u16string_view name) {
  for (const std::u16string_view scheme : {std::u16string_view(u"http://"), std::u16string_view(u"https://")})
    if (name.size() >= scheme.size() && win32::EqualsNoCase(name.substr(0, scheme.size()), scheme)) return true;
  return false;
}

bool win32::ShellStartsAsAProgram(std::u16string_view name) {
  // A web address goes to the browser, which starts nothing it names.
  if (win32::IsWebAddress(name)) return false;
  const std::u16string last = FileNamePart(name);
  const auto dot = last.rfind(u'.');
  return dot != std::u16string::npos && win32::EqualsNoCase(std::u16string_view(last).substr(dot), u".exe");
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        INT nShowCmd) {
  win32::detail::ForgetStartProblem();
  if (!lpFile || !*lpFile) return Result(2);  // SE_ERR_FNF
  const std::u16string file(lpFile);
  if (win32::ShellStartsAsAProgram(file)) {
    std::u16string cmd = ShellCommandLine(file, lpParameters);
    STARTUPINFOW si = ShowState(nShowCmd);
    PROCESS_INFORMATION pi{};
    return Started(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, lpDirectory, &si, &pi), pi);
  }
  fs::path host;
  std::error_code ec;
  if (file.find(u"://") == std::u16string::npos &&
      (!win32::MapPath(file, host) || !fs::exists(win32::ReachedPath(host).Path(), ec)))
    return Result(2);
  const fs::path log = win32::GetMachineRoot() / "kernel" / "shell.log";
  // The log is what opening a document does here: one that cannot be
  // written is a document that was not opened (SE_ERR_ACCESSDENIED).
  const int fd = win32::detail::MakeOwnFolders(win32::GetMachineRoot().string(), "kernel")
                     ? win32::detail::OpenOwnRecord(log.c_str(), O_WRONLY | O_APPEND)
                     : -1;
  if (fd < 0) return Result(5);
  const std::string line =
      win32::Utf16ToUtf8(lpOperation ? lpOperation : u"open") + '\t' + win32::Utf16ToUtf8(file) + '\n';
  const ssize_t n = ::write(fd, line.data(), line.size());  // one write: lines never mix
  ::close(fd);
  if (n != static_cast<ssize_t>(line.size())) return Result(5);
  return Result(42);
}
