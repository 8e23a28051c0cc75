// The 3D-mouse driver's configuration folder and the product's plug-in
// description copied into it.
#include "runners/probes.h"

#include "engine/config.h"
#include "engine/installlog.h"
#include "engine/regkey.h"
#include "win32core/file.h"
#include "win32core/registry.h"

CString Get3DMouseCfgFolder() {
  OwnedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\3Dconnexion\\3DxWare\\", 0, KEY_ALL_ACCESS, key.put()) !=
      ERROR_SUCCESS)
    return CString();
  CString home;
  const BOOL ok = QueryString(key.get(), u"Home Directory", 260 * 2, home);
  key.reset();
  if (!ok) return CString();
  CString folder = home + u"cfg\\";
  if (!PathFileExistsW(folder)) CreateDirectoryWithLog(folder);
  return folder;
}

BOOL Copy3DMousePluginXml() {
  if (!IsWindows10OrLater()) return FALSE;
  const CString source = g_strInstallDir + u"\\plugins\\Tamsel.bundle\\contents\\resources\\Win10\\Tamsel.xml";
  if (!PathFileExistsW(source)) return FALSE;
  const CString folder = Get3DMouseCfgFolder();
  if (folder.IsEmpty()) return FALSE;
  return CopyFileW(source, folder + u"Tamsel.xml", FALSE);
}
