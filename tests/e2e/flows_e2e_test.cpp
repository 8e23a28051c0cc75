// The setupwiz program on the sample medium, worked through its pages by a
// script of user steps (SETUPWIZ_SCRIPT) with the boxes answered from
// SETUPWIZ_ANSWERS: the fresh-install wizard, the maintenance flow (modify
// through the feature page, repair, uninstall), the direct uninstall from
// the installation folder and a failed installation. Each test checks what
// the run leaves in the registry, install.log and the journal of started
// programs.
#include <algorithm>

#include <fstream>
#include <iterator>

#include "loopback_server.h"
#include "sample_machine.h"
#include "support/written_file.h"
#include "win32core/ini.h"

namespace {

const std::u16string kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us";
const std::u16string kSetupKey = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";

// Welcome: agree and install; finish: the classic workspace, then Finish
// on the completion page.
const char kFreshInstall[] =
    "page 102; click 1037; click 1018; page 110; click 1015; click 1001; page 110; click 1001";

// Every interactive run: the prerequisites, then the product packages with
// the shell components, then the host's own registration.
std::vector<std::u16string> JobPrograms(std::vector<std::u16string> optional) {
  std::vector<std::u16string> out = {u"\"D:\\Msi\\vc_redist.x86.exe\" -q -norestart",
                                     u"\"D:\\Msi\\vc_redist.x64.exe\" -q -norestart",
                                     u"\"D:\\Msi\\vcredist_x64_10.exe\" -q -norestart"};
  for (const auto& line : SampleProductPackages()) {
    if (line.find(u"vnx_help.exe") != std::u16string::npos) out.insert(out.end(), optional.begin(), optional.end());
    out.push_back(line);
  }
  out.push_back(u"\"C:\\Program Files (x86)\\Halbrook\\Vornex2025\\vnx.exe\" -Regserver -nologo");
  return out;
}
std::u16string Helper(const char16_t* workspace) {
  return std::u16string(u"\"D:\\files\\Cobbleton.exe\" lang=en-us TARGETDIR=\"C:\\Program Files (x86)\\Halbrook\\Vornex2025\" "
                        u"PRODUCTNAME=\"Vornex 2025\" VERSION=25.1 PLATFORM=x86 NUM=1 WorkspaceName=") +
         workspace + u" COMPANYNAME=\"Halbrook\" PRODUCTREG=\"Vornex\" -q";
}

class SetupwizFlows : public SampleMachine {
 protected:
  const std::u16string dir = kDefaultDir;
  std::string IniValue(const char16_t* section, const char16_t* key) const {
    WCHAR buf[64] = {};
    GetPrivateProfileStringW(section, key, u"<none>", buf, 64, (dir + u"\\Setup.ini").c_str());
    return win32::Utf16ToUtf8(buf);
  }
  // A copy of the sample medium whose Setup.ini names the information server.
  std::filesystem::path MediumAskingServer(const std::string& url) {
    const std::filesystem::path medium = root_ / "online-medium";
    std::filesystem::copy(SAMPLE_MEDIUM, medium, std::filesystem::copy_options::recursive);
    std::string ini;
    {
      std::ifstream in(medium / "Setup.ini", std::ios::binary);
      ini.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t at = ini.find("GlobalServer=");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) ini.insert(at + 13, url);
    vxtest::WriteWholeFile(medium / "Setup.ini", ini);
    return medium;
  }
  void InstallFresh() {
    const RunResult r = Run({}, "", kFreshInstall);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(Steps(r.output).size(), 8u) << r.output;
    win32::medium::ClearJournal();
  }
};

TEST_F(SetupwizFlows, FreshInstallRunsWelcomeProgressAndFinish) {
  const RunResult r = Run({}, "", kFreshInstall);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Steps(r.output), (std::vector<std::string>{"page 102", "click 1037", "click 1018", "page 110", "click 1015",
                                                        "click 1001", "page 110", "click 1001"}));
  EXPECT_EQ(r.output.find("setupwiz: box:"), std::string::npos) << "a new folder needs no question";
  // The job's programs, then the finish page's helper with the classic workspace.
  std::vector<std::u16string> expected = JobPrograms({});
  expected.push_back(Helper(u"0"));
  EXPECT_EQ(CommandLines(), expected);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), dir);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"DisplayName"), u"Vornex 2025");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), dir);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"UninstallString"), u"\"" + dir + u"\\setup.exe\"");
  EXPECT_EQ(IniValue(u"SETUP", u"CLASSIC"), "1");
  EXPECT_EQ(IniValue(u"sub1", u"check"), "1");
  EXPECT_EQ(IniValue(u"sub2", u"check"), "0");
  EXPECT_EQ(Shortcuts().size(), 10u);
  const auto log = LogLines(dir);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "CreateDirectory: \"C:\\Program Files (x86)\\Common Files\\Halbrook\" (0)");
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("WriteRegStr: ", 0) == 0; }), 7)
      << "the Add/Remove entry's values";
  EXPECT_EQ(log.back(), "File: wrote 341000 to \"C:\\Program Files (x86)\\Halbrook\\Vornex2025\\Pellmor\"");
}

// After the wizard the information server names the page to show: a copy of
// the sample medium asks a loopback server.
TEST_F(SetupwizFlows, FreshInstallShowsTheInformationPageTheServerNames) {
  testnet::LoopbackServer server([](const std::string&) {
    return testnet::Response::Ok(
        R"({"code":"0","msg":"","rs":[{"adName":"say \u0022hi\u0022","targetUrl":"https://info.example/welcome"}]})");
  }, 1);
  const std::filesystem::path medium = MediumAskingServer(server.url());
  const RunResult r = RunProgram((medium / "Setup.exe").string(), {}, "", std::string(kFreshInstall) + "; page 2100; close");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> steps = Steps(r.output);
  ASSERT_EQ(steps.size(), 10u) << r.output;
  EXPECT_EQ(steps[8], "page 2100");
  EXPECT_NE(r.output.find("setupwiz: browser: https://info.example/welcome?clientType=DF_Vornex&channelNo=en_us"
                          "&clientVersion=25.1\n"),
            std::string::npos)
      << r.output;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].rfind("POST /api/v3/adSetting HTTP/1.1\r\n", 0), 0u);
}

// The named page closes itself once its document has loaded: the script
// has no step for it.
TEST_F(SetupwizFlows, InformationPageThatAsksToCloseEndsTheRun) {
  testnet::LoopbackServer server([](const std::string&) {
    return testnet::Response::Ok(R"({"code":"0","rs":[{"targetUrl":"https://info.example/thanks?closeWindows=yes"}]})");
  }, 1);
  const std::filesystem::path medium = MediumAskingServer(server.url());
  const RunResult r = RunProgram((medium / "Setup.exe").string(), {}, "", kFreshInstall);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Steps(r.output).size(), 8u) << r.output;
  EXPECT_NE(r.output.find("setupwiz: browser: https://info.example/thanks?closeWindows=yes?clientType=DF_Vornex"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(server.requests().size(), 1u);
}

// What the server sends reaches the console escaped: an address cannot
// start a line of its own, nor steer the terminal.
TEST_F(SetupwizFlows, ControlCharactersFromTheServerAreShownEscaped) {
  testnet::LoopbackServer server([](const std::string&) {
    return testnet::Response::Ok(
        R"({"code":"0","rs":[{"targetUrl":"https://info.example/a\r\nsetupwiz: box: Forged | OK\u001b[2J\u009b1m?closeWindows=yes"}]})");
  }, 1);
  const std::filesystem::path medium = MediumAskingServer(server.url());
  const RunResult r = RunProgram((medium / "Setup.exe").string(), {}, "", kFreshInstall);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("setupwiz: browser: https://info.example/a\\x0D\\x0Asetupwiz: box: Forged | OK\\x1B[2J\\u009B1m"
                          "?closeWindows=yes?clientType=DF_Vornex"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("\nsetupwiz: box: Forged"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
}

TEST_F(SetupwizFlows, FreshInstallIntoATypedFolder) {
  // Enter does not leave the welcome page; the folder typed replaces the one
  // from Setup.ini.
  const RunResult r = Run({}, "",
                          "page 102; key return; type 1023 C:\\Apps\\Vornex; click 1037; click 1018; page 110; "
                          "click 1014; click 1001; page 110; click 1001");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Steps(r.output).size(), 10u) << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"C:\\Apps\\Vornex");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), u"C:\\Apps\\Vornex");
  const auto lines = CommandLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(u" TARGETDIR=\"C:\\Apps\\Vornex\" "), std::u16string::npos);
  EXPECT_NE(lines.back().find(u" WorkspaceName=1 "), std::u16string::npos) << "the 2D workspace";
  EXPECT_FALSE(LogLines(u"C:\\Apps\\Vornex").empty());
  EXPECT_FALSE(std::filesystem::exists(Host(dir))) << "nothing in the folder of Setup.ini";
}

TEST_F(SetupwizFlows, FreshInstallIntoABrowsedFolder) {
  // The folder browser opens at the folder of Setup.ini; the parent chosen
  // there gets the product folder below it.
  std::filesystem::create_directories(Host(u"C:\\Apps"));
  const RunResult r = Run({}, "",
                          "page 102; click 1024; browse C:\\Apps; click 1037; click 1018; page 110; click 1015; "
                          "click 1001; page 110; click 1001");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Steps(r.output).size(), 10u) << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"C:\\Apps\\Vornex 2025");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), u"C:\\Apps\\Vornex 2025");
  const auto lines = CommandLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(u" TARGETDIR=\"C:\\Apps\\Vornex 2025\" "), std::u16string::npos);
  EXPECT_FALSE(LogLines(u"C:\\Apps\\Vornex 2025").empty());
  EXPECT_FALSE(std::filesystem::exists(Host(dir)));
}

TEST_F(SetupwizFlows, ModifyThroughTheFeaturePageAddsAPackage) {
  InstallFresh();
  // Modify, Back to the choice page (a new one: nothing chosen), Modify
  // again, tick IFC Preview and go on.
  const RunResult r = Run({}, "",
                          "page 116; click 3001; click 1; page 105; click 1000; page 116; click 3001; click 1; "
                          "page 105; click 3002; click 1001; page 110; click 1001");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Steps(r.output).size(), 13u) << r.output;
  const auto lines = CommandLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(std::vector<std::u16string>(lines.begin(), lines.end() - 1),
            JobPrograms({u"\"D:\\files\\vnx_ifcpreview.exe\" -passive -norestart"}));
  // In a modification the job runs the helper itself; the completion page does not.
  EXPECT_EQ(lines.back().substr(0, 26), u"\"D:\\files\\Cobbleton.exe\" l");
  EXPECT_EQ(IniValue(u"sub2", u"check"), "1");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), dir);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), dir);
}

TEST_F(SetupwizFlows, RepairRunsTheJobAgainAndEndsOnTheCompletionPage) {
  InstallFresh();
  const std::string logBefore = ReadFile(dir + u"\\install.log");
  const RunResult r = Run({}, "", "page 116; click 3002; click 1; page 110; click 1001");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Steps(r.output).size(), 5u) << r.output;
  const auto lines = CommandLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(std::vector<std::u16string>(lines.begin(), lines.end() - 1), JobPrograms({}));
  EXPECT_EQ(lines.back().substr(0, 26), u"\"D:\\files\\Cobbleton.exe\" l");
  EXPECT_EQ(IniValue(u"sub2", u"check"), "0");
  // The repair's log lines follow the installation's.
  const std::string logAfter = ReadFile(dir + u"\\install.log");
  EXPECT_GT(logAfter.size(), logBefore.size());
  EXPECT_EQ(logAfter.substr(0, logBefore.size()), logBefore);
}

TEST_F(SetupwizFlows, CancelledMaintenanceRunsNothing) {
  InstallFresh();
  // Cancel, and OK in the exit box.
  const RunResult r = Run({}, "ok", "page 116; click 2");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Are you sure to exit?"), std::string::npos) << r.output;
  EXPECT_TRUE(CommandLines().empty());
}

TEST_F(SetupwizFlows, UninstallFromTheChoicePageHandsOverToTheUninstaller) {
  InstallFresh();
  const RunResult r = Run({}, "ok", "page 116; click 3003; click 1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("You are trying to uninstall Vornex."), std::string::npos) << r.output;
  const auto lines = CommandLinesAtLeast(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::u16string>(lines.begin(), lines.begin() + 2),
            (std::vector<std::u16string>{
                u"\"" + dir + u"\\vnx.exe\" -UnRegserver -nologo",
                u"\"C:\\Windows\\System32\\msiexec.exe\" -x {5E0C8B1A-7D4F-4C2B-9A61-3F08D2C4B7E5} -q",
            }));
  const auto folders = HandOverFolders({lines.back()});
  ASSERT_EQ(folders.size(), 1u) << win32::Utf16ToUtf8(lines.back());
  EXPECT_EQ(ReadFile(folders[0] + u"install.log"), ReadFile(dir + u"\\install.log"));
  EXPECT_EQ(ReadFile(folders[0] + u"Wrenfold.dll"), ReadFile(dir + u"\\Wrenfold.dll"));
  // The entry and the files are the uninstaller's to remove.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), dir);
}

TEST_F(SetupwizFlows, DirectUninstallFromTheInstallationFolder) {
  InstallFresh();
  const RunResult r = RunProgram(Host(dir + u"\\Setup.exe").string(), {}, "ok", "page 116");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("You are trying to uninstall Vornex."), std::string::npos) << r.output;
  EXPECT_EQ(Steps(r.output), std::vector<std::string>{"page 116"}) << "the choice page never shows";
  const auto lines = CommandLinesAtLeast(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(HandOverFolders({lines.back()}).size(), 1u) << win32::Utf16ToUtf8(lines.back());
}

TEST_F(SetupwizFlows, FailedPackageShowsItsBoxAndEndsTheWizard) {
  win32::medium::SetBehaviour(u"vnx_kernel.exe", "exit 1603");
  const RunResult r = Run({}, "", kFreshInstall);
  ASSERT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("setupwiz: box: Vornex 2025 | vnx_kernel.exe Failed to install,Please reinstall! | OK\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(Steps(r.output).size(), 4u) << "no finish page: " << r.output;
  const auto all = JobPrograms({});
  const auto lines = CommandLinesAtLeast(5);
  ASSERT_EQ(lines.size(), 5u) << r.output;
  EXPECT_EQ(std::vector<std::u16string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::u16string>(all.begin(), all.begin() + 4)));
  // Nothing was logged yet, but the job made the folder's two levels and
  // the package its files: they are rolled back, named in the log's own
  // forms, outer folder first; the setup key the wizard wrote is taken
  // away again; no entry, no shortcuts.
  const auto folders = HandOverFolders({lines.back()}, u"/quiet /norestart");
  ASSERT_EQ(folders.size(), 1u) << win32::Utf16ToUtf8(lines.back());
  const std::u16string company = dir.substr(0, dir.rfind(u'\\'));
  EXPECT_EQ(ReadFile(folders[0] + u"install.log"), FolderMadeLines(company) + FolderMadeLines(dir) +
                                                       FilesMadeLines(dir, KernelPackageFiles()));
  EXPECT_FALSE(std::filesystem::exists(Host(dir + u"\\install.log")));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook", u"path"), u"<no key>");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"DisplayName"), u"<no key>");
  EXPECT_TRUE(Shortcuts().empty());
}

TEST_F(SetupwizFlows, AScriptStepNotUnderstoodStopsBeforeAnything) {
  const RunResult r = Run({}, "", "page 102; press 1018");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("step not understood: press 1018"), std::string::npos) << r.output;
  EXPECT_TRUE(CommandLines().empty());
}

}  // namespace
