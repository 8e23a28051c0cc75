// The installation without pages, on the calling thread: a shortened
// install job that stops at the first failure.
#pragma once

#include <map>

#include "win32/cstring.h"
#include "win32/types.h"

// args: the command line's pairs ("TARGETDIR", "NUM"). TRUE when the
// installation ran to its end. A stop writes its reason into install.log
// when the installation folder holds one already.
BOOL RunSilentInstall(const std::map<CString, CString>& args);

// The leading decimal digits of a value (with an optional sign), 0 without.
int LeadingInt(const CString& strValue);
