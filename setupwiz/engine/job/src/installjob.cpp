#include "job/installjob.h"
#include "job/uninstall.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

#include "engine/installlog.h"
#include "engine/regkey.h"
#include "engine/restext.h"
#include "engine/runwaits.h"
#include "engine/tipbox.h"
#include "job/installpath.h"
#include "job/runoutofview.h"
#include "job/ownfiles.h"
#include "job/registration.h"
#include "runners/probes.h"
#include "runners/runners.h"
#include "win32core/closedfolder.h"
#include "win32core/file.h"
#include "win32core/ini.h"
#include "win32core/registry.h"
#include "win32process/process.h"
#include "win32ui/winuser.h"

std::atomic<int> g_nInstallPhase{kPhaseNone};

IMPLEMENT_DYNCREATE(CInstallThread, CWinThread)

namespace {

void Post(HWND hPage, UINT msg) { ::PostMessageW(hPage, msg, 0, 0); }

// A repair or modification that fails keeps the earlier installation's
// records, which name the folder: where the failure left the folder, or a
// file they name, open to another account, they are removed as after a job
// that ended well, and the note says so (empty where nothing was removed).
CString RecordsAfterAFailure() {
  if (g_nSetupMode == kSetupFresh || !JobFolderHeld()) return {};
  const Refusal<> looked = CheckJobFolderRoute();
  if (!looked.Refused()) return {};
  const Refusal<> removed = NoRecordsNaming(g_strInstallDir, looked, true);
  return removed.Refused() ? removed.Why() : CString();
}

// A failure of the job: the records looked at, `box` given what the
// failure notes, then WM_INSTALL_FAIL.
template <typename Box>
BOOL FailWithNote(HWND hPage, const Box& box) {
  CString note = NoteJobFailure();
  if (const CString records = RecordsAfterAFailure(); !records.IsEmpty())
    note = records + (note.IsEmpty() ? CString() : u"\n" + note);
  box(note);
  Post(hPage, WM_INSTALL_FAIL);
  return FALSE;
}

// The box of a failed step. A program the machine could not start is told
// with why.
BOOL FailWith(HWND hPage, const CString& file) {
  return FailWithNote(hPage, [&](CString note) {
    // Why the machine could not start the program, or why its file was
    // refused; an exit code is the program's own failure.
    if (const CString start = LastRunExitCode() == 0 ? LastRunFailureCause() : CString(); !start.IsEmpty())
      note = start + (note.IsEmpty() ? CString() : u"\n" + note);
    ShowInstallFailure(file, hPage, note);
  });
}
BOOL FailToRegister(HWND hPage, const CString& file) {
  return FailWithNote(hPage, [&](CString note) {
    // What the registration relied on and was refused by a look, or why
    // the helper failed where that is known (a full disk).
    if (const CString cause = LastRunFailureCause(); !cause.IsEmpty())
      note = cause + (note.IsEmpty() ? CString() : u"\n" + note);
    ShowRegisterFailure(file, hPage, note);
  });
}

// A line of install.log that could not be written fails the job like a
// failed step: the uninstaller, also the roll-back's, removes only what the
// log names.
bool FailedToLog(HWND hPage) {
  const DWORD error = InstallLogError();
  if (error == ERROR_SUCCESS) return false;
  CString what;
  // A pipe or a device at the log's name is said as at every other name.
  if (const CString notAFile = error == ERROR_ACCESS_DENIED ? InstallLogNotAFile() : CString(); !notAFile.IsEmpty())
    what = u"install.log" + notAFile;
  else what.Format(u"install.log (error %u)", error);
  // A log refused as a package left its folder open says which level.
  if (JobFolderHeld())
    if (const Refusal<> looked = CheckJobFolderRoute(); looked.Refused())
      what += u": " + FolderRefusal(g_strInstallDir, looked);
  FailWith(hPage, what);
  return true;
}

// A copy outside the installation folder, after the look `looks` of the
// folder: the folder's file `name` copied into the held folder `into`
// through both descriptors
// (CopyJobFolderFile), never by a name. A file it makes new there is named
// in the roll-back, which the folder's scan does not reach; one it writes
// over gets its old bytes back. The copy is noted before its failure is
// told: the page rolls back once told.
bool CopiedOutside(HWND hPage, const CString& name, const HeldInstallFolder& into, const ReliedOn& looks) {
  if (const Refusal<> looked = LookAtReliedOn({looks}); looked.Refused()) {
    FailWith(hPage, looked.Why());
    return false;
  }
  const CString to = into.Spelled() + u"\\" + name;
  const bool existed = ExistedBeforeCopy(to, into.Fd());
  const Refusal<> copied = CopyJobFolderFile(name, into, name);
  NoteJobFile(to, existed, !copied.Refused());
  if (!copied.Refused()) return true;
  FailWith(hPage, copied.Why());
  return false;
}

// Removed from the installation folder held, never by its name.
void DeleteFiles(const RemovedPackageFiles& set) {
  const CString below = CString(set.subFolder).Mid(1);  // past the leading backslash
  for (const char16_t* f : set.files) RemoveJobFolderFile(below + f);
}

void RemoveDeselectedPackage(const SetupPackage& pkg) {
  const CString name(pkg.name);
  if (name == InterfacePackageFiles().name) {
    DeleteFiles(InterfacePackageFiles());
  } else if (name == IfcPreviewPackageFiles().name) {
    DeleteFiles(IfcPreviewPackageFiles());
  } else if (pkg.showFlag == kShowIfcExchange) {
    DeleteFiles(IfcExchangeFiles());
  }
}

// FALSE when the value could not be stored (a full disk under the user's
// registry).
BOOL WriteMigrationVersion() {
  CString product = CResText(1996, u"Vornex").GetText();
  const CString keyPath = u"Software\\" + g_strCompanyName + u"\\" + product + u"\\";
  const OwnedRegKey key = OpenOrCreate(HKEY_CURRENT_USER, keyPath, KEY_WRITE);
  if (!key) return FALSE;
  return SetString(key.get(), u"CurVer", g_strMigrateVersion) ? TRUE : FALSE;
}

}  // namespace

CString ShellExtensionFolder() {
  WCHAR common[MAX_PATH] = {};
  GetCommonFilesFolder(common);
  return CString(common) + u"\\" + g_strCompanyName + u"\\";
}

namespace {
// What an administrator must change of the folder refused for `fault`.
CString ShellExtensionAdvice(win32::FolderFault fault) {
  return fault != win32::FolderFault::kUserCanChange
             ? FolderFaultAdvice(fault, false)
             : CString(u"; the installation runs as an administrator and registers the libraries it copies there, so "
                       u"it writes there only where the user's account can change no folder from the drive's root "
                       u"down");
}

CString ShellExtensionFolderShown(const CString& folder) {
  CString shown = folder;
  shown.TrimRight(u'\\');
  return u"the folder of the shell extensions " + CString(win32::ShownName(shown.str()));
}

Refusal<> ShellExtensionRefusal(const CString& folder, const CString& why, win32::FolderFault fault) {
  if (fault == win32::FolderFault::kOwnWant) return Want(ShellExtensionFolderShown(folder) + u" could not be looked at: " + why);
  return Refuse(ShellExtensionFolderShown(folder) + u" refused: " + why + ShellExtensionAdvice(fault));
}
}  // namespace

ReliedOn ShellExtensionFolderReliedOn(const HeldInstallFolder& folder) {
  return folder.AsReliedOn(ShellExtensionFolderShown(folder.Spelled()),
                           ShellExtensionAdvice(win32::FolderFault::kUserCanChange));
}

Refusal<> CheckShellExtensionFolder() {
  const CString folder = ShellExtensionFolder();
  win32::FolderFault fault = win32::FolderFault::kNone;
  const std::u16string why = win32::UserCanChangeFolder(folder.str(), &fault);
  return why.empty() ? Refusal<>() : ShellExtensionRefusal(folder, CString(why), fault);
}

Refusal<> HoldShellExtensionFolder(HeldInstallFolder& folder, bool* byTheRule) {
  if (byTheRule) *byTheRule = false;
  const CString wanted = ShellExtensionFolder();
  std::vector<CString> made;
  if (const Refusal<> held = folder.Hold(wanted, &made); held.Refused()) {
    // Refused by the rule (what the user's account could change, a name
    // that is no one folder), or a folder that cannot be made (a full
    // disk, a file in its place): told by the refusal's kind.
    const DWORD error = GetLastError();
    switch (const win32::FolderFault fault = folder.Fault()) {
      case win32::FolderFault::kNone:
      case win32::FolderFault::kNotThere:
      case win32::FolderFault::kNotAFolder:
      case win32::FolderFault::kCannotMake:
        break;
      default:
        if (byTheRule) *byTheRule = true;
        return ShellExtensionRefusal(wanted, held.Why(), fault);
    }
    CString why;
    why.Format(u"%s could not be created (error %u)", wanted, error);
    return Refuse(why);
  }
  // The uninstall removes the folders the log names: a level made that the
  // log cannot name is taken away again.
  for (const CString& level : made) {
    if (!WriteInstallLog(FolderMadeLine(level)) || !WriteInstallLog(FolderCreatedLine(level))) {
      const DWORD error = GetLastError();
      folder.UnmakeLevels();
      CString why;
      why.Format(u"%s could not be logged (error %u)", level, error);
      return Refuse(why);
    }
  }
  WCHAR common[MAX_PATH] = {};
  GetCommonFilesFolder(common);
  if (!CreateSharedFolderWithLog(common, folder.Spelled() + u"\\")) {
    CString why;
    why.Format(u"%s could not be logged (error %u)", folder.Spelled(), GetLastError());
    return Refuse(why);
  }
  return {};
}

CInstallThread::CInstallThread() {
  MapThreadMessage(WM_INSTALL_RUN, [this](WPARAM w, LPARAM l) { OnRunJob(w, l); });
}

namespace {
std::mutex g_jobExceptionMutex;
std::exception_ptr g_jobException;  // what ended the job's thread (TakeJobThreadException)
}  // namespace

CString ThrownText(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return CString(e.what());
  } catch (...) {
    return u"an exception of no known kind";
  }
}

CString RunCouldNotGoOn(const std::exception_ptr& thrown) {
  const CString said = u"the run could not go on: " + ThrownText(thrown);
  if (!RecordsLookBroken()) return said;
  // Only what the look took out of view is said to be so: anything it had
  // not yet removed or taken may still be listed.
  CString cut = said + u"; the records' look was cut short: what it refused and had not removed or taken out of view "
                       u"by then may still be in view, and the next run looks at it again";
  for (const std::u16string& folder : RunsOutOfView().Holding())
    cut += u"; what it took out of view stays in " + CString(win32::ShownName(folder)) +
           u", which no other account can enter or list, for a later run to remove";
  return cut;
}

std::exception_ptr TakeJobThreadException() {
  std::lock_guard lock(g_jobExceptionMutex);
  return std::exchange(g_jobException, nullptr);
}

void CInstallThread::OnRunJob(WPARAM, LPARAM lParam) {
  HWND hPage = reinterpret_cast<HWND>(lParam);
  {
    std::lock_guard lock(g_jobExceptionMutex);
    g_jobException = nullptr;
  }
  NoteJobEntered();
  try {
    NoteJobEnded(RunInstallJob(hPage));
  } catch (...) {
    // The job fails by it as by a failed step: its box, then the page's
    // end (a fresh installation's roll-back); the run's guard says it
    // once the flow has ended, and the run fails. Nothing leaves the
    // thread, which no one would catch it on.
    try {
      const std::exception_ptr thrown = std::current_exception();
      {
        std::lock_guard lock(g_jobExceptionMutex);
        g_jobException = thrown;
      }
      try {
        FailWithNote(hPage, [&](const CString& note) { ShowInstallFailure(RunCouldNotGoOn(thrown), hPage, note); });
      } catch (...) {
        // The box could not be told: the page must still learn that the
        // job has ended.
        Post(hPage, WM_INSTALL_FAIL);
      }
    } catch (...) {
    }
    NoteJobEnded(false);
  }
}

CInstallThread* StartInstallThread(HWND hPage) {
  auto* thread = static_cast<CInstallThread*>(AfxBeginThread(RUNTIME_CLASS(CInstallThread)));
  if (!thread || !thread->PostThreadMessage(WM_INSTALL_RUN, 0, reinterpret_cast<LPARAM>(hPage))) {
    // Without a word the wizard would just end, as if the user had left it.
    // A thread that was made but took no message is not one that was
    // never made: each is told as it happened.
    CString why;
    why.Format(thread ? u"The installation could not be started: its thread took no message (error %u)"
                      : u"The installation could not be started: no thread could be made for it (error %u)",
               GetLastError());
    if (thread) thread->PostThreadMessage(WM_QUIT, 0, 0);
    ShowFailureBox(kTipOkOnly, why, hPage);
    Post(hPage, WM_INSTALL_FAIL);
    return nullptr;
  }
  return thread;
}

BOOL HasWindowsInstallerClass() {
  OwnedRegKey key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"WindowsInstaller.Installer\\CLSID", 0, KEY_READ, key.put()) != ERROR_SUCCESS)
    return FALSE;
  CString classId;
  return QueryString(key.get(), nullptr, 63 * sizeof(WCHAR), classId, OddByte::Keep) && !classId.IsEmpty() ? TRUE
                                                                                                           : FALSE;
}

std::vector<CString> PackageItems(const CString& strPackage) {
  std::vector<CString> items;
  CString rest = strPackage;
  while (!rest.IsEmpty()) {
    const int semi = rest.Find(u';');
    if (semi < 1) {
      items.push_back(rest);
      break;
    }
    items.push_back(rest.Left(semi));
    rest = rest.Mid(semi + 1);
  }
  return items;
}

Refusal<> InstallPackageItems(const SetupPackage& pkg, HWND hNotify, const CString& defaultNetVer,
                              MsiFailure msiFailure, bool* msiFailed) {
  if (msiFailed) *msiFailed = false;
  const CString setupFolder = GetProgramFolder();
  for (CString item : PackageItems(CString(pkg.package))) {
    if (item.GetLength() >= 4 && item.Right(4) == CString(u".exe")) {
      if (!runExePackage(setupFolder + u"\\files\\" + item, hNotify)) return Refuse(item);
      continue;
    }
    if (item.Find(u"AutoXlstable") >= 0) {
      if (g_nWow64 == 0 && g_nOfficeBitness == 1) item.Replace(u"x86", u"x64");
      else if (g_nWow64 == 1 && g_nOfficeBitness == 0) item.Replace(u"x64", u"x86");
      const auto net = g_mapDotNetVersions.find(g_strDotNetVersion);
      CString properties;
      properties.Format(u"OFFICEBITVER=%d NETVER=%s", g_nOfficeBitness,
                        net == g_mapDotNetVersions.end() ? defaultNetVer : net->second);
      // The Excel tables depend on the Office found: their runner keeps a
      // failure to itself, and so does the walk; a package refused, or that
      // could not be handed over, stops it as a program refused does (its
      // cause is LastRunFailureCause).
      if (!runMsiPackageWithProperties(setupFolder + u"\\Msi\\" + item, properties, hNotify) &&
          LastMsiPackageRefused())
        return Refuse(item);
      continue;
    }
    const BOOL installed = runMsiPackage(setupFolder + u"\\Msi\\" + item, hNotify);
    if (!installed && LastMsiPackageRefused()) return Refuse(item);
    if (!installed && !IsExcelTablePackage(item)) {
      if (msiFailed) *msiFailed = true;
      if (msiFailure == MsiFailure::Stops) return Refuse(item + u": " + LastMsiFailureCause());
    }
  }
  return {};
}

Refusal<> CheckMediumOwnFiles() {
  const CString setup = GetProgramFolder();
  if (const FileCopy* missing = FirstMissingOwnFile(HeldProgramFolder(), setup, kInstallerOwnFiles))
    return Refuse(u"the installation medium lacks " + setup + u"\\" + missing->from +
                  u", which the installation folder needs for maintenance and uninstall");
  return {};
}

Refusal<> NoRecordsNamingAfterTheLooks(const Refusal<>& route, bool onlyWhereRecorded) {
  const CString said = WhatTheLooksRefused();
  const Refusal<> removed = NoRecordsNaming(g_strInstallDir, route, onlyWhereRecorded);
  if (said.IsEmpty() || !removed.Refused()) return said.IsEmpty() ? removed : Refuse(said);
  // The look right after the last program refused the folder as this
  // does, and removed what named it then: said once.
  return Refuse(said.Find(removed.Why()) >= 0 ? said : said + u"; " + removed.Why());
}

Refusal<> CheckRecordsAfterTheLastProgram() {
  // No job of this run wrote a record: there is nothing to look at.
  if (!JobFolderHeld()) return {};
  // The folder the job held, through its hold: what still names it where
  // its name could lead elsewhere by now is removed.
  if (const Refusal<> route = CheckJobFolderRoute(); route.Refused()) return NoRecordsNamingAfterTheLooks(route);
  // Every other entry a record relies on (its shortcuts' folders, the
  // registered libraries' folder) was judged as the helper ended: what
  // that look refused is said here, and the box that says it takes no
  // other.
  const CString said = WhatTheLooksRefused();
  return said.IsEmpty() ? Refusal<>() : Refuse(said);
}

BOOL RunInstallJob(HWND hPage) {
  const CString setup = GetProgramFolder();
  Post(hPage, WM_INSTALL_START);
  NoteJobStart();
  ClearInstallLogError();
  // A folder that something derived from it would not fit, or that cannot
  // be written, is refused before anything is installed, rather than at the
  // host program's registration or as a failure of the first package.
  // A repair's or modification's folder is the one the maintenance flow
  // holds, looked at once in the run: its job takes it as held
  // (HoldJobFolder), or refuses it as it is found now.
  Refusal<> folder = CheckFolderFits(g_strInstallDir, RegistrationHelperPath());
  if (!folder.Refused() && g_nSetupMode == kSetupFresh) folder = CheckFolderClosedToUser(g_strInstallDir);
  if (!folder.Refused()) folder = CheckFolderWritable(g_strInstallDir);
  if (folder.Refused()) {
    ShowFailureBox(kTipOkOnly, FolderRefusal(g_strInstallDir, folder, true), hPage);
    Post(hPage, WM_INSTALL_FAIL);
    return FALSE;
  }
  if (const Refusal<> shared = CheckShellExtensionFolder(); shared.Refused()) {
    ShowFailureBox(kTipOkOnly, u"T" + shared.Why().Mid(1), hPage);
    Post(hPage, WM_INSTALL_FAIL);
    return FALSE;
  }
  // regsvr32.exe and msi.dll come from the system folder, held from here
  // on: one the user's account could change is refused before anything
  // starts.
  if (const Refusal<> system = HoldSystemFolder(); system.Refused()) {
    ShowFailureBox(kTipOkOnly, u"T" + system.Why().Mid(1), hPage);
    Post(hPage, WM_INSTALL_FAIL);
    return FALSE;
  }
  // A medium that lacks a file the job copies at its end would fail it
  // only after every package.
  if (const Refusal<> medium = CheckMediumOwnFiles(); medium.Refused()) {
    ShowFailureBox(kTipOkOnly, medium.Why(), hPage);
    Post(hPage, WM_INSTALL_FAIL);
    return FALSE;
  }
  // What the look refuses on the drives it takes from goes out of view by
  // one rename into a folder made now, before any program could fill the
  // drive: without one, nothing starts.
  if (const Refusal<> taken = PrepareToTakeOutOfView(); taken.Refused()) {
    ShowFailureBox(kTipOkOnly, u"N" + taken.Why().Mid(1), hPage);
    Post(hPage, WM_INSTALL_FAIL);
    return FALSE;
  }
  // The folder is made (or found) and held, closed to the user's account
  // level by level, before any program starts: the prerequisites and the
  // packages run with the folder the job holds, named as it is spelled.
  const CString asked = g_strInstallDir;
  if (const Refusal<> held = HoldJobFolder(); held.Refused()) {
    ShowFailureBox(kTipOkOnly, FolderRefusal(asked, held, true), hPage);
    Post(hPage, WM_INSTALL_FAIL);
    return FALSE;
  }
  // The roll-back takes a level the hold made that a package left open
  // out of view on its drive: that drive's folder too, before any program.
  if (const Refusal<> taken = PrepareToTakeOutOfView(JobLevelMade()); taken.Refused()) {
    ShowFailureBox(kTipOkOnly, u"N" + taken.Why().Mid(1), hPage);
    Post(hPage, WM_INSTALL_FAIL);
    return FALSE;
  }
  // The setup key names the folder as the job uses it.
  if (g_strInstallDir != asked && SetupRegistryWritten()) WriteSetupRegistry();
  // The programs below find a repaired or modified product by its name:
  // the folder is looked at again right before the first of them, and one
  // no longer at its name is refused rather than followed.
  if (g_nSetupMode != kSetupFresh)
    if (const Refusal<> moved = CheckJobFolderAtItsName(); moved.Refused()) {
      ShowFailureBox(kTipOkOnly, FolderRefusal(g_strInstallDir, moved, true), hPage);
      Post(hPage, WM_INSTALL_FAIL);
      return FALSE;
    }
  g_nInstallPhase = kPhasePrerequisites;

  if (!HasWindowsInstallerClass() && !runPrerequisite(setup + u"\\Msi\\WindowsInstaller-KB893803-v2-x86.exe", hPage))
    return FailWith(hPage, u"WindowsInstaller-KB893803-v2-x86.exe");
  if (g_nWow64 == 0 && !runPrerequisite(setup + u"\\Msi\\vc_redist.x86.exe", hPage))
    return FailWith(hPage, u"vc_redist.x86.exe");
  if (g_bIs64BitOS) {
    if (!runPrerequisite(setup + u"\\Msi\\vc_redist.x64.exe", hPage)) return FailWith(hPage, u"vc_redist.x64.exe");
    if (!runPrerequisite(setup + u"\\Msi\\vcredist_x64_10.exe", hPage)) return FailWith(hPage, u"vcredist_x64_10.exe");
  }
  if (g_nWow64 == 0) {
    if (!runMsiPackage(setup + u"\\Msi\\msxml6.msi", hPage) && LastMsiPackageRefused())
      return FailWith(hPage, u"msxml6.msi");
  } else if (!runMsiPackage(setup + u"\\Msi\\msxml6_x64.msi", hPage)) {
    return FailWith(hPage, u"msxml6_x64.msi");
  }

  g_nInstallPhase = kPhaseProductPackages;
  NoteJobInstalling();
  for (const char16_t* package : kProductPackages) {
    if (!runExePackage(setup + u"\\files\\" + package, hPage)) return FailWith(hPage, package);
  }
  // What the installed Setup.ini will say of each package: a package whose
  // Windows Installer item failed (its box told the user) has what it had
  // before this run, not what was ticked.
  // It is read and written in the folder the job holds, never by its name.
  const CString installedIni = g_strInstallDir + u"\\Setup.ini";
  std::vector<int> recorded;
  for (int i = 0; i < g_nPackageCount && g_pPackages; ++i) {
    const SetupPackage& pkg = g_pPackages[i];
    recorded.push_back(pkg.check);
    if (pkg.check == 1) {
      bool msiFailed = false;
      if (const Refusal<> failed = InstallPackageItems(pkg, hPage, CString(), MsiFailure::Ignored, &msiFailed);
          failed.Refused())
        return FailWith(hPage, failed.Why());
      if (msiFailed)
        recorded.back() =
            g_nSetupMode != kSetupFresh && JobFolderProfileInt(u"Setup.ini", PackageSection(i + 1), u"check", 0) == 1;
    } else if (pkg.remove) {
      RemoveDeselectedPackage(pkg);
    }
  }
  if (!runExePackage(setup + u"\\files\\vnx_help.exe", hPage)) return FailWith(hPage, u"vnx_help.exe");

  // The job passes through kPhaseCollaboration without stopping, so the
  // page could never show it: it goes straight to the registrations.
  g_nInstallPhase = kPhaseRegistration;
  Post(hPage, WM_INSTALL_STEP_BEGIN);
  // The installer's own files, which maintenance and uninstall run from
  // later: a product without them counts as installed but can be neither
  // maintained nor uninstalled, so a copy that fails fails the job. Each
  // is written into the folder the job holds, never through its name.
  for (const FileCopy& file : kInstallerOwnFiles) {
    if (const Refusal<> copied = CopyIntoJobFolder(file.from, file.to);
        copied.Refused())
      return FailWith(hPage, copied.Why());
  }

  // The installed Setup.ini tells the next maintenance run which packages
  // are installed: one that still names a package absent (or present) that
  // this run changed would have it believe the opposite.
  if (JobFolderHasFile(u"Setup.ini")) {
    const auto write = [&](LPCWSTR section, LPCWSTR key, LPCWSTR value) {
      if (WriteJobFolderProfileString(u"Setup.ini", section, key, value)) return true;
      // A file at its name that is not the job's own is refused, as a
      // program there is, naming why.
      CString what;
      if (const std::u16string& why = win32::ProfileWriteProblem(); !why.empty())
        what = installedIni + CString(why);
      else
        what.Format(u"%s could not be written (error %u)", installedIni, GetLastError());
      FailWith(hPage, what);
      return false;
    };
    for (int i = 0; i < static_cast<int>(recorded.size()); ++i) {
      CString value;
      value.Format(u"%d", recorded[i]);
      if (!write(PackageSection(i + 1), u"check", value)) return FALSE;
    }
    // A newer medium may list packages the product has never had (a repair
    // runs only those it has): the copy keeps the medium's ticks for them,
    // which would claim them installed.
    const int listed = static_cast<int>(JobFolderProfileInt(u"Setup.ini", u"packnum", u"count", 0));
    for (int i = static_cast<int>(recorded.size()); i < std::min(listed, kMaxPackageCount); ++i) {
      const CString section = PackageSection(i + 1);
      if (JobFolderProfileInt(u"Setup.ini", section, u"check", 0) != 0 && !write(section, u"check", u"0"))
        return FALSE;
    }
    if (g_nSetupMode != kSetupFresh && !write(u"SETUP", u"CLASSIC", g_nClassic != 0 ? u"1" : u"0")) return FALSE;
  }

  // Without its folder the libraries below would be missing, and their
  // registration would be blamed instead of the folder. They are copied
  // into the folder held, and registered from it, by its levels' own
  // spelling.
  HeldInstallFolder extensionFolder;
  const Refusal<> extensionHeld = HoldShellExtensionFolder(extensionFolder);
  if (FailedToLog(hPage)) return FALSE;
  if (extensionHeld.Refused()) return FailWith(hPage, extensionHeld.Why());
  // A library that could not be copied over an older one would leave that
  // one registered, and the job would report success.
  // The roll-back names what the job makes there only while the folder
  // still passes the look these acts take.
  const ReliedOn extensions = ShellExtensionFolderReliedOn(extensionFolder);
  NoteJobOutsideFolder(extensions);
  // Each copy and each registration looks at the folder right before it
  // (CopiedOutside, RegisterServerDll): a program started since may have
  // opened a level of it to another account.
  // Each class key is noted as it is before the registration writes it:
  // the roll-back puts back another product's registration.
  for (const char16_t* library : {u"Quillby.dll", u"Sorvane.dll"}) {
    if (!CopiedOutside(hPage, library, extensionFolder, extensions)) return FALSE;
    NoteRegistrationKeyBefore(library);
    if (!RegisterServerDll(extensions, library)) return FailToRegister(hPage, library);
  }
  // Its box names the library missing: the job ends as every failure does.
  if (!CheckSystemDlls()) return FailWithNote(hPage, [](const CString& note) {
    if (!note.IsEmpty()) ShowFailureBox(kTipOkOnly, note, nullptr);
  });
  // Started from the folder held, looked at again first: a folder that a
  // package left open to another account starts nothing.
  HeldFile program;
  if (const Refusal<> refused = OpenJobFolderFile(u"vnx.exe", program); refused.Refused())
    return FailWith(hPage, refused.Why());
  if (program.fd < 0 || !RunOpenProgramHidden(program.fd, program.path, u" -Regserver -nologo", program.folder))
    return FailToRegister(hPage, u"vnx.exe");
  if (g_nSetupMode != kSetupFresh && !RunRegistrationHelper(RegistrationHelperPath(), hPage))
    return FailWith(hPage, RegistrationHelperName());
  // Like the other registry values of the job, a version that cannot be
  // stored is told, and the installation goes on.
  if (!WriteMigrationVersion()) ShowRegistryError(hPage);
  // The Add/Remove entry and the shortcuts name the folder, and every
  // account starts what they lead to: after the last program, the folder
  // and the files they name are looked at once more through its hold, and
  // a folder whose name could lead elsewhere by now is named by none of
  // them: the setup key the pages wrote before the job is given back what
  // it held before this run, and what still names the folder then (an
  // earlier installation's records, a key given back to the same name) is
  // removed.
  if (const Refusal<> route = CheckJobFolderRoute(); route.Refused()) {
    RestoreSetupRegistry();
    return FailWith(hPage, NoRecordsNamingAfterTheLooks(route).Why());
  }
  writeProductRegistration(nullptr);
  if (FailedToLog(hPage)) return FALSE;
  RemoveJobFolderFile(u"Dovecar.exe");
  Post(hPage, WM_INSTALL_STEP_END);
  Copy3DMousePluginXml(&OpenJobFolderFile);
  if (FailedToLog(hPage)) return FALSE;
  Post(hPage, WM_INSTALL_FINISH);
  return TRUE;
}

// The files of the optional packages that a modification removes.
const RemovedPackageFiles& InterfacePackageFiles() {
  static const RemovedPackageFiles set{
      u"Architecture Application Interface",
      u"\\",
      {u"ArchLinkLoader.vxl", u"ArchLinkCore.dll", u"ArchLinkUi.dll", u"ArchLinkModel.vrx", u"ArchLinkWalls.vrx",
       u"ArchLinkDoors.vrx", u"ArchLinkStairs.vrx", u"ArchLinkRoofs.vrx", u"ArchLinkViews.vrx", u"ArchLinkSync.vrx"}};
  return set;
}
const RemovedPackageFiles& IfcPreviewPackageFiles() {
  static const RemovedPackageFiles set{
      u"IFC Preview",
      u"\\",
      {u"IfcPreviewLoader.vxl", u"IfcPreviewCore.dll", u"IfcPreviewRender.dll", u"IfcPreviewGeom.dll",
       u"IfcPreviewUi.dll", u"IfcPreviewOpen.vrx", u"IfcPreviewTree.vrx", u"IfcPreviewProps.vrx",
       u"IfcPreviewView.vrx", u"IfcPreviewSelect.vrx", u"IfcPreviewExport.vrx", u"IfcPreviewMenu.xml",
       u"IfcPreviewRibbon.xml"}};
  return set;
}
const RemovedPackageFiles& IfcExchangeFiles() {
  static const RemovedPackageFiles set{
      nullptr,
      u"\\express\\BIM\\",
      {u"IFC2X2.exc", u"IFC2X3.exc", u"IFC2X3_TC1.exc", u"IFC4.exc", u"IFC4_ADD1.exc", u"IFC4_ADD2.exc",
       u"IFC4_ADD2_TC1.exc", u"IFC4X1.exc", u"IFC4X3.exc", u"KX_IfcCore.vxm", u"KX_IfcGeometry.vxm",
       u"KX_IfcImport.vxm", u"KX_IfcExport.vxm", u"KX_IfcProperties.vxm", u"IfcExchange.dll", u"IfcSchema.dll",
       u"IfcExchangeImport.vrx", u"IfcExchangeExport.vrx"}};
  return set;
}

UINT CallObjectThreadProc(LPVOID pParam) {
  static_cast<CWinThread*>(pParam)->Run();
  return 0;
}
