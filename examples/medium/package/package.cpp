// A package of the sample medium: copies the files of its payload folder
// (<package>.payload beside it) into the installation folder that the
// installer recorded in the registry before the installation, then carries
// on as the medium's stand-in program (which journals the command line and
// ends as told).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "win32core/cstring.h"
#include "win32core/ini.h"
#include "win32core/machine.h"
#include "win32core/registry.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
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
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS) {
      if (RegQueryValueExW(h, u"path", nullptr, &type, reinterpret_cast<LPBYTE>(folder), &size) == ERROR_SUCCESS &&
          win32::MapPath(folder, target)) {
        fs::create_directories(target, ec);
        fs::copy(payload, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
      }
      RegCloseKey(h);
    }
    if (target.empty() || ec) return 1603;  // no folder to install into
  }
  execv(MEDIUM_PROGRAM, argv);
  return 1;
}
