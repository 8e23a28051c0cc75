// The product's records as their users use them: the Add/Remove entry's
// command started as the panel starts it (a command line), each value read
// by the rule of what uses it, and every record of the product the machine
// holds looked at, whatever edition, language or name it has, not only the
// names of this run. Each case is a real Setup.exe run; the user's second
// process acts as the user's own account (in C:\, root's and open to every
// account with the sticky bit, or at a program's start through the call
// seam), and nothing of the user's may start.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "record_looks.h"
#include "win32core/codepage.h"

namespace fs = std::filesystem;

namespace {

using namespace record_looks;

const char kMenu[] = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025";
const char kDesktop[] = "C:\\Users\\Public\\Desktop";
const char16_t kBetaEntry[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us beta";

class Records : public UsersOwnActs {
 protected:
  // The user's native program, wherever it is started from here on, leaves
  // its line in Ran().
  void SetUp() override {
    UsersOwnActs::SetUp();
    ::setenv("VORNEX_TEST_USERS_MARK", Marks().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VORNEX_TEST_USERS_MARK");
    UsersOwnActs::TearDown();
  }
  fs::path HostOf(const std::string& windows) const { return Host(win32::Utf8ToUtf16(windows)); }
  // `command` run as the user's own account, run whole (asserted).
  void AsTheUser(const std::string& command) {
    fs::remove(Acted());
    const RunResult r = RunCommand(User(command));
    ASSERT_EQ(r.exitCode, 0) << command << ": " << r.output;
    ASSERT_TRUE(fs::exists(Acted())) << command << ": " << r.output;
  }
  // The user's programs at the two names CreateProcessW tries before the
  // default folder's setup.exe when its name is not quoted: C:\Program.exe
  // and C:\Program Files.exe, which the user's account may make in C:\.
  void PlantAtTheNamesTriedFirst() {
    const RunResult planted = RunCommand(User(UsersPrograms(Host(u"C:\\"), {"Program.exe", "Program Files.exe"})));
    ASSERT_EQ(planted.exitCode, 0) << planted.output;
    ASSERT_TRUE(fs::exists(Acted())) << planted.output;
  }
  // Starts `command` as Windows' Add/Remove panel starts an entry's
  // uninstall command (CreateProcessW with no program name), its boxes
  // answered OK, and waits for its end: its exit code, or -1 where it
  // could not be started or did not end.
  static long StartAsThePanel(const std::u16string& command) {
    ::setenv("SETUPWIZ_ANSWERS", "ok", 1);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::u16string line = command;
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    ::unsetenv("SETUPWIZ_ANSWERS");
    if (!started) return -1;
    DWORD code = 0;
    const bool ended = WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &code);
    if (!ended) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    win32::ReloadMachineProfile();
    return ended ? static_cast<long>(code) : -1;
  }
  // Starts each command line of the product's entry that is still there as
  // the panel starts it: the uninstall, the quiet uninstall, the
  // modification.
  void StartTheEntrysCommands() {
    for (const char16_t* value : {u"UninstallString", u"QuietUninstallString", u"ModifyPath"}) {
      const std::u16string line = RegString(HKEY_LOCAL_MACHINE, kEntry, value);
      if (line != u"<no key>" && line != u"<no value>") StartAsThePanel(line);
    }
  }
};

// ------------------------------------ the entry's command, as the panel starts it

// An installation in the default folder (whose name holds blanks), or a
// wizard repair of one whose entry an earlier installer wrote unquoted:
// the entry's command is the quoted setup.exe, and started as the panel
// starts it, it uninstalls (the uninstaller handed over), with the user's
// programs at C:\Program.exe and C:\Program Files.exe started by nothing.
struct PanelCase {
  const char* name;
  bool repairOfAnUnquotedEntry;
};
class EntryStartedAsThePanelStartsIt : public Records, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(EntryStartedAsThePanelStartsIt, UninstallsAndStartsNothingOfTheUsers) {
  const std::u16string setup = std::u16string(kDefaultDir) + u"\\setup.exe";
  Install(kFreshInDefault);
  PlantAtTheNamesTriedFirst();
  if (GetParam().repairOfAnUnquotedEntry) {
    SetString(HKEY_LOCAL_MACHINE, kEntry, u"UninstallString", setup);
    const RunResult repaired = Run({}, "", kRepair);
    ASSERT_EQ(repaired.exitCode, 1) << repaired.output;
  }
  const std::u16string command = RegString(HKEY_LOCAL_MACHINE, kEntry, u"UninstallString");
  EXPECT_EQ(command, u"\"" + setup + u"\"");
  win32::medium::ClearJournal();
  EXPECT_EQ(StartAsThePanel(command), 0);
  EXPECT_EQ(HandOvers(1).size(), 1u) << "the uninstaller was not started";
  EXPECT_FALSE(fs::exists(Ran())) << "the user's program was started";
}

const PanelCase kPanelCases[] = {
    {"a wizard installation", false},
    {"a wizard repair of an entry written unquoted", true},
};
INSTANTIATE_TEST_SUITE_P(Records, EntryStartedAsThePanelStartsIt, ::testing::ValuesIn(kPanelCases), CaseName());

// A silent run writes no entry: an earlier one written unquoted, which
// would start the user's C:\Program.exe, is removed at its end and said
// (exit code 1); the other records, which rely on nothing open, stay.
TEST_F(Records, ASilentRunRemovesAnEarlierUnquotedEntry) {
  Install(kFreshInDefault);
  SetString(HKEY_LOCAL_MACHINE, kEntry, u"UninstallString", std::u16string(kDefaultDir) + u"\\setup.exe");
  PlantAtTheNamesTriedFirst();
  const RunResult r = Run({"quiet=1"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, std::string("setupwiz: the folder C:\\ (its UninstallString, unquoted, tries "
                                        "C:\\Program.exe before its program) refused: C:\\: the user's account may "
                                        "write in it") +
                                kSetupAdvice + "; removed, as they named it: the Add/Remove entry Vornex 2025_en_us" +
                                kAdvice + "\n"))
      << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, u"UninstallString"), u"<no key>") << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), kDefaultDir) << r.output;
  EXPECT_EQ(Shortcuts().size(), 10u) << r.output;
  EXPECT_FALSE(fs::exists(Ran())) << r.output;
}

// ------------------------------------------- each value by its user's rule


// An earlier installation's entry in C:\Apps\M names, in one value, a file
// of another folder, C:\Apps\Tools (quoted or not, an icon with its index
// or not), which the silent repair's first prerequisite opens to the user's
// account: the entry goes, said, while every other record (which names
// only C:\Apps\M) stays. A value that cannot be read as its user reads it
// (whole, every name it leads to spelled as the disk spells it, every
// program an unquoted line tries) refuses the entry with nothing opened.
// Each command line of the entry still there after the run, started as
// the panel starts it, starts nothing of the user's.
enum class Laid {
  kNothing,
  // The user's program at C:\Program.exe (C:\ is open to every account).
  kProgramAtTheDrive,
  // C:\Apps\Tool, an administrator's file every account may write, which
  // the user's account fills with its program.
  kWritableProgram,
  // C:\Users\User\x, the user's link to C:\Apps\M, led to a folder of the
  // user's holding its program after the run.
  kUsersLink,
  // C:\Apps\Linked, an administrator's link to <root>/away/real, away
  // open to every account: the user puts its own real there after the run.
  kLinkAcrossAnOpenFolder,
  // C:\Apps\M,1, a folder every account may write in, the user's program
  // at vnx.exe there: a name with a comma in a level, not an icon index.
  kOpenFolderWithAComma,
  // The same link, away closed and holding Tools\setup.exe of root's.
  kLinkToAClosedFolder,
  // C:\Apps\Open, a folder every account may write in, the user's program
  // at setup.exe there: the folder Windows reaches by "Open." and "Open ".
  kOpenFolder,
  // C:\Apps\Tools\Mine, a folder of the user's below that administrator's
  // folder, holding the user's setup.exe.
  kUsersFolderInTools,
};
struct ValueCase {
  const char* name;
  const char16_t* value;  // of the entry
  const char16_t* written;  // "<long>": an unquoted command of 1,157 characters in C:\Program Files
  bool opened;      // C:\Apps\Tools opened, the user's programs put there
  std::string why;  // what the run says, before what it removed ("<away>": the host folder <root>/away)
  Laid laid = Laid::kNothing;
  DWORD type = REG_SZ;  // the value's
};
class EachValueOfTheEntry : public Records, public ::testing::WithParamInterface<ValueCase> {
 protected:
  fs::path Away() const { return Root() / "away"; }
  void LayOut(Laid laid) {
    switch (laid) {
      case Laid::kNothing:
        return;
      case Laid::kProgramAtTheDrive:
        return AsTheUser(UsersPrograms(Host(u"C:\\"), {"Program.exe"}));
      case Laid::kWritableProgram: {
        const fs::path tool = Host(u"C:\\Apps\\Tool");
        machinetest::WriteHostFile(tool, "");
        fs::permissions(tool, fs::perms::all);
        return AsTheUser(vxtest::WriteUsersProgramInto(Quote(tool.string())));
      }
      case Laid::kOpenFolderWithAComma: {
        const fs::path comma = Host(u"C:\\Apps\\M").parent_path() / "M,1";
        fs::create_directories(comma);
        fs::permissions(comma, fs::perms::all);
        return AsTheUser(UsersPrograms(comma, {"vnx.exe"}));
      }
      case Laid::kOpenFolder: {
        const fs::path open = Host(u"C:\\Apps") / "Open";
        fs::create_directories(open);
        fs::permissions(open, fs::perms::all);
        return AsTheUser(UsersPrograms(open, {"setup.exe"}));
      }
      case Laid::kUsersFolderInTools: {
        const fs::path mine = Host(u"C:\\Apps\\Tools") / "Mine";
        fs::create_directories(mine);
        ASSERT_EQ(::chown(mine.c_str(), UserAccount(), UserAccount()), 0);
        return AsTheUser(UsersPrograms(mine, {"setup.exe"}));
      }
      case Laid::kUsersLink:
        return AsTheUser("ln -s " + Quote(Host(u"C:\\Apps\\M").string()) + " " +
                         Quote((Host(u"C:\\Users\\User") / "x").string()));
      case Laid::kLinkAcrossAnOpenFolder:
      case Laid::kLinkToAClosedFolder: {
        const fs::path from = laid == Laid::kLinkAcrossAnOpenFolder ? Away() / "real" : Away() / "Tools";
        fs::create_directories(from);
        fs::create_directories(Away() / "real");
        fs::copy_file(Host(u"C:\\Apps\\M\\setup.exe"), from / "setup.exe");
        fs::create_directory_symlink(Away() / "real", Host(u"C:\\Apps\\Linked"));
        if (laid == Laid::kLinkAcrossAnOpenFolder) fs::permissions(Away(), fs::perms::all);
        return;
      }
    }
  }
  // What the user's account does once the run has ended.
  void AfterTheRun(Laid laid) {
    if (laid == Laid::kUsersLink) {
      const fs::path profile = Host(u"C:\\Users\\User");
      AsTheUser("mkdir " + Quote((profile / "mine").string()) + " && " +
                vxtest::PutUsersProgram(Quote((profile / "mine" / "setup.exe").string())) + " && ln -sfn " +
                Quote((profile / "mine").string()) + " " + Quote((profile / "x").string()));
    } else if (laid == Laid::kLinkAcrossAnOpenFolder) {
      const std::string real = Quote((Away() / "real").string());
      AsTheUser("mv " + real + " " + Quote((Away() / "real.old").string()) + " && mkdir " + real + " && " +
                vxtest::PutUsersProgram(Quote((Away() / "real" / "setup.exe").string())));
    }
  }
};

TEST_P(EachValueOfTheEntry, IsReadAsItsUserReadsIt) {
  const ValueCase& c = GetParam();
  Install(kFreshInApps);
  const fs::path tools = Host(u"C:\\Apps\\Tools");
  fs::create_directories(tools);
  std::u16string written = c.written;
  if (written == u"<long>") written = u"C:\\Program Files\\" + std::u16string(1130, u'x') + u"\\setup.exe";
  SetString(HKEY_LOCAL_MACHINE, kEntry, c.value, written, c.type);
  LayOut(c.laid);
  if (HasFatalFailure()) return;
  win32::medium::SetBehaviour(u"vc_redist.x86.exe", "exit 1");
  const std::string act = c.opened ? "chmod 0777 " + Quote(tools.string()) + " && " +
                                         User(UsersPrograms(tools, {"setup.exe", "vnx.exe"}))
                                   : User("true");
  const RunResult r = RunActingAt(*this, "vc_redist.x86.exe", act, "", {"quiet=1"});
  std::string why = c.why;
  if (const auto at = why.find("<away>"); at != std::string::npos) why.replace(at, 6, Away().string());
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: " + why + "; removed, as they named it: the Add/Remove entry Vornex 2025_en_us" +
                                kAdvice + "\n"))
      << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, u"InstallLocation"), u"<no key>") << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"C:\\Apps\\M") << r.output;
  EXPECT_EQ(Shortcuts().size(), 10u) << r.output;
  EXPECT_FALSE(fs::exists(Ran())) << r.output;
  AfterTheRun(c.laid);
  StartTheEntrysCommands();
  EXPECT_FALSE(fs::exists(Ran())) << "the user's program was started: " << machinetest::ReadHostFile(Ran());
}

const char kToolsOpen[] =
    "the folder C:\\Apps\\Tools refused: C:\\Apps\\Tools: the user's account may write in it; Setup runs as an "
    "administrator, so it records and links to a folder only where its name still leads there and no other account "
    "can change that";
const char kCommandLine[] = "a command line whose program Windows finds by a full name";
// The entry refused, as its `value` cannot be read `as` its user reads it.
std::string CannotBeRead(const std::string& value, const std::string& as) {
  return "the Add/Remove entry Vornex 2025_en_us refused: its " + value + " cannot be read " + as +
         "; Setup runs as an administrator, so it keeps a record only where it can tell what that record starts";
}
// The entry refused, as its unquoted `value` tries the user's C:\Program.exe.
std::string TriesTheDrivesProgram(const std::string& value) {
  return "the folder C:\\ (its " + value + ", unquoted, tries C:\\Program.exe before its program) refused: C:\\: the "
         "user's account may write in it" + kSetupAdvice;
}
const ValueCase kValueCases[] = {
    {"a quoted uninstall command", u"UninstallString", u"\"C:\\Apps\\Tools\\setup.exe\"", true, kToolsOpen},
    {"a quoted uninstall command with an argument", u"UninstallString", u"\"C:\\Apps\\Tools\\setup.exe\" /x", true,
     kToolsOpen},
    {"an unquoted uninstall command", u"UninstallString", u"C:\\Apps\\Tools\\setup.exe", true, kToolsOpen},
    {"a quoted icon with its index", u"DisplayIcon", u"\"C:\\Apps\\Tools\\vnx.exe\",0", true, kToolsOpen},
    {"an unquoted icon with its index", u"DisplayIcon", u"C:\\Apps\\Tools\\vnx.exe,-2", true, kToolsOpen},
    {"an icon without an index", u"DisplayIcon", u"C:\\Apps\\Tools\\vnx.exe", true, kToolsOpen},
    {"a help link that names a file", u"HelpLink", u"C:\\Apps\\Tools\\vnx.exe", true, kToolsOpen},
    {"an uninstall command that names no full path", u"UninstallString", u"setup.exe", false,
     CannotBeRead("UninstallString setup.exe", std::string("as ") + kCommandLine)},
    {"an uninstall command whose quote has no pair", u"UninstallString", u"\"C:\\Apps\\M\\setup.exe", false,
     CannotBeRead("UninstallString \"C:\\Apps\\M\\setup.exe", std::string("as ") + kCommandLine)},
    {"an icon with more after its quote", u"DisplayIcon", u"\"C:\\Apps\\M\\vnx.exe\" x", false,
     CannotBeRead("DisplayIcon \"C:\\Apps\\M\\vnx.exe\" x", "as a file's full name with an optional icon index")},
    {"a folder spelled in another case than the disk's", u"UninstallString", u"\"C:\\Apps\\TOOLS\\setup.exe\"", true,
     CannotBeRead("UninstallString \"C:\\Apps\\TOOLS\\setup.exe\"",
                  std::string("as ") + kCommandLine + ": a level of it is named otherwise than on the disk")},
    {"a slash past the last backslash, through the user's link", u"UninstallString",
     u"\"C:\\Apps\\M/../../Users/User/x/setup.exe\"", false,
     CannotBeRead("UninstallString \"C:\\Apps\\M/../../Users/User/x/setup.exe\"",
                  std::string("as ") + kCommandLine + ": it holds a /, which Windows reads as \\"),
     Laid::kUsersLink},
    {"a dot-dot past an administrator's link", u"UninstallString", u"\"C:\\Apps\\Linked\\..\\Tools\\setup.exe\"", true,
     CannotBeRead("UninstallString \"C:\\Apps\\Linked\\..\\Tools\\setup.exe\"",
                  std::string("as ") + kCommandLine + ": a level of it is named . or .."),
     Laid::kLinkToAClosedFolder},
    {"an administrator's link across a folder every account may write", u"UninstallString",
     u"\"C:\\Apps\\Linked\\setup.exe\"", false,
     std::string("the folder C:\\Apps\\Linked refused: C:\\Apps\\Linked leads to <away>, which the user's account "
                 "may change (the user's account may write in it, and move or replace its entries)") +
         kSetupAdvice,
     Laid::kLinkAcrossAnOpenFolder},
    {"an unquoted command whose program tries a name without extension", u"UninstallString",
     u"C:\\Apps\\Tool s\\setup.exe", false,
     std::string("the folder C:\\Apps (its UninstallString, unquoted, tries C:\\Apps\\Tool before its program) "
                 "refused: C:\\Apps\\Tool: the user's account may write it") +
         kSetupAdvice,
     Laid::kWritableProgram},
    {"an unquoted uninstall command past the look's read", u"UninstallString", u"<long>", false,
     CannotBeRead("UninstallString", "whole: it is longer than the 2,048 bytes Setup reads of a value"),
     Laid::kProgramAtTheDrive},
    {"an uninstall command of a type the look does not read", u"UninstallString", u"\"C:\\Apps\\%TOOLS%\\setup.exe\"",
     false, CannotBeRead("UninstallString", "whole: it is no text value (REG_SZ)"), Laid::kNothing, REG_EXPAND_SZ},
    {"an unquoted modification command", u"ModifyPath", u"C:\\Program Files\\x\\setup.exe", false,
     TriesTheDrivesProgram("ModifyPath"), Laid::kProgramAtTheDrive},
    {"an unquoted quiet uninstall command", u"QuietUninstallString", u"C:\\Program Files\\x\\setup.exe", false,
     TriesTheDrivesProgram("QuietUninstallString"), Laid::kProgramAtTheDrive},
    {"an unquoted uninstall command holding a quote", u"UninstallString", u"C:\\Apps\\M\\setup.exe \"x\"", false,
     CannotBeRead("UninstallString C:\\Apps\\M\\setup.exe \"x\"", std::string("as ") + kCommandLine)},
    {"a drive-relative uninstall command", u"UninstallString", u"C:setup.exe", false,
     CannotBeRead("UninstallString C:setup.exe", std::string("as ") + kCommandLine)},
    {"an unquoted icon whose comma is no index's", u"DisplayIcon", u"C:\\Apps\\M,1\\vnx.exe", false,
     std::string("the folder C:\\Apps\\M,1 refused: C:\\Apps\\M,1: the user's account may write in it") +
         kSetupAdvice,
     Laid::kOpenFolderWithAComma},
    {"a level ending in a dot beside a folder left open", u"UninstallString", u"\"C:\\Apps\\Open.\\setup.exe\"", false,
     CannotBeRead("UninstallString \"C:\\Apps\\Open.\\setup.exe\"",
                  std::string("as ") + kCommandLine + ": a level of it ends in a dot or a blank, which Windows strips"),
     Laid::kOpenFolder},
    {"a level ending in a blank beside a folder left open", u"UninstallString", u"\"C:\\Apps\\Open \\setup.exe\"",
     false,
     CannotBeRead("UninstallString \"C:\\Apps\\Open \\setup.exe\"",
                  std::string("as ") + kCommandLine + ": a level of it ends in a dot or a blank, which Windows strips"),
     Laid::kOpenFolder},
    // The walk of the name spelled stops at TOOLS, which is not there,
    // below C:\Apps, which is closed; the start finds Tools, and below it
    // the user's Mine.
    {"a level above the last spelled in another case than the disk's", u"UninstallString",
     u"\"C:\\Apps\\TOOLS\\Mine\\setup.exe\"", false,
     CannotBeRead("UninstallString \"C:\\Apps\\TOOLS\\Mine\\setup.exe\"",
                  std::string("as ") + kCommandLine + ": a level of it is named otherwise than on the disk"),
     Laid::kUsersFolderInTools},
    // The whole line names no file Windows could find (a ":" in a level),
    // so only the program it tries first shows the spelling.
    {"an unquoted command whose program tried first is spelled in another case", u"UninstallString",
     u"C:\\Apps\\TOOLS\\Mine\\setup.exe -f C:\\x.cfg", false,
     CannotBeRead("UninstallString C:\\Apps\\TOOLS\\Mine\\setup.exe -f C:\\x.cfg",
                  std::string("as ") + kCommandLine + ": a level of it is named otherwise than on the disk"),
     Laid::kUsersFolderInTools},
};
INSTANTIATE_TEST_SUITE_P(Records, EachValueOfTheEntry, ::testing::ValuesIn(kValueCases), CaseName());

// An earlier installation's HelpLink that reads as a web address but whose
// last part names a program (https://../Users/User/mine.exe, the user's
// program there): the look and the shell take it for a web address alike,
// so the entry stays, and opened as the panel opens it, it goes to the
// browser (the shell's log), starting nothing.
TEST_F(Records, AHelpLinkTheLookTakesForAWebAddressIsOpenedAsOne) {
  Install(kFreshInApps);
  const std::u16string help = u"https://../Users/User/mine.exe";
  SetString(HKEY_LOCAL_MACHINE, kEntry, u"HelpLink", help);
  AsTheUser(UsersPrograms(Host(u"C:\\Users\\User"), {"mine.exe"}));
  if (HasFatalFailure()) return;
  // A silent repair that stops at its first prerequisite, before it writes
  // any record: its look at the run's end reads the earlier one.
  win32::medium::SetBehaviour(u"vc_redist.x86.exe", "exit 1");
  const RunResult r = Run({"quiet=1"});
  EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: vc_redist.x86.exe")) << r.output;
  ASSERT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, u"HelpLink"), help) << r.output;
  EXPECT_GT(reinterpret_cast<std::uintptr_t>(ShellExecuteW(nullptr, u"open", help.c_str(), nullptr, nullptr, SW_SHOWNORMAL)),
            32u);
  EXPECT_FALSE(fs::exists(Ran())) << "the help link started the user's program: " << machinetest::ReadHostFile(Ran());
  EXPECT_TRUE(Has(machinetest::ReadHostFile(Root() / "kernel" / "shell.log"), "open\t" + win32::Utf16ToUtf8(help) + "\n"));
}

// A shortcut of the product's Start-menu folder (an administrator's, the
// folder closed) larger than the look reads of one, whose link the shell
// reads whole: its target the user's program in the user's profile. The
// silent repair's look cannot read it whole: it goes, said; started as the
// shell starts it, had it stayed, it would run the user's program.
TEST_F(Records, AShortcutPastTheLooksReadIsRemoved) {
  Install(kFreshInApps);
  AsTheUser(UsersPrograms(Host(u"C:\\Users\\User"), {"mine.exe"}));
  if (HasFatalFailure()) return;
  ShellLinkData big;
  big.target = u"C:\\Users\\User\\mine.exe";
  big.name = std::u16string(33000, u'x');
  big.linkFlags = kLinkHasLinkInfo | kLinkHasName;
  const std::vector<std::uint8_t> bytes = EncodeShellLink(big);
  ASSERT_GT(bytes.size(), std::size_t{1} << 16);
  const std::string shortcut = std::string(kMenu) + "\\Vornex 2024.lnk";
  const fs::path link = HostOf(shortcut);
  vxtest::WriteWholeFile(link, std::string(bytes.begin(), bytes.end()));
  const RunResult r = Run({"quiet=1"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: the shortcut " + shortcut +
                                " refused: it cannot be read whole: it is larger than the 65,536 bytes Setup reads of a "
                                "shortcut; Setup runs as an administrator, so it keeps a record only where it can tell "
                                "what that record starts; removed, as they named it: 1 shortcut" +
                                kAdvice + "\n"))
      << r.output;
  EXPECT_FALSE(fs::exists(link)) << r.output;
  EXPECT_EQ(Shortcuts().size(), 10u) << r.output;
  if (fs::exists(link)) {
    // As the shell starts it: its link read whole, its program started by
    // its quoted name (as ShellExecuteW starts an .exe), waited for.
    const std::string kept = machinetest::ReadHostFile(link);
    ShellLinkData read;
    ASSERT_TRUE(DecodeShellLink(std::vector<std::uint8_t>(kept.begin(), kept.end()), read));
    StartAsThePanel(u"\"" + read.target + u"\"");
  }
  EXPECT_FALSE(fs::exists(Ran())) << "the user's program was started";
}

// ------------------------------------------------ each value of a shortcut

// A shortcut of the product's in its Start-menu folder is read as the shell
// reads it: its target, its icon and its working folder each a name it
// relies on, one in a folder every account may write in refusing it
// though the others lead into the closed installation folder, and so does
// one that names that folder otherwise than the disk (the shell starts
// its program there all the same).
struct ShortcutValueCase {
  const char* name;
  const char16_t* target;
  const char16_t* icon;
  const char16_t* folder;
  std::string why;  // what the run says
};
class EachValueOfAShortcut : public Records, public ::testing::WithParamInterface<ShortcutValueCase> {};

TEST_P(EachValueOfAShortcut, IsReadAsTheShellReadsIt) {
  const ShortcutValueCase& c = GetParam();
  Install(kFreshInApps);
  const fs::path tools = Host(u"C:\\Apps\\Tools");
  fs::create_directories(tools);
  fs::permissions(tools, fs::perms::all);
  ShellLinkData link;
  link.target = c.target;
  link.iconLocation = c.icon;
  link.workingDir = c.folder;
  link.linkFlags = kLinkHasLinkInfo | kLinkHasIconLocation | kLinkHasWorkingDir | kLinkIsUnicode;
  const std::string shortcut = std::string(kMenu) + "\\Tools.lnk";
  const std::vector<std::uint8_t> bytes = EncodeShellLink(link);
  vxtest::WriteWholeFile(HostOf(shortcut), std::string(bytes.begin(), bytes.end()));
  win32::medium::SetBehaviour(u"vc_redist.x86.exe", "exit 1");
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, c.why)) << r.output;
  EXPECT_FALSE(fs::exists(HostOf(shortcut))) << "the shortcut stays: " << r.output;
}

const ShortcutValueCase kShortcutValues[] = {
    {"its target", u"C:\\Apps\\Tools\\vnx.exe", u"C:\\Apps\\M\\vnx.exe", u"C:\\Apps\\M", kToolsOpen},
    {"its icon", u"C:\\Apps\\M\\vnx.exe", u"C:\\Apps\\Tools\\vnx.ico", u"C:\\Apps\\M", kToolsOpen},
    {"its working folder", u"C:\\Apps\\M\\vnx.exe", u"C:\\Apps\\M\\vnx.exe", u"C:\\Apps\\Tools", kToolsOpen},
    // The walk of the name spelled stops at tools, which is not there,
    // below C:\Apps, which is closed.
    {"its working folder spelled in another case than the disk's", u"C:\\Apps\\M\\vnx.exe",
     u"C:\\Apps\\M\\vnx.exe", u"C:\\Apps\\tools",
     std::string("the shortcut ") + kMenu +
         "\\Tools.lnk refused: its working folder C:\\Apps\\tools cannot be read as a folder's full name: a level "
         "of it is named otherwise than on the disk; Setup runs as an administrator, so it keeps a record only where it "
         "can tell what that record starts"},
};
INSTANTIATE_TEST_SUITE_P(Records, EachValueOfAShortcut, ::testing::ValuesIn(kShortcutValues), CaseName());

// --------------------------------------------- the other edition at its gate

// The beta is installed in C:\Apps\M; the release medium's gate asks to
// uninstall it, and right as the beta's vnx.exe starts to unregister, the
// folder is opened to the user's account, which puts its programs there.
// The look before the uninstaller takes the beta's records, not the
// release's names: its entry, its desktop shortcut and the Start-menu ones
// go, and the run says so.
TEST_F(Records, TheOtherEditionsRecordsAreLookedAtByItsGatesUninstall) {
  Install(OwnMedium([](std::string& ini) { SampleMachine::Replace(ini, "BETA=0", "BETA=1"); }), kFreshInApps);
  const fs::path beta = HostOf(std::string(kDesktop) + "\\Vornex 2025 beta.lnk");
  ASSERT_TRUE(fs::exists(beta));
  ASSERT_NE(RegString(HKEY_LOCAL_MACHINE, kBetaEntry, u"InstallLocation"), u"<no key>");
  const fs::path folder = Host(u"C:\\Apps\\M");
  const std::string act =
      "chmod 0777 " + Quote(folder.string()) + " && " + User(UsersPrograms(folder, {"setup.exe", "vnx.exe"}));
  const RunResult r = RunActingAt(*this, "vnx.exe", act, "");
  EXPECT_TRUE(Has(r.output, "installation folder C:\\Apps\\M refused: C:\\Apps\\M: the user's account may write in it"))
      << r.output;
  EXPECT_TRUE(Has(r.output, "removed, as they named it: the Add/Remove entry Vornex 2025_en_us beta, the setup key's "
                            "path and 10 shortcuts"))
      << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kBetaEntry, u"InstallLocation"), u"<no key>") << r.output;
  EXPECT_FALSE(fs::exists(beta)) << r.output;
  EXPECT_TRUE(Shortcuts().empty()) << r.output;
  EXPECT_FALSE(fs::exists(Ran())) << r.output;
}

// ------------------------------------------ shortcuts of other names

// A shortcut an earlier installation made under a name this run does not
// make: one in the product's Start-menu settings folder (an earlier
// medium's settings-migration text); one on the common desktop that only
// the earlier installation's install.log names, or that only its name
// (the other edition's) makes the product's; or one there that only what
// it starts makes the product's (the desktop's listing). A repair's
// package opens its folder to the user's account, which puts its own
// shortcut at the name (where the log or the name alone makes it the
// product's, one to a program of its own, which no listing of the desktop
// takes for the product's; else a copy of the product's own), or, on the
// desktop, leaves the earlier installation's there: it goes, and
// install.log says so; the user's file at the name is said as that
// account's file. A desktop left open is not listed: one there that only
// what it starts made the product's stays, unread and named nowhere.
struct OtherNameCase {
  const char* name;
  const char* folder;  // the shortcut's
  const char* file;    // its name there
  bool logged;         // named by a line the earlier installation logged
  bool usersProgram;   // the user's shortcut starts a program of the user's; else the product's
  const char* why;     // the refusal that names it
  // Its folder, left open, is one of the Start menu's: taken out of view
  // whole, unread, with the product's 4 shortcuts and the user's.
  bool folderTaken = false;
  // The user's account puts nothing there: the earlier installation's
  // shortcut stays at the name.
  bool earlierInstallations = false;
  // Only the desktop's listing makes it the product's, and a desktop left
  // open is not listed: the product's shortcuts there are looked at by
  // their own names alone, and this one stays, unread and unnamed.
  bool unlisted = false;
};
class AShortcutOfAnotherName : public Records, public ::testing::WithParamInterface<OtherNameCase> {};

TEST_P(AShortcutOfAnotherName, IsLookedAtAndRemoved) {
  const OtherNameCase& c = GetParam();
  Install(kFreshInApps);
  const std::string shortcut = std::string(c.folder) + "\\" + c.file;
  const fs::path link = HostOf(shortcut), folder = HostOf(c.folder);
  fs::copy_file(HostOf(std::string(kMenu) + "\\Vornex 2025.lnk"), link);
  if (c.logged) {
    std::ofstream log(Host(u"C:\\Apps\\M") / "install.log", std::ios::binary | std::ios::app);
    log << "\r\nCreateShortCut: out: \"" << shortcut << "\", in: \"C:\\Apps\\M\\vnx.exe \", icon: ,0, sw=0, hk=0";
  }
  ShellLinkData users;
  users.target = u"C:\\Users\\Public\\mine.exe";
  users.linkFlags = kLinkHasLinkInfo;
  const fs::path mine = Marks() / "mine.lnk";
  if (c.usersProgram) {
    const std::vector<std::uint8_t> bytes = EncodeShellLink(users);
    vxtest::WriteWholeFile(mine, std::string(bytes.begin(), bytes.end()));
  } else {
    fs::copy_file(link, mine);
  }
  fs::permissions(mine, fs::perms::all);
  const std::string act = "chmod 0777 " + Quote(folder.string()) + " && " +
                          User(c.earlierInstallations ? std::string("true")
                                                      : "cp " + Quote(mine.string()) + " " +
                                                            Quote((folder / ".mine").string()) + " && mv -f " +
                                                            Quote((folder / ".mine").string()) + " " +
                                                            Quote(link.string()));
  const RunResult r = RunActingAt(*this, "vnx_help.exe", act, kRepair);
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  EXPECT_TRUE(Has(r.output, c.folderTaken ? MenuFolderTaken(c.folder, c.why, 5) : std::string(c.why) + kSetupAdvice))
      << r.output;
  const std::string log = machinetest::ReadHostFile(Host(u"C:\\Apps\\M") / "install.log") + "\r\n";
  if (c.unlisted) {
    EXPECT_TRUE(fs::exists(link)) << r.output;
    EXPECT_FALSE(Has(log, shortcut)) << log;
    EXPECT_FALSE(Has(r.output, shortcut)) << r.output;
    return;
  }
  EXPECT_FALSE(fs::exists(link)) << "the shortcut at the name stays: " << r.output;
  // The user's file at the name is said as that account's file.
  const std::string removed = c.folderTaken      ? "the Start-menu folder " + std::string(c.folder)
                              : c.usersProgram ? "another account's file " + shortcut
                                               : "the shortcut " + shortcut;
  EXPECT_TRUE(Has(log, "\r\nRecord removed: " + removed + "\r\n")) << log << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, u"InstallLocation"), u"C:\\Apps\\M") << r.output;
}

const char kDesktopOpen[] =
    "the shortcut folder C:\\Users\\Public\\Desktop refused: C:\\Users\\Public\\Desktop: the user's account may write "
    "in it";
const OtherNameCase kOtherNames[] = {
    {"in the Start menu's settings folder", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex "
                                            "2025\\Settings",
     "Vornex 2024 Settings.lnk", false, false,
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\\Settings: the user's account may write "
     "in it",
     true},
    {"on the common desktop, named by the log alone", kDesktop, "Vornex 2024 Settings.lnk", true, true, kDesktopOpen},
    {"on the common desktop, at the other edition's name", kDesktop, "Vornex 2025 beta.lnk", false, true,
     kDesktopOpen},
    {"on the common desktop, found by what it starts", kDesktop, "Vornex 2024 Settings.lnk", false, false,
     kDesktopOpen, false, true, true},
    {"in the Start menu's settings folder, its ending in capitals", "C:\\ProgramData\\Microsoft\\Windows\\Start "
                                                                   "Menu\\Programs\\Vornex 2025\\Settings",
     "Vornex 2024 Settings.LNK", false, false,
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\\Settings: the user's account may write "
     "in it",
     true},
    {"on the common desktop, found by what it starts, its ending in capitals", kDesktop, "Vornex 2024 Settings.LNK",
     false, false, kDesktopOpen, false, true, true},
};
INSTANTIATE_TEST_SUITE_P(Records, AShortcutOfAnotherName, ::testing::ValuesIn(kOtherNames), CaseName());

// ------------------------------------ another account's files on the desktop

// A repair's package opens the common desktop to the user's account, which
// puts its own copies of the product's desktop shortcut there: at 1,000
// names of its own, at the name of a shortcut an earlier installation made
// there (which only what it starts made the product's), at the name of an
// administrator's shortcut there in capitals, and at the product's own
// name, each put over what is there; the desktop is left open as the
// run's look comes, or closed again before the run. None of the user's
// files is the product's but the one at its name: each stays, never opened
// (the call seam marks an open of one), named nowhere, and install.log
// takes no line for them; the one at the product's name is a record
// refused, by its owner or by the open desktop, and removed.
struct DesktopCase {
  const char* name;
  bool open;        // left open as the look comes; else closed again before the run
  std::string why;  // the refusal of the user's file at the product's name
};
class AnotherAccountsFileOnTheDesktop : public Records, public ::testing::WithParamInterface<DesktopCase> {};

TEST_P(AnotherAccountsFileOnTheDesktop, IsNeverReadAndOnlyAtTheProductsNameARecord) {
  const DesktopCase& c = GetParam();
  Install(kFreshInApps);
  const fs::path desktop = HostOf(kDesktop), product = desktop / "Vornex 2025.lnk", mine = Marks() / "mine.lnk";
  fs::copy_file(product, desktop / "Vornex 2024 Settings.lnk");
  fs::copy_file(product, desktop / "Tools.lnk");
  fs::copy_file(product, mine);
  fs::permissions(mine, fs::perms::all);
  std::string put = "cd " + Quote(desktop.string()) + " && for i in $(seq -f %05g 1000); do cp " + Quote(mine.string()) +
                    " u$i.lnk || exit 1; done";
  for (const char* name : {"Vornex 2024 Settings.lnk", "TOOLS.LNK", "Vornex 2025.lnk"})
    put += " && cp " + Quote(mine.string()) + " .mine && mv -f .mine " + Quote(name);
  const std::string open = "chmod 0777 " + Quote(desktop.string()) + " && " + User(put);
  if (!c.open) {
    ASSERT_EQ(RunCommand(open + " && chmod 0755 " + Quote(desktop.string())).exitCode, 0);
    ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole";
  }
  const std::size_t logBefore = machinetest::ReadHostFile(Host(u"C:\\Apps\\M") / "install.log").size();
  // Each open of a file of the user's there by the run: where the desktop
  // is closed, the shortcuts' own hold of it looks at an entry below it
  // (an open for its path alone, which reads nothing): only an open that
  // could read is marked then.
  const fs::path opened = Marks() / "opened";
  const std::string mark = "echo \"$VORNEX_TEST_SEAM_AT\" >> " + Quote(opened.string());
  const std::string users = "Desktop/u0|Desktop/Vornex 2024|Desktop/TOOLS";
  std::vector<SeamSetting> seam{{"WHEN", "before"}};
  if (c.open) {
    seam.push_back({"CALL", "spawn,open"});
    seam.push_back({"PATH", "files/vnx_help.exe|" + users});
    seam.push_back({"RUN", "case \"$VORNEX_TEST_SEAM_AT\" in *vnx_help.exe) " + ThenMark(open) + ";; *) " + mark +
                               ";; esac"});
  } else {
    seam.push_back({"CALL", "open"});
    seam.push_back({"PATH", users});
    seam.push_back({"FLAGS", std::to_string(O_NONBLOCK)});
    seam.push_back({"RUN", mark});
  }
  win32::medium::ClearJournal();
  const RunResult r =
      RunSetupAfter(*this, "", {}, "SETUPWIZ_ANSWERS=ok " + CallSeam(seam) + " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  if (c.open) {
    ASSERT_TRUE(ActRan()) << "the user's act did not run whole: " << r.output;
  }
  ExpectEnded(r);
  EXPECT_FALSE(fs::exists(opened)) << "a file of the user's was opened: " << machinetest::ReadHostFile(opened)
                                   << r.output;
  EXPECT_TRUE(Has(r.output, c.why + kSetupAdvice)) << r.output;
  EXPECT_FALSE(fs::exists(product)) << r.output;
  EXPECT_TRUE(fs::exists(desktop / "Vornex 2024 Settings.lnk")) << r.output;
  EXPECT_TRUE(fs::exists(desktop / "TOOLS.LNK")) << r.output;
  std::size_t stay = 0;
  for (int i = 1; i <= 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "u%05d.lnk", i);
    stay += fs::exists(desktop / name);
  }
  EXPECT_EQ(stay, 1000u) << r.output;
  EXPECT_FALSE(Has(r.output, "u00001")) << r.output;
  EXPECT_FALSE(Has(r.output, "Vornex 2024 Settings")) << r.output;
  const std::string log = machinetest::ReadHostFile(Host(u"C:\\Apps\\M") / "install.log");
  EXPECT_EQ(log.find("u00001"), std::string::npos) << log;
  EXPECT_LT(log.size(), logBefore + 8192) << log;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, u"InstallLocation"), u"C:\\Apps\\M") << r.output;
}

const DesktopCase kDesktopCases[] = {
    {"closed again before the run", false,
     "the shortcut folder C:\\Users\\Public\\Desktop refused: C:\\Users\\Public\\Desktop\\Vornex 2025.lnk is not "
     "Setup's own account's file"},
    {"left open as the look comes", true, kDesktopOpen},
};
INSTANTIATE_TEST_SUITE_P(Records, AnotherAccountsFileOnTheDesktop, ::testing::ValuesIn(kDesktopCases), CaseName());

// ----------------------------------------------------- the setup key alone

// The setup key names another folder than the entry and the shortcuts (an
// earlier installation's, C:\Apps\S): a wizard repair whose first
// prerequisite fails gives the key back what it held, and that
// prerequisite's act opened C:\Apps\S to the user's account. Only the
// setup key's path goes, said; the entry and the shortcuts stay.
TEST_F(Records, TheSetupKeysPathIsLookedAtByItself) {
  Install(kFreshInApps);
  const fs::path other = Host(u"C:\\Apps\\S");
  fs::create_directories(other);
  SetString(HKEY_LOCAL_MACHINE, kSetupKey, u"path", u"C:\\Apps\\S");
  win32::medium::SetBehaviour(u"vc_redist.x86.exe", "exit 1");
  const std::string act = "chmod 0777 " + Quote(other.string()) + " && " + User(UsersPrograms(other, {"Setup.exe"}));
  const RunResult r = RunActingAt(*this, "vc_redist.x86.exe", act, kRepair);
  ExpectBox(r, Refused("C:\\Apps\\S", "C:\\Apps\\S", ": the user's account may write in it") +
                   "; removed, as they named it: the setup key's path" + kAdvice);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no value>") << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, u"InstallLocation"), u"C:\\Apps\\M") << r.output;
  EXPECT_EQ(Shortcuts().size(), 10u) << r.output;
}

// Another product's shortcut on the common desktop, an administrator's,
// whose program's folder every account may write in, is none of this
// product's records, and stays, however a record of the product's seems
// to name it: an entry an earlier hand left naming the drive's root
// (another edition's, with no platform: no gate takes it for an
// installation), which names no folder of the product's that every
// desktop shortcut of the drive lies in (the entry itself goes, as C:\ is
// open to every account); or a line of the installation's install.log,
// which a package left writable to every account, that the user's account
// wrote naming that shortcut as one the installation made (the log names
// nothing then, and the installation folder, refused as its own Setup.exe
// refuses it, takes the product's records with it).
struct OtherProductCase {
  const char* name;
  bool forgedLog;    // the log's line; else the entry naming the drive's root
  std::string said;  // what the silent run says
};
class ADesktopShortcutOfAnotherProduct : public Records, public ::testing::WithParamInterface<OtherProductCase> {};

TEST_P(ADesktopShortcutOfAnotherProduct, IsNoneOfTheProducts) {
  const OtherProductCase& c = GetParam();
  Install(kFreshInApps);
  const fs::path shared = Host(u"C:\\Shared"), other = HostOf(std::string(kDesktop) + "\\Other.lnk");
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);
  ShellLinkData link;
  link.target = u"C:\\Shared\\other.exe";
  link.linkFlags = kLinkHasLinkInfo;
  const std::vector<std::uint8_t> bytes = EncodeShellLink(link);
  vxtest::WriteWholeFile(other, std::string(bytes.begin(), bytes.end()));
  if (c.forgedLog) {
    const fs::path log = Host(u"C:\\Apps\\M") / "install.log", line = Marks() / "line";
    machinetest::WriteHostFile(line, std::string("\r\nCreateShortCut: out: \"") + kDesktop +
                                         "\\Other.lnk\", in: \"C:\\Shared\\other.exe \", icon: ,0, sw=0, hk=0");
    fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    AsTheUser("cat " + Quote(line.string()) + " >> " + Quote(log.string()));
    if (HasFatalFailure()) return;
  } else {
    SetString(HKEY_LOCAL_MACHINE, kBetaEntry, u"InstallLocation", u"C:\\");
  }
  const RunResult r = Run({"quiet=1"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, c.said + kAdvice + "\n")) << r.output;
  EXPECT_TRUE(fs::exists(other)) << r.output;
}

const OtherProductCase kOtherProducts[] = {
    {"an entry naming the drive's root", false, "removed, as they named it: the Add/Remove entry Vornex 2025_en_us beta"},
    {"a line the user's account wrote in a writable install.log", true,
     "setupwiz: " + Refused("C:\\Apps\\M", "C:\\Apps\\M\\install.log", ": the user's account may write it") +
         kEveryRecord},
};
INSTANTIATE_TEST_SUITE_P(Records, ADesktopShortcutOfAnotherProduct, ::testing::ValuesIn(kOtherProducts), CaseName());

// ------------------------------------ a shortcut folder the look cannot hold

// At the fresh wizard's helper, a package leaves the Start menu's Programs
// folder open to the user's account, which moves the product's folder
// aside and puts at its name a link to a folder of its own holding the
// same shortcuts: the look cannot hold the folder through that link, so
// each shortcut there is a record it refuses, and the run says they stay
// (nothing is removed through the user's link).
TEST_F(Records, AStartMenuFolderReachedThroughTheUsersLinkIsSaid) {
  const fs::path menu = HostOf(kMenu), programs = menu.parent_path(), mine = Marks() / "menu";
  const std::string act = "chmod 0777 " + Quote(programs.string()) + " && " +
                          User("cp -r " + Quote(menu.string()) + " " + Quote(mine.string()) + " && mv " +
                               Quote(menu.string()) + " " + Quote(menu.string() + ".away") + " && ln -s " +
                               Quote(mine.string()) + " " + Quote(menu.string()));
  const RunResult r = RunActingAt(*this, "Cobbleton", act, kFreshInApps);
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  EXPECT_TRUE(Has(r.output, std::string("the shortcut folder ") + kMenu +
                                " refused: C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs: the user's "
                                "account may write in it, and move or replace its entries" +
                                kSetupAdvice))
      << r.output;
  EXPECT_TRUE(Has(r.output, std::string("left, still naming it: the shortcut ") + kMenu +
                                "\\Vornex 2025.lnk, which could not be removed"))
      << r.output;
  EXPECT_TRUE(fs::is_symlink(menu)) << r.output;
}

// ------------------------------------------------- a pipe at a shortcut's name

// A FIFO at the name of a shortcut of the product's Start-menu folder: put
// there by the user's account in the folder a package leaves open, and
// held open by a writer of the user's that never writes (a read would
// wait for good); or made by an administrator in the closed folder, with
// no writer (an open that waits for one would wait for good), and read by
// the removal of what names an installation folder that a package leaves
// open. The run ends either way, and the pipe is no record it keeps.
struct PipeCase {
  const char* name;
  bool heldByTheUser;  // else an administrator's, no writer
};
class APipeAtAShortcutsName : public Records, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(APipeAtAShortcutsName, NeverHoldsUpTheRun) {
  const fs::path menu = HostOf(kMenu), pipe = menu / "Vornex 2024.lnk", pid = Marks() / "writer";
  Install(kFreshInApps);
  std::string act;
  if (GetParam().heldByTheUser) {
    act = "chmod 0777 " + Quote(menu.string()) + " && " +
          User("mkfifo " + Quote(pipe.string()) + " && { sleep 300 <> " + Quote(pipe.string()) +
               " > /dev/null 2>&1 & echo $! > " + Quote(pid.string()) + "; }");
  } else {
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    act = "chmod 0777 " + Quote(Host(u"C:\\Apps").string()) + " && " + User("true");
  }
  const RunResult r = RunActingAt(*this, "vnx_help.exe", act, kRepair);
  if (fs::exists(pid)) {
    const pid_t writer = static_cast<pid_t>(std::stol(machinetest::ReadHostFile(pid)));
    if (writer > 0) ::kill(writer, SIGKILL);
  }
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  ExpectEnded(r);
  // The folder left open is taken whole, unread: the product's 10 entries
  // and the pipe.
  EXPECT_TRUE(Has(r.output, GetParam().heldByTheUser
                                ? MenuFolderTaken(kMenu, std::string(kMenu) + ": the user's account may write in it", 11)
                                : std::string("installation folder C:\\Apps\\M refused: C:\\Apps: the user's account "
                                              "may write in it, and move or replace its entries")))
      << r.output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(pipe))) << r.output;
}

const PipeCase kPipeCases[] = {
    {"held open by the user's writer in a folder left open", true},
    {"an administrator's with no writer, the installation folder left open", false},
};
INSTANTIATE_TEST_SUITE_P(Records, APipeAtAShortcutsName, ::testing::ValuesIn(kPipeCases), CaseName());

}  // namespace
