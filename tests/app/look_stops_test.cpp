// A stop that comes as the records' look reads leaves nothing in view that
// the look can take in one move: the product's own Start-menu folder, left
// open by a package with the user's shortcut put in it, is judged and
// taken out of every account's view whatever step of the look the stop
// came at. A stop ends only what another account's entries can make grow,
// and a second stop asked in a look that a first stop's end began ends it
// too, however like the first. Each case is a real silent repair (its one
// look is the run's last), the user's act as the user's own account at
// its last package's start, and the stop (TERM, or Ctrl+C and `kill` at
// the run's console) at one call of the look (the call seam). And a stop
// at the look's listings as a wizard's job ends ends the run within a
// second.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "record_looks.h"
#include "win32core/codepage.h"

namespace fs = std::filesystem;

namespace {

using namespace record_looks;

// Where in the look the stop comes: at the run's first call `call` whose
// path ends in `stop` once its last program, the registration helper, has
// run (which notes its folder, win32::medium's "folder": the look is all
// that comes after it that makes these calls).
struct StopCase {
  const char* name;
  const char* call;
  const char* stop;
  // The folder the package leaves open, below the product's Start-menu
  // folder: its settings folder (the product's folder closed); empty for
  // the product's folder itself.
  const char* opened = "";
};
class StopInTheLook : public UsersOwnActs, public ::testing::WithParamInterface<StopCase> {
 protected:
  fs::path Programs() const { return Host(win32::Utf8ToUtf16(kMenuPrograms)); }
  fs::path Menu() const { return Host(win32::Utf8ToUtf16(kProductMenu)); }
};

TEST_P(StopInTheLook, LeavesNoneOfTheProductsOwnFoldersInView) {
  const StopCase& c = GetParam();
  Install(kFreshInApps);
  // An administrator's shortcut of another name on the common desktop,
  // which only the desktop's listing finds: a look stopped before it reads
  // it leaves it unread, and says it was cut short.
  machinetest::WriteHostFile(Host(u"C:\\Users\\Public\\Desktop") / "Other.lnk",
                             shellstart::ShortcutTo(u"C:\\Apps\\M\\vnx.exe"));
  const std::string acted = Quote((Marks() / "package-acted").string()),
                    stopped = Quote((Marks() / "stopped").string());
  const fs::path opened = Menu() / c.opened;
  const std::string shown = kProductMenu + (*c.opened ? std::string("\\") + c.opened : std::string());
  const std::string act = "chmod 0777 " + Quote(opened.string()) + " && " + User(UsersShortcutAt(opened / "mine.lnk"));
  win32::medium::SetBehaviour(u"Cobbleton.exe", "folder");
  const std::string helped = Quote((Root() / "medium" / "folders.log").string());
  // The calls stopped at are the run's own, not those of the programs it
  // starts.
  const std::string setup = Quote(fs::canonical(std::string(SAMPLE_MEDIUM) + "/Setup.exe").string());
  const std::string run = "case \"$VORNEX_TEST_SEAM_AT\" in *files/vnx_help.exe) [ -e " + acted + " ] || { (" + act +
                          ") && touch " + acted + "; };; *) [ -e " + helped + " ] && [ ! -e " + stopped +
                          " ] && [ \"$(readlink /proc/$PPID/exe)\" = " + setup + " ] && { touch " + stopped +
                          "; kill -TERM $PPID; };; esac";
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1"},
                                    CallSeam({{"CALL", std::string("spawn,") + c.call},
                                              {"PATH", std::string("files/vnx_help.exe|") + c.stop + "$"},
                                              {"WHEN", "before"},
                                              {"RUN", run}}));
  ASSERT_TRUE(fs::exists(Marks() / "package-acted")) << "the package's act did not run whole: " << r.output;
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  win32::medium::SetBehaviour(u"Cobbleton.exe", "");
  ASSERT_TRUE(fs::exists(Marks() / "stopped")) << "the seam did not stop the look: " << r.output;
  ExpectEnded(r);
  EXPECT_TRUE(Has(r.output, StoppedBy(SIGTERM))) << r.output;
  // Stopped as the look read: the shortcut only a listing found is left
  // unread, said.
  EXPECT_TRUE(Has(r.output, "the run was stopped during the records' look: ")) << r.output;
  // The folder left open taken out of view whole with the user's shortcut
  // in it, unread.
  EXPECT_FALSE(fs::exists(fs::symlink_status(opened))) << "the open folder stays in view: " << r.output;
  EXPECT_TRUE(Has(r.output, MenuFolderTaken(shown, shown + kMayWriteIn, -1))) << r.output;
  EXPECT_FALSE(UsersEntryBelow(Programs())) << r.output;
  ExpectNoneStartsTheUsersBelow(Programs(), r.output);
}

const StopCase kStops[] = {
    // Its reading of the class keys: its open of a library a key names.
    {"at its reading of the class keys", "open", "Halbrook/Quillby.dll"},
    // Its listing of the programs folder for the product's folders.
    {"at its listing of the programs folder", "readdir", "Start Menu/Programs"},
    // Its walk of the common desktop's name, for the shortcuts there,
    // which comes before the listing of the programs folder.
    {"at its reading of the common desktop", "open", "Public/Desktop"},
    // The product's folder closed, its settings folder open below it: that
    // one is found by its own spelling once the stop is asked, the
    // product's folder not listed.
    {"at its listing of the programs folder, its settings folder left open", "readdir", "Start Menu/Programs",
     "Settings"},
};
INSTANTIATE_TEST_SUITE_P(Stops, StopInTheLook, ::testing::ValuesIn(kStops), CaseName());

// A fresh installation in the wizard stopped (TERM) at its first listing
// of one of the product's Start-menu folders, which comes right as its job
// ends: the run ends within a second of the stop, the pause on the
// progress page's full bar cut short by it. The second runs from the
// stop's sending to the run's own end (EndNotedIn), not to the harness's
// return.
struct StopTimeCase {
  const char* name;
  const char* listed;  // the end of the folder's path
};
class AStopAsTheJobEnds : public MarkedSampleMachine, public ::testing::WithParamInterface<StopTimeCase> {};

TEST_P(AStopAsTheJobEnds, EndsTheRunWithinASecond) {
  const fs::path stopped = Marks() / "stopped", ended = Marks() / "ended";
  const std::string setup = Quote(fs::canonical(std::string(SAMPLE_MEDIUM) + "/Setup.exe").string());
  // The stop's time, in nanoseconds of the system's clock, noted right
  // before it is sent; the seam fires once, so that no later call of the
  // run waits for a command of the test's.
  const std::string run = "[ \"$(readlink /proc/$PPID/exe)\" = " + setup + " ] && { date +%s%N > " +
                          Quote(stopped.string()) + " && kill -TERM $PPID; }";
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "readdir"},
                                                  {"PATH", GetParam().listed + std::string("$")},
                                                  {"WHEN", "before"},
                                                  {"RUN", run},
                                                  {"ONCE", (Marks() / "seam-once").string()}}) +
                                        " SETUPWIZ_SCRIPT=" + Quote(kFreshInApps),
                                    EndNotedIn(ended));
  ASSERT_TRUE(fs::exists(stopped)) << "the seam did not stop the run: " << r.output;
  ASSERT_TRUE(fs::exists(ended)) << "the run's end was not noted: " << r.output;
  const std::chrono::microseconds took = std::chrono::microseconds(std::stoll(machinetest::ReadHostFile(ended))) -
                                         std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(
                                             std::stoll(machinetest::ReadHostFile(stopped))));
  ExpectEnded(r);
  EXPECT_TRUE(Has(r.output, StoppedBy(SIGTERM))) << r.output;
  EXPECT_LT(took, std::chrono::seconds(1))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after the stop: " << r.output;
}

const StopTimeCase kStopTimes[] = {
    {"at the listing of the product's folder", "Programs/Vornex 2025"},
    {"at the listing of its settings folder", "Programs/Vornex 2025/Settings"},
};
INSTANTIATE_TEST_SUITE_P(Stops, AStopAsTheJobEnds, ::testing::ValuesIn(kStopTimes), CaseName());

// A silent repair is stopped at its console as its help package starts,
// right after the user's account has made 16,000 folders of its own in
// the product's Start-menu folder, which the package left open (the call
// seam, at the package's first write: to the medium's journal). The run's
// look, taken at its end after that stop, takes that folder out of view
// whole and then removes what it took, which takes long; right as that
// removal lifts the first of the user's folders (at that move into
// Setup's folder of taken entries), the administrator stops the run again
// the same way: Ctrl+C at the run's terminal a second time (INT, which
// the system sends: no process its sender), or a second `kill -TERM` from
// the same shell. That is a stop asked again: the removal ends within a
// few entries, what was taken stays out of view, said so, and nothing of
// the user's is listed.
struct SecondStopCase {
  const char* name;
  int signal;  // SIGINT: Ctrl+C at the terminal; any other: by the console's shell's kill
};
class ASecondStopAsTheLookRemoves : public UsersOwnActs, public ::testing::WithParamInterface<SecondStopCase> {};

TEST_P(ASecondStopAsTheLookRemoves, EndsTheRemovalAtOnce) {
  const SecondStopCase& c = GetParam();
  constexpr int kFolders = 16000;
  Install(kFreshInApps);
  const fs::path menu = Host(win32::Utf8ToUtf16(kProductMenu));
  Console console(Marks());
  const auto stop = [&] { return c.signal == SIGINT ? console.CtrlC() : console.Kill(c.signal); };
  const std::string first = stop(), second = stop(), again = Quote((Marks() / "second").string());
  const std::string act = "chmod 0777 " + Quote(menu.string()) + " && " +
                          User("cd " + Quote(menu.string()) + " && seq -f 'd%05g' " + std::to_string(kFolders) +
                               " | xargs mkdir");
  // A write of the journal is the help package's where the program that
  // writes it was started by that name; the removal's lifts are its moves
  // to "~<n>" in the folder of taken entries (the take of the Start-menu
  // folder itself is its move to "0").
  const std::string run =
      "case \"$VORNEX_TEST_SEAM_AT\" in */medium/journal.log) if [ \"$(tr '\\0' '\\n' < /proc/$PPID/cmdline | head -n 1)\" = "
      "vnx_help.exe ]; then " +
      ThenMark(act + " && " + first) + "; fi;; */~[0-9]*) [ -e " + again + " ] || { touch " + again + " && " + second +
      "; };; esac";
  const RunResult r = RunSetupAfter(*this, console.Prelude(), {"quiet=1"},
                                    CallSeam({{"CALL", "open,rename"},
                                              {"PATH", "/medium/journal.log|Setup refused "},
                                              {"WHEN", "before"},
                                              {"RUN", run}}),
                                    Console::Launcher());
  ASSERT_TRUE(ActRan()) << "the user's act and the first stop did not run whole at the help package: " << r.output;
  ASSERT_TRUE(fs::exists(Marks() / "second")) << "the seam did not fire at the removal: " << r.output;
  ExpectEnded(r);
  EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: vnx_help.exe: the run was stopped by " +
                                SignalName(c.signal) + "\n"))
      << r.output;
  EXPECT_TRUE(Has(r.output, StoppedBy(c.signal))) << r.output;
  // The product's folder taken out of view whole, and left there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(menu))) << r.output;
  EXPECT_TRUE(Has(r.output, MenuFolderTaken(kProductMenu, kProductMenu + kMayWriteIn, -1))) << r.output;
  EXPECT_TRUE(Has(r.output, "taken out of every account's view, for a later run to remove: the Start-menu folder " +
                                kProductMenu + ";"))
      << r.output;
  const std::vector<fs::path> holding = HoldingFolders(*this);
  ASSERT_EQ(holding.size(), 1u) << "what was taken was removed after the second stop: " << r.output;
  EXPECT_TRUE(Has(r.output, StaysOutOfView("C:\\" + holding.front().filename().string(), "the run was stopped")))
      << r.output;
  // Ended within a few of the user's folders, not after all were gone.
  std::size_t left = 0;
  for (fs::recursive_directory_iterator it(holding.front()), end; it != end; ++it) {
    struct stat st {};
    left += ::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && static_cast<long>(st.st_uid) == UserAccount();
  }
  EXPECT_GT(left, static_cast<std::size_t>(kFolders) - 100) << "the removal went on after the second stop: " << r.output;
  EXPECT_FALSE(UsersEntryBelow(Host(win32::Utf8ToUtf16(kMenuPrograms)))) << r.output;
}

const SecondStopCase kSecondStops[] = {
    {"Ctrl+C at the terminal twice", SIGINT},
    {"TERM from one shell twice", SIGTERM},
};
INSTANTIATE_TEST_SUITE_P(Stops, ASecondStopAsTheLookRemoves, ::testing::ValuesIn(kSecondStops), CaseName());

}  // namespace
