// The machine's architecture and Windows version.
#include "runners/probes.h"

#include "engine/config.h"
#include "engine/regkey.h"
#include "win32core/module.h"
#include "win32core/registry.h"
#include "win32process/sysinfo.h"

// Asks Windows for facts about the machine; g_bIs64BitOS must be set before TakeSetupIni uses it
// to choose the x64 or x86 folder, while the other probes answer failure with an empty string or
// FALSE.
void DetectNativeArch() {
  SYSTEM_INFO si{};
  // GetSystemInfo would report x86 to a 32-bit process on 64-bit Windows.
  GetNativeSystemInfo(&si);
  g_bIs64BitOS = (si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                  si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64)
                     ? 1
                     : 0;
}

CString ReadWindowsNtValue(const CString& strName) {
  OwnedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ,
                    key.put()) != ERROR_SUCCESS)
    return CString();
  CString value;
  if (!QueryString(key.get(), strName, 4098, value)) value.Empty();
  return value;
}

BOOL IsWindows10OrLater() {
  HMODULE ntdll = GetModuleHandleW(u"ntdll.dll");
  // RtlGetVersion gives the real version; GetVersionExW stops at 6.2 without a manifest naming
  // Windows 10.
  auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion")) : nullptr;
  if (!fn) return FALSE;
  OSVERSIONINFOW vi{};
  vi.dwOSVersionInfoSize = sizeof vi;
  if (fn(&vi) != STATUS_SUCCESS) return FALSE;
  return vi.dwMajorVersion >= 10;
}
