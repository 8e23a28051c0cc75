// A stop that comes as the records' look reads leaves nothing in view that
// the look can take in one move: the product's own Start-menu folder, left
// open by a package with the user's shortcut put in it, is judged and
// taken out of every account's view whatever step of the look the stop
// came at. A stop ends only what another account's entries can make grow.
// Each case is a real silent repair (its one look is the run's last), the
// user's act as the user's own account at its last package's start, and
// the stop (TERM) at one call of the look (the call seam).
#include <signal.h>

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

}  // namespace
