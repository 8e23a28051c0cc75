// Runs the sample medium's Setup.exe through a shell that first runs a
// prelude of its own and then becomes Setup.exe (exec): "$$" in the prelude
// is the process id of the Setup.exe run, the number its temporary files
// carry, so that a test can put something where that run will write.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "sample_machine.h"
#include "support/access_list.h"

// The environment word that loads `seam` (a library of tests/app/*_seam.c)
// into a run and the programs it starts. In a tree whose programs load the
// sanitizer runtime as a library of its own (gcc's), that runtime must be
// the first library loaded or it refuses to run, so it is preloaded first.
// PreloadList is the variable's value, for a program started without a
// shell.
inline std::string PreloadList(const std::string& seam) {
  const std::string first = PRELOAD_FIRST;
  return first.empty() ? seam : first + " " + seam;
}
inline std::string Preload(const std::string& seam) { return "LD_PRELOAD=" + SampleMachine::Quote(PreloadList(seam)); }

// A setting of the call seam (tests/app/call_seam.c): NAME stands for the
// variable VORNEX_TEST_SEAM_NAME.
struct SeamSetting {
  std::string name;
  std::string value;
};

// The environment words that load the call seam with these settings (and
// `beside`, libraries loaded after it, where given).
inline std::string CallSeam(const std::vector<SeamSetting>& settings, const std::string& beside = "") {
  std::string env = Preload(beside.empty() ? std::string(CALL_SEAM) : std::string(CALL_SEAM) + " " + beside);
  for (const SeamSetting& s : settings) env += " VORNEX_TEST_SEAM_" + s.name + "=" + SampleMachine::Quote(s.value);
  return env;
}

// One line of the trace of the trace seam (the fields trace_seam.c writes).
struct TracedCall {
  std::string pid, program, call, how, follow;
  int flags = 0;
  std::string path, origin, result, by, stack;
};

inline std::vector<TracedCall> ReadTrace(const std::filesystem::path& log) {
  std::vector<TracedCall> out;
  std::istringstream lines(machinetest::ReadHostFile(log));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() < 10) {  // each line is written whole, by one write
      ADD_FAILURE() << "a line of the trace not as the seam writes it: " << line;
      continue;
    }
    TracedCall c{f[0], f[1], f[2], f[3], f[4], static_cast<int>(std::stol(f[5], nullptr, 8)), f[6], f[7], f[8], f[9],
                 ""};
    if (f.size() > 10) c.stack = f[10];
    out.push_back(std::move(c));
  }
  return out;
}

// The listings of a folder that a run and the programs it starts open
// (opendir, fdopendir), as the trace seam loaded into them records each in
// the log `log`: another process's reading of the folder (a du of the
// temporary folder beside the suite) is nothing to the count. Env() is the
// environment words that load the seam, after the call seam with
// `settings` where given; CountFromHere() a step of a shell command the
// run's call seam runs, from which on the count begins.
class RunListings {
 public:
  explicit RunListings(std::filesystem::path log) : log_(std::move(log)) {}
  std::string Env(const std::vector<SeamSetting>& settings = {}) const {
    return (settings.empty() ? Preload(TRACE_SEAM) : CallSeam(settings, TRACE_SEAM)) +
           " VORNEX_TEST_TRACE=" + SampleMachine::Quote(log_.string());
  }
  std::string CountFromHere() const { return ": > " + SampleMachine::Quote(log_.string()); }
  // The listings of `folder` opened; -1 where the seam recorded no call at
  // all (it was not loaded), so that a count of none is never one of a run
  // the seam did not see.
  int Of(const std::filesystem::path& folder) const {
    std::error_code ec;
    const std::string path = std::filesystem::weakly_canonical(folder, ec).string();
    const std::vector<TracedCall> calls = ReadTrace(log_);
    return calls.empty() ? -1 : static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const TracedCall& c) {
      return c.call == "opendir" && c.path == path;
    }));
  }

 private:
  std::filesystem::path log_;
};

// A step of a shell command that gives the host account `uid` an
// access-list entry letting it write `path` (GiveWriteEntry, by the tests'
// own program named by its path: nothing is looked for in the PATH of the
// run the command is run in).
inline std::string GiveWriteEntryStep(const std::filesystem::path& path, long uid) {
  return SampleMachine::Quote(GIVE_WRITE_ENTRY) + " " + SampleMachine::Quote(path.string()) + " " + std::to_string(uid);
}

// A step of a shell command of the call seam that sends the signal
// `signal` to the thread of the run that made the seam's call, from a
// process of its own (the tests' own program, by its path): that thread
// waits for the command, so it takes the signal right at that call, before
// the call goes on, however loaded the machine.
inline std::string SignalTheCallersThreadStep(int signal) {
  return SampleMachine::Quote(SIGNAL_THREAD) + " \"$PPID\" \"$VORNEX_TEST_SEAM_THREAD_AT\" " + std::to_string(signal);
}

// `env` is a list of NAME=VALUE words (quoted as the shell needs), set for
// Setup.exe alone; `launcher`, where given, the words of a program that
// starts Setup.exe in its own place (Console::Launcher); `setup` the
// program run (the sample medium's Setup.exe, or the copy of a case's own
// medium, SampleMachine::OwnMedium). RunSetupIn runs it on the machine root
// `root` (a copy of a case's machine).
inline RunResult RunSetupIn(const std::filesystem::path& root, const std::string& prelude,
                            const std::vector<std::string>& args, const std::string& env = "",
                            const std::string& launcher = "",
                            const std::string& setup = std::string(SAMPLE_MEDIUM) + "/Setup.exe") {
  std::string program = SampleMachine::Quote(setup);
  for (const auto& a : args) program += " " + SampleMachine::Quote(a);
  const std::string script = prelude + "\nexec env " + env + " " + (launcher.empty() ? "" : launcher + " ") + program;
  const RunResult r = SampleMachine::RunCommand("VORNEX_MACHINE_ROOT=" + SampleMachine::Quote(root.string()) +
                                                " SETUPWIZ_ANSWERS= timeout -k 5 120 sh -c " +
                                                SampleMachine::Quote(script));
  win32::ReloadMachineProfile();
  return r;
}
inline RunResult RunSetupAfter(const SampleMachine& m, const std::string& prelude, const std::vector<std::string>& args,
                               const std::string& env = "", const std::string& launcher = "",
                               const std::string& setup = std::string(SAMPLE_MEDIUM) + "/Setup.exe") {
  return RunSetupIn(m.Root(), prelude, args, env, launcher, setup);
}

// A launcher (RunSetupAfter) that runs Setup.exe as its child and notes
// in `file` the time the run ended, in microseconds of the system's clock,
// as soon as it has ended (bash's own clock, no program started for it):
// the run's own end, not the harness's return, which waits for whatever
// still holds the run's output. The run's exit code is the launcher's.
inline std::string EndNotedIn(const std::filesystem::path& file) {
  return "bash -c " +
         SampleMachine::Quote("\"$@\"; s=$?; echo \"${EPOCHREALTIME//[!0-9]/}\" > " +
                              SampleMachine::Quote(file.string()) + "; exit $s") +
         " bash";
}

// The console an administrator runs Setup.exe at: a terminal (a
// pseudo-terminal, whose other end the console holds) that is the run's
// controlling terminal, the run leading its foreground process group, and
// the console's shell, one process beside the run, which stops it as the
// administrator would there, each time a step of a command of the call
// seam asks (from the run, or from a program it started): Ctrl+C typed
// at the terminal (INT to every process of the run's group, sent by the
// system: its sender's process id 0), or a signal the shell's own `kill`
// sends the run, from its one process id however often. Its request FIFO,
// the run's process id and the marks of what it did lie in `folder`. The
// shell is ended, and waited for, as the console goes.
class Console {
 public:
  explicit Console(const std::filesystem::path& folder) : folder_(folder) {
    const std::string shell =
        "while read -r asked done <&3; do case $asked in end) exit 0;; ctrl-c) printf '\\003' >&4;; "
        "*) kill -$asked \"$(cat \"$1\")\";; esac; [ \"$done\" = - ] || : > \"$done\"; done";
    const std::string requests = (folder_ / "console").string(), run = Run().string();
    char slave[256] = {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (::mkfifo(requests.c_str(), 0600) == 0 && (requests_ = ::open(requests.c_str(), O_RDWR | O_CLOEXEC)) >= 0 &&
        (terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) >= 0 && ::grantpt(terminal_) == 0 &&
        ::unlockpt(terminal_) == 0 && ::ptsname_r(terminal_, slave, sizeof slave) == 0 &&
        posix_spawn_file_actions_adddup2(&actions, requests_, 3) == 0 &&
        posix_spawn_file_actions_adddup2(&actions, terminal_, 4) == 0 &&
        posix_spawn_file_actions_addclosefrom_np(&actions, 5) == 0) {
      const char* argv[] = {"sh", "-c", shell.c_str(), "sh", run.c_str(), nullptr};
      if (::posix_spawn(&shell_, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
        shell_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    slave_ = slave;
    if (shell_ < 0) ADD_FAILURE() << "the console could not be made in " << folder_;
  }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() {
    if (shell_ > 0) {
      const std::string end = "end -\n";
      int status = 0;
      if (::write(requests_, end.data(), end.size()) != static_cast<ssize_t>(end.size())) ::kill(shell_, SIGKILL);
      while (::waitpid(shell_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    for (const int fd : {requests_, terminal_})
      if (fd >= 0) ::close(fd);
  }
  // The prelude (RunSetupAfter) that gives the run the terminal as its
  // standard input and notes its process id (the prelude's shell's, which
  // becomes the run), and the launcher that starts it in a session of its
  // own, that terminal its controlling one.
  std::string Prelude() const {
    return "exec 0<> " + SampleMachine::Quote(slave_) + " && echo $$ > " + SampleMachine::Quote(Run().string());
  }
  static std::string Launcher() { return "setsid --ctty"; }
  // A step of a command of the call seam, in that command's own shell
  // (never a subshell), which is in the run's process group: the console
  // types Ctrl+C, and the step ends once the INT has reached this shell,
  // as every process of the group (the run among them).
  std::string CtrlC() {
    const std::string got = Mark();
    return "{ trap ': > " + got + "' INT && " + Ask("ctrl-c", "-") + " && " + Until(got) + "; trap - INT; [ -e " + got +
           " ]; }";
  }
  // ... the console's shell sends `signal` to the run, and the step ends
  // once it was sent.
  std::string Kill(int signal) {
    const std::string sent = Mark();
    return "{ " + Ask(std::to_string(signal), sent) + " && " + Until(sent) + "; [ -e " + sent + " ]; }";
  }

 private:
  std::filesystem::path Run() const { return folder_ / "console-run"; }
  // A mark of its own for each step, in the console's folder (a shell word).
  std::string Mark() {
    return SampleMachine::Quote((folder_ / ("console-" + std::to_string(++marks_))).string());
  }
  // A step that asks the console's shell `what`, its mark `done` made once
  // it did it ("-": none).
  std::string Ask(const std::string& what, const std::string& done) const {
    return "echo " + what + " " + done + " > " + SampleMachine::Quote((folder_ / "console").string());
  }
  // A step that waits until `mark` is there, for at most a minute (a guard
  // only: the run's own limit is longer).
  static std::string Until(const std::string& mark) {
    return "i=0 && while [ ! -e " + mark + " ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done";
  }

  std::filesystem::path folder_;
  std::string slave_;
  int requests_ = -1;
  int terminal_ = -1;
  pid_t shell_ = -1;
  int marks_ = 0;
};

// A shell word naming `path` below the root, where "<pid>" in it stands for
// the Setup.exe run's process id.
inline std::string ShellPath(const SampleMachine& m, const std::string& path) {
  const std::string full = (m.Root() / path).string();
  const auto at = full.find("<pid>");
  if (at == std::string::npos) return SampleMachine::Quote(full);
  return SampleMachine::Quote(full.substr(0, at)) + "$$" + SampleMachine::Quote(full.substr(at + 5));
}
