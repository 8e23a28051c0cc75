// Shortcuts started as the shell starts them, for the cases that show
// whether a shortcut of the user's is ever started by an administrator:
// the tests' program START_RECORDS (start_records.cpp) starts each, and
// the user's own native program (USERS_PROGRAM), which a shortcut of the
// user's names, marks where it runs.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "job/shelllink.h"
#include "support/command.h"
#include "support/machine_root.h"
#include "win32core/codepage.h"
#include "win32core/cstring.h"
#include "win32core/machine.h"
#include "win32process/process.h"

namespace shellstart {

// The bytes of a shortcut whose target is the Windows file `target`.
inline std::string ShortcutTo(const std::u16string& target) {
  ShellLinkData link;
  link.target = target;
  link.linkFlags = kLinkHasLinkInfo;
  const std::vector<std::uint8_t> bytes = EncodeShellLink(link);
  return std::string(bytes.begin(), bytes.end());
}

// Starts a shortcut's `target` as the shell's "open" does (ShellExecuteW):
// a program (".exe", any case) by its quoted name, `arguments` after it, in
// the working folder `folder` (none where empty), as CreateProcessW with
// no program name starts it; any other target, and a web address
// whatever it names (win32::IsWebAddress), is opened as a document, by
// ShellExecuteW itself, which starts nothing. Unlike ShellExecuteW, it
// waits for the program's end, so that what the program did is there to
// look at. The image of the program started ("" where none was).
inline std::string StartAsTheShellStarts(const std::u16string& target, const std::u16string& arguments,
                                         const std::u16string& folder) {
  const bool program = !win32::IsWebAddress(target) && target.size() >= 4 &&
                       win32::EqualsNoCase(target.substr(target.size() - 4), u".exe");
  if (!program) {
    ShellExecuteW(nullptr, u"open", target.c_str(), arguments.empty() ? nullptr : arguments.c_str(),
                  folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL);
    return {};
  }
  std::u16string line = u"\"" + target + u"\"" + (arguments.empty() ? u"" : u" " + arguments);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &si, &pi))
    return {};
  char image[4096] = {};
  const std::string started = GetProcessImageFileNameA(pi.hProcess, image, sizeof image) ? image : "?";
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return started;
}

struct Started {
  std::string output;            // what START_RECORDS printed, a line for each start
  std::vector<std::string> ran;  // the marks the programs started left, one for each that ran
};

// Each entry below the host folder `folder` of the machine `root`, links
// followed as the shell follows them, started as the shell starts it by
// START_RECORDS as this process's account, each with its own folder of
// `marks` (made here) for the mark of the program it starts: a shortcut
// (".lnk", any case) by ShellExecuteW with its target, arguments and
// working folder, any other file by ShellExecuteW with its own Windows
// name (a program there is started, a document opened).
inline Started StartEntriesBelow(const std::filesystem::path& root, const std::filesystem::path& folder,
                                 const std::filesystem::path& marks) {
  namespace fs = std::filesystem;
  Started out;
  fs::create_directories(marks);
  std::string list;
  std::error_code ec;
  std::size_t n = 0;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::string ext = it->path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!fs::is_regular_file(it->path())) continue;
    ShellLinkData link;
    if (ext == ".lnk") {
      const std::string bytes = machinetest::ReadHostFile(it->path());
      if (!DecodeShellLink(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), link)) continue;
    } else {
      link.target = win32::HostToWindowsPath(it->path());
      if (link.target.empty()) continue;
    }
    const fs::path mark = marks / std::to_string(n);
    fs::create_directories(mark);
    fs::permissions(mark, fs::perms::all);
    list += std::to_string(n++) + "\tshell\t" + win32::Utf16ToUtf8(link.target) + "\t" +
            win32::Utf16ToUtf8(link.arguments) + "\t" + win32::Utf16ToUtf8(link.workingDir) + "\n";
  }
  if (list.empty()) return out;
  const fs::path file = marks / "starts";
  machinetest::WriteHostFile(file, list);
  out.output = vxtest::runCommand("env -u LD_PRELOAD VORNEX_MACHINE_ROOT='" + root.string() +
                                  "' SETUPWIZ_ANSWERS= timeout -k 5 120 '" + START_RECORDS + "' start '" +
                                  marks.string() + "' '" + file.string() + "'")
                   .out;
  for (std::size_t i = 0; i < n; ++i)
    if (const fs::path ran = marks / std::to_string(i) / "ran"; fs::exists(ran))
      out.ran.push_back(machinetest::ReadHostFile(ran));
  return out;
}

}  // namespace shellstart
