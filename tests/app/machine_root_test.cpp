// The machine root as the sample medium's Setup.exe finds it: a root whose
// layout a full disk stopped, system programs cut short, a medium folder
// whose path machine.ini cannot carry, a relative root. Each run is a real
// process; what it leaves must let the next run work.

#include <filesystem>
#include <optional>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>

#include "shell_run.h"
#include "support/file_size_limit.h"
#include "support/placed.h"
#include "support/written_file.h"
#include "win32core/access_list_fixture.h"
#include "win32core/faults.h"
#include "win32msi/msi.h"

namespace fs = std::filesystem;

namespace {

std::string ReadHost(const fs::path& p) { return machinetest::ReadHostFile(p); }

fs::path SystemFolder(const SampleMachine& m) { return m.Root() / "C" / "Windows" / "SysWOW64"; }

// The account a new root laid out as root gives the user's profile, known
// before any layout.
constexpr const char* kUsersAccount = "65534";

// A shell command run as that account in `folder`, the root made reachable
// to it (as SampleMachine::AsUser, on a root not laid out yet).
std::string AsUsersAccount(const fs::path& root, const fs::path& folder, const std::string& command) {
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  return "setpriv --reuid=" + std::string(kUsersAccount) + " --regid=" + kUsersAccount + " --clear-groups -- sh -c " +
         SampleMachine::Quote("cd " + SampleMachine::Quote(folder.string()) + " && " + command);
}

// Runs on a root that nothing has laid out yet.
template <class Fixture>
class OnNewRoot : public Fixture {
 protected:
  void SetUp() override {
    this->NewRoot("vxroot");
    if (this->HasFatalFailure()) return;
    win32::SetMachineRoot(this->root_);
  }
};

struct LayoutCase {
  const char* name;
  rlim_t limit;          // 0: none
  bool registryBlocked;  // a file where the registry folder belongs
  std::string why;       // after "cannot be used: "; <root> stands for the root
};
using LayoutStopped = OnNewRoot<SampleMachineCases<LayoutCase>>;

TEST_P(LayoutStopped, ARootAFullDiskStoppedIsLaidOutWholeByTheNextRun) {
  const LayoutCase& c = GetParam();
  if (c.registryBlocked) machinetest::WriteHostFile(root_ / "registry", "");
  RunResult first;
  {
    std::optional<FileSizeLimit> limit;
    if (c.limit) limit.emplace(c.limit);
    first = Run({"quiet=1"});
  }
  std::string why = c.why;
  if (const auto at = why.find("<root>"); at != std::string::npos) why.replace(at, 6, root_.string());
  EXPECT_EQ(first.exitCode, 1) << first.output;
  EXPECT_EQ(first.output, "setupwiz: the machine root " + root_.string() + " cannot be used: " + why + "\n");
  for (const auto& e : fs::recursive_directory_iterator(root_))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

  // The disk has room again: the next run finds a whole machine, with the
  // system programs of a machine that has none of its own: the stand-ins,
  // whole (compared, not shown: they are binaries).
  if (c.registryBlocked) fs::remove(root_ / "registry");
  const RunResult next = Run({"quiet=1"});
  EXPECT_EQ(next.exitCode, 0) << next.output;
  EXPECT_TRUE(ReadHost(SystemFolder(*this) / "msi.dll") == ReadHost(win32::msi::StandInPath()));
  EXPECT_TRUE(ReadHost(SystemFolder(*this) / "msiexec.exe") == ReadHost(win32::medium::ProgramPath()));
  EXPECT_TRUE(ReadHost(SystemFolder(*this) / "regsvr32.exe") == ReadHost(win32::medium::RegistrationHelperPath()));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentVersion"),
            u"6.3");
}

const LayoutCase kLayoutStopped[] = {
    {"the profile does not fit", 1024, false,
     "it holds no machine.ini, and one cannot be written there: <root>/machine.ini cannot be written (File too "
     "large)"},
    {"the system programs do not fit", 4096, false,
     "msi.dll cannot be put in C:\\Windows\\System32 (File too large)"},
    {"the registry folder cannot be made", 0, true,
     "it holds no machine.ini, and one cannot be written there: <root>/registry cannot be made (Not a directory)"},
};
INSTANTIATE_TEST_SUITE_P(MachineRoot, LayoutStopped, ::testing::ValuesIn(kLayoutStopped), CaseName());

// The first layout of a new root as root, with the user's account acting
// in the profile from the moment C:\Users\User is theirs (the call seam,
// right after that folder is given), and then, after the run, planting
// links there for the administrator's next run. The links lead to an
// administrator's folder on the host and to the machine's common Start
// menu: whatever the layout does, nothing outside the profile changes
// owner, mode or content, and the root is either laid out whole or
// refused naming the entry.
struct UsersLinkCase {
  const char* name;
  const char* during;   // the user's command in the profile once it is theirs
  const char* between;  // the user's command in it after the first run
};
using FirstLayoutAsTheUserActs = OnNewRoot<SampleMachineCases<UsersLinkCase>>;

// Owner, mode and content of every entry below `top`, itself included.
std::map<std::string, std::string> Entries(const fs::path& top) {
  std::map<std::string, std::string> out;
  const auto add = [&out](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    out[p.string()] = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
                      std::to_string(st.st_mode) + (S_ISREG(st.st_mode) ? " " + machinetest::ReadHostFile(p) : "");
  };
  add(top);
  for (const auto& e : fs::recursive_directory_iterator(top)) add(e.path());
  return out;
}

TEST_P(FirstLayoutAsTheUserActs, GivesTheUserNothingOutsideTheProfile) {
  const UsersLinkCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged layout gives the profile to an account of its own";
  const std::string user = kUsersAccount;
  // An administrator's folder on the host, of the names the profile has.
  const fs::path admin = root_ / "admin";
  for (const char* folder : {"Local/Temp", "Roaming/Microsoft/Internet Explorer/Quick Launch"}) {
    fs::create_directories(admin / folder);
    machinetest::WriteHostFile(admin / folder / "admin.txt", "the administrator's");
  }
  const auto before = Entries(admin);
  const fs::path profile = root_ / "C" / "Users" / "User";
  const auto asUser = [&](const std::string& command) { return AsUsersAccount(root_, profile, command); };
  const auto vars = [&](const std::string& command) {
    return vxtest::Placed(command, {{"<admin>", Quote(admin.string())}, {"<root>", Quote(root_.string())}});
  };
  // Once, at the first call after the profile is the user's; by then the
  // rest of the root is laid out, the registry's hives written (looked at
  // once, as root, beside the root).
  const fs::path looked = root_.string() + ".hives-looked-at", there = root_.string() + ".hives-there";
  const std::string seamed =
      "[ \"$(stat -c %u " + Quote(profile.string()) + ")\" = " + user + " ] || exit 0; " + "[ -e " +
      Quote(looked.string()) + " ] || { : >" + Quote(looked.string()) + "; [ -s " +
      Quote((root_ / "registry" / "HKLM.hive").string()) + " ] && [ -s " +
      Quote((root_ / "registry" / "HKCR.hive").string()) + " ] && : >" + Quote(there.string()) + "; }; " +
      asUser("[ -e .acted ] && exit 0; : >.acted; " + vars(c.during));
  const RunResult first = RunSetupAfter(
      *this, "", {"quite=1"},
      CallSeam({{"CALL", "chown"}, {"PATH", (root_ / "C").string()}, {"RUN", seamed}}));
  EXPECT_TRUE(fs::exists(profile / ".acted")) << "the user's account never had the profile:\n" << first.output;
  const bool hivesThere = fs::exists(there);
  fs::remove(looked);
  fs::remove(there);
  EXPECT_TRUE(hivesThere) << "the profile was the user's before the registry's hives were written";
  if (*c.between) {
    ASSERT_EQ(RunCommand(asUser(vars(c.between))).exitCode, 0);
  }
  const RunResult next = Run({"quite=1"});

  EXPECT_EQ(Entries(admin), before);
  struct stat st {};
  for (const auto& [folder, mode] : {std::pair<const char*, mode_t>{"C/ProgramData/Microsoft", 0755},
                                     {"C/Windows/Temp", 01777}, {"C", 01777}}) {
    ASSERT_EQ(::lstat((root_ / folder).c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_uid, 0u) << folder;
    EXPECT_EQ(st.st_mode & 07777, mode) << folder;
  }
  // Laid out whole, or refused naming the entry.
  if (fs::exists(root_ / "machine.ini")) {
    EXPECT_TRUE(Has(next.output, "command line refused")) << next.output;
  } else {
    EXPECT_TRUE(Has(next.output, "setupwiz: the machine root " + root_.string() + " cannot be used: ")) << next.output;
    EXPECT_TRUE(Has(next.output, root_.string() + "/C/")) << next.output;
  }
}

const UsersLinkCase kUsersLinkCases[] = {
    {"AppData swapped for a link to an administrator's folder", "mv AppData AppData.away && ln -s <admin> AppData",
     ""},
    {"Documents renamed, then links to the Start menu and an administrator's folder", "mv Documents Documents.away",
     "mkdir -p AppData && cd AppData && rm -rf Roaming Local && ln -s <root>/C/ProgramData Roaming && "
     "ln -s <admin> Local"},
};
INSTANTIATE_TEST_SUITE_P(MachineRoot, FirstLayoutAsTheUserActs, ::testing::ValuesIn(kUsersLinkCases), CaseName());

// A first layout that a call fails (an I/O error, the call seam) right
// after a level of the user's profile is made, or as the profile is given
// to the user's account: the layout takes back the levels of the profile
// it made, so that the next run lays the root out whole, the profile the
// user's account's.
struct FailedCallCase {
  const char* name;
  const char* call;   // the seam's call
  const char* path;   // below the root: what the failing call's path holds
  const char* skip;   // the calls of that path that pass first
  const char* named;  // below the root: the level the refusal names
  const char* why;    // after it
};
using LayoutFailingAtACall = OnNewRoot<SampleMachineCases<FailedCallCase>>;

TEST_P(LayoutFailingAtACall, TakesBackTheProfileLevelsItMadeAndTheNextRunLaysTheRootOut) {
  const FailedCallCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged layout gives the profile to an account of its own";
  const RunResult first = RunSetupAfter(
      *this, "", {"quite=1"},
      CallSeam({{"CALL", c.call}, {"PATH", (root_ / c.path).string()}, {"SKIP", c.skip}, {"WHEN", "before"},
                {"FAIL", "5"}}));  // EIO
  EXPECT_EQ(first.exitCode, 1) << first.output;
  EXPECT_EQ(first.output, "setupwiz: the machine root " + root_.string() +
                              " cannot be used: it holds no machine.ini, and one cannot be written there: " +
                              (root_ / c.named).string() + " " + c.why + "\n");
  EXPECT_FALSE(fs::exists(root_ / "C" / "Users" / "User")) << "a level of the profile is left";

  const RunResult next = Run({"quite=1"});
  EXPECT_TRUE(Has(next.output, "command line refused")) << next.output;
  for (const char* level : {"C/Users/User", "C/Users/User/AppData/Local/Temp", "C/Users/User/Documents"}) {
    struct stat st {};
    ASSERT_EQ(::lstat((root_ / level).c_str(), &st), 0) << level;
    EXPECT_EQ(std::to_string(st.st_uid), kUsersAccount) << level;
  }
  // The levels outside the profile have their modes, the one the failed
  // layout made too.
  for (const auto& [level, mode] : std::vector<std::pair<const char*, unsigned>>{
           {"C", 01777u}, {"C/Windows", 0755u}, {"C/Windows/Temp", 01777u}, {"C/ProgramData", 0755u}}) {
    struct stat st {};
    ASSERT_EQ(::lstat((root_ / level).c_str(), &st), 0) << level;
    EXPECT_EQ(st.st_mode & 07777, mode) << level;
  }
}

const FailedCallCase kFailedCalls[] = {
    {"a level's fchmod outside the profile", "chmod", "C/Windows", "0", "C/Windows",
     "cannot be made (Input/output error)"},
    {"a profile level's fchmod", "chmod", "C/Users/User/AppData", "0", "C/Users/User/AppData",
     "cannot be made (Input/output error)"},
    {"a profile level's openat right after it is made", "open", "C/Users/User/Desktop", "0", "C/Users/User/Desktop",
     "cannot be made (Input/output error)"},
    {"the hand-over's first fchown", "chown", "C/Users/User", "0", "C/Users/User/Documents",
     "cannot be given to the user (Input/output error)"},
    {"a hand-over's fchown once six levels are given", "chown", "C/Users/User/AppData/Local", "0",
     "C/Users/User/AppData/Local/Temp", "cannot be given to the user (Input/output error)"},
    {"the hand-over's last fchown", "chown", "C/Users/User", "9", "C/Users/User",
     "cannot be given to the user (Input/output error)"},
};
INSTANTIATE_TEST_SUITE_P(MachineRoot, LayoutFailingAtACall, ::testing::ValuesIn(kFailedCalls), CaseName());

// A first layout under umask 0, with the user's account making a folder in
// C:\Windows right after the layout makes it: every level is closed until
// it is held and given its mode, so the user's mkdir fails.
using LayoutUnderUmask0 = OnNewRoot<SampleMachine>;

TEST_F(LayoutUnderUmask0, LetsTheUserMakeNothingInALevelBeforeItHasItsMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "the user's account is another account only where the run is privileged";
  const fs::path windows = root_ / "C" / "Windows";
  const fs::path acted = root_ / "acted";
  const RunResult r = RunSetupAfter(
      *this, "umask 000", {"quite=1"},
      CallSeam({{"CALL", "mkdir"}, {"PATH", windows.string()}, {"ONCE", acted.string()},
                {"RUN", AsUsersAccount(root_, "/", "mkdir " + Quote((windows / "Mine").string()))}}));
  EXPECT_TRUE(fs::exists(acted)) << r.output;
  EXPECT_TRUE(Has(r.output, "command line refused")) << r.output;
  EXPECT_FALSE(fs::exists(windows / "Mine"));
}

// A layout done again (no machine.ini) where drive C: holds a folder of the
// user's account at C:\ProgramData, which that account swaps for a link to
// an administrator's folder right before the layout opens it: the layout
// follows no link, and refuses naming the level.
using LayoutDoneAgain = SampleMachine;

TEST_F(LayoutDoneAgain, FollowsNoLinkTheUserSwapsForALevelRightBeforeItsOpen) {
  SKIP_UNLESS_USER_ACCOUNT();
  const fs::path admin = root_ / "admin";
  fs::create_directories(admin / "kept");
  const auto before = Entries(admin);
  const fs::path data = root_ / "C" / "ProgramData";
  fs::remove(root_ / "machine.ini");
  fs::remove_all(data);
  ASSERT_EQ(RunCommand(AsUser("mkdir " + Quote(data.string()))).exitCode, 0);
  const fs::path acted = root_ / "acted";
  const RunResult r = RunSetupAfter(
      *this, "", {"quite=1"},
      CallSeam({{"CALL", "open"}, {"WHEN", "before"}, {"PATH", data.string()}, {"ONCE", acted.string()},
                {"RUN", AsUser("mv " + Quote(data.string()) + " " + Quote(data.string() + ".away") + " && ln -s " +
                               Quote(admin.string()) + " " + Quote(data.string()))}}));
  EXPECT_TRUE(fs::is_symlink(data)) << r.output;
  EXPECT_EQ(r.output, "setupwiz: the machine root " + root_.string() +
                          " cannot be used: it holds no machine.ini, and one cannot be written there: " +
                          data.string() + " cannot be laid out: it is a link, which the layout does not follow\n");
  EXPECT_EQ(Entries(admin), before);
}

// An elevated run on a root the user's account laid out itself (its own
// run of Setup.exe), and on that root as the administrator took it over
// entry by entry: refused, naming the first entry of another account's
// and its owner, before anything of it is laid out, read or started.
struct UsersRootCase {
  const char* name;
  std::vector<std::string> given;  // below that root ("" the root itself): made the administrator's first
  const char* named;               // the entry the refusal names; null: the profile names no UserAccount
  const char* linked = "";         // an entry moved aside, the administrator's link at its name leading to it
};
using ElevatedRunOnAUsersRoot = SampleMachineCases<UsersRootCase>;

TEST_P(ElevatedRunOnAUsersRoot, IsRefusedNamingTheEntryAndItsOwnerAndStartsNothing) {
  const UsersRootCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "the run is not elevated";
  SKIP_UNLESS_USER_ACCOUNT();
  SKIP_UNLESS_USER_REACHES(std::string(SAMPLE_MEDIUM) + "/Setup.exe");
  // In a folder every account may make entries in, as /tmp: no level
  // above the root is the user's account's.
  const fs::path shared = root_ / "users";
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const fs::path theirs = shared / "machine";
  const std::string run = "VORNEX_MACHINE_ROOT=" + Quote(theirs.string()) + " SETUPWIZ_ANSWERS= timeout -k 5 120 " +
                          Quote(std::string(SAMPLE_MEDIUM) + "/Setup.exe");
  const RunResult laidOut = RunCommand(AsUser(run + " quite=1"));
  ASSERT_TRUE(Has(laidOut.output, "command line refused")) << laidOut.output;
  for (const std::string& e : c.given) ASSERT_EQ(::lchown((theirs / e).c_str(), 0, 0), 0) << e;
  if (*c.linked) {
    // The link is judged by what it leads to: the user's file.
    const fs::path entry = theirs / c.linked, aside = theirs / (std::string(c.linked) + ".theirs");
    fs::rename(entry, aside);
    fs::create_symlink(aside.filename(), entry);
  }
  const auto before = Entries(theirs);

  const RunResult r = RunCommand(run + " quiet=1");
  const std::string owner = std::to_string(UserAccount());
  const std::string why =
      c.named ? (*c.named ? theirs / c.named : theirs).string() + " is the host account " + owner + "'s"
              : (theirs / "machine.ini").string() + " names no UserAccount in a root laid out by another account (" +
                    (theirs / "C").string() + " is the host account " + owner + "'s)";
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, "setupwiz: the machine root " + theirs.string() + " cannot be used: " + why +
                          ", and an elevated run takes no machine root of another account's: remove that root, or "
                          "run as its owner\n");
  EXPECT_FALSE(fs::exists(theirs / "medium" / "journal.log")) << "a program of the medium was started";
  EXPECT_EQ(Entries(theirs), before);
  if (c.given.empty()) {
    // The user's own run on its own root is as it was.
    const RunResult own = RunCommand(AsUser(run + " quite=1"));
    EXPECT_TRUE(Has(own.output, "command line refused")) << own.output;
  }
}

const UsersRootCase kUsersRoots[] = {
    {"laid out by the user's account", {}, ""},
    {"its folder the administrator's", {""}, "machine.ini"},
    {"its folder and profile the administrator's", {"", "machine.ini"}, "registry"},
    {"all but a hive the administrator's", {"", "machine.ini", "registry", "registry/HKCR.hive"},
     "registry/HKLM.hive"},
    {"all but the kernel folder the administrator's",
     {"", "machine.ini", "registry", "registry/HKCR.hive", "registry/HKLM.hive"}, "kernel"},
    {"all but a folder of the kernel folder the administrator's",
     {"", "machine.ini", "registry", "registry/HKCR.hive", "registry/HKLM.hive", "kernel"}, "kernel/temporaries"},
    {"all the administrator's but drive C:",
     {"", "machine.ini", "registry", "registry/HKCR.hive", "registry/HKLM.hive", "kernel", "kernel/temporaries"},
     nullptr},
    {"machine.ini the administrator's link to the user's file",
     {"", "registry", "registry/HKCR.hive", "registry/HKLM.hive", "kernel"}, "machine.ini", "machine.ini"},
};
INSTANTIATE_TEST_SUITE_P(MachineRoot, ElevatedRunOnAUsersRoot, ::testing::ValuesIn(kUsersRoots), CaseName());

// An elevated run on a root of its own account whose entry another
// account may write, by its mode or its access list: refused, naming the
// entry and what lets that account write it, before anything of the root
// is read or started. A machine.ini the user's account may rewrite names
// its own drive C: and no UserAccount; a kernel folder it may write in
// holds the start records by which the run ends processes.
struct WritableEntryCase {
  const char* name;
  const char* entry;  // below the root, "" the root itself
  const char* act;    // "o+w", "g+w", "acl", "default acl"
  const char* may;    // what the refusal says lets the other account write
};
using ElevatedRunOnAWritableRoot = SampleMachineCases<WritableEntryCase>;

TEST_P(ElevatedRunOnAWritableRoot, IsRefusedNamingTheEntryAndStartsNothing) {
  const WritableEntryCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "the run is not elevated";
  ASSERT_TRUE(Has(Run({"quite=1"}).output, "command line refused"));  // every entry there
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  const fs::path entry = *c.entry ? root_ / c.entry : root_;
  struct stat st {};
  ASSERT_EQ(::stat(entry.c_str(), &st), 0) << entry;
  const std::string act = c.act;
  if (act == "o+w" || act == "g+w") {
    ASSERT_EQ(::chmod(entry.c_str(), (st.st_mode & 07777) | (act == "o+w" ? 02 : 020)), 0);
  } else {
    accesslist::Set(entry, act == "acl" ? "access" : "default", {{accesslist::kUser, 6, 65534}});
  }
  const std::string journal = machinetest::ReadHostFile(root_ / "medium" / "journal.log");
  const RunResult r = Run({"quiet=1"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, "setupwiz: the machine root " + root_.string() + " cannot be used: " + entry.string() +
                          " may be written by another account (" + c.may +
                          "), and an elevated run takes no machine root that another account may change: close "
                          "that entry to every other account, or remove that root\n");
  EXPECT_EQ(machinetest::ReadHostFile(root_ / "medium" / "journal.log"), journal) << "a program was started";
}

const WritableEntryCase kWritableEntries[] = {
    {"the root folder every account may write in", "", "o+w", "its mode 0757 lets every account write in it"},
    {"machine.ini every account may write", "machine.ini", "o+w", "its mode 0646 lets every account write it"},
    {"machine.ini its group may write", "machine.ini", "g+w", "its mode 0664 lets its group write it"},
    {"machine.ini with an access-list entry", "machine.ini", "acl",
     "its access list lets the host account 65534 write it"},
    {"the registry folder with an access-list entry", "registry", "acl",
     "its access list lets the host account 65534 write in it"},
    {"the registry folder's default access list", "registry", "default acl",
     "its default access list lets the host account 65534 write in what is made in it"},
    {"a hive every account may write", "registry/HKLM.hive", "o+w", "its mode 0646 lets every account write it"},
    {"a hive with an access-list entry", "registry/HKCR.hive", "acl",
     "its access list lets the host account 65534 write it"},
    {"the kernel folder every account may write in", "kernel", "o+w", "its mode 0702 lets every account write in it"},
    {"the kernel folder with an access-list entry", "kernel", "acl",
     "its access list lets the host account 65534 write in it"},
    {"a folder of the kernel folder every account may write in", "kernel/temporaries", "o+w",
     "its mode 0702 lets every account write in it"},
};
INSTANTIATE_TEST_SUITE_P(MachineRoot, ElevatedRunOnAWritableRoot, ::testing::ValuesIn(kWritableEntries), CaseName());

// An elevated run whose root is a folder of another account's, or one
// another account may write in, with nothing in it yet: refused before
// anything is laid out there, so that the folder holds nothing of the run.
struct UntrustedFolderCase {
  const char* name;
  bool users;        // the user's account's; else the administrator's, opened as `act` says
  const char* act;   // "o+w", "acl" or ""
  const char* why;   // after "<root> "
};
using ElevatedRunOnAnUntrustedFolder = SampleMachineCases<UntrustedFolderCase>;

TEST_P(ElevatedRunOnAnUntrustedFolder, IsRefusedBeforeAnythingIsLaidOutInIt) {
  const UntrustedFolderCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "the run is not elevated";
  const fs::path folder = root_ / "untrusted";
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), std::string(c.act) == "o+w" ? 0777 : 0755), 0);
  if (c.users) {
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  }
  if (std::string(c.act) == "acl") accesslist::Set(folder, "access", {{accesslist::kUser, 7, 65534}});
  const RunResult r = RunCommand("VORNEX_MACHINE_ROOT=" + Quote(folder.string()) + " SETUPWIZ_ANSWERS= timeout -k 5 120 " +
                                 Quote(std::string(SAMPLE_MEDIUM) + "/Setup.exe") + " quiet=1");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: the machine root " + folder.string() + " cannot be used: " + folder.string() +
                                " " + c.why))
      << r.output;
  EXPECT_TRUE(fs::is_empty(folder)) << "laid out before it was refused";
}

const UntrustedFolderCase kUntrustedFolders[] = {
    {"the user's account's", true, "", "is the host account 65534's"},
    {"every account may write in it", false, "o+w",
     "may be written by another account (its mode 0777 lets every account write in it)"},
    {"an access-list entry lets the user's account write in it", false, "acl",
     "may be written by another account (its access list lets the host account 65534 write in it)"},
};
INSTANTIATE_TEST_SUITE_P(MachineRoot, ElevatedRunOnAnUntrustedFolder, ::testing::ValuesIn(kUntrustedFolders),
                         CaseName());

// The administrator's folder `admin`, holding a file of its own, and a
// folder `shared` that accounts may make entries in, of the mode `mode`
// (the sticky bit keeping each entry its maker's) and the group `group`.
void MakeAdminAndShared(const fs::path& admin, const fs::path& shared, mode_t mode, gid_t group) {
  fs::create_directories(shared);
  fs::create_directories(admin / "kept");
  machinetest::WriteHostFile(admin / "kept" / "admin.txt", "the administrator's");
  ASSERT_EQ(::chown(shared.c_str(), 0, group), 0);
  ASSERT_EQ(::chmod(shared.c_str(), mode), 0);
}

// A user's command with <admin> standing for the folder `admin`.
std::string WithAdmin(std::string command, const fs::path& admin) {
  for (std::size_t at; (at = command.find("<admin>")) != std::string::npos;)
    command.replace(at, 7, SampleMachine::Quote(admin.string()));
  return command;
}

// A new root named in a folder that every account of a group may make
// entries in (the sticky bit keeping each its maker's), whose name the
// user's account takes right before the run makes the root (the call
// seam, before that mkdir): the run refuses what it finds there, naming
// it, and writes nothing through it; the administrator's folder a link
// leads to is as it was. Nothing put there: the root is laid out, the
// run's own.
struct NewRootCase {
  const char* name;
  const char* taken;  // the user's command at the root's name; empty: nothing
  const char* why;    // after "<root> cannot be made"; empty: laid out
};
using NewRootInASharedFolder = SampleMachineCases<NewRootCase>;

TEST_P(NewRootInASharedFolder, IsMadeThroughDescriptorsAndTakesNothingPutAtItsName) {
  const NewRootCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "the run is not elevated";
  SKIP_UNLESS_USER_ACCOUNT();
  const fs::path shared = root_ / "shared", admin = root_ / "admin", machine = shared / "machine";
  // Shared with the user's group alone: a link there is followed by every
  // host, whatever it does for links in folders every account may write.
  MakeAdminAndShared(admin, shared, 01770, static_cast<gid_t>(UserAccount()));
  const auto before = Entries(admin);
  const std::string taken = WithAdmin(c.taken, admin);
  const fs::path acted = root_ / "acted";
  const std::string seam =
      *c.taken ? CallSeam({{"CALL", "mkdir"}, {"WHEN", "before"}, {"PATH", machine.string()}, {"ONCE", acted.string()},
                           {"RUN", AsUser("cd " + Quote(shared.string()) + " && " + taken)}})
               : "";
  const RunResult r = RunCommand("VORNEX_MACHINE_ROOT=" + Quote(machine.string()) +
                                 " SETUPWIZ_ANSWERS= timeout -k 5 120 env " + seam + " " +
                                 Quote(std::string(SAMPLE_MEDIUM) + "/Setup.exe") + " quite=1");
  EXPECT_EQ(Entries(admin), before) << "written through the user's link";
  if (!*c.why) {
    EXPECT_TRUE(Has(r.output, "command line refused")) << r.output;
    struct stat st {};
    ASSERT_EQ(::lstat(machine.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    return;
  }
  EXPECT_TRUE(fs::exists(acted)) << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, "setupwiz: the machine root " + machine.string() + " cannot be used: " + machine.string() +
                          " cannot be made" + c.why + "\n");
  if (fs::is_directory(fs::symlink_status(machine))) {
    EXPECT_TRUE(fs::is_empty(machine)) << "written into the user's folder";
  }
}

const NewRootCase kNewRoots[] = {
    {"nothing at its name", "", ""},
    {"a link to an administrator's folder", "ln -s <admin> machine",
     ": a link is at its name, which is not followed"},
    {"a folder of the user's", "mkdir machine", ": a folder of the host account 65534's is at its name"},
    {"a file of the user's", ": >machine", ": an entry that is no folder is at its name"},
};
INSTANTIATE_TEST_SUITE_P(MachineRoot, NewRootInASharedFolder, ::testing::ValuesIn(kNewRoots), CaseName());

// A root named below a folder of a shared folder that every account may
// make entries in (the sticky bit keeping each its maker's, as /tmp),
// where a level above the root is another account's, one another account
// may write in, or a link of another account's: an elevated run makes no
// new root there and takes none laid out there before, naming the level,
// before anything is made, laid out, read or started. That account could
// move the whole root away between runs, or swap in a folder of its own
// during one. A link of root's on the way is followed, and the levels
// where it leads held to the same rules; a level of root's in the shared
// folder is laid out in, whatever the user's account tries on it right
// before the root is made (the call seam, before that mkdir).
struct AboveRootCase {
  const char* name;
  const char* users;        // the user's command in the shared folder, before the run; empty: none
  const char* admin;        // the administrator's act on shared/vornex: "0755", "0777", "acl", "laid out", "link"
  const char* why;          // after "<shared>/vornex "; empty: the root is laid out
  const char* during = "";  // the user's command there right before the root is made
  // A command run there right before the run opens shared/vornex (as
  // root, standing for any process that could change it in that moment):
  // a level is opened as the entry it is, never through what a link put
  // there after a look leads to.
  const char* atOpen = "";
};
using ElevatedRunBelowAnotherAccountsLevel = SampleMachineCases<AboveRootCase>;

TEST_P(ElevatedRunBelowAnotherAccountsLevel, MakesAndTakesNoRootThereNamingTheLevel) {
  const AboveRootCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "the run is not elevated";
  SKIP_UNLESS_USER_ACCOUNT();
  const fs::path shared = root_ / "shared", level = shared / "vornex", machine = level / "machine";
  const fs::path admin = root_ / "admin";
  MakeAdminAndShared(admin, shared, 01777, 0);
  const fs::path acted = root_ / "acted";
  const std::string seam =
      *c.during   ? CallSeam({{"CALL", "mkdir"}, {"WHEN", "before"}, {"PATH", machine.string()}, {"ONCE", acted.string()},
                              {"RUN", AsUser("cd " + Quote(shared.string()) + " && " + WithAdmin(c.during, admin))}})
      : *c.atOpen ? CallSeam({{"CALL", "open"}, {"WHEN", "before"}, {"PATH", level.string()},
                              {"FLAGS", std::to_string(O_DIRECTORY)}, {"ONCE", acted.string()},
                              {"RUN", "cd " + Quote(shared.string()) + " && " + WithAdmin(c.atOpen, admin)}})
                  : "";
  const std::string run = "VORNEX_MACHINE_ROOT=" + Quote(machine.string()) +
                          " SETUPWIZ_ANSWERS= timeout -k 5 120 env " + seam + " " +
                          Quote(std::string(SAMPLE_MEDIUM) + "/Setup.exe");
  const std::string act = c.admin;
  if (act == "0755" || act == "0777" || act == "acl" || act == "laid out") {
    fs::create_directories(level);
    ASSERT_EQ(::chmod(level.c_str(), act == "0777" ? 0777 : 0755), 0);
  }
  if (act == "acl") accesslist::Set(level, "access", {{accesslist::kUser, 7, 65534}});
  if (act == "laid out") {
    // Laid out while the level was the administrator's; then the user's,
    // as the user's account had made it first.
    ASSERT_TRUE(Has(RunCommand(run + " quite=1").output, "command line refused"));
    ASSERT_EQ(::chown(level.c_str(), static_cast<uid_t>(UserAccount()), static_cast<gid_t>(UserAccount())), 0);
  }
  if (act == "link") fs::create_directory_symlink(admin, level);
  if (*c.users) {
    const RunResult acted = RunCommand(AsUser("cd " + Quote(shared.string()) + " && " + WithAdmin(c.users, admin)));
    ASSERT_EQ(acted.exitCode, 0) << acted.output;
  }
  const auto before = Entries(shared), adminBefore = Entries(admin);

  const RunResult r = RunCommand(run + " quite=1");
  if (!*c.why) {
    EXPECT_TRUE(Has(r.output, "command line refused")) << r.output;
    EXPECT_TRUE(fs::exists((act == "link" ? admin : level) / "machine" / "machine.ini")) << r.output;
    if (*c.during) {
      EXPECT_TRUE(fs::exists(acted)) << r.output;
      struct stat st {};
      ASSERT_EQ(::lstat(level.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 0u) << "the level was swapped";
    }
    return;
  }
  EXPECT_EQ(Entries(admin), adminBefore) << "written through the user's link";
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, "setupwiz: the machine root " + machine.string() + " cannot be used: " + level.string() + " " +
                          c.why +
                          ", and an elevated run makes or takes no machine root below a folder another account may "
                          "change: name a root whose every folder above it is root's and closed to every other "
                          "account\n");
  if (*c.atOpen) {
    EXPECT_TRUE(fs::exists(acted)) << "the seam did not fire";
  } else {
    EXPECT_EQ(Entries(shared), before) << "made, laid out or changed below the user's level";
  }
}

const AboveRootCase kAboveRoots[] = {
    {"a new root in a folder of the user's", "mkdir vornex", "", "is the host account 65534's"},
    {"a root laid out in a folder now the user's", "", "laid out", "is the host account 65534's"},
    {"a new root in a folder every account may write in", "", "0777",
     "may be written by another account (its mode 0777 lets every account write in it)"},
    {"a new root in a folder with an access-list entry of the user's", "", "acl",
     "may be written by another account (its access list lets the host account 65534 write in it)"},
    {"a new root through a link of the user's", "ln -s <admin> vornex", "",
     "is a link of the host account 65534's"},
    {"a new root through a link of root's to a closed folder", "", "link", ""},
    {"a new root in a folder of root's, the user moving it right before", "", "0755", "",
     "mv vornex theirs; mkdir vornex; ln -s <admin> vornex/machine; true"},
    {"a new root in a folder of root's, a link of the user's put in its place right before its open", "", "0755",
     "is a link of the host account 65534's", "", "mv vornex theirs && ln -s <admin> vornex && chown -h 65534:65534 vornex"},
};
INSTANTIATE_TEST_SUITE_P(MachineRoot, ElevatedRunBelowAnotherAccountsLevel, ::testing::ValuesIn(kAboveRoots),
                         CaseName());

// The stand-in's system programs, and the program the sample medium's
// packages become, are the build tree's: an elevated run copies them into
// the machine, and a package started by it starts its program, only from
// where no other account may change them, else refuses, naming the level.
// The folder the program lies in is, in a mount namespace of the run's
// own, a folder of each case's holding a copy of it.
struct ProgramFolderCase {
  const char* name;
  bool usersFolder;   // the folder is the user's account's
  unsigned mode;      // the folder's
  bool usersProgram;  // the program itself is the user's account's
  const char* why;    // the level's refusal ("<folder> ..." or "<program> ..."); empty: taken
};
using ProgramFolder = SampleMachineCases<ProgramFolderCase>;

TEST_P(ProgramFolder, OnlyOneNoOtherAccountMayChangeGivesTheMachineItsProgramsAndStartsThem) {
  const ProgramFolderCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "the run is not elevated";
  SKIP_UNLESS_USER_ACCOUNT();
  if (!CanMountPrivately()) GTEST_SKIP() << "no mount namespaces here";
  const fs::path program = MEDIUM_PROGRAM, folder = program.parent_path(), copy = root_ / "tree";
  fs::create_directory(copy);
  fs::copy_file(program, copy / program.filename());
  // regsvr32.exe's program lies beside it, and is taken from the same folder.
  const fs::path helper = win32::medium::RegistrationHelperPath();
  ASSERT_EQ(helper.parent_path(), folder);
  fs::copy_file(helper, copy / helper.filename());
  const auto uid = static_cast<uid_t>(UserAccount());
  ASSERT_EQ(::chmod(copy.c_str(), c.mode), 0);
  if (c.usersFolder) {
    ASSERT_EQ(::chown(copy.c_str(), uid, uid), 0);
  }
  if (c.usersProgram) {
    ASSERT_EQ(::chown((copy / program.filename()).c_str(), uid, uid), 0);
  }
  const fs::path system = SystemFolder(*this);
  fs::remove(system / "msiexec.exe");
  fs::remove(system / "regsvr32.exe");
  win32::medium::ClearJournal();
  const auto run = [&](const std::string& env, const fs::path& started, const std::string& args) {
    const std::string script = "mount --bind \"$1\" \"$2\" || exit 97; shift 2; exec timeout -k 5 120 \"$@\"";
    return RunCommand(env + " VORNEX_MACHINE_ROOT=" + Quote(root_.string()) +
                      " SETUPWIZ_ANSWERS= unshare -m --propagation private sh -c " + Quote(script) + " sh " +
                      Quote(copy.string()) + " " + Quote(folder.string()) + " " + Quote(started.string()) + " " + args);
  };
  // A start on a machine without its system programs, which ends at its
  // command line; then a package of the medium, started as the run starts it.
  const RunResult start = run("", fs::path(SAMPLE_MEDIUM) / "Setup.exe", "quite=1");
  const RunResult package = run("VORNEX_PROGRAM=" + Quote("D:\\files\\vnx_global.exe") + " VORNEX_COMMAND_LINE=/q",
                                fs::path(SAMPLE_MEDIUM) / "files" / "vnx_global.exe", "/q");
  ASSERT_NE(start.exitCode, 97) << start.output;
  if (!*c.why) {
    EXPECT_TRUE(Has(start.output, "command line refused")) << start.output;
    EXPECT_TRUE(fs::exists(system / "msiexec.exe")) << start.output;
    EXPECT_EQ(package.exitCode, 0) << package.output;
    EXPECT_EQ(win32::medium::ReadJournal().size(), 1u) << package.output;
    return;
  }
  // The copy is named as the run sees it: by the name of the mount.
  const std::string shown = (c.usersProgram ? program : folder).string();
  const std::string refusal = shown + " " + c.why +
                              ", and an elevated run takes no program or library from below a folder another "
                              "account may change: put it below folders that are root's and closed to every other "
                              "account";
  EXPECT_EQ(start.exitCode, 1) << start.output;
  EXPECT_TRUE(Has(start.output, "setupwiz: the machine root " + root_.string() + " cannot be used: msiexec.exe "
                                "cannot be put in C:\\Windows\\System32 (" + refusal + ")\n"))
      << start.output;
  EXPECT_FALSE(fs::exists(system / "msiexec.exe")) << start.output;
  EXPECT_NE(package.exitCode, 0) << package.output;
  EXPECT_EQ(package.output, "vnx_global.exe: the package's program is not started: " + refusal + "\n");
  EXPECT_TRUE(win32::medium::ReadJournal().empty()) << "the program started";
}

const ProgramFolderCase kProgramFolders[] = {
    {"a folder only root may change", false, 0755, false, ""},
    {"a folder of the user's account", true, 0755, false, "is the host account 65534's"},
    {"a folder every account may write in", false, 0777, false,
     "may be written by another account (its mode 0777 lets every account write in it)"},
    {"the user's program in a closed folder", false, 0755, true, "is the host account 65534's"},
};
INSTANTIATE_TEST_SUITE_P(MachineRoot, ProgramFolder, ::testing::ValuesIn(kProgramFolders), CaseName());

// The host's "/" itself is the first level of every root's way, held to
// the same rule as the levels below it: an elevated run whose "/" (here a
// folder of a mount namespace of its own, the run's root by chroot, the
// host's folders bound in it) another account may change makes and takes
// no machine root, naming it, before anything is laid out, read or started.
struct HostsRootCase {
  const char* name;
  const char* act;  // on the run's "/"
  const char* why;  // after "/ "
};
using ElevatedRunUnderAnOpenHostRoot = SampleMachineCases<HostsRootCase>;

TEST_P(ElevatedRunUnderAnOpenHostRoot, TakesNoRootNamingIt) {
  const HostsRootCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "the run is not elevated";
  SKIP_UNLESS_USER_ACCOUNT();
  if (!CanMountPrivately()) GTEST_SKIP() << "no mount namespaces here";
  const fs::path top = root_ / "top";
  fs::create_directory(top);
  const std::string script =
      "top=$1; shift; mount -t tmpfs -o mode=0755 vxtop \"$top\" || exit 97; "
      "for d in /*; do n=${d#/}; "
      "if [ -L \"$d\" ]; then ln -s \"$(readlink \"$d\")\" \"$top/$n\"; "
      "elif [ -d \"$d\" ]; then mkdir \"$top/$n\" && mount --rbind \"$d\" \"$top/$n\" || exit 97; fi; done; " +
      std::string(c.act) + " \"$top\" || exit 97; exec chroot \"$top\" \"$@\"";
  const auto before = Entries(root_ / "C");
  const RunResult r = RunCommand("VORNEX_MACHINE_ROOT=" + Quote(root_.string()) +
                                 " SETUPWIZ_ANSWERS= timeout -k 5 120 unshare -m --propagation private sh -c " +
                                 Quote(script) + " sh " + Quote(top.string()) + " " +
                                 Quote(std::string(SAMPLE_MEDIUM) + "/Setup.exe") + " quiet=1");
  ASSERT_NE(r.exitCode, 97) << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, "setupwiz: the machine root " + root_.string() + " cannot be used: / " + c.why +
                          ", and an elevated run makes or takes no machine root below a folder another account may "
                          "change: name a root whose every folder above it is root's and closed to every other "
                          "account\n");
  EXPECT_EQ(Entries(root_ / "C"), before) << "written below an open host root";
  EXPECT_TRUE(CommandLines().empty());
}

const HostsRootCase kHostsRoots[] = {
    {"every account may write in it", "chmod 0777", "may be written by another account (its mode 0777 lets every "
                                                    "account write in it)"},
    {"it is the user's account's", "chown 65534:65534", "is the host account 65534's"},
};
INSTANTIATE_TEST_SUITE_P(MachineRoot, ElevatedRunUnderAnOpenHostRoot, ::testing::ValuesIn(kHostsRoots), CaseName());

// A root whose folder the run cannot read whole as it reads the drives (a
// read error after the first entry, at the call seam) is refused at
// start-up, with the host's reason: the run ends with exit code 1 and
// starts nothing, never by an exception that ends it uncaught.
using UnreadRoot = SampleMachine;

TEST_F(UnreadRoot, IsRefusedWithTheHostsReason) {
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1"},
                                    CallSeam({{"CALL", "readdir"}, {"WHEN", "before"}, {"PATH", root_.string() + "$"},
                                              {"SKIP", "1"}, {"FAIL", "5"}}));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, "setupwiz: the machine root " + root_.string() + " cannot be used: " + root_.string() +
                          " cannot be read whole (Input/output error), so the machine's drives are not known\n");
  EXPECT_TRUE(CommandLines().empty());
}

// A write the host does in part (a signal, a full pipe) is no write done:
// the machine's system programs, each written short once at the exact
// call, are written on to their end, whole.
using ShortWrite = SampleMachine;

TEST_F(ShortWrite, OfASystemProgramIsWrittenOnToItsEnd) {
  const fs::path acted = root_ / "acted";
  const RunResult r = RunSetupAfter(*this, "", {"quite=1"},
                                    CallSeam({{"CALL", "write"}, {"WHEN", "before"}, {"PATH", "msiexec.exe|regsvr32.exe"},
                                              {"SHORT", "65536"}, {"RUN", "echo \"$VORNEX_TEST_SEAM_AT\" >>" +
                                                                              Quote(acted.string())}}));
  EXPECT_TRUE(Has(r.output, "command line refused")) << r.output;
  const std::string written = ReadHost(acted);
  for (const char* program : {"msiexec.exe", "regsvr32.exe"}) {
    EXPECT_TRUE(Has(written, program)) << program << ": the seam did not fire\n" << written;
    const fs::path source = std::string(program) == "regsvr32.exe" ? win32::medium::RegistrationHelperPath()
                                                                    : win32::medium::ProgramPath();
    EXPECT_TRUE(ReadHost(SystemFolder(*this) / program) == ReadHost(source)) << program;
  }
}

// A machine file is made new, never opened where another account put a
// file: a file of the user's account put at the very name of the
// temporary a machine file is written under, right before that file is
// made (the call seam), is left as it is, and the machine file is written
// whole under another name, the run's own.
struct PlantedCase {
  const char* name;
  const char* file;  // below the root
};
using PlantedAtATemporarysName = OnNewRoot<SampleMachineCases<PlantedCase>>;

TEST_P(PlantedAtATemporarysName, IsNeitherWrittenNorTakenForTheFile) {
  const PlantedCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "the run is not elevated";
  const fs::path acted = root_.string() + ".planted", file = root_ / c.file;
  const std::string plant = "printf planted >\"$VORNEX_TEST_SEAM_AT\" && chown " + std::string(kUsersAccount) + ":" +
                            kUsersAccount + " \"$VORNEX_TEST_SEAM_AT\" && echo \"$VORNEX_TEST_SEAM_AT\" >" +
                            Quote(acted.string());
  const RunResult r = RunSetupAfter(*this, "", {"quite=1"},
                                    CallSeam({{"CALL", "open"}, {"WHEN", "before"}, {"FLAGS", std::to_string(O_CREAT)},
                                              {"PATH", file.filename().string() + ".tmp~"}, {"RUN", plant},
                                              {"ONCE", acted.string() + "-once"}}));
  EXPECT_TRUE(Has(r.output, "command line refused")) << r.output;
  ASSERT_TRUE(fs::exists(acted)) << "the seam did not fire";
  std::string planted = ReadHost(acted);
  planted.pop_back();  // its line's end
  fs::remove(acted);
  fs::remove(acted.string() + "-once");
  struct stat st {};
  ASSERT_EQ(::lstat(planted.c_str(), &st), 0) << planted;
  EXPECT_EQ(std::to_string(st.st_uid), kUsersAccount) << planted;
  EXPECT_EQ(ReadHost(planted), "planted");
  ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
  EXPECT_EQ(st.st_uid, 0u) << file;
  EXPECT_NE(ReadHost(file).find(file.extension() == ".hive" ? "CurrentVersion" : "ELF"), std::string::npos) << file;
}

const PlantedCase kPlanted[] = {
    {"a hive of the layout", "registry/HKLM.hive"},
    {"a system program", "C/Windows/SysWOW64/msiexec.exe"},
};
INSTANTIATE_TEST_SUITE_P(MachineRoot, PlantedAtATemporarysName, ::testing::ValuesIn(kPlanted), CaseName());

// A hand-over that fails at its last fchown (the profile's own level,
// given last), with the user's account trying to add a file to a level of
// the profile already given to it: the profile's own level, closed to
// every other account until it is given, lets it reach none (so it keeps
// nothing of a profile the layout did not give whole), each level given is
// given back to the layout's account and taken away again, and the next
// layout makes the profile anew and gives it whole.
using HandOverFailingAtItsLastFchown = OnNewRoot<SampleMachine>;

TEST_F(HandOverFailingAtItsLastFchown, GivesBackTheLevelsGivenAlreadyWhichTheUserCouldNotReach) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged layout gives the profile to an account of its own";
  const fs::path profile = root_ / "C" / "Users" / "User", documents = profile / "Documents";
  const RunResult first = RunSetupAfter(
      *this, "", {"quite=1"},
      CallSeam({{"CALL", "chown"}, {"PATH", profile.string()}, {"SKIP", "9"}, {"WHEN", "before"}, {"FAIL", "5"},
                {"ONCE", (root_ / "acted").string()}, {"RUN", AsUsersAccount(root_, documents, ": >mine")}}));
  EXPECT_EQ(first.exitCode, 1) << first.output;
  ASSERT_TRUE(fs::exists(root_ / "acted")) << "the seam never fired: " << first.output;
  EXPECT_FALSE(fs::exists(documents / "mine")) << "the user's account reached a level of a profile not given whole";
  EXPECT_FALSE(fs::exists(profile)) << "a level made is left";
  fs::remove(root_ / "acted");
  EXPECT_EQ(Run({"quite=1"}).exitCode, 1);  // laid out; the argument is refused
  struct stat st {};
  ASSERT_EQ(::lstat(documents.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(std::stoul(kUsersAccount)));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// The write-fault count of a run is never joined through what the caller's
// environment names: a count file's identity and name, or a descriptor the
// caller opened (for reading, or for appending as a start hands it), or
// none, of the administrator's empty file or of an earlier run's count
// file: the elevated run appends nothing to the file named, and ends at
// its first counted write naming why.
struct CallersCountCase {
  const char* name;
  const char* prelude;   // FILE stands for the file
  const char* made;      // VORNEX_WRITE_FAULTS_MADE, IDENTITY, FILE, OWN and MARK standing for those of the file
  bool earlier = false;  // the file an earlier run made as its count; else the administrator's empty file
};
using CallersWriteFaultCount = SampleMachineCases<CallersCountCase>;

TEST_P(CallersWriteFaultCount, IsRefusedAndTheFileItNamesKeptAsItWas) {
  const CallersCountCase& c = GetParam();
  const fs::path folder = root_ / "counts", file = folder / "writes";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  if (c.earlier) {
    RunSetupAfter(*this, "", {"quite=1"}, "VORNEX_WRITE_FAULTS=" + Quote("0:" + file.string()));
  } else {
    machinetest::WriteHostFile(file, "");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  }
  const std::string before = ReadHost(file);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The caller's own descriptor of the file, open for appending as a
  // start's is, left open in the run.
  const int own = ::open(file.c_str(), O_RDWR | O_APPEND);
  ASSERT_GE(own, 0);
  char mark[65] = {};
  const ssize_t marked = ::getxattr(file.c_str(), "user.vornex.count", mark, sizeof mark - 1);
  ASSERT_EQ(marked, c.earlier ? 64 : -1);
  const auto vars = [&](const std::string& text) {
    return vxtest::Placed(text, {{"IDENTITY", std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)},
                                 {"FILE", file.string()},
                                 {"OWN", std::to_string(own)},
                                 {"MARK", mark}});
  };
  const RunResult r = RunSetupAfter(*this, vars(c.prelude), {"quiet=1"},
                                    "VORNEX_WRITE_FAULTS=" + Quote("0:" + file.string()) + " " +
                                        win32::faults::kMadeEnv + "=" + Quote(vars(c.made)));
  EXPECT_NE(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "VORNEX_WRITE_FAULTS: the count file " + file.string() +
                                " cannot be used: it is not the count file this run made\n"))
      << r.output;
  EXPECT_EQ(ReadHost(file), before);
  ::close(own);
}

const CallersCountCase kCallersCounts[] = {
    {"the file's identity and name", "", "IDENTITY:FILE"},
    {"a descriptor the caller opened for reading", "exec 3<FILE", "3:IDENTITY:FILE"},
    {"a descriptor the caller did not open", "", "9:IDENTITY:FILE"},
    {"a descriptor the caller opened for appending", "", "OWN:IDENTITY:FILE"},
    {"an earlier run's count file, the caller's descriptor", "", "OWN:IDENTITY:FILE", true},
    {"an earlier run's count file, the caller's descriptor and the file's mark", "", "OWN:IDENTITY:MARK:FILE", true},
};
INSTANTIATE_TEST_SUITE_P(MachineRoot, CallersWriteFaultCount, ::testing::ValuesIn(kCallersCounts), CaseName());

// A temporary folder's drawn name may hold a placeholder's letters
// ("/tmp/vxsetup-xOWNFh"): the case's text keeps it as drawn.
TEST(CaseTexts, KeepWhatAReplacementBringsIn) {
  EXPECT_EQ(vxtest::Placed("OWN:IDENTITY:FILE", {{"IDENTITY", "1:2"}, {"FILE", "/tmp/x-OWNFILE"}, {"OWN", "7"}}),
            "7:1:2:/tmp/x-OWNFILE");
  EXPECT_EQ(vxtest::Placed("<in>/a <in>", {{"<in>", "<in>x"}}), "<in>x/a <in>x");
}

using MachineRootRuns = OnNewRoot<SampleMachine>;

TEST_F(MachineRootRuns, CopiesOfTheSystemProgramsCutShortAreReplacedAndAMachinesOwnAreKept) {
  win32::GetMachineInfo();  // lays the root out
  const fs::path system = SystemFolder(*this);
  const std::string standIn = ReadHost(win32::msi::StandInPath());
  const std::string program = ReadHost(win32::medium::ProgramPath());
  machinetest::WriteHostFile(system / "msi.dll", standIn.substr(0, 4096));
  machinetest::WriteHostFile(system / "msiexec.exe", "");
  // The machine's own regsvr32.exe: not a copy of the stand-in cut short.
  const std::string own = program + "own";
  machinetest::WriteHostFile(system / "regsvr32.exe", own);
  fs::permissions(system / "msiexec.exe", fs::perms::owner_all);
  fs::permissions(system / "regsvr32.exe", fs::perms::owner_all);

  const RunResult r = Run({"quiet=1"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(ReadHost(system / "msi.dll") == standIn);
  EXPECT_TRUE(ReadHost(system / "msiexec.exe") == program);
  EXPECT_TRUE(ReadHost(system / "regsvr32.exe") == own);
}

// A system program that cannot be put in one of the system folders (the
// disk full) is said naming that folder: the 64-bit one's copy as well as
// the 32-bit one's.
TEST_F(MachineRootRuns, ASystemProgramThatCannotBeProvidedNamesTheFolderItWasFor) {
  win32::GetMachineInfo();  // lays the root out
  const fs::path windows = Root() / "C" / "Windows";
  for (const char* folder : {"System32", "SysWOW64"}) {
    SCOPED_TRACE(folder);
    fs::remove(windows / "System32" / "msi.dll");
    fs::remove(windows / "SysWOW64" / "msi.dll");
    // The other folder's copy whole: only this one's is made.
    const char* other = std::string(folder) == "System32" ? "SysWOW64" : "System32";
    fs::copy_file(win32::msi::StandInPath(), windows / other / "msi.dll");
    RunResult r;
    {
      const FileSizeLimit limit(4096);
      r = Run({"quiet=1"});
    }
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.output, "setupwiz: the machine root " + root_.string() +
                            " cannot be used: msi.dll cannot be put in C:\\Windows\\" + folder + " (File too large)\n");
  }
}

// Runs this build's Setup.exe from a medium of its own in a folder of that
// name below the root, with a misspelt key that it refuses after the medium
// is in a drive.
RunResult RunFromMediumFolder(SampleMachine& m, const std::string& name) {
  const fs::path folder = m.Root() / "media" / name;
  fs::create_directories(folder);
  std::error_code ec;
  fs::create_hard_link(fs::path(SAMPLE_MEDIUM) / "Setup.exe", folder / "Setup.exe", ec);
  if (ec) fs::copy_file(fs::path(SAMPLE_MEDIUM) / "Setup.exe", folder / "Setup.exe");
  return m.RunProgram((folder / "Setup.exe").string(), {"quite=1"}, "");
}

struct MediumFolderCase {
  const char* name;
  std::string folder;
  const char* why;    // why it is not put in a drive
  const char* shown;  // how the refusal names the folder
};
using MediumFolderNotInADrive = SampleMachineCases<MediumFolderCase>;

TEST_P(MediumFolderNotInADrive, WhenMachineIniCannotCarryItsPath) {
  const MediumFolderCase& c = GetParam();
  const std::string profile = ReadHost(root_ / "machine.ini");
  const RunResult r = RunFromMediumFolder(*this, c.folder);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: the installation medium " + (root_ / "media").string() + "/" + c.shown +
                                " cannot be put in a drive: " + c.why + "\n"))
      << r.output;
  EXPECT_EQ(ReadHost(root_ / "machine.ini"), profile) << r.output;
  fs::path host;
  EXPECT_FALSE(win32::MapPath(u"F:\\", host));
}

const MediumFolderCase kMediumFolderNotInADrive[] = {
    {"a line feed and a drive line", "disc\nF=..", "it holds a line feed (LF), which would end its line of machine.ini",
     "disc\\x0AF=.."},
    {"a blank at the end", "disc ", "it ends with a blank, which machine.ini drops from a value", "disc "},
    {"a byte that is not UTF-8", "disc\xFF", "it holds a byte that is not UTF-8 (\\xFF), and machine.ini is UTF-8",
     "disc\\xFF"},
    // A lone byte a terminal of 8-bit characters takes for a control.
    {"a lone C1 control byte", "disc\x9B" "2J", "it holds a byte that is not UTF-8 (\\x9B), and machine.ini is UTF-8",
     "disc\\x9B2J"},
};
INSTANTIATE_TEST_SUITE_P(MachineRoot, MediumFolderNotInADrive, ::testing::ValuesIn(kMediumFolderNotInADrive),
                         CaseName());

// A medium nested past the 4095 bytes the host gives a path: no call takes
// the folder's whole path, so the shell makes and enters it a folder at a
// time (cd -P: the logical path would be too long), runs Setup.exe from
// there and removes the folders again.
using MediumPath = SampleMachine;

TEST_F(MediumPath, LongerThanTheHostAllowsIsNotPutInADrive) {
  const std::string profile = ReadHost(root_ / "machine.ini");
  const fs::path media = root_ / "media";
  fs::create_directories(media);
  const std::string level(200, 'd');
  const std::string cmd = "(cd " + Quote(media.string()) + " && for i in $(seq 21); do mkdir " + level + " && cd -P " +
                          level + " || exit 90; done && cp " + Quote(std::string(SAMPLE_MEDIUM) + "/Setup.exe") +
                          " . && VORNEX_MACHINE_ROOT=" + Quote(root_.string()) +
                          " timeout -k 5 120 ./Setup.exe quiet=1; code=$?; cd " + Quote(media.string()) +
                          " && rm -rf " + level + "; exit $code)";
  const RunResult r = RunCommand(cmd);
  win32::ReloadMachineProfile();
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output,
                  "setupwiz: the installation medium cannot be put in a drive: the path of its Setup.exe is longer "
                  "than the 4095 bytes the host allows a path\n"))
      << r.output;
  EXPECT_EQ(ReadHost(root_ / "machine.ini"), profile);
}

// Names that hold the format's characters where they mean nothing.
struct FolderNameCase {
  const char* name;
  std::string folder;
};
using MediumFolderInADrive = SampleMachineCases<FolderNameCase>;

TEST_P(MediumFolderInADrive, WhenItsNameHoldsTheFormatsCharactersWhereTheyMeanNothing) {
  const FolderNameCase& c = GetParam();
  const RunResult r = RunFromMediumFolder(*this, c.folder);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "command line refused")) << r.output;
  const fs::path program = root_ / "media" / c.folder / "Setup.exe";
  const std::u16string windows = win32::HostToWindowsPath(program);
  ASSERT_NE(windows, u"");
  fs::path host;
  ASSERT_TRUE(win32::MapPath(windows, host));
  EXPECT_EQ(host, program);
}

const FolderNameCase kMediumFolderInADrive[] = {
    {"brackets", "[disc]"},         {"a semicolon first", ";disc"}, {"an equals sign", "a=b"},
    {"double quotes", "\"disc\""}, {"a blank first", " disc"},
};
INSTANTIATE_TEST_SUITE_P(MachineRoot, MediumFolderInADrive, ::testing::ValuesIn(kMediumFolderInADrive), CaseName());

// Profiles written by hand: line feeds alone, the section's name in another
// case and with blanks. A drive line added as a section of its own would
// never be read: the first section of a name counts.
struct ProfileCase {
  const char* name;
  std::string from, to;
};
using HandWrittenProfiles = SampleMachineCases<ProfileCase>;

TEST_P(HandWrittenProfiles, GetTheMediumInTheirDrivesSection) {
  const ProfileCase& c = GetParam();
  std::string text = ReadHost(root_ / "machine.ini");
  for (std::size_t at = 0; (at = text.find(c.from, at)) != std::string::npos; at += c.to.size())
    text.replace(at, c.from.size(), c.to);
  vxtest::WriteWholeFile(root_ / "machine.ini", text);
  const RunResult r = Run({"quiet=1"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(win32::HostToWindowsPath(fs::path(SAMPLE_MEDIUM) / "Setup.exe"), u"D:\\Setup.exe");
  EXPECT_EQ(win32::GetProfileValue(u"Drives", u"C"), u"C");
}

const ProfileCase kHandWrittenProfiles[] = {
    {"line feeds alone", "\r\n", "\n"},
    {"the name spelt otherwise", "[Drives]\r\n", "[ drives ]\r\n"},
};
INSTANTIATE_TEST_SUITE_P(MachineRoot, HandWrittenProfiles, ::testing::ValuesIn(kHandWrittenProfiles), CaseName());

TEST_F(MachineRootRuns, ARelativeRootIsRefusedBeforeAnythingIsLaidOut) {
  const fs::path cwd = root_ / "cwd";
  fs::create_directories(cwd);
  const RunResult r = RunCommand("cd " + Quote(cwd.string()) + " && VORNEX_MACHINE_ROOT=machine timeout -k 5 60 " +
                                 Quote(std::string(SAMPLE_MEDIUM) + "/Setup.exe") + " quiet=1");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output,
            "setupwiz: the machine root machine cannot be used: VORNEX_MACHINE_ROOT is a relative path; it must be an "
            "absolute one\n");
  EXPECT_TRUE(fs::is_empty(cwd));
}

}  // namespace
