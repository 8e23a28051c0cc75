// The user's own program in the cases that check what a run or a record
// starts: the native program of tests/app/users_program.c (USERS_PROGRAM),
// never a script. A program started from a descriptor closed at its start
// (fexecve) cannot run a script at all, so a case whose user's program
// were one could not fail: a fault that started the user's file would end
// as "could not be started" and leave no mark either way. Started, the
// program appends a line (its arguments, the account it runs as) to "ran"
// in the folder "marks" of the machine root it is given (where
// VORNEX_TEST_USERS_MARK names no other folder).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "win32core/machine.h"

namespace vxtest {

// The mark the user's program leaves when a run on the machine `root`
// starts it: its folder made, open to every account (the program runs as
// the account that started it, root or the user's).
inline std::filesystem::path UsersProgramMark(const std::filesystem::path& root) {
  const std::filesystem::path marks = root / "marks";
  std::filesystem::create_directories(marks);
  std::filesystem::permissions(marks, std::filesystem::perms::all);
  return marks / "ran";
}

// A copy of the built file `built` that the user's account takes its own
// from, wherever the build tree lies (a tree below a folder other accounts
// cannot enter, root's home or a `mktemp -d` folder, is out of its reach):
// made by this process (root) on first use as `name` in a folder of the
// case's machine root that every account may enter (UsersFilesFolder),
// 0755, and given to no one: a case that looks for the user's bytes on the
// machine passes over that folder.
inline std::filesystem::path UsersFilesFolder() { return win32::GetMachineRoot() / "users-files"; }
inline std::filesystem::path UsersTakeFrom(const char* built, const char* name) {
  namespace fs = std::filesystem;
  const fs::path folder = UsersFilesFolder(), copy = folder / name;
  std::error_code ec;
  if (!fs::exists(copy, ec)) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
    fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms(0755));
  }
  return copy;
}

// The program's path as a shell word, the copy the user's account takes
// (UsersTakeFrom; the machine root's path holds no single quote).
inline std::string UsersProgramWord() { return "'" + UsersTakeFrom(USERS_PROGRAM, "program").string() + "'"; }

// The program's bytes, which a file the user's account put holds.
inline const std::string& UsersProgramBytes() {
  static const std::string bytes = [] {
    std::ifstream in(USERS_PROGRAM, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// A shell step that puts a copy of the file `word` (a shell word) at `at`
// (a shell word), made beside it and renamed over what is there: for the
// user's own account.
inline std::string PutUsersFile(const std::string& word, const std::string& at) {
  return "cp " + word + " " + at + ".mine && chmod 755 " + at + ".mine && mv -f " + at + ".mine " + at;
}

// A shell step that puts the user's program at `at` (a shell word), made
// beside it and renamed over what is there: for the user's own account.
inline std::string PutUsersProgram(const std::string& at) { return PutUsersFile(UsersProgramWord(), at); }

#ifdef USERS_LIBRARY
// The user's own library (tests/app/users_library.c, USERS_LIBRARY), which
// leaves the mark "loaded" beside the program's "ran" (UsersProgramMark)
// when it is loaded into any process on the machine `root`.
inline std::filesystem::path UsersLibraryMark(const std::filesystem::path& root) {
  return UsersProgramMark(root).parent_path() / "loaded";
}

// A shell step that puts the user's library at `at` (a shell word), as
// PutUsersProgram puts the program.
inline std::string PutUsersLibrary(const std::string& at) {
  return PutUsersFile("'" + UsersTakeFrom(USERS_LIBRARY, "library.so").string() + "'", at);
}
#endif

// A shell step that writes the user's program into the file at `at` (a
// shell word), which keeps its owner and mode: for a file the user's
// account may write but not replace.
inline std::string WriteUsersProgramInto(const std::string& at) { return "cat " + UsersProgramWord() + " > " + at; }

}  // namespace vxtest
