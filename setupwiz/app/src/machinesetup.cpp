#include "app/machinesetup.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>
#include <iterator>
#include <system_error>

#include "runners/probes.h"
#include "win32core/closedfolder.h"
#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32core/wholefile.h"
#include "win32msi/msi.h"
#include "win32process/medium.h"

namespace fs = std::filesystem;

namespace setupwiz_host {

namespace {

// Adds "<letter>=<folder>" to the [Drives] section of the profile. The
// caller holds the machine root's lock.
bool MountDrive(char16_t letter, const fs::path& folder) {
  return win32::SetProfileValue(u"Drives", std::u16string(1, letter), win32::Utf8ToUtf16(folder.string()));
}

// Whether the entry `name` of the open folder `dir` (`st` as found) is
// `original` cut short: a file shorter than it, and the same bytes as far
// as it goes.
bool IsCutCopy(int dir, const std::string& name, const struct stat& st, const fs::path& original) {
  std::error_code ec;
  const auto whole = fs::file_size(original, ec);
  if (ec || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) >= whole) return false;
  std::string cut, ours;
  if (!win32::ReadEntryFileIn(dir, name, cut)) return false;
  std::ifstream b(original, std::ios::binary);
  ours.assign(std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>());
  return cut.size() < ours.size() && ours.compare(0, cut.size(), cut) == 0;
}

// Puts our `ours` as `name` in the system folder `in` (a Windows path),
// when it has none there or a copy of ours cut short (a full disk stopped
// an earlier copy): a cut library or program crashes whoever loads or
// starts it. The folder is held first as every folder the installer
// writes in is (OpenClosedFolder, its missing levels made), the file looked
// at and written whole in its descriptor, and the folder's name looked at
// once more after: a copy that no longer lies in the folder of that name
// is no program of the machine's. A folder the rule refuses is given
// nothing: the job's own hold of the system folder refuses it, saying
// why, before anything is started or loaded from it. The reason, naming
// the folder `in`, when a copy cannot be made; else empty.
std::string ProvideIn(std::u16string_view in, const char16_t* name, const fs::path& ours) {
  const auto failed = [&](const std::string& why) {
    return win32::Utf16ToUtf8(name) + " cannot be put in " + win32::Utf16ToUtf8(win32::ShownName(in)) + " (" + why +
           ")";
  };
  fs::path host;
  if (!win32::MapPath(std::u16string(in) + u"\\" + name, host))  // a name Windows refuses, or no drive
    return failed(std::strerror(GetLastError() == 123 ? EINVAL : ENOENT));
  const win32::ClosedFolder held = win32::OpenClosedFolder(in, true);
  if (held.fd < 0)
    return held.fault == win32::FolderFault::kCannotMake ? failed(win32::Utf16ToUtf8(held.problem)) : std::string();
  const std::string file = win32::Utf16ToUtf8(name);
  struct stat st {};
  std::string why;
  const bool there = ::fstatat(held.fd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!there || IsCutCopy(held.fd, file, st, ours)) {
    // Ours only from where no other account may change it, naming the level.
    if (std::string refused; !win32::CopyMachineFileIn(ours, held.fd, file, &refused))
      why = failed(refused.empty() ? std::strerror(errno) : refused);
    else if (!HeldAtItsName(CString(held.spelled), held.fd))
      why = failed(win32::Utf16ToUtf8(win32::ShownName(held.spelled)) + " was moved or replaced as it was written");
  }
  ::close(held.fd);
  return why;
}

// A host folder as a line of text names it: each byte that is no
// character, or a control, escaped (win32::ShownHostName).
std::string Shown(const fs::path& folder) { return win32::Utf16ToUtf8(win32::ShownHostName(folder.string())); }

// The running program `hostProgram` (its real path) on a drive of the
// machine, as this run takes it: on the drive whose folder machine.ini
// names as one it lies in; else on one whose name leads there through a
// link only where the way to that drive's folder passes the route rule (a
// level on the way), so that an earlier medium's drive whose folder is
// gone, and whose name the user's account made a link to "/", takes no
// later medium in (each would lie on it, and be refused as lying below the
// user's link). Empty where it lies on no drive.
std::u16string OnItsDrive(const fs::path& hostProgram) {
  return win32::RealToWindowsPath(hostProgram, [](char16_t letter) {
    const win32::ClosedFolder way = win32::OpenSharedFolder(std::u16string{letter, u':', u'\\'});
    if (way.fd >= 0) ::close(way.fd);
    return way.fd >= 0;
  });
}

}  // namespace

void TakeOwnAccountsEnvironment() {
  if (::geteuid() != 0) return;
  const struct passwd* account = ::getpwuid(::geteuid());
  if (account && account->pw_dir && *account->pw_dir) ::setenv("HOME", account->pw_dir, 1);
  else ::unsetenv("HOME");
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_DIRS",
                           "XDG_DATA_DIRS", "XDG_RUNTIME_DIR", "FONTCONFIG_FILE", "FONTCONFIG_PATH",
                           "FONTCONFIG_SYSROOT", "TMPDIR"})
    ::unsetenv(name);
}

fs::path RunningProgramPath(std::string* problem) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec && problem)
    *problem = "the installation medium cannot be put in a drive: " +
               (ec == std::errc::filename_too_long
                    ? std::string("the path of its Setup.exe is longer than the 4095 bytes the host allows a path")
                    : "the path of its Setup.exe cannot be read (" + ec.message() + ")");
  return ec ? fs::path() : self;
}

std::u16string ProgramWindowsPath(const fs::path& hostProgram, std::string* problem) {
  const auto fail = [problem](const std::string& why) {
    if (problem) *problem = why;
    return std::u16string();
  };
  // A relative root would be taken from the current folder of each program
  // of the machine, and these differ.
  if (const char* env = std::getenv(win32::kMachineRootEnv); env && *env && fs::path(env).is_relative())
    return fail(std::string("the machine root ") + env + " cannot be used: " + win32::kMachineRootEnv +
                " is a relative path; it must be an absolute one");
  win32::GetMachineInfo();  // lays out a new root
  const fs::path machine = win32::GetMachineRoot();
  if (const std::string refused = win32::MachineRootRefusal(); !refused.empty())
    return fail("the machine root " + Shown(machine) + " cannot be used: " + refused);
  std::error_code ec;
  if (!fs::is_regular_file(machine / "machine.ini", ec)) {
    std::string why = "it holds no machine.ini, and one cannot be written there";
    if (const std::string layout = win32::MachineRootProblem(); !layout.empty())
      why += ": " + layout;
    return fail("the machine root " + Shown(machine) + " cannot be used: " + why);
  }
  std::u16string path = OnItsDrive(hostProgram);
  if (!path.empty()) return path;
  const fs::path folder = hostProgram.parent_path();
  // The folder becomes a line of machine.ini: one the file cannot carry as
  // it is (a line break would add lines of its own) is not put in a drive.
  if (const std::string why = win32::ProfileValueProblem(folder.string()); !why.empty())
    return fail("the installation medium " + Shown(folder) + " cannot be put in a drive: " + why);
  // Another medium started on the same root at the same time looks for a
  // free letter too: the profile is read again, and the letter taken, under
  // the root's lock.
  win32::MachineRootLock lock(machine);
  if (!win32::MachineRootLock::HeldByProcess())
    return fail("the installation medium " + Shown(folder) +
                " cannot be put in a drive: " + win32::MachineRootLock::WhyNotHeldByProcess());
  win32::ReloadMachineProfile();
  if (path = OnItsDrive(hostProgram); !path.empty()) return path;
  for (char16_t letter = u'D'; letter <= u'Z'; ++letter) {
    fs::path mapped;
    const std::u16string root = std::u16string(1, letter) + u":\\";
    if (win32::MapPath(root, mapped)) continue;  // in use
    if (!MountDrive(letter, folder))
      return fail("the installation medium " + Shown(folder) + " cannot be put in drive " +
                  std::string(1, static_cast<char>(letter)) + ": because " + (machine / "machine.ini").string() +
                  " cannot be written");
    return root + win32::Utf8ToUtf16(hostProgram.filename().string());
  }
  return fail("no free drive letter (D: to Z:) for the installation medium " + Shown(folder));
}

std::string ProvideSystemPrograms() {
  // Under the root's lock, which also removes what runs that were killed
  // left half-written.
  const win32::MachineRootLock lock;
  if (!win32::MachineRootLock::HeldByProcess()) return win32::MachineRootLock::WhyNotHeldByProcess();
  WCHAR system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const CString folder(system);
  // msi.dll goes into both system folders, the 64-bit one reached as it is.
  for (const char16_t* in : {u"C:\\Windows\\System32", u"C:\\Windows\\SysWOW64"}) {
    PVOID old = nullptr;
    const BOOL off = Wow64DisableWow64FsRedirection(&old);
    const std::string why = ProvideIn(in, u"msi.dll", win32::msi::StandInPath());
    if (off) Wow64RevertWow64FsRedirection(old);
    if (!why.empty()) return why;
  }
  for (const auto& [program, from] : {std::pair{u"msiexec.exe", win32::medium::ProgramPath()},
                                      {u"regsvr32.exe", win32::medium::RegistrationHelperPath()}})
    if (const std::string why = ProvideIn(folder.view(), program, from); !why.empty()) return why;
  return {};
}

std::u16string BuildCommandLine(const std::u16string& program, int argc, char** argv) {
  std::u16string line(1, u'"');
  line += program;
  line += u'"';
  for (int i = 1; i < argc; ++i) {
    line += u' ';
    line += win32::Utf8ToUtf16(argv[i]);
  }
  return line;
}

}  // namespace setupwiz_host
