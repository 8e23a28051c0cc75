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

BOOL Copy3DMousePluginXml(Refusal<> (*open)(const CString& name, HeldFile& file)) {
  if (!IsWindows10OrLater()) return FALSE;
  // The description is read as an administrator as well: through the
  // installation folder as the job holds it, closed to the user's account
  // as the driver's is.
  HeldFile source;
  const Refusal<> opened = open(kMousePluginXml, source);
  if (!opened.Refused() && source.fd < 0) return FALSE;
  CString folder = Get3DMouseCfgFolder();
  if (folder.IsEmpty()) return FALSE;
  if (opened.Refused()) {
    const CString from = source.path.Left(source.path.ReverseFind(u'\\'));
    WriteInstallLog(u"Tamsel.xml not copied: \"" + from + u"\" refused: " + opened.Why());
    return FALSE;
  }
  std::string bytes;
  if (!win32::detail::ReadWhole(source.fd, bytes)) return FALSE;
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
