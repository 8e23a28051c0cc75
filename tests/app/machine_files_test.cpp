// The machine's own files under faults, with real processes: the temporary
// files of a run that was killed, lock files that are read-only or cannot
// be locked (and the single-instance mutex's file left read-only), and
// system folders that cannot be made or named.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "support/placed.h"
#include "sample_machine.h"
#include "shell_run.h"
#include "win32core/faults.h"
#include "win32core/ini.h"
#include "win32msi/msi.h"

namespace fs = std::filesystem;

namespace {

// The write end of the pipe a stuck child tells its parent on.
int g_stuckFd = -1;

// A write past the file-size limit: the process stays in the middle of it,
// its temporary file made, until it is killed.
void Stuck(int) {
  const char byte = 'x';
  (void)::write(g_stuckFd, &byte, 1);
  for (;;) ::pause();
}

struct KilledCase {
  const char* name;
  const char* target;  // the file the write replaces, below the root
  std::function<void(SampleMachine&)> arrange;
  std::function<void()> write;  // a write of more than 64 KB over the target
};
using KilledRun = SampleMachineCases<KilledCase>;

// A process stopped in a write, and then killed, leaves its temporary file;
// while it lives, its temporary stays whoever takes the root's lock; once it
// is gone, the next run removes it.
TEST_P(KilledRun, LeavesATemporaryThatTheNextRunRemoves) {
  const KilledCase& c = GetParam();
  c.arrange(*this);
  const fs::path target = root_ / c.target;
  const std::string before = machinetest::ReadHostFile(target);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    g_stuckFd = fds[1];
    ::signal(SIGXFSZ, Stuck);
    rlimit lim{};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = 64 << 10;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    c.write();
    ::_exit(0);  // not stuck: the parent sees the pipe closed
  }
  ::close(fds[1]);
  // A child that neither reaches the limit nor ends (a lock it inherited
  // taken, say) is killed at the time limit and fails the case.
  pollfd ready{fds[0], POLLIN, 0};
  int polled;
  while ((polled = ::poll(&ready, 1, 60 * 1000)) < 0 && errno == EINTR) {
  }
  char byte = 0;
  const bool stuck = polled == 1 && ::read(fds[0], &byte, 1) == 1;
  ::close(fds[0]);
  EXPECT_NE(polled, 0) << "the child neither reached the limit nor ended within 60 s";
  // The temporary the child made beside the target (its name drawn).
  fs::path temporary = target.string() + ".tmp~?";
  for (const auto& e : fs::directory_iterator(target.parent_path()))
    if (const auto tmp = win32::ParseTemporaryName(e.path().filename().string());
        tmp && tmp->target == target.filename().string())
      temporary = e.path();
  EXPECT_TRUE(stuck) << "the write did not reach the limit";
  EXPECT_TRUE(fs::exists(temporary)) << temporary;
  {
    // A live process's temporary stays.
    const win32::MachineRootLock lock;
    EXPECT_TRUE(win32::MachineRootLock::HeldByProcess());
  }
  EXPECT_TRUE(fs::exists(temporary)) << temporary;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(fs::exists(temporary)) << "killed, it leaves it: " << temporary;
  EXPECT_EQ(machinetest::ReadHostFile(target), before);

  const RunResult r = Run({"quiet=1"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(fs::exists(temporary)) << temporary;
  for (const auto& e : fs::recursive_directory_iterator(root_))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "left: " << e.path();
}

const std::string kBig(200 << 10, 'v');

const KilledCase kKilledRuns[] = {
    {"a copy over a file", "C/Work/installed.dll",
     [](SampleMachine& m) {
       m.WriteFile(u"C:\\Work\\installed.dll", "installed");
       m.WriteFile(u"C:\\Work\\new.dll", kBig);
     },
     [] { CopyFileW(u"C:\\Work\\new.dll", u"C:\\Work\\installed.dll", FALSE); }},
    {"a hive's save", "registry/HKLM.hive",
     [](SampleMachine& m) { m.SetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx", u"small", u"1"); },
     [] {
       const std::u16string big(kBig.size() / 2, u'v');
       HKEY k = nullptr;
       if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx", 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS)
         RegSetValueExW(k, u"big", 0, REG_SZ, reinterpret_cast<const BYTE*>(big.c_str()),
                        static_cast<DWORD>((big.size() + 1) * 2));
     }},
    {"an INI file's write", "C/Work/settings.ini", [](SampleMachine& m) { m.WriteFile(u"C:\\Work\\settings.ini", "[S]\r\na=1\r\n"); },
     [] {
       const std::u16string big(kBig.size(), u'v');
       WritePrivateProfileStringW(u"S", u"big", big.c_str(), u"C:\\Work\\settings.ini");
     }},
};
INSTANTIATE_TEST_SUITE_P(MachineFiles, KilledRun, ::testing::ValuesIn(kKilledRuns), CaseName());

// A Setup.exe run killed by the seam just after it made its first
// temporary (a file, or a folder), before anything else: the next run
// removes it.
struct JustMadeCase {
  const char* name;
  const char* call;   // the seam's call
  const char* flags;  // an open's flags it takes (O_CREAT), or none
};
using KilledJustAfterATemporaryIsMade = SampleMachineCases<JustMadeCase>;

TEST_P(KilledJustAfterATemporaryIsMade, LeavesNothingAfterTheNextRun) {
  const JustMadeCase& c = GetParam();
  std::vector<SeamSetting> seam{{"CALL", c.call},
                                {"PATH", ".tmp~"},
                                {"WHEN", "after"},
                                {"RUN", "kill -KILL $PPID"},
                                {"ONCE", (Root() / "seam-once").string()}};
  if (*c.flags) seam.push_back({"FLAGS", c.flags});
  const RunResult killed = RunSetupAfter(*this, "", {"quiet=1"}, CallSeam(seam));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << killed.output;
  ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.output;
  const RunResult r = Run({"quiet=1"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const auto& e : fs::recursive_directory_iterator(root_))
    EXPECT_EQ(e.path().filename().string().find(".tmp~"), std::string::npos) << "left: " << e.path();
}

const JustMadeCase kJustMade[] = {
    {"a file", "open", "64"},
    {"a folder", "mkdir", ""},
};
INSTANTIATE_TEST_SUITE_P(MachineFiles, KilledJustAfterATemporaryIsMade, ::testing::ValuesIn(kJustMade), CaseName());

using MachineFiles = SampleMachine;

// flock needs only a descriptor that reads: lock files on a read-only file
// system (here each bound read-only over itself) lock as well. Each is
// closed to other accounts as the stand-in makes it (one open to them is
// an older root's, replaced before it is locked).
TEST_F(MachineFiles, ReadOnlyLockFilesLockAsWell) {
  if (!CanMountPrivately()) GTEST_SKIP() << "no mount namespaces here";
  std::string locks;
  for (const char* lock : {"machine.lock", "registry/HKLM.lock", "registry/HKCU.lock", "registry/HKCR.lock",
                           "registry/HKU.lock"}) {
    machinetest::WriteHostFile(root_ / lock, "");
    fs::permissions(root_ / lock, fs::perms::owner_read | fs::perms::owner_write);
    locks += " " + Quote((root_ / lock).string());
  }
  const std::string script =
      "p=$1; shift; for f; do mount --bind \"$f\" \"$f\" && mount -o remount,bind,ro \"$f\" || exit 97; done; "
      "exec timeout -k 5 120 \"$p\" quiet=1";
  const RunResult r = RunCommand("VORNEX_MACHINE_ROOT=" + Quote(root_.string()) + " SETUPWIZ_ANSWERS= unshare -rm sh -c " +
                                 Quote(script) + " sh " + Quote(std::string(SAMPLE_MEDIUM) + "/Setup.exe") + locks);
  ASSERT_NE(r.exitCode, 97) << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), kDefaultDir);
}

// The single-instance mutex's file, like the lock files, is opened for
// reading: left read-only (bound read-only over itself), it still tells a
// second installer that one runs.
TEST_F(MachineFiles, AReadOnlyMutexFileStillTellsASecondInstance) {
  if (!CanMountPrivately()) GTEST_SKIP() << "no mount namespaces here";
  HoldInstallerLock();
  const fs::path mutex = root_ / "kernel" / "mutex" / "566f726e657832303235";  // "Vornex2025", hex
  ASSERT_TRUE(fs::exists(mutex));
  const std::string script =
      "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 97; exec timeout -k 5 120 \"$2\" quiet=1";
  const RunResult r = RunCommand("VORNEX_MACHINE_ROOT=" + Quote(root_.string()) + " SETUPWIZ_ANSWERS= unshare -rm sh -c " +
                                 Quote(script) + " sh " + Quote(mutex.string()) + " " +
                                 Quote(std::string(SAMPLE_MEDIUM) + "/Setup.exe"));
  ASSERT_NE(r.exitCode, 97) << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: silent run stopped at start-up: Another instance of this setup is already "
                            "running."))
      << r.output;
  EXPECT_TRUE(CommandLines().empty());
}

struct LockCase {
  const char* name;
  const char* lock;  // made a folder, below the root
  bool newRoot;      // on a root not laid out yet
  std::string said;  // the run's output; <root> stands for the root
};
using UnlockableLock = SampleMachineCases<LockCase>;

// A lock file that cannot be locked (a folder of its name) fails what it
// guards, the machine root's as the hives': nothing goes on unlocked.
TEST_P(UnlockableLock, FailsTheCallItGuards) {
  const LockCase& c = GetParam();
  if (c.newRoot) {
    RemoveRoot();
    fs::create_directories(root_);
    win32::ReloadMachineProfile();
  }
  fs::remove(root_ / c.lock);
  fs::create_directories(root_ / c.lock);
  const RunResult r = Run({"quiet=1"});
  const std::string said = vxtest::Placed(c.said, {{"<root>", root_.string()}});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, said)) << r.output;
  EXPECT_FALSE(c.newRoot && fs::exists(root_ / "machine.ini"));
}

const LockCase kUnlockableLocks[] = {
    {"the root's, on a new root", "machine.lock", true,
     "setupwiz: the machine root <root> cannot be used: it holds no machine.ini, and one cannot be written there: "
     "<root>/machine.lock cannot be locked (Is a directory)\n"},
    {"the root's, on a root laid out", "machine.lock", false, "machine.lock cannot be locked (Is a directory)\n"},
    {"a hive's", "registry/HKLM.lock", false,
     "setupwiz: silent installation stopped: the setup registry values could not be written: "
     "Error\xEF\xBC\x9AUnable to Create the registry information!\n"},
};
INSTANTIATE_TEST_SUITE_P(MachineFiles, UnlockableLock, ::testing::ValuesIn(kUnlockableLocks), CaseName());

// The system programs' folder that a full disk keeps from being made is
// named with the full disk, not as a file that is not there.
TEST_F(MachineFiles, ASystemFolderThatCannotBeMadeSaysWhy) {
  const fs::path writes = machinetest::NewCountFile(root_);
  for (const auto& [name, install] : std::vector<std::pair<const char*, std::function<bool()>>>{
           {"msi.dll", [] { return win32::msi::Install(); }},
           {"regsvr32.exe", [] { return win32::medium::Install(u"C:\\Windows\\System32\\regsvr32.exe"); }}}) {
    fs::remove_all(root_ / "C" / "Windows" / "SysWOW64");
    fs::remove_all(root_ / "C" / "Windows" / "System32");
    ASSERT_TRUE(win32::faults::Configure("1:" + writes.string()));
    errno = 0;
    const bool ok = install();
    const int err = errno;
    win32::faults::Configure("");
    EXPECT_FALSE(ok) << name;
    EXPECT_EQ(err, ENOSPC) << name << ": " << std::strerror(err);
    EXPECT_NE(machinetest::ReadHostFile(writes).find("\tfolder\t"), std::string::npos) << name;
    fs::remove(writes);
  }
  machinetest::RemoveCountFile(writes);
}

// A system folder the machine cannot name is named with its cause.
TEST_F(MachineFiles, ASystemFolderWithANameWindowsRefusesSaysWhy) {
  // Both: a 32-bit program's system folder is the 32-bit one.
  ReplaceInProfile("SYSTEM=C:\\Windows\\System32", "SYSTEM=C:\\Windows\\Sys|tem32");
  ReplaceInProfile("SYSTEMX86=C:\\Windows\\SysWOW64", "SYSTEMX86=C:\\Windows\\Sys|WOW64");
  const RunResult r = Run({"quiet=1"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, "setupwiz: the machine root " + root_.string() +
                          " cannot be used: msiexec.exe cannot be put in C:\\Windows\\Sys|tem32 (Invalid argument)\n");
}

// A repair rewrites each shortcut through a temporary file beside it, which
// the flush of the seam (fsync_seam.c) kills or fails for the desktop's.
class ShortcutTemporary : public SampleMachine {
 protected:
  static constexpr const char* kLink = "C/Users/Public/Desktop/Vornex 2025.lnk";
  // The wizard's repair, the flush of the desktop shortcut's temporary
  // file killing or failing it.
  RunResult RepairWithFlush(const char* what) {
    return RunSetupAfter(*this, "", {},
                         "SETUPWIZ_SCRIPT=" + Quote("page 116; click 3002; click 1; page 110; click 1001") +
                             " " + Preload(FSYNC_SEAM) + " VORNEX_TEST_FSYNC=" + what +
                             " VORNEX_TEST_FSYNC_PATH=" + Quote(std::string("Desktop/Vornex 2025.lnk.tmp")));
  }
  // The entries of the shortcuts' folders that are no shortcut.
  std::vector<std::string> LeftBesideTheShortcuts() const {
    std::vector<std::string> out;
    for (const char* folder : {"C/Users/Public/Desktop", "C/ProgramData/Microsoft/Windows/Start Menu"})
      for (const auto& e : fs::recursive_directory_iterator(root_ / folder))
        if (!e.is_directory() && e.path().extension() != ".lnk") out.push_back(e.path().string());
    return out;
  }
};

// Killed while it writes a shortcut, a repair leaves the shortcut as it was
// and its temporary file, which the next run removes: the uninstall after
// it leaves nothing on the desktop.
TEST_F(ShortcutTemporary, OfARepairKilledInItsWriteIsRemovedByTheNextRun) {
  const RunResult installed = Run({});
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const std::string link = machinetest::ReadHostFile(root_ / kLink);
  const RunResult killed = RepairWithFlush("kill");
  EXPECT_EQ(killed.exitCode, 128 + SIGKILL) << killed.output;
  EXPECT_EQ(machinetest::ReadHostFile(root_ / kLink), link);
  EXPECT_EQ(LeftBesideTheShortcuts().size(), 1u) << "the killed run's temporary";
  const RunResult uninstalled = Run({"quiet=1", "Uninstall=1"});
  EXPECT_EQ(uninstalled.exitCode, 0) << uninstalled.output;
  EXPECT_EQ(LeftBesideTheShortcuts(), std::vector<std::string>{});
}

// A shortcut whose new file cannot be flushed to the disk is not replaced
// by it: the repair keeps the one there, and leaves no temporary file.
TEST_F(ShortcutTemporary, ThatCannotBeFlushedLeavesTheShortcutAsItWas) {
  const RunResult installed = Run({});
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const std::string older = "an older shortcut";
  machinetest::WriteHostFile(root_ / kLink, older);
  const RunResult r = RepairWithFlush("fail");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(machinetest::ReadHostFile(root_ / kLink), older);
  EXPECT_EQ(LeftBesideTheShortcuts(), std::vector<std::string>{});
  EXPECT_EQ(Shortcuts().size(), 10u) << "the others are written";
}

}  // namespace
