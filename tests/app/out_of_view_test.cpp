// What the records' look refuses below the product's Start-menu folder,
// whatever another account put there: each entry is judged by what every
// account's Start menu does with it, and what is refused is taken out of
// view in one rename, into a folder of Setup's own at the drive's root
// that no other account can enter, then removed there with bounded work.
// However deep, large or busy what another account made, the run ends,
// nothing refused stays listed, and nothing left there starts the user's
// program. Each case is a real Setup.exe run; the user's second process
// acts as the user's own account at a package's start (the call seam).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "record_looks.h"
#include "support/placed.h"
#include "support/access_list.h"
#include "support/private_mounts.h"
#include "support/small_drive.h"
#include "win32core/codepage.h"
#include "win32process/medium.h"

namespace fs = std::filesystem;

namespace {

using namespace record_looks;

// What it adds to the refusal of an entry there.
const char kMenuAdvice[] =
    ", not a shortcut of Setup's; every account's Start menu lists and starts what lies in the product's folder "
    "there as the product's, so Setup keeps nothing there but its own folders and shortcuts";
// What the look adds of a Start-menu folder it could not take out of view
// where it could not move all that was in it into a folder of its own.
const char kUnmovedSaid[] = "; what Setup could not move stays in it, listed: an administrator must remove it";
// What the look adds of the folder of its own it made in such a folder,
// where what it moved there could not all be removed: still below the
// listed folder, which Setup's own account's Start menu lists whole.
const char kStaysListedToTheAdministrator[] =
    ", which no other account can enter or list; the administrator's own Start menu lists what is in it until it is "
    "removed: an administrator must start nothing listed there and remove it (a later run removes what it can of it)";

class OutOfView : public UsersOwnActs {
 protected:
  fs::path Menu() const { return Host(win32::Utf8ToUtf16(kProductMenu)); }
  fs::path Programs() const { return Host(win32::Utf8ToUtf16(kMenuPrograms)); }
  // What the look says of the entry `entry` (below the Start menu's
  // Programs folder) it refuses for being `what`.
  static std::string StraySaid(const std::string& entry, const std::string& what) {
    return "the entry " + kMenuPrograms + "\\" + entry + " of the Start-menu folder refused: it is " + what + kMenuAdvice;
  }
  // A process of the user's own account whose current folder is the host
  // folder `folder` (made with its file n0), which adds a file there at
  // each USR1 (opening the folder to every account first, where it may)
  // and tells so, in FillerAdded(): the file's name, or nothing where it
  // could not add it: a command of the user's that starts it, ... (its
  // wait is the shell's `wait`, which a signal's trap ends at once: a
  // plain `sleep` would hold each add until it ended; the sleep is ended
  // only where the trap cut its wait short, while it is not yet reaped,
  // so that no id a reaped one had is ever signalled)
  std::string UsersFillerIn(const fs::path& folder) const {
    const std::string filler = "i=0; trap 'i=$((i+1)); chmod 0777 . 2>/dev/null; if true > n$i; then echo n$i; fi > " +
                               Quote(FillerAdded().string()) + "' USR1; echo $$ > " + Quote(Filler().string()) +
                               "; while :; do (cd / && exec sleep 1) & s=$!; wait $s || kill $s 2>/dev/null; done";
    return User("mkdir -p " + Quote(folder.string()) + " && cd " + Quote(folder.string()) + " && : > n0 && { sh -c " +
                Quote(filler) + " > /dev/null 2>&1 & } && while [ ! -s " + Quote(Filler().string()) +
                " ]; do sleep 0.01; done");
  }
  // ... a command that has it add one and waits for that, ...
  std::string FillerAdds() const {
    return "rm -f " + Quote(FillerAdded().string()) + " && kill -USR1 $(cat " + Quote(Filler().string()) +
           ") && while [ ! -e " + Quote(FillerAdded().string()) + " ]; do sleep 0.01; done";
  }
  // ... and its end, waited for (a zombie holds no folder any more).
  void EndFiller() const {
    if (!fs::exists(Filler())) return;
    const pid_t writer = static_cast<pid_t>(std::stol(machinetest::ReadHostFile(Filler())));
    if (writer <= 0) return;
    ::kill(writer, SIGKILL);
    const std::string stat = "/proc/" + std::to_string(writer) + "/stat";
    EXPECT_TRUE(machinetest::WaitFor([&stat] {
      const std::string text = machinetest::ReadHostFile(stat);
      const std::size_t close = text.rfind(')');
      return text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
    }));
  }
  // A repair with the call seam at the calls `calls` (beside the package's
  // start) whose path holds one of `paths`: `act` (a shell command) run
  // right before vnx_help.exe starts, `at` at the other calls, and the
  // seam's `more` settings (its WHEN among them).
  RunResult RepairWith(const std::string& calls, const std::string& paths, const std::string& act,
                       const std::string& at, const std::vector<SeamSetting>& more) {
    std::vector<SeamSetting> settings{{"CALL", "spawn," + calls},
                                      {"PATH", "files/vnx_help.exe|" + paths},
                                      {"RUN", "case \"$VORNEX_TEST_SEAM_AT\" in *vnx_help.exe) " + ThenMark(act) +
                                                  ";; *) " + at + ";; esac"}};
    settings.insert(settings.end(), more.begin(), more.end());
    win32::medium::ClearJournal();
    return RunSetupAfter(*this, "", {}, "SETUPWIZ_ANSWERS=ok " + CallSeam(settings, THROW_SEAM) +
                                            " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  }
  // The opens of a folder whose path ends as one of `ends` (by "|", each
  // ending in "$") that a run of this machine with the environment words
  // `env` (and `args`) makes, each path's end after the machine's root, in
  // order: as the call seam sees them in that run of a copy of the
  // machine (its owners and modes kept), so that a case can fail exactly
  // the one it means, the calls before it passing alike.
  std::vector<std::string> FolderOpens(const std::string& ends, const std::vector<std::string>& args,
                                       const std::string& env) const {
    const fs::path copy = machinetest::MakeTempRoot("vxopens"), log = copy.string() + ".opens";
    std::vector<std::string> out;
    if (RunCommand("cp -a " + Quote(Root().string() + "/.") + " " + Quote(copy.string())).exitCode == 0) {
      RunSetupIn(copy, "", args,
                 env + " " +
                     CallSeam({{"CALL", "open"},
                               {"PATH", ends},
                               {"FLAGS", std::to_string(O_DIRECTORY)},
                               {"WHEN", "before"},
                               {"RUN", "echo \"$VORNEX_TEST_SEAM_AT\" >> " + Quote(log.string())}}));
      std::istringstream lines(machinetest::ReadHostFile(log));
      for (std::string line; std::getline(lines, line);)
        out.push_back(line.rfind(copy.string(), 0) == 0 ? line.substr(copy.string().size()) : line);
    }
    std::error_code ec;
    fs::remove_all(copy, ec);
    fs::remove(log, ec);
    win32::ReloadMachineProfile();
    return out;
  }
  // The place among `opens` (FolderOpens) of the first open of a folder
  // to read it (of its "."); their count where none is.
  static std::size_t FirstReading(const std::vector<std::string>& opens) {
    std::size_t at = 0;
    while (at < opens.size() && !(opens[at].size() > 2 && opens[at].compare(opens[at].size() - 2, 2, "/.") == 0)) ++at;
    return at;
  }
  fs::path Filler() const { return Marks() / "filler"; }
  fs::path FillerAdded() const { return Marks() / "added"; }
  // The installed product's own Setup.exe, as its Add/Remove entry starts
  // it, run through a repair: it ends, and well.
  void ExpectTheInstalledSetupRepairs() {
    const RunResult repaired = RunProgram(Host(u"C:\\Apps\\M\\Setup.exe").string(), {}, "ok", kRepair);
    EXPECT_EQ(repaired.exitCode, 0) << repaired.output;
    EXPECT_EQ(Shortcuts().size(), 10u) << repaired.output;
  }
};

// ------------------------------------------------- a folder deeper than a walk

// A repair's package leaves the product's Start-menu folder, or its
// Settings, open; the user's account makes its own folder `a` there, with
// 65 or 200 levels below it and its shortcut at the bottom. The look right
// after the package takes what it refuses out of view at once (the open
// folder, the user's folder with it) and removes it whole, and the
// repair's registration makes the folder again, its own: the run ends,
// said. The user's shortcut put at the product's name after the run is
// started by nothing, and the next run, and the installed product's own
// Setup.exe, end too.
struct DeepCase {
  const char* name;
  const char* opened;  // below the product's Start-menu folder ("": that folder)
  int levels;  // below the user's folder
  long held;    // the product's entries in the folder opened
};
class DeepFolder : public OutOfView, public ::testing::WithParamInterface<DeepCase> {};

TEST_P(DeepFolder, EndsTheRunWithItOutOfView) {
  const DeepCase& c = GetParam();
  Install(kFreshInApps);
  const fs::path opened = Menu() / c.opened;
  std::string levels = "a";
  for (int i = 0; i < c.levels; ++i) levels += "/a";
  const std::string act = "chmod 0777 " + Quote(opened.string()) + " && " +
                          User("cd " + Quote(opened.string()) + " && mkdir -p " + levels + " && " +
                               UsersShortcutAt(opened / levels / "zz.lnk"));
  const RunResult r = RunActingAt(*this, "vnx_help.exe", act, kRepair);
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  ExpectEnded(r);
  const std::string folder = kProductMenu + (*c.opened ? std::string("\\") + c.opened : std::string());
  // Taken whole, unread: the product's entries, the user's folder, its
  // levels and its shortcut.
  EXPECT_TRUE(Has(r.output, MenuFolderTaken(folder, folder + kMayWriteIn, c.held + c.levels + 2))) << r.output;
  EXPECT_TRUE(Has(r.output, "removed, as they named it: the Start-menu folder " + folder + ";")) << r.output;
  ExpectMadeAgainClosed(opened, r.output);
  EXPECT_TRUE(HoldingFolders(*this).empty()) << r.output;
  ASSERT_EQ(RunCommand(User(UsersShortcutAt(opened / "Vornex 2025.lnk"))).exitCode, 0);
  ExpectNoneStartsTheUsersBelow(Menu(), r.output);
  const RunResult next = Run({}, "ok", kRepair);
  ExpectEnded(next);
  EXPECT_EQ(next.exitCode, 0) << next.output;
  ExpectTheInstalledSetupRepairs();
}

const DeepCase kDeep[] = {
    {"65 levels in the product's folder", "", 65, 10},
    {"200 levels in the product's folder", "", 200, 10},
    {"65 levels in its Settings", "Settings", 65, 4},
    {"200 levels in its Settings", "Settings", 200, 4},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, DeepFolder, ::testing::ValuesIn(kDeep), CaseName());

// ------------------------------------------- a stray folder kept filling

// While a repair's package has the product's Start-menu folder open, the
// user's account makes its own folder there and leaves a process of its
// own in it (its current folder), which adds a file there right before
// each entry the run removes in it (the call seam, at each unlink);
// an administrator closes the product's folder again before the run's
// end. The removal can never empty that folder: the look has taken it out
// of view in one rename first, so it is listed nowhere after the run, and
// what stays of it is said to stay out of view; once the process has
// ended, the next run removes it.
TEST_F(OutOfView, AStrayFolderItsAccountKeepsFillingIsTakenOutOfView) {
  Install(kFreshInApps);
  const fs::path fill = Menu() / "fill";
  const std::string act =
      "chmod 0777 " + Quote(Menu().string()) + " && " + UsersFillerIn(fill) + " && chmod 0755 " + Quote(Menu().string());
  const RunResult r = RepairWith("unlink", "/fill/|Setup refused ", act, FillerAdds(), {{"WHEN", "before"}});
  EndFiller();
  ASSERT_TRUE(ActRan()) << "the user's act did not run whole: " << r.output;
  ExpectEnded(r);
  EXPECT_TRUE(Has(r.output, StraySaid("Vornex 2025\\fill", "a folder of another account's"))) << r.output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(fill))) << "the user's folder is still listed: " << r.output;
  const std::vector<fs::path> holding = HoldingFolders(*this);
  ASSERT_EQ(holding.size(), 1u) << r.output;
  EXPECT_TRUE(Has(r.output, StaysOutOfView("C:\\" + holding.front().filename().string(),
                                           "an entry of it could not be removed")))
      << r.output;
  ExpectNoneStartsTheUsersBelow(Menu(), r.output);
  const RunResult next = Run({}, "ok", kRepair);
  ExpectEnded(next);
  EXPECT_TRUE(HoldingFolders(*this).empty()) << next.output;
}

// As the last test, but the user's process puts an entry of its own at
// the name of a folder in its folder right before the removal lifts that
// folder next to the others (the call seam, at that rename): a link (to an
// administrator's folder, which holds a file), or a FIFO no one writes.
// What is lifted is that entry, which the removal takes away, never
// following the link nor opening the FIFO (which would wait for good): the
// run ends, and the administrator's folder keeps its file.
struct LiftedCase {
  const char* name;
  const char* put;  // the user's shell step at the folder's name ("<admins>": the administrator's folder)
};
class PutAtALiftedName : public OutOfView, public ::testing::WithParamInterface<LiftedCase> {};

TEST_P(PutAtALiftedName, IsNeverFollowedNorOpened) {
  Install(kFreshInApps);
  const fs::path fill = Menu() / "fill", pid = Marks() / "swapper", ack = Marks() / "swapped";
  const fs::path admins = Host(u"C:\\Admin");
  machinetest::WriteHostFile(admins / "keep.txt", "the administrator's\n");
  const std::string put = vxtest::Placed(GetParam().put, {{"<admins>", Quote(admins.string())}});
  const std::string swapper = "trap 'mv sub sub.old && " + put + "; : > " + Quote(ack.string()) + "' USR1; echo $$ > " +
                              Quote(pid.string()) + "; while :; do (cd / && exec sleep 1) & s=$!; wait $s || kill $s 2>/dev/null; done";
  const std::string act =
      "chmod 0777 " + Quote(Menu().string()) + " && " +
      User("mkdir -p " + Quote((fill / "sub").string()) + " && : > " + Quote((fill / "sub" / "x").string()) +
           " && cd " + Quote(fill.string()) + " && { sh -c " + Quote(swapper) + " > /dev/null 2>&1 & } && while [ ! -s " +
           Quote(pid.string()) + " ]; do sleep 0.01; done") +
      " && chmod 0755 " + Quote(Menu().string());
  const std::string swap = "kill -USR1 $(cat " + Quote(pid.string()) + ") && while [ ! -e " + Quote(ack.string()) +
                           " ]; do sleep 0.01; done";
  const RunResult r =
      RunSetupAfter(*this, "", {},
                    "SETUPWIZ_ANSWERS=ok " +
                        CallSeam({{"CALL", "spawn,rename"},
                                  {"PATH", "files/vnx_help.exe|Setup refused "},
                                  {"WHEN", "before"},
                                  {"RUN", "case \"$VORNEX_TEST_SEAM_AT\" in *vnx_help.exe) " + ThenMark(act) +
                                              ";; */~0) [ -e " + Quote(ack.string()) + " ] || { " + swap +
                                              "; };; esac"}}) +
                        " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  if (fs::exists(pid)) ::kill(static_cast<pid_t>(std::stol(machinetest::ReadHostFile(pid))), SIGKILL);
  ASSERT_TRUE(ActRan()) << "the user's act did not run whole: " << r.output;
  ASSERT_TRUE(fs::exists(ack)) << "the seam did not fire at the lift: " << r.output;
  ExpectEnded(r);
  EXPECT_EQ(machinetest::ReadHostFile(admins / "keep.txt"), "the administrator's\n") << r.output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(fill))) << r.output;
  EXPECT_TRUE(HoldingFolders(*this).empty()) << r.output;
}

const LiftedCase kLifted[] = {
    {"a link to an administrators folder", "ln -s <admins> sub"},
    {"a FIFO no one writes", "mkfifo sub"},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, PutAtALiftedName, ::testing::ValuesIn(kLifted), CaseName());

// A repair's package leaves the product's Start-menu folder open; right as
// the look takes it out of view (the call seam, before that rename), an
// administrator moves it aside and makes a folder of its own at its name.
// The look takes nothing it did not judge: the administrator's folder is
// put back at its name, with its file, and that is said.
TEST_F(OutOfView, AnotherFolderAtTheNameAsItIsTakenIsPutBack) {
  Install(kFreshInApps);
  const std::string swap = "mv " + Quote(Menu().string()) + " " + Quote(Menu().string() + ".away") + " && mkdir " +
                           Quote(Menu().string()) + " && echo mine > " + Quote((Menu() / "admins.txt").string());
  const fs::path once = Root() / "swapped";
  const RunResult r = RunSetupAfter(
      *this, "", {},
      "SETUPWIZ_ANSWERS=ok " +
          CallSeam({{"CALL", "spawn,rename"},
                    {"PATH", "files/vnx_help.exe|Setup refused "},
                    {"WHEN", "before"},
                    {"RUN", "case \"$VORNEX_TEST_SEAM_AT\" in *vnx_help.exe) chmod 0777 " + Quote(Menu().string()) +
                                ";; */0) [ -e " + Quote(once.string()) + " ] || { " + swap + " && : > " +
                                Quote(once.string()) + "; };; esac"}}) +
          " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  ASSERT_TRUE(fs::exists(once)) << "the seam did not fire at the take: " << r.output;
  ExpectEnded(r);
  EXPECT_EQ(machinetest::ReadHostFile(Menu() / "admins.txt"), "mine\n") << r.output;
  EXPECT_TRUE(Has(r.output, "the Start-menu folder " + kProductMenu + " refused: " + kProductMenu +
                                ": the user's account may write in it; every account's Start menu lists it, and it was "
                                "no longer at its name when Setup took it: what is there now stays for the next look"))
      << r.output;
}

// ------------------------------------------ a file that is no shortcut

// A file in the product's Start-menu folder that is no shortcut, which
// every account's Start menu starts or opens as the product's: an
// administrator's that another account may write (by its mode or its
// access list), or another account's, is refused and taken out of view by
// the run's look; a closed one of the administrator's stays. Then the
// user's account writes its program at the name where it can: started as
// the shell starts a file there, nothing runs the user's program.
struct FileCase {
  const char* name;
  const char* file;
  mode_t mode;
  bool accessList;  // an entry for the user's account in its access list
  bool users;       // the user's account's own file
  const char* what;  // what it is said to be; null: it stays
  bool fifo = false;  // a FIFO, not a file
};
class AFileThatIsNoShortcut : public OutOfView, public ::testing::WithParamInterface<FileCase> {};

TEST_P(AFileThatIsNoShortcut, IsJudgedByWhatTheShellDoesWithIt) {
  const FileCase& c = GetParam();
  Install(kFreshInApps);
  const fs::path file = Menu() / c.file;
  if (c.fifo) {
    ASSERT_EQ(::mkfifo(file.c_str(), c.mode), 0);
  } else {
    machinetest::WriteHostFile(file, "an administrator's file\n");
  }
  ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
  if (c.accessList) {
    const int given = GiveWriteEntry(file.c_str(), static_cast<uint32_t>(UserAccount()));
    if (given == ENOTSUP || given == EOPNOTSUPP) GTEST_SKIP() << "no access lists on this file system";
    ASSERT_EQ(given, 0);
  }
  if (c.users) {
    ASSERT_EQ(::chown(file.c_str(), UserAccount(), UserAccount()), 0);
  }
  const RunResult r = Run({}, "ok", kRepair);
  ExpectEnded(r);
  if (c.what) {
    EXPECT_TRUE(Has(r.output, StraySaid("Vornex 2025\\" + std::string(c.file), c.what))) << r.output;
    EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << r.output;
  } else {
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(fs::exists(file)) << r.output;
  }
  EXPECT_TRUE(HoldingFolders(*this).empty()) << r.output;
  (void)RunCommand(User("{ " + vxtest::WriteUsersProgramInto(Quote(file.string())) + "; } 2>/dev/null"));
  ExpectNoneStartsTheUsersBelow(Menu(), r.output);
}

const char kMayWrite[] = "a file every account's Start menu starts or opens, and the user's account may write it";
const FileCase kFiles[] = {
    {"an administrators Tool.exe every account may write", "Tool.exe", 0777, false, false, kMayWrite},
    {"an administrators Tool.exe its access list lets the user write", "Tool.exe", 0755, true, false,
     "a file every account's Start menu starts or opens, and its access list lets the user's account write it"},
    {"an administrators Tool.bat every account may write", "Tool.bat", 0666, false, false, kMayWrite},
    {"an administrators Readme.url every account may write", "Readme.url", 0666, false, false, kMayWrite},
    {"the users mine.url", "mine.url", 0644, false, true, "a file of another account's"},
    {"the users mine.exe", "mine.exe", 0755, false, true, "a file of another account's"},
    {"an administrators closed Tool.exe", "Tool.exe", 0755, false, false, nullptr},
    {"an administrators FIFO", "Tool", 0644, false, false, "a FIFO, socket or device, no file of Setup's", true},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, AFileThatIsNoShortcut, ::testing::ValuesIn(kFiles), CaseName());

// ------------------------------------------------------- a link of any name

// A link in the product's Start-menu folder, which every account's Start
// menu follows, to the user's own shortcut in the user's profile: the
// user's account's (made while a package had the folder open, closed again
// by an administrator before the run) or an administrator's, named as a
// shortcut is, or with a name no Windows name spells (a byte that is no
// character, a backslash). Whatever its name, it is a stray: refused, said
// by its name as the host spells it, and taken out of view by that name;
// nothing there starts the user's program.
struct LinkCase {
  const char* name;
  std::string entry;  // its name in the folder
  const char* shown;  // as the run says it
  bool users;         // the user's account's; else an administrator's
};
class ALinkOfAnyName : public OutOfView, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ALinkOfAnyName, IsAStrayTakenByItsHostName) {
  const LinkCase& c = GetParam();
  Install(kFreshInApps);
  const fs::path mine = Host(u"C:\\Users\\User") / "mine.lnk", link = Menu() / c.entry;
  const std::string made = "ln -s " + Quote(mine.string()) + " " + Quote(link.string());
  ASSERT_EQ(RunCommand(User(UsersShortcutAt(mine))).exitCode, 0);
  ASSERT_EQ(RunCommand(c.users ? "chmod 0777 " + Quote(Menu().string()) + " && " + User(made) + " && chmod 0755 " +
                                     Quote(Menu().string())
                               : made)
                .exitCode,
            0);
  ASSERT_TRUE(fs::is_symlink(link));
  const RunResult r = Run({}, "ok", kRepair);
  ExpectEnded(r);
  EXPECT_TRUE(Has(r.output, StraySaid("Vornex 2025\\" + std::string(c.shown), "a link, which every account's Start menu follows")))
      << r.output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << r.output;
  EXPECT_TRUE(HoldingFolders(*this).empty()) << r.output;
  ExpectNoneStartsTheUsersBelow(Menu(), r.output);
}

const LinkCase kLinks[] = {
    {"the users link named as a shortcut", "mine.lnk", "mine.lnk", true},
    {"the users link whose name holds a byte that is no character", "\xff.lnk", "\\xFF.lnk", true},
    {"the users link whose name holds a backslash", "a\\b.lnk", "a\\b.lnk", true},
    {"an administrators link named as a shortcut", "Tools.lnk", "Tools.lnk", false},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, ALinkOfAnyName, ::testing::ValuesIn(kLinks), CaseName());

// ---------------------------------------- the product's folder in another case

// An administrator renamed the product's Start-menu folder, or the
// programs folder it lies in, to another case (an earlier medium's
// spelling); a repair's package leaves the product's folder open and the
// user's account puts its own shortcut there. Every account's Start menu
// lists that folder as the product's, and so does the look, finding each
// level as the shell finds it: it is refused and taken out of view, said,
// and nothing there starts the user's program; the repair's registration
// makes the product's folder again, its own.
struct CaseOfFolders {
  const char* name;
  const char* programs;  // the programs folder's spelling on the disk
  const char* product;   // the product's folder's
};
class InAnotherCase : public OutOfView, public ::testing::WithParamInterface<CaseOfFolders> {};

TEST_P(InAnotherCase, TheProductsFolderIsLookedAtAsTheShellFindsIt) {
  const CaseOfFolders& c = GetParam();
  Install(kFreshInApps);
  const fs::path programs = Programs().parent_path() / c.programs, product = programs / c.product;
  fs::rename(Menu(), Programs() / c.product);
  fs::rename(Programs(), programs);
  const std::string act = "chmod 0777 " + Quote(product.string()) + " && " + User(UsersShortcutAt(product / "zz.lnk"));
  const RunResult r = RunActingAt(*this, "vnx_help.exe", act, kRepair);
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  ExpectEnded(r);
  const std::string folder =
      kMenuPrograms.substr(0, kMenuPrograms.rfind('\\') + 1) + c.programs + "\\" + c.product;
  // The product's 10 entries and the user's shortcut.
  EXPECT_TRUE(Has(r.output, MenuFolderTaken(folder, folder + kMayWriteIn, 11))) << r.output;
  // Made again as the registration spells it, in the programs folder as
  // the shell finds it.
  ASSERT_EQ(fs::exists(fs::symlink_status(product)), std::string(c.product) == "Vornex 2025") << r.output;
  ExpectMadeAgainClosed(programs / "Vornex 2025", r.output);
  ExpectNoneStartsTheUsersBelow(programs, r.output);
}

const CaseOfFolders kCases[] = {
    {"the products folder in capitals", "Programs", "VORNEX 2025"},
    {"the programs folder in capitals", "PROGRAMS", "Vornex 2025"},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, InAnotherCase, ::testing::ValuesIn(kCases), CaseName());

// The product's Settings and an administrator's SETTINGS beside it, two
// folders whose names differ in case alone, each listed by every
// account's Start menu on its own; the user's account put five files of
// its own in each while a package had them open, and they are closed
// again. Each folder's strays are named and counted as that folder's: the
// first three of each named, the other two of each counted there.
TEST_F(OutOfView, StraysOfTwoFoldersDifferingInCaseAloneAreEachFoldersOwn) {
  Install(kFreshInApps);
  fs::create_directory(Menu() / "SETTINGS");
  std::string make = "true";
  for (const char* folder : {"Settings", "SETTINGS"}) {
    const std::string f = Quote((Menu() / folder).string());
    make += " && chmod 0777 " + f + " && " + User("cd " + f + " && touch u1 u2 u3 u4 u5") + " && chmod 0755 " + f;
  }
  ASSERT_EQ(RunCommand(make).exitCode, 0);
  const RunResult r = Run({}, "ok", kRepair);
  ExpectEnded(r);
  for (const std::string folder : {"Settings", "SETTINGS"}) {
    const std::string shown = kProductMenu + "\\" + folder;
    for (const char* name : {"u1", "u2", "u3"})
      EXPECT_TRUE(Has(r.output, StraySaid("Vornex 2025\\" + folder + "\\" + name, "a file of another account's")))
          << folder << "\\" << name << r.output;
    EXPECT_TRUE(Has(r.output, "the Start-menu folder " + shown + " held 2 more entries that are no folder or "
                                  "shortcut of Setup's, refused as those named"))
        << r.output;
    EXPECT_TRUE(Has(r.output, "the entry " + shown + "\\u3 and 2 more entries of " + shown) ||
                Has(r.output, "the entry " + shown + "\\u3, 2 more entries of " + shown + ","))
        << r.output;
    for (const char* name : {"u1", "u2", "u3", "u4", "u5"})
      EXPECT_FALSE(fs::exists(fs::symlink_status(Menu() / folder / name))) << folder << "/" << name << r.output;
  }
}

// An administrator renamed the common desktop to another case; an
// administrator's shortcut there, of no product name, starts the
// product's vnx.exe. A silent repair's first prerequisite leaves the
// installation folder open: the look finds the desktop as the shell finds
// it, and every shortcut there that names the folder goes with the other
// records.
TEST_F(OutOfView, TheDesktopInAnotherCaseIsListedAsTheShellListsIt) {
  Install(kFreshInApps);
  const fs::path desktop = Host(u"C:\\Users\\Public") / "DESKTOP";
  fs::rename(Host(u"C:\\Users\\Public\\Desktop"), desktop);
  machinetest::WriteHostFile(desktop / "Tools.lnk", shellstart::ShortcutTo(u"C:\\Apps\\M\\vnx.exe"));
  win32::medium::SetBehaviour(u"vc_redist.x86.exe", "exit 1");
  const RunResult r = RunActingAt(*this, "vc_redist.x86.exe",
                                  "chmod 0777 " + Quote(Host(u"C:\\Apps\\M").string()) + " && " + User("true"), "",
                                  {"quiet=1"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_FALSE(fs::exists(desktop / "Tools.lnk")) << r.output;
  EXPECT_FALSE(fs::exists(desktop / "Vornex 2025.lnk")) << r.output;
  EXPECT_TRUE(Shortcuts().empty()) << r.output;
}

// ------------------------------------------ what the look reads, bounded

// An administrator's folders of Setup's own account in the product's
// Start-menu folder, closed to every other account, past what the look
// reads: 65 levels deep, or holding more entries than it lists. The
// folder past the bound is refused for that and taken out of view, said;
// the run ends.
struct BoundCase {
  const char* name;
  bool deep;  // else a folder of many entries
  const char* what;
};
class PastTheBound : public OutOfView, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(PastTheBound, IsRefusedAndTakenOutOfView) {
  const BoundCase& c = GetParam();
  Install(kFreshInApps);
  // The look enters 64 levels of folders below the product's: the 63rd
  // below Deep is the first it does not enter.
  std::string entry = c.deep ? "Deep" : "Many", host = entry;
  if (c.deep) {
    for (int i = 0; i < 63; ++i) entry += "\\a", host += "/a";
    fs::create_directories(Menu() / host / "a" / "a");
  } else {
    fs::create_directories(Menu() / host);
    for (int i = 0; i <= (1 << 14); ++i) machinetest::WriteHostFile(Menu() / host / ("f" + std::to_string(i)), "");
  }
  const RunResult r = Run({}, "ok", kRepair);
  ExpectEnded(r);
  EXPECT_TRUE(Has(r.output, StraySaid("Vornex 2025\\" + entry, c.what))) << r.output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Menu() / host))) << r.output;
  EXPECT_TRUE(fs::exists(Menu() / "Vornex 2025.lnk")) << r.output;
  EXPECT_TRUE(HoldingFolders(*this).empty()) << r.output;
}

const BoundCase kBounds[] = {
    {"65 levels of the administrators folders", true, "a folder too deep to be looked at"},
    {"a folder of more entries than the look lists", false, "a folder holding more entries than Setup looks at"},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, PastTheBound, ::testing::ValuesIn(kBounds), CaseName());

// ------------------------------------------- a folder the look cannot open

// The product's Start-menu Settings folder holds the user's own shortcut
// (put there while a package had it open), and is left open, or closed
// again by an administrator; a wizard repair ends at its first
// prerequisite, and right as its look opens Settings, or opens it to list
// it, the system fails the call (the call seam). Where the disc cannot
// read it (EIO, once), what its mode, read as it was found, and its route
// show is what the look judges it by: it is a stray, said as one it could
// not look into, and taken out of view whole, unread. Where the run has no
// descriptor left (EMFILE, at that call and every later one), its looks
// judge nothing there: each says that want, none takes Settings out of
// view, and the run ends with exit code 1 and a line saying the want,
// Settings as it was for the next run, which takes it. Nothing of the
// user's there starts once it is judged.
struct UnopenedCase {
  const char* name;
  bool open;         // left open; else closed again
  const char* path;  // the call that fails: the first open of a folder whose path ends so, past `listed`
  // Past the opens of Settings before the listing's, which comes right
  // after the listing's reading of the product's folder.
  bool listed;
  int error;         // why the call fails
  const char* what;  // what the look says Settings is; null: no descriptor left, a want
  // The opens of Settings past its listing's own that the seam passes
  // over first (1: the one of the look at its route).
  int past = 0;
};
class AFolderTheLookCannotOpen : public OutOfView, public ::testing::WithParamInterface<UnopenedCase> {};

TEST_P(AFolderTheLookCannotOpen, IsJudgedByWhatItsModeShowsOrNotAtAllForAWantOfTheRun) {
  const UnopenedCase& c = GetParam();
  Install(kFreshInApps);
  const fs::path settings = Menu() / "Settings";
  ASSERT_EQ(RunCommand("chmod 0777 " + Quote(settings.string()) + " && " + User(UsersShortcutAt(settings / "zz.lnk")) +
                       (c.open ? std::string() : " && chmod 0755 " + Quote(settings.string())))
                .exitCode,
            0);
  ASSERT_TRUE(fs::exists(Acted()));
  win32::medium::SetBehaviour(u"vc_redist.x86.exe", "exit 1");
  const std::string script = "SETUPWIZ_SCRIPT=" + Quote(kRepair);
  int skip = 0;
  if (c.listed) {
    const std::vector<std::string> opens = FolderOpens(std::string(c.path) + "|/Vornex 2025/.$", {}, script);
    skip = static_cast<int>(FirstReading(opens)) + c.past;
    ASSERT_LT(skip, static_cast<int>(opens.size())) << "no reading among the opens";
  }
  const fs::path fired = Root() / "seam-once";
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "open"},
                                                  {"PATH", c.path},
                                                  {"FLAGS", std::to_string(O_DIRECTORY)},
                                                  {"SKIP", std::to_string(skip)},
                                                  {"WHEN", "before"},
                                                  {"FAIL", std::to_string(c.error)},
                                                  c.what ? SeamSetting{"ONCE", fired.string()}
                                                         : SeamSetting{"RUN", "touch " + Quote(fired.string())}}) +
                                        " " + script);
  ASSERT_TRUE(fs::exists(fired)) << "the seam did not fire: " << r.output;
  ExpectEnded(r);
  if (c.what) {
    EXPECT_TRUE(Has(r.output, StraySaid("Vornex 2025\\Settings", c.what))) << r.output;
    EXPECT_FALSE(fs::exists(fs::symlink_status(settings))) << r.output;
  } else {
    const std::string shown = kProductMenu + "\\Settings";
    const std::string want = "the Start-menu folder " + shown + " could not be looked at: " + shown +
                             " could not be opened: Setup ran out of descriptors (Too many open files)";
    EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | vc_redist.x86.exe Failed to install,Please reinstall!\\x0A" +
                                  want))
        << r.output;
    EXPECT_TRUE(Has(r.output, "\nsetupwiz: the run could not take every look it owed: " + want)) << r.output;
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_FALSE(Has(r.output, "Setup took it out of every account's view")) << r.output;
    EXPECT_FALSE(Has(r.output, "refused")) << r.output;
    EXPECT_TRUE(fs::exists(settings / "zz.lnk")) << r.output;
    // The next run, which has its descriptors, judges it: an open Settings
    // goes whole, a closed one keeps the product's own.
    const RunResult next = Run({}, "ok", kRepair);
    ExpectEnded(next);
    EXPECT_EQ(fs::exists(fs::symlink_status(settings)), !c.open) << next.output;
    EXPECT_FALSE(fs::exists(fs::symlink_status(settings / "zz.lnk"))) << next.output;
  }
  EXPECT_TRUE(HoldingFolders(*this).empty()) << r.output;
  ExpectNoneStartsTheUsersBelow(Menu(), r.output);
}

const UnopenedCase kUnopened[] = {
    {"left open, at its open", true, "/Vornex 2025/Settings$", true, EIO,
     "a folder Setup could not look into (Input/output error), whose mode lets other accounts write in it"},
    {"closed again, at its listing", false, "/Vornex 2025/Settings/.$", false, EIO,
     "a folder Setup could not look into (Input/output error)"},
    {"left open, no descriptor left at its open", true, "/Vornex 2025/Settings$", true, EMFILE, nullptr},
    {"closed again, no descriptor left at its listing", false, "/Vornex 2025/Settings/.$", false, EMFILE, nullptr},
    {"left open, no descriptor left at the look at its route", true, "/Vornex 2025/Settings$", true, EMFILE, nullptr, 1},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, AFolderTheLookCannotOpen, ::testing::ValuesIn(kUnopened), CaseName());

// A file of Setup's own account in the product's Start-menu folder that no
// other account may write (an administrator put it there) stays where the
// look can look at it. Right as the look opens it, the system fails the
// open (the call seam, at every such open): where the disc cannot read it
// (EIO), it is a stray, said as a file the look could not look at, and
// taken out of view; where the run has no descriptor left (EMFILE), the
// looks judge nothing there, and it stays, the run ending with exit code 1
// and a line saying the want.
struct UnopenedFileCase {
  const char* name;
  int error;
  bool taken;
};
class AFileTheLookCannotOpen : public OutOfView, public ::testing::WithParamInterface<UnopenedFileCase> {};

TEST_P(AFileTheLookCannotOpen, IsAStrayOrForAWantOfTheRunNotJudged) {
  const UnopenedFileCase& c = GetParam();
  Install(kFreshInApps);
  WriteFile(win32::Utf8ToUtf16(kProductMenu + "\\readme.txt"), "an administrator's\n");
  win32::medium::SetBehaviour(u"vc_redist.x86.exe", "exit 1");
  const fs::path fired = Root() / "seam-fired";
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "open"},
                                                  {"PATH", "/Vornex 2025/readme.txt$"},
                                                  {"WHEN", "before"},
                                                  {"FAIL", std::to_string(c.error)},
                                                  {"RUN", "touch " + Quote(fired.string())}}) +
                                        " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  ASSERT_TRUE(fs::exists(fired)) << "the seam did not fire: " << r.output;
  ExpectEnded(r);
  const std::string shown = kProductMenu + "\\readme.txt";
  EXPECT_EQ(fs::exists(Menu() / "readme.txt"), !c.taken) << r.output;
  if (c.taken) {
    EXPECT_TRUE(Has(r.output, StraySaid("Vornex 2025\\readme.txt", "a file that could not be looked at"))) << r.output;
  } else {
    EXPECT_TRUE(Has(r.output, "\nsetupwiz: the run could not take every look it owed: the Start-menu entry " + shown +
                                  " could not be looked at: " + shown +
                                  " could not be opened: Setup ran out of descriptors (Too many open files)"))
        << r.output;
  }
  // A failure told: the package's box, and the look's refusal or want.
  EXPECT_EQ(r.exitCode, 1) << r.output;
}

const UnopenedFileCase kUnopenedFiles[] = {
    {"unreadable on the disc", EIO, true},
    {"no descriptor left", EMFILE, false},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, AFileTheLookCannotOpen, ::testing::ValuesIn(kUnopenedFiles), CaseName());

// ------------------------------ the programs folder the look cannot open

// A silent installation made no shortcut, and a package left the product's
// Start-menu folder open, the user's own shortcut in it. Right as the next
// run's looks open the Start menu's programs folder to list it, or open
// it to read it, the system fails the call (the call seam fails that call,
// from the first look's on). Where the disc cannot read it (EIO), the
// programs folder, which is the system's and never taken: the look says
// that it could not look into it, with the host's reason, and refuses (a
// silent run's exit code 1, the wizard's box), judging all it still can
// (the product's folder by its own spelling, where only the reading
// failed). Where the run has no descriptor left (EMFILE), its looks judge
// nothing from there on: each says that want, none takes the open folder,
// and the run ends with exit code 1, the wizard too. What a look could not
// judge stays for a later look, the next run's here, which takes the open
// folder.
struct ProgramsUnopenedCase {
  const char* name;
  bool wizard;       // the wizard cancelled at its first page; else a silent repair
  // How many opens of the programs folder before its reading fails: 2
  // its listing's hold, 1 the look at its route; 0 the open of its
  // reading.
  int before;
  int error;         // why it fails
  const char* said;  // the look's line, after the programs folder's name
  bool taken;        // the open folder judged by its own spelling, and taken
};
class TheProgramsFolderTheLookCannotOpen : public OutOfView,
                                           public ::testing::WithParamInterface<ProgramsUnopenedCase> {
 protected:
  std::vector<std::string> Arguments() const {
    return GetParam().wizard ? std::vector<std::string>{} : std::vector<std::string>{"quiet=1", "TARGETDIR=C:\\Apps\\M"};
  }
  std::string Environment() const {
    return GetParam().wizard ? "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT='page 102; click 2'" : "";
  }
  RunResult Maintain(const std::string& seam) { return RunSetupAfter(*this, "", Arguments(), Environment() + " " + seam); }
};

TEST_P(TheProgramsFolderTheLookCannotOpen, IsSaidAndTheLookRefuses) {
  const ProgramsUnopenedCase& c = GetParam();
  const RunResult installed = Run({"quiet=1", "TARGETDIR=C:\\Apps\\M"});
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  ASSERT_TRUE(Shortcuts().empty()) << installed.output;
  ASSERT_EQ(RunCommand("mkdir -p " + Quote(Menu().string()) + " && chmod 0777 " + Quote(Menu().string()) + " && " +
                       User(UsersShortcutAt(Menu() / "zz.lnk")))
                .exitCode,
            0);
  // The programs folder's opens as the run's look makes them: its
  // listing's hold is the second but last before the look reads it (its
  // spelling, its hold, the look at its route, then its reading).
  const std::string programs = "/Start Menu/Programs$";
  int skip = 0;
  if (c.before > 0) {
    const std::vector<std::string> opens =
        FolderOpens(programs + "|/Start Menu/Programs/.$", Arguments(), Environment());
    skip = static_cast<int>(FirstReading(opens)) - c.before;
    ASSERT_TRUE(skip >= 0 && skip < static_cast<int>(opens.size())) << "no reading among the opens, or too early";
  }
  const RunResult r = Maintain(CallSeam({{"CALL", "open"},
                                         {"PATH", c.before > 0 ? programs : "/Start Menu/Programs/.$"},
                                         {"FLAGS", std::to_string(O_DIRECTORY)},
                                         {"SKIP", std::to_string(skip)},
                                         {"WHEN", "before"},
                                         {"FAIL", std::to_string(c.error)},
                                         {"RUN", "touch " + Quote((Root() / "seam-once").string())}}));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ExpectEnded(r);
  const std::string said = "the Start menu's programs folder " + kMenuPrograms + c.said;
  if (c.wizard) {
    EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | " + said)) << r.output;
  } else {
    EXPECT_TRUE(Has(r.output, "setupwiz: " + said)) << r.output;
  }
  // A failure told, in a box or a line; a want said in a line of its own
  // in the wizard too.
  EXPECT_EQ(r.exitCode, 1) << r.output;
  if (c.wizard && c.error == EMFILE) {
    EXPECT_TRUE(Has(r.output, "\nsetupwiz: the run could not take every look it owed: " + said)) << r.output;
  }
  EXPECT_EQ(Has(r.output, MenuFolderTaken(kProductMenu, kProductMenu + kMayWriteIn, 1)), c.taken) << r.output;
  EXPECT_EQ(fs::exists(Menu() / "zz.lnk"), !c.taken) << r.output;
  // The next run's look takes what this one could not judge.
  const RunResult next = Maintain("");
  ExpectEnded(next);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Menu()))) << next.output;
  ExpectNoneStartsTheUsersBelow(Programs(), r.output + next.output);
}

// What a look says of what it could not look at for the want of
// descriptors of the run's own.
const std::string kNoDescriptor = " could not be looked at: " + kMenuPrograms +
                                  " could not be opened: Setup ran out of descriptors (Too many open files); Setup "
                                  "refuses and removes nothing for a look it could not take: the records stay as they "
                                  "are, for the next run to judge";
const ProgramsUnopenedCase kProgramsUnopened[] = {
    {"at its open in a silent repair", false, 2, EIO,
     " could not be looked into: it could not be opened (Input/output error); no folder of the product's there was "
     "looked at, and what lies there stays as it is, for a later look",
     false},
    {"at its open in the wizard", true, 2, EIO,
     " could not be looked into: it could not be opened (Input/output error); no folder of the product's there was "
     "looked at, and what lies there stays as it is, for a later look",
     false},
    {"at its reading in a silent repair", false, 0, EIO,
     " could not be read (Input/output error); only the product's folder spelled as its name there was looked at, "
     "and any other of its folders there stays as it is, for a later look",
     true},
    {"no descriptor left at its open in a silent repair", false, 2, EMFILE, kNoDescriptor.c_str(), false},
    {"no descriptor left at its open in the wizard", true, 2, EMFILE, kNoDescriptor.c_str(), false},
    {"no descriptor left at the look at its route in a silent repair", false, 1, EMFILE, kNoDescriptor.c_str(), false},
    {"no descriptor left at its reading in a silent repair", false, 0, EMFILE, kNoDescriptor.c_str(), false},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, TheProgramsFolderTheLookCannotOpen, ::testing::ValuesIn(kProgramsUnopened),
                         CaseName());

// A silent repair of a silent installation (which made no shortcut, an
// administrator made the product's folder in the Start menu's programs
// folder since): right as its look opens the programs folder to list it,
// an administrator's process removes that folder, and makes a folder at
// the product's name in the Start menu itself, beside it, open to every
// account (the call seam, at that open). Nothing lies below a programs
// folder that is not there: the look says nothing of it, and takes nothing
// beside it; the repair ends well.
TEST_F(OutOfView, AProgramsFolderGoneHoldsNothing) {
  const std::vector<std::string> silent{"quiet=1", "TARGETDIR=C:\\Apps\\M"};
  const RunResult installed = Run(silent);
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  fs::create_directory(Menu());
  // The listing's hold: the second but last open of the folder before the
  // look reads it.
  const std::string programs = "/Start Menu/Programs$";
  const std::vector<std::string> opens = FolderOpens(programs + "|/Start Menu/Programs/.$", silent, "");
  const int skip = static_cast<int>(FirstReading(opens)) - 2;
  ASSERT_TRUE(skip >= 0 && skip < static_cast<int>(opens.size())) << "no reading among the opens, or too early";
  const fs::path beside = Programs().parent_path() / "Vornex 2025";
  const RunResult r = RunSetupAfter(
      *this, "", silent,
      CallSeam({{"CALL", "open"},
                {"PATH", programs},
                {"FLAGS", std::to_string(O_DIRECTORY)},
                {"SKIP", std::to_string(skip)},
                {"WHEN", "before"},
                {"RUN", ThenMark("rm -r " + Quote(Programs().string()) + " && mkdir " + Quote(beside.string()) +
                                 " && chmod 0777 " + Quote(beside.string()))},
                {"ONCE", (Root() / "seam-once").string()}}));
  ASSERT_TRUE(ActRan()) << "the act at the listing's hold did not run whole: " << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(Has(r.output, "programs folder")) << r.output;
  EXPECT_TRUE(fs::exists(beside)) << r.output;
}

// ------------------------------------------------ a stop during the look

// A repair's package leaves the product's Start-menu folder open, and the
// run is stopped (TERM) right as its look takes the folder out of view:
// the thread that takes it has taken the stop at that move, before it
// (the call seam, a signal to that thread). The removal ends there, what
// it took stays out of view in Setup's folder at the drive's root, said,
// and the run ends as a stop ends it; the next run removes what stayed.
TEST_F(OutOfView, AStopDuringTheLookLeavesWhatItTookOutOfView) {
  Install(kFreshInApps);
  fs::create_directories(Menu() / "kept" / "a" / "b");
  const std::string stopped = Quote((Root() / "stopped").string());
  const std::string open = "case \"$VORNEX_TEST_SEAM_AT\" in *vnx_help.exe) chmod 0777 " + Quote(Menu().string()) +
                           ";; *) [ -e " + stopped + " ] || { touch " + stopped + " && " +
                           SignalTheCallersThreadStep(SIGTERM) + "; };; esac";
  win32::medium::ClearJournal();
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "spawn,rename"},
                                                  {"PATH", "files/vnx_help.exe|Setup refused "},
                                                  {"WHEN", "before"},
                                                  {"RUN", open}}) +
                                        " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  ASSERT_TRUE(fs::exists(Root() / "stopped")) << "the seam did not stop the run at the take: " << r.output;
  ExpectEnded(r);
  EXPECT_TRUE(Has(r.output, "setupwiz: stopped by SIGTERM: the run ended as a cancel ends it")) << r.output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Menu()))) << r.output;
  const std::vector<fs::path> holding = HoldingFolders(*this);
  ASSERT_EQ(holding.size(), 1u) << r.output;
  EXPECT_TRUE(fs::exists(holding.front() / "0" / "kept" / "a" / "b")) << r.output;
  EXPECT_TRUE(Has(r.output, StaysOutOfView("C:\\" + holding.front().filename().string(), "the run was stopped")))
      << r.output;
  // Said as taken, not as removed: it is not removed yet.
  EXPECT_TRUE(Has(r.output, "taken out of every account's view, for a later run to remove: the Start-menu folder " +
                                kProductMenu + ";"))
      << r.output;
  EXPECT_FALSE(Has(r.output, "removed, as they named it: the Start-menu folder")) << r.output;
  const RunResult next = Run({}, "ok", kRepair);
  EXPECT_EQ(next.exitCode, 0) << next.output;
  EXPECT_TRUE(HoldingFolders(*this).empty()) << next.output;
}

// ------------------------------------- the folder of taken entries itself

// What a case of the run's folder of taken entries at the root of C: does
// that the others do not: a repair whose last package leaves the product's
// Start-menu folder open, the user's account putting its own folder `a`
// with its shortcut there (`Open`), and the machine's own records of those
// folders.
class TakenFolder : public OutOfView {
 protected:
  std::string Open() const {
    return "chmod 0777 " + Quote(Menu().string()) + " && " +
           User("mkdir " + Quote((Menu() / "a").string()) + " && " + UsersShortcutAt(Menu() / "a" / "zz user.lnk"));
  }
  // The folders at the root of C: named as a folder of taken entries that
  // no record of the machine names ("making <name>" or a folder's line).
  std::vector<std::string> Unrecorded() const {
    std::string records;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Root() / "kernel" / "heldfolders", ec))
      records += machinetest::ReadHostFile(e.path());
    std::vector<std::string> out;
    for (const fs::path& folder : HoldingFolders(*this))
      if (records.find(" " + folder.filename().string() + "\n") == std::string::npos) out.push_back(folder.filename());
    return out;
  }
};

// The product's Start-menu folder left open, with the user's folder in it,
// before a repair; whatever ends the run right after it made its folder of
// taken entries at the drive's root (its first making: the one a look made
// as it first took something, or one made ahead of every program): an
// exception thrown at the call after the making, or a KILL. The run says
// nothing untrue of what it refused (that it is out of view while the
// user's folder is still listed); no folder is left that no record names;
// and after the next run none is left at all, and nothing of the user's is
// listed.
struct EndCase {
  const char* name;
  const char* call;              // the call the end comes at (the call seam's CALL)
  std::vector<SeamSetting> how;  // the seam's other settings there (WHEN, THROW)
  const char* run;               // what the seam runs there
  bool killed = false;           // the run ends by the KILL (128 + 9), not by itself
};
class AnEndAtTheMaking : public TakenFolder, public ::testing::WithParamInterface<EndCase> {};

TEST_P(AnEndAtTheMaking, LeavesNoFolderWithoutARecordAndSaysNothingUntrue) {
  const EndCase& c = GetParam();
  Install(kFreshInApps);
  std::vector<SeamSetting> settings{{"CALL", c.call},
                                    {"PATH", "Setup refused "},
                                    {"RUN", c.run},
                                    {"ONCE", (Root() / "seam-once").string()}};
  settings.insert(settings.end(), c.how.begin(), c.how.end());
  const RunResult r = RunSetupAfter(*this, ThenMark(Open()), {},
                                    "SETUPWIZ_ANSWERS=ok " + CallSeam(settings, THROW_SEAM) +
                                        " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  ASSERT_TRUE(ActRan()) << "the user's act did not run whole: " << r.output;
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire at the making: " << r.output;
  if (c.killed) EXPECT_EQ(r.exitCode, 128 + SIGKILL) << r.output;
  else ExpectEnded(r);
  const bool listed = fs::exists(fs::symlink_status(Menu() / "a"));
  // (A look cut short says that what it refused may still be in view.)
  EXPECT_FALSE(listed && Has(r.output, "out of every account's view"))
      << "said out of view while the user's folder is listed: " << r.output;
  EXPECT_EQ(Unrecorded(), std::vector<std::string>{}) << r.output;
  const RunResult next = Run({}, "ok", kRepair);
  ExpectEnded(next);
  EXPECT_TRUE(HoldingFolders(*this).empty()) << next.output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Menu() / "a"))) << next.output;
  ExpectNoneStartsTheUsersBelow(Programs(), next.output);
}

const EndCase kEnds[] = {
    {"an exception at the open after the making", "open", {{"WHEN", "before"}, {"THROW", "bad_alloc"}}, "true"},
    {"a KILL right after the making", "mkdir", {{"WHEN", "after"}}, "kill -KILL $PPID", true},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, AnEndAtTheMaking, ::testing::ValuesIn(kEnds), CaseName());

// The product's Start-menu folder left open, with the user's folder in it,
// before a repair; as the look has taken it out of view and starts to
// remove it there (the removal's first read of the folder of taken
// entries, the call seam: the run's first two opens there, its making's
// open and look into it, passed over), the system gives no memory. The run says truly what its look cut
// short leaves: what it took out of view, and where; the rest may still
// be in view. Nothing of the user's is listed, and the next run removes
// what the look took.
TEST_F(TakenFolder, ALookCutShortAfterItsTakeSaysWhereWhatItTookStays) {
  Install(kFreshInApps);
  const RunResult r = RunSetupAfter(*this, ThenMark(Open()), {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "open"},
                                                  {"PATH", "Setup refused "},
                                                  {"WHEN", "before"},
                                                  {"SKIP", "2"},
                                                  {"THROW", "bad_alloc"},
                                                  {"ONCE", (Root() / "seam-once").string()}},
                                                 THROW_SEAM) +
                                        " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  ASSERT_TRUE(ActRan()) << "the user's act did not run whole: " << r.output;
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ExpectEnded(r);
  const std::vector<fs::path> holding = HoldingFolders(*this);
  ASSERT_EQ(holding.size(), 1u) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: the run could not go on: std::bad_alloc; the records' look was cut short: what "
                            "it refused and had not removed or taken out of view by then may still be in view, and the "
                            "next run looks at it again; what it took out of view stays in C:\\" +
                                holding.front().filename().string() +
                                ", which no other account can enter or list, for a later run to remove\n"))
      << r.output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Menu()))) << r.output;
  ExpectNoneStartsTheUsersBelow(Programs(), r.output);
  const RunResult next = Run({}, "ok", kRepair);
  EXPECT_TRUE(HoldingFolders(*this).empty()) << next.output;
}

// A repair's package leaves the product's Start-menu folder open; right as
// the look takes it out of view (the call seam, before that rename), an
// administrator moves it aside and makes a folder of its own at its name,
// and, right as the look puts that folder back, yet another at the name.
// The administrator's folder the look took but never judged is not
// removed: it stays in Setup's folder of taken entries, said with where it
// lies, after the run and after the next one too.
TEST_F(TakenFolder, AnEntryThatCannotBePutBackStaysWhereItLiesAndIsSaidSo) {
  Install(kFreshInApps);
  const std::string menu = Quote(Menu().string());
  const fs::path once = Root() / "swapped", again = Root() / "taken again";
  const std::string swap = "[ -e " + Quote(once.string()) + " ] || { mv " + menu + " " + Quote(Menu().string() + ".away") +
                           " && mkdir " + menu + " && echo mine > " + Quote((Menu() / "admins.txt").string()) +
                           " && : > " + Quote(once.string()) + "; }";
  const std::string takeAgain = "[ ! -e " + Quote(once.string()) + " ] || [ -e " + Quote(again.string()) +
                                " ] || { mkdir " + menu + " && echo again > " +
                                Quote((Menu() / "again.txt").string()) + " && : > " + Quote(again.string()) + "; }";
  const RunResult r = RepairWith("rename", "Setup refused |Programs/Vornex 2025", "chmod 0777 " + menu,
                                 "case \"$VORNEX_TEST_SEAM_AT\" in */0) " + swap + ";; */Programs/Vornex\\ 2025) " +
                                     takeAgain + ";; esac",
                                 {{"WHEN", "before"}});
  ASSERT_TRUE(fs::exists(again)) << "the seam did not fire at the put-back: " << r.output;
  ExpectEnded(r);
  EXPECT_EQ(machinetest::ReadHostFile(Menu() / "again.txt"), "again\n") << r.output;
  const std::vector<fs::path> holding = HoldingFolders(*this);
  ASSERT_EQ(holding.size(), 1u) << r.output;
  EXPECT_EQ(machinetest::ReadHostFile(holding.front() / "0" / "admins.txt"), "mine\n") << r.output;
  EXPECT_TRUE(Has(r.output, "the entry Setup found at " + kProductMenu +
                                " as it took what it refused there out of view is not the one it judged, and it could "
                                "not be put back (another entry took its name since): it stays in C:\\" +
                                holding.front().filename().string() +
                                "\\0, which no other account can enter or list, and Setup removes nothing of it: an "
                                "administrator must put it back"))
      << r.output;
  const RunResult next = Run({}, "ok", kRepair);
  EXPECT_EQ(machinetest::ReadHostFile(holding.front() / "0" / "admins.txt"), "mine\n") << next.output;
}

// The user's account knows a run's process id before the run makes its
// folder of taken entries (a shell's $$ as it becomes Setup.exe), and puts
// a folder of its own at every name of that folder the id would give (its
// digits in hex and in decimal, as they are and as 16 of them). The name
// is drawn at random:
// the run makes its own, takes what its look refuses out of view and
// removes it; the user's folders stay the user's, untouched.
TEST_F(TakenFolder, ItsNameIsNoneTheUsersAccountCanForeseeFromTheProcessId) {
  Install(kFreshInApps);
  const fs::path drive = Host(u"C:\\");
  const std::string plant = "for f in %016x %016d %x %d; do export n=\"$(printf \"Setup refused $f\" $$)\" && " +
                            AsUser("mkdir \"$C/$n\" && : > \"$C/$n/mine\"") + " || exit 1; done";
  win32::medium::ClearJournal();
  const RunResult r = RunSetupAfter(
      *this, "export C=" + Quote(drive.string()) + "; " + plant, {},
      "SETUPWIZ_ANSWERS=ok " +
          CallSeam({{"CALL", "spawn"}, {"PATH", "files/vnx_help.exe"}, {"WHEN", "before"}, {"RUN", ThenMark(Open())}}) +
          " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  ASSERT_TRUE(ActRan()) << "the user's act did not run whole: " << r.output;
  ExpectEnded(r);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Menu() / "a"))) << r.output;
  ExpectNoneStartsTheUsersBelow(Programs(), r.output);
  std::vector<fs::path> users;
  for (const fs::path& folder : HoldingFolders(*this)) {
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(UserAccount())) << folder << " is left: " << r.output;
    EXPECT_TRUE(fs::exists(folder / "mine")) << folder;
    users.push_back(folder);
  }
  EXPECT_EQ(users.size(), 4u) << "the user's folders are not those it put there: " << r.output;
}

// ------------------------------------------- a file system of its own

// Folders of the machine moved onto file systems of their own (each a
// tmpfs, made in the program's own mount namespace, support/small_drive.h),
// what they held copied there first: a drive the user's account can fill,
// or a folder of the Start menu on another file system than its drive's
// root.
class OnAFileSystemOfItsOwn : public TakenFolder {
 protected:
  void SetUp() override {
    if (!vxtest::kNoPrivateMounts.empty())
      GTEST_SKIP() << "no file system of its own can be mounted here: " << vxtest::kNoPrivateMounts;
    TakenFolder::SetUp();
  }
  void TearDown() override {
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) (*it)->GiveBack();
    mounted_.clear();
    TakenFolder::TearDown();
  }
  // The host folder `folder` moved onto a file system of its own, what it
  // holds copied there, with room for `spare` entries more.
  void MountOwn(const fs::path& folder, int spare = 1 << 20) {
    mounted_.push_back(std::make_unique<vxtest::SmallFileSystem>());
    mounted_.back()->Take(folder, spare);
  }
  // C: moved onto its own file system, with room for `spare` entries more.
  void SmallDrive(int spare) { MountOwn(Host(u"C:\\"), spare); }
  // A command of the user's account that fills the drive's last entries
  // from its profile.
  std::string Fill() const { return User(vxtest::SmallFileSystem::Fill(Host(u"C:\\Users\\User"))); }

 private:
  std::vector<std::unique_ptr<vxtest::SmallFileSystem>> mounted_;
};
using OutOfViewOnASmallDrive = OnAFileSystemOfItsOwn;

// A repair's last package leaves the product's Start-menu folder open; the
// user's account puts its folder `a` there, with its shortcut, and fills
// the drive from its profile; it fills it again with whatever entry is
// freed, right before each folder Setup makes at the drive's root (the
// call seam). The run's folder of taken entries is there from before the
// first package: what the look refuses goes into it all the same, nothing
// of the user's is listed after the run, and started as the shell starts
// them, none of the entries below the Start menu runs the user's program.
TEST_F(OutOfViewOnASmallDrive, TheUsersAccountFillingTheDriveKeepsNothingOfItsListed) {
  Install(kFreshInApps);
  SmallDrive(1000);
  const std::string refill = "[ ! -e " + Quote((Root() / "act-ran").string()) + " ] || " + Fill();
  const RunResult r = RepairWith("mkdir", "Setup refused ", Open() + " && " + Fill(), refill, {{"WHEN", "before"}});
  ASSERT_TRUE(ActRan()) << "the user's act did not run whole: " << r.output;
  ExpectEnded(r);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Menu() / "a"))) << "the user's folder is still listed: " << r.output;
  EXPECT_TRUE(HoldingFolders(*this).empty()) << r.output;
  ExpectNoneStartsTheUsersBelow(Programs(), r.output);
}

// The product's Settings on a file system of its own (a mount, whose
// entries no rename can take to the folder of taken entries at its
// drive's root). A repair's package leaves it open, and the user's account
// makes its folder `a\b` there with its shortcut, and leaves a process of
// its own in `b` (its current folder) that tries to add a file there right
// before each entry the run removes below Settings (the call seam, at each
// unlink). The look closes Settings again and moves what is in it into a
// folder of Setup's own made in it, on that file system, where it is
// removed, the user's folders lifted there and never into Settings itself,
// each closed to every other account before it is moved or lifted: the
// process adds nothing once its folder is moved, all is removed, and below
// Settings the user's account finds no folder it may write in, so a
// shortcut of its own put wherever it can starts nothing; nor does
// anything below Settings after the next run.
TEST_F(OnAFileSystemOfItsOwn, AnOpenFolderThatCannotBeTakenLeavesNothingTheUserMayWriteInIt) {
  Install(kFreshInApps);
  const fs::path settings = Menu() / "Settings";
  MountOwn(settings);
  const std::string act = "chmod 0777 " + Quote(settings.string()) + " && " + UsersFillerIn(settings / "a" / "b") +
                          " && " + User(UsersShortcutAt(settings / "a" / "b" / "zz.lnk"));
  const RunResult r = RepairWith("unlink", "Vornex 2025/Settings/", act, FillerAdds(), {{"WHEN", "before"}});
  EndFiller();
  ASSERT_TRUE(ActRan()) << "the user's act did not run whole: " << r.output;
  ExpectEnded(r);
  const std::string shown = kProductMenu + "\\Settings";
  const std::vector<fs::path> own = TakenFoldersIn(settings);
  EXPECT_EQ(own.size(), 0u) << r.output;
  EXPECT_TRUE(Has(r.output, "the Start-menu folder " + shown + " refused: " + shown + kMayWriteIn +
                                "; every account's Start menu lists it, so Setup closed it again (mode 0755); it could "
                                "not be taken out of view (Invalid cross-device link), so Setup moved what was in it, "
                                "unread, into a folder of its own there and removed it"))
      << r.output;
  EXPECT_FALSE(UsersEntryBelow(settings)) << r.output;
  // Nothing below Settings the user's account may write in, nor any entry
  // of the user's it can reach there.
  const RunResult writable = RunCommand(AsUser("find " + Quote(settings.string()) + " -writable 2>/dev/null; true"));
  EXPECT_EQ(writable.output, "") << r.output;
  // The user's shortcut, put wherever its account can below Settings,
  // started as the shell starts it (which cleans up after ended runs: the
  // folder of Setup's own goes then, whole).
  ASSERT_EQ(RunCommand(User(UsersShortcutAt(settings / "mine.lnk") + " && { find " + Quote(settings.string()) +
                            " -type d -exec cp " + Quote((Marks() / "mine.lnk").string()) +
                            " {} \\; 2>/dev/null; true; }"))
                .exitCode,
            0);
  ExpectNoneStartsTheUsersBelow(Menu(), r.output);
  const RunResult next = Run({}, "ok", kRepair);
  ExpectEnded(next);
  EXPECT_FALSE(UsersEntryBelow(settings)) << next.output;
  ExpectNoneStartsTheUsersBelow(Menu(), next.output);
}

// As the last test, Settings left open before a repair, the user's
// process in one level of its folder `a\b`, and it tries to add a file
// there right as the repair's first look moves that level into the folder
// of Setup's own in Settings, or lifts it there (the call seam, right after
// that rename, the level known by its identity): the level is Setup's own
// account's and closed to every other by then, so nothing is added below
// Settings once it is moved.
struct MovedLevelCase {
  const char* name;
  const char* level;  // below Settings: the process's current folder
};
class AMovedLevel : public OnAFileSystemOfItsOwn, public ::testing::WithParamInterface<MovedLevelCase> {};

TEST_P(AMovedLevel, TakesNothingOfTheUsersAccountOnceMoved) {
  Install(kFreshInApps);
  const fs::path settings = Menu() / "Settings", moved = Marks() / "moved", added = Marks() / "added after the move";
  MountOwn(settings);
  const std::string act = "chmod 0777 " + Quote(settings.string()) + " && " +
                          UsersFillerIn(settings / GetParam().level) + " && " +
                          User("mkdir -p " + Quote((settings / "a" / "b").string()) + " && chmod -R 0777 " +
                               Quote((settings / "a").string()));
  const std::string cwd = "/proc/$(cat " + Quote(Filler().string()) + ")/cwd";
  const std::string at = "[ -e " + Quote(moved.string()) + " ] || [ \"$(stat -c %d:%i \"$VORNEX_TEST_SEAM_AT\")\" != " +
                         "\"$(stat -L -c %d:%i " + cwd + ")\" ] || { touch " + Quote(moved.string()) + " && " +
                         FillerAdds() + " && { [ ! -s " + Quote(FillerAdded().string()) + " ] || touch " +
                         Quote(added.string()) + "; }; }";
  ASSERT_EQ(RunCommand(act).exitCode, 0);
  const RunResult r = RunSetupAfter(
      *this, "", {},
      "SETUPWIZ_ANSWERS=ok " +
          CallSeam({{"CALL", "rename"}, {"PATH", "Settings/Setup refused "}, {"WHEN", "after"}, {"RUN", at}}) +
          " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  EndFiller();
  ASSERT_TRUE(fs::exists(moved)) << "the seam did not fire at the level's move: " << r.output;
  ExpectEnded(r);
  EXPECT_FALSE(fs::exists(added)) << "the user's process added a file to its level once it was moved: " << r.output;
  EXPECT_FALSE(UsersEntryBelow(settings)) << r.output;
}

const MovedLevelCase kMovedLevels[] = {
    {"moved from Settings", "a"},
    {"lifted below it", "a/b"},
};
INSTANTIATE_TEST_SUITE_P(OnAFileSystemOfItsOwn, AMovedLevel, ::testing::ValuesIn(kMovedLevels), CaseName());

// As the last test, but the user's account makes many files of its own in
// the open Settings, and the run is stopped (TERM) right as the look moves
// the first of them into its folder there, or right as it removes the
// first there once all are moved (the call seam, at that rename or
// unlink): the moves, or the removal, end within a few entries, and the
// run ends as a stop ends it. What was not moved is said to stay where it
// is, listed; what was moved and not removed stays in the folder of
// Setup's own, which no other account can enter or list, said with where,
// as out of view and not as removed. The next run removes it all.
struct StopInAFolderCase {
  const char* name;
  const char* call;  // the first of these calls into the folder of Setup's own is stopped at
  int count;         // the user's files
  bool moved;        // all moved by then: the stop comes at the removal
};
class AStopInAnOpenFolderThatCannotBeTaken : public OnAFileSystemOfItsOwn,
                                              public ::testing::WithParamInterface<StopInAFolderCase> {};

TEST_P(AStopInAnOpenFolderThatCannotBeTaken, EndsTheWorkThereWithinAFewEntries) {
  const StopInAFolderCase& c = GetParam();
  Install(kFreshInApps);
  const fs::path settings = Menu() / "Settings";
  MountOwn(settings);
  const std::string act = "chmod 0777 " + Quote(settings.string()) + " && " + User(UsersShortcutsIn(settings, c.count));
  const std::string stopped = Quote((Root() / "stopped").string());
  const RunResult r = RepairWith(c.call, "Settings/Setup refused ", act,
                                 "[ -e " + stopped + " ] || { touch " + stopped + " && kill -TERM $PPID; }",
                                 {{"WHEN", "before"}});
  ASSERT_TRUE(ActRan()) << "the user's act did not run whole: " << r.output;
  ASSERT_TRUE(fs::exists(Root() / "stopped")) << "the seam did not fire at the first " << c.call << ": " << r.output;
  ExpectEnded(r);
  EXPECT_TRUE(Has(r.output, StoppedBy(SIGTERM))) << r.output;
  // The user's files still listed in Settings, and the entries kept in
  // the folder of Setup's own there.
  std::size_t listed = 0, kept = 0;
  for (const auto& e : fs::directory_iterator(settings)) listed += e.path().extension() == ".lnk";
  const std::vector<fs::path> own = TakenFoldersIn(settings);
  for (const fs::path& folder : own)
    for (const auto& e : fs::directory_iterator(folder)) kept += !e.is_directory();
  const std::size_t most = static_cast<std::size_t>(c.count) - 100;
  const std::string shown = kProductMenu + "\\Settings", what = "what was in the Start-menu folder " + shown;
  const bool unmovedSaid = Has(r.output, kUnmovedSaid);
  if (!c.moved) {
    EXPECT_GT(listed, most) << "the moves went on after the stop: " << r.output;
    EXPECT_TRUE(unmovedSaid) << r.output;
    EXPECT_TRUE(Has(r.output, "left, still naming it: " + what + ", which could not be removed")) << r.output;
  } else {
    EXPECT_EQ(listed, 0u) << r.output;
    ASSERT_EQ(own.size(), 1u) << r.output;
    EXPECT_GT(kept, most) << "the removal went on after the stop: " << r.output;
    EXPECT_FALSE(unmovedSaid) << r.output;
    EXPECT_TRUE(Has(r.output, "; what could not be removed of it (the run was stopped) stays in " + shown + "\\" +
                                  own.front().filename().string() + kStaysListedToTheAdministrator))
        << r.output;
    EXPECT_TRUE(Has(r.output, "; taken out of every account's view, for a later run to remove: " + what)) << r.output;
  }
  EXPECT_FALSE(Has(r.output, "removed, as they named it: " + what)) << r.output;
  const RunResult next = Run({}, "ok", kRepair);
  ExpectEnded(next);
  EXPECT_FALSE(UsersEntryBelow(settings)) << next.output;
  for (const fs::path& folder : own) EXPECT_FALSE(fs::exists(folder)) << next.output;
}

const StopInAFolderCase kStopsInAFolder[] = {
    {"at the first move", "rename", 16000, false},
    {"at the first removal, all moved", "unlink", 3000, true},
};
INSTANTIATE_TEST_SUITE_P(OnAFileSystemOfItsOwn, AStopInAnOpenFolderThatCannotBeTaken,
                         ::testing::ValuesIn(kStopsInAFolder), CaseName());

// The product's Settings on a file system of its own, which a package
// left open before a maintenance run that is cancelled at its first page:
// the user's account put files of its own there. The look as that page
// comes up moves what is in Settings into a folder of Setup's own there,
// but not all of it: the first move fails (the call seam: EACCES), or
// Settings holds more entries than one removal reads (32,768). What was
// not moved stays in Settings, listed: the look says so, and the box
// names what was in Settings as left, never as removed nor as taken out of
// view. Settings is closed again by then: what stays there is a stray of
// the next look's (the one before the box of the page's cancel), which
// removes the one entry a move failed for.
struct UnmovedCase {
  const char* name;
  int count;          // the user's files
  int fails;          // the errno the first move fails with; 0: none fails
  const char* moved;  // what the look says of what it moved, right before what it could not move
};
class WhatCannotBeMoved : public OnAFileSystemOfItsOwn, public ::testing::WithParamInterface<UnmovedCase> {};

TEST_P(WhatCannotBeMoved, StaysListedAndIsSaidAsLeft) {
  const UnmovedCase& c = GetParam();
  Install(kFreshInApps);
  const fs::path settings = Menu() / "Settings";
  MountOwn(settings);
  ASSERT_EQ(RunCommand("chmod 0777 " + Quote(settings.string()) + " && " + User(UsersShortcutsIn(settings, c.count)))
                .exitCode,
            0);
  const std::string seam = !c.fails ? std::string()
                                    : CallSeam({{"CALL", "rename"},
                                                {"PATH", "Settings/Setup refused "},
                                                {"WHEN", "before"},
                                                {"FAIL", std::to_string(c.fails)},
                                                {"ONCE", (Root() / "seam-once").string()}});
  const RunResult r = RunSetupAfter(*this, "", {}, "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT='page 116; click 2' " + seam);
  if (c.fails) {
    ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  }
  ExpectEnded(r);
  const std::string shown = kProductMenu + "\\Settings", what = "what was in the Start-menu folder " + shown;
  EXPECT_TRUE(Has(r.output, "the Start-menu folder " + shown + " refused: " + shown + kMayWriteIn +
                                "; every account's Start menu lists it, so Setup closed it again (mode 0755); it could "
                                "not be taken out of view (Invalid cross-device link), so Setup moved what was in it, "
                                "unread, into a folder of its own there"))
      << r.output;
  EXPECT_TRUE(Has(r.output, c.moved + std::string(kUnmovedSaid))) << r.output;
  EXPECT_TRUE(Has(r.output, "; left, still naming it: " + what + ", which could not be removed")) << r.output;
  EXPECT_FALSE(Has(r.output, "removed, as they named it: " + what)) << r.output;
  EXPECT_FALSE(Has(r.output, "for a later run to remove: " + what)) << r.output;
  // What stays listed in Settings: all but the folder of Setup's own.
  const std::size_t listed = static_cast<std::size_t>(std::distance(fs::directory_iterator(settings), {})) -
                             TakenFoldersIn(settings).size();
  if (c.fails) {
    // Only the entry whose move failed stayed, and the next look removed it.
    EXPECT_EQ(listed, 0u) << r.output;
    EXPECT_FALSE(UsersEntryBelow(settings)) << r.output;
    EXPECT_TRUE(Has(r.output, "removed, as they named it: the entry " + shown + "\\")) << r.output;
  } else {
    EXPECT_GT(listed, 0u) << r.output;
  }
}

const UnmovedCase kUnmoved[] = {
    {"an entry whose move fails", 8, EACCES, " and removed it"},
    {"more entries than one removal reads", 33000, 0, kStaysListedToTheAdministrator},
};
INSTANTIATE_TEST_SUITE_P(OnAFileSystemOfItsOwn, WhatCannotBeMoved, ::testing::ValuesIn(kUnmoved), CaseName());

// The product's Settings on a file system of its own, left open by a
// repair's package, where the user's account makes 20 folders of 3,500
// files each: the look moves them into a folder of Setup's own made in
// Settings, and removes there no more than its bound, the rest staying in
// that folder (no other account can enter or list it) with its record.
// The next runs' looks know that folder by its record: none refuses what
// is in it as the Start-menu folder's, none shows a box for it, and the
// clean-up of ended runs removes it within its bound each run, until it
// is gone.
TEST_F(OnAFileSystemOfItsOwn, AFolderOfTakenEntriesInSettingsIsNoStrayOfItsLaterLooks) {
  Install(kFreshInApps);
  const fs::path settings = Menu() / "Settings";
  MountOwn(settings);
  const std::string act = "chmod 0777 " + Quote(settings.string()) + " && " +
                          User("cd " + Quote(settings.string()) +
                               " && for d in $(seq 20); do mkdir f$d && (cd f$d && seq 3500 | xargs touch); done");
  const RunResult r = RepairWith("spawn", "files/vnx_help.exe", act, "true", {{"WHEN", "before"}});
  ASSERT_TRUE(ActRan()) << "the user's act did not run whole: " << r.output;
  ExpectEnded(r);
  const std::vector<fs::path> left = TakenFoldersIn(settings);
  ASSERT_EQ(left.size(), 1u) << r.output;
  EXPECT_TRUE(Has(r.output, "it holds more than Setup removes in one run) stays in " + kProductMenu + "\\Settings\\" +
                                left.front().filename().string() + kStaysListedToTheAdministrator))
      << r.output;
  for (int run = 0; run < 4 && !TakenFoldersIn(settings).empty(); ++run) {
    const RunResult next = Run({}, "ok", kRepair);
    ExpectEnded(next);
    EXPECT_EQ(next.exitCode, 0) << next.output;
    EXPECT_FALSE(Has(next.output, "Setup refused ")) << next.output;
    EXPECT_FALSE(Has(next.output, "setupwiz: box: Vornex 2025 | ")) << next.output;
  }
  EXPECT_TRUE(TakenFoldersIn(settings).empty()) << "the folder of Setup's own stays after four runs";
  EXPECT_FALSE(UsersEntryBelow(settings));
}

// The product's Settings on a file system of its own, closed, holding a
// folder of the user's that its account made there while a package had
// Settings open: a stray that no rename can take out of view and that is
// no file to remove in place. It stays, and is said as left by its name,
// never as removed.
TEST_F(OnAFileSystemOfItsOwn, AStrayThatStaysIsSaidAsLeft) {
  Install(kFreshInApps);
  const fs::path settings = Menu() / "Settings";
  MountOwn(settings);
  ASSERT_EQ(RunCommand("chmod 0777 " + Quote(settings.string()) + " && " +
                       User("mkdir " + Quote((settings / "mine").string())) + " && chmod 0755 " +
                       Quote(settings.string()))
                .exitCode,
            0);
  const RunResult r = Run({}, "ok", kRepair);
  ExpectEnded(r);
  const std::string entry = kProductMenu + "\\Settings\\mine";
  EXPECT_TRUE(Has(r.output, StraySaid("Vornex 2025\\Settings\\mine", "a folder of another account's"))) << r.output;
  EXPECT_TRUE(Has(r.output, "; left, still naming it: the entry " + entry + ", which could not be removed;")) << r.output;
  EXPECT_FALSE(Has(r.output, "removed, as they named it: the entry " + entry)) << r.output;
  EXPECT_TRUE(fs::exists(settings / "mine")) << r.output;
}

// Where the folder of taken entries cannot be made before a flow's first
// program (the drive full or no descriptor left right then: the call seam
// fails that call), the run says so, with the host's reason, and starts no
// program. Where the rule refuses it (the Start menu on a drive F: whose
// root every account may write in, and move or replace its entries in:
// mode 0777), the run says so in the rule's words, in the box too.
struct UnmadeCase {
  const char* name;
  const char* script;  // the wizard's; null: a silent run
  std::vector<std::string> args;
  const char* call;    // the call that fails, and where (an open: only one whose flags hold `flags`); null: none
  const char* path;
  int flags;
  int error;
  const char* refused;  // the rule's words where the rule refuses the folder at F:\; null: the host's, for `error`
  int exitCode;         // 1: the wizard's too, after the job's failure box
  std::string said;     // the run's line or box, up to the refusal's "no" or "No"
};
class NoFolderBeforeTheFirstProgram : public TakenFolder, public ::testing::WithParamInterface<UnmadeCase> {};

TEST_P(NoFolderBeforeTheFirstProgram, StartsNoneAndSaysWhy) {
  const UnmadeCase& c = GetParam();
  Install(kFreshInApps);
  win32::medium::ClearJournal();
  std::string env;
  if (c.call) {
    std::vector<SeamSetting> settings{{"CALL", c.call},
                                      {"PATH", c.path},
                                      {"WHEN", "before"},
                                      {"FAIL", std::to_string(c.error)},
                                      {"ONCE", (Root() / "seam-once").string()}};
    if (c.flags) settings.push_back({"FLAGS", std::to_string(c.flags)});
    env = CallSeam(settings);
  }
  const std::u16string drive = c.refused ? u"F:\\" : u"C:\\";
  if (c.refused) {
    fs::create_directories(Root() / "F" / "Programs");
    fs::permissions(Root() / "F", fs::perms::all);
    SetProfileLine("Folders", "COMMON_PROGRAMS", "F:\\Programs");
    win32::ReloadMachineProfile();
  }
  const RunResult r = c.script ? RunSetupAfter(*this, "", {}, "SETUPWIZ_ANSWERS=ok " + env + " SETUPWIZ_SCRIPT=" + Quote(c.script))
                               : RunSetupAfter(*this, "", c.args, env);
  if (c.call) {
    ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  }
  ExpectEnded(r);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
  // To the line's end: the box's button, or the run's line's end.
  const std::string why = "folder of Setup's own could be made at " + win32::Utf16ToUtf8(drive) +
                          " to take what its look refuses on that drive out of every account's view (" +
                          (c.refused ? c.refused : std::strerror(c.error)) + "): Setup starts no program without one" +
                          (c.script ? " | OK\n" : "\n");
  EXPECT_TRUE(Has(r.output, c.said + why)) << r.output;
  EXPECT_TRUE(win32::medium::ReadJournal().empty()) << r.output;
  EXPECT_TRUE(TakenFoldersIn(Host(drive)).empty()) << r.output;
}

const UnmadeCase kUnmade[] = {
    {"a repair in the wizard on a full drive", kRepair, {}, "mkdir", "Setup refused ", 0, ENOSPC, nullptr, 1,
     "setupwiz: box: Vornex 2025 | No "},
    // The record's own open, which is made before the folder.
    {"a silent repair without a descriptor", nullptr, {"quiet=1"}, "open", "kernel/heldfolders", O_TMPFILE, EMFILE,
     nullptr, 1, "setupwiz: silent installation stopped: no "},
    {"a silent uninstall on a full drive", nullptr, {"quiet=1", "Uninstall=1"}, "mkdir", "Setup refused ", 0, ENOSPC,
     nullptr, 1, "setupwiz: silent uninstall failed: the uninstaller could not be prepared from C:\\Apps\\M: no "},
    {"a repair in the wizard, the Start menu's drive open", kRepair, {}, nullptr, nullptr, 0, 0,
     "F:\\: the user's account may write in it, and move or replace its entries", 1,
     "setupwiz: box: Vornex 2025 | No "},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, NoFolderBeforeTheFirstProgram, ::testing::ValuesIn(kUnmade), CaseName());

}  // namespace
