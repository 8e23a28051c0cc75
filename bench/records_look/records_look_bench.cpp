// How long a repair takes, and how much memory, against another account's
// entries in a folder that the records' look at the run's end reads: real
// runs of the sample medium's Setup.exe, elevated (root), each on a
// machine root of its own where the product was installed first, with N
// files of the machine's user account (another host account than root) in
// that folder:
//
//   BM_RepairOpenFolder/N     N empty `*.lnk` files in the product's
//                             Start-menu folder, open (0777) when the look
//                             runs: made so before the repair and opened
//                             again at the start of its last product
//                             package (the tests' call seam), as a package
//                             that leaves it open
//   BM_RepairStrays/N         the same files in that folder closed (0755,
//                             root's), strays in it
//   BM_RepairOpenDesktop/N    N `*.lnk` files on the common desktop, every
//                             other one a copy of the product's desktop
//                             shortcut (the rest empty), the desktop opened
//                             at the start of the repair's last program,
//                             the registration helper
//   BM_RepairOpenCompany/N    N empty files with names of 255 bytes in the
//                             company's folder below Common Files, where
//                             the shell extensions lie, open from the
//                             start of that program: a folder of the
//                             user's files takes its place there, open,
//                             its libraries moved into it
//
// Each case runs kRuns repairs, each on a machine made afresh, timed from
// the repair's start to its end (manual time); the machine's layout, the
// installation and the entries are made before it, untimed. A case gives
// the median of its runs as its time, and as counters its spread (the
// slowest run less the fastest, in percent of the median; the label says
// both), `ratio` (its median over the median of the case of the same kind
// with no entry, measured first where a filter left that case out), and
// `peak`, the largest resident set of Setup.exe in its runs (wait4's
// `ru_maxrss`: the process's own, or that of a program it started and
// waited for, where larger), with `peak_over_empty` that less the empty
// case's. A case whose run did not do what it is to measure (the look left
// an entry of the user's below the Start menu, found the folder not open,
// or open, as the case asks) fails, saying so, rather than give a time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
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

// The repairs of each case: enough for a median that one slow run on a
// busy machine does not move.
constexpr int kRuns = 5;

// The folders the cases fill, as the run names them and below the root.
struct Folder {
  const char* shown;
  const char* belowRoot;
};
constexpr Folder kMenu = {"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025",
                          "C/ProgramData/Microsoft/Windows/Start Menu/Programs/Vornex 2025"};
constexpr Folder kDesktop = {"C:\\Users\\Public\\Desktop", "C/Users/Public/Desktop"};
constexpr Folder kCompany = {"C:\\Program Files (x86)\\Common Files\\Halbrook",
                             "C/Program Files (x86)/Common Files/Halbrook"};
// The product's shortcut on the common desktop, which the desktop's case
// copies.
const char kDesktopShortcut[] = "Vornex 2025.lnk";
// The programs at whose start the open cases open their folder: the last
// product package a repair runs (the Start-menu folder's), and the last
// program it starts, the registration helper, once the job has written
// the desktop's shortcut and the shell extensions' registration.
const char kLastPackage[] = "files/vnx_help.exe";
const char kLastProgram[] = "files/Cobbleton.exe";

enum class Kind { kOpenFolder, kStrays, kOpenDesktop, kOpenCompany };

// The folder a kind fills.
const Folder& FolderOf(Kind kind) {
  return kind == Kind::kOpenDesktop ? kDesktop : kind == Kind::kOpenCompany ? kCompany : kMenu;
}

// Where the seam opens a kind's folder.
const char* OpenedAt(Kind kind) {
  return kind == Kind::kOpenFolder ? kLastPackage : kLastProgram;
}

// The look's line of the folder found open, as the run says it.
std::string FoundOpen(Kind kind) {
  const std::string folder = FolderOf(kind).shown;
  const std::string open = folder + ": the user's account may write in it";
  switch (kind) {
    case Kind::kOpenDesktop:
      return "the shortcut folder " + folder + " refused: " + open;
    case Kind::kOpenCompany:
      return "the folder of the shell extensions " + folder + " refused: " + open;
    default:
      return "the Start-menu folder " + folder + " refused: " + open;
  }
}

struct Run {
  int status = -1;  // wait4's
  double seconds = 0;
  long peakBytes = 0;  // wait4's ru_maxrss
  std::string output;  // standard output and error
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  q += '\'';
  return q;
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
  fs::path Menu() const { return root_ / kMenu.belowRoot; }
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
    struct rusage usage {};
    if (spawned == 0)
      while (::wait4(pid, &r.status, 0, &usage) < 0 && errno == EINTR) {
      }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakBytes = usage.ru_maxrss * 1024L;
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

// The name of the user's entry `i` in a kind's folder: of 255 bytes in the
// company's folder, the longest name a level may have.
std::string EntryName(Kind kind, int i) {
  std::string name = "user" + std::to_string(i);
  if (kind == Kind::kOpenCompany) {
    name += '-';
    name.resize(255, 'x');
  } else {
    name += ".lnk";
  }
  return name;
}

// Makes `entries` files of the account `user` in the open folder `dir`,
// each empty, or holding `copy` where `copied(i)` says so. Why not, or
// empty where all were made.
template <typename Copied>
std::string MakeEntries(int dir, Kind kind, int entries, uid_t user, const std::string& copy, Copied copied) {
  for (int i = 0; i < entries; ++i) {
    const std::string name = EntryName(kind, i);
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool made = fd >= 0 && ::fchown(fd, user, user) == 0;
    if (made && copied(i)) made = ::write(fd, copy.data(), copy.size()) == static_cast<ssize_t>(copy.size());
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!made) return name + ": " + std::strerror(error);
  }
  return {};
}

// One run: the product installed on a machine of its own, `entries` files
// of the user's account put in the kind's folder, then a repair, timed.
struct Timed {
  double seconds = 0;
  long peakBytes = 0;
  std::string error;  // why the run says nothing; empty where it measured
};

Timed TimeARepair(Kind kind, int entries) {
  Machine m;
  if (!m.Error().empty()) return {0, 0, m.Error()};
  const Run installed = m.Setup(vxtest::kFreshInApps, "");
  if (!WIFEXITED(installed.status) || WEXITSTATUS(installed.status) != 0 || !fs::is_directory(m.Menu()))
    return {0, 0, "the installation before the repair failed: " + Tail(installed.output)};
  const std::optional<uid_t> user = m.UserAccount();
  if (!user) return {0, 0, "the machine root names no user account of its own (" + m.Root().string() + "/machine.ini)"};
  const fs::path folder = m.Root() / FolderOf(kind).belowRoot;
  std::string copy;
  if (kind == Kind::kOpenDesktop) {
    copy = ReadAll(folder / kDesktopShortcut);
    if (copy.empty())
      return {0, 0, "the installation made no desktop shortcut " + (folder / kDesktopShortcut).string()};
  }
  // The company's folder holds no entry of another account's while the
  // repair's job writes there (the job refuses it then): the user's are
  // made in a folder of their own beside the machine's drives, which takes
  // the company folder's place, open, with its libraries moved into it, at
  // the registration helper's start (four renames, whatever it holds).
  const fs::path filled = kind == Kind::kOpenCompany ? m.Root() / "company-entries" : folder;
  std::error_code ec;
  if (kind == Kind::kOpenCompany && !fs::create_directory(filled, ec))
    return {0, 0, filled.string() + " cannot be made: " + ec.message()};
  const int dir = ::open(filled.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return {0, 0, filled.string() + " cannot be opened: " + std::strerror(errno)};
  std::string made = MakeEntries(dir, kind, entries, *user, copy,
                                 [kind](int i) { return kind == Kind::kOpenDesktop && i % 2 == 0; });
  if (made.empty() && kind == Kind::kOpenFolder && ::fchmod(dir, 0777) != 0) made = std::strerror(errno);
  ::close(dir);
  if (!made.empty()) return {0, 0, "the user's entries cannot be made in " + filled.string() + ": " + made};
  std::vector<std::string> env;
  const fs::path fired = m.Root() / "seam-fired";
  const bool opened = kind != Kind::kStrays;
  std::string act = "chmod 0777 " + Quote(filled.string());
  if (kind == Kind::kOpenCompany)
    act += " && mv " + Quote(folder.string()) + "/* " + Quote(filled.string()) + "/ && rmdir " +
           Quote(folder.string()) + " && mv " + Quote(filled.string()) + " " + Quote(folder.string());
  if (opened)
    env = {"LD_PRELOAD=" + std::string(CALL_SEAM), "VORNEX_TEST_SEAM_CALL=spawn",
           std::string("VORNEX_TEST_SEAM_PATH=") + OpenedAt(kind), "VORNEX_TEST_SEAM_WHEN=before",
           "VORNEX_TEST_SEAM_RUN=" + act, "VORNEX_TEST_SEAM_ONCE=" + fired.string()};
  const Run repaired = m.Setup(vxtest::kRepair, "ok", env);
  if (!WIFEXITED(repaired.status)) return {0, 0, "the repair did not end by itself: " + Tail(repaired.output)};
  // What it is to measure: the look judged the folder open, or closed, as
  // the case asks, and took every entry of the user's below the Start
  // menu away.
  const bool judgedOpen = repaired.output.find(FoundOpen(kind)) != std::string::npos;
  if (opened && (!fs::exists(fired) || (kind == Kind::kOpenCompany && fs::exists(filled))))
    return {0, 0, std::string("the seam did not open the folder at ") + OpenedAt(kind) + "'s start: " +
                      Tail(repaired.output)};
  if (opened && !judgedOpen) return {0, 0, "the look did not find the folder open: " + Tail(repaired.output)};
  if (!opened && judgedOpen) return {0, 0, "the look found the folder open: " + Tail(repaired.output)};
  if (kind == Kind::kOpenFolder || kind == Kind::kStrays)
    if (const std::size_t left = m.EntriesOf(*user); left != 0)
      return {0, 0, "the look left " + std::to_string(left) + " entries of the user's: " + Tail(repaired.output)};
  if (m.HoldingFolders() != 0)
    return {0, 0, "what the look took out of view was not all removed: " + Tail(repaired.output)};
  return {repaired.seconds, repaired.peakBytes, ""};
}

// What the kRuns repairs of a case gave.
struct Measured {
  double median = 0, fastest = 0, slowest = 0;
  long peakBytes = 0;  // the largest of the runs'
  std::string error;
};

Measured MeasureRepairs(Kind kind, int entries) {
  std::vector<double> seconds;
  Measured m;
  for (int run = 1; run <= kRuns; ++run) {
    const Timed t = TimeARepair(kind, entries);
    if (!t.error.empty()) {
      m.error = "run " + std::to_string(run) + " of " + std::to_string(kRuns) + ": " + t.error;
      return m;
    }
    seconds.push_back(t.seconds);
    m.peakBytes = std::max(m.peakBytes, t.peakBytes);
  }
  std::sort(seconds.begin(), seconds.end());
  const std::size_t half = seconds.size() / 2;
  m.median = seconds.size() % 2 ? seconds[half] : (seconds[half - 1] + seconds[half]) / 2;
  m.fastest = seconds.front();
  m.slowest = seconds.back();
  return m;
}

// The case of each kind with no entry, once measured.
std::map<Kind, Measured>& EmptyFolder() {
  static std::map<Kind, Measured> measured;
  return measured;
}

benchmark::Counter Bytes(double bytes) {
  return benchmark::Counter(bytes, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

void TimeRepairs(benchmark::State& state, Kind kind) {
  const int entries = static_cast<int>(state.range(0));
  if (::geteuid() != 0) {
    state.SkipWithError("needs root: the installer runs elevated, and only root makes another account's entries");
    for (auto _ : state) {
    }
    return;
  }
  std::map<Kind, Measured>& empty = EmptyFolder();
  if (entries != 0 && !empty.count(kind)) {
    const Measured first = MeasureRepairs(kind, 0);
    if (first.error.empty()) empty[kind] = first;
  }
  for (auto _ : state) {
    const Measured m = MeasureRepairs(kind, entries);
    if (!m.error.empty()) {
      state.SkipWithError(m.error.c_str());
      break;
    }
    state.SetIterationTime(m.median);
    if (entries == 0) empty[kind] = m;
    state.counters["entries"] = entries;
    state.counters["spread_pct"] = m.median > 0 ? 100 * (m.slowest - m.fastest) / m.median : 0;
    state.counters["peak"] = Bytes(static_cast<double>(m.peakBytes));
    if (empty.count(kind) && empty[kind].median > 0) {
      state.counters["ratio"] = m.median / empty[kind].median;
      state.counters["peak_over_empty"] = Bytes(static_cast<double>(m.peakBytes - empty[kind].peakBytes));
    }
    char label[96];
    std::snprintf(label, sizeof label, "%d runs: %.2f to %.2f s", kRuns, m.fastest, m.slowest);
    state.SetLabel(label);
  }
}

void BM_RepairOpenFolder(benchmark::State& state) { TimeRepairs(state, Kind::kOpenFolder); }
void BM_RepairStrays(benchmark::State& state) { TimeRepairs(state, Kind::kStrays); }
void BM_RepairOpenDesktop(benchmark::State& state) { TimeRepairs(state, Kind::kOpenDesktop); }
void BM_RepairOpenCompany(benchmark::State& state) { TimeRepairs(state, Kind::kOpenCompany); }

// Each case one iteration of kRuns repairs: a run is seconds long, and its
// machine's making is no part of its time. The strays also at 16,000: with
// the product's own entries beside them, as many as the look lists of a
// closed folder (at 16,384 the folder holds more, and is taken whole for
// that).
void Cases(benchmark::internal::Benchmark* b, std::initializer_list<int> counts) {
  for (int n : counts) b->Arg(n);
  b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}
BENCHMARK(BM_RepairOpenFolder)->Apply([](benchmark::internal::Benchmark* b) { Cases(b, {0, 1000, 4000, 16384}); });
BENCHMARK(BM_RepairStrays)->Apply([](benchmark::internal::Benchmark* b) { Cases(b, {0, 1000, 4000, 16000, 16384}); });
BENCHMARK(BM_RepairOpenDesktop)->Apply([](benchmark::internal::Benchmark* b) { Cases(b, {0, 1000, 16384}); });
BENCHMARK(BM_RepairOpenCompany)->Apply([](benchmark::internal::Benchmark* b) { Cases(b, {0, 1000, 16384}); });

}  // namespace

BENCHMARK_MAIN();
