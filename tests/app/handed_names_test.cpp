// What an uninstall and a roll-back hand the uninstaller is looked at once
// more right before it starts, from the handed log's own lines: a name
// that leads through a level another account may change by then is not
// handed over, a "Left: ..." line of the log says so, and so does the run.
// Each case is a real Setup.exe run; a program the run starts leaves a
// level open, and the user's second process, as the user's own account,
// puts a link to an administrator's folder at the installation folder's
// name at once (the call seam).
#include "support/immutable_folder.h"
#include "record_looks.h"
#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

const char kFreshInDefault[] = "page 102; click 1037; click 1018; page 110; click 1001; page 110; click 1001";
const char kUninstallChoice[] = "page 116; click 3003; click 1";
const std::string kDir8 = win32::Utf16ToUtf8(SampleMachine::kDefaultDir);
const std::string kCompany = kDir8.substr(0, kDir8.rfind('\\'));
const std::u16string kSetupKey = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
// How the look refuses a name of the installation folder once its level
// above is every account's and the folder's name a link of the user's.
const std::string kOpenAbove = kCompany + ": the user's account may write in it, and move or replace its entries";
const std::string kAdvice =
    ": it leaves what is there; an administrator must close what is named above to other accounts, then remove what "
    "stays there";

class HandedNames : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    SKIP_UNLESS_USER_ACCOUNT();
    fs::create_directories(Admin());
    machinetest::WriteHostFile(Admin() / "Pellmor", "an administrator's\n");
  }
  fs::path Folder() const { return Host(kDefaultDir); }
  fs::path Admin() const { return Root() / "C" / "Admin"; }
  // The act at the seam: the level above the folder opened to every
  // account (what the program started there does), and the user's
  // account moving the folder away, its link to the administrator's folder
  // in its place.
  std::string OpenAndLink() const {
    const std::string folder = Quote(Folder().string());
    return "chmod 0777 " + Quote(Folder().parent_path().string()) + " && (" +
           AsUser("mv " + folder + " " + Quote(Folder().string() + ".away") + " && ln -s " + Quote(Admin().string()) +
                  " " + folder) +
           ")";
  }
  // The seam's words: `act` run once right before the call `call` on a
  // path holding `path`.
  std::string At(const std::string& call, const std::string& path, const std::string& act) const {
    return CallSeam({{"CALL", call}, {"PATH", path}, {"WHEN", "before"}, {"RUN", act},
                     {"ONCE", (Root() / "seam-once").string()}});
  }
  // The user's act ran whole: the link is at the folder's name. Asserted
  // before anything the run did is judged.
  void ExpectTheLinkInPlace(const RunResult& r) const {
    ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
    ASSERT_TRUE(fs::is_symlink(Folder())) << "the user's link is not at the folder's name: " << r.output;
    ASSERT_EQ(fs::read_symlink(Folder()), Admin()) << r.output;
  }
  // The log the one uninstaller started was handed.
  std::string HandedLog(const std::u16string& args, const RunResult& r) const {
    const std::vector<std::u16string> folders = HandOvers(1, args);
    EXPECT_EQ(folders.size(), 1u) << r.output;
    EXPECT_EQ(HandOversLeft().size(), 1u) << "a hand-over folder stays besides the one handed over";
    return folders.empty() ? std::string() : ReadFile(folders[0] + u"install.log");
  }
  // No line of the handed log by which the uninstaller removes something
  // names an entry below the installation folder, nor the folder itself.
  static void ExpectNothingNamedIn(const std::string& log) {
    for (std::size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos;) {
      at += 2;
      const std::string line = log.substr(at, log.find("\r\n", at) - at);
      std::string name;
      if (line.rfind("CreateDirectory: \"", 0) == 0) name = line.substr(18, line.find('"', 18) - 18);
      if (line.rfind("File: wrote ", 0) == 0) name = line.substr(line.find(" to \"") + 5);
      if (line.rfind("CreateShortCut: out: \"", 0) == 0) name = line.substr(22, line.find('"', 22) - 22);
      EXPECT_NE(name.rfind(kDir8, 0), 0u) << "handed over: " << line << "\nin: " << log;
    }
  }
};

// ------------------------------------------------------------ an uninstall

// The host program's unregistration, or msiexec.exe, leaves the company's
// folder above the installation folder open to every account as it
// starts, and the user's link is put at the folder's name: the
// uninstaller is handed no name below the folder (install.log's line for
// Pellmor would lead into the administrator's folder), a line of the log
// says so, and so do the box and the silent run, which ends with 1; no
// record or shortcut names the folder any more (the Add/Remove entry would
// start the user's Setup.exe), and that is said too.
struct UninstallCase {
  const char* name;
  const char* program;  // the program whose start the act comes at
  bool silent;
};
class UninstallHandsOver : public HandedNames, public ::testing::WithParamInterface<UninstallCase> {};

TEST_P(UninstallHandsOver, NoNameBelowAFolderThatFailsTheLook) {
  const UninstallCase& c = GetParam();
  const RunResult installed = Run({}, "", kFreshInDefault);
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  ASSERT_TRUE(Has(ReadFile(std::u16string(kDefaultDir) + u"\\install.log"), "\r\nFile: wrote 341000 to \"" + kDir8 +
                                                                               "\\Pellmor\""));
  win32::medium::ClearJournal();
  const std::string env = At("spawn", c.program, OpenAndLink());
  const RunResult r = c.silent ? RunSetupAfter(*this, "", {"quiet=1", "Uninstall=1"}, env)
                               : RunSetupAfter(*this, "", {},
                                               "SETUPWIZ_ANSWERS=ok " + env + " SETUPWIZ_SCRIPT=" + Quote(kUninstallChoice));
  ExpectTheLinkInPlace(r);
  // The company's folder itself, which the log says the installation made,
  // is withheld too: the uninstaller would act in it.
  const std::string said = "the uninstaller was handed no name in " + kCompany + " (" + kCompany +
                           ": the user's account may write in it); nor in " + kDir8 + " (" + kOpenAbove + ")" + kAdvice +
                           "; " + record_looks::Refused(kDir8, kCompany, kOpenAbove.substr(kCompany.size())) +
                           record_looks::kEveryRecord + record_looks::kAdvice;
  if (c.silent) {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: silent uninstall failed: " + said + "\n")) << r.output;
  } else {
    EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Failed to uninstall! " + said + " | OK\n")) << r.output;
  }
  const std::string log = HandedLog(u"/norestart", r);
  ExpectNothingNamedIn(log);
  EXPECT_TRUE(Has(log, "\r\nLeft: what the installation made in \"" + kDir8 + "\": " + kOpenAbove)) << log;
  EXPECT_EQ(machinetest::ReadHostFile(Admin() / "Pellmor"), "an administrator's\n");
  for (const char16_t* value : {u"InstallLocation", u"UninstallString", u"DisplayIcon"})
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, record_looks::kEntry, value), u"<no key>") << r.output;
  EXPECT_TRUE(Shortcuts().empty()) << r.output;
}

const UninstallCase kUninstalls[] = {
    {"silently at the host programs unregistration", "vnx.exe", true},
    {"silently at msiexec", "msiexec.exe", true},
    {"in the wizard at the host programs unregistration", "vnx.exe", false},
    {"in the wizard at msiexec", "msiexec.exe", false},
};
INSTANTIATE_TEST_SUITE_P(HandedNames, UninstallHandsOver, ::testing::ValuesIn(kUninstalls), CaseName());

// One name of the installed log fails by itself, the folder it lies in and
// every level above passing: at msiexec.exe's start a program leaves it
// every account's (the host program, the installation folder, or the
// Start-menu folder's settings folder, which the log says it made), and
// the user's account writes into it. The uninstaller is handed every line of
// the log but those naming it (and, for a folder, what lies in it); a
// folder of the Start menu's the records' look has taken away whole by
// then, and the log is handed whole. The
// host program is named by three: the Add/Remove entry's icon and two
// shortcuts, each the target of a "CreateShortCut:" line (its second name,
// the blank the log's form puts before its closing quote not part of it).
// A "Left: ..." line of the log and the run name the entry itself, never
// the folder it lies in. A log that names the installation folder with a
// lower-case drive letter (as an earlier installer wrote the folder as
// typed) is looked at the same.
struct ItselfCase {
  const char* name;
  bool silent;
  bool lowerCaseDrive;  // the installed log's names of the folder spelled "c:\..."
  const char* entry;    // the entry that fails: below the installation folder, or a drive path
  bool folder;          // a folder
  std::size_t naming;   // the lines of the log naming it or what is in it
  // A folder of the Start menu's, which the records' look right before
  // takes out of every account's view whole: then no name of the log
  // leads to anything left open, and the log is handed whole.
  bool outOfView = false;
};
class OneNameFails : public HandedNames, public ::testing::WithParamInterface<ItselfCase> {};

TEST_P(OneNameFails, WithholdsOnlyTheLinesNamingItAndSaysSo) {
  const ItselfCase& c = GetParam();
  const RunResult installed = Run({}, "", kFreshInDefault);
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const std::u16string logName = std::u16string(kDefaultDir) + u"\\install.log";
  std::string log = ReadFile(logName);
  const std::string dir = c.lowerCaseDrive ? "c" + kDir8.substr(1) : kDir8;
  if (c.lowerCaseDrive) {
    for (std::size_t at = 0; (at = log.find("\"" + kDir8, at)) != std::string::npos; at += kDir8.size())
      log[at + 1] = 'c';
    WriteFile(logName, log);
  }
  // The lines naming the entry, as a value or as a shortcut's target (with
  // the blank before its closing quote), or anything in the folder; and
  // the rest.
  const std::string target = std::string(c.entry).rfind("C:\\", 0) == 0 ? std::string(c.entry)
                             : *c.entry                              ? dir + "\\" + c.entry
                                                                     : dir;
  std::string rest;
  std::size_t naming = 0;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t next = std::min(log.find("\r\n", at + 2), log.size());
    const std::string line = log.substr(at, next - at);
    if (Has(line, "\"" + target + "\"") || Has(line, "\"" + target + " \"") ||
        (c.folder && Has(line, "\"" + target + "\\")))
      ++naming;
    else rest += line;
    at = next;
  }
  ASSERT_EQ(naming, c.naming) << log;
  win32::medium::ClearJournal();
  const fs::path host = Host(win32::Utf8ToUtf16(c.lowerCaseDrive ? kDir8 + target.substr(dir.size()) : target));
  const std::string entry = Quote(host.string());
  // The user's write marked once it is done: the records' look takes an
  // open folder of the Start menu away whole, the user's file with it.
  const std::string wrote = " && touch " + Quote((Root() / "user-wrote").string());
  const std::string act = c.folder ? "chmod 0777 " + entry + " && (" + AsUser("echo mine > " + entry + "/mine") + ")" + wrote
                                   : "chmod 0666 " + entry + " && (" + AsUser("echo mine >> " + entry) + ")" + wrote;
  const std::string env = At("spawn", "msiexec.exe", act);
  const RunResult r = c.silent ? RunSetupAfter(*this, "", {"quiet=1", "Uninstall=1"}, env)
                               : RunSetupAfter(*this, "", {},
                                               "SETUPWIZ_ANSWERS=ok " + env + " SETUPWIZ_SCRIPT=" + Quote(kUninstallChoice));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(fs::exists(Root() / "user-wrote")) << "the user's account did not write: " << r.output;
  const std::string why = target + (c.folder ? ": the user's account may write in it" : ": the user's account may write it");
  if (c.outOfView) {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // Its 4 shortcuts and the user's file.
    EXPECT_TRUE(Has(r.output, record_looks::MenuFolderTaken(target, why, 5))) << r.output;
    EXPECT_FALSE(fs::exists(fs::symlink_status(host))) << r.output;
    EXPECT_EQ(HandedLog(u"/norestart", r), log);
    return;
  }
  const std::string said = std::string("the uninstaller was handed ") + (c.folder ? "no name in " : "no line naming ") +
                           target + " (" + why + ")" + kAdvice;
  if (c.silent) {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: silent uninstall failed: " + said)) << r.output;
  } else {
    EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Failed to uninstall! " + said)) << r.output;
  }
  const std::string left = c.folder ? "\r\nLeft: what the installation made in \"" + target + "\": " + why +
                                          ", so the uninstaller is handed no name there"
                                    : "\r\nLeft: \"" + target + "\": " + why +
                                          ", so the uninstaller is handed no line naming it";
  // Cut, as every line of the log, at 259 bytes.
  EXPECT_EQ(HandedLog(u"/norestart", r), rest + left.substr(0, 259));
}

const ItselfCase kItself[] = {
    {"the host program silently", true, false, "vnx.exe", false, 3},
    {"the host program in the wizard", false, false, "vnx.exe", false, 3},
    {"the host program silently, the log naming the folder with a lower-case drive letter", true, true, "vnx.exe",
     false, 3},
    {"the installation folder silently", true, false, "", true, 14},
    {"the Start menus settings folder silently", true, false,
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\\Settings", true, 6, true},
};
INSTANTIATE_TEST_SUITE_P(HandedNames, OneNameFails, ::testing::ValuesIn(kItself), CaseName());

// An uninstall that stops before its uninstaller starts is looked after
// as any run: the host program's unregistration leaves the installation
// folder and the system folder every account's as it starts, and the
// user's account puts its own Setup.exe in the folder. msiexec.exe is not
// started from a system folder another account may change, so no
// uninstaller starts, and at the run's end the Add/Remove entry, which
// would start the user's Setup.exe, and every other record naming the
// folder are removed and said.
TEST_F(HandedNames, AnUninstallStoppedBeforeItsUninstallerLeavesNoRecordNamingAFolderLeftOpen) {
  const RunResult installed = Run({}, "", kFreshInDefault);
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  win32::medium::ClearJournal();
  const std::string folder = Quote(Folder().string());
  const fs::path ran = vxtest::UsersProgramMark(Root());
  const std::string act = "chmod 0777 " + folder + " " + Quote((Root() / "C/Windows/System32").string()) + " " +
                          Quote((Root() / "C/Windows/SysWOW64").string()) + " && (" +
                          AsUser(vxtest::PutUsersProgram(folder + "/Setup.exe")) +
                          ")";
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1", "Uninstall=1"}, At("spawn", "vnx.exe", act));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_EQ(fs::status(Folder()).permissions() & fs::perms::others_write, fs::perms::others_write) << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  for (const std::u16string& line : CommandLines())
    EXPECT_EQ(line.find(u"Pellmor"), std::u16string::npos) << "an uninstaller started: " << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: " +
                                record_looks::Refused(kDir8, kDir8, ": the user's account may write in it") +
                                "; removed, as they named it: the Add/Remove entry Vornex 2025_en_us"))
      << r.output;
  for (const char16_t* value : {u"InstallLocation", u"UninstallString", u"DisplayIcon"})
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, record_looks::kEntry, value), u"<no key>") << r.output;
  EXPECT_TRUE(Shortcuts().empty()) << r.output;
  EXPECT_FALSE(fs::exists(ran)) << r.output;
}

// ----------------------------------------------------------- a roll-back

// A failed fresh installation whose package left a program running, which
// opens the level above the installation folder as the roll-back makes its
// hand-over folder, after the job's own looks; the user's link is put at
// the folder's name. The uninstaller is handed no name below the folder,
// nor the folder, and the roll-back's box says so. A setup key that named
// the folder before the run is not given that path back: the look right
// before the roll-back's uninstaller starts removes the path, which names
// the folder, and says so, and the key is put back without it.
struct RollBackCase {
  const char* name;
  bool keyBefore;  // the setup key named the installation folder before the run
};
class RollBackHandsOver : public HandedNames, public ::testing::WithParamInterface<RollBackCase> {};

TEST_P(RollBackHandsOver, NoNameBelowAFolderThatFailsTheLook) {
  const RollBackCase& c = GetParam();
  if (c.keyBefore) SetString(HKEY_LOCAL_MACHINE, kSetupKey, u"path", kDefaultDir);
  win32::medium::SetBehaviour(u"vnx_global.exe", "exit 1603");
  const RunResult r = RunSetupAfter(*this, "", {}, At("mkdir", "Temp/Pellmor", OpenAndLink()));
  ExpectTheLinkInPlace(r);
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | vnx_global.exe Failed to install,Please reinstall! | "))
      << r.output;
  EXPECT_TRUE(Has(r.output, "The installation was rolled back, but the uninstaller was handed no name in ")) << r.output;
  EXPECT_TRUE(Has(r.output, kDir8 + " (" + kOpenAbove + ")")) << r.output;
  const std::string log = HandedLog(u"/quiet /norestart", r);
  ExpectNothingNamedIn(log);
  EXPECT_TRUE(Has(log, "\r\nLeft: what the installation made in \"" + kDir8 + "\": " + kOpenAbove)) << log;
  EXPECT_EQ(machinetest::ReadHostFile(Admin() / "Pellmor"), "an administrator's\n");
  const std::u16string path = RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path");
  EXPECT_EQ(path.find(kDefaultDir), std::u16string::npos) << win32::Utf16ToUtf8(path) << "\n" << r.output;
  if (c.keyBefore) {
    EXPECT_TRUE(Has(r.output, record_looks::Refused(kDir8, kCompany, kOpenAbove.substr(kCompany.size())) +
                                  "; removed, as they named it: the setup key's path"))
        << r.output;
  }
}

const RollBackCase kRollBacks[] = {
    {"a fresh installation", false},
    {"a fresh installation over a setup key naming the folder", true},
};
INSTANTIATE_TEST_SUITE_P(HandedNames, RollBackHandsOver, ::testing::ValuesIn(kRollBacks), CaseName());

// The setup key named another folder before the run, which a package left
// open as the roll-back makes its hand-over folder; the installation folder
// passes every look. The key the roll-back puts back as the run found it
// would name that folder to the next maintenance run: it is put back
// without its path value, and the roll-back's box says so.
TEST_F(HandedNames, ASetupKeyPutBackNamesNoFolderThatFailsTheLook) {
  const fs::path older = Host(u"C:\\Apps\\Older");
  fs::create_directories(older);
  fs::permissions(older, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  SetString(HKEY_LOCAL_MACHINE, kSetupKey, u"path", u"C:\\Apps\\Older");
  win32::medium::SetBehaviour(u"vnx_global.exe", "exit 1603");
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" +
                                        Quote("page 102; type 1023 C:\\Apps\\M; click 1037; click 1018") + " " +
                                        At("mkdir", "Temp/Pellmor", "chmod 0777 " + Quote(older.string())));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  EXPECT_EQ(HandOvers(1, u"/quiet /norestart").size(), 1u) << "no roll-back started: " << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | The installation was rolled back, but the setup key "
                            "HKEY_LOCAL_MACHINE\\" +
                                win32::Utf16ToUtf8(kSetupKey) +
                                " was put back without its path value, which named C:\\Apps\\Older (C:\\Apps\\Older: "
                                "the user's account may write in it)"))
      << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no value>") << r.output;
}

// At regsvr32.exe's first start a program leaves the company's folder
// every account's, the user's account puts its own Sorvane.dll there, and
// the folder is made immutable: the roll-back hands over no name there and
// cannot remove the Quillby.dll the job made there, and a line of the
// handed log says that it stays.
TEST_F(HandedNames, ARollBackSaysWhatItCouldNotRemoveFromAFolderItNamesNothingIn) {
  const fs::path company = Host(u"C:\\Program Files (x86)\\Common Files\\Halbrook");
  fs::create_directories(Root() / "probe");
  if (!SetImmutable(Root() / "probe", true)) GTEST_SKIP() << "no immutable folders here";
  SetImmutable(Root() / "probe", false);
  // Mutable again whatever the checks find, so that the root can go.
  struct Mutable {
    fs::path folder;
    ~Mutable() { SetImmutable(folder, false); }
  } const mutableAgain{company};
  const std::string c = Quote(company.string());
  const std::string act = "chmod 0777 " + c + " && (" + AsUser("echo mine > " + c + "/Sorvane.dll") +
                          ") && /usr/bin/chattr +i " + c;
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " + At("spawn", "regsvr32.exe", act) + " SETUPWIZ_SCRIPT=" +
                                        Quote(kFreshInDefault));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_EQ(machinetest::ReadHostFile(company / "Sorvane.dll"), "mine\n") << r.output;
  ASSERT_TRUE(fs::exists(company / "Quillby.dll")) << "the roll-back removed the job's copy: " << r.output;
  const std::string log = HandedLog(u"/quiet /norestart", r);
  const std::string shared = win32::Utf16ToUtf8(u"C:\\Program Files (x86)\\Common Files\\Halbrook");
  EXPECT_TRUE(Has(log, "\r\nLeft: \"" + shared + "\\Quillby.dll\", which the roll-back could not remove")) << log;
  EXPECT_FALSE(Has(log, "File: wrote 1 to \"" + shared)) << log;
}

}  // namespace
