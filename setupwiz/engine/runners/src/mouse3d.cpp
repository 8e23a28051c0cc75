// The 3D-mouse driver's configuration folder and the product's plug-in
// description copied into it.
#include "runners/probes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine/config.h"
#include "engine/installlog.h"
#include "engine/regkey.h"
#include "win32core/closedfolder.h"
#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32core/registry.h"
#include "win32core/wholefile.h"

CString Get3DMouseCfgFolder() {
  OwnedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\3Dconnexion\\3DxWare\\", 0, KEY_ALL_ACCESS, key.put()) !=
      ERROR_SUCCESS)
    return CString();
  CString home;
  const BOOL ok = QueryString(key.get(), u"Home Directory", 260 * 2, home);
  key.reset();
  if (!ok) return CString();
  return home + u"cfg\\";
}

namespace {

// Reads the file `name` of the open folder `dir`, never through a link.
bool ReadSource(int dir, const CString& name, std::string& bytes) {
  const int fd = ::openat(dir, name.ToUtf8().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0) return false;
  const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && win32::detail::ReadWhole(fd, bytes);
  ::close(fd);
  return read;
}

}  // namespace

BOOL Copy3DMousePluginXml() {
  if (!IsWindows10OrLater()) return FALSE;
  const CString source = g_strInstallDir + u"\\plugins\\Tamsel.bundle\\contents\\resources\\Win10\\Tamsel.xml";
  if (!PathFileExistsW(source)) return FALSE;
  CString folder = Get3DMouseCfgFolder();
  if (folder.IsEmpty()) return FALSE;
  // The description is read as an administrator as well: through its
  // folder held, closed to the user's account as the driver's is.
  const int at = source.ReverseFind(u'\\');
  const CString from = source.Left(at);
  win32::ClosedFolder sourceFolder = win32::OpenClosedFolder(from.str(), false);
  if (sourceFolder.fd < 0) {
    WriteInstallLog(u"Tamsel.xml not copied: \"" + from + u"\" refused: " + CString(sourceFolder.problem));
    return FALSE;
  }
  std::string bytes;
  const bool read = ReadSource(sourceFolder.fd, source.Mid(at + 1), bytes);
  ::close(sourceFolder.fd);
  if (!read) return FALSE;
  folder.TrimRight(u'\\');
  // The driver's folder is written into as an administrator: only where
  // the user's account can change no level of it, and through the folder
  // held, made (where missing) level by level as the installation folder
  // is. One that fails is left as it is, and the log says why.
  win32::ClosedFolder held = win32::OpenClosedFolder(folder.str(), true);
  if (held.fd < 0) {
    held.levels.Remove();
    WriteInstallLog(u"Tamsel.xml not copied: \"" + folder + u"\" refused: " + CString(held.problem));
    return FALSE;
  }
  for (const std::u16string& level : held.made) {
    if (!WriteInstallLog(FolderMadeLine(CString(level))) || !WriteInstallLog(FolderCreatedLine(CString(level)))) {
      ::close(held.fd);
      held.levels.Remove();
      return FALSE;
    }
  }
  // Written whole beside the one there and renamed over it (a link at the
  // name replaced, never written through): a write that fails leaves the
  // description that was there.
  const bool copied = win32::WriteFileWholeIn(held.fd, "Tamsel.xml", bytes, win32::FileKind::kData);
  ::close(held.fd);
  return copied ? TRUE : FALSE;
}
