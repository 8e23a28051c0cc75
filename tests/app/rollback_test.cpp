// What a run that ends before it installed anything leaves, and what the
// roll-back of a failed installation keeps: only what the run itself made
// goes. Each case is a real Setup.exe run.
#include <unistd.h>

#include <algorithm>

#include "shell_run.h"
#include "win32core/codepage.h"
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

// A failed wizard installation whose failing package (vnx_global.exe) has
// the seam run `command` just before it starts; what the roll-back hands over is then read as an uninstaller
// run as an administrator takes it.
class RollBackOfWhatTheJobMade : public SampleMachine {
 protected:
  const std::u16string dir = kDefaultDir;
  fs::path host;  // the installation folder on the host, once the machine is laid out

  void SetUp() override {
    SampleMachine::SetUp();
    host = Host(dir);
  }

  // The handed log, once the run has failed and handed it over.
  std::string FailWith(const std::string& command) {
    win32::medium::SetBehaviour(u"vnx_global.exe", "exit 1603");
    const RunResult r = RunSetupAfter(*this, "", {},
                                      CallSeam({{"CALL", "spawn"},
                                                {"PATH", "vnx_global.exe"},
                                                {"WHEN", "before"},
                                                {"RUN", command},
                                                {"ONCE", (Root() / "seam-once").string()}}));
    EXPECT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | vnx_global.exe Failed to install,Please reinstall! | "))
        << r.output;
    const std::vector<std::u16string> folders = HandOvers(1, u"/quiet /norestart");
    EXPECT_EQ(folders.size(), 1u) << r.output;
    return folders.empty() ? std::string() : ReadFile(folders[0] + u"install.log");
  }

  // The log's lines, as the uninstaller reads them (the ANSI code page).
  static std::vector<std::u16string> Lines(const std::string& log) {
    std::vector<std::u16string> out;
    for (std::size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos;) {
      at += 2;
      const std::size_t end = log.find("\r\n", at);
      out.push_back(win32::FromCodePage(log.substr(at, end == std::string::npos ? std::string::npos : end - at)));
    }
    return out;
  }

  // Removes what the log names as an uninstaller run as an administrator
  // does: each file by its name, then each folder by its name, innermost
  // first, where it is empty.
  static void RemoveNamed(const std::string& log) {
    std::vector<std::u16string> folders;
    const std::u16string file = u"File: wrote ", folder = u"CreateDirectory: \"", created = u"\" created";
    for (const std::u16string& line : Lines(log)) {
      if (line.rfind(file, 0) == 0 && line.back() == u'"') {
        const std::size_t name = line.find(u" to \"");
        if (name != std::u16string::npos) DeleteFileW(line.substr(name + 5, line.size() - name - 6).c_str());
      } else if (line.rfind(folder, 0) == 0 && line.size() > folder.size() + created.size() &&
                 line.compare(line.size() - created.size(), created.size(), created) == 0) {
        folders.push_back(line.substr(folder.size(), line.size() - folder.size() - created.size()));
      }
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) RemoveDirectoryW(it->c_str());
  }
};

// A package leaves a folder every account may write (data, 0777); before
// the roll-back the user's account puts a folder and files of its own
// there and in a folder of the job's there that every account may write
// too, renames an administrator's folder into it, and before the
// uninstaller acts it puts a link to an administrator's folder in the
// place of the job's folder there. The handed log names nothing below
// data, and an uninstaller removing every name it holds removes nothing
// of the user's nor of the administrator's; what the job made there is
// gone all the same, but for its folder that holds the user's file.
TEST_F(RollBackOfWhatTheJobMade, NamesNothingWhereAnotherAccountMayChangeIt) {
  if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  const fs::path shared = Root() / "C" / "Shared", admin = Root() / "C" / "Admin";
  fs::create_directories(shared / "theirs");
  fs::permissions(shared, fs::perms::all);
  fs::permissions(shared / "theirs", fs::perms::all);
  WriteFile(u"C:\\Shared\\theirs\\keep.txt", "an administrator's\n");
  fs::create_directories(admin);
  WriteFile(u"C:\\Admin\\f.txt", "an administrator's\n");
  const std::string data = Quote((host / "data").string());
  const std::string log = FailWith(
      "mkdir " + data + " && chmod 0777 " + data + " && mkdir " + data + "/sub && echo job > " + data +
      "/sub/f.txt && echo job > " + data + "/top.txt && mkdir " + data + "/common && chmod 0777 " + data +
      "/common && (" +
      AsUser("mkdir " + data + "/mine && echo mine > " + data + "/mine/u.txt && echo mine > " + data +
             "/u.txt && mv " + Quote(shared.string()) + "/theirs " + data + "/theirs && echo mine > " + data +
             "/common/u.txt") +
      ")");
  const std::vector<std::u16string> lines = Lines(log);
  for (const std::u16string& line : lines) {
    if (line.rfind(u"Left: ", 0) != 0) {
      EXPECT_EQ(line.find(u"\\data\\"), std::u16string::npos) << "named: " << win32::Utf16ToUtf8(line);
    }
  }
  // The job's folder there that holds a file of the user's is left, and
  // said so.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      u"Left: \"" + dir +
                          u"\\data\\common\", which lies where another account may change it: it is not empty, "
                          u"or no longer where the installation made it"),
            lines.end())
      << log;
  const RunResult swap =
      RunCommand(AsUser("cd " + Quote((host / "data").string()) + " && (mv sub sub.away 2>/dev/null; ln -s " +
                        Quote(admin.string()) + " sub)"));
  ASSERT_EQ(swap.exitCode, 0) << swap.output;
  RemoveNamed(log);
  EXPECT_EQ(machinetest::ReadHostFile(admin / "f.txt"), "an administrator's\n");
  EXPECT_EQ(machinetest::ReadHostFile(host / "data" / "theirs" / "keep.txt"), "an administrator's\n");
  EXPECT_EQ(machinetest::ReadHostFile(host / "data" / "mine" / "u.txt"), "mine\n");
  EXPECT_EQ(machinetest::ReadHostFile(host / "data" / "u.txt"), "mine\n");
  EXPECT_EQ(machinetest::ReadHostFile(host / "data" / "common" / "u.txt"), "mine\n");
  // The job's own, removed by the roll-back itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(host / "data" / "top.txt")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(host / "data" / "sub.away")));
}

// A file a package left that the user's account may write, to which that
// account made a second name in a folder of its own: the file is the
// job's all the same, and named.
TEST_F(RollBackOfWhatTheJobMade, NamesAFileOfTheJobsWithASecondName) {
  if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  const fs::path own = Root() / "users-own";
  fs::create_directories(own);
  ASSERT_EQ(::chown(own.c_str(), static_cast<uid_t>(UserAccount()), static_cast<gid_t>(UserAccount())), 0);
  const std::string file = Quote((host / "shared.cfg").string());
  const std::string log = FailWith("printf x > " + file + " && chmod 0666 " + file + " && (" +
                                   AsUser("ln " + file + " " + Quote((own / "keep").string())) + ")");
  ASSERT_EQ(fs::hard_link_count(own / "keep"), 2u) << "the user's account made no second name";
  const std::string line = "\r\nFile: wrote 1 to \"" + win32::Utf16ToUtf8(dir) + "\\shared.cfg\"";
  EXPECT_NE(log.find(line), std::string::npos) << log;
}

// A package's file whose name on the machine is not UTF-8 (Caf\xE9.dll),
// beside a file there before the job whose name reads as that one's made
// UTF-16 (Caf\uFFFD.dll, in UTF-8): neither is named, the log says what
// is left, and the file that was there stays.
TEST_F(RollBackOfWhatTheJobMade, NamesNoEntryByASpellingThatLeadsElsewhere) {
  ReplaceInProfile("AnsiCodePage=1252", "AnsiCodePage=65001");
  fs::create_directories(host);
  const fs::path before = host / "Caf\xEF\xBF\xBD.dll";
  ASSERT_TRUE(vxtest::WriteWholeFile(before, "there before\n"));
  const std::string log = FailWith("printf job > " + Quote(host.string()) + "/\"$(printf 'Caf\\351.dll')\"");
  ASSERT_TRUE(fs::exists(host / "Caf\xE9.dll")) << "the package made no such file";
  EXPECT_EQ(log.find("Caf"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nLeft: an entry the installation made in \"" + win32::Utf16ToUtf8(dir) +
                     "\", which no name in the log leads back to"),
            std::string::npos)
      << log;
  RemoveNamed(log);
  EXPECT_EQ(machinetest::ReadHostFile(before), "there before\n");
}

// Another product's Quillby.dll in the company's folder below Common
// Files, which the job wrote over before its registration failed: after
// the roll-back it holds its own bytes again.
TEST_F(RollBackOfWhatTheJobMade, PutsBackTheBytesOfALibraryItWroteOver) {
  const std::u16string shared = u"C:\\Program Files (x86)\\Common Files\\Halbrook";
  fs::create_directories(Host(shared));
  WriteFile(shared + u"\\Quillby.dll", "another product's\n");
  win32::medium::SetBehaviour(u"vnx.exe", "exit 5");
  const RunResult r = Run({});
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | vnx.exe,Failed to Register,Please reinstall! | "))
      << r.output;
  ASSERT_EQ(HandOvers(1, u"/quiet /norestart").size(), 1u) << r.output;
  EXPECT_EQ(ReadFile(shared + u"\\Quillby.dll"), "another product's\n");
}

// The same, with the disk full as the roll-back writes those bytes back:
// the library stays whole, the job's copy, never cut short.
TEST_F(RollBackOfWhatTheJobMade, LeavesALibraryWholeWhenItsBytesCannotBePutBack) {
  const std::u16string shared = u"C:\\Program Files (x86)\\Common Files\\Halbrook";
  fs::create_directories(Host(shared));
  WriteFile(shared + u"\\Quillby.dll", "another product's\n");
  win32::medium::SetBehaviour(u"vnx.exe", "exit 5");
  // The first write of the library's bytes is the job's copy; the second,
  // the roll-back's, finds the disk full.
  const RunResult r = RunSetupAfter(*this, "", {},
                                    CallSeam({{"CALL", "write"},
                                              {"PATH", "Halbrook/Quillby.dll"},
                                              {"WHEN", "before"},
                                              {"SKIP", "1"},
                                              {"FAIL", "28"},
                                              {"ONCE", (Root() / "seam-once").string()}}));
  EXPECT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | vnx.exe,Failed to Register,Please reinstall! | "))
      << r.output;
  ASSERT_EQ(HandOvers(1, u"/quiet /norestart").size(), 1u) << r.output;
  // The job's copy, as the failed write leaves it in place.
  EXPECT_FALSE(ReadFile(shared + u"\\Quillby.dll").empty()) << "cut short";
  for (const auto& entry : fs::directory_iterator(Host(shared)))
    EXPECT_EQ(entry.path().filename().string().find(".tmp~"), std::string::npos) << "left: " << entry.path();
}

}  // namespace
