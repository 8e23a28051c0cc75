// Links that someone else put where an elevated installer writes (the
// user's temporary folder, the desktop, the installation folder), each
// pointing at a read-only file outside the machine: a repair or an
// uninstall replaces the link itself, or makes its temporary file new
// beside it, and never writes through the link or takes the read-only
// attribute off the file it points at.
#include "shell_run.h"
#include "support/outside_file.h"

namespace fs = std::filesystem;

namespace {

const std::string kDir = "C/Program Files (x86)/Halbrook/Vornex2025/";
const std::string kTemp = "C/Users/User/AppData/Local/Temp/";
const std::string kDesktopLink = "C/Users/Public/Desktop/Vornex 2025.lnk";
const char kRepair[] = "page 116; click 3002; click 1; page 110; click 1001";

enum class Flow { kRepair, kUninstall };

struct PlantedCase {
  const char* name;
  Flow flow;
  // Links below the root to the outside file; "<pid>" stands for the run's
  // process id, which its temporary files carry.
  std::vector<std::string> links;
  // Files below the root that the run writes a file of their own in place of
  // (where a link was planted).
  std::vector<std::string> replaced;
  std::vector<std::string> before;  // files below the root the machine has before the run
};
using PlantedLink = SampleMachineCases<PlantedCase>;

TEST_P(PlantedLink, LeavesTheFileItPointsAtAsItWas) {
  const PlantedCase& c = GetParam();
  const RunResult installed = Run({});  // the wizard's installation, with its shortcuts
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const machinetest::OutsideFile outside;
  for (const std::string& file : c.before) machinetest::WriteHostFile(root_ / file, "an earlier run's");
  std::string prelude;
  for (const std::string& link : c.links) {
    const std::string at = ShellPath(*this, link);
    prelude += "rm -f " + at + " && ln -s " + Quote(outside.path().string()) + " " + at + " || exit 97\n";
  }
  const RunResult r = c.flow == Flow::kRepair
                            ? RunSetupAfter(*this, prelude, {}, "SETUPWIZ_SCRIPT=" + Quote(kRepair))
                            : RunSetupAfter(*this, prelude, {"quiet=1", "Uninstall=1"});
  ASSERT_NE(r.exitCode, 97) << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(outside.Changes(), "") << "the outside file";
  for (const std::string& file : c.replaced) {
    std::error_code ec;
    EXPECT_EQ(fs::symlink_status(root_ / file, ec).type(), fs::file_type::regular) << file;
  }
}

const PlantedCase kPlanted[] = {
    {"at the desktop shortcut's temporary", Flow::kRepair, {kDesktopLink + ".tmp", kDesktopLink + ".tmp<pid>"},
     {kDesktopLink}, {}},
    {"at Temp install.log", Flow::kUninstall, {kTemp + "install.log"}, {}, {}},
    {"at Temp Pellmor.exe", Flow::kUninstall, {kTemp + "Pellmor.exe"}, {}, {}},
    {"at Temp Wrenfold.dll", Flow::kUninstall, {kTemp + "Wrenfold.dll"}, {}, {}},
    {"at the temporary of a copy over an earlier Temp install.log", Flow::kUninstall,
     {kTemp + "install.log.tmp<pid>"}, {}, {kTemp + "install.log"}},
    {"at the installed Setup.ini", Flow::kRepair, {kDir + "Setup.ini"}, {kDir + "Setup.ini"}, {}},
    {"at the installed Setup.ini's temporary", Flow::kRepair, {kDir + "Setup.ini.tmp<pid>"}, {kDir + "Setup.ini"}, {}},
    {"at the machine registry's temporary", Flow::kRepair, {"registry/HKLM.hive.tmp<pid>"}, {"registry/HKLM.hive"}, {}},
};
INSTANTIATE_TEST_SUITE_P(PlantedLinks, PlantedLink, ::testing::ValuesIn(kPlanted), CaseName());

using LinkedFolder = SampleMachine;

// An installation folder that is a link to a folder is used as the folder,
// as a junction is on Windows: the installation, a reinstall and the
// uninstall go through it, and the link stays a link.
TEST_F(LinkedFolder, IsInstalledIntoReinstalledAndUninstalledAsAJunctionIs) {
  fs::create_directories(root_ / "C/Real");
  fs::create_directories(root_ / "C/Apps");
  fs::create_directory_symlink(root_ / "C/Real", root_ / "C/Apps/Linked");
  const std::string dir = "TARGETDIR=C:\\Apps\\Linked";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"quiet=1", dir}, {"quiet=1", dir}, {"quiet=1", "Uninstall=1", dir}}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << args.size() << " arguments: " << r.output;
    EXPECT_TRUE(fs::is_symlink(root_ / "C/Apps/Linked"));
    EXPECT_TRUE(fs::is_regular_file(root_ / "C/Real/vnx.exe"));
  }
}

}  // namespace
