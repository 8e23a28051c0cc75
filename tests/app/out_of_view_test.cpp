// What the records' look refuses below the product's Start-menu folder,
// whatever another account put there: each entry is judged by what every
// account's Start menu does with it, and what is refused is taken out of
// view in one rename, into a folder of Setup's own at the drive's root
// that no other account can enter, then removed there with bounded work.
// However deep, large or busy what another account made, the run ends,
// nothing refused stays listed, and nothing left there starts the user's
// program. Each case is a real Setup.exe run; the user's second process
// acts as the user's own account at a package's start (the call seam).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "record_looks.h"
#include "support/placed.h"
#include "support/access_list.h"
#include "win32core/codepage.h"

namespace fs = std::filesystem;

namespace {

using namespace record_looks;

// What it adds to the refusal of an entry there.
const char kMenuAdvice[] =
    ", not a shortcut of Setup's; every account's Start menu lists and starts what lies in the product's folder "
    "there as the product's, so Setup keeps nothing there but its own folders and shortcuts";

class OutOfView : public UsersOwnActs {
 protected:
  fs::path Menu() const { return Host(win32::Utf8ToUtf16(kProductMenu)); }
  fs::path Programs() const { return Host(win32::Utf8ToUtf16(kMenuPrograms)); }
  // What the look says of the entry `entry` (below the Start menu's
  // Programs folder) it refuses for being `what`.
  static std::string StraySaid(const std::string& entry, const std::string& what) {
    return "the entry " + kMenuPrograms + "\\" + entry + " of the Start-menu folder refused: it is " + what + kMenuAdvice;
  }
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
// 65 or 200 levels below it and its shortcut at the bottom. The look takes what it
// refuses out of view at once (the open folder, the user's folder with
// it) and removes it whole: the run ends, said. The user's shortcut put at
// the product's name after the run is started by nothing, and the next
// run, and the installed product's own Setup.exe, end too.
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
  EXPECT_FALSE(fs::exists(fs::symlink_status(opened))) << r.output;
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
  const fs::path fill = Menu() / "fill", pid = Marks() / "filler", ack = Marks() / "added";
  // The user's process: a file more in its folder at each USR1, told back.
  const std::string filler = "i=0; trap 'i=$((i+1)); : > n$i; : > " + Quote(ack.string()) +
                             "' USR1; echo $$ > " + Quote(pid.string()) + "; while :; do sleep 0.05; done";
  const std::string act =
      "chmod 0777 " + Quote(Menu().string()) + " && " +
      User("mkdir " + Quote(fill.string()) + " && cd " + Quote(fill.string()) + " && : > n0 && { sh -c " +
           Quote(filler) + " > /dev/null 2>&1 & } && while [ ! -s " + Quote(pid.string()) + " ]; do sleep 0.01; done") +
      " && chmod 0755 " + Quote(Menu().string());
  const std::string add = "rm -f " + Quote(ack.string()) + " && kill -USR1 $(cat " + Quote(pid.string()) +
                          ") && while [ ! -e " + Quote(ack.string()) + " ]; do sleep 0.01; done";
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "spawn,unlink"},
                                                  {"PATH", "files/vnx_help.exe|/fill/|Setup refused "},
                                                  {"WHEN", "before"},
                                                  {"RUN", "case \"$VORNEX_TEST_SEAM_AT\" in *vnx_help.exe) " +
                                                              ThenMark(act) + ";; *) " + add + ";; esac"}}) +
                                        " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  const pid_t writer = fs::exists(pid) ? static_cast<pid_t>(std::stol(machinetest::ReadHostFile(pid))) : 0;
  if (writer > 0) {
    ::kill(writer, SIGKILL);
    // Ended (or a zombie, which holds no folder any more).
    const std::string stat = "/proc/" + std::to_string(writer) + "/stat";
    EXPECT_TRUE(machinetest::WaitFor([&stat] {
      const std::string text = machinetest::ReadHostFile(stat);
      const std::size_t close = text.rfind(')');
      return text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
    }));
  }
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
                              Quote(pid.string()) + "; while :; do sleep 0.05; done";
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

// ---------------------------------------- the product's folder in another case

// An administrator renamed the product's Start-menu folder, or the
// programs folder it lies in, to another case (an earlier medium's
// spelling); a repair's package leaves the product's folder open and the
// user's account puts its own shortcut there. Every account's Start menu
// lists that folder as the product's, and so does the look, finding each
// level as the shell finds it: it is refused and taken out of view, said,
// and nothing there starts the user's program.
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
  EXPECT_FALSE(fs::exists(fs::symlink_status(product))) << r.output;
  ExpectNoneStartsTheUsersBelow(programs, r.output);
}

const CaseOfFolders kCases[] = {
    {"the products folder in capitals", "Programs", "VORNEX 2025"},
    {"the programs folder in capitals", "PROGRAMS", "Vornex 2025"},
};
INSTANTIATE_TEST_SUITE_P(OutOfView, InAnotherCase, ::testing::ValuesIn(kCases), CaseName());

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

// ------------------------------------------------ a stop during the look

// A repair's package leaves the product's Start-menu folder open, and the
// run is stopped (TERM) right as its look has taken the folder out of
// view: the removal ends there, what it took stays out of view in Setup's
// folder at the drive's root, said, and the run ends as a stop ends it;
// the next run removes what stayed.
TEST_F(OutOfView, AStopDuringTheLookLeavesWhatItTookOutOfView) {
  Install(kFreshInApps);
  fs::create_directories(Menu() / "kept" / "a" / "b");
  const std::string open = "case \"$VORNEX_TEST_SEAM_AT\" in *vnx_help.exe) chmod 0777 " + Quote(Menu().string()) +
                           ";; *) kill -TERM " + "$PPID;; esac";
  win32::medium::ClearJournal();
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "spawn,rename"},
                                                  {"PATH", "files/vnx_help.exe|Setup refused "},
                                                  {"WHEN", "before"},
                                                  {"RUN", open}}) +
                                        " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  ExpectEnded(r);
  EXPECT_TRUE(Has(r.output, "setupwiz: stopped by SIGTERM: the run ended as a cancel ends it")) << r.output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Menu()))) << r.output;
  const std::vector<fs::path> holding = HoldingFolders(*this);
  ASSERT_EQ(holding.size(), 1u) << r.output;
  EXPECT_TRUE(fs::exists(holding.front() / "0" / "kept" / "a" / "b")) << r.output;
  EXPECT_TRUE(Has(r.output, StaysOutOfView("C:\\" + holding.front().filename().string(), "the run was stopped")))
      << r.output;
  const RunResult next = Run({}, "ok", kRepair);
  EXPECT_EQ(next.exitCode, 0) << next.output;
  EXPECT_TRUE(HoldingFolders(*this).empty()) << next.output;
}

}  // namespace
