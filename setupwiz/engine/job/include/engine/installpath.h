// The rules an installation folder must meet: the welcome page applies them
// to a typed folder, the silent runs to TARGETDIR.
#pragma once

#include "win32/cstring.h"

enum class InstallPathCheck {
  Ok,
  BadShape,         // text 2027: no folder, or drive and backslash misplaced
  Root,             // text 2029: a drive or share root
  InvalidCharacter  // text 2028
};

// Normalises the folder as the welcome page does (doubled backslashes made
// single, the text cut before a backslash that a blank follows or precedes,
// trailing backslashes made one) and checks it.
InstallPathCheck CheckInstallPath(CString& strPath);

// A folder from the command line: surrounding double quotes removed, then
// trailing backslashes. FALSE when the value holds another double quote or
// fails CheckInstallPath; the folder is then unchanged.
BOOL TakeCommandLineFolder(const CString& strValue, CString& strFolder);
