/*
 * Copies a prepared program to Windows paths of the machine and exchanges plain files with it
 * under the machine root's "medium" folder. Behaviours are written there per program file name,
 * and two logs are read back as lists of runs and of folders. Nothing is cached: every call works
 * on the files as they are then, so a behaviour has to be set before the run it is meant for.
 */
#include "win32process/medium.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "own_record.h"
#include "win32core/cstring.h"
#include "win32core/faults.h"
#include "win32core/machine.h"

namespace fs = std::filesystem;

namespace win32::medium {

fs::path ProgramPath() { return WIN32_MEDIUM_PROGRAM; }

fs::path RegistrationHelperPath() { return WIN32_REGISTRATION_HELPER; }

// On a path that does not map or a parent folder that cannot be made, errno is set here, as the
// last error and the error_code are not what the caller reads.
bool Install(std::u16string_view windowsPath) {
  fs::path host;
  if (!MapPath(windowsPath, host)) {
    errno = GetLastError() == 123 ? EINVAL : ENOENT;  // a name Windows refuses (ERROR_INVALID_NAME), or no drive
    return false;
  }
  std::error_code ec;
  if (!faults::MakeDirs(host.parent_path(), ec)) {
    errno = ec.value();
    return false;
  }
  return CopyMachineFile(ProgramPath(), host);
}

std::vector<Run> ReadJournal() {
  std::vector<Run> runs;
  std::ifstream in(GetMachineRoot() / "medium" / "journal.log", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const auto t1 = line.find('\t');
    const auto t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    // Covers a line with one tab or none. With "C:\a.exe", tab, "1", tab, "/x", t1 is 8 and t2 is
    // 10, so show is 1; later tabs stay in the command line.
    if (t2 == std::string::npos) continue;
    Run r;
    r.program = Utf8ToUtf16(line.substr(0, t1));
    r.show = std::atoi(line.substr(t1 + 1, t2 - t1 - 1).c_str());
    r.commandLine = Utf8ToUtf16(line.substr(t2 + 1));
    runs.push_back(std::move(r));
  }
  return runs;
}

std::vector<std::pair<std::u16string, std::string>> StartedIn() {
  std::vector<std::pair<std::u16string, std::string>> out;
  std::ifstream in(GetMachineRoot() / "medium" / "folders.log", std::ios::binary);
  std::string line;
  while (std::getline(in, line))
    if (const auto tab = line.find('\t'); tab != std::string::npos)
      out.emplace_back(Utf8ToUtf16(line.substr(0, tab)), line.substr(tab + 1));
  return out;
}

// Leaves folders.log in place, so StartedIn still gives earlier entries. A journal that is already
// gone is no error.
void ClearJournal() {
  std::error_code ec;
  fs::remove(GetMachineRoot() / "medium" / "journal.log", ec);
}

void SetBehaviour(std::u16string_view fileName, std::string_view behaviour) {
  std::u16string lower(fileName);
  for (auto& c : lower) c = ToLower(c);
  const fs::path dir = GetMachineRoot() / "medium" / "behaviour";
  // The stand-in's own folder and files, closed to the user's account
  // whatever the umask: a behaviour decides what a program run elevated
  // does.
  if (!detail::MakeOwnFolders(GetMachineRoot().string(), "medium/behaviour"))
    throw std::runtime_error("the behaviour folder " + dir.string() + " cannot be made: " + std::strerror(errno));
  const fs::path file = dir / Utf16ToUtf8(lower);
  if (behaviour.empty()) {
    // Removing a behaviour that was never set succeeds.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
      throw std::runtime_error("the behaviour " + file.string() + " cannot be removed: " + std::strerror(errno));
    return;
  }
  const int fd = detail::OpenOwnRecord(file.c_str(), O_WRONLY | O_TRUNC);
  const std::string text = std::string(behaviour) + '\n';
  const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Kept before close, which may change errno.
  const int e = errno;
  if (fd >= 0) ::close(fd);
  if (!written) throw std::runtime_error("the behaviour " + file.string() + " cannot be written: " + std::strerror(e));
}

}  // namespace win32::medium
