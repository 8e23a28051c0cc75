// The tests' program that starts a product's records as their user starts
// them, through the stand-in's own calls, on the machine root of its
// environment (VORNEX_MACHINE_ROOT), as the account it runs as:
//
//   start_records list CAPTION
//     prints each record of the product CAPTION, a line each:
//       entry<TAB><key name><TAB><UninstallString>
//         every Add/Remove entry whose name is CAPTION_<language>[ beta]
//         (in the machine's view and the 32-bit one), read with the
//         registry's calls; a name compared as Windows compares key
//         names, whatever its case
//       shortcut<TAB><its Windows path><TAB><target><TAB><arguments><TAB><folder>
//         every shortcut in the Start-menu folder CAPTION and below it and
//         on the common desktop, read as the shell reads a .lnk; folder
//         and extension (.lnk, .LNK) whatever their case, as the shell
//         finds them
//       library<TAB><class id><TAB><InprocServer32's default value>
//         every class key's library (HKLM\SOFTWARE\Classes\CLSID, in both
//         views), which a shell loads into every account's process
//   start_records start MARKS FILE
//     starts each line of FILE ("<n><TAB>command<TAB><command line>",
//     "<n><TAB>shell<TAB><target><TAB><arguments><TAB><folder>", or
//     "<n><TAB>load<TAB><library>") with VORNEX_TEST_USERS_MARK set to
//     MARKS/<n>: a command line as the Add/Remove panel starts it
//     (CreateProcessW with no program name, waited for), a shortcut as the
//     shell does (ShellExecuteW with its target, arguments and working
//     folder, then waited for: every program it started has ended before
//     the next line), a library as a shell loads a class key's (its name
//     resolved by the stand-in, the file there opened, links followed,
//     and loaded as the stand-in loads a native library); prints
//     "<n><TAB><result>" for each: "started <image> exit <code>",
//     "shell <code>", "not started (error <n>)", "loaded" or
//     "not loaded (error <n>)".
//   start_records every MARKS CAPTION
//     lists the records of the product CAPTION as "list" does and starts
//     each as "start" does (an entry's UninstallString as a command line,
//     a shortcut by the shell, a class key's library loaded), each with
//     its own folder MARKS/<n> (made, every account's to write in) for the
//     mark of what it starts; prints what "start" prints. As the records
//     are when it runs: a test runs it at one call of a run (the call
//     seam), while a box of the run is up.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "job/shelllink.h"
#include "win32core/codepage.h"
#include "win32core/machine.h"
#include "win32core/registry.h"
#include "win32msi/msi.h"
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

// Prints `tag`, the name and the string value `value` (null: the default
// one) of the key `below` each subkey of each of the HKLM keys `views`
// (the machine's view and the 32-bit one) whose name `wanted` takes.
template <typename Wanted>
void ListValues(std::ostream& out, const char* tag, std::initializer_list<const char16_t*> views,
                const std::u16string& below, const char16_t* value, Wanted wanted) {
  for (const char16_t* view : views) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, view, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    for (DWORD i = 0;; ++i) {
      WCHAR name[256] = {};
      DWORD size = 256;
      if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      const std::u16string n(name, size);
      if (!wanted(n)) continue;
      HKEY entry = nullptr;
      if (RegOpenKeyExW(key, (n + below).c_str(), 0, KEY_READ, &entry) != ERROR_SUCCESS) continue;
      WCHAR data[4096] = {};
      DWORD bytes = sizeof data - sizeof(WCHAR), type = 0;
      if (RegQueryValueExW(entry, value, nullptr, &type, reinterpret_cast<LPBYTE>(data), &bytes) == ERROR_SUCCESS &&
          (type == REG_SZ || type == REG_EXPAND_SZ))
        out << tag << "\t" << U8(n) << "\t" << U8(std::u16string(data)) << "\n";
      RegCloseKey(entry);
    }
    RegCloseKey(key);
  }
}

void ListEntries(std::ostream& out, const std::u16string& caption) {
  ListValues(out, "entry",
             {u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
              u"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
             u"", u"UninstallString", [&caption](const std::u16string& n) {
               return win32::EqualsNoCase(n.substr(0, caption.size() + 1), caption + u"_");
             });
}

// Every library a class key names.
void ListClassLibraries(std::ostream& out) {
  ListValues(out, "library", {u"SOFTWARE\\Classes\\CLSID", u"SOFTWARE\\WOW6432Node\\Classes\\CLSID"},
             u"\\InprocServer32", nullptr, [](const std::u16string&) { return true; });
}

bool IsLnk(const fs::path& p) {
  return win32::EqualsNoCase(win32::Utf8ToUtf16(p.extension().string()), u".lnk");
}

void ListShortcuts(std::ostream& out, const std::string& caption) {
  const fs::path root = win32::GetMachineRoot();
  // The product's folder of the Start menu as the shell finds it, whatever
  // the case of its name.
  std::vector<fs::path> folders;
  std::error_code ec;
  const fs::path programs = root / "C/ProgramData/Microsoft/Windows/Start Menu/Programs";
  for (const auto& e : fs::directory_iterator(programs, ec))
    if (win32::EqualsNoCase(U16(e.path().filename().string()), U16(caption))) folders.push_back(e.path());
  folders.push_back(root / "C/Users/Public/Desktop");
  for (const fs::path& folder : folders) {
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      if (!IsLnk(it->path()) || ::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::ifstream in(it->path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ShellLinkData link;
      if (!DecodeShellLink(bytes, link)) continue;
      std::string windows = "C:";
      for (const char c : it->path().lexically_relative(root / "C").string()) windows += c == '/' ? '\\' : c;
      windows.insert(2, "\\");
      out << "shortcut\t" << windows << "\t" << U8(link.target) << "\t" << U8(link.arguments) << "\t"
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

// Waits, up to a minute, until no program this process started runs on:
// ShellExecuteW hands back no process to wait for, and what a program it
// started does (its mark) is to be there before the next start, and once
// this program has ended. A child that has ended but is not reaped yet
// runs no more.
void WaitForChildren() {
  const std::string self = std::to_string(::getpid());
  for (int wait = 0; wait < 6000; ++wait) {
    // No child at all (ECHILD), or some and none ended: asked without
    // reaping one, which the stand-in's own reaping does.
    siginfo_t child{};
    if (::waitid(P_ALL, 0, &child, WEXITED | WNOHANG | WNOWAIT) != 0) return;
    bool running = child.si_pid == 0;
    std::error_code ec;
    // One has ended: whether another runs on, by the system's list.
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end && !running; it.increment(ec)) {
      std::ifstream in(it->path() / "stat");
      std::string stat;
      std::getline(in, stat);
      // "<pid> (<name>) <state> <parent> ...": the name may hold blanks.
      const std::size_t close = stat.rfind(')');
      if (close == std::string::npos || close + 2 >= stat.size()) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state = 0;
      std::string parent;
      rest >> state >> parent;
      running = parent == self && state != 'Z' && state != 'X';
    }
    if (!running) return;
    ::usleep(10000);
  }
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
    } else if (f[1] == "load") {
      // As a shell loads an in-process server: the name resolved, the file
      // there opened (a link followed), loaded from what was opened.
      fs::path host;
      const std::u16string library = U16(f[2]);
      const int fd = win32::MapPath(library, host) ? ::open(host.c_str(), O_RDONLY | O_CLOEXEC) : -1;
      const std::u16string file = library.substr(library.find_last_of(u"\\/") + 1);
      if (fd >= 0 && win32::LoadSystemFolderLibraryFile(fd, file.c_str())) result = "loaded";
      else result = "not loaded (error " + std::to_string(fd < 0 ? ERROR_MOD_NOT_FOUND : GetLastError()) + ")";
      if (fd >= 0) ::close(fd);
    } else if (f[1] == "shell" && f.size() >= 5) {
      const std::u16string target = U16(f[2]), args = U16(f[3]), dir = U16(f[4]);
      const HINSTANCE r = ShellExecuteW(nullptr, u"open", target.c_str(), args.empty() ? nullptr : args.c_str(),
                                        dir.empty() ? nullptr : dir.c_str(), SW_SHOWNORMAL);
      result = "shell " + std::to_string(reinterpret_cast<std::uintptr_t>(r));
      WaitForChildren();
    }
    std::cout << f[0] << "\t" << result << "\n" << std::flush;
  }
}

// Every record of the product `caption`, as "list" prints them.
void List(std::ostream& out, const std::string& caption) {
  ListEntries(out, U16(caption));
  ListShortcuts(out, caption);
  ListClassLibraries(out);
}

// Every record listed started, each with its own folder of `marks`: a
// start line of each listed one, written to MARKS/starts, then started.
int StartEvery(const std::string& marks, const std::string& caption) {
  std::ostringstream listed;
  List(listed, caption);
  std::istringstream lines(listed.str());
  std::string starts;
  std::size_t n = 0;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f = Split(line);
    f.resize(5);
    std::string start;
    if (f[0] == "entry") start = "command\t" + f[2];
    else if (f[0] == "shortcut") start = "shell\t" + f[2] + "\t" + f[3] + "\t" + f[4];
    else if (f[0] == "library") start = "load\t" + f[2];
    else continue;
    const fs::path mark = fs::path(marks) / std::to_string(n);
    std::error_code ec;
    fs::create_directories(mark, ec);
    fs::permissions(mark, fs::perms::all, ec);
    if (ec) return 1;
    starts += std::to_string(n++) + "\t" + start + "\n";
  }
  const fs::path file = fs::path(marks) / "starts";
  std::ofstream out(file);
  out << starts;
  out.close();
  if (!out) {
    std::cerr << "start_records: " << file << " could not be written\n";
    return 1;
  }
  Start(marks, file.string());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "list" && argc == 3) {
    List(std::cout, argv[2]);
    return 0;
  }
  if (verb == "start" && argc == 4) {
    Start(argv[2], argv[3]);
    return 0;
  }
  if (verb == "every" && argc == 4) return StartEvery(argv[2], argv[3]);
  std::cerr << "usage: start_records list CAPTION | start MARKS FILE | every MARKS CAPTION\n";
  return 2;
}
