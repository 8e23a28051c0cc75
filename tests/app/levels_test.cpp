// The levels of the installation folder that a real Setup.exe makes: each
// appears at its name only whole (0755), so a run killed as it makes one
// leaves nothing the next run takes with another mode; and a run refused
// after it made some takes them away again through the folders it made
// them in, each only while it is the folder it made. The name a level is
// made under beside its own is one nobody can foresee: what the user's
// account puts beside it neither stops the making nor is removed.
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "support/placed.h"
#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// A run killed just before it gives a level it made its mode (the seam at
// that fchmod kills the Setup.exe run), or just after it made the level
// under its temporary name, then a silent installation into the same
// folder: the product is there for the user's account to list and run,
// and nothing of the killed run is left beside the level.
struct KilledCase {
  const char* name;
  const char* folder;  // TARGETDIR; none: the default folder
  const char* level;   // the level's host path below the drive
  const char* call = "chmod";  // the call the run is killed at: before the level's chmod, or after its mkdir
  const char* at = "";         // what the call's path holds besides the level's (its temporary's mark)
};
using KilledAsALevelIsMade = SampleMachineCases<KilledCase>;

TEST_P(KilledAsALevelIsMade, TheNextInstallationIsUsableByTheUser) {
  SKIP_UNLESS_USER_ACCOUNT();
  const KilledCase& c = GetParam();
  std::vector<std::string> args{"quiet=1"};
  if (*c.folder) args.push_back(std::string("TARGETDIR=") + c.folder);
  const bool made = std::string(c.call) == "mkdir";
  const std::string env = CallSeam({{"CALL", c.call},
                                    {"PATH", std::string("/C/") + c.level + c.at},
                                    {"WHEN", made ? "after" : "before"},
                                    {"RUN", "kill -KILL $PPID"},
                                    {"ONCE", (Root() / "seam-once").string()}});
  const RunResult killed = RunSetupAfter(*this, "", args, env);
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << killed.output;
  ASSERT_NE(killed.exitCode, 0) << killed.output;

  const RunResult r = Run(args);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const fs::path level = Root() / "C" / c.level;
  const fs::path folder = Host(*c.folder ? win32::Utf8ToUtf16(c.folder) : std::u16string(kDefaultDir));
  for (fs::path p = folder; p != Root() / "C"; p = p.parent_path()) {
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << p;
  }
  const std::string dir = Quote(folder.string());
  const RunResult user = RunCommand(AsUser("ls " + dir + " >/dev/null && test -x " + dir + "/vnx.exe"));
  EXPECT_EQ(user.exitCode, 0) << "the user's account cannot list the folder or run vnx.exe: " << user.output;
  for (const std::string& name : Names(level.parent_path()))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " is left beside " << level;
}

const KilledCase kKilled[] = {
    {"a level of C:\\Apps\\V", "C:\\Apps\\V", "Apps"},
    {"the default folder's company level", "", "Program Files (x86)/Halbrook"},
    {"a level of C:\\Apps\\V made under its temporary name", "C:\\Apps\\V", "Apps", "mkdir", ".tmp~"},
};
INSTANTIATE_TEST_SUITE_P(Levels, KilledAsALevelIsMade, ::testing::ValuesIn(kKilled), CaseName());

// The same for a folder the installer makes by its Windows name: a wizard
// installation under umask 077 killed just before the folder of its
// Start-menu links gets its mode, then a repair of what it installed: the
// folder is 0755, and the user's account lists the links in it.
using KilledAsTheLinksFolderIsMade = SampleMachine;

TEST_F(KilledAsTheLinksFolderIsMade, TheNextInstallationsLinksAreForTheUserToSee) {
  SKIP_UNLESS_USER_ACCOUNT();
  const std::string install =
      " SETUPWIZ_SCRIPT=" + Quote("page 102; click 1037; click 1018; page 110; click 1001; page 110; click 1001");
  const std::string menu = "C/ProgramData/Microsoft/Windows/Start Menu/Programs/Vornex 2025";
  const std::string env = CallSeam({{"CALL", "chmod"},
                                    {"PATH", "/" + menu},
                                    {"WHEN", "before"},
                                    {"RUN", "kill -KILL $PPID"},
                                    {"ONCE", (Root() / "seam-once").string()}});
  const RunResult killed = RunSetupAfter(*this, "umask 077", {}, env + install);
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << killed.output;
  ASSERT_NE(killed.exitCode, 0) << killed.output;

  const RunResult r = RunSetupAfter(
      *this, "umask 077", {}, " SETUPWIZ_SCRIPT=" + Quote("page 116; click 3002; click 1; page 110; click 1001"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const fs::path folder = Root() / menu;
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
  EXPECT_EQ(st.st_mode & 07777, 0755u) << folder;
  const RunResult user = RunCommand(AsUser("ls " + Quote(folder.string()) + " | grep -q '[.]lnk$'"));
  EXPECT_EQ(user.exitCode, 0) << "the user's account cannot list the links: " << user.output;
  for (const std::string& name : Names(folder.parent_path()))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " is left beside " << folder;
}

// A silent installation into C:\Apps\V\W refused as its last level is made
// (a full disk there), after it made C:\Apps and C:\Apps\V: the levels it
// made are removed through the folders it made them in; a folder another
// administrator's process put in the place of one, or a level moved
// elsewhere with the folder it is in, is told from the name.
struct RefusedCase {
  const char* name;
  const char* before;  // a shell command run (as root) just before the failing making
  std::set<std::string> inDrive;  // what C:\ then holds of these
  std::vector<std::pair<std::string, std::set<std::string>>> inFolders;  // and each of these folders of C:
};
using ARefusedHold = SampleMachineCases<RefusedCase>;

TEST_P(ARefusedHold, RemovesTheLevelsItMadeOnly) {
  const RefusedCase& c = GetParam();
  const fs::path drive = Root() / "C";
  const std::string before = vxtest::Placed(c.before, {{"$C", Quote(drive.string())}});
  const std::string env = CallSeam({{"CALL", "mkdir"},
                                    {"PATH", "/C/Apps/V/W"},
                                    {"WHEN", "before"},
                                    {"RUN", before},
                                    {"FAIL", "28"}});
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1", "TARGETDIR=C:\\Apps\\V\\W"}, env);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, "setupwiz: installation folder C:\\Apps\\V\\W refused: C:\\Apps\\V\\W cannot be made (No space "
                      "left on device)\n");
  std::set<std::string> inDrive;
  for (const std::string& name : Names(drive))
    if (name.rfind("Apps", 0) == 0) inDrive.insert(name);
  EXPECT_EQ(inDrive, c.inDrive) << r.output;
  for (const auto& [folder, names] : c.inFolders) EXPECT_EQ(Names(drive / folder), names) << folder << "\n" << r.output;
  EXPECT_TRUE(CommandLines().empty()) << r.output;
}

const RefusedCase kRefused[] = {
    {"nothing changed", "true", {}, {}},
    {"a folder put in the place of a level made", "mv $C/Apps/V $C/Apps/V.away && mkdir $C/Apps/V", {"Apps"},
     {{"Apps", {"V", "V.away"}}, {"Apps/V", {}}}},
    {"the levels made moved elsewhere", "mv $C/Apps $C/Apps.away", {"Apps.away"}, {{"Apps.away", {}}}},
};
INSTANTIATE_TEST_SUITE_P(Levels, ARefusedHold, ::testing::ValuesIn(kRefused), CaseName());

// What the user's account puts beside a level about to be made, at the
// name the level's temporary could be given (the process's number: the
// seam, at the making's mkdir, puts it where it would be), stops nothing,
// and is the user's still after the run and after the next run's clean-up
// of the run's temporaries.
using TemporaryNames = SampleMachine;

TEST_F(TemporaryNames, AnEntryOfTheUsersBesideALevelStopsNothingAndStays) {
  if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  const std::vector<std::string> args{"quiet=1", "TARGETDIR=C:\\Apps\\V"};
  const fs::path drive = Root() / "C";
  const std::string env = CallSeam({{"CALL", "mkdir"},
                                    {"PATH", "/C/Apps"},
                                    {"WHEN", "before"},
                                    {"RUN", "echo $PPID > " + Quote((Root() / "seam-pid").string()) + " && " +
                                                AsUser("mkdir " + Quote((drive / "Apps.tmp").string()) + "\"$0\"") +
                                                " \"$PPID\""},
                                    {"ONCE", (Root() / "seam-once").string()}});
  const RunResult r = RunSetupAfter(*this, "", args, env);
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::exists(drive / "Apps/V/vnx.exe")) << r.output;
  std::string pid = machinetest::ReadHostFile(Root() / "seam-pid");
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  ASSERT_FALSE(pid.empty()) << "the seam named no process";
  const fs::path planted = drive / ("Apps.tmp" + pid);
  const RunResult next = Run(args);  // its start-up clears ended runs' temporaries
  struct stat st {};
  ASSERT_EQ(::lstat(planted.c_str(), &st), 0) << planted << "\n" << next.output;
  EXPECT_EQ(static_cast<long>(st.st_uid), UserAccount()) << planted;
  for (const std::string& name : Names(drive))
    if (name.rfind("Apps", 0) == 0 && name != "Apps" && name != planted.filename().string())
      ADD_FAILURE() << name << " is left beside " << drive / "Apps";
}

// A run killed as it makes a level (the seam at the level's fchmod) leaves
// the level's temporary beside it; another entry put at that name before
// the next run (the user's account's, after the temporary went) is not the
// temporary made, and the next run's clean-up keeps it.
struct ReplacedCase {
  const char* name;
  const char* make;  // the user's command making the entry at the name, given as its last word
};
using TemporaryReplacedAfterAKill = SampleMachineCases<ReplacedCase>;

TEST_P(TemporaryReplacedAfterAKill, IsKeptByTheNextRun) {
  if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  const ReplacedCase& c = GetParam();
  const std::vector<std::string> args{"quiet=1", "TARGETDIR=C:\\Apps\\V"};
  const fs::path drive = Root() / "C";
  const std::string env = CallSeam({{"CALL", "chmod"},
                                    {"PATH", "/C/Apps"},
                                    {"WHEN", "before"},
                                    {"RUN", "kill -KILL $PPID"},
                                    {"ONCE", (Root() / "seam-once").string()}});
  const RunResult killed = RunSetupAfter(*this, "", args, env);
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << killed.output;
  ASSERT_NE(killed.exitCode, 0) << killed.output;
  std::vector<std::string> left;
  for (const std::string& name : Names(drive))
    if (name.rfind("Apps.tmp", 0) == 0) left.push_back(name);
  ASSERT_EQ(left.size(), 1u) << "the killed run's temporary beside C:\\Apps";
  const fs::path at = drive / left[0];
  fs::remove(at);
  const RunResult put = RunCommand(AsUser(std::string(c.make) + " " + Quote(at.string())));
  ASSERT_EQ(put.exitCode, 0) << put.output;

  const RunResult r = Run(args);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  struct stat st {};
  ASSERT_EQ(::lstat(at.c_str(), &st), 0) << at << " was removed\n" << r.output;
  EXPECT_EQ(static_cast<long>(st.st_uid), UserAccount()) << at;
}

const ReplacedCase kReplaced[] = {
    {"a folder of the user's", "mkdir"},
    {"a file of the user's", "touch"},
};
INSTANTIATE_TEST_SUITE_P(Levels, TemporaryReplacedAfterAKill, ::testing::ValuesIn(kReplaced), CaseName());

// A level made beside its name that cannot be renamed into place (a full
// disk at the rename) is taken away again: the run is refused, naming the
// level, and nothing is left beside it.
using ALevelNotRenamed = SampleMachine;

TEST_F(ALevelNotRenamed, LeavesNothingBesideIt) {
  const fs::path drive = Root() / "C";
  const std::string env = CallSeam({{"CALL", "rename"}, {"PATH", "/C/Apps"}, {"WHEN", "before"}, {"FAIL", "28"}});
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1", "TARGETDIR=C:\\Apps\\V"}, env);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, "setupwiz: installation folder C:\\Apps\\V refused: C:\\Apps cannot be made (No space left on "
                      "device)\n");
  for (const std::string& name : Names(drive))
    EXPECT_NE(name.rfind("Apps", 0), 0u) << name << " is left in " << drive;
}

}  // namespace
