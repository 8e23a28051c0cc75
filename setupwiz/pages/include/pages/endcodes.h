// The codes a page ends with, which the flows branch on. Any other code
// counts as a cancel.
#pragma once

inline constexpr int kPageOk = 1;
inline constexpr int kPageCancel = 2;
inline constexpr int kPageBack = 1000;
// The install button: the feature page's, and the finish and complete-error
// pages' one button.
inline constexpr int kPageInstallFeature = 1001;
inline constexpr int kPageInstallWelcome = 1018;

// What the maintenance choice page answers (CVXUninstallWelcomeDialog::
// GetChoice); the flow keeps it in g_nSetupMode as the choice plus one.
enum MaintenanceChoiceValue : int {
  kChoiceModify = 0,
  kChoiceRepair = 1,
  kChoiceUninstall = 2,
};
