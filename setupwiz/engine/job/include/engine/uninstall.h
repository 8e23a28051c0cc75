// Removal of the product, handed to the uninstaller Pellmor beside a copy of
// install.log, and the roll-back of a failed installation.
#pragma once

#include "win32/cstring.h"
#include "win32/types.h"

// The product code of the older installation based on Windows Installer,
// removed before every uninstall (a setting).
extern CString g_strLegacyProductCode;

// TRUE when the uninstaller was started.
BOOL UninstallProduct();
// Rolls back a failed fresh installation. A modification or repair that
// fails leaves the installed product alone: FALSE, nothing is started.
BOOL LaunchUninstaller();
