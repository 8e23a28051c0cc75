// The setupwiz program at the edges of an unattended run: a silent run that
// does not complete exits with 1 and says why on the standard error output,
// a folder or Setup.ini value it cannot honour is refused before anything is
// written, and a script of user steps that cannot go on ends the run.
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "sample_machine.h"
#include "support/written_file.h"
#include "win32core/ini.h"

namespace fs = std::filesystem;

namespace {

// Refused runs are checked by reading this key's path value: "<no key>" means that the run never
// got as far as recording an installation. After a completed run the same value holds the
// installation folder.
const std::u16string kSetupKey = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
// InstallLocation below this key tells where a completed run put the product. The start-up case of
// another edition appends " beta" to the name, so that its entry is a sibling of this one and not
// this edition's own.
const std::u16string kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us";
// The build's medium is shared by the tests, so it is only run and never edited. A test that needs
// another Setup.ini or another package file works on the copy that OwnMedium makes, and runs the
// program path it returns.
const std::string kSampleSetup = std::string(SAMPLE_MEDIUM) + "/Setup.exe";

// Command lines of programs of the installation medium (drive D:) and of
// the host program's registration, which no refused run may start.
std::vector<std::u16string> InstallPrograms() {
  // The filter looks for the text anywhere in the line. "Regserver" is also the end of
  // "-UnRegserver", so the host program's unregistration counts as well as its registration. Other
  // command lines are passed over, so an empty result does not mean that nothing ran.
  std::vector<std::u16string> out;
  for (const auto& l : SampleMachine::CommandLines())
    if (l.find(u"D:\\") != std::u16string::npos || l.find(u"Regserver") != std::u16string::npos) out.push_back(l);
  return out;
}
std::string IniValue(const std::u16string& file, const char16_t* section, const char16_t* key) {
  // The buffer holds 63 characters and the terminator, enough for the short values read here such
  // as "1" or "3"; a longer value would come back cut.
  WCHAR buf[64] = {};
  GetPrivateProfileStringW(section, key, u"<none>", buf, 64, file.c_str());
  return win32::Utf16ToUtf8(buf);
}

using Unattended = SampleMachine;

// Agree, Install; Next with the proposed workspace; Finish.
const char kScriptedInstall[] = "page 102; click 1037; click 1018; page 110; click 1001; page 110; click 1001";

// ------------------------------------------------- start-up checks

struct StartUpCase {
  const char* name;
  std::vector<std::string> args;
  // Called in the test's body, once the fixture's machine exists, so it may change the machine,
  // the registry or a copy of the medium. It must return the path of the Setup.exe that goes with
  // that change, since the test runs just what it is given.
  std::function<std::string(SampleMachine&)> arrange;  // the program to run
  std::string answers;
  // Matched without a line end after it, so it may be only the beginning of what the run says.
  const char* reason;
};
using StartUpChecks = SampleMachineCases<StartUpCase>;

// The case arranges its obstacle first and starts the program afterwards. The run must then end
// with 1, print the reason on its silent stop line, start no program of the medium and leave no
// setup key.
TEST_P(StartUpChecks, EndASilentRunWithTheirReason) {
  const StartUpCase& c = GetParam();
  const std::string program = c.arrange(*this);
  const RunResult r = RunProgram(program, c.args, c.answers);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, std::string("setupwiz: silent run stopped at start-up: ") + c.reason)) << r.output;
  EXPECT_TRUE(InstallPrograms().empty());
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>");
}

// Shared by three cases: no file, a folder and a FIFO at the path. Opening a FIFO for reading
// normally blocks until a writer comes, and none does here, so that case also requires the program
// to give its reason without waiting for one.
const char kSetupIniMissing[] = "Setup.ini is missing, or not a file that can be read";
// Here the file is there and can be opened, but nothing usable is found in it: the cases are an
// empty file, arbitrary bytes and the right text in the wrong byte order.
const char kNoSetupSection[] = "Setup.ini holds no section this installer reads: it is empty or not a text it can read";
const char kRegistryUnreadable[] =
    "Error:The version of Windows cannot be read from the registry (HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows "
    "NT\\CurrentVersion). The registry may be damaged.";

// A copy of the sample medium whose Setup.ini is replaced by what `make`
// leaves at its path.
std::function<std::string(SampleMachine&)> InPlaceOfSetupIni(std::function<void(const fs::path&)> make) {
  // `make` is captured by value because the returned function is kept in the static case table and
  // called long after this call's parameter is gone.
  return [make](SampleMachine& m) {
    const std::string program = m.OwnMedium();
    // The file copied from the sample has to go first: neither create_directory nor mkfifo can put
    // its own kind of entry at a path that a file already holds. A `make` that does nothing leaves
    // the medium without a Setup.ini.
    fs::remove(m.OwnMediumFolder() / "Setup.ini");
    make(m.OwnMediumFolder() / "Setup.ini");
    return program;
  };
}
// The sample medium on a machine whose HKLM hive holds the text.
std::function<std::string(SampleMachine&)> WithMachineHive(std::string text) {
  // Only the machine is changed here, so the shared sample medium can be run as it is. The text is
  // captured by value, for the table outlives the argument.
  return [text](SampleMachine& m) {
    // The registry folder may not be there yet when the hive is written; create_directories
    // accepts one that is.
    fs::create_directories(m.Root() / "registry");
    vxtest::WriteWholeFile(m.Root() / "registry" / "HKLM.hive", text);
    return kSampleSetup;
  };
}

// Some rows add Uninstall=1 to quiet=1, so that the checks are seen to stop a silent uninstall as
// they stop a silent installation. The reason expected is the same for both.
const StartUpCase kStartUpChecks[] = {
    {"no Setup.ini", {"quiet=1"}, InPlaceOfSetupIni([](const fs::path&) {}), "", kSetupIniMissing},
    {"a folder named Setup.ini", {"quiet=1", "Uninstall=1"},
     InPlaceOfSetupIni([](const fs::path& ini) { fs::create_directory(ini); }), "", kSetupIniMissing},
    {"a FIFO named Setup.ini", {"quiet=1"},
     InPlaceOfSetupIni([](const fs::path& ini) { EXPECT_EQ(mkfifo(ini.c_str(), 0644), 0); }), "", kSetupIniMissing},
    // A file whose content holds no configuration is a missing one.
    {"an empty Setup.ini", {"quiet=1"}, [](SampleMachine& m) { return m.OwnMedium([](std::string& ini) { ini.clear(); }); },
     "", kNoSetupSection},
    {"random bytes", {"quiet=1"},
     [](SampleMachine& m) {
       return m.OwnMedium([](std::string& ini) {
         ini.clear();
         // A linear congruential generator with the fixed seed 7 gives the same 4096 bytes in
         // every run, so a failure can be repeated. Unsigned overflow wraps by definition, and the
         // top byte is taken because the low bits of such a generator repeat soon. With 32-bit
         // unsigned, the first x is 3429651764, whose top byte is 0xCC.
         for (unsigned i = 0, x = 7; i < 4096; ++i) ini += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
       });
     },
     "", kNoSetupSection},
    {"the sample Setup.ini in UTF-16 big-endian", {"quiet=1"},
     [](SampleMachine& m) {
       return m.OwnMedium([](std::string& ini) {
         // The two bytes are the UTF-16 big-endian byte order mark. Each byte of the text then
         // follows a zero byte, so "V" becomes 00 56; that is right for ASCII text only. A text of
         // n bytes gives 2 + 2n.
         std::string be = "\xFE\xFF";
         // The braces matter: they build a string of the two characters listed. With parentheses,
         // the zero character would be taken as a count and the result would be empty.
         for (char ch : ini) be += std::string{'\0', ch};
         ini = be;
       });
     },
     "", kNoSetupSection},
    // A machine registry that cannot be read is not a system too old.
    {"an empty machine hive", {"quiet=1"}, WithMachineHive(""), "", kRegistryUnreadable},
    {"a machine hive overwritten with other text", {"quiet=1", "Uninstall=1"},
     WithMachineHive("\x7F" "ELF\x02\x01 not a hive\n"), "", kRegistryUnreadable},
    {"second instance", {"quiet=1"},
     [](SampleMachine& m) {
       m.HoldInstallerLock();
       return kSampleSetup;
     },
     "",
     "Another instance of this setup is already running. Please wait for the other instance to finish and then try "
     "again."},
    {"running product, cancelled", {"quiet=1"},
     [](SampleMachine& m) {
       m.StartRunningProduct();
       return kSampleSetup;
     },
     "cancel", "Vornex is running,please close the application and then try again."},
    {"other edition installed", {"quiet=1"},
     [](SampleMachine&) {
       // An uninstall entry beside this edition's own, with a platform and a folder, is all that
       // this case puts on the machine. No product file is made, so the refusal rests on the
       // registry alone.
       SampleMachine::SetString(HKEY_LOCAL_MACHINE, kUninstallKey + u" beta", u"Platform", u"x86");
       SampleMachine::SetString(HKEY_LOCAL_MACHINE, kUninstallKey + u" beta", u"InstallLocation", u"C:\\Beta");
       return kSampleSetup;
     },
     "", "Vornex 2025 has been installed. You need to uninstall it before installing this version."},
    {"not elevated", {"quiet=1", "Uninstall=1"},
     [](SampleMachine& m) {
       m.ReplaceInProfile("Elevated=1", "Elevated=0");
       return kSampleSetup;
     },
     "", "You do not have sufficient security privileges to install software on this computer."},
};
INSTANTIATE_TEST_SUITE_P(Unattended, StartUpChecks, ::testing::ValuesIn(kStartUpChecks), CaseName());

// The wizard ended by a start-up check did not do what it was asked: its
// exit code says so, as a silent run's does, its reason in its box alone.
TEST_F(Unattended, WizardEndedByAStartUpCheckEndsWithExitCodeOne) {
  // The test's own process holds the mutex over the whole run. A named mutex lasts as long as a
  // handle to it is open, so the handle is closed only after Run has returned; closed earlier, the
  // wizard would find no other instance.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"Vornex2025");
  const RunResult r = Run({});
  CloseHandle(mutex);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Another instance")) << r.output;
  // The "stopped at start-up" line belongs to silent runs; the wizard has already told its user in
  // the box.
  EXPECT_FALSE(Has(r.output, "stopped at start-up")) << r.output;
}

// A box after which the run may still do all it was asked fails nothing
// by itself: too little room on the proposed folder's drive, told on the
// welcome page, which stays, the user then installing on a drive with
// room; a warning of a Windows Installer package that succeeds. The
// installation completes: exit code 0.
enum class Passing { kDiskSpace, kInstallerWarning };
struct PassingBoxCase {
  const char* name;
  Passing box;
  // For the installer's warning this text is used twice: it is written into the package's fixture,
  // then expected in the box. That shows the box repeats what the package said.
  const char* said;  // the box's text
};
using PassingBox = SampleMachineCases<PassingBoxCase>;

TEST_P(PassingBox, LeavesTheExitCodeZero) {
  const PassingBoxCase& c = GetParam();
  std::string program = kSampleSetup, script = kScriptedInstall;
  std::u16string folder = kDefaultDir;
  switch (c.box) {
    case Passing::kDiskSpace:
      // Drive E needs a folder behind it before the profile names it. C is given 1000 bytes free,
      // too few for the product, and E 107374182400, which is 100 GiB. The reload comes after all
      // three profile lines, so that it takes them in together.
      fs::create_directories(Root() / "disks" / "e");
      SetProfileLine("Drives", "E", "disks/e");
      SetProfileLine("DiskFree", "C", "1000");
      SetProfileLine("DiskFree", "E", "107374182400");
      win32::ReloadMachineProfile();
      folder = u"E:\\Apps\\M";
      // The first click on 1018 brings up the disk space box and leaves page 102 open. The script
      // therefore goes straight on to type the new folder and click again, without waiting for a
      // page in between. 1037 stays ticked from before.
      script = "page 102; click 1037; click 1018; type 1023 E:\\Apps\\M; click 1018; page 110; click 1001; page 110; "
               "click 1001";
      break;
    case Passing::kInstallerWarning:
      program = OwnMedium();
      // The package sends its message and then reports result 0, so the box is all that goes
      // wrong: the package itself counts as installed and the job goes on.
      vxtest::WriteWholeFile(OwnMediumFolder() / "Msi" / "msxml6.msi",
                             "message=0x02000000 " + std::string(c.said) + "\nresult=0\n");
      break;
  }
  const RunResult r = RunProgram(program, {}, "", script);
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | " + std::string(c.said) + " | OK\n")) << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The exit code alone could hide an installation in the wrong place. The entry must name
  // E:\Apps\M in the disk space case, and the default folder in the other.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), folder) << r.output;
}

const PassingBoxCase kPassingBoxes[] = {
    {"too little room on the proposed drive", Passing::kDiskSpace, "There is not enough disk space."},
    {"a Windows Installer package's warning", Passing::kInstallerWarning, "A warning of the package's"},
};
INSTANTIATE_TEST_SUITE_P(Unattended, PassingBox, ::testing::ValuesIn(kPassingBoxes), CaseName());

// ------------------------------------------------- the folder of a silent run

struct TargetDirCase {
  const char* name;
  // Passed on as written, with its double quotes if it has any. The refusal is expected to repeat
  // it in the same form, quotes included.
  const char* value;
  const char* reason;
};
using RefusedTargetDirs = SampleMachineCases<TargetDirCase>;

TEST_P(RefusedTargetDirs, AreRefusedBeforeAnythingByTheInstallationAndTheUninstall) {
  const TargetDirCase& c = GetParam();
  for (const bool uninstall : {false, true}) {
    // Cleared in each pass, so that the check for no command lines speaks of this run alone and
    // the message beside it names the right one, installation or uninstall.
    win32::medium::ClearJournal();
    std::vector<std::string> args = {"quiet=1", std::string("TARGETDIR=") + c.value};
    if (uninstall) args.push_back("Uninstall=1");
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, std::string("setupwiz: TARGETDIR ") + c.value + " refused: " + c.reason + "\n"))
        << r.output;
    // Stricter than InstallPrograms: a refused folder may start no program at all, from the medium
    // or from elsewhere.
    EXPECT_TRUE(CommandLines().empty()) << (uninstall ? "uninstall" : "installation");
  }
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>");
  // The folder "C:\Program Files \Vornex", cut at its blank, would be C:\Program Files. A log
  // there would show that a run had used the cut folder in spite of the refusal.
  EXPECT_FALSE(fs::exists(Host(u"C:\\Program Files\\install.log")));
}

// The reasons name what the folder would have turned into, or the rule it breaks. The last row
// gives the Windows folder in lower case, yet its reason names C:\Windows: the comparison must not
// depend on case.
const TargetDirCase kRefusedTargetDirs[] = {
    {"a blank before a backslash", "\"C:\\Program Files \\Vornex\"",
     "a blank beside a backslash would cut it to C:\\Program Files"},
    {"a blank after a backslash", "\"C:\\Apps\\ Vornex\"", "a blank beside a backslash would cut it to C:\\Apps"},
    {"a name ending with a dot", "C:\\Apps\\Vx.",
     "the folder name \"Vx.\" ends with a dot or a blank, which Windows drops"},
    {"a name ending with a blank", "\"C:\\Apps\\Vx \"",
     "the folder name \"Vx \" ends with a dot or a blank, which Windows drops"},
    {"no drive", "\\Apps\\Vx", "it has no drive"},
    {"a parent folder name", "C:\\Apps\\..\\Windows", "it holds the folder name \"..\""},
    {"a drive root", "C:\\", "it is the root of a drive or share"},
    {"a drive without a backslash", "C:Apps", "it is not a folder path with a drive, such as C:\\Apps\\Vornex"},
    {"a wildcard", "C:\\A*B", "it holds one of / : * ? \" < > | after the drive"},
    {"a double quote adding arguments", "C:\\X\" -q \"y", "it holds a double quote"},
    {"the system folder", "C:\\Windows\\System32", "it lies in the Windows folder C:\\Windows"},
    {"the Windows folder in lower case", "c:\\windows", "it lies in the Windows folder C:\\Windows"},
};
INSTANTIATE_TEST_SUITE_P(Unattended, RefusedTargetDirs, ::testing::ValuesIn(kRefusedTargetDirs), CaseName());

// C:\Apps\Vornex, the part before the blank, is a valid folder by itself. Only the leftover piece
// "Demo\", which has no equals sign, shows that the user meant another one. Without the refusal
// the product would land in the shortened folder.
TEST_F(Unattended, PiecesLeftOverByTheCommandLineRulesAreRefused) {
  // An unquoted folder with a blank: the Windows rules end TARGETDIR at it.
  const RunResult r = Run({"quiet=1", "TARGETDIR=C:\\Apps\\Vornex", "Demo\\", "NUM="});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: command line refused: Demo\\: no key=value pair (a folder with blanks needs "
                            "double quotes)\n"))
      << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>");
}

TEST_F(Unattended, FolderOutsideTheAnsiCodePageCanBeInstalledAndUninstalled) {
  const std::u16string dir = u"C:\\Apps\\Vornex \u4e2d\u6587";
  // The double quotes keep the blank inside the value; without them the folder would be split, as
  // in the test before.
  const std::string arg = "TARGETDIR=\"" + win32::Utf16ToUtf8(dir) + "\"";
  const RunResult install = Run({"quiet=1", arg});
  ASSERT_EQ(install.exitCode, 0) << install.output;
  // The lines keep their ANSI form; the file is where the folder is.
  EXPECT_EQ(LogLines(dir), (std::vector<std::string>{
                               "CreateDirectory: \"C:\\Program Files (x86)\\Common Files\\Halbrook\" (0)",
                               "CreateDirectory: \"C:\\Program Files (x86)\\Common Files\\Halbrook\" created",
                           }));
  // Forgets the installation's programs, so that the lines counted below are the uninstall's own.
  win32::medium::ClearJournal();
  const RunResult uninstall = Run({"quiet=1", "Uninstall=1", arg});
  ASSERT_EQ(uninstall.exitCode, 0) << uninstall.output;
  // The first of the three lines must be the unregistration and the last the hand-over to the
  // uninstaller. The one between them is only counted.
  const auto lines = CommandLinesAtLeast(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines.front(), u"\"" + dir + u"\\vnx.exe\" -UnRegserver -nologo");
  const auto folders = HandOverFolders({lines.back()});
  ASSERT_EQ(folders.size(), 1u) << win32::Utf16ToUtf8(lines.back());
  // The hand-over folder must hold the same log as the installation folder. Equal contents show
  // that the log was found under the folder's real name, with the two characters outside the code
  // page, and not under an ANSI form of it.
  EXPECT_EQ(ReadFile(folders[0] + u"install.log"), ReadFile(dir + u"\\install.log"));
}

// A host program whose unregistration fails: the silent uninstall goes on
// to the uninstaller, then ends with exit code 1, naming the program and
// its exit code; the wizard tells it in the registration box and goes on.
TEST_F(Unattended, AFailedUnregistrationEndsASilentUninstallWithExitCode1AndIsToldByTheWizard) {
  // The installation runs before the host program is made to fail: its own registration has to
  // succeed, or there would be nothing to uninstall.
  ASSERT_EQ(Run({}).exitCode, 0);
  win32::medium::SetBehaviour(u"vnx.exe", "exit 5");
  const std::u16string unregister = u"\"" + std::u16string(kDefaultDir) + u"\\vnx.exe\" -UnRegserver -nologo";
  win32::medium::ClearJournal();
  const RunResult silent = Run({"quiet=1", "Uninstall=1"});
  EXPECT_EQ(silent.exitCode, 1) << silent.output;
  EXPECT_TRUE(Has(silent.output, "setupwiz: silent uninstall failed: " + win32::Utf16ToUtf8(kDefaultDir) +
                                     "\\vnx.exe -UnRegserver ended with exit code 5\n"))
      << silent.output;
  // A silent run has nobody to close a box, so the failure is told on its output line alone.
  EXPECT_FALSE(Has(silent.output, "setupwiz: box: ")) << silent.output;
  // The uninstall goes on all the same, as the wizard's does after its box.
  const auto silentLines = CommandLinesAtLeast(3);
  ASSERT_EQ(silentLines.size(), 3u) << silent.output;
  EXPECT_EQ(silentLines.front(), unregister);
  EXPECT_EQ(HandOverFolders({silentLines.back()}).size(), 1u) << win32::Utf16ToUtf8(silentLines.back());

  // Cleared once more, so that the three lines expected of the wizard do not include those of the
  // silent uninstall above.
  win32::medium::ClearJournal();
  // The silent uninstall has only handed over, and the product still counts as installed: the
  // wizard opens on its maintenance page, 116. There 3003 chooses the uninstall and 1 confirms it,
  // while the answer "ok" closes the registration box.
  const RunResult wizard = Run({}, "ok", "page 116; click 3003; click 1");
  // Its box told the failure: the exit code does too.
  EXPECT_EQ(wizard.exitCode, 1) << wizard.output;
  EXPECT_TRUE(Has(wizard.output, "setupwiz: box: Vornex 2025 | vnx.exe,Failed to Register,Please reinstall!"))
      << wizard.output;
  const auto lines = CommandLinesAtLeast(3);
  ASSERT_EQ(lines.size(), 3u) << wizard.output;
  EXPECT_EQ(lines.front(), unregister);
  EXPECT_EQ(HandOverFolders({lines.back()}).size(), 1u) << win32::Utf16ToUtf8(lines.back());
}

// ------------------------------------------------- the folder typed on the welcome page

struct TypedFolderCase {
  const char* name;
  // A std::string and not a pointer, as one row's folder is built by FolderOfLength and a pointer
  // into that temporary would dangle once the table is set up.
  std::string folder;
  std::string reason;
};
using RefusedTypedFolders = SampleMachineCases<TypedFolderCase>;

// Declared ahead of its definition because the table of typed folders below calls it while it is
// being initialized.
std::string FolderOfLength(std::size_t length);

// The welcome page refuses what the command line refuses, with the silent
// run's reason, and writes nothing.
TEST_P(RefusedTypedFolders, AreRefusedByTheWelcomePageAsByTheSilentRun) {
  const TypedFolderCase& c = GetParam();
  // The folder is typed before 1037 and 1018 are clicked. As the refusal leaves page 102 open and
  // the script has no step left, the run ends there. This explains the second message expected,
  // about the script that ended, and the exit code 1.
  const RunResult r = Run({}, "", "page 102; type 1023 " + c.folder + "; click 1037; click 1018");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Installation folder " + c.folder + " refused: " + c.reason +
                                " | OK\n"))
      << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: SETUPWIZ_SCRIPT ended while page 102 waits for a user\n")) << r.output;
  // The user must read what is wrong with the folder, and not a message about missing rights.
  EXPECT_FALSE(Has(r.output, "sufficient security privileges")) << r.output;
  EXPECT_TRUE(InstallPrograms().empty());
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>");

  // The same folder on the command line, in quotes because some rows hold blanks. Only the text
  // from " refused: " on is compared, since the box and the silent line begin differently.
  const RunResult silent = Run({"quiet=1", "TARGETDIR=\"" + c.folder + "\""});
  EXPECT_EQ(silent.exitCode, 1) << silent.output;
  EXPECT_TRUE(Has(silent.output, " refused: " + c.reason + "\n")) << silent.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>");
}

// The row that is too long has 231 characters: the 8 of "C:\Apps\" and 223 times x. The two rows
// with a blank hold the folder unquoted, as a user types it into the field.
const TypedFolderCase kRefusedTypedFolders[] = {
    {"a folder in the Windows folder", "C:\\Windows\\Apps", "it lies in the Windows folder C:\\Windows"},
    {"a blank after a backslash", "C:\\Apps\\ V", "a blank beside a backslash would cut it to C:\\Apps"},
    {"a blank before a backslash", "C:\\Program Files \\Vornex",
     "a blank beside a backslash would cut it to C:\\Program Files"},
    {"a drive that does not exist", "Q:\\Apps\\V", "the drive Q: does not exist"},
    {"a network share", "\\\\server\\share\\V", "the network share \\\\server\\share cannot be reached"},
    {"a parent folder name", "C:\\Apps\\..\\Windows", "it holds the folder name \"..\""},
    {"a name ending with a dot", "C:\\Apps\\V.\\X",
     "the folder name \"V.\" ends with a dot or a blank, which Windows drops"},
    {"a folder too long", FolderOfLength(231), "the folder is too long: 231 characters, at most 225 fit"},
};
INSTANTIATE_TEST_SUITE_P(Unattended, RefusedTypedFolders, ::testing::ValuesIn(kRefusedTypedFolders), CaseName());

// The script types C:\Apps\V with two backslashes after it. Whatever is derived from the folder
// must be built from C:\Apps\V: the registry values, the last command line and the shortcuts are
// checked in turn.
TEST_F(Unattended, ATypedFolderIsTakenWithoutItsTrailingBackslashes) {
  const RunResult r = Run({}, "",
                          "page 102; type 1023 C:\\Apps\\V\\\\; click 1037; click 1018; page 110; click 1001; page 110; "
                          "click 1001");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"C:\\Apps\\V");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), u"C:\\Apps\\V");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"DisplayIcon"), u"C:\\Apps\\V\\vnx.exe");
  const auto lines = CommandLines();
  ASSERT_FALSE(lines.empty());
  // By the Windows rules for command lines, a backslash right before the closing quote makes that
  // quote part of the value. With the typed backslash kept, TARGETDIR would run on into the
  // argument after it.
  EXPECT_NE(lines.back().find(u" TARGETDIR=\"C:\\Apps\\V\" "), std::u16string::npos) << win32::Utf16ToUtf8(lines.back());
  const auto links = Shortcuts();
  ASSERT_FALSE(links.empty());
  bool desktop = false;
  for (const fs::path& link : links) {
    std::ifstream in(link, std::ios::binary);
    // The parentheses around the first iterator keep the line from being read as the declaration
    // of a function.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ShellLinkData data;
    ASSERT_TRUE(DecodeShellLink(bytes, data)) << link;
    // A folder joined with its backslash still on would give C:\Apps\V\\vnx.exe. The search is for
    // two backslashes side by side, anywhere in the target.
    EXPECT_EQ(data.target.find(u"\\\\"), std::u16string::npos) << link << ": " << win32::Utf16ToUtf8(data.target);
    EXPECT_EQ(data.workingDir, u"C:\\Apps\\V") << link;
    if (link.filename() == "Vornex 2025.lnk") {
      desktop = true;
      EXPECT_EQ(data.target, u"C:\\Apps\\V\\vnx.exe");
    }
  }
  // The target is compared only for the link with this name. Without the flag, a run that made no
  // such link would pass the loop unnoticed.
  EXPECT_TRUE(desktop);
}

// An edition that the start-up gates let through, an earlier release's
// (another language of the same release is refused at start-up), may not
// share the folder of the one installed either.
TEST_F(Unattended, AFolderOfAnotherInstalledEditionIsRefusedByTheWelcomePageAndTheSilentRun) {
  const std::u16string dir = kDefaultDir;
  const std::u16string earlierKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2024_en_us";
  // The earlier edition exists only as its Add/Remove entry, and the default folder is given to it
  // without any file being made there. The refusal must therefore come from the registry entry and
  // not from what lies in the folder.
  SetString(HKEY_LOCAL_MACHINE, earlierKey, u"InstallLocation", dir);
  SetString(HKEY_LOCAL_MACHINE, earlierKey, u"Platform", u"x86");
  const std::string why = " refused: it holds the installed edition Vornex 2024_en_us (its Add/Remove entry names "
                          "this folder)";

  // The wizard proposes the folder of Setup.ini, the earlier edition's.
  const RunResult wizard = Run({}, "");
  EXPECT_EQ(wizard.exitCode, 1) << wizard.output;
  EXPECT_TRUE(Has(wizard.output, "setupwiz: box: Vornex 2025 | Installation folder " + win32::Utf16ToUtf8(dir) + why +
                                     " | OK\n"))
      << wizard.output;
  // The question about a folder that is not empty must not take the place of this refusal: the
  // folder belongs to another edition, whatever it holds.
  EXPECT_FALSE(Has(wizard.output, "is not empty")) << wizard.output;
  // A silent run, with the folder of Setup.ini or named in another case.
  const RunResult silent = Run({"quiet=1"}, "");
  EXPECT_EQ(silent.exitCode, 1) << silent.output;
  EXPECT_TRUE(Has(silent.output, "setupwiz: installation folder " + win32::Utf16ToUtf8(dir) + why + "\n"))
      << silent.output;
  // The same folder in other letter case and with a backslash at its end. It must still be
  // recognized as the earlier edition's, while the message keeps the letters typed and drops only
  // the last backslash; hence the substr below.
  const std::string named = "c:\\PROGRAM FILES (X86)\\Halbrook\\Vornex2025\\";
  const RunResult silentNamed = Run({"quiet=1", "TARGETDIR=\"" + named + "\""}, "");
  EXPECT_EQ(silentNamed.exitCode, 1) << silentNamed.output;
  EXPECT_TRUE(Has(silentNamed.output, "setupwiz: installation folder " + named.substr(0, named.size() - 1) + why + "\n"))
      << silentNamed.output;
  // Nothing was installed.
  EXPECT_TRUE(InstallPrograms().empty());
  EXPECT_FALSE(fs::exists(Host(dir + u"\\install.log")));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), u"<no key>");

  // A folder of its own is taken.
  const RunResult own = Run({}, "",
                            "page 102; type 1023 C:\\Apps\\En; click 1037; click 1018; page 110; click 1001; "
                            "page 110; click 1001");
  ASSERT_EQ(own.exitCode, 0) << own.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), u"C:\\Apps\\En");
  // The later edition went into a folder of its own, so the earlier one's entry must still name
  // the folder it had.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, earlierKey, u"InstallLocation"), dir);
}

// "C:\Apps\" and x up to the given length. The longest folder that fits has
// 225 characters, so that "\express\BIM\IfcExchangeImport.vrx" below it
// stays under MAX_PATH.
std::string FolderOfLength(std::size_t length) { return "C:\\Apps\\" + std::string(length - 8, 'x'); }

// 225 characters are the 8 of "C:\Apps\" and 217 times x. The longest path below the folder adds
// 34, which makes 259, the most that MAX_PATH of 260 leaves beside the terminator.
TEST_F(Unattended, TheLongestFolderThatFitsIsInstalledInto) {
  const RunResult fits = Run({"quiet=1", "TARGETDIR=" + FolderOfLength(225)});
  EXPECT_EQ(fits.exitCode, 0) << fits.output;
  const auto lines = CommandLines();
  ASSERT_FALSE(lines.empty());
  // The last program started must be given the folder whole; a buffer too short on the way would
  // cut it before the closing quote.
  EXPECT_NE(lines.back().find(u" TARGETDIR=\"" + win32::Utf8ToUtf16(FolderOfLength(225)) + u"\" "),
            std::u16string::npos);
}

// 231 characters and the 34 of the longest path below come to 265, over the limit of 259. The
// refusal must come before any program starts, as a failure halfway would leave part of an
// installation behind.
TEST_F(Unattended, ATargetDirTooLongForWhatIsDerivedFromItIsRefusedUpFront) {
  const RunResult silent = Run({"quiet=1", "TARGETDIR=" + FolderOfLength(231)});
  EXPECT_EQ(silent.exitCode, 1);
  EXPECT_TRUE(Has(silent.output, "setupwiz: TARGETDIR " + FolderOfLength(231) +
                                     " refused: the folder is too long: 231 characters, at most 225 fit\n"))
      << silent.output;
  EXPECT_TRUE(CommandLines().empty());
}

TEST_F(Unattended, AFolderOfSetupIniTooLongEndsTheStartUpOfTheSilentRunAndOfTheWizard) {
  // As a refused value of Setup.ini does.
  const std::string program =
      OwnMedium([&](std::string& ini) { Replace(ini, "SETUP_DEST=C:\\Program Files (x86)\\Halbrook\\Vornex2025",
                                                "SETUP_DEST=" + FolderOfLength(240)); });
  const RunResult fromIni = RunProgram(program, {"quiet=1"}, "");
  EXPECT_EQ(fromIni.exitCode, 1);
  EXPECT_TRUE(Has(fromIni.output, "setupwiz: silent run stopped at start-up: Setup.ini: [x64] SETUP_DEST \"" +
                                       FolderOfLength(240) +
                                       "\" refused: the folder is too long: 240 characters, at most 225 fit\n"))
      << fromIni.output;
  // The wizard tells the same refusal by its general box about Setup.ini, while the silent run
  // names the section, the key and the reason. So the two outputs are checked against different
  // texts.
  const RunResult wizard = RunProgram(program, {}, "");
  EXPECT_EQ(wizard.exitCode, 1);
  EXPECT_TRUE(Has(wizard.output, "setupwiz: box: Vornex 2025 | Error:The lack of configuration file :Setup.ini | OK\n"))
      << wizard.output;
  EXPECT_TRUE(InstallPrograms().empty());
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), u"<no key>");
}

// ------------------------------------------------- exit codes of prerequisites

struct ExitCodeCase {
  const char* name;
  const char16_t* program;
  const char* behaviour;
  bool installs;
};
using ANewerRuntimeAlreadyThere = SampleMachineCases<ExitCodeCase>;

// The same exit code is judged by which program gave it, so each row sets the behaviour of one
// program and leaves the others to succeed. If the installation stops, the stop line must name
// that program.
TEST_P(ANewerRuntimeAlreadyThere, CountsAsInstalledForPrerequisitesOnly) {
  const ExitCodeCase& c = GetParam();
  win32::medium::SetBehaviour(c.program, c.behaviour);
  const RunResult r = Run({"quiet=1"});
  EXPECT_EQ(r.exitCode, c.installs ? 0 : 1) << r.output;
  if (!c.installs) {
    EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: " + win32::Utf16ToUtf8(c.program) + "\n"))
        << r.output;
  }
}

// 1638 is Windows Installer's code for another version of the product being installed already. For
// a runtime, the need is then met and the run goes on. For a package of the product it is a
// failure, and 1603 is one for a runtime too.
const ExitCodeCase kANewerRuntimeAlreadyThere[] = {
    {"x86 runtime", u"vc_redist.x86.exe", "exit 1638", true},
    {"x64 runtime", u"vc_redist.x64.exe", "exit 1638", true},
    {"x86 runtime failed", u"vc_redist.x86.exe", "exit 1603", false},
    {"a package", u"vnx_kernel.exe", "exit 1638", false},
};
INSTANTIATE_TEST_SUITE_P(Unattended, ANewerRuntimeAlreadyThere, ::testing::ValuesIn(kANewerRuntimeAlreadyThere),
                         CaseName());

TEST_F(Unattended, ANewerRuntimeOfTheWizardsJobIsNotRolledBack) {
  // The wizard's job runs one more runtime.
  win32::medium::SetBehaviour(u"vcredist_x64_10.exe", "exit 1638");
  const RunResult wizard = Run({});
  EXPECT_EQ(wizard.exitCode, 0) << wizard.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), kDefaultDir);
  // The roll-back is known by the arguments "/quiet /norestart". None may appear here, for a
  // runtime that is already there is no reason to undo the job.
  for (const auto& l : CommandLines()) EXPECT_EQ(l.find(u"/quiet /norestart"), std::u16string::npos) << "no roll-back";
}

// ------------------------------------------------- Windows Installer packages

struct MsiCase {
  const char* name;
  const char* package;  // in the medium's Msi folder
  const char* fixture;  // its text; null: the file is not there
  const char* reason;   // after "silent installation stopped: "
  bool box;             // the runner's failure box
};
using FailedMsiPackages = SampleMachineCases<MsiCase>;

TEST_P(FailedMsiPackages, EndASilentInstallationNamingTheirResult) {
  const MsiCase& c = GetParam();
  const std::string program = OwnMedium();
  const fs::path file = OwnMediumFolder() / "Msi" / c.package;
  // Removed in every row and written anew only if the row has a fixture, so that a null fixture
  // leaves the medium without the package.
  fs::remove(file);
  if (c.fixture) vxtest::WriteWholeFile(file, c.fixture);
  const RunResult r = RunProgram(program, {"quiet=1"}, "");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, std::string("setupwiz: silent installation stopped: ") + c.reason + "\n")) << r.output;
  // Compared with the row's flag and not just expected, so that a box which should not appear
  // fails the test as much as one that is missing.
  EXPECT_EQ(Has(r.output, std::string("setupwiz: box: Vornex 2025 | d:\\msi\\") + c.package +
                              "Msi Install Failed! | OK\n"),
            c.box)
      << r.output;
  // vnx_help.exe comes later in the job, so its absence shows that the installation stopped at the
  // package that failed.
  for (const auto& l : CommandLines()) EXPECT_EQ(l.find(u"vnx_help.exe"), std::u16string::npos) << "it went on";
}

// Windows Installer counts only 0 as done: the restart codes and "a newer
// version is there" are failures of a package.
const MsiCase kFailedMsiPackages[] = {
    {"an optional package that fails", "vnx_samples_data.msi", "result=1603\n",
     "vnx_samples_data.msi: Windows Installer ended with 1603", true},
    {"an optional package asking for a restart", "vnx_samples_data.msi", "result=3010\n",
     "vnx_samples_data.msi: Windows Installer ended with 3010", true},
    {"an optional package that started a restart", "vnx_samples_data.msi", "result=1641\n",
     "vnx_samples_data.msi: Windows Installer ended with 1641", true},
    {"an optional package with a newer version there", "vnx_samples_data.msi", "result=1638\n",
     "vnx_samples_data.msi: Windows Installer ended with 1638", true},
    {"an optional package that is not there", "vnx_samples_data.msi", nullptr,
     "vnx_samples_data.msi: the package D:\\Msi\\vnx_samples_data.msi is not there", true},
    {"the XML parser that fails", "msxml6.msi", "result=1603\n", "msxml6.msi: Windows Installer ended with 1603",
     false},
};
INSTANTIATE_TEST_SUITE_P(Unattended, FailedMsiPackages, ::testing::ValuesIn(kFailedMsiPackages), CaseName());

// ------------------------------------------------- the system's libraries

// [DependsDll] IncludeList names a library the machine's system folder
// lacks (its second name; the first, msi.dll, is there): the wizard's job
// shows the box naming it and fails there, so the fresh installation is
// rolled back and the host program is not registered; a silent
// installation shows no box, says the cause on its stop line alone and
// stops there, before the second library's registration.
struct IncludeListCase {
  const char* name;
  bool silent;
};
using MissingSystemLibrary = SampleMachineCases<IncludeListCase>;

TEST_P(MissingSystemLibrary, StopsTheInstallationNamingIt) {
  const IncludeListCase& c = GetParam();
  // The line end is part of the text looked for, so only an empty IncludeList is replaced. msi.dll
  // comes first to show that a library that is there is passed over and the one that is missing is
  // named.
  const std::string program =
      OwnMedium([](std::string& ini) { Replace(ini, "IncludeList=\n", "IncludeList=msi.dll;mfc140u.dll\n"); });
  const RunResult r = c.silent ? RunProgram(program, {"quiet=1"}, "") : RunProgram(program, {}, "", kScriptedInstall);
  // Reads the command lines afresh at each call and counts those that hold the text, so the
  // numbers below are of the finished run.
  const auto started = [](const char16_t* text) {
    const std::vector<std::u16string> lines = CommandLines();
    return std::count_if(lines.begin(), lines.end(),
                         [text](const std::u16string& l) { return l.find(text) != std::u16string::npos; });
  };
  if (c.silent) {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: IncludeList: the system folder lacks "
                              "mfc140u.dll\n"))
        << r.output;
    EXPECT_FALSE(Has(r.output, "setupwiz: box:")) << r.output;
    // One regsvr32.exe is the first library's registration. The silent run stops before the
    // second, while the wizard, which finds the missing library later in its job, has run it
    // twice.
    EXPECT_EQ(started(u"regsvr32.exe"), 1) << r.output;
    EXPECT_EQ(started(u"Cobbleton"), 0) << r.output;
  } else {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | The System Lost Files mfc140u.dll ,The Software Cannot "
                              "Start! | OK | Cancel\n"))
        << r.output;
    EXPECT_EQ(started(u"regsvr32.exe"), 2) << r.output;
    EXPECT_EQ(started(u"/quiet /norestart"), 1) << "no roll-back: " << r.output;
  }
  // In either mode the host program must not be registered, since the system library it may need
  // is missing.
  EXPECT_EQ(started(u"Regserver"), 0) << r.output;
}

const IncludeListCase kMissingSystemLibraries[] = {{"silently", true}, {"in the wizard", false}};
INSTANTIATE_TEST_SUITE_P(Unattended, MissingSystemLibrary, ::testing::ValuesIn(kMissingSystemLibraries), CaseName());

// ------------------------------------------------- Setup.ini values

struct SetupIniCase {
  const char* name;
  const char* line;
  const char* replacement;
  const char* problem;
};
using SetupIniValues = SampleMachineCases<SetupIniCase>;

TEST_P(SetupIniValues, ThatWouldLeaveTheirPlaceRefuseTheMedium) {
  const SetupIniCase& c = GetParam();
  const std::string program = OwnMedium([&](std::string& ini) { Replace(ini, c.line, c.replacement); });
  const RunResult r = RunProgram(program, {"quiet=1"}, "");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, std::string("setupwiz: silent run stopped at start-up: Setup.ini: ") + c.problem + "\n"))
      << r.output;
  // This box appears in a silent run too, beside the stop line that gives the precise reason.
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Error:The lack of configuration file :Setup.ini | OK"))
      << r.output;
  EXPECT_TRUE(InstallPrograms().empty());
  EXPECT_TRUE(Shortcuts().empty());
  EXPECT_FALSE(fs::exists(Host(u"C:\\Windows\\System32\\Quillby.dll")));
}

const char kSetupDest[] = "SETUP_DEST=C:\\Program Files (x86)\\Halbrook\\Vornex2025";
// A company name of 100 kB, of which the profile gives the first 259
// characters, and one of 230 that a folder name can hold, but not below
// the common program files folder with a library in it.
const std::string kHugeCompany = "COMPANYNAME=Halbrook" + std::string(100 << 10, 'x');
// The message shows the first 40 characters of the name, 8 of "Halbrook" and 32 times x, and then
// three dots. The length it gives is that of the value as read, 259, not of the 100 kB in the
// file.
const std::string kHugeCompanyProblem = "[SETUP] COMPANYNAME \"Halbrook" + std::string(32, 'x') +
                                        "...\" (259 characters) is too long: a folder or file name holds at most 255 "
                                        "characters";
const std::string kLongCompany = "COMPANYNAME=Halbrook" + std::string(222, 'x');
// 36 characters of "C:\Program Files (x86)\Common Files\", 230 of the name and 12 of
// "\Quillby.dll" make 278. The name passes the limit of 255 for a single folder, so only the
// length of the whole path can refuse it.
const std::string kLongCompanyProblem =
    "[SETUP] COMPANYNAME \"Halbrook" + std::string(32, 'x') +
    "...\" (230 characters) makes the shell extensions' paths 278 characters long (C:\\Program Files "
    "(x86)\\Common Files\\<COMPANYNAME>\\Quillby.dll): at most 259 fit";
const SetupIniCase kSetupIniValues[] = {
    {"a company name that climbs out", "COMPANYNAME=Halbrook", "COMPANYNAME=..\\..\\..\\Windows\\System32",
     "[SETUP] COMPANYNAME \"..\\..\\..\\Windows\\System32\" is not a single folder or file name"},
    {"a settings folder that climbs out", "MIGRATEFOLDERNAME=Settings", "MIGRATEFOLDERNAME=..\\Startup",
     "[MigrateCustomSettings] MIGRATEFOLDERNAME \"..\\Startup\" is not a single folder or file name"},
    {"a shortcut name with a drive", "EXPORT=Export Settings", "EXPORT=C:Export",
     "[MigrateCustomSettings] EXPORT \"C:Export\" is not a single folder or file name"},
    {"a version adding arguments", "\nVERSION=25.1", "\nVERSION=25.1 TARGETDIR=\"C:\\Windows\" -uninstall",
     "[SETUP] VERSION \"25.1 TARGETDIR=\"C:\\Windows\" -uninstall\" holds a blank or a double quote"},
    {"a language adding an argument", "LANGUAGE=en_us", "LANGUAGE=en_us -q",
     "[RES] LANGUAGE \"en_us -q\" holds a blank or a double quote"},
    {"a company name no folder name can hold", "COMPANYNAME=Halbrook", kHugeCompany.c_str(),
     kHugeCompanyProblem.c_str()},
    {"a company name too long for the shell extensions' folder", "COMPANYNAME=Halbrook", kLongCompany.c_str(),
     kLongCompanyProblem.c_str()},
    // The installation folder is held to the rules of TARGETDIR.
    {"no installation folder", kSetupDest, "SETUP_DEST=",
     "[x64] SETUP_DEST \"\" refused: it is not a folder path with a drive, such as C:\\Apps\\Vornex"},
    {"a drive root", kSetupDest, "SETUP_DEST=C:\\",
     "[x64] SETUP_DEST \"C:\" refused: it is not a folder path with a drive, such as C:\\Apps\\Vornex"},
    {"no drive", kSetupDest, "SETUP_DEST=\\Apps\\Vx", "[x64] SETUP_DEST \"\\Apps\\Vx\" refused: it has no drive"},
    {"a relative folder", kSetupDest, "SETUP_DEST=Apps\\Vx",
     "[x64] SETUP_DEST \"Apps\\Vx\" refused: it is not a folder path with a drive, such as C:\\Apps\\Vornex"},
    {"a name ending with a dot", kSetupDest, "SETUP_DEST=C:\\Apps\\Vx.",
     "[x64] SETUP_DEST \"C:\\Apps\\Vx.\" refused: the folder name \"Vx.\" ends with a dot or a blank, which Windows "
     "drops"},
    {"a parent folder name", kSetupDest, "SETUP_DEST=C:\\Apps\\..\\Vx",
     "[x64] SETUP_DEST \"C:\\Apps\\..\\Vx\" refused: it holds the folder name \"..\""},
    {"a blank before a backslash", kSetupDest, "SETUP_DEST=C:\\Program Files \\Vornex",
     "[x64] SETUP_DEST \"C:\\Program Files \\Vornex\" refused: a blank beside a backslash would cut it to "
     "C:\\Program Files"},
    {"the system folder", kSetupDest, "SETUP_DEST=C:\\Windows\\System32",
     "[x64] SETUP_DEST \"C:\\Windows\\System32\" refused: it lies in the Windows folder C:\\Windows"},
};
INSTANTIATE_TEST_SUITE_P(Unattended, SetupIniValues, ::testing::ValuesIn(kSetupIniValues), CaseName());

// ------------------------------------------------- the unattended finish step

struct WorkspaceCase {
  const char* name;
  const char* helper;
  const char* classic;  // in the installed Setup.ini
  bool failed;          // the helper failed
};
using WorkspaceChoice = SampleMachineCases<WorkspaceCase>;

TEST_P(WorkspaceChoice, IsKeptOnlyAfterTheHelperHasIt) {
  const WorkspaceCase& c = GetParam();
  // With CLASSIC gone from the medium, the key can be in the installed Setup.ini only if this run
  // wrote it there.
  const std::string program = OwnMedium([](std::string& ini) { Replace(ini, "CLASSIC=0\n", ""); });
  win32::medium::SetBehaviour(u"Cobbleton.exe", c.helper);
  const RunResult r = RunProgram(program, {}, "");
  // A helper that failed is told in a box, and fails the run.
  EXPECT_EQ(r.exitCode, c.failed ? 1 : 0) << r.output;
  EXPECT_EQ(IniValue(std::u16string(kDefaultDir) + u"\\Setup.ini", u"sub1", u"check"), "1") << "the job's copy";
  EXPECT_EQ(IniValue(std::u16string(kDefaultDir) + u"\\Setup.ini", u"SETUP", u"CLASSIC"), c.classic);
}

const WorkspaceCase kWorkspaceChoice[] = {
    {"the helper took it", "exit 0", "0", false},
    {"the helper failed", "exit 1603", "<none>", true},
};
INSTANTIATE_TEST_SUITE_P(Unattended, WorkspaceChoice, ::testing::ValuesIn(kWorkspaceChoice), CaseName());

struct HelperCase {
  const char* name;
  const char* behaviour;  // of files\Cobbleton.exe; null: the file is not there
  // Two for a helper that starts and fails, as it is tried again once, and none if its file is not
  // there. The box is the same in both cases.
  std::size_t runs;       // of the helper
};
using FailedRegistrationHelper = SampleMachineCases<HelperCase>;

TEST_P(FailedRegistrationHelper, OfAFreshInstallationIsShownOnceItsSecondAttemptFails) {
  const HelperCase& c = GetParam();
  const std::string program = OwnMedium();
  if (c.behaviour) {
    win32::medium::SetBehaviour(u"Cobbleton.exe", c.behaviour);
  } else {
    fs::remove(OwnMediumFolder() / "files" / "Cobbleton.exe");
  }
  const RunResult r = RunProgram(program, {}, "");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const std::string box = "setupwiz: box: Vornex 2025 | Cobbleton.exe Failed to install,Please reinstall! | OK\n";
  const auto at = r.output.find(box);
  EXPECT_NE(at, std::string::npos) << r.output;
  // The search goes on one character after the first box, so a second box of the same text is
  // found and fails the test: the first failed attempt must stay unmentioned.
  EXPECT_EQ(r.output.find(box, at + 1), std::string::npos) << r.output;
  std::size_t runs = 0;
  // rfind with position 0 looks only at the beginning of the line, so a line that merely mentions
  // the helper among its arguments is not counted. The comparison gives 0 or 1, which is added up.
  for (const auto& l : CommandLines()) runs += l.rfind(u"\"D:\\files\\Cobbleton.exe\" ", 0) == 0;
  EXPECT_EQ(runs, c.runs);
  // The finish page was left after the workspace choice: no completion page.
  EXPECT_EQ(Steps(r.output), (std::vector<std::string>{"page 102", "click 1037", "click 1018", "page 110",
                                                       "click 1001"}));
}

const HelperCase kFailedRegistrationHelper[] = {
    {"ends with 1603", "exit 1603", 2},
    {"crashes", "exit 3221225477", 2},  // an access violation's exit code
    {"is not there", nullptr, 0},
};
INSTANTIATE_TEST_SUITE_P(Unattended, FailedRegistrationHelper, ::testing::ValuesIn(kFailedRegistrationHelper),
                         CaseName());

// Which registration helper runs follows [SETUP] WOW64 of the medium, and
// whoever says that it failed names the one that ran.
struct HelperProgramCase {
  const char* name;
  const char* wow64;
  std::vector<std::string> args;
  bool repair;          // of an installation made with helpers that work
  const char* helper;   // the one that runs, in files of the medium
  std::string message;  // with %s for the helper's name
};
using RegistrationHelperProgram = SampleMachineCases<HelperProgramCase>;

TEST_P(RegistrationHelperProgram, IsTheOneNamedWhenItFails) {
  const HelperProgramCase& c = GetParam();
  // The row for WOW64 0 replaces the text by itself and so runs the medium's own setting.
  const std::string program =
      OwnMedium([&c](std::string& ini) { Replace(ini, "WOW64=0", std::string("WOW64=") + c.wow64); });
  if (c.repair) {
    // The first installation uses the same medium while the helpers still work; they are made to
    // fail only afterwards. Otherwise there would be no product to repair.
    ASSERT_EQ(RunProgram(program, {}, "").exitCode, 0);
    win32::medium::ClearJournal();
  }
  // Both helpers are made to fail, so the wrong one would fail just as the right one does, and
  // only the name in the message and in the command lines tells them apart.
  for (const char16_t* helper : {u"Cobbleton.exe", u"Cobbleton_x64.exe"})
    win32::medium::SetBehaviour(helper, "exit 1603");
  const RunResult r =
      RunProgram(program, c.args, "", c.repair ? "page 116; click 3002; click 1; page 110; click 1001" : "");
  std::string message = c.message;
  // The mark is replaced by hand, 2 being the length of "%s". Each row's message must hold it, for
  // replace throws when the search has found nothing.
  message.replace(message.find("%s"), 2, c.helper);
  EXPECT_TRUE(Has(r.output, message)) << r.output;
  std::vector<std::string> ran;
  // What is kept of a line is its quoted program: the 4 characters of ".exe" and the closing quote
  // make the 5 added. So "D:\files\Cobbleton.exe" stays with its quotes and the arguments are
  // dropped.
  for (const auto& l : CommandLines())
    if (l.find(u"Cobbleton") != std::u16string::npos)
      ran.push_back(win32::Utf16ToUtf8(l.substr(0, l.find(u".exe") + 5)));
  // Needed because the loop below would pass without checking anything if no helper had run.
  EXPECT_FALSE(ran.empty()) << r.output;
  for (const std::string& line : ran) EXPECT_EQ(line, std::string("\"D:\\files\\") + c.helper + "\"");
}

const std::string kHelperBox = "setupwiz: box: Vornex 2025 | %s Failed to install,Please reinstall! | OK\n";
const HelperProgramCase kRegistrationHelperProgram[] = {
    {"the wizard, WOW64 0", "0", {}, false, "Cobbleton.exe", kHelperBox},
    {"the wizard, WOW64 1", "1", {}, false, "Cobbleton_x64.exe", kHelperBox},
    // Any value but 0 is the 64-bit helper's, as the helper's PLATFORM=x64.
    {"the wizard, WOW64 2", "2", {}, false, "Cobbleton_x64.exe", kHelperBox},
    {"a silent installation, WOW64 2", "2", {"quiet=1"}, false, "Cobbleton_x64.exe",
     "setupwiz: silent installation stopped: %s\n"},
    {"a repair, WOW64 2", "2", {}, true, "Cobbleton_x64.exe", kHelperBox},
};
INSTANTIATE_TEST_SUITE_P(Unattended, RegistrationHelperProgram, ::testing::ValuesIn(kRegistrationHelperProgram),
                         CaseName());

// ------------------------------------------------- the installed Setup.ini

TEST_F(Unattended, ARepairFromANewerMediumRecordsOnlyThePackagesItHas) {
  ASSERT_EQ(Run({}).exitCode, 0);
  // The newer medium adds a third optional package, ticked by default; a
  // repair runs the packages the product has.
  const std::string program = OwnMedium([](std::string& ini) {
    // The section's name is part of the text looked for, so that a count in another section cannot
    // be the one changed.
    Replace(ini, "[packnum]\ncount=2\n", "[packnum]\ncount=3\n");
    Replace(ini, "[MigrateCustomSettings]",
            "[sub3]\nname=IFC Exchange\ndescription=IFC files.\npackage=vnx_ifcexchange.exe\ncheck=1\nenable=1\n"
            "showFlag=1\nshow=1\n\n[MigrateCustomSettings]");
  });
  win32::medium::ClearJournal();
  const RunResult r = RunProgram(program, {}, "", "page 116; click 3002; click 1; page 110; click 1001");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  for (const auto& l : CommandLines()) EXPECT_EQ(l.find(u"vnx_ifcexchange"), std::u16string::npos) << r.output;
  const std::u16string ini = std::u16string(kDefaultDir) + u"\\Setup.ini";
  // The installed file is the newer medium's, so its count is 3, but the check marks tell what the
  // product has. The new package is ticked on the medium and still recorded as 0, since the repair
  // did not run it; a mark of 1 would claim a package that was never installed.
  EXPECT_EQ(IniValue(ini, u"packnum", u"count"), "3") << "the newer medium's";
  EXPECT_EQ(IniValue(ini, u"sub1", u"check"), "1");
  EXPECT_EQ(IniValue(ini, u"sub2", u"check"), "0");
  EXPECT_EQ(IniValue(ini, u"sub3", u"check"), "0");
}

struct MsiRecordCase {
  const char* name;
  bool installedBefore;  // by a good run of the sample medium
  const char* script;    // of the run whose Windows Installer package fails
  const char* drive;     // its medium's drive, as the runner's box names it
  const char* check;     // of [sub1] in the installed Setup.ini
};
using AFailedPackageOfTheWizard = SampleMachineCases<MsiRecordCase>;

TEST_P(AFailedPackageOfTheWizard, IsRecordedAsItWasBefore) {
  const MsiRecordCase& c = GetParam();
  // The good run comes from the shared medium and the failing one from a copy. The copy is then a
  // second medium on the machine, which is why the repair's box names drive e: and the fresh
  // installation's d:.
  if (c.installedBefore) {
    ASSERT_EQ(Run({}).exitCode, 0);
  }
  const std::string program = OwnMedium();
  vxtest::WriteWholeFile(OwnMediumFolder() / "Msi" / "vnx_samples_data.msi", "result=1603\n");
  const RunResult r = RunProgram(program, {}, "", c.script);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // The box told the user, and the job went on.
  EXPECT_TRUE(Has(r.output, std::string("setupwiz: box: Vornex 2025 | ") + c.drive +
                                "\\msi\\vnx_samples_data.msiMsi Install Failed! | OK\n"))
      << r.output;
  // The exit code is 1, yet the product stays installed: in the wizard a failed optional package
  // is told and passed over, while a silent installation stops at it.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), kDefaultDir);
  // A failed package keeps the mark it had: 0 where it was never installed, 1 in a repair, where
  // the earlier installation of it still stands.
  EXPECT_EQ(IniValue(std::u16string(kDefaultDir) + u"\\Setup.ini", u"sub1", u"check"), c.check);
}

const MsiRecordCase kAFailedPackageOfTheWizard[] = {
    {"in a fresh installation", false, "", "d:", "0"},
    {"in a repair of a product that has it", true, "page 116; click 3002; click 1; page 110; click 1001", "e:", "1"},
};
INSTANTIATE_TEST_SUITE_P(Unattended, AFailedPackageOfTheWizard, ::testing::ValuesIn(kAFailedPackageOfTheWizard),
                         CaseName());

// ------------------------------------------------- scripted runs

TEST_F(Unattended, ScriptWithoutPagesIsRefused) {
  const std::string program = OwnMedium();
  // The copy has to exist before its library can be removed, hence OwnMedium first.
  fs::remove(medium_ / "Wrenfold.dll");
  const RunResult r = RunProgram(program, {}, "", "page 102; click 1037; click 1018");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: SETUPWIZ_SCRIPT needs the pages of the resource library, and Wrenfold.dll "
                            "beside the program holds none\n"))
      << r.output;
  EXPECT_TRUE(CommandLines().empty());
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>");
}

struct ScriptCase {
  const char* name;
  const char* script;
  const char* message;
  // Tells whether programs of the medium ran. It is true as well for a script that stops on a page
  // shown after the job, though the exit code is 1 all the same.
  bool installed;             // the job ran before the script stopped
  bool overInstalled = false;  // on a machine with the product installed: the maintenance flow
  const char* language = "en_us";  // the medium's [RES] LANGUAGE
};
using ScriptsThatCannotGoOn = SampleMachineCases<ScriptCase>;

TEST_P(ScriptsThatCannotGoOn, EndTheRunNamingThePage) {
  const ScriptCase& c = GetParam();
  if (c.overInstalled) {
    const RunResult installed = Run({}, "", kScriptedInstall);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    // The product's first installation ran programs from the medium. With them still in the
    // journal, the check for no installation programs would fail for the rows that stop on a
    // maintenance page.
    win32::medium::ClearJournal();
  }
  const std::string language = c.language;
  const std::string program =
      language == "en_us" ? kSampleSetup
                          : OwnMedium([&](std::string& ini) { Replace(ini, "LANGUAGE=en_us", "LANGUAGE=" + language); });
  const RunResult r = RunProgram(program, {}, "", c.script);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, std::string("setupwiz: ") + c.message + "\n")) << r.output;
  // Tested both ways: a script that stops before the job must have started nothing, and one that
  // stops after it must have started something.
  EXPECT_EQ(InstallPrograms().empty(), !c.installed);
  // The single-instance lock went with the process.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"Vornex2025");
  // CreateMutexW succeeds even if the mutex exists and tells so only by the last error, so that is
  // read right after the call, before CloseHandle or another call can change it.
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(mutex);
}

// Page 110 serves both the workspace choice and the completion, so a script passes it twice to
// reach the end. With the language zh_cn, page 117 follows the workspace choice instead. The row
// that waits for page 105 does so after the job, and so counts as installed.
const ScriptCase kScriptsThatCannotGoOn[] = {
    {"the script ends on the welcome page", "page 102; click 1037",
     "SETUPWIZ_SCRIPT ended while page 102 waits for a user", false},
    {"a control the page does not have", "page 102; click 4242",
     "SETUPWIZ_SCRIPT: step \"click 4242\" could not be applied on page 102", false},
    {"the script waits for another page", "page 102; click 1037; click 1018; page 105",
     "SETUPWIZ_SCRIPT waits for page 105 while page 110 waits for a user", true},
    // Every page a script can end on.
    {"the script ends on the workspace page", "page 102; click 1037; click 1018; page 110",
     "SETUPWIZ_SCRIPT ended while page 110 waits for a user", true},
    {"the script ends on the completion page", "page 102; click 1037; click 1018; page 110; click 1001; page 110",
     "SETUPWIZ_SCRIPT ended while page 110 waits for a user", true},
    {"the script ends with Esc on the completion page",
     "page 102; click 1037; click 1018; page 110; click 1001; page 110; key escape",
     "SETUPWIZ_SCRIPT ended while page 110 waits for a user", true},
    {"the script ends on the maintenance choice page", "page 116",
     "SETUPWIZ_SCRIPT ended while page 116 waits for a user", false, true},
    {"the script ends on the feature page", "page 116; click 3001; click 1; page 105",
     "SETUPWIZ_SCRIPT ended while page 105 waits for a user", false, true},
    {"the script ends on the repair's completion page", "page 116; click 3002; click 1; page 110",
     "SETUPWIZ_SCRIPT ended while page 110 waits for a user", true, true},
    {"the script ends on the privacy page", "page 102; click 1037; click 1018; page 110; click 1001; page 117",
     "SETUPWIZ_SCRIPT ended while page 117 waits for a user", true, false, "zh_cn"},
};
INSTANTIATE_TEST_SUITE_P(Unattended, ScriptsThatCannotGoOn, ::testing::ValuesIn(kScriptsThatCannotGoOn), CaseName());

// ------------------------------------------------- the machine root

TEST_F(Unattended, MachineRootThatCannotBeUsedSaysWhy) {
  // Starts the program by a plain command with the machine root in its environment, so that a root
  // other than the fixture's can be given. The timeout ends a run that hangs after 60 seconds and
  // kills it 5 seconds later if it is still there.
  const auto run = [](const std::string& root) {
    return RunCommand("VORNEX_MACHINE_ROOT=" + Quote(root) + " timeout -k 5 60 " + Quote(kSampleSetup) + " quiet=1");
  };
  const RunResult unusable = run("/proc/vornex-machine");
  EXPECT_EQ(unusable.exitCode, 1);
  // The whole output is compared, so the run may print nothing besides this one line. No folder
  // can be made below /proc, which is why this root cannot be set up.
  EXPECT_EQ(unusable.output, "setupwiz: the machine root /proc/vornex-machine cannot be used: it holds no machine.ini, "
                             "and one cannot be written there: /proc/vornex-machine cannot be made (No such file or "
                             "directory)\n");

  // Every drive letter from D: on is taken.
  std::string drives = "[Drives]\r\n";
  // Adds the lines D=C to Z=C, 23 letters in all. They go in right after the section's heading,
  // and leave the medium, which needs a letter of its own, without one.
  for (char letter = 'D'; letter <= 'Z'; ++letter) drives += std::string(1, letter) + "=C\r\n";
  ReplaceInProfile("[Drives]\r\n", drives);
  const RunResult full = run(root_.string());
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_TRUE(Has(full.output, "setupwiz: no free drive letter (D: to Z:) for the installation medium ")) << full.output;
}

}  // namespace
