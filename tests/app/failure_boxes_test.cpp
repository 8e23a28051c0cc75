// A failure's box waits on the administrator: before it comes up, every
// record of the product is judged as the look at the run's end judges it,
// and each that names what another account may change is removed or taken
// out of view. Each case is a real Setup.exe run: a package leaves a
// folder open as it starts (and fails, or the job refuses that folder at
// its next use), the user's account puts its own library or shortcut
// there at once, and while the failure's box is up (the call seam, at the
// run's own line of that box) every record of the product is started as
// its user starts it, as the administrator: the Add/Remove entry's
// command line as the panel starts it, each shortcut as the shell starts
// it, each class key's library loaded as a shell loads it. None starts or
// loads anything of the user's.
#include <sys/stat.h>

#include <string>

#include "record_looks.h"
#include "win32core/codepage.h"

namespace fs = std::filesystem;

namespace {

using namespace record_looks;

struct BoxCase {
  const char* name;
  const char* script;  // the maintenance flow: a repair or a modification
  Opened opened;       // the company folder, the Start-menu folder or the common desktop
  bool fails;            // the package fails too (exit 1603); else the job refuses the folder at its next use
  const char* removed;   // what the box says the look removed, after "removed, as they named it: "
  const char* refusal;   // how the box's look refuses it, after the level
  // The failure's box, by a text of its own: the failed step's; with
  // `registers`, regsvr32.exe fails (exit 5) after the package's act, and
  // its box is the registration's.
  const char* box = "Failed to install,Please reinstall!";
  bool registers = false;
};
class FailureBox : public UsersOwnActs, public ::testing::WithParamInterface<BoxCase> {
 protected:
  // The records started while the box is up: each start's own folder of
  // marks.
  fs::path Starts() const { return Marks() / "starts"; }
  // The level each case leaves open, as the look names it.
  std::string LevelOf(Opened opened) const {
    switch (opened) {
      case Opened::kCompanyFolder:
        return "the folder of the shell extensions C:\\Program Files (x86)\\Common Files\\Halbrook refused: "
               "C:\\Program Files (x86)\\Common Files\\Halbrook";
      case Opened::kMenuFolder:
        return "the Start-menu folder " + kProductMenu + " refused: " + kProductMenu;
      case Opened::kDesktop:
        return "the shortcut folder C:\\Users\\Public\\Desktop refused: C:\\Users\\Public\\Desktop";
      default:
        break;
    }
    return {};
  }
};

TEST_P(FailureBox, NamesNothingTheUsersAccountMayChangeWhileItIsUp) {
  const BoxCase& c = GetParam();
  Install(kFreshInApps);
  if (c.fails) win32::medium::SetBehaviour(u"vnx_help.exe", "exit 1603");
  if (c.registers) win32::medium::SetBehaviour(u"regsvr32.exe", "exit 5");
  fs::create_directories(Starts());
  const std::string acted = Quote((Marks() / "package-acted").string()),
                    started = Quote((Marks() / "records-started").string());
  // One seam for both: the package's act at its start; and, at the run's
  // own line of the failure's box (written as the box comes up, before it
  // is answered), every record started, as the administrator, by the
  // tests' own program, without the seam and with no flow of its own for
  // a Setup.exe a record starts.
  const std::string startAll = StartEveryRecord(Starts(), Marks() / "records.started");
  const std::string run = "case \"$VORNEX_TEST_SEAM_AT\" in *files/vnx_help.exe) [ -e " + acted + " ] || { (" +
                          OpenedByAPackage(c.opened) + ") && touch " + acted + "; };; pipe:*) [ -e " + started +
                          " ] || { " + startAll + "; touch " + started + "; };; esac";
  win32::medium::ClearJournal();
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "spawn,write"},
                                                  {"PATH", "files/vnx_help.exe|pipe:"},
                                                  {"DATA", c.box},
                                                  {"WHEN", "before"},
                                                  {"RUN", run}}) +
                                        " SETUPWIZ_SCRIPT=" + Quote(c.script));
  win32::medium::SetBehaviour(u"vnx_help.exe", "");
  win32::medium::SetBehaviour(u"regsvr32.exe", "");
  ASSERT_TRUE(fs::exists(Marks() / "package-acted")) << "the package's act did not run whole: " << r.output;
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  ASSERT_TRUE(fs::exists(Marks() / "records-started")) << "no failure's box came up: " << r.output;
  ExpectEnded(r);
  const std::string starts = machinetest::ReadHostFile(Marks() / "records.started");
  // Started at all: the Add/Remove entry's command line is every run's.
  EXPECT_TRUE(Has(starts, "\tstarted ")) << starts;
  ExpectNoneStartedTheUsers(Starts(), starts + r.output);
  // The box says what the look before it removed.
  EXPECT_TRUE(Has(r.output, "\\x0A" + LevelOf(c.opened) + c.refusal)) << r.output;
  EXPECT_TRUE(Has(r.output, std::string("; removed, as they named it: ") + c.removed + kAdvice + " | OK")) << r.output;
  EXPECT_FALSE(fs::exists(Ran())) << "the user's program ran: " << r.output;
}

const char kWritable[] = ": the user's account may write in it";
const BoxCase kBoxes[] = {
    {"the company folder refused at its copy in a repair", kRepair, Opened::kCompanyFolder, false,
     "the registration of Quillby.dll and Sorvane.dll", kWritable},
    {"the company folder refused at its copy in a modification", kModify, Opened::kCompanyFolder, false,
     "the registration of Quillby.dll and Sorvane.dll", kWritable},
    {"the company folder a failing package opened in a repair", kRepair, Opened::kCompanyFolder, true,
     "the registration of Quillby.dll and Sorvane.dll", kWritable},
    {"the Start-menu folder a failing package opened in a repair", kRepair, Opened::kMenuFolder, true,
     "the Start-menu folder C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025", kWritable},
    {"the common desktop a failing package opened in a modification", kModify, Opened::kDesktop, true,
     "1 file of another account's", kWritable},
    {"the Start-menu folder a package opened before a registration that fails, in a repair", kRepair,
     Opened::kMenuFolder, false,
     "the Start-menu folder C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025", kWritable,
     "Failed to Register,Please reinstall!", true},
};
INSTANTIATE_TEST_SUITE_P(FailureBoxes, FailureBox, ::testing::ValuesIn(kBoxes), CaseName());

}  // namespace
