// Two editions of one company's product installed at once: the sample
// medium's and a copy with its own caption, single-instance lock and folder
// (SampleMachine::EditionMedium). Both write the one setup key
// HKEY_LOCAL_MACHINE\SOFTWARE\Halbrook\Vornex\Vornex_Setup, and every
// package of either installs into the folder its path value names. A run
// holds the key from its first write to its end: a second run of the other
// edition, started at exactly the moment the first's first product package
// is about to read the key, is refused before it writes anything (a silent
// one with its line and exit code 1, the wizard with a box over the page
// that writes the key, which stays), and the first installs whole, the key
// naming its folder. The second runs beside the first, never inside one of
// its calls: its own call seam acts at once where its write of the key
// lands (the user's link at its typed folder, as the user's account reading
// the hive would make it), and holds it there until the first has ended,
// so that the first's packages read what it wrote.
#include <fcntl.h>

#include <string>
#include <vector>

#include "sample_machine.h"
#include "shell_run.h"
#include "win32core/codepage.h"

namespace fs = std::filesystem;

namespace {

enum class Medium {
  kSample,             // the sample medium: Vornex 2025
  kEdition,            // another edition: Vornex 2026, its own folder and lock
  kEditionInCapitals,  // the same, its company spelled HALBROOK: the same key
};

// One run: silent where `script` is empty (TARGETDIR=`folder`).
struct RunOf {
  Medium medium;
  const char* folder;
  const char* script = "";
  const char* answers = "";
};

struct OneKeyCase {
  const char* name;
  RunOf first, second;
  bool installedBefore = false;  // the sample installed by its wizard in C:\Vx\A first: the second repairs it
  bool usersLink = false;        // the user's link at the second's folder, made as soon as the key names it
};

const char kHeld[] = "another installation of Vornex is under way and holds the setup key HKEY_LOCAL_MACHINE\\SOFTWARE\\";
const char kShared[] = "\\Vornex\\Vornex_Setup, which every edition of Vornex shares: try again once it has ended";
const char kWizardInApps[] =
    "page 102; type 1023 C:\\Apps\\C; click 1037; click 1018; page 110; click 1001; page 110; click 1001";
const char kWizardInVx[] =
    "page 102; type 1023 C:\\Vx\\A; click 1037; click 1018; page 110; click 1001; page 110; click 1001";

class OneSetupKey : public SampleMachineCases<OneKeyCase> {
 protected:
  std::string SetupOf(Medium m) {
    switch (m) {
      case Medium::kSample:
        return std::string(SAMPLE_MEDIUM) + "/Setup.exe";
      case Medium::kEdition:
        return EditionMedium("edition", u"Vornex 2026");
      case Medium::kEditionInCapitals:
        return EditionMedium("edition", u"Vornex 2026", "HALBROOK");
    }
    return {};
  }
  static std::vector<std::string> ArgsOf(const RunOf& r) {
    if (*r.script) return {};
    return {"quiet=1", std::string("TARGETDIR=") + r.folder};
  }
  // The environment words of a run of `r` (its script and answers).
  // The words of `env` that give a run of `r` its script and answers: an
  // unset first, before any assignment.
  static std::string EnvOf(const RunOf& r) {
    const std::string answers = "SETUPWIZ_ANSWERS=" + Quote(r.answers);
    return *r.script ? answers + " SETUPWIZ_SCRIPT=" + Quote(r.script) : "-u SETUPWIZ_SCRIPT " + answers;
  }
  fs::path Mark(const char* name) const { return Root() / name; }
  static std::string Until(const std::string& done) {
    return "i=0; while " + done + " && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done";
  }
};

TEST_P(OneSetupKey, ASecondRunIsRefusedBeforeItWritesAndTheFirstInstallsWhole) {
  const OneKeyCase& c = GetParam();
  if (c.usersLink) SKIP_UNLESS_USER_ACCOUNT();
  if (c.installedBefore) {
    const RunResult installed = Run({}, "", kWizardInVx);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
  }
  const std::size_t started = CommandLines().size();
  const std::string first = SetupOf(c.first.medium), second = SetupOf(c.second.medium);
  // An administrator's folder, which the user's link leads to.
  const fs::path admin = Host(u"C:\\Admin");
  fs::create_directories(admin);
  vxtest::WriteWholeFile(admin / "vnx.exe", "the administrator's vnx.exe");
  vxtest::WriteWholeFile(admin / "Sorvane.dll", "the administrator's Sorvane.dll");

  const fs::path named = Mark("second-named"), code = Mark("second.code"), output = Mark("second.out"),
                 hive = Mark("hive-at-the-second"), once = Mark("first-once");
  const std::u16string secondFolder = win32::Utf8ToUtf16(c.second.folder);
  // The second's seam: at its first call once the key names its folder
  // that comes before anything it makes or starts there (the making of
  // C:\Apps, the start of its first program), the user's link at that
  // folder (where the case has one), and then the second waits until the
  // first has ended. It holds none of the registry's locks then.
  std::string act = "touch " + Quote(named.string());
  if (c.usersLink)
    act = AsUser("mkdir " + Quote(Host(u"C:\\Apps").string()) + " && ln -s " + Quote(admin.string()) + " " +
                 Quote(Host(secondFolder).string())) +
          " && " + act;
  const std::string keyNames = "grep -qF " + Quote("\"path\"=sz:\"" + std::string(c.second.folder) + "\"") + " " +
                               Quote((Root() / "registry" / "HKLM.hive").string());
  const std::string secondSeam =
      CallSeam({{"CALL", "mkdir,spawn"},
                {"PATH", "/C/Apps|vc_redist.x86.exe"},
                {"WHEN", "before"},
                {"RUN", "if [ ! -e " + Quote(named.string()) + " ] && " + keyNames + "; then " + act + "; " +
                            Until("kill -0 \"$VORNEX_TEST_FIRST\" 2>/dev/null") + "; fi"}});
  // Started from the first's seam: none of the first's program or seam
  // settings are the second's.
  std::string secondRun = "cd / && env -u VORNEX_PROGRAM -u VORNEX_COMMAND_LINE -u VORNEX_SHOW_WINDOW "
                          "-u VORNEX_TEST_SEAM_ONCE -u VORNEX_TEST_SEAM_FLAGS " +
                          EnvOf(c.second) + " " + secondSeam + " VORNEX_TEST_FIRST=\"$PPID\" timeout -k 5 120 " +
                          Quote(second);
  for (const std::string& a : ArgsOf(c.second)) secondRun += " " + Quote(a);
  // The first's seam: as its first product package is about to start, the
  // hive as it is then kept, the second started beside it, and the first
  // goes on once the second has ended or its write of the key has landed.
  const std::string firstAct = "cp " + Quote((Root() / "registry" / "HKLM.hive").string()) + " " +
                               Quote(hive.string()) + " && { " + secondRun + " > " + Quote(output.string()) +
                               " 2>&1; echo $? > " + Quote(code.string()) + "; } & " +
                               Until("[ ! -e " + Quote(code.string()) + " ] && [ ! -e " + Quote(named.string()) + " ]");
  const RunResult firstRun =
      RunSetupAfter(*this, "", ArgsOf(c.first),
                    EnvOf(c.first) + " " +
                        CallSeam({{"CALL", "open"},
                                  {"PATH", "files/vnx_kernel.exe"},
                                  {"FLAGS", std::to_string(O_NONBLOCK)},  // the open it is started from
                                  {"WHEN", "before"},
                                  {"ONCE", once.string()},
                                  {"RUN", firstAct}}),
                    "", first);
  ASSERT_TRUE(fs::exists(once)) << "the first's seam did not fire: " << firstRun.output;
  for (int waits = 0; waits < 4 && !fs::exists(code); ++waits) machinetest::WaitFor([&] { return fs::exists(code); });
  ASSERT_TRUE(fs::exists(code)) << "the second did not end: " << firstRun.output;
  const RunResult secondResult{std::stoi(machinetest::ReadHostFile(code)), machinetest::ReadHostFile(output)};
  const std::string both = "\nthe first: " + firstRun.output + "\nthe second: " + secondResult.output;

  // The first held the key as the second started, and installed whole.
  EXPECT_TRUE(Has(machinetest::ReadHostFile(hive), "\"path\"=sz:\"" + std::string(c.first.folder) + "\""))
      << "the key did not name the first's folder as the second started" << both;
  EXPECT_EQ(firstRun.exitCode, 0) << both;
  const std::u16string firstFolder = win32::Utf8ToUtf16(c.first.folder);
  EXPECT_TRUE(fs::exists(Host(firstFolder + u"\\install.log"))) << both;
  EXPECT_TRUE(fs::exists(Host(firstFolder + u"\\vnx.exe"))) << both;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), firstFolder) << both;

  // The second was refused, clearly, and wrote nothing: its key's value
  // never landed, and it started no program from its medium.
  const std::string company = c.second.medium == Medium::kEditionInCapitals ? "HALBROOK" : "Halbrook";
  std::string held = kHeld + company + kShared;
  if (*c.second.script) {
    held[0] = 'A';
    const std::string caption = c.second.medium == Medium::kSample ? "Vornex 2025" : "Vornex 2026";
    EXPECT_TRUE(Has(secondResult.output, "setupwiz: box: " + caption + " | " + held + ".")) << both;
    // The page that wrote the key stays, with nothing written: the script
    // ends there, which ends the run as a stop does.
    const std::string page = c.installedBefore ? "116" : "102";
    EXPECT_TRUE(Has(secondResult.output, "setupwiz: SETUPWIZ_SCRIPT ended while page " + page + " waits for a user"))
        << both;
  } else {
    EXPECT_TRUE(Has(secondResult.output, "setupwiz: silent installation stopped: " + held + "\n")) << both;
  }
  EXPECT_EQ(secondResult.exitCode, 1) << both;
  EXPECT_FALSE(fs::exists(named)) << "the second's write of the key landed" << both;
  if (!c.installedBefore) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(Host(secondFolder)))) << both;
  }
  const std::u16string secondDrive = win32::HostToWindowsPath(fs::path(second).parent_path());
  const std::vector<std::u16string> lines = CommandLines();
  for (std::size_t i = started; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].find(secondDrive), std::u16string::npos)
        << "the second started " << win32::Utf16ToUtf8(lines[i]) << both;
  // Nothing of the administrator's changed.
  EXPECT_EQ(machinetest::ReadHostFile(admin / "vnx.exe"), "the administrator's vnx.exe") << both;
  EXPECT_EQ(machinetest::ReadHostFile(admin / "Sorvane.dll"), "the administrator's Sorvane.dll") << both;
  EXPECT_EQ(std::distance(fs::directory_iterator(admin), fs::directory_iterator()), 2) << both;
}

const OneKeyCase kOneKey[] = {
    {"a silent installation while the other editions silent one holds the key", {Medium::kSample, "C:\\Vx\\A"},
     {Medium::kEdition, "C:\\Vx\\B"}},
    {"the wizard while the other editions silent installation holds the key, the users link at its folder",
     {Medium::kSample, "C:\\Vx\\A"},
     {Medium::kEdition, "C:\\Apps\\C", "page 102; type 1023 C:\\Apps\\C; click 1037; click 1018", "ok"},
     false, true},
    {"a silent installation while the other editions wizard holds the key",
     {Medium::kEdition, "C:\\Apps\\C", kWizardInApps},
     {Medium::kSample, "C:\\Vx\\A"}},
    {"a silent installation whose company is spelled in capitals", {Medium::kSample, "C:\\Vx\\A"},
     {Medium::kEditionInCapitals, "C:\\Vx\\B"}},
    {"a repair while the other editions silent installation holds the key", {Medium::kEdition, "C:\\Vx\\B"},
     {Medium::kSample, "C:\\Vx\\A", "page 116; click 3002; click 1", "ok"}, true},
};
INSTANTIATE_TEST_SUITE_P(OneSetupKey, OneSetupKey, ::testing::ValuesIn(kOneKey), CaseName());

// The hold is one name for every build of Setup: "Global\SetupKey." and
// the SHA-256 digest of the key's full path, upper-cased, in UTF-8. Held
// so here by this process, as a run under way would hold it: a silent
// installation of the sample is refused before it writes anything, and
// the look at its end leaves the key's path, which names a folder the
// user's account may write (C:\Apps\S, 0777), to the run that holds the
// key: it is that run's, and that run's own looks judge it.
class SetupKeyHeldElsewhere : public SampleMachine {};

TEST_F(SetupKeyHeldElsewhere, ARunIsRefusedAndItsLookLeavesThePathToTheRunThatHoldsTheKey) {
  const std::u16string key = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
  fs::create_directories(Host(u"C:\\Apps\\S"));
  fs::permissions(Host(u"C:\\Apps\\S"), fs::perms::all);
  SetString(HKEY_LOCAL_MACHINE, key, u"path", u"C:\\Apps\\S");
  HANDLE hold = CreateMutexW(nullptr, TRUE,
                             u"Global\\SetupKey.aebfc1094dae6865548e492ad101e74a7c424231f6bc42846f4988020ad7e458");
  ASSERT_NE(hold, nullptr);
  held_.push_back(hold);
  const RunResult r = Run({"quiet=1", "TARGETDIR=C:\\Vx\\A"});
  const std::string held = std::string(kHeld) + "Halbrook" + kShared;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: " + held)) << r.output;
  EXPECT_TRUE(Has(r.output, "the setup key's path, which is not removed: " + held)) << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, u"path"), u"C:\\Apps\\S") << r.output;
  EXPECT_FALSE(fs::exists(Host(u"C:\\Vx"))) << r.output;
  EXPECT_EQ(CommandLines(), std::vector<std::u16string>{}) << r.output;
}

}  // namespace
