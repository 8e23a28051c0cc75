// The pages the flows present, each run modally over the main background
// window and answering with its end code: the skinned pages of the resource
// library (tests put pages of their own in their place).
#pragma once

#include "win32core/types.h"
#include "win32ui/afxui.h"

#include "pages/endcodes.h"

// The flows' names for the pages' end codes.
inline constexpr int kEndOk = kPageOk;
inline constexpr int kEndCancel = kPageCancel;
inline constexpr int kEndBack = kPageBack;
inline constexpr int kEndInstallFeature = kPageInstallFeature;
inline constexpr int kEndInstallWelcome = kPageInstallWelcome;

class InstallerPages {
 public:
  virtual ~InstallerPages() = default;
  virtual int Welcome(CWnd* pBk) = 0;
  virtual int Progress(CWnd* pBk) = 0;
  virtual int Finish(CWnd* pBk) = 0;
  // Sets choice to a MaintenanceChoiceValue.
  virtual int MaintenanceChoice(CWnd* pBk, int& choice) = 0;
  virtual int Feature(CWnd* pBk) = 0;
  // The maintenance flow presents its progress and finish pages a little
  // differently (no new background picture, the finish picture drawn first).
  void SetMaintenanceFlow(bool maintenance) { m_bMaintenance = maintenance; }

 protected:
  bool m_bMaintenance = false;
};

// The skinned pages.
class SkinnedPages : public InstallerPages {
 public:
  int Welcome(CWnd* pBk) override;
  int Progress(CWnd* pBk) override;
  int Finish(CWnd* pBk) override;
  int MaintenanceChoice(CWnd* pBk, int& choice) override;
  int Feature(CWnd* pBk) override;
};
// Whether the resource library holds the skinned pages (the welcome page's
// template).
bool ResourceLibraryHasPages(HINSTANCE hLibrary);
