// The silent runs: the installation and the uninstall without pages, on the
// calling thread. The installation is a shortened install job that stops at
// the first failure.
#pragma once

#include <map>

#include "engine/refusal.h"
#include "win32core/cstring.h"
#include "win32core/types.h"

// args: the command line's pairs ("TARGETDIR", "NUM"). Not refused when the
// installation ran to its end. A folder that TakeCommandLineFolder refuses
// (or, without TARGETDIR, one that CheckFolderFits refuses), and one that
// CheckInstallationFolder refuses (it cannot be written, or another
// installed edition holds it), stop it before the installation writes
// anything (the writable-folder check only makes and removes a probe
// folder). A stop before the shell-extension folder adds nothing to
// install.log; one after it leaves that folder's lines. A refusal says what was refused or where the
// installation stopped.
Refusal<> RunSilentInstall(const std::map<CString, CString>& args);

// args: the command line's pairs ("TARGETDIR"). Hands the product in the
// installation folder (TARGETDIR when given, held to the rules of
// TakeCommandLineFolder) to the uninstaller (UninstallProduct). What the
// uninstaller needs is looked for in that folder, and copied into a
// hand-over folder of the temporary folder, before anything is
// unregistered: a refusal then leaves the product as it was, and says why
// ("nothing is installed in <folder>" when the folder is not there). Also
// refused, saying why, when the uninstaller cannot be started, and when the
// host program's unregistration failed (the uninstaller was started all
// the same; when it was not, both are said). `keysLeft`, where given, says
// the shell extension's class keys the uninstall left as another
// product's (UninstallProduct).
Refusal<> RunSilentUninstall(const std::map<CString, CString>& args, CString* keysLeft = nullptr);

// The leading decimal digits of a value (with an optional sign), 0 without.
int LeadingInt(const CString& strValue);
