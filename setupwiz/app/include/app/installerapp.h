// The installer program: start-up, the gates, the command line and the page
// flows, all inside InitInstance.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "app/pages.h"
#include "skin/pngbkdlg.h"
#include "win32/cstring.h"
#include "win32/types.h"
#include "win32/ui/afxui.h"
#include "win32/ui/gdiplus.h"

extern HANDLE g_hMutex;

class CVnxInstallerApp : public CWinApp {
 public:
  CVnxInstallerApp();
  ~CVnxInstallerApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  virtual BOOL TerminateProcessById(DWORD pid);
  void RunWizard();
  void RunMaintenance();
  void SilentInstall();
  static void ParseCommandLine(CString strCmdLine, std::map<CString, CString>& args);
  static void SplitString(CString str, wchar_t chSep, CStringArray& out);
  // Whether the parsed command line asks for a silent run (inserts an
  // empty "quiet" when it is missing, as the lookup always did).
  static bool IsSilent(std::map<CString, CString>& args);

  std::map<CString, CString> m_mapArgs;
  Gdiplus::GdiplusStartupInput m_gdiplusStartupInput;
  ULONG_PTR m_gdiplusToken = 0;
  CVxPngMainBKDlg* m_pMainBkDlg = nullptr;

  // The process's exit code: 0, or 1 when a silent installation or
  // uninstallation failed or its folder was refused.
  int m_nRunResult = 0;

  // What the program shows and where its command line comes from; tests
  // replace them.
  std::unique_ptr<InstallerPages> m_pPages;
  // Start-up takes the skinned pages when the resource library holds them.
  bool m_bPagesFromLibrary = true;
  CString m_strCommandLine;
  // The running-product prompt: 0 Cancel, 1 Force closed, 2 Retry.
  std::function<int()> m_promptRunningProduct;
  // How often a running copy is force-closed in a row before the prompt
  // shows again.
  int m_nMaxForceAttempts = 10;

 private:
  BOOL RunGates();
  BOOL CheckOsVersion();
  BOOL CloseRunningProduct();
  void Dispatch();
  int ShowPage(int (InstallerPages::*page)(CWnd*));
  HINSTANCE m_hResourceLibrary = nullptr;
  HINSTANCE m_hPreviousResource = nullptr;
};

// The running-product prompt as the skinned box in retry mode.
int ShowRunningProductPrompt();
