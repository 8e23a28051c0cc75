#include "app/pages.h"

#include "engine/config.h"
#include "engine/installjob.h"
#include "engine/installpath.h"
#include "engine/runners.h"
#include "engine/uninstall.h"
#include "pages/present.h"
#include "skin/pngbkdlg.h"
#include "win32/file.h"
#include "win32/module.h"
#include "win32/ini.h"
#include "win32/ui/winuser.h"

int RunProgressPage(std::vector<UINT>* received) {
  HWND page = CreateWindowExW(0, u"Static", u"progress", 0, 0, 0, 0, 0, nullptr, 0);
  g_hCopyFilesPageWnd = page;
  CInstallThread* thread = StartInstallThread(page);
  int end = 0;
  MSG m{};
  while (end == 0 && GetMessageW(&m, nullptr, 0, 0)) {
    if (m.hwnd != page) {
      if (!m.hwnd) continue;
      TranslateMessage(&m);
      DispatchMessageW(&m);
      continue;
    }
    if (received) received->push_back(m.message);
    if (m.message == WM_INSTALL_FINISH) end = 1;
    if (m.message == WM_INSTALL_FAIL) end = 2;
  }
  if (thread) thread->PostThreadMessage(WM_QUIT, 0, 0);
  if (end == 2) LaunchUninstaller();
  g_hCopyFilesPageWnd = nullptr;
  DestroyWindow(page);
  return end == 0 ? 2 : end;
}

int StandInPages::Welcome(CWnd*) {
  CString folder = g_strInstallDir;
  folder.TrimRight(u" .");
  if (CheckInstallPath(folder) != InstallPathCheck::Ok) return kEndCancel;
  folder.TrimRight(u'\\');
  g_strInstallDir = folder;
  g_nSetupMode = kSetupFresh;
  WriteSetupRegistry();
  return kEndInstallWelcome;
}

int StandInPages::Progress(CWnd*) { return RunProgressPage(); }

int StandInPages::Finish(CWnd*) {
  // A fresh installation takes its workspace choice here.
  // The choice is kept only once the helper has it, and only in an existing
  // copy of Setup.ini.
  if (g_nSetupMode == kSetupFresh && RunRegistrationHelper(RegistrationHelperPath(), nullptr)) {
    const CString ini = g_strInstallDir + u"\\Setup.ini";
    if (PathFileExistsW(ini) && !PathIsDirectoryW(ini))
      WritePrivateProfileStringW(u"SETUP", u"CLASSIC", g_nClassic != 0 ? u"1" : u"0", ini);
  }
  return kEndOk;
}

int StandInPages::MaintenanceChoice(CWnd*, int& choice) {
  choice = kChoiceModify;
  return kEndCancel;
}

int StandInPages::Feature(CWnd*) { return kEndInstallFeature; }

namespace {
CVxPngBkDlg* Bk(CWnd* p) { return dynamic_cast<CVxPngBkDlg*>(p); }
}  // namespace

bool ResourceLibraryHasPages(HINSTANCE hLibrary) {
  return hLibrary && FindResourceW(hLibrary, MAKEINTRESOURCEW(102), RT_DIALOG) != nullptr;
}

int SkinnedPages::Welcome(CWnd* pBk) { return PresentWelcomePage(Bk(pBk)); }
int SkinnedPages::Progress(CWnd* pBk) { return PresentProgressPage(Bk(pBk), !m_bMaintenance); }
int SkinnedPages::Finish(CWnd* pBk) { return PresentFinishPage(Bk(pBk), m_bMaintenance); }
int SkinnedPages::MaintenanceChoice(CWnd* pBk, int& choice) { return PresentChoicePage(Bk(pBk), choice); }
int SkinnedPages::Feature(CWnd* pBk) { return PresentFeaturePage(Bk(pBk)); }
