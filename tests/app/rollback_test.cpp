// What a run that ends before it installed anything leaves, and what the
// roll-back of a failed installation keeps: only what the run itself made
// goes. Each case is a real Setup.exe run.
#include "shell_run.h"
#include "support/written_file.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kSetupKey = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
const std::u16string kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us";

// A silent installation into C:\Apps\Vornex that stops before its first
// product package puts the setup key back as it found it and takes away
// the levels of the folder it made, and only those.
struct EarlyStopCase {
  const char* name;
  const char* program;  // the program of the medium that fails
  const char* behaviour;
  const char* stopped;  // the reason after "silent installation stopped: "
  bool keyThere;        // the setup key is there before the run, naming another folder
  bool appsThere;       // C:\Apps is there before the run (an administrator's)
  const char* msi = nullptr;  // or the Windows Installer package of the medium that fails, with this result
};
using SilentEarlyStop = SampleMachineCases<EarlyStopCase>;

TEST_P(SilentEarlyStop, PutsTheSetupKeyBackAndTakesAwayTheLevelsItMade) {
  const EarlyStopCase& c = GetParam();
  if (c.keyThere) SetString(HKEY_LOCAL_MACHINE, kSetupKey, u"path", u"C:\\Before");
  const fs::path apps = Root() / "C" / "Apps";
  if (c.appsThere) fs::create_directories(apps);
  std::string program = std::string(SAMPLE_MEDIUM) + "/Setup.exe";
  if (c.msi) {
    program = OwnMedium();
    vxtest::WriteWholeFile(OwnMediumFolder() / "Msi" / c.program, c.msi);
  } else {
    win32::medium::SetBehaviour(win32::Utf8ToUtf16(c.program), c.behaviour);
  }
  const RunResult r = RunProgram(program, {"quiet=1", "TARGETDIR=C:\\Apps\\Vornex"}, "");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, std::string("setupwiz: silent installation stopped: ") + c.stopped + "\n");
  // The run wrote the key before its first program: as it was, now.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), c.keyThere ? u"C:\\Before" : u"<no key>");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"RegLang"), c.keyThere ? u"<no value>" : u"<no key>");
  if (!c.keyThere) {
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook", u"path"), u"<no key>");
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(apps / "Vornex"))) << "the folder the run made stays";
  EXPECT_EQ(fs::exists(apps), c.appsThere) << (c.appsThere ? "a level that was there is gone" : "C:\\Apps stays");
  for (const std::u16string& line : CommandLines())
    EXPECT_EQ(line.find(u"\\files\\"), std::u16string::npos) << "a package ran: " << win32::Utf16ToUtf8(line);
}

const EarlyStopCase kEarlyStops[] = {
    {"the first prerequisite", "vc_redist.x86.exe", "exit 1603", "vc_redist.x86.exe", false, false},
    {"the second prerequisite over a key and a level there", "vc_redist.x64.exe", "exit 1603", "vc_redist.x64.exe",
     true, true},
    {"the second prerequisite over a key there", "vc_redist.x64.exe", "exit 1603", "vc_redist.x64.exe", true, false},
    {"the XML parser over a level there", "msxml6.msi", "", "msxml6.msi: Windows Installer ended with 1603", false,
     true, "result=1603\n"},
};
INSTANTIATE_TEST_SUITE_P(RollBack, SilentEarlyStop, ::testing::ValuesIn(kEarlyStops), CaseName());

class RollBackKeeps : public SampleMachine {};

// An Add/Remove entry of the product that was there before the job (one
// that does not make the product count as installed: it names no
// platform) is not the failed installation's to take away: its roll-back,
// which hands over what the job made, leaves the entry as it was.
TEST_F(RollBackKeeps, AnAddRemoveEntryThatWasThereBeforeTheJob) {
  SetString(HKEY_LOCAL_MACHINE, kUninstallKey, u"DisplayName", u"Vornex 2025");
  SetString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation", u"C:\\Elsewhere");
  win32::medium::SetBehaviour(u"vnx_global.exe", "exit 1603");
  const RunResult r = Run({});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | vnx_global.exe Failed to install,Please reinstall! | "))
      << r.output;
  ASSERT_EQ(HandOvers(1, u"/quiet /norestart").size(), 1u) << "no roll-back was started: " << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"DisplayName"), u"Vornex 2025");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), u"C:\\Elsewhere");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>") << "the setup key goes as it does";
}

}  // namespace
