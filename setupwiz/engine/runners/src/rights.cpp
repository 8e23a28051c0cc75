// Whether the installer runs with administrator rights.
#include "runners/probes.h"

#include "win32process/process.h"
#include "win32process/sysinfo.h"

// Tells whether the process has administrator rights, by the token's elevation flag from major
// version 6 on and by the Administrators group among the token's groups before that; a failed
// query answers FALSE.
BOOL IsAdminGroupMember() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
  alignas(8) BYTE buffer[1024];
  DWORD size = 0;
  const BOOL ok = GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &size);
  // The group SIDs point into the buffer, not the token, so the handle can go before they are
  // read.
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
  // Version 5.1 goes by group membership, 6.0 by elevation; a failed version query also falls
  // through to elevation.
  if (GetVersionExW(&vi) && vi.dwMajorVersion < 6) return IsAdminGroupMember();
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  return ok && elevation.TokenIsElevated ? TRUE : FALSE;
}
