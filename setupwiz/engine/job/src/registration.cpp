#include "job/registration.h"

#include <string>
#include <utility>

#include "engine/config.h"
#include "engine/installlog.h"
#include "engine/regkey.h"
#include "engine/restext.h"
#include "engine/tipbox.h"
#include "job/shelllink.h"
#include "win32core/file.h"
#include "win32core/registry.h"

CString g_strUserName;
CString g_strOrganization;

namespace {

const char16_t kRegistryCreateError[] = u"Error\uFF1AUnable to Create the registry information!";
const char16_t kRegistryQueryError[] = u"Error\uFF1AUnable to query the registry information!";
// The maker's web address, the built-in default of text 1998.
const char16_t kHelpLink[] = u"https://www.halbrook.example/vornex";

void LogRegStr(const CString& key, LPCWSTR name, const CString& value) {
  CString line;
  line.Format(u"WriteRegStr: \"HKEY_LOCAL_MACHINE\\%s\" \"%s\"=\"%s\"", key, name, value);
  WriteInstallLog(line);
}

// The folder of a shortcut location with a trailing backslash; FALSE for an
// unknown location or a folder that cannot be found.
BOOL LocationFolder(int nLocation, CString& folder) {
  WCHAR buf[MAX_PATH] = {};
  BOOL ok = FALSE;
  switch (nLocation) {
    case kShortcutDesktop: ok = GetCommonDesktopFolder(buf); break;
    case kShortcutStartMenu: ok = GetCommonProgramsFolder(buf); break;
    case kShortcutQuickLaunch: ok = GetQuickLaunchFolder(buf); break;
    default: return FALSE;
  }
  if (!ok) return FALSE;
  folder = CString(buf) + u"\\";
  return TRUE;
}

BOOL SaveShortcut(const CString& strSubFolder, bool withSubFolder, const CString& strLinkName,
                  const CString& strTarget, const CString* pArguments, int nLocation) {
  CString path;
  if (!LocationFolder(nLocation, path)) return FALSE;
  if (nLocation == kShortcutStartMenu) {
    const CString location = path;
    path += g_strProductCaption + u"\\";
    if (withSubFolder) path += strSubFolder + u"\\";
    CreateProductFolderWithLog(location, path);
  }
  path += strLinkName + u".lnk";
  CShellLink link;
  link.SetPath(strTarget);
  if (pArguments) link.SetArguments(*pArguments);
  link.SetWorkingDirectory(g_strInstallDir);
  bool madeNew = false;
  if (!link.Save(path, &madeNew)) return FALSE;
  CString line;
  line.Format(u"CreateShortCut: out: \"%s\", in: \"%s \", icon: ,0, sw=0, hk=0", path, strTarget);
  // The uninstall removes the shortcuts the log names: one made new that
  // the log cannot name would stay behind for good. One that was there (a
  // repair's, a modification's) is the installation's own, and stays.
  if (!WriteInstallLog(line)) {
    if (madeNew) DeleteFileW(path);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

CString ProductUninstallKey() { return EditionUninstallKey(g_nBeta == 1); }

void writeProductRegistration(HWND hNotify) {
  const CString keyPath = ProductUninstallKey();
  OwnedRegKey key = OpenOrCreate(HKEY_LOCAL_MACHINE, keyPath, KEY_WRITE);
  if (!key) {
    ShowTipBox(kTipOkOnly, Text(2003, kRegistryCreateError), hNotify);
    return;
  }
  CString displayName = g_strProductCaption;
  const CString suffix = Text(1999, u"");
  if (!suffix.IsEmpty()) {
    displayName += u" - " + suffix;
    if (g_nBeta == 1) displayName += u" beta";
  }
  const CString icon = g_strInstallDir + u"\\vnx.exe";
  const CString uninstall = g_strInstallDir + u"\\setup.exe";
  const CString platform = g_nWow64 != 0 ? u"x64" : u"x86";
  const CString publisher = Text(1997, u"Halbrook Company");
  const CString help = Text(1998, kHelpLink);
  bool stored = true;
  for (const auto& [name, value] : {std::pair<LPCWSTR, const CString&>{u"InstallLocation", g_strInstallDir},
                                    {u"DisplayName", displayName},
                                    {u"DisplayIcon", icon},
                                    {u"UninstallString", uninstall},
                                    {u"Platform", platform},
                                    {u"Publisher", publisher},
                                    {u"HelpLink", help}})
    stored = SetString(key.get(), name, value) && stored;
  // Values that could not be stored (a full disk) are told, not passed over.
  if (!stored) ShowTipBox(kTipOkOnly, Text(2003, kRegistryCreateError), hNotify);

  LogRegStr(keyPath, u"DisplayName", g_strProductCaption);
  LogRegStr(keyPath, u"InstallLocation", g_strInstallDir);
  LogRegStr(keyPath, u"DisplayIcon", icon);
  LogRegStr(keyPath, u"UninstallString", uninstall);
  LogRegStr(keyPath, u"Platform", platform);
  LogRegStr(keyPath, u"Publisher", publisher);
  LogRegStr(keyPath, u"HelpLink", help);
  CString version;
  version.Format(u"WriteRegDWORD: \"HKEY_LOCAL_MACHINE\\%s\" \"Version\"=\"%x\"", keyPath, 86);
  WriteInstallLog(version);
  key.reset();

  const CString program = g_strInstallDir + u"\\vnx.exe";
  CString desktopName = g_strProductCaption;
  if (g_nBeta == 1) desktopName += u" beta";
  CreateShortcut(desktopName, program, kShortcutDesktop);
  CreateShortcut(g_strProductCaption, program, kShortcutStartMenu);
  CreateShortcut(Text(2008, u"Uninstall Vornex 2025"), g_strInstallDir + u"\\setup.exe", kShortcutStartMenu);
  CreateShortcut(Text(2019, u"Office OLE Drawing Object Converter"), g_strInstallDir + u"\\Brimcote.exe",
                 kShortcutStartMenu);
  CreateShortcut(Text(2043, u"Tool Palettes Import Tool"), g_strInstallDir + u"\\Yarrowby.exe", kShortcutStartMenu);
  CreateShortcut(Text(2060, u"Attach Digital Signatures"), g_strInstallDir + u"\\Lintrove.exe", kShortcutStartMenu);

  CString language = g_strLanguageLower;
  language.Replace(u'_', u'-');
  CString pardwell, arguments;
  pardwell.Format(u"%s\\Pardwell.exe", g_strInstallDir);
  arguments.Format(u"/company '%s' /product '%s' /language '%s' /version '%s'", g_strCompanyName, g_strProductWord,
                   language, g_strMigrateVersion);
  CreateShortcutWithArgs(g_strMigrateFolderName, g_strMigratePrevious, pardwell, arguments, kShortcutStartMenu);
  CreateShortcutWithArgs(g_strMigrateFolderName, g_strMigrateExport, g_strInstallDir + u"\\Ostrand.exe", u"/e",
                         kShortcutStartMenu);
  CreateShortcutWithArgs(g_strMigrateFolderName, g_strMigrateImport, g_strInstallDir + u"\\Ostrand.exe", u"/i",
                         kShortcutStartMenu);
  CreateShortcutWithArgs(g_strMigrateFolderName, g_strMigrateReset, g_strInstallDir + u"\\Kelvey.exe", u"",
                         kShortcutStartMenu);

  WriteInstallLog(u"File: overwriteflag=4, allowskipfilesflag=0, name=\"Pellmor\"");
  WriteInstallLog(FileWrittenLine(g_strInstallDir + u"\\Pellmor", 341000));
}

BOOL CreateShortcut(const CString& strLinkName, const CString& strTarget, int nLocation) {
  return SaveShortcut(CString(), false, strLinkName, strTarget, nullptr, nLocation);
}

BOOL CreateShortcutWithArgs(const CString& strSubFolder, const CString& strLinkName, const CString& strTarget,
                            const CString& strArguments, int nLocation) {
  return SaveShortcut(strSubFolder, true, strLinkName, strTarget, &strArguments, nLocation);
}

void ReadRegisteredUser() {
  OwnedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_ALL_ACCESS,
                    key.put()) != ERROR_SUCCESS) {
    ShowTipBox(kTipOkOnly, Text(2007, kRegistryQueryError), nullptr);
    return;
  }
  // A name of up to 259 characters, with its terminating zero in 260 units;
  // the extra unit ends a value stored without one.
  auto read = [&](LPCWSTR name, CString& out) {
    DWORD type = 0;
    if (!QueryString(key.get(), name, MAX_PATH * sizeof(WCHAR), out, OddByte::Keep, &type) || type != REG_SZ ||
        out.GetLength() >= MAX_PATH)
      out.Empty();
  };
  read(u"RegisteredOwner", g_strUserName);
  read(u"RegisteredOrganization", g_strOrganization);
}
