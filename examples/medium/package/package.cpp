// A package of the sample medium: copies the files of its payload folder
// (<package>.payload beside it) into the installation folder that the
// installer recorded in the registry before the installation, then carries
// on as the medium's stand-in program (which journals the command line and
// ends as told), started from where no other account may change it.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "win32core/cstring.h"
#include "win32core/faults.h"
#include "win32core/ini.h"
#include "win32core/machine.h"
#include "win32core/registry.h"
#include "win32core/walk.h"

namespace fs = std::filesystem;

namespace {

// Copies the files below `from` into `to`, replacing files (a file that
// was there is replaced only by a whole copy); the errno of the first
// failure, 0 when all were copied. They are the machine's writes, which a
// test may have fail.
int CopyTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!win32::faults::MakeDirs(to, ec)) return ec.value();
  for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path target = to / fs::relative(it->path(), from, ec);
    if (it->is_directory(ec)) {
      if (!win32::faults::MakeDirs(target, ec)) return ec.value();
      continue;
    }
    if (!win32::faults::CopyFile(it->path(), target, fs::copy_options::overwrite_existing, ec)) return ec.value();
  }
  return ec.value();
}

}  // namespace

int main(int argc, char** argv) {
  // A write of the payload past the host's limit of a file's size (the
  // tests' full disk) fails as on a full disk, reported, rather than ending
  // the package: it starts with every signal at its default, as a Windows
  // program starts.
  std::signal(SIGXFSZ, SIG_IGN);
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path payload = self.parent_path() / (self.stem().string() + ".payload");
  if (fs::is_directory(payload, ec)) {
    // The medium's Setup.ini names the company; the installer keeps the
    // folder below it.
    const std::u16string ini = win32::HostToWindowsPath(self.parent_path().parent_path() / "Setup.ini");
    WCHAR company[260] = {};
    GetPrivateProfileStringW(u"SETUP", u"COMPANYNAME", u"Halbrook", company, 260, ini.c_str());
    const std::u16string key = u"SOFTWARE\\" + std::u16string(company) + u"\\Vornex\\Vornex_Setup";
    HKEY h = nullptr;
    WCHAR folder[1024] = {};
    DWORD size = sizeof folder - sizeof(WCHAR), type = 0;
    fs::path target;
    int error = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS) {
      if (RegQueryValueExW(h, u"path", nullptr, &type, reinterpret_cast<LPBYTE>(folder), &size) == ERROR_SUCCESS &&
          win32::MapPath(folder, target)) {
        error = CopyTree(payload, target);
      }
      RegCloseKey(h);
    }
    if (target.empty()) return 1603;  // no folder to install into
    // A full disk is told by its own code, ERROR_DISK_FULL.
    if (error) return error == ENOSPC || error == EFBIG ? 112 : 1603;
  }
  // The program is started as the installer runs, elevated: only from
  // where no other account may change it, held from the look to the start.
  std::string why;
  const int program = win32::OpenClosedHostFile(MEDIUM_PROGRAM, why);
  if (program < 0) {
    std::fprintf(stderr, "%s: the package's program is not started: %s\n", self.filename().c_str(), why.c_str());
    return 1603;
  }
  ::fexecve(program, argv, environ);
  return 1;
}
