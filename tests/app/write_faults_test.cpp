// Every write of a silent install and of a silent uninstall of the sample
// medium, failed in turn with a full disk: Setup.exe and the programs it
// starts count their writes in one sequence (VORNEX_WRITE_FAULTS), a run
// on a healthy disk gives the sequence and the whole result, and then one
// run for each write has that write fail. Each such run either stops with
// exit code 1 and its reason, or ends with 0 and the result whole; and a
// run on a healthy disk after it completes the work.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sample_machine.h"
#include "support/machine_root.h"
#include "support/parallel_runs.h"
#include "win32core/faults.h"
#include "win32core/machine.h"

namespace fs = std::filesystem;

namespace {

const fs::path kMedium = SAMPLE_MEDIUM;
const fs::path kInstallDir = "C/Program Files (x86)/Halbrook/Vornex2025";
const fs::path kSharedDir = "C/Program Files (x86)/Common Files/Halbrook";
// At most this many failing runs per sweep: beyond it every stride-th write
// is failed.
constexpr std::size_t kMaxRuns = 300;

struct RunResult {
  int exitCode = -1;
  std::string output;
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  std::string bytes(ec ? 0 : size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

using vxtest::Lines;

// A wizard's run: the medium's program, the user's steps on the pages
// (SETUPWIZ_SCRIPT; empty: the default user works them) and the answers
// to its boxes (SETUPWIZ_ANSWERS).
struct Wizard {
  fs::path program = kMedium / "Setup.exe";
  std::string script;
  std::string answers;
};

// Runs the sample medium's Setup.exe on `root` as a process of its own,
// with the writes counted into `countFile` and write `failAt` failing
// (none counted when countFile is empty).
RunResult RunSetup(const fs::path& root, const std::vector<std::string>& args, const fs::path& countFile,
                   long failAt, const fs::path& outputFile, const Wizard& wizard = {}) {
  std::vector<std::string> argv{"timeout", "-k", "5", "120", wizard.program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = vxtest::EnvironmentWithout(
      {std::string(win32::faults::kEnv) + "=", std::string(win32::kMachineRootEnv) + "=", "SETUPWIZ_"});
  env.push_back(std::string(win32::kMachineRootEnv) + "=" + root.string());
  env.push_back("SETUPWIZ_ANSWERS=" + wizard.answers);
  if (!wizard.script.empty()) env.push_back("SETUPWIZ_SCRIPT=" + wizard.script);
  if (!countFile.empty())
    env.push_back(std::string(win32::faults::kEnv) + "=" + std::to_string(failAt) + ":" + countFile.string());
  RunResult r;
  const vxtest::Spawned run = vxtest::SpawnAndWait(argv, env, outputFile);
  if (!run.started) {
    r.output = "cannot start Setup.exe";
    return r;
  }
  r.exitCode = run.exitCode;
  r.output = ReadAll(outputFile);
  return r;
}

// What a run leaves on the machine: every folder and file of the root
// (files by size and content), without the stand-in's own records (the
// journals, kernel objects and the locks of the root and of the hives).
using Snapshot = std::map<std::string, std::string>;

// A hive's text with the values of each key in name order: the order a
// key's values were made in differs when a run sets again what a failed one
// could not, and means nothing.
std::string HiveInValueOrder(const std::string& text) {
  std::string out;
  std::vector<std::string> values;
  const auto flush = [&] {
    std::sort(values.begin(), values.end());
    for (const auto& v : values) out += v + "\n";
    values.clear();
  };
  for (const std::string& line : Lines(text)) {
    if (!line.empty() && line[0] != '[') {
      values.push_back(line);
      continue;
    }
    flush();
    out += line + "\n";
  }
  flush();
  return out;
}

// The text with each drawn name of a folder of the temporary folder (a
// hand-over's Temp/Pellmor<n>, a Windows Installer package's Temp/Msi<n>,
// n at random) shown as Temp/Pellmor<n> and Temp/Msi<n>, and the run's
// folder of taken entries at a drive's root (C/Setup refused <16 hex
// digits>) as C/Setup refused <n>: so the writes and the files of one run
// compare with another's.
std::string MaskHandOver(std::string text) {
  for (const std::string temp : {"Temp/Pellmor", "Temp/Msi", "Setup refused "}) {
    const bool hex = temp.back() == ' ';
    for (std::size_t at = text.find(temp); at != std::string::npos; at = text.find(temp, at + 1)) {
      const std::size_t digits = at + temp.size();
      std::size_t end = digits;
      while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || (hex && text[end] >= 'a' && text[end] <= 'f')))
        ++end;
      if (end > digits) text.replace(digits, end - digits, "<n>");
    }
  }
  return text;
}

// The writes counted in a count file, each hand-over folder masked.
std::vector<std::string> Writes(const fs::path& file) {
  std::vector<std::string> out = Lines(ReadAll(file));
  for (std::string& line : out) line = MaskHandOver(line);
  return out;
}

Snapshot Take(const fs::path& root) {
  Snapshot out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path rel = it->path().lexically_relative(root);
    const std::string top = rel.begin()->string();
    if (top == "kernel" || top == "medium" || rel.extension() == ".lock") {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      out[MaskHandOver(rel.string())] = "folder";
    } else {
      std::string bytes = ReadAll(it->path());
      if (it->path().extension() == ".hive") bytes = HiveInValueOrder(bytes);
      out[MaskHandOver(rel.string())] = std::to_string(bytes.size()) + " bytes, hash " +
                          std::to_string(std::hash<std::string>()(bytes));
    }
  }
  return out;
}

// The snapshot without the hand-over folders of the temporary folder: a run
// after a roll-back or an uninstall hands over in a folder of its own
// beside the earlier ones.
Snapshot WithoutHandOvers(Snapshot s) {
  const std::string temp = "C/Windows/Temp/Pellmor";
  std::erase_if(s, [&temp](const auto& entry) { return entry.first.rfind(temp, 0) == 0; });
  return s;
}

// The differences of `got` from `want`, one per line; empty when equal.
std::string Differences(const Snapshot& want, const Snapshot& got, const std::set<std::string>& skip = {}) {
  std::string out;
  for (const auto& [path, what] : want) {
    if (skip.count(path)) continue;
    auto it = got.find(path);
    if (it == got.end()) {
      out += "  missing: " + path + "\n";
    } else if (it->second != what) {
      out += "  changed: " + path + " (" + it->second + ", not " + what + ")\n";
    }
  }
  for (const auto& [path, what] : got)
    if (!skip.count(path) && !want.count(path)) out += "  left behind: " + path + " (" + what + ")\n";
  return out;
}

// The reason a failed run gave: its lines from setupwiz that are not steps
// or boxes.
std::string Reason(const std::string& output) {
  std::string out;
  for (const std::string& line : Lines(output))
    if (line.rfind("setupwiz: ", 0) == 0 && line.rfind("setupwiz: step:", 0) != 0) out += (out.empty() ? "" : " / ") + line;
  return out;
}

// One write of the sequence: "<number> TAB <kind> TAB <program> TAB <target>".
std::string WithoutMark(const std::string& line) {
  const std::string mark = "\tfailed";
  return line.size() >= mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0
             ? line.substr(0, line.size() - mark.size())
             : line;
}

class WriteFaults : public ::testing::Test {
 protected:
  void SetUp() override { base_ = machinetest::MakeTempRoot("vxwrites"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // A job's folder: its machine root (made empty, or a copy of `from`), its
  // count file and the output of its runs.
  struct Job {
    fs::path dir, root, writes, output;
  };
  Job NewJob(const std::string& name, const fs::path& from = {}) const {
    Job j;
    j.dir = base_ / name;
    j.root = j.dir / "root";
    j.writes = j.dir / "writes";
    j.output = j.dir / "output";
    std::error_code ec;
    fs::remove_all(j.dir, ec);
    // Made on the sweep's threads, where an exception would end the
    // program: a folder or copy that fails (a full disk) fails the test,
    // naming it.
    if (!fs::create_directories(j.root, ec) && ec) {
      ADD_FAILURE() << "cannot make " << j.root.string() << ": " << ec.message();
    } else if (!from.empty()) {
      std::shared_lock copying(vxtest::CopyOrStart());
      fs::remove(j.root, ec);
      fs::copy(from, j.root, fs::copy_options::recursive, ec);
      if (ec) ADD_FAILURE() << "cannot copy " << from.string() << " to " << j.root.string() << ": " << ec.message();
    }
    return j;
  }

  // A run on a healthy disk with its writes counted; the writes, in order.
  std::vector<std::string> CountedRun(const Job& j, const std::vector<std::string>& args,
                                      const Wizard& wizard = {}) const {
    const RunResult r = RunSetup(j.root, args, j.writes, 0, j.output, wizard);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Writes(j.writes);
  }

  // The file of the result is the medium's (or payload's) file, whole.
  static void ExpectCopy(const fs::path& root, const fs::path& rel, const fs::path& source) {
    const std::string got = ReadAll(root / rel), want = ReadAll(source);
    EXPECT_FALSE(want.empty()) << source;
    EXPECT_TRUE(got == want) << rel << ": " << got.size() << " bytes, not the " << want.size() << " of " << source;
  }

  // The hand-over folders the uninstaller was started from on `root`
  // (below the root), waiting until there are `want` (it runs on after
  // Setup.exe has ended, so its journal line may come later).
  static std::vector<fs::path> HandOvers(const fs::path& root, std::size_t want) {
    std::vector<fs::path> out;
    machinetest::WaitFor([&] {
      std::vector<std::u16string> lines;
      for (const std::string& line : Lines(ReadAll(root / "medium" / "journal.log")))
        if (const auto tab = line.find('\t', line.find('\t') + 1); tab != std::string::npos)
          lines.push_back(win32::Utf8ToUtf16(line.substr(tab + 1)));
      out.clear();
      for (const std::u16string& folder : SampleMachine::HandOverFolders(lines)) {
        std::string rel = win32::Utf16ToUtf8(folder.substr(3, folder.size() - 4));
        std::replace(rel.begin(), rel.end(), '\\', '/');
        out.push_back(fs::path("C") / rel);
      }
      return out.size() >= want;
    });
    return out;
  }
  static std::size_t UninstallerStarts(const fs::path& root, std::size_t want) { return HandOvers(root, want).size(); }

  // Fails every write of `reference` (every stride-th beyond kMaxRuns) in
  // a run of its own, `run` checking each; returns the table of what each
  // run did.
  struct Verdict {
    std::string outcome;   // for the table
    std::string problems;  // what was wrong, empty when nothing
  };
  using Check = std::function<Verdict(long n, const std::vector<std::string>& writes)>;
  void Sweep(const char* what, const std::vector<std::string>& reference, const Check& check,
             std::size_t maxRuns = kMaxRuns) {
    const std::size_t count = reference.size();
    const std::size_t stride = (count + maxRuns - 1) / maxRuns;
    std::vector<long> numbers;
    for (std::size_t n = 1; n <= count; n += stride) numbers.push_back(static_cast<long>(n));
    if (numbers.back() != static_cast<long>(count)) numbers.push_back(static_cast<long>(count));
    FailEach(what, reference, numbers, check, "stride " + std::to_string(stride));
  }
  // Fails each of the writes `numbers` of `reference` in a run of its own.
  void FailEach(const char* what, const std::vector<std::string>& reference, const std::vector<long>& numbers,
                const Check& check, const std::string& which) {
    const std::size_t count = reference.size();
    std::vector<Verdict> verdicts(numbers.size());
    const unsigned workers = vxtest::SweepWorkers();
    const auto start = std::chrono::steady_clock::now();
    vxtest::RunEach(numbers.size(), workers, [&](std::size_t i) { verdicts[i] = check(numbers[i], reference); });
    const auto seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() / 1000.0;
    std::ostringstream table;
    table << what << ": " << count << " writes, " << which << ", " << numbers.size() << " failing runs in "
          << seconds << " s (" << workers << " at a time)\n";
    for (std::size_t i = 0; i < numbers.size(); ++i)
      table << "  " << WithoutMark(reference[static_cast<std::size_t>(numbers[i]) - 1]) << "  ->  "
            << verdicts[i].outcome << "\n";
    std::cout << table.str();
    for (std::size_t i = 0; i < numbers.size(); ++i)
      EXPECT_TRUE(verdicts[i].problems.empty())
          << what << ", write " << reference[static_cast<std::size_t>(numbers[i]) - 1] << " failed:\n"
          << verdicts[i].problems;
  }

  // The run failing write n counted the same writes as the reference up to
  // n, and n failed.
  static std::string SameWritesUpTo(long n, const std::vector<std::string>& reference, const fs::path& writesFile) {
    const std::vector<std::string> writes = Writes(writesFile);
    if (writes.size() < static_cast<std::size_t>(n)) return "  the run made only " + std::to_string(writes.size()) + " writes\n";
    for (long i = 0; i < n; ++i)
      if (WithoutMark(writes[static_cast<std::size_t>(i)]) != reference[static_cast<std::size_t>(i)])
        return "  write " + std::to_string(i + 1) + " was " + writes[static_cast<std::size_t>(i)] + ", not " +
               reference[static_cast<std::size_t>(i)] + "\n";
    if (writes[static_cast<std::size_t>(n) - 1] != reference[static_cast<std::size_t>(n) - 1] + "\tfailed")
      return "  write " + std::to_string(n) + " did not fail\n";
    for (std::size_t i = static_cast<std::size_t>(n); i < writes.size(); ++i)
      if (writes[i].find("\tfailed") != std::string::npos) return "  another write failed: " + writes[i] + "\n";
    return {};
  }

  // A failed run: exit code 1 and a reason that says what failed: the
  // full disk, the file or folder written, or (a hive's save) the registry.
  static std::string FailedWithReason(const RunResult& r, const std::string& write) {
    if (r.exitCode != 1) return "  exit code " + std::to_string(r.exitCode) + "\n" + r.output;
    const std::string reason = Reason(r.output);
    if (reason.empty()) return "  no reason given:\n" + r.output;
    std::vector<std::string> fields;
    std::istringstream in(write);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    std::string name = fs::path(fields.size() > 3 ? fields[3] : "").filename().string();
    if (name.ends_with(".tmp")) name.resize(name.size() - 4);  // a temporary, as the count file shows it
    for (const std::string& named : {name, std::string("error 112"), std::string("disk is full"),
                                     std::string("No space left on device")})
      if (!named.empty() && reason.find(named) != std::string::npos) return {};
    if (fields.size() > 1 && fields[1] == "registry" && reason.find("registry") != std::string::npos) return {};
    return "  the reason names neither the full disk nor " + name + ": " + reason + "\n";
  }

  // Nobody reads a box of a silent run: its failures are said on its line.
  static std::string BoxesOfASilentRun(const RunResult& r) {
    return r.output.find("setupwiz: box: ") == std::string::npos ? std::string() : "  a box in a silent run:\n" + r.output;
  }

  static std::string Outcome(const RunResult& r) {
    return r.exitCode == 0 ? std::string("exit 0") : "exit " + std::to_string(r.exitCode) + ": " + Reason(r.output);
  }

  fs::path base_;
};

// install.log by its lines: a run on a healthy disk after a failed one adds
// its lines to those the failed run wrote, so the log after both is
// complete when it holds the lines of a healthy install, and nothing else.
const std::string kLog = (kInstallDir / "install.log").string();

// A line of install.log that says a shortcut was left out because its
// folder could not be made on a full disk: the installation goes on
// without the shortcut, and the line stays in the log as what that run did.
bool ShortcutLeftOutOnAFullDisk(const std::string& line) {
  return line.find(".lnk not made: \"") != std::string::npos &&
         line.find(" cannot be made (No space left on device)") != std::string::npos;
}

// The differences of two logs; a shortcut an earlier run left out on a
// full disk (ShortcutLeftOutOnAFullDisk) passed over where `earlier` says
// an earlier run failed before.
std::string LogDifferences(const fs::path& want, const fs::path& got, bool earlier = false) {
  const auto wantLines = Lines(ReadAll(want), "\r\n"), gotLines = Lines(ReadAll(got), "\r\n");
  const std::set<std::string> w(wantLines.begin(), wantLines.end()), g(gotLines.begin(), gotLines.end());
  std::string out;
  for (const auto& l : w)
    if (!g.count(l)) out += "  install.log lacks: " + l + "\n";
  for (const auto& l : g)
    if (!w.count(l) && !(earlier && ShortcutLeftOutOnAFullDisk(l))) out += "  install.log holds: " + l + "\n";
  return out;
}

TEST_F(WriteFaults, EveryWriteOfASilentInstallFailedInTurn) {
  // The reference: a whole installation, with the writes that made it.
  const Job ref = NewJob("reference");
  const std::vector<std::string> writes = CountedRun(ref, {"quiet=1"});
  ASSERT_FALSE(writes.empty());
  const fs::path payload = kMedium / "files" / "vnx_kernel.payload";
  for (const auto& [rel, source] : std::vector<std::pair<fs::path, fs::path>>{
           {kInstallDir / "vnx.exe", payload / "vnx.exe"},
           {kInstallDir / "Quillby.dll", payload / "Quillby.dll"},
           {kInstallDir / "Sorvane.dll", payload / "Sorvane.dll"},
           {kInstallDir / "Setup.exe", kMedium / "Setup.exe"},
           {kInstallDir / "Wrenfold.dll", kMedium / "Wrenfold.dll"},
           {kInstallDir / "Pellmor", kMedium / "Pellmor.exe"},
           {kInstallDir / "Setup.ini", kMedium / "Setup.ini"},
           {kSharedDir / "Quillby.dll", payload / "Quillby.dll"},
           {kSharedDir / "Sorvane.dll", payload / "Sorvane.dll"}})
    ExpectCopy(ref.root, rel, source);
  EXPECT_EQ(Lines(ReadAll(ref.root / kLog), "\r\n"),
            (std::vector<std::string>{"", "CreateDirectory: \"C:\\Program Files (x86)\\Common Files\\Halbrook\" (0)",
                                      "CreateDirectory: \"C:\\Program Files (x86)\\Common Files\\Halbrook\" created"}));
  const std::string hive = ReadAll(ref.root / "registry" / "HKLM.hive");
  for (const char* value : {"\"path\"=sz:\"C:\\Program Files (x86)\\Halbrook\\Vornex2025\"", "\"language\"=sz:\"1033\"",
                            "\"NUM\"=dword:00000001", "\"NetTest\"=dword:00000000", "\"RegLang\"=sz:\"en-us\""})
    EXPECT_NE(hive.find(value), std::string::npos) << value;
  const Snapshot installed = Take(ref.root);
  // The same writes, in the same order, every run.
  ASSERT_EQ(CountedRun(NewJob("reference2"), {"quiet=1"}), writes);

  Sweep("silent install", writes, [&](long n, const std::vector<std::string>& reference) {
    const Job j = NewJob("install" + std::to_string(n));
    Verdict v;
    const RunResult r = RunSetup(j.root, {"quiet=1"}, j.writes, n, j.output);
    v.outcome = Outcome(r);
    v.problems = SameWritesUpTo(n, reference, j.writes) + BoxesOfASilentRun(r);
    if (r.exitCode == 0) {
      if (const std::string d = Differences(installed, Take(j.root)); !d.empty())
        v.problems += "exit 0 with the installation not whole:\n" + d;
    } else {
      v.problems += FailedWithReason(r, reference[static_cast<std::size_t>(n) - 1]);
    }
    const RunResult again = RunSetup(j.root, {"quiet=1"}, {}, 0, j.output);
    if (again.exitCode != 0) {
      v.problems += "the install on a healthy disk after it failed: " + Outcome(again) + "\n";
    } else {
      const std::string d = Differences(installed, Take(j.root), {kLog}) + LogDifferences(ref.root / kLog, j.root / kLog);
      if (!d.empty()) v.problems += "the install on a healthy disk after it is not whole:\n" + d;
    }
    std::error_code ec;
    fs::remove_all(j.dir, ec);
    return v;
  });
}

TEST_F(WriteFaults, EveryWriteOfASilentUninstallFailedInTurn) {
  const Job installed = NewJob("installed");
  ASSERT_EQ(RunSetup(installed.root, {"quiet=1"}, {}, 0, installed.output).exitCode, 0);
  // The reference: the uninstaller handed its files and started.
  const Job ref = NewJob("reference", installed.root);
  const std::vector<std::string> writes = CountedRun(ref, {"quiet=1", "Uninstall=1"});
  ASSERT_FALSE(writes.empty());
  const std::vector<fs::path> handOvers = HandOvers(ref.root, 1);
  ASSERT_EQ(handOvers.size(), 1u);
  for (const char* name : {"install.log", "Wrenfold.dll"})
    ExpectCopy(ref.root, handOvers[0] / name, ref.root / kInstallDir / name);
  ExpectCopy(ref.root, handOvers[0] / "Pellmor.exe", ref.root / kInstallDir / "Pellmor");
  const Snapshot uninstalled = Take(ref.root);
  const Job ref2 = NewJob("reference2", installed.root);
  ASSERT_EQ(CountedRun(ref2, {"quiet=1", "Uninstall=1"}), writes);
  // A second uninstall after one that started the uninstaller hands over in
  // a folder of its own beside the first.
  ASSERT_EQ(RunSetup(ref2.root, {"quiet=1", "Uninstall=1"}, {}, 0, ref2.output).exitCode, 0);
  ASSERT_EQ(HandOvers(ref2.root, 2).size(), 2u);
  const Snapshot uninstalledTwice = Take(ref2.root);

  Sweep("silent uninstall", writes, [&](long n, const std::vector<std::string>& reference) {
    const Job j = NewJob("uninstall" + std::to_string(n), installed.root);
    Verdict v;
    const RunResult r = RunSetup(j.root, {"quiet=1", "Uninstall=1"}, j.writes, n, j.output);
    v.outcome = Outcome(r);
    v.problems = SameWritesUpTo(n, reference, j.writes) + BoxesOfASilentRun(r);
    std::size_t starts = 0;
    if (r.exitCode == 0) {
      if ((starts = UninstallerStarts(j.root, 1)) != 1) v.problems += "exit 0 without the uninstaller started\n";
      if (const std::string d = Differences(uninstalled, Take(j.root)); !d.empty())
        v.problems += "exit 0 with the uninstaller's files not whole:\n" + d;
    } else {
      v.problems += FailedWithReason(r, reference[static_cast<std::size_t>(n) - 1]);
    }
    const RunResult again = RunSetup(j.root, {"quiet=1", "Uninstall=1"}, {}, 0, j.output);
    if (again.exitCode != 0) {
      v.problems += "the uninstall on a healthy disk after it failed: " + Outcome(again) + "\n";
    } else {
      if (UninstallerStarts(j.root, starts + 1) != starts + 1)
        v.problems += "the uninstall on a healthy disk after it started no uninstaller\n";
      if (const std::string d = Differences(starts ? uninstalledTwice : uninstalled, Take(j.root)); !d.empty())
        v.problems += "the uninstall on a healthy disk after it left its files not whole:\n" + d;
    }
    std::error_code ec;
    fs::remove_all(j.dir, ec);
    return v;
  });
}

// ------------------------------------------------------ the wizard's flows

// The wizard's flows end with exit code 0 whatever happened: a failure is
// named by a box. A run on a healthy disk gives the writes, the boxes and
// the result; then each failing run either names its failure (a box that a
// healthy run does not show, naming the file written, the program that
// wrote it, the full disk or the registry; or exit code 1 with such a
// reason), or leaves the result a healthy run leaves, but for shortcuts,
// whose failure the design ignores. After it, a run on a healthy disk
// completes the flow.
struct WizardFlow {
  const char* name;
  bool onInstalled;     // starts on the product installed by the default user
  const char* script;   // the user's steps; empty: the default user
  const char* answers;  // the answers to the boxes
  std::size_t maxRuns;  // failing runs at most: beyond it, every stride-th write fails
  bool uninstall = false;     // the flow hands the product to the uninstaller
  bool otherEdition = false;  // the installed product is the other edition, which a start-up gate offers to uninstall
};

const char kModify[] = "page 116; click 3001; click 1; page 105; click 3002; click 1001; page 110; click 1001";
// The same modification once the second package counts as installed (a
// failed run wrote that back): the user leaves its tick as it is.
const char kModifyKept[] = "page 116; click 3001; click 1; page 105; click 1001; page 110; click 1001";
const char kRepair[] = "page 116; click 3002; click 1; page 110; click 1001";
const char kUninstallChoice[] = "page 116; click 3003; click 1";

// The text of each box a run showed ("setupwiz: box: <title> | <text> | <buttons>").
std::vector<std::string> Boxes(const std::string& output) {
  std::vector<std::string> out;
  const std::string tag = "setupwiz: box: ";
  for (const std::string& line : Lines(output)) {
    if (line.rfind(tag, 0) != 0) continue;
    const auto first = line.find(" | ", tag.size());
    const auto second = first == std::string::npos ? first : line.rfind(" | ");
    out.push_back(first == std::string::npos || second <= first ? line.substr(tag.size())
                                                                 : line.substr(first + 3, second - first - 3));
  }
  return out;
}

// The fields of a write: number, kind, program, target.
std::vector<std::string> Fields(const std::string& write) {
  std::vector<std::string> fields;
  std::istringstream in(write);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  return fields;
}

// The names by which a failure of `write` is told: the file's name (a
// temporary file's by the file it stands for), the program that wrote it
// unless it is the installer itself, the full disk; the registry for a
// hive's save.
std::vector<std::string> NamesFor(const std::string& write) {
  const std::vector<std::string> fields = Fields(write);
  std::vector<std::string> names{"error 112", "disk is full", "No space left on device"};
  std::string name = fs::path(fields.size() > 3 ? fields[3] : "").filename().string();
  if (name.ends_with(".tmp")) name.resize(name.size() - 4);  // a temporary, as the count file shows it
  if (!name.empty()) names.push_back(name);
  const std::string program = fs::path(fields.size() > 2 ? fields[2] : "").filename().string();
  if (!program.empty() && program != "Setup.exe") names.push_back(program);
  if (fields.size() > 1 && fields[1] == "registry") names.push_back("registry");
  return names;
}

bool NamesAny(const std::string& text, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return text.find(n) != std::string::npos; });
}

// A path of install.log ("C:\a\b") as the snapshot names it ("C/a/b").
std::string RootRelative(std::string windowsPath) {
  if (windowsPath.size() >= 3 && windowsPath[1] == ':') windowsPath = windowsPath.substr(0, 1) + windowsPath.substr(2);
  std::replace(windowsPath.begin(), windowsPath.end(), '\\', '/');
  return windowsPath;
}
// The path a line of install.log names in its first quotes.
std::string LoggedPath(const std::string& line) {
  const auto open = line.find('"');
  const auto close = open == std::string::npos ? open : line.find('"', open + 1);
  return close == std::string::npos ? std::string() : RootRelative(line.substr(open + 1, close - open - 1));
}

// The differences of a run's result from a healthy run's, with the
// shortcuts the design lets fail passed over: a link that is missing, a
// folder missing that held only links, and their lines of install.log.
std::string DifferencesButShortcuts(const Snapshot& want, const Snapshot& got, const fs::path& wantLog,
                                    const fs::path& gotLog) {
  std::set<std::string> skip{kLog};
  const auto onlyLinks = [&](const std::string& folder) {
    for (auto it = want.lower_bound(folder + "/"); it != want.end() && it->first.rfind(folder + "/", 0) == 0; ++it)
      if (it->second != "folder" && fs::path(it->first).extension() != ".lnk") return false;
    return true;
  };
  for (const auto& [path, what] : want)
    if (!got.count(path) && (fs::path(path).extension() == ".lnk" || (what == "folder" && onlyLinks(path))))
      skip.insert(path);
  std::string out = Differences(want, got, skip);
  const auto wantLines = Lines(ReadAll(wantLog), "\r\n"), gotLines = Lines(ReadAll(gotLog), "\r\n");
  const std::set<std::string> w(wantLines.begin(), wantLines.end()), g(gotLines.begin(), gotLines.end());
  for (const auto& l : w)
    if (!g.count(l) && !(skip.count(LoggedPath(l)) &&
                         (l.rfind("CreateShortCut: ", 0) == 0 || l.rfind("CreateDirectory: ", 0) == 0)))
      out += "  install.log lacks: " + l + "\n";
  for (const auto& l : g)
    if (!w.count(l) && !ShortcutLeftOutOnAFullDisk(l))
      out += "  install.log holds: " + l + "\n";
  return out;
}

// Whether the installed Setup.ini counts the second package as installed.
bool SecondPackageChecked(const fs::path& root) {
  const std::string ini = ReadAll(root / kInstallDir / "Setup.ini");
  const auto section = ini.find("[sub2]");
  if (section == std::string::npos) return false;
  const auto next = ini.find("\n[", section + 1);
  const auto check = ini.find("\ncheck=1", section);
  return check != std::string::npos && (next == std::string::npos || check < next);
}

// Whether a run on `root` unregistered the host program or removed the
// older installation (the journal of the programs started).
bool Unregistered(const fs::path& root) {
  const std::string journal = ReadAll(root / "medium" / "journal.log");
  return journal.find(" -UnRegserver") != std::string::npos || journal.find("msiexec.exe\" -x ") != std::string::npos;
}

// Whether the Add/Remove-Programs entry makes the product count as
// installed, so that the next wizard run is a maintenance run.
bool Registered(const fs::path& root) {
  const std::string hive = ReadAll(root / "registry" / "HKLM.hive");
  const auto key = hive.find("CurrentVersion\\Uninstall\\Vornex 2025_en_us]");
  if (key == std::string::npos) return false;
  const auto next = hive.find("\n[", key);
  const std::string values = hive.substr(key, next == std::string::npos ? std::string::npos : next - key);
  return values.find("\"InstallLocation\"=") != std::string::npos && values.find("\"Platform\"=") != std::string::npos;
}

class WizardWriteFaults : public WriteFaults, public ::testing::WithParamInterface<WizardFlow> {
 protected:
  // The medium of the flow's runs, a copy of the sample medium's: a fresh
  // installation that fails is rolled back, which puts install.log beside
  // the program.
  Wizard WizardFor(const char* script, const char* answers) const {
    Wizard w;
    w.program = base_ / "medium" / "Setup.exe";
    w.script = script;
    w.answers = answers;
    return w;
  }
  void SetUp() override {
    WriteFaults::SetUp();
    fs::copy(kMedium, base_ / "medium", fs::copy_options::recursive);
  }
};

TEST_P(WizardWriteFaults, EveryWriteFailedInTurn) {
  const WizardFlow& flow = GetParam();
  const Wizard wizard = WizardFor(flow.script, flow.answers);
  const bool uninstall = flow.uninstall;
  // The machine the flow starts on.
  // Laid out, with the medium in its drive, by a run that is refused.
  const Job start = NewJob("start");
  ASSERT_EQ(RunSetup(start.root, {"quite=1"}, {}, 0, start.output, wizard).exitCode, 1);
  if (flow.onInstalled) {
    const RunResult installed = RunSetup(start.root, {}, {}, 0, start.output, WizardFor("", ""));
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    ASSERT_TRUE(Registered(start.root)) << installed.output;
  }
  if (flow.otherEdition) {
    // The installed product's entry made the other edition's.
    std::string hive = ReadAll(start.root / "registry" / "HKLM.hive");
    const std::string key = "CurrentVersion\\Uninstall\\Vornex 2025_en_us]";
    const auto at = hive.find(key);
    ASSERT_NE(at, std::string::npos);
    hive.replace(at, key.size(), "CurrentVersion\\Uninstall\\Vornex 2025_en_us beta]");
    std::ofstream out(start.root / "registry" / "HKLM.hive", std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out << hive && out.flush()) << "the hive could not be rewritten";
  }
  // The reference: the flow on a healthy disk, with its writes and boxes.
  const Job ref = NewJob("reference", start.root);
  const std::vector<std::string> writes = CountedRun(ref, {}, wizard);
  ASSERT_FALSE(writes.empty());
  const std::vector<std::string> healthyBoxes = Boxes(ReadAll(ref.output));
  if (uninstall) {
    ASSERT_EQ(UninstallerStarts(ref.root, 1), 1u);
  } else {
    ASSERT_TRUE(Registered(ref.root));
    ExpectCopy(ref.root, kInstallDir / "Pellmor", kMedium / "Pellmor.exe");
    ExpectCopy(ref.root, kInstallDir / "Wrenfold.dll", kMedium / "Wrenfold.dll");
  }
  const Snapshot done = Take(ref.root);
  // (Each failing run is held to the reference's writes up to the one that
  // fails, which shows the writes to come in the same order every run.)
  // A fresh installation that fails leaves the product registered when it
  // got that far: the medium's uninstaller, which rolls it back, only
  // records that it was started. The user's next run is then a repair,
  // whose result a repair of the whole installation gives; it is made
  // beside the first failing runs.
  const Job refRepaired = NewJob("repaired", ref.root);
  std::shared_future<Snapshot> repaired;
  if (!flow.onInstalled)
    repaired = std::async(std::launch::async, [&] {
                 const RunResult r = RunSetup(refRepaired.root, {}, {}, 0, refRepaired.output, WizardFor(kRepair, ""));
                 EXPECT_EQ(r.exitCode, 0) << r.output;
                 return Take(refRepaired.root);
               }).share();

  Sweep(
      flow.name, writes,
      [&](long n, const std::vector<std::string>& reference) {
        const Job j = NewJob(std::string("run") + std::to_string(n), start.root);
        Verdict v;
        const RunResult r = RunSetup(j.root, {}, j.writes, n, j.output, wizard);
        v.problems = SameWritesUpTo(n, reference, j.writes);
        const std::string& write = reference[static_cast<std::size_t>(n) - 1];
        std::vector<std::string> failureBoxes;
        for (const std::string& box : Boxes(r.output))
          if (std::find(healthyBoxes.begin(), healthyBoxes.end(), box) == healthyBoxes.end())
            failureBoxes.push_back(box);
        std::size_t starts = 0;
        // An uninstall that unregistered anything has handed the product
        // over: whatever fails is to fail before.
        if (uninstall && Unregistered(j.root) && (starts = UninstallerStarts(j.root, 1)) != 1)
          v.problems += "  unregistered, and no uninstaller started\n";
        if (!failureBoxes.empty()) {
          // A failure's box fails the run: its exit code says so too.
          v.outcome = "exit " + std::to_string(r.exitCode) + ", box: " + failureBoxes.front();
          if (r.exitCode != 1) v.problems += "  a failure's box, and exit code " + std::to_string(r.exitCode) + "\n";
          if (std::none_of(failureBoxes.begin(), failureBoxes.end(),
                           [&](const std::string& box) { return NamesAny(box, NamesFor(write)); }))
            v.problems += "  no box names the failure: " + failureBoxes.front() + "\n";
        } else if (r.exitCode != 0) {
          v.outcome = Outcome(r);
          v.problems += FailedWithReason(r, write);
        } else {
          v.outcome = "exit 0";
          if (uninstall && starts == 0 && (starts = UninstallerStarts(j.root, 1)) != 1)
            v.problems += "exit 0 without the uninstaller started\n";
          if (const std::string d = DifferencesButShortcuts(done, Take(j.root), ref.root / kLog, j.root / kLog); !d.empty())
            v.problems += "exit 0 without a box, and the result not whole:\n" + d;
        }
        if (uninstall) starts = UninstallerStarts(j.root, starts);
        // The next run on a healthy disk.
        Wizard again = wizard;
        const Snapshot* want = &done;
        const fs::path* wantLog = &ref.root;
        if (!flow.onInstalled && Registered(j.root)) {
          again = WizardFor(kRepair, "");
          want = &repaired.get();
          wantLog = &refRepaired.root;
        } else if (std::string(flow.script) == kModify && SecondPackageChecked(j.root)) {
          again = WizardFor(kModifyKept, "");
        }
        const RunResult after = RunSetup(j.root, {}, {}, 0, j.output, again);
        // The welcome page asks before it installs into a folder that is
        // not empty; the default user goes on.
        std::vector<std::string> afterBoxes;
        for (const std::string& box : Boxes(after.output))
          if (box.find(" is not empty. Are you sure you want to install to this position?") == std::string::npos)
            afterBoxes.push_back(box);
        if (after.exitCode != 0 || afterBoxes != healthyBoxes) {
          v.problems += "the run on a healthy disk after it: " + Outcome(after) +
                        (afterBoxes.empty() ? std::string() : ", box: " + afterBoxes.back()) + "\n";
        } else {
          if (uninstall && UninstallerStarts(j.root, starts + 1) != starts + 1)
            v.problems += "the run on a healthy disk after it started no uninstaller\n";
          const std::string d = Differences(WithoutHandOvers(*want), WithoutHandOvers(Take(j.root)), {kLog}) +
                                LogDifferences(*wantLog / kLog, j.root / kLog, true);
          if (!d.empty()) v.problems += "the run on a healthy disk after it is not whole:\n" + d;
        }
        std::error_code ec;
        fs::remove_all(j.dir, ec);
        return v;
      },
      flow.maxRuns);
}

// A run of the long flows takes seconds (the progress page lingers a
// second on a finished job): every few writes fail, about a minute in all
// (the sanitizers' build runs the programs slower, and fails fewer).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kWizardRuns = 6;
#else
constexpr std::size_t kWizardRuns = 12;
#endif
const WizardFlow kWizardFlows[] = {
    {"wizard install", false, "", "", kWizardRuns},
    {"modify", true, kModify, "", kWizardRuns},
    {"repair", true, kRepair, "", kWizardRuns},
    {"maintenance uninstall", true, kUninstallChoice, "ok", kMaxRuns, true},
    {"gate uninstall", true, "", "ok", kMaxRuns, true, true},
};
void PrintTo(const WizardFlow& flow, std::ostream* os) { *os << flow.name; }

// Each flow a case of its own (WizardInstall, Modify, Repair,
// MaintenanceUninstall, GateUninstall), to be run or left out by its name.
std::string FlowName(const ::testing::TestParamInfo<WizardFlow>& info) {
  std::string out;
  bool wordStart = true;
  for (const char* p = info.param.name; *p; ++p) {
    if (*p == ' ') {
      wordStart = true;
      continue;
    }
    out += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
    wordStart = false;
  }
  return out;
}
INSTANTIATE_TEST_SUITE_P(WriteFaults, WizardWriteFaults, ::testing::ValuesIn(kWizardFlows), FlowName);

// ------------------------------------------- failures of the pages' writes

// A fresh installation with the classic workspace chosen.
const char kInstallClassic[] = "page 102; click 1037; click 1018; page 110; click 1015; click 1001; page 110; click 1001";

// The finish page stores the workspace chosen in the installed Setup.ini,
// where every later maintenance run reads it: each of that store's writes,
// failed, is said by the box a failed write-back of the file gets.
TEST_F(WriteFaults, AWorkspaceChoiceThatCannotBeStoredIsSaid) {
  const Wizard wizard{kMedium / "Setup.exe", kInstallClassic, ""};
  const Job start = NewJob("start");
  ASSERT_EQ(RunSetup(start.root, {"quite=1"}, {}, 0, start.output, wizard).exitCode, 1);
  const Job ref = NewJob("reference", start.root);
  const std::vector<std::string> writes = CountedRun(ref, {}, wizard);
  const std::vector<std::string> healthyBoxes = Boxes(ReadAll(ref.output));
  EXPECT_NE(ReadAll(ref.root / kInstallDir / "Setup.ini").find("\r\nCLASSIC=1\r\n"), std::string::npos);
  // The finish page's writes: those of Setup.ini after the last shortcut.
  std::vector<long> numbers;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const std::string target = Fields(writes[i]).back();
    if (target.find(".lnk") != std::string::npos) numbers.clear();
    if (target.rfind((kInstallDir / "Setup.ini").string(), 0) == 0) numbers.push_back(static_cast<long>(i) + 1);
  }
  ASSERT_EQ(numbers.size(), 3u) << "a temporary file, its data and its rename";
  const std::string box =
      "C:\\Program Files (x86)\\Halbrook\\Vornex2025\\Setup.ini could not be written (error 112) Failed to "
      "install,Please reinstall!";
  FailEach("the workspace choice", writes, numbers, [&](long n, const std::vector<std::string>& reference) {
    const Job j = NewJob("run" + std::to_string(n), start.root);
    Verdict v;
    const RunResult r = RunSetup(j.root, {}, j.writes, n, j.output, wizard);
    const std::vector<std::string> boxes = Boxes(r.output);
    v.outcome = Outcome(r) + (boxes.size() > healthyBoxes.size() ? ", box: " + boxes.back() : std::string());
    v.problems = SameWritesUpTo(n, reference, j.writes);
    // Its box fails the run.
    if (r.exitCode != 1) v.problems += "  " + Outcome(r) + "\n" + r.output;
    std::vector<std::string> want = healthyBoxes;
    want.push_back(box);
    if (boxes != want) v.problems += "  the boxes were not the healthy run's and the failure's:\n" + r.output;
    std::error_code ec;
    fs::remove_all(j.dir, ec);
    return v;
  }, "the finish page's");
}

// The shortcuts of a snapshot (and whatever a link's write left beside it).
Snapshot Shortcuts(const Snapshot& all) {
  Snapshot out;
  for (const auto& [path, what] : all)
    if (path.find(".lnk") != std::string::npos) out[path] = what;
  return out;
}

// A repair writes every shortcut again over the one there: a write of it
// that fails leaves the link as it was. The design ignores a shortcut that
// cannot be written, so the repair goes on without a box.
TEST_F(WriteFaults, ARepairThatCannotRewriteAShortcutKeepsIt) {
  const Wizard repair{kMedium / "Setup.exe", kRepair, ""};
  const Job start = NewJob("start");
  ASSERT_EQ(RunSetup(start.root, {"quite=1"}, {}, 0, start.output, repair).exitCode, 1);
  const RunResult installed = RunSetup(start.root, {}, {}, 0, start.output);
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  ASSERT_TRUE(Registered(start.root)) << installed.output;
  const Snapshot links = Shortcuts(Take(start.root));
  ASSERT_EQ(links.size(), 10u);
  const Job ref = NewJob("reference", start.root);
  const std::vector<std::string> writes = CountedRun(ref, {}, repair);
  const std::vector<std::string> healthyBoxes = Boxes(ReadAll(ref.output));
  ASSERT_EQ(Shortcuts(Take(ref.root)), links);
  std::vector<long> numbers;
  for (std::size_t i = 0; i < writes.size(); ++i)
    if (Fields(writes[i]).back().find(".lnk") != std::string::npos) numbers.push_back(static_cast<long>(i) + 1);
  ASSERT_GE(numbers.size(), links.size());
  FailEach("repair's shortcuts", writes, numbers, [&](long n, const std::vector<std::string>& reference) {
    const Job j = NewJob("run" + std::to_string(n), start.root);
    Verdict v;
    const RunResult r = RunSetup(j.root, {}, j.writes, n, j.output, repair);
    v.outcome = Outcome(r);
    v.problems = SameWritesUpTo(n, reference, j.writes);
    if (r.exitCode != 0 || Boxes(r.output) != healthyBoxes)
      v.problems += "  not the healthy run's end: " + Outcome(r) + "\n" + r.output;
    if (const std::string d = Differences(links, Shortcuts(Take(j.root))); !d.empty())
      v.problems += "  the shortcuts are not those installed:\n" + d;
    std::error_code ec;
    fs::remove_all(j.dir, ec);
    return v;
  }, "the shortcuts'");
}

}  // namespace
