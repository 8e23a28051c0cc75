// The registration helper is a run's last program: what it, or a package,
// leaves open to the user's account at its start is looked at once more
// after it, and every record and shortcut of the product that names the
// installation folder goes where that look fails, this run's or an earlier
// installation's, with a box and install.log saying which and what to do.
// The files the records name are in that look. Each case is a real
// Setup.exe run; the user's second process acts as the user's own account
// right before the helper starts (the call seam).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "record_looks.h"
#include "win32core/codepage.h"

namespace fs = std::filesystem;

namespace {

using namespace record_looks;

class LastLook : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    SKIP_UNLESS_USER_ACCOUNT();
    ran_ = vxtest::UsersProgramMark(Root());
  }
  const fs::path& Ran() const { return ran_; }
  // A shell command of the user's account that writes its own program,
  // which leaves the mark Ran() where it runs, at each of `names` of the
  // folder `folder` (made first where `make`), each written beside and
  // renamed over what is there.
  std::string UsersProgramsIn(const fs::path& folder, std::initializer_list<const char*> names, bool make) const {
    const std::string d = Quote(folder.string());
    std::string command = make ? "mkdir " + d : std::string("true");
    for (const char* name : names) command += " && " + vxtest::PutUsersProgram(d + "/" + name);
    return AsUser(command);
  }
  // Runs Setup.exe (the wizard with `script`, or silently with `silent`)
  // with `act` run right before the registration helper starts; with
  // `secondStart`, the helper's first start fails (its behaviour, exit 1,
  // set right before it) and `act` comes right before its second, the
  // finish page's last attempt as the page is destroyed, after which the
  // seam's mark says that the act ran whole; either way the act is run
  // whole.
  RunResult RunActingAtTheHelper(const std::string& act, const std::string& script,
                                 const std::vector<std::string>& silent = {}, bool secondStart = false) {
    if (!secondStart) return RunActingAt(*this, "Cobbleton", act, script, silent);
    win32::medium::ClearJournal();
    const fs::path once = Root() / "seam-once";
    win32::medium::SetBehaviour(u"Cobbleton.exe", "");  // its folder made
    const std::string o = Quote(once.string()), first = Quote((Root() / "seam-first").string()),
                      behaviour = Quote((Root() / "medium" / "behaviour" / "cobbleton.exe").string());
    const std::string env = CallSeam({{"CALL", "spawn"},
                                      {"PATH", "Cobbleton"},
                                      {"WHEN", "before"},
                                      {"RUN", "if [ -e " + o + " ]; then :; elif [ -e " + first + " ]; then rm -f " +
                                                  behaviour + " && (" + ThenMark(act) + ") && touch " + o + "; else touch " +
                                                  first + " && echo 'exit 1' > " + behaviour + "; fi"}});
    const RunResult r = silent.empty()
                            ? RunSetupAfter(*this, "", {}, "SETUPWIZ_ANSWERS=ok " + env + " SETUPWIZ_SCRIPT=" + Quote(script))
                            : RunSetupAfter(*this, "", silent, env);
    EXPECT_TRUE(fs::exists(once)) << "the seam did not fire: " << r.output;
    EXPECT_TRUE(ActRan()) << "the act at the helper's start stopped short: " << r.output;
    return r;
  }
  // No record or shortcut names `folder`, and nothing of the user's ran.
  void ExpectNothingNames(const std::u16string& folder, const std::string& output) const {
    for (const char16_t* value : {u"InstallLocation", u"UninstallString", u"DisplayIcon"})
      EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, value), u"<no key>") << win32::Utf16ToUtf8(value) << output;
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path").find(folder), std::u16string::npos) << output;
    EXPECT_TRUE(Shortcuts().empty()) << output;
    EXPECT_FALSE(fs::exists(Ran())) << output;
  }
  // install.log of the folder held, `held`, says the look refused and what
  // it removed.
  static void ExpectLogged(const fs::path& held, const std::string& refused, const std::string& output) {
    // Each line of the log begins with its line break: one more ends the last.
    const std::string log = machinetest::ReadHostFile(held / "install.log") + "\r\n";
    // The log cuts a long line: the level and how it failed come first.
    EXPECT_TRUE(Has(log, "\r\nNot recorded: " + refused.substr(0, refused.find("; Setup runs")) + ";")) << log;
    EXPECT_TRUE(Has(log, "\r\nRecord removed: the Add/Remove entry Vornex 2025_en_us\r\n")) << output;
    EXPECT_TRUE(Has(log, "\r\nRecord removed: the setup key's path\r\n")) << output;
    std::size_t shortcuts = 0;
    for (std::size_t at = 0; (at = log.find("\r\nRecord removed: the shortcut C:\\", at)) != std::string::npos; ++at)
      ++shortcuts;
    EXPECT_EQ(shortcuts, 10u) << log;
  }

 private:
  fs::path ran_;
};

// ------------------------------------ a fresh installation's finish page

// A package's act at the finish page's start of the helper (or at its
// second start, where the first failed) leaves a level
// of the installation folder's route open to the user's account, which
// puts its own folder, with its own setup.exe and vnx.exe, at the folder's
// name (or, where the folder itself is open, its own files in it). The
// run's records and its 10 shortcuts were written before the helper: all
// of them go, and the box and install.log say so.
enum class Act { kAboveByMode, kAboveByAccessList, kCompanyByMode, kFolderByMode };
struct HelperCase {
  const char* name;
  Act act;
  bool secondAttempt;  // the helper's first start failed
};
class OpenAtTheHelper : public LastLook, public ::testing::WithParamInterface<HelperCase> {};

TEST_P(OpenAtTheHelper, NoRecordOrShortcutNamesTheFolderAfterTheRun) {
  const Act act = GetParam().act;
  const std::u16string folder = act == Act::kCompanyByMode ? std::u16string(kDefaultDir) : u"C:\\Apps\\M";
  const fs::path host = Host(folder), above = host.parent_path();
  const std::string moveAside = AsUser("mv " + Quote(host.string()) + " " + Quote(host.string() + ".away"));
  const std::string usersFolder = moveAside + " && " + UsersProgramsIn(host, {"Setup.exe", "vnx.exe"}, true);
  std::string command, level = win32::Utf16ToUtf8(folder.substr(0, folder.rfind(u'\\'))),
                       how = ": the user's account may write in it, and move or replace its entries";
  switch (act) {
    case Act::kAboveByMode:
    case Act::kCompanyByMode:
      command = "chmod 0777 " + Quote(above.string()) + " && " + usersFolder;
      break;
    case Act::kAboveByAccessList:
      command = GiveWriteEntryStep(above, UserAccount()) + " && " + usersFolder;
      how = ": its access list lets the user's account write in it, and move or replace its entries";
      break;
    case Act::kFolderByMode:
      command = "chmod 0777 " + Quote(host.string()) + " && " + UsersProgramsIn(host, {"Setup.exe", "vnx.exe"}, false);
      level = win32::Utf16ToUtf8(folder);
      how = ": the user's account may write in it";
      break;
  }
  const RunResult r = RunActingAtTheHelper(command, act == Act::kCompanyByMode ? kFreshInDefault : kFreshInApps, {},
                                           GetParam().secondAttempt);
  const std::string refused = Refused(win32::Utf16ToUtf8(folder), level, how);
  ExpectBox(r, refused + kEveryRecord + kAdvice);
  ExpectLogged(act == Act::kFolderByMode ? host : fs::path(host.string() + ".away"), refused, r.output);
  ExpectNothingNames(folder, r.output);
}

const HelperCase kHelperCases[] = {
    {"the level above the folder opened by its mode", Act::kAboveByMode, false},
    {"the level above the folder opened by an access list", Act::kAboveByAccessList, false},
    {"the company folder above the default folder opened by its mode", Act::kCompanyByMode, false},
    {"the folder itself opened by its mode", Act::kFolderByMode, false},
    // Next's helper failed; the page's destruction runs it again.
    {"the folder itself opened by its mode at the helper's second attempt", Act::kFolderByMode, true},
};
INSTANTIATE_TEST_SUITE_P(LastLook, OpenAtTheHelper, ::testing::ValuesIn(kHelperCases), CaseName());

// ---------------------------------------------- a refused maintenance run

// A repair or a modification (or a silent repair) of a product installed
// in the wizard: the helper inside its job leaves C:\Apps open and the
// user's folder is put at C:\Apps\M. The run writes no record, and the
// earlier installation's Add/Remove entry, setup key and shortcuts, which
// name the folder, go too.
struct MaintenanceCase {
  const char* name;
  const char* script;  // empty: a silent repair
};
class RefusedMaintenance : public LastLook, public ::testing::WithParamInterface<MaintenanceCase> {};

TEST_P(RefusedMaintenance, RemovesTheEarlierRecordsAndSaysSo) {
  const MaintenanceCase& c = GetParam();
  const RunResult installed = Run({}, "", kFreshInApps);
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  ASSERT_EQ(Shortcuts().size(), 10u) << installed.output;
  const fs::path host = Host(u"C:\\Apps\\M");
  const std::string command = "chmod 0777 " + Quote(host.parent_path().string()) + " && " +
                              AsUser("mv " + Quote(host.string()) + " " + Quote(host.string() + ".away")) + " && " +
                              UsersProgramsIn(host, {"Setup.exe", "vnx.exe"}, true);
  const bool silent = *c.script == 0;
  const RunResult r = RunActingAtTheHelper(command, c.script, silent ? std::vector<std::string>{"quiet=1"}
                                                                     : std::vector<std::string>{});
  const std::string refused =
      Refused("C:\\Apps\\M", "C:\\Apps", ": the user's account may write in it, and move or replace its entries");
  const std::string why = refused + kEveryRecord + kAdvice;
  if (silent) {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: " + why + "\n")) << r.output;
  } else {
    ExpectBox(r, why);
  }
  ExpectLogged(host.string() + ".away", refused, r.output);
  ExpectNothingNames(u"C:\\Apps\\M", r.output);
}

const MaintenanceCase kMaintenance[] = {
    {"a repair in the wizard", kRepair},
    {"a modification in the wizard", kModify},
    {"a silent repair", ""},
};
INSTANTIATE_TEST_SUITE_P(LastLook, RefusedMaintenance, ::testing::ValuesIn(kMaintenance), CaseName());

// ------------------------------------ a file the records name left open

// The folder stays closed, but a package's act at the helper's start
// leaves a file the records name writable by the user's account, which
// rewrites it in place, or the user's account's, or puts there a link to
// a program of the user's account, or a FIFO (which a reader would wait
// at): the look right after the helper refuses it, naming the file
// (setup.exe as the records spell it is Setup.exe; a shortcut's target
// the package made itself), each record relying on it removed, and the
// look of the folder through its hold that follows removes what still
// names the folder: no record names it.
enum class Left { kByMode, kByAccessList, kUsersFile, kLinkToTheUsers, kFifo };
struct FileCase {
  const char* name;
  const char* file;
  Left left;
  bool repair;  // of a wizard installation; else a fresh one
};
class WritableRecordedFile : public LastLook, public ::testing::WithParamInterface<FileCase> {};

TEST_P(WritableRecordedFile, IsRefusedAndNamedByNoRecord) {
  const FileCase& c = GetParam();
  if (c.repair) {
    const RunResult installed = Run({}, "", kFreshInApps);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
  }
  const fs::path file = Host(u"C:\\Apps\\M") / c.file;
  const std::string f = Quote(file.string());
  const std::string rewrite = AsUser(vxtest::WriteUsersProgramInto(f));
  // As the package leaves it: made where the product has none.
  std::string act, how;
  // What the box says after the file's refusal: every record removed, or
  // first a second refusal of it (the installed Setup.exe's look below
  // the folder), or the records relying on it removed by the look and
  // the rest by the folder's look through its hold.
  std::string after = kEveryRecord + std::string(kAdvice);
  switch (c.left) {
    case Left::kByMode:
      // Left executable too: a start of what the user writes there would run it.
      act = "touch " + f + " && chmod 0777 " + f + " && " + rewrite;
      how = ": the user's account may write it";
      break;
    case Left::kByAccessList:
      act = "touch " + f + " && " + GiveWriteEntryStep(file, UserAccount()) + " && " + rewrite;
      how = ": its access list lets the user's account write it";
      break;
    case Left::kUsersFile:
      act = "chown " + std::to_string(UserAccount()) + " " + f + " && " + rewrite;
      how = " is not Setup's own account's file";
      after = "; " + Refused("C:\\Apps\\M", "C:\\Apps\\M\\" + std::string(c.file), ": it is the user's account's") +
              after;
      break;
    case Left::kLinkToTheUsers: {
      const fs::path mine = Root() / "mine";
      machinetest::WriteHostFile(mine, vxtest::UsersProgramBytes());
      ASSERT_EQ(::chown(mine.c_str(), UserAccount(), UserAccount()), 0);
      ASSERT_EQ(::chmod(mine.c_str(), 0755), 0);
      act = "mv " + f + " " + Quote(file.string() + ".away") + " && ln -s " + Quote(mine.string()) + " " + f;
      how = " is a link, not a file";
      after = "; " +
              Refused("C:\\Apps\\M", "C:\\Apps\\M\\" + std::string(c.file),
                      " leads to " + mine.string() + ", which the user's account may change (it is the user's account's)") +
              after;
      break;
    }
    case Left::kFifo:
      act = "mv " + f + " " + Quote(file.string() + ".away") + " && mkfifo " + f;
      how = " is not a file";
      after = "; removed, as they named it: the Add/Remove entry Vornex 2025_en_us and 1 shortcut" + std::string(kAdvice) +
              "; " + Refused("C:\\Apps\\M", "C:\\Apps\\M\\" + std::string(c.file), how) +
              "; removed, as they named it: the setup key's path and 9 shortcuts" + kAdvice;
      break;
  }
  const RunResult r = RunActingAtTheHelper(act, c.repair ? kRepair : kFreshInApps);
  const std::string refused = Refused("C:\\Apps\\M", "C:\\Apps\\M\\" + std::string(c.file), how);
  ExpectBox(r, refused + after);
  ExpectLogged(Host(u"C:\\Apps\\M"), refused, r.output);
  ExpectNothingNames(u"C:\\Apps\\M", r.output);
}

const FileCase kFiles[] = {
    {"vnx.exe by its mode after a fresh installation", "vnx.exe", Left::kByMode, false},
    {"Setup.exe by its mode after a fresh installation", "Setup.exe", Left::kByMode, false},
    {"Setup.exe by an access list in a repair", "Setup.exe", Left::kByAccessList, true},
    {"a shortcut's target by its mode in a repair", "Brimcote.exe", Left::kByMode, true},
    {"vnx.exe the user's account's after a fresh installation", "vnx.exe", Left::kUsersFile, false},
    {"a link at vnx.exe to the user's program after a fresh installation", "vnx.exe", Left::kLinkToTheUsers, false},
    {"a FIFO at Setup.exe in a repair", "Setup.exe", Left::kFifo, true},
};
INSTANTIATE_TEST_SUITE_P(LastLook, WritableRecordedFile, ::testing::ValuesIn(kFiles), CaseName());

// ------------------------------------------ a shortcut replaced at its removal

// The look after the helper refuses vnx.exe (left writable, rewritten by
// the user's account) and the shortcuts go; but right after the removal
// reads the uninstall shortcut, which names the folder, an administrator's
// new file takes its place: the removal takes away only the file it read,
// so the new one stays, and the box and install.log say so. The finish
// page's look at the folder through its hold, which follows, removes what
// still names it, the new file, said in the same box; the box takes no
// look of its own.
TEST_F(LastLook, AShortcutReplacedAfterItsReadIsLeftAndSaid) {
  const fs::path vnx = Host(u"C:\\Apps\\M") / "vnx.exe", acted = Root() / "acted", replaced = Root() / "replaced";
  const std::u16string shortcut =
      u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\\Uninstall Vornex 2025.lnk";
  const fs::path link = Host(shortcut);
  const std::string v = Quote(vnx.string()), l = Quote(link.string()), n = Quote(link.string() + ".new");
  // One seam at the opens of either file that take no link and never
  // wait (as a look and a removal's read open a file): the helper's
  // program on the medium, right before its start, then the shortcut, for
  // its read, once the act has run.
  const std::string act = "chmod 0777 " + v + " && (" +
                          AsUser(vxtest::WriteUsersProgramInto(v)) + ") && touch " +
                          Quote(acted.string());
  const std::string replace = "cp " + l + " " + n + " && mv -f " + n + " " + l + " && touch " + Quote(replaced.string());
  const std::string run = "case \"$VORNEX_TEST_SEAM_AT\" in *Cobbleton*) [ -e " + Quote(acted.string()) + " ] || { " +
                          act + "; };; *.lnk) [ -e " + Quote(acted.string()) + " ] && [ ! -e " +
                          Quote(replaced.string()) + " ] && { " + replace + "; };; esac";
  const RunResult r =
      RunSetupAfter(*this, "", {},
                    "SETUPWIZ_ANSWERS=ok " +
                        CallSeam({{"CALL", "open"},
                                  {"PATH", "Cobbleton|Uninstall Vornex 2025.lnk"},
                                  {"FLAGS", std::to_string(O_NOFOLLOW | O_NONBLOCK)},
                                  {"WHEN", "after"},
                                  {"RUN", run}}) +
                        " SETUPWIZ_SCRIPT=" + Quote(kFreshInApps));
  ASSERT_TRUE(fs::exists(acted)) << "the act did not run whole: " << r.output;
  ASSERT_TRUE(fs::exists(replaced)) << "the shortcut was not replaced: " << r.output;
  const std::string refused =
      Refused("C:\\Apps\\M", "C:\\Apps\\M\\vnx.exe", ": the user's account may write it");
  // The finish page's box says the look's refusal, then what the look
  // through the folder's hold removed: the shortcut put in the place of
  // the one read.
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | " + refused +
                                "; removed, as they named it: the Add/Remove entry Vornex 2025_en_us, the setup key's "
                                "path and 9 shortcuts; left, still naming it: the shortcut " +
                                win32::Utf16ToUtf8(shortcut) + ", which could not be removed" + kAdvice + "; " + refused +
                                "; removed, as they named it: 1 shortcut" + kAdvice +
                                " Failed to install,Please reinstall! | OK\n"))
      << r.output;
  EXPECT_TRUE(Has(machinetest::ReadHostFile(Host(u"C:\\Apps\\M") / "install.log"),
                  "\r\nRecord left: the shortcut " + win32::Utf16ToUtf8(shortcut) + ", which could not be removed"))
      << r.output;
  EXPECT_TRUE(Shortcuts().empty()) << r.output;
  EXPECT_FALSE(fs::exists(Ran())) << r.output;
}

// ------------------------------------------ the workspace choice's write

// A package's act at the helper's start leaves the installed Setup.ini
// other than the installation's own file: the finish page writes no
// CLASSIC through it, and its box says why (a link at the name is said
// too, never passed over). One the installed Setup.exe would refuse, as
// the folder it runs from holds it (another account's, or one another
// account may write), refuses the folder at the look after the helper:
// every record goes, said, before the page writes anything.
struct ClassicCase {
  const char* name;
  const char* act;   // a shell command run as root in the installation folder (<grant>: an access-list entry on Setup.ini for the user's account)
  const char* why;   // what the box says of C:\Apps\M\Setup.ini
  bool refused;      // the look refuses the folder for it: `why` is the level's
};
class ClassicNotWritten : public LastLook, public ::testing::WithParamInterface<ClassicCase> {};

TEST_P(ClassicNotWritten, TheBoxSaysWhy) {
  const ClassicCase& c = GetParam();
  const fs::path folder = Host(u"C:\\Apps\\M");
  const auto user = [&folder](std::string text) {
    if (const auto at = text.find("<user>"); at != std::string::npos) text.replace(at, 6, std::to_string(UserAccount()));
    if (const auto at = text.find("<grant>"); at != std::string::npos)
      text.replace(at, 7, GiveWriteEntryStep(folder / "Setup.ini", UserAccount()));
    return text;
  };
  const std::string why = user(c.why), act = "cd " + Quote(folder.string()) + " && " + user(c.act);
  const RunResult r = RunActingAtTheHelper(act, kFreshInApps);
  if (c.refused) {
    const std::string refused = Refused("C:\\Apps\\M", "C:\\Apps\\M\\Setup.ini", why);
    ExpectBox(r, refused + kEveryRecord + kAdvice);
    ExpectLogged(folder, refused, r.output);
    ExpectNothingNames(u"C:\\Apps\\M", r.output);
    return;
  }
  ExpectBox(r, "C:\\Apps\\M\\Setup.ini" + why);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, u"InstallLocation"), u"C:\\Apps\\M") << r.output;
}

const ClassicCase kClassic[] = {
    {"a link at its name", "mv Setup.ini ../Setup.ini.kept && ln -s ../Setup.ini.kept Setup.ini",
     " is a link, not a file", false},
    {"the user's account's file", "chown <user> Setup.ini", ": it is the user's account's", true},
    {"writable by every account", "chmod 0666 Setup.ini", ": the user's account may write it", true},
    {"writable by the user's account by an access list", "<grant>",
     ": its access list lets the user's account write it", true},
};
INSTANTIATE_TEST_SUITE_P(LastLook, ClassicNotWritten, ::testing::ValuesIn(kClassic), CaseName());

// ----------------------------------------- a folder the look cannot read

// A silent repair of a silent installation; right as the look after the
// helper opens the closed installation folder to find the names the
// records give there whatever their case, the system fails that open (the
// call seam fails it, and every one after the run's first program
// started). Where the disc cannot read the folder (EIO), what the records
// could name there is not known: the look refuses the folder, said as a
// name whose folder could not be read, and the record naming it goes.
// Where the run has no descriptor left (EMFILE), the look judges nothing:
// it says that want, the setup key's path stays, and the run ends with
// exit code 1.
struct UnreadCase {
  const char* name;
  int error;
  const char* said;  // after "setupwiz: silent installation stopped: "
  bool removed;      // the setup key's path removed
};
class AFolderItCannotRead : public LastLook, public ::testing::WithParamInterface<UnreadCase> {};

TEST_P(AFolderItCannotRead, IsRefusedOrForAWantOfTheRunNotJudged) {
  const UnreadCase& c = GetParam();
  const RunResult installed = Run({"quiet=1", "TARGETDIR=C:\\Apps\\M"});
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  win32::medium::ClearJournal();
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1", "TARGETDIR=C:\\Apps\\M"},
                                    CallSeam({{"CALL", "open"},
                                              {"PATH", "/Apps/M/.$"},
                                              {"FLAGS", std::to_string(O_DIRECTORY)},
                                              {"ARMED_BY", (Root() / "medium" / "journal.log").string()},
                                              {"WHEN", "before"},
                                              {"FAIL", std::to_string(c.error)},
                                              {"RUN", "touch " + Quote((Root() / "seam-once").string())}}));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  if (c.removed) {
    EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: " + std::string(c.said) + "\n")) << r.output;
    ExpectNothingNames(u"C:\\Apps\\M", r.output);
  } else {
    // Said after what the look right after the helper could not look at.
    EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: ")) << r.output;
    EXPECT_TRUE(Has(r.output, std::string(c.said) + "\n")) << r.output;
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"C:\\Apps\\M") << r.output;
    EXPECT_FALSE(Has(r.output, "removed, as they named it")) << r.output;
  }
}

const std::string kUnreadable =
    Refused("C:\\Apps\\M", "C:\\Apps\\M\\vnx.exe",
            " cannot be looked for: its folder could not be read (Input/output error)") +
    "; removed, as they named it: the setup key's path" + kAdvice;
const std::string kNoDescriptor =
    "installation folder C:\\Apps\\M could not be looked at: C:\\Apps\\M\\vnx.exe could not be looked for: its folder "
    "could not be read: Setup ran out of descriptors (Too many open files); Setup refuses and removes nothing for a "
    "look it could not take: the records stay as they are, for the next run to judge";
const UnreadCase kUnread[] = {
    {"unreadable on the disc", EIO, kUnreadable.c_str(), true},
    {"no descriptor left", EMFILE, kNoDescriptor.c_str(), false},
};
INSTANTIATE_TEST_SUITE_P(LastLook, AFolderItCannotRead, ::testing::ValuesIn(kUnread), CaseName());

}  // namespace
