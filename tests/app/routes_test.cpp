// The route to the installation folder, as a real Setup.exe takes it: a
// host access list that lets the user's account write on a level, the
// folder, C:\Program Files (x86) or an installed product's folder, a link
// of the user's on the way of an administrator's link, and a folder below
// the installation folder that is the user's are refused at every entry
// point, and nothing is started or written there; a default access list
// that reaches nothing the installer makes is no reason to refuse.
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "shell_run.h"
#include "support/users_program.h"
#include "win32core/access_list_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kInstallBox = "setupwiz: box: Vornex 2025 | Installation folder ";

// A folder as the command line takes it: in double quotes where it holds
// a blank.
std::string Argument(const std::string& folder) {
  return folder.find(' ') == std::string::npos ? folder : "\"" + folder + "\"";
}

class Routes : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    SKIP_UNLESS_USER_ACCOUNT();
  }
  // Nothing started, and nothing written of the product.
  void ExpectNothingInstalled(const std::string& output) const {
    EXPECT_TRUE(CommandLines().empty()) << output;
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), u"<no key>");
    EXPECT_TRUE(HandOversLeft().empty());
  }
  // A fresh installation into `folder`, from the welcome page's Install
  // button and silently: refused for `why`, the page kept, nothing done.
  void ExpectFreshInstallRefused(const std::string& folder, const std::string& why) {
    const RunResult wizard = Run({}, "", "page 102; type 1023 " + folder + "; click 1037; click 1018");
    EXPECT_EQ(wizard.exitCode, 1) << wizard.output;
    EXPECT_TRUE(Has(wizard.output, kInstallBox + folder + " refused: " + why + ";")) << wizard.output;
    EXPECT_TRUE(Has(wizard.output, "setupwiz: SETUPWIZ_SCRIPT ended while page 102 waits for a user\n")) << wizard.output;
    ExpectNothingInstalled(wizard.output);
    const RunResult silent = Run({"quiet=1", "TARGETDIR=" + Argument(folder)});
    EXPECT_EQ(silent.exitCode, 1) << silent.output;
    EXPECT_TRUE(Has(silent.output, "setupwiz: installation folder " + folder + " refused: " + why + ";"))
        << silent.output;
    ExpectNothingInstalled(silent.output);
  }
  // Installs the product into `folder` from the wizard; its host program
  // then replaced by one of the user's, which marks that it ran.
  fs::path InstallWithTheUsersProgram(const std::string& folder) {
    const RunResult installed = Run(
        {}, "", "page 102; type 1023 " + folder + "; click 1037; click 1018; page 110; click 1001; page 110; click 1001");
    EXPECT_EQ(installed.exitCode, 0) << installed.output;
    const fs::path dir = Host(win32::Utf8ToUtf16(folder));
    EXPECT_TRUE(fs::exists(dir / "vnx.exe")) << installed.output;
    const fs::path mark = vxtest::UsersProgramMark(Root());
    machinetest::WriteHostFile(dir / "vnx.exe", vxtest::UsersProgramBytes());
    EXPECT_EQ(::chmod((dir / "vnx.exe").c_str(), 0755), 0);
    win32::medium::ClearJournal();
    return mark;
  }
  // The maintenance of the product installed in `folder`: the wizard's
  // (refused before its first page), a silent repair and a silent
  // uninstall, each refused for `why`; nothing started, the user's
  // program never.
  void ExpectMaintenanceRefused(const std::string& folder, const std::string& why, const fs::path& mark) {
    const RunResult wizard = Run({}, "ok", "");
    EXPECT_TRUE(Has(wizard.output, kInstallBox + folder + " refused: " + why + ";")) << wizard.output;
    EXPECT_TRUE(CommandLines().empty()) << "a program was started by the wizard" << wizard.output;
    EXPECT_FALSE(Has(wizard.output, "setupwiz: step: page 116")) << wizard.output;
    const RunResult repair = Run({"quiet=1", "TARGETDIR=" + folder});
    EXPECT_EQ(repair.exitCode, 1) << repair.output;
    EXPECT_TRUE(Has(repair.output, "nstallation folder " + folder + " refused: " + why + ";")) << repair.output;
    const RunResult uninstall = Run({"quiet=1", "Uninstall=1", "TARGETDIR=" + folder});
    EXPECT_EQ(uninstall.exitCode, 1) << uninstall.output;
    EXPECT_TRUE(Has(uninstall.output, "nstallation folder " + folder + " refused: " + why + ";")) << uninstall.output;
    EXPECT_TRUE(CommandLines().empty()) << "a program was started";
    EXPECT_FALSE(fs::exists(mark)) << "the user's program was started";
    EXPECT_TRUE(HandOversLeft().empty());
  }
};

// --------------------------------------------------------- access lists

// An administrator's list that lets the user's account write, where the
// modes show root's 0775.
void LetTheUserWrite(const fs::path& p) {
  accesslist::Set(p, "access", {{accesslist::kUser, 7, SampleMachine::UserAccount()}});
}

// A folder on the medium's own drive is one of the medium's: refused,
// from the wizard and silently, saying so, and nothing is written there.
TEST_F(Routes, AFolderOnTheMediumsOwnDriveIsRefused) {
  ExpectFreshInstallRefused("D:\\Vx", "D: is the drive of the installation medium, whose folder is the medium's own: "
                                        "Setup installs into no folder of its medium");
  EXPECT_FALSE(fs::exists(fs::path(SAMPLE_MEDIUM) / "Vx"));
}

TEST_F(Routes, AListThatLetsTheUserWriteOnALevelIsRefused) {
  fs::create_directories(Root() / "C" / "Apps");
  LetTheUserWrite(Root() / "C" / "Apps");
  ExpectFreshInstallRefused("C:\\Apps\\Vornex",
                            "C:\\Apps: its access list lets the user's account write in it, and move or replace its "
                            "entries");
  EXPECT_FALSE(fs::exists(Root() / "C" / "Apps" / "Vornex"));
}

TEST_F(Routes, AListThatLetsTheUserWriteOnTheFolderIsRefused) {
  fs::create_directories(Root() / "C" / "Apps" / "Vornex");
  LetTheUserWrite(Root() / "C" / "Apps" / "Vornex");
  ExpectFreshInstallRefused("C:\\Apps\\Vornex", "C:\\Apps\\Vornex: its access list lets the user's account write in it");
  EXPECT_TRUE(fs::is_empty(Root() / "C" / "Apps" / "Vornex"));
}

TEST_F(Routes, AListThatLetsTheUserWriteOnProgramFilesIsRefused) {
  LetTheUserWrite(Root() / "C" / "Program Files (x86)");
  ExpectFreshInstallRefused(win32::Utf16ToUtf8(kDefaultDir),
                            "C:\\Program Files (x86): its access list lets the user's account write in it, and move or "
                            "replace its entries");
  EXPECT_FALSE(fs::exists(Root() / "C" / "Program Files (x86)" / "Halbrook"));
}

TEST_F(Routes, AListThatLetsTheUserWriteOnAnInstalledProductsFolderIsRefused) {
  const std::string folder = "C:\\Apps\\Mine";
  const fs::path mark = InstallWithTheUsersProgram(folder);
  LetTheUserWrite(Root() / "C" / "Apps" / "Mine");
  ExpectMaintenanceRefused(folder, folder + ": its access list lets the user's account write in it", mark);
}

// A default list on a level that stays as it is hands down nothing the
// installer makes: the installation goes on.
TEST_F(Routes, ADefaultListThatReachesNothingMadeIsNoReasonToRefuse) {
  fs::create_directories(Root() / "C" / "Apps" / "Vornex");
  accesslist::Set(Root() / "C" / "Apps", "default", {{accesslist::kUser, 7, UserAccount()}});
  const RunResult r = Run({"quiet=1", "TARGETDIR=C:\\Apps\\Vornex"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::exists(Root() / "C" / "Apps" / "Vornex" / "vnx.exe")) << r.output;
}

// --------------------------------------------------------- links

// C:\Apps an administrator's link to a folder outside the machine, whose
// route passes through a link the user's account made: refused, and
// nothing made where either leads.
TEST_F(Routes, AnAdministratorsLinkThroughALinkOfTheUsersIsRefused) {
  const fs::path outside = Root() / "outside";
  fs::create_directories(outside / "real" / "Apps");
  fs::create_directory_symlink(outside / "real", outside / "mine");
  ASSERT_EQ(::lchown((outside / "mine").c_str(), UserAccount(), UserAccount()), 0);
  fs::create_directory_symlink(outside / "mine" / "Apps", Root() / "C" / "Apps");
  ExpectFreshInstallRefused("C:\\Apps\\Vornex", "C:\\Apps leads through " +
                                                    fs::canonical(outside).string() +
                                                    "/mine, a link the user's account made, which leads where it "
                                                    "chooses");
  EXPECT_TRUE(fs::is_empty(outside / "real" / "Apps"));
}

// --------------------------------------------------------- below the folder

// A folder below an installation folder that is there, the user's (an
// administrator gave it away): a fresh installation into it and the
// maintenance of a product installed there are refused, naming it.
TEST_F(Routes, AFolderBelowTheInstallationFolderOfTheUsersIsRefused) {
  const fs::path sub = Root() / "C" / "Apps" / "Vornex" / "plugins";
  fs::create_directories(sub);
  ASSERT_EQ(::lchown(sub.c_str(), UserAccount(), UserAccount()), 0);
  ExpectFreshInstallRefused("C:\\Apps\\Vornex", "C:\\Apps\\Vornex\\plugins: it is the user's account's");
  EXPECT_EQ(fs::directory_iterator(Root() / "C" / "Apps" / "Vornex")->path(), sub);

  const std::string folder = "C:\\Apps\\Mine";
  const fs::path mark = InstallWithTheUsersProgram(folder);
  fs::create_directory(Root() / "C" / "Apps" / "Mine" / "plugins");
  ASSERT_EQ(::lchown((Root() / "C" / "Apps" / "Mine" / "plugins").c_str(), UserAccount(), UserAccount()), 0);
  ExpectMaintenanceRefused(folder, folder + "\\plugins: it is the user's account's", mark);
}

}  // namespace
