// The installer program: start-up, the gates, the command line and the page
// flows, all inside InitInstance.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>

#include "app/pages.h"
#include "engine/refusal.h"
#include "skin/pngbkdlg.h"
#include "win32core/cstring.h"
#include "win32core/types.h"
#include "win32ui/afxui.h"
#include "win32ui/gdiplus.h"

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
  // Pieces that hold no usable key=value pair (such as the rest of an
  // unquoted TARGETDIR with blanks) are ignored, and added to pIgnored when
  // it is given.
  static void ParseCommandLine(CString strCmdLine, std::map<CString, CString>& args, CStringArray* pIgnored = nullptr);
  static void SplitString(CString str, wchar_t chSep, CStringArray& out);
  // Refuses a command line that cannot be honoured exactly, naming the
  // argument: a double quote without its pair, a piece that is no key=value
  // pair or has an empty value, a key this installer does not know or a
  // known key in another case, a value holding "=".
  static Refusal<> CheckCommandLine(const CString& strCmdLine);
  // Whether the parsed command line asks for a silent run (inserts an
  // empty "quiet" when it is missing, as the lookup always did).
  static bool IsSilent(std::map<CString, CString>& args);

  std::map<CString, CString> m_mapArgs;
  Gdiplus::GdiplusStartupInput m_gdiplusStartupInput;
  ULONG_PTR m_gdiplusToken = 0;
  std::unique_ptr<CVxPngMainBKDlg> m_pMainBkDlg;

  // The process's exit code: 0, or 1 when a silent installation or
  // uninstallation did not complete (a start-up check ended it, its folder
  // was refused, or it failed), the wizard finds no pages to show, or a
  // run of the pages told a failure (a start-up check that ended it, a
  // failure's box: FailureTold).
  int m_nRunResult = 0;
  // Why the run ended with a non-zero code.
  CString m_strFailure;
  // Where the run's own messages go (the failure and warnings about the
  // command line); the program writes them to the standard error output.
  std::function<void(const CString&)> m_report;
  // A script of user steps works the pages, not the default user (the
  // message when the resource library holds no pages names it).
  bool m_bScripted = false;

  // What the program shows and where its command line comes from; tests
  // replace them.
  std::unique_ptr<InstallerPages> m_pPages;
  // The pages are the resource library's: a run that shows them ends at
  // start-up when the library holds none.
  bool m_bPagesFromLibrary = true;
  CString m_strCommandLine;
  // The running-product prompt: kTipCancelled, kTipForceClosed or
  // kTipOkOrRetry (Retry).
  std::function<int()> m_promptRunningProduct;
  // How often a running copy is force-closed in a row before the prompt
  // shows again.
  int m_nMaxForceAttempts = 10;

 private:
  BOOL RunGates();
  // Ends the run at a start-up check: the box, and the reason kept. A
  // check that refuses the run (`refused`) fails it; a question's answer
  // is the user's choice.
  int EndAtGate(int type, const CString& text, bool refused = true);  // type: a TipBoxType
  // The run fails, `why` said. Neither throws: an exception of the handler
  // (m_report) is said by it once where it can be (Say), and the exit code
  // is 1 either way.
  void Fail(const CString& why) noexcept;
  // Fails the run by the exception `thrown` (RunCouldNotGoOn).
  void FailBy(const std::exception_ptr& thrown) noexcept;
  // Says `text` through m_report, where there is one.
  void Say(const CString& text) noexcept;
  BOOL CheckOsVersion();
  BOOL CloseRunningProduct();
  void Dispatch();
  // The records' look at the run's end (the guard of InitInstance); an
  // exception in it fails the run, said.
  void TakeTheLastLook() noexcept;
  int ShowPage(int (InstallerPages::*page)(CWnd*));
  bool m_bSilent = false;
  // The run has taken Setup.ini and names its records: its end looks at
  // them.
  bool m_bRecordsNamed = false;
  HINSTANCE m_hResourceLibrary = nullptr;
  HINSTANCE m_hPreviousResource = nullptr;
};

// The running-product prompt as the skinned box in retry mode.
int ShowRunningProductPrompt();

// Carries an exception that ended another thread of the run (the console
// user's) to the run's guard, which says it as its own and fails the run
// (CVnxInstallerApp::InitInstance): the first one is kept, and a stop is
// asked from within, so that every modal loop ends, where none was asked
// before.
void CarryToTheGuard(std::exception_ptr thrown) noexcept;
// The exception carried, taken (null where none is): the guard takes it,
// and the program's end takes one carried after the guard.
std::exception_ptr TakeCarriedException() noexcept;
