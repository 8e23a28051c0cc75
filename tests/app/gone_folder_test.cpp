// A repair maintains a product that is there: a product whose folder, or a
// level of it, an administrator removed is refused, in the wizard and
// silently alike, with the same reason, and nothing of it is made again.
// Each case is a real Setup.exe run.
#include <tuple>

#include "record_looks.h"
#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kSetupKey = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
const char kInstall[] = "page 102; type 1023 C:\\Apps\\X; click 1037; click 1018; page 110; click 1001; page 110; "
                        "click 1001";
const char kRepair[] = "page 116; click 3002; click 1; page 110; click 1001";

struct GoneCase {
  const char* name;
  const char* removed;  // below the drive's folder, after the installation
  const char* why;      // the refusal's reason for the folder as recorded
  const char* typedWhy;  // and for the folder typed as C:\apps\X
};
using GoneFolderRepair = SampleMachineCases<GoneCase>;

TEST_P(GoneFolderRepair, IsRefusedSilentlyAsTheWizardRefusesIt) {
  const GoneCase& c = GetParam();
  const RunResult installed = Run({}, "", kInstall);
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  ASSERT_TRUE(fs::exists(Root() / "C" / "Apps" / "X" / "vnx.exe")) << installed.output;
  fs::remove_all(Root() / "C" / c.removed);
  // The drive's folder closed to new folders of other accounts: the records
  // naming the gone folder lead nowhere another account could put a folder,
  // and stay (where it lets every account make one, the run's end removes
  // them).
  fs::permissions(Root() / "C", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  const std::u16string key = RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path");
  win32::medium::ClearJournal();

  const RunResult wizard = Run({}, "", kRepair);
  EXPECT_TRUE(Has(wizard.output, "setupwiz: box: Vornex 2025 | Installation folder C:\\Apps\\X refused: " +
                                     std::string(c.why) + " | OK\n"))
      << wizard.output;
  // A silent installation over the product, in its folder as its entry
  // names it, as TARGETDIR names it, or in another case, is its repair.
  for (const auto& [args, folder, why] :
       {std::tuple<std::vector<std::string>, std::string, const char*>{{"quiet=1"}, "C:\\Apps\\X", c.why},
        {{"quiet=1", "TARGETDIR=C:\\Apps\\X"}, "C:\\Apps\\X", c.why},
        {{"quiet=1", "TARGETDIR=C:\\apps\\X"}, "C:\\apps\\X", c.typedWhy}}) {
    const RunResult silent = Run(args);
    EXPECT_EQ(silent.exitCode, 1) << silent.output;
    EXPECT_EQ(silent.output, "setupwiz: installation folder " + folder + " refused: " + why + "\n");
  }
  EXPECT_FALSE(fs::exists(Root() / "C" / c.removed)) << "the folder was made again";
  EXPECT_TRUE(CommandLines().empty()) << "a program was started";
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), key);
  EXPECT_TRUE(HandOversLeft().empty());
}

const GoneCase kGone[] = {
    {"a level of the folder", "Apps", "C:\\Apps is not there", "C:\\apps is not there"},
    {"the folder itself", "Apps/X", "C:\\Apps\\X is not there", "C:\\apps\\X is not there"},
};
INSTANTIATE_TEST_SUITE_P(GoneFolder, GoneFolderRepair, ::testing::ValuesIn(kGone), CaseName());

// The wizard's repair holds the folder before its first page; an
// administrator moves C:\Apps away after it, as the repair writes the setup
// key on leaving the choice page (the first save of the machine's
// registry). The job, which holds the folder again, is refused naming the
// level, and makes nothing of it again.
class GoneFolder : public SampleMachine {};

TEST_F(GoneFolder, ARepairsJobDoesNotMakeAFolderGoneSinceItsFirstPage) {
  const RunResult installed = Run({}, "", kInstall);
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  win32::medium::ClearJournal();
  const fs::path apps = Root() / "C" / "Apps";
  const RunResult r = RunSetupAfter(*this, "", {},
                                    CallSeam({{"CALL", "rename"},
                                              {"PATH", "registry/HKLM.hive"},
                                              {"WHEN", "after"},
                                              {"RUN", "mv " + Quote(apps.string()) + " " + Quote(apps.string() + ".gone")},
                                              {"ONCE", (Root() / "seam-once").string()}}) +
                                        " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  EXPECT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // Refused by the job, past the choice page, not before the first page.
  const std::size_t chosen = r.output.find("setupwiz: step: click 1\n");
  // The look before the box removes every record of the product, whose
  // folder is no longer there (its route ends at C:\, which the user's
  // account may write in).
  const std::size_t box = r.output.find(
      "setupwiz: box: Vornex 2025 | Installation folder C:\\Apps\\X refused: C:\\Apps is not there\\x0A" +
      record_looks::EveryRecordRemoved("C:\\Apps\\X", "C:\\", ": the user's account may write in it") + " | OK\n");
  ASSERT_NE(chosen, std::string::npos) << r.output;
  ASSERT_NE(box, std::string::npos) << r.output;
  EXPECT_LT(chosen, box) << r.output;
  EXPECT_FALSE(fs::exists(apps)) << "the folder was made again: " << r.output;
  EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << r.output;
}

}  // namespace
