// Once the installer holds the installation folder it names it only as
// its levels are spelled on the machine, and a maintenance run holds the
// product's folder, every level there, before it reads or starts anything
// from it. Each case is a real Setup.exe run; the user's second process
// runs as the user's own account at the exact call (the call seam).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "record_looks.h"
#include "shell_run.h"
#include "support/users_program.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kSetupKey = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
// Folders an earlier setup key names, not there, below a level no other
// account may change (one the user's account could make would fail the
// records' look at the run's end, and the key would go).
const std::u16string kBefore = u"C:\\Program Files (x86)\\Before";
const std::u16string kOld = u"C:\\Program Files (x86)\\Old";
const std::u16string kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us";
const char kInstall[] = "page 102; type 1023 %s; click 1037; click 1018; page 110; click 1001; page 110; click 1001";
const char kRepair[] = "page 116; click 3002; click 1; page 110; click 1001";
const std::string kMustClose =
    "; an administrator must make it, and every folder above it, an administrator's that the user's account cannot "
    "change before the product can be repaired, modified or removed";
const char kUninstall[] = "page 116; click 3003; click 1";

std::string Script(const char* format, const std::string& folder) {
  std::string s = format;
  if (const auto at = s.find("%s"); at != std::string::npos) s.replace(at, 2, folder);
  return s;
}

class HeldFolder : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    SKIP_UNLESS_USER_ACCOUNT();
    fs::create_directories(Marks());
    fs::permissions(Marks(), fs::perms::all);
  }
  // A shell command, as the user's account, that makes `folder` (a host
  // path) with a product of its own in it, after `first` (a command of the
  // user's account, or empty): every program there, when started, leaves
  // the mark "ran". It ends the shell it is run in (AsUser), so it is the
  // last of a chain.
  std::string UsersProduct(const fs::path& folder, const std::string& first = "") const {
    const std::string d = Quote(folder.string());
    std::string command = "mkdir -p " + d;
    for (const char* file : {"vnx.exe", "Pellmor", "Pellmor.exe", "Wrenfold.dll", "install.log"})
      command += " && " + vxtest::PutUsersProgram(d + "/" + file);
    return AsUser(first.empty() ? command : first + " && " + command);
  }
  bool UsersProgramRan() const { return fs::exists(Marks() / "ran"); }
  // No program started names the folder in the user's spelling.
  void ExpectNothingStartedFrom(const std::u16string& spelling, const std::string& output) const {
    for (const std::u16string& line : CommandLines())
      EXPECT_EQ(line.find(spelling), std::u16string::npos) << win32::Utf16ToUtf8(line) << "\n" << output;
    EXPECT_FALSE(UsersProgramRan()) << output;
  }
  fs::path Marks() const { return Root() / "marks"; }
};

// ------------------------------------------------------------ one spelling

// The folder typed as C:\tools\Vornex where an administrator's C:\Tools is
// there: once the job holds it the user makes C:\tools in C:\ (where every
// account may make folders), at the first product package's start. The
// product goes into the administrator's folder, is recorded as C:\Tools\Vornex,
// and nothing of the user's folder is started or written.
struct SpellingCase {
  const char* name;
  bool silent;
};
using OneSpelling = SampleMachineCases<SpellingCase>;

TEST_P(OneSpelling, AFreshInstallationKeepsTheSpellingOfTheLevelsFound) {
  SKIP_UNLESS_USER_ACCOUNT();
  const SpellingCase& c = GetParam();
  fs::create_directories(Root() / "C" / "Tools");
  const std::string env = CallSeam({{"CALL", "spawn"},
                                    {"PATH", "vnx_kernel.exe"},
                                    {"WHEN", "before"},
                                    {"RUN", ThenMark(AsUser("mkdir " + Quote((Root() / "C" / "tools").string())))},
                                    {"ONCE", (Root() / "seam-once").string()}});
  const std::string typed = "C:\\tools\\Vornex";
  const RunResult r = c.silent ? RunSetupAfter(*this, "", {"quiet=1", "NUM=1", "TARGETDIR=" + typed}, env)
                               : RunSetupAfter(*this, "", {}, env + " SETUPWIZ_SCRIPT=" + Quote(Script(kInstall, typed)));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const fs::path users = Root() / "C" / "tools";
  struct stat st {};
  ASSERT_EQ(::stat(users.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(UserAccount()));
  EXPECT_TRUE(fs::is_empty(users)) << "the installer wrote in the user's folder: " << r.output;
  const fs::path admins = Root() / "C" / "Tools" / "Vornex";
  EXPECT_TRUE(fs::exists(admins / "vnx.exe")) << r.output;
  EXPECT_TRUE(fs::exists(admins / "install.log")) << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"C:\\Tools\\Vornex");
  if (!c.silent) {
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), u"C:\\Tools\\Vornex");
  }
  EXPECT_EQ(machinetest::ReadHostFile(admins / "install.log").find("C:\\tools"), std::string::npos);
  for (const std::u16string& line : CommandLines())
    EXPECT_EQ(line.find(u"C:\\tools"), std::u16string::npos) << win32::Utf16ToUtf8(line);
}

const SpellingCase kSpellings[] = {{"silently", true}, {"in the wizard", false}};
INSTANTIATE_TEST_SUITE_P(HeldFolder, OneSpelling, ::testing::ValuesIn(kSpellings), CaseName());

// A product installed in C:\Tools\Vornex but recorded as C:\tools\Vornex
// (its setup key and Add/Remove entry, as an older installer wrote them) is
// maintained under its folder's own spelling: the user's C:\tools, made
// once the run holds the folder, is never read, written or started from.
TEST_F(HeldFolder, AProductRecordedInAnotherSpellingIsMaintainedUnderItsOwn) {
  const std::string folder = "C:\\Tools\\Vornex";
  fs::create_directories(Root() / "C" / "Tools");
  const RunResult installed = Run({}, "", Script(kInstall, folder));
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const fs::path admins = Root() / "C" / "Tools" / "Vornex";
  ASSERT_TRUE(fs::exists(admins / "vnx.exe")) << installed.output;
  for (const std::u16string& key : {kSetupKey, kUninstallKey})
    SetString(HKEY_LOCAL_MACHINE, key, key == kSetupKey ? u"path" : u"InstallLocation", u"C:\\tools\\Vornex");
  const fs::path users = Root() / "C" / "tools" / "Vornex";

  // A wizard repair: the user's folder appears at the first product
  // package's start.
  win32::medium::ClearJournal();
  const RunResult repair =
      RunSetupAfter(*this, "", {},
                    CallSeam({{"CALL", "spawn"},
                              {"PATH", "vnx_kernel.exe"},
                              {"WHEN", "before"},
                              {"RUN", UsersProduct(users)},
                              {"ONCE", (Root() / "seam-repair").string()}}) +
                        " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  ASSERT_TRUE(fs::exists(Root() / "seam-repair")) << "the seam did not fire: " << repair.output;
  EXPECT_EQ(repair.exitCode, 1) << repair.output;
  ExpectNothingStartedFrom(u"C:\\tools", repair.output);
  const std::vector<std::u16string> lines = CommandLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"\"C:\\Tools\\Vornex\\vnx.exe\" -Regserver -nologo"), lines.end())
      << repair.output;
  fs::remove_all(Root() / "C" / "tools");

  // A silent uninstall: the user's folder appears as the uninstaller is
  // copied for the hand-over (at the first file made in the hand-over
  // folder; the look below the folder opens its entries before that).
  win32::medium::ClearJournal();
  const RunResult uninstall = RunSetupAfter(*this, "", {"quiet=1", "Uninstall=1", "TARGETDIR=C:\\tools\\Vornex"},
                                            CallSeam({{"CALL", "open"},
                                                      {"PATH", "Temp/Pellmor"},
                                                      {"FLAGS", std::to_string(O_CREAT)},
                                                      {"WHEN", "before"},
                                                      {"RUN", UsersProduct(users)},
                                                      {"ONCE", (Root() / "seam-uninstall").string()}}));
  ASSERT_TRUE(fs::exists(Root() / "seam-uninstall")) << "the seam did not fire: " << uninstall.output;
  EXPECT_EQ(uninstall.exitCode, 0) << uninstall.output;
  ExpectNothingStartedFrom(u"C:\\tools", uninstall.output);
  const std::vector<std::u16string> handed = HandOvers(1);
  ASSERT_EQ(handed.size(), 1u) << uninstall.output;
  for (const char16_t* file : {u"Pellmor.exe", u"install.log", u"Wrenfold.dll"})
    EXPECT_EQ(ReadFile(handed[0] + file).find("touch"), std::string::npos) << "the user's file was handed over";
}

// ------------------------------------------------- maintenance holds first

// A product in C:\Apps\X whose C:\Apps an administrator removed by hand:
// the user's account makes its own C:\Apps\X, with programs of its own,
// right after the run's first look at the folder. The wizard's repair and
// uninstall are refused before their first page, naming the level that is
// not there, and nothing is started.
struct MissingLevelCase {
  const char* name;
  const char* script;
};
using MissingLevel = SampleMachineCases<MissingLevelCase>;

TEST_P(MissingLevel, IsRefusedBeforeAnythingIsReadOrStarted) {
  SKIP_UNLESS_USER_ACCOUNT();
  const MissingLevelCase& c = GetParam();
  const fs::path marks = Root() / "marks";
  fs::create_directories(marks);
  fs::permissions(marks, fs::perms::all);
  const RunResult installed = Run({}, "", Script(kInstall, "C:\\Apps\\X"));
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  fs::remove_all(Root() / "C" / "Apps");
  win32::medium::ClearJournal();
  // The first look (a folder open of C:\Apps) passes, finding nothing;
  // the user's folder is there for every one after it, and the hold,
  // which comes later, refuses it as the user's.
  const fs::path users = Root() / "C" / "Apps" / "X";
  std::string make = "mkdir -p " + Quote(users.string());
  for (const char* file : {"vnx.exe", "Pellmor", "Wrenfold.dll", "install.log", "Setup.ini"})
    make += " && " + vxtest::PutUsersProgram(Quote((users / file).string()));
  const RunResult r = RunSetupAfter(*this, "", {},
                                    CallSeam({{"CALL", "open"},
                                              {"PATH", "/C/Apps"},
                                              {"FLAGS", std::to_string(O_DIRECTORY)},
                                              {"SKIP", "1"},
                                              {"WHEN", "after"},
                                              {"RUN", AsUser(make)},
                                              {"ONCE", (Root() / "seam-once").string()}}) +
                                        " SETUPWIZ_SCRIPT=" + Quote(c.script));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // The records naming the folder go before the box, said in it.
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Installation folder C:\\Apps\\X refused: C:\\Apps: it is the "
                            "user's account's; an administrator must make it, and every folder above it, an "
                            "administrator's that the user's account cannot change before the product can be "
                            "repaired, modified or removed\\x0A" +
                                record_looks::EveryRecordRemoved("C:\\Apps\\X", "C:\\Apps", ": it is the user's account's") +
                                " | OK\n"))
      << r.output;
  EXPECT_FALSE(Has(r.output, "setupwiz: step: click")) << "a page was worked: " << r.output;
  EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << r.output;
  EXPECT_FALSE(fs::exists(marks / "ran")) << "the user's program was started: " << r.output;
  EXPECT_TRUE(HandOversLeft().empty());
}

const MissingLevelCase kMissingLevels[] = {{"a repair", kRepair}, {"an uninstall", kUninstall}};
INSTANTIATE_TEST_SUITE_P(HeldFolder, MissingLevel, ::testing::ValuesIn(kMissingLevels), CaseName());

// A silent uninstall of C:\Apps\X, a folder of the user's that it renames
// away once the run has read the folder's Setup.ini and back once the run
// has looked for C:\Apps (each right after the exact call): the folder is
// held at that look, so the run is refused naming the user's level, and
// nothing of the user's is started.
TEST_F(HeldFolder, ASilentUninstallHoldsTheFolderAtItsLook) {
  const fs::path apps = Root() / "C" / "Apps";
  const RunResult made = RunCommand(UsersProduct(apps / "X"));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string a = Quote(apps.string()), away = Quote(apps.string() + ".away");
  const std::string toggle = "case \"$VORNEX_TEST_SEAM_AT\" in */Setup.ini) mv " + a + " " + away +
                             ";; */C/Apps) [ -d " + away + " ] && mv " + away + " " + a + ";; esac; true";
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1", "Uninstall=1", "TARGETDIR=C:\\Apps\\X"},
                                    CallSeam({{"CALL", "open"},
                                              {"PATH", "/C/Apps"},
                                              {"WHEN", "after"},
                                              {"RUN", AsUser(toggle)}}));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, "setupwiz: silent uninstall failed: installation folder C:\\Apps\\X refused: C:\\Apps: it is "
                      "the user's account's" + kMustClose + "\n");
  EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << r.output;
  EXPECT_FALSE(UsersProgramRan()) << r.output;
  EXPECT_TRUE(HandOversLeft().empty());
}

// ------------------------------------------------- the setup key after a refusal

// A silent installation refused as it makes the folder's levels (the
// user's account makes C:\Apps just before the installer does) writes no
// setup key and starts nothing: a key that was there is as it was, and
// none is made where there was none.
TEST_F(HeldFolder, ASilentInstallationRefusedAtTheHoldLeavesTheSetupKey) {
  for (const bool keyBefore : {false, true}) {
    SCOPED_TRACE(keyBefore ? "a key there" : "no key");
    fs::remove_all(Root() / "C" / "Apps");
    fs::remove(Root() / "seam-once");
    fs::remove(Root() / "act-ran");
    if (keyBefore) {
      SetString(HKEY_LOCAL_MACHINE, kSetupKey, u"path", kBefore);
    }
    win32::medium::ClearJournal();
    const std::string env = CallSeam({{"CALL", "mkdir"},
                                      {"PATH", "/C/Apps"},
                                      {"WHEN", "before"},
                                      {"RUN", ThenMark(AsUser("mkdir " + Quote((Root() / "C" / "Apps").string())))},
                                      {"ONCE", (Root() / "seam-once").string()}});
    const RunResult r = RunSetupAfter(*this, "", {"quiet=1", "TARGETDIR=C:\\Apps\\V"}, env);
    ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
    ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), keyBefore ? kBefore : u"<no key>");
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"RegLang"), keyBefore ? u"<no value>" : u"<no key>");
    EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << r.output;
  }
}

// A wizard installation whose folder's level the user's account makes
// after the job's first look (at the job's look at the shell extensions'
// folder, between its look at the installation folder and its hold): the
// job is refused at its hold, before it starts anything, and puts the
// setup key the welcome page wrote back as it was.
TEST_F(HeldFolder, AWizardInstallationRefusedAtTheHoldStopsAndLeavesTheSetupKey) {
  const fs::path apps = Root() / "C" / "Apps";
  const std::string env = CallSeam({{"CALL", "open"},
                                    {"PATH", "/Common Files"},
                                    // the welcome page's own look at the
                                    // company's folder passes first
                                    {"SKIP", "1"},
                                    {"WHEN", "after"},
                                    {"RUN", ThenMark(AsUser("mkdir " + Quote(apps.string())))},
                                    {"ONCE", (Root() / "seam-once").string()}});
  const RunResult r =
      RunSetupAfter(*this, "", {}, env + " SETUPWIZ_SCRIPT=" + Quote(Script(kInstall, "C:\\Apps\\Vornex")));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // The setup key the welcome page wrote names the folder: its path goes
  // before the box, said in it.
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Installation folder C:\\Apps\\Vornex refused: C:\\Apps: it "
                            "is the user's account's; the installation runs as an administrator, so it goes only "
                            "where the user's account can change no folder from the drive's root down\\x0A" +
                                record_looks::Refused("C:\\Apps\\Vornex", "C:\\Apps", ": it is the user's account's") +
                                "; removed, as they named it: the setup key's path" + record_looks::kAdvice + " | OK\n"))
      << r.output;
  EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << r.output;
  EXPECT_TRUE(fs::is_empty(apps)) << "the installer made something in the user's folder";
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook", u"path"), u"<no key>");
  EXPECT_TRUE(HandOversLeft().empty());
}

}  // namespace

namespace {

// A wizard run killed after its pages wrote the setup key leaves the key
// naming a folder that was never made. The user's account then makes that
// folder (C:\ lets every account make folders) with a Setup.ini of another
// language in it: that file tells of no installed edition, and a later
// installation goes ahead.
TEST_F(HeldFolder, ASetupIniInAFolderOfTheUsersTellsOfNoEdition) {
  SetString(HKEY_LOCAL_MACHINE, kSetupKey, u"path", u"C:\\Apps\\V");
  const fs::path v = Root() / "C" / "Apps" / "V";
  const std::string make = AsUser("mkdir -p " + Quote(v.string()) + " && printf '[RES]\\nLANGUAGE=de_de\\n' > " +
                                  Quote((v / "Setup.ini").string()));
  ASSERT_EQ(std::system(make.c_str()), 0);
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1"}, "");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(Has(r.output, "another language edition is installed")) << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"C:\\Program Files (x86)\\Halbrook\\Vornex2025");
}

}  // namespace

namespace {

// A product in the administrator's C:\Apps\Vornex whose Add/Remove entry
// spells it C:\apps\vornex: the user's account makes its own C:\apps\vornex
// with a Setup.ini of its own before a silent repair. The run reads the
// installed package choices only from a folder that passes, in the
// spelling found, so the user's file is never opened, and the repair of a
// folder the user's account could change is refused.
TEST_F(HeldFolder, TheInstalledChoicesAreNeverReadFromAFolderOfTheUsers) {
  fs::create_directories(Root() / "C" / "Apps");
  const RunResult installed = Run({}, "", Script(kInstall, "C:\\Apps\\Vornex"));
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  for (const std::u16string& key : {kSetupKey, kUninstallKey})
    SetString(HKEY_LOCAL_MACHINE, key, key == kSetupKey ? u"path" : u"InstallLocation", u"C:\\apps\\vornex");
  const fs::path users = Root() / "C" / "apps" / "vornex";
  const std::string make = AsUser("mkdir -p " + Quote(users.string()) + " && printf '[SETUP]\\nCLASSIC=1\\n' > " +
                                  Quote((users / "Setup.ini").string()));
  ASSERT_EQ(std::system(make.c_str()), 0);
  win32::medium::ClearJournal();
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1"},
                                    CallSeam({{"CALL", "open"},
                                              {"PATH", "apps/vornex/Setup.ini"},
                                              {"WHEN", "before"},
                                              {"RUN", "true"},
                                              {"ONCE", (Root() / "seam-read").string()}}));
  EXPECT_FALSE(fs::exists(Root() / "seam-read")) << "the user's Setup.ini was opened: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "C:\\apps: it is the user's account's")) << r.output;
  EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << r.output;
}

}  // namespace

namespace {

// A maintenance flow left before its job (a modification cancelled on the
// feature page, after the choice page wrote the setup key) leaves the key
// as it found it.
TEST_F(HeldFolder, AModificationCancelledBeforeItsJobLeavesTheSetupKey) {
  const RunResult installed = Run({}, "", Script(kInstall, "C:\\Apps\\Vornex"));
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  SetString(HKEY_LOCAL_MACHINE, kSetupKey, u"path", kOld);
  win32::medium::ClearJournal();
  const RunResult r = Run({}, "ok", "page 116; click 3001; click 1; page 105; click 2");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: step: click 2")) << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), kOld) << r.output;
  const std::vector<std::u16string> lines = CommandLines();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                           [](const std::u16string& l) { return l.find(u"Regserver") != std::u16string::npos; }))
      << "the job ran: " << r.output;
}

}  // namespace

namespace {

// ------------------------------------------------- a held folder reused

const char kModify[] = "page 116; click 3001; click 1; page 105; click 3002; click 1001; page 110; click 1001";

// What the user's second process finds in a folder it made: every file as
// it wrote it (the user's program, which leaves the mark "ran"), and
// nothing else.
void ExpectOnlyTheUsersOwn(const fs::path& folder, const std::string& output) {
  if (!fs::exists(folder)) return;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "vnx.exe" || name == "Pellmor" || name == "Pellmor.exe" || name == "Wrenfold.dll" ||
                name == "install.log")
        << "the installer wrote " << name << " in the user's folder: " << output;
    EXPECT_EQ(machinetest::ReadHostFile(entry.path()), vxtest::UsersProgramBytes())
        << "the installer wrote over " << name << " in the user's folder: " << output;
  }
}

// A product in the administrator's C:\Apps\M, held by the run's start-up.
// Right after the start-up read it (its Setup.ini's first open), an
// administrator changes it while the wizard's flow goes on; right after
// the job's own look at the folder (the repair's or modification's probe
// of it, the uninstall's first folder of its hand-over), or, behind a
// link, right after the administrator's change, the user's account makes
// a product of its own where the old name leads now. The
// job acts on the folder held in its levels' spelling, or is refused;
// nothing of the user's is started, read or written.
struct ChangedCase {
  const char* name;
  const char* script;
  bool link;  // else C:\Apps renamed C:\APPS
};
class ChangedWhileHeld : public ::testing::WithParamInterface<ChangedCase>, public HeldFolder {};

TEST_P(ChangedWhileHeld, NothingOfTheUsersStarts) {
  const ChangedCase& c = GetParam();
  const RunResult installed = Run({}, "", Script(kInstall, "C:\\Apps\\M"));
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const fs::path drive = Root() / "C", apps = drive / "Apps", mine = drive / "Mine";
  const std::string a = Quote(apps.string()), m = Quote((apps / "M").string()), my = Quote((mine / "M").string());
  // The user's folder for the moved product, made before the run.
  ASSERT_EQ(RunCommand(AsUser("mkdir " + Quote(mine.string()))).exitCode, 0);
  const std::string admin = c.link ? "mv " + m + " " + my + " && ln -s ../Mine/M " + m
                                   : "mv " + a + " " + Quote((drive / "APPS").string());
  const std::string user = c.link ? UsersProduct(mine / "M", "mv " + my + " " + Quote((mine / "M.admins").string()))
                                  : UsersProduct(apps / "M");
  const std::string adminDone = (Root() / "admin-changed").string(), userDone = (Root() / "user-made").string();
  // Behind a link, the folder the old name leads to is the user's from
  // the administrator's change on, and the run's look refuses it at once:
  // the user's product is made right after that change, so that it is
  // there when the run looks. AsUser ends the shell, so the user's step
  // comes last.
  const std::string adminStep = admin + " && touch " + adminDone +
                                (c.link ? " && touch " + userDone + " && " + user : std::string());
  const std::string run = "case \"$VORNEX_TEST_SEAM_AT\" in */M/Setup.ini) [ -e " + adminDone + " ] || { " +
                          adminStep + "; };; *) [ -e " + adminDone + " ] && [ ! -e " + userDone + " ] && touch " +
                          userDone + " && " + user + ";; esac; true";
  win32::medium::ClearJournal();
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "open,mkdir"},
                                                  {"PATH", "/M/Setup.ini|~vnx-write-test|/Pellmor"},
                                                  {"WHEN", "before"},
                                                  {"RUN", run}}) +
                                        " SETUPWIZ_SCRIPT=" + Quote(c.script));
  ASSERT_TRUE(fs::exists(adminDone)) << "the administrator's change was not made: " << r.output;
  EXPECT_FALSE(UsersProgramRan()) << r.output;
  const std::u16string usersName = c.link ? u"C:\\Apps\\M" : u"C:\\Apps\\";
  for (const std::u16string& line : CommandLines())
    EXPECT_EQ(line.find(usersName), std::u16string::npos) << win32::Utf16ToUtf8(line) << "\n" << r.output;
  const fs::path users = c.link ? mine / "M" : apps / "M";
  EXPECT_TRUE(fs::exists(users / "vnx.exe")) << "the user's product was not made: " << r.output;
  ExpectOnlyTheUsersOwn(users, r.output);
  if (c.link) {
    // Where it is now, the folder is one the user's account can change.
    EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Installation folder C:\\Apps\\M refused: ")) << r.output;
    EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << r.output;
  } else {
    // Acted on where the folder held is now, by that spelling.
    const std::vector<std::u16string> lines = CommandLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::u16string& line) {
      return line.rfind(u"\"C:\\APPS\\M\\vnx.exe\" -", 0) == 0;
    })) << r.output;
  }
}

const ChangedCase kChanged[] = {
    {"a repair, C:\\Apps renamed in another case", kRepair, false},
    {"a modification, C:\\Apps renamed in another case", kModify, false},
    {"an uninstall, C:\\Apps renamed in another case", kUninstall, false},
    {"a repair, the product moved behind a link", kRepair, true},
    {"a modification, the product moved behind a link", kModify, true},
    {"an uninstall, the product moved behind a link", kUninstall, true},
};
INSTANTIATE_TEST_SUITE_P(HeldFolder, ChangedWhileHeld, ::testing::ValuesIn(kChanged), CaseName());

}  // namespace

namespace {

// A repair or modification of C:\Apps\M whose C:\Apps an administrator
// removes right after the job's look at the folder (its probe of it); the
// user's account makes its own C:\Apps\M, with programs of its own, at
// once. The job looks again right before its first program, and is
// refused naming the folder: nothing is started.
struct GoneAfterLookCase {
  const char* name;
  const char* script;  // none: a silent repair
};
class GoneAfterTheJobsLook : public ::testing::WithParamInterface<GoneAfterLookCase>, public HeldFolder {};

TEST_P(GoneAfterTheJobsLook, IsRefusedBeforeItsFirstProgram) {
  const GoneAfterLookCase& c = GetParam();
  const RunResult installed = Run({}, "", Script(kInstall, "C:\\Apps\\M"));
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const fs::path apps = Root() / "C" / "Apps";
  win32::medium::ClearJournal();
  const std::string env = CallSeam({{"CALL", "mkdir"},
                                    {"PATH", "~vnx-write-test"},
                                    {"WHEN", "after"},
                                    {"RUN", ThenMark("rm -rf " + Quote(apps.string()) + " && " + UsersProduct(apps / "M"))},
                                    {"ONCE", (Root() / "seam-once").string()}});
  const RunResult r = c.script ? RunSetupAfter(*this, "", {}, env + " SETUPWIZ_SCRIPT=" + Quote(c.script))
                               : RunSetupAfter(*this, "", {"quiet=1"}, env);
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  const std::string why = "C:\\Apps\\M refused: its name no longer leads to the folder Setup holds: a level of it was "
                          "renamed, moved or removed while Setup ran";
  if (c.script) {
    // The earlier installation's records, which name the user's folder
    // now, go before the box, said in it.
    EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Installation folder " + why + "\\x0A" +
                                  record_looks::EveryRecordRemoved("C:\\Apps\\M", "C:\\Apps", ": it is the user's account's") +
                                  " | OK\n"))
        << r.output;
  } else {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // The earlier installation's records, which name the user's folder
    // now, go with the records' look at the run's end.
    EXPECT_EQ(r.output, "setupwiz: installation folder " + why +
                            "\nsetupwiz: installation folder C:\\Apps\\M refused: C:\\Apps: it is the user's account's; "
                            "Setup runs as an administrator, so it records and links to a folder only where its name "
                            "still leads there and no other account can change that; removed, as they named it: the "
                            "Add/Remove entry Vornex 2025_en_us, the setup key's path and 10 shortcuts; an "
                            "administrator must close what is named above to other accounts, then install the "
                            "product again\n");
  }
  EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << r.output;
  EXPECT_FALSE(UsersProgramRan()) << r.output;
  ExpectOnlyTheUsersOwn(apps / "M", r.output);
}

const GoneAfterLookCase kGoneAfterLook[] = {
    {"a wizard repair", kRepair}, {"a modification", kModify}, {"a silent repair", nullptr}};
INSTANTIATE_TEST_SUITE_P(HeldFolder, GoneAfterTheJobsLook, ::testing::ValuesIn(kGoneAfterLook), CaseName());

}  // namespace
namespace {

// A product whose folder the start-up could not hold (a folder below it
// was the user's account's at the start-up's look) and that an
// administrator then closed again: the maintenance flow holds it at its
// own look, and the uninstall chosen on its page takes the folder so held,
// with no look of its own; each records' look of the run (as its page
// comes up, before the box that asks, after each program, right before
// the uninstaller) judges the folder whole once more, and passes it.
TEST_F(HeldFolder, AnUninstallFromTheMaintenancePageTakesTheFolderTheFlowHeld) {
  const RunResult installed = Run({}, "", Script(kInstall, "C:\\Apps\\M"));
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const fs::path extra = Root() / "C" / "Apps" / "M" / "extra";
  fs::create_directories(extra);
  // Each look of the folder opens `extra` twice, the first time before it
  // looks at its owner: the first look finds it the user's account's, the
  // later ones the administrator's.
  const std::string looks = (Root() / "looks").string(), x = Quote(extra.string());
  const std::string owner = std::to_string(UserAccount());
  const std::string run = "echo >> " + looks + "; case $(wc -l < " + looks + ") in 1) chown " + owner + ":" +
                          owner + " " + x + ";; 3) chown 0:0 " + x + ";; esac";
  win32::medium::ClearJournal();
  const RunListings listings(Root() / "trace.log");
  const RunResult r = RunSetupAfter(
      *this, "", {},
      "SETUPWIZ_ANSWERS=ok " + listings.Env({{"CALL", "open"}, {"PATH", "/M/extra"}, {"WHEN", "before"}, {"RUN", run}}) +
          " SETUPWIZ_SCRIPT=" + Quote(kUninstall));
  EXPECT_FALSE(Has(r.output, "refused")) << r.output;
  const std::vector<std::u16string> lines = CommandLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"\"C:\\Apps\\M\\vnx.exe\" -UnRegserver -nologo"), lines.end())
      << r.output;
  EXPECT_EQ(HandOvers(1).size(), 1u) << r.output;
  // The start-up's look, which failed, the flow's and the records' looks,
  // each of which lists the Start menu's programs folder once; none of the
  // uninstall's own.
  const int records = listings.Of(Host(u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"));
  EXPECT_GE(records, 1) << r.output;
  EXPECT_EQ(machinetest::ReadHostFile(looks), std::string(2 * (2 + records), '\n')) << r.output;
}

}  // namespace
