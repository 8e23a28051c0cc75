// Windows Installer, as the installer uses it: msi.dll, loaded at run time
// from the system folder. The stand-in msi.dll (standin/) is a native
// library that installs "packages" that are small fixture files:
//
//   ; comment
//   message=<type> <text>   one message for the external handler: the
//                           type is the message kind (high byte) with the
//                           box flags, decimal or 0x...; no text: none
//   result=<n>              what MsiInstallProductW returns (default 0)
//
// Messages go to the external handler in file order when its filter lets
// their kind through. A package file that cannot be read gives 1619: the
// library opens it through the folder the program holds its drive by,
// never by its path from the host's "/", and one whose drive's name leads
// elsewhere by now is not opened (LastPackageProblem).
// Every call is journaled (win32::msi::Journal) with its arguments, and
// every handler reply.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "win32core/module.h"
#include "win32core/types.h"

#define INSTALLUILEVEL_NOCHANGE 0
#define INSTALLUILEVEL_DEFAULT 1
#define INSTALLUILEVEL_NONE 2
#define INSTALLUILEVEL_BASIC 3
#define INSTALLUILEVEL_REDUCED 4
#define INSTALLUILEVEL_FULL 5
#define INSTALLUILEVEL_SOURCERESONLY 0x100

#define INSTALLMESSAGE_FATALEXIT 0x00000000
#define INSTALLMESSAGE_ERROR 0x01000000
#define INSTALLMESSAGE_WARNING 0x02000000
#define INSTALLMESSAGE_USER 0x03000000
#define INSTALLMESSAGE_INFO 0x04000000
#define INSTALLMESSAGE_FILESINUSE 0x05000000
#define INSTALLMESSAGE_RESOLVESOURCE 0x06000000
#define INSTALLMESSAGE_OUTOFDISKSPACE 0x07000000
#define INSTALLMESSAGE_ACTIONSTART 0x08000000
#define INSTALLMESSAGE_ACTIONDATA 0x09000000
#define INSTALLMESSAGE_PROGRESS 0x0A000000
#define INSTALLMESSAGE_COMMONDATA 0x0B000000
#define INSTALLMESSAGE_INITIALIZE 0x0C000000
#define INSTALLMESSAGE_TERMINATE 0x0D000000
#define INSTALLMESSAGE_SHOWDIALOG 0x0E000000

#define ERROR_INSTALL_FAILURE 1603L
#define ERROR_INSTALL_PACKAGE_OPEN_FAILED 1619L
#define ERROR_SUCCESS_REBOOT_INITIATED 1641L
#define ERROR_SUCCESS_REBOOT_REQUIRED 3010L

using INSTALLUILEVEL = int;
using INSTALLUI_HANDLERW = int (*)(LPVOID pvContext, UINT iMessageType, LPCWSTR szMessage);
using MsiSetInternalUIFn = INSTALLUILEVEL (*)(INSTALLUILEVEL dwUILevel, HWND* phWnd);
using MsiSetExternalUIWFn = INSTALLUI_HANDLERW (*)(INSTALLUI_HANDLERW puiHandler, DWORD dwMessageFilter,
                                                   LPVOID pvContext);
using MsiInstallProductWFn = UINT (*)(LPCWSTR szPackagePath, LPCWSTR szCommandLine);

namespace win32 {
// Loads a native library of the system folder that the caller holds open
// (`systemFolderFd`): the file of that name there, opened in the folder's
// descriptor (no link followed, never waiting at a pipe put at the name)
// and loaded from that descriptor, never a file looked up by name; its exports registered as a system library of
// that name. Null (ERROR_MOD_NOT_FOUND) when the file is missing, not a
// file or not a library. The native library stays loaded.
HMODULE LoadSystemFolderLibrary(int systemFolderFd, LPCWSTR fileName);
// The same for the library's file the caller opened there (`fileFd`, left
// open): loaded from that very file, so that what the caller looked at is
// what is loaded.
HMODULE LoadSystemFolderLibraryFile(int fileFd, LPCWSTR fileName);
}  // namespace win32

namespace win32::msi {
// The stand-in msi.dll on the host.
std::filesystem::path StandInPath();
// Copies it into the machine's system folders (System32 and SysWOW64),
// each copy whole or not at all; false at the first that fails, with errno
// telling why (a folder that cannot be made, a copy that fails, ENOENT for
// a system folder the machine cannot map).
bool Install();
// The calls the stand-in received, in order, e.g.
//   "MsiSetInternalUI 0x102", "MsiSetExternalUIW 0x7FDF Msi Install Error Check",
//   "MsiInstallProductW C:\a.msi|OFFICEBITVER=1 NETVER=48" ("(null)" for none;
//   the package as the caller named it: an elevated installer's copy,
//   C:\Windows\Temp\Msi<n>\a.msi),
//   "message 0x1000030 text" then "reply 1", "result 0".
std::vector<std::u16string> Journal();
void ClearJournal();
// Why the package of this thread's last MsiInstallProductW could not be
// opened, where its drive's name led elsewhere by then than to the folder
// the program holds the drive by: "C:\ is no longer the folder Setup
// holds: ..." (the result is 1619). Empty where nothing of that kept it.
std::u16string LastPackageProblem();
}  // namespace win32::msi
