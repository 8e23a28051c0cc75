/*
 * Brings the installer's process-wide state back to its starting values in one function, so that
 * nothing a test case set reaches the next. Plain globals are assigned here, while state kept
 * behind functions, such as the held folders and the log's error, is cleared through calls.
 * Fixtures call it before they set their own values, since a later call would overwrite those.
 */
#include "support/installer_globals.h"

#include "engine/config.h"
#include "engine/installlog.h"
#include "engine/runwaits.h"
#include "job/installjob.h"
#include "job/registration.h"
#include "job/runoutofview.h"
#include "job/uninstall.h"
#include "pages/common.h"
#include "runners/runners.h"

void ResetInstallerGlobals() {
  // The values of their definitions.
  for (CString* s : {&g_strSetupDir, &g_strProductCaption, &g_strCompanyName, &g_strVersion, &g_strInstallDir,
                     &g_strLanguage, &g_strLanguageLower, &g_strLcid, &g_strMigrateFolderName, &g_strMigratePrevious,
                     &g_strMigrateExport, &g_strMigrateImport, &g_strMigrateReset, &g_strMigrateVersion,
                     &g_strGlobalServer, &g_strChannel, &g_strPrivacyPolicyPath, &g_strSystemRequirePath,
                     &g_strLicenseAgreePath, &g_strIncludeList, &g_strProductWord, &g_strDotNetVersion,
                     &g_strUserName, &g_strOrganization})
    s->Empty();
  // Covers the package list and its count together, so only the shown count is left to clear by
  // hand.
  FreePackages();  // g_pPackages and g_nPackageCount
  g_nShownPackageCount = 0;
  g_nWow64 = 0;
  g_nNetTest = 0;
  g_nClassic = 0;
  g_nNum = 1;
  g_crTextColor = 0;
  g_nBeta = 0;
  g_nSetupMode = kSetupUninstall;
  g_bShowInfoPage = 1;
  g_bIs64BitOS = 0;
  g_bInstalled = 0;
  g_bInstalled64 = 0;
  g_nOfficeBitness = 0;
  g_nInstallPhase = kPhaseNone;
  ClearInstallLogError();
  HoldInstallLogFolder(-1, {});  // a folder an earlier case held, on another machine
  SetHeldProgramFolder(-1);
  SetHeldInstalledFolder(-1, {});
  SetUninstallSplash(nullptr);
  g_hCopyFilesPageWnd = nullptr;
  g_bAgreed = 0;
  engine_test::ForgetSetupKeyHold();  // an earlier case's machine
  runwaits_test::Reset();
  looks_test::NewRun();
  job_test::NoFolderHeld();
}
