// Finding running copies of the product's programs and stopping them.
#include "runners/probes.h"

#include "engine/config.h"
#include "win32core/codepage.h"
#include "win32core/file.h"
#include "win32core/ini.h"
#include "win32process/process.h"
#include "win32ui/winuser.h"

namespace {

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
