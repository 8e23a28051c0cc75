// The company's folder below Common Files, where an installation copies
// its shell extensions and has regsvr32.exe register them as an
// administrator: a level of it the user's account could change refuses
// the installation before anything starts, silently and in the wizard;
// a folder of the user's made at regsvr32.exe's start, at the company's
// name as the medium spells it, gives the registration nothing of the
// user's; the libraries are copied into and registered from the folder as
// held, in its own spelling, silently and in the wizard; a library that was there before
// a failed installation stays after its roll-back; a pipe at a library's
// name is refused at once, never waited at. Each case is a real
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
  EXPECT_EQ(wizard.exitCode, 1) << wizard.output;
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

// How a case runs the installation: silently, or through the wizard's
// pages into C:\Apps\Vornex.
struct HowRun {
  const char* name;
  std::vector<std::string> args;
  const char* script;
};
const HowRun kHowRun[] = {
    {"silently", {"quiet=1", "TARGETDIR=C:\\Apps\\Vornex"}, ""},
    {"in the wizard",
     {},
     "page 102; type 1023 C:\\Apps\\Vornex; click 1037; click 1018; page 110; click 1001; page 110; click 1001"},
};
using CompanyFolderRun = SampleMachineCases<HowRun>;
class CompanyFolderSwap : public SampleMachineCases<HowRun> {};

// A medium whose Setup.ini spells the company HALBROOK, on a machine whose
// company folder is spelled Halbrook: its Setup.exe.
std::string MediumSpellingTheCompanyInCapitals(SampleMachine& m) {
  return m.OwnMedium([](std::string& ini) { SampleMachine::Replace(ini, "COMPANYNAME=Halbrook", "COMPANYNAME=HALBROOK"); });
}

// The company's folder refused by the rule as the run holds it is said as
// the rule's refusal, as the hold found it, never by a look after it: the
// seam, at the hold's own making of the missing folder, puts a folder
// given to the user's account at its name (which the hold then opens and
// refuses), and gives it back to an administrator at any open of it after
// that, where a look after the hold would find nothing to refuse.
TEST_F(CompanyFolder, ARefusalAtTheHoldIsSaidAsTheHoldFoundIt) {
  const fs::path company = Root() / "C" / "Program Files (x86)" / "Common Files" / "Halbrook";
  const std::string c = Quote(company.string()), held = Quote((Root() / "held").string());
  const std::string user = std::to_string(UserAccount());
  const std::string toggle = "case \"$VORNEX_TEST_SEAM_AT\" in */Halbrook) if [ -e " + held + " ]; then chown 0:0 " +
                             c + "; else touch " + held + "; fi;; *) [ -d " + c + " ] || { mkdir " + c +
                             " && chown " + user + ":" + user + " " + c + "; };; esac; true";
  const std::string env =
      CallSeam({{"CALL", "open"}, {"PATH", "/Common Files/Halbrook"}, {"WHEN", "before"}, {"RUN", toggle}});
  const std::string refused = "he folder of the shell extensions " + win32::Utf16ToUtf8(kSharedDir) + " refused: " +
                              win32::Utf16ToUtf8(kSharedDir) + ": it is the user's account's" + kRegisters;
  const RunResult silent = RunSetupAfter(*this, "", {"quiet=1"}, env);
  ASSERT_TRUE(fs::exists(Root() / "held")) << "the seam did not fire: " << silent.output;
  EXPECT_EQ(silent.exitCode, 1) << silent.output;
  EXPECT_EQ(silent.output, "setupwiz: t" + refused + "\n");
  for (const std::u16string& line : CommandLines())
    EXPECT_EQ(line.find(u"regsvr32"), std::u16string::npos) << "registered: " << win32::Utf16ToUtf8(line);
}

// The regsvr32.exe command lines the run started, in order.
std::vector<std::u16string> Registrations() {
  std::vector<std::u16string> registered;
  for (const std::u16string& line : SampleMachine::CommandLines())
    if (line.find(u"regsvr32.exe") != std::u16string::npos) registered.push_back(line);
  return registered;
}

// Each library named from the folder regsvr32.exe starts in: no path of
// a folder is handed over.
const std::vector<std::u16string> kRegisteredAsHeld{u"C:\\Windows\\System32\\regsvr32.exe \".\\Quillby.dll\" -s",
                                                    u"C:\\Windows\\System32\\regsvr32.exe \".\\Sorvane.dll\" -s"};

// The identity ("<device>:<inode>") of the host folder `folder`.
std::string Identity(const fs::path& folder) {
  struct stat st {};
  EXPECT_EQ(::stat(folder.c_str(), &st), 0) << folder;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// What the machine keeps of those registrations: each library named in
// the folder held.
const std::vector<std::u16string> kKeptAsHeld{kSharedDir + u"\\Quillby.dll", kSharedDir + u"\\Sorvane.dll"};

// The folders each regsvr32.exe the run started was started in (its
// behaviour "folder").
std::vector<std::string> RegisteredIn() {
  std::vector<std::string> in;
  for (const auto& [program, folder] : win32::medium::StartedIn())
    if (program.find(u"regsvr32.exe") != std::u16string::npos) in.push_back(folder);
  return in;
}

// Common Files lets every account make folders in it and none move or
// replace another's (as the system's temporary folder does), and the
// medium spells the company in capitals. As regsvr32.exe starts on the
// first library, the user makes a folder HALBROOK of their own there,
// holding their own libraries: the name as asked would now lead to it,
// the folder held (Halbrook) does not. Every registration is of the folder
// held, and nothing is copied into the user's: the machine keeps the
// libraries registered in the folder held, as its levels are spelled,
// which the records' look passes.
TEST_P(CompanyFolderSwap, TheUsersFolderMadeAtTheRegistrationsStartGetsNothing) {
  const HowRun& how = GetParam();
  if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  const fs::path common = Root() / "C" / "Program Files (x86)" / "Common Files";
  fs::create_directories(Host(kSharedDir));
  fs::permissions(common, fs::perms::all | fs::perms::sticky_bit);
  const fs::path mine = common / "HALBROOK";
  const std::string make = AsUser("mkdir " + Quote(mine.string()) + " && echo mine > " +
                                  Quote((mine / "Quillby.dll").string()) + " && echo mine > " +
                                  Quote((mine / "Sorvane.dll").string()));
  const fs::path once = Root() / "seam-once";
  const std::string program = MediumSpellingTheCompanyInCapitals(*this);
  const std::string seam = CallSeam(
      {{"CALL", "spawn"}, {"PATH", "regsvr32.exe"}, {"WHEN", "before"}, {"RUN", make}, {"ONCE", once.string()}});
  std::string cmd = "VORNEX_MACHINE_ROOT=" + Quote(Root().string()) + " SETUPWIZ_ANSWERS= SETUPWIZ_SCRIPT=" +
                    Quote(how.script) + " timeout -k 5 120 env " + seam + " " + Quote(program);
  for (const std::string& a : how.args) cmd += " " + Quote(a);
  win32::medium::SetBehaviour(u"regsvr32.exe", "folder");
  const RunResult r = RunCommand(cmd);
  win32::ReloadMachineProfile();
  ASSERT_TRUE(fs::exists(once)) << "the seam never fired: " << r.output;
  ASSERT_TRUE(fs::is_directory(mine)) << "the user's folder was not made: " << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(Has(r.output, "refused")) << r.output;
  EXPECT_EQ(Registrations(), kRegisteredAsHeld) << r.output;
  EXPECT_EQ(RegisteredServers(), kKeptAsHeld) << r.output;
  // Both in the folder held, neither in the user's.
  const std::string held = Identity(Host(kSharedDir));
  EXPECT_EQ(RegisteredIn(), (std::vector<std::string>{held, held})) << r.output;
  EXPECT_EQ(machinetest::ReadHostFile(mine / "Sorvane.dll"), "mine\n");
  EXPECT_EQ(machinetest::ReadHostFile(mine / "Quillby.dll"), "mine\n");
  EXPECT_TRUE(fs::exists(Host(kSharedDir) / "Sorvane.dll")) << r.output;
}

// A medium whose Setup.ini spells the company in another case than the
// folder that is there: the libraries are copied into, and registered
// from, the folder held, in its own spelling.
TEST_P(CompanyFolderRun, TheLibrariesAreRegisteredFromTheFolderAsHeld) {
  const HowRun& how = GetParam();
  fs::create_directories(Host(kSharedDir));
  win32::medium::SetBehaviour(u"regsvr32.exe", "folder");
  const RunResult r = RunProgram(MediumSpellingTheCompanyInCapitals(*this), how.args, "", how.script);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Registrations(), kRegisteredAsHeld) << r.output;
  const std::string held = Identity(Host(kSharedDir));
  EXPECT_EQ(RegisteredIn(), (std::vector<std::string>{held, held})) << r.output;
  EXPECT_TRUE(fs::exists(Host(kSharedDir) / "Sorvane.dll"));
  EXPECT_EQ(RegisteredServers(), kKeptAsHeld) << r.output;
}

// What the machine keeps of the registration: each library's class key
// names it in the company's folder after the installation, and the
// uninstall removes the keys, unregistering nothing by the libraries
// (no regsvr32.exe -u, which would load them from that folder).
TEST_P(CompanyFolderRun, TheClassKeysNameTheLibrariesUntilTheUninstall) {
  const HowRun& how = GetParam();
  const RunResult installed = Run(how.args, "", how.script);
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  EXPECT_EQ(RegisteredServers(), kKeptAsHeld) << installed.output;
  win32::medium::ClearJournal();
  const RunResult r = Run({"quiet=1", "Uninstall=1", "TARGETDIR=C:\\Apps\\Vornex"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(RegisteredServers(), (std::vector<std::u16string>{u"", u""})) << r.output;
  EXPECT_TRUE(Registrations().empty()) << r.output;
}
// A pipe at a library's name in the company's folder (put there by an
// administrator's program): the installation looks at it as no file,
// without waiting at it, and refuses to copy over it, naming it; nothing
// is registered. A look that waited would hold the run until its bound
// (code 124).
TEST_P(CompanyFolderRun, APipeAtALibrarysNameIsRefusedAtOnce) {
  const HowRun& how = GetParam();
  fs::create_directories(Host(kSharedDir));
  ASSERT_EQ(::mkfifo((Host(kSharedDir) / "Quillby.dll").c_str(), 0644), 0);
  const RunResult r = Run(how.args, "", how.script);
  const std::string refused = "C:\\Apps\\Vornex\\Quillby.dll could not be copied to " +
                              win32::Utf16ToUtf8(kSharedDir) + "\\Quillby.dll: it is a pipe, not a file";
  if (how.args.empty()) {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | " + refused + " Failed to install,Please reinstall!"))
        << r.output;
  } else {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: " + refused + "\n")) << r.output;
  }
  EXPECT_TRUE(Registrations().empty()) << r.output;
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(Host(kSharedDir) / "Quillby.dll"))) << r.output;
}
INSTANTIATE_TEST_SUITE_P(CompanyFolder, CompanyFolderRun, ::testing::ValuesIn(kHowRun), CaseName());
INSTANTIATE_TEST_SUITE_P(CompanyFolder, CompanyFolderSwap, ::testing::ValuesIn(kHowRun), CaseName());

// A library of the company's folder that was there before a fresh
// installation that fails past its copies (another product's, or an
// earlier copy's) is not the roll-back's to remove: the log handed over
// names the one the job made new, never that one.
TEST_F(CompanyFolder, ALibraryThereBeforeAFailedInstallationIsKeptByItsRollBack) {
  fs::create_directories(Host(kSharedDir));
  WriteFile(kSharedDir + u"\\Quillby.dll", "another product's\n");
  win32::medium::SetBehaviour(u"vnx.exe", "exit 5");
  const RunResult r = Run({});
  EXPECT_EQ(r.exitCode, 1) << r.output;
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

// Once the installation has looked at the company's folder, an
// administrator makes two folders there that differ from its name only in
// case (halbrook and HALBROOK, neither spelled Halbrook), at the first
// product package's start. The hold refuses the name as the rule does,
// with what to do about such a name, never as a folder that could not be
// made; nothing is registered.
TEST_F(CompanyFolder, ANameOfFoldersThatDifferOnlyInCaseIsRefusedAsTheRuleSaysAtTheHold) {
  const fs::path common = Root() / "C" / "Program Files (x86)" / "Common Files";
  const std::string clash =
      "mkdir " + Quote((common / "halbrook").string()) + " " + Quote((common / "HALBROOK").string());
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1"},
                                    CallSeam({{"CALL", "spawn"},
                                              {"PATH", "vnx_kernel.exe"},
                                              {"WHEN", "before"},
                                              {"RUN", clash},
                                              {"ONCE", (Root() / "clashed").string()}}));
  ASSERT_TRUE(fs::exists(Root() / "clashed")) << "the seam did not fire: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const std::string shared = win32::Utf16ToUtf8(kSharedDir);
  EXPECT_TRUE(Has(r.output, "the folder of the shell extensions " + shared + " refused: ")) << r.output;
  EXPECT_TRUE(Has(r.output, "; rename or remove one of them, or give the folder's name as one of them is spelled"))
      << r.output;
  EXPECT_FALSE(Has(r.output, "could not be created")) << r.output;
  EXPECT_TRUE(Registrations().empty()) << r.output;
}

// The records' look of a run finds the company's folder it lists for the
// libraries' class keys unreadable for a moment: the disc cannot read it
// as the run opens the folder for its reading, no descriptor is left to the
// run there, or the system gives no memory there. A folder the disc cannot
// read refuses the registration by that fault, never as a folder holding
// more entries than Setup looks at, and it is removed, as every record
// whose file the look cannot look at is; the look is not cut short. A want
// of the run's own (no descriptor, no memory) judges nothing: the look
// says it, the registration stays, and the run ends with exit code 1 and
// a line saying the want; nor does that look act on anything it reads
// after the want, which it would refuse otherwise: a file of the user's
// account in the product's Start-menu folder, its Settings left open to
// every account, a file of the user's at the name of the product's desktop
// shortcut. The run is a maintenance run cancelled at its first page, whose
// looks alone read the folder so (the call seam, at the looks' open of the
// folder for its reading: the first where the disc fails, each for a
// want).
struct UnreadCase {
  const char* name;
  SeamSetting fault;
  const char* why;
  bool want;  // a want of the run's own: not judged
};
using CompanyFolderUnread = SampleMachineCases<UnreadCase>;

TEST_P(CompanyFolderUnread, IsSaidAsItsFaultAndTheRegistrationRemovedOnlyWhereJudged) {
  const UnreadCase& c = GetParam();
  const RunResult installed = Run(kHowRun[1].args, "", kHowRun[1].script);
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const std::vector<std::u16string> registered = RegisteredServers();
  const fs::path menu = Host(u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025");
  const fs::path stray = menu / "zz.txt", settings = menu / "Settings",
                 desktop = Host(u"C:\\Users\\Public\\Desktop\\Vornex 2025.lnk");
  const long user = win32::GetMachineInfo().userAccount;
  ASSERT_GE(user, 0);
  ASSERT_TRUE(fs::exists(settings) && fs::exists(desktop));
  WriteFile(u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\\zz.txt", "the user's\n");
  fs::remove(desktop);
  WriteFile(u"C:\\Users\\Public\\Desktop\\Vornex 2025.lnk", "the user's\n");
  ASSERT_EQ(::chown(stray.c_str(), user, user), 0);
  ASSERT_EQ(::chown(desktop.c_str(), user, user), 0);
  fs::permissions(settings, fs::perms::all);
  const RunResult r = RunSetupAfter(
      *this, "", {},
      "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT='page 116; click 2' " +
          CallSeam({{"CALL", "open"},
                    {"PATH", "/Common Files/Halbrook/."},
                    {"WHEN", "before"},
                    c.fault,
                    // Once where the disc failed it; a want at every look.
                    c.want ? SeamSetting{"RUN", "touch " + Quote((Root() / "seam-once").string())}
                           : SeamSetting{"ONCE", (Root() / "seam-once").string()}},
                   THROW_SEAM));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  const std::string shared = win32::Utf16ToUtf8(kSharedDir);
  EXPECT_FALSE(Has(r.output, "more entries than Setup looks at")) << r.output;
  EXPECT_FALSE(Has(r.output, "was cut short")) << r.output;
  if (!c.want) {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "the folder of the shell extensions " + shared + " refused: " + shared +
                                  "\\Quillby.dll cannot be looked for: its folder could not be read (" + c.why + ")"))
        << r.output;
    EXPECT_TRUE(Has(r.output, "removed, as they named it: the registration of Quillby.dll and Sorvane.dll"))
        << r.output;
    EXPECT_EQ(RegisteredServers(), (std::vector<std::u16string>{u"", u""})) << r.output;
    for (const fs::path& refused : {stray, settings, desktop})
      EXPECT_FALSE(fs::exists(fs::symlink_status(refused))) << refused << "\n" << r.output;
    return;
  }
  const std::string want = "the folder of the shell extensions " + shared + " could not be looked at: " + shared +
                           "\\Quillby.dll could not be looked for: its folder could not be read: " + c.why;
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | " + want)) << r.output;
  EXPECT_TRUE(Has(r.output, "\nsetupwiz: the run could not take every look it owed: " + want)) << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_FALSE(Has(r.output, "removed, as they named it")) << r.output;
  EXPECT_EQ(RegisteredServers(), registered) << r.output;
  for (const fs::path& kept : {stray, settings, desktop}) EXPECT_TRUE(fs::exists(kept)) << kept << "\n" << r.output;
}

const UnreadCase kUnread[] = {
    {"unreadable on the disc", {"FAIL", std::to_string(EIO)}, "Input/output error", false},
    {"no descriptor left", {"FAIL", std::to_string(EMFILE)}, "Setup ran out of descriptors (Too many open files)", true},
    {"no memory given", {"THROW", "bad_alloc"}, "Setup ran out of memory (Cannot allocate memory)", true},
};
INSTANTIATE_TEST_SUITE_P(CompanyFolder, CompanyFolderUnread, ::testing::ValuesIn(kUnread), CaseName());

}  // namespace

