#include "job/silentinstall.h"

#include "engine/config.h"
#include "engine/installlog.h"
#include "job/installjob.h"
#include "job/installpath.h"
#include "runners/runners.h"
#include "win32core/file.h"

namespace {

// The log keeps only the folder lines: the reason goes to the caller.
BOOL StopWith(const CString& what, CString* pReason) {
  if (pReason) *pReason = u"silent installation stopped: " + what;
  return FALSE;
}

// The log, named with the error of a line that could not be written.
CString LogNotWritten(DWORD error) {
  CString what;
  what.Format(u"%s\\install.log could not be written (error %u)", g_strInstallDir, error);
  return what;
}

BOOL Refuse(CString* pReason, const CString& why) {
  if (pReason) *pReason = why;
  return FALSE;
}

}  // namespace

int LeadingInt(const CString& strValue) {
  int i = 0;
  const int n = strValue.GetLength();
  while (i < n && win32::IsSpace(strValue[i])) ++i;
  bool negative = false;
  if (i < n && (strValue[i] == u'-' || strValue[i] == u'+')) negative = strValue[i++] == u'-';
  long long v = 0;
  for (; i < n && strValue[i] >= u'0' && strValue[i] <= u'9'; ++i) {
    v = v * 10 + (strValue[i] - u'0');
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  }
  return static_cast<int>(negative ? -v : v);
}

BOOL RunSilentInstall(const std::map<CString, CString>& args, CString* pReason) {
  if (auto it = args.find(CString(u"TARGETDIR")); it != args.end()) {
    CString why;
    if (!TakeCommandLineFolder(it->second, g_strInstallDir, &why))
      return Refuse(pReason, u"TARGETDIR " + it->second + u" refused: " + why);
  } else if (const CString why = CheckFolderFits(g_strInstallDir, RegistrationHelperPath()); !why.IsEmpty()) {
    return Refuse(pReason, u"installation folder " + g_strInstallDir + u" refused: " + why);
  }
  if (const CString why = CheckFolderWritable(g_strInstallDir); !why.IsEmpty())
    return Refuse(pReason, u"installation folder " + g_strInstallDir + u" refused: " + why);
  const auto Stop = [pReason](const CString& what) { return StopWith(what, pReason); };
  // A program that failed, with the cause its exit code tells.
  const auto StopAt = [&Stop](const CString& program) {
    const CString cause = LastRunFailureCause();
    return Stop(cause.IsEmpty() ? program : program + u": " + cause);
  };
  ClearInstallLogError();
  if (auto it = args.find(CString(u"NUM")); it != args.end()) g_nNum = LeadingInt(it->second);
  if (!WriteSetupRegistry()) return Stop(u"the setup registry values could not be written");
  const CString setup = GetProgramFolder();

  if (g_nWow64 == 0 && !runPrerequisite(setup + u"\\Msi\\vc_redist.x86.exe", nullptr)) return StopAt(u"vc_redist.x86.exe");
  if (g_bIs64BitOS && !runPrerequisite(setup + u"\\Msi\\vc_redist.x64.exe", nullptr)) return StopAt(u"vc_redist.x64.exe");
  const CString xml = g_nWow64 == 0 ? u"msxml6.msi" : u"msxml6_x64.msi";
  if (!runMsiPackage(setup + u"\\Msi\\" + xml, nullptr)) return Stop(xml);
  for (const char16_t* package : {u"vnx_kernel.exe", u"vnx_vnxfile.exe", u"vnx_global.exe", u"vnx_local.exe",
                                  u"vnx_resfile.exe", u"vnx_vxpfw.exe"}) {
    if (!runExePackage(setup + u"\\files\\" + package, nullptr)) return StopAt(package);
  }
  for (int i = 0; i < g_nPackageCount && g_pPackages; ++i) {
    if (g_pPackages[i].check != 1) continue;
    CString failed;
    if (!InstallPackageItems(g_pPackages[i], nullptr, u"35", failed)) return StopAt(failed);
  }
  if (!runExePackage(setup + u"\\files\\vnx_help.exe", nullptr)) return StopAt(u"vnx_help.exe");

  // Nobody sees a silent run: a copy that fails (a full disk) stops it with
  // its reason, as the uninstall later runs from these files.
  const auto Copy = [&Stop](const CString& from, const CString& to) {
    if (CopyFileW(from, to, FALSE)) return TRUE;
    CString what;
    what.Format(u"%s could not be copied to %s (error %u)", from, to, GetLastError());
    return Stop(what);
  };
  if (!Copy(setup + u"\\Setup.exe", g_strInstallDir + u"\\Setup.exe") ||
      !Copy(setup + u"\\Wrenfold.dll", g_strInstallDir + u"\\Wrenfold.dll") ||
      !Copy(setup + u"\\Pellmor.exe", g_strInstallDir + u"\\Pellmor") ||
      !Copy(setup + u"\\Setup.ini", g_strInstallDir + u"\\Setup.ini"))
    return FALSE;
  // The uninstall needs install.log, also when this run creates no folder
  // that would log a line (the shell-extension folder is there already).
  if (!EnsureInstallLog()) return Stop(LogNotWritten(GetLastError()));

  WCHAR common[MAX_PATH] = {};
  GetCommonFilesFolder(common);
  const CString extension = CString(common) + u"\\" + g_strCompanyName + u"\\";
  const BOOL created = CreateDirectoryWithLog(extension);
  // A folder the log does not name would never be removed.
  if (const DWORD error = InstallLogError()) return Stop(LogNotWritten(error));
  if (!created) return Stop(extension);
  if (!Copy(g_strInstallDir + u"\\Quillby.dll", extension + u"Quillby.dll")) return FALSE;
  if (!RegisterServerDll(extension + u"Quillby.dll")) return StopAt(u"Quillby.dll");
  if (!CheckSystemDlls()) return Stop(u"IncludeList");
  if (!Copy(g_strInstallDir + u"\\Sorvane.dll", extension + u"Sorvane.dll")) return FALSE;
  if (!RegisterServerDll(extension + u"Sorvane.dll")) return StopAt(u"Sorvane.dll");
  if ((g_nNum == 1 || g_nNum == 44) && !RunProgramHidden(g_strInstallDir + u"\\vnx.exe", u" -Regserver -nologo"))
    return StopAt(u"vnx.exe");
  const CString helper = g_nWow64 == 0 ? u"Cobbleton.exe" : u"Cobbleton_x64.exe";
  if (!RunRegistrationHelper(setup + u"\\files\\" + helper, nullptr)) return StopAt(helper);
  DeleteFileW(g_strInstallDir + u"\\Dovecar.exe");
  return TRUE;
}
