#include "win32process/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <set>
#include <thread>

#include "host_start.h"
#include "jobs_internal.h"
#include "machine_processes.h"
#include "mutex.h"
#include "locking/guarded.h"
#include "own_record.h"
#include "win32core/carried.h"
#include "win32core/codepage.h"
#include "win32core/faults.h"
#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32core/module.h"
#include "win32core/signals.h"
#include "win32core/threadslot.h"
#include "win32core/wholefile.h"
#include "win32process/job.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kEnvProgram = "VORNEX_PROGRAM";
constexpr const char* kEnvCommandLine = "VORNEX_COMMAND_LINE";
constexpr const char* kEnvShowWindow = "VORNEX_SHOW_WINDOW";

std::string CanonicalRoot() {
  std::error_code ec;
  const fs::path root = win32::GetMachineRoot();
  const fs::path c = fs::weakly_canonical(root, ec);
  return (ec ? root : c).string();
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// ------------------------------------------------------------------ state

// One process of the machine, shared by every handle that names it.
struct ProcessState {
  pid_t pid = 0;
  unsigned long long startTime = 0;  // tells this process from a later one with its id
  bool child = false;                // started here: reaped here
  bool self = false;
  // For a process not started here: a descriptor of the process itself,
  // taken when it was opened, so that what is done to it never reaches
  // another process given its id once it has ended; -1 where there is none.
  int pidfd = -1;
  // Whether this process wrote a start record for it, a child: what is
  // removed once it is seen ended.
  bool recorded = false;
  // How the process ended, as far as is known yet.
  struct Outcome {
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    bool terminated = false;
    DWORD terminateCode = 0;
  };
  locking::Guarded<Outcome> outcome;
  ~ProcessState();
};

locking::Guarded<std::map<pid_t, std::weak_ptr<ProcessState>>> g_processes;

// The children this process started and has not seen reaped, for the jobs,
// which reap only a child that a program left behind; and the lock every
// start holds until its child is in that set. Never destroyed: a reaper
// thread of a child nobody waits for may note its reaping as the process
// ends.
std::mutex g_startsMutex;
locking::Guarded<std::set<pid_t>>& StartedChildren() {
  static auto* const children = new locking::Guarded<std::set<pid_t>>();
  return *children;
}

void SeenReaped(pid_t pid) { StartedChildren().lock()->erase(pid); }

struct ProcessObject : win32::KernelObject {
  std::shared_ptr<ProcessState> state;
};
struct ThreadObject : win32::KernelObject {
  std::shared_ptr<ProcessState> state;
};

fs::path ExitCodeFile(pid_t pid) { return win32::GetMachineRoot() / "kernel" / "exitcode" / std::to_string(pid); }

// The record of a process this stand-in started: kernel/started/<pid>,
// "<start time> TAB <Windows program path> LF", written by its starter in
// the stand-in's own folder, which no other account can write in. Only
// the processes it names are the machine's: an environment that names the
// machine root and a program is anyone's to give.
constexpr const char* kStartedFolder = "kernel/started";

struct StartRecord {
  unsigned long long startTime = 0;  // 0: no record
  std::u16string program;
};

StartRecord ReadStartRecord(pid_t pid) {
  StartRecord record;
  const fs::path folder = win32::GetMachineRoot() / kStartedFolder;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return record;
  std::string text;
  // A Windows path is a few hundred bytes at most.
  const bool read = win32::ReadEntryFileIn(dir, std::to_string(pid), text, 4096);
  ::close(dir);
  const auto tab = text.find('\t');
  if (!read || tab == std::string::npos || text.empty() || text.back() != '\n') return record;
  record.startTime = std::strtoull(text.substr(0, tab).c_str(), nullptr, 10);
  record.program = win32::Utf8ToUtf16(text.substr(tab + 1, text.size() - tab - 2));
  return record;
}

// Writes the record of the process `pid` just started, made new (a record
// left by an earlier process with this id goes first, never written
// through).
void WriteStartRecord(ProcessState& s, const std::u16string& program) {
  const pid_t pid = s.pid;
  const std::string root = win32::GetMachineRoot().string();
  if (!win32::detail::MakeOwnFolders(root, kStartedFolder)) return;
  const int dir = ::open((root + "/" + kStartedFolder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  const std::string name = std::to_string(pid);
  ::unlinkat(dir, name.c_str(), 0);
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          win32::detail::kOwnFileMode);
  if (fd >= 0) {
    win32::detail::KeepOwn(fd, win32::detail::kOwnFileMode, true);
    const std::string line = std::to_string(s.startTime) + '\t' + win32::Utf16ToUtf8(program) + '\n';
    [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());  // one write
    s.recorded = true;
    ::close(fd);
  }
  ::close(dir);
}

// Removes the start record at the name `pid` of the record folder `dir`
// (a descriptor that may only name it) while it is the record of the
// process with that id that started at `startTime`: one written since for
// a later process with the id names another start time (its file may well
// be another file of the same identity, the freed inode of the record it
// replaced). Touches nothing of this process's state, so a thread may call
// it as the process ends.
void RemoveStartRecordIn(int dir, pid_t pid, unsigned long long startTime) {
  const std::string name = std::to_string(pid);
  std::string text;
  if (win32::ReadEntryFileIn(dir, name, text, 4096) && text.find('\t') != std::string::npos &&
      std::strtoull(text.substr(0, text.find('\t')).c_str(), nullptr, 10) == startTime)
    ::unlinkat(dir, name.c_str(), 0);
}

// The same, in the record folder of the root `root`.
void RemoveStartRecordMade(const std::string& root, pid_t pid, unsigned long long startTime) {
  const int dir = ::open((root + "/" + kStartedFolder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  RemoveStartRecordIn(dir, pid, startTime);
  ::close(dir);
}

ProcessState::~ProcessState() {
  // A child nobody waits for any more is reaped by a thread of its own as
  // it ends, and its record goes with it: the record folder is held from
  // here by a descriptor that only names it, so that the thread is given
  // numbers and that descriptor alone.
  int folder = -1;
  try {
    if (pidfd >= 0) ::close(pidfd);
    if (!child || outcome.lock()->ended) return;
    if (recorded)
      folder = ::open((win32::GetMachineRoot() / kStartedFolder).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::thread([p = pid, folder, start = startTime] {
      while (::waitpid(p, nullptr, 0) < 0 && errno == EINTR) {
      }
      SeenReaped(p);
      // The process may be ending: nothing of it is told. A record that
      // stays names its start time, and a later start with its id
      // replaces it.
      try {
        if (folder >= 0) RemoveStartRecordIn(folder, p, start);
      } catch (...) {
      }
      if (folder >= 0) ::close(folder);
    }).detach();
  } catch (const std::system_error&) {
    // The system gives no thread for that (or refuses the lock): the
    // child is left as it is, and once ended waits as a zombie until this
    // process ends and the system reaps it.
    if (folder >= 0) ::close(folder);
  } catch (...) {
    // Another exception (no memory for the thread) cannot leave a
    // destructor: the child is left so, and the exception goes to the
    // program's guard.
    if (folder >= 0) ::close(folder);
    win32::CarryException(std::current_exception());
  }
}

// The 32-bit code the program left, else the host status.
DWORD TakeExitCode(const ProcessState& s, const ProcessState::Outcome& o, int hostStatus, bool haveStatus) {
  if (o.terminated) return o.terminateCode;
  std::error_code ec;
  const fs::path f = ExitCodeFile(s.pid);
  // Only the file itself is read: a link at its name (to a file elsewhere)
  // holds no exit code of the machine's, and is removed as a file left by
  // an earlier process is.
  // The code and the start time are a few words: no more than 256 bytes
  // are read.
  std::string text;
  // Only for a process the stand-in started: a child of this one, or one
  // its starter's record still names.
  if (!s.child && ReadStartRecord(s.pid).startTime != s.startTime) return 0;
  if (const int fd = ::open(f.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
    win32::detail::ReadWhole(fd, text, 256);  // a read that fails leaves what came before it
    ::close(fd);
  }
  std::istringstream in(text);
  unsigned long long v = 0, start = 0;
  const bool own = static_cast<bool>(in >> v >> start) && start == s.startTime;
  // A child's id is its own until it is reaped: the file is its own, or
  // left by an earlier process with the id. Another process's id may be a
  // later process's by now, whose file is not taken away.
  if (own || s.child) fs::remove(f, ec);
  if (s.child && s.recorded) RemoveStartRecordMade(win32::GetMachineRoot().string(), s.pid, s.startTime);
  if (own) return static_cast<DWORD>(v);
  if (haveStatus) {
    if (WIFEXITED(hostStatus)) return static_cast<DWORD>(WEXITSTATUS(hostStatus));
    if (WIFSIGNALED(hostStatus)) return 0xC000013Au;  // ended from outside
  }
  return 0;
}

// Host state letter of a process ('Z' zombie), or 0 when it is gone.
char HostState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return 0;
  return line[close + 2];
}

// True once the process has ended (and was reaped when it was a child).
bool Poll(ProcessState& s) {
  const auto o = s.outcome.lock();
  if (o->ended) return true;
  if (s.self) return false;
  if (s.child) {
    int st = 0;
    const pid_t r = ::waitpid(s.pid, &st, WNOHANG);
    if (r == s.pid) {
      SeenReaped(s.pid);
      o->exitCode = TakeExitCode(s, *o, st, true);
      o->ended = true;
    } else if (r < 0 && errno == ECHILD) {
      SeenReaped(s.pid);
      o->exitCode = TakeExitCode(s, *o, 0, false);
      o->ended = true;
    }
    return o->ended;
  }
  pollfd held{s.pidfd, POLLIN, 0};
  const char st = s.pidfd >= 0 ? (::poll(&held, 1, 0) > 0 ? 'X' : 'R') : HostState(s.pid);
  if (st == 0 || st == 'Z' || st == 'X') {
    o->exitCode = TakeExitCode(s, *o, 0, false);
    o->ended = true;
  }
  return o->ended;
}

std::shared_ptr<ProcessState> StateOf(HANDLE h) {
  if (h == GetCurrentProcess()) {
    const auto processes = g_processes.lock();
    auto& w = (*processes)[::getpid()];
    auto s = w.lock();
    if (!s) {
      s = std::make_shared<ProcessState>();
      s->pid = ::getpid();
      s->self = true;
      w = s;
    }
    return s;
  }
  auto obj = win32::LookupHandle(h);
  if (auto p = std::dynamic_pointer_cast<ProcessObject>(obj)) return p->state;
  if (auto t = std::dynamic_pointer_cast<ThreadObject>(obj)) return t->state;
  return nullptr;
}

// ------------------------------------------------------------ machine procs

pid_t HostParent(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  char state;
  long ppid = 0;
  rest >> state >> ppid;
  return static_cast<pid_t>(ppid);
}

}  // namespace

namespace win32::detail {

std::u16string OwnProgramPath() {
  WCHAR buf[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return buf;
}

// The live processes of this machine, other than this one: those the
// stand-in's records name, each while it is the process recorded.
std::vector<MachineProcess> MachineProcesses(int* error) {
  std::vector<MachineProcess> out;
  if (error) *error = 0;
  DIR* d = ::opendir((win32::GetMachineRoot() / kStartedFolder).c_str());
  if (!d) return out;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      if (error) *error = errno;
      break;
    }
    char* end = nullptr;
    const long v = std::strtol(e->d_name, &end, 10);
    if (!*e->d_name || *end || v <= 0 || v == ::getpid()) continue;
    const pid_t pid = static_cast<pid_t>(v);
    struct stat found {};
    const bool there = ::fstatat(::dirfd(d), e->d_name, &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(found.st_mode);
    const StartRecord record = ReadStartRecord(pid);
    const char st = HostState(pid);
    // A record whose process is gone, or whose id is another process's
    // by now, names a process seen ended: it goes, while it is the record
    // looked at (one a start writes since for a later process with the id
    // names that process's start time). One still to be reaped stays for
    // its waiter.
    if (there && record.startTime != 0 &&
        (st == 0 || (st != 'Z' && st != 'X' && record.startTime != win32::detail::HostStartTime(std::to_string(pid)))))
      RemoveStartRecordMade(win32::GetMachineRoot().string(), pid, record.startTime);
    if (st == 0 || st == 'Z' || st == 'X') continue;
    if (record.startTime == 0 || record.startTime != win32::detail::HostStartTime(std::to_string(pid))) continue;
    out.push_back({pid, HostParent(pid), record.program});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const MachineProcess& a, const MachineProcess& b) { return a.pid < b.pid; });
  return out;
}

std::u16string FileNamePart(std::u16string_view path) {
  const auto s = path.find_last_of(u"\\/");
  return std::u16string(s == std::u16string_view::npos ? path : path.substr(s + 1));
}

// The Windows program path of a process of the machine (or this one).
std::u16string ProgramOf(pid_t pid) {
  if (pid == ::getpid()) return OwnProgramPath();
  const StartRecord record = ReadStartRecord(pid);
  if (record.startTime == 0 || record.startTime != win32::detail::HostStartTime(std::to_string(pid))) return {};
  return record.program;
}

}  // namespace win32::detail

namespace {

using win32::detail::FileNamePart;
using win32::detail::ProgramOf;

// ---------------------------------------------------------- program lookup

bool IsFile(const std::u16string& windowsPath, fs::path& host) {
  std::error_code ec;
  return win32::MapPath(windowsPath, host) && fs::is_regular_file(win32::ReachedPath(host).Path(), ec);
}

// Whether the file at `path` starts as a script does ("#!").
bool IsScript(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  char head[2] = {};
  const bool script = fd >= 0 && ::read(fd, head, sizeof head) == 2 && head[0] == '#' && head[1] == '!';
  if (fd >= 0) ::close(fd);
  return script;
}

bool HasExtension(std::u16string_view path) {
  const std::u16string name = FileNamePart(path);
  return name.find(u'.') != std::u16string::npos;
}

// Finds the program of a command line (no application name given).
bool ResolveProgram(std::u16string_view cmd, std::u16string& windowsPath, fs::path& host) {
  // A leading blank makes the program name empty: no program is looked for.
  if (cmd.empty() || IsBlank(cmd[0])) return false;
  std::vector<std::u16string> candidates;
  if (cmd[0] == u'"') {
    const auto close = cmd.find(u'"', 1);
    candidates.emplace_back(cmd.substr(1, (close == std::u16string_view::npos ? cmd.size() : close) - 1));
  } else {
    // "C:\Program Files\a b.exe" unquoted: "C:\Program.exe", then
    // "C:\Program Files\a.exe", then the whole.
    for (std::size_t j = 1; j <= cmd.size(); ++j)
      if (j == cmd.size() || IsBlank(cmd[j])) candidates.emplace_back(cmd.substr(0, j));
  }
  for (const std::u16string& c : candidates) {
    std::vector<std::u16string> names{c};
    if (!HasExtension(c)) names.insert(names.begin(), c + u".exe");
    for (const std::u16string& n : names) {
      std::vector<std::u16string> tries{n};
      if (n.find_first_of(u"\\/:") == std::u16string::npos) {
        WCHAR sys[MAX_PATH] = {}, win[MAX_PATH] = {};
        GetSystemDirectoryW(sys, MAX_PATH);
        GetWindowsDirectoryW(win, MAX_PATH);
        tries.push_back(std::u16string(sys) + u"\\" + n);
        tries.push_back(std::u16string(win) + u"\\" + n);
      }
      for (const std::u16string& t : tries) {
        if (IsFile(t, host)) {
          windowsPath = win32::NormalizeWindowsPath(t);
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

// ------------------------------------------------------------- splitting

std::vector<std::u16string> win32::SplitCommandLine(std::u16string_view cmd) {
  std::vector<std::u16string> args;
  std::size_t i = 0;
  // The program name: up to the closing quote, or the first blank (empty
  // when the line starts with one).
  if (cmd.empty()) return args;
  std::u16string first;
  if (cmd[i] == u'"') {
    ++i;
    while (i < cmd.size() && cmd[i] != u'"') first += cmd[i++];
    if (i < cmd.size()) ++i;
  } else {
    while (i < cmd.size() && !IsBlank(cmd[i])) first += cmd[i++];
  }
  args.push_back(first);
  for (;;) {
    while (i < cmd.size() && IsBlank(cmd[i])) ++i;
    if (i >= cmd.size()) break;
    std::u16string arg;
    bool quoted = false;
    while (i < cmd.size()) {
      const char16_t c = cmd[i];
      if (c == u'\\') {
        std::size_t n = 0;
        while (i < cmd.size() && cmd[i] == u'\\') ++n, ++i;
        if (i < cmd.size() && cmd[i] == u'"') {
          arg.append(n / 2, u'\\');
          if (n % 2) {
            arg += u'"';
            ++i;
          }
        } else {
          arg.append(n, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        if (quoted && i + 1 < cmd.size() && cmd[i + 1] == u'"') {
          arg += u'"';  // "" inside quotes is a literal quote
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (IsBlank(c) && !quoted) break;
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

// ------------------------------------------------------------- processes

namespace {

// What a start of a program of the machine is made of.
struct Launch {
  std::u16string program;  // its Windows path
  fs::path host;           // started by path (`reached`, where set, the path the start reaches it by), or
  fs::path reached;
  int programFd = -1;      // from this descriptor when set
  int folderFd = -1;       // the current folder by descriptor, else `dir`
  int keepFd = -1;         // a descriptor kept open in the program
  int countFd = -1;        // the write faults' count file, kept open in it
  int countAt = -1;        // at this number
  std::u16string cmd;      // the exact command line
  fs::path dir;            // empty: this process's
  int show = SW_SHOWNORMAL;
  std::shared_ptr<win32::detail::JobState> job;  // the job it joins as it starts, if any
};

// Marks every descriptor from 3 on close-on-exec but those of `keep` (any
// may be -1): a program started gets nothing of its caller's but the
// standard three, as a Windows program started without inherited handles
// does. 0, or the errno. Async-signal-safe.
int NoneInheritedBut(int a, int b, int c) {
  int keep[3] = {a, b, c};
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (keep[j] < keep[i]) std::swap(keep[i], keep[j]);
  unsigned from = 3;
  for (const int k : keep) {
    if (k < static_cast<int>(from)) continue;
    if (k > static_cast<int>(from) && ::close_range(from, static_cast<unsigned>(k) - 1, CLOSE_RANGE_CLOEXEC) != 0)
      return errno;
    from = static_cast<unsigned>(k) + 1;
  }
  return ::close_range(from, ~0U, CLOSE_RANGE_CLOEXEC) != 0 ? errno : 0;
}

// The write end of the report pipe of the child this thread is making, for
// EndedBeforeStart: the child runs on its caller's thread, whose storage it
// reads (never through a lookup that could allocate: initial-exec).
thread_local int t_childReport __attribute__((tls_model("initial-exec"))) = -1;

// What the child reports where it ends before its program starts: the
// errno of the step that failed, or the signal that reached it, negated.
// A signal whose default ends a process is caught in the child until the
// program replaces it (the exec puts a caught signal back to its default),
// so that a child ended by one is told from a program that started and
// ended: the start failed. Only SIGKILL, which nothing catches, ends a
// child unseen (the caller takes it for a program killed at its start).
[[noreturn]] void EndedBeforeStart(int sig) {
  const int report = -sig;
  while (::write(t_childReport, &report, sizeof report) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// The child's part of a start: it shares its caller's memory until the
// program replaces it, so it makes only system calls and writes nothing
// but its own stack and errno. The program gets every signal at its
// default and none blocked, whatever its caller ignores, catches or
// blocks, and umask 022 whatever its caller's (a caller's 077 would close
// every file a package makes to the user's account), as a Windows program
// has no such state to inherit: its files get their modes from their
// folder. The dispositions are set while every signal is still blocked
// (as the caller made the child), so that no handler of the caller's ever
// runs in it, and the mask is emptied last, right before the exec.
//
// Through the C library's sigaction and sigprocmask: they are thin
// wrappers of the calls, which write only their own stack (the C
// library's own posix_spawn uses them so in a child that shares its
// caller's memory), and they spell the kernel's layout of the structures
// for whichever architecture is built. The library refuses its own two
// signals, which a caller may have caught or ignored (an ignore would
// outlive the exec): those are given the action the library spelt for
// TERM, by the system's own call.
[[noreturn]] __attribute__((noinline)) void ExecInChild(const Launch& l, char* const argv[], char* const envp[],
                                                         int report) {
  struct sigaction action {};
  ::sigfillset(&action.sa_mask);
  for (int sig = 1; sig < _NSIG; ++sig) {
    action.sa_handler = win32::signals::EndsByDefault(sig) ? EndedBeforeStart : SIG_DFL;
    (void)::sigaction(sig, &action, nullptr);
  }
  win32::signals::SystemAction ended;
  if (win32::signals::ReadSystemAction(SIGTERM, ended))
    for (int sig = 1; sig < _NSIG; ++sig)
      if (win32::signals::KeptByTheCLibrary(sig)) (void)win32::signals::SetSystemAction(sig, ended);
  ::umask(022);
  int error = 0;
  if (l.folderFd >= 0 ? ::fchdir(l.folderFd) != 0 : !l.dir.empty() && ::chdir(l.dir.c_str()) != 0) error = errno;
  // The write faults' count at the number the program is told, with no
  // close-on-exec: a dup2 to another number clears it, one to its own
  // number does not.
  if (!error && l.countFd >= 0 && l.countAt != l.countFd && ::dup2(l.countFd, l.countAt) != l.countAt) error = errno;
  if (!error && l.countFd >= 0 && l.countAt == l.countFd && ::fcntl(l.countFd, F_SETFD, 0) != 0) error = errno;
  if (!error) error = NoneInheritedBut(l.programFd, l.keepFd, l.countFd >= 0 ? l.countAt : -1);
  if (!error && l.keepFd >= 0 && ::fcntl(l.keepFd, F_SETFD, 0) != 0) error = errno;
  sigset_t none;
  ::sigemptyset(&none);
  if (!error && ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) error = errno;
  if (!error) {
    if (l.programFd >= 0) ::fexecve(l.programFd, argv, envp);
    else ::execve((l.reached.empty() ? l.host : l.reached).c_str(), argv, envp);
    error = errno;
  }
  while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Starts the program of `l` (its descriptor, else its host path) in a child
// of this process; 0, the errno the child could not start it with, or,
// negated, the signal that ended the child before the program started;
// where no child could be made (the system gives no process, or no pipe
// for its report), that errno, with `noChild` set.
// The child is made as posix_spawn makes one, sharing this process's
// memory until the program starts (a copy of a large process, and its
// undoing at the program's start, would cost more than the program's
// start itself), with every signal blocked in the calling thread
// meanwhile, the C library's own too (by the system's own call: the
// library's leaves them out), so that no handler of this process's runs
// in the child. Every start goes through it, so that each program starts
// with the same signal state and every end before the start is seen.
int StartChild(const Launch& l, char* const argv[], char* const envp[], pid_t& pid, bool& noChild) {
  noChild = true;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  // Not at the number the count file is handed at, which the child's dup2
  // would take from it.
  if (l.countFd >= 0 && report[1] == l.countAt) {
    const int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, l.countAt + 1);
    const int error = errno;
    ::close(report[1]);
    if (moved < 0) {
      ::close(report[0]);
      return error;
    }
    report[1] = moved;
  }
  std::uint64_t mask = 0;
  t_childReport = report[1];
  const bool blocked = win32::signals::SetSystemMask(win32::signals::kEverySignal, &mask);
  const pid_t child = ::vfork();
  if (child == 0) ExecInChild(l, argv, envp, report[1]);
  const int made = child < 0 ? errno : 0;
  if (blocked) (void)win32::signals::SetSystemMask(mask);
  ::close(report[1]);
  t_childReport = -1;
  if (child < 0) {
    ::close(report[0]);
    return made;
  }
  noChild = false;
  pid = child;
  int error = 0;
  ssize_t n;
  while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return error ? error : ENOEXEC;
  }
  return 0;
}

win32::ThreadSlot<std::u16string> t_startProblem;  // win32::LastStartProblem

// The one body of every start: the argv by the Windows rules, the
// machine's environment, the process's bookkeeping.
BOOL StartProcess(Launch l, LPPROCESS_INFORMATION lpProcessInformation) {
  // The write faults' count goes on in the program through the descriptor
  // it is handed, never through a name: at its own number where the
  // program is started from a descriptor, else as descriptor 3.
  const int counted = win32::faults::CountFileFd();
  constexpr int kHandedCount = 3;
  l.countFd = counted;
  l.countAt = l.programFd >= 0 ? counted : kHandedCount;
  // argv: the host program, then the arguments by the Windows rules.
  std::vector<std::string> argv{l.programFd >= 0 ? win32::Utf16ToUtf8(FileNamePart(l.program)) : l.host.string()};
  const auto split = win32::SplitCommandLine(l.cmd);
  for (std::size_t k = 1; k < split.size(); ++k) argv.push_back(win32::Utf16ToUtf8(split[k]));
  std::vector<char*> argvp;
  for (auto& a : argv) argvp.push_back(a.data());
  argvp.push_back(nullptr);

  std::vector<std::string> env;
  const auto ours = [](const char* item) {
    for (const char* k :
         {win32::kMachineRootEnv, kEnvProgram, kEnvCommandLine, kEnvShowWindow, win32::faults::kMadeEnv}) {
      const std::size_t n = std::strlen(k);
      if (std::strncmp(item, k, n) == 0 && item[n] == '=') return true;
    }
    return false;
  };
  for (char** e = environ; e && *e; ++e)
    if (!ours(*e)) env.emplace_back(*e);
  env.push_back(std::string(win32::kMachineRootEnv) + "=" + CanonicalRoot());
  env.push_back(std::string(kEnvProgram) + "=" + win32::Utf16ToUtf8(l.program));
  env.push_back(std::string(kEnvCommandLine) + "=" + win32::Utf16ToUtf8(l.cmd));
  env.push_back(std::string(kEnvShowWindow) + "=" + std::to_string(l.show));
  if (counted >= 0)
    env.push_back(std::string(win32::faults::kMadeEnv) + "=" +
                  win32::faults::HandedCount(l.programFd >= 0 ? counted : kHandedCount));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Without the folder of the exit codes the child could not leave its
  // full exit code, and the program would be told a wrong one: no start.
  if (!win32::detail::MakeOwnFolders(win32::GetMachineRoot().string(), "kernel/exitcode")) {
    const int error = errno;
    *t_startProblem = win32::Utf8ToUtf16((win32::GetMachineRoot() / "kernel" / "exitcode").string() +
                                        " cannot be made (" + std::strerror(error) + ")");
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  pid_t pid = 0;
  // Until the child is known as this process's own, no job takes it for
  // one a program left behind.
  const auto starts = win32::detail::HoldStarts();
  if (l.job) win32::detail::BeforeAStartInAJob();
  bool noChild = false;
  const int rc = StartChild(l, argvp.data(), envp.data(), pid, noChild);
  if (rc == 0) {
    StartedChildren().lock()->insert(pid);
    if (l.job) win32::detail::JoinJobAtStart(l.job, pid, win32::detail::HostStartTime(std::to_string(pid)));
  }
  if (rc != 0 && noChild) {
    // The system made no process for it (a limit of processes reached, no
    // memory for one): the start's cause, said with the program's name.
    *t_startProblem = u"no process could be made for it (" + win32::Utf8ToUtf16(std::strerror(rc)) + u")";
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (rc != 0) {
    // A child ended by a signal before its program started is no process
    // of the program's: the start failed.
    SetLastError(rc < 0             ? ERROR_PROCESS_ABORTED
                 : rc == ENOEXEC    ? ERROR_BAD_EXE_FORMAT
                 : rc == EACCES     ? ERROR_ACCESS_DENIED
                                    : ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  auto state = std::make_shared<ProcessState>();
  state->pid = pid;
  state->child = true;
  // Read before anyone waits for the child, so it cannot have been reaped.
  state->startTime = win32::detail::HostStartTime(std::to_string(pid));
  WriteStartRecord(*state, l.program);
  (*g_processes.lock())[pid] = state;
  auto po = std::make_shared<ProcessObject>();
  po->state = state;
  auto to = std::make_shared<ThreadObject>();
  to->state = state;
  lpProcessInformation->hProcess = win32::RegisterHandle(po);
  lpProcessInformation->hThread = win32::RegisterHandle(to);
  lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
  lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}

// Whether a start's arguments are ones Windows would take: the program to
// start and the PROCESS_INFORMATION to fill are given
// (`programAndResultGiven`), and the command line `cmd` is no longer than
// Windows allows; else the last error says why.
bool StartArgumentsValid(bool programAndResultGiven, const std::u16string& cmd) {
  if (!programAndResultGiven) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (cmd.size() > win32::kMaxCommandLine) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

int ShowOf(const STARTUPINFOW* si) {
  return si && (si->dwFlags & STARTF_USESHOWWINDOW) ? si->wShowWindow : SW_SHOWNORMAL;
}

}  // namespace

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*,
                    BOOL, DWORD dwCreationFlags, LPVOID, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation) {
  win32::detail::ForgetStartProblem();
  const std::u16string cmd = lpCommandLine ? std::u16string(lpCommandLine) : std::u16string();
  const bool programAndResultGiven = (lpApplicationName || !cmd.empty()) && lpProcessInformation;
  if (!StartArgumentsValid(programAndResultGiven, cmd)) return FALSE;
  Launch l;
  if (lpApplicationName) {
    if (!IsFile(lpApplicationName, l.host)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    l.program = win32::NormalizeWindowsPath(lpApplicationName);
  } else if (!ResolveProgram(cmd, l.program, l.host)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  l.cmd = cmd.empty() ? u"\"" + l.program + u"\"" : cmd;
  l.show = ShowOf(lpStartupInfo);
  if ((dwCreationFlags & EXTENDED_STARTUPINFO_PRESENT) && lpStartupInfo &&
      !win32::detail::JobOfAttributes(reinterpret_cast<STARTUPINFOEXW*>(lpStartupInfo)->lpAttributeList, l.job))
    return FALSE;
  // The program and its current folder reached through the folders their
  // drives are held by, for as long as the start takes. A script is read
  // again by its interpreter, by the name it is started by, once the
  // start's descriptors are gone: it is started by its own name, and only
  // while its drive's name still leads to the folder held.
  const win32::ReachedPath program(l.host);
  if (!IsScript(program.Path())) {
    l.reached = program.Path();
  } else if (const int drive = win32::OpenDriveFolder(l.program[0]); drive < 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  } else {
    ::close(drive);
  }
  win32::ReachedPath folder;
  fs::path named;

  // Current folder: the one given, else this process's.
  if (lpCurrentDirectory) {
    std::error_code ec;
    if (!win32::MapPath(lpCurrentDirectory, named) || (folder.Reach(named), !fs::is_directory(folder.Path(), ec))) {
      SetLastError(ERROR_PATH_NOT_FOUND);  // Windows: ERROR_DIRECTORY
      return FALSE;
    }
    l.dir = folder.Path();
  } else {
    WCHAR cur[MAX_PATH] = {};
    std::error_code ec;
    if (GetCurrentDirectoryW(MAX_PATH, cur) && win32::MapPath(cur, named) &&
        (folder.Reach(named), fs::is_directory(folder.Path(), ec)))
      l.dir = folder.Path();
  }
  return StartProcess(l, lpProcessInformation);
}

BOOL win32::CreateProcessFromFile(int programFd, std::u16string_view program, LPWSTR lpCommandLine, int folderFd,
                                  int keepFd, LPSTARTUPINFOW lpStartupInfo,
                                  LPPROCESS_INFORMATION lpProcessInformation) {
  win32::detail::ForgetStartProblem();
  const std::u16string cmd = lpCommandLine ? std::u16string(lpCommandLine) : std::u16string();
  const bool programAndResultGiven = programFd >= 0 && !program.empty() && lpProcessInformation;
  if (!StartArgumentsValid(programAndResultGiven, cmd)) return FALSE;
  Launch l;
  l.program = win32::NormalizeWindowsPath(program);
  l.programFd = programFd;
  l.folderFd = folderFd;
  l.keepFd = keepFd;
  l.cmd = cmd.empty() ? u"\"" + l.program + u"\"" : cmd;
  l.show = ShowOf(lpStartupInfo);
  if (lpStartupInfo && lpStartupInfo->cb == sizeof(STARTUPINFOEXW) &&
      !win32::detail::JobOfAttributes(reinterpret_cast<STARTUPINFOEXW*>(lpStartupInfo)->lpAttributeList, l.job))
    return FALSE;
  return StartProcess(l, lpProcessInformation);
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  if (win32::detail::IsMutex(hHandle)) return WAIT_OBJECT_0;
  auto s = StateOf(hHandle);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  const auto start = std::chrono::steady_clock::now();
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (Poll(*s)) return WAIT_OBJECT_0;
    if (dwMilliseconds != INFINITE &&
        std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(dwMilliseconds))
      return WAIT_TIMEOUT;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(10)) pause *= 2;
  }
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  auto s = StateOf(hProcess);
  if (!s || !lpExitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Poll(*s);
  const auto o = s->outcome.lock();
  *lpExitCode = o->ended ? o->exitCode : STILL_ACTIVE;
  return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  auto s = StateOf(hProcess);
  if (!s || s->self) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (Poll(*s)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const auto o = s->outcome.lock();
  // A child is reaped only under this lock, so until then its id is its
  // own; any other process is reached only through the descriptor that
  // holds it, never by an id that may be another process's by now.
  const bool sent = o->ended           ? false
                    : s->child         ? ::kill(s->pid, SIGKILL) == 0
                    : s->pidfd >= 0    ? ::syscall(SYS_pidfd_send_signal, s->pidfd, SIGKILL, nullptr, 0) == 0
                                       : false;
  if (!sent) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  o->terminated = true;
  o->terminateCode = uExitCode;
  return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD dwProcessId) {
  const pid_t pid = static_cast<pid_t>(dwProcessId);
  if (pid <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<ProcessState> state;
  {
    const auto processes = g_processes.lock();
    auto it = processes->find(pid);
    if (it != processes->end()) state = it->second.lock();
  }
  // A process known here that has ended is no longer the one of its id:
  // the id may be another process's by now, which is looked at afresh.
  if (state && !state->self && Poll(*state)) state.reset();
  if (!state) {
    // Another process is held first and then looked at by its id: where
    // it has not ended by the end of the look, the look was at that very
    // process, never at a later one given its id.
    const bool self = pid == ::getpid();
    const int held = self ? -1 : static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const bool machines = self || (held >= 0 && !ProgramOf(pid).empty());
    const char st = self ? 'R' : HostState(pid);
    pollfd ended{held, POLLIN, 0};
    if (!machines || st == 0 || st == 'Z' || st == 'X' || (!self && ::poll(&ended, 1, 0) != 0)) {
      if (held >= 0) ::close(held);
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    state = std::make_shared<ProcessState>();
    state->pid = pid;
    state->self = self;
    state->pidfd = held;
    state->startTime = win32::detail::HostStartTime(std::to_string(pid));
    (*g_processes.lock())[pid] = state;
  }
  auto po = std::make_shared<ProcessObject>();
  po->state = state;
  return win32::RegisterHandle(po);
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetProcessId(HANDLE hProcess) {
  auto s = StateOf(hProcess);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(s->pid);
}

std::u16string win32::LastStartProblem() {
  const std::u16string* problem = t_startProblem.Find();
  return problem ? *problem : std::u16string();
}

void win32::detail::ForgetStartProblem() {
  if (std::u16string* problem = t_startProblem.Find()) problem->clear();
}

std::unique_lock<std::mutex> win32::detail::HoldStarts() { return std::unique_lock(g_startsMutex); }

bool win32::detail::StartedHere(pid_t pid) { return StartedChildren().lock()->count(pid) != 0; }
