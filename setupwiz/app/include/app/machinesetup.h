// What the Linux entry point prepares before the installer runs on a
// machine root.
#pragma once

#include <filesystem>
#include <string>

#include "win32core/cstring.h"

namespace setupwiz_host {

// Gives an elevated run (the host's administrator, effective user id 0)
// the environment of its own account, whatever its caller's says: HOME
// that account's home, the XDG base folders and the font library's own
// files (FONTCONFIG_FILE, FONTCONFIG_PATH, FONTCONFIG_SYSROOT) and TMPDIR
// unset, so their defaults. Otherwise the user's home (sudo keeps HOME where told)
// would give the font library the user's configuration and fonts, and
// have it write its cache as the administrator where that configuration
// says, and the default machine root would lie there. A run that is not
// elevated keeps its environment. Called first, before anything reads the
// environment; the programs the run starts inherit it.
void TakeOwnAccountsEnvironment();

// The host path of the running program. Empty, with the reason in
// `problem`, when the host cannot give it (a medium nested so deep that the
// path is longer than the host allows a path): without it the medium's
// folder is not known, and cannot be put in a drive.
std::filesystem::path RunningProgramPath(std::string* problem);

// The Windows path of the running program. A program outside the machine's
// drives is on an installation medium that is not inserted yet: its folder
// becomes the first free drive from D: on (kept in the machine profile, as
// a disc stays in its drive), and the path is taken from there. Empty, with
// the reason in `problem`, when the machine root is relative or cannot be
// laid out, when the folder cannot be written into the profile as it is, or
// when no drive is free.
std::u16string ProgramWindowsPath(const std::filesystem::path& hostProgram, std::string* problem = nullptr);

// The Windows programs and libraries the installer starts or loads from the
// system folder (msi.dll, msiexec.exe, regsvr32.exe), put there when the
// machine has none of its own, or a copy of ours cut short. Each copy is
// there whole or not at all; the reason when one cannot be made, else
// empty. Done under the machine root's lock, whose taking removes the
// temporary files of runs that were killed.
std::string ProvideSystemPrograms();

// The Windows command line: the program path in quotes, then the arguments
// separated by blanks, as given.
std::u16string BuildCommandLine(const std::u16string& program, int argc, char** argv);

}  // namespace setupwiz_host
