// The product's Add/Remove-Programs entry, its shortcuts and the lines that
// record them in install.log; the Windows registered owner.
#pragma once

#include "engine/regkey.h"
#include "win32core/cstring.h"
#include "win32core/types.h"

// Shortcut locations.
inline constexpr int kShortcutDesktop = 0;
inline constexpr int kShortcutStartMenu = 2;
inline constexpr int kShortcutQuickLaunch = 26;

extern CString g_strUserName;
extern CString g_strOrganization;

// The medium's own edition's Add/Remove entry (EditionUninstallKey, the
// beta's when the medium is the beta).
CString ProductUninstallKey();

void writeProductRegistration(HWND hNotify);
BOOL CreateShortcut(const CString& strLinkName, const CString& strTarget, int nLocation);
BOOL CreateShortcutWithArgs(const CString& strSubFolder, const CString& strLinkName, const CString& strTarget,
                            const CString& strArguments, int nLocation);
void ReadRegisteredUser();
