// The sample medium's Setup.exe under faults and mistakes, each case on a
// machine of its own: the exit code, the message, and what is left on the
// machine, which a re-run or an uninstall must be able to finish.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <memory>

#include "../win32core/file_size_limit.h"
#include "sample_machine.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kSetupKey = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
const std::u16string kShared = u"C:\\Program Files (x86)\\Common Files\\Halbrook";
const std::string kInstall = "quiet=1";
const std::string kUninstall = "Uninstall=1";

bool Has(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

class Faults : public SampleMachine {
 protected:
  static std::string ReadHost(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void FreshRoot() {
    TearDown();
    started_.clear();
    SetUp();
  }
  bool Installed(const char16_t* file) const {
    std::error_code ec;
    return fs::exists(Host(std::u16string(kDefaultDir) + u"\\" + file), ec);
  }
  // Programs the uninstall starts: the host program's unregistration, the
  // older installation's removal and the uninstaller itself.
  static std::vector<std::u16string> UninstallPrograms() {
    std::vector<std::u16string> out;
    for (const auto& l : CommandLines())
      if (l.find(u"UnRegserver") != std::u16string::npos || l.find(u"msiexec") != std::u16string::npos ||
          l.find(u"Pellmor") != std::u16string::npos)
        out.push_back(l);
    return out;
  }
  // A silent uninstall that must complete: it starts the uninstaller.
  void ExpectUninstallable() {
    win32::medium::ClearJournal();
    const RunResult r = Run({kInstall, kUninstall});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const auto programs = CommandLinesAtLeast(1);
    ASSERT_FALSE(programs.empty());
    EXPECT_NE(programs.back().find(u"Pellmor.exe\" /norestart"), std::u16string::npos) << r.output;
  }
};

TEST_F(Faults, CommandLinesThatCannotBeHonouredAreRefusedBeforeAnythingIsWritten) {
  const struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{kInstall, "TARGETDIR=\"C:\\Program Files\\Vornex"},
       "TARGETDIR=\"C:\\Program: a double quote without its pair"},
      {{kInstall, "TARGETDIR="}, "TARGETDIR=: no value"},
      {{kInstall, "TARGETDIR=C:\\Apps\\Vornex", "Demo"},
       "Demo: no key=value pair (a folder with blanks needs double quotes)"},
      {{"quiet=1", "uninstall=1"}, "uninstall=1: the key is Uninstall (keys are case-sensitive)"},
      {{"Quiet=0"}, "Quiet=0: the key is quiet (keys are case-sensitive)"},
      {{"quite=1"}, "quite=1: not a key of this installer (quiet, Uninstall, TARGETDIR, NUM)"},
      {{kInstall, "NUM=44", "TARGETDIR=\"C:\\Apps\\Vx\"", "Num=2"}, "Num=2: the key is NUM (keys are case-sensitive)"},
  };
  for (const Case& c : cases) {
    FreshRoot();
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.message << "\n" << r.output;
    EXPECT_TRUE(Has(r.output, std::string("setupwiz: command line refused: ") + c.message + "\n"))
        << c.message << "\n" << r.output;
    EXPECT_FALSE(Has(r.output, "setupwiz: box:")) << r.output;
    EXPECT_TRUE(CommandLines().empty()) << c.message;
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>") << c.message;
  }
}

TEST_F(Faults, SilentRunsStopWithTheirReasonAndLeaveWhatARunCanFinish) {
  const struct Case {
    const char* name;
    std::function<void()> arrange;
    rlim_t fileSizeLimit;  // 0: none; 1: the machine hive's size and a few bytes
    int exitCode;
    std::string message;  // on the standard error output
    bool setupCopied;     // the maintenance files in the installation folder
  } cases[] = {
      {"full disk: the 27 MB program does not fit, its 255 kB packages do", [] {}, 1 << 20, 1,
       "setupwiz: silent installation stopped: D:\\Setup.exe could not be copied to " + win32::Utf16ToUtf8(kDefaultDir) +
           "\\Setup.exe",
       false},
      {"the shell-extension folder is there already", [&] { fs::create_directories(Host(kShared)); }, 0, 0, "", true},
      {"a shell extension cannot be copied into the shared folder",
       [&] { fs::create_directories(Host(kShared + u"\\Quillby.dll")); }, 0, 1,
       "setupwiz: silent installation stopped: " + win32::Utf16ToUtf8(kDefaultDir) +
           "\\Quillby.dll could not be copied to " + win32::Utf16ToUtf8(kShared) + "\\Quillby.dll (error 5)",
       true},
      {"a file where the installation folder's parent belongs",
       [&] { std::ofstream(Host(u"C:\\Program Files (x86)\\Halbrook")) << "x"; }, 0, 1,
       "setupwiz: installation folder " + win32::Utf16ToUtf8(kDefaultDir) +
           " refused: C:\\Program Files (x86)\\Halbrook is a file, not a folder\n",
       false},
      {"full disk under the registry: the machine hive cannot grow",
       [&] { Run({"quite=1"}); },  // puts the medium in its drive, and writes nothing else
       1, 1,
       "setupwiz: silent installation stopped: the setup registry values could not be written", false},
  };
  for (const Case& c : cases) {
    FreshRoot();
    c.arrange();
    win32::medium::ClearJournal();
    const fs::path hive = root_ / "registry" / "HKLM.hive";
    const std::string hiveBefore = ReadHost(hive);
    RunResult r;
    if (c.fileSizeLimit) {
      FileSizeLimit limit(c.fileSizeLimit == 1 ? hiveBefore.size() + 16 : c.fileSizeLimit);
      r = Run({kInstall});
    } else {
      r = Run({kInstall});
    }
    if (c.fileSizeLimit == 1) {
      EXPECT_EQ(ReadHost(hive), hiveBefore);
      EXPECT_TRUE(Has(r.output, "Error\xEF\xBC\x9AUnable to Create the registry information!")) << r.output;
      EXPECT_TRUE(CommandLines().empty()) << c.name;
    }
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.output;
    if (!c.message.empty()) EXPECT_TRUE(Has(r.output, c.message)) << c.name << "\n" << r.output;
    // Nothing cut short is left in the installation folder.
    EXPECT_EQ(Installed(u"Setup.exe"), c.setupCopied) << c.name;
    if (c.exitCode == 0) {
      EXPECT_TRUE(Installed(u"install.log")) << c.name;
      ExpectUninstallable();
      continue;
    }
    if (!Installed(u"Pellmor")) {
      // A silent uninstall of what stopped before the uninstaller was
      // copied refuses before it unregisters anything.
      win32::medium::ClearJournal();
      const RunResult u = Run({kInstall, kUninstall});
      EXPECT_EQ(u.exitCode, 1) << c.name << "\n" << u.output;
      EXPECT_TRUE(Has(u.output, "is not there")) << u.output;
      EXPECT_TRUE(UninstallPrograms().empty()) << c.name;
    }
  }
}

// Sets or clears the immutable flag of a host folder (root only); false
// when the file system cannot.
bool SetImmutable(const fs::path& p, bool on) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

TEST_F(Faults, AFolderThatCannotBeWrittenIsNamedInsteadOfTheFirstPackage) {
  const fs::path dir = Host(kDefaultDir);
  fs::create_directories(dir);
  if (!SetImmutable(dir, true)) GTEST_SKIP() << "no immutable folders here";
  const RunResult silent = Run({kInstall});
  const RunResult wizard = Run({});
  SetImmutable(dir, false);
  const std::string why = win32::Utf16ToUtf8(kDefaultDir) + " refused: nothing can be written in " +
                          win32::Utf16ToUtf8(kDefaultDir) + " (error 5)";
  EXPECT_EQ(silent.exitCode, 1) << silent.output;
  EXPECT_TRUE(Has(silent.output, "setupwiz: installation folder " + why + "\n")) << silent.output;
  EXPECT_FALSE(Has(silent.output, "vnx_kernel.exe")) << silent.output;
  EXPECT_TRUE(Has(wizard.output, "setupwiz: box: Vornex 2025 | Installation folder " + why + " | OK\n")) << wizard.output;
  EXPECT_FALSE(Has(wizard.output, "vnx_kernel.exe")) << wizard.output;
  for (const auto& l : CommandLines()) EXPECT_EQ(l.find(u"vnx_kernel"), std::u16string::npos);
  EXPECT_TRUE(fs::is_empty(dir));
}

// Whether a process waits for the flock of the file: /proc/locks lists a
// waiter as "N: -> FLOCK ... <major>:<minor>:<inode> ...".
bool SomeoneWaitsForTheLockOf(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (int i = 0; i < 3000; ++i) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
      if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(Faults, AMediumStartedWhileAnotherTakesADriveGetsADriveOfItsOwn) {
  const fs::path other = root_ / "media" / "other";
  fs::create_directories(other);
  // Another medium's start-up holds the machine root.
  std::future<RunResult> run;  // destroyed after the lock is given back
  auto held = std::make_unique<win32::MachineRootLock>(root_);
  run = std::async(std::launch::async, [&] { return Run({"quite=1"}); });  // mounts the medium, writes nothing else
  ASSERT_TRUE(SomeoneWaitsForTheLockOf(root_ / "machine.lock"));
  // Meanwhile the other medium took D:.
  std::string profile = ReadHost(root_ / "machine.ini");
  const std::string drives = "[Drives]\r\n";
  ASSERT_NE(profile.find(drives), std::string::npos) << profile;
  profile.insert(profile.find(drives) + drives.size(), "D=" + other.string() + "\r\n");
  ASSERT_TRUE(win32::WriteMachineFile(root_ / "machine.ini", profile));
  held.reset();
  const RunResult r = run.get();
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const std::string after = ReadHost(root_ / "machine.ini");
  EXPECT_NE(after.find("D=" + other.string() + "\r\n"), std::string::npos) << after;
  EXPECT_NE(after.find("E=" + fs::path(SAMPLE_MEDIUM).string() + "\r\n"), std::string::npos) << after;
}

TEST_F(Faults, ASilentInstallationSaysWhatIsWrong) {
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    rlim_t limit;  // the files' size limit; 0 for none
    std::string message;
    bool refusedUpFront;  // nothing written, nothing started
  } cases[] = {
      {"a drive that does not exist",
       {"quiet=1", "TARGETDIR=\"Q:\\V\""},
       0,
       "setupwiz: installation folder Q:\\V refused: the drive Q: does not exist\n",
       true},
      {"a network share (the machine has no network)",
       {"quiet=1", "TARGETDIR=\\\\server\\share\\V"},
       0,
       "setupwiz: installation folder \\\\server\\share\\V refused: the network share \\\\server\\share cannot be "
       "reached\n",
       true},
      {"a folder name holding =",
       {"quiet=1", "TARGETDIR=C:\\Apps\\a=b"},
       0,
       "setupwiz: command line refused: TARGETDIR=C:\\Apps\\a=b: the value of TARGETDIR holds \"=\", which this "
       "installer's command line cannot carry (its last \"=\" ends the key, quoted or not)\n",
       true},
      {"the same, quoted",
       {"quiet=1", "TARGETDIR=\"C:\\Apps\\a=b\""},
       0,
       "setupwiz: command line refused: TARGETDIR=\"C:\\Apps\\a=b\": the value of TARGETDIR holds \"=\", which this "
       "installer's command line cannot carry (its last \"=\" ends the key, quoted or not)\n",
       true},
      // The first package's 250 kB program does not fit.
      {"a full target disk",
       {"quiet=1"},
       100 << 10,
       "setupwiz: silent installation stopped: vnx_kernel.exe: the disk is full (exit code 112)\n",
       false},
  };
  for (const Case& c : cases) {
    FreshRoot();
    RunResult r;
    if (c.limit) {
      Run({"quite=1"});  // the machine's system programs in place before its disk fills
      FileSizeLimit limit(c.limit);
      r = Run(c.args);
    } else {
      r = Run(c.args);
    }
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.output;
    EXPECT_TRUE(Has(r.output, c.message)) << c.name << "\n" << r.output;
    if (c.refusedUpFront) {
      EXPECT_TRUE(CommandLines().empty()) << c.name;
      EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>") << c.name;
    }
  }
}

TEST_F(Faults, ASilentUninstallPutsItsUninstallerInPlaceBeforeItsFirstStep) {
  const std::u16string temp = u"C:\\Users\\User\\AppData\\Local\\Temp\\";
  const std::string dir = win32::Utf16ToUtf8(kDefaultDir);
  const struct Case {
    const char* name;
    bool logIsAFolder;
    rlim_t limit;  // the files' size limit; 0 for none
    std::string message;
  } cases[] = {
      {"install.log is a folder", true, 0,
       "setupwiz: silent uninstall failed: the uninstaller could not be prepared from " + dir +
           ": install.log is a folder, not a file\n"},
      // The temporary folder cannot take the 250 kB uninstaller.
      {"a full temporary folder", false, 100 << 10,
       "setupwiz: silent uninstall failed: the uninstaller could not be prepared from " + dir + ": " + dir +
           "\\Pellmor could not be copied to " + win32::Utf16ToUtf8(temp) + "Pellmor.exe (error 112)\n"},
  };
  for (const Case& c : cases) {
    FreshRoot();
    ASSERT_EQ(Run({"quiet=1"}).exitCode, 0) << c.name;
    if (c.logIsAFolder) {
      const fs::path log = Host(std::u16string(kDefaultDir) + u"\\install.log");
      fs::remove(log);
      fs::create_directory(log);
    }
    win32::medium::ClearJournal();
    RunResult r;
    if (c.limit) {
      FileSizeLimit limit(c.limit);
      r = Run({"quiet=1", "Uninstall=1"});
    } else {
      r = Run({"quiet=1", "Uninstall=1"});
    }
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.output;
    EXPECT_TRUE(Has(r.output, c.message)) << c.name << "\n" << r.output;
    // Nothing was unregistered or started.
    EXPECT_TRUE(UninstallPrograms().empty()) << c.name;
    EXPECT_FALSE(fs::exists(Host(temp + u"Pellmor.exe"))) << c.name;
  }
}

}  // namespace
