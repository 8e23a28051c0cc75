// Links that someone else put where an elevated installer, or the machine
// itself, writes, each pointing at a read-only file outside the machine:
// - planted before a repair at the files it replaces (the desktop
//   shortcut, the installed Setup.ini, the machine registry) or at their
//   temporary files: the run replaces the entry itself with its own bytes,
//   shows no box, and never writes through the link;
// - put at a name between the run's look and its write (a seam at the very
//   call): a new shortcut or copy, or the read-only attribute taken off,
//   acts on what the run looked at, never on the link;
// - at install.log, a symbolic link or a hard link to the outside file:
//   the log is never appended to through it, and the run fails naming the
//   log; a pipe or a device there is said as at every other name;
// - a hard link to the outside file put at a copy just made, before its
//   read-only attribute is taken off: the outside file keeps its mode, and
//   the run fails naming the copy;
// - at the machine's own files (the locks, the records of temporaries, the
//   exit codes, the journal of programs run): a lock fails what it guards,
//   a record is made anew in the link's place;
// and an installation folder that is a link is followed, as a junction is.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <map>

#include "shell_run.h"
#include "support/outside_file.h"

namespace fs = std::filesystem;

namespace {

const std::string kDir = "C/Program Files (x86)/Halbrook/Vornex2025/";
const std::string kDesktopLink = "C/Users/Public/Desktop/Vornex 2025.lnk";
const char kRepair[] = "page 116; click 3002; click 1; page 110; click 1001";
const std::u16string kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us";

enum class Flow { kRepair, kFreshWizard, kSilent };

// Runs the flow on the machine, after the prelude (shell_run.h), with the
// extra environment of Setup.exe.
RunResult RunFlow(const SampleMachine& m, Flow flow, const std::string& prelude, const std::string& env = "",
                  std::vector<std::string> args = {}) {
  if (flow == Flow::kSilent) args.insert(args.begin(), "quiet=1");
  return RunSetupAfter(m, prelude, args,
                       flow == Flow::kRepair ? env + " SETUPWIZ_SCRIPT=" + SampleMachine::Quote(kRepair) : env);
}

enum class Link { kSymbolic, kHard };

// The environment that has the call seam put a link to `outside` (symbolic,
// or hard) at the path of the first `call` (before it) whose path holds
// `path`, in this run and the programs it starts; `fired` is made when it
// does.
std::string SeamPlantingALink(const std::string& call, const std::string& path, const fs::path& outside,
                              const fs::path& fired, Link link = Link::kSymbolic) {
  const std::string plant = std::string("rm -f \"$VORNEX_TEST_SEAM_AT\" && ln ") +
                            (link == Link::kSymbolic ? "-s " : "") + outside.string() + " \"$VORNEX_TEST_SEAM_AT\"";
  return CallSeam({{"CALL", call}, {"WHEN", "before"}, {"PATH", path}, {"ONCE", fired.string()}, {"RUN", plant}});
}

// A shell line putting a link to `outside` at `path` below the root (with
// "<pid>" standing for the run's process id), failing the run with 97 when
// it cannot.
std::string PlantLine(const SampleMachine& m, const std::string& path, const fs::path& outside) {
  const std::string at = ShellPath(m, path);
  return "mkdir -p \"$(dirname " + at + ")\" && rm -f " + at + " && ln -s " + SampleMachine::Quote(outside.string()) +
         " " + at + " || exit 97\n";
}

fs::file_type EntryType(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type();
}

// A file a repair writes whole, and what it holds then: the bytes the
// installation gave it, with `lost` (if any) read as `as` where the run
// could not read the file it replaces.
struct Replaced {
  std::string file;
  const char* lost = nullptr;
  const char* as = nullptr;
};

struct PlantedCase {
  const char* name;
  // Links below the root to the outside file, planted after the wizard's
  // installation; "<pid>" stands for the repair's process id, which its
  // temporary files carry.
  std::vector<std::string> links;
  // Each is put out of date before the repair (unless a link is planted
  // at it).
  std::vector<Replaced> replaced;
};
using PlantedLink = SampleMachineCases<PlantedCase>;

// Puts a file the repair rewrites out of date, in a way that leaves what
// the repair reads of it: the registry loses the product's display name
// and Setup.ini gains a section of an earlier run, both of which the
// repair writes anew; a shortcut is someone else's bytes.
void PutOutOfDate(const fs::path& file) {
  std::string text = machinetest::ReadHostFile(file);
  if (file.extension() == ".hive") {
    const std::string name = "\"DisplayName\"=sz:\"Vornex 2025\"";
    const auto at = text.find(name);
    ASSERT_NE(at, std::string::npos) << file;
    text.replace(at, name.size(), "\"DisplayName\"=sz:\"an earlier run's\"");
  } else if (file.extension() == ".ini") {
    text += "\r\n[Earlier]\r\nkey=an earlier run's\r\n";
  } else {
    text = "an earlier run's";
  }
  std::error_code ec;
  fs::remove(file, ec);
  machinetest::WriteHostFile(file, text);
}

TEST_P(PlantedLink, IsReplacedByTheRunsOwnFileAndNotWrittenThrough) {
  const PlantedCase& c = GetParam();
  const RunResult installed = Run({});  // the wizard's installation, with its shortcuts
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  std::map<std::string, std::string> want;
  for (const Replaced& f : c.replaced) {
    std::string bytes = machinetest::ReadHostFile(root_ / f.file);
    if (f.lost) {
      const auto at = bytes.find(f.lost);
      ASSERT_NE(at, std::string::npos) << f.file;
      bytes.replace(at, std::string(f.lost).size(), f.as);
    }
    want[f.file] = bytes;
  }
  const machinetest::OutsideFile outside;
  std::string prelude;
  for (const Replaced& f : c.replaced)
    if (std::find(c.links.begin(), c.links.end(), f.file) == c.links.end()) PutOutOfDate(root_ / f.file);
  for (const std::string& link : c.links) prelude += PlantLine(*this, link, outside.path());
  const RunResult r = RunFlow(*this, Flow::kRepair, prelude);
  ASSERT_NE(r.exitCode, 97) << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(Has(r.output, "setupwiz: box:")) << r.output;
  EXPECT_EQ(outside.Changes(), "") << "the outside file";
  for (const auto& [file, bytes] : want) {
    EXPECT_EQ(EntryType(root_ / file), fs::file_type::regular) << file;
    EXPECT_EQ(machinetest::ReadHostFile(root_ / file), bytes) << file;
  }
}

const PlantedCase kPlanted[] = {
    {"at the desktop shortcut's temporary", {kDesktopLink + ".tmp", kDesktopLink + ".tmp<pid>"}, {{kDesktopLink}}},
    // The link read in its place chose no component.
    {"at the installed Setup.ini", {kDir + "Setup.ini"}, {{kDir + "Setup.ini", "check=1", "check=0"}}},
    {"at the installed Setup.ini's temporary", {kDir + "Setup.ini.tmp<pid>"}, {{kDir + "Setup.ini"}}},
    {"at the machine registry's temporary", {"registry/HKLM.hive.tmp<pid>"}, {{"registry/HKLM.hive"}}},
};
INSTANTIATE_TEST_SUITE_P(PlantedLinks, PlantedLink, ::testing::ValuesIn(kPlanted), CaseName());

// A link put at a name between the run's look at it and its write (the
// seam, at the very call): the run acts on what it looked at, never
// through the link, and the file it writes is its own.
struct RaceCase {
  const char* name;
  Flow flow;                 // the wizard's fresh installation, or a repair after one
  const char* call;          // the seam's call
  const char* path;          // a text of its path
  const char* readOnly;      // a file below the root made read-only before the run, or null
  std::string written;       // the file the run writes, below the root
  const char* mediumFile;    // what it holds then: the medium's file of that name, or null for a shortcut
};
using LinkPutAtTheName = SampleMachineCases<RaceCase>;

TEST_P(LinkPutAtTheName, BetweenTheLookAndTheWriteIsNotWrittenThrough) {
  const RaceCase& c = GetParam();
  if (c.flow == Flow::kRepair) {
    const RunResult installed = Run({});
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
  }
  if (c.readOnly) fs::permissions(root_ / c.readOnly, fs::perms::owner_write | fs::perms::group_write |
                                                          fs::perms::others_write, fs::perm_options::remove);
  const machinetest::OutsideFile outside;
  const fs::path fired = outside.folder() / "fired";
  const RunResult r = RunFlow(*this, c.flow, "", SeamPlantingALink(c.call, c.path, outside.path(), fired));
  ASSERT_TRUE(fs::exists(fired)) << "the seam never fired: " << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(Has(r.output, "setupwiz: box:")) << r.output;
  EXPECT_EQ(outside.Changes(), "") << "the outside file";
  const fs::path written = root_ / c.written;
  ASSERT_EQ(EntryType(written), fs::file_type::regular) << c.written;
  if (c.mediumFile) {
    EXPECT_TRUE(machinetest::ReadHostFile(written) ==
                machinetest::ReadHostFile(fs::path(SAMPLE_MEDIUM) / c.mediumFile))
        << c.written << " is not the medium's " << c.mediumFile;
  } else {
    std::ifstream in(written, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ShellLinkData link;
    EXPECT_TRUE(DecodeShellLink(bytes, link)) << c.written << ": " << bytes.size() << " bytes";
  }
}

const RaceCase kRaces[] = {
    {"a new shortcut's open", Flow::kFreshWizard, "open", "Desktop/Vornex 2025.lnk", nullptr, kDesktopLink, nullptr},
    {"a new copy's open", Flow::kFreshWizard, "open", "Vornex2025/Wrenfold.dll", nullptr, kDir + "Wrenfold.dll",
     "Wrenfold.dll"},
    {"an installed read-only file replaced by its copy", Flow::kRepair, "rename", "Vornex2025/Setup.exe",
     "C/Program Files (x86)/Halbrook/Vornex2025/Setup.exe", kDir + "Setup.exe", "Setup.exe"},
};
INSTANTIATE_TEST_SUITE_P(PlantedLinks, LinkPutAtTheName, ::testing::ValuesIn(kRaces), CaseName());

// A hard link to the outside file put at the copy's name right before the
// copy takes it (the seam, at the rename of the copy's whole new file over
// the name): the copy is given its mode before it is renamed there, so
// nothing is done to the outside file, by its name or through the link,
// and the installation's own copy is what lies at the name.
using HardLinkAtACopy = SampleMachine;

TEST_F(HardLinkAtACopy, JustMadeNeverHasTheOutsideFilesAttributeChanged) {
  const machinetest::OutsideFile outside;
  const fs::path fired = outside.folder() / "fired";
  const RunResult r = RunFlow(*this, Flow::kSilent, "",
                              SeamPlantingALink("rename", "Apps/Mine/Setup.exe", outside.path(), fired, Link::kHard),
                              {"TARGETDIR=C:\\Apps\\Mine"});
  ASSERT_TRUE(fs::exists(fired)) << "the seam never fired: " << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(outside.Changes(), "") << "the outside file";
  const fs::path copy = root_ / "C/Apps/Mine/Setup.exe";
  EXPECT_EQ(fs::hard_link_count(copy), 1u) << r.output;
  EXPECT_TRUE(machinetest::ReadHostFile(copy) == machinetest::ReadHostFile(fs::path(SAMPLE_MEDIUM) / "Setup.exe"))
      << r.output;
}

// install.log a link to another file, symbolic or hard: the log is never
// appended to through it, and the run fails naming the log, as for a log
// that cannot be written; the link stays as it was. A pipe or a device at
// its name (an administrator's program left it there) is neither written
// through nor waited at, and the run says what is at the name, as a copy
// over such an entry says; it stays too.
enum class AtTheLog { kSymbolic, kHard, kPipe, kDevice };
struct LogLinkCase {
  const char* name;
  AtTheLog entry;
  Flow flow;
  const char* targetDir;     // TARGETDIR of a silent installation, or null
  std::u16string folder;     // the folder of the log
  std::string said;          // what the run says
  int exitCode;
};
using LinkAtTheLog = SampleMachineCases<LogLinkCase>;

TEST_P(LinkAtTheLog, IsNeverAppendedToAndFailsTheRun) {
  const LogLinkCase& c = GetParam();
  if (c.flow == Flow::kRepair) {
    const RunResult installed = Run({});
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
  }
  const machinetest::OutsideFile outside;
  const fs::path log = Host(c.folder + u"\\install.log");
  fs::create_directories(log.parent_path());
  fs::remove(log);
  switch (c.entry) {
    case AtTheLog::kSymbolic: fs::create_symlink(outside.path(), log); break;
    case AtTheLog::kHard: fs::create_hard_link(outside.path(), log); break;
    case AtTheLog::kPipe: ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0); break;
    case AtTheLog::kDevice:
      if (::mknod(log.c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0) GTEST_SKIP() << "no devices can be made here";
      break;
  }
  const fs::file_type type = EntryType(log);
  const RunResult r =
      RunFlow(*this, c.flow, "", "", c.targetDir ? std::vector<std::string>{std::string("TARGETDIR=") + c.targetDir}
                                                 : std::vector<std::string>{});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
  EXPECT_TRUE(Has(r.output, c.said)) << r.output;
  EXPECT_EQ(outside.Changes(), "") << "the outside file";
  EXPECT_EQ(EntryType(log), type) << r.output;
  if (c.entry == AtTheLog::kHard) {
    EXPECT_TRUE(fs::equivalent(log, outside.path())) << "the hard link is gone";
  }
  if (c.flow == Flow::kRepair) {
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation"), kDefaultDir) << "still installed";
  }
}

const char kMineLogNotWritten[] =
    "setupwiz: silent installation stopped: C:\\Apps\\Mine\\install.log could not be written (error 5)\n";
const char kRepairLogNotWritten[] =
    "setupwiz: box: Vornex 2025 | install.log (error 5) Failed to install,Please reinstall! | OK\n";
const LogLinkCase kLogLinks[] = {
    {"a silent installation into a folder of the user's", AtTheLog::kSymbolic, Flow::kSilent, "C:\\Apps\\Mine",
     u"C:\\Apps\\Mine", kMineLogNotWritten, 1},
    {"a repair in the default folder", AtTheLog::kSymbolic, Flow::kRepair, nullptr, SampleMachine::kDefaultDir,
     kRepairLogNotWritten, 1},
    {"a hard link, a silent installation into a folder of the user's", AtTheLog::kHard, Flow::kSilent,
     "C:\\Apps\\Mine", u"C:\\Apps\\Mine", kMineLogNotWritten, 1},
    {"a hard link, a repair in the default folder", AtTheLog::kHard, Flow::kRepair, nullptr, SampleMachine::kDefaultDir,
     kRepairLogNotWritten, 1},
    {"a pipe, a silent installation", AtTheLog::kPipe, Flow::kSilent, "C:\\Apps\\Mine", u"C:\\Apps\\Mine",
     "setupwiz: silent installation stopped: C:\\Apps\\Mine\\install.log could not be written: it is a pipe, not a "
     "file\n",
     1},
    {"a pipe, a repair", AtTheLog::kPipe, Flow::kRepair, nullptr, SampleMachine::kDefaultDir,
     "setupwiz: box: Vornex 2025 | install.log: it is a pipe, not a file Failed to install,Please reinstall! | OK\n", 1},
    {"a device, a repair", AtTheLog::kDevice, Flow::kRepair, nullptr, SampleMachine::kDefaultDir,
     "setupwiz: box: Vornex 2025 | install.log: it is a device, not a file Failed to install,Please reinstall! | OK\n",
     1},
};
INSTANTIATE_TEST_SUITE_P(PlantedLinks, LinkAtTheLog, ::testing::ValuesIn(kLogLinks), CaseName());

// The machine's own files, each a link to the outside file: a lock file
// there fails what it guards, naming it, as a lock file that cannot be
// opened does; a record of the machine's is made anew in the link's place.
// The outside file is never changed, nor locked in the machine's stead.
struct OwnFileCase {
  const char* name;
  std::string link;      // planted before a silent installation ("<pid>": its process id), or empty
  const char* seamPath;  // else the seam plants it at the first open of this text
  int exitCode;
  const char* said;      // what the run says, or null
  fs::file_type after;   // the entry at `link` then (none: not looked at)
};
using LinkAtAMachineFile = SampleMachineCases<OwnFileCase>;

TEST_P(LinkAtAMachineFile, NeverChangesTheFileItPointsAt) {
  const OwnFileCase& c = GetParam();
  const machinetest::OutsideFile outside;
  const fs::path fired = outside.folder() / "fired";
  const RunResult r =
      c.link.empty() ? RunFlow(*this, Flow::kSilent, "", SeamPlantingALink("open", c.seamPath, outside.path(), fired))
                     : RunFlow(*this, Flow::kSilent, PlantLine(*this, c.link, outside.path()));
  ASSERT_NE(r.exitCode, 97) << r.output;
  if (c.link.empty()) {
    ASSERT_TRUE(fs::exists(fired)) << "the seam never fired: " << r.output;
  }
  EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
  if (c.said) {
    EXPECT_TRUE(Has(r.output, c.said)) << r.output;
  }
  EXPECT_EQ(outside.Changes(), "") << "the outside file";
  if (c.after != fs::file_type::none) {
    EXPECT_EQ(EntryType(root_ / c.link), c.after) << c.link;
  }
}

const OwnFileCase kOwnFiles[] = {
    {"the root's lock", "machine.lock", nullptr, 1, "machine.lock cannot be locked (Too many levels of symbolic links)",
     fs::file_type::symlink},
    {"the machine registry's lock", "registry/HKLM.lock", nullptr, 1,
     "setupwiz: silent installation stopped: the setup registry values could not be written: "
     "Error\xEF\xBC\x9AUnable to Create the registry information!\n",
     fs::file_type::symlink},
    {"the run's record of temporaries", "kernel/temporaries/<pid>", nullptr, 0, nullptr, fs::file_type::none},
    {"the journal of programs run", "medium/journal.log", nullptr, 0, nullptr, fs::file_type::regular},
    {"a package's exit code", "", "kernel/exitcode/", 0, nullptr, fs::file_type::none},
};
INSTANTIATE_TEST_SUITE_P(PlantedLinks, LinkAtAMachineFile, ::testing::ValuesIn(kOwnFiles), CaseName());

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
