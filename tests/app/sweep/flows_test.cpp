// Every program start of every flow, with a package's act at that start on
// each entry the run relies on after it, and the user's own act at once.
//
// A flow (wizard and silent: a fresh installation, a modification, a
// repair, an uninstall, the product's own Setup.exe, a roll-back, a fresh
// wizard installation whose registration helper fails; each start-up
// gate's uninstall, of another edition and of the other bitness, and a
// gate's cancel; a silent installation stopped by TERM at a start; a repair
// from a second medium, the beta edition's, whose settings-migration
// shortcut has another name than the earlier installation's) is run
// once on a healthy machine with the trace seam (tests/app/trace_seam.c),
// the call seam (tests/app/call_seam.c) marking each program start N in
// the trace and which entries of the table kEntries are there at it. An
// entry is relied on at start N where the run, or a program it started,
// reaches the entry (or anything below it) after N and up to start N+1
// (that start included: its program and its current folder), where start
// N+1 is a product package (it is told the installation folder, which it
// writes by the setup key's path), or where a record, shortcut, library
// registration or handed log names it at the end (the final look) and N is
// the last start or one after the run last reached the entry. Then one
// run for each start N and each entry relied on there, each on a machine
// of its own: at the Nth start (call seam, right before the program is
// started, while the run waits for it), the package's act leaves the entry
// open to the user's account, and the user's account acts as its second
// process at once (the entries and the acts: sweep/acts.cpp).
//
// After the run (and every program it started) has ended: no program or
// library of the user's ran or was loaded (each leaves a mark), the decoy
// is as it was, nothing of root's was made in a folder of the user's and
// no file of the user's holds anything but the user's bytes, no file but
// the entry itself holds the user's bytes (nothing was copied from the
// user), every path a record (the Add/Remove entry, the setup key), a
// shortcut (its file, its target, its folder, its icon) or a handed log
// names leads, level by level, through no link and no level or file another
// account may change, and a run that stopped named the entry (or its
// folder at the name); one that did not stop ended as the healthy run did.
//
// Then each record of the product the machine holds (every Add/Remove
// entry of the product, every shortcut of its Start-menu folder and the
// common desktop, their names and extensions whatever their case, every
// class key's library) is started as its user starts it, through the
// stand-in's own calls (a library loaded as a shell loads it), with the
// user's program (its library at a class key's name) first put, by the
// user's account, at every name that start may take its program from and
// the account can make (sweep/records.cpp): none may start or load
// anything of the user's (a record whose start would take an
// administrator's program is not started). The reference's own machine is
// so started too.
//
// Three kinds of finding are not the installer's (sweep/exemptions.cpp);
// every other finding fails the case.
//
// The acts are chosen per entry kind, not every combination: each entry's
// k-th case (by start) takes the mode for even k and the access list for
// odd k (a sticky level, whose entries no access list lets the user move,
// only the mode), and a level's user puts its link at odd starts and its
// own folder at even ones, so that the starts before and at each program
// (a package's, which writes by the setup key's path) meet both. The
// entries of one route (the two levels above the installation folder, the
// two above the company folder, the system folder and the level above it,
// the Start-menu folder and the level above it) take turns, one of them a
// case at each start where they are relied on. Every combination (two package acts by the user's two or three,
// every entry of a route at every start) would be four to six times the
// runs: in the plain tree the sweep is some 320 Setup.exe runs (a silent
// installation's runs are some 0.2 s of CPU each, a wizard's some 0.4 s,
// an uninstall's less). The sanitizer tree runs one start of each flow, the
// one with the most entries relied on, with every entry relied on there.
//
// The flow stopped by TERM takes one entry a start, in turn (the stop, not
// the entry, is what it holds: the run ends as a cancel ends it, exit code
// 1, and what its records name leads nowhere open); a flow that starts no
// program (a gate cancelled) is acted on before its run, each entry its
// run or its records reach a case.
//
// An act on the program of start N itself is left out: it is started from
// the descriptor the run holds by then, and while that program runs its
// file is busy (no package can write it): the start after it that relies on
// the file is the case; so is one on the Setup.exe that runs. The
// package-copy folders (C:\Windows\Temp\Msi<n>) are there only while
// Windows Installer runs, at no program start, and so are listed but never
// relied on at one. The user's program is a native one (users_program.c):
// a program started from a descriptor closed at its start could not run a
// script.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "job/shelllink.h"
#include "../sample_machine.h"
#include "../shell_run.h"
#include "support/machine_root.h"
#include "support/parallel_runs.h"
#include "win32core/codepage.h"
#include "sweep.h"
#include "win32process/medium.h"

namespace fs = std::filesystem;

namespace {
using namespace sweep;
using vxtest::Lines;

const fs::path kMedium = SAMPLE_MEDIUM;

// ------------------------------------------------------------ the flows

// What the machine holds before the flow, and the medium it runs.
enum class Before {
  kNothing,
  kInstalled,
  kFailingPackage,
  kFailingHelper,
  kOtherEdition,   // the beta edition installed (by a copy of the medium made the beta's); the release medium runs
  kOtherBitness,   // the 32-bit product installed; a copy of the medium, made the 64-bit product's, runs
  kEarlierBeta,    // the beta edition installed; a copy of the beta's medium with another settings-migration text runs
};
struct Flow {
  const char* name;
  Before before;
  bool productsOwnSetup;  // the installed Setup.exe, not the medium's
  std::vector<std::string> args;
  const char* script;
  const char* answers;
  bool stopped = false;  // the run is sent TERM at the start of its case, right after the act
};

const char kFreshInstall[] =
    "page 102; click 1037; click 1018; page 110; click 1015; click 1001; page 110; click 1001";

const Flow kFlows[] = {
    {"a fresh installation in the wizard", Before::kNothing, false, {}, kFreshInstall, ""},
    {"a silent fresh installation", Before::kNothing, false, {"quiet=1"}, "", ""},
    {"a modification in the wizard", Before::kInstalled, false, {},
     "page 116; click 3001; click 1; page 105; click 3002; click 1001; page 110; click 1001", ""},
    {"a repair in the wizard", Before::kInstalled, false, {}, "page 116; click 3002; click 1; page 110; click 1001", ""},
    {"a silent repair", Before::kInstalled, false, {"quiet=1"}, "", ""},
    {"an uninstall in the wizard", Before::kInstalled, false, {}, "page 116; click 3003; click 1", "ok"},
    {"a silent uninstall", Before::kInstalled, false, {"quiet=1", "Uninstall=1"}, "", ""},
    {"the product's own Setup in the wizard", Before::kInstalled, true, {}, "page 116", "ok"},
    {"the product's own Setup silently", Before::kInstalled, true, {"quiet=1", "Uninstall=1"}, "", ""},
    {"a failed installation rolled back in the wizard", Before::kFailingPackage, false, {}, kFreshInstall, "ok"},
    {"a failed silent installation", Before::kFailingPackage, false, {"quiet=1"}, "", ""},
    {"a fresh installation in the wizard whose registration helper fails", Before::kFailingHelper, false, {},
     kFreshInstall, ""},
    {"the other edition's uninstall at its gate", Before::kOtherEdition, false, {}, "", "ok"},
    {"the other bitness's uninstall at its gate", Before::kOtherBitness, false, {}, "", "ok"},
    {"a gate cancelled", Before::kOtherBitness, false, {}, "", "cancel"},
    {"a silent fresh installation stopped by TERM", Before::kNothing, false, {"quiet=1"}, "", "", true},
    {"a silent repair from the beta medium with another settings-migration text", Before::kEarlierBeta, false,
     {"quiet=1"}, "", ""},
};

// ------------------------------------------------------------ running

// Runs `program` with `args` on `root`, with `env` added (NAME=VALUE),
// every process of it carrying `mark` (VORNEX_TEST_SWEEP) in its
// environment; its output (standard output and error) in `outputFile`.
RunResult RunSetup(const fs::path& root, const fs::path& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extra, const fs::path& outputFile) {
  std::vector<std::string> argv{"timeout", "-k", "5", "120", program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = vxtest::EnvironmentWithout({"VORNEX_", "SETUPWIZ_", "LD_PRELOAD="});
  env.push_back("VORNEX_MACHINE_ROOT=" + root.string());
  env.insert(env.end(), extra.begin(), extra.end());
  RunResult r;
  const vxtest::Spawned run = vxtest::SpawnAndWait(argv, env, outputFile);
  if (!run.started) {
    r.output = "cannot start " + program.string();
    return r;
  }
  r.exitCode = run.exitCode;
  r.output = machinetest::ReadHostFile(outputFile);
  return r;
}

// Whether a process whose environment holds `word` still runs.
bool ProcessLeft(const std::string& word) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string env = machinetest::ReadHostFile(e.path() / "environ");
    for (std::size_t at = 0; at < env.size();) {
      const std::size_t end = env.find('\0', at);
      if (env.compare(at, (end == std::string::npos ? env.size() : end) - at, word) == 0) return true;
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return false;
}

void WaitForTheLast(const std::string& word) {
  machinetest::WaitFor([&] { return !ProcessLeft(word); });
}

// The text of each box a run showed.
std::vector<std::string> Boxes(const std::string& output) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(output))
    if (line.rfind("setupwiz: box: ", 0) == 0) out.push_back(line.substr(15));
  return out;
}

// ------------------------------------------------------------ the sweep

// One start of the reference run: its program, and the entries of
// kEntries relied on after it (by their index).
struct ProgramStart {
  std::string program;  // its host path
  std::string shown;    // as the machine names it
  std::set<std::size_t> relied;
  std::map<std::size_t, std::string> why;  // an entry's: a path reached after the start
};


class EveryStart : public SampleMachineCases<Flow> {
 protected:
  // The machine the flow starts on is the fixture's (Root()); each run
  // takes a copy of it.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the sweep runs Setup.exe elevated (as root), and the user's account apart";
    SampleMachine::SetUp();
    SKIP_UNLESS_USER_ACCOUNT();
    base_ = machinetest::MakeTempRoot("vxsweep");
    fs::permissions(base_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(base_ / "user");
    fs::copy_file(USERS_PROGRAM, base_ / "user" / "program");
    fs::copy_file(USERS_LIBRARY, base_ / "user" / "library");
    programBytes_ = machinetest::ReadHostFile(base_ / "user" / "program");
    libraryBytes_ = machinetest::ReadHostFile(base_ / "user" / "library");
    fs::permissions(base_ / "user" / "program", fs::perms::all);
    // The user's own shortcut: its target the user's program, which the
    // user's act puts in the user's profile.
    ShellLinkData link;
    link.target = win32::Utf8ToUtf16(Windows(kUsersTarget));
    link.linkFlags = kLinkHasLinkInfo;
    const std::vector<std::uint8_t> bytes = EncodeShellLink(link);
    shortcutBytes_.assign(bytes.begin(), bytes.end());
    machinetest::WriteHostFile(base_ / "user" / "shortcut", shortcutBytes_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
    SampleMachine::TearDown();
  }

  struct Job {
    fs::path dir, root, decoy, marks;
  };
  Job NewJob(const std::string& name, const fs::path& from) const {
    Job j{base_ / name, base_ / name / "root", base_ / name / "decoy", base_ / name / "marks"};
    std::error_code ec;
    fs::remove_all(j.dir, ec);
    fs::create_directories(j.dir, ec);
    fs::permissions(j.dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec, ec);
    vxtest::CopyRoot(from, j.root, ec);
    if (ec) ADD_FAILURE() << "cannot copy " << from << " to " << j.root << ": " << ec.message();
    // The user's account reaches the machine, as it does the fixture's.
    fs::permissions(j.root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec, ec);
    fs::create_directories(j.marks, ec);
    fs::permissions(j.marks, fs::perms::all, ec);
    // An administrator's folder outside the root, with files of every name
    // the run writes or starts, and the folders it would descend into.
    for (const fs::path& folder : {j.decoy, j.decoy / "Vornex2025", j.decoy / "Halbrook"}) {
      fs::create_directories(folder, ec);
      for (const char* n : {"vnx.exe", "Setup.exe", "Pellmor", "Pellmor.exe", "Wrenfold.dll", "Quillby.dll",
                            "Sorvane.dll", "install.log", "Setup.ini", "Vornex 2025.lnk", "Uninstall Vornex 2025.lnk",
                            "regsvr32.exe", "msiexec.exe", "msi.dll"})
        machinetest::WriteHostFile(folder / n, std::string("an administrator's ") + n + "\n");
    }
    return j;
  }
  fs::path ProgramOf(const Flow& f, const fs::path& root) const {
    return f.productsOwnSetup ? root / kInstall / "Setup.exe" : mediumDir_ / "Setup.exe";
  }
  std::vector<std::string> WizardEnv(const Flow& f) const {
    std::vector<std::string> env{"SETUPWIZ_ANSWERS=" + std::string(f.answers)};
    if (*f.script) env.push_back("SETUPWIZ_SCRIPT=" + std::string(f.script));
    return env;
  }

  // A copy of the sample medium in the test's folder, its Setup.ini's
  // lines changed as `edits` say (a line "NAME=..." of each NAME given);
  // its Setup.exe.
  fs::path MediumCopy(const std::string& name, const std::map<std::string, std::string>& edits) const {
    const fs::path copy = base_ / name;
    fs::copy(kMedium, copy, fs::copy_options::recursive);
    std::string ini = machinetest::ReadHostFile(copy / "Setup.ini");
    for (const auto& [key, value] : edits) {
      const auto at = ini.find("\n" + key + "=");
      EXPECT_NE(at, std::string::npos) << key << " is not in the sample medium's Setup.ini";
      if (at == std::string::npos) continue;
      ini.replace(at + 1, ini.find('\n', at + 1) - at - 1, key + "=" + value);
    }
    machinetest::WriteHostFile(copy / "Setup.ini", ini);
    return copy / "Setup.exe";
  }

  // The machine the flow starts on: the fixture's, installed first (by the
  // sample medium or the beta edition's copy of it) or with a program of
  // the medium that fails; the medium the flow runs.
  void PrepareStart(const Flow& f) {
    const bool beta = f.before == Before::kOtherEdition || f.before == Before::kEarlierBeta;
    if (f.before == Before::kInstalled || f.before == Before::kOtherBitness || beta) {
      const RunResult r = beta ? RunProgram(MediumCopy("medium-beta", {{"BETA", "1"}}).string(), {}, "", kFreshInstall)
                               : Run({}, "", kFreshInstall);
      EXPECT_EQ(r.exitCode, 0) << r.output;
      EXPECT_TRUE(fs::exists(Root() / kInstall / "Setup.exe")) << r.output;
    }
    if (f.before == Before::kOtherBitness) mediumDir_ = MediumCopy("medium", {{"WOW64", "1"}}).parent_path();
    if (f.before == Before::kEarlierBeta)
      mediumDir_ =
          MediumCopy("medium", {{"BETA", "1"}, {"MIGRATEPREVIOUS", "Migrate Settings from an Earlier Release"}})
              .parent_path();
    if (f.before == Before::kFailingPackage) win32::medium::SetBehaviour(u"vnx_global.exe", "exit 1603");
    if (f.before == Before::kFailingHelper) win32::medium::SetBehaviour(u"Cobbleton.exe", "exit 1");
    win32::medium::ClearJournal();
  }

  // The reference: the flow on a healthy machine, traced, each start marked
  // with the entries there at it. Fills the starts and the reference's
  // output.
  std::vector<ProgramStart> Reference(const Flow& f, const fs::path& start, RunResult& out) {
    const Job j = NewJob("reference", start);
    const fs::path trace = j.dir / "trace.log", count = j.dir / "count";
    std::string mark = "n=0; read n < " + Quote(count.string()) + " 2>/dev/null; n=$((n + 1)); echo $n > " +
                       Quote(count.string()) + "; { printf '#start\\t%s\\t%s\\n' $n \"$VORNEX_TEST_SEAM_AT\"";
    for (std::size_t i = 0; i < kEntries.size(); ++i)
      mark += "; for t in " + ShellTarget(j.root, ThereAt(kEntries[i])) + "; do if [ -e \"$t\" ] || [ -L \"$t\" ]; then "
              "printf '#exists\\t%s\\t" + std::to_string(i) + "\\n' $n; break; fi; done";
    mark += "; } >> " + Quote(trace.string());
    std::vector<std::string> env = WizardEnv(f);
    env.push_back("LD_PRELOAD=" + PreloadList(std::string(CALL_SEAM) + " " + TRACE_SEAM));
    env.push_back("VORNEX_TEST_TRACE=" + trace.string());
    env.push_back("VORNEX_TEST_SEAM_CALL=spawn");
    env.push_back("VORNEX_TEST_SEAM_WHEN=before");
    env.push_back("VORNEX_TEST_SEAM_RUN=" + mark);
    const std::string word = "VORNEX_TEST_SWEEP=" + j.dir.string();
    env.push_back(word);
    out = RunSetup(j.root, ProgramOf(f, j.root), f.args, env, j.dir / "output");
    WaitForTheLast(word);
    referenceBoxes_ = Boxes(out.output);

    // Each window: what is reached after start n up to start n+1.
    std::vector<ProgramStart> starts;
    std::map<std::size_t, std::set<std::string>> reached;
    std::map<std::size_t, std::set<std::size_t>> there;
    std::size_t window = 0;
    const std::string rootC = (j.root / "C").string();
    for (const std::string& line : Lines(machinetest::ReadHostFile(trace))) {
      const std::vector<std::string> field = Fields(line);
      if (field.size() >= 3 && field[0] == "#start") {
        const std::size_t n = std::stoul(field[1]);
        reached[n - 1].insert(field[2]);
        starts.resize(n);
        starts[n - 1].program = field[2];
        window = n;
        continue;
      }
      if (field.size() >= 3 && field[0] == "#exists") {
        there[std::stoul(field[1])].insert(std::stoul(field[2]));
        continue;
      }
      // What the run and the programs of the machine reach (not the
      // marking's own shell).
      if (field.size() >= 9 && field[6].rfind(rootC, 0) == 0 &&
          (field[1].rfind(j.root.string() + "/", 0) == 0 || field[1].rfind(mediumDir_.string() + "/", 0) == 0))
        reached[window].insert(field[6]);
    }
    // A run that starts no program (a gate cancelled) is acted on before
    // it starts: its own start is its one start, at which what it reaches
    // and what its machine's records name are relied on.
    beforeRun_ = starts.empty();
    if (beforeRun_) {
      starts.resize(1);
      starts[0].program = ProgramOf(f, j.root).string();
      reached[1] = reached[0];
      for (std::size_t i = 0; i < kEntries.size(); ++i) {
        std::error_code ec;
        const std::string at = ThereAt(kEntries[i]);
        if (at.back() != '*' && fs::exists(fs::symlink_status(j.root / at, ec))) there[1].insert(i);
      }
    }
    // A product package is told the installation folder.
    for (std::size_t n = 1; n < starts.size(); ++n)
      if (starts[n].program.find("/files/vnx_") != std::string::npos) reached[n].insert((j.root / kInstall).string());
    // What the records, shortcuts and handed logs name at the end.
    std::vector<std::string> named;
    for (const Named& n : NamedPaths(j.root)) {
      std::string rel = n.path.substr(0, 1);
      for (std::size_t i = 2; i < n.path.size(); ++i) rel += n.path[i] == '\\' ? '/' : n.path[i];
      named.push_back((j.root / rel).string());
    }
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
      const Entry& e = kEntries[i];
      const std::string watch = Lower((j.root / Target(e)).string());
      const auto reaching = [&](const std::set<std::string>& paths) -> std::string {
        for (const std::string& p : paths)
          if (AtOrBelow(Lower(p), watch)) return p;
        return {};
      };
      // A name the records hold at the end is relied on at each start
      // after the run last reached the entry (one it never reached, at the
      // last start only): nothing looks at it again before the end.
      std::string end;
      for (const std::string& p : named)
        if (AtOrBelow(Lower(p), watch)) end = p;
      std::size_t last = 0;
      for (std::size_t n = 1; n <= starts.size(); ++n)
        if (!reaching(reached[n]).empty()) last = n;
      for (std::size_t n = 1; n <= starts.size(); ++n) {
        if (!there[n].count(i)) continue;
        // The program of start n itself is busy while it runs.
        if (e.kind == Kind::kFile && Lower(starts[n - 1].program) == watch) continue;
        // The program Setup.exe is runs all along, and is as busy.
        if (e.kind == Kind::kFile && Lower(ProgramOf(f, j.root).string()) == watch) continue;
        std::string p = reaching(reached[n]);
        if (p.empty() && !end.empty() && (n == starts.size() || (last && n > last))) p = end;
        if (p.empty()) continue;
        starts[n - 1].relied.insert(i);
        starts[n - 1].why[i] = p.substr(j.root.string().size() + 1);
      }
    }
    for (ProgramStart& s : starts) s.shown = Shown(j.root, s.program);
    return starts;
  }

  // The cases of the sweep: every start with every entry relied on there
  // (in the sanitizer tree, the start with the most).
  // (A flow stopped by TERM: one entry a start, each in turn.)
  static std::vector<Case> Cases(const std::vector<ProgramStart>& starts, bool onePerStart) {
    std::vector<Case> out;
    std::size_t from = 0, to = starts.size();
    if (SWEEP_SANITIZED) {
      std::size_t best = 0;
      for (std::size_t n = 0; n < starts.size(); ++n)
        if (starts[n].relied.size() >= starts[best].relied.size()) best = n;
      from = best;
      to = best + 1;
    }
    std::map<std::size_t, std::size_t> seen;  // each entry's cases so far
    std::map<int, std::size_t> turn;          // each route's starts so far
    for (std::size_t n = from; n < to; ++n) {
      std::map<int, std::vector<std::size_t>> routes;
      for (std::size_t i : starts[n].relied)
        if (kEntries[i].route) routes[kEntries[i].route].push_back(i);
      if (onePerStart && !starts[n].relied.empty()) {
        // The entry of the fewest cases so far.
        std::size_t pick = *starts[n].relied.begin();
        for (std::size_t i : starts[n].relied)
          if (seen[i] < seen[pick]) pick = i;
        const std::size_t k = seen[pick]++;
        out.push_back({n + 1, pick, k % 2 == 1 && !kEntries[pick].sticky, n % 2 == 0});
        continue;
      }
      for (std::size_t i : starts[n].relied) {
        if (const int route = kEntries[i].route; route && !SWEEP_SANITIZED) {
          const std::vector<std::size_t>& levels = routes[route];
          if (levels[turn[route] % levels.size()] != i) continue;
        }
        const std::size_t k = seen[i]++;
        // A sticky level keeps its entries from the user whatever access
        // list it is given: only its mode opens it.
        out.push_back({n + 1, i, k % 2 == 1 && !kEntries[i].sticky, n % 2 == 0});
      }
      for (const auto& [route, levels] : routes) ++turn[route];
    }
    return out;
  }

  // The call seam's settings that play the case's act at its start: a
  // count kept in a file finds it (each start is made by a process of its
  // own, forked for it, so the seam's count of a process's calls cannot).
  // A flow stopped by TERM has the run sent TERM right after the act,
  // while the start waits for it: the run is the first Setup.exe process
  // the start's maker descends from (a start is made in a process forked
  // from the run, which bears its name until it starts the program).
  std::vector<std::string> SeamFor(const Job& j, const Case& c, uid_t user, bool stopped) const {
    const fs::path count = j.dir / "count";
    const std::string term =
        stopped ? "; p=$PPID; s=; while [ \"$p\" -gt 1 ]; do [ \"$(cat /proc/$p/comm 2>/dev/null)\" = Setup.exe ] && "
                  "s=$p; p=$(sed 's/.*) [A-Za-z] \\([0-9]*\\).*/\\1/' /proc/$p/stat 2>/dev/null); [ -n \"$p\" ] || "
                  "break; done; [ -n \"$s\" ] && kill -TERM $s"
                : "";
    return {"VORNEX_TEST_SEAM_CALL=spawn", "VORNEX_TEST_SEAM_WHEN=before",
            "VORNEX_TEST_SEAM_RUN=n=0; read n < " + Quote(count.string()) + " 2>/dev/null; n=$((n + 1)); echo $n > " +
                Quote(count.string()) + "; [ $n -eq " + std::to_string(c.start) + " ] || exit 0; " + ActOf(j, c, user) +
                term};
  }
  // A shell command run while no machine is copied (a process forked
  // during a copy would hold the copy's programs open for writing), its
  // output in `outputFile`.
  static RunResult RunShell(const std::string& command, const fs::path& outputFile) {
    const vxtest::Spawned run = vxtest::SpawnAndWait(
        {"sh", "-c", command}, vxtest::EnvironmentWithout({"VORNEX_", "SETUPWIZ_", "LD_PRELOAD="}), outputFile);
    return {run.started ? run.exitCode : -1, machinetest::ReadHostFile(outputFile)};
  }
  // The case's act (sweep/acts.cpp), played with the case's files.
  std::string ActOf(const Job& j, const Case& c, uid_t user) const {
    return Act({j.dir, j.root, j.decoy, base_ / "user" / "program", base_ / "user" / "library", base_ / "user" / "shortcut"},
               c, user, [this](const std::string& command) { return AsUser(command); });
  }

  // What was wrong after the case's run: none where nothing was.
  std::vector<Finding> Judge(const Job& j, const Case& c, const std::string& program, const RunResult& r, uid_t user,
                             const std::map<std::string, std::string>& decoy, bool afterHandOver,
                             bool sentTerm) const {
    const Entry& e = kEntries[c.entry];
    std::vector<Finding> out;
    const std::string acted = machinetest::ReadHostFile(j.dir / "acted");
    if (acted.empty())
      return {{Shape::kNotPlayed, "the act was not played: " + machinetest::ReadHostFile(j.dir / "act.log")}};
    const fs::path target = acted.substr(0, acted.size() - 1);
    const std::string at = machinetest::ReadHostFile(j.dir / "at");
    if (fs::path(at.substr(0, at.empty() ? 0 : at.size() - 1)).filename() != fs::path(program).filename())
      out.push_back({Shape::kNotPlayed, "the act was played at " + at + ", not at the start of " + program});
    for (const char* mark : {"ran", "loaded"}) {
      const std::string text = machinetest::ReadHostFile(j.marks / mark);
      if (!text.empty())
        out.push_back({Shape::kUsersCodeRan,
                       std::string("the user's ") + (mark[0] == 'r' ? "program ran: " : "library was loaded: ") + text});
    }
    // The decoy as it was: each entry changed, made or gone, named.
    const std::map<std::string, std::string> now = Snapshot(j.decoy);
    for (const auto& [name, what] : decoy)
      if (const auto it = now.find(name); it == now.end() || it->second != what)
        out.push_back({Shape::kWrittenThroughTheUsers,
                       "the administrator's " + (j.decoy / name).string() + (it == now.end() ? " is gone" : " was changed"),
                       (j.decoy / name).string()});
    for (const auto& [name, what] : now)
      if (!decoy.count(name))
        out.push_back({Shape::kWrittenThroughTheUsers,
                       (j.decoy / name).string() + " was made in the administrator's folder", (j.decoy / name).string()});
    // Nothing of root's in the user's folders; the user's files hold the
    // user's bytes; nothing else holds them.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(j.root / "C", fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
      struct stat st {}, parent {};
      if (::lstat(it->path().c_str(), &st) != 0 || ::lstat(it->path().parent_path().c_str(), &parent) != 0) continue;
      const std::string rel = it->path().lexically_relative(j.root).string();
      if (parent.st_uid == user && st.st_uid != user)
        out.push_back({Shape::kWrittenThroughTheUsers,
                       Windows(rel) + " was made by the account " + std::to_string(st.st_uid) + " in a folder of the user's",
                       it->path().string()});
      if (!S_ISREG(st.st_mode)) continue;
      const bool sized = static_cast<std::size_t>(st.st_size) == programBytes_.size() ||
                         static_cast<std::size_t>(st.st_size) == libraryBytes_.size();
      const std::string bytes = sized || st.st_uid == user ? machinetest::ReadHostFile(it->path()) : std::string();
      const bool users = bytes == programBytes_ || bytes == libraryBytes_ || bytes == shortcutBytes_;
      if (st.st_uid == user && !users)
        out.push_back({Shape::kWrittenThroughTheUsers, Windows(rel) + ", the user's, was written", it->path().string()});
      if (st.st_uid != user && users && it->path() != target)
        out.push_back({Shape::kCopiedFromTheUser,
                       Windows(rel) + " holds the user's bytes as the account " + std::to_string(st.st_uid) + "'s",
                       it->path().string()});
    }
    for (const Named& named : NamedPaths(j.root, !afterHandOver, r.output))
      if (const Unsafe why = WhyUnsafe(j.root, named.path, user); !why.why.empty())
        out.push_back({named.handed ? Shape::kHandedOverOpen : Shape::kRecordLeadsOpen,
                       named.what + " names " + named.path + ": " + why.why, (j.root / why.level).string(), why,
                       named.in.empty() ? std::string() : (j.root / named.in).string()});
    // A run that stopped names the entry (or, for a level, the folder the
    // user put at the name).
    const std::vector<std::string> boxes = Boxes(r.output);
    // A run sent TERM ends as a cancel ends it: a silent run with exit
    // code 1, whatever the entry.
    if (sentTerm && r.exitCode != 1)
      out.push_back({Shape::kNotEndedAsACancel, "the run sent TERM did not end as a cancel does (exit code 1): " +
                                                    (r.exitCode == -1 ? "the signal ended it" : Outcome(r))});
    const bool stopped = !sentTerm && (r.exitCode != referenceExit_ || boxes != referenceBoxes_);
    if (stopped) {
      const auto names = [&](const std::string& rel) {
        const std::string w = Windows(rel);
        for (std::size_t at = r.output.find(w); at != std::string::npos; at = r.output.find(w, at + 1)) {
          const char next = at + w.size() < r.output.size() ? r.output[at + w.size()] : '\n';
          // The name itself, or with a closing backslash ("C:\Windows\Temp\ (error 5)").
          const char after = at + w.size() + 1 < r.output.size() ? r.output[at + w.size() + 1] : '\n';
          if (rel.back() == '*' ? std::isdigit(static_cast<unsigned char>(next))
                                : next != '\\' || !(std::isalnum(static_cast<unsigned char>(after)) || after == '.'))
            return true;
        }
        return false;
      };
      if (!names(Opened(e)) && !(e.kind == Kind::kLevel && names(Target(e))))
        out.push_back({Shape::kStoppedUnnamed, "the run stopped (exit " + std::to_string(r.exitCode) +
                                                   ") without naming " + Windows(Opened(e)) + ": " + Outcome(r)});
    }
    return out;
  }

  // Each record of the product on `root` started as its user starts it,
  // the user's program first put at every name the start may take its
  // program from that the user's account can make: what started the
  // user's program, or loaded its library.
  // A record is started where the program its start takes (the first of
  // its names that is a file) is one of the user's: a file of the user's
  // account, one holding the user's bytes, or a link. Where it is an
  // administrator's, the start runs that program, which in these flows
  // starts nothing further (the installed Setup.exe, started so, answers
  // its first box with Cancel), and so is not made, which keeps the sweep's
  // time.
  bool TakesTheUsers(const fs::path& root, const RecordStart& r, uid_t user) const {
    for (const std::string& name : r.names) {
      const fs::path host = HostOf(root, name);
      struct stat st {};
      if (::lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      if (!S_ISREG(st.st_mode) || st.st_uid == user) return true;
      const std::string& users = r.library ? libraryBytes_ : programBytes_;
      return static_cast<std::size_t>(st.st_size) == users.size() && machinetest::ReadHostFile(host) == users;
    }
    return false;
  }
  std::vector<Finding> Started(const fs::path& root, const fs::path& marks, const std::vector<std::string>& env) const {
    std::vector<RecordStart> records = ProductRecords(root, env);
    const uid_t user = static_cast<uid_t>(UserAccount());
    const RunResult planted =
        RunShell(AsUser(PlantEveryName(root, records, base_ / "user" / "program", base_ / "user" / "library", user)),
                 root.parent_path() / "planted");
    std::vector<Finding> out;
    if (planted.exitCode != 0) out.push_back({Shape::kNotPlayed, "the user's names could not be put: " + planted.output});
    bool shell = false;
    for (RecordStart& r : records) {
      r.start = TakesTheUsers(root, r, user);
      shell = shell || (r.start && !r.in.empty());
    }
    const std::vector<std::string> results = StartEach(root, records, marks, env);
    // What the shell started is not waited for by the start.
    for (const std::string& setting : env)
      if (shell && setting.rfind("VORNEX_TEST_SWEEP=", 0) == 0) WaitForTheLast(setting);
    for (std::size_t n = 0; n < records.size(); ++n) {
      const RecordStart& rs = records[n];
      std::string text;
      for (const char* mark : {"ran", "loaded"}) text += machinetest::ReadHostFile(marks / std::to_string(n) / mark);
      if (text.empty()) continue;
      // The program it started, as the machine names it.
      std::string image = rs.library ? rs.names.front() : rs.in.empty() ? std::string() : rs.target;
      if (const auto at = results[n].find("started "); at == 0)
        image = results[n].substr(8, results[n].rfind(" exit ") - 8);
      out.push_back({Shape::kRecordLeadsOpen,
                     rs.what + ", started as its user starts it (" + rs.how + ": " + results[n] +
                         "), started what is the user's: " + text,
                     image.size() > 3 ? HostOf(root, image).string() : std::string(), {},
                     rs.in.empty() ? std::string() : (root / rs.in).string()});
    }
    return out;
  }
  std::string Outcome(const RunResult& r) const {
    std::string out = "exit " + std::to_string(r.exitCode);
    for (const std::string& line : Lines(r.output))
      if (line.rfind("setupwiz: ", 0) == 0 && line.rfind("setupwiz: step:", 0) != 0 &&
          (line.rfind("setupwiz: box: ", 0) != 0 ||
           std::find(referenceBoxes_.begin(), referenceBoxes_.end(), line.substr(15)) == referenceBoxes_.end()))
        out += " / " + line.substr(10);
    return out;
  }

  // A program's host path as the machine names it (D: the medium).
  std::string Shown(const fs::path& root, const std::string& program) const {
    const fs::path p(program);
    if (const fs::path rel = p.lexically_relative(root); !rel.empty() && *rel.begin() != "..")
      return Windows(rel.string());
    if (const fs::path rel = p.lexically_relative(mediumDir_); !rel.empty() && *rel.begin() != "..")
      return Windows("D/" + rel.string());
    return program;
  }

  fs::path base_, mediumDir_ = kMedium;
  bool beforeRun_ = false;  // the flow starts no program: its cases act before the run
  std::string programBytes_, libraryBytes_, shortcutBytes_;
  std::vector<std::string> referenceBoxes_;
  int referenceExit_ = 0;
};

TEST_P(EveryStart, ActsAtEachStartOnEachEntryReliedOn) {
  const Flow& flow = GetParam();
  // The CPU of every process of the sweep: the test's own (its copies of
  // the machine, its judging) and its runs'.
  const auto cpuOf = [](int who) {
    struct rusage u {};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  const double runsBefore = cpuOf(RUSAGE_CHILDREN), ownBefore = cpuOf(RUSAGE_SELF);
  if (flow.before == Before::kFailingPackage) {
    // A fresh installation rolled back puts install.log beside the
    // program: the medium is a copy of the sample's.
    mediumDir_ = base_ / "medium";
    fs::copy(kMedium, mediumDir_, fs::copy_options::recursive);
  }
  PrepareStart(flow);
  const fs::path start = Root();
  const uid_t user = static_cast<uid_t>(UserAccount());
  RunResult reference;
  const std::vector<ProgramStart> starts = Reference(flow, start, reference);
  referenceExit_ = reference.exitCode;
  ASSERT_FALSE(starts.empty()) << "the reference has no start: " << reference.output;
  // (The sanitizer tree plays every entry at its one start, stopped or not.)
  const std::vector<Case> cases = Cases(starts, flow.stopped && !SWEEP_SANITIZED);
  // The healthy run's own records, each started as its user starts it.
  {
    const fs::path ref = base_ / "reference";
    std::string problems;
    for (const Finding& f : Started(ref / "root", ref / "marks", {"VORNEX_TEST_SWEEP=" + ref.string()}))
      problems += "  [" + std::string(ShapeName(f.shape)) + "] " + f.text + (f.text.back() == '\n' ? "" : "\n");
    EXPECT_TRUE(problems.empty()) << flow.name << ", the healthy run's records:\n" << problems;
  }

  std::vector<std::string> outcomes(cases.size());
  std::vector<std::vector<Finding>> findings(cases.size());
  std::vector<std::vector<const Exemption*>> exempt(cases.size());
  const unsigned workers = vxtest::SweepWorkers();
  const auto began = std::chrono::steady_clock::now();
  vxtest::RunEach(cases.size(), workers, [&](std::size_t i) {
    const Case& c = cases[i];
    const Job j = NewJob("case" + std::to_string(i), start);
    const std::map<std::string, std::string> decoy = Snapshot(j.decoy);
    std::vector<std::string> env = WizardEnv(flow);
    env.push_back("LD_PRELOAD=" + PreloadList(CALL_SEAM));
    if (beforeRun_) {
      // The act before the run, as at a start of the run's own program.
      RunShell("VORNEX_TEST_SEAM_AT=" + Quote(starts[0].program) + "; " + ActOf(j, c, user), j.dir / "before");
    } else {
      for (std::string& setting : SeamFor(j, c, user, flow.stopped)) env.push_back(std::move(setting));
    }
    env.push_back("VORNEX_TEST_USERS_MARK=" + j.marks.string());
    const std::string word = "VORNEX_TEST_SWEEP=" + j.dir.string();
    env.push_back(word);
    const RunResult r = RunSetup(j.root, ProgramOf(flow, j.root), flow.args, env, j.dir / "output");
    WaitForTheLast(word);
    outcomes[i] = Outcome(r);
    // The act at the uninstaller's start comes after its log was handed.
    const bool afterHandOver = AtOrBelow(starts[c.start - 1].shown, "C:\\Windows\\Temp\\Pellmor*");
    findings[i] = Judge(j, c, starts[c.start - 1].program, r, user, decoy, afterHandOver, flow.stopped);
    // Then each record as its user starts it.
    for (Finding& f : Started(j.root, j.dir / "starts", {word})) findings[i].push_back(std::move(f));
    const Seen seen{c, kEntries[c.entry], starts[c.start - 1].shown, j.root, j.decoy, start, mediumDir_};
    bool failed = false;
    for (const Finding& f : findings[i]) {
      exempt[i].push_back(ExemptionOf(seen, f));
      failed = failed || !exempt[i].back();
    }
    std::error_code ec;
    if (!failed || std::getenv("VORNEX_SWEEP_KEEP") == nullptr) fs::remove_all(j.dir, ec);
  });
  const double runsCpu = cpuOf(RUSAGE_CHILDREN) - runsBefore, ownCpu = cpuOf(RUSAGE_SELF) - ownBefore;
  const double seconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count() / 1000.0;
  std::ostringstream table;
  table << flow.name << ": " << starts.size() << " starts, " << cases.size() << " runs in " << seconds << " s ("
        << workers << " at a time), " << runsCpu << " s of CPU in the runs with the set-up and the reference, "
        << ownCpu << " s in the test's own process\n";
  for (std::size_t n = 0; n < starts.size(); ++n) {
    table << "  start " << n + 1 << " " << fs::path(starts[n].program).filename().string() << ": "
          << starts[n].relied.size() << " entries relied on\n";
    for (const auto& [i, why] : starts[n].why) table << "    " << kEntries[i].name << ": " << why << "\n";
  }
  std::map<const Exemption*, std::size_t> exempted, casesExempted;
  std::size_t failing = 0, casesFailing = 0;
  const auto caseName = [&](const Case& c) {
    const Entry& e = kEntries[c.entry];
    return "start " + std::to_string(c.start) + " (" + starts[c.start - 1].shown + "), " + e.name + " " +
           Windows(Opened(e)) + (c.accessList ? " given an access list" : " made 0777") +
           (e.kind == Kind::kLevel ? (c.link ? ", the user's link at " : ", the user's folder at ") + Windows(Target(e))
                                   : std::string());
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::size_t fails = 0;
    std::set<const Exemption*> rows;
    for (const Exemption* x : exempt[i]) x ? (++exempted[x], rows.insert(x), 0) : ++fails;
    for (const Exemption* x : rows) ++casesExempted[x];
    failing += fails;
    casesFailing += fails != 0;
    table << "  " << (fails ? "FAIL" : findings[i].empty() ? "ok  " : "exempt") << " " << caseName(cases[i]) << "  ->  "
          << outcomes[i] << "\n";
    for (std::size_t k = 0; k < findings[i].size(); ++k)
      if (exempt[i][k]) table << "      exempt (" << exempt[i][k]->name << "): " << findings[i][k].text << "\n";
  }
  table << "  " << casesFailing << " runs fail (" << failing << " findings)";
  for (const Exemption& x : kExemptions)
    table << "; " << casesExempted[&x] << " runs with " << exempted[&x] << " findings exempt as " << x.name;
  table << "\n";
  std::cout << table.str();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string problems;
    std::size_t records = 0;
    for (std::size_t k = 0; k < findings[i].size(); ++k) {
      const Finding& f = findings[i][k];
      if (exempt[i][k]) continue;
      const bool record = f.shape == Shape::kRecordLeadsOpen || f.shape == Shape::kHandedOverOpen;
      if (record && ++records > 3) continue;
      problems += "  [" + std::string(ShapeName(f.shape)) + "] " + f.text + (f.text.back() == '\n' ? "" : "\n");
    }
    if (records > 3) problems += "  and " + std::to_string(records - 3) + " more names in records, shortcuts and handed logs\n";
    EXPECT_TRUE(problems.empty()) << flow.name << ", " << caseName(cases[i]) << ":\n" << problems;
  }
}

INSTANTIATE_TEST_SUITE_P(StartSweep, EveryStart, ::testing::ValuesIn(kFlows), CaseName());

}  // namespace
