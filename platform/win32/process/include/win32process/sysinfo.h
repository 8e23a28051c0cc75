// What the machine profile says about the system, in the Windows calls
// that ask for it: version, processor architecture, the process token's
// elevation and groups. ntdll.dll (preloaded) exports RtlGetVersion.
#pragma once

#include "win32core/types.h"

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;
// The machine's own architecture.
void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);
// As the running program sees it: x86 for a 32-bit program.
void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
BOOL IsWow64Process(HANDLE hProcess, PBOOL Wow64Process);

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXW : OSVERSIONINFOW {
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;
using PRTL_OSVERSIONINFOW = OSVERSIONINFOW*;
using NTSTATUS = LONG;
#define STATUS_SUCCESS (static_cast<NTSTATUS>(0))
// The profile's version, as a program without a compatibility manifest
// sees it (Windows 8.1 and later report 6.2).
BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
using RtlGetVersionFn = NTSTATUS (*)(PRTL_OSVERSIONINFOW);

// Tokens and security identifiers.
#define TOKEN_QUERY 0x0008u
enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2, TokenElevation = 20 };
struct TOKEN_ELEVATION {
  DWORD TokenIsElevated;
};
struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};
using PSID = void*;
struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};
struct TOKEN_GROUPS {
  DWORD GroupCount;
  SID_AND_ATTRIBUTES Groups[1];
};
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020u
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220u
#define SE_GROUP_ENABLED 0x00000004u

// The token of this process: elevated and in the administrators group as
// the profile's [System] Elevated and AdminGroup say; [System] TokenGroups
// gives the number of other groups it holds (8 by default).
BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, HANDLE* TokenHandle);
BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass, LPVOID TokenInformation,
                         DWORD TokenInformationLength, PDWORD ReturnLength);
BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* pIdentifierAuthority, BYTE nSubAuthorityCount,
                              DWORD nSubAuthority0, DWORD nSubAuthority1, DWORD nSubAuthority2, DWORD nSubAuthority3,
                              DWORD nSubAuthority4, DWORD nSubAuthority5, DWORD nSubAuthority6, DWORD nSubAuthority7,
                              PSID* pSid);
BOOL EqualSid(PSID pSid1, PSID pSid2);
PVOID FreeSid(PSID pSid);
