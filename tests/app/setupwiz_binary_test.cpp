// The setupwiz program on the sample medium: silent install and uninstall,
// the wizard worked by the default user, and how failures end the process.
#include "sample_machine.h"

namespace {
const std::u16string kDir = u"C:\\Program Files\\Vornex Demo";
const std::u16string kSetupKey = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
// The silent install must leave this key absent, while the wizard's install must fill it, so the
// tests below use it to tell the two apart.
const std::u16string kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us";
}  // namespace

using SetupwizBinary = SampleMachine;

TEST_F(SetupwizBinary, SilentInstallThenSilentUninstall) {
  // The quotes around the path are part of the argument itself. The registry value checked below
  // holds the bare path, so they have to be gone by then. NUM=44 comes back unchanged in the last
  // expected command line.
  const RunResult install = Run({"quiet=1", "TARGETDIR=\"C:\\Program Files\\Vornex Demo\\\"", "NUM=44"});
  ASSERT_EQ(install.exitCode, 0) << install.output;
  // The whole list is compared at once, so order and count matter as much as the text:
  // redistributables, product packages, registration of vnx.exe, then Cobbleton.exe.
  std::vector<std::u16string> expected = {u"\"D:\\Msi\\vc_redist.x86.exe\" -q -norestart",
                                         u"\"D:\\Msi\\vc_redist.x64.exe\" -q -norestart"};
  for (const auto& line : SampleProductPackages()) expected.push_back(line);
  expected.push_back(u"\"C:\\Program Files\\Vornex Demo\\vnx.exe\" -Regserver -nologo");
  expected.push_back(u"\"D:\\files\\Cobbleton.exe\" lang=en-us TARGETDIR=\"C:\\Program Files\\Vornex Demo\" "
                     u"PRODUCTNAME=\"Vornex 2025\" VERSION=25.1 PLATFORM=x86 NUM=44 WorkspaceName=1 "
                     u"COMPANYNAME=\"Halbrook\" PRODUCTREG=\"Vornex\" -q");
  EXPECT_EQ(CommandLines(), expected);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), kDir);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"RegLang"), u"en-us");
  // RegString gives this marker in place of a value.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"DisplayName"), u"<no key>");
  EXPECT_EQ(LogLines(kDir), (std::vector<std::string>{
                                "CreateDirectory: \"C:\\Program Files (x86)\\Common Files\\Halbrook\" (0)",
                                "CreateDirectory: \"C:\\Program Files (x86)\\Common Files\\Halbrook\" created",
                            }));
  EXPECT_TRUE(Shortcuts().empty());
  EXPECT_TRUE(std::filesystem::exists(Host(kDir + u"\\Pellmor")));

  // Without this the install's command lines would still be in the journal and be counted among
  // the uninstall's.
  win32::medium::ClearJournal();
  const RunResult uninstall = Run({"quiet=1", "Uninstall=1", "TARGETDIR=\"C:\\Program Files\\Vornex Demo\\\""});
  ASSERT_EQ(uninstall.exitCode, 0) << uninstall.output;
  const auto lines = CommandLinesAtLeast(3);
  // The exact count also guards the iterator arithmetic and back() below.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::u16string>(lines.begin(), lines.begin() + 2),
            (std::vector<std::u16string>{
                u"\"C:\\Program Files\\Vornex Demo\\vnx.exe\" -UnRegserver -nologo",
                u"\"C:\\Windows\\System32\\msiexec.exe\" -x {5E0C8B1A-7D4F-4C2B-9A61-3F08D2C4B7E5} -q",
            }));
  // The third command line names a folder that is not fixed here, so it is taken out of the line
  // instead of being compared as text. It ends with its separator, which is why install.log is
  // appended directly, unlike with kDir.
  const auto folders = HandOverFolders({lines.back()});
  ASSERT_EQ(folders.size(), 1u) << win32::Utf16ToUtf8(lines.back());
  EXPECT_EQ(ReadFile(folders[0] + u"install.log"), ReadFile(kDir + u"\\install.log"));
}

TEST_F(SetupwizBinary, WizardInstallsWithEntryAndShortcuts) {
  const RunResult r = Run({});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::u16string dir = kDefaultDir;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), dir);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"Platform"), u"x86");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, u"Software\\Halbrook\\Vornex", u"CurVer"), u"R25.1");
  EXPECT_EQ(Shortcuts().size(), 10u);
  ShellLinkData link;
  ASSERT_TRUE(ReadShellLinkFile(u"C:\\Users\\Public\\Desktop\\Vornex 2025.lnk", link));
  EXPECT_EQ(link.target, dir + u"\\vnx.exe");
  EXPECT_EQ(link.workingDir, dir);
  ASSERT_TRUE(ReadShellLinkFile(u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\\Settings\\"
                                u"Export Settings.lnk",
                                link));
  EXPECT_EQ(link.target, dir + u"\\Ostrand.exe");
  EXPECT_EQ(link.arguments, u"/e");
  // Every shortcut starts a program the installation holds.
  for (const std::filesystem::path& shortcut : Shortcuts()) {
    // Shortcuts() yields host paths, so the bytes are read from the host and decoded here. The two
    // links above are named by their Windows paths and go through ReadShellLinkFile.
    const std::string bytes = machinetest::ReadHostFile(shortcut);
    ShellLinkData made;
    ASSERT_TRUE(DecodeShellLink(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), made)) << shortcut;
    // The target stored in a link is a Windows path; Host() maps it to the file on the machine
    // running the test.
    EXPECT_TRUE(std::filesystem::is_regular_file(Host(made.target))) << shortcut << " starts " << win32::Utf16ToUtf8(made.target);
  }
  const auto lines = LogLines(dir);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "File: wrote 341000 to \"" + std::string("C:\\Program Files (x86)\\Halbrook\\Vornex2025") +
                              "\\Pellmor\"");
  // The finish page's registration helper ran, after the job.
  const auto commands = CommandLines();
  ASSERT_FALSE(commands.empty());
  // 25 is the length of the quoted program path with its trailing space (1 + 22 + 1 + 1), so the
  // helper's own arguments are left unchecked.
  EXPECT_EQ(commands.back().substr(0, 25), u"\"D:\\files\\Cobbleton.exe\" ");
  EXPECT_NE(ReadFile(dir + u"\\Setup.ini").find("CLASSIC=0"), std::string::npos);
}

// The welcome page's licence link opens the licence Setup.ini names
// (LicenseAgree) beside it on the medium; the shell records what it opens,
// and opens nothing that is not there.
TEST_F(SetupwizBinary, LicenceLinkOpensTheMediumsLicence) {
  // The third argument scripts the user's steps, separated by semicolons, in place of the default
  // answers.
  const RunResult r =
      Run({}, "", "page 102; click 1038; click 1037; click 1018; page 110; click 1001; page 110; click 1001");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The whole log is compared, so a second opening would fail the test too.
  EXPECT_EQ(machinetest::ReadHostFile(root_ / "kernel" / "shell.log"), "open\tD:\\license.htm\n");
}

TEST_F(SetupwizBinary, FailedSilentInstallEndsWithNonZeroCode) {
  // Cobbleton.exe is the last program a silent install starts, so the failure comes after the
  // packages have run. Its code 1603 is not passed on: setupwiz ends with 1.
  win32::medium::SetBehaviour(u"Cobbleton.exe", "exit 1603");
  const RunResult r = Run({"quiet=1", "NUM=2"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("setupwiz: silent installation stopped: Cobbleton.exe\n"), std::string::npos) << r.output;
  // The log holds the shell-extension folder's lines alone.
  const auto lines = LogLines(kDefaultDir);
  // An empty log would let the loop below pass without checking a line.
  ASSERT_FALSE(lines.empty());
  // rfind with position 0 can match only at the start of the line, so this tests for a prefix.
  for (const auto& l : lines) EXPECT_EQ(l.rfind("CreateDirectory: ", 0), 0u) << l;
}

TEST_F(SetupwizBinary, FailureBeforeAnyLogStillEndsWithNonZeroCode) {
  // This program fails early enough that install.log is never made, unlike with Cobbleton.exe
  // above.
  win32::medium::SetBehaviour(u"vnx_kernel.exe", "exit 1603");
  const RunResult r = Run({"quiet=1"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_FALSE(std::filesystem::exists(Host(std::u16string(kDefaultDir) + u"\\install.log")));
}

namespace {
// GoogleTest accepts only letters, digits and underscores in test names, so a name with spaces
// needs converting before it can label a case.
struct TargetDirCase {
  const char* name;
  const char* arg;
};
using RefusedTargetDir = SampleMachineCases<TargetDirCase>;

TEST_P(RefusedTargetDir, EndsWithNonZeroCodeAndStartsNothing) {
  const RunResult r = Run({"quiet=1", GetParam().arg});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(CommandLines().empty());
}

// In the first case, putting the value between quotes would give "C:\X" /evil "y", which a command
// line splits into C:\X, /evil and y.
const TargetDirCase kRefusedTargetDir[] = {
    {"quotes adding an argument", "TARGETDIR=C:\\X\" /evil \"y"},
    {"a drive root", "TARGETDIR=C:\\"},
    {"no drive", "TARGETDIR=setup"},
};
INSTANTIATE_TEST_SUITE_P(SetupwizBinary, RefusedTargetDir, ::testing::ValuesIn(kRefusedTargetDir), CaseName());
}  // namespace

TEST_F(SetupwizBinary, QuotedTargetDirCannotAddArgumentsToTheUninstall) {
  // Set between quotes ahead of \vnx.exe, this value would read "C:\X" -q "y\vnx.exe", making -q
  // an argument of its own.
  const RunResult u = Run({"quiet=1", "Uninstall=1", "TARGETDIR=C:\\X\" -q \"y"});
  EXPECT_EQ(u.exitCode, 1);
  EXPECT_TRUE(CommandLines().empty());
}

TEST_F(SetupwizBinary, RunsFromTheInstallationFolderAskToUninstall) {
  // The installed copy has install.log and no Msi folder beside it, and the
  // wizard's installation wrote the product's entry.
  ASSERT_EQ(Run({}).exitCode, 0);
  // Drops the installation's command lines, so that the empty journal expected at the end speaks
  // for the second run alone.
  win32::medium::ClearJournal();
  const RunResult r = RunProgram(Host(std::u16string(kDefaultDir) + u"\\Setup.exe").string(), {}, "cancel");
  EXPECT_EQ(r.exitCode, 0);
  const std::string out = r.output;
  EXPECT_NE(out.find("You are trying to uninstall Vornex."), std::string::npos) << out;
  EXPECT_TRUE(CommandLines().empty());
}

// No program of the medium (Setup.exe, the packages' stand-ins) has a value
// of a thread's own whose destructor glibc must register as the thread
// first uses it (__cxa_thread_atexit, which ends the program by abort
// where it has no memory for that): such a value is a win32::ThreadSlot's.
TEST_F(SetupwizBinary, NoProgramOfTheMediumHasAThreadsValueWhoseDestructorGlibcMustRegister) {
  std::vector<std::string> programs, registering;
  for (const auto& e : std::filesystem::recursive_directory_iterator(SAMPLE_MEDIUM)) {
    char head[4] = {};
    // Files shorter than four bytes fail the read and are skipped like other non-ELF files. The
    // literal is split because \x7fE would be read as one longer hex escape.
    if (!e.is_regular_file() || !std::ifstream(e.path(), std::ios::binary).read(head, 4) ||
        std::string(head, 4) != "\x7f" "ELF")
      continue;
    const std::string name = e.path().lexically_relative(SAMPLE_MEDIUM).string();
    programs.push_back(name);
    // A function that a program takes from a shared library shows up among its undefined dynamic
    // symbols.
    const RunResult symbols = RunCommand("nm -D --undefined-only " + Quote(e.path().string()));
    ASSERT_EQ(symbols.exitCode, 0) << name << ": " << symbols.output;
    // No end of name is matched, so a longer symbol such as __cxa_thread_atexit_impl counts as
    // well.
    if (Has(symbols.output, " __cxa_thread_atexit")) registering.push_back(name);
  }
  // Proves the walk reached real programs; with none found, the empty list below would mean
  // nothing.
  EXPECT_NE(std::find(programs.begin(), programs.end(), "Setup.exe"), programs.end());
  EXPECT_EQ(registering, std::vector<std::string>{});
}
