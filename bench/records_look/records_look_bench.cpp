// How long a repair takes against another account's entries below the
// product's Start-menu folder, which the records' look at the run's end
// judges: a real run of the sample medium's Setup.exe, elevated (root), on a
// machine root of its own where the product was installed first, with N
// empty `*.lnk` files of the machine's user account (another host account
// than root) in the product's Start-menu folder:
//
//   BM_RepairOpenFolder/N  the folder open (0777) when the look runs: made
//                          so before the repair and opened again at the
//                          start of its last product package (the tests'
//                          call seam), as a package that leaves it open
//   BM_RepairStrays/N      the folder closed (0755, root's), the entries
//                          strays in it
//
// Each case is one repair, timed from its start to its end (manual time);
// the machine's layout, the installation and the entries are made before
// it, untimed. `ratio` is its time over the time of the case of the same
// kind with no entry (measured first where a filter left that case out).
// A case whose run did not do what it is to measure (the look left an
// entry of the user's, the folder was not open, or closed, as the case
// asks) fails, saying so, rather than give a time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/wizard_scripts.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The product's Start-menu folder, as the run names it and below the root.
const std::string kMenu = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025";
const char kMenuBelowRoot[] = "C/ProgramData/Microsoft/Windows/Start Menu/Programs/Vornex 2025";
// The package at whose start the open case opens the folder again: the
// last product package a repair runs.
const char kLastPackage[] = "files/vnx_help.exe";

enum class Kind { kOpenFolder, kStrays };

struct Run {
  int status = -1;  // waitpid's
  double seconds = 0;
  std::string output;  // standard output and error
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A machine root of its own in the temporary folder, removed with it.
class Machine {
 public:
  Machine() {
    const char* tmp = getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/records-look-XXXXXX";
    if (::mkdtemp(name.data())) root_ = name;
    else error_ = "no machine root can be made in the temporary folder (" + name + "): " + std::strerror(errno);
  }
  ~Machine() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const fs::path& Root() const { return root_; }
  fs::path Menu() const { return root_ / kMenuBelowRoot; }
  const std::string& Error() const { return error_; }

  // The sample medium's Setup.exe run on this machine with the user's
  // steps `script`, the boxes answered `answers`, and `env` (NAME=VALUE
  // words) beside them; none of the caller's own settings of a run or
  // preloads go with it.
  Run Setup(const std::string& script, const std::string& answers, const std::vector<std::string>& env = {}) const {
    std::vector<std::string> words;
    for (char** e = environ; *e; ++e) {
      const std::string word = *e;
      if (word.rfind("VORNEX_", 0) == 0 || word.rfind("SETUPWIZ_", 0) == 0 || word.rfind("LD_PRELOAD=", 0) == 0)
        continue;
      words.push_back(word);
    }
    words.push_back("VORNEX_MACHINE_ROOT=" + root_.string());
    words.push_back("SETUPWIZ_SCRIPT=" + script);
    words.push_back("SETUPWIZ_ANSWERS=" + answers);
    words.insert(words.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& w : words) envp.push_back(w.data());
    envp.push_back(nullptr);
    std::string program = std::string(SAMPLE_MEDIUM) + "/Setup.exe";
    char* argv[] = {program.data(), nullptr};
    const fs::path log = root_ / "run.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    Run r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    if (spawned == 0)
      while (::waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
      }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    r.output = spawned == 0 ? ReadAll(log) : program + " cannot be started: " + std::strerror(spawned);
    return r;
  }

  // The host account of the machine's user, as its layout names it.
  std::optional<uid_t> UserAccount() const {
    const std::string ini = ReadAll(root_ / "machine.ini");
    const std::size_t at = ini.find("UserAccount=");
    if (at == std::string::npos) return std::nullopt;
    const long uid = std::strtol(ini.c_str() + at + std::strlen("UserAccount="), nullptr, 10);
    if (uid <= 0) return std::nullopt;
    return static_cast<uid_t>(uid);
  }

  // How many entries of the account `uid` lie below the Start menu's
  // Programs folder (links not followed).
  std::size_t EntriesOf(uid_t uid) const {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(Menu().parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) == 0 && st.st_uid == uid) ++n;
    }
    return n;
  }

  // The folders of entries the look took out of view still at the drive's
  // root: none once it removed all it took.
  std::size_t HoldingFolders() const {
    std::size_t n = 0;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(root_ / "C", ec))
      if (e.path().filename().string().rfind("Setup refused ", 0) == 0) ++n;
    return n;
  }

 private:
  fs::path root_;
  std::string error_;
};

// The last lines of a run's output, for a failure's message.
std::string Tail(const std::string& output) {
  const std::size_t most = 600;
  return output.size() <= most ? output : "..." + output.substr(output.size() - most);
}

// One case: the product installed on a machine of its own, `entries` empty
// `*.lnk` files of the user's account put in its Start-menu folder, then a
// repair, timed. Its seconds, or why the case says nothing.
struct Timed {
  double seconds = 0;
  std::string error;
};

Timed TimeARepair(Kind kind, int entries) {
  Machine m;
  if (!m.Error().empty()) return {0, m.Error()};
  const Run installed = m.Setup(vxtest::kFreshInApps, "");
  if (!WIFEXITED(installed.status) || WEXITSTATUS(installed.status) != 0 || !fs::is_directory(m.Menu()))
    return {0, "the installation before the repair failed: " + Tail(installed.output)};
  const std::optional<uid_t> user = m.UserAccount();
  if (!user) return {0, "the machine root names no user account of its own (" + m.Root().string() + "/machine.ini)"};
  const int menu = ::open(m.Menu().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (menu < 0) return {0, m.Menu().string() + " cannot be opened: " + std::strerror(errno)};
  std::string made;
  for (int i = 0; i < entries && made.empty(); ++i) {
    const std::string name = "user" + std::to_string(i) + ".lnk";
    const int fd = ::openat(menu, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 || ::fchown(fd, *user, *user) != 0) made = name + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
  }
  if (made.empty() && kind == Kind::kOpenFolder && ::fchmod(menu, 0777) != 0) made = std::strerror(errno);
  ::close(menu);
  if (!made.empty()) return {0, "the user's entries cannot be made in " + m.Menu().string() + ": " + made};
  std::vector<std::string> env;
  const fs::path fired = m.Root() / "seam-fired";
  if (kind == Kind::kOpenFolder)
    env = {"LD_PRELOAD=" + std::string(CALL_SEAM), "VORNEX_TEST_SEAM_CALL=spawn",
           std::string("VORNEX_TEST_SEAM_PATH=") + kLastPackage, "VORNEX_TEST_SEAM_WHEN=before",
           "VORNEX_TEST_SEAM_RUN=chmod 0777 " + Quote(m.Menu().string()), "VORNEX_TEST_SEAM_ONCE=" + fired.string()};
  const Run repaired = m.Setup(vxtest::kRepair, "ok", env);
  if (!WIFEXITED(repaired.status)) return {0, "the repair did not end by itself: " + Tail(repaired.output)};
  // What it is to measure: the look judged the folder open, or closed, as
  // the case asks, and took every entry of the user's away.
  const bool judgedOpen =
      repaired.output.find("the Start-menu folder " + kMenu + " refused: " + kMenu + ": the user's account may write in it") !=
      std::string::npos;
  if (kind == Kind::kOpenFolder && !fs::exists(fired))
    return {0, std::string("the seam did not open the folder at ") + kLastPackage + "'s start: " + Tail(repaired.output)};
  if (kind == Kind::kOpenFolder && !judgedOpen)
    return {0, "the look did not find the folder open: " + Tail(repaired.output)};
  if (kind == Kind::kStrays && judgedOpen) return {0, "the look found the folder open: " + Tail(repaired.output)};
  if (const std::size_t left = m.EntriesOf(*user); left != 0)
    return {0, "the look left " + std::to_string(left) + " entries of the user's: " + Tail(repaired.output)};
  if (m.HoldingFolders() != 0)
    return {0, "what the look took out of view was not all removed: " + Tail(repaired.output)};
  return {repaired.seconds, ""};
}

// The time of each kind's case with no entry, once measured.
std::map<Kind, double>& EmptyFolderSeconds() {
  static std::map<Kind, double> seconds;
  return seconds;
}

void TimeRepairs(benchmark::State& state, Kind kind) {
  const int entries = static_cast<int>(state.range(0));
  if (::geteuid() != 0) {
    state.SkipWithError("needs root: the installer runs elevated, and only root makes another account's entries");
    for (auto _ : state) {
    }
    return;
  }
  std::map<Kind, double>& empty = EmptyFolderSeconds();
  if (entries != 0 && !empty.count(kind)) {
    const Timed first = TimeARepair(kind, 0);
    if (first.error.empty()) empty[kind] = first.seconds;
  }
  for (auto _ : state) {
    const Timed t = TimeARepair(kind, entries);
    if (!t.error.empty()) {
      state.SkipWithError(t.error.c_str());
      break;
    }
    state.SetIterationTime(t.seconds);
    if (entries == 0) empty[kind] = t.seconds;
    state.counters["entries"] = entries;
    if (empty.count(kind) && empty[kind] > 0) state.counters["ratio"] = t.seconds / empty[kind];
  }
}

void BM_RepairOpenFolder(benchmark::State& state) { TimeRepairs(state, Kind::kOpenFolder); }
void BM_RepairStrays(benchmark::State& state) { TimeRepairs(state, Kind::kStrays); }

// Each case one repair: the run is seconds long, and its machine's making
// is no part of its time. The strays also at 16,000: with the product's
// own entries beside them, as many as the look lists of a closed folder
// (at 16,384 the folder holds more, and is taken whole for that).
void Counts(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(1000)->Arg(4000)->Arg(16384)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}
void StrayCounts(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(16384)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}
BENCHMARK(BM_RepairOpenFolder)->Apply(Counts);
BENCHMARK(BM_RepairStrays)->Apply(StrayCounts);

}  // namespace

BENCHMARK_MAIN();
