// The company's folder below Common Files, where an installation copies
// its shell extensions and has regsvr32.exe register them as an
// administrator: a level of it the user's account could change refuses
// the installation before anything starts, silently and in the wizard;
// the user's swap of the folder at regsvr32.exe's start gives the
// registration nothing of the user's; the libraries are registered from
// the folder as held, in its own spelling; a library that was there before
// a failed installation stays after its roll-back. Each case is a real
// Setup.exe run; the user's second process runs as the user's own account.
#include <sys/stat.h>
#include <unistd.h>

#include "shell_run.h"
#include "win32core/access_list_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kSharedDir = u"C:\\Program Files (x86)\\Common Files\\Halbrook";
const std::string kRegisters =
    "; the installation runs as an administrator and registers the libraries it copies there, so it writes there only "
    "where the user's account can change no folder from the drive's root down";

// An administrator's list on `p` that lets the user's account write.
void LetTheUserWrite(const fs::path& p) {
  accesslist::Set(p, "access", {{accesslist::kUser, 7, SampleMachine::UserAccount()}});
}

struct CompanyCase {
  const char* name;
  void (*give)(const fs::path& common);  // what an administrator did to Common Files or below
  const char* why;                       // the level the refusal names, and why
};
using CompanyFolderRefused = SampleMachineCases<CompanyCase>;

TEST_P(CompanyFolderRefused, BeforeAnythingStartsSilentlyAndInTheWizard) {
  const CompanyCase& c = GetParam();
  SKIP_UNLESS_USER_ACCOUNT();
  c.give(Root() / "C" / "Program Files (x86)" / "Common Files");
  const std::string refused = "he folder of the shell extensions " + win32::Utf16ToUtf8(kSharedDir) + " refused: " +
                              c.why + kRegisters;
  const RunResult silent = Run({"quiet=1"});
  EXPECT_EQ(silent.exitCode, 1) << silent.output;
  EXPECT_EQ(silent.output, "setupwiz: t" + refused + "\n");
  EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << silent.output;
  const RunResult wizard = Run({});
  EXPECT_EQ(wizard.exitCode, 0) << wizard.output;
  EXPECT_TRUE(Has(wizard.output, "setupwiz: box: Vornex 2025 | T" + refused + " | OK\n")) << wizard.output;
  EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << wizard.output;
  EXPECT_FALSE(fs::exists(Host(kDefaultDir))) << wizard.output;
}

const CompanyCase kCompanyFolders[] = {
    {"an access list on Common Files that lets the user write", [](const fs::path& common) { LetTheUserWrite(common); },
     "C:\\Program Files (x86)\\Common Files: its access list lets the user's account write in it, and move or replace "
     "its entries"},
    {"the company's folder given to the user",
     [](const fs::path& common) {
       fs::create_directories(common / "Halbrook");
       ASSERT_EQ(::chown((common / "Halbrook").c_str(), SampleMachine::UserAccount(), SampleMachine::UserAccount()),
                 0);
     },
     "C:\\Program Files (x86)\\Common Files\\Halbrook: it is the user's account's"},
    {"an access list on the company's folder that lets the user write",
     [](const fs::path& common) {
       fs::create_directories(common / "Halbrook");
       LetTheUserWrite(common / "Halbrook");
     },
     "C:\\Program Files (x86)\\Common Files\\Halbrook: its access list lets the user's account write in it"},
};
INSTANTIATE_TEST_SUITE_P(CompanyFolder, CompanyFolderRefused, ::testing::ValuesIn(kCompanyFolders), CaseName());

class CompanyFolder : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    SKIP_UNLESS_USER_ACCOUNT();
  }
};

// With Common Files open to the user's account, the user moves the
// company's folder away as regsvr32.exe starts on the first library and
// puts a folder of their own, holding their own library, in its place:
// no registration is ever given a file of that folder, and nothing is
// copied into it.
TEST_F(CompanyFolder, TheUsersSwapAtTheRegistrationsStartGivesItNothingOfTheUsers) {
  const fs::path common = Root() / "C" / "Program Files (x86)" / "Common Files";
  LetTheUserWrite(common);
  const fs::path company = common / "Halbrook";
  const std::string swap = AsUser("mv " + Quote(company.string()) + " " + Quote(company.string() + ".gone") +
                                  " && mkdir " + Quote(company.string()) + " && echo mine > " +
                                  Quote((company / "Quillby.dll").string()));
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1"},
                                    CallSeam({{"CALL", "spawn"},
                                              {"PATH", "regsvr32.exe"},
                                              {"WHEN", "before"},
                                              {"RUN", swap},
                                              {"ONCE", (Root() / "seam-once").string()}}));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  for (const std::u16string& line : CommandLines())
    EXPECT_EQ(line.find(u"regsvr32"), std::u16string::npos) << "registered: " << win32::Utf16ToUtf8(line);
  struct stat st {};
  if (::lstat(company.c_str(), &st) == 0) {
    EXPECT_NE(st.st_uid, static_cast<uid_t>(UserAccount())) << "the user's folder took the company's place";
  }
  EXPECT_FALSE(fs::exists(company / "Sorvane.dll")) << r.output;
}

// A library of the company's folder that was there before a fresh
// installation that fails past its copies (another product's, or an
// earlier copy's) is not the roll-back's to remove: the log handed over
// names the one the job made new, never that one.
TEST_F(CompanyFolder, ALibraryThereBeforeAFailedInstallationIsKeptByItsRollBack) {
  fs::create_directories(Host(kSharedDir));
  WriteFile(kSharedDir + u"\\Quillby.dll", "another product's\n");
  win32::medium::SetBehaviour(u"vnx.exe", "exit 5");
  const RunResult r = Run({});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | vnx.exe,Failed to Register,Please reinstall! | ")) << r.output;
  const std::vector<std::u16string> folders = HandOvers(1, u"/quiet /norestart");
  ASSERT_EQ(folders.size(), 1u) << r.output;
  const std::string log = ReadFile(folders[0] + u"install.log");
  const std::string shared = win32::Utf16ToUtf8(kSharedDir);
  EXPECT_EQ(log.find(shared + "\\Quillby.dll\""), std::string::npos) << log;
  EXPECT_NE(log.find(shared + "\\Sorvane.dll\""), std::string::npos) << log;
  // Nor the company's folder, which was there too.
  EXPECT_EQ(log.find("\"" + shared + "\""), std::string::npos) << log;
}

// A medium whose Setup.ini spells the company in another case than the
// folder that is there: the libraries are copied into, and registered
// from, the folder held, in its own spelling.
TEST_F(CompanyFolder, TheLibrariesAreRegisteredFromTheFolderAsHeld) {
  fs::create_directories(Host(kSharedDir));
  const std::string program =
      OwnMedium([](std::string& ini) { SampleMachine::Replace(ini, "COMPANYNAME=Halbrook", "COMPANYNAME=HALBROOK"); });
  const RunResult r = RunProgram(program, {"quiet=1", "TARGETDIR=C:\\Apps\\Vornex"}, "");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::u16string> registered;
  for (const std::u16string& line : CommandLines())
    if (line.find(u"regsvr32.exe") != std::u16string::npos) registered.push_back(line);
  const std::vector<std::u16string> expected{
      u"C:\\Windows\\System32\\regsvr32.exe \"" + kSharedDir + u"\\Quillby.dll\" -s",
      u"C:\\Windows\\System32\\regsvr32.exe \"" + kSharedDir + u"\\Sorvane.dll\" -s"};
  EXPECT_EQ(registered, expected) << r.output;
  EXPECT_TRUE(fs::exists(Host(kSharedDir) / "Sorvane.dll"));
}

}  // namespace
