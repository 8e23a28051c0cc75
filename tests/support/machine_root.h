// A machine root of its own: a temporary folder that the Windows stand-ins
// take as the machine, its files, and its profile (machine.ini) edited and
// reloaded.
#pragma once

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/written_file.h"
#include "win32core/machine.h"

namespace machinetest {

// After each failure of a test whose temporary folder (where the machine
// roots are laid out) has less room than an installation asks for
// (500 MB), a line saying so: whatever the failure says (a copy that
// failed, a run's exit code, a file an earlier run left short), the disk is
// named beside it. The room is looked at as the failure is reported, when
// other tests may have freed some, so the line does not wait for a disk
// that is full at that moment.
class FullDiskNote : public ::testing::EmptyTestEventListener {
 public:
  static constexpr unsigned long long kInstallationRoom = 524288000ull;
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed()) return;
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    struct statvfs st {};
    if (ec || ::statvfs(temp.c_str(), &st) != 0) return;
    const unsigned long long free = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    if (free >= kInstallationRoom) return;
    std::printf("note: the file system of the temporary folder %s has %llu kB free, under the 500 MB an "
                "installation asks for: the failure above may be a full disk's\n",
                temp.c_str(), free / 1024);
    std::fflush(stdout);
  }
};
inline const bool kFullDiskNoted = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FullDiskNote);
  return true;
}();

// Fails the test at once, naming the cause, where the machine root it set
// could not be laid out (a full disk): what the test would see then is no
// machine's. The failure is fatal: a fixture's SetUp that calls it returns
// on HasFatalFailure(), and the case's body does not run.
inline void AssertLaidOut() {
  const std::string problem = win32::MachineRootProblem();
  if (!problem.empty()) FAIL() << "the machine root could not be laid out: " << problem;
}

// Why the machine's user has no host account of its own, for a case that
// needs one: empty when the user has one. Only a root laid out by an
// unprivileged process gives none, and the case skips there; a root that
// could not be laid out (a full disk) gives none either, and a case that
// needs the account fails on it, naming the cause, as it does on any root
// that a privileged process gives none: neither is shown as a skip.
struct NoUserAccount {
  std::string why;
  bool fails = false;
};
inline NoUserAccount WhyNoUserAccount() {
  if (win32::GetMachineInfo().userAccount >= 0) return {};
  if (const std::string problem = win32::MachineRootProblem(); !problem.empty())
    return {"the machine root could not be laid out: " + problem, true};
  if (::geteuid() == 0) return {"run as root, yet the machine's user has no host account of its own", true};
  return {"the machine's user has no host account of its own (laid out unprivileged)", false};
}

// The names MakeTempRoot gave back without making them, known by what
// mkdtemp returned (nothing), not by their text: mkdtemp draws a name over
// the template's XXXXXX before it fails, so a name of its failure may look
// like any folder's.
struct NeverMadeNames {
  std::mutex lock;
  std::set<std::string> names;
};
inline NeverMadeNames& TheNeverMadeNames() {
  static NeverMadeNames names;
  return names;
}
// Notes `name` as one given back without being made (NeverMade).
inline std::filesystem::path NoteNeverMade(const std::string& name) {
  NeverMadeNames& never = TheNeverMadeNames();
  const std::lock_guard<std::mutex> held(never.lock);
  never.names.insert(name);
  return name;
}
// Whether every account may pass through each level from "/" to `folder`
// (each one's mode lets other accounts search it).
inline bool EveryAccountPasses(const std::filesystem::path& folder) {
  for (std::filesystem::path level = folder;; level = level.parent_path()) {
    struct stat st {};
    if (::stat(level.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    if (level == level.root_path() || level.empty()) return true;
  }
}
// The folder the machine roots are made in: the temporary folder (TMPDIR,
// else /tmp); in a run as root, where another account may not pass through
// it or a level above it (a TMPDIR of root's closed to other accounts, such
// as one of mode 0700), the test program's own folder where every account
// may pass through that: the machine's user's account, a host account of
// its own there, acts on its machine as itself, which it could not reach
// in such a folder. `ec` is the temporary folder's error where it is no
// folder (its name returned then).
inline std::filesystem::path TempRootsFolder(std::error_code& ec) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);  // fails where TMPDIR is no folder
  if (ec) return tmpdir && *tmpdir ? tmpdir : "/tmp";
  if (::geteuid() != 0 || EveryAccountPasses(temp)) return temp;
  std::error_code read;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", read).parent_path();
  return !read && EveryAccountPasses(program) ? program : temp;
}
// A new empty folder in the folder of machine roots (TempRootsFolder), named
// prefix-XXXXXX. Where it cannot be made (a TMPDIR the account may not
// write in), the test fails at once, naming the folder, TMPDIR and the
// account: a fatal failure, so that a fixture's SetUp that made it returns
// on HasFatalFailure() and the case's body does not run, with no failure
// after it. The path returned is then a name in that folder which is not
// there (NeverMade): a machine root laid out on it fails on that folder,
// never on the account's default root in its home.
inline std::filesystem::path MakeTempRoot(const char* prefix) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::error_code ec;
  const std::filesystem::path temp = TempRootsFolder(ec);
  std::string tmpl = (temp / (std::string(prefix) + "-XXXXXX")).string();
  if (const char* made = ec ? nullptr : mkdtemp(tmpl.data())) return made;
  const int error = ec ? ec.value() : errno;
  const passwd* account = ::getpwuid(::geteuid());
  [&] {
    FAIL() << "no folder can be made in the temporary folder " << temp.string() << " ("
           << (tmpdir ? "TMPDIR=" + std::string(tmpdir) : std::string("TMPDIR is not set")) << ") as the account "
           << (account ? account->pw_name : "?") << " (uid " << ::geteuid() << "): " << std::strerror(error)
           << "; the tests lay out their machine roots there: run them with a TMPDIR this account may write in";
  }();
  return NoteNeverMade(tmpl);
}
// Whether `folder` is a name MakeTempRoot gave back where it could make no
// folder.
inline bool NeverMade(const std::filesystem::path& folder) {
  NeverMadeNames& never = TheNeverMadeNames();
  const std::lock_guard<std::mutex> held(never.lock);
  return never.names.contains(folder.string());
}
// A new empty folder outside the temporary folder, named prefix-XXXXXX, for
// a drive outside a machine root (a second disk's folder): an elevated run
// takes a drive only where no level its folder lies in is one another
// account may make entries in, and the temporary folder is one. It is made
// in the test program's own folder (the build tree), or, where a level
// above that lets every account write in it (a tree built in the temporary
// folder), in /mnt, where a second disk's folder would be mounted (root's,
// and open to every account's look, as the build tree is); where neither
// will do, the test fails at once, naming the levels, as MakeTempRoot fails
// (the name given back then NeverMade).
inline std::filesystem::path MakeClosedOutsideFolder(const char* prefix) {
  namespace fs = std::filesystem;
  // Why no folder of `prefix` can be made in `folder`, or made there.
  std::string made;
  const auto tryIn = [&](const fs::path& folder) -> std::string {
    for (fs::path level = folder; !level.empty(); level = level.parent_path()) {
      struct stat st {};
      if (::stat(level.c_str(), &st) != 0) return level.string() + " cannot be looked at (" + std::strerror(errno) + ")";
      if (st.st_mode & S_IWOTH) return level.string() + " lets every account write in it";
      if (level == level.root_path()) break;
    }
    std::string tmpl = (folder / (std::string(prefix) + "-XXXXXX")).string();
    if (const char* name = mkdtemp(tmpl.data())) {
      made = name;
      return {};
    }
    return "no folder can be made in " + folder.string() + " (" + std::strerror(errno) + ")";
  };
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  std::string why = ec ? "the test program's path cannot be read (" + ec.message() + ")" : tryIn(program.parent_path());
  if (made.empty()) why += "; " + tryIn("/mnt");
  if (!made.empty()) return made;
  [&] {
    FAIL() << "no folder for a drive outside the machine root can be made beside the test program or in /mnt: "
           << why << "; build the tree in a folder no other account may write in";
  }();
  return NoteNeverMade((program.parent_path() / (std::string(prefix) + "-XXXXXX")).string());
}

// A new folder in which every account may make entries, as the temporary
// folder is (1777: the sticky bit keeps each entry its maker's), made
// where MakeClosedOutsideFolder makes one, below no level that lets every
// account write: a case about a folder of the temporary folder makes it in
// this one, so that the one level the user's account may add to is this
// wherever TMPDIR lies (unset, a folder of root's 0755 or 0700, one every
// account may write), and wherever the tree lies. Where it cannot be made
// so, the test fails at once, as MakeClosedOutsideFolder fails it.
inline std::filesystem::path MakeSharedTempFolder(const char* prefix) {
  namespace fs = std::filesystem;
  const fs::path made = MakeClosedOutsideFolder(prefix);
  std::error_code ec;
  if (!NeverMade(made)) fs::permissions(made, fs::perms::all | fs::perms::sticky_bit, ec);
  if (ec) [&] { FAIL() << made.string() << " cannot be given mode 1777: " << ec.message(); }();
  return made;
}

// Removes a folder a test made, with all it holds. Where anything of it is
// left, the test fails, naming the folder, why it could not go, and what is
// left in it: a folder left behind unseen fills the temporary folder run
// after run.
inline void RemoveTestFolder(const std::filesystem::path& folder) {
  if (folder.empty() || NeverMade(folder)) return;  // no folder, whose making failed the test already
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::error_code look;
  const bool gone = std::filesystem::symlink_status(folder, look).type() == std::filesystem::file_type::not_found;
  if (!ec && gone) return;
  look.clear();
  std::string left;
  std::size_t count = 0;
  namespace fs = std::filesystem;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, look), end;
       !look && it != end; it.increment(look)) {
    if (++count <= 10) left += (count > 1 ? ", " : "") + it->path().lexically_relative(folder).string();
  }
  ADD_FAILURE() << folder.string() << " could not be removed (" << (ec ? ec.message() : "it is still there")
                << "); " << count << " entries are left in it" << (count ? ": " + left : std::string())
                << (count > 10 ? ", ..." : "");
}

// A new count file for VORNEX_WRITE_FAULTS beside `root`, as the count
// asks it: in a folder of its own (<root>.count), this account's and closed
// to every other, nothing at the file's name. The folder goes with
// RemoveCountFile.
inline std::filesystem::path NewCountFile(const std::filesystem::path& root) {
  const std::filesystem::path folder = root.string() + ".count";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  return folder / "writes";
}
inline void RemoveCountFile(const std::filesystem::path& file) { RemoveTestFolder(file.parent_path()); }
// Leaves the machine and removes its folder (RemoveTestFolder).
inline void RemoveRoot(const std::filesystem::path& root) {
  win32::SetMachineRoot({});
  RemoveTestFolder(root);
}

// Read in one go by the library's own (optimised) copy: the tests compile
// without optimisation, where a character-at-a-time iterator over a
// medium's 100 MB made up most of a roll-back test's time, and four times
// as much under ASan.
inline std::string ReadHostFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  return std::move(bytes).str();
}
inline void WriteHostFile(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  vxtest::WriteWholeFile(p, bytes);
}

// The machine profile (machine.ini of the root), edited and reloaded.
// AddProfile puts lines at the start of a section (appended when missing).
inline void AddProfile(const std::filesystem::path& root, const std::string& section, const std::string& lines) {
  std::string all = ReadHostFile(root / "machine.ini");
  const std::string header = "[" + section + "]\r\n";
  const auto at = all.find(header);
  if (at == std::string::npos) {
    all += "\r\n" + header + lines;
  } else {
    all.insert(at + header.size(), lines);
  }
  vxtest::WriteWholeFile(root / "machine.ini", all);
  win32::ReloadMachineProfile();
}
// Replaces one "key=value" line; false (and nothing written) when the key is
// not there.
inline bool SetProfile(const std::filesystem::path& root, const std::string& key, const std::string& value) {
  std::string all = ReadHostFile(root / "machine.ini");
  const std::string prefix = "\r\n" + key + "=";
  const auto at = all.find(prefix);
  if (at == std::string::npos) return false;
  const auto end = all.find("\r\n", at + prefix.size());
  all.replace(at, end - at, prefix + value);
  vxtest::WriteWholeFile(root / "machine.ini", all);
  win32::ReloadMachineProfile();
  return true;
}
// Sets "key=value" in a section, replacing an earlier value.
inline void SetProfileLine(const std::filesystem::path& root, const std::string& section, const std::string& key,
                           const std::string& value) {
  std::string all = ReadHostFile(root / "machine.ini");
  const std::string header = "[" + section + "]\r\n";
  auto at = all.find(header);
  if (at == std::string::npos) {
    all += "\r\n" + header;
    at = all.find(header);
  }
  const std::string line = key + "=" + value + "\r\n";
  const auto old = all.find("\r\n" + key + "=", at);
  const auto next = all.find("\r\n[", at + header.size());
  if (old != std::string::npos && (next == std::string::npos || old < next)) {
    all.replace(old + 2, all.find("\r\n", old + 2) + 2 - (old + 2), line);
  } else {
    all.insert(at + header.size(), line);
  }
  vxtest::WriteWholeFile(root / "machine.ini", all);
  win32::ReloadMachineProfile();
}

// The room of the machine's drives C: and D: as the profile gives it
// ([DiskFree]), 100 GB, in place of the host's free space below the root:
// a test of the pages or of a flow passes the installer's check of free
// space (500 MB) wherever its root is, unless that check is what it tests,
// and then sets the drive's room itself.
inline void PinDiskFree(const std::filesystem::path& root) {
  for (const char* drive : {"C", "D"}) SetProfileLine(root, "DiskFree", drive, "107374182400");
}

// `text` as one word of a shell command, in single quotes.
inline std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// The shell command `command` run as a process of the host account
// `account` alone (its own group, no other), never the caller's: what it
// may change is what the host lets that account change. Nothing the
// caller preloads comes with it (LD_PRELOAD: the tests' seams, a
// sanitizer's runtime).
inline std::string AsAccount(long account, const std::string& command) {
  const std::string id = std::to_string(account);
  return "env -u LD_PRELOAD setpriv --reuid=" + id + " --regid=" + id + " --clear-groups -- sh -c " + ShellWord(command);
}

// Why the machine's user's account cannot reach the build tree's file
// `built` (a folder above it is closed to other accounts: a tree below
// root's home or a `mktemp -d` folder), which a case runs as that account;
// empty where it can. Asked of the host as that account.
inline std::string WhyUserCannotReach(const std::string& built) {
  if (std::system((AsAccount(win32::GetMachineInfo().userAccount, "test -r " + ShellWord(built)) + " >/dev/null 2>&1")
                      .c_str()) == 0)
    return {};
  return "the user's account cannot reach " + built +
         ", which the case runs as that account: the build tree lies below a folder other accounts cannot enter "
         "(build it where every account may enter, such as below /work or /srv)";
}

}  // namespace machinetest

// In a case that runs a file of the build tree as the machine's user's
// own account: skips, with the reason, where that account cannot reach it.
#define SKIP_UNLESS_USER_REACHES(built)                                        \
  do {                                                                         \
    if (const std::string why = machinetest::WhyUserCannotReach(built); !why.empty()) GTEST_SKIP() << why; \
  } while (0)

// In a case (or its SetUp) that needs the machine's user's own host
// account: skips where the root was laid out unprivileged, fails where the
// root could not be laid out (WhyNoUserAccount).
#define SKIP_UNLESS_USER_ACCOUNT()                                             \
  do {                                                                         \
    if (const auto no_account = machinetest::WhyNoUserAccount(); !no_account.why.empty()) { \
      if (no_account.fails) FAIL() << no_account.why;                          \
      GTEST_SKIP() << no_account.why;                                          \
    }                                                                          \
  } while (0)
