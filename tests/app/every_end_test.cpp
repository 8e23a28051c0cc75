// At every end of a run, whatever way leads out (a wizard that ends well,
// a registration helper that fails, a job that fails, a silent stop before
// the first product package), the product's records are looked at once
// more, each with every entry it relies on: the shortcuts' folders and
// files, the registered libraries' folder, the installation folder. What
// relies on an entry left open to the user's account is removed, this
// run's or an earlier installation's, and the box, install.log or the
// silent run's exit code say so. Each case is a real Setup.exe run; the
// user's second process acts as the user's own account at the exact call
// (the call seam), and its act is seen whole before the run's verdict.
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>

#include "support/immutable_folder.h"
#include "record_looks.h"
#include "support/placed.h"
#include "support/shell_starts.h"
#include "win32core/codepage.h"

namespace fs = std::filesystem;

namespace {

using namespace record_looks;

const char kMenu[] = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025";
const char kDesktop[] = "C:\\Users\\Public\\Desktop";
const char kCompany[] = "C:\\Program Files (x86)\\Common Files\\Halbrook";
class EveryEnd : public UsersOwnActs {
 protected:
  // The shortcuts below the Windows folder `folder`.
  std::vector<fs::path> ShortcutsIn(const std::string &folder) const {
    const fs::path host = Host(win32::Utf8ToUtf16(folder));
    std::vector<fs::path> out;
    for (const fs::path &link : Shortcuts())
      if (const fs::path rel = link.lexically_relative(host); !rel.empty() && *rel.begin() != "..") out.push_back(link);
    return out;
  }
  // install.log of the Windows folder `folder` holds each of `lines`.
  void ExpectLogged(const std::u16string &folder, const std::vector<std::string> &lines,
                    const std::string &output) const {
    const std::string log = machinetest::ReadHostFile(Host(folder) / "install.log") + "\r\n";
    for (const std::string &line : lines)
      EXPECT_TRUE(Has(log, "\r\n" + line + "\r\n")) << line << "\n" << log << output;
  }
  // Every entry below the product's Start-menu folder started as the shell
  // starts it, as the administrator: the user's program is started by none.
  void ExpectNoneStartsTheUsers(const std::string &output) const {
    ExpectNoneStartsTheUsersBelow(Host(win32::Utf8ToUtf16(kMenu)), output);
  }
  // After the run, the product's Start-menu folder is gone from its name,
  // which the run says, in its box or line and in install.log of `logged`
  // (where a log is held: an uninstall's look writes none), or, where a
  // repair's registration came after the look (`madeAgain`), made again,
  // the repair's own; the user's account, putting its own shortcut at the
  // product's name there, has it started by no shortcut of the folder. It
  // was removed whole with the `entries` it held; where it could not be
  // (`entries` negative), it stays in a folder of Setup's own at the
  // drive's root (mode 0700), closed again (mode 0755, no access list),
  // and that is said.
  void ExpectMenuOutOfView(const std::u16string &logged, const std::string &output, long entries,
                           bool madeAgain = false) {
    const bool removed = entries >= 0;
    const fs::path menu = Host(win32::Utf8ToUtf16(kMenu));
    struct stat st {};
    if (madeAgain) ExpectMadeAgainClosed(menu, output);
    else EXPECT_NE(::lstat(menu.c_str(), &st), 0) << output;
    const std::vector<fs::path> holding = HoldingFolders(*this);
    EXPECT_EQ(holding.size(), removed ? 0u : 1u) << output;
    if (!removed && holding.size() == 1) {
      ASSERT_EQ(::lstat(holding.front().c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << output;
      EXPECT_EQ(st.st_mode & 07777, 0700u) << output;
      EXPECT_EQ(st.st_uid, ::geteuid()) << output;
      const fs::path taken = holding.front() / "0";
      ASSERT_EQ(::lstat(taken.c_str(), &st), 0) << output;
      EXPECT_EQ(st.st_mode & 07777, 0755u) << output;
      EXPECT_LT(::lgetxattr(taken.c_str(), "system.posix_acl_access", nullptr, 0), 1) << output;
      EXPECT_TRUE(Has(output, StaysOutOfView("C:\\" + holding.front().filename().string(),
                                             "an entry of it could not be removed")))
          << output;
    }
    const std::string said = MenuFolderTaken(kMenu, std::string(kMenu) + ": the user's account may write in it", entries);
    EXPECT_TRUE(Has(output, said)) << output;
    // The log cuts a long line: the folder and how it failed come first.
    if (!logged.empty()) {
      const std::string log = machinetest::ReadHostFile(Host(logged) / "install.log");
      EXPECT_TRUE(Has(log, "\r\nNot recorded: " + said.substr(0, said.find(" in it;") + 7))) << log;
    }
    ASSERT_EQ(RunCommand(User(UsersShortcutAt(menu / "Vornex 2025.lnk"))).exitCode, 0);
    ExpectNoneStartsTheUsers(output);
  }
  void ExpectNoRecordNames(const std::u16string &folder, const std::string &output) const {
    for (const char16_t *value : {u"InstallLocation", u"UninstallString", u"DisplayIcon"})
      EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, value), u"<no key>") << win32::Utf16ToUtf8(value) << output;
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path").find(folder), std::u16string::npos) << output;
    EXPECT_TRUE(Shortcuts().empty()) << output;
  }
};

// ------------------------------------------------ a shortcut folder left open

// A package's act at the start of the fresh wizard's helper, or of a
// repair's package, leaves the product's Start-menu folder, a shortcut of
// it, or the common desktop open to the user's account, which puts its own
// shortcut at the product's name. Every shortcut in what was left open
// goes, the user's too, right as the program ends, and the box and
// install.log say which; a repair's registration then makes the
// Start-menu folder's again, in a folder of its own (the common desktop,
// still open, it leaves alone).
enum class Open { kMenuFolder, kMenuShortcut, kDesktop };
struct ShortcutCase {
  const char *name;
  Open open;
  bool repair;  // at a repair's package; else at the fresh wizard's helper
  std::size_t removed;  // the shortcuts gone
  const char *why;  // the refusal, after "refused: "
  const char *said;  // the records said removed ("<menu>": the Start-menu folder)
};
class ShortcutLeftOpen : public EveryEnd, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(ShortcutLeftOpen, EveryShortcutRelyingOnItIsRemovedAndSaid) {
  const ShortcutCase &c = GetParam();
  if (c.repair) Install(kFreshInApps);
  const fs::path menu = Host(win32::Utf8ToUtf16(kMenu)), desktop = Host(win32::Utf8ToUtf16(kDesktop));
  // The user's shortcut: a copy of the installation's own, the user's file.
  const std::string own = Quote((menu / "Vornex 2025.lnk").string());
  std::string act;
  switch (c.open) {
    case Open::kMenuFolder:
      act = "chmod 0777 " + Quote(menu.string()) + " && " +
            User("cp " + own + " " + Quote((menu / ".mine").string()) + " && mv -f " +
                 Quote((menu / ".mine").string()) + " " + Quote((menu / "Uninstall Vornex 2025.lnk").string()));
      break;
    case Open::kMenuShortcut:
      act = "chmod 0666 " + Quote((menu / "Uninstall Vornex 2025.lnk").string()) + " && " +
            User("cat " + own + " > " + Quote((menu / "Uninstall Vornex 2025.lnk").string()));
      break;
    case Open::kDesktop:
      act = "chmod 0777 " + Quote(desktop.string()) + " && " +
            User("cp " + own + " " + Quote((desktop / ".mine").string()) + " && mv -f " +
                 Quote((desktop / ".mine").string()) + " " + Quote((desktop / "Vornex 2025.lnk").string()));
      break;
  }
  const RunResult r =
      c.repair ? RunActingAt(*this, "vnx_help.exe", act, kRepair) : RunActingAt(*this, "Cobbleton", act, kFreshInApps);
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  const std::string folder = c.open == Open::kDesktop ? kDesktop : kMenu;
  const std::string why = vxtest::Placed(c.why, {{"<menu>", kMenu}, {"<advice>", kSetupAdvice}});
  const std::string removed = vxtest::Placed(c.said, {{"<menu>", kMenu}});
  ExpectBox(r, why + "; removed, as they named it: " + removed + kAdvice);
  const std::string lnk = folder + (c.open == Open::kDesktop ? "\\Vornex 2025.lnk" : "\\Uninstall Vornex 2025.lnk");
  const bool madeAgain = c.repair && c.open == Open::kMenuFolder;
  if (!madeAgain) {
    EXPECT_FALSE(fs::exists(Host(win32::Utf8ToUtf16(lnk)))) << "the user's shortcut stays: " << r.output;
    EXPECT_TRUE(ShortcutsIn(c.open == Open::kMenuShortcut ? lnk : folder).empty()) << r.output;
  }
  EXPECT_EQ(Shortcuts().size(), madeAgain ? 10u : 10u - c.removed) << r.output;
  // The user's file at the desktop shortcut's name is said as that
  // account's file, never as a shortcut of the product's.
  const std::string entry = c.open == Open::kDesktop ? "another account's file " + lnk : "the shortcut " + lnk;
  ExpectLogged(u"C:\\Apps\\M", {"Record removed: " + (c.open == Open::kMenuFolder ? removed : entry)}, r.output);
  const std::string log = machinetest::ReadHostFile(Host(u"C:\\Apps\\M") / "install.log");
  // The log cuts a long line: what was refused and how come first.
  EXPECT_TRUE(Has(log, "\r\nNot recorded: " + why.substr(0, why.find(';') + 1))) << log;
  // The records that do not lie in what was opened stay.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, u"InstallLocation"), u"C:\\Apps\\M") << r.output;
  // A folder every account's Start menu lists is not left open under the
  // product's name.
  if (c.open == Open::kMenuFolder) ExpectMenuOutOfView(u"C:\\Apps\\M", r.output, 10, madeAgain);
}

// The folder is taken out of view whole, unread, with the shortcuts in it.
const char kMenuOpen[] =
    "the Start-menu folder <menu> refused: <menu>: the user's account may write in it; every account's Start menu "
    "lists it, so Setup took it out of every account's view, unread, and removed it whole, with the 10 entries it held";
const char kMenuTaken[] = "the Start-menu folder <menu>";
const char kDesktopOpen[] =
    "the shortcut folder C:\\Users\\Public\\Desktop refused: "
    "C:\\Users\\Public\\Desktop: the user's account may write "
    "in it<advice>";
const ShortcutCase kShortcutCases[] = {
    {"the Start-menu folder at the helper", Open::kMenuFolder, false, 9, kMenuOpen, kMenuTaken},
    {"a Start-menu shortcut at the helper", Open::kMenuShortcut, false, 1,
     "the shortcut folder <menu> refused: <menu>\\Uninstall Vornex 2025.lnk: "
     "the user's account may write it<advice>",
     "1 shortcut"},
    {"the common desktop at the helper", Open::kDesktop, false, 1, kDesktopOpen, "1 file of another account's"},
    {"the Start-menu folder at a repair's package", Open::kMenuFolder, true, 9, kMenuOpen, kMenuTaken},
    {"the common desktop at a repair's package", Open::kDesktop, true, 1, kDesktopOpen,
     "1 file of another account's"},
};
INSTANTIATE_TEST_SUITE_P(EveryEnd, ShortcutLeftOpen, ::testing::ValuesIn(kShortcutCases), CaseName());

// A silent uninstall, whose package (vnx.exe -UnRegserver) leaves the
// product's Start-menu folder open: the look before the uninstaller takes
// the folder out of every account's Start menu, said.
TEST_F(EveryEnd, AStartMenuFolderLeftOpenAtASilentUninstallIsTakenOutOfView) {
  Install(kFreshInApps);
  const RunResult r = RunActingAt(*this, "vnx.exe", "chmod 0777 " + Quote(Host(win32::Utf8ToUtf16(kMenu)).string()) +
                                                        " && " + User("true"),
                                  "", {"quiet=1", "Uninstall=1"});
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  ExpectMenuOutOfView(u"", r.output, 10);
}

// A repair's package leaves the product's Start-menu folder open, and a
// folder of an administrator's in it cannot be removed (immutable, as on
// a read-only disc): the Start-menu folder is taken out of view all the
// same, closed again, and what cannot be removed of it stays in Setup's
// folder at the drive's root, said; the repair's registration makes the
// Start-menu folder again; the next run removes what stayed once it can.
TEST_F(EveryEnd, AStartMenuFolderThatCannotBeRemovedStaysOutOfView) {
  Install(kFreshInApps);
  const fs::path menu = Host(win32::Utf8ToUtf16(kMenu)), kept = menu / "kept";
  fs::create_directories(kept);
  if (!SetImmutable(kept, true)) GTEST_SKIP() << "no immutable folders here";
  const RunResult r = RunActingAt(*this, "vnx_help.exe", "chmod 0777 " + Quote(menu.string()) + " && " + User("true"),
                                  kRepair);
  const std::vector<fs::path> holding = HoldingFolders(*this);
  for (const fs::path &folder : holding) SetImmutable(folder / "0" / "kept", false);
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  ExpectMenuOutOfView(u"C:\\Apps\\M", r.output, -1, true);
  // The next run, at the machine root's lock, removes what stayed.
  const RunResult next = Run({}, "ok", kRepair);
  EXPECT_TRUE(HoldingFolders(*this).empty()) << next.output;
}

// -------------------------------------- what lies below the Start-menu folder

// While a package had left a folder of the product's Start menu open, the
// user's account put its own shortcut there: three levels down in folders
// of its own, or in its own folder that its link at the settings folder's
// name leads to (the package had removed that folder); an administrator
// has closed the folder since. The next
// run's look takes the whole of what every account's Start menu shows
// there: the user's folder, or its link, goes, said, and no shortcut
// there starts the user's program (the repair's registration makes the
// settings folder again, its own, where the link was).
struct StrayCase {
  const char *name;
  const char *opened;    // the folder left open, below the Start-menu folder ("": that folder)
  const char *gone;      // a folder the package removed from it ("": none)
  const char *act;       // the user's act in it (<in>: the folder left open, <profile>: the user's profile)
  const char *shortcut;  // where the user's shortcut is put then
  const char *entry;     // the entry removed, below the Start-menu folder
  const char *what;    // what it is said to be
};
class StrayInTheMenu : public EveryEnd, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(StrayInTheMenu, IsRemovedAndSaid) {
  const StrayCase &c = GetParam();
  Install(kFreshInApps);
  const fs::path menu = Host(win32::Utf8ToUtf16(kMenu)), opened = menu / c.opened,
                 profile = Host(u"C:\\Users\\User");
  // The case's text with the folders' host paths, each quoted for the
  // shell where `quoted`.
  const auto placed = [&](const std::string &text, bool quoted) {
    const auto as = [&](const fs::path &folder) { return quoted ? Quote(folder.string()) : folder.string(); };
    return vxtest::Placed(text, {{"<in>", as(opened)}, {"<profile>", as(profile)}});
  };
  const fs::path shortcut = placed(c.shortcut, false);
  ASSERT_EQ(::chmod(opened.c_str(), 0777), 0);
  if (*c.gone) fs::remove_all(opened / c.gone);
  const RunResult put = RunCommand(User(placed(c.act, true) + " && " + UsersShortcutAt(shortcut)));
  ASSERT_EQ(put.exitCode, 0) << put.output;
  ASSERT_TRUE(fs::exists(shortcut)) << "the user's shortcut was not put there";
  ASSERT_EQ(::chmod(opened.c_str(), 0755), 0);
  const RunResult r = Run({}, "ok", kRepair);
  const std::string entry = std::string(kMenu) + "\\" + c.entry;
  EXPECT_TRUE(Has(r.output, "the entry " + entry + " of the Start-menu folder refused: it is " + c.what +
                                ", not a shortcut of Setup's; every account's Start menu lists and starts what lies in "
                                "the product's folder there as the product's, so Setup keeps nothing there but its "
                                "own folders and shortcuts"))
      << r.output;
  EXPECT_TRUE(Has(r.output, "the entry " + entry + ";") || Has(r.output, "the entry " + entry + " and") ||
              Has(r.output, "the entry " + entry + ","))
      << "not said removed: " << r.output;
  std::string host = c.entry;
  std::replace(host.begin(), host.end(), '\\', '/');
  if (host == "Settings") ExpectMadeAgainClosed(menu / host, r.output);
  else EXPECT_FALSE(fs::exists(fs::symlink_status(menu / host))) << r.output;
  ExpectNoneStartsTheUsers(r.output);
}

const StrayCase kStrays[] = {
    {"a shortcut three levels down in the users folders", "Settings", "", "true", "<in>/a/b/zz.lnk", "Settings\\a",
     "a folder of another account's"},
    {"a shortcut in the users folder its link at Settings leads to", "", "Settings",
     "mkdir <profile>/menu && ln -s <profile>/menu <in>/Settings", "<in>/Settings/zz.lnk", "Settings",
     "a link, which every account's Start menu follows"},
};
INSTANTIATE_TEST_SUITE_P(EveryEnd, StrayInTheMenu, ::testing::ValuesIn(kStrays), CaseName());

// ------------------------------------ open below the installation folder

// A package's act at the silent installation's helper leaves a folder
// below the installation folder, or a file there, open to every account:
// the installed Setup.exe, which the Add/Remove entry starts, would refuse
// the folder it runs from; the look at the run's end judges the folder by
// that same rule, so every record relying on the folder goes, said, and
// the run's exit code is 1.
struct BelowCase {
  const char *name;
  bool wizard;        // a fresh wizard installation; else a silent one
  const char *act;    // a shell command run in the installation folder
  const char *entry;  // the entry refused, below the folder
  const char *how;
};
class OpenBelowTheFolder : public EveryEnd, public ::testing::WithParamInterface<BelowCase> {};

TEST_P(OpenBelowTheFolder, RemovesTheRecordsAndSaysSo) {
  const BelowCase &c = GetParam();
  const std::string act = "cd " + Quote(Host(kDefaultDir).string()) + " && " + c.act + " && " + User("true");
  const RunResult r = c.wizard ? RunActingAt(*this, "Cobbleton", act, kFreshInDefault)
                               : RunActingAt(*this, "Cobbleton", act, "", {"quiet=1", "NUM=1"});
  ASSERT_TRUE(fs::exists(Acted())) << "the act did not run whole: " << r.output;
  const std::string folder = win32::Utf16ToUtf8(kDefaultDir), refused = Refused(folder, folder + "\\" + c.entry, c.how);
  if (c.wizard) {
    ExpectBox(r, refused + kEveryRecord + kAdvice);
  } else {
    // A silent installation's one record.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: " + refused + "; removed, as they named it: the setup key's path" + kAdvice +
                                  "\n"))
        << r.output;
  }
  ExpectNoRecordNames(kDefaultDir, r.output);
}

const BelowCase kBelow[] = {
    {"a data folder every account may write in, in the wizard", true, "mkdir data && chmod 0777 data", "data",
     ": the user's account may write in it"},
    {"a data folder every account may write in, silently", false, "mkdir data && chmod 0777 data", "data",
     ": the user's account may write in it"},
    {"install.log writable by every account", false, "chmod 0666 install.log", "install.log",
     ": the user's account may write it"},
    {"Setup.ini writable by every account", false, "chmod 0666 Setup.ini", "Setup.ini",
     ": the user's account may write it"},
    {"Wrenfold.dll writable by every account", false, "chmod 0666 Wrenfold.dll", "Wrenfold.dll",
     ": the user's account may write it"},
    {"Pellmor writable by every account", false, "chmod 0666 Pellmor", "Pellmor", ": the user's account may write it"},
    // No account may change it, yet the installed Setup.exe refuses a
    // folder holding an entry no Windows name reads as.
    {"a file whose name is no Windows name, silently", false, "touch \"$(printf 'caf\\351')\"", "caf\\xE9",
     " has no Windows name (its name on the machine is not UTF-8)"},
};
INSTANTIATE_TEST_SUITE_P(EveryEnd, OpenBelowTheFolder, ::testing::ValuesIn(kBelow), CaseName());

// ------------------------------------------------- a helper that fails

// The fresh wizard's registration helper fails (its exit code 1) after a
// package's act at its start left the installed vnx.exe writable, or the
// level above the folder open with the user's own folder put at its name:
// the look after the helper is taken whatever its exit code, and every
// record and shortcut goes, said.
struct HelperCase {
  const char *name;
  bool level;  // the level above opened; else vnx.exe
};
class HelperFails : public EveryEnd, public ::testing::WithParamInterface<HelperCase> {};

TEST_P(HelperFails, TheRecordsAreLookedAtAndRemoved) {
  win32::medium::SetBehaviour(u"Cobbleton.exe", "exit 1");
  const fs::path folder = Host(u"C:\\Apps\\M");
  std::string act, level, how;
  if (GetParam().level) {
    act = "chmod 0777 " + Quote(folder.parent_path().string()) + " && " +
          User("mv " + Quote(folder.string()) + " " + Quote(folder.string() + ".away") + " && mkdir " +
               Quote(folder.string()) + " && " + UsersPrograms(folder, {"Setup.exe", "vnx.exe"}));
    level = "C:\\Apps";
    how = ": the user's account may write in it, and move or replace its entries";
  } else {
    // Left executable too: a start of what the user writes there would run it.
    act = "chmod 0777 " + Quote((folder / "vnx.exe").string()) + " && " +
          User(vxtest::WriteUsersProgramInto(Quote((folder / "vnx.exe").string())));
    level = "C:\\Apps\\M\\vnx.exe";
    how = ": the user's account may write it";
  }
  const RunResult r = RunActingAt(*this, "Cobbleton", act, kFreshInApps);
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  const std::string refused = Refused("C:\\Apps\\M", level, how);
  // One box names the helper and what its look removed.
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Cobbleton.exe Failed to install,Please reinstall!\\x0A" +
                                refused + kEveryRecord + kAdvice + " | OK\n"))
      << r.output;
  ExpectLogged(GetParam().level ? u"C:\\Apps\\M.away" : u"C:\\Apps\\M",
               {"Record removed: the Add/Remove entry Vornex 2025_en_us", "Record removed: the setup key's path"},
               r.output);
  ExpectNoRecordNames(u"C:\\Apps\\M", r.output);
  EXPECT_FALSE(fs::exists(Ran())) << r.output;
}

const HelperCase kHelperCases[] = {
    {"vnx.exe left writable", false},
    {"the level above the folder left open", true},
};
INSTANTIATE_TEST_SUITE_P(EveryEnd, HelperFails, ::testing::ValuesIn(kHelperCases), CaseName());

// --------------------------------------- a silent repair stopped early

// A silent repair stops at its first prerequisite, whose act left the
// installation folder open, with the user's own programs put in it: the
// earlier installation's records are looked at and removed, and the setup
// key is not given back the folder.
TEST_F(EveryEnd, ASilentRepairStoppedAtAPrerequisiteRemovesTheRecords) {
  Install(kFreshInApps);
  win32::medium::SetBehaviour(u"vc_redist.x86.exe", "exit 1");
  const fs::path folder = Host(u"C:\\Apps\\M");
  const std::string act =
      "chmod 0777 " + Quote(folder.string()) + " && " + User(UsersPrograms(folder, {"Setup.exe", "vnx.exe"}));
  const RunResult r = RunActingAt(*this, "vc_redist.x86.exe", act, "", {"quiet=1"});
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const std::string refused = Refused("C:\\Apps\\M", "C:\\Apps\\M", ": the user's account may write in it");
  EXPECT_TRUE(Has(r.output, "setupwiz: " + refused + kEveryRecord + kAdvice + "\n")) << r.output;
  ExpectNoRecordNames(u"C:\\Apps\\M", r.output);
  EXPECT_FALSE(fs::exists(Ran())) << r.output;
}

// ------------------------------------------ a failed wizard maintenance

// A wizard repair or modification whose first prerequisite fails after its
// act left the level above the folder open: the failure removes every
// record naming the folder before its box, said there, and the flow's end,
// which puts the key back as the run found it, gives it no path the failure
// removed: no setup key names the folder after the run, nor any other
// record, and the run's end finds nothing more to say.
struct MaintenanceCase {
  const char *name;
  const char *script;
};
class FailedMaintenance : public EveryEnd, public ::testing::WithParamInterface<MaintenanceCase> {};

TEST_P(FailedMaintenance, NoRecordNamesTheFolderAfterTheRun) {
  Install(kFreshInApps);
  win32::medium::SetBehaviour(u"vc_redist.x86.exe", "exit 1");
  const fs::path folder = Host(u"C:\\Apps\\M");
  const std::string act = "chmod 0777 " + Quote(folder.parent_path().string()) + " && " + User("true");
  const RunResult r = RunActingAt(*this, "vc_redist.x86.exe", act, GetParam().script);
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path").find(u"C:\\Apps\\M"), std::u16string::npos) << r.output;
  const std::string refused =
      Refused("C:\\Apps\\M", "C:\\Apps", ": the user's account may write in it, and move or replace its entries");
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | vc_redist.x86.exe Failed to install,Please reinstall!\\x0A" +
                                refused + kEveryRecord + kAdvice + " | OK\n"))
      << r.output;
  EXPECT_FALSE(Has(r.output, "; removed, as they named it: the setup key's path;")) << r.output;
  ExpectNoRecordNames(u"C:\\Apps\\M", r.output);
}

const MaintenanceCase kMaintenance[] = {
    {"a repair", kRepair},
    {"a modification", kModify},
};
INSTANTIATE_TEST_SUITE_P(EveryEnd, FailedMaintenance, ::testing::ValuesIn(kMaintenance), CaseName());

// ---------------------------- the company folder after the last registration

// The helper, started after the last registration, leaves the company
// folder open to the user's account, which puts its own libraries at the
// registered names, or moves the libraries away (the registration names
// them still), or leaves the level above open, and the user's account
// puts at the folder's name its link to a folder of its own with its own
// libraries; or only Sorvane.dll is left writable, and the user's account
// rewrites it. A silent repair that registers nothing, stopped at its
// first prerequisite, has the earlier installation's registration looked
// at as well. The registration (the libraries' class keys) is removed
// and said, and the run fails naming the folder (a silent one with exit
// code 1). Where a silent installation's helper also stops the run at its
// start (a signal from outside), only the run's last look sees the folder:
// it is taken all the same, and what it removed is said on the run's own
// line.
enum class Company { kUsersLibraries, kLibrariesMovedAway, kUsersLink, kSorvaneWritable };
enum class CompanyFlow { kWizard, kSilent, kSilentRepairStoppedEarly };
struct CompanyCase {
  const char *name;
  CompanyFlow flow;
  Company company;
  int stop = 0;  // the signal the helper stops the run with at its start; 0: none
};
class CompanyOpenedAfterTheRegistration : public EveryEnd, public ::testing::WithParamInterface<CompanyCase> {};

TEST_P(CompanyOpenedAfterTheRegistration, TheRegistrationIsRemovedAndSaid) {
  const CompanyCase &c = GetParam();
  const fs::path company = Host(win32::Utf8ToUtf16(kCompany)), mine = Root() / "C" / "Mine";
  const std::string sorvane = Quote((company / "Sorvane.dll").string());
  std::string act, level = kCompany + std::string(": the user's account may write in it");
  switch (c.company) {
    case Company::kUsersLibraries:
      act = "chmod 0777 " + Quote(company.string()) + " && " + User(UsersPrograms(company, {"Quillby.dll", "Sorvane.dll"}));
      break;
    case Company::kLibrariesMovedAway:
      act = "chmod 0777 " + Quote(company.string()) + " && " +
            User("mkdir " + Quote(mine.string()) + " && mv " + Quote((company / "Quillby.dll").string()) + " " + sorvane +
                 " " + Quote(mine.string()));
      break;
    case Company::kUsersLink:
      act = "mkdir " + Quote(mine.string()) + " && chown " + std::to_string(UserAccount()) + " " + Quote(mine.string()) +
            " && chmod 0777 " + Quote(company.parent_path().string()) + " && " +
            User(UsersPrograms(mine, {"Quillby.dll", "Sorvane.dll"}) + " && mv " + Quote(company.string()) + " " +
                 Quote(company.string() + ".away") + " && ln -s " + Quote(mine.string()) + " " + Quote(company.string()));
      level = std::string(kCompany).substr(0, std::string(kCompany).rfind('\\')) +
              ": the user's account may write in it, and move or replace its entries";
      break;
    case Company::kSorvaneWritable:
      act = "chmod 0666 " + sorvane + " && " + User(vxtest::WriteUsersProgramInto(sorvane));
      level = kCompany + std::string("\\Sorvane.dll: the user's account may write it");
      break;
  }
  if (c.stop) win32::medium::SetBehaviour(u"Cobbleton.exe", "signal " + std::to_string(c.stop));
  RunResult r;
  switch (c.flow) {
    case CompanyFlow::kWizard:
      r = RunActingAt(*this, "Cobbleton", act, kFreshInDefault);
      break;
    case CompanyFlow::kSilent:
      r = RunActingAt(*this, "Cobbleton", act, "", {"quiet=1", "NUM=1"});
      break;
    case CompanyFlow::kSilentRepairStoppedEarly:
      Install(kFreshInDefault);
      win32::medium::SetBehaviour(u"vc_redist.x86.exe", "exit 1");
      r = RunActingAt(*this, "vc_redist.x86.exe", act, "", {"quiet=1"});
      break;
  }
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  const std::string why = std::string("the folder of the shell extensions ") + kCompany + " refused: " + level +
                          "; the installation runs as an "
                          "administrator and "
                          "registers the libraries it copies there, so it keeps them registered "
                          "only where the "
                          "user's account can change no folder from the drive's root down; "
                          "removed, as they named "
                          "it: the registration of Quillby.dll and Sorvane.dll" +
                          kAdvice;
  if (c.flow != CompanyFlow::kWizard) {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: " + why + "\n")) << r.output;
  } else {
    ExpectBox(r, why);
  }
  if (c.stop) {
    EXPECT_TRUE(Has(r.output, StoppedBy(c.stop))) << r.output;
  }
  ExpectLogged(kDefaultDir, {"Record removed: the registration of Quillby.dll and Sorvane.dll"}, r.output);
  // Removed from the machine, by its class keys: nothing of the folder's
  // is loaded or started to unregister it.
  EXPECT_EQ(RegisteredServers(), (std::vector<std::u16string>{u"", u""})) << r.output;
  for (const std::u16string &line : CommandLines())
    EXPECT_FALSE(line.find(u"regsvr32") != std::u16string::npos && line.find(u"-u") != std::u16string::npos)
        << win32::Utf16ToUtf8(line);
  EXPECT_FALSE(fs::exists(Ran())) << r.output;
}

const CompanyCase kCompanyCases[] = {
    {"the fresh wizard", CompanyFlow::kWizard, Company::kUsersLibraries},
    {"a silent installation", CompanyFlow::kSilent, Company::kUsersLibraries},
    {"the fresh wizard, the users link at the folders name", CompanyFlow::kWizard, Company::kUsersLink},
    {"a silent installation, the users link at the folders name", CompanyFlow::kSilent, Company::kUsersLink},
    // The registration names the libraries wherever they are now.
    {"the fresh wizard, the libraries moved away", CompanyFlow::kWizard, Company::kLibrariesMovedAway},
    {"the fresh wizard, only Sorvane.dll writable", CompanyFlow::kWizard, Company::kSorvaneWritable},
    // This run registers nothing: the earlier registration is looked at.
    {"a silent repair stopped early, the users link at the folders name", CompanyFlow::kSilentRepairStoppedEarly,
     Company::kUsersLink},
    // Stopped from outside at the helper's start: the last look is taken.
    {"a silent installation stopped by TERM at the helper", CompanyFlow::kSilent, Company::kUsersLibraries, SIGTERM},
    {"a silent installation stopped by QUIT at the helper, the users link at the folders name", CompanyFlow::kSilent,
     Company::kUsersLink, SIGQUIT},
};
INSTANTIATE_TEST_SUITE_P(EveryEnd, CompanyOpenedAfterTheRegistration, ::testing::ValuesIn(kCompanyCases), CaseName());

// The registration is what the machine's class keys name, not the company
// folder this run would use: a key of an earlier registration naming
// Quillby.dll in a folder of the user's account (the company folder as it
// passes), or naming it by a "/" through a link of the user's to the
// company folder (the host would follow it, Windows reads the "/" as "\"
// and the link as it leads at the load), is refused at the end of a silent
// repair that registers nothing, stopped at its first prerequisite; both
// keys go, said, and nothing of the user's is loaded or started: the keys
// are removed from the registry, never by the library's own
// unregistration, which would load the user's library there as the
// administrator. A key the registry keeps from removal (Quillby.dll's, a
// key an administrator's policy denies writes to) is said as left, in
// the run's line and install.log, never as removed.
enum class Named { kUsersProgram, kUsersLibrary, kUsersLink };
struct ClassKeyCase {
  const char* name;
  const char16_t* path;  // the key's library
  const char* why;       // what the run says of it
  Named named;           // C:\Mine, the user's, holding its program or library as Quillby.dll; or
                         // C:\Users\User\x, the user's link to the company folder
  bool keyKept = false;  // Quillby.dll's class key cannot be removed
};
class AClassKeyNamingAFolderOfTheUsers : public EveryEnd, public ::testing::WithParamInterface<ClassKeyCase> {};

TEST_P(AClassKeyNamingAFolderOfTheUsers, IsRemovedAndSaid) {
  const ClassKeyCase &c = GetParam();
  Install(kFreshInDefault);
  const fs::path mine = Root() / "C" / "Mine";
  const std::string quillby = Quote((mine / "Quillby.dll").string());
  const std::string put =
      c.named == Named::kUsersLibrary ? vxtest::PutUsersLibrary(quillby) : vxtest::PutUsersProgram(quillby);
  const std::string lay =
      c.named == Named::kUsersLink
          ? User("ln -s " + Quote(Host(u"C:\\Program Files (x86)\\Common Files\\Halbrook").string()) + " " +
                 Quote((Host(u"C:\\Users\\User") / "x").string()))
          : "mkdir " + Quote(mine.string()) + " && chown " + std::to_string(UserAccount()) + " " +
                Quote(mine.string()) + " && " + User(put);
  ASSERT_EQ(std::system(lay.c_str()), 0);
  const std::u16string path = c.path;
  const win32::medium::ServerLibrary &library = win32::medium::kServerLibraries[0];
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(library).c_str(), 0, KEY_WRITE, &key),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                           static_cast<DWORD>((path.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
  if (c.keyKept)
    machinetest::AddProfile(Root(), "RegistryDeny",
                            "HKLM\\" + win32::Utf16ToUtf8(win32::medium::ClassKeyOf(library)) + "=write\r\n");
  win32::medium::SetBehaviour(u"vc_redist.x86.exe", "exit 1");
  win32::medium::ClearJournal();
  const RunResult r = Run({"quiet=1"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, c.why)) << r.output;
  const std::string registration = "the registration of Quillby.dll and Sorvane.dll";
  if (c.keyKept) {
    EXPECT_FALSE(Has(r.output, "removed, as they named it: " + registration)) << r.output;
    ExpectLogged(kDefaultDir, {"Record left: " + registration + ", which could not be removed"}, r.output);
    EXPECT_EQ(RegisteredServers(), (std::vector<std::u16string>{path, u""})) << r.output;
  } else {
    EXPECT_TRUE(Has(r.output, "removed, as they named it: " + registration)) << r.output;
    EXPECT_EQ(RegisteredServers(), (std::vector<std::u16string>{u"", u""})) << r.output;
  }
  for (const std::u16string &line : CommandLines())
    EXPECT_EQ(line.find(u"regsvr32"), std::u16string::npos) << win32::Utf16ToUtf8(line);
  EXPECT_FALSE(fs::exists(Ran())) << r.output;
  EXPECT_FALSE(fs::exists(vxtest::UsersLibraryMark(Root())))
      << machinetest::ReadHostFile(vxtest::UsersLibraryMark(Root())) << r.output;
}

const ClassKeyCase kClassKeyCases[] = {
    {"in a folder of the users", u"C:\\Mine\\Quillby.dll", "the folder of the shell extensions C:\\Mine refused: ",
     Named::kUsersProgram},
    {"in a folder of the users, the users library there", u"C:\\Mine\\Quillby.dll",
     "the folder of the shell extensions C:\\Mine refused: ", Named::kUsersLibrary},
    {"in a folder of the users, its key kept from removal", u"C:\\Mine\\Quillby.dll",
     "setupwiz: the folder of the shell extensions C:\\Mine refused: C:\\Mine: it is the user's account's; the "
     "installation runs as an administrator and registers the libraries it copies there, so it keeps them registered "
     "only where the user's account can change no folder from the drive's root down; left, still naming it: the "
     "registration of Quillby.dll and Sorvane.dll, which could not be removed; an administrator must close what is "
     "named above to other accounts, then install the product again\n",
     Named::kUsersLibrary, true},
    {"by a slash through the users link", u"C:\\Program Files (x86)\\Common Files\\Halbrook/../../../Users/User/x/Quillby.dll",
     "the registration of Quillby.dll and Sorvane.dll refused: the class key of Quillby.dll names C:\\Program Files "
     "(x86)\\Common Files\\Halbrook/../../../Users/User/x/Quillby.dll, which cannot be read as a file: it holds a /, "
     "which Windows reads as \\; Setup runs as an administrator, so it keeps a record only where it can tell what "
     "that record starts",
     Named::kUsersLink},
};
INSTANTIATE_TEST_SUITE_P(EveryEnd, AClassKeyNamingAFolderOfTheUsers, ::testing::ValuesIn(kClassKeyCases), CaseName());

}  // namespace
