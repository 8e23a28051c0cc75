// The registration helper is a run's last program: what it, or a package,
// leaves open to the user's account at its start is looked at once more
// after it, and every record and shortcut of the product that names the
// installation folder goes where that look fails, this run's or an earlier
// installation's, with a box and install.log saying which and what to do.
// The files the records name are in that look. Each case is a real
// Setup.exe run; the user's second process acts as the user's own account
// right before the helper starts (the call seam).
#include <algorithm>

#include "record_looks.h"
#include "win32core/codepage.h"

namespace fs = std::filesystem;

namespace {

using namespace record_looks;

// A python3 command that gives the user's account `uid` write access to
// `path` by an access-list entry (user and mask rwx, the others as the
// mode has them).
std::string GrantWrite(const fs::path& path, long uid) {
  const std::string script =
      "import os, struct; p = " + SampleMachine::Quote(path.string()) +
      "; m = os.stat(p).st_mode; e = lambda tag, perm, id=0xffffffff: struct.pack('<HHI', tag, perm, id); "
      "os.setxattr(p, 'system.posix_acl_access', struct.pack('<I', 2) + e(1, (m >> 6) & 7) + e(2, 7, " +
      std::to_string(uid) + ") + e(4, (m >> 3) & 7) + e(16, 7) + e(32, m & 7))";
  return "python3 -c " + SampleMachine::Quote(script);
}

class LastLook : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    SKIP_UNLESS_USER_ACCOUNT();
  }
  fs::path Ran() const { return Root() / "ran"; }
  // A shell command of the user's account that writes its own program,
  // which leaves the mark Ran() where it runs, at each of `names` of the
  // folder `folder` (made first where `make`), each written beside and
  // renamed over what is there.
  std::string UsersProgramsIn(const fs::path& folder, std::initializer_list<const char*> names, bool make) const {
    const std::string d = Quote(folder.string());
    std::string command = make ? "mkdir " + d : std::string("true");
    for (const char* name : names)
      command += " && printf '#!/bin/sh\\ntouch " + Ran().string() + "\\n' > " + d + "/.mine && chmod 755 " + d +
                 "/.mine && mv -f " + d + "/.mine " + d + "/" + name;
    return AsUser(command);
  }
  // Runs Setup.exe (the wizard with `script`, or silently with `silent`)
  // with `act` run right before the registration helper starts.
  RunResult RunActingAtTheHelper(const std::string& act, const std::string& script,
                                 const std::vector<std::string>& silent = {}) {
    return RunActingAt(*this, "Cobbleton", act, script, silent);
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
};

// ------------------------------------ a fresh installation's finish page

// A package's act at the finish page's start of the helper leaves a level
// of the installation folder's route open to the user's account, which
// puts its own folder, with its own setup.exe and vnx.exe, at the folder's
// name (or, where the folder itself is open, its own files in it). The
// run's records and its 10 shortcuts were written before the helper: all
// of them go, and the box and install.log say so.
enum class Act { kAboveByMode, kAboveByAccessList, kCompanyByMode, kFolderByMode };
struct HelperCase {
  const char* name;
  Act act;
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
      command = GrantWrite(above, UserAccount()) + " && " + usersFolder;
      how = ": its access list lets the user's account write in it, and move or replace its entries";
      break;
    case Act::kFolderByMode:
      command = "chmod 0777 " + Quote(host.string()) + " && " + UsersProgramsIn(host, {"Setup.exe", "vnx.exe"}, false);
      level = win32::Utf16ToUtf8(folder);
      how = ": the user's account may write in it";
      break;
  }
  const RunResult r = RunActingAtTheHelper(command, act == Act::kCompanyByMode ? kFreshInDefault : kFreshInApps);
  const std::string refused = Refused(win32::Utf16ToUtf8(folder), level, how);
  ExpectBox(r, refused + kEveryRecord + kAdvice);
  ExpectLogged(act == Act::kFolderByMode ? host : fs::path(host.string() + ".away"), refused, r.output);
  ExpectNothingNames(folder, r.output);
}

const HelperCase kHelperCases[] = {
    {"the level above the folder opened by its mode", Act::kAboveByMode},
    {"the level above the folder opened by an access list", Act::kAboveByAccessList},
    {"the company folder above the default folder opened by its mode", Act::kCompanyByMode},
    {"the folder itself opened by its mode", Act::kFolderByMode},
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
// rewrites it in place: the look refuses it, naming the file (setup.exe as
// the records spell it is Setup.exe; a shortcut's target the package made
// itself), and no record names the folder.
struct FileCase {
  const char* name;
  const char* file;
  bool byAccessList;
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
  const std::string rewrite = AsUser("printf '#!/bin/sh\\ntouch " + Ran().string() + "\\n' > " + Quote(file.string()));
  // As the package leaves it: made where the product has none.
  const std::string opens = "touch " + Quote(file.string()) + " && " +
                            (c.byAccessList ? GrantWrite(file, UserAccount()) : "chmod 0666 " + Quote(file.string()));
  const RunResult r = RunActingAtTheHelper(opens + " && " + rewrite, c.repair ? kRepair : kFreshInApps);
  const std::string how = c.byAccessList ? ": its access list lets the user's account write it"
                                         : ": the user's account may write it";
  const std::string refused = Refused("C:\\Apps\\M", "C:\\Apps\\M\\" + std::string(c.file), how);
  ExpectBox(r, refused + kEveryRecord + kAdvice);
  ExpectLogged(Host(u"C:\\Apps\\M"), refused, r.output);
  ExpectNothingNames(u"C:\\Apps\\M", r.output);
}

const FileCase kFiles[] = {
    {"vnx.exe by its mode after a fresh installation", "vnx.exe", false, false},
    {"Setup.exe by its mode after a fresh installation", "Setup.exe", false, false},
    {"Setup.exe by an access list in a repair", "Setup.exe", true, true},
    {"a shortcut's target by its mode in a repair", "Brimcote.exe", false, true},
};
INSTANTIATE_TEST_SUITE_P(LastLook, WritableRecordedFile, ::testing::ValuesIn(kFiles), CaseName());

// ------------------------------------------ the workspace choice's write

// A package's act at the helper's start leaves the installed Setup.ini
// other than the installation's own file: the finish page writes no
// CLASSIC through it, and its box says why (a link at the name is said
// too, never passed over).
struct ClassicCase {
  const char* name;
  const char* act;   // a shell command run as root in the installation folder
  const char* why;   // what the box says of C:\Apps\M\Setup.ini
};
class ClassicNotWritten : public LastLook, public ::testing::WithParamInterface<ClassicCase> {};

TEST_P(ClassicNotWritten, TheBoxSaysWhy) {
  const ClassicCase& c = GetParam();
  const fs::path folder = Host(u"C:\\Apps\\M");
  const auto user = [](std::string text) {
    if (const auto at = text.find("<user>"); at != std::string::npos) text.replace(at, 6, std::to_string(UserAccount()));
    return text;
  };
  const std::string why = user(c.why), act = "cd " + Quote(folder.string()) + " && " + user(c.act);
  const RunResult r = RunActingAtTheHelper(act, kFreshInApps);
  ExpectBox(r, "C:\\Apps\\M\\Setup.ini" + why);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, u"InstallLocation"), u"C:\\Apps\\M") << r.output;
}

const ClassicCase kClassic[] = {
    {"a link at its name", "mv Setup.ini ../Setup.ini.kept && ln -s ../Setup.ini.kept Setup.ini",
     " is a link, not a file"},
    {"the user's account's file", "chown <user> Setup.ini",
     " is not this account's own file (it is the account <user>'s)"},
    {"writable by every account", "chmod 0666 Setup.ini", " may be written by another account (mode 0666)"},
};
INSTANTIATE_TEST_SUITE_P(LastLook, ClassicNotWritten, ::testing::ValuesIn(kClassic), CaseName());

}  // namespace
