// What an installation relies on is looked at again right before each use,
// not only when it was first held: a program the run starts (a
// prerequisite, a package, regsvr32.exe, the host program) acts as an
// administrator and may leave a level open to the user's account, and the
// user's second process then acts at once. Each case is a real Setup.exe
// run; the program's act and the user's run at the exact start (the call
// seam), the user's as the user's own account.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

const char kWizardInstall[] =
    "page 102; type 1023 C:\\Apps\\M; click 1037; click 1018; page 110; click 1001; page 110; click 1001";
const char kDefaultInstall[] = "page 102; click 1037; click 1018; page 110; click 1001; page 110; click 1001";

class LookedAtBeforeEachUse : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    SKIP_UNLESS_USER_ACCOUNT();
    fs::create_directories(Marks());
    fs::permissions(Marks(), fs::perms::all);
    fs::create_directories(Decoy());
    machinetest::WriteHostFile(Decoy() / "vnx.exe", "an administrator's\n");
  }
  fs::path Marks() const { return Root() / "marks"; }
  // An administrator's folder outside the machine's drives.
  fs::path Decoy() const { return Root() / "admins"; }
  // The user's link at `folder` (moved aside first) to the decoy.
  std::string UsersLinkAt(const fs::path& folder) const {
    return AsUser("mv " + Quote(folder.string()) + " " + Quote(folder.string() + ".away") + " && ln -s " +
                  Quote(Decoy().string()) + " " + Quote(folder.string()));
  }
  // The seam: `act` run right before the first start of a program whose
  // path holds `program`, marked where it ran whole (ActRan).
  std::string AtStart(const std::string& program, const std::string& act) const {
    return CallSeam({{"CALL", "spawn"},
                     {"PATH", program},
                     {"WHEN", "before"},
                     {"RUN", ThenMark(act)},
                     {"ONCE", (Root() / "seam-once").string()}});
  }
  bool Fired() const { return fs::exists(Root() / "seam-once"); }
  // The decoy holds what it held, and nothing more.
  void ExpectDecoyUnchanged(const std::string& output) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Decoy())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"vnx.exe"}) << output;
    EXPECT_EQ(machinetest::ReadHostFile(Decoy() / "vnx.exe"), "an administrator's\n") << output;
  }
  static bool Started(const char16_t* program) {
    for (const std::u16string& line : CommandLines())
      if (line.find(program) != std::u16string::npos) return true;
    return false;
  }
};

const std::string kSystemRefused =
    "the system folder C:\\Windows\\System32 refused: C:\\Windows\\SysWOW64: the user's account may write in it; "
    "Setup.exe runs as an administrator and starts regsvr32.exe and msiexec.exe and loads msi.dll from it";

// ------------------------------------------------------ the system folder

// A prerequisite leaves the system folder 0777, and the user's account puts
// its own file there, at the name of what the run starts or loads from it
// later: regsvr32.exe, msi.dll, and for a silent uninstall (whose program
// before msiexec.exe is the host program's unregistration) msiexec.exe.
struct SystemCase {
  const char* name;
  const char* file;      // the user's, in SysWOW64
  const char* at;        // the program at whose start the folder is opened
  bool uninstall;        // a silent uninstall of an installed product
};
using SystemFolderLeftOpen = SampleMachineCases<SystemCase>;

TEST_P(SystemFolderLeftOpen, NothingOfTheUsersRunsOrIsLoaded) {
  const SystemCase& c = GetParam();
  SKIP_UNLESS_USER_ACCOUNT();
  fs::create_directories(Root() / "marks");
  fs::permissions(Root() / "marks", fs::perms::all);
  if (c.uninstall) {
    const RunResult installed = Run({"quiet=1", "NUM=1"});
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
  }
  const fs::path system = Root() / "C" / "Windows" / "SysWOW64";
  const fs::path file = system / c.file;
  const std::string mark = (Root() / "marks" / "ran").string();
  const std::string mine = Quote(file.string() + ".mine");
  // msi.dll as a library that loads (the administrator's bytes, the user's
  // file); the programs as the user's own.
  const std::string users =
      std::string(c.file) == "msi.dll"
          ? "cp " + Quote(file.string()) + " " + mine + " && mv -f " + mine + " " + Quote(file.string())
          : "printf '#!/bin/sh\\ntouch " + mark + "\\n' > " + mine + " && chmod 755 " + mine + " && mv -f " + mine +
                " " + Quote(file.string());
  const std::string act = "chmod 0777 " + Quote(system.string()) + " && " + AsUser(users);
  const std::vector<std::string> args =
      c.uninstall ? std::vector<std::string>{"quiet=1", "Uninstall=1"} : std::vector<std::string>{"quiet=1"};
  const std::string env = CallSeam({{"CALL", "spawn"},
                                    {"PATH", c.at},
                                    {"WHEN", "before"},
                                    {"RUN", ThenMark(act)},
                                    {"ONCE", (Root() / "seam-once").string()}});
  const RunResult r = RunSetupAfter(*this, "", args, env);
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  ASSERT_EQ(static_cast<long>(st.st_uid), UserAccount()) << "the user's file was not put there";
  EXPECT_FALSE(fs::exists(mark)) << "the user's program ran: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, kSystemRefused)) << r.output;
  // Nothing started from the folder after it was opened.
  for (const std::u16string& line : CommandLines()) {
    if (!c.uninstall) {
      EXPECT_EQ(line.find(u"regsvr32.exe"), std::u16string::npos) << win32::Utf16ToUtf8(line);
    }
  }
}

const SystemCase kSystemCases[] = {
    {"the users regsvr32", "regsvr32.exe", "vc_redist.x64.exe", false},
    {"the users msi library", "msi.dll", "vc_redist.x64.exe", false},
    {"the users msiexec at an uninstall", "msiexec.exe", "vnx.exe", true},
};
INSTANTIATE_TEST_SUITE_P(LookedAtBeforeEachUse, SystemFolderLeftOpen, ::testing::ValuesIn(kSystemCases), CaseName());

// ------------------------------------------------ the installation folder

// A prerequisite leaves the level above the installation folder 0777, and
// the user's account moves the folder aside and puts at its name a link to
// an administrator's folder outside the machine's drives: no package is
// started with the name, so nothing is written through the link.
struct LevelCase {
  const char* name;
  bool wizard;
  bool defaultFolder;  // C:\Program Files (x86)\Halbrook\Vornex2025, or C:\Apps\M
};
class PackageLeftALevelOpen : public LookedAtBeforeEachUse, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(PackageLeftALevelOpen, NoPackageIsHandedTheNameAndNothingIsWrittenThroughTheLink) {
  const LevelCase& c = GetParam();
  const std::u16string folder = c.defaultFolder ? std::u16string(kDefaultDir) : u"C:\\Apps\\M";
  const fs::path host = Host(folder);
  const std::string act = "chmod 0777 " + Quote(host.parent_path().string()) + " && " + UsersLinkAt(host);
  const std::string env = AtStart("vc_redist.x64.exe", act);
  std::vector<std::string> silent = {"quiet=1"};
  if (!c.defaultFolder) silent.push_back("TARGETDIR=C:\\Apps\\M");
  const RunResult r =
      c.wizard ? RunSetupAfter(*this, "", {},
                               "SETUPWIZ_ANSWERS=ok " + env + " SETUPWIZ_SCRIPT=" +
                                   Quote(c.defaultFolder ? kDefaultInstall : kWizardInstall))
               : RunSetupAfter(*this, "", silent, env);
  ASSERT_TRUE(Fired()) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  ASSERT_TRUE(fs::is_symlink(host)) << r.output;
  EXPECT_FALSE(Started(u"vnx_kernel.exe")) << r.output;
  ExpectDecoyUnchanged(r.output);
  const std::string parent = win32::Utf16ToUtf8(folder.substr(0, folder.rfind(u'\\')));
  EXPECT_TRUE(Has(r.output, "nstallation folder " + win32::Utf16ToUtf8(folder) + " refused: " + parent +
                                ": the user's account may write in it, and move or replace its entries; Setup runs as "
                                "an administrator and its packages write into the folder by its name"))
      << r.output;
  if (!c.wizard) {
    EXPECT_EQ(r.exitCode, 1) << r.output;
  }
}

const LevelCase kLevels[] = {
    {"the Apps folder silently", false, false},
    {"the Apps folder in the wizard", true, false},
    {"the company's folder below Program Files silently", false, true},
};
INSTANTIATE_TEST_SUITE_P(LookedAtBeforeEachUse, PackageLeftALevelOpen, ::testing::ValuesIn(kLevels), CaseName());

// An optional package's first item (an executable) leaves C:\Apps 0777 and
// the user's link is put at C:\Apps\M: its second item (a Windows
// Installer package) is refused, and the job stops there, naming it; no
// later package starts.
TEST_F(LookedAtBeforeEachUse, ARefusedItemOfAnOptionalPackageStopsTheJob) {
  const fs::path host = Host(u"C:\\Apps\\M");
  const std::string act = "chmod 0777 " + Quote(host.parent_path().string()) + " && " + UsersLinkAt(host);
  const RunResult r = RunSetupAfter(
      *this, "", {}, "SETUPWIZ_ANSWERS=ok " + AtStart("vnx_samples.exe", act) + " SETUPWIZ_SCRIPT=" + Quote(kWizardInstall));
  ASSERT_TRUE(Fired()) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | vnx_samples_data.msi Failed to install,Please reinstall!\\x0A"
                            "installation folder C:\\Apps\\M refused: C:\\Apps: the user's account may write in it"))
      << r.output;
  EXPECT_FALSE(Started(u"vnx_help.exe")) << r.output;
  ExpectDecoyUnchanged(r.output);
}

// The copy of a Windows Installer package made for the hand-over is
// looked at again right before it is handed over: one replaced at its
// name after it was written (another process of an administrator's,
// here) is not the run's, and Windows Installer is given nothing.
TEST_F(LookedAtBeforeEachUse, AReplacedCopyOfAPackageIsNotHandedOver) {
  const std::string replace =
      "cp \"$VORNEX_TEST_SEAM_AT\" \"$VORNEX_TEST_SEAM_AT.x\" && mv -f \"$VORNEX_TEST_SEAM_AT.x\" "
      "\"$VORNEX_TEST_SEAM_AT\"";
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1"},
                                    CallSeam({{"CALL", "fsync"},
                                              {"PATH", "/Windows/Temp/Msi"},
                                              {"WHEN", "after"},
                                              {"RUN", ThenMark(replace)},
                                              {"ONCE", (Root() / "seam-once").string()}}));
  ASSERT_TRUE(Fired()) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: msxml6.msi: C:\\Windows\\Temp\\Msi")) << r.output;
  EXPECT_TRUE(Has(r.output, "\\msxml6.msi is not the file this run wrote\n")) << r.output;
  EXPECT_FALSE(Started(u"vnx_kernel.exe")) << r.output;
}

// ------------------------------------------------- the company's folder

// At regsvr32.exe's first start a program leaves Common Files, or the
// company's folder itself, 0777, and the user's account acts there: a link
// of its own at the company's folder's name (the folder moved aside), or
// its own Sorvane.dll in the folder. Nothing more is copied into it or
// registered from it, and the roll-back of the failed installation hands
// the uninstaller no name below it: it removes the library the job made
// there itself, and says so.
struct CompanyCase {
  const char* name;
  bool commonFiles;  // Common Files opened (the user's link), or the company's folder (the user's library)
};
class CompanyFolderLeftOpen : public LookedAtBeforeEachUse, public ::testing::WithParamInterface<CompanyCase> {};

TEST_P(CompanyFolderLeftOpen, NothingMoreIsCopiedOrRegisteredAndTheRollBackNamesNothingThere) {
  const CompanyCase& c = GetParam();
  const std::u16string shared = u"C:\\Program Files (x86)\\Common Files\\Halbrook";
  const fs::path company = Host(shared);
  const fs::path held = c.commonFiles ? fs::path(company.string() + ".away") : company;
  const std::string act =
      c.commonFiles ? "chmod 0777 " + Quote(company.parent_path().string()) + " && " + UsersLinkAt(company)
                    : "chmod 0777 " + Quote(company.string()) + " && " +
                          AsUser("echo mine > " + Quote((company / "Sorvane.dll").string()));
  const RunResult r = RunSetupAfter(
      *this, "", {}, "SETUPWIZ_ANSWERS=ok " + AtStart("regsvr32.exe", act) + " SETUPWIZ_SCRIPT=" + Quote(kWizardInstall));
  ASSERT_TRUE(Fired()) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  std::size_t registrations = 0;
  for (const std::u16string& line : CommandLines()) registrations += line.find(u"regsvr32.exe") != std::u16string::npos;
  EXPECT_EQ(registrations, 1u) << r.output;
  EXPECT_FALSE(Started(u"Sorvane.dll")) << r.output;
  EXPECT_TRUE(Has(r.output, "the folder of the shell extensions " + win32::Utf16ToUtf8(shared) + " refused: ")) << r.output;
  ExpectDecoyUnchanged(r.output);
  if (!c.commonFiles) {
    EXPECT_EQ(machinetest::ReadHostFile(company / "Sorvane.dll"), "mine\n") << r.output;
  }
  // The library the job made there is taken back by the roll-back itself.
  EXPECT_FALSE(fs::exists(held / "Quillby.dll")) << r.output;
  const std::vector<std::u16string> folders = HandOvers(1, u"/quiet /norestart");
  ASSERT_EQ(folders.size(), 1u) << r.output;
  const std::string log = ReadFile(folders[0] + u"install.log");
  std::istringstream lines(log);
  bool said = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(win32::Utf16ToUtf8(shared)) == std::string::npos) continue;
    EXPECT_EQ(line.rfind("Left: ", 0), 0u) << "handed over: " << line;
    said = said || line.rfind("Left: what the installation made in \"" + win32::Utf16ToUtf8(shared) + "\": ", 0) == 0;
  }
  EXPECT_TRUE(said) << log;
}

const CompanyCase kCompanyCases[] = {
    {"Common Files opened and the users link", true},
    {"the companys folder opened and the users library", false},
};
INSTANTIATE_TEST_SUITE_P(LookedAtBeforeEachUse, CompanyFolderLeftOpen, ::testing::ValuesIn(kCompanyCases), CaseName());

}  // namespace
