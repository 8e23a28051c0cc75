// A package of the sample medium: copies the files of its payload folder
// (<package>.payload beside it) into the installation folder that the
// installer recorded in the registry before the installation, then carries
// on as the medium's stand-in program (which journals the command line and
// ends as told).
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "win32core/cstring.h"
#include "win32core/faults.h"
#include "win32core/ini.h"
#include "win32core/machine.h"
#include "win32core/registry.h"

namespace fs = std::filesystem;

namespace {

// The payload's files and folders, in name order, as the machine's writes
// (a test may have one of them fail); stops at the first that fails.
void CopyPayload(const fs::path& payload, const fs::path& target, std::error_code& ec) {
  if (!win32::faults::MakeDirs(target, ec)) return;
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(payload, ec)) entries.push_back(e.path());
  std::sort(entries.begin(), entries.end());
  for (const fs::path& from : entries) {
    const fs::path to = target / from.filename();
    if (fs::is_directory(from, ec)) {
      CopyPayload(from, to, ec);
    } else {
      // A new file cut short is not left behind, as a package rolls back.
      const bool existed = fs::exists(to, ec);
      if (!win32::faults::CopyFile(from, to, fs::copy_options::overwrite_existing, ec) && ec && !existed) {
        std::error_code ignored;
        fs::remove(to, ignored);
      }
    }
    if (ec) return;
  }
}

}  // namespace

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
        CopyPayload(payload, target, ec);
      }
      RegCloseKey(h);
    }
    if (target.empty() || ec) return 1603;  // no folder to install into
  }
  execv(MEDIUM_PROGRAM, argv);
  return 1;
}
