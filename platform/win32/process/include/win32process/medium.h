// The stand-in programs of an installation medium: one small program
// (medium_program/) installed under each name the medium uses. It journals
// its exact command line and can be told to end with a code or to hang.
// These helpers install it and read its journal for tests and demos.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace win32::medium {

// Copies the stand-in program to a Windows path of the machine, creating
// the folders; false when that fails, with errno telling why (a folder that
// cannot be made, a copy that fails; EINVAL for a name Windows refuses,
// ENOENT for a path on no drive), and then no copy cut short is left.
bool Install(std::u16string_view windowsPath);

struct Run {
  std::u16string program;      // the Windows path it was started as
  int show = 1;                // the window show state asked for
  std::u16string commandLine;  // exactly as given to CreateProcessW
};
// The runs of the machine's stand-in programs, oldest first.
std::vector<Run> ReadJournal();
void ClearJournal();

// What the program of that file name (any case) does: "exit N",
// "sleep MS", "hang", "signal N", "folder": write down the identity
// ("<device>:<inode>") of the folder it was started in (StartedIn) and
// end with 0, or "leave MS COMMAND": end with 0 at once, leaving a process
// of its own that runs COMMAND (sh -c) MS milliseconds after this program's
// end; an empty text restores the default (exit 0).
// The name "default" applies to every program without its own. Throws
// std::runtime_error, naming the file, when it cannot be kept.
void SetBehaviour(std::u16string_view fileName, std::string_view behaviour);

// The identities of the current folders of the runs told "folder", by
// Windows program path, oldest first.
std::vector<std::pair<std::u16string, std::string>> StartedIn();

// The stand-in program on the host.
std::filesystem::path ProgramPath();

// The same program built to keep what Windows keeps of a registration of
// the sample product's libraries (serverlibraries.h): the system folders'
// regsvr32.exe.
std::filesystem::path RegistrationHelperPath();

}  // namespace win32::medium
