// The setupwiz program on the sample medium with no script of steps: the
// default user works the skinned pages as a person who accepts every
// default would, each step on the standard error output, and a run whose
// pages it cannot work ends naming the page.
#include <fstream>
#include <functional>
#include <iterator>

#include "app/consoleuser.h"
#include "sample_machine.h"
#include "support/written_file.h"

namespace {

const std::u16string kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us";

// The welcome page: agree to the licence, Install; the finish page: Next
// with the proposed workspace, then Finish on the completion page.
const std::vector<std::string> kFreshInstallSteps = {"page 102", "click 1037", "click 1018", "page 110",
                                                     "click 1001", "page 110",   "click 1001"};

class DefaultUser : public SampleMachine {
 protected:
  void SetDiskFree(const std::string& bytes) { machinetest::SetProfileLine(root_, "DiskFree", "C", bytes); }
};

TEST_F(DefaultUser, InstallsOnAFreshMachineThenLeavesTheMaintenancePage) {
  const RunResult first = Run({});
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_EQ(Steps(first.output), kFreshInstallSteps) << first.output;
  EXPECT_FALSE(Has(first.output, "setupwiz: box:")) << "a new folder with room asks nothing: " << first.output;
  const std::u16string dir = kDefaultDir;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), dir);
  EXPECT_EQ(Shortcuts().size(), 10u);
  // The workspace Setup.ini proposes, confirmed by the registration helper.
  ASSERT_FALSE(CommandLines().empty());
  EXPECT_EQ(CommandLines().back().substr(0, 25), u"\"D:\\files\\Cobbleton.exe\" ");
  EXPECT_NE(ReadFile(dir + u"\\Setup.ini").find("CLASSIC=0"), std::string::npos);

  // The maintenance choice page proposes no choice and keeps Next disabled:
  // the default user leaves it, and nothing is changed.
  win32::medium::ClearJournal();
  const RunResult second = Run({});
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(Steps(second.output), (std::vector<std::string>{"page 116", "click 2"})) << second.output;
  EXPECT_TRUE(Has(second.output,
                  "setupwiz: box: Vornex 2025 | After exiting the installation and maintenance program of Vornex "
                  "2025, you will not be able to continue executing this program. Are you sure to exit? | OK | "
                  "Cancel\nsetupwiz: answer: ok\n"))
      << second.output;
  EXPECT_TRUE(CommandLines().empty());
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), dir);
}

TEST_F(DefaultUser, APagesQuestionGetsItsDefaultButtonAStartUpQuestionDoesNot) {
  // The welcome page asks about a folder that is not empty: OK installs.
  const std::filesystem::path folder = Host(kDefaultDir);
  std::filesystem::create_directories(folder);
  vxtest::WriteWholeFile(folder / "notes.txt", "kept");
  const RunResult page = Run({});
  ASSERT_EQ(page.exitCode, 0) << page.output;
  EXPECT_TRUE(Has(page.output, "setupwiz: box: Vornex 2025 | C:\\Program Files (x86)\\Halbrook\\Vornex2025 is not "
                               "empty. Are you sure you want to install to this position? | OK | Cancel\n"
                               "setupwiz: answer: ok\n"))
      << page.output;
  EXPECT_EQ(Steps(page.output), kFreshInstallSteps) << page.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), std::u16string(kDefaultDir));

  // Before any page: the question whether to uninstall another edition is
  // answered Cancel, and no uninstaller runs; the run did what its user
  // chose (the edition's folder one the records' look passes).
  TearDown();
  SetUp();
  SetString(HKEY_LOCAL_MACHINE, kUninstallKey + u" beta", u"Platform", u"x86");
  SetString(HKEY_LOCAL_MACHINE, kUninstallKey + u" beta", u"InstallLocation", u"C:\\Program Files (x86)\\Beta");
  const RunResult gate = Run({});
  EXPECT_EQ(gate.exitCode, 0) << gate.output;
  EXPECT_TRUE(Has(gate.output, "Do you want to uninstall? | OK | Cancel\nsetupwiz: answer: cancel\n")) << gate.output;
  EXPECT_TRUE(Steps(gate.output).empty()) << gate.output;
  EXPECT_TRUE(CommandLines().empty());
}

// A page that is still busy after the default user's steps does not wait
// for a user, however long its work takes: here the finish page's
// registration helper takes longer than a script's page may wait, as on a
// loaded machine.
TEST_F(DefaultUser, APageBusyAfterItsStepsIsWaitedFor) {
  win32::medium::SetBehaviour(u"Cobbleton.exe", "sleep " + std::to_string(ConsoleUser::kPageWaitMs + 1000));
  const RunResult r = Run({});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Steps(r.output), kFreshInstallSteps) << r.output;
  ASSERT_FALSE(CommandLines().empty());
  EXPECT_EQ(CommandLines().back().substr(0, 25), u"\"D:\\files\\Cobbleton.exe\" ");
}

TEST_F(DefaultUser, RunWhosePagesCannotBeWorkedEndsNamingThePage) {
  struct Case {
    const char* name;
    std::string answers;
    std::function<void()> arrange;
    std::vector<std::string> steps;
    const char* message;
  } cases[] = {
      {"not enough disk space", "", [&] { SetDiskFree("1000"); }, {"page 102", "click 1037", "click 1018"},
       "the default user cannot work page 102: it still waits for a user after the steps that accept its defaults"},
      {"the folder question answered Cancel from the list", "cancel",
       [&] {
         std::filesystem::create_directories(Host(kDefaultDir));
         vxtest::WriteWholeFile(Host(kDefaultDir) / "notes.txt", "kept");
       },
       {"page 102", "click 1037", "click 1018"},
       "the default user cannot work page 102: it still waits for a user after the steps that accept its defaults"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    c.arrange();
    const RunResult r = Run({}, c.answers);
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.output;
    EXPECT_EQ(Steps(r.output), c.steps) << c.name << "\n" << r.output;
    EXPECT_TRUE(Has(r.output, std::string("setupwiz: ") + c.message + "\n")) << c.name << "\n" << r.output;
    EXPECT_TRUE(CommandLines().empty()) << c.name;
  }
}

TEST_F(DefaultUser, WizardWithoutPagesIsRefused) {
  const std::filesystem::path medium = root_ / "medium-without-pages";
  std::filesystem::copy(SAMPLE_MEDIUM, medium, std::filesystem::copy_options::recursive);
  std::filesystem::remove(medium / "Wrenfold.dll");
  const RunResult r = RunProgram((medium / "Setup.exe").string(), {}, "");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: the wizard needs the pages of the resource library, and Wrenfold.dll beside "
                            "the program holds none\n"))
      << r.output;
  EXPECT_TRUE(CommandLines().empty());
}

}  // namespace
