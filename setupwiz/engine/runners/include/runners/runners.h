// Starting the programs and Windows Installer packages of an installation
// and waiting for each; the installation's failure boxes; the Windows
// Installer message handler; the check of required system libraries.
//
// A started program counts as having done its work when it ends with 0,
// 3010 (restart required) or 1641 (restart started); a prerequisite also
// with 1638 (a newer version is already installed). Any other exit code is
// a failure. Command lines never exceed their buffer (259 units, 1023 for
// the registration helper): one that would not fit is refused as a program
// that cannot be started.
#pragma once

#include <functional>

#include "engine/refusal.h"
#include "runners/reliedon.h"
#include "win32core/cstring.h"
#include "win32core/types.h"

namespace win32 {
class HeldFolder;
}

// msi.dll, loaded from the system folder on the first Windows Installer run.
extern HMODULE g_hMsiDll;
// The progress page while it runs (set by the page before the install
// thread starts): the owner of the Windows Installer handler's boxes.
extern HWND g_hCopyFilesPageWnd;

inline constexpr int kRunnerCommandLineBuffer = 260;
inline constexpr int kHelperCommandLineBuffer = 1024;

// A file of a held folder, open to be started or copied from: its
// descriptor and its folder's (closed with it), and its Windows path in the
// folder's held spelling. `fd` -1: the folder holds no entry of that name.
struct HeldFile {
  HeldFile() = default;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();
  int fd = -1;
  int folder = -1;
  CString path;
};

// Opens the medium's file of the Windows path `strPath` (a program or
// package below the folder Setup.exe runs from, as GetProgramFolder names
// it) through that folder as the run holds it, or refuses it, saying why.
using MediumFileOpener = Refusal<> (*)(const CString& strPath, HeldFile& file);
// Where a run holds the folder Setup.exe runs from (an elevated run), the
// package runners and RunRegistrationHelper start the medium's programs
// through `open`, never by their names: each from its open file, named in
// its command line by the folder's held spelling, in the held level it
// lies in as its current folder. A refused file starts nothing, and its
// runner fails with the refusal as LastRunFailureCause. Null: by name.
void SetMediumFileOpener(MediumFileOpener open);

// Makes a folder of the system's temporary folder that no other run
// writes: <prefix><n>, n drawn at random from a range no user can fill,
// and drawn again on a name that is there (whoever made it: an earlier
// run, a run at the same time, anything put there); held by descriptor
// from then on, closed to every other account (win32::HeldFolder).
// Refused, saying why, when none can be made.
Refusal<> NewSystemTempFolder(const char16_t* prefix, win32::HeldFolder& folder);

BOOL runExePackage(const CString& strPath, HWND hNotify);
BOOL runPrerequisite(const CString& strPath, HWND hNotify);
BOOL runExePackageWithArgs(const CString& strPath, const CString& strArgs, HWND hNotify);
BOOL runPrerequisiteWithArgs(const CString& strPath, const CString& strArgs, HWND hNotify);
// Trims trailing backslashes from g_strInstallDir (for the rest of the run).
// The helper is handed the installation folder by its name, as a package
// is: `look` (the package's, SetPackageLook, where empty) is taken right
// before it starts, and a refusal starts nothing (LastRunFailureCause and
// LastRunRefused tell it).
BOOL RunRegistrationHelper(const CString& strHelperPath, HWND hNotify,
                           const std::function<Refusal<>()>& look = {});
// Where the run holds the medium (SetMediumFileOpener), a package is opened
// through it, refused as a program there is (its level or the file one
// another account may write), and Windows Installer is given a copy of the
// opened file in a folder of its own (NewSystemTempFolder, "Msi<n>"),
// looked at again right before, and removed after: never the medium's
// name. A package refused, or whose copy cannot be made, shows no box:
// LastMsiPackageRefused, and LastMsiFailureCause and LastRunFailureCause
// say why.
BOOL runMsiPackage(const CString& strPath, HWND hNotify);
// The Excel-table packages (xlstable_chs.msi, xlstable_eng.msi, any case),
// whose failures runMsiPackage shows no box for.
BOOL IsExcelTablePackage(const CString& strPath);
BOOL runMsiPackageWithProperties(const CString& strPath, const CString& strProperties, HWND hNotify);
// Registers the library `strName` (one level) of the held folder `folder`
// with the system folder's regsvr32.exe, started from the folder
// HoldSystemFolder holds with `folder` its current folder and the library
// named from there (".\\<name>"): no path of a folder is handed over.
// What the registration relies on, the folder, the library (the running
// account's or the system's, no other account may write it), the system
// folder and its regsvr32.exe, is looked at together right before the
// start (LookAtReliedOn); a refusal starts nothing, and
// LastRunFailureCause names the entry. FALSE, nothing started, too when
// that folder cannot be held or the library is no file there (a link is
// not followed).
BOOL RegisterServerDll(const ReliedOn& folder, const CString& strName);
BOOL RunProgramHidden(const CString& strPath, const CString& strArgs);
// Starts hidden, and waits for, the program of the open file `programFd`
// (read-only), never a file looked up by name: `strPath` is its Windows
// path, which its command line ("<quoted path><args>") names, and its
// current folder is the open folder `folderFd` (the caller's when -1).
// FALSE as RunProgramHidden.
BOOL RunOpenProgramHidden(int programFd, const CString& strPath, const CString& strArgs, int folderFd);
// Starts the program `strPath` as the shell starts a document that is one
// (its quoted path for a command line, shown as the shell shows it), in a
// job of its own, the records judged first (TheRunStartsAProgram), and
// does not wait for it: all of it is followed as what a program left
// running. FALSE where it could not be started.
BOOL StartDocumentProgram(const CString& strPath);

// Why the last program that a runner of this thread started failed, when
// its exit code says so in terms the installer knows (the disk is full:
// "the disk is full (exit code 112)"), or why the medium's file was refused
// (SetMediumFileOpener); empty for any other code, and when the last runner
// call did not fail by an exit code.
CString LastRunFailureCause();
// Why the last Windows Installer run of this thread (runMsiPackage and its
// variant) failed: "Windows Installer ended with 1603" (any result but 0),
// "the package <path> is not there", or that msi.dll cannot be used; empty
// when it succeeded.
CString LastMsiFailureCause();
// Whether the last Windows Installer run of this thread handed nothing
// over: its package refused by the held medium, or its copy not made.
BOOL LastMsiPackageRefused();
// The exit code of the last program that a runner of this thread started,
// when that code failed it; 0 when the last runner call did not fail by an
// exit code (a program that is not there, or could not start).
DWORD LastRunExitCode();

// The job's failure boxes; a `note` (what the roll-back can and cannot do)
// follows the text on a line of its own.
void ShowInstallFailure(const CString& strFile, HWND hNotify, const CString& note = CString());
void ShowRegisterFailure(const CString& strFile, HWND hNotify, const CString& note = CString());
void ShowLostFilesBox(const CString& strText);

// Each library of g_strIncludeList (names separated by ';') is in the
// system folder of the machine's own bits (past the file-system
// redirection of a 32-bit program; nothing is checked where there is
// none), looked up in that folder held by descriptor as HoldSystemFolder
// holds one, never by a path. FALSE after the box of the first that is
// not (ShowLostFilesBox), which says why where the folder cannot be held;
// with `missing` given (a silent run, which shows no box), FALSE with no
// box, and `missing` gets what the box would name.
BOOL CheckSystemDlls(CString* missing = nullptr);

// The system folder (GetSystemDirectoryW, as this program sees it), from
// which the installer starts regsvr32.exe and msiexec.exe and loads
// msi.dll, all as an administrator: held by descriptor, every level from
// the host's "/" down and all below it closed to the user's account
// (win32::OpenClosedFolder), and kept held; a later call takes it as held
// while its name still leads to it, and holds it anew otherwise. Refused,
// naming the level and why: where the user's account could change it or
// anything in it, with what an administrator must change.
Refusal<> HoldSystemFolder();
// Starts the program `name` of the held system folder from its file there
// (opened in the folder's descriptor as OpenReliedOnFile opens one: no
// link followed, never waiting at a pipe), never a file looked up by name, with `commandLine` (its program named as
// GetSystemDirectoryW names the folder: SystemFolderProgram), shown
// normally, and waits for it: TRUE when it ends with a success code.
// Right before the start, the folder and the file are looked at with
// `alsoReliedOn` (LookAtReliedOn): the folder's route closed to other
// accounts, each level the one held, the file a regular file (a link or a
// pipe at its name is refused) of the running account's or the system's
// that no other account may write. FALSE without starting
// anything when the folder cannot be held, a look refuses
// (LastRunFailureCause says why) or there is no such file. Its current
// folder is the open folder `folderFd` (the caller's when -1).
BOOL RunSystemFolderProgram(const char16_t* name, const CString& commandLine, int folderFd = -1,
                            const ReliedOnList& alsoReliedOn = {});
// What every package and prerequisite (the exe runners and Windows
// Installer's) relies on besides its own file: `look` is called right
// before each is started or handed over, and a refusal starts nothing
// (LastRunFailureCause and, for Windows Installer, LastMsiPackageRefused
// tell it). An empty one looks at nothing.
void SetPackageLook(std::function<Refusal<>()> look);
// Whether the last runner call of this thread was refused by a look (its
// file, or what it relies on) rather than failing as a program.
BOOL LastRunRefused();
// GetSystemDirectoryW's folder, a backslash and `name`.
CString SystemFolderProgram(const char16_t* name);

// The external message handler given to Windows Installer.
int MsiUiHandler(LPVOID pvContext, UINT iMessageType, LPCWSTR szMessage);

// 0, 3010 and 1641.
BOOL IsSuccessExitCode(DWORD dwExitCode);
// Those and 1638, for the prerequisites (runPrerequisite and its variant).
BOOL IsPrerequisiteSuccessExitCode(DWORD dwExitCode);

// The registration helper's command line (for the given helper path) from
// the configuration, as RunRegistrationHelper builds it.
CString BuildRegistrationHelperCommandLine(const CString& strHelperPath);

namespace runners_test {
// Forgets msi.dll and the handler's first-call flag, as in a new process.
void ResetWindowsInstaller();
}  // namespace runners_test
