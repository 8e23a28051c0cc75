#include "win32core/wholefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>

#include "machine_internal.h"
#include "win32core/faults.h"

namespace fs = std::filesystem;

namespace win32 {

mode_t ModeOf(FileKind kind) { return kind == FileKind::kProgram ? kProgramMode : kNewFileMode; }

FileKind KindOfName(std::string_view name) {
  const auto endsWith = [name](std::string_view end) {
    if (name.size() <= end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(name[name.size() - end.size() + i])) != end[i]) return false;
    return true;
  };
  return endsWith(".exe") || endsWith(".dll") ? FileKind::kProgram : FileKind::kData;
}

bool WriteFileWholeIn(int dir, const std::string& name, std::string_view bytes, FileKind kind) {
  const fs::path folder = RealPathOf(dir);
  if (folder.empty()) return false;
  const fs::path target = folder / name;
  if (faults::Fails(faults::Kind::kCreate, target)) return false;
  std::string tmp;
  const int fd = CreateTemporaryFileIn(dir, folder, name, tmp);
  if (fd < 0) return false;
  TemporaryIdentity made;
  bool ok = IdentityOf(fd, "", made) && faults::WriteAll(fd, bytes.data(), bytes.size());
  ok = ok && ::fchmod(fd, ModeOf(kind)) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && !faults::Fails(faults::Kind::kRename, target) && ::renameat(dir, tmp.c_str(), dir, name.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    TemporaryIdentity there;
    if (IdentityOf(dir, tmp.c_str(), there) && there == made) ::unlinkat(dir, tmp.c_str(), 0);
    errno = error;
  }
  return ok;
}

}  // namespace win32
