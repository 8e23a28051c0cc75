#include "win32process/sysinfo.h"

#include <cstring>
#include <memory>
#include <vector>

#include "win32core/cstring.h"
#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32core/module.h"
#include "win32process/process.h"

namespace {

NTSTATUS RtlGetVersionImpl(PRTL_OSVERSIONINFOW info) {
  if (!info) return static_cast<NTSTATUS>(0xC000000Du);  // STATUS_INVALID_PARAMETER
  const win32::MachineInfo& m = win32::GetMachineInfo();
  info->dwMajorVersion = m.majorVersion;
  info->dwMinorVersion = m.minorVersion;
  info->dwBuildNumber = m.buildNumber;
  info->dwPlatformId = 2;
  const std::size_t n = std::min<std::size_t>(m.servicePack.size(), 127);
  std::copy_n(m.servicePack.begin(), n, info->szCSDVersion);
  info->szCSDVersion[n] = 0;
  return STATUS_SUCCESS;
}

// ntdll.dll is there from the start on Windows.
[[gnu::constructor]] void RegisterNtdll() {
  win32::RegisterSystemModule(u"ntdll.dll", {{"RtlGetVersion", reinterpret_cast<FARPROC>(&RtlGetVersionImpl)}},
                              true);
}

void FillSystemInfo(LPSYSTEM_INFO info, WORD arch) {
  *info = SYSTEM_INFO{};
  info->wProcessorArchitecture = arch;
  info->dwPageSize = 4096;
  info->dwNumberOfProcessors = 4;
  info->dwAllocationGranularity = 65536;
  info->dwActiveProcessorMask = 0xF;
}

// A security identifier as Windows lays it out.
struct Sid {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[8];
};
std::size_t SidLength(BYTE subCount) { return 8 + 4u * subCount; }

struct TokenObject : win32::KernelObject {};

}  // namespace

void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  if (lpSystemInfo) FillSystemInfo(lpSystemInfo, win32::GetMachineInfo().architecture);
}

void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  if (!lpSystemInfo) return;
  const win32::MachineInfo& m = win32::GetMachineInfo();
  FillSystemInfo(lpSystemInfo, m.processBits == 32 ? WORD{PROCESSOR_ARCHITECTURE_INTEL} : m.architecture);
}

BOOL IsWow64Process(HANDLE, PBOOL Wow64Process) {
  if (!Wow64Process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const win32::MachineInfo& m = win32::GetMachineInfo();
  *Wow64Process = m.processBits == 32 && m.Is64BitOS();
  return TRUE;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const DWORD size = info->dwOSVersionInfoSize;
  RtlGetVersionImpl(info);
  if (info->dwMajorVersion > 6 || (info->dwMajorVersion == 6 && info->dwMinorVersion > 2)) {
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 2;
    info->dwBuildNumber = 9200;
  }
  if (size >= sizeof(OSVERSIONINFOEXW)) {
    auto* ex = static_cast<OSVERSIONINFOEXW*>(info);
    ex->wServicePackMajor = ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0x100;
    ex->wProductType = 1;  // VER_NT_WORKSTATION
    ex->wReserved = 0;
  }
  return TRUE;
}

BOOL OpenProcessToken(HANDLE, DWORD, HANDLE* TokenHandle) {
  if (!TokenHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *TokenHandle = win32::RegisterHandle(std::make_shared<TokenObject>());
  return TRUE;
}

BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS cls, LPVOID info, DWORD length,
                         PDWORD ReturnLength) {
  if (!std::dynamic_pointer_cast<TokenObject>(win32::LookupHandle(TokenHandle))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const win32::MachineInfo& m = win32::GetMachineInfo();
  if (cls == TokenElevation) {
    if (ReturnLength) *ReturnLength = sizeof(TOKEN_ELEVATION);
    if (!info || length < sizeof(TOKEN_ELEVATION)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    static_cast<TOKEN_ELEVATION*>(info)->TokenIsElevated = m.elevated ? 1 : 0;
    return TRUE;
  }
  if (cls != TokenGroups) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Everyone, then the profile's count of other groups (S-1-5-21-...-1000+i),
  // then Users and, when the profile says so, Administrators.
  std::vector<Sid> sids;
  sids.push_back(Sid{1, 1, {{0, 0, 0, 0, 0, 1}}, {0}});
  long others = 8;
  const std::u16string v = win32::GetProfileValue(u"System", u"TokenGroups");
  if (!v.empty()) others = std::strtol(win32::Utf16ToUtf8(v).c_str(), nullptr, 10);
  for (long i = 0; i < others && i < 200; ++i)
    sids.push_back(Sid{1, 5, {{0, 0, 0, 0, 0, 5}}, {21, 1111, 2222, 3333, static_cast<DWORD>(1000 + i)}});
  sids.push_back(Sid{1, 2, {{0, 0, 0, 0, 0, 5}}, {SECURITY_BUILTIN_DOMAIN_RID, 0x221}});
  if (m.adminGroup) sids.push_back(Sid{1, 2, {{0, 0, 0, 0, 0, 5}}, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}});
  const std::size_t head = offsetof(TOKEN_GROUPS, Groups) + sids.size() * sizeof(SID_AND_ATTRIBUTES);
  std::size_t need = head;
  for (const Sid& s : sids) need += SidLength(s.SubAuthorityCount);
  if (ReturnLength) *ReturnLength = static_cast<DWORD>(need);
  if (!info || length < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* groups = static_cast<TOKEN_GROUPS*>(info);
  groups->GroupCount = static_cast<DWORD>(sids.size());
  BYTE* at = static_cast<BYTE*>(info) + head;
  for (std::size_t i = 0; i < sids.size(); ++i) {
    const std::size_t n = SidLength(sids[i].SubAuthorityCount);
    std::memcpy(at, &sids[i], n);
    groups->Groups[i].Sid = at;
    groups->Groups[i].Attributes = SE_GROUP_ENABLED;
    at += n;
  }
  return TRUE;
}

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* auth, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* pSid) {
  if (!auth || !pSid || count == 0 || count > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* sid = new Sid{1, count, *auth, {s0, s1, s2, s3, s4, s5, s6, s7}};
  *pSid = sid;
  return TRUE;
}

BOOL EqualSid(PSID a, PSID b) {
  if (!a || !b) return FALSE;
  const auto* x = static_cast<const Sid*>(a);
  const auto* y = static_cast<const Sid*>(b);
  if (x->SubAuthorityCount != y->SubAuthorityCount) return FALSE;
  return std::memcmp(x, y, SidLength(x->SubAuthorityCount)) == 0;
}

PVOID FreeSid(PSID pSid) {
  delete static_cast<Sid*>(pSid);
  return nullptr;
}
