#include "engine/probes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "engine/config.h"
#include "engine/installlog.h"
#include "engine/restext.h"
#include "engine/tipbox.h"
#include "win32/codepage.h"
#include "win32/file.h"
#include "win32/ini.h"
#include "win32/module.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/sysinfo.h"
#include "win32/ui/winuser.h"

const std::map<CString, CString> g_mapDotNetVersions = {
    {CString(u"3.5"), CString(u"35")}, {CString(u"4.0"), CString(u"40")}, {CString(u"4.5"), CString(u"45")},
    {CString(u"4.6"), CString(u"46")}, {CString(u"4.7"), CString(u"47")}, {CString(u"4.8"), CString(u"48")},
};

namespace {

// A REG_SZ value into a buffer of `bytes` bytes; FALSE on any failure.
BOOL QueryString(HKEY key, LPCWSTR name, DWORD bytes, CString& out) {
  std::u16string buf(bytes / 2 + 1, u'\0');
  DWORD size = bytes, type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &size) != ERROR_SUCCESS)
    return FALSE;
  buf.resize(std::min<std::size_t>(size / 2, bytes / 2));
  const auto nul = buf.find(u'\0');
  if (nul != std::u16string::npos) buf.resize(nul);
  out = CString(buf);
  return TRUE;
}

void AddUnique(std::vector<CString>& list, const CString& s) {
  for (const CString& x : list)
    if (x == s) return;
  list.push_back(s);
}

// The "Version" of each sub-key (Client, Full, ...) of a v4 key.
void CollectDotNetVersionValues(HKEY ndp, const CString& name, std::vector<CString>& out) {
  HKEY v4 = nullptr;
  if (RegOpenKeyExW(ndp, name, 0, KEY_READ, &v4) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    WCHAR sub[1025] = {};
    DWORD len = 1024;
    if (RegEnumKeyExW(v4, i, sub, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY k = nullptr;
    if (RegOpenKeyExW(v4, sub, 0, KEY_READ, &k) == ERROR_SUCCESS) {
      CString version;
      if (QueryString(k, u"Version", 512, version)) AddUnique(out, version);
      RegCloseKey(k);
    }
  }
  RegCloseKey(v4);
}

std::vector<CString> CollectDotNetVersions() {
  std::vector<CString> out;
  HKEY ndp = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP", 0, KEY_READ, &ndp) !=
      ERROR_SUCCESS)
    return out;
  for (DWORD i = 0;; ++i) {
    WCHAR name[1025] = {};
    DWORD len = 1024;
    if (RegEnumKeyExW(ndp, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    CString lower(name);
    lower.MakeLower();
    const int v = lower.Find(u'v');
    if (v < 0) continue;
    // The C run time's conversion of the one character after the "v".
    const std::string digit = win32::Utf16ToUtf8(lower.Mid(v + 1, 1).view());
    char* end = nullptr;
    const double d = std::strtod(digit.c_str(), &end);
    if (end == digit.c_str()) continue;
    if (d == 2 || (d > 2 && d < 4)) {
      AddUnique(out, CString(name));
    } else if (d >= 4) {
      CollectDotNetVersionValues(ndp, CString(name), out);
    }
  }
  RegCloseKey(ndp);
  return out;
}

CString ReadIniText(LPCWSTR section, LPCWSTR key, const CString& file) {
  WCHAR buf[260] = {};
  GetPrivateProfileStringW(section, key, u"", buf, 260, file);
  CString s(buf);
  s.Trim();
  return s;
}

// Opens a process and terminates it with exit code 0.
BOOL TerminateOpened(DWORD id) {
  HANDLE h = OpenProcess(PROCESS_ALL_ACCESS, FALSE, id);
  if (!h) return FALSE;
  const BOOL ok = TerminateProcess(h, 0);
  CloseHandle(h);
  return ok;
}

}  // namespace

// ------------------------------------------------------------------ rights

BOOL IsAdminGroupMember() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
  alignas(8) BYTE buffer[1024];
  DWORD size = 0;
  const BOOL ok = GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &size);
  CloseHandle(token);
  if (!ok) return FALSE;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &admins))
    return FALSE;
  BOOL found = FALSE;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer);
  for (DWORD i = 0; i < groups->GroupCount && !found; ++i)
    if (EqualSid(groups->Groups[i].Sid, admins)) found = TRUE;
  FreeSid(admins);
  return found;
}

BOOL IsRunAsAdmin() {
  OSVERSIONINFOW vi{};
  vi.dwOSVersionInfoSize = sizeof vi;
  if (GetVersionExW(&vi) && vi.dwMajorVersion < 6) return IsAdminGroupMember();
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  return ok && elevation.TokenIsElevated ? TRUE : FALSE;
}

// ---------------------------------------------------------------- system

void DetectNativeArch() {
  SYSTEM_INFO si{};
  GetNativeSystemInfo(&si);
  g_bIs64BitOS = (si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                  si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64)
                     ? 1
                     : 0;
}

CString ReadWindowsNtValue(const CString& strName) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return CString();
  CString value;
  if (!QueryString(key, strName, 4098, value)) value.Empty();
  RegCloseKey(key);
  return value;
}

BOOL IsWindows10OrLater() {
  HMODULE ntdll = GetModuleHandleW(u"ntdll.dll");
  auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion")) : nullptr;
  if (!fn) return FALSE;
  OSVERSIONINFOW vi{};
  vi.dwOSVersionInfoSize = sizeof vi;
  if (fn(&vi) != STATUS_SUCCESS) return FALSE;
  return vi.dwMajorVersion >= 10;
}

// ------------------------------------------------------------------- .NET

BOOL DetectDotNetVersion() {
  g_strDotNetVersion.Empty();
  const std::vector<CString> collected = CollectDotNetVersions();
  if (collected.empty()) return FALSE;
  std::set<CString> normalised;
  for (CString s : collected) {
    if (s.IsEmpty()) continue;
    const char16_t c = s[0];
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) s = s.Mid(1);
    if (s.GetLength() > 5) s = s.Left(5);
    normalised.insert(s);
  }
  if (normalised.empty()) {  // only empty texts: the walk finds no key
    g_strDotNetVersion = g_mapDotNetVersions.begin()->first;
    return TRUE;
  }
  const CString& largest = *normalised.rbegin();
  for (const auto& [key, value] : g_mapDotNetVersions) {
    if (largest.Find(key) >= 0) {
      g_strDotNetVersion = key;
      return TRUE;
    }
  }
  g_strDotNetVersion = g_mapDotNetVersions.begin()->first;
  return TRUE;
}

BOOL HasDotNetFramework() {
  DetectDotNetVersion();
  return g_strDotNetVersion.IsEmpty() ? FALSE : TRUE;
}

// ----------------------------------------------------------------- Excel

BOOL GetPeBitness(const CString& strPath, int& bits) {
  if (!PathFileExistsW(strPath)) return FALSE;
  const std::string ansi = win32::ToCodePage(strPath.view());
  FILE* f = CrtFOpen(ansi.c_str(), "rb");
  if (!f) return FALSE;
  unsigned char dos[64] = {};
  unsigned char header[20] = {};
  bits = -1;
  if (std::fread(dos, 1, sizeof dos, f) == sizeof dos) {
    const long peOffset = static_cast<long>(static_cast<std::int32_t>(dos[60] | (dos[61] << 8) | (dos[62] << 16) |
                                                                      (static_cast<std::uint32_t>(dos[63]) << 24)));
    if (std::fseek(f, peOffset + 4, SEEK_SET) == 0 && std::fread(header, 1, sizeof header, f) == sizeof header) {
      const unsigned machine = header[0] | (header[1] << 8);
      if (machine == 332) {
        bits = 32;
      } else if (machine == 512 || machine == 34404) {
        bits = 64;
      }
    }
  }
  std::fclose(f);
  return TRUE;
}

BOOL ProbeOfficeBitness() {
  // GetExcelCurVer
  HKEY app = nullptr, curVer = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Excel.Application", 0, KEY_READ, &app) != ERROR_SUCCESS) return FALSE;
  const LSTATUS st = RegOpenKeyExW(app, u"CurVer", 0, KEY_READ, &curVer);
  RegCloseKey(app);
  if (st != ERROR_SUCCESS) return FALSE;
  CString version;
  const BOOL haveVersion = QueryString(curVer, nullptr, 512, version);
  RegCloseKey(curVer);
  if (!haveVersion) return FALSE;
  // GetExcelAppPath
  HKEY paths = nullptr, excel = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths", 0, KEY_READ,
                    &paths) != ERROR_SUCCESS)
    return FALSE;
  const LSTATUS st2 = RegOpenKeyExW(paths, u"excel.exe", 0, KEY_READ, &excel);
  RegCloseKey(paths);
  if (st2 != ERROR_SUCCESS) return FALSE;
  CString folder;
  const BOOL havePath = QueryString(excel, u"Path", 256, folder);
  RegCloseKey(excel);
  if (!havePath || !PathFileExistsW(folder)) return FALSE;
  CString exe;
  exe.Format(u"%s\\excel.exe", folder);
  int bits = -1;
  if (!GetPeBitness(exe, bits)) return FALSE;
  if (bits == 32) {
    g_nOfficeBitness = 0;
  } else if (bits == 64) {
    g_nOfficeBitness = 1;
  } else {
    return FALSE;
  }
  return TRUE;
}

// --------------------------------------------------------------- 3D mouse

CString Get3DMouseCfgFolder() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\3Dconnexion\\3DxWare\\", 0, KEY_ALL_ACCESS, &key) !=
      ERROR_SUCCESS)
    return CString();
  CString home;
  const BOOL ok = QueryString(key, u"Home Directory", 260 * 2, home);
  RegCloseKey(key);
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

// -------------------------------------------------------------- processes

CString DevicePathToDosPath(const char* lpszDevicePath) {
  const CString path(win32::FromCodePage(lpszDevicePath ? lpszDevicePath : ""));
  WCHAR drives[512] = {};
  const DWORD n = GetLogicalDriveStringsW(511, drives);
  if (n == 0 || n > 511) return CString();
  for (const WCHAR* d = drives; *d; d += win32::StrLen(d) + 1) {
    const WCHAR drive[3] = {d[0], d[1], 0};
    WCHAR device[MAX_PATH] = {};
    if (!QueryDosDeviceW(drive, device, MAX_PATH)) return CString();
    const int len = static_cast<int>(win32::StrLen(device));
    if (path.GetLength() >= len && path.Left(len).CompareNoCase(device) == 0) return CString(drive) + path.Mid(len);
  }
  return CString();
}

CString GetProcessImagePath(DWORD dwProcessId) {
  HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, dwProcessId);
  if (!h) return CString();
  char device[261] = {};
  const DWORD n = GetProcessImageFileNameA(h, device, sizeof device);
  CloseHandle(h);
  if (n == 0) return CString();
  return DevicePathToDosPath(device);
}

DWORD FindProductProcess(const CString& strExe, LPCWSTR lpszSubFolder) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  DWORD found = 0;
  if (Process32FirstW(snap, &pe)) {
    while (!found && Process32NextW(snap, &pe)) {
      if (strExe.Compare(pe.szExeFile) != 0) continue;
      if (g_strInstallDir.IsEmpty()) {
        found = pe.th32ProcessID;
        break;
      }
      CString expected = g_strInstallDir;
      if (lpszSubFolder) expected += lpszSubFolder;
      expected += u"\\" + strExe;
      const CString actual = GetProcessImagePath(pe.th32ProcessID);
      if (expected.CompareNoCase(actual) == 0) {
        found = pe.th32ProcessID;
        break;
      }
      // Another copy: the same product when the Setup.ini beside it names
      // the same language, settings version and product.
      CString ini = actual;
      ini.Replace(u"vnx.exe", u"Setup.ini");
      const CString language = ReadIniText(u"RES", u"LANGUAGE", ini);
      CString version = ReadIniText(u"MigrateCustomSettings", u"VERSION", ini);
      const CString product = ReadIniText(u"SETUP", u"PRODUCTNAME", ini);
      CString ours = g_strMigrateVersion;
      version.Replace(u'B', u'R');
      ours.Replace(u'B', u'R');
      if (language.CompareNoCase(g_strLanguage) == 0 && version.CompareNoCase(ours) == 0 &&
          product.CompareNoCase(g_strProductCaption) == 0)
        found = pe.th32ProcessID;
    }
  }
  CloseHandle(snap);
  return found;
}

HWND FindProcessWindow(DWORD dwProcessId) {
  for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == dwProcessId) return w;
  }
  return nullptr;
}

void StopHelperProcesses(BOOL bGraceful) {
  if (const DWORD id = FindProductProcess(u"vxqi.exe", u"\\plugins\\vxExperience.bundle\\contents\\modules")) {
    if (HANDLE h = OpenProcess(PROCESS_ALL_ACCESS, FALSE, id)) {
      if (bGraceful) {
        if (HWND w = FindProcessWindow(id)) PostMessageW(w, 18 /* WM_QUIT */, 0, 0);
        if (WaitForSingleObject(h, 6000) != WAIT_OBJECT_0) TerminateProcess(h, 0);
      } else {
        TerminateProcess(h, 0);
      }
      CloseHandle(h);
    }
  }
  if (const DWORD id = FindProductProcess(u"Fenwater.exe")) TerminateOpened(id);
}

BOOL TerminateProcessById(DWORD dwProcessId) {
  if (dwProcessId == 0) return FALSE;
  return TerminateOpened(dwProcessId);
}

BOOL TerminateProcessesByName(const CString& strName) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return FALSE;
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  BOOL ok = TRUE;
  for (BOOL more = Process32FirstW(snap, &pe); more && ok; more = Process32NextW(snap, &pe)) {
    if (strName.CompareNoCase(pe.szExeFile) == 0 && !TerminateOpened(pe.th32ProcessID)) ok = FALSE;
  }
  CloseHandle(snap);
  return ok;
}

// ---------------------------------------------------------- installed copy

BOOL IsPackageFileName(const CString& strItem) {
  return strItem.FindOneOf(u"\\/:") < 0 && strItem.Find(u"..") < 0 ? TRUE : FALSE;
}

BOOL IsPackageListSafe(const CString& strPackages) {
  CString rest = strPackages;
  while (!rest.IsEmpty()) {
    const int semi = rest.Find(u';');
    if (!IsPackageFileName(semi >= 1 ? rest.Left(semi) : rest)) return FALSE;
    if (semi < 1) break;
    rest = rest.Mid(semi + 1);
  }
  return TRUE;
}

void ProbeInstalledProduct(const CString& strUninstallKey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, strUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    g_bInstalled = 0;
    g_nSetupMode = kSetupFresh;
    return;
  }
  CString platform;
  if (!QueryString(key, u"Platform", 260 * 2, platform)) {
    g_bInstalled = 0;
    g_nSetupMode = kSetupFresh;
    RegCloseKey(key);
    return;
  }
  g_bInstalled64 = platform == CString(u"x86") ? 0 : 1;
  g_bInstalled = 1;
  CString location;
  if (!QueryString(key, u"InstallLocation", 1024 * 2, location)) {
    g_bInstalled = 0;
    g_nSetupMode = kSetupFresh;
  } else {
    g_strInstallDir = location;
    // The copy the install job left there holds the user's last choices.
    ReadPackageSections(location + u"\\Setup.ini");
    bool safe = true;
    for (int i = 0; i < g_nPackageCount && g_pPackages; ++i)
      if (!IsPackageListSafe(g_pPackages[i].package)) safe = false;
    if (!safe) {
      // A package list that reaches outside the medium's folders is not
      // used: the product counts as not installed, and the packages are
      // those of the medium's own Setup.ini again.
      g_bInstalled = 0;
      g_nSetupMode = kSetupFresh;
      ReadPackageSections(GetProgramFolder() + u"\\Setup.ini");
    }
  }
  RegCloseKey(key);
}

namespace {
CString UninstallKey(bool beta) {
  CString key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + g_strProductCaption + u"_" +
                g_strLanguageLower;
  if (beta) key += u" beta";
  return key;
}
}  // namespace

void ProbeSameEdition() { ProbeInstalledProduct(UninstallKey(g_nBeta == 1)); }
void ProbeOtherEdition() { ProbeInstalledProduct(UninstallKey(g_nBeta == 0)); }

// ------------------------------------------------------------- disk space

int CheckDiskSpace(const CString& strFolder, HWND hNotify) {
  ULARGE_INTEGER avail{};
  if (!GetDiskFreeSpaceExW(strFolder, &avail, nullptr, nullptr)) {
    ShowTipBox(kTipOkOnly,
               CResText(2002,
                        u"Get disk space failed.\nYou do not have sufficient security privileges to install software "
                        u"on this computer.Please contact your system administrator or log off and log-in again as an "
                        u"administrator.")
                   .GetText(),
               hNotify);
    return 0;
  }
  if (avail.QuadPart >= kRequiredFreeBytes) return 1;
  ShowTipBox(kTipOkOnly, CResText(2001, u"There is not enough disk space.").GetText(), hNotify);
  return 2;
}

char* NewAnsiString(const CString& str) {
  const std::string ansi = CStringToAnsi(str);
  char* out = new char[ansi.size() + 1];
  std::copy(ansi.begin(), ansi.end(), out);
  out[ansi.size()] = 0;
  return out;
}

char16_t* NewWideString(const char* bytes) {
  const std::u16string wide = win32::FromCodePage(bytes ? std::string_view(bytes) : std::string_view());
  char16_t* out = new char16_t[wide.size() + 1];
  std::copy(wide.begin(), wide.end(), out);
  out[wide.size()] = 0;
  return out;
}

CString AnsiToCString(const std::string& bytes) { return CString(win32::FromCodePage(bytes)); }

std::string CStringToAnsi(const CString& str) { return win32::ToCodePage(str.view()); }

double ScanDouble(CString str) {
  str.Trim();
  float value = 0;
  return std::sscanf(CStringToAnsi(str).c_str(), "%f", &value) == 1 ? value : 0.0;
}

int TextToInt(const CString& str) { return std::atoi(CStringToAnsi(str).c_str()); }

double TextToDouble(const CString& str) { return std::strtod(CStringToAnsi(str).c_str(), nullptr); }
