// Removal of the product, handed to the uninstaller Pellmor beside a copy of
// install.log, and the roll-back of a failed installation.
#pragma once

#include <functional>

#include "engine/refusal.h"
#include "win32core/cstring.h"
#include "win32core/types.h"

class CDialog;

// The product code of the older installation based on Windows Installer,
// removed before every uninstall (a setting).
extern CString g_strLegacyProductCode;

// The splash UninstallProduct shows while it works: a new dialog object,
// created modeless from template 245 without a parent. UninstallProduct
// closes and deletes it before it starts the uninstaller; when preparing
// the uninstaller fails, the splash is left up until the program ends.
// The program makes it the pages' transparent splash host; without a
// factory a plain dialog of that template stands in.
using UninstallSplashFactory = std::function<CDialog*()>;
void SetUninstallSplash(UninstallSplashFactory factory);

// Hands the product to the uninstaller: unregisters the host program,
// removes the older installation, copies what the uninstaller needs into
// the temporary folder and starts it there. Refused, naming the file and
// the error, when the uninstaller could not be prepared or started.
Refusal<> StartUninstaller();
// StartUninstaller, TRUE when the uninstaller was started.
BOOL UninstallProduct();
// Copies what the uninstaller needs from the installation folder
// (kUninstallerFiles) into the temporary folder, as StartUninstaller does
// after it has unregistered the product; refused, naming the file and the
// error, when it cannot. A caller that must not change the product for
// nothing calls it first.
Refusal<> CopyUninstallerToTemp();
// Looks for the uninstaller's files in the installation folder, each a
// file, then copies them (CopyUninstallerToTemp): refused, naming the file
// that is missing or the copy that failed. An uninstall asked for by a
// user or a command line calls it before StartUninstaller, so a refused
// uninstall leaves the product registered as it was.
Refusal<> PrepareUninstaller();
// Rolls back a failed fresh installation. A modification or repair that
// fails leaves the installed product alone: FALSE, nothing is started.
BOOL LaunchUninstaller();
