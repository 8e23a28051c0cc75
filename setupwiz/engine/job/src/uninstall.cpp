#include "job/uninstall.h"

#include "engine/config.h"
#include "job/ownfiles.h"
#include "runners/probes.h"
#include "runners/runners.h"
#include "win32core/file.h"
#include "win32process/process.h"
#include "win32ui/afxui.h"

#include <memory>
#include <utility>
#include <vector>

CString g_strLegacyProductCode = u"{5E0C8B1A-7D4F-4C2B-9A61-3F08D2C4B7E5}";

namespace {

constexpr UINT kSplashTemplate = 245;
UninstallSplashFactory g_splashFactory;

void RemoveOlderInstallation() {
  WCHAR system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const CString program = CString(system) + u"\\msiexec.exe";
  CString commandLine = u"\"" + program + u"\" -x " + g_strLegacyProductCode + u" -q";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program, commandLine.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return;
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

// Looks for the uninstaller's files in the installation folder, each a
// file, and copies them into the temporary folder, which (with its
// trailing backslash) goes to folder; refused, naming the file that is
// missing or the copy that failed.
Refusal<> PrepareUninstaller(CString& folder) {
  bool isFolder = false;
  if (const FileCopy* missing = FirstMissingOwnFile(g_strInstallDir, kUninstallerFiles, &isFolder))
    return Refuse(CString(missing->from) + (isFolder ? u" is a folder, not a file" : u" is not there"));
  WCHAR temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0) return Refuse(u"the temporary folder is not known");
  if (n > MAX_PATH) return Refuse(u"the temporary folder's path is longer than 260 characters");
  folder = temp;
  for (const FileCopy& file : kUninstallerFiles)
    if (Refusal<> copied = CopyOwnFile(g_strInstallDir + u"\\" + file.from, folder + file.to); copied.Refused())
      return copied;
  return {};
}

// A refused uninstall, with the stage it stopped at and the folder.
Refusal<> Stage(const char16_t* stage, const Refusal<>& refused) {
  return Refuse(CString(u"the uninstaller could not be ") + stage + u" from " + g_strInstallDir + u": " + refused.Why());
}

}  // namespace

void SetUninstallSplash(UninstallSplashFactory factory) { g_splashFactory = std::move(factory); }

Refusal<> UninstallProduct(UnregistrationFailure onFailure) {
  if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd()) main->ShowWindow(SW_HIDE);
  // The splash stays up while the steps below run.
  std::unique_ptr<CDialog> splash(g_splashFactory ? g_splashFactory() : new CDialog());
  splash->Create(kSplashTemplate, nullptr);
  // Nothing was handed over: the splash stays up until the program ends.
  // Its object is kept where the program can still reach it, never freed
  // under a window that may outlive the window layer.
  auto leaveSplashUp = [&splash](Refusal<> refused) {
    static auto* const leftUp = new std::vector<std::unique_ptr<CDialog>>();
    leftUp->push_back(std::move(splash));
    return refused;
  };

  // Everything the uninstaller needs is put in place before anything is
  // unregistered: a refused uninstall leaves the product as it was, and
  // the uninstaller runs from the copies made here, not from a second set
  // that could fail once the product is unregistered.
  CString folder;
  if (Refusal<> prepared = PrepareUninstaller(folder); prepared.Refused())
    return leaveSplashUp(Stage(u"prepared", prepared));

  StopHelperProcesses(TRUE);
  // A main program that is already gone has nothing to unregister: only one
  // that is there and fails is worth telling the user about.
  const CString mainProgram = g_strInstallDir + u"\\vnx.exe";
  CString unregistration;  // why the host program's unregistration failed
  if (PathFileExistsW(mainProgram) && !RunProgramHidden(mainProgram, u" -UnRegserver -nologo")) {
    if (onFailure == UnregistrationFailure::kGoOnAndReport) {
      if (const DWORD code = LastRunExitCode())
        unregistration.Format(u"%s -UnRegserver ended with exit code %u", mainProgram, code);
      else unregistration.Format(u"%s -UnRegserver could not be started", mainProgram);
    } else {
      ShowRegisterFailure(u"vnx.exe", nullptr);
    }
  }
  RemoveOlderInstallation();

  if (splash->GetSafeHwnd()) splash->SendMessage(WM_CLOSE);
  if (splash->GetSafeHwnd()) splash->DestroyWindow();
  splash.reset();
  const HINSTANCE result = ShellExecuteW(nullptr, u"open", folder + u"Pellmor.exe", u"/norestart", nullptr, SW_SHOWNORMAL);
  const auto code = static_cast<int>(reinterpret_cast<INT_PTR>(result));
  if (code > 32) return unregistration.IsEmpty() ? Refusal<>() : Refuse(unregistration);
  CString why;
  why.Format(u"%sPellmor.exe could not be started (error %d)", folder, code);
  return Stage(u"handed over", Refuse(why));
}

BOOL LaunchUninstaller() {
  // Only a fresh installation is rolled back: in a modification or repair
  // the log describes the installed product, which must stay.
  if (g_nSetupMode != kSetupFresh) return FALSE;
  const CString setupFolder = GetProgramFolder();
  if (!CopyFileW(g_strInstallDir + u"\\install.log", setupFolder + u"\\install.log", FALSE)) return FALSE;
  const HINSTANCE result =
      ShellExecuteW(nullptr, u"open", setupFolder + u"\\Pellmor.exe", u"/quiet /norestart", nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32 ? TRUE : FALSE;
}
