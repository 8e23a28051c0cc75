// What a run that ends before it installed anything leaves, and what the
// roll-back of a failed installation keeps: only what the run itself made
// goes. Each case is a real Setup.exe run.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "record_looks.h"
#include "shell_run.h"
#include "win32core/codepage.h"
#include "support/memory_folder.h"
#include "support/written_file.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kSetupKey = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
// Folders an earlier record names, not there, below a level no other
// account may change (one the user's account could make would fail the
// records' look at the run's end, and the record would go).
const std::u16string kBefore = u"C:\\Program Files (x86)\\Before";
const std::u16string kElsewhere = u"C:\\Program Files (x86)\\Elsewhere";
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
  // The machine's hive cannot be written from the failing program's start
  // on (its lock file made a folder): the key stays as the run wrote it.
  bool hiveLocked = false;
};
using SilentEarlyStop = SampleMachineCases<EarlyStopCase>;

TEST_P(SilentEarlyStop, PutsTheSetupKeyBackAndTakesAwayTheLevelsItMade) {
  const EarlyStopCase& c = GetParam();
  if (c.keyThere) SetString(HKEY_LOCAL_MACHINE, kSetupKey, u"path", kBefore);
  const fs::path apps = Root() / "C" / "Apps";
  if (c.appsThere) fs::create_directories(apps);
  std::string program = std::string(SAMPLE_MEDIUM) + "/Setup.exe";
  if (c.msi) {
    program = OwnMedium();
    vxtest::WriteWholeFile(OwnMediumFolder() / "Msi" / c.program, c.msi);
  } else {
    win32::medium::SetBehaviour(win32::Utf8ToUtf16(c.program), c.behaviour);
  }
  const std::vector<std::string> args = {"quiet=1", "TARGETDIR=C:\\Apps\\Vornex"};
  const fs::path lock = Root() / "registry" / "HKLM.lock";
  const RunResult r =
      c.hiveLocked ? record_looks::RunActingAt(*this, c.program,
                                               "rm " + Quote(lock.string()) + " && mkdir " + Quote(lock.string()), "",
                                               args)
                   : RunProgram(program, args, "");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // Nobody reads a box of a silent run: a key that cannot be put back is
  // said on its line, and the run's end looks at it, which names a folder
  // that is gone, below one the user's account may write in.
  std::string said = std::string("setupwiz: silent installation stopped: ") + c.stopped + "\n";
  if (c.hiveLocked)
    said += "setupwiz: " + record_looks::Refused("C:\\Apps\\Vornex", "C:\\", ": the user's account may write in it") +
            "; left, still naming it: the setup key's path, which could not be removed" + record_looks::kAdvice + "\n";
  EXPECT_EQ(r.output, said);
  if (c.hiveLocked) {
    fs::remove(lock);
    vxtest::WriteWholeFile(lock, "");
  }
  // The run wrote the key before its first program: as it was, now.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"),
            c.hiveLocked ? u"C:\\Apps\\Vornex" : c.keyThere ? kBefore : u"<no key>");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"RegLang"),
            c.hiveLocked ? u"en-us" : c.keyThere ? u"<no value>" : u"<no key>");
  if (!c.keyThere && !c.hiveLocked) {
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
    {"the first prerequisite, the key not put back", "vc_redist.x86.exe", "exit 1603",
     "vc_redist.x86.exe; Error\xEF\xBC\x9AUnable to Create the registry information!", false, false, nullptr, true},
};
INSTANTIATE_TEST_SUITE_P(RollBack, SilentEarlyStop, ::testing::ValuesIn(kEarlyStops), CaseName());

class RollBackKeeps : public SampleMachine {};

// An Add/Remove entry of the product that was there before the job (one
// that does not make the product count as installed: it names no
// platform) is not the failed installation's to take away: its roll-back,
// which hands over what the job made, leaves the entry as it was.
TEST_F(RollBackKeeps, AnAddRemoveEntryThatWasThereBeforeTheJob) {
  SetString(HKEY_LOCAL_MACHINE, kUninstallKey, u"DisplayName", u"Vornex 2025");
  SetString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation", kElsewhere);
  win32::medium::SetBehaviour(u"vnx_global.exe", "exit 1603");
  const RunResult r = Run({});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | vnx_global.exe Failed to install,Please reinstall! | "))
      << r.output;
  ASSERT_EQ(HandOvers(1, u"/quiet /norestart").size(), 1u) << "no roll-back was started: " << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"DisplayName"), u"Vornex 2025");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), kElsewhere);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"<no key>") << "the setup key goes as it does";
}

// A failed wizard installation whose failing package (vnx_global.exe) has
// the seam run `command` just before it starts; what the roll-back hands over is then read as an uninstaller
// run as an administrator takes it.
class RollBackOfWhatTheJobMade : public SampleMachine {
 protected:
  std::u16string dir = kDefaultDir;
  // The wizard's answers and steps, as words of the run's environment
  // (SETUPWIZ_ANSWERS, SETUPWIZ_SCRIPT), for an installation into `dir`;
  // empty: the default installation.
  std::string wizard;
  fs::path host;  // the installation folder on the host, once the machine is laid out

  void SetUp() override {
    SampleMachine::SetUp();
    host = Host(dir);
  }

  // The handed log, once the run has failed and handed it over; `note`,
  // where given, is the failure box's line below the failure.
  std::string FailWith(const std::string& command, const std::string& note = "") {
    return FailWithThen(command, {}, nullptr, note);
  }
  // The failure box's line where the package left the entry `below` of
  // the installation folder so that another account may change it
  // (`how`): the setup key the pages wrote names the folder, and the look
  // before the box removes its path.
  std::string KeyRemoved(const std::string& below, const std::string& how) const {
    const std::string folder = win32::Utf16ToUtf8(dir);
    return record_looks::Refused(folder, folder + "\\" + below, how) +
           "; removed, as they named it: the setup key's path" + record_looks::kAdvice;
  }

  // The same, with a second seam (`then`: its CALL, PATH, WHEN and RUN)
  // at one call of the roll-back's after the package's start: both are
  // one seam, which tells them apart by the call's path. The looks of the
  // run right after each program walk the installation folder too, each
  // entry's open without following (O_PATH) right before a folder's open
  // to read it: such an open, and the one of the same path that follows
  // it, are the look's, passed over. `output`, where given, gets the
  // run's; `note`, where given, is the failure box's line below the
  // failure.
  std::string FailWithThen(const std::string& command, std::vector<SeamSetting> then, std::string* output = nullptr,
                           const std::string& note = "") {
    win32::medium::SetBehaviour(u"vnx_global.exe", "exit 1603");
    std::vector<SeamSetting> seam{{"CALL", "spawn"},
                                  {"PATH", "files/vnx_global.exe"},
                                  {"WHEN", "before"},
                                  {"RUN", command},
                                  {"ONCE", (Root() / "seam-once").string()}};
    if (!then.empty()) {
      const auto value = [&then](const char* name) {
        for (const SeamSetting& s : then)
          if (s.name == name) return s.value;
        return std::string();
      };
      const std::string fired = Quote((Root() / "seam-fired").string()),
                        looking = Quote((Root() / "seam-looking").string());
      seam = {{"CALL", "open,spawn," + value("CALL")},
              {"PATH", "files/vnx_global.exe|" + value("PATH")},
              {"WHEN", value("WHEN")},
              // The package's file is opened before it starts (a start
              // from its open file has no "after"): its command is run
              // once, at the first call it succeeds at.
              {"RUN", "f=$VORNEX_TEST_SEAM_FLAGS_AT; case \"$VORNEX_TEST_SEAM_AT\" in *files/vnx_global.exe) [ -e " +
                          fired + " ] || { (" + command + ") && touch " + fired +
                          "; };; *) if [ \"$f\" -ge 0 ] && [ $((f & " + std::to_string(O_PATH) +
                          ")) != 0 ]; then echo \"$VORNEX_TEST_SEAM_AT\" > " + looking + "; elif [ \"$f\" -ge 0 ] && [ "
                          "\"$(cat " + looking + " 2>/dev/null)\" = \"$VORNEX_TEST_SEAM_AT\" ]; then rm -f " + looking +
                          "; else touch " + fired + "-then; " + value("RUN") + "; fi;; esac"}};
    }
    const RunResult r = RunSetupAfter(*this, "", {}, wizard + CallSeam(seam));
    if (output) *output = r.output;
    EXPECT_TRUE(fs::exists(Root() / (then.empty() ? "seam-once" : "seam-fired"))) << "the seam did not fire: "
                                                                                    << r.output;
    if (!then.empty()) {
      EXPECT_TRUE(fs::exists(Root() / "seam-fired-then")) << "the second seam did not fire";
    }
    EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | vnx_global.exe Failed to install,Please reinstall!" +
                                  (note.empty() ? note : "\\x0A" + note) + " | "))
        << r.output;
    const std::vector<std::u16string> folders = HandOvers(1, u"/quiet /norestart");
    EXPECT_EQ(folders.size(), 1u) << r.output;
    return folders.empty() ? std::string() : ReadFile(folders[0] + u"install.log");
  }

  // A library whose bytes the roll-back could not put back is said in its
  // box (`output`) and in the handed log (`log`).
  static void ExpectNotPutBackSaid(const std::string& output, const std::string& log) {
    const std::string library = "C:\\Program Files (x86)\\Common Files\\Halbrook\\Quillby.dll";
    EXPECT_TRUE(Has(output, "The installation was rolled back, but " + library +
                                " holds this installation's copy: the library that was there before it could not be "
                                "put back"))
        << output;
    EXPECT_NE(log.find("\r\nLeft: \"" + library + "\", which holds this installation's copy: the library that was there "
                       "before it could not be put back"),
              std::string::npos)
        << log;
  }

  // Whether the setup key the wizard wrote is still there.
  static bool SetupKeyStays() { return RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path") != u"<no key>"; }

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

// A fresh wizard installation into C:\Apps\M, an administrator's folder
// closed to every other account that holds `count` files of the
// administrator's before the run, fails at a package (vnx_global.exe),
// which writes a folder of its own there (data) and a file in it.
// Whatever that count, past the bound of entries the roll-back reads of
// folders another account may write, the handed log names every folder
// and file the installation wrote there, and none of those files; where
// the package left its folder open to every account (0777), the
// roll-back removes the file there itself, and neither is named: a line
// says the folder stays (and the failure box, that the look before it
// removed the setup key's path). The machine lies in memory: the files' order as
// the host lists them is nothing to the case.
struct FolderBeforeCase {
  const char* name;
  int count;          // the administrator's files in the folder before the run
  bool open = false;  // the package leaves data open to every account
};
class RollBackInAClosedFolder : public RollBackOfWhatTheJobMade,
                                public ::testing::WithParamInterface<FolderBeforeCase> {
 protected:
  void SetUp() override {
    dir = u"C:\\Apps\\M";
    wizard = "SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" + Quote(vxtest::kFreshInApps) + " ";
    RollBackOfWhatTheJobMade::SetUp();
  }
  void RootMade() override { memory_.Take(Root()); }
  void RootDone() override { memory_.GiveBack(); }
  vxtest::FolderInMemory memory_;
};

TEST_P(RollBackInAClosedFolder, NamesEveryEntryTheInstallationWrote) {
  const FolderBeforeCase& c = GetParam();
  if (c.open && UserAccount() < 0)
    GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  fs::create_directories(host);
  ASSERT_EQ(RunCommand("cd " + Quote(host.string()) + " && seq -f 'was%05g' " + std::to_string(c.count) +
                       " | xargs touch && chmod 0755 " + Quote(host.string()) + " " + Quote(host.parent_path().string()))
                .exitCode,
            0);
  const std::string data = Quote((host / "data").string());
  const std::string log =
      FailWith("mkdir " + data + " && echo job > " + data + "/f.txt" + (c.open ? " && chmod 0777 " + data : ""),
               c.open ? KeyRemoved("data", ": the user's account may write in it") : "");
  const std::vector<std::u16string> lines = Lines(log);
  std::vector<std::u16string> left;
  bool dataNamed = false;
  for (const std::u16string& line : lines) {
    if (line.rfind(u"Left: ", 0) == 0) left.push_back(line);
    else dataNamed = dataNamed || line.find(dir + u"\\data") != std::u16string::npos;
  }
  // Where another account may change it, named nowhere: the file is
  // removed by the roll-back itself, and the folder, which the look before
  // the uninstaller withholds, said to stay.
  EXPECT_EQ(fs::exists(host / "data" / "f.txt"), !c.open) << log;
  EXPECT_EQ(dataNamed, !c.open) << log;
  const std::u16string withheld = u"Left: what the installation made in \"" + dir + u"\\data\": " + dir +
                                  u"\\data: the user's account may write in it, so the uninstaller is handed no name "
                                  u"there";
  EXPECT_EQ(left, c.open ? std::vector<std::u16string>{withheld} : std::vector<std::u16string>{}) << log;
  // Each entry but the files there before, the folder withheld, and the
  // log itself, which is handed over as the log.
  std::string unnamed;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(host)) {
    const std::string below = e.path().lexically_relative(host).string();
    if (below.rfind("was", 0) == 0 || below == "install.log" || (c.open && below == "data")) continue;
    std::u16string path = dir + u"\\" + win32::Utf8ToUtf16(below);
    std::replace(path.begin(), path.end(), u'/', u'\\');
    const std::u16string line = e.is_directory()
                                    ? u"CreateDirectory: \"" + path + u"\" created"
                                    : u"File: wrote " + win32::Utf8ToUtf16(std::to_string(e.file_size())) + u" to \"" +
                                          path + u"\"";
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) unnamed += " " + win32::Utf16ToUtf8(path);
  }
  EXPECT_EQ(unnamed, "") << "not named in " << log;
  EXPECT_EQ(log.find(win32::Utf16ToUtf8(dir) + "\\was"), std::string::npos) << "a file there before is named";
}

const FolderBeforeCase kFoldersBefore[] = {
    {"100 files", 100},
    {"70,000 files", 70000},
    {"70,000 files, the packages folder left open", 70000, true},
};
INSTANTIATE_TEST_SUITE_P(RollBack, RollBackInAClosedFolder, ::testing::ValuesIn(kFoldersBefore), CaseName());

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
          ")",
      KeyRemoved("data", ": the user's account may write in it"));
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

// A job that fails at a package, before it copied the installer's own
// files, where a package left a folder every account may write (data,
// 0777, in a folder of the job's there that every account may write too)
// that holds a file of the user's: what stays is said in the handed log,
// and a record that stays leads to an uninstall that runs.
TEST_F(RollBackOfWhatTheJobMade, KeepsNoRecordAnUninstallCannotRunFrom) {
  if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  const std::string d = Quote((host / "data").string());
  const std::string log = FailWith("mkdir " + d + " && chmod 0777 " + d + " && mkdir " + d + "/sub && chmod 0777 " +
                                       d + "/sub && (" + AsUser("echo mine > " + d + "/sub/u.txt") + ")",
                                   KeyRemoved("data", ": the user's account may write in it"));
  EXPECT_NE(log.find("\r\nLeft: \"" + win32::Utf16ToUtf8(dir) + "\\data\\sub\", which lies where another account"),
            std::string::npos)
      << log;
  EXPECT_EQ(machinetest::ReadHostFile(host / "data" / "sub" / "u.txt"), "mine\n");
  ASSERT_FALSE(fs::exists(host / "Pellmor")) << "the job copied its own files";
  if (SetupKeyStays() || RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"DisplayName") != u"<no key>") {
    const RunResult u = Run({"quiet=1", "Uninstall=1"});
    EXPECT_EQ(u.exitCode, 0) << "a record stays that leads to an uninstall that cannot run: " << u.output;
  }
}

// A roll-back that cannot be started (the system's temporary folder is a
// file) after a job that failed before it copied the installer's own
// files: no record stays that leads to an uninstall that cannot run.
TEST_F(RollBackOfWhatTheJobMade, KeepsNoRecordAnUninstallCannotRunFromWhereItCannotStart) {
  const fs::path temp = Host(u"C:\\Windows\\Temp");
  const std::string t = Quote(temp.string());
  win32::medium::SetBehaviour(u"vnx_global.exe", "exit 1603");
  const RunResult r = RunSetupAfter(*this, "", {},
                                    CallSeam({{"CALL", "spawn"},
                                              {"PATH", "files/vnx_global.exe"},
                                              {"WHEN", "before"},
                                              {"RUN", "rm -rf " + t + " && echo x > " + t},
                                              {"ONCE", (Root() / "seam-once").string()}}));
  EXPECT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  EXPECT_TRUE(Has(r.output, "The installation could not be rolled back: ")) << r.output;
  ASSERT_FALSE(fs::exists(host / "Pellmor")) << "the job copied its own files";
  fs::remove(temp);
  fs::create_directories(temp);
  if (SetupKeyStays() || RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"DisplayName") != u"<no key>") {
    const RunResult u = Run({"quiet=1", "Uninstall=1"});
    EXPECT_EQ(u.exitCode, 0) << "a record stays that leads to an uninstall that cannot run: " << u.output;
  }
}

// A program of the job leaves the installation folder itself, which the
// run made, open to every account (0777), and the user's account puts a
// file of its own there, before the job fails: at the host program's
// registration, or before its first package, at the first prerequisite,
// which fails or stops the run as it starts. The roll-back names nothing
// there to an uninstaller, and takes the folder out of every account's
// view with everything in it, the job's own install.log and the user's
// file too, and removes it, said in its box (a stopped run in the line of
// the box it no longer shows). The next installation into the default
// folder is not refused by a folder left there.
struct OpenLevelCase {
  const char* name;
  const char16_t* program;  // of the medium, whose start leaves the folder open
  const char* behaviour;
  std::size_t handedOver;   // the roll-back's hand-overs: none where nothing was installed
  bool stopped = false;     // the program's start stops the run
};
class FolderItMadeLeftOpen : public RollBackOfWhatTheJobMade, public ::testing::WithParamInterface<OpenLevelCase> {};

TEST_P(FolderItMadeLeftOpen, IsTakenOutOfView) {
  const OpenLevelCase& c = GetParam();
  if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  win32::medium::SetBehaviour(c.program, c.behaviour);
  const std::string d = Quote(host.string());
  const RunResult r =
      RunSetupAfter(*this, "", {},
                    CallSeam({{"CALL", "spawn"},
                              {"PATH", "/" + win32::Utf16ToUtf8(c.program)},
                              {"WHEN", "before"},
                              {"RUN", "chmod 0777 " + d + " && (" + AsUser("echo mine > " + d + "/u.txt") + ")"},
                              {"ONCE", (Root() / "seam-once").string()}}));
  EXPECT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  const std::vector<std::u16string> folders = HandOvers(c.handedOver, u"/quiet /norestart");
  ASSERT_EQ(folders.size(), c.handedOver) << r.output;
  if (c.handedOver) {
    const std::string log = ReadFile(folders[0] + u"install.log");
    EXPECT_EQ(log.find(win32::Utf16ToUtf8(dir) + "\\"), std::string::npos)
        << "a name in the open folder is handed over: " << log;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(host))) << r.output;
  const std::vector<fs::path> holding = record_looks::HoldingFolders(*this);
  const std::string taken = "The installation was rolled back, but " + win32::Utf16ToUtf8(dir) +
                            ", which a package left open to other accounts, was taken out of every account's view";
  // The stop the run ends by came before the roll-back: no reason to
  // remove less; the box it no longer shows is said in its line.
  EXPECT_TRUE(holding.empty()) << r.output;
  EXPECT_TRUE(Has(r.output, std::string(c.stopped ? "setupwiz: no box shown, the run being stopped: " : "") + taken +
                                " and removed whole, with every entry in it"))
      << r.output;
  EXPECT_FALSE(SetupKeyStays());
  win32::medium::SetBehaviour(c.program, "");
  const RunResult next = Run({}, "ok", "page 102; click 1037; click 1018; page 110; click 1001; page 110; click 1001");
  EXPECT_EQ(next.exitCode, 0) << next.output;
  EXPECT_EQ(Shortcuts().size(), 10u) << next.output;
}

const OpenLevelCase kOpenLevels[] = {
    {"at the host programs registration", u"vnx.exe", "exit 5", 1},
    {"at the first prerequisite, which fails", u"vc_redist.x86.exe", "exit 1603", 0},
    {"at the first prerequisite, which stops the run", u"vc_redist.x86.exe", "signal 15", 0, true},
};
INSTANTIATE_TEST_SUITE_P(RollBackOfWhatTheJobMade, FolderItMadeLeftOpen, ::testing::ValuesIn(kOpenLevels), CaseName());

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
                                       AsUser("ln " + file + " " + Quote((own / "keep").string())) + ")",
                                   KeyRemoved("shared.cfg", ": the user's account may write it"));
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
  const std::string log = FailWith("printf job > " + Quote(host.string()) + "/\"$(printf 'Caf\\351.dll')\"",
                                   KeyRemoved("Caf\\xE9.dll", " has no Windows name (its name on the machine is not UTF-8)"));
  ASSERT_TRUE(fs::exists(host / "Caf\xE9.dll")) << "the package made no such file";
  EXPECT_EQ(log.find("Caf"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nLeft: an entry the installation made in \"" + win32::Utf16ToUtf8(dir) +
                     "\", which no name in the log leads back to"),
            std::string::npos)
      << log;
  RemoveNamed(log);
  EXPECT_EQ(machinetest::ReadHostFile(before), "there before\n");
}

// A package leaves a folder every account may write (data, 0777) holding
// a folder and files of the job's; as the roll-back reads the folder, the
// user's account renames the job's folder there away and makes and
// removes entries of its own. The roll-back reads on: the levels the job
// made are handed over, nothing below data is named, and what the job made
// there is either gone or said in a line of the handed log; the records go.
TEST_F(RollBackOfWhatTheJobMade, ReadsOnThroughTheUsersChurnInAFolderEveryAccountMayWrite) {
  if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  const fs::path data = host / "data";
  const std::string d = Quote(data.string());
  const std::string log = FailWithThen(
      "mkdir " + d + " && chmod 0777 " + d + " && mkdir " + d + "/sub && echo job > " + d + "/sub/f.txt && echo job > " +
          d + "/top.txt",
      {{"CALL", "open"},
       {"PATH", "data/sub"},
       {"WHEN", "before"},
       {"RUN", AsUser("cd " + d + " && (mv sub sub.away 2>/dev/null; echo mine > u.txt; mkdir -p m; rm -f u.txt)")}},
      nullptr, KeyRemoved("data", ": the user's account may write in it"));
  const std::vector<std::u16string> lines = Lines(log);
  const std::u16string company = dir.substr(0, dir.rfind(u'\\'));
  for (const std::u16string& level : {company, dir})
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"CreateDirectory: \"" + level + u"\" created"), lines.end())
        << "a level the job made is not handed over: " << log;
  for (const std::u16string& line : lines)
    if (line.rfind(u"Left: ", 0) != 0) {
      EXPECT_EQ(line.find(u"\\data\\"), std::u16string::npos) << "named: " << win32::Utf16ToUtf8(line);
    }
  const bool jobsStay = fs::exists(data / "top.txt") || fs::exists(data / "sub" / "f.txt") ||
                        fs::exists(data / "sub.away" / "f.txt");
  if (jobsStay) {
    EXPECT_NE(log.find("\r\nLeft: \"" + win32::Utf16ToUtf8(dir) + "\\data\\sub\", which lies where another account"),
              std::string::npos)
        << "what the job made stays, said nowhere: " << log;
  }
  EXPECT_FALSE(SetupKeyStays());
}

// A package leaves folders of its own in data (0777), each open to every
// account too; as the roll-back enters the first of them, the user's
// account moves the others into a folder of its own, where the roll-back
// never looks: what the job made there stays, and a line says so.
TEST_F(RollBackOfWhatTheJobMade, SaysWhatItPassedOverAsTheUserMovedIt) {
  if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  const fs::path data = host / "data";
  const std::string d = Quote(data.string());
  std::string make = "mkdir " + d + " && chmod 0777 " + d;
  for (const char* sub : {"sub1", "sub2", "sub3", "sub4"})
    make += " && mkdir " + d + "/" + sub + " && chmod 0777 " + d + "/" + sub + " && echo job > " + d + "/" + sub +
            "/f.txt";
  const std::string mark = Quote((Root() / "moved").string());
  const std::string log = FailWithThen(
      make + " && (" + AsUser("mkdir " + d + "/mine") + ")",
      {{"CALL", "open"},
       {"PATH", "data/sub"},
       {"WHEN", "before"},
       {"RUN", "[ -e " + mark + " ] || { touch " + mark + "; " +
                   AsUser("cd " + d + " && for e in sub*; do case \"$VORNEX_TEST_SEAM_AT\" in */\"$e\") ;; *) mv "
                          "\"$e\" mine/ ;; esac; done") +
                   "; }"}},
      nullptr, KeyRemoved("data", ": the user's account may write in it"));
  std::size_t moved = 0;
  for (const char* sub : {"sub1", "sub2", "sub3", "sub4"}) moved += fs::exists(data / "mine" / sub / "f.txt");
  ASSERT_EQ(moved, 3u) << "the user's account did not move the others away";
  EXPECT_NE(log.find("\r\nLeft: what the installation made in \"" + win32::Utf16ToUtf8(dir) +
                     "\": another account moved or removed entries as the roll-back read it"),
            std::string::npos)
      << "what the job made stays, said nowhere: " << log;
  EXPECT_FALSE(SetupKeyStays());
}

// An administrator's process moves a folder of the job's in the
// installation folder, closed to other accounts, away as the roll-back
// enters it: nothing but another account may change entries there, so
// the folder is not read whole, and the roll-back hands over the levels
// it made and says so, never passing the folder over as churn.
TEST_F(RollBackOfWhatTheJobMade, TakesAFolderChangedWhereNoOtherAccountMayAsNotReadWhole) {
  const std::string d = Quote(host.string());
  const std::string log = FailWithThen(
      "mkdir " + d + "/sub && echo job > " + d + "/sub/f.txt",
      {{"CALL", "open"},
       {"PATH", "Vornex2025/sub"},
       {"WHEN", "before"},
       {"RUN", "mv " + d + "/sub " + d + "/sub.away"}},
      nullptr,
      "the installation folder could not be read whole: the roll-back removes only what the installation itself "
      "wrote in its log, and the folders it made for it where they are empty.");
  EXPECT_NE(log.find("\r\nLeft: what the installation made in \"" + win32::Utf16ToUtf8(dir) +
                     "\": the installation folder could not be read whole"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("\\sub"), std::string::npos) << log;
}

// A package's folder in data (0777) that the roll-back empties: right
// after it removed the file in it, the user's account moves it away and
// puts a folder of its own at its name. The user's folder stays; the
// job's, moved away, is left and said so, and the records go.
TEST_F(RollBackOfWhatTheJobMade, RemovesNoFolderPutInThePlaceOfOneItEmptied) {
  if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  const fs::path data = host / "data";
  const std::string d = Quote(data.string());
  const std::string log = FailWithThen(
      "mkdir " + d + " && chmod 0777 " + d + " && mkdir " + d + "/sub && echo job > " + d + "/sub/f.txt",
      {{"CALL", "unlink"},
       {"PATH", "data/sub/f.txt"},
       {"WHEN", "after"},
       {"RUN", AsUser("cd " + d + " && mv sub sub.away && mkdir sub")}},
      nullptr, KeyRemoved("data", ": the user's account may write in it"));
  struct stat st {};
  ASSERT_EQ(::lstat((data / "sub").c_str(), &st), 0) << "the user's folder was removed";
  EXPECT_EQ(static_cast<long>(st.st_uid), UserAccount());
  EXPECT_TRUE(fs::exists(data / "sub.away"));
  EXPECT_NE(log.find("\r\nLeft: \"" + win32::Utf16ToUtf8(dir) + "\\data\\sub\", which lies where another account"),
            std::string::npos)
      << log;
  EXPECT_FALSE(SetupKeyStays());
}

// What the roll-back never names: a file that was there before the job and
// that a package wrote anew (a new file at its name), and a package's file
// whose name the log's ANSI code page cannot spell (Cyrillic Zhe in code
// page 1252): neither is named, and the one there before stays.
struct UnnamedCase {
  const char* name;
  const char* before;   // a file of the folder there before the run, or empty
  const char* command;  // what the package does, in the folder
  const char* unnamed;  // a text no line of the log holds
  bool left;            // a "Left: ..." line says what stays
};
class RollBackNamesNot : public RollBackOfWhatTheJobMade, public ::testing::WithParamInterface<UnnamedCase> {};

TEST_P(RollBackNamesNot, WhatItCannotLeadBackToOrWasThereBefore) {
  const UnnamedCase& c = GetParam();
  if (c.before[0]) {
    fs::create_directories(host);
    vxtest::WriteWholeFile(host / c.before, "there before\n");
  }
  const std::string log = FailWith("cd " + Quote(host.string()) + " && " + c.command);
  EXPECT_EQ(log.find(c.unnamed), std::string::npos) << log;
  EXPECT_EQ(log.find("\r\nLeft: an entry the installation made in \"" + win32::Utf16ToUtf8(dir) +
                     "\", which no name in the log leads back to") != std::string::npos,
            c.left)
      << log;
  RemoveNamed(log);
  if (c.before[0]) {
    EXPECT_TRUE(fs::exists(host / c.before)) << "a file there before the job was named";
  }
}

const UnnamedCase kUnnamed[] = {
    {"a file there before and written anew", "keep.cfg", "rm -f keep.cfg && echo anew > keep.cfg", "keep.cfg", false},
    {"a name the code page cannot spell", "", "echo job > \"$(printf '\\320\\226.dll')\"", "wrote 4 to", true},
};
INSTANTIATE_TEST_SUITE_P(RollBack, RollBackNamesNot, ::testing::ValuesIn(kUnnamed), CaseName());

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
  const std::vector<std::u16string> folders = HandOvers(1, u"/quiet /norestart");
  ASSERT_EQ(folders.size(), 1u) << r.output;
  // The job's copy, as the failed write leaves it in place.
  EXPECT_FALSE(ReadFile(shared + u"\\Quillby.dll").empty()) << "cut short";
  for (const auto& entry : fs::directory_iterator(Host(shared)))
    EXPECT_EQ(entry.path().filename().string().find(".tmp~"), std::string::npos) << "left: " << entry.path();
  ExpectNotPutBackSaid(r.output, ReadFile(folders[0] + u"install.log"));
}

// The put-back writes the library's bytes beside it and, right before it
// renames them over it, looks again: where another product's run has
// rewritten the job's copy in place (the same file, new bytes) or put a
// file of its own at the name by then, it renames nothing over it, and
// says so.
struct ChangedCopyCase {
  const char* name;
  const char* command;  // run in the company's folder as the put-back flushes its bytes
  const char* there;    // what the library holds after the roll-back
};
class PutBack : public RollBackOfWhatTheJobMade, public ::testing::WithParamInterface<ChangedCopyCase> {};

TEST_P(PutBack, RenamesNothingOverACopyThatChangedSinceItsLook) {
  const ChangedCopyCase& c = GetParam();
  const std::u16string shared = u"C:\\Program Files (x86)\\Common Files\\Halbrook";
  fs::create_directories(Host(shared));
  WriteFile(shared + u"\\Quillby.dll", "another product's\n");
  win32::medium::SetBehaviour(u"vnx.exe", "exit 5");
  // The first flush of the library's bytes is the job's copy's; the
  // second, the put-back's.
  const RunResult r = RunSetupAfter(*this, "", {},
                                    CallSeam({{"CALL", "fsync"},
                                              {"PATH", "Halbrook/Quillby.dll"},
                                              {"WHEN", "before"},
                                              {"SKIP", "1"},
                                              {"RUN", "cd " + Quote(Host(shared).string()) + " && " + c.command},
                                              {"ONCE", (Root() / "seam-once").string()}}));
  EXPECT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  const std::vector<std::u16string> folders = HandOvers(1, u"/quiet /norestart");
  ASSERT_EQ(folders.size(), 1u) << r.output;
  EXPECT_EQ(ReadFile(shared + u"\\Quillby.dll"), c.there);
  ExpectNotPutBackSaid(r.output, ReadFile(folders[0] + u"install.log"));
}

const ChangedCopyCase kChangedCopies[] = {
    {"rewritten in place", "printf 'a later run' > Quillby.dll", "a later run"},
    {"replaced by another file", "printf 'a later file' > new.dll && mv new.dll Quillby.dll", "a later file"},
};
INSTANTIATE_TEST_SUITE_P(RollBack, PutBack, ::testing::ValuesIn(kChangedCopies), CaseName());

// A copy over another product's Quillby.dll, which has a second name, that
// fails before it wrote (a full disk at its first write): the library is
// left as it was, the same file with both its names and its bytes, never
// taken for the job's copy nor written anew by the roll-back.
TEST_F(RollBackOfWhatTheJobMade, LeavesALibraryAFailedCopyLeftAsItWas) {
  const std::u16string shared = u"C:\\Program Files (x86)\\Common Files\\Halbrook";
  fs::create_directories(Host(shared));
  WriteFile(shared + u"\\Quillby.dll", "another product's\n");
  const fs::path library = Host(shared) / "Quillby.dll", second = Root() / "C" / "second-name.dll";
  fs::create_hard_link(library, second);
  struct stat before {};
  ASSERT_EQ(::lstat(library.c_str(), &before), 0);
  const RunResult r = RunSetupAfter(*this, "", {},
                                    CallSeam({{"CALL", "write"},
                                              {"PATH", "Halbrook/Quillby.dll"},
                                              {"WHEN", "before"},
                                              {"FAIL", "28"},
                                              {"ONCE", (Root() / "seam-once").string()}}));
  EXPECT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  EXPECT_TRUE(Has(r.output, "Quillby.dll (error 112) Failed to install,Please reinstall!")) << r.output;
  const std::vector<std::u16string> folders = HandOvers(1, u"/quiet /norestart");
  ASSERT_EQ(folders.size(), 1u) << r.output;
  struct stat after {};
  ASSERT_EQ(::lstat(library.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the library was written anew";
  EXPECT_EQ(after.st_nlink, 2u) << "its second name was cut off";
  EXPECT_EQ(ReadFile(shared + u"\\Quillby.dll"), "another product's\n");
  EXPECT_EQ(ReadFile(folders[0] + u"install.log").find("Common Files\\Halbrook\\Quillby"), std::string::npos);
  EXPECT_FALSE(Has(r.output, "could not be rolled back")) << r.output;
  EXPECT_FALSE(Has(r.output, "rolled back, but")) << r.output;
}

}  // namespace
