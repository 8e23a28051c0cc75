// The machine's files and the accounts that reach them, with the medium's
// Setup.exe as a real process: a process of the user's account can
// neither open the stand-in's own locks and records nor so hold up a run;
// a single-instance lock held by anyone is never waited for; what a run
// makes has the same modes whatever its umask; and the owner a new file is
// given is that of the folder the run holds, never given to a file a hard
// link leads to nor taken from a folder a link put in its path.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>
#include <sstream>

#include "sample_machine.h"
#include "shell_run.h"
#include "win32core/file.h"

namespace fs = std::filesystem;

namespace {

using Accounts = SampleMachine;

// The regular files and the folders below `root`'s `rel`.
void Below(const fs::path& root, const std::string& rel, std::vector<std::string>& files,
           std::vector<std::string>& folders) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root / rel, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().lexically_relative(root).string();
    if (it->is_directory(ec)) folders.push_back(path);
    else if (it->is_regular_file(ec)) files.push_back(path);
  }
}

// A process of the user's account can open none of the stand-in's own
// files (its locks, its mutex's file, its records), nor list or add to its
// folders: it cannot hold a lock that would hold up an elevated run, which
// then goes on.
TEST_F(Accounts, AProcessOfTheUserCannotOpenTheStandInsOwnFilesNorHoldUpARun) {
  SKIP_UNLESS_USER_ACCOUNT();
  ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  ASSERT_EQ(Run({"quiet=1", "Uninstall=1"}).exitCode, 0);
  ASSERT_EQ(HandOvers(1).size(), 1u);
  std::vector<std::string> files = {"machine.lock"}, folders = {"kernel", "medium"};
  Below(root_, "kernel", files, folders);
  Below(root_, "medium", files, folders);
  for (const char* name : {"HKLM.lock", "HKCR.lock"}) files.push_back(std::string("registry/") + name);
  for (const char* own : {"registry/HKLM.lock", "kernel/mutex/566f726e657832303235", "kernel/heldfolders",
                          "kernel/temporaries", "medium/journal.log"})
    ASSERT_TRUE(fs::exists(root_ / own)) << own;
  const fs::path pids = root_ / "holders";
  std::string probe = "cd " + Quote(root_.string()) + " || exit 1; ";
  for (const std::string& f : files)
    probe += "if (exec 3<" + Quote(f) + ") 2>/dev/null; then echo 'opened " + f + "'; flock -n " + Quote(f) +
             " sleep 600 </dev/null >/dev/null 2>&1 & echo $! >> " + Quote(pids.string()) + "; fi; ";
  for (const std::string& d : folders)
    probe += "ls " + Quote(d) + " >/dev/null 2>&1 && echo 'listed " + d + "'; (: > " + Quote(d + "/planted") +
             ") 2>/dev/null && echo 'made an entry in " + d + "'; ";
  const RunResult user = RunCommand(AsUser(probe));
  EXPECT_EQ(user.output, "");
  const RunResult again = Run({"quiet=1"});
  std::istringstream started(fs::exists(pids) ? machinetest::ReadHostFile(pids) : std::string());
  for (std::string pid; started >> pid;) RunCommand("kill " + pid + " 2>/dev/null");
  EXPECT_EQ(again.exitCode, 0) << again.output;
}

// A root an older build laid out left its lock files and its mutex's file
// readable by every account, and the user's account holds each through a
// descriptor it opened then, an exclusive lock taken: a run replaces each
// file it locks by a fresh one closed to other accounts, renamed over it,
// and goes on, held up by none of them.
TEST_F(Accounts, ALockFileAnOlderRootLeftOpenIsReplacedAndHoldsUpNoRun) {
  SKIP_UNLESS_USER_ACCOUNT();
  const std::vector<std::string> locks = {"machine.lock", "registry/HKLM.lock",
                                          "kernel/mutex/566f726e657832303235"};  // "Vornex2025", hex
  for (const char* folder : {"kernel", "kernel/mutex"}) {
    fs::create_directories(root_ / folder);
    fs::permissions(root_ / folder, fs::perms(0755));
  }
  std::vector<ino_t> old;
  std::string holder = "cd " + Quote(root_.string()) + " || exit 1; exec";
  for (std::size_t i = 0; i < locks.size(); ++i) {
    const fs::path file = root_ / locks[i];
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << locks[i];
    ASSERT_EQ(::fchmod(fd, 0644), 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    old.push_back(st.st_ino);
    ::close(fd);
    holder += " " + std::to_string(3 + i) + "<" + Quote(locks[i]);
  }
  holder += "; for fd in 3 4 5; do flock -n $fd || exit 1; done; exec sleep 600";
  const RunResult held = RunCommand(AsUser(holder) + " </dev/null >/dev/null 2>&1 & echo $!");
  const std::string pid = held.output.substr(0, held.output.find('\n'));
  // Held once no lock of the old files can be taken.
  const auto heldUp = [&] {
    for (const std::string& lock : locks) {
      const int fd = ::open((root_ / lock).c_str(), O_RDONLY | O_CLOEXEC);
      const bool taken = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (fd >= 0) ::close(fd);
      if (taken) return false;
    }
    return true;
  };
  const bool holding = machinetest::WaitFor(heldUp);
  const RunResult run = holding ? Run({"quiet=1"}) : RunResult{};
  RunCommand("kill " + pid + " 2>/dev/null");
  ASSERT_TRUE(holding) << "the user's account holds no lock of the older root's files";
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (std::size_t i = 0; i < locks.size(); ++i) {
    struct stat st {};
    ASSERT_EQ(::lstat((root_ / locks[i]).c_str(), &st), 0) << locks[i];
    EXPECT_NE(st.st_ino, old[i]) << locks[i] << " is the file the user's account holds";
    EXPECT_EQ(st.st_mode & 07777, 0600u) << locks[i];
    EXPECT_EQ(st.st_uid, ::geteuid()) << locks[i];
  }
}

// A hive's lock file an older root left open to every account, which
// another run renews first, right before this run's renewal looks at the
// name again (its fresh file, closed, renamed over the old one, which that
// run may hold locked by now): this run locks that file, and never
// replaces it in turn.
TEST_F(Accounts, ALockFileAnotherRunRenewedFirstIsLockedNotReplacedAgain) {
  const fs::path lock = root_ / "registry/HKLM.lock", fresh = root_ / "registry/HKLM.lock.other";
  machinetest::WriteHostFile(lock, "");
  fs::permissions(lock, fs::perms(0644));
  const fs::path renewed = root_ / "renewed-inode";
  const std::string otherRun = ": > " + Quote(fresh.string()) + " && chmod 0600 " + Quote(fresh.string()) + " && mv " +
                               Quote(fresh.string()) + " " + Quote(lock.string()) + " && stat -c %i " +
                               Quote(lock.string()) + " > " + Quote(renewed.string());
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1"},
                                    CallSeam({{"CALL", "open"},
                                              {"PATH", "registry/renew.lock"},
                                              {"WHEN", "before"},
                                              {"RUN", otherRun},
                                              {"ONCE", (root_ / "seam-once").string()}}));
  ASSERT_TRUE(fs::exists(renewed)) << "the other run's renewal did not run: " << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  struct stat st {};
  ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
  EXPECT_EQ(std::to_string(st.st_ino) + "\n", machinetest::ReadHostFile(renewed)) << "the renewed file was replaced";
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A lock it cannot take at once is another instance's, whoever holds it:
// the single-instance gate ends the run (a box in the wizard, exit code 1
// silently) and never waits.
TEST_F(Accounts, ASingleInstanceLockHeldByAnyoneIsAnotherInstanceNeverWaitedFor) {
  const fs::path mutex = root_ / "kernel/mutex/566f726e657832303235";  // "Vornex2025", hex
  fs::create_directories(mutex.parent_path());
  const int holder = ::open(mutex.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const RunResult silent = Run({"quiet=1"});
  const RunResult wizard = Run({}, "cancel");
  ::close(holder);
  EXPECT_EQ(silent.exitCode, 1) << silent.output;
  EXPECT_TRUE(Has(silent.output, "setupwiz: silent run stopped at start-up: Another instance of this setup is "
                                 "already running."))
      << silent.output;
  EXPECT_TRUE(Has(wizard.output, "setupwiz: box: Vornex 2025 | Another instance of this setup is already running."))
      << wizard.output;
  EXPECT_TRUE(CommandLines().empty());
}

// Every entry below a root, "<path> <mode> <owner>", a run of digits in a
// name (a process id, an identity, a drawn number) shown as "#".
std::vector<std::string> Modes(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string path;
    for (char c : e.path().lexically_relative(root).string())
      if (!std::isdigit(static_cast<unsigned char>(c))) path += c;
      else if (path.empty() || path.back() != '#') path += '#';
    struct stat st {};
    EXPECT_EQ(::lstat(e.path().c_str(), &st), 0) << e.path();
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    out.push_back(path + " " + mode + " " + std::to_string(st.st_uid));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A root laid out by a silent installation run under `umask`, then
// uninstalled, once the uninstaller has ended: its entries' modes.
std::vector<std::string> ModesAfterRunsUnder(const char* umask) {
  const fs::path root = machinetest::MakeTempRoot("vxumask");
  if (::testing::Test::HasFatalFailure()) return {};
  const std::string run = std::string("umask ") + umask + "; VORNEX_MACHINE_ROOT=" + SampleMachine::Quote(root.string()) +
                          " SETUPWIZ_ANSWERS= exec timeout -k 5 120 " +
                          SampleMachine::Quote(std::string(SAMPLE_MEDIUM) + "/Setup.exe") + " quiet=1";
  EXPECT_EQ(SampleMachine::RunCommand(run).exitCode, 0);
  EXPECT_EQ(SampleMachine::RunCommand(run + " Uninstall=1").exitCode, 0);
  // The uninstaller's exit code is the last file it makes, named by its id.
  std::string pid;
  EXPECT_TRUE(machinetest::WaitFor([&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root / "kernel/exitcode", ec)) pid = e.path().filename().string();
    return !pid.empty();
  })) << "the uninstaller left no exit code";
  // The run that started it takes its start record away only where the
  // uninstaller ended first; else the record goes on the machine's first
  // look that sees it ended. The listing is taken once one has, whichever
  // of the two ended first.
  win32::SetMachineRoot(root);
  EXPECT_TRUE(pid.empty() || machinetest::WaitFor([&] {
    const bool listed = machinetest::ProcessListed(static_cast<DWORD>(std::stoul(pid)));
    return !listed && !fs::exists(root / "kernel/started" / pid);
  })) << "the uninstaller, process " << pid << ", is still listed or recorded";
  std::vector<std::string> modes = Modes(root);
  machinetest::RemoveRoot(root);
  return modes;
}

// A program the run starts has umask 022 whatever the run's, as a Windows
// program's files get their modes from their folder: what a package
// makes with the modes it asks (a folder and a file, made by the first
// program the run starts as it opens its journal) has them as under 022,
// under a caller's 077 (which would close it to the user's account) and
// 000 (which would open it to every account's write).
TEST_F(Accounts, WhatAProgramTheRunStartsMakesHasItsModesAsUnderUmask022) {
  for (const char* umask : {"077", "000"}) {
    SCOPED_TRACE(std::string("umask ") + umask);
    const fs::path made = root_ / (std::string("made-under-") + umask);
    const RunResult r =
        RunSetupAfter(*this, std::string("umask ") + umask, {"quiet=1"},
                      CallSeam({{"CALL", "open"},
                                {"PATH", "medium/journal.log"},
                                {"RUN", "mkdir " + Quote(made.string()) + " && : > " + Quote((made / "file").string())},
                                {"ONCE", (root_ / (std::string("seam-once-") + umask)).string()}}));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    struct stat folder {}, file {};
    ASSERT_EQ(::lstat(made.c_str(), &folder), 0) << "the program made nothing: " << r.output;
    ASSERT_EQ(::lstat((made / "file").c_str(), &file), 0) << r.output;
    EXPECT_EQ(folder.st_mode & 07777, 0755u);
    EXPECT_EQ(file.st_mode & 07777, 0644u);
  }
}

TEST_F(Accounts, WhatARunMakesHasTheSameModesWhateverTheUmask) {
  const std::vector<std::string> open = ModesAfterRunsUnder("000"), masked = ModesAfterRunsUnder("022");
  // Both listings are sorted: what only one of them holds names the entry.
  std::vector<std::string> onlyOpen, onlyMasked;
  std::set_difference(open.begin(), open.end(), masked.begin(), masked.end(), std::back_inserter(onlyOpen));
  std::set_difference(masked.begin(), masked.end(), open.begin(), open.end(), std::back_inserter(onlyMasked));
  EXPECT_EQ(onlyOpen, std::vector<std::string>{}) << "only under umask 000";
  EXPECT_EQ(onlyMasked, std::vector<std::string>{}) << "only under umask 022";
  const std::string user = UserAccount() < 0 ? std::to_string(::geteuid()) : std::to_string(UserAccount());
  for (const char* const entry :
       {"machine.ini 0644 0", "machine.lock 0600 0", "C/Windows/SysWOW#/msiexec.exe 0755 0",
        "C/Windows/SysWOW#/msi.dll 0755 0", "registry 0755 0", "registry/HKLM.hive 0644 0",
        "registry/HKLM.lock 0600 0", "kernel 0700 0", "kernel/mutex 0700 0", "kernel/mutex/#f#e# 0600 0",
        "kernel/heldfolders 0700 0", "kernel/heldfolders/#-#-# 0600 0", "kernel/exitcode/# 0600 0",
        "medium 0700 0", "medium/journal.log 0600 0", "C/Windows/Temp 1777 0", "C/Windows/Temp/Pellmor# 0700 0",
        "C/Program Files (x#)/Halbrook/Vornex# 0755 0", "C/Program Files (x#)/Halbrook/Vornex#/Setup.ini 0644 0",
        "C/Program Files (x#)/Halbrook/Vornex#/install.log 0644 0",
        "C/Program Files (x#)/Halbrook/Vornex#/vnx.exe 0755 0"}) {
    const std::string e = entry;
    const std::string shown = ::geteuid() == 0 ? e : e.substr(0, e.rfind(' ') + 1) + user;
    EXPECT_NE(std::find(open.begin(), open.end(), shown), open.end()) << shown;
  }
}

// A link to a folder of the user's put in place of System32 as a system
// program's copy is made there: the copy, in the folder the run holds, is
// not given to the user. And a hard link put at install.log, in a folder
// of the user's, as the run makes it: the file it leads to (the
// administrator's) keeps its owner and bytes.
TEST_F(Accounts, NoFileALinkLeadsToIsGivenToTheUser) {
  SKIP_UNLESS_USER_ACCOUNT();
  const fs::path mine = Host(u"C:\\Apps\\Mine");
  fs::create_directories(mine);
  ASSERT_EQ(::lchown(mine.c_str(), UserAccount(), UserAccount()), 0);
  const fs::path once = root_ / "fired";
  const fs::path system = root_ / "C/Windows/System32", away = root_ / "C/Windows/System32.away";
  const std::string swap = "mv " + Quote(system.string()) + " " + Quote(away.string()) + " && ln -s " +
                           Quote(mine.string()) + " " + Quote(system.string());
  const RunResult copy = RunSetupAfter(
      *this, "", {"quiet=1"},
      CallSeam({{"ONCE", once.string()}, {"WHEN", "after"}, {"CALL", "open"}, {"PATH", "System32/msi.dll.tmp"},
                {"RUN", swap}}));
  ASSERT_TRUE(fs::exists(once)) << "the seam never fired: " << copy.output;
  EXPECT_EQ(copy.exitCode, 1) << copy.output;
  // The copy made in the folder held is not taken for the system
  // folder's, which by then is elsewhere.
  EXPECT_TRUE(Has(copy.output, "msi.dll cannot be put in C:\\Windows\\System32 (C:\\Windows\\System32 was moved or "
                               "replaced as it was written)\n"))
      << copy.output;
  std::vector<std::string> given;
  struct stat st {};
  for (const auto& e : fs::directory_iterator(away))
    if (::lstat(e.path().c_str(), &st) == 0 && st.st_uid != 0) given.push_back(e.path().filename().string());
  EXPECT_EQ(given, std::vector<std::string>{});
  fs::remove(system);
  fs::rename(away, system);
  fs::remove(once);
  const fs::path admins = root_ / "C/Windows/admins.dat";
  machinetest::WriteHostFile(admins, "the administrator's");
  // No installation writes in a folder of the user's any more: the
  // stand-in's own open for writing, as the log's, at a hard link put there
  // to the administrator's file.
  fs::create_hard_link(admins, mine / "install.log");
  CFile file;
  EXPECT_FALSE(file.Open(u"C:\\Apps\\Mine\\install.log",
                         CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | CFile::shareDenyNone));
  ASSERT_EQ(::stat(admins.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(machinetest::ReadHostFile(admins), "the administrator's");
}

}  // namespace
