// The installer runs as an administrator: it installs, repairs, modifies
// and removes only where the user's account can change no folder from the
// drive's root down to the installation folder, and the folders it makes
// are closed to that account. Each case is a real Setup.exe run; the
// user's second process runs as the user's own account, at the exact call.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "record_looks.h"
#include "shell_run.h"
#include "support/parallel_runs.h"
#include "support/placed.h"
#include "support/users_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kRunsElevated =
    "; the installation runs as an administrator, so it goes only where the user's account can change no folder "
    "from the drive's root down";
const std::u16string kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us";
const std::u16string kSharedDir = u"C:\\Program Files (x86)\\Common Files\\Halbrook";
const std::string kMustClose =
    "; an administrator must make it, and every folder above it, an administrator's that the user's account cannot "
    "change before the product can be repaired, modified or removed";


  // What the folder holds, by name, below it.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      out.insert(fs::relative(it->path(), folder).string());
    return out;
  }
  // Nothing started, and nothing written of the product.
void ExpectNothingDone(const SampleMachine& m, const std::string& output) {
    EXPECT_TRUE(SampleMachine::CommandLines().empty()) << output;
    EXPECT_EQ(SampleMachine::RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), u"<no key>");
    EXPECT_TRUE(m.HandOversLeft().empty());
  }

class UserFolders : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    SKIP_UNLESS_USER_ACCOUNT();
  }
};

// ------------------------------------------------------- a fresh installation

struct FolderCase {
  const char* name;
  const char* made;    // what the user's account makes below C:\ before the run
  const char* folder;  // the installation folder asked for
  const char* why;     // the level the refusal names, and why
};
using UserFolderRefused = SampleMachineCases<FolderCase>;

TEST_P(UserFolderRefused, OnTheWelcomePagesButtonsAndSilently) {
  const FolderCase& c = GetParam();
  SKIP_UNLESS_USER_ACCOUNT();
  const RunResult mk = RunCommand(AsUser("mkdir -p " + Quote((Root() / "C" / c.made).string())));
  ASSERT_EQ(mk.exitCode, 0) << mk.output;
  const fs::path made = Root() / "C" / c.made;
  const std::string box = "setupwiz: box: Vornex 2025 | Installation folder " + std::string(c.folder) +
                          " refused: " + c.why + kRunsElevated + " | OK\n";
  // Install (1018) and Options (1017) both check the folder; the page stays.
  for (const char* button : {"1018", "1017"}) {
    const RunResult r = Run({}, "", std::string("page 102; type 1023 ") + c.folder + "; click 1037; click " + button);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, box)) << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: SETUPWIZ_SCRIPT ended while page 102 waits for a user\n")) << r.output;
    ExpectNothingDone(*this, r.output);
    EXPECT_EQ(Names(made), std::set<std::string>{}) << "nothing is written in the user's folder";
  }
  const RunResult silent = Run({"quiet=1", "TARGETDIR=" + std::string(c.folder)});
  EXPECT_EQ(silent.exitCode, 1) << silent.output;
  EXPECT_EQ(silent.output, "setupwiz: installation folder " + std::string(c.folder) + " refused: " + c.why +
                               kRunsElevated + "\n");
  ExpectNothingDone(*this, silent.output);
  EXPECT_EQ(Names(made), std::set<std::string>{});
}

const FolderCase kUserFolders[] = {
    {"the folder the user's account made at the drive's root", "Apps", "C:\\Apps",
     "C:\\Apps: it is the user's account's"},
    {"a folder below it", "Apps", "C:\\Apps\\Vornex", "C:\\Apps: it is the user's account's"},
    {"a folder the user's account made below it", "Apps/Mine", "C:\\Apps\\Mine", "C:\\Apps: it is the user's account's"},
};
INSTANTIATE_TEST_SUITE_P(UserFolders, UserFolderRefused, ::testing::ValuesIn(kUserFolders), CaseName());

// A level the user's account makes between the check and the installer's
// making of it (the seam at the installer's own mkdir) is looked at as one
// that was there: refused, no product package started, nothing made in it.
TEST_F(UserFolders, ALevelMadeBetweenTheCheckAndItsMakingIsRefused) {
  const fs::path apps = Root() / "C" / "Apps";
  const std::string env = CallSeam({{"CALL", "mkdir"},
                                    {"PATH", "/C/Apps"},
                                    {"WHEN", "before"},
                                    {"RUN", ThenMark(AsUser("mkdir " + Quote(apps.string())))},
                                    {"ONCE", (Root() / "seam-once").string()}});
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1", "TARGETDIR=C:\\Apps\\Vornex"}, env);
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // Found as the job makes the folder's levels: the level named, as made.
  EXPECT_EQ(r.output, "setupwiz: installation folder C:\\Apps\\Vornex refused: C:\\Apps: it is the user's account's" +
                          kRunsElevated + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(apps.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(UserAccount()));
  EXPECT_EQ(Names(apps), std::set<std::string>{}) << "the installer made nothing in the user's folder";
  for (const std::u16string& line : CommandLines())
    EXPECT_EQ(line.find(u"\\files\\"), std::u16string::npos) << "a product package ran: " << win32::Utf16ToUtf8(line);
}

// The folders the installer makes below C:\ are the administrator's, 0755
// whatever the umask: the user's process, at the first product package's
// start, can neither rename the folder away, put a link at its name, nor
// add a file; the installation ends well.
struct AttackCase {
  const char* name;
  const char* command;  // run as the user's account; $D is the installation folder
};
using MadeFolderAttack = SampleMachineCases<AttackCase>;

TEST_P(MadeFolderAttack, IsRefusedByTheSystem) {
  SKIP_UNLESS_USER_ACCOUNT();
  const AttackCase& c = GetParam();
  const fs::path dir = Root() / "C" / "Apps" / "Vornex";
  const fs::path marks = Root() / "marks";
  fs::create_directories(marks);
  fs::permissions(marks, fs::perms::all);
  const std::string command = std::string("D=") + Quote(dir.string()) + "; if " + c.command + "; then echo done > " +
                              Quote((marks / "said").string()) + "; else echo refused > " +
                              Quote((marks / "said").string()) + "; fi";
  const std::string env =
      CallSeam({{"CALL", "spawn"}, {"PATH", "vnx_kernel.exe"}, {"WHEN", "before"}, {"RUN", AsUser(command)}});
  const RunResult r = RunSetupAfter(*this, "umask 000", {"quiet=1", "TARGETDIR=C:\\Apps\\Vornex"}, env);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(machinetest::ReadHostFile(marks / "said"), "refused\n") << r.output;
  for (const fs::path& level : {dir.parent_path(), dir}) {
    struct stat st {};
    ASSERT_EQ(::lstat(level.c_str(), &st), 0) << level;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << level;
    EXPECT_EQ(st.st_uid, ::geteuid()) << level;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << level;
  }
  EXPECT_TRUE(fs::exists(dir / "vnx.exe")) << r.output;
}

const AttackCase kAttacks[] = {
    {"the folder renamed away", "mv \"$D\" \"$D.away\""},
    {"a link put at its name", "mv \"$D\" \"$D.away\" || rmdir \"$D\" && ln -s /tmp \"$D\""},
    {"a file added", "echo x > \"$D/kernel32.dll\""},
    {"a folder added", "mkdir \"$D/sub\""},
};
INSTANTIATE_TEST_SUITE_P(UserFolders, MadeFolderAttack, ::testing::ValuesIn(kAttacks), CaseName());

// ------------------------------------------------- a product installed there

// A product installed in a folder the installer closed, which has become
// the user's since (as an older installer left it, or an administrator
// gave it away), its host program replaced by the user's: no maintenance
// or removal starts anything from there; the user's program never runs.
TEST_F(UserFolders, AProductInAFolderOfTheUsersIsNeitherMaintainedNorRemoved) {
  const std::string folder = "C:\\Apps\\Mine";
  const RunResult installed =
      Run({}, "", "page 102; type 1023 " + folder + "; click 1037; click 1018; page 110; click 1001; page 110; click 1001");
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const fs::path dir = Root() / "C" / "Apps" / "Mine";
  ASSERT_TRUE(fs::exists(dir / "vnx.exe")) << installed.output;
  const fs::path mark = vxtest::UsersProgramMark(Root());
  for (fs::recursive_directory_iterator it(dir), end; it != end; ++it)
    ASSERT_EQ(::lchown(it->path().c_str(), UserAccount(), UserAccount()), 0);
  ASSERT_EQ(::lchown(dir.c_str(), UserAccount(), UserAccount()), 0);
  const RunResult replaced = RunCommand(AsUser("rm -f \"$0/vnx.exe\" && " + vxtest::PutUsersProgram("\"$0/vnx.exe\"")) +
                                        " " + Quote(dir.string()));
  ASSERT_EQ(replaced.exitCode, 0) << replaced.output;
  win32::medium::ClearJournal();

  const std::string refused = "nstallation folder " + folder + " refused: " + folder + ": it is the user's account's" +
                              kMustClose;
  // The wizard: its maintenance flow (repair, modify or uninstall) is
  // refused before its first page, and the records naming the user's
  // folder go before its box, said in it.
  const RunResult wizard = Run({}, "ok", "");
  EXPECT_TRUE(Has(wizard.output, "setupwiz: box: Vornex 2025 | I" + refused + "\\x0A" +
                                     record_looks::EveryRecordRemoved(folder, folder, ": it is the user's account's") +
                                     " | OK\n"))
      << wizard.output;
  EXPECT_FALSE(Has(wizard.output, "setupwiz: step: page 116")) << wizard.output;
  // Silently: a repair (an installation over it) and an uninstall.
  const RunResult repair = Run({"quiet=1", "TARGETDIR=" + folder});
  EXPECT_EQ(repair.exitCode, 1) << repair.output;
  EXPECT_EQ(repair.output, "setupwiz: i" + refused.substr(0, refused.find(kMustClose)) + kRunsElevated + "\n");
  const RunResult uninstall = Run({"quiet=1", "Uninstall=1", "TARGETDIR=" + folder});
  EXPECT_EQ(uninstall.exitCode, 1) << uninstall.output;
  EXPECT_EQ(uninstall.output, "setupwiz: silent uninstall failed: i" + refused + "\n");
  EXPECT_TRUE(CommandLines().empty()) << "a program was started";
  EXPECT_FALSE(fs::exists(mark)) << "the user's program was started";
  EXPECT_TRUE(HandOversLeft().empty());
}


// ------------------------------------------------- the roll-back of a failed job

// A fresh wizard installation into the default folder that fails at one
// step: the roll-back names exactly what the job made, the company's
// folder above the installation folder among it, and puts the setup key
// back. Where it cannot tell what the job made (the folder at its name is
// no longer the one the job held, or it cannot be read whole), it hands
// over the job's own lines alone, with the levels it made where only the
// reading at the failure failed, the failure box says so, and so does a
// line of the handed log. The setup key and the Add/Remove entry go all
// the same: no later uninstall could remove by them what the roll-back
// could not name.
struct RollBackCase {
  const char* name;
  const char* program;    // a program of the medium made to fail, and how
  const char* behaviour;
  std::vector<SeamSetting> seam;  // what the run's seam does, if anything
  const char* box;        // the failure box's text
  bool named = true;      // the folders and files the job made are named
  bool handedOver = true;
  bool extensions = false;  // it failed past the shell extensions' copies into Common Files
  bool folderThere = false;  // the installation folder is there before the run, holding a folder `sub`
  const char* logHas = "";   // a line the job wrote before it failed, which shows how far it got
  bool levels = false;       // the levels the job made are named, though nothing else of the folder is
  const char* left = "";     // the "Left: ..." line after what the job made, where one is
};
using RollBackOfTheJob = SampleMachineCases<RollBackCase>;

TEST_P(RollBackOfTheJob, NamesExactlyWhatItMade) {
  const RollBackCase& c = GetParam();
  if (c.program[0]) win32::medium::SetBehaviour(win32::Utf8ToUtf16(c.program), c.behaviour);
  const std::u16string dir = kDefaultDir;
  const std::u16string company = dir.substr(0, dir.rfind(u'\\'));
  const fs::path host = Host(dir);
  if (c.folderThere) {
    fs::create_directories(host / "sub");
    WriteFile(dir + u"\\sub\\notes.txt", "kept\n");
  }
  std::vector<SeamSetting> seam = c.seam;
  for (SeamSetting& s : seam) {
    // The looks below an existing folder, which only a machine whose user
    // has an account of its own makes (there is nothing to keep it from).
    if (s.value == "$B") s.value = UserAccount() >= 0 ? "2" : "0";
    s.value = vxtest::Placed(s.value, {{"$R", Root().string()}, {"$D", Quote(host.string())}});
  }
  const RunResult r = RunSetupAfter(*this, "", {}, seam.empty() ? "" : CallSeam(seam));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | " + std::string(c.box) + " | ")) << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), u"<no key>");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook", u"path"), u"<no key>");
  // The failed installation's Add/Remove entry goes with the setup key.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"DisplayName"), u"<no key>") << r.output;
  if (!c.handedOver) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(HandOverFolders(CommandLines(), u"/quiet /norestart").empty()) << r.output;
    EXPECT_TRUE(HandOversLeft().empty());
    // A job that ends before its first package takes the levels it made
    // away itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Host(company)))) << "a level the job made stays: " << r.output;
    return;
  }
  const std::vector<std::u16string> folders = HandOvers(1, u"/quiet /norestart");
  ASSERT_EQ(folders.size(), 1u) << r.output;
  // The log at the folder's name, or, where the folder was moved away, at
  // the folder the job held.
  const fs::path held = fs::exists(host.string() + ".away") ? fs::path(host.string() + ".away") : host;
  // The job's own lines: the log's, but for the records' look's notes,
  // which are no lines of the job's.
  std::string jobLines;
  for (const std::string& line : vxtest::Lines(machinetest::ReadHostFile(held / "install.log"), "\r\n"))
    if (!line.empty() && line.rfind("Not recorded: ", 0) != 0 && line.rfind("Record ", 0) != 0)
      jobLines += "\r\n" + line;
  std::string expected = jobLines;
  if (c.named) {
    std::vector<std::u16string> files;
    for (const auto& e : fs::directory_iterator(held))
      if (fs::is_regular_file(e.symlink_status()) && e.path().filename() != "install.log")
        files.push_back(win32::Utf8ToUtf16(e.path().filename().string()));
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
      return win32::Utf16ToUtf8(a) < win32::Utf16ToUtf8(b);
    });
    expected = FolderMadeLines(company) + FolderMadeLines(dir) + FilesMadeLines(dir, files) + jobLines;
  } else if (c.levels) {
    expected = FolderMadeLines(company) + FolderMadeLines(dir) + jobLines;
  }
  if (c.left[0]) {
    std::string line = std::string("\r\nLeft: ") + c.left;
    Replace(line, "$F", win32::Utf16ToUtf8(dir));
    expected.insert(expected.size() - jobLines.size(), line);
  }
  // The files it made new outside the folder are the job's own: named
  // also where what it made in the folder cannot be told.
  if (c.extensions) expected += FilesMadeLines(kSharedDir, {u"Quillby.dll", u"Sorvane.dll"});
  EXPECT_EQ(ReadFile(folders[0] + u"install.log"), expected) << r.output;
  EXPECT_NE(jobLines.find(c.logHas), std::string::npos) << "the job failed before " << c.logHas;
  if (c.folderThere) {
    EXPECT_EQ(machinetest::ReadHostFile(host / "sub" / "notes.txt"), "kept\n");
  }
}

const RollBackCase kRollBacks[] = {
    {"a prerequisite", "vc_redist.x64.exe", "exit 1603", {}, "vc_redist.x64.exe Failed to install,Please reinstall!",
     true, false},
    {"a package", "vnx_global.exe", "exit 1603", {}, "vnx_global.exe Failed to install,Please reinstall!"},
    {"a copy of the installer's own files",
     "",
     "",
     {{"CALL", "open"}, {"PATH", "Vornex2025/Setup.ini"}, {"WHEN", "before"}, {"FAIL", "28"}},
     "D:\\Setup.ini could not be copied to C:\\Program Files (x86)\\Halbrook\\Vornex2025\\Setup.ini (error 112) "
     "Failed to install,Please reinstall!"},
    {"a line of the log",
     "",
     "",
     {{"CALL", "write"}, {"PATH", "Vornex2025/install.log"}, {"WHEN", "before"}, {"FAIL", "28"}},
     "install.log (error 112) Failed to install,Please reinstall!"},
    {"the folder replaced after the job took it",
     "vnx.exe",
     "exit 5",
     {{"CALL", "spawn"}, {"PATH", "/vnx.exe"}, {"WHEN", "before"}, {"RUN", "mv $D $D.away && mkdir $D"}},
     "vnx.exe,Failed to Register,Please reinstall!\\x0Athe installation folder is no longer the one the installation "
     "started in: the roll-back removes only what the installation itself wrote in its log.",
     false, true, true, false, "", false,
     "what the installation made in \"$F\": the installation folder is no longer the one the installation started "
     "in"},
    {"the folder that cannot be read whole",
     "vnx.exe",
     "exit 5",
     {{"CALL", "open"}, {"PATH", "Vornex2025/."}, {"FLAGS", std::to_string(O_DIRECTORY)}, {"WHEN", "before"},
      {"FAIL", "13"}},
     "vnx.exe,Failed to Register,Please reinstall!\\x0Athe installation folder could not be read whole: the roll-back "
     "removes only what the installation itself wrote in its log, and the folders it made for it where they are empty.",
     false, true, true, false, "", true,
     "what the installation made in \"$F\": the installation folder could not be read whole"},
    {"a full disk at the second level",
     "",
     "",
     {{"CALL", "mkdir"}, {"PATH", "Halbrook/Vornex2025"}, {"WHEN", "before"}, {"FAIL", "28"}},
     "Installation folder C:\\Program Files (x86)\\Halbrook\\Vornex2025 refused: C:\\Program Files "
     "(x86)\\Halbrook\\Vornex2025 cannot be made (No space left on device)",
     true,
     false},
    {"a registration past the copies into Common Files", "vnx.exe", "exit 5", {},
     "vnx.exe,Failed to Register,Please reinstall!", true, true, true},
    // What the packages leave is theirs to leave as they like: a file
    // every account may write is rolled back with the rest.
    {"a file a package left writable by every account",
     "vnx_help.exe",
     "exit 1603",
     {{"CALL", "spawn"}, {"PATH", "vnx_help.exe"}, {"WHEN", "before"}, {"RUN", "chmod 0666 $D/Quillby.dll"}},
     // The setup key the pages wrote names the folder, which the look
     // before the box refuses for that file: its path goes.
     "vnx_help.exe Failed to install,Please reinstall!\\x0Ainstallation folder C:\\Program Files "
     "(x86)\\Halbrook\\Vornex2025 refused: C:\\Program Files (x86)\\Halbrook\\Vornex2025\\Quillby.dll: the user's "
     "account may write it; Setup runs as an administrator, so it records and links to a folder only where its name "
     "still leads there and no other account can change that; removed, as they named it: the setup key's path; an "
     "administrator must close what is named above to other accounts, then install the product again"},
    {"a link planted in the folder during the job",
     "vnx.exe",
     "exit 5",
     {{"CALL", "spawn"}, {"PATH", "/vnx.exe"}, {"WHEN", "before"}, {"RUN", "ln -s /etc/hostname $D/planted.dll"}},
     "vnx.exe,Failed to Register,Please reinstall!",
     true,
     true,
     true,
     false,
     "",
     false,
     "\"$F\\planted.dll\", a link the installation made there"},
    // The 11th line is the desktop shortcut's, after the Add/Remove entry's.
    {"a line of the log past the Add/Remove entry",
     "",
     "",
     {{"CALL", "write"}, {"PATH", "Vornex2025/install.log"}, {"WHEN", "before"}, {"FAIL", "28"}, {"SKIP", "10"}},
     "install.log (error 112) Failed to install,Please reinstall!",
     true,
     true,
     true,
     false,
     "Uninstall\\Vornex 2025_en_us\" \"Version\""},
    {"a folder there at the start that cannot be read whole",
     "vnx.exe",
     "exit 5",
     // Past the welcome page's look below the folder and the job's hold,
     // each of which opens `sub` once where the user has an account of its
     // own ($B): the job's reading at its start.
     {{"CALL", "open"}, {"PATH", "Vornex2025/sub"}, {"FLAGS", std::to_string(O_DIRECTORY)}, {"SKIP", "$B"},
      {"WHEN", "before"}, {"FAIL", "13"}, {"ONCE", "$R/seam-once"}},
     "vnx.exe,Failed to Register,Please reinstall!\\x0Athe installation folder could not be read whole when the "
     "installation started: the roll-back removes only what the installation itself wrote in its log.",
     false,
     true,
     true,
     true,
     "",
     false,
     "what the installation made in \"$F\": the installation folder could not be read whole when the installation "
     "started"},
};
INSTANTIATE_TEST_SUITE_P(UserFolders, RollBackOfTheJob, ::testing::ValuesIn(kRollBacks), CaseName());

}  // namespace
