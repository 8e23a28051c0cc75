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

#include <algorithm>
#include <sstream>

#include "shell_run.h"
#include "support/users_program.h"

namespace fs = std::filesystem;

namespace {

const char kWizardInstall[] =
    "page 102; type 1023 C:\\Apps\\M; click 1037; click 1018; page 110; click 1001; page 110; click 1001";
const char kDefaultInstall[] = "page 102; click 1037; click 1018; page 110; click 1001; page 110; click 1001";

class LookedAtBeforeEachUse : public MarkedSampleMachine {
 protected:
  void SetUp() override {
    MarkedSampleMachine::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(Decoy());
    machinetest::WriteHostFile(Decoy() / "vnx.exe", "an administrator's\n");
  }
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
  const fs::path mark = vxtest::UsersProgramMark(Root());
  const std::string mine = Quote(file.string() + ".mine");
  // msi.dll as a library that loads (the administrator's bytes, the user's
  // file); the programs as the user's own.
  const std::string users =
      std::string(c.file) == "msi.dll"
          ? "cp " + Quote(file.string()) + " " + mine + " && mv -f " + mine + " " + Quote(file.string())
          : vxtest::PutUsersProgram(Quote(file.string()));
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
  // The wizard's roll-back takes a level it made that was left open (the
  // Apps folder) out of every account's view, with the link in it; a
  // silent run, which rolls nothing back, leaves the link.
  if (c.wizard && !c.defaultFolder) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(host.parent_path()))) << r.output;
    EXPECT_TRUE(Has(r.output, "C:\\Apps, which a package left open to other accounts, was taken out of every "
                              "account's view and removed whole, with every entry in it"))
        << r.output;
  } else {
    ASSERT_TRUE(fs::is_symlink(host)) << r.output;
  }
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

// The level above the installation folder is left 0777 right after the
// look before the registration helper's previous use of the folder, and
// the user's account puts its link to an administrator's folder at the
// folder's name: at the start of the host program's registration
// (vnx.exe -Regserver) in a silent installation and a wizard's repair; as
// the fresh wizard's job writes its first shortcut, after its final look,
// before the finish page's helper. The helper, handed the folder by its
// name, is looked at as a package is and never started, and the refusal
// names it. The look after the helper would come too late.
enum class HelperFlow { kSilent, kRepair, kFinishPage };
struct HelperCase {
  const char* name;
  HelperFlow flow;
};
class HelperHandedTheFolder : public LookedAtBeforeEachUse, public ::testing::WithParamInterface<HelperCase> {};

TEST_P(HelperHandedTheFolder, IsNotStartedWhereItsNameCouldLeadElsewhere) {
  const HelperFlow flow = GetParam().flow;
  if (flow == HelperFlow::kRepair) {
    const RunResult installed = Run({}, "", kWizardInstall);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    win32::medium::ClearJournal();
  }
  const fs::path host = Host(u"C:\\Apps\\M");
  const std::string act = "chmod 0777 " + Quote(host.parent_path().string()) + " && " + UsersLinkAt(host);
  const std::string env = flow == HelperFlow::kFinishPage ? CallSeam({{"CALL", "open"},
                                                                       {"PATH", ".lnk"},
                                                                       {"WHEN", "before"},
                                                                       {"RUN", act},
                                                                       {"ONCE", (Root() / "seam-once").string()}})
                                                          : AtStart("/M/vnx.exe", act);
  const RunResult r =
      flow == HelperFlow::kSilent
          ? RunSetupAfter(*this, "", {"quiet=1", "TARGETDIR=C:\\Apps\\M"}, env)
          : RunSetupAfter(*this, "", {},
                          "SETUPWIZ_ANSWERS=ok " + env + " SETUPWIZ_SCRIPT=" +
                              Quote(flow == HelperFlow::kRepair ? "page 116; click 3002; click 1; page 110; click 1001"
                                                                : kWizardInstall));
  ASSERT_TRUE(Fired()) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(fs::is_symlink(host)) << r.output;
  EXPECT_TRUE(Started(u"vnx.exe\" -Regserver")) << r.output;
  EXPECT_FALSE(Started(u"Cobbleton")) << r.output;
  ExpectDecoyUnchanged(r.output);
  const std::string refused =
      "installation folder C:\\Apps\\M refused: C:\\Apps: the user's account may write in it, and move or replace "
      "its entries; Setup runs as an administrator and its packages write into the folder by its name";
  switch (flow) {
    case HelperFlow::kSilent:
      EXPECT_EQ(r.exitCode, 1) << r.output;
      EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: Cobbleton.exe: " + refused)) << r.output;
      break;
    case HelperFlow::kRepair:
      EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Cobbleton.exe Failed to install,Please reinstall!\\x0A" +
                                    refused))
          << r.output;
      break;
    case HelperFlow::kFinishPage:
      EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Cobbleton.exe Failed to install,Please reinstall!"))
          << r.output;
      break;
  }
}

const HelperCase kHelperCases[] = {
    {"a fresh silent installation", HelperFlow::kSilent},
    {"a repair in the wizard", HelperFlow::kRepair},
    {"the finish page of a fresh installation in the wizard", HelperFlow::kFinishPage},
};
INSTANTIATE_TEST_SUITE_P(LookedAtBeforeEachUse, HelperHandedTheFolder, ::testing::ValuesIn(kHelperCases), CaseName());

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


// ------------------------------------------------------ each look by itself

// Each look right before a use refuses by itself what changed since the
// look before it: the previous program, at its start, leaves a level open
// to the user's account, and the user's account acts at once, so that the
// next use's own look is the only one left to refuse. The use is not made
// (the package, the helper, regsvr32.exe not started, the copy not made,
// msi.dll not loaded), nothing of the user's is started, and the refusal
// names that use.
const char kRepair[] = "page 116; click 3002; click 1; page 110; click 1001";
const std::vector<std::string> kSilentInstall = {"quiet=1", "NUM=1", "TARGETDIR=C:\\Apps\\M"};
const char16_t kCompany[] = u"C:\\Program Files (x86)\\Common Files\\Halbrook";

enum class Flow { kWizard, kSilent, kWizardRepair };
// What the previous program leaves open, and what the user's account puts
// there: its link to an administrator's folder at the installation
// folder's name (C:\Apps opened) or at the company folder's (Common Files
// opened); its own regsvr32.exe, or msi.dll (the system's bytes in a file
// of its own), in the system folder (opened); its own bytes in the
// company folder's Quillby.dll (the file left writable).
enum class Act { kInstallationFolder, kCompanyFolder, kSystemRegsvr32, kSystemMsiDll, kLibrary };
struct LookCase {
  const char* name;
  Flow flow;
  // The seam's call and a text of its path: where the act comes, right
  // after the look before the one the case holds.
  const char* call;
  const char* path;
  const char* when;
  bool companyMade;  // the act waits for the company folder to be there
  Act act;
  std::string refused;     // what the box or the stop says, from its start
  const char16_t* notStarted;  // a program the use would have started; may be empty
  int registrations;       // regsvr32.exe starts, all before the act
};
class OnlyItsOwnLook : public LookedAtBeforeEachUse, public ::testing::WithParamInterface<LookCase> {
 protected:
  fs::path Ran() const { return Marks() / "ran"; }
  fs::path Acted() const { return Marks() / "acted"; }
  // The user's program (which leaves the mark Ran()) written at `file`,
  // beside it first and renamed over it.
  static std::string UsersProgramAt(const fs::path& file) { return vxtest::PutUsersProgram(Quote(file.string())); }
  // The act, as the previous program (root) and the user's account do it:
  // the user's part in a shell of its own, after which the mark Acted()
  // says that the act ran whole.
  std::string ActOf(Act act) const {
    const fs::path system = Host(u"C:\\Windows\\SysWOW64"), company = Host(kCompany);
    const auto linkAt = [this](const fs::path& folder) {
      return "chmod 0777 " + Quote(folder.parent_path().string()) + " && (" + UsersLinkAt(folder) + ")";
    };
    std::string command;
    switch (act) {
      case Act::kInstallationFolder:
        command = linkAt(Host(u"C:\\Apps\\M"));
        break;
      case Act::kCompanyFolder:
        command = linkAt(company);
        break;
      case Act::kSystemRegsvr32:
        command = "chmod 0777 " + Quote(system.string()) + " && (" + AsUser(UsersProgramAt(system / "regsvr32.exe")) +
                  ")";
        break;
      case Act::kSystemMsiDll: {
        const fs::path msi = system / "msi.dll";
        const std::string mine = Quote(msi.string() + ".mine");
        command = "chmod 0777 " + Quote(system.string()) + " && (" +
                  AsUser("cp " + Quote(msi.string()) + " " + mine + " && mv -f " + mine + " " + Quote(msi.string())) +
                  ")";
        break;
      }
      case Act::kLibrary: {
        const std::string library = Quote((company / "Quillby.dll").string());
        command = "chmod 0666 " + library + " && (" +
                  AsUser(vxtest::WriteUsersProgramInto(library)) + ")";
        break;
      }
    }
    return command + " && touch " + Quote(Acted().string());
  }
  static int Registrations() {
    const std::vector<std::u16string> lines = CommandLines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::u16string& line) {
      return line.find(u"regsvr32.exe") != std::u16string::npos;
    }));
  }
};

TEST_P(OnlyItsOwnLook, RefusesWhatChangedSinceTheLookBeforeIt) {
  const LookCase& c = GetParam();
  if (c.flow == Flow::kWizardRepair) {
    const RunResult installed = Run({}, "", kWizardInstall);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
  }
  win32::medium::ClearJournal();
  // Fired once, by whichever process of the run first makes the call
  // (the seam is loaded into the programs it starts too).
  const fs::path once = Marks() / "fired";
  const std::string ready =
      c.companyMade ? "[ -d " + Quote(Host(kCompany).string()) + " ]" : std::string("true");
  const std::string env = CallSeam({{"CALL", c.call},
                                    {"PATH", c.path},
                                    {"WHEN", c.when},
                                    {"RUN", "if " + ready + " && mkdir " + Quote(once.string()) +
                                                " 2>/dev/null; then " + ActOf(c.act) + "; fi"}});
  const RunResult r =
      c.flow == Flow::kSilent
          ? RunSetupAfter(*this, "", kSilentInstall, env)
          : RunSetupAfter(*this, "", {},
                          "SETUPWIZ_ANSWERS=ok " + env + " SETUPWIZ_SCRIPT=" +
                              Quote(c.flow == Flow::kWizardRepair ? kRepair : kWizardInstall));
  ASSERT_TRUE(fs::exists(once)) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(fs::exists(Acted())) << "the act did not run whole: " << r.output;
  if (c.flow == Flow::kSilent) {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: " + c.refused)) << r.output;
  } else {
    // The run's first box, said by the look itself: the run's end says a
    // refused folder too, in a box of its own.
    const std::string refusal = "setupwiz: box: Vornex 2025 | " + c.refused;
    const std::size_t box = r.output.find("setupwiz: box: ");
    EXPECT_TRUE(box != std::string::npos && r.output.compare(box, refusal.size(), refusal) == 0)
        << "the first box is not the look's: " << r.output;
  }
  if (*c.notStarted) {
    EXPECT_FALSE(Started(c.notStarted)) << r.output;
  }
  ExpectDecoyUnchanged(r.output);
  EXPECT_EQ(Registrations(), c.registrations) << r.output;
  EXPECT_FALSE(fs::exists(Ran())) << "the user's program ran: " << r.output;
}

const std::string kInstallationFolderRefused =
    "installation folder C:\\Apps\\M refused: C:\\Apps: the user's account may write in it";
const std::string kCompanyFolderRefused = "the folder of the shell extensions " + win32::Utf16ToUtf8(kCompany) +
                                          " refused: C:\\Program Files (x86)\\Common Files: the user's account may "
                                          "write in it";
const std::string kSystemFolderRefused =
    "the system folder C:\\Windows\\System32 refused: C:\\Windows\\SysWOW64: the user's account may write in it";
// A failed step's box, before its cause (the box's line break as shown).
const std::string kFailed = " Failed to install,Please reinstall!\\x0A";
const std::string kNotRegistered = ",Failed to Register,Please reinstall!\\x0A";

const LookCase kLooks[] = {
    // The installation folder, before a prerequisite and a product package
    // (after one that writes nothing by the folder's name).
    {"a prerequisite in the wizard", Flow::kWizard, "spawn", "vc_redist.x64.exe", "before", false,
     Act::kInstallationFolder, "vcredist_x64_10.exe" + kFailed + kInstallationFolderRefused, u"vcredist_x64_10", 0},
    {"a prerequisite silently", Flow::kSilent, "spawn", "vc_redist.x86.exe", "before", false, Act::kInstallationFolder,
     "vc_redist.x64.exe: " + kInstallationFolderRefused, u"vc_redist.x64", 0},
    {"a product package in the wizard", Flow::kWizard, "spawn", "vnx_vnxfile.exe", "before", false,
     Act::kInstallationFolder, "vnx_global.exe" + kFailed + kInstallationFolderRefused, u"vnx_global", 0},
    {"a product package silently", Flow::kSilent, "spawn", "vnx_vnxfile.exe", "before", false, Act::kInstallationFolder,
     "vnx_global.exe: " + kInstallationFolderRefused, u"vnx_global", 0},
    // The registration helper is handed the folder by its name, as a
    // package is: after the host program's registration, its last program.
    {"the registration helper silently", Flow::kSilent, "spawn", "/M/vnx.exe", "before", false,
     Act::kInstallationFolder, "Cobbleton.exe: " + kInstallationFolderRefused, u"Cobbleton", 2},
    {"the registration helper in a repair", Flow::kWizardRepair, "spawn", "/M/vnx.exe", "before", false,
     Act::kInstallationFolder, "Cobbleton.exe" + kFailed + kInstallationFolderRefused, u"Cobbleton", 2},
    // The company folder, before each copy into it: the first right after
    // it is held (at a line of the log the hold writes), the second after
    // the first registration.
    {"the first copy into the company folder in the wizard", Flow::kWizard, "write", "M/install.log", "before", true,
     Act::kCompanyFolder, kCompanyFolderRefused, u"", 0},
    {"the first copy into the company folder silently", Flow::kSilent, "write", "M/install.log", "before", true,
     Act::kCompanyFolder, kCompanyFolderRefused, u"", 0},
    {"the second copy into the company folder in the wizard", Flow::kWizard, "spawn", "regsvr32.exe", "before", false,
     Act::kCompanyFolder, kCompanyFolderRefused, u"", 1},
    {"the second copy into the company folder silently", Flow::kSilent, "spawn", "regsvr32.exe", "before", false,
     Act::kCompanyFolder, kCompanyFolderRefused, u"", 1},
    // regsvr32.exe's start, with the system folder (since msi.dll's load),
    // the company folder and the library (since its copy).
    {"the first registration with the system folder", Flow::kWizard, "spawn", "vnx_help.exe", "before", false,
     Act::kSystemRegsvr32, "Quillby.dll" + kNotRegistered + kSystemFolderRefused, u"", 0},
    {"the second registration with the system folder silently", Flow::kSilent, "spawn", "regsvr32.exe", "before",
     false, Act::kSystemRegsvr32, "Sorvane.dll: " + kSystemFolderRefused, u"", 1},
    {"the first registration with the company folder", Flow::kWizard, "rename", "Halbrook/Quillby.dll", "after", false,
     Act::kCompanyFolder, "Quillby.dll" + kNotRegistered + kCompanyFolderRefused, u"", 0},
    {"the first registration with its library silently", Flow::kSilent, "rename", "Halbrook/Quillby.dll", "after",
     false, Act::kLibrary,
     "Quillby.dll: the folder of the shell extensions " + win32::Utf16ToUtf8(kCompany) + " refused: " + win32::Utf16ToUtf8(kCompany) +
         "\\Quillby.dll: the user's account may write it",
     u"", 0},
    // msi.dll, loaded at the first Windows Installer package, after the
    // last prerequisite's look.
    {"the load of msi.dll", Flow::kWizard, "spawn", "vcredist_x64_10.exe", "before", false, Act::kSystemMsiDll,
     "msxml6.msi" + kFailed + kSystemFolderRefused, u"vnx_kernel", 0},
};
INSTANTIATE_TEST_SUITE_P(LookedAtBeforeEachUse, OnlyItsOwnLook, ::testing::ValuesIn(kLooks), CaseName());

}  // namespace
