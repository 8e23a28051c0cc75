// Every box of the run waits with the records judged: a box takes the
// look owed since the run's last look (a program of the run has run since,
// or a page or box has waited since, during which an administrator's
// other process may have left a folder open), once. Each case is a real
// Setup.exe run of a repair: something leaves one of the product's
// folders open (mode 0777) and the user's account puts its own library
// or shortcut there at once, then a box of its kind comes up: every record
// of the product is started as its user starts it while the box is up (the
// call seam, at the run's own line of the box), as the administrator, and
// none starts or loads anything of the user's; the box says, on a line of
// its own after its text, what the look it came up with refused and
// removed. And once the uninstaller has started, no box takes a look: the
// records are the uninstaller's.
#include <string>

#include "record_looks.h"
#include "support/immutable_folder.h"

namespace fs = std::filesystem;

namespace {

using namespace record_looks;

// What makes the box come up.
enum class Box {
  kFolderUnwritable,      // the installation folder refused at the job's start: nothing can be written in it
  kCompanyFolderRefused,  // the folder of the shell extensions refused at the job's start (the act opens it)
  kSetupKeyDenied,        // the maintenance page's write of the setup key refused: the registry's box
  kInstallerError,        // an error message of a Windows Installer package, as it runs
};
struct BoxKindCase {
  const char* name;
  Box box;
  Opened opened;      // what the act leaves open
  const char* said;   // a text of the box's own line
};
class BoxKinds : public UsersOwnActs, public ::testing::WithParamInterface<BoxKindCase> {
 protected:
  fs::path Starts() const { return Marks() / "starts"; }
};

TEST_P(BoxKinds, WaitWithTheRecordsJudged) {
  const BoxKindCase& c = GetParam();
  Install(kFreshInApps);
  fs::create_directories(Starts());
  std::string program = std::string(SAMPLE_MEDIUM) + "/Setup.exe";
  // Where the act comes: at the job's start, as its first look at the
  // system's temporary folder finds when it starts (after the
  // maintenance page, whose look came as it came up), or as a Windows
  // Installer package's copy is made for its run.
  std::string at = "Windows/Temp/.$";
  switch (c.box) {
    case Box::kFolderUnwritable:
      if (!SetImmutable(Host(u"C:\\Apps\\M"), true)) GTEST_SKIP() << "no immutable folders here";
      break;
    case Box::kCompanyFolderRefused:
      break;
    case Box::kSetupKeyDenied:
      // The maintenance page writes the key as it is left, its box the
      // registry's: the act comes while the page is up, as the console
      // user clicks its OK (the run's line of that step).
      machinetest::AddProfile(Root(), "RegistryDeny", "HKLM\\SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup=write\r\n");
      at = "";
      break;
    case Box::kInstallerError:
      program = OwnMedium();
      for (const char* msi : {"msxml6.msi", "msxml6_x64.msi"})
        vxtest::WriteWholeFile(OwnMediumFolder() / "Msi" / msi,
                               std::string("message=0x01000000 ") + c.said + "\nresult=0\n");
      at = "Windows/Temp/Msi";
      break;
  }
  const std::string acted = Quote((Marks() / "act-ran").string()), started = Quote((Marks() / "box-up").string());
  const std::string act = "(" + OpenedByAPackage(c.opened) + ") && touch " + acted;
  // At the act's call, the act, once; at the box's line once the act has
  // run, every record started. Where the act comes at a line of the run's
  // own (no `at`), the first line the seam takes is the act's.
  const std::string startAll = StartEveryRecord(Starts(), Marks() / "records.started") + "; touch " + started;
  const std::string run =
      at.empty() ? "if [ ! -e " + acted + " ]; then " + act + "; elif [ ! -e " + started + " ]; then " + startAll + "; fi"
                 : "case \"$VORNEX_TEST_SEAM_AT\" in pipe:*) [ ! -e " + acted + " ] || [ -e " + started + " ] || { " +
                       startAll + "; };; *) [ -e " + acted + " ] || { " + act + "; };; esac";
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" + Quote(kRepair) + " " +
                                        CallSeam({{"CALL", at.empty() ? "write" : "open,write"},
                                                  {"PATH", at.empty() ? std::string("pipe:") : at + "|pipe:"},
                                                  {"DATA", at.empty() ? "step: click 1\n|" + std::string(c.said) : c.said},
                                                  {"WHEN", "before"},
                                                  {"RUN", run}}),
                                    "", program);
  if (c.box == Box::kFolderUnwritable) SetImmutable(Host(u"C:\\Apps\\M"), false);
  ASSERT_TRUE(fs::exists(Marks() / "act-ran")) << "the act did not run whole: " << r.output;
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  ASSERT_TRUE(fs::exists(Marks() / "box-up")) << "no box came up after the act: " << r.output;
  ExpectEnded(r);
  // Its box told what the look removed, a Windows Installer message's as
  // every other: the run fails by it.
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const std::string starts = machinetest::ReadHostFile(Marks() / "records.started");
  EXPECT_TRUE(Has(starts, "\tstarted ")) << starts;
  ExpectNoneStartedTheUsers(Starts(), starts + r.output);
  EXPECT_FALSE(fs::exists(Ran())) << "the user's program ran: " << r.output;
  // The box's own line: its text, then what its look refused.
  const std::size_t own = r.output.find(c.said);
  const std::size_t line = own == std::string::npos ? own : r.output.rfind('\n', own);
  const std::string said = own == std::string::npos ? std::string()
                                                    : r.output.substr(line + 1, r.output.find('\n', own) - line - 1);
  const std::string refused = c.opened == Opened::kCompanyFolder
                                  ? RegistrationRemoved("C:\\Program Files (x86)\\Common Files\\Halbrook", kMayWriteIn)
                                  : MenuFolderTaken(kProductMenu, kProductMenu + kMayWriteIn, 10) +
                                        "; removed, as they named it: the Start-menu folder " + kProductMenu + kAdvice;
  EXPECT_TRUE(said.starts_with("setupwiz: box: Vornex 2025 | ") && Has(said, "\\x0A" + refused + " | OK"))
      << "the box's line: " << said << "\n" << r.output;
}

const BoxKindCase kBoxKinds[] = {
    {"the installation folder refused at the job's start", Box::kFolderUnwritable, Opened::kMenuFolder,
     "nothing can be written in C:\\Apps\\M"},
    {"the shell extensions' folder refused at the job's start", Box::kCompanyFolderRefused, Opened::kCompanyFolder,
     "he folder of the shell extensions C:\\Program Files (x86)\\Common Files\\Halbrook refused"},
    {"the registry's box", Box::kSetupKeyDenied, Opened::kMenuFolder, "Unable to Create the registry information!"},
    {"a Windows Installer package's error", Box::kInstallerError, Opened::kMenuFolder, "An error of the package's"},
};
INSTANTIATE_TEST_SUITE_P(BoxKinds, BoxKinds, ::testing::ValuesIn(kBoxKinds), CaseName());

// An uninstall from the maintenance page: its vnx.exe -UnRegserver leaves
// the product's Start-menu folder open, which the look right after it
// takes out of view, so that the uninstall's box says so once the
// uninstaller has started; as the uninstaller starts, the common desktop
// is left open and the user's shortcut put at the product's name there.
// From that start on the records are the uninstaller's to remove: the box
// that comes then takes no look of its own, and says nothing of the
// desktop.
TEST_F(BoxKinds, NoneTakesALookOnceTheUninstallerHasStarted) {
  Install(kFreshInApps);
  const std::string menu = Quote((Marks() / "menu-opened").string()), desktop = Quote((Marks() / "desktop-opened").string());
  const std::string run = "case \"$VORNEX_TEST_SEAM_AT\" in *Apps/M/vnx.exe) [ -e " + menu + " ] || { (" +
                          OpenedByAPackage(Opened::kMenuFolder) + ") && touch " + menu + "; };; *Pellmor.exe) [ -e " +
                          desktop + " ] || { (chmod 0777 " + Quote(Desktop().string()) + " && " +
                          User(UsersShortcutOver(Desktop() / "Vornex 2025.lnk")) + ") && touch " + desktop + "; };; esac";
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT='page 116; click 3003; click 1' " +
                                        CallSeam({{"CALL", "spawn"},
                                                  {"PATH", "Apps/M/vnx.exe|Pellmor.exe"},
                                                  {"WHEN", "before"},
                                                  {"RUN", run}}));
  ASSERT_TRUE(fs::exists(Marks() / "menu-opened")) << r.output;
  ASSERT_TRUE(fs::exists(Marks() / "desktop-opened")) << r.output;
  EXPECT_EQ(HandOvers(1).size(), 1u) << "the uninstaller was not started: " << r.output;
  ExpectEnded(r);
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Failed to uninstall! " +
                                MenuFolderTaken(kProductMenu, kProductMenu + kMayWriteIn, 10)))
      << r.output;
  EXPECT_FALSE(Has(r.output, "C:\\Users\\Public\\Desktop")) << r.output;
}

}  // namespace
