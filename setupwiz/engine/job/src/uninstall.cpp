#include "job/uninstall.h"

#include "engine/config.h"
#include "job/ownfiles.h"
#include "runners/probes.h"
#include "runners/runners.h"
#include "win32core/file.h"
#include "win32process/process.h"
#include "win32ui/afxui.h"

#include <memory>
#include <span>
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

// A file handed over to the uninstaller: where it is copied from, and its
// name beside the uninstaller.
struct HandedFile {
  CString from;
  const char16_t* to;
};

// Removes a hand-over folder, and what was copied into it, once nothing
// runs from it.
void RemoveHandOver(const CString& folder, std::span<const HandedFile> files) {
  for (const HandedFile& file : files) DeleteFileW(folder + file.to);
  RemoveDirectoryW(folder.Left(folder.GetLength() - 1));
}

// Makes a folder of the temporary folder that no other run writes, for one
// hand-over: Pellmor<n>, the first n whose folder could be made new
// (CreateDirectoryW fails on a name that is there, whoever made it: an
// earlier hand-over, a run at the same time, anything put there, and the
// next name is tried). `folder` gets it with its trailing backslash.
Refusal<> NewHandOverFolder(CString& folder) {
  WCHAR temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0) return Refuse(u"the temporary folder is not known");
  if (n > MAX_PATH) return Refuse(u"the temporary folder's path is longer than 260 characters");
  constexpr unsigned kNames = 100000;
  for (unsigned count = 1; count <= kNames; ++count) {
    CString name;
    name.Format(u"%sPellmor%u", temp, count);
    if (CreateDirectoryW(name, nullptr)) {
      folder = name + u"\\";
      return {};
    }
    if (const DWORD error = GetLastError(); error != ERROR_ALREADY_EXISTS) {
      CString why;
      why.Format(u"no folder of its own could be made in %s (error %u)", temp, error);
      return Refuse(why);
    }
  }
  CString why;
  why.Format(u"no folder of its own could be made in %s (%u names are taken)", temp, kNames);
  return Refuse(why);
}

// Copies the files into a new hand-over folder, which (with its trailing
// backslash) goes to `folder`; refused, naming the copy that failed, and
// then nothing of it is left.
Refusal<> HandOverFiles(std::span<const HandedFile> files, CString& folder) {
  if (Refusal<> made = NewHandOverFolder(folder); made.Refused()) return made;
  for (const HandedFile& file : files)
    if (Refusal<> copied = CopyOwnFile(file.from, folder + file.to); copied.Refused()) {
      RemoveHandOver(folder, files);
      return copied;
    }
  return {};
}

// The uninstaller's files in the installation folder, as they are handed
// over.
std::vector<HandedFile> InstalledUninstaller() {
  std::vector<HandedFile> files;
  for (const FileCopy& file : kUninstallerFiles) files.push_back({g_strInstallDir + u"\\" + file.from, file.to});
  return files;
}

// Looks for the uninstaller's files in the installation folder, each a
// file, and copies them into a new hand-over folder, which goes to
// `folder`; refused, naming the file that is missing or the copy that
// failed.
Refusal<> PrepareUninstaller(CString& folder) {
  bool isFolder = false;
  if (const FileCopy* missing = FirstMissingOwnFile(g_strInstallDir, kUninstallerFiles, &isFolder))
    return Refuse(CString(missing->from) + (isFolder ? u" is a folder, not a file" : u" is not there"));
  return HandOverFiles(InstalledUninstaller(), folder);
}

// Starts the uninstaller of a hand-over folder; refused, naming it, when it
// cannot be started, and then the folder is removed.
Refusal<> StartUninstaller(const CString& folder, std::span<const HandedFile> files, const char16_t* arguments) {
  const HINSTANCE result = ShellExecuteW(nullptr, u"open", folder + u"Pellmor.exe", arguments, nullptr, SW_SHOWNORMAL);
  const auto code = static_cast<int>(reinterpret_cast<INT_PTR>(result));
  if (code > 32) return {};
  RemoveHandOver(folder, files);
  CString why;
  why.Format(u"%sPellmor.exe could not be started (error %d)", folder, code);
  return Refuse(why);
}

// A refused uninstall, with the stage it stopped at and the folder.
Refusal<> Stage(const char16_t* stage, const Refusal<>& refused) {
  return Refuse(CString(u"the uninstaller could not be ") + stage + u" from " + g_strInstallDir + u": " + refused.Why());
}

}  // namespace

bool NothingInstalled() {
  const DWORD attributes = GetFileAttributesW(g_strInstallDir);
  return attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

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
  const Refusal<> started = StartUninstaller(folder, InstalledUninstaller(), u"/norestart");
  if (!started.Refused()) return unregistration.IsEmpty() ? Refusal<>() : Refuse(unregistration);
  const Refusal<> handOver = Stage(u"handed over", started);
  // Both are told: the host program stays registered, and nothing was
  // removed.
  return unregistration.IsEmpty() ? handOver : Refuse(unregistration + u", and " + handOver.Why());
}

Refusal<> LaunchUninstaller() {
  // Only a fresh installation is rolled back: in a modification or repair
  // the log describes the installed product, which must stay.
  if (g_nSetupMode != kSetupFresh) return {};
  // A job that failed before its log was there has nothing to roll back.
  const CString log = g_strInstallDir + u"\\install.log";
  if (GetFileAttributesW(log) == INVALID_FILE_ATTRIBUTES) return {};
  // The medium's uninstaller and resource library: the job may have
  // failed before it copied the installer's own files, or while it copied
  // them. Nothing is written on the medium, which may be a disc.
  const CString setupFolder = GetProgramFolder();
  const HandedFile files[] = {
      {setupFolder + u"\\Pellmor.exe", u"Pellmor.exe"},
      {log, u"install.log"},
      {setupFolder + u"\\Wrenfold.dll", u"Wrenfold.dll"},
  };
  CString folder;
  if (Refusal<> handed = HandOverFiles(files, folder); handed.Refused()) return handed;
  return StartUninstaller(folder, files, u"/quiet /norestart");
}
