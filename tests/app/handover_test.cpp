// The hand-over of an uninstall to the uninstaller, with the medium's
// Setup.exe as a real process: two products uninstalled at once each hand
// their own log over, a failed uninstall names every cause, and the
// installer's own files left read-only by an earlier install are replaced.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

#include "sample_machine.h"
#include "shell_run.h"
#include "support/outside_file.h"
#include "support/users_program.h"
#include "support/written_file.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kDir = SampleMachine::kDefaultDir;
const std::string kDir8 = win32::Utf16ToUtf8(SampleMachine::kDefaultDir);

class HandOver : public SampleMachine {};

// Two products' silent uninstalls run at once, the second started while
// the first unregisters its host program: each uninstaller is started in a
// folder of its own, beside its own product's log and resource library.
TEST_F(HandOver, TwoProductsUninstalledAtOnceEachHandTheirOwnLogOver) {
  struct Product {
    std::string setup, target;
    std::u16string dir;
    RunResult uninstall;
  } products[] = {{ProductMedium("A"), "TARGETDIR=C:\\Apps\\A", u"C:\\Apps\\A", {}},
                  {ProductMedium("B"), "TARGETDIR=C:\\Apps\\B", u"C:\\Apps\\B", {}}};
  for (const Product& p : products) {
    const RunResult r = RunProgram(p.setup, {"quiet=1", p.target}, "");
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  ASSERT_NE(ReadFile(products[0].dir + u"\\install.log"), ReadFile(products[1].dir + u"\\install.log"));
  ASSERT_NE(ReadFile(products[0].dir + u"\\Wrenfold.dll"), ReadFile(products[1].dir + u"\\Wrenfold.dll"));
  win32::medium::SetBehaviour(u"vnx.exe", "sleep 1500");
  win32::medium::ClearJournal();
  std::thread first([&] { products[0].uninstall = RunProgram(products[0].setup, {"quiet=1", "Uninstall=1", products[0].target}, ""); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  products[1].uninstall = RunProgram(products[1].setup, {"quiet=1", "Uninstall=1", products[1].target}, "");
  first.join();
  for (const Product& p : products) EXPECT_EQ(p.uninstall.exitCode, 0) << p.uninstall.output;

  const std::vector<std::u16string> folders = HandOvers(2);
  ASSERT_EQ(folders.size(), 2u) << products[0].uninstall.output << products[1].uninstall.output;
  EXPECT_NE(folders[0], folders[1]);
  std::set<std::u16string> handedOver;
  for (const std::u16string& folder : folders) {
    for (const Product& p : products) {
      if (ReadFile(folder + u"install.log") != ReadFile(p.dir + u"\\install.log")) continue;
      handedOver.insert(p.dir);
      EXPECT_EQ(ReadFile(folder + u"Wrenfold.dll"), ReadFile(p.dir + u"\\Wrenfold.dll"))
          << win32::Utf16ToUtf8(folder) << " holds another product's resource library";
      EXPECT_EQ(ReadFile(folder + u"Pellmor.exe"), ReadFile(p.dir + u"\\Pellmor"));
    }
  }
  EXPECT_EQ(handedOver, (std::set<std::u16string>{products[0].dir, products[1].dir}))
      << "each uninstaller is handed its own product's log";
}

// A silent uninstall that cannot go through says what stopped it, every
// cause of it, on one line.
struct FailedUninstall {
  const char* name;
  bool installed;
  std::function<void(SampleMachine&)> arrange;
  std::vector<std::string> said;  // the pieces of the line, in order
};

class FailedSilentUninstall : public SampleMachineCases<FailedUninstall> {};

TEST_P(FailedSilentUninstall, SaysWhy) {
  const FailedUninstall& c = GetParam();
  if (c.installed) {
    ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  }
  if (c.arrange) c.arrange(*this);
  const RunResult r = Run({"quiet=1", "Uninstall=1"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const std::size_t line = r.output.find(c.said.front());
  ASSERT_NE(line, std::string::npos) << r.output;
  const std::string said = r.output.substr(line, r.output.find('\n', line) + 1 - line);
  std::size_t at = 0;
  for (const std::string& piece : c.said) {
    at = said.find(piece, at);
    ASSERT_NE(at, std::string::npos) << piece << "\nin: " << said;
    at += piece.size();
  }
  EXPECT_EQ(at, said.size()) << said;
}

const FailedUninstall kFailedUninstalls[] = {
    {"nothing installed", false, {}, {"setupwiz: silent uninstall failed: nothing is installed in " + kDir8 + "\n"}},
    {"an empty folder", false, [](SampleMachine& m) { std::filesystem::create_directories(m.Host(kDir)); },
     {"setupwiz: silent uninstall failed: nothing is installed in " + kDir8 + "\n"}},
    {"a folder holding only a file of the user's", false,
     [](SampleMachine& m) { m.WriteFile(kDir + u"\\notes.txt", "the user's"); },
     {"setupwiz: silent uninstall failed: nothing is installed in " + kDir8 + "\n"}},
    {"a failed unregistration and an uninstaller that cannot start", true,
     [](SampleMachine& m) {
       win32::medium::SetBehaviour(u"vnx.exe", "exit 5");
       m.WriteFile(kDir + u"\\Pellmor", "not a program");
     },
     {"setupwiz: silent uninstall failed: " + kDir8 + "\\vnx.exe -UnRegserver ended with exit code 5, and the "
      "uninstaller could not be handed over from " + kDir8 + ": " + win32::Utf16ToUtf8(SampleMachine::kTempDir),
      "\\Pellmor.exe could not be started (error 31)\n"}},
};
INSTANTIATE_TEST_SUITE_P(HandOver, FailedSilentUninstall, ::testing::ValuesIn(kFailedUninstalls), CaseName());

// An earlier install from a disc may have left the installer's own files
// read-only in the installation folder and the shared folder: a reinstall
// or a repair replaces them all the same.
TEST_F(HandOver, ReadOnlyOwnFilesOfAnEarlierInstallAreReplaced) {
  const std::u16string shared = u"C:\\Program Files (x86)\\Common Files\\Halbrook\\";
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* script;
  } runs[] = {
      {"a silent reinstall", {"quiet=1"}, ""},
      {"a repair", {}, "page 116; click 3002; click 1; page 110; click 1001"},
  };
  ASSERT_EQ(Run({}).exitCode, 0);
  const std::vector<std::u16string> files = {kDir + u"\\Setup.exe", kDir + u"\\Pellmor", kDir + u"\\Setup.ini",
                                             kDir + u"\\Wrenfold.dll", shared + u"Quillby.dll",
                                             shared + u"Sorvane.dll"};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    for (const auto& f : files) ASSERT_TRUE(SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_READONLY));
    const RunResult r = Run(run.args, "", run.script);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(Has(r.output, "setupwiz: box: ")) << r.output;
    for (const auto& f : files) {
      const DWORD attributes = GetFileAttributesW(f.c_str());
      EXPECT_FALSE(attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY))
          << win32::Utf16ToUtf8(f);
    }
  }
}

// A start that fails leaves no hand-over folder behind.
TEST_F(HandOver, AnUninstallerThatCannotStartLeavesNoFolder) {
  ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  WriteFile(kDir + u"\\Pellmor", "not a program");
  const RunResult r = Run({"quiet=1", "Uninstall=1"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "Pellmor.exe could not be started (error 31)\n")) << r.output;
  EXPECT_EQ(HandOversLeft(), std::vector<std::string>{});
}

// The process of the machine that runs `program` (its file name); 0 when
// none does.
DWORD Running(const std::u16string& program) { return machinetest::RunningProcess(program); }

// ------------------------------------------- a second process of the user
//
// The user's temporary folder is the user's: a second process of the user
// changes it at exactly one call of the uninstall (the call seam). What the
// run copies, removes or starts is only what it made; nothing outside the
// machine root, nor anything the run did not write, is touched or started.

// A folder outside the machine root holding read-only files of the names
// the hand-over uses: Pellmor.exe a program that leaves a mark when it runs.
class Outside {
 public:
  Outside() {
    const auto put = [this](const char* name, const std::string& bytes, fs::perms perms) {
      machinetest::WriteHostFile(file_.folder() / name, bytes);
      fs::permissions(file_.folder() / name, perms);
    };
    using fs::perms;
    put("Pellmor.exe", vxtest::UsersProgramBytes(), perms::owner_read | perms::owner_exec | perms::group_read | perms::others_read);
    put("install.log", "not the machine's", perms::owner_read | perms::group_read | perms::others_read);
    put("Wrenfold.dll", "not the machine's", perms::owner_read | perms::group_read | perms::others_read);
    before_ = Listing();
  }
  const fs::path& folder() const { return file_.folder(); }
  // What changed in the folder; empty when nothing did.
  std::string Changes() const {
    const std::string now = Listing();
    return now == before_ ? file_.Changes() : "the folder holds " + now + ", not " + before_;
  }

 private:
  // A file's bytes, or their length when they are many (a program).
  static std::string Shown(const std::string& bytes) {
    return bytes.size() <= 100 ? bytes : std::to_string(bytes.size()) + " bytes";
  }
  std::string Listing() const {
    std::set<std::string> entries;
    for (const auto& e : fs::directory_iterator(file_.folder())) {
      const fs::file_status st = fs::symlink_status(e.path());
      entries.insert(e.path().filename().string() + " " + std::to_string(static_cast<int>(st.permissions())) + " " +
                     (!fs::is_regular_file(st) ? std::string("(not a file)") : Shown(machinetest::ReadHostFile(e.path()))));
    }
    std::string out;
    for (const std::string& e : entries) out += "[" + e + "]";
    return out;
  }
  machinetest::OutsideFile file_;
  std::string before_;
};

// The environment words that load the call seam and run `command` (shell
// text) at `call`, "before" or "after" it, where its path holds `path`.
std::string SeamAt(const std::string& call, const std::string& path, const std::string& when,
                   const std::string& command) {
  return CallSeam({{"CALL", call}, {"PATH", path}, {"WHEN", when}, {"RUN", command}});
}

struct Race {
  const char* name;
  const char* call;  // the seam's call
  const char* path;  // a text of its path
  const char* when;
  // The command run at that call, given OUTSIDE (the outside folder), FAKE
  // (another program, which leaves the mark too) and the call's path.
  const char* command;
  const char* said;  // a piece of the refusal
  bool notAProgram = false;  // the installed uninstaller is not a program: its start fails
};

class HandOverRace : public SampleMachineCases<Race> {};

TEST_P(HandOverRace, OnlyWhatTheRunMadeIsCopiedRemovedOrStarted) {
  const Race& c = GetParam();
  ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  const fs::path mark = vxtest::UsersProgramMark(root_);
  const Outside outside;
  const fs::path fake = root_ / "fake";
  machinetest::WriteHostFile(fake, vxtest::UsersProgramBytes());
  fs::permissions(fake, fs::perms::owner_all);
  if (c.notAProgram) WriteFile(kDir + u"\\Pellmor", "not a program");
  win32::medium::ClearJournal();
  const std::string env = SeamAt(c.call, c.path, c.when, c.command) + " OUTSIDE=" + Quote(outside.folder().string()) +
                          " FAKE=" + Quote(fake.string());
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1", "Uninstall=1"}, env);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(MaskHandOvers(r.output), c.said)) << r.output;
  EXPECT_EQ(outside.Changes(), "");
  EXPECT_FALSE(fs::exists(mark)) << "a program the run did not write was started";
  EXPECT_EQ(HandOverFolders(CommandLines()), std::vector<std::u16string>{}) << "no uninstaller was started";
  EXPECT_TRUE(fs::exists(Host(kDir + u"\\Pellmor"))) << "the installation is left as it was";
}

// The seam's commands: the hand-over folder of the call's path replaced by
// a link to the outside folder (the folder itself, or the folder of a file
// in it), or a file in it replaced; each does its part once, at the first
// call in the hand-over folder.
#define IN_HANDOVER "case \"$VORNEX_TEST_SEAM_AT\" in */Temp/Pellmor*) ;; *) exit 0;; esac; "
#define FOLDER_OF_AT "d=${VORNEX_TEST_SEAM_AT%/Temp/Pellmor*}; n=${VORNEX_TEST_SEAM_AT#\"$d\"/Temp/}; n=${n%%/*}; d=$d/Temp/$n; "
#define LINK_FOLDER \
  IN_HANDOVER FOLDER_OF_AT "[ -e \"${d%/*}/moved-away\" ] || { mv \"$d\" \"${d%/*}/moved-away\" && ln -s \"$OUTSIDE\" \"$d\"; }"
#define EACH_HANDOVER "for d in \"${VORNEX_MACHINE_ROOT}\"/C/Windows/Temp/Pellmor*; do "

const Race kRaces[] = {
    {"the folder replaced by a link to an outside folder as it is made", "mkdir", "Temp/Pellmor", "after",
     LINK_FOLDER, "is not the folder this run made"},
    {"the folder replaced by a link while the log is copied", "open", "/install.log", "before",
     LINK_FOLDER, "is not the folder this run made"},
    {"a link to an outside file put where the log is copied", "open", "/install.log", "before",
     IN_HANDOVER "[ -L \"$VORNEX_TEST_SEAM_AT\" ] || ln -s \"$OUTSIDE/install.log\" \"$VORNEX_TEST_SEAM_AT\"",
     "<hand-over>\\install.log (error 80)"},
    {"the folder replaced by a link while the host program is unregistered", "spawn", "vnx.exe", "before",
     EACH_HANDOVER "mv \"$d\" \"${d%/*}/moved-away\" && ln -s \"$OUTSIDE\" \"$d\"; done",
     "is not the folder this run made"},
    {"another program renamed over the uninstaller while the host program is unregistered", "spawn", "vnx.exe",
     "before", EACH_HANDOVER "cp \"$FAKE\" \"$d/x\" && mv \"$d/x\" \"$d/Pellmor.exe\"; done",
     "<hand-over>\\Pellmor.exe is not the file this run wrote"},
    {"another log renamed over the copy while the host program is unregistered", "spawn", "vnx.exe", "before",
     EACH_HANDOVER "cp \"$OUTSIDE/install.log\" \"$d/x\" && mv \"$d/x\" \"$d/install.log\"; done",
     "<hand-over>\\install.log is not the file this run wrote"},
    {"the folder replaced by a link before the clean-up of an uninstaller that cannot start", "unlink",
     "Temp/Pellmor", "before", LINK_FOLDER, "Pellmor.exe could not be started (error 31)", true},
};
INSTANTIATE_TEST_SUITE_P(HandOver, HandOverRace, ::testing::ValuesIn(kRaces), CaseName());

// ------------------------------------- a process of the user's own account
//
// The elevated run hands over in the system's temporary folder, in a
// folder closed to every account but its own: a process of the user's
// account, at exactly one call of the uninstall or of the uninstaller's
// start, can neither change what the run wrote there, nor rename or plant
// anything in it, nor move it away. The uninstaller runs the program the
// run wrote, beside the log and library it copied.

struct UserRace {
  const char* name;
  const char* call;  // the seam's call
  const char* path;  // a text of its path
  const char* when;
  // Run as the user, given MINE (a folder of the user's with a program
  // Pellmor.exe that leaves a mark, an install.log naming C:\Windows and a
  // Wrenfold.dll of the user's), the call's path, d, the hand-over folder
  // of that path where it is in one, and in $0 the process making the
  // call; it ends by leaving "acted" in MINE, however its change went.
  const char* command;
};

class UserProcessRace : public SampleMachineCases<UserRace> {};

TEST_P(UserProcessRace, ChangesNothingTheUninstallerRunsOrReads) {
  SKIP_UNLESS_USER_ACCOUNT();
  const UserRace& c = GetParam();
  ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  const fs::path mine = Host(u"C:\\Users\\User\\AppData\\Local\\Temp\\mine");
  const fs::path mark = vxtest::UsersProgramMark(root_);
  fs::create_directories(mine);
  machinetest::WriteHostFile(mine / "Pellmor.exe", vxtest::UsersProgramBytes());
  fs::permissions(mine / "Pellmor.exe", fs::perms::owner_all);
  machinetest::WriteHostFile(mine / "install.log", "\r\nCreateDirectory: \"C:\\Windows\" created");
  machinetest::WriteHostFile(mine / "Wrenfold.dll", "the user's library");
  for (const fs::path& e : {mine, mine / "Pellmor.exe", mine / "install.log", mine / "Wrenfold.dll"})
    ASSERT_EQ(::lchown(e.c_str(), UserAccount(), UserAccount()), 0) << e;
  win32::medium::ClearJournal();
  const std::string env = SeamAt(c.call, c.path, c.when, AsUser(c.command) + " \"$PPID\"") + " MINE=" + Quote(mine.string());
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1", "Uninstall=1"}, env);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::u16string> folders = HandOvers(1);
  ASSERT_EQ(folders.size(), 1u) << r.output;
  EXPECT_TRUE(machinetest::WaitFor([&] { return fs::exists(mine / "acted"); })) << "the user's process ran at the call";
  EXPECT_FALSE(fs::exists(mark)) << "the user's program was started as the uninstaller";
  const fs::path held = Host(folders[0]);
  EXPECT_FALSE(fs::is_symlink(fs::path(held.string().substr(0, held.string().size() - 1)))) << held;
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(held)) {
    names.insert(e.path().filename().string());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(e.path()))) << e.path();
  }
  EXPECT_EQ(names, (std::set<std::string>{"Pellmor.exe", "Wrenfold.dll", "install.log"}));
  EXPECT_EQ(ReadFile(folders[0] + u"Pellmor.exe"), ReadFile(kDir + u"\\Pellmor"));
  EXPECT_EQ(ReadFile(folders[0] + u"install.log"), ReadFile(kDir + u"\\install.log"));
  EXPECT_EQ(ReadFile(folders[0] + u"Wrenfold.dll"), ReadFile(kDir + u"\\Wrenfold.dll"));
}

#define ACTED "; touch \"$MINE/acted\""
#define AS_PELLMOR "grep -q Pellmor /proc/$0/cmdline || exit 0; for d in \"$VORNEX_MACHINE_ROOT\"/C/Windows/Temp/Pellmor*; do "

const UserRace kUserRaces[] = {
    {"the uninstaller rewritten in place at its flush", "fsync", "/Pellmor.exe", "before",
     IN_HANDOVER "cat \"$MINE/Pellmor.exe\" > \"$VORNEX_TEST_SEAM_AT\"" ACTED},
    {"the resource library rewritten in place at its flush", "fsync", "/Wrenfold.dll", "before",
     IN_HANDOVER "cat \"$MINE/Wrenfold.dll\" > \"$VORNEX_TEST_SEAM_AT\"" ACTED},
    {"the log rewritten in place as the uninstaller starts", "spawn", "/Pellmor.exe", "before",
     IN_HANDOVER FOLDER_OF_AT "cat \"$MINE/install.log\" > \"$d/install.log\"" ACTED},
    {"the uninstaller rewritten in place as it starts", "spawn", "/Pellmor.exe", "before",
     IN_HANDOVER FOLDER_OF_AT "cat \"$MINE/Pellmor.exe\" > \"$d/Pellmor.exe\"" ACTED},
    {"a log of the user's renamed over the copy as the uninstaller starts", "spawn", "/Pellmor.exe", "before",
     IN_HANDOVER FOLDER_OF_AT "mv \"$MINE/install.log\" \"$d/install.log\"" ACTED},
    {"a library of the user's renamed over the copy before the uninstaller opens it", "open", "journal.log", "before",
     AS_PELLMOR "mv \"$MINE/Wrenfold.dll\" \"$d/Wrenfold.dll\"; done" ACTED},
    {"the folder moved away as the uninstaller starts, a link to a folder of the user's in its place", "spawn",
     "/Pellmor.exe", "before",
     IN_HANDOVER FOLDER_OF_AT "mv \"$d\" \"$d.away\" && ln -s \"$MINE\" \"$d\"" ACTED},
    {"a library planted beside the uninstaller as it starts", "spawn", "/Pellmor.exe", "before",
     IN_HANDOVER FOLDER_OF_AT "cp \"$MINE/Wrenfold.dll\" \"$d/version.dll\"" ACTED},
};
INSTANTIATE_TEST_SUITE_P(HandOver, UserProcessRace, ::testing::ValuesIn(kUserRaces), CaseName());

// The uninstaller starts from the file the run wrote, never by its name:
// another program renamed over it in the start's own child (by the run's
// own account, which the folder does not keep out) is not what runs.
TEST_F(HandOver, TheUninstallerStartsFromWhatTheRunWroteWhateverIsAtItsName) {
  ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  const fs::path mark = vxtest::UsersProgramMark(root_);
  const fs::path fake = root_ / "fake";
  machinetest::WriteHostFile(fake, vxtest::UsersProgramBytes());
  fs::permissions(fake, fs::perms::owner_all);
  win32::medium::ClearJournal();
  const std::string command = IN_HANDOVER FOLDER_OF_AT "cp \"$FAKE\" \"$d/x\" && mv \"$d/x\" \"$d/Pellmor.exe\"";
  const std::string env = SeamAt("spawn", "/Pellmor.exe", "before", command) + " FAKE=" + Quote(fake.string());
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1", "Uninstall=1"}, env);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::u16string> folders = HandOvers(1);
  ASSERT_EQ(folders.size(), 1u) << "the run's uninstaller journals its start: " << r.output;
  EXPECT_EQ(ReadFile(folders[0] + u"Pellmor.exe"), machinetest::ReadHostFile(fake)) << "the seam renamed it over";
  EXPECT_FALSE(fs::exists(mark)) << "the program put at the uninstaller's name was started";
}

// A record of the clean-up is taken by what it points at, not by its
// text: one whose parent reads as below the root but resolves outside it
// (`<root>/C/../../..`) is dropped at the next run's start, a refused
// command line's too, and nothing is removed through it.
TEST_F(HandOver, ARecordWhoseParentLeadsOutsideTheRootRemovesNothing) {
  const Outside outside;
  const fs::path held = outside.folder() / "held";
  fs::create_directory(held);
  machinetest::WriteHostFile(held / "install.log", "the outside's");
  struct stat up {}, folder {}, file {};
  ASSERT_EQ(::stat(outside.folder().c_str(), &up), 0);
  ASSERT_EQ(::stat(held.c_str(), &folder), 0);
  ASSERT_EQ(::stat((held / "install.log").c_str(), &file), 0);
  fs::path parent = root_ / "C" / "..";
  for (fs::path p = root_; p != p.root_path(); p = p.parent_path()) parent /= "..";
  parent /= outside.folder().relative_path();
  ASSERT_TRUE(fs::equivalent(parent, outside.folder()));
  const auto line = [](const char* kind, const struct stat& st, const std::string& name) {
    return std::string(kind) + " " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + name + "\n";
  };
  const fs::path record = root_ / "kernel" / "heldfolders" / "1-2-3";
  fs::create_directories(record.parent_path());
  machinetest::WriteHostFile(record, line("parent", up, parent.string()) + line("folder", folder, "held") +
                                         line("file", file, "install.log"));
  EXPECT_EQ(Run({"quiet=1", "TARGETDIR=\\\\server\\share\\V"}).exitCode, 1);
  EXPECT_TRUE(fs::is_regular_file(held / "install.log")) << "a file outside the machine was removed";
  EXPECT_FALSE(fs::exists(record)) << "the record is dropped";
}

// A package leaves the records' folder (kernel/heldfolders) open to every
// account once (0777, kernel/ one every account may enter): the user's
// account puts a link at a record's name,
// leading to the product's folder, and an empty folder at another's; an
// administrator closes the records' folder again. The next run's clean-up
// (a refused command line's too) removes both, the link itself: nothing it
// leads to is touched.
TEST_F(HandOver, WhatTheUsersAccountPutAtRecordNamesGoesOnceTheRecordsAreClosed) {
  SKIP_UNLESS_USER_ACCOUNT();
  ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  const fs::path kernel = root_ / "kernel", records = kernel / "heldfolders", product = Host(kDefaultDir);
  ASSERT_TRUE(fs::is_directory(records));
  ASSERT_EQ(::chmod(kernel.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(records.c_str(), 0777), 0);
  const RunResult act = RunCommand(AsUser("cd " + Quote(records.string()) + " && ln -s " + Quote(product.string()) +
                                          " 1-2-3 && mkdir 4-5-6"));
  ASSERT_EQ(act.exitCode, 0) << act.output;
  ASSERT_EQ(::chmod(records.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(kernel.c_str(), 0700), 0);
  EXPECT_EQ(Run({"quiet=1", "TARGETDIR=\\\\server\\share\\V"}).exitCode, 1);
  EXPECT_FALSE(fs::exists(fs::symlink_status(records / "1-2-3"))) << "the link stays";
  EXPECT_FALSE(fs::exists(records / "4-5-6")) << "the folder stays";
  EXPECT_TRUE(fs::is_regular_file(product / "vnx.exe")) << "what the link leads to was touched";
}

// The records of hand-over folders are what their clean-up relies on: a
// run that cannot keep one does not go on with its folder, saying why; one
// that the file system cannot make unnamed is made at a name of its own.
struct RecordFault {
  const char* name;
  // The seam's settings: the call failed, a text of its path, and more.
  std::vector<SeamSetting> seam;
  int exitCode;
  std::vector<std::string> said;  // pieces of the run's output, in order
};

class HandOverRecords : public SampleMachineCases<RecordFault> {};

TEST_P(HandOverRecords, AreKeptOrTheHandOverIsRefused) {
  const RecordFault& c = GetParam();
  ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  win32::medium::ClearJournal();
  const fs::path records = root_ / "kernel" / "heldfolders";
  std::vector<SeamSetting> seam = c.seam;
  seam.push_back({"WHEN", "before"});
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1", "Uninstall=1"}, CallSeam(seam));
  EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
  const std::string said = MaskHandOvers(r.output);
  std::size_t at = 0;
  for (const std::string& piece : c.said) {
    at = said.find(piece, at);
    ASSERT_NE(at, std::string::npos) << piece << "\nin: " << said;
    at += piece.size();
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(records)) names.push_back(e.path().filename().string());
  if (c.exitCode != 0) {
    EXPECT_EQ(HandOversLeft(), std::vector<std::string>{}) << "a refused hand-over leaves no folder";
    EXPECT_EQ(names, std::vector<std::string>{}) << "nor a record";
    EXPECT_EQ(CommandLines(), std::vector<std::u16string>{}) << "nothing was unregistered or started";
    return;
  }
  // Recorded at a name of its own, which a later run's clean-up (a
  // refused command line's too) takes with the ended uninstaller's folder.
  ASSERT_EQ(HandOvers(1).size(), 1u) << r.output;
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("new-", 0), std::string::npos) << names[0];
  ASSERT_TRUE(machinetest::WaitFor([] { return Running(u"Pellmor.exe") == 0; }));
  EXPECT_EQ(Run({"quiet=1", "TARGETDIR=\\\\server\\share\\V"}).exitCode, 1);
  EXPECT_EQ(HandOversLeft(), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(records));
}

const SeamSetting kRecords{"PATH", "kernel/heldfolders"};
const RecordFault kRecordFaults[] = {
    {"a file system that makes no unnamed file",
     {{"CALL", "open"}, {"FAIL", "95"}, {"FLAGS", std::to_string(O_TMPFILE)}, kRecords},
     0,
     {}},
    {"a record that cannot be made", {{"CALL", "open"}, {"FAIL", "13"}, kRecords}, 1,
     {"setupwiz: silent uninstall failed: the uninstaller could not be prepared from " + kDir8 +
          ": no folder of its own could be made in C:\\Windows\\Temp\\ (error 5): ",
      "/kernel/heldfolders cannot be made (Permission denied)\n"}},
    // The record's first two writes name the folder, before and once it is made.
    {"a file's line that cannot be written",
     {{"CALL", "write"}, {"FAIL", "28"}, {"SKIP", "2"}, kRecords}, 1,
     {"setupwiz: silent uninstall failed: the uninstaller could not be prepared from " + kDir8 + ": " + kDir8 +
          "\\Pellmor could not be copied to C:\\Windows\\Temp\\<hand-over>\\Pellmor.exe (error 112): ",
      "/kernel/heldfolders/", " cannot be written (No space left on device)\n"}},
};
INSTANTIATE_TEST_SUITE_P(HandOver, HandOverRecords, ::testing::ValuesIn(kRecordFaults), CaseName());

// A temporary folder that leads outside the machine (a link put in its
// place) takes no hand-over: the uninstall is refused, and nothing is
// written there.
TEST_F(HandOver, ATemporaryFolderLeadingOutsideTheMachineTakesNoHandOver) {
  ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  const Outside outside;
  const fs::path temp = Host(u"C:\\Windows\\Temp");
  fs::remove_all(temp);
  fs::create_directory_symlink(outside.folder(), temp);
  const RunResult r = Run({"quiet=1", "Uninstall=1"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "the uninstaller could not be prepared from " + kDir8 + ": no folder of its own could be "
                            "made in C:\\Windows\\Temp\\ (error 5: C:\\Windows\\Temp leads to " +
                                fs::canonical(outside.folder()).string() +
                                ", which lies neither below the machine root nor in the folder of its drive)\n"))
      << r.output;
  EXPECT_EQ(outside.Changes(), "");
}

// A package of a failed installation that leaves C:\Windows open to every
// account as the last package starts, and the user's account moving the
// system's temporary folder aside at once, a link to a folder of its own
// put at its name: the roll-back makes no hand-over folder where the link
// leads, and starts no uninstaller through it.
TEST_F(HandOver, ARollBackHandsNothingOverThroughATemporaryFolderTheUserReplaced) {
  SKIP_UNLESS_USER_ACCOUNT();
  const fs::path mine = Host(u"C:\\Users\\User\\AppData\\Local\\Temp\\mine");
  fs::create_directories(mine);
  ASSERT_EQ(::lchown(mine.c_str(), UserAccount(), UserAccount()), 0);
  const fs::path windows = Host(u"C:\\Windows"), temp = windows / "Temp", away = windows / "Temp.away";
  const fs::path once = Root() / "seam-once";
  win32::medium::SetBehaviour(u"vnx_global.exe", "exit 1603");
  const std::string leftOpen = "chmod 0777 " + Quote(windows.string()) + " && " +
                               AsUser("mv " + Quote(temp.string()) + " " + Quote(away.string()) + " && ln -s " +
                                      Quote(mine.string()) + " " + Quote(temp.string()));
  const RunResult r = RunSetupAfter(*this, "", {},
                                    CallSeam({{"CALL", "spawn"},
                                              {"PATH", "files/vnx_global.exe"},
                                              {"WHEN", "before"},
                                              {"RUN", leftOpen},
                                              {"ONCE", once.string()}}));
  ASSERT_TRUE(fs::exists(once)) << "the seam never fired: " << r.output;
  ASSERT_TRUE(fs::is_symlink(temp)) << r.output;
  EXPECT_TRUE(fs::is_empty(mine)) << "a hand-over was made in the user's folder: " << r.output;
  for (const std::u16string& line : CommandLines())
    EXPECT_EQ(line.find(u"\\Pellmor.exe\""), std::u16string::npos) << win32::Utf16ToUtf8(line) << "\n" << r.output;
  EXPECT_TRUE(Has(r.output, "no folder of its own could be made in C:\\Windows\\Temp\\ (error 5: C:\\Windows: the "
                            "user's account may write in it, and move or replace its entries)"))
      << r.output;
  fs::remove(temp);
  fs::rename(away, temp);
  fs::permissions(windows, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
}

// ------------------------------------------------- hand-over folders


// Whoever made them, no names of the temporary folder stop an uninstall.
TEST_F(HandOver, NamesTakenInTheTemporaryFolderDoNotStopAnUninstall) {
  ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  const fs::path temp = Host(u"C:\\Windows\\Temp");
  for (int n = 1; n <= 100000; ++n) {
    const int fd = ::open((temp / ("Pellmor" + std::to_string(n))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  const RunResult r = Run({"quiet=1", "Uninstall=1"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::u16string> folders = HandOvers(1);
  ASSERT_EQ(folders.size(), 1u) << r.output;
  EXPECT_EQ(ReadFile(folders[0] + u"install.log"), ReadFile(kDir + u"\\install.log"));
}

// What the user's account makes in the temporary folder, as every account
// may (a file, a folder, a link to a folder of its own), is not looked at:
// the hand-over is made beside it, in a folder of the run's own.
TEST_F(HandOver, WhatTheUserMakesInTheTemporaryFolderDoesNotStopAnUninstall) {
  SKIP_UNLESS_USER_ACCOUNT();
  ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  const std::string temp = Quote(Host(u"C:\\Windows\\Temp").string());
  const RunResult made = RunCommand(AsUser("cd " + temp + " && echo mine > mine.txt && mkdir mine && ln -s " +
                                           Quote(Host(u"C:\\Users\\User").string()) + " profile"));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const RunResult r = Run({"quiet=1", "Uninstall=1"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::u16string> folders = HandOvers(1);
  ASSERT_EQ(folders.size(), 1u) << r.output;
  EXPECT_EQ(ReadFile(folders[0] + u"install.log"), ReadFile(kDir + u"\\install.log"));
}

// Hand-over folders do not pile up: a later run removes those whose
// uninstaller has ended, and leaves the one whose uninstaller still runs.
TEST_F(HandOver, ALaterRunRemovesTheFoldersOfEndedUninstallers) {
  ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  ASSERT_EQ(Run({"quiet=1", "Uninstall=1"}).exitCode, 0);
  const std::vector<std::u16string> ended = HandOvers(1);
  ASSERT_EQ(ended.size(), 1u);
  ASSERT_TRUE(machinetest::WaitFor([] { return Running(u"Pellmor.exe") == 0; }));
  win32::medium::SetBehaviour(u"Pellmor.exe", "hang");
  // The uninstaller that hangs is ended with the test, however it ends.
  struct EndTheHungUninstaller {
    ~EndTheHungUninstaller() {
      if (const DWORD pid = Running(u"Pellmor.exe"))
        if (HANDLE h = OpenProcess(0, FALSE, pid)) {
          TerminateProcess(h, 0);
          CloseHandle(h);
        }
    }
  } endTheHungUninstaller;
  // The uninstaller that runs on must not hold the run's output open.
  const std::string quiet = "exec >" + Quote((root_ / "hung.out").string()) + " 2>&1";
  ASSERT_EQ(RunSetupAfter(*this, quiet, {"quiet=1", "Uninstall=1"}).exitCode, 0)
      << machinetest::ReadHostFile(root_ / "hung.out");
  const std::vector<std::u16string> both = HandOvers(2);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_FALSE(fs::exists(Host(ended[0]))) << "the folder of an ended uninstaller is removed";

  win32::medium::SetBehaviour(u"Pellmor.exe", "exit 0");
  ASSERT_EQ(Run({"quiet=1", "Uninstall=1"}).exitCode, 0);
  ASSERT_EQ(HandOvers(3).size(), 3u);
  for (const char16_t* name : {u"Pellmor.exe", u"install.log", u"Wrenfold.dll"})
    EXPECT_TRUE(fs::is_regular_file(Host(both[1] + name))) << "the running uninstaller's folder stays";
  EXPECT_NE(Running(u"Pellmor.exe"), 0u) << "the hung uninstaller still runs";
}

// A wizard installation into the folder of an earlier installation that
// fails at its first prerequisite rolls back nothing: the log it found is
// the earlier installation's, and no uninstaller is started.
TEST_F(HandOver, ARollBackLeavesWhatWasThereBeforeTheJob) {
  ASSERT_EQ(Run({"quiet=1"}).exitCode, 0);
  const std::string log = ReadFile(kDir + u"\\install.log");
  win32::medium::SetBehaviour(u"vc_redist.x86.exe", "exit 1603");
  win32::medium::ClearJournal();
  const RunResult r = Run({}, "ok");
  EXPECT_TRUE(Has(r.output, "is not empty. Are you sure you want to install to this position?")) << r.output;
  EXPECT_TRUE(Has(r.output, "vc_redist.x86.exe")) << r.output;
  EXPECT_EQ(HandOversLeft(), std::vector<std::string>{}) << r.output;
  EXPECT_EQ(ReadFile(kDir + u"\\install.log"), log);
  EXPECT_TRUE(fs::exists(Host(kDir + u"\\Pellmor")));
}

}  // namespace
