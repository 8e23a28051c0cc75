// The stand-in for every program of an installation medium (packages,
// prerequisites, helpers, the host's main program). Installed under each
// name the medium uses, it
//   - appends one line to <machine root>/medium/journal.log:
//       <Windows program path> TAB <show state> TAB <exact command line> LF
//   - then behaves as <machine root>/medium/behaviour/<file name, lower
//     case> (else .../behaviour/default) says, one word and a number:
//       "exit N"   end with exit code N (any 32-bit value),
//       "sleep MS" wait MS milliseconds, then end with 0,
//       "hang"     never end (until terminated),
//       "signal N" send the signal N to each thread of the process that
//                  started it (a stop of the run at this program's start,
//                  taken before it sees this program end), then end
//                  with 0,
//       "folder"   append "<Windows program path> TAB <device>:<inode> LF"
//                  of its current folder to <machine root>/medium/
//                  folders.log, then end with 0 (which folder it was
//                  started in),
//       "leave MS COMMAND"
//                  start a process of its own and end with 0 at once; that
//                  process waits until this program has ended, then MS
//                  milliseconds, then runs COMMAND (the rest of the line,
//                  by /bin/sh -c, its input and output /dev/null) and
//                  ends as it ends: a program that
//                  leaves a process of its own running once it has ended,
//                  as a service or an updater it starts is left,
//     ending with 0 when there is no such file.
// Built as the registration helper (MEDIUM_KEEPS_REGISTRATIONS), which the
// machine's system folders hold as regsvr32.exe, it first keeps what Windows keeps of a
// registration of a library of the sample medium's product
// (win32process/serverlibraries.h): `regsvr32.exe <library> [-s]` writes
// the library's class key, its InprocServer32 default value the library's
// full Windows path (a relative name taken against its current folder),
// and `-u` removes that key; a library of another name keeps nothing, and
// neither does a run its behaviour ends with a code other than 0, as a
// failed registration keeps nothing. A key that cannot be written or
// removed ends it with 5, as Windows' helper ends where the library's own
// registration fails (112, ERROR_DISK_FULL, where the disk is full). The
// key is made with its value in one write of the hive, so a registration
// that fails leaves the registry as it was, and no reader finds the key
// without its value.
// The full exit code goes to <machine root>/kernel/exitcode/<pid>, since a
// host exit status keeps only 8 bits, followed by the program's start time
// so that a file left by an earlier process with this id is not taken for
// its code.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "host_start.h"
#include "own_record.h"
#if MEDIUM_KEEPS_REGISTRATIONS
#include "win32core/cstring.h"
#include "win32core/machine.h"
#include "win32core/registry.h"
#include "win32process/serverlibraries.h"
#endif

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ReadWords(const std::string& path, std::string& word, long long& number) {
  std::ifstream in(path);
  if (!in) return false;
  number = 0;
  in >> word >> number;
  return !word.empty();
}

// The behaviour file's words after its first two, up to the line's end.
std::string RestOfLine(const std::string& path) {
  std::ifstream in(path);
  std::string word, number, rest;
  in >> word >> number;
  std::getline(in, rest);
  const auto first = rest.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : rest.substr(first);
}

void WriteAll(int fd, const std::string& text) {
  [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());  // one write: lines never mix
}

// The exit code's file is written whole and made new: whatever entry is at
// its name (an earlier process's file, a link to another file) is removed
// first, never written through.
[[noreturn]] void Finish(const std::string& root, unsigned long long code) {
  const std::string file = root + "/kernel/exitcode/" + std::to_string(::getpid());
  ::unlink(file.c_str());
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, win32::detail::kOwnFileMode);
  if (fd >= 0) {
    win32::detail::KeepOwn(fd, win32::detail::kOwnFileMode, true);
    WriteAll(fd, std::to_string(code) + ' ' + std::to_string(win32::detail::HostStartTime("self")) + '\n');
    ::close(fd);
  }
  std::_Exit(static_cast<int>(code & 0xFF));
}

#if MEDIUM_KEEPS_REGISTRATIONS
// regsvr32.exe's work (its arguments, split by the Windows rules as its
// start split them): false where a key could not be written or removed,
// `full` set where that was for a full disk.
bool KeepRegistration(int argc, char** argv, bool& full) {
  bool unregister = false;
  std::u16string named;
  for (int i = 1; i < argc; ++i) {
    const std::u16string a = win32::Utf8ToUtf16(argv[i]);
    if (a.size() == 2 && (a[0] == u'-' || a[0] == u'/')) {
      if (a[1] == u'u' || a[1] == u'U') unregister = true;
      continue;
    }
    if (named.empty()) named = a;
  }
  if (named.empty()) return true;
  // The library's full name, a relative one against the current folder
  // (the folder this program was started in, whatever its name now).
  const bool relative = !(named.size() >= 2 && named[1] == u':') && !(!named.empty() && named[0] == u'\\');
  std::u16string path = named;
  if (relative) {
    std::error_code ec;
    const std::u16string here = win32::HostToWindowsPath(std::filesystem::current_path(ec));
    if (ec || here.empty()) return false;
    path = here + u"\\" + named;
  }
  path = win32::NormalizeWindowsPath(path);
  const win32::medium::ServerLibrary* library =
      win32::medium::ServerLibraryNamed(std::u16string_view(path).substr(path.find_last_of(u'\\') + 1));
  if (path.empty() || !library) return true;
  const std::u16string classKey = win32::medium::ClassKeyOf(*library);
  const auto failed = [&full] {
    full = full || errno == ENOSPC;
    return false;
  };
  errno = 0;
  if (unregister) {
    const LSTATUS removed = RegDeleteTreeW(HKEY_LOCAL_MACHINE, classKey.c_str());
    return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND || failed();
  }
  return RegSetKeyValueW(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(*library).c_str(), nullptr, REG_SZ,
                         path.c_str(), static_cast<DWORD>((path.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS ||
         failed();
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // A write past the host's limit of a file's size (the tests' full disk)
  // fails as a write to a full disk fails a Windows program, with an error
  // it reports, and does not end it: the stand-in starts every program
  // with every signal at its default.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::string root = Env("VORNEX_MACHINE_ROOT");
  const std::string program = Env("VORNEX_PROGRAM");
  if (root.empty() || program.empty()) return 2;  // not started as a program of a machine

  std::string line = program + "\t" + Env("VORNEX_SHOW_WINDOW") + "\t" + Env("VORNEX_COMMAND_LINE") + "\n";
  // A run the journal cannot keep is a run nobody can tell of: it fails.
  if (!win32::detail::MakeOwnFolders(root, "medium")) {
    std::fprintf(stderr, "medium program: %s/medium cannot be made: %s\n", root.c_str(), std::strerror(errno));
    Finish(root, 1);
  }
  const std::string journal = root + "/medium/journal.log";
  // A link at the journal's name is removed and the journal made new in its
  // place, never written through.
  const int fd = win32::detail::OpenOwnRecord(journal.c_str(), O_WRONLY | O_APPEND);
  if (fd >= 0) {
    WriteAll(fd, line);
    ::close(fd);
  }

  const auto slash = program.find_last_of("\\/");
  const std::string name = Lower(slash == std::string::npos ? program : program.substr(slash + 1));
  std::string word;
  long long number = 0;
  std::string behaviour = root + "/medium/behaviour/" + name;
  bool told = ReadWords(behaviour, word, number);
  if (!told) told = ReadWords(behaviour = root + "/medium/behaviour/default", word, number);
#if MEDIUM_KEEPS_REGISTRATIONS
  if (bool full = false; name == "regsvr32.exe" && !(told && word == "exit" && number != 0) &&
                         !KeepRegistration(argc, argv, full))
    Finish(root, full ? 112 : 5);
#else
  (void)argc;
  (void)argv;
#endif
  if (!told) Finish(root, 0);
  if (word == "exit") Finish(root, static_cast<unsigned long long>(number) & 0xFFFFFFFFull);
  if (word == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(number));
    Finish(root, 0);
  }
  if (word == "folder") {
    struct stat here {};
    const int log = ::stat(".", &here) == 0 ? win32::detail::OpenOwnRecord((root + "/medium/folders.log").c_str(),
                                                                            O_WRONLY | O_APPEND)
                                            : -1;
    if (log < 0) Finish(root, 1);
    WriteAll(log, program + "\t" + std::to_string(here.st_dev) + ":" + std::to_string(here.st_ino) + "\n");
    ::close(log);
    Finish(root, 0);
  }
  if (word == "signal") {
    // To each thread of the process that started it, not to the process
    // alone: a signal to the process is taken by one of its threads, at
    // once or a little later, but one to a thread is pending on it before
    // this program ends, so the thread that waits for this program takes
    // the signal before it sees the end.
    const pid_t parent = ::getppid();
    bool sent = false;
    if (DIR* tasks = ::opendir(("/proc/" + std::to_string(parent) + "/task").c_str())) {
      while (const dirent* task = ::readdir(tasks))
        if (task->d_name[0] != '.')
          sent |= ::syscall(SYS_tgkill, parent, std::atoi(task->d_name), static_cast<int>(number)) == 0;
      ::closedir(tasks);
    }
    if (!sent) ::kill(parent, static_cast<int>(number));
    Finish(root, 0);
  }
  if (word == "leave") {
    const std::string command = RestOfLine(behaviour);
    const pid_t self = ::getpid();
    const pid_t left = ::fork();
    if (left == 0) {
      // Nothing of its starter's output is held by it, as a service it
      // starts holds none.
      if (const int none = ::open("/dev/null", O_RDWR | O_CLOEXEC); none >= 0)
        for (int fd = 0; fd <= 2; ++fd) ::dup2(none, fd);
      // This program's end, seen through a descriptor of it taken while
      // it is still the parent (or already gone where none can be).
      const int program = static_cast<int>(::syscall(SYS_pidfd_open, self, 0));
      if (program >= 0 && ::getppid() == self) {
        pollfd ended{program, POLLIN, 0};
        while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(number));
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    Finish(root, left < 0 ? 1 : 0);
  }
  if (word == "hang") {
    for (;;) ::pause();
  }
  Finish(root, 0);
}
