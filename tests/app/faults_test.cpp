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
#include <optional>

#include "full_disk.h"
#include "support/immutable_folder.h"
#include "sample_machine.h"
#include "support/file_size_limit.h"
#include "support/machine_root.h"
#include "support/written_file.h"
#include "win32core/faults.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kSetupKey = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
const std::u16string kShared = u"C:\\Program Files (x86)\\Common Files\\Halbrook";
const std::u16string kTemp = SampleMachine::kTempDir;
const std::string kInstall = "quiet=1";
const std::string kUninstall = "Uninstall=1";
const std::string kDir = win32::Utf16ToUtf8(SampleMachine::kDefaultDir);

bool Installed(const SampleMachine& m, const char16_t* file) {
  std::error_code ec;
  return fs::exists(m.Host(std::u16string(SampleMachine::kDefaultDir) + u"\\" + file), ec);
}

// Programs the uninstall starts: the host program's unregistration, the
// older installation's removal and the uninstaller itself.
std::vector<std::u16string> UninstallPrograms() {
  std::vector<std::u16string> out;
  for (const auto& l : SampleMachine::CommandLines())
    if (l.find(u"UnRegserver") != std::u16string::npos || l.find(u"msiexec") != std::u16string::npos ||
        l.find(u"Pellmor") != std::u16string::npos)
      out.push_back(l);
  return out;
}

// What a silent installation that stopped, or completed, leaves: a machine
// that a silent uninstall can finish, or that refuses it before it changes
// anything.
void ExpectWhatARunCanFinish(SampleMachine& m, const RunResult& r, int exitCode, const std::string& message,
                             bool setupCopied) {
  EXPECT_EQ(r.exitCode, exitCode) << r.output;
  if (!message.empty()) {
    EXPECT_TRUE(SampleMachine::Has(r.output, message)) << r.output;
  }
  // Nothing cut short is left in the installation folder.
  EXPECT_EQ(Installed(m, u"Setup.exe"), setupCopied);
  if (exitCode == 0) {
    EXPECT_TRUE(Installed(m, u"install.log"));
    // A silent uninstall that must complete: it starts the uninstaller.
    win32::medium::ClearJournal();
    const RunResult u = m.Run({kInstall, kUninstall});
    EXPECT_EQ(u.exitCode, 0) << u.output;
    const auto programs = SampleMachine::CommandLinesAtLeast(1);
    ASSERT_FALSE(programs.empty());
    EXPECT_NE(programs.back().find(u"Pellmor.exe\" /norestart"), std::u16string::npos) << u.output;
  } else if (!Installed(m, u"Pellmor")) {
    // A silent uninstall of what stopped before the uninstaller was copied
    // refuses before it unregisters anything; one that stopped before the
    // installation folder held any of the uninstaller's files says that
    // nothing is installed there.
    const bool someOwnFile = Installed(m, u"install.log") || Installed(m, u"Wrenfold.dll");
    win32::medium::ClearJournal();
    const RunResult u = m.Run({kInstall, kUninstall});
    EXPECT_EQ(u.exitCode, 1) << u.output;
    EXPECT_TRUE(SampleMachine::Has(u.output, someOwnFile ? "is not there" : "nothing is installed in ")) << u.output;
    EXPECT_TRUE(UninstallPrograms().empty());
  }
}

// ------------------------------------------------- command lines

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};
using RefusedCommandLines = SampleMachineCases<CommandLineCase>;

TEST_P(RefusedCommandLines, AreRefusedBeforeAnythingIsWritten) {
  const CommandLineCase& c = GetParam();
  const RunResult r = Run(c.args);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, std::string("setupwiz: command line refused: ") + c.message + "\n")) << r.output;
  EXPECT_FALSE(Has(r.output, "setupwiz: box:")) << r.output;
  EXPECT_TRUE(CommandLines().empty());
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>");
}

const CommandLineCase kRefusedCommandLines[] = {
    {"an unquoted folder after a quote",
     {kInstall, "TARGETDIR=\"C:\\Program Files\\Vornex"},
     "TARGETDIR=\"C:\\Program: a double quote without its pair"},
    {"no value", {kInstall, "TARGETDIR="}, "TARGETDIR=: no value"},
    {"the rest of an unquoted folder",
     {kInstall, "TARGETDIR=C:\\Apps\\Vornex", "Demo"},
     "Demo: no key=value pair (a folder with blanks needs double quotes)"},
    {"uninstall in lower case", {"quiet=1", "uninstall=1"}, "uninstall=1: the key is Uninstall (keys are case-sensitive)"},
    {"Quiet with a capital", {"Quiet=0"}, "Quiet=0: the key is quiet (keys are case-sensitive)"},
    {"a misspelt key", {"quite=1"}, "quite=1: not a key of this installer (quiet, Uninstall, TARGETDIR, NUM)"},
    {"Num after good pairs",
     {kInstall, "NUM=44", "TARGETDIR=\"C:\\Apps\\Vx\"", "Num=2"},
     "Num=2: the key is NUM (keys are case-sensitive)"},
    // Any other value would install where an uninstall was asked for.
    {"Uninstall yes", {kInstall, "Uninstall=yes"},
     "Uninstall=yes: the value of Uninstall is 1 (uninstall) or 0 (install)"},
    {"Uninstall true", {kInstall, "Uninstall=true"},
     "Uninstall=true: the value of Uninstall is 1 (uninstall) or 0 (install)"},
    {"Uninstall 2 after Uninstall 1", {kInstall, "Uninstall=1", "Uninstall=2"},
     "Uninstall=2: the value of Uninstall is 1 (uninstall) or 0 (install)"},
};
INSTANTIATE_TEST_SUITE_P(Faults, RefusedCommandLines, ::testing::ValuesIn(kRefusedCommandLines), CaseName());

// ------------------------------------------------- silent installations that stop

struct StopCase {
  const char* name;
  std::function<void(SampleMachine&)> arrange;
  rlim_t fileSizeLimit;  // 0: none; kDiskBelowSetupExe: sized from the medium
  int exitCode;
  std::string message;  // on the standard error output
  bool setupCopied;     // the maintenance files in the installation folder
};
using SilentRunsThatStop = SampleMachineCases<StopCase>;

TEST_P(SilentRunsThatStop, SayWhyAndLeaveWhatARunCanFinish) {
  const StopCase& c = GetParam();
  c.arrange(*this);
  win32::medium::ClearJournal();
  RunResult r;
  {
    std::optional<FileSizeLimit> limit;
    if (c.fileSizeLimit) limit.emplace(CaseDisk(c.fileSizeLimit, SAMPLE_MEDIUM));
    r = Run({kInstall});
  }
  ExpectWhatARunCanFinish(*this, r, c.exitCode, c.message, c.setupCopied);
}

const StopCase kSilentRunsThatStop[] = {
    {"full disk: the program does not fit, its packages do", [](SampleMachine&) {}, kDiskBelowSetupExe, 1,
     "setupwiz: silent installation stopped: D:\\Setup.exe could not be copied to " + kDir + "\\Setup.exe", false},
    {"the shell-extension folder is there already",
     [](SampleMachine& m) { fs::create_directories(m.Host(kShared)); }, 0, 0, "", true},
    {"a shell extension cannot be copied into the shared folder",
     [](SampleMachine& m) { fs::create_directories(m.Host(kShared + u"\\Quillby.dll")); }, 0, 1,
     "setupwiz: silent installation stopped: " + kDir + "\\Quillby.dll could not be copied to " +
         win32::Utf16ToUtf8(kShared) + "\\Quillby.dll (error 5)",
     true},
    {"a file where the installation folder's parent belongs",
     [](SampleMachine& m) { vxtest::WriteWholeFile(m.Host(u"C:\\Program Files (x86)\\Halbrook"), "x"); }, 0, 1,
     "setupwiz: installation folder " + kDir + " refused: C:\\Program Files (x86)\\Halbrook is a file, not a folder\n",
     false},
};
INSTANTIATE_TEST_SUITE_P(Faults, SilentRunsThatStop, ::testing::ValuesIn(kSilentRunsThatStop), CaseName());

using Faults = SampleMachine;

TEST_F(Faults, AFullDiskUnderTheRegistryStopsTheRunWithTheHiveAsItWas) {
  Run({"quite=1"});  // puts the medium in its drive, and writes nothing else
  win32::medium::ClearJournal();
  const fs::path hive = root_ / "registry" / "HKLM.hive";
  const std::string hiveBefore = machinetest::ReadHostFile(hive);
  RunResult r;
  {
    // The machine hive cannot grow.
    FileSizeLimit limit(hiveBefore.size() + 16);
    r = Run({kInstall});
  }
  EXPECT_EQ(machinetest::ReadHostFile(hive), hiveBefore);
  // Nobody reads a box of a silent run: the registry's text is said on
  // the run's line.
  EXPECT_FALSE(Has(r.output, "setupwiz: box:")) << r.output;
  EXPECT_TRUE(CommandLines().empty());
  ExpectWhatARunCanFinish(*this, r, 1,
                          "setupwiz: silent installation stopped: the setup registry values could not be written: "
                          "Error\xEF\xBC\x9AUnable to Create the registry information!\n",
                          false);
}


TEST_F(Faults, AFolderThatCannotBeWrittenIsNamedInsteadOfTheFirstPackage) {
  const fs::path dir = Host(kDefaultDir);
  fs::create_directories(dir);
  if (!SetImmutable(dir, true)) GTEST_SKIP() << "no immutable folders here";
  const RunResult silent = Run({kInstall});
  const RunResult wizard = Run({});
  SetImmutable(dir, false);
  const std::string why = kDir + " refused: nothing can be written in " + kDir + " (error 5)";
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
  std::string profile = machinetest::ReadHostFile(root_ / "machine.ini");
  const std::string drives = "[Drives]\r\n";
  ASSERT_NE(profile.find(drives), std::string::npos) << profile;
  profile.insert(profile.find(drives) + drives.size(), "D=" + other.string() + "\r\n");
  ASSERT_TRUE(win32::WriteMachineFile(root_ / "machine.ini", profile));
  held.reset();
  const RunResult r = run.get();
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const std::string after = machinetest::ReadHostFile(root_ / "machine.ini");
  EXPECT_NE(after.find("D=" + other.string() + "\r\n"), std::string::npos) << after;
  EXPECT_NE(after.find("E=" + fs::path(SAMPLE_MEDIUM).string() + "\r\n"), std::string::npos) << after;
}

// ------------------------------------------------- causes named

struct CauseCase {
  const char* name;
  std::vector<std::string> args;
  rlim_t limit;  // the files' size limit; 0 for none
  std::string message;
  bool refusedUpFront;  // nothing written, nothing started
};
using SilentInstallationCauses = SampleMachineCases<CauseCase>;

TEST_P(SilentInstallationCauses, AreNamed) {
  const CauseCase& c = GetParam();
  RunResult r;
  if (c.limit) {
    Run({"quite=1"});  // the machine's system programs in place before its disk fills
    FileSizeLimit limit(c.limit);
    r = Run(c.args);
  } else {
    r = Run(c.args);
  }
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, c.message)) << r.output;
  if (c.refusedUpFront) {
    EXPECT_TRUE(CommandLines().empty());
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>");
  }
}

const CauseCase kSilentInstallationCauses[] = {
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
INSTANTIATE_TEST_SUITE_P(Faults, SilentInstallationCauses, ::testing::ValuesIn(kSilentInstallationCauses),
                         CaseName());

// ------------------------------------------------- the silent uninstall

struct UninstallCase {
  const char* name;
  bool logIsAFolder;
  rlim_t limit;  // the files' size limit; 0 for none
  std::string message;
};
using SilentUninstallPreparation = SampleMachineCases<UninstallCase>;

TEST_P(SilentUninstallPreparation, PutsTheUninstallerInPlaceBeforeItsFirstStep) {
  const UninstallCase& c = GetParam();
  ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  if (c.logIsAFolder) {
    const fs::path log = Host(std::u16string(kDefaultDir) + u"\\install.log");
    fs::remove(log);
    fs::create_directory(log);
  }
  win32::medium::ClearJournal();
  RunResult r;
  {
    std::optional<FileSizeLimit> limit;
    if (c.limit) limit.emplace(c.limit);
    r = Run({"quiet=1", "Uninstall=1"});
  }
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(MaskHandOvers(r.output), c.message)) << r.output;
  // Nothing was unregistered or started.
  EXPECT_TRUE(UninstallPrograms().empty());
  EXPECT_EQ(HandOversLeft(), std::vector<std::string>{});
}

const UninstallCase kSilentUninstallPreparation[] = {
    {"install.log is a folder", true, 0,
     "setupwiz: silent uninstall failed: the uninstaller could not be prepared from " + kDir +
         ": install.log is a folder, not a file\n"},
    // The temporary folder cannot take the 250 kB uninstaller.
    {"a full temporary folder", false, 100 << 10,
     "setupwiz: silent uninstall failed: the uninstaller could not be prepared from " + kDir + ": " + kDir +
         "\\Pellmor could not be copied to " + win32::Utf16ToUtf8(kTemp) + "<hand-over>\\Pellmor.exe (error 112)\n"},
};
INSTANTIATE_TEST_SUITE_P(Faults, SilentUninstallPreparation, ::testing::ValuesIn(kSilentUninstallPreparation),
                         CaseName());

// ------------------------------------------------- the wizard's flows on a full disk

const std::u16string kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us";
const char kUninstallChoice[] = "page 116; click 3003; click 1";
const char kAddSecondPackage[] =
    "page 116; click 3001; click 1; page 105; click 3002; click 1001; page 110; click 1001";

// Whether a program with this command line was started, waiting a while
// for one that runs on after setupwiz has ended.
bool Started(const std::u16string& commandLine) {
  for (int i = 0; i < 300; ++i) {
    const auto lines = SampleMachine::CommandLines();
    if (std::find(lines.begin(), lines.end(), commandLine) != lines.end()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The programs this process starts count their writes (VORNEX_WRITE_FAULTS)
// into a file while the object lives, the write numbered failAt failing
// (0: none fails).
class CountedWrites {
 public:
  CountedWrites(const fs::path& file, long failAt) : file_(file) {
    std::error_code ec;
    fs::remove(file_, ec);
    ::setenv(win32::faults::kEnv, (std::to_string(failAt) + ":" + file_.string()).c_str(), 1);
  }
  ~CountedWrites() { ::unsetenv(win32::faults::kEnv); }
  CountedWrites(const CountedWrites&) = delete;
  CountedWrites& operator=(const CountedWrites&) = delete;
  // The writes, one a line: "<number> TAB <kind> TAB <program> TAB <target> [TAB failed]".
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::ifstream in(file_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  fs::path file_;
};

class WizardOnAFullDisk : public SampleMachine {
 protected:
  // The writes of a run of `program` with `script`, counted on a copy of
  // this machine: a run on the machine itself makes the same writes in the
  // same order.
  std::vector<std::string> WritesOf(const std::string& program, const std::string& script, int exitCode = 0) {
    const fs::path twin = machinetest::MakeTempRoot("vxtwin");
    fs::remove(twin);
    fs::copy(root_, twin, fs::copy_options::recursive);
    std::vector<std::string> lines;
    {
      CountedWrites count(machinetest::NewCountFile(twin), 0);
      const RunResult r = RunCommand("VORNEX_MACHINE_ROOT=" + Quote(twin.string()) + " SETUPWIZ_ANSWERS= " +
                                     (script.empty() ? std::string() : "SETUPWIZ_SCRIPT=" + Quote(script) + " ") +
                                     "timeout -k 5 120 " + Quote(program));
      EXPECT_EQ(r.exitCode, exitCode) << r.output;
      lines = count.Lines();
    }
    machinetest::RemoveCountFile(twin.string() + ".count/writes");
    fs::remove_all(twin);
    return lines;
  }
  // Runs `program` with `script` on this machine, its write numbered
  // failAt failing.
  RunResult RunFailing(const std::string& program, const std::string& script, long failAt) {
    CountedWrites count(machinetest::NewCountFile(root_), failAt);
    RunResult r = RunProgram(program, {}, "", script);
    machinetest::RemoveCountFile(root_.string() + ".count/writes");
    return r;
  }
};

TEST_F(WizardOnAFullDisk, ACopyOfTheInstallersOwnFilesThatFailsEndsTheJobBeforeTheProductIsRegistered) {
  const std::string program = OwnMedium();
  RunResult r;
  {
    // The program does not fit; the packages' programs do.
    FileSizeLimit limit(DiskBelowSetupExe(OwnMediumFolder()));
    r = RunProgram(program, {}, "");
  }
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | D:\\Setup.exe could not be copied to " + kDir +
                                "\\Setup.exe (error 112) Failed to install,Please reinstall! | OK\n"))
      << r.output;
  // The job ended there: nothing registered, and the product does not
  // count as installed. (Its install.log is not written yet, so the page
  // has no log to hand a roll-back, as after a failed package.)
  for (const auto& l : CommandLines()) {
    EXPECT_EQ(l.find(u"regsvr32"), std::u16string::npos) << r.output;
    EXPECT_EQ(l.find(u"-Regserver"), std::u16string::npos) << r.output;
  }
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), u"<no key>");
  EXPECT_TRUE(Shortcuts().empty());
  EXPECT_FALSE(Installed(*this, u"Setup.exe")) << "a copy cut short is not left";
  EXPECT_EQ(r.exitCode, 1) << r.output;
}

TEST_F(WizardOnAFullDisk, AModificationWhoseSetupIniCannotBeWrittenBackSaysSo) {
  ASSERT_EQ(Run({}).exitCode, 0);
  const std::string ini = win32::Utf16ToUtf8(kDefaultDir) + "\\Setup.ini";
  const std::string installedIni = (root_ / "C" / "Program Files (x86)" / "Halbrook" / "Vornex2025" / "Setup.ini").string();
  // The write-back puts a new text of the installed Setup.ini in place
  // three times (the two packages' ticks, then the workspace), each written
  // to a temporary file first: the first of those is the one to fail.
  const std::string program = std::string(SAMPLE_MEDIUM) + "/Setup.exe";
  std::vector<long> texts;
  for (const std::string& line : WritesOf(program, kAddSecondPackage))
    if (line.find("\tdata\t") != std::string::npos &&
        line.find("\tC/Program Files (x86)/Halbrook/Vornex2025/Setup.ini.tmp") != std::string::npos)
      texts.push_back(std::stol(line));
  const long writeBack = texts.size() >= 3 ? texts[texts.size() - 3] : 0;
  ASSERT_GT(writeBack, 0) << "no write-back of Setup.ini counted";

  win32::medium::ClearJournal();
  const RunResult r = RunFailing(program, kAddSecondPackage, writeBack);
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | " + ini +
                                " could not be written (error 112) Failed to install,Please reinstall! | OK\n"))
      << r.output;
  // The package was installed; the installed Setup.ini does not say so,
  // and the box told it. A modification is not rolled back.
  EXPECT_TRUE(Started(u"\"D:\\files\\vnx_ifcpreview.exe\" -passive -norestart")) << r.output;
  const std::string text = machinetest::ReadHostFile(installedIni);
  const auto sub2 = text.find("[sub2]");
  ASSERT_NE(sub2, std::string::npos) << text;
  EXPECT_EQ(text.find("check=1", sub2), std::string::npos) << text;
  for (const auto& l : CommandLines()) EXPECT_EQ(l.find(u"/quiet /norestart"), std::u16string::npos) << "no roll-back";
  EXPECT_EQ(r.exitCode, 1) << r.output;
}

TEST_F(WizardOnAFullDisk, AShellExtensionFolderThatCannotBeMadeIsNamed) {
  const std::string program = OwnMedium();
  ASSERT_EQ(RunProgram(program, {"quite=1"}, "").exitCode, 1);  // lays the machine out, the medium in its drive
  long folder = 0;
  for (const std::string& line : WritesOf(program, ""))
    if (line.find("\tfolder\tSetup.exe\tC/Program Files (x86)/Common Files/Halbrook") != std::string::npos)
      folder = std::stol(line);
  ASSERT_GT(folder, 0);
  const RunResult r = RunFailing(program, "", folder);
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | " + win32::Utf16ToUtf8(kShared) +
                                "\\ could not be created (error 112) Failed to install,Please reinstall! | OK\n"))
      << r.output;
  for (const auto& l : CommandLines()) EXPECT_EQ(l.find(u"regsvr32"), std::u16string::npos) << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), u"<no key>");
}

TEST_F(WizardOnAFullDisk, TheMaintenanceUninstallPutsTheUninstallerInPlaceBeforeItUnregisters) {
  ASSERT_EQ(Run({}).exitCode, 0);
  win32::medium::ClearJournal();
  RunResult r;
  {
    // The temporary folder cannot take the 250 kB uninstaller.
    FileSizeLimit limit(100 << 10);
    r = Run({}, "ok", kUninstallChoice);
  }
  EXPECT_TRUE(Has(MaskHandOvers(r.output),
                  "setupwiz: box: Vornex 2025 | Failed to uninstall! the uninstaller could not be prepared from " +
                      kDir + ": " + kDir + "\\Pellmor could not be copied to " + win32::Utf16ToUtf8(kTemp) +
                      "<hand-over>\\Pellmor.exe (error 112) | OK\n"))
      << r.output;
  // Nothing was unregistered or started.
  EXPECT_TRUE(UninstallPrograms().empty());
  EXPECT_EQ(HandOversLeft(), std::vector<std::string>{});
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), kDefaultDir);
  EXPECT_EQ(r.exitCode, 1) << r.output;
}

// A failed installation's roll-back puts the setup key back once its
// uninstaller has started; where the registry cannot take that write, the
// key still names the folder the roll-back empties, and the box says so.
TEST_F(WizardOnAFullDisk, ARollBackWhoseSetupKeyCannotBePutBackSaysWhatTheKeyStillNames) {
  win32::medium::SetBehaviour(u"vnx_global.exe", "exit 1603");
  const std::string program = std::string(SAMPLE_MEDIUM) + "/Setup.exe";
  // The first write of the machine's hive by Setup.exe after the
  // uninstaller was handed over.
  const std::vector<std::string> lines = WritesOf(program, "", 1);
  long putBack = 0;
  bool handedOver = false;
  for (const std::string& line : lines) {
    if (line.find("\tSetup.exe\t") == std::string::npos) continue;
    if (line.find("/Pellmor.exe") != std::string::npos) handedOver = true;
    else if (handedOver && line.find("HKLM.hive") != std::string::npos) {
      putBack = std::stol(line);
      break;
    }
  }
  ASSERT_GT(putBack, 0) << "no hive write after the hand-over counted: " << ::testing::PrintToString(lines);

  win32::medium::ClearJournal();
  const RunResult r = RunFailing(program, "", putBack);
  ASSERT_EQ(HandOvers(1, u"/quiet /norestart").size(), 1u) << "no roll-back was started: " << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | The installation was rolled back, but the setup key "
                            "HKEY_LOCAL_MACHINE\\" + win32::Utf16ToUtf8(kSetupKey) +
                                " could not be put back: its path value still names " + kDir +
                                ", which no longer holds what a maintenance run starts; remove that value | OK\n"))
      << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), kDefaultDir) << "the box names what is there";
}

TEST_F(Faults, AMediumWithoutAFileTheInstallationCopiesIsRefusedBeforeTheFirstPackage) {
  const std::string program = OwnMedium();
  fs::remove(OwnMediumFolder() / "Wrenfold.dll");
  const RunResult r = RunProgram(program, {"quiet=1"}, "");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: the installation medium lacks D:\\Wrenfold.dll, "
                            "which the installation folder needs for maintenance and uninstall\n"))
      << r.output;
  EXPECT_TRUE(CommandLines().empty());
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>");
}

}  // namespace
