#include "win32process/medium.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "own_record.h"
#include "win32core/cstring.h"
#include "win32core/faults.h"
#include "win32core/machine.h"

namespace fs = std::filesystem;

namespace win32::medium {

fs::path ProgramPath() { return WIN32_MEDIUM_PROGRAM; }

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
    if (t2 == std::string::npos) continue;
    Run r;
    r.program = Utf8ToUtf16(line.substr(0, t1));
    r.show = std::atoi(line.substr(t1 + 1, t2 - t1 - 1).c_str());
    r.commandLine = Utf8ToUtf16(line.substr(t2 + 1));
    runs.push_back(std::move(r));
  }
  return runs;
}

void ClearJournal() {
  std::error_code ec;
  fs::remove(GetMachineRoot() / "medium" / "journal.log", ec);
}

void SetBehaviour(std::u16string_view fileName, std::string_view behaviour) {
  std::u16string lower(fileName);
  for (auto& c : lower) c = ToLower(c);
  const fs::path dir = GetMachineRoot() / "medium" / "behaviour";
  std::error_code ec;
  detail::MakeOwnFolders(GetMachineRoot().string(), "medium");
  fs::create_directories(dir, ec);
  const fs::path file = dir / Utf16ToUtf8(lower);
  if (behaviour.empty()) {
    fs::remove(file, ec);
    return;
  }
  std::ofstream(file, std::ios::trunc) << behaviour << '\n';
}

}  // namespace win32::medium
