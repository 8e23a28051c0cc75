// One name for one entry, as a real Setup.exe takes the installation
// folder: an administrator's level C:\Caf<E9>, whose host name is not
// UTF-8, reads as C:\Caf<U+FFFD>, the name of another entry, which the
// user's account may make in C:\ (every account may make folders there).
// The user's account makes it, with programs of its own, right after the
// run's hold at the first program the run starts: the run is refused, or
// goes into the administrator's folder, and nothing of the user's is
// written or started.
#include <sys/stat.h>
#include <unistd.h>

#include "record_looks.h"
#include "shell_run.h"
#include "support/users_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kNameless = "Caf\xE9";            // the administrator's level
const std::string kLossy = "Caf\xEF\xBF\xBD";       // the name it reads as, in UTF-8
const std::string kTyped = "C:\\" + kLossy + "\\Vornex";
const std::string kRefusal = kTyped + " refused: C:\\" + kLossy +
                             " is no one folder: Caf\\xE9 has no Windows name (its name on the machine is not UTF-8)";
const std::string kRenameIt = "; rename it so that its name is UTF-8";
const char kUsersFiles[][16] = {"vnx.exe", "Pellmor", "Pellmor.exe", "Wrenfold.dll", "install.log", "Setup.ini"};

class OneNameOneEntry : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    SKIP_UNLESS_USER_ACCOUNT();
  }
  fs::path Marks() const { return Root() / "marks"; }
  fs::path Users() const { return Root() / "C" / kLossy / "Vornex"; }
  // The call seam that makes, as the user's account, C:\Caf<U+FFFD>\Vornex
  // with a program of its own at each name the product has there (each
  // leaves the mark "ran" when started), before the first program the run
  // starts whose path holds `path`.
  std::string MakeUsersFolderAt(const std::string& path) const {
    fs::create_directories(Marks());
    fs::permissions(Marks(), fs::perms::all);
    const std::string d = Quote(Users().string());
    std::string command = "mkdir -p " + d;
    for (const char* file : kUsersFiles) command += " && " + vxtest::PutUsersProgram(d + "/" + file);
    return CallSeam({{"CALL", "spawn"},
                     {"PATH", path},
                     {"WHEN", "before"},
                     {"RUN", AsUser(command)},
                     {"ONCE", (Root() / "seam-once").string()}});
  }
  // Nothing of the user's folder, where it was made, is other than the
  // user's program, nor was it started.
  void ExpectTheUsersFolderUntouched(const std::string& output) const {
    EXPECT_FALSE(fs::exists(Marks() / "ran")) << "the user's program was started: " << output;
    if (!fs::exists(Users())) return;
    for (const auto& e : fs::directory_iterator(Users())) {
      struct stat st {};
      ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, static_cast<uid_t>(UserAccount())) << e.path() << " was written: " << output;
      EXPECT_NE(machinetest::ReadHostFile(e.path()).find("touch"), std::string::npos)
          << e.path() << " was written: " << output;
    }
  }
};

TEST_F(OneNameOneEntry, AFreshInstallationIsRefusedSilentlyAndInTheWizard) {
  const struct {
    const char* name;
    bool silent;
  } runs[] = {{"silently", true}, {"in the wizard", false}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    fs::remove_all(Root() / "C" / kNameless);
    fs::remove_all(Root() / "C" / kLossy);
    fs::remove(Root() / "seam-once");
    fs::create_directory(Root() / "C" / kNameless);
    ASSERT_EQ(::chmod((Root() / "C" / kNameless).c_str(), 0755), 0);
    win32::medium::ClearJournal();
    const std::string env = MakeUsersFolderAt("vnx_kernel.exe");
    const std::string script = "page 102; type 1023 " + kTyped +
                               "; click 1037; click 1018; page 110; click 1001; page 110; click 1001";
    const RunResult r = run.silent ? RunSetupAfter(*this, "", {"quiet=1", "TARGETDIR=" + kTyped}, env)
                                   : RunSetupAfter(*this, "", {}, env + " SETUPWIZ_SCRIPT=" + Quote(script));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, run.silent ? "setupwiz: installation folder " + kRefusal + kRenameIt + "\n"
                                         : "setupwiz: box: Vornex 2025 | Installation folder " + kRefusal + kRenameIt +
                                               " | OK\n"))
        << r.output;
    EXPECT_TRUE(CommandLines().empty()) << r.output;
    EXPECT_TRUE(fs::is_empty(Root() / "C" / kNameless)) << r.output;
    ExpectTheUsersFolderUntouched(r.output);
  }
}

// A product installed in C:\Apps\Vornex, whose C:\Apps an administrator
// then renamed C:\Caf<E9> on the host, recorded as C:\Caf<U+FFFD>\Vornex:
// a silent uninstall is refused, and starts nothing of the user's; the
// setup key's path, which names a folder not there below a level every
// account may make entries in, goes at the run's end, and that is said.
TEST_F(OneNameOneEntry, ASilentUninstallOfAProductThereIsRefused) {
  const RunResult installed = Run({"quiet=1", "TARGETDIR=C:\\Apps\\Vornex"});
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  fs::rename(Root() / "C" / "Apps", Root() / "C" / kNameless);
  SetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path", win32::Utf8ToUtf16(kTyped));
  win32::medium::ClearJournal();
  const RunResult r =
      RunSetupAfter(*this, "", {"quiet=1", "Uninstall=1", "TARGETDIR=" + kTyped}, MakeUsersFolderAt("/C/Caf"));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // Refused before the hold: the log that tells of an installation is
  // looked for by the name, which leads to no entry now.
  EXPECT_EQ(r.output, "setupwiz: silent uninstall failed: nothing is installed in " + kTyped +
                          "\nsetupwiz: installation folder " + kTyped +
                          " refused: C:\\: the user's account may write in it; Setup runs as an administrator, so it "
                          "records and links to a folder only where its name still leads there and no other account "
                          "can change that; removed, as they named it: the setup key's path; an administrator must "
                          "close what is named above to other accounts, then install the product again\n");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), u"<no value>");
  EXPECT_TRUE(CommandLines().empty()) << r.output;
  EXPECT_TRUE(fs::exists(Root() / "C" / kNameless / "Vornex" / "vnx.exe")) << r.output;
  ExpectTheUsersFolderUntouched(r.output);
  EXPECT_TRUE(HandOversLeft().empty());
}

// What a refusal of a product's folder in maintenance says of a name the
// folder's route or what is below it cannot be named by: what to do about
// that name, never the administrator's task of the user's account (whose
// account changes nothing there). Each product installed in C:\Apps\Vornex
// by a silent installation, then the name arranged by an administrator.
struct MaintainedNameCase {
  const char* name;
  void (*arrange)(const fs::path& c);
  const char* refusal;  // after "installation folder C:\Apps\Vornex refused: "
  bool silent;          // a silent uninstall reaches the folder (its name leads to an entry)
  // The records' look's refusal of the folder, which the box says too,
  // with every record it removed: the level, and how it fails.
  const char* lookedLevel;
  const char* lookedHow;
};
using MaintainedName = SampleMachineCases<MaintainedNameCase>;

TEST_P(MaintainedName, IsSaidWithWhatItsCauseAsks) {
  const MaintainedNameCase& c = GetParam();
  if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  const RunResult installed =
      Run({}, "", "page 102; type 1023 C:\\Apps\\Vornex; click 1037; click 1018; page 110; click 1001; page 110; click 1001");
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  c.arrange(Root() / "C");
  win32::medium::ClearJournal();
  const std::string refused = std::string("nstallation folder C:\\Apps\\Vornex refused: ") + c.refusal;
  const RunResult wizard = Run({}, "ok", "");
  EXPECT_TRUE(Has(wizard.output, "setupwiz: box: Vornex 2025 | I" + refused + "\\x0A" +
                                     record_looks::EveryRecordRemoved("C:\\Apps\\Vornex", c.lookedLevel, c.lookedHow) +
                                     " | OK\n"))
      << wizard.output;
  EXPECT_FALSE(Has(wizard.output, "setupwiz: step: page 116")) << wizard.output;
  if (c.silent) {
    const RunResult uninstall = Run({"quiet=1", "Uninstall=1", "TARGETDIR=C:\\Apps\\Vornex"});
    EXPECT_EQ(uninstall.exitCode, 1) << uninstall.output;
    EXPECT_EQ(uninstall.output, "setupwiz: silent uninstall failed: i" + refused + "\n");
  }
  EXPECT_TRUE(CommandLines().empty()) << "a program was started";
  EXPECT_TRUE(HandOversLeft().empty());
}

const MaintainedNameCase kMaintainedNames[] = {
    {"a folder below it with no Windows name",
     [](const fs::path& c) {
       fs::create_directory(c / "Apps" / "Vornex" / kNameless);
       ASSERT_EQ(::chmod((c / "Apps" / "Vornex" / kNameless).c_str(), 0755), 0);
     },
     "C:\\Apps\\Vornex\\Caf\\xE9 has no Windows name (its name on the machine is not UTF-8); rename it so that its "
     "name is UTF-8",
     true, "C:\\Apps\\Vornex\\Caf\\xE9", " has no Windows name (its name on the machine is not UTF-8)"},
    // Its name leads to no entry now: a silent uninstall finds nothing
    // installed there.
    {"a level beside one that differs from it only in case",
     [](const fs::path& c) {
       fs::rename(c / "Apps", c / "apps");
       fs::create_directory(c / "APPS");
       ASSERT_EQ(::chmod((c / "APPS").c_str(), 0755), 0);
     },
     "C:\\Apps is no one folder: APPS, apps differ only in case, and none is spelled so; rename or remove one of them",
     false, "C:\\", ": the user's account may write in it"},
};
INSTANTIATE_TEST_SUITE_P(Names, MaintainedName, ::testing::ValuesIn(kMaintainedNames), CaseName());

// A fresh installation into a folder whose level is no one folder of
// several that differ only in case: refused, saying what to do about them.
TEST_F(OneNameOneEntry, AFolderOfLevelsThatDifferOnlyInCaseIsRefusedSayingWhatToDo) {
  for (const char* level : {"apps", "APPS"}) {
    fs::create_directory(Root() / "C" / level);
    ASSERT_EQ(::chmod((Root() / "C" / level).c_str(), 0755), 0);
  }
  const RunResult r = Run({"quiet=1", "TARGETDIR=C:\\Apps\\Vornex"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, "setupwiz: installation folder C:\\Apps\\Vornex refused: C:\\Apps is no one folder: APPS, apps "
                      "differ only in case, and none is spelled so; rename or remove one of them, or give the "
                      "folder's name as one of them is spelled\n");
  EXPECT_TRUE(CommandLines().empty()) << "a program was started";
}

}  // namespace
