// The installation without pages, on the calling thread: a shortened
// install job that stops at the first failure.
#pragma once

#include <map>

#include "win32core/cstring.h"
#include "win32core/types.h"

// args: the command line's pairs ("TARGETDIR", "NUM"). TRUE when the
// installation ran to its end. A folder that TakeCommandLineFolder refuses
// (or, without TARGETDIR, one that CheckFolderFits refuses) stops it before
// anything is written. A stop adds nothing to install.log. On FALSE,
// pReason (when given) says what was refused or where the installation
// stopped.
BOOL RunSilentInstall(const std::map<CString, CString>& args, CString* pReason = nullptr);

// The leading decimal digits of a value (with an optional sign), 0 without.
int LeadingInt(const CString& strValue);
