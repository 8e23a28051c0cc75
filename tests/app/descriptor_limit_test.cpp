// Setup.exe short of descriptors of its own: under a bound of them (ulimit
// -n in the shell that starts it), also with a package that leaves 600
// processes running (which the run's jobs follow on descriptors that do
// not grow with them, so that they leave it no shorter). Wherever a look,
// a check or a walk of the run cannot open what it looks at for that
// want, it judges nothing: every run either completes
// or ends with a non-zero exit code and a line naming the want, and the
// product's Add/Remove entry, setup key, registration and shortcuts are all
// still there as the run found them (none of these runs gives a look
// anything to refuse). An uninstall's own unregistration of the shell
// extension, which comes before its hand-over, is its act, not a look's:
// the registration may go with it.
//
// Each flow is swept over every bound from below what it needs to complete
// (found by this sweep: 40 descriptors for a fresh installation, silent or
// in the wizard, 42 for a silent repair, 44 for a repair, a modification
// and an uninstall, silent or not, within a few either way as the machine
// is loaded; below about 20, an installed product's run fails at its hold
// of the folder it runs from) to some past it, and at a few bounds up to
// 1,024; the package that leaves 600 processes, from a few past that need
// to 1,024. Each flow is one test, its runs on copies of one machine,
// several at a time.
#include <fcntl.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "shell_run.h"
#include "support/parallel_runs.h"
#include "support/wizard_scripts.h"

namespace fs = std::filesystem;

namespace {

// A flow of the wizard (its steps and box answers) or a silent one (args),
// on a machine with the product installed or without it.
struct Flow {
  const char* name;
  bool installed;  // the wizard installed the product first
  std::vector<std::string> args;
  const char* script;
  // A program of the medium that fails (exit 1603): a fresh installation's
  // job then fails, and its roll-back starts. Null where none does.
  const char16_t* fails = nullptr;
};
const Flow kFresh{"a fresh installation", false, {}, vxtest::kFreshInDefault};
const Flow kRollBack{"a fresh installation rolled back", false, {}, vxtest::kFreshInDefault, u"vnx_help.exe"};
const Flow kRepair{"a repair", true, {}, vxtest::kRepair};
const Flow kModification{"a modification", true, {}, vxtest::kModify};
const Flow kUninstall{"an uninstall", true, {}, vxtest::kUninstall};
const Flow kSilentInstallation{"a silent installation", false, {"quiet=1"}, ""};
const Flow kSilentRepair{"a silent repair", true, {"quiet=1"}, ""};
const Flow kSilentUninstall{"a silent uninstall", true, {"quiet=1", "Uninstall=1"}, ""};

// The product's records as the machine root `root` holds them, a line
// each: the values of the Add/Remove entry and of the setup key that name
// the installation folder, the shell extension's class keys' values, and
// each shortcut file below the machine's drive C:, by its host path there.
std::set<std::string> RecordsOf(const fs::path& root, bool withRegistration = true) {
  std::set<std::string> out;
  std::ifstream hive(root / "registry" / "HKLM.hive");
  std::string key;
  for (std::string line; std::getline(hive, line);) {
    if (line.starts_with("[")) {
      key = line;
      continue;
    }
    const bool entry = key == "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us]" &&
                       (line.starts_with("\"InstallLocation\"=") || line.starts_with("\"UninstallString\"=") ||
                        line.starts_with("\"DisplayIcon\"="));
    const bool setupKey = key == "[SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup]" && line.starts_with("\"path\"=");
    const bool registration =
        withRegistration && key.ends_with("\\InprocServer32]") && key.starts_with("[SOFTWARE\\Classes\\CLSID\\") &&
        line.starts_with("@=");
    if (entry || setupKey || registration) out.insert(key + " " + line);
  }
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root / "C", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".lnk") out.insert("shortcut " + it->path().lexically_relative(root).string());
  return out;
}

// The records of `records` but the shell extension's registration.
std::set<std::string> WithoutRegistration(std::set<std::string> records) {
  std::erase_if(records, [](const std::string& r) { return r.find("\\InprocServer32] @=") != std::string::npos; });
  return records;
}

// The first line of `output` the run wrote itself (not a step, an answer
// or a box) that names a want of descriptors of its own; empty where none.
std::string WantLine(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("setupwiz: ") && !line.starts_with("setupwiz: box: ") &&
        !line.starts_with("setupwiz: step: ") && !line.starts_with("setupwiz: answer: ") &&
        line.find("(Too many open files)") != std::string::npos)
      return line;
  return {};
}

// The folder the setup key's path names in the machine root `root`, where
// that folder is not there; empty where it is there or none is named.
std::string MissingFolderOfTheKey(const fs::path& root) {
  for (const std::string& record : RecordsOf(root, false)) {
    const std::string head = "[SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup] \"path\"=sz:\"";
    if (!record.starts_with(head) || record.size() < head.size() + 4) continue;
    std::string folder = record.substr(head.size(), record.size() - head.size() - 1);
    std::string host = folder.substr(3);
    std::replace(host.begin(), host.end(), '\\', '/');
    return fs::is_directory(root / "C" / host) ? std::string() : folder;
  }
  return {};
}

// The processes a run's package left in the machine root `root`, by the
// ids they wrote to left.pids, ended once all are there (left.all, made
// after the last; a few seconds at most).
void EndTheLeft(const fs::path& root) {
  if (!fs::exists(root / "left.pids")) return;
  for (int i = 0; i < 500 && !fs::exists(root / "left.all"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream ids(root / "left.pids");
  for (pid_t pid = 0; ids >> pid;) ::kill(pid, SIGKILL);
}

// A sweep of one flow: the bounds it runs under, and whether the first
// product package (vnx_kernel.exe) leaves 600 processes.
struct SweepCase {
  const char* name;
  const Flow* flow;
  std::vector<int> bounds;
  bool leaves = false;
};

// The bounds from `from` to `to`, each, then `more`.
std::vector<int> Bounds(int from, int to, std::initializer_list<int> more = {}) {
  std::vector<int> out;
  for (int n = from; n <= to; ++n) out.push_back(n);
  out.insert(out.end(), more);
  return out;
}

class DescriptorSweep : public SampleMachineCases<SweepCase> {
 protected:
  // Runs the flow on a copy of the machine root under the bound `bound`:
  // how it ended, empty where it ended as it may.
  std::string Verdict(const SweepCase& c, int bound, const std::set<std::string>& found,
                      const std::set<std::string>& completed) {
    const fs::path copy = Root().string() + "-n" + std::to_string(bound);
    std::error_code ec;
    fs::remove_all(copy, ec);
    vxtest::CopyRoot(Root(), copy, ec);
    if (ec) return "the machine root could not be copied: " + ec.message();
    std::string program = Quote(std::string(SAMPLE_MEDIUM) + "/Setup.exe");
    for (const std::string& a : c.flow->args) program += " " + Quote(a);
    std::vector<std::string> env = vxtest::EnvironmentWithout({"VORNEX_", "SETUPWIZ_"});
    env.push_back("VORNEX_MACHINE_ROOT=" + copy.string());
    env.push_back("SETUPWIZ_ANSWERS=ok");
    if (*c.flow->script) env.push_back("SETUPWIZ_SCRIPT=" + std::string(c.flow->script));
    const fs::path output = copy.string() + ".out";
    const vxtest::Spawned run = vxtest::SpawnAndWait(
        {"timeout", "-k", "5", "120", "sh", "-c", "ulimit -n " + std::to_string(bound) + " && exec " + program}, env,
        output);
    EndTheLeft(copy);
    const std::string out = machinetest::ReadHostFile(output);
    const std::set<std::string> records = RecordsOf(copy);
    const std::string missing = MissingFolderOfTheKey(copy);
    fs::remove_all(copy, ec);
    fs::remove(output, ec);
    const std::string at = std::string(c.flow->name) + " under ulimit -n " + std::to_string(bound) + ": ";
    const std::string said = "\n" + out;
    if (!run.started) return at + "it did not start";
    // Nothing the runs look at is another account's to refuse, nor gone,
    // nor moved: a refusal said, or a want said as one of those, is a want
    // taken for a judgement.
    for (const char* judged : {" refused: ", " is not there", " cannot be entered", " is no longer the folder",
                               " cannot be looked at (", " cannot be opened (Too many open files)"})
      if (Has(out, judged)) return at + "it said \"" + judged + "\" where it could only have met a want" + said;
    if (run.exitCode < 0 || run.exitCode >= 124) return at + "it did not end by itself (" + std::to_string(run.exitCode) + ")" + said;
    {
      std::lock_guard lock(said_);
      std::cout << "descriptor sweep: " << c.name << " at " << bound << ": exit " << run.exitCode
                << (WantLine(out).empty() ? std::string() : " | " + WantLine(out).substr(0, 160)) << std::endl;
    }
    // How the flow ends where it does all it can: a roll-back's failure box
    // ends the run with 1.
    const int done = c.flow->fails ? 1 : 0;
    if (run.exitCode == 0 || (run.exitCode == done && WantLine(out).empty())) {
      const std::string ended = "it ended with " + std::to_string(run.exitCode);
      if (run.exitCode != done) return at + ended + ", where the flow fails" + said;
      // The failure a flow is made to meet aside (its program's exit code).
      if (Has(out, "Too many open files") || (!c.flow->fails && Has(out, "Failed to")))
        return at + ended + " after a want or a failure" + said;
      if (records != completed) return at + ended + ", its records not those of a completed run" + said;
      return {};
    }
    if (WantLine(out).empty()) return at + "it ended with " + std::to_string(run.exitCode) + " and no line of its names the want" + said;
    if (c.flow->installed) {
      // Where the uninstall unregistered the shell extension before its
      // hand-over, the registration alone may be gone.
      const bool kept = records == found || (c.flow == &kUninstall || c.flow == &kSilentUninstall
                                                 ? WithoutRegistration(records) == WithoutRegistration(found)
                                                 : false);
      if (!kept) return at + "a record of the product it found is gone, or changed" + said;
    } else if (!missing.empty()) {
      return at + "the setup key names " + missing + ", which is not there" + said;
    }
    return {};
  }

 private:
  std::mutex said_;  // the sweep's lines, one at a time
};

TEST_P(DescriptorSweep, EachRunCompletesOrSaysItsWantAndNoLookRemovesARecordForIt) {
  if (APP_SANITIZED)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own (its check of an object's type reads the "
                    "object through a pipe): a bound that leaves Setup.exe none makes it report valid objects as "
                    "of no type";
  const SweepCase& c = GetParam();
  if (c.flow->installed) {
    const RunResult installed = Run({}, "", vxtest::kFreshInDefault);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
  }
  const std::set<std::string> found = RecordsOf(Root());
  if (c.flow->fails) win32::medium::SetBehaviour(c.flow->fails, "exit 1603");
  // What the flow leaves where it completes: a run of it without a bound,
  // on a copy of the machine.
  std::set<std::string> completed;
  {
    const fs::path copy = Root().string() + "-whole";
    std::error_code ec;
    vxtest::CopyRoot(Root(), copy, ec);
    ASSERT_FALSE(ec) << ec.message();
    const RunResult whole =
        RunSetupIn(copy, "", c.flow->args, "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" + Quote(c.flow->script));
    completed = RecordsOf(copy);
    fs::remove_all(copy, ec);
    ASSERT_EQ(whole.exitCode, c.flow->fails ? 1 : 0) << whole.output;
  }
  if (c.leaves)
    win32::medium::SetBehaviour(u"vnx_kernel.exe",
                                "leave 0 echo $$ >> \"$VORNEX_MACHINE_ROOT/left.pids\"; for i in $(seq 599); do sleep 120 & "
                                "echo $! >> \"$VORNEX_MACHINE_ROOT/left.pids\"; done; : > \"$VORNEX_MACHINE_ROOT/left.all\"; "
                                "wait");
  std::vector<std::string> verdicts(c.bounds.size());
  vxtest::RunEach(c.bounds.size(), c.leaves ? 2u : vxtest::SweepWorkers(),
                  [&](std::size_t i) { verdicts[i] = Verdict(c, c.bounds[i], found, completed); });
  for (const std::string& verdict : verdicts) EXPECT_EQ(verdict, "");
}

// A fresh installation in the wizard whose hold of the product's Settings
// folder in the Start menu, for its second shortcut there, has no
// descriptor left (the call seam, at that one open: the first shortcut's
// own look at the folder passes): the shortcut is left out, install.log
// says so, and the run ends with exit code 1 and a line saying the want,
// where before it ended with 0, a shortcut short.
using DescriptorWant = SampleMachine;
TEST_F(DescriptorWant, AShortcutFolderNotHeldForItEndsTheRunFailing) {
  const std::string settings = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\\Settings";
  const RunResult r =
      RunSetupAfter(*this, "", {},
                    "SETUPWIZ_ANSWERS=ok " +
                        CallSeam({{"CALL", "open"},
                                  {"PATH", "/Vornex 2025/Settings$"},
                                  {"FLAGS", std::to_string(O_DIRECTORY)},
                                  {"SKIP", "1"},
                                  {"WHEN", "before"},
                                  {"FAIL", std::to_string(EMFILE)},
                                  {"ONCE", (Root() / "seam-once").string()}}) +
                        " SETUPWIZ_SCRIPT=" + Quote(vxtest::kFreshInDefault));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "\nsetupwiz: the run could not take every look it owed: " + settings +
                                " could not be looked at: Setup ran out of descriptors (Too many open files)"))
      << r.output;
  EXPECT_EQ(Shortcuts().size(), 9u) << r.output;
  EXPECT_TRUE(Has(ReadFile(std::u16string(kDefaultDir) + u"\\install.log"), "Export Settings.lnk not made: \"" + settings + "\""))
      << r.output;
}

// Every bound from `from` to 48, and 64, 256 and 1,024.
std::vector<int> UpFrom(int from) { return Bounds(from, 48, {64, 256, 1024}); }
// From a few past the need to 1,024.
const std::vector<int> kPastTheNeed{48, 64, 96, 128, 192, 256, 384, 512, 768, 1024};

const SweepCase kSweeps[] = {
    {"a fresh installation", &kFresh, UpFrom(34)},
    {"a fresh installation rolled back", &kRollBack, UpFrom(34)},
    {"a repair", &kRepair, UpFrom(12)},
    {"a modification", &kModification, UpFrom(12)},
    {"an uninstall", &kUninstall, UpFrom(12)},
    {"a silent installation", &kSilentInstallation, UpFrom(34)},
    {"a silent repair", &kSilentRepair, UpFrom(12)},
    {"a silent uninstall", &kSilentUninstall, UpFrom(12)},
    {"a fresh installation whose package leaves 600 processes", &kFresh, kPastTheNeed, true},
    {"a roll-back after a package left 600 processes", &kRollBack, kPastTheNeed, true},
    {"a repair whose package leaves 600 processes", &kRepair, kPastTheNeed, true},
    {"a modification whose package leaves 600 processes", &kModification, kPastTheNeed, true},
    {"a silent installation whose package leaves 600 processes", &kSilentInstallation, kPastTheNeed, true},
    {"a silent repair whose package leaves 600 processes", &kSilentRepair, kPastTheNeed, true},
};
INSTANTIATE_TEST_SUITE_P(Descriptors, DescriptorSweep, ::testing::ValuesIn(kSweeps), CaseName());

}  // namespace
