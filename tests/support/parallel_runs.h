// Whole runs of a program started by many threads of one test at once, each
// on a copy of a machine root of its own (the sweeps of tests/app), and the
// lines of what they leave.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/machine_root.h"

extern char** environ;

namespace vxtest {

// Copying a machine root opens its programs for writing, and a process
// started meanwhile by another thread would inherit that descriptor: the
// copied program could then not be run ("text file busy"), and the run
// would blame the step that runs it. Copies and starts never overlap, and
// a started run keeps no descriptor but its standard ones.
inline std::shared_mutex& CopyOrStart() {
  static std::shared_mutex m;
  return m;
}

// Copies the folder `from` to `to` (links as links) while no run starts,
// each entry its original's owner's (the machine's user's profile stays
// the user's), as only a process of root's can, and its original's mode:
// a folder is made under the process's umask, which would take the
// others' write bit from a level every account may write (C:\ and the
// temporary folder, 1777, would be copied 1755).
inline void CopyRoot(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
  std::shared_lock copying(CopyOrStart());
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                        ec);
  if (ec) return;
  for (std::filesystem::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    const std::filesystem::path copy = to / it->path().lexically_relative(from);
    if (::geteuid() == 0 && (st.st_uid != 0 || st.st_gid != 0) && ::lchown(copy.c_str(), st.st_uid, st.st_gid) != 0)
      ec = std::error_code(errno, std::generic_category());
    // After the owner's change, which drops the set-id bits a mode kept.
    struct stat made {};
    if (::lstat(copy.c_str(), &made) == 0 && (made.st_mode & 07777) != (st.st_mode & 07777))
      ::chmod(copy.c_str(), st.st_mode & 07777);
  }
}

// This process's environment without the words that begin with any of
// `dropped` ("NAME=" drops one variable, "NAME_" a family).
inline std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& dropped) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string item = *e;
    bool drop = false;
    for (const std::string& d : dropped) drop = drop || item.rfind(d, 0) == 0;
    if (!drop) out.push_back(item);
  }
  return out;
}

// Runs `argv` (its program found by PATH) with exactly `env`, its standard
// input /dev/null and its output and errors into `outputFile`, and waits
// for it: whether it started, and its exit code (-1 where it was killed).
struct Spawned {
  bool started = false;
  int exitCode = -1;
};
inline Spawned SpawnAndWait(std::vector<std::string> argv, std::vector<std::string> env,
                        const std::filesystem::path& outputFile) {
  std::vector<char*> argp, envp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  pid_t pid = 0;
  int rc = 0;
  {
    std::unique_lock starting(CopyOrStart());
    rc = ::posix_spawnp(&pid, argp[0], &fa, nullptr, argp.data(), envp.data());
  }
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return {};
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {true, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// How many runs a sweep makes at a time: as many as ctest counts the test
// for (VORNEX_SWEEP_WORKERS, set by tests/app's CMakeLists.txt), else one
// per processor.
inline unsigned SweepWorkers() {
  const char* given = std::getenv("VORNEX_SWEEP_WORKERS");
  return given && std::atoi(given) > 0 ? static_cast<unsigned>(std::atoi(given))
                                       : std::max(2u, std::thread::hardware_concurrency());
}
// Calls `each` with 0 .. count-1, `workers` threads at a time.
inline void RunEach(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& each) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w)
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;) each(i);
    });
  for (auto& t : pool) t.join();
}

// The lines of `text`, split at `eol` (a last line without one counted).
inline std::vector<std::string> Lines(const std::string& text, const std::string& eol = "\n") {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find(eol, at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + eol.size();
  }
  return out;
}

}  // namespace vxtest
