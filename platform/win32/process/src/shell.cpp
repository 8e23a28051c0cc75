// Starting a program or opening a document the shell's way: programs are
// started as processes, other documents are recorded in the machine's
// shell log.
#include <filesystem>
#include <fstream>
#include <string>

#include "machine_processes.h"
#include "win32core/codepage.h"
#include "win32core/machine.h"
#include "win32process/process.h"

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

HINSTANCE ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        INT nShowCmd) {
  const auto result = [](ULONG_PTR v) { return reinterpret_cast<HINSTANCE>(v); };
  if (!lpFile || !*lpFile) return result(2);  // SE_ERR_FNF
  const std::u16string file(lpFile);
  std::u16string ext = FileNamePart(file);
  const auto dot = ext.rfind(u'.');
  ext = dot == std::u16string::npos ? u"" : ext.substr(dot);
  if (win32::EqualsNoCase(ext, u".exe")) {
    std::u16string cmd = u"\"" + file + u"\"";
    if (lpParameters && *lpParameters) cmd += u" " + std::u16string(lpParameters);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(nShowCmd);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, lpDirectory, &si, &pi))
      return result(GetLastError() == ERROR_FILE_NOT_FOUND ? 2 : 31);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result(42);
  }
  fs::path host;
  std::error_code ec;
  if (file.find(u"://") == std::u16string::npos && (!win32::MapPath(file, host) || !fs::exists(host, ec)))
    return result(2);
  const fs::path log = win32::GetMachineRoot() / "kernel" / "shell.log";
  fs::create_directories(log.parent_path(), ec);
  std::ofstream out(log, std::ios::app | std::ios::binary);
  out << win32::Utf16ToUtf8(lpOperation ? lpOperation : u"open") << '\t' << win32::Utf16ToUtf8(file) << '\n';
  return result(42);
}
