// The install job of an interactive installation, modification or repair,
// run on its own user-interface thread (CInstallThread) and reporting each
// step to the progress page by posted messages.
#pragma once

#include "job/installpath.h"

#include <atomic>
#include <exception>

#include "engine/config.h"
#include "engine/refusal.h"
#include "win32core/cstring.h"
#include "win32core/types.h"
#include "win32ui/afxui.h"

#define WM_INSTALL_START (WM_USER + 100)       // 1124: the job has started
#define WM_INSTALL_FINISH (WM_USER + 101)      // 1125: the job ended well
#define WM_INSTALL_FAIL (WM_USER + 102)        // 1126: the job failed and has ended
#define WM_INSTALL_STEP_BEGIN (WM_USER + 103)  // 1127: a step is about to run
#define WM_INSTALL_STEP_END (WM_USER + 104)    // 1128: a step ended well
#define WM_INSTALL_RUN (WM_USER + 200)         // 1224: thread message, lParam the page

// The values of g_nInstallPhase, which the progress page's status line
// shows.
enum InstallPhase : int {
  kPhaseNone = 0,  // before any job
  kPhasePrerequisites = 1,
  kPhaseProductPackages = 2,  // the product, optional and help packages
  // The collaboration system has a status text of its own, but the job
  // never stops in this phase: after the help package it goes straight to
  // the registrations.
  kPhaseCollaboration = 3,
  kPhaseRegistration = 4,  // the file copies and registrations
};
// Written by the job, read by the page.
extern std::atomic<int> g_nInstallPhase;

class CInstallThread : public CWinThread {
  DECLARE_DYNCREATE(CInstallThread)

 public:
  CInstallThread();
  BOOL InitInstance() override { return TRUE; }
  int ExitInstance() override { return CWinThread::ExitInstance(); }
  // The handler of WM_INSTALL_RUN. Whatever ends the job, the page gets
  // WM_INSTALL_FINISH or WM_INSTALL_FAIL. An exception fails the job as a
  // failed step does, its box saying it (RunCouldNotGoOn), and is kept
  // for the run's guard (TakeJobThreadException).
  void OnRunJob(WPARAM wParam, LPARAM lParam);
};

// What an exception says on the run's line and in its box: a
// std::exception's text ("std::bad_alloc"), or a plain word for any other
// kind.
CString ThrownText(const std::exception_ptr& thrown);
// "the run could not go on: <ThrownText>", and, where an exception left
// the records' look half way (RecordsLookBroken), that what it refused so
// far is out of view and the next run looks at the rest.
CString RunCouldNotGoOn(const std::exception_ptr& thrown);
// The exception that ended the install job's thread (its last job),
// taken: null where none did, or where it was taken before.
std::exception_ptr TakeJobThreadException();

// A worker-thread entry that nothing starts: runs the body (Run) of the
// thread object pParam and returns 0.
UINT CallObjectThreadProc(LPVOID pParam);

// Starts the install thread and posts it WM_INSTALL_RUN for the page. When
// the thread cannot be started, or takes no message, says which in a box,
// posts WM_INSTALL_FAIL to the page itself and returns null, so the page
// never waits for a job that does not run, and knows that it never ran.
CInstallThread* StartInstallThread(HWND hPage);

// Refuses a medium that lacks one of the files an installation copies from
// it into the installation folder (kInstallerOwnFiles), naming it.
Refusal<> CheckMediumOwnFiles();

// The installation folder refused at the job's end by `route` (its hold's
// look after the last program): what the looks of the run refused and did
// not say yet, the look right after that program first among them, then
// what still names the folder, removed (NoRecordsNaming), said where those
// looks did not say it already: where they said nothing, the folder's
// refusal as NoRecordsNaming says it (with `onlyWhereRecorded`, nothing
// where they said nothing and no record named the folder).
Refusal<> NoRecordsNamingAfterTheLooks(const Refusal<>& route, bool onlyWhereRecorded = false);

// What is said after the registration helper a fresh installation's
// finish page starts, the run's last program: the job's folder and the
// files the records name (CheckJobFolderRoute), and what the look right
// after the helper ended refused of every other entry the records rely on
// (WhatTheLooksRefused, engine/runwaits.h), with what earlier looks of the
// run refused that was not said yet; where no job held a folder, nothing.
// Refused, every record and shortcut naming the folder, or relying on what
// failed, removed and said (NoRecordsNaming, LookAtTheRecords).
Refusal<> CheckRecordsAfterTheLastProgram();

// Runs the job's steps on the calling thread, posting to hPage; TRUE when
// it ended with WM_INSTALL_FINISH.
BOOL RunInstallJob(HWND hPage);

// The product packages (files\<name>), in the order every installation
// runs them.
inline constexpr const char16_t* kProductPackages[] = {u"vnx_kernel.exe", u"vnx_vnxfile.exe", u"vnx_global.exe",
                                                      u"vnx_local.exe",  u"vnx_resfile.exe", u"vnx_vxpfw.exe"};

// The folder of the shell extensions: the common program files folder, the
// company name and a backslash.
CString ShellExtensionFolder();
// Refuses that folder where the user's account could change it, or any
// folder from its drive's root down (win32::UserCanChangeFolder): the
// installation copies libraries there and has them registered as an
// administrator. Looks only.
Refusal<> CheckShellExtensionFolder();
// Makes or finds that folder and holds it, level by level, by the rule of
// the installation folder (HeldInstallFolder::Hold), for as long as
// `folder` lives: the libraries are copied into it and registered from it
// in the spelling of its levels (folder.Spelled()). The levels it makes
// are logged; one found is the product's only as CreateSharedFolderWithLog
// tells (the company's folder is shared with the company's other products,
// and with other copies of this one). Refused, naming the level, or the
// log line that could not be written (InstallLogError); `byTheRule` tells
// a folder the user's account could change from one that cannot be made.
Refusal<> HoldShellExtensionFolder(HeldInstallFolder& folder, bool* byTheRule = nullptr);
// That folder held, as every copy into it and every registration from it
// relies on it (LookAtReliedOn, right before each): refused as "the folder
// of the shell extensions <folder> refused: <level and how>", with what
// an administrator must change.
ReliedOn ShellExtensionFolderReliedOn(const HeldInstallFolder& folder);

// Whether Windows Installer is registered (the ProgID has a class id).
BOOL HasWindowsInstallerClass();

// One optional package's ";"-separated items, in the order the job runs
// them: the text before each ";" at position 1 or later; the whole rest
// when there is none (so a text beginning with ";" is one item).
std::vector<CString> PackageItems(const CString& strPackage);

// What a Windows Installer item that fails does to the walk of its package.
enum class MsiFailure {
  Ignored,  // the walk goes on (the runner has shown its box)
  Stops,    // refused, with the item and why ("x.msi: Windows Installer ended with 1603")
};

// Installs the items of one checked package. An executable item that fails
// stops the walk: refused, because of that item (its name is the reason).
// A Windows Installer item that fails stops it as msiFailure says, and sets
// *msiFailed when given; the Excel-table packages, whose failures their
// runners show to nobody, do neither. defaultNetVer is used when the .NET
// version has no short form.
Refusal<> InstallPackageItems(const SetupPackage& pkg, HWND hNotify, const CString& defaultNetVer,
                              MsiFailure msiFailure = MsiFailure::Ignored, bool* msiFailed = nullptr);

// The files a deselected package leaves behind, deleted in a modification.
struct RemovedPackageFiles {
  const char16_t* name;  // the package name it belongs to; null for the IFC exchange component
  const char16_t* subFolder;
  std::vector<const char16_t*> files;
};
const RemovedPackageFiles& InterfacePackageFiles();
const RemovedPackageFiles& IfcPreviewPackageFiles();
const RemovedPackageFiles& IfcExchangeFiles();
