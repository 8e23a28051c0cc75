// install.log and the shortcuts on a disk that fills up, with the sample
// medium's Setup.exe as a real process: a log line or a shortcut that cannot
// be written whole is never counted as written. The uninstall removes only
// what the log names, so a lost line fails the installation.
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <set>

#include "engine/installlog.h"
#include "sample_machine.h"
#include "support/file_size_limit.h"
#include "support/written_file.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us";

class FullDisk : public SampleMachine {
 protected:
  // Runs a copy of the sample medium of the test's own (a roll-back puts
  // install.log beside the program) over an install.log from an earlier run
  // that takes all but the last 8 bytes the files may grow to, so that the
  // log cannot take its next line. No line is left cut short at its end.
  RunResult RunWithRoomForNoLogLine(const std::vector<std::string>& args, rlim_t limit) {
    const std::string program = OwnMedium();
    const fs::path preset = PresetLog(limit - 8);
    RunResult r;
    {
      FileSizeLimit fileSizeLimit(limit);
      r = RunProgram(program, args, "");
    }
    EXPECT_EQ(fs::file_size(preset), limit - 8);
    return r;
  }
  // The installation folder's install.log from an earlier run, grown to
  // `size` bytes (a sparse file: it takes no room).
  fs::path PresetLog(std::uintmax_t size) {
    const fs::path log = Host(std::u16string(kDefaultDir) + u"\\install.log");
    fs::create_directories(log.parent_path());
    vxtest::WriteWholeFile(log, "\r\nCreateDirectory: \"C:\\Earlier\" created");
    fs::resize_file(log, size);
    return log;
  }
};

TEST_F(FullDisk, ALogLineThatCannotBeWrittenStopsASilentInstallation) {
  // Above the program the silent run copies (30 MB, twice that in a
  // sanitized build); the log cannot grow.
  const rlim_t program = fs::file_size(fs::path(SAMPLE_MEDIUM) / "Setup.exe");
  const RunResult r = RunWithRoomForNoLogLine({"quiet=1"}, program + (10 << 20));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: " + win32::Utf16ToUtf8(kDefaultDir) +
                                "\\install.log could not be written (error 112)\n"))
      << r.output;
  for (const auto& l : CommandLines()) EXPECT_EQ(l.find(u"Cobbleton"), std::u16string::npos) << "it stopped";
}

TEST_F(FullDisk, ALogLineThatCannotBeWrittenFailsTheWizardsJobWhichIsRolledBack) {
  // Above the program the job copies too: a copy that fails fails the job.
  const rlim_t program = fs::file_size(fs::path(SAMPLE_MEDIUM) / "Setup.exe");
  const RunResult r = RunWithRoomForNoLogLine({}, program + (10 << 20));
  // The install job's failure box, and the roll-back of a fresh
  // installation.
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | install.log (error 112) Failed to install,Please "
                            "reinstall! | OK\n"))
      << r.output;
  // The log is the earlier one, to which the job could add no line: the
  // roll-back hands over what the job made before it, and nothing of that
  // earlier log.
  const auto folders = HandOvers(1, u"/quiet /norestart");
  ASSERT_EQ(folders.size(), 1u) << r.output;
  EXPECT_EQ(ReadFile(folders[0] + u"install.log"),
            FilesMadeLines(kDefaultDir, InstalledFiles()));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), u"<no key>");
}

// Whether this process may mount a file system of its own on `dir` in a
// mount namespace of its own (as root, or as a user where user namespaces
// are allowed).
bool CanMountPrivately(const fs::path& dir) {
  const std::string cmd = "unshare -rm sh -c 'mount -t tmpfs -o size=4k vxprobe \"$1\"' sh '" + dir.string() +
                          "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

TEST_F(FullDisk, AShortcutThatCannotBeWrittenWholeIsNeitherLeftNorLogged) {
  WCHAR programs[MAX_PATH] = {};
  ASSERT_TRUE(GetCommonProgramsFolder(programs));
  const fs::path startMenu = Host(programs);
  fs::create_directories(startMenu);
  if (!CanMountPrivately(startMenu)) GTEST_SKIP() << "no mount namespaces here";
  // The Start-menu folder is a file system of one page, which the first
  // link fills. The wizard runs in a mount namespace of its own; what it
  // left there is copied out before the file system goes.
  const fs::path left = root_ / "start-menu-left";
  fs::create_directories(left);
  const std::string script =
      "mount -t tmpfs -o size=4k vxfull \"$1\" || exit 97; timeout -k 5 120 \"$3\"; rc=$?; cp -a \"$1/.\" \"$2/\"; "
      "exit $rc";
  const std::string cmd = "VORNEX_MACHINE_ROOT=" + Quote(root_.string()) + " SETUPWIZ_ANSWERS= unshare -rm sh -c " +
                          Quote(script) + " sh " + Quote(startMenu.string()) + " " + Quote(left.string()) + " " +
                          Quote(std::string(SAMPLE_MEDIUM) + "/Setup.exe");
  const RunResult r = RunCommand(cmd);
  const std::string& output = r.output;
  ASSERT_NE(r.exitCode, -1) << output;
  ASSERT_NE(r.exitCode, 97) << output;
  // A shortcut that cannot be saved is ignored: the installation completes.
  // The run's exit code is 1 all the same: in the run's user namespace the
  // machine's user has no id, so the user's registry (HKCU), written as the
  // welcome page is left, cannot be given its access list, and its box
  // tells that failure.
  EXPECT_EQ(r.exitCode, 1) << output;
  EXPECT_TRUE(output.find("setupwiz: box: Vornex 2025 | Error\uFF1AUnable to Create the registry information! | OK\n") !=
              std::string::npos)
      << output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), kDefaultDir);

  // The links in the Start menu, and those the log names there.
  const std::u16string menu = std::u16string(programs) + u"\\";
  std::vector<std::string> onDisk, logged;
  for (const auto& e : fs::recursive_directory_iterator(left)) {
    if (e.path().extension() != ".lnk") continue;
    onDisk.push_back(fs::relative(e.path(), left).string());
    std::ifstream in(e.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ShellLinkData link;
    EXPECT_TRUE(DecodeShellLink(bytes, link)) << onDisk.back() << ": " << bytes.size() << " bytes";
  }
  const std::string prefix = "CreateShortCut: out: \"" + win32::Utf16ToUtf8(menu);
  for (const auto& line : LogLines(kDefaultDir)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string rel = line.substr(prefix.size(), line.find('"', prefix.size()) - prefix.size());
    for (char& ch : rel)
      if (ch == '\\') ch = '/';
    logged.push_back(rel);
  }
  std::sort(onDisk.begin(), onDisk.end());
  std::sort(logged.begin(), logged.end());
  EXPECT_EQ(onDisk, logged) << output;
  // The disk was full for some of the nine.
  EXPECT_LT(onDisk.size(), 9u) << output;
  // The desktop's shortcut, on a disk with room, is there.
  const auto all = Shortcuts();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const fs::path& l) { return l.filename() == "Vornex 2025.lnk"; }),
            1)
      << "the desktop's";
}


// The company's folder below Common Files holds the shell extensions of
// every product of the company, and of every copy of this one: a log names
// it only when its own run made it (or the log named it already), so that
// the uninstall handed that log takes no other product's files.
const std::u16string kCompanyFolder = u"C:\\Program Files (x86)\\Common Files\\Halbrook";
const std::set<std::string> kCompanyLines = {
    "CreateDirectory: \"C:\\Program Files (x86)\\Common Files\\Halbrook\" (0)",
    "CreateDirectory: \"C:\\Program Files (x86)\\Common Files\\Halbrook\" created",
};

// A repair (or a silent installation over the product) over an install.log
// that lost lines: the uninstall removes only what the log names, so the
// product's own folders the run finds already there must be named again.
// The company's folder is named again only when what is left of the log
// still names it.
struct DamagedLogCase {
  const char* name;
  bool silent;
  std::function<void(const fs::path& log)> damage;
};
using RunOverADamagedLog = SampleMachineCases<DamagedLogCase>;

// The log's folder and link lines, each with how many times it holds it.
std::map<std::string, int> FolderAndLinkLines(const std::vector<std::string>& lines) {
  std::map<std::string, int> out;
  for (const auto& l : lines)
    if (l.rfind("CreateDirectory: ", 0) == 0 || l.rfind("CreateShortCut: ", 0) == 0) ++out[l];
  return out;
}

TEST_P(RunOverADamagedLog, LeavesTheLogNamingEveryFolderAndLinkOfTheProduct) {
  const DamagedLogCase& c = GetParam();
  const std::vector<std::string> args = c.silent ? std::vector<std::string>{"quiet=1"} : std::vector<std::string>{};
  const RunResult installed = Run(args);
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const std::map<std::string, int> fresh = FolderAndLinkLines(LogLines(kDefaultDir));
  ASSERT_FALSE(fresh.empty());
  c.damage(Host(std::u16string(kDefaultDir) + u"\\install.log"));
  // What is left of them stays: the log is only ever appended to.
  const std::map<std::string, int> left = FolderAndLinkLines(LogLines(kDefaultDir));

  const RunResult again = Run(args, "", c.silent ? "" : "page 116; click 3002; click 1; page 110; click 1001");
  ASSERT_EQ(again.exitCode, 0) << again.output;
  const std::map<std::string, int> after = FolderAndLinkLines(LogLines(kDefaultDir));
  const bool companyNamed =
      std::any_of(left.begin(), left.end(), [](const auto& l) { return kCompanyLines.count(l.first) > 0; });
  std::set<std::string> want, got;
  for (const auto& [line, n] : fresh)
    if (companyNamed || !kCompanyLines.count(line)) want.insert(line);
  for (const auto& [line, n] : left) want.insert(line);
  for (const auto& [line, n] : after) got.insert(line);
  EXPECT_EQ(got, want) << again.output;
  // A folder the log named already is not named twice.
  for (const auto& [line, n] : after) {
    if (line.rfind("CreateDirectory: ", 0) == 0) {
      EXPECT_EQ(n, 1) << line;
    }
  }
}

void CutInTheMiddleOfTheLastFolderLine(const fs::path& log) {
  std::string text = machinetest::ReadHostFile(log);
  const auto at = text.rfind("\" created");
  ASSERT_NE(at, std::string::npos);
  const auto start = text.rfind("\r\n", at);
  fs::resize_file(log, start + (at - start) / 2);
}

const DamagedLogCase kDamagedLogs[] = {
    {"repair over an intact log", false, [](const fs::path&) {}},
    {"repair over a deleted log", false, [](const fs::path& log) { fs::remove(log); }},
    {"repair over an emptied log", false, [](const fs::path& log) { fs::resize_file(log, 0); }},
    {"repair over a log cut in the middle of a line", false, &CutInTheMiddleOfTheLastFolderLine},
    {"repair over a log overwritten with other bytes", false,
     [](const fs::path& log) {
       std::string bytes(fs::file_size(log), '\0');
       for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = "\xFF\x00Z\n"[i % 4];
       vxtest::WriteWholeFile(log, bytes);
     }},
    {"silent installation over a deleted log", true, [](const fs::path& log) { fs::remove(log); }},
    {"silent installation over a log cut in the middle of a line", true, &CutInTheMiddleOfTheLastFolderLine},
};
INSTANTIATE_TEST_SUITE_P(LogLinks, RunOverADamagedLog, ::testing::ValuesIn(kDamagedLogs), CaseName());

// The wizard's own folders in the Start menu, which it makes on a fresh
// machine.
const std::string kStartMenuLines[] = {
    "CreateDirectory: \"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\" (0)",
    "CreateDirectory: \"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\" created",
    "CreateDirectory: \"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\\Settings\" (0)",
    "CreateDirectory: \"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\\Settings\" "
    "created",
};
// Agree, Install; Next with the proposed workspace; Finish; the same into
// C:\Apps\Two.
const char kWizardInstall[] = "page 102; click 1037; click 1018; page 110; click 1001; page 110; click 1001";
const char kWizardInstallIntoTwo[] =
    "page 102; type 1023 C:\\Apps\\Two; click 1037; click 1018; page 110; click 1001; page 110; click 1001";

// An installation of the sample medium, by the wizard or silently.
struct Installation {
  std::vector<std::string> args;
  const char* script;
};
const Installation kSilentDefault{{"quiet=1"}, ""};
const Installation kWizardDefault{{}, kWizardInstall};
const Installation kSilentIntoTwo{{"quiet=1", "TARGETDIR=C:\\Apps\\Two"}, ""};
const Installation kWizardIntoTwo{{}, kWizardInstallIntoTwo};

// The folder lines of a log, in order.
std::vector<std::string> FolderLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind("CreateDirectory: ", 0) == 0) out.push_back(l);
  return out;
}

struct ForeignCompanyFolderCase {
  const char* name;
  Installation install;
  std::vector<std::string> folderLines;  // all the log names
};
using AnotherProductsCompanyFolder = SampleMachineCases<ForeignCompanyFolderCase>;

TEST_P(AnotherProductsCompanyFolder, IsNotLoggedByAFreshInstallation) {
  const ForeignCompanyFolderCase& c = GetParam();
  // Another product of the company installed its library there.
  WriteFile(kCompanyFolder + u"\\Marlowe.dll", "another product's library");
  const RunResult r = Run(c.install.args, "", c.install.script);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_TRUE(fs::exists(Host(std::u16string(kDefaultDir) + u"\\install.log"))) << r.output;
  EXPECT_EQ(FolderLines(LogLines(kDefaultDir)), c.folderLines) << r.output;
  EXPECT_TRUE(fs::exists(Host(kCompanyFolder + u"\\Quillby.dll"))) << r.output;
  EXPECT_EQ(ReadFile(kCompanyFolder + u"\\Marlowe.dll"), "another product's library");
}

const ForeignCompanyFolderCase kForeignCompanyFolders[] = {
    {"silently", kSilentDefault, {}},
    {"by the wizard", kWizardDefault, {std::begin(kStartMenuLines), std::end(kStartMenuLines)}},
};
INSTANTIATE_TEST_SUITE_P(LogLinks, AnotherProductsCompanyFolder, ::testing::ValuesIn(kForeignCompanyFolders),
                         CaseName());

struct TwoCopiesCase {
  const char* name;
  Installation first, second;  // into the default folder, then into C:\Apps\Two
};
using TwoCopiesOfTheProduct = SampleMachineCases<TwoCopiesCase>;

TEST_P(TwoCopiesOfTheProduct, OnlyTheFirstLogNamesTheCompanyFolder) {
  const TwoCopiesCase& c = GetParam();
  const RunResult first = Run(c.first.args, "", c.first.script);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  const RunResult second = Run(c.second.args, "", c.second.script);
  ASSERT_EQ(second.exitCode, 0) << second.output;
  ASSERT_TRUE(fs::exists(Host(u"C:\\Apps\\Two\\install.log"))) << second.output;
  // The first run made the folder: its log names it, once. The second
  // found it there and does not.
  const auto named = [](const std::vector<std::string>& lines) {
    std::multiset<std::string> out;
    for (const auto& l : lines)
      if (kCompanyLines.count(l)) out.insert(l);
    return out;
  };
  EXPECT_EQ(named(LogLines(kDefaultDir)), std::multiset<std::string>(kCompanyLines.begin(), kCompanyLines.end()))
      << first.output;
  EXPECT_EQ(named(LogLines(u"C:\\Apps\\Two")), std::multiset<std::string>{}) << second.output;
}

const TwoCopiesCase kTwoCopies[] = {
    {"both silently", kSilentDefault, kSilentIntoTwo},
    {"silently, then by the wizard", kSilentDefault, kWizardIntoTwo},
    {"by the wizard, then silently", kWizardDefault, kSilentIntoTwo},
};
INSTANTIATE_TEST_SUITE_P(LogLinks, TwoCopiesOfTheProduct, ::testing::ValuesIn(kTwoCopies), CaseName());

}  // namespace
