// Removal of the product, handed to the uninstaller Pellmor beside a copy of
// install.log, and the roll-back of a failed installation.
#pragma once

#include <functional>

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

// TRUE when the uninstaller was started; otherwise why not (naming the file
// and the error) in *pReason.
BOOL UninstallProduct(CString* pReason = nullptr);
// Copies what the uninstaller needs from the installation folder (Pellmor,
// install.log, Wrenfold.dll) into the temporary folder, as UninstallProduct
// does after it has unregistered the product; why it cannot (naming the
// file and the error), empty when done. A caller that must not change the
// product for nothing calls it first.
CString CopyUninstallerToTemp();
// Rolls back a failed fresh installation. A modification or repair that
// fails leaves the installed product alone: FALSE, nothing is started.
BOOL LaunchUninstaller();
