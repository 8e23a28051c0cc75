// The product's Add/Remove-Programs entry, its shortcuts and the lines that
// record them in install.log; the Windows registered owner.
#pragma once

#include "win32core/cstring.h"
#include "win32core/types.h"

// Shortcut locations.
inline constexpr int kShortcutDesktop = 0;
inline constexpr int kShortcutStartMenu = 2;
inline constexpr int kShortcutQuickLaunch = 26;

extern CString g_strUserName;
extern CString g_strOrganization;

// The key below HKLM that holds every product's Add/Remove entry.
inline constexpr const char16_t* kUninstallEntriesKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// kUninstallEntriesKey + "\<caption>_<language>[ beta]".
CString ProductUninstallKey();

void writeProductRegistration(HWND hNotify);
BOOL CreateShortcut(const CString& strLinkName, const CString& strTarget, int nLocation);
BOOL CreateShortcutWithArgs(const CString& strSubFolder, const CString& strLinkName, const CString& strTarget,
                            const CString& strArguments, int nLocation);
void ReadRegisteredUser();
