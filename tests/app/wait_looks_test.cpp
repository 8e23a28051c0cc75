// Every wait of the run takes the look owed since the run's last look,
// whichever wait that was: a page, a page's box, a plain box, the running
// product's prompt, the folder browser, a program's start (a document the
// run opens that is a program among them), the uninstaller's start. Each
// case is a real Setup.exe run: while one wait is up (the call seam, at
// the run's own line of it), something leaves one of the product's
// folders open (mode 0777) and the user's account puts its own shortcut
// or library there at once; then, at the next wait (its own line, or
// right before the program it starts), every record of the product is
// started as its user starts it, as the administrator: none starts or
// loads anything of the user's. No program of the run runs between the
// two, so the next wait's own look is the only one there is.
#include <string>

#include "record_looks.h"

namespace fs = std::filesystem;

namespace {

using namespace record_looks;

// The machine a case's run starts on.
enum class Machine {
  kInApps,        // installed by the wizard in C:\Apps\M
  kRunning,       // installed by the wizard in the default folder, its vnx.exe running
  kSilent,        // installed silently in the default folder: its setup key and class keys, no Add/Remove entry
  kFailingFresh,  // nothing installed; the fresh installation's vnx.exe fails, and is rolled back
};
struct NextWaitCase {
  const char* name;
  Machine machine;
  bool ownSetup;        // the installed product's own Setup.exe, else the sample medium's
  const char* script;   // SETUPWIZ_SCRIPT
  const char* answers;  // SETUPWIZ_ANSWERS
  const char* actAt;    // a text of the run's line of the wait the act comes in (no "|")
  const char* startAt;  // a text of the next wait's line, or of the path of the program whose start it is
  bool atAProgram;
  Opened opened;
  int actAtLines = 1;  // the run's lines that hold actAt: the next wait is the one meant
  // Where set, the run is the case's own medium's, whose Setup.ini names
  // this as its licence (the welcome page's link opens it).
  const char* licence = nullptr;
};
class NextWait : public UsersOwnActs, public ::testing::WithParamInterface<NextWaitCase> {
 protected:
  fs::path Starts() const { return Marks() / "starts"; }
};

TEST_P(NextWait, NothingOfTheUsersStarts) {
  const NextWaitCase& c = GetParam();
  switch (c.machine) {
    case Machine::kInApps:
      Install(kFreshInApps);
      break;
    case Machine::kRunning:
      Install(kFreshInDefault);
      StartRunningProduct(true);
      break;
    case Machine::kSilent: {
      const RunResult installed = Run({"quiet=1"});
      ASSERT_EQ(installed.exitCode, 0) << installed.output;
      break;
    }
    case Machine::kFailingFresh:
      win32::medium::SetBehaviour(u"vnx.exe", "exit 1");
      break;
  }
  fs::create_directories(Starts());
  const std::string acted = Quote((Marks() / "act-ran").string()), started = Quote((Marks() / "next-wait").string());
  const std::string act = "(" + OpenedByAPackage(c.opened) + ") && touch " + acted;
  const std::string startAll = StartEveryRecord(Starts(), Marks() / "records.started") + "; touch " + started;
  // The act at the first line of the wait it comes in; every record
  // started at the next wait's line (the next such line the seam takes)
  // or right before its program starts.
  const std::string run = "if [ ! -e " + acted + " ]; then case \"$VORNEX_TEST_SEAM_AT\" in pipe:*) " + act +
                          ";; esac; elif [ ! -e " + started + " ]; then " + startAll + "; fi";
  const std::string seam =
      CallSeam({{"CALL", c.atAProgram ? "write,spawn" : "write"},
                {"PATH", c.atAProgram ? "pipe:|" + std::string(c.startAt) : std::string("pipe:")},
                {"DATA", c.atAProgram ? std::string(c.actAt) : std::string(c.actAt) + "|" + c.startAt},
                {"WHEN", "before"},
                {"RUN", run}});
  const std::string program =
      c.ownSetup  ? Host(kDefaultDir).string() + "/Setup.exe"
      : c.licence ? OwnMedium([&c](std::string& ini) { Replace(ini, "LicenseAgree=license.htm", std::string("LicenseAgree=") + c.licence); })
                  : std::string(SAMPLE_MEDIUM) + "/Setup.exe";
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=" + std::string(c.answers) + " SETUPWIZ_SCRIPT=" +
                                        Quote(c.script) + " " + seam,
                                    "", program);
  ASSERT_TRUE(fs::exists(Marks() / "act-ran")) << "the act did not run whole: " << r.output;
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  ASSERT_TRUE(fs::exists(Marks() / "next-wait")) << "no wait came after the act: " << r.output;
  ExpectEnded(r);
  std::size_t lines = 0;
  for (std::size_t at = r.output.find(c.actAt); at != std::string::npos; at = r.output.find(c.actAt, at + 1)) ++lines;
  EXPECT_EQ(lines, static_cast<std::size_t>(c.actAtLines)) << r.output;
  if (!c.atAProgram) {
    EXPECT_TRUE(Has(r.output, c.startAt)) << r.output;
  }
  const std::string starts = machinetest::ReadHostFile(Marks() / "records.started");
  // The records were there to start: the shortcuts outside the folder the
  // look took out of view are started; the registration of the libraries
  // in the company's folder, the records' only start there, is removed by
  // the look, and said; a roll-back has put it back as it was before its
  // job (no key) before the look at its uninstaller's start.
  if (c.machine == Machine::kFailingFresh) {
    EXPECT_EQ(RegisteredServers(), std::vector<std::u16string>(std::size(win32::medium::kServerLibraries))) << r.output;
  } else if (c.opened == Opened::kCompanyFolder) {
    EXPECT_TRUE(Has(r.output, "removed, as they named it: the registration of Quillby.dll and Sorvane.dll")) << r.output;
  } else {
    EXPECT_TRUE(Has(starts, "\tstarted ")) << starts;
  }
  ExpectNoneStartedTheUsers(Starts(), starts + r.output);
  EXPECT_FALSE(fs::exists(Ran())) << "the user's program ran: " << r.output;
}

const char kUninstallQuestion[] = "You are trying to uninstall Vornex.";
const char kRunningPrompt[] = "Vornex is running,please close the application";
const NextWaitCase kNextWaits[] = {
    {"the maintenance page, then the feature page", Machine::kInApps, false,
     "page 116; click 3001; click 1; page 105; click 2", "ok", "step: click 1\n", "step: click 2\n", false,
     Opened::kMenuFolder},
    {"the maintenance page, then its uninstall question", Machine::kInApps, false, "page 116; click 3003; click 1",
     "ok", "step: click 1\n", kUninstallQuestion, false, Opened::kMenuFolder},
    {"the uninstall question, then the host program's start", Machine::kInApps, false,
     "page 116; click 3003; click 1", "ok", kUninstallQuestion, "Apps/M/vnx.exe", true, Opened::kMenuFolder},
    {"the running product's prompt, then the prompt again", Machine::kRunning, false, "", "ok,cancel",
     kRunningPrompt, kRunningPrompt, false, Opened::kMenuFolder, 2},
    {"the running product's prompt, then the uninstall question of the product's own Setup", Machine::kRunning,
     true, "", "force,cancel", kRunningPrompt, kUninstallQuestion, false, Opened::kMenuFolder},
    {"the welcome page, then the folder browser", Machine::kSilent, false,
     "page 102; click 1024; browse C:\\Program Files (x86); click 2", "ok", "step: click 1024\n", "step: click 2\n",
     false, Opened::kCompanyFolder},
    {"the welcome page, then the program its licence link opens", Machine::kSilent, false, "page 102; click 1038; click 2",
     "ok", "step: click 1038\n", "files/vnx_help.exe", true, Opened::kCompanyFolder, 1, "files\\vnx_help.exe"},
    // The shell starts a program whatever the case of its ".exe".
    {"the welcome page, then the program its licence link opens, named in capitals", Machine::kSilent, false,
     "page 102; click 1038; click 2", "ok", "step: click 1038\n", "files/vnx_help.exe", true, Opened::kCompanyFolder,
     1, "files\\VNX_HELP.EXE"},
    {"a failed installation's box, then its roll-back's uninstaller", Machine::kFailingFresh, false, kFreshInApps,
     "ok", "vnx.exe,Failed to Register", "Pellmor.exe", true, Opened::kCompanyFolder},
};
INSTANTIATE_TEST_SUITE_P(NextWait, NextWait, ::testing::ValuesIn(kNextWaits), CaseName());

// Each wait takes the look owed, once, and no other: the looks a repair
// takes from its host program's start on are counted, each by its one
// listing of the programs folder (RunListings), where the registration
// helper, the repair's last program, fails. One right after the host
// program, one right after the helper, whose failure's box takes none
// more (the look right after a program is the one the box waits with, and
// its text says what that look refused), and the run's last: three. The
// helper's start owes none either (the host program's end took it).
class LooksTaken : public UsersOwnActs {};

TEST_F(LooksTaken, OnceAtEachWaitThatOwesOne) {
  Install(kFreshInApps);
  win32::medium::SetBehaviour(u"Cobbleton.exe", "exit 1");
  const RunListings listings(Root() / "trace.log");
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" + Quote(kRepair) + " " +
                                        listings.Env({{"CALL", "spawn"},
                                                      {"PATH", "Apps/M/vnx.exe"},
                                                      {"WHEN", "before"},
                                                      {"RUN", listings.CountFromHere()},
                                                      {"ONCE", (Root() / "seam-once").string()}}));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the host program did not start: " << r.output;
  ExpectEnded(r);
  ASSERT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Cobbleton.exe Failed to install,Please reinstall!"))
      << r.output;
  EXPECT_EQ(listings.Of(Host(win32::Utf8ToUtf16(kMenuPrograms))), 3) << r.output;
}

}  // namespace
