// Language editions of the product (the sample medium with another [RES]
// LANGUAGE): they share the setup key and the shortcuts, so one is not
// installed beside another, and the uninstall of one never hands over the
// other's log.
#include <map>

#include "sample_machine.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kSetupKey = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
const std::u16string kEntries = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kGermanDir = "C:\\Apps\\De";
// Agree, Install; Next with the proposed workspace; Finish.
const char kScriptedInstall[] = "page 102; click 1037; click 1018; page 110; click 1001; page 110; click 1001";
// The same into C:\Apps\De.
const char kInstallIntoApps[] =
    "page 102; type 1023 C:\\Apps\\De; click 1037; click 1018; page 110; click 1001; page 110; click 1001";

std::string GermanMedium(SampleMachine& m) {
  return m.OwnMedium([](std::string& ini) { SampleMachine::Replace(ini, "LANGUAGE=en_us", "LANGUAGE=de_de"); });
}
// Every shortcut of the machine with its bytes.
std::map<fs::path, std::string> LinkBytes(const SampleMachine& m) {
  std::map<fs::path, std::string> out;
  for (const fs::path& l : m.Shortcuts()) out[l] = machinetest::ReadHostFile(l);
  return out;
}
bool Started(const char16_t* what) {
  for (const auto& l : SampleMachine::CommandLines())
    if (l.find(what) != std::u16string::npos) return true;
  return false;
}

struct InstallCase {
  const char* name;
  std::vector<std::string> args;
  const char* script;
  int exitCode;
  std::string line;  // what the run writes
};
using AnotherLanguageInstalled = SampleMachineCases<InstallCase>;

const std::string kRefusal =
    "another language edition is installed: Vornex 2025_en_us in C:\\Program Files (x86)\\Halbrook\\Vornex2025; "
    "uninstall it before installing this one";

TEST_P(AnotherLanguageInstalled, RefusesTheInstallationNamingIt) {
  const InstallCase& c = GetParam();
  const RunResult english = Run({}, "", kScriptedInstall);
  ASSERT_EQ(english.exitCode, 0) << english.output;
  const std::map<fs::path, std::string> links = LinkBytes(*this);
  ASSERT_EQ(links.size(), 10u);
  win32::medium::ClearJournal();

  const RunResult german = RunProgram(GermanMedium(*this), c.args, "", c.script);
  EXPECT_EQ(german.exitCode, c.exitCode) << german.output;
  EXPECT_TRUE(Has(german.output, "setupwiz: " + c.line + "\n")) << german.output;
  // Nothing was run or written: the English edition keeps its setup key and
  // its shortcuts, and no German edition was made.
  EXPECT_TRUE(CommandLines().empty()) << german.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), kDefaultDir);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"RegLang"), u"en-us");
  EXPECT_EQ(LinkBytes(*this), links);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntries + u"Vornex 2025_de_de", u"InstallLocation"), u"<no key>");
  EXPECT_FALSE(fs::exists(Host(u"C:\\Apps\\De\\install.log")));
}

const InstallCase kInstallCases[] = {
    {"the wizard", {}, kInstallIntoApps, 1, "box: Vornex 2025 | " + kRefusal + " | OK"},
    {"a silent installation", {"quiet=1", "TARGETDIR=" + kGermanDir}, "", 1, kRefusal},
};
INSTANTIATE_TEST_SUITE_P(LanguageEditions, AnotherLanguageInstalled, ::testing::ValuesIn(kInstallCases), CaseName());

// An edition installed silently has no Add/Remove entry; the setup key it
// took and its installed Setup.ini tell it. The other language's medium
// refuses to install beside it or over it, by the wizard and silently.
struct SilentlyInstalledCase {
  const char* name;
  bool germanInstalled;  // the German edition installed first, else the English
  std::vector<std::string> firstArgs;
  std::vector<std::string> args;
  const char* script;
  int exitCode;
  std::string line;  // what the refused run writes
};
using AnotherLanguageInstalledSilently = SampleMachineCases<SilentlyInstalledCase>;

const std::string kGermanInVornexDe =
    "another language edition is installed: Vornex 2025_de_de in C:\\Apps\\VornexDE; uninstall it before installing "
    "this one";
const std::string kEnglishInDefault = kRefusal;

TEST_P(AnotherLanguageInstalledSilently, RefusesTheInstallationNamingIt) {
  const SilentlyInstalledCase& c = GetParam();
  const std::string german = GermanMedium(*this);
  const std::string english = std::string(SAMPLE_MEDIUM) + "/Setup.exe";
  const RunResult first = RunProgram(c.germanInstalled ? german : english, c.firstArgs, "");
  ASSERT_EQ(first.exitCode, 0) << first.output;
  const std::u16string dir = RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path");
  const std::u16string lang = RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"RegLang");
  ASSERT_EQ(lang, c.germanInstalled ? u"de-de" : u"en-us");
  const std::string installedIni = ReadFile(dir + u"\\Setup.ini");
  const std::string installedLog = ReadFile(dir + u"\\install.log");
  ASSERT_FALSE(installedIni.empty());
  win32::medium::ClearJournal();

  const RunResult r = RunProgram(c.germanInstalled ? english : german, c.args, "", c.script);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: " + c.line + "\n")) << r.output;
  // Nothing was run or written: the installed edition keeps the setup key,
  // its Setup.ini and its log, and the other has no entry.
  EXPECT_TRUE(CommandLines().empty()) << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), dir);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"RegLang"), lang);
  EXPECT_EQ(ReadFile(dir + u"\\Setup.ini"), installedIni);
  EXPECT_EQ(ReadFile(dir + u"\\install.log"), installedLog);
  EXPECT_TRUE(Shortcuts().empty()) << r.output;
  for (const char16_t* entry : {u"Vornex 2025_de_de", u"Vornex 2025_en_us"})
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntries + entry, u"InstallLocation"), u"<no key>");
}

const SilentlyInstalledCase kSilentlyInstalledCases[] = {
    {"German in its own folder, English by the wizard",
     true,
     {"quiet=1", "TARGETDIR=C:\\Apps\\VornexDE"},
     {},
     kScriptedInstall,
     1,
     "box: Vornex 2025 | " + kGermanInVornexDe + " | OK"},
    {"German in its own folder, English silently",
     true,
     {"quiet=1", "TARGETDIR=C:\\Apps\\VornexDE"},
     {"quiet=1"},
     "",
     1,
     kGermanInVornexDe},
    {"English, German silently into its folder",
     false,
     {"quiet=1"},
     {"quiet=1", "TARGETDIR=\"C:\\Program Files (x86)\\Halbrook\\Vornex2025\""},
     "",
     1,
     kEnglishInDefault},
    {"English, German by the wizard into its folder",
     false,
     {"quiet=1"},
     {},
     kScriptedInstall,
     1,
     "box: Vornex 2025 | " + kEnglishInDefault + " | OK"},
};
INSTANTIATE_TEST_SUITE_P(LanguageEditions, AnotherLanguageInstalledSilently, ::testing::ValuesIn(kSilentlyInstalledCases),
                         CaseName());

// The German edition in C:\Apps\De, and the English medium's silent
// uninstall told to work there.
struct UninstallCase {
  const char* name;
  std::function<void(SampleMachine&)> install;
  const char* why;
};
using AnotherEditionsFolder = SampleMachineCases<UninstallCase>;

TEST_P(AnotherEditionsFolder, IsRefusedBySilentUninstall) {
  const UninstallCase& c = GetParam();
  c.install(*this);
  win32::medium::ClearJournal();
  const RunResult r = Run({"quiet=1", "Uninstall=1", "TARGETDIR=" + kGermanDir});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: silent uninstall of " + kGermanDir + " refused: it holds the installed edition " +
                                "Vornex 2025_de_de (" + c.why + ")\n"))
      << r.output;
  // Neither unregistered nor handed over.
  EXPECT_TRUE(CommandLines().empty()) << r.output;
}

const UninstallCase kUninstallCases[] = {
    {"installed by the wizard",
     [](SampleMachine& m) {
       const RunResult r = m.RunProgram(GermanMedium(m), {}, "", kInstallIntoApps);
       ASSERT_EQ(r.exitCode, 0) << r.output;
     },
     "its Add/Remove entry names this folder"},
    {"installed silently, with no Add/Remove entry",
     [](SampleMachine& m) {
       const RunResult r = m.RunProgram(GermanMedium(m), {"quiet=1", "TARGETDIR=" + kGermanDir}, "");
       ASSERT_EQ(r.exitCode, 0) << r.output;
     },
     "its Setup.ini names the language de_de"},
};
INSTANTIATE_TEST_SUITE_P(LanguageEditions, AnotherEditionsFolder, ::testing::ValuesIn(kUninstallCases), CaseName());

using LanguageEditions = SampleMachine;

// Both editions installed (as an earlier installer left them): the medium's
// own edition is still repaired and uninstalled.
TEST_F(LanguageEditions, TheMediumsOwnEditionIsStillMaintainedAndUninstalled) {
  const RunResult english = Run({}, "", kScriptedInstall);
  ASSERT_EQ(english.exitCode, 0) << english.output;
  SetString(HKEY_LOCAL_MACHINE, kEntries + u"Vornex 2025_de_de", u"InstallLocation", u"C:\\Apps\\De");
  // The folder that edition's installation made (closed to other accounts).
  std::filesystem::create_directories(Host(u"C:\\Apps\\De"));
  SetString(HKEY_LOCAL_MACHINE, kEntries + u"Vornex 2025_de_de", u"Platform", u"x86");
  win32::medium::ClearJournal();

  const RunResult repair = Run({}, "", "page 116; click 3002; click 1; page 110; click 1001");
  EXPECT_EQ(repair.exitCode, 0) << repair.output;
  EXPECT_FALSE(Has(repair.output, "another language edition")) << repair.output;
  EXPECT_TRUE(Started(u"vnx_kernel.exe")) << repair.output;

  win32::medium::ClearJournal();
  const RunResult uninstall = Run({"quiet=1", "Uninstall=1"});
  EXPECT_EQ(uninstall.exitCode, 0) << uninstall.output;
  // The uninstaller runs on after setupwiz has ended: unregistration, the
  // older installation's removal, then the uninstaller.
  const std::vector<std::u16string> lines = CommandLinesAtLeast(3);
  ASSERT_EQ(lines.size(), 3u) << uninstall.output;
  EXPECT_EQ(HandOverFolders({lines.back()}).size(), 1u) << win32::Utf16ToUtf8(lines.back());
}

// Both editions installed (as an earlier installer left them), the
// English one by the wizard or silently (the setup key and its Setup.ini
// tell it then): the English medium's reinstallation goes on, while the
// German edition's folder is still refused to it.
struct OwnEditionCase {
  const char* name;
  std::vector<std::string> args;  // the English edition's installation
  const char* script;
  std::vector<std::string> againArgs;  // and its reinstallation
  const char* againScript;
};
using OwnEditionInstalled = SampleMachineCases<OwnEditionCase>;

TEST_P(OwnEditionInstalled, IsReinstalledBesideAnotherLanguage) {
  const OwnEditionCase& c = GetParam();
  const RunResult english = Run(c.args, "", c.script);
  ASSERT_EQ(english.exitCode, 0) << english.output;
  SetString(HKEY_LOCAL_MACHINE, kEntries + u"Vornex 2025_de_de", u"InstallLocation", u"C:\\Apps\\De");
  // The folder that edition's installation made (closed to other accounts).
  std::filesystem::create_directories(Host(u"C:\\Apps\\De"));
  SetString(HKEY_LOCAL_MACHINE, kEntries + u"Vornex 2025_de_de", u"Platform", u"x86");
  win32::medium::ClearJournal();

  const RunResult again = Run(c.againArgs, "", c.againScript);
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_FALSE(Has(again.output, "another language edition")) << again.output;
  EXPECT_TRUE(Started(u"vnx_kernel.exe")) << again.output;

  win32::medium::ClearJournal();
  const RunResult intoGerman = Run({"quiet=1", "TARGETDIR=" + kGermanDir});
  EXPECT_EQ(intoGerman.exitCode, 1) << intoGerman.output;
  EXPECT_TRUE(Has(intoGerman.output, "setupwiz: installation folder " + kGermanDir +
                                         " refused: it holds the installed edition Vornex 2025_de_de (its Add/Remove "
                                         "entry names this folder)\n"))
      << intoGerman.output;
  EXPECT_TRUE(CommandLines().empty()) << intoGerman.output;
}

const OwnEditionCase kOwnEditionCases[] = {
    {"by the wizard, again silently", {}, kScriptedInstall, {"quiet=1"}, ""},
    {"silently, again silently", {"quiet=1"}, "", {"quiet=1"}, ""},
    // The default user, who takes the folder that is not empty.
    {"silently, again by the wizard", {"quiet=1"}, "", {}, ""},
};
INSTANTIATE_TEST_SUITE_P(LanguageEditions, OwnEditionInstalled, ::testing::ValuesIn(kOwnEditionCases), CaseName());

}  // namespace
