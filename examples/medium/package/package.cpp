// A package of the sample medium: copies the files of its payload folder
// (<package>.payload beside it) into the installation folder that the
// installer recorded in the registry before the installation, then carries
// on as the medium's stand-in program (which journals the command line and
// ends as told).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "win32core/cstring.h"
#include "win32core/faults.h"
#include "win32core/ini.h"
#include "win32core/machine.h"
#include "win32core/registry.h"

namespace fs = std::filesystem;

namespace {

// Copies the files below `from` into `to`, replacing files; the errno of
// the first failure, 0 when all were copied. Plain reads and writes, so
// that a full disk is told from other failures: the library's copy reports
// a copy cut short as an I/O error. They are the machine's writes, which a
// test may have fail (a file's data counts as one write).
int CopyTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!win32::faults::MakeDirs(to, ec)) return ec.value();
  for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path target = to / fs::relative(it->path(), from, ec);
    if (it->is_directory(ec)) {
      if (!win32::faults::MakeDirs(target, ec)) return ec.value();
      continue;
    }
    struct stat st {};
    const int in = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
    const int out =
        in < 0 || ::fstat(in, &st) != 0
            ? -1
            : win32::faults::Open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    int error = out < 0 ? errno : 0;
    std::optional<win32::faults::Whole> data;
    if (out >= 0) data.emplace(win32::faults::Kind::kData, target);
    char buf[1 << 16];
    for (ssize_t n; !error && (n = ::read(in, buf, sizeof buf)) != 0;) {
      if (n < 0) error = errno;
      for (ssize_t done = 0; !error && done < n;) {
        const ssize_t w = win32::faults::Write(out, buf + done, static_cast<std::size_t>(n - done));
        if (w < 0) error = errno;
        else done += w;
      }
    }
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (error) return error;
  }
  return ec.value();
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
  execv(MEDIUM_PROGRAM, argv);
  return 1;
}
