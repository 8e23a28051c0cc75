#include "app/machinesetup.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "win32core/closedfolder.h"
#include "win32core/file.h"
#include "win32core/machine.h"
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

// Whether `file` is `original` cut short: shorter, and the same bytes as
// far as it goes.
bool IsCutCopy(const fs::path& file, const fs::path& original) {
  std::error_code ecFile, ecOriginal;
  const auto size = fs::file_size(file, ecFile), whole = fs::file_size(original, ecOriginal);
  if (ecFile || ecOriginal || size >= whole) return false;
  std::ifstream a(file, std::ios::binary), b(original, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(b));
}

// A host folder as a line of text names it: each byte that is no
// character, or a control, escaped (win32::ShownHostName).
std::string Shown(const fs::path& folder) { return win32::Utf16ToUtf8(win32::ShownHostName(folder.string())); }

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
  std::u16string path = win32::HostToWindowsPath(hostProgram);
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
  if (path = win32::HostToWindowsPath(hostProgram); !path.empty()) return path;
  for (char16_t letter = u'D'; letter <= u'Z'; ++letter) {
    fs::path mapped;
    const std::u16string root = std::u16string(1, letter) + u":\\";
    if (win32::MapPath(root, mapped)) continue;  // in use
    if (!MountDrive(letter, folder))
      return fail("the installation medium " + Shown(folder) + " cannot be put in drive " +
                  std::string(1, static_cast<char>(letter)) + ": because " + (machine / "machine.ini").string() +
                  " cannot be written");
    return win32::HostToWindowsPath(hostProgram);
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
  // A program is given when the machine has none, or has a copy of ours cut
  // short (a full disk stopped an earlier copy): a cut library or program
  // crashes whoever loads or starts it.
  const auto needed = [&folder](const char16_t* name, const fs::path& ours) {
    fs::path host;
    std::error_code ec;
    return !win32::MapPath((folder + u"\\" + name).str(), host) || !fs::exists(host, ec) || IsCutCopy(host, ours);
  };
  const auto failed = [&folder](const char16_t* name) {
    const int err = errno;
    return win32::Utf16ToUtf8(name) + " cannot be put in " + folder.ToUtf8() + " (" + std::strerror(err) + ")";
  };
  if (needed(u"msi.dll", win32::msi::StandInPath()) && !win32::msi::Install()) return failed(u"msi.dll");
  for (const char16_t* program : {u"msiexec.exe", u"regsvr32.exe"})
    if (needed(program, win32::medium::ProgramPath()) && !win32::medium::Install((folder + u"\\" + program).str()))
      return failed(program);
  return {};
}

std::u16string BuildCommandLine(const std::u16string& program, int argc, char** argv) {
  std::u16string line = u"\"" + program + u"\"";
  for (int i = 1; i < argc; ++i) line += u" " + win32::Utf8ToUtf16(argv[i]);
  return line;
}

}  // namespace setupwiz_host
