// The tests' program that starts a product's records as their user starts
// them, through the stand-in's own calls, on the machine root of its
// environment (VORNEX_MACHINE_ROOT), as the account it runs as:
//
//   start_records list CAPTION
//     prints each record of the product CAPTION, a line each:
//       entry<TAB><key name><TAB><UninstallString>
//         every Add/Remove entry whose name is CAPTION_<language>[ beta]
//         (in the machine's view and the 32-bit one), read with the
//         registry's calls
//       shortcut<TAB><its Windows path><TAB><target><TAB><arguments><TAB><folder>
//         every shortcut in the Start-menu folder CAPTION and below it and
//         on the common desktop, read as the shell reads a .lnk
//   start_records start MARKS FILE
//     starts each line of FILE ("<n><TAB>command<TAB><command line>", or
//     "<n><TAB>shell<TAB><target><TAB><arguments><TAB><folder>") with
//     VORNEX_TEST_USERS_MARK set to MARKS/<n>: a command line as the
//     Add/Remove panel starts it (CreateProcessW with no program name,
//     waited for), a shortcut as the shell does (ShellExecuteW with its
//     target, arguments and working folder); prints "<n><TAB><result>" for
//     each: "started <image> exit <code>", "shell <code>", or
//     "not started (error <n>)".
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "job/shelllink.h"
#include "win32core/codepage.h"
#include "win32core/machine.h"
#include "win32core/registry.h"
#include "win32process/process.h"

namespace fs = std::filesystem;

namespace {

std::string U8(const std::u16string& s) { return win32::Utf16ToUtf8(s); }
std::u16string U16(const std::string& s) { return win32::Utf8ToUtf16(s); }

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line)
    if (c == '\t')
      out.emplace_back();
    else
      out.back().push_back(c);
  return out;
}

void ListEntries(const std::u16string& caption) {
  for (const char16_t* view : {u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                               u"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"}) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, view, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    for (DWORD i = 0;; ++i) {
      WCHAR name[256] = {};
      DWORD size = 256;
      if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      const std::u16string n(name, size);
      if (n.rfind(caption + u"_", 0) != 0) continue;
      HKEY entry = nullptr;
      if (RegOpenKeyExW(key, name, 0, KEY_READ, &entry) != ERROR_SUCCESS) continue;
      WCHAR value[4096] = {};
      DWORD bytes = sizeof value - sizeof(WCHAR), type = 0;
      if (RegQueryValueExW(entry, u"UninstallString", nullptr, &type, reinterpret_cast<LPBYTE>(value), &bytes) ==
              ERROR_SUCCESS &&
          type == REG_SZ)
        std::cout << "entry\t" << U8(n) << "\t" << U8(std::u16string(value)) << "\n";
      RegCloseKey(entry);
    }
    RegCloseKey(key);
  }
}

void ListShortcuts(const std::string& caption) {
  const fs::path root = win32::GetMachineRoot();
  for (const fs::path& rel : {fs::path("C/ProgramData/Microsoft/Windows/Start Menu/Programs") / caption,
                              fs::path("C/Users/Public/Desktop")}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root / rel, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      if (it->path().extension() != ".lnk" || ::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::ifstream in(it->path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ShellLinkData link;
      if (!DecodeShellLink(bytes, link)) continue;
      std::string windows = "C:";
      for (const char c : it->path().lexically_relative(root / "C").string()) windows += c == '/' ? '\\' : c;
      windows.insert(2, "\\");
      std::cout << "shortcut\t" << windows << "\t" << U8(link.target) << "\t" << U8(link.arguments) << "\t"
                << U8(link.workingDir) << "\n";
    }
  }
}

// The image a process was started from, by its drive's name ("C:\\...").
std::string Image(HANDLE process) {
  char image[4096] = {};
  if (!GetProcessImageFileNameA(process, image, sizeof image)) return "?";
  const std::string path = image;
  for (const char16_t* drive : {u"C:", u"D:"}) {
    WCHAR device[512] = {};
    if (!QueryDosDeviceW(drive, device, 512)) continue;
    const std::string d = U8(device);
    if (!d.empty() && path.rfind(d + "\\", 0) == 0) return U8(drive) + path.substr(d.size());
  }
  return path;
}

void Start(const std::string& marks, const std::string& file) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = Split(line);
    if (f.size() < 3) continue;
    ::setenv("VORNEX_TEST_USERS_MARK", (marks + "/" + f[0]).c_str(), 1);
    std::string result;
    if (f[1] == "command") {
      std::u16string cmd = U16(f[2]);
      STARTUPINFOW si{};
      si.cb = sizeof si;
      PROCESS_INFORMATION pi{};
      if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        result = "started " + Image(pi.hProcess);
        if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        result += " exit " + std::to_string(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
      } else {
        result = "not started (error " + std::to_string(GetLastError()) + ")";
      }
    } else if (f[1] == "shell" && f.size() >= 5) {
      const std::u16string target = U16(f[2]), args = U16(f[3]), dir = U16(f[4]);
      const HINSTANCE r = ShellExecuteW(nullptr, u"open", target.c_str(), args.empty() ? nullptr : args.c_str(),
                                        dir.empty() ? nullptr : dir.c_str(), SW_SHOWNORMAL);
      result = "shell " + std::to_string(reinterpret_cast<std::uintptr_t>(r));
    }
    std::cout << f[0] << "\t" << result << "\n" << std::flush;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "list" && argc == 3) {
    ListEntries(U16(argv[2]));
    ListShortcuts(argv[2]);
    return 0;
  }
  if (verb == "start" && argc == 4) {
    Start(argv[2], argv[3]);
    return 0;
  }
  std::cerr << "usage: start_records list CAPTION | start MARKS FILE\n";
  return 2;
}
