// While the run waits on anything (the next program it starts, a page, a
// box), no record of the product names a folder a program of the run
// opened: right after each program ends, every record is judged as the
// records' look judges it, and each naming what another account may
// change is removed or taken out of view. Each case is a real Setup.exe
// run: a program of the run leaves one of the product's folders open
// (mode 0777) as it starts and ends well, and the user's account puts its
// own library, shortcut or program there at once; then, at each later
// program start of the run and at each of its lines while a page or box
// waits (the call seam, right before the start or the line), every record
// of the product is started as its user starts it, as the administrator:
// the Add/Remove entry's command line as the panel starts it, each
// shortcut as the shell starts it, each class key's library loaded as a
// shell loads it. None starts or loads anything of the user's; the only
// window left is the opening program's own run.
#include <string>

#include "record_looks.h"

namespace fs = std::filesystem;

namespace {

using namespace record_looks;

struct WaitsCase {
  const char* name;
  const char* script;      // the wizard's flow (vxtest::kRepair, ...)
  const char* at;          // the program the act comes at the start of (a text of its host path)
  Opened opened;
  bool install = true;     // installed in C:\Apps\M before the run; else the run is the fresh installation
};
class ProgramWaits : public UsersOwnActs, public ::testing::WithParamInterface<WaitsCase> {
 protected:
  fs::path Starts() const { return Marks() / "starts"; }
  fs::path Waits() const { return Marks() / "waits"; }
};

TEST_P(ProgramWaits, NothingOfTheUsersStartsWhileTheRunGoesOn) {
  const WaitsCase& c = GetParam();
  if (c.install) Install(kFreshInApps);
  fs::create_directories(Starts());
  const std::string acted = Quote((Marks() / "package-acted").string());
  // One seam: the act at the opening program's start; then every record
  // started at each later program's start (the packages, regsvr32.exe,
  // vnx.exe, msiexec.exe, the helper) and at each of the run's own lines
  // (a page's step, a box) once the act has run, each such call noted.
  const std::string run = "case \"$VORNEX_TEST_SEAM_AT\" in *" + std::string(c.at) + ") [ -e " + acted + " ] || { (" +
                          OpenedByAPackage(c.opened) + ") && touch " + acted + "; };; *) [ ! -e " + acted + " ] || { " +
                          StartEveryRecord(Starts(), Marks() / "records.started") + "; echo \"$VORNEX_TEST_SEAM_AT\" >> " +
                          Quote(Waits().string()) + "; };; esac";
  win32::medium::ClearJournal();
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "spawn,write"},
                                                  {"PATH", std::string(c.at) + "|files/|/regsvr32.exe|/msiexec.exe|Apps/M/|pipe:"},
                                                  {"DATA", "setupwiz: "},
                                                  {"WHEN", "before"},
                                                  {"RUN", run}}) +
                                        " SETUPWIZ_SCRIPT=" + Quote(c.script));
  ASSERT_TRUE(fs::exists(Marks() / "package-acted")) << "the program's act did not run whole: " << r.output;
  ASSERT_TRUE(fs::exists(Acted())) << "the user's act did not run whole: " << r.output;
  ExpectEnded(r);
  // Waited on at least once after the act: a later program or a line.
  const std::string waits = fs::exists(Waits()) ? machinetest::ReadHostFile(Waits()) : std::string();
  ASSERT_FALSE(waits.empty()) << "the run waited on nothing after the act: " << r.output;
  const std::string starts =
      fs::exists(Marks() / "records.started") ? machinetest::ReadHostFile(Marks() / "records.started") : "";
  ExpectNoneStartedTheUsers(Starts(), waits + starts + r.output);
  EXPECT_FALSE(fs::exists(Ran())) << "the user's program ran: " << r.output;
}

const WaitsCase kWaits[] = {
    {"the company folder at a repair's first package", kRepair, "files/vnx_kernel.exe", Opened::kCompanyFolder},
    {"the Start-menu folder at a repair's first package", kRepair, "files/vnx_kernel.exe", Opened::kMenuFolder},
    {"Settings at a modification's first package", kModify, "files/vnx_kernel.exe", Opened::kSettings},
    {"the Start-menu folder at a repair's regsvr32.exe", kRepair, "/regsvr32.exe", Opened::kMenuFolder},
    {"the common desktop at a repair's helper", kRepair, "files/Cobbleton.exe", Opened::kDesktop},
    {"the company folder at a fresh installation's vnx.exe", kFreshInApps, "Apps/M/vnx.exe", Opened::kCompanyFolder,
     false},
    {"the Start-menu folder at an uninstall's vnx.exe", "page 116; click 3003; click 1", "Apps/M/vnx.exe",
     Opened::kMenuFolder},
};
INSTANTIATE_TEST_SUITE_P(ProgramWaits, ProgramWaits, ::testing::ValuesIn(kWaits), CaseName());

}  // namespace
