// What the installer starts or copies from the installation folder once it
// holds it comes through the folder's descriptor, after a look at the
// folder: a package that left the folder open to the user's account, or an
// administrator's change at the folder's name while the run goes on, never
// has the user's own files started, copied or registered. Each case is a
// real Setup.exe run; the user's second process runs as the user's own
// account at the exact call (the call seam).
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "record_looks.h"
#include "shell_run.h"
#include "support/users_program.h"
#include "win32core/codepage.h"

namespace fs = std::filesystem;

namespace {

const char kInstall[] = "page 102; type 1023 C:\\Apps\\M; click 1037; click 1018; page 110; click 1001; page 110; click 1001";
const char kRepair[] = "page 116; click 3002; click 1; page 110; click 1001";
const char kUninstall[] = "page 116; click 3003; click 1";
const std::vector<std::string> kSilentInstall = {"quiet=1", "NUM=1", "TARGETDIR=C:\\Apps\\M"};

// A silent run stopped with exit code 1 and `why`, or the wizard's job
// failed with it in its box.
void ExpectStoppedWith(const RunResult& r, bool silent, const std::string& why) {
  if (silent) {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(SampleMachine::Has(r.output, "setupwiz: silent installation stopped: " + why + "\n")) << r.output;
  } else {
    EXPECT_TRUE(
        SampleMachine::Has(r.output, "setupwiz: box: Vornex 2025 | " + why + " Failed to install,Please reinstall!"))
        << r.output;
  }
}

class HeldStarts : public MarkedSampleMachine {
 protected:
  fs::path Folder() const { return Root() / "C" / "Apps" / "M"; }
  // The bytes of every file of the user's: its program, which, started,
  // leaves the mark "ran" (support/users_program.h).
  static std::string UsersBytes() { return vxtest::UsersProgramBytes(); }
  // A shell command that puts the user's own file at each of `files` of
  // the folder `folder` (a host path; made where it is not there), each
  // made beside it and renamed over what is there; run as the user's
  // account (AsUser, which ends the shell it is run in).
  static std::string PutFiles(const fs::path& folder, std::initializer_list<const char*> files) {
    const std::string d = Quote(folder.string());
    std::string command = "mkdir -p " + d;
    for (const char* file : files) command += " && " + vxtest::PutUsersProgram(d + "/" + file);
    return command;
  }
  std::string UsersFiles(const fs::path& folder, std::initializer_list<const char*> files) const {
    return AsUser(PutFiles(folder, files));
  }
  // The same for a whole product of the user's, after `first` (a command
  // of the user's account, or empty).
  std::string UsersProduct(const fs::path& folder, const std::string& first = "") const {
    const std::string product =
        PutFiles(folder, {"vnx.exe", "Quillby.dll", "Sorvane.dll", "Pellmor", "Pellmor.exe", "Wrenfold.dll", "install.log"});
    return AsUser(first.empty() ? product : first + " && " + product);
  }
  bool UsersProgramRan() const { return fs::exists(Marks() / "ran"); }

  // Nothing of the user's was started, and no file of the machine but in
  // the user's own folders `users` holds the user's bytes (nothing was
  // copied from them), and no library of theirs was registered.
  void ExpectNothingOfTheUsers(const std::vector<fs::path>& users, const std::string& output) const {
    EXPECT_FALSE(UsersProgramRan()) << output;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(Root(), fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
      const auto below = [&](const fs::path& u) {
        const fs::path rel = it->path().lexically_relative(u);
        return !rel.empty() && *rel.begin() != "..";
      };
      const bool theirs = std::any_of(users.begin(), users.end(), below) || below(vxtest::UsersFilesFolder());
      if (!theirs && it->file_size(ec) == UsersBytes().size()) {
        EXPECT_NE(machinetest::ReadHostFile(it->path()), UsersBytes()) << "copied: " << it->path() << "\n" << output;
      }
    }
  }
  // The library `name` was registered by the run.
  static bool Registered(const char16_t* name) {
    const std::vector<std::u16string> lines = CommandLines();
    return std::any_of(lines.begin(), lines.end(), [name](const std::u16string& line) {
      return line.find(u"regsvr32.exe") != std::u16string::npos && line.find(name) != std::u16string::npos;
    });
  }
};

// --------------------------------------------- a folder left open by a package

// The last package leaves the installation folder open to the user's
// account, by its mode or by an access-list entry; the user's account at
// once puts its own vnx.exe, Quillby.dll and Sorvane.dll in the place of the
// installation's. The job looks at the folder before it copies or starts
// anything more from it: it is refused, naming the folder and why, and
// nothing of the user's is copied into the shared folder, registered or
// started.
enum class Opened { kByMode, kByAccessList };
struct OpenedCase {
  const char* name;
  Opened how;
  bool silent;
  bool repair;
};
class LeftOpen : public HeldStarts, public ::testing::WithParamInterface<OpenedCase> {};

TEST_P(LeftOpen, NothingOfTheUsersIsCopiedRegisteredOrStarted) {
  const OpenedCase& c = GetParam();
  if (c.repair) {
    const RunResult installed = Run({}, "", kInstall);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
  }
  win32::medium::ClearJournal();
  const std::string opens = c.how == Opened::kByMode ? "chmod 0777 " + Quote(Folder().string())
                                                     : GiveWriteEntryStep(Folder(), UserAccount());
  const std::string env = CallSeam({{"CALL", "spawn"},
                                    {"PATH", "vnx_help.exe"},
                                    {"WHEN", "before"},
                                    {"RUN", ThenMark(opens + " && " + UsersFiles(Folder(), {"vnx.exe", "Quillby.dll", "Sorvane.dll"}))},
                                    {"ONCE", (Root() / "seam-once").string()}});
  const RunResult r = c.silent ? RunSetupAfter(*this, "", kSilentInstall, env)
                               : RunSetupAfter(*this, "", {},
                                               "SETUPWIZ_ANSWERS=ok " + env + " SETUPWIZ_SCRIPT=" +
                                                   Quote(c.repair ? kRepair : kInstall));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  const std::string why = std::string("installation folder C:\\Apps\\M refused: ") +
                          (c.how == Opened::kByMode ? "the user's account may write in it"
                                                    : "its access list lets the user's account write in it") +
                          "; Setup runs as an administrator, so it starts and copies nothing from a folder another "
                          "account may change";
  // A repair stopped so leaves no record of the earlier installation
  // naming the folder the package left open, a silent installation none
  // of its own (the setup key's path it wrote): each is removed by the look
  // right after the package, and said.
  const std::string removed =
      std::string("installation folder C:\\Apps\\M refused: C:\\Apps\\M: ") +
      (c.how == Opened::kByMode ? "the user's account may write in it"
                                : "its access list lets the user's account write in it") +
      "; Setup runs as an administrator, so it records and links to a folder only where its name still leads there "
      "and no other account can change that; removed, as they named it: " +
      (c.repair ? "the Add/Remove entry Vornex 2025_en_us, the setup key's path and 10 shortcuts"
                : "the setup key's path") +
      "; an administrator must close what is named above to other accounts, then install the product again";
  ExpectStoppedWith(r, c.silent, c.silent ? why + "; " + removed : why);
  if (c.repair) {
    EXPECT_TRUE(Has(r.output, removed)) << r.output;
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE,
                        u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us",
                        u"InstallLocation"),
              u"<no key>");
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), u"<no value>");
  }
  EXPECT_FALSE(Registered(u"Quillby.dll")) << r.output;
  EXPECT_FALSE(Registered(u"Sorvane.dll")) << r.output;
  ExpectNothingOfTheUsers({Folder()}, r.output);
}

const OpenedCase kOpened[] = {
    {"by its mode, a fresh installation in the wizard", Opened::kByMode, false, false},
    {"by its mode, a silent fresh installation", Opened::kByMode, true, false},
    {"by its mode, a repair in the wizard", Opened::kByMode, false, true},
    {"by its mode, a silent repair", Opened::kByMode, true, true},
    {"by an access list, a fresh installation in the wizard", Opened::kByAccessList, false, false},
    {"by an access list, a silent repair", Opened::kByAccessList, true, true},
};
INSTANTIATE_TEST_SUITE_P(HeldStarts, LeftOpen, ::testing::ValuesIn(kOpened), CaseName());

// The folder stays closed, but the last package leaves vnx.exe writable by
// every account, and the user's account writes its own program into it in
// place: the file is refused, naming it and why, and never started.
TEST_F(HeldStarts, AProgramLeftWritableByAPackageIsNotStarted) {
  const std::string program = Quote((Folder() / "vnx.exe").string());
  const std::string env =
      CallSeam({{"CALL", "spawn"},
                {"PATH", "vnx_help.exe"},
                {"WHEN", "before"},
                {"RUN", ThenMark("chmod 0777 " + program + " && " + AsUser(vxtest::WriteUsersProgramInto(program)))},
                {"ONCE", (Root() / "seam-once").string()}});
  const RunResult r =
      RunSetupAfter(*this, "", {}, "SETUPWIZ_ANSWERS=ok " + env + " SETUPWIZ_SCRIPT=" + Quote(kInstall));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | C:\\Apps\\M\\vnx.exe: the user's account may write it "
                            "Failed to install,Please reinstall!"))
      << r.output;
  EXPECT_FALSE(UsersProgramRan()) << r.output;
}

// An uninstall whose product folder an administrator opens to every
// account (mode 0777) while the uninstaller's files are taken from it, and
// the user's account puts its own install.log there at once: the folder is
// refused at the next file, nothing is handed over or unregistered.
TEST_F(HeldStarts, AnUninstallStopsAtAFolderOpenedWhileItsFilesAreTaken) {
  const RunResult installed = Run({}, "", kInstall);
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  win32::medium::ClearJournal();
  const std::string env =
      CallSeam({{"CALL", "open"},
                {"PATH", "/M/Pellmor"},
                {"WHEN", "before"},
                {"RUN", ThenMark("chmod 0777 " + Quote(Folder().string()) + " && " + UsersFiles(Folder(), {"install.log"}))},
                {"ONCE", (Root() / "seam-once").string()}});
  const RunResult r =
      RunSetupAfter(*this, "", {}, "SETUPWIZ_ANSWERS=ok " + env + " SETUPWIZ_SCRIPT=" + Quote(kUninstall));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  EXPECT_TRUE(Has(r.output, "the uninstaller could not be prepared from C:\\Apps\\M: installation folder C:\\Apps\\M "
                            "refused: the user's account may write in it; "))
      << r.output;
  EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << r.output;
  EXPECT_TRUE(HandOversLeft().empty()) << r.output;
  ExpectNothingOfTheUsers({Folder()}, r.output);
}

// ------------------------------------------- the folder changed at its name

// An administrator renames C:\Apps in another case, moves the product
// behind a link into a folder of the user's, or removes C:\Apps, right
// before a program start of a fresh installation, a repair or an
// uninstall; the user's account puts its own product at the name at once.
// What the run starts or copies from the installation folder afterwards
// comes from the folder it holds, or is not there: nothing of the user's.
enum class Change { kCase, kLink, kRemoval };
struct ChangedCase {
  const char* name;
  const char* flow;  // the wizard's script
  const char* start;  // the program start the change comes before (a text of its path)
  Change change;
};
class ChangedAtAStart : public HeldStarts, public ::testing::WithParamInterface<ChangedCase> {};

TEST_P(ChangedAtAStart, NothingOfTheUsersIsStartedOrCopied) {
  const ChangedCase& c = GetParam();
  if (c.flow != kInstall) {
    const RunResult installed = Run({}, "", kInstall);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
  }
  const fs::path drive = Root() / "C", apps = drive / "Apps", mine = drive / "Mine";
  ASSERT_EQ(RunCommand(AsUser("mkdir " + Quote(mine.string()))).exitCode, 0);
  const std::string a = Quote(apps.string()), m = Quote(Folder().string());
  std::string change;
  std::vector<fs::path> users;
  switch (c.change) {
    case Change::kCase:
      change = "mv " + a + " " + Quote((drive / "APPS").string()) + " && " + UsersProduct(Folder());
      users = {Folder(), mine};
      break;
    case Change::kLink:
      change = "mv " + m + " " + Quote((mine / "M").string()) + " && ln -s ../Mine/M " + m + " && " +
               UsersProduct(mine / "M", "mv " + Quote((mine / "M").string()) + " " +
                                            Quote((mine / "M.admins").string()));
      users = {mine / "M"};
      break;
    case Change::kRemoval:
      change = "rm -rf " + a + " && " + UsersProduct(Folder());
      users = {Folder(), mine};
      break;
  }
  win32::medium::ClearJournal();
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "spawn"},
                                                  {"PATH", c.start},
                                                  {"WHEN", "before"},
                                                  {"RUN", ThenMark(change)},
                                                  {"ONCE", (Root() / "seam-once").string()}}) +
                                        " SETUPWIZ_SCRIPT=" + Quote(c.flow));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  if (c.flow == kUninstall) HandOvers(1);  // the uninstaller runs on
  ExpectNothingOfTheUsers(users, r.output);
}

const ChangedCase kChanged[] = {
    {"a fresh installation, renamed in another case at a package", kInstall, "vnx_help.exe", Change::kCase},
    {"a fresh installation, moved behind a link at a registration", kInstall, "regsvr32", Change::kLink},
    {"a fresh installation, removed at the host program", kInstall, "/M/vnx.exe", Change::kRemoval},
    {"a repair, removed at a registration", kRepair, "regsvr32", Change::kRemoval},
    {"a repair, renamed in another case at the host program", kRepair, "/M/vnx.exe", Change::kCase},
    {"an uninstall, renamed in another case at the host program", kUninstall, "/M/vnx.exe", Change::kCase},
    {"an uninstall, moved behind a link at the host program", kUninstall, "/M/vnx.exe", Change::kLink},
    {"an uninstall, removed at the host program", kUninstall, "/M/vnx.exe", Change::kRemoval},
};
INSTANTIATE_TEST_SUITE_P(HeldStarts, ChangedAtAStart, ::testing::ValuesIn(kChanged), CaseName());

// ---------------------------------------- what the job removes and writes there

// As the host program starts at the end of a fresh installation, an
// administrator renames C:\Apps in another case; the user's account makes
// its own C:\Apps at once, its M a link to a folder of an administrator's
// elsewhere that holds a Dovecar.exe and an install.log of its own. What
// the job removes from the installation folder, or writes into its log,
// after that goes to the folder it holds: nothing in the administrator's
// folder is removed, made or written through the user's link.
TEST_F(HeldStarts, NothingIsRemovedOrWrittenThroughTheUsersLevels) {
  const fs::path drive = Root() / "C", admins = Root() / "admins";
  fs::create_directories(admins);
  machinetest::WriteHostFile(admins / "Dovecar.exe", "an administrator's program\n");
  machinetest::WriteHostFile(admins / "install.log", "an administrator's log\n");
  const std::string change = "mv " + Quote((drive / "Apps").string()) + " " + Quote((drive / "APPS").string()) +
                             " && " + AsUser("mkdir " + Quote((drive / "Apps").string()) + " && ln -s " +
                                             Quote(admins.string()) + " " + Quote(Folder().string()));
  win32::medium::ClearJournal();
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "spawn"},
                                                  {"PATH", "/M/vnx.exe"},
                                                  {"WHEN", "before"},
                                                  {"RUN", ThenMark(change)},
                                                  {"ONCE", (Root() / "seam-once").string()}}) +
                                        " SETUPWIZ_SCRIPT=" + Quote(kInstall));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(admins)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Dovecar.exe", "install.log"})) << r.output;
  EXPECT_EQ(machinetest::ReadHostFile(admins / "Dovecar.exe"), "an administrator's program\n") << r.output;
  EXPECT_EQ(machinetest::ReadHostFile(admins / "install.log"), "an administrator's log\n") << r.output;
}

// As the last package starts, an administrator renames C:\Apps in another
// case; the user's account makes its own C:\Apps at once, its M a link to
// a folder of an administrator's elsewhere that holds files of the names
// the run writes into the installation folder afterwards. The installer's
// own files and the installed Setup.ini's values are written into the
// folder held, never through the user's link: the administrator's folder
// keeps its entries and their bytes, and the folder held has the copies.
struct WrittenCase {
  const char* name;
  bool silent;
  const char* flow;  // the wizard's script, where not silent
};
class WrittenAtAStart : public HeldStarts, public ::testing::WithParamInterface<WrittenCase> {};

// The log a roll-back handed over, each of whose lines that names `folder`
// says what was left there and why ("Left: ...", "Not recorded: ...")
// rather than giving the uninstaller a name of it to remove.
std::string ExpectHandedLogNamesNothingOf(const SampleMachine& machine, const std::u16string& folder,
                                          const std::string& output) {
  const std::vector<std::u16string> handed = SampleMachine::HandOvers(1, u"/quiet /norestart");
  if (handed.size() != 1) {
    ADD_FAILURE() << "no log was handed over: " << output;
    return {};
  }
  const std::string log = win32::Utf16ToUtf8(win32::FromCodePage(machine.ReadFile(handed[0] + u"install.log")));
  const std::string named = win32::Utf16ToUtf8(folder);
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line, '\n');) {
    if (line.find(named) != std::string::npos) {
      EXPECT_TRUE(line.rfind("Left: ", 0) == 0 || line.rfind("Not recorded: ", 0) == 0) << line << "\n" << output;
    }
  }
  return log;
}

TEST_P(WrittenAtAStart, NothingIsWrittenThroughTheUsersLevels) {
  const WrittenCase& c = GetParam();
  if (c.flow == kRepair) {
    const RunResult installed = Run({}, "", kInstall);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
  }
  const fs::path drive = Root() / "C", admins = Root() / "admins";
  fs::create_directories(admins);
  const std::vector<std::pair<std::string, std::string>> theirs = {
      {"Pellmor", "an administrator's program\n"},
      {"Setup.exe", "an administrator's setup\n"},
      {"Setup.ini", "[SETUP]\r\nCLASSIC=7\r\n[packnum]\r\ncount=9\r\n"},
      {"Wrenfold.dll", "an administrator's library\n"},
  };
  for (const auto& [name, bytes] : theirs) machinetest::WriteHostFile(admins / name, bytes);
  const std::string change = "mv " + Quote((drive / "Apps").string()) + " " + Quote((drive / "APPS").string()) +
                             " && " + AsUser("mkdir " + Quote((drive / "Apps").string()) + " && ln -s " +
                                             Quote(admins.string()) + " " + Quote(Folder().string()));
  win32::medium::ClearJournal();
  std::vector<std::string> args;
  if (c.silent) args = kSilentInstall;
  const RunResult r = RunSetupAfter(*this, "", args,
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "spawn"},
                                                  {"PATH", "vnx_help.exe"},
                                                  {"WHEN", "before"},
                                                  {"RUN", ThenMark(change)},
                                                  {"ONCE", (Root() / "seam-once").string()}}) +
                                        (c.silent ? std::string() : " SETUPWIZ_SCRIPT=" + Quote(c.flow)));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& entry : fs::directory_iterator(admins))
    found.emplace_back(entry.path().filename().string(), machinetest::ReadHostFile(entry.path()));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, theirs) << r.output;
  const fs::path held = drive / "APPS" / "M";
  if (c.flow != kInstall) {
    for (const char* own : {"Pellmor", "Setup.exe", "Setup.ini", "Wrenfold.dll"})
      EXPECT_TRUE(fs::is_regular_file(held / own)) << own << "\n" << r.output;
    return;
  }
  // A fresh installation is rolled back: where the folder's name leads
  // through the user's folder by then, the roll-back removes what the job
  // wrote in the folder held itself, and hands the uninstaller no name of
  // it (the user's link would lead it to the administrator's folder).
  for (const char* own : {"Pellmor", "Setup.exe", "Setup.ini", "Wrenfold.dll", "install.log"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(held / own))) << own << "\n" << r.output;
  ExpectHandedLogNamesNothingOf(*this, u"C:\\Apps\\M", r.output);
}

const WrittenCase kWritten[] = {
    {"a fresh installation", false, kInstall},
    {"a repair", false, kRepair},
    {"a silent installation", true, nullptr},
};
INSTANTIATE_TEST_SUITE_P(HeldStarts, WrittenAtAStart, ::testing::ValuesIn(kWritten), CaseName());

// ------------------------------------------ the records after a final look

// As the run's last program starts, the level above the installation folder is
// opened to the user's account (by its mode or an access-list entry, as a
// package may leave it), and the user's account moves the installed folder
// aside and makes its own at the name with a product of its own; or an
// administrator renames that level and puts a folder of the user's, with
// the user's product in it, at its name. The look right after that
// program judges the records by where their names lead now: the level is
// refused, and every record naming the folder goes, the setup key's path
// this run wrote among them. The job installs into the folder it holds;
// but before a record or shortcut names the folder it looks once more,
// through its hold: the job fails, naming the level and how it changed
// (where the look said it otherwise: renamed, the level is the user's
// account's as the look found it), no record and no shortcut of this run
// names the folder, and install.log (in the folder held) says why.
enum class RouteChange { kOpenedByMode, kOpenedByAccessList, kRenamed };
struct RecordsCase {
  const char* name;
  RouteChange change;
  bool silent;
  bool defaultFolder;  // the folder Setup.ini gives, or C:\Apps\M
  bool repair;
};
class RecordedAfterAFinalLook : public HeldStarts, public ::testing::WithParamInterface<RecordsCase> {};

TEST_P(RecordedAfterAFinalLook, NoRecordOrShortcutNamesAFolderWhoseRouteChanged) {
  // An icon of a folder closed to other accounts, which names nothing of
  // the installation's.
  const std::u16string kIconBefore = u"C:\\Windows\\before.exe,0";
  const RecordsCase& c = GetParam();
  const std::u16string folder = c.defaultFolder ? std::u16string(kDefaultDir) : u"C:\\Apps\\M";
  const std::u16string parent = folder.substr(0, folder.rfind(u'\\'));
  const std::u16string uninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us";
  const std::u16string setupKey = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
  const fs::path host = Host(folder), hostParent = Host(parent), mine = Root() / "C" / "Mine";
  std::vector<std::string> silentArgs = {"quiet=1", "NUM=1"};
  if (!c.defaultFolder) silentArgs.push_back("TARGETDIR=C:\\Apps\\M");
  const std::string wizardInstall = c.defaultFolder
                                        ? "page 102; click 1037; click 1018; page 110; click 1001; page 110; click 1001"
                                        : kInstall;
  if (c.repair) {
    const RunResult installed = c.silent ? Run(silentArgs) : Run({}, "", wizardInstall);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    // What this run writes, told from what the installation wrote.
    for (const fs::path& link : Shortcuts()) fs::remove(link);
    SetString(HKEY_LOCAL_MACHINE, uninstallKey, u"DisplayIcon", kIconBefore);
  }
  const std::string users = UsersProduct(c.change == RouteChange::kRenamed ? mine / host.parent_path().filename() / host.filename() : host,
                                         c.change == RouteChange::kRenamed
                                             ? std::string("true")
                                             : "mv " + Quote(host.string()) + " " + Quote(host.string() + ".away"));
  std::string change;
  fs::path held = host.string() + ".away";
  switch (c.change) {
    case RouteChange::kOpenedByMode:
      change = "chmod 0777 " + Quote(hostParent.string()) + " && " + users;
      break;
    case RouteChange::kOpenedByAccessList:
      change = GiveWriteEntryStep(hostParent, UserAccount()) + " && " + users;
      break;
    case RouteChange::kRenamed:
      ASSERT_EQ(RunCommand(AsUser("mkdir " + Quote(mine.string()))).exitCode, 0);
      ASSERT_EQ(RunCommand(users).exitCode, 0);
      change = "mv " + Quote(hostParent.string()) + " " + Quote(hostParent.string() + ".old") + " && mv " +
               Quote((mine / hostParent.filename()).string()) + " " + Quote(hostParent.string());
      held = fs::path(hostParent.string() + ".old") / host.filename();
      break;
  }
  win32::medium::ClearJournal();
  // At the run's last program's start: the last package of a fresh
  // installation in the wizard, whose helper runs after the job's final
  // look; the helper otherwise (a change before it is the look's it gets,
  // as a package does).
  const std::string env = CallSeam({{"CALL", "spawn"},
                                    {"PATH", c.silent || c.repair ? "Cobbleton" : "vnx_help.exe"},
                                    {"WHEN", "before"},
                                    {"RUN", ThenMark(change)},
                                    {"ONCE", (Root() / "seam-once").string()}});
  const RunResult r = c.silent ? RunSetupAfter(*this, "", silentArgs, env)
                               : RunSetupAfter(*this, "", {},
                                               "SETUPWIZ_ANSWERS=ok " + env + " SETUPWIZ_SCRIPT=" +
                                                   Quote(c.repair ? kRepair : wizardInstall));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  const std::string level = win32::Utf16ToUtf8(parent);
  std::string how;
  switch (c.change) {
    case RouteChange::kOpenedByMode:
      how = ": the user's account may write in it, and move or replace its entries";
      break;
    case RouteChange::kOpenedByAccessList:
      how = ": its access list lets the user's account write in it, and move or replace its entries";
      break;
    case RouteChange::kRenamed:
      how = " is no longer the folder it was when Setup held " + win32::Utf16ToUtf8(folder) +
            ": it was renamed, moved or replaced while Setup ran, and it is the user's account's";
      break;
  }
  const std::string refused = "installation folder " + win32::Utf16ToUtf8(folder) + " refused: " + level;
  const std::string advice =
      "; Setup runs as an administrator, so it records and links to a folder only where its name still leads there "
      "and no other account can change that";
  // The setup key's path this run wrote, and a repair's earlier records,
  // named the folder: they are removed, and said (a silent installation
  // made no Add/Remove entry).
  const std::string removed =
      c.repair && !c.silent
          ? "; removed, as they named it: the Add/Remove entry Vornex 2025_en_us and the setup key's path"
          : "; removed, as they named it: the setup key's path";
  const bool renamed = c.change == RouteChange::kRenamed;
  const std::string why = refused + (renamed ? ": it is the user's account's" : how) + advice + removed +
                          "; an administrator must close what is named above to other accounts, then install the "
                          "product again" +
                          (renamed ? "; " + refused + how + advice : "");
  ExpectStoppedWith(r, c.silent, why);
  // A fresh installation in the wizard is rolled back, its log handed over
  // naming nothing of the folder; the others keep theirs in the folder.
  const bool rolledBack = !c.silent && !c.repair;
  const std::string log = rolledBack ? ExpectHandedLogNamesNothingOf(*this, folder, r.output)
                                     : machinetest::ReadHostFile(held / "install.log");
  EXPECT_TRUE(Has(log, "\r\nNot recorded: " + refused)) << r.output;
  EXPECT_TRUE(Shortcuts().empty()) << r.output;
  // A repair writes no record, and the wizard installation's own are gone;
  // a silent one made none, and an entry that names nothing of the folder
  // stays as it was.
  if (c.repair) {
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, uninstallKey, u"DisplayIcon"), c.silent ? kIconBefore : u"<no key>")
        << r.output;
  }
  for (const char16_t* value : {u"InstallLocation", u"UninstallString", u"DisplayIcon"})
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, uninstallKey, value).find(folder), std::u16string::npos)
        << win32::Utf16ToUtf8(value) << "\n" << r.output;
  EXPECT_NE(RegString(HKEY_LOCAL_MACHINE, setupKey, u"path"), folder) << r.output;
  EXPECT_FALSE(UsersProgramRan()) << r.output;
}

const RecordsCase kRecords[] = {
    {"opened by its mode, a fresh installation in the wizard", RouteChange::kOpenedByMode, false, false, false},
    {"opened by its mode, a silent fresh installation", RouteChange::kOpenedByMode, true, false, false},
    {"opened by its mode, a fresh installation in the wizard's default folder", RouteChange::kOpenedByMode, false,
     true, false},
    {"opened by its mode, a repair in the wizard's default folder", RouteChange::kOpenedByMode, false, true, true},
    {"opened by its mode, a silent repair", RouteChange::kOpenedByMode, true, false, true},
    {"opened by an access list, a silent fresh installation in the default folder", RouteChange::kOpenedByAccessList,
     true, true, false},
    {"opened by an access list, a repair in the wizard", RouteChange::kOpenedByAccessList, false, false, true},
    {"renamed by an administrator, a fresh installation in the wizard", RouteChange::kRenamed, false, false, false},
    {"renamed by an administrator, a silent repair in the default folder", RouteChange::kRenamed, true, true, true},
    {"renamed by an administrator, a repair in the wizard", RouteChange::kRenamed, false, false, true},
};
INSTANTIATE_TEST_SUITE_P(HeldStarts, RecordedAfterAFinalLook, ::testing::ValuesIn(kRecords), CaseName());

// The same for a modification that takes away a package installed before
// (the IFC preview): as the package that stays is copied for Windows
// Installer (its last item, after the look its start takes at the
// folder), an administrator renames C:\Apps in another case and the user's account puts its own
// C:\Apps there, its M a link to an administrator's folder holding a
// file of the package's name. The package's files are removed from the
// folder held, never through the link.
TEST_F(HeldStarts, AModificationRemovesNothingThroughTheUsersLevels) {
  const char kToggleSecondPackage[] =
      "page 116; click 3001; click 1; page 105; click 3002; click 1001; page 110; click 1001";
  for (const char* flow : {kInstall, kToggleSecondPackage}) {
    const RunResult r = Run({}, "", flow);
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  // The package's library, as its installer would have left it.
  machinetest::WriteHostFile(Folder() / "IfcPreviewCore.dll", "the product's library\n");
  const fs::path drive = Root() / "C", admins = Root() / "admins";
  fs::create_directories(admins);
  machinetest::WriteHostFile(admins / "IfcPreviewCore.dll", "an administrator's library\n");
  const std::string change = "mv " + Quote((drive / "Apps").string()) + " " + Quote((drive / "APPS").string()) +
                             " && " + AsUser("mkdir " + Quote((drive / "Apps").string()) + " && ln -s " +
                                             Quote(admins.string()) + " " + Quote(Folder().string()));
  win32::medium::ClearJournal();
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "open"},
                                                  {"PATH", "/vnx_samples_data.msi"},
                                                  {"FLAGS", std::to_string(O_CREAT)},
                                                  {"WHEN", "before"},
                                                  {"RUN", ThenMark(change)},
                                                  {"ONCE", (Root() / "seam-once").string()}}) +
                                        " SETUPWIZ_SCRIPT=" + Quote(kToggleSecondPackage));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  EXPECT_EQ(machinetest::ReadHostFile(admins / "IfcPreviewCore.dll"), "an administrator's library\n") << r.output;
  EXPECT_FALSE(fs::exists(drive / "APPS" / "M" / "IfcPreviewCore.dll")) << r.output;
}

// ------------------------------------------------- a repair's refused hold

// A repair whose job cannot hold the product's folder, because the user's
// account could change a level of it by then, is refused with what a
// maintained product's folder asks of an administrator, never with a
// fresh installation's advice to install elsewhere. The wizard's repair
// holds the folder at its maintenance page: an administrator renames
// C:\Apps in another case as the job starts (its first look at the
// system's temporary folder), and the user's account makes its own
// C:\Apps\M at once.
TEST_F(HeldStarts, ARepairsRefusedHoldSaysWhatAMaintainedFolderAsks) {
  const RunResult installed = Run({}, "", kInstall);
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const fs::path apps = Root() / "C" / "Apps";
  win32::medium::ClearJournal();
  const std::string change = "mv " + Quote(apps.string()) + " " + Quote((Root() / "C" / "APPS").string()) + " && " +
                             UsersProduct(apps / "M");
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "open"},
                                                  {"PATH", "/Windows/Temp"},
                                                  {"FLAGS", std::to_string(O_TMPFILE)},
                                                  {"WHEN", "before"},
                                                  {"RUN", ThenMark(change)},
                                                  {"ONCE", (Root() / "seam-once").string()}}) +
                                        " SETUPWIZ_SCRIPT=" + Quote(kRepair));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | Installation folder C:\\Apps\\M refused: C:\\Apps: ")) << r.output;
  // The records naming the user's folder go before the box, said in it.
  EXPECT_TRUE(Has(r.output,
                  "; an administrator must make it, and every folder above it, an administrator's that the user's "
                  "account cannot change before the product can be repaired, modified or removed\\x0A" +
                      record_looks::EveryRecordRemoved("C:\\Apps\\M", "C:\\Apps", ": it is the user's account's") +
                      " | OK\n"))
      << r.output;
  EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << r.output;
  EXPECT_FALSE(UsersProgramRan()) << r.output;
}

// ------------------------------------------------ the roll-back's medium

// A fresh installation from a copy of the medium (drive D:) fails at a
// package; as the package starts, an administrator renames the medium's
// folder away and the user's account makes its own at that name (its
// parent lets every account add entries, but none move another's), with
// its own Pellmor.exe and Wrenfold.dll. The roll-back hands over the
// medium's files from the folder the run has held since its start-up:
// nothing of the user's is copied or started.
TEST_F(HeldStarts, TheRollBackHandsOverTheMediumItHolds) {
  const std::string program = OwnMedium();
  const fs::path media = OwnMediumFolder().parent_path();
  fs::permissions(media, fs::perms::all | fs::perms::sticky_bit);
  win32::medium::SetBehaviour(u"vnx_global.exe", "exit 1603");
  const std::string change = "mv " + Quote(OwnMediumFolder().string()) + " " +
                             Quote((media / "own.away").string()) + " && " +
                             AsUser(PutFiles(OwnMediumFolder(), {"Pellmor.exe", "Wrenfold.dll"}));
  const std::string env = CallSeam({{"CALL", "spawn"},
                                    {"PATH", "vnx_global.exe"},
                                    {"WHEN", "before"},
                                    {"RUN", ThenMark(change)},
                                    {"ONCE", (Root() / "seam-once").string()}});
  const RunResult r = RunCommand("VORNEX_MACHINE_ROOT=" + Quote(Root().string()) +
                                 " SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" + Quote(kInstall) + " timeout -k 5 120 env " +
                                 env + " " + Quote(program));
  win32::ReloadMachineProfile();
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  EXPECT_EQ(HandOvers(1, u"/quiet /norestart").size(), 1u) << r.output;
  ExpectNothingOfTheUsers({OwnMediumFolder()}, r.output);
}

// --------------------------------------------- the medium changed at its name

// A fresh installation from a copy of the medium, in the wizard and
// silently; right before the first, a middle or the last program the run
// starts from the medium, an administrator renames the medium's folder in
// another case or away, or moves it behind a link into a folder of the
// user's; the user's account at once puts its own medium at the name (its
// parent lets every account add entries, but none move another's), a copy
// of the medium's with its own bytes in every program and library. What
// the run starts or copies from the medium afterwards comes from the
// folder it has held since its start-up: nothing of the user's.
enum class MediumChange { kCase, kAway, kLink };
struct MediumCase {
  const char* name;
  bool silent;
  const char* start;  // the program start the change comes before
  MediumChange change;
};
class MediumChangedAtAStart : public HeldStarts, public ::testing::WithParamInterface<MediumCase> {
 protected:
  // A shell command of the user's account's that makes the folder `to`
  // as a copy of the medium's folder `from`, each program and library
  // holding the user's bytes.
  std::string UsersMedium(const fs::path& from, const fs::path& to) const {
    const std::string t = Quote(to.string());
    return "mkdir " + t + " && cd " + Quote(from.string()) +
           " && for d in $(find . -mindepth 1 -type d); do mkdir " + t + "/$d || exit 1; done" +
           " && for f in $(find . -type f); do case $f in *.exe|*.dll) cp " + vxtest::UsersProgramWord() + " " + t +
           "/$f && chmod 755 " + t + "/$f;; *) cp $f " + t + "/$f;; esac || exit 1; done";
  }
};

TEST_P(MediumChangedAtAStart, NothingOfTheUsersIsStartedOrCopied) {
  const MediumCase& c = GetParam();
  const std::string program = OwnMedium();
  const fs::path own = OwnMediumFolder(), media = own.parent_path(), mine = media / "mine";
  fs::permissions(media, fs::perms::all | fs::perms::sticky_bit);
  ASSERT_EQ(RunCommand(AsUser("mkdir " + Quote(mine.string()))).exitCode, 0);
  const std::string o = Quote(own.string());
  std::string change;
  std::vector<fs::path> users = {own, mine};
  switch (c.change) {
    case MediumChange::kCase:
      change = "mv " + o + " " + Quote((media / "OWN").string()) + " && " + AsUser(UsersMedium(media / "OWN", own));
      break;
    case MediumChange::kAway:
      change = "mv " + o + " " + Quote((media / "own.away").string()) + " && " +
               AsUser(UsersMedium(media / "own.away", own));
      break;
    case MediumChange::kLink:
      change = "mv " + o + " " + Quote((mine / "own").string()) + " && ln -s mine/own " + o + " && " +
               AsUser("mv " + Quote((mine / "own").string()) + " " + Quote((mine / "own.admins").string()) + " && " +
                      UsersMedium(mine / "own.admins", mine / "own"));
      users = {mine / "own"};
      break;
  }
  const std::string env = CallSeam({{"CALL", "spawn"},
                                    {"PATH", c.start},
                                    {"WHEN", "before"},
                                    {"RUN", ThenMark(change)},
                                    {"ONCE", (Root() / "seam-once").string()}});
  std::string run = Quote(program);
  for (const std::string& arg : kSilentInstall) run += " " + Quote(arg);
  const RunResult r = RunCommand("VORNEX_MACHINE_ROOT=" + Quote(Root().string()) + " SETUPWIZ_ANSWERS=ok" +
                                 (c.silent ? std::string() : " SETUPWIZ_SCRIPT=" + Quote(kInstall)) +
                                 " timeout -k 5 120 env " + env + " " + (c.silent ? run : Quote(program)));
  win32::ReloadMachineProfile();
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  // The run goes on with the medium it holds, to its end.
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::exists(Folder() / "Pellmor")) << r.output;
  ExpectNothingOfTheUsers(users, r.output);
}

const MediumCase kMediumChanged[] = {
    {"the wizard, renamed in another case at the first prerequisite", false, "vc_redist.x86.exe", MediumChange::kCase},
    {"the wizard, moved behind a link at a product package", false, "vnx_global.exe", MediumChange::kLink},
    {"the wizard, renamed away at the registration helper", false, "Cobbleton", MediumChange::kAway},
    {"a silent run, renamed away at the first prerequisite", true, "vc_redist.x86.exe", MediumChange::kAway},
    {"a silent run, moved behind a link at the last package", true, "vnx_help.exe", MediumChange::kLink},
};
INSTANTIATE_TEST_SUITE_P(HeldStarts, MediumChangedAtAStart, ::testing::ValuesIn(kMediumChanged), CaseName());

// A level of the medium below its folder changed right before a package
// starts: an administrator puts a link to the user's own folder in place
// of files\, or leaves files\ writable by every account and the user's
// account puts its program there. The level is entered without following
// a link and looked at as the folder is: the package is refused, naming
// the level and why, and nothing of the user's is started.
struct LevelCase {
  const char* name;
  bool link;
  bool silent;
  const char* why;  // the refusal's end
};
class MediumLevelChanged : public HeldStarts, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(MediumLevelChanged, ThePackageIsRefusedAndNothingOfTheUsersStarted) {
  const LevelCase& c = GetParam();
  const std::string program = OwnMedium();
  const fs::path files = OwnMediumFolder() / "files", mine = Marks() / "mine";
  const std::string f = Quote(files.string());
  const std::string change =
      c.link ? "mv " + f + " " + Quote((OwnMediumFolder() / "files.away").string()) + " && ln -s " +
                   Quote((mine / "files").string()) + " " + f + " && " +
                   UsersFiles(mine / "files", {"vnx_kernel.exe", "vnx_global.exe", "vnx_help.exe"})
             : "chmod 0777 " + f + " && " + UsersFiles(files, {"vnx_kernel.exe", "vnx_global.exe", "vnx_help.exe"});
  const std::string env = CallSeam({{"CALL", "spawn"},
                                    {"PATH", "vc_redist.x86.exe"},
                                    {"WHEN", "before"},
                                    {"RUN", ThenMark(change)},
                                    {"ONCE", (Root() / "seam-once").string()}});
  std::string run = Quote(program);
  if (c.silent)
    for (const std::string& arg : kSilentInstall) run += " " + Quote(arg);
  const RunResult r = RunCommand("VORNEX_MACHINE_ROOT=" + Quote(Root().string()) + " SETUPWIZ_ANSWERS=ok" +
                                 (c.silent ? std::string() : " SETUPWIZ_SCRIPT=" + Quote(kInstall)) +
                                 " timeout -k 5 120 env " + env + " " + run);
  win32::ReloadMachineProfile();
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  const std::string why = "\\files" + std::string(c.why);
  if (c.silent) {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: vnx_kernel.exe: D:" + why + "\n")) << r.output;
  } else {
    EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | vnx_kernel.exe Failed to install,Please reinstall!\\x0AD:" +
                                  why + " | OK\n"))
        << r.output;
  }
  EXPECT_FALSE(UsersProgramRan()) << r.output;
}

const LevelCase kLevels[] = {
    {"a link in its place, silently", true, true, " is a link or a file, not a folder"},
    {"writable by every account, in the wizard", false, false, ": the user's account may write in it"},
};
INSTANTIATE_TEST_SUITE_P(HeldStarts, MediumLevelChanged, ::testing::ValuesIn(kLevels), CaseName());

// A medium that lacks a package, or the whole level it lies in, is told
// as before where its programs are taken through the folder held: the
// package's box names it, as the run spells the medium, and nothing starts
// in its place.
TEST_F(HeldStarts, APackageTheHeldMediumLacksIsSaidMissing) {
  const std::string program = OwnMedium();
  fs::remove(OwnMediumFolder() / "files" / "vnx_kernel.exe");
  const RunResult r = RunCommand("VORNEX_MACHINE_ROOT=" + Quote(Root().string()) +
                                 " SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" + Quote(kInstall) + " timeout -k 5 120 " +
                                 Quote(program));
  win32::ReloadMachineProfile();
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | File :'D:\\files\\vnx_kernel.exe' does not exist! | OK\n"))
      << r.output;
  const std::vector<std::u16string> lines = CommandLines();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                           [](const std::u16string& line) { return line.find(u"vnx_kernel") != std::u16string::npos; }))
      << r.output;
}

// ------------------------------------------------- what the job writes there

// The last package leaves the installation folder open (0777); right after
// the job has copied Setup.ini in, the user's account puts its own program
// at that name, set-user-id (04755). The job's rewrite of the installed
// Setup.ini (the packages' ticks) neither reads nor replaces it: the job
// fails naming the file and why. At every later rename onto Setup.ini the
// seam notes the file's owner and mode there (a watcher of the user's would
// run a root set-id file at that moment, before any later look); none is
// root's with a set-id bit, and no file root owns holds the user's bytes.
TEST_F(HeldStarts, TheUsersProgramAtSetupIniIsNotRewrittenAsRoots) {
  const fs::path mine = Folder() / ".mine", seen = Marks() / "seen", once = Root() / "seam-once";
  const std::string ini = Quote((Folder() / "Setup.ini").string());
  const std::string env = CallSeam(
      {{"CALL", "rename"},
       {"PATH", "M/Setup.ini"},
       {"WHEN", "after"},
       {"RUN", "if [ -e " + Quote(once.string()) + " ]; then stat -c '%u %a' " + ini + " >> " +
                   Quote(seen.string()) + "; else " +
                   ThenMark("touch " + Quote(once.string()) + " && chmod 0777 " + Quote(Folder().string()) + " && " +
                            AsUser("cp " + vxtest::UsersProgramWord() + " " + Quote(mine.string()) +
                                   " && chmod 4755 " + Quote(mine.string()) + " && mv -f " + Quote(mine.string()) +
                                   " " + ini)) +
                   "; fi"}});
  const RunResult r =
      RunSetupAfter(*this, "", {}, "SETUPWIZ_ANSWERS=ok " + env + " SETUPWIZ_SCRIPT=" + Quote(kInstall));
  ASSERT_TRUE(fs::exists(once)) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | C:\\Apps\\M\\Setup.ini is not this account's own file (it "
                            "is the account " +
                                std::to_string(UserAccount()) + "'s) Failed to install,Please reinstall!"))
      << r.output;
  std::istringstream lines(machinetest::ReadHostFile(seen));
  for (std::string line; std::getline(lines, line);) {
    unsigned owner = 0, mode = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%u %o", &owner, &mode), 2) << line;
    EXPECT_FALSE(owner == ::geteuid() && (mode & 06000)) << "Setup.ini, root's, mode " << line << "\n" << r.output;
    EXPECT_EQ(mode & 022, 0u) << "Setup.ini, mode " << line << "\n" << r.output;
  }
  std::error_code ec;
  for (fs::recursive_directory_iterator it(Root(), fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    EXPECT_EQ(st.st_mode & 06000, 0u) << it->path() << "\n" << r.output;
    EXPECT_EQ(machinetest::ReadHostFile(it->path()).find((Marks() / "ran").string()), std::string::npos)
        << "the user's bytes as root's: " << it->path() << "\n" << r.output;
  }
  EXPECT_FALSE(UsersProgramRan()) << r.output;
}

// Under umask 000, the temporary the rewrite of the installed Setup.ini is
// written in is closed to every other account from its making: the user's
// account cannot open it for writing right after it is made (and so could
// write nothing into it before it takes the place of Setup.ini).
TEST_F(HeldStarts, TheTemporaryOfARewriteIsClosedFromItsMaking) {
  const fs::path opened = Marks() / "opened";
  const std::string env =
      CallSeam({{"CALL", "open"},
                {"PATH", "M/Setup.ini.tmp~"},
                {"WHEN", "after"},
                {"RUN", AsUser("( : >> \"$VORNEX_TEST_SEAM_AT\" ) 2>/dev/null && touch " + Quote(opened.string()))},
                {"ONCE", (Root() / "seam-once").string()}});
  const RunResult r =
      RunSetupAfter(*this, "umask 000", {}, "SETUPWIZ_ANSWERS=ok " + env + " SETUPWIZ_SCRIPT=" + Quote(kInstall));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(fs::exists(opened)) << "the user's account opened the temporary for writing: " << r.output;
}

// The medium's own files carry set-id bits and group write (a disc made
// so, the group root's: no other account's write by the rules): the copies
// the job makes of them in the installation folder have a program's or a
// data file's mode, nothing of the medium's.
TEST_F(HeldStarts, TheInstallersOwnFilesTakeNoModeOfTheMediums) {
  const std::string setup = OwnMedium();
  ASSERT_EQ(::chmod((OwnMediumFolder() / "Setup.exe").c_str(), 06775), 0);
  ASSERT_EQ(::chmod((OwnMediumFolder() / "Setup.ini").c_str(), 02664), 0);
  const RunResult r = RunProgram(setup, {}, "", kInstall);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  for (const auto& [name, mode] : {std::pair{"Setup.exe", 0755u}, std::pair{"Wrenfold.dll", 0755u},
                                   std::pair{"Pellmor", 0644u}, std::pair{"Setup.ini", 0644u}}) {
    struct stat st {};
    ASSERT_EQ(::lstat((Folder() / name).c_str(), &st), 0) << name << "\n" << r.output;
    EXPECT_EQ(st.st_mode & 07777, mode) << name;
  }
}

}  // namespace
