#include "runners/runners.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "engine/config.h"
#include "engine/restext.h"
#include "engine/runwaits.h"
#include "engine/tipbox.h"
#include "runners/probes.h"
#include "runners/programjobs.h"
#include "runners/reliedon.h"
#include "win32core/closedfolder.h"
#include "win32core/file.h"
#include "win32core/heldfolder.h"
#include "win32core/machine.h"
#include "win32core/module.h"
#include "win32core/threadslot.h"
#include "win32msi/msi.h"
#include "win32process/process.h"
#include "win32ui/stop.h"
#include "win32ui/winuser.h"

HMODULE g_hMsiDll = nullptr;
HWND g_hCopyFilesPageWnd = nullptr;

namespace {

constexpr UINT kStepBegin = 1127;  // WM_INSTALL_STEP_BEGIN
constexpr UINT kStepEnd = 1128;    // WM_INSTALL_STEP_END
const char16_t kMsiContext[] = u"Msi Install Error Check";
const char16_t kDotNetRequired[] =
    u"Microsoft .NET Framework 4.0 Client Package or greater needs to be installed for this installation to continue.";

std::atomic<bool> g_msiHandlerFirstCall{true};

// The exit code of the last program a runner of this thread started, when
// it failed; 0 otherwise.
thread_local DWORD t_failedExitCode = 0;
// Why the medium's file the last runner call of this thread was to start
// was refused; empty otherwise.
win32::ThreadSlot<CString> t_refusedStart;
std::atomic<MediumFileOpener> g_mediumOpener{nullptr};

// A runner call forgets what the last one failed by.
void ForgetLastFailure() {
  t_failedExitCode = 0;
  t_refusedStart->Empty();
}

// Why the last Windows Installer run of this thread failed; empty when it
// succeeded.
win32::ThreadSlot<CString> t_msiFailure;
constexpr DWORD kErrorHandleDiskFull = 39;
constexpr DWORD kErrorDiskFull = 112;

void Post(HWND hNotify, UINT msg) {
  if (hNotify) PostMessageW(hNotify, msg, 0, 0);
}

// The system folder as HoldSystemFolder holds it: its descriptor, kept
// open until the program ends, the name it was asked by, the spelling of
// its levels as found (after the file-system redirection) and their
// identities then.
std::mutex g_systemFolderMutex;
int g_systemFolderFd = -1;
CString g_systemFolderAsked, g_systemFolderSpelled;
std::vector<win32::EntryId> g_systemFolderRoute;

// What an administrator must change of a system folder refused by the
// user's account's rule.
const char16_t kSystemFolderAdvice[] =
    u"; Setup.exe runs as an administrator and starts regsvr32.exe and msiexec.exe and loads msi.dll from it, so it "
    u"starts and loads nothing from a system folder the user's account could change: an administrator must make it, "
    u"and every folder above it, an administrator's that the user's account cannot change, with nothing of the "
    u"user's in it";

// What a package relies on besides its file (SetPackageLook).
std::mutex g_packageLookMutex;
std::function<Refusal<>()> g_packageLook;

Refusal<> LookBeforeAPackage() {
  std::function<Refusal<>()> look;
  {
    std::lock_guard lock(g_packageLookMutex);
    look = g_packageLook;
  }
  return look ? look() : Refusal<>();
}

// The file `name` of the system folder held, opened there (`file`; -1
// where there is none) and looked at with the folder, and with `others`
// the act relies on too, right before the act (LookAtReliedOn): one that
// a package or another program left open to the user's account since the
// folder was held starts and loads nothing.
Refusal<> LookAtSystemFolderFile(const char16_t* name, ReliedOnList others, int& file) {
  file = -1;
  if (Refusal<> held = HoldSystemFolder(); held.Refused()) return held;
  ReliedOn system;
  {
    std::lock_guard lock(g_systemFolderMutex);
    system.what = u"the system folder " + g_systemFolderAsked;
    system.spelled = g_systemFolderSpelled;
    system.fd = ::fcntl(g_systemFolderFd, F_DUPFD_CLOEXEC, 0);
    system.route = g_systemFolderRoute;
  }
  system.advice = kSystemFolderAdvice;
  system.fileName = name;
  if (system.fd < 0) return Refuse(system.what + u" cannot be held");
  OpenReliedOnFile(system.fd, name, system);
  file = system.file;
  others.push_back(system);
  Refusal<> looked = LookAtReliedOn(others);
  ::close(system.fd);
  if (looked.Refused() && file >= 0) {
    ::close(file);
    file = -1;
  }
  return looked;
}

bool FileFound(const CString& path) {
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileW(path, &fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}

// Package paths are the medium's folders followed by a file name from
// Setup.ini; one that climbs out with ".." is not a package of the medium.
bool ClimbsOut(const CString& path) {
  std::u16string_view p = path.view();
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find_first_of(u"\\/", i);
    if (j == std::u16string_view::npos) j = p.size();
    if (p.substr(i, j - i) == u"..") return true;
    i = j + 1;
  }
  return false;
}

void ShowMissingFile(const CString& path, HWND hNotify) {
  ShowFailureBox(kTipOkOnly, FormatResText(2005, u"File :'%s' does not exist!", path), hNotify);
}

// A program started from its open file (read-only), named by its Windows
// path.
struct ProgramFile {
  int fd = -1;
  CString path;
  int folder = -1;  // its current folder; the caller's when -1
};

// Whether the run was stopped from outside (TERM, INT or HUP): it then
// starts nothing more, and its last start is refused with the stop as its
// cause, as a program that could not start is.
bool StoppedFromOutside() {
  if (!win32ui::StopSignal()) return false;
  *t_refusedStart = u"the run was stopped by " + CString(win32ui::StopSignalName());
  return true;
}

// Starts the command line (copied into a buffer of `bufferUnits` units)
// and waits for it to end. FALSE when it does not fit, cannot be started or
// ends with a failure code (of a prerequisite when `prerequisite` is set).
// The program is the file `from` when given, else the one the command
// line names. A run stopped from outside starts nothing; one stopped while
// the program runs waits for it to its end, since a package ended half
// way leaves its installation half made and holds what it wrote open to
// nobody's look, and then goes no further, as after a program that failed.
BOOL RunAndWait(const CString& commandLine, int bufferUnits, bool hidden, bool prerequisite = false,
                const ProgramFile* from = nullptr) {
  if (StoppedFromOutside()) return FALSE;
  if (commandLine.GetLength() + 1 > bufferUnits) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  std::vector<WCHAR> buffer(static_cast<std::size_t>(bufferUnits), 0);
  std::copy(commandLine.view().begin(), commandLine.view().end(), buffer.begin());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (hidden) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION pi{};
  // The program runs in a job of its own with every process it starts:
  // what it leaves running once it has ended is followed from then on.
  const std::vector<std::u16string> words = win32::SplitCommandLine(commandLine.view());
  const std::u16string named = from ? from->path.str() : words.empty() ? std::u16string() : words.front();
  ProgramJob job(CString(named.substr(named.find_last_of(u"\\/") + 1)));
  if (!job.Made()) {
    *t_refusedStart = job.Why();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  STARTUPINFOW* const start = job.StartupInfo(si);
  // A wait of the run: the records judged before it starts, and once it
  // has ended, whether it ended well or not, or did not start.
  TheRunStartsAProgram();
  // A stop asked as that look was taken starts nothing either.
  if (StoppedFromOutside()) return FALSE;
  std::optional<AProgramOfTheRunRuns> runs(std::in_place);
  if (!(from ? win32::CreateProcessFromFile(from->fd, from->path.view(), buffer.data(), from->folder, -1, start, &pi)
             : CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                              nullptr, start, &pi))) {
    const DWORD error = GetLastError();
    (void)job.ProgramEnded(0);
    runs.reset();
    AProgramOfTheRunEnded();
    SetLastError(error);
    return FALSE;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  if (!GetExitCodeProcess(pi.hProcess, &code)) code = 1;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  const CString unfollowed = job.ProgramEnded(pi.dwProcessId);
  runs.reset();
  AProgramOfTheRunEnded();
  // What it left running that nothing can follow is still judged at every
  // wait, but the run goes no further, as after a program that failed.
  if (!unfollowed.IsEmpty()) {
    *t_refusedStart = unfollowed;
    return FALSE;
  }
  if (StoppedFromOutside()) return FALSE;
  if (prerequisite ? IsPrerequisiteSuccessExitCode(code) : IsSuccessExitCode(code)) return TRUE;
  t_failedExitCode = code;
  return FALSE;
}

// Starts the medium's program of the Windows path `path` with the command
// line `line(<its path as named>)` and waits for it: through the held
// folder Setup.exe runs from where the run holds it, by name otherwise. One
// that is not there is said in its box.
template <typename Line>
BOOL RunMediumProgram(const CString& path, HWND hNotify, int bufferUnits, bool hidden, bool prerequisite,
                      Line line) {
  const MediumFileOpener open = g_mediumOpener.load();
  if (!open) {
    if (!FileFound(path)) {
      ShowMissingFile(path, hNotify);
      return FALSE;
    }
    return RunAndWait(line(path), bufferUnits, hidden, prerequisite);
  }
  HeldFile file;
  if (const Refusal<> refused = open(path, file); refused.Refused()) {
    *t_refusedStart = refused.Why();
    return FALSE;
  }
  if (file.fd < 0) {
    ShowMissingFile(path, hNotify);
    return FALSE;
  }
  const ProgramFile program{file.fd, file.path, file.folder};
  return RunAndWait(line(file.path), bufferUnits, hidden, prerequisite, &program);
}

// Prerequisites run hidden; packages show their own window.
BOOL RunPackage(const CString& path, const CString& switches, bool prerequisite, HWND hNotify) {
  ForgetLastFailure();
  Post(hNotify, kStepBegin);
  if (ClimbsOut(path)) return FALSE;  // refused like a program that cannot start
  if (const Refusal<> looked = LookBeforeAPackage(); looked.Refused()) {
    *t_refusedStart = looked.Why();
    return FALSE;
  }
  const auto line = [&switches](const CString& named) { return u"\"" + named + u"\"" + switches; };
  if (!RunMediumProgram(path, hNotify, kRunnerCommandLineBuffer, prerequisite, prerequisite, line)) return FALSE;
  Post(hNotify, kStepEnd);
  return TRUE;
}

void ShowMsiFailure(const CString& path, HWND hNotify) {
  CString lower = path;
  lower.MakeLower();
  ShowFailureBox(kTipOkOnly, lower + CResText(2012, u"Msi Install Failed!").GetText(), hNotify);
}

bool LowerContains(const CString& path, const char16_t* what) {
  CString lower = path;
  lower.MakeLower();
  return lower.Find(what) >= 0;
}

// The last part of a Windows path.
CString LastPart(const CString& path) {
  const int slash = path.ReverseFind(u'\\');
  return slash < 0 ? path : path.Mid(slash + 1);
}

// The package `file` opened on the medium, copied into a new folder of
// the system's temporary folder that only this run can write: what
// Windows Installer is given, by that copy's path, so that no name of the
// medium is read again by the installation, whatever is put at it since.
Refusal<> CopyPackage(const HeldFile& file, win32::HeldFolder& copy, CString& given) {
  if (Refusal<> made = NewSystemTempFolder(u"Msi", copy); made.Refused()) return made;
  const CString name = LastPart(file.path);
  if (!copy.CopyIn(file.fd, name.str())) {
    CString why;
    why.Format(u"the package %s could not be copied for Windows Installer (error %u)", file.path, GetLastError());
    copy.Remove();
    return Refuse(why);
  }
  given = CString(copy.Path()) + name;
  return {};
}

// One Windows Installer run; properties null for none. Failure boxes are
// shown as the two callers decide. Where the run holds the medium, the
// package is opened through it (refused as a program there is) and
// handed over from a copy of its own (CopyPackage).
template <typename MissingBox, typename FailedBox>
BOOL InstallMsi(const CString& path, const CString* properties, HWND hNotify, MissingBox missing, FailedBox failed) {
  ForgetLastFailure();
  t_msiFailure->Empty();
  Post(hNotify, kStepBegin);
  // Refused as a program there is: no box of its own, the caller tells
  // the refusal (LastRunFailureCause).
  const auto refuse = [](const Refusal<>& refused) {
    *t_msiFailure = *t_refusedStart = refused.Why();
    return FALSE;
  };
  if (const Refusal<> looked = LookBeforeAPackage(); looked.Refused()) return refuse(looked);
  if (!g_hMsiDll) {
    // Loaded from the very file looked at, right before.
    int library = -1;
    if (const Refusal<> looked = LookAtSystemFolderFile(u"msi.dll", {}, library); looked.Refused())
      return refuse(looked);
    if (library >= 0) {
      g_hMsiDll = win32::LoadSystemFolderLibraryFile(library, u"msi.dll");
      ::close(library);
    }
  }
  auto setInternal =
      g_hMsiDll ? reinterpret_cast<MsiSetInternalUIFn>(GetProcAddress(g_hMsiDll, "MsiSetInternalUI")) : nullptr;
  auto setExternal =
      g_hMsiDll ? reinterpret_cast<MsiSetExternalUIWFn>(GetProcAddress(g_hMsiDll, "MsiSetExternalUIW")) : nullptr;
  auto install =
      g_hMsiDll ? reinterpret_cast<MsiInstallProductWFn>(GetProcAddress(g_hMsiDll, "MsiInstallProductW")) : nullptr;
  const MediumFileOpener open = g_mediumOpener.load();
  if (!g_hMsiDll || !setInternal || !install || ClimbsOut(path) || (!open && !FileFound(path))) {
    *t_msiFailure = !g_hMsiDll || !setInternal || !install
                       ? CString(u"Windows Installer (msi.dll in the system folder) cannot be used")
                       : u"the package " + path + u" is not there";
    missing();
    return FALSE;
  }
  HeldFile file;
  win32::HeldFolder copy;
  CString given = path;
  if (open) {
    Refusal<> refused = open(path, file);
    if (!refused.Refused() && file.fd < 0) {
      *t_msiFailure = u"the package " + path + u" is not there";
      missing();
      return FALSE;
    }
    if (!refused.Refused()) refused = CopyPackage(file, copy, given);
    if (refused.Refused()) return refuse(refused);
  }
  setInternal(INSTALLUILEVEL_NONE | INSTALLUILEVEL_SOURCERESONLY, nullptr);
  if (setExternal) setExternal(&MsiUiHandler, 0x7FDF, const_cast<char16_t*>(kMsiContext));
  // The copy is looked at once more right before it is handed over.
  bool isFolder = false;
  if (const std::u16string replaced = open ? copy.Replaced(&isFolder) : std::u16string(); !replaced.empty()) {
    *t_msiFailure = *t_refusedStart =
        CString(replaced) + (isFolder ? u" is not the folder this run made" : u" is not the file this run wrote");
    copy.Remove();
    return FALSE;
  }
  // Windows Installer runs the package's own actions as an administrator:
  // a program of the run, its records judged before and after it.
  TheRunStartsAProgram();
  std::optional<AProgramOfTheRunRuns> runs(std::in_place);
  const UINT result = install(given, properties ? properties->GetString() : nullptr);
  if (open) copy.Remove();
  runs.reset();
  AProgramOfTheRunEnded();
  // A package whose drive's name leads elsewhere by now than to the folder
  // the run holds the drive by is not opened: refused as a program there
  // is.
  if (const std::u16string moved = win32::msi::LastPackageProblem(); result != 0 && !moved.empty())
    return refuse(Refuse(CString(moved)));
  if (result != 0) {
    t_msiFailure->Format(u"Windows Installer ended with %u", result);
    failed();
    return FALSE;
  }
  Post(hNotify, kStepEnd);
  return TRUE;
}

}  // namespace

BOOL IsSuccessExitCode(DWORD dwExitCode) {
  return dwExitCode == 0 || dwExitCode == 3010 || dwExitCode == 1641 ? TRUE : FALSE;
}

BOOL IsPrerequisiteSuccessExitCode(DWORD dwExitCode) {
  // 1638: another version of the product is already installed, which a
  // runtime redistributable reports when the machine has a newer one.
  return IsSuccessExitCode(dwExitCode) || dwExitCode == 1638 ? TRUE : FALSE;
}

BOOL runExePackage(const CString& strPath, HWND hNotify) {
  return RunPackage(strPath, u" -passive -norestart", false, hNotify);
}

BOOL runPrerequisite(const CString& strPath, HWND hNotify) {
  return RunPackage(strPath, u" -q -norestart", true, hNotify);
}

BOOL runExePackageWithArgs(const CString& strPath, const CString& strArgs, HWND hNotify) {
  return RunPackage(strPath, strArgs, false, hNotify);
}

BOOL runPrerequisiteWithArgs(const CString& strPath, const CString& strArgs, HWND hNotify) {
  return RunPackage(strPath, strArgs, true, hNotify);
}

CString BuildRegistrationHelperCommandLine(const CString& strHelperPath) {
  CString language = g_strLanguageLower;
  language.Replace(u'_', u'-');
  CString product = CResText(1996, u"Vornex").GetText();
  if (product.IsEmpty()) product = u"Vornex";
  product.Trim(u' ');
  CString cmd = u"\"" + strHelperPath + u"\"";
  cmd += u" lang=" + language;
  cmd += u" TARGETDIR=\"" + g_strInstallDir + u"\"";
  cmd += u" PRODUCTNAME=\"" + g_strProductCaption + u"\"";
  cmd += u" VERSION=" + g_strVersion;
  cmd += g_nWow64 != 0 ? u" PLATFORM=x64" : u" PLATFORM=x86";
  cmd.AppendFormat(u" NUM=%d", g_nNum);
  cmd += g_nClassic != 0 ? u" WorkspaceName=0" : u" WorkspaceName=1";
  cmd += u" COMPANYNAME=\"" + g_strCompanyName + u"\"";
  cmd += u" PRODUCTREG=\"" + product + u"\"";
  cmd += u" -q";
  return cmd;
}

BOOL RunRegistrationHelper(const CString& strHelperPath, HWND hNotify, const std::function<Refusal<>()>& look) {
  ForgetLastFailure();
  g_strInstallDir.TrimRight(u'\\');
  // Handed the installation folder by its name, as a package is: looked at
  // as a package's right before it starts.
  if (const Refusal<> looked = look ? look() : LookBeforeAPackage(); looked.Refused()) {
    *t_refusedStart = looked.Why();
    return FALSE;
  }
  return RunMediumProgram(strHelperPath, hNotify, kHelperCommandLineBuffer, true, false,
                          [](const CString& named) { return BuildRegistrationHelperCommandLine(named); });
}

void SetMediumFileOpener(MediumFileOpener open) { g_mediumOpener = open; }

Refusal<> NewSystemTempFolder(const char16_t* prefix, win32::HeldFolder& folder) {
  // The system's temporary folder, not the user's: an elevated run hands
  // over in a folder no process of the user can change, rename in or
  // plant in.
  WCHAR windows[MAX_PATH + 1] = {};
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return Refuse(u"the system's temporary folder is not known");
  const CString temp = CString(windows) + u"\\Temp\\";
  if (temp.GetLength() > MAX_PATH) return Refuse(u"the system's temporary folder's path is longer than 260 characters");
  std::random_device device;
  std::mt19937_64 draw((static_cast<std::uint64_t>(device()) << 32) ^ device());
  constexpr unsigned kDraws = 64;  // all taken only where a user made nearly 2^63 names
  for (unsigned count = 1; count <= kDraws; ++count) {
    CString name;
    name.Format(u"%s%llu", CString(prefix), static_cast<unsigned long long>(draw() >> 1));
    if (folder.Make(temp.view(), name.str())) return {};
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) continue;
    CString why;
    if (const std::u16string replaced = folder.Replaced();
        error == ERROR_ACCESS_DENIED && !replaced.empty() && folder.RecordProblem().empty())
      why.Format(u"%s is not the folder this run made", CString(replaced));
    else if (!folder.RecordProblem().empty())
      why.Format(u"no folder of its own could be made in %s (error %u): %s", temp, error,
                 CString(win32::Utf8ToUtf16(folder.RecordProblem())));
    else
      why.Format(u"no folder of its own could be made in %s (error %u: %s)", temp, error,
                 CString(folder.WhyNotMade()));
    return Refuse(why);
  }
  CString why;
  why.Format(u"no folder of its own could be made in %s (%u names drawn are taken)", temp, kDraws);
  return Refuse(why);
}

HeldFile::~HeldFile() {
  for (const int open : {fd, folder})
    if (open >= 0) ::close(open);
}

BOOL IsExcelTablePackage(const CString& strPath) {
  return LowerContains(strPath, u"xlstable_chs.msi") || LowerContains(strPath, u"xlstable_eng.msi") ? TRUE : FALSE;
}

BOOL runMsiPackage(const CString& strPath, HWND hNotify) {
  return InstallMsi(
      strPath, nullptr, hNotify,
      [&] {
        if (!IsExcelTablePackage(strPath)) ShowMsiFailure(strPath, hNotify);
      },
      [&] {
        if (!IsExcelTablePackage(strPath) && !LowerContains(strPath, u"msxml6.msi")) ShowMsiFailure(strPath, hNotify);
      });
}

BOOL runMsiPackageWithProperties(const CString& strPath, const CString& strProperties, HWND hNotify) {
  const auto box = [&] {
    if (!LowerContains(strPath, u"autoxlstable")) ShowMsiFailure(strPath, hNotify);
  };
  return InstallMsi(strPath, &strProperties, hNotify, box, box);
}

BOOL RegisterServerDll(const ReliedOn& folder, const CString& strName) {
  ForgetLastFailure();
  // A library that is not there has not been registered: the shell
  // extension would be missing without a word.
  if (folder.fd < 0 || strName.IsEmpty() || strName.FindOneOf(u"\\/") >= 0) return FALSE;
  ReliedOn library = folder;
  library.fileName = strName;
  OpenReliedOnFile(folder.fd, strName, library);
  struct stat st {};
  const bool isFile = library.file >= 0 && ::fstat(library.file, &st) == 0 && S_ISREG(st.st_mode);
  if (!isFile) {
    if (library.file >= 0) ::close(library.file);
    return FALSE;
  }
  // Named from its folder, the current one: no level of a path for
  // another account to change between this look and the registration.
  const CString cmd = SystemFolderProgram(u"regsvr32.exe") + u" \".\\" + strName + u"\" -s";
  BOOL registered = FALSE;
  if (cmd.GetLength() + 1 > kRunnerCommandLineBuffer) SetLastError(ERROR_FILENAME_EXCED_RANGE);
  else registered = RunSystemFolderProgram(u"regsvr32.exe", cmd, folder.fd, {library});
  ::close(library.file);
  return registered;
}

CString SystemFolderProgram(const char16_t* name) {
  WCHAR system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  return CString(system) + u"\\" + name;
}

Refusal<> HoldSystemFolder() {
  std::lock_guard lock(g_systemFolderMutex);
  WCHAR system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  // Taken as held while it is asked by the same name and its levels, as
  // spelled, still lead to it exactly: the one rule of a hold taken again
  // (another machine's folder is not this one's). What it lets another
  // account do by now is the look before each use (LookAtSystemFolderFile).
  if (g_systemFolderFd >= 0) {
    if (g_systemFolderAsked == CString(system) && HeldAtItsName(g_systemFolderSpelled, g_systemFolderFd)) return {};
    ::close(g_systemFolderFd);
    g_systemFolderFd = -1;
  }
  const win32::ClosedFolder folder = win32::OpenClosedFolder(system, false);
  if (folder.fd < 0) {
    SetLastError(folder.error);
    // Only a folder the user's account could change asks an administrator
    // to change it; a folder that is not there, or cannot be looked at, is
    // said as such.
    if (folder.fault == win32::FolderFault::kOwnWant)
      return Want(u"the system folder " + CString(system) + u" could not be looked at: " + CString(folder.problem) +
                  kNothingRefused);
    if (folder.fault != win32::FolderFault::kUserCanChange)
      return Refuse(u"the system folder " + CString(system) + u" refused: " + CString(folder.problem));
    return Refuse(u"the system folder " + CString(system) + u" refused: " + CString(folder.problem) +
                  kSystemFolderAdvice);
  }
  g_systemFolderFd = folder.fd;
  g_systemFolderAsked = CString(system);
  g_systemFolderSpelled = CString(folder.spelled);
  g_systemFolderRoute = RouteOf(g_systemFolderSpelled, g_systemFolderFd);
  return {};
}

BOOL RunSystemFolderProgram(const char16_t* name, const CString& commandLine, int folderFd,
                            const ReliedOnList& alsoReliedOn) {
  ForgetLastFailure();
  int fd = -1;
  if (const Refusal<> looked = LookAtSystemFolderFile(name, alsoReliedOn, fd); looked.Refused()) {
    *t_refusedStart = looked.Why();
    return FALSE;
  }
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  const ProgramFile program{fd, SystemFolderProgram(name), folderFd};
  const BOOL ran = RunAndWait(commandLine, commandLine.GetLength() + 1, false, false, &program);
  ::close(fd);
  return ran;
}

void SetPackageLook(std::function<Refusal<>()> look) {
  std::lock_guard lock(g_packageLookMutex);
  g_packageLook = std::move(look);
}

BOOL LastRunRefused() { return t_refusedStart->IsEmpty() ? FALSE : TRUE; }

BOOL RunProgramHidden(const CString& strPath, const CString& strArgs) {
  ForgetLastFailure();
  // A program that is not there has not done its work.
  if (!PathFileExistsW(strPath)) return FALSE;
  return RunAndWait(u"\"" + strPath + u"\"" + strArgs, kRunnerCommandLineBuffer, true);
}

BOOL StartDocumentProgram(const CString& strPath) {
  ProgramJob job(CString(strPath.view().substr(strPath.view().find_last_of(u"\\/") + 1)));
  if (!job.Made()) return FALSE;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWNORMAL;
  CString line = u"\"" + strPath + u"\"";
  std::vector<WCHAR> buffer(line.view().begin(), line.view().end());
  buffer.push_back(0);
  TheRunStartsAProgram();
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      job.StartupInfo(si), &pi))
    return FALSE;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  (void)job.NotWaitedFor(pi.dwProcessId);
  return TRUE;
}

BOOL RunOpenProgramHidden(int programFd, const CString& strPath, const CString& strArgs, int folderFd) {
  ForgetLastFailure();
  const ProgramFile program{programFd, strPath, folderFd};
  return RunAndWait(u"\"" + strPath + u"\"" + strArgs, kRunnerCommandLineBuffer, true, false, &program);
}

DWORD LastRunExitCode() { return t_failedExitCode; }

CString LastRunFailureCause() {
  if (!t_refusedStart->IsEmpty()) return *t_refusedStart;
  CString cause;
  if (t_failedExitCode == kErrorDiskFull || t_failedExitCode == kErrorHandleDiskFull)
    cause.Format(u"the disk is full (exit code %u)", t_failedExitCode);
  else if (t_failedExitCode == 0)
    cause = CString(win32::LastStartProblem());  // the machine could not start it
  return cause;
}

CString LastMsiFailureCause() { return *t_msiFailure; }

BOOL LastMsiPackageRefused() { return t_msiFailure->IsEmpty() || t_refusedStart->IsEmpty() ? FALSE : TRUE; }

void ShowInstallFailure(const CString& strFile, HWND hNotify, const CString& note) {
  CString text;
  text.Format(u"%s %s", strFile, CResText(2033, u"Failed to install,Please reinstall!").GetText());
  if (!note.IsEmpty()) text += u"\n" + note;
  ShowFailureBox(kTipOkOnly, text, hNotify);
}

void ShowRegisterFailure(const CString& strFile, HWND hNotify, const CString& note) {
  CString text;
  text.Format(u"%s,%s", strFile, CResText(2017, u"Failed to Register,Please reinstall!").GetText());
  if (!note.IsEmpty()) text += u"\n" + note;
  ShowFailureBox(kTipOkCancelWarning, text, hNotify);
}

void ShowLostFilesBox(const CString& strText) {
  ShowFailureBox(kTipOkCancelWarning,
                 FormatResText(2061, u"The System Lost Files %s ,The Software Cannot Start!", strText), nullptr);
}

BOOL CheckSystemDlls(CString* missing) {
  PVOID old = nullptr;
  if (!Wow64DisableWow64FsRedirection(&old)) return TRUE;  // no 32-bit layer: nothing to check
  WCHAR system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  // The real system folder, held by descriptor as the system folder is
  // (HoldSystemFolder), and each library looked up in it, never by a path.
  const win32::ClosedFolder folder = win32::OpenClosedFolder(system, false);
  Wow64RevertWow64FsRedirection(old);
  BOOL result = TRUE;
  CString list = g_strIncludeList;
  while (!list.IsEmpty()) {
    const int semi = list.Find(u';');
    CString name;
    if (semi >= 1) {
      name = list.Left(semi);
      list = list.Mid(semi + 1);
    } else {
      name = list;
    }
    struct stat st {};
    const bool exists = folder.fd >= 0 && name.FindOneOf(u"\\/") < 0 &&
                        ::fstatat(folder.fd, name.ToUtf8().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists) {
      result = FALSE;
      // A folder that could not be held is said with why.
      const CString lost = folder.fd >= 0 ? name : name + u" (" + CString(folder.problem) + u")";
      if (missing) *missing = lost;
      else ShowLostFilesBox(lost);
      break;
    }
    if (semi < 1) break;
  }
  if (folder.fd >= 0) ::close(folder.fd);
  return result;
}

int MsiUiHandler(LPVOID, UINT iMessageType, LPCWSTR szMessage) {
  if (g_msiHandlerFirstCall.exchange(false)) {
    if (auto setInternal = g_hMsiDll ? reinterpret_cast<MsiSetInternalUIFn>(GetProcAddress(g_hMsiDll, "MsiSetInternalUI"))
                                     : nullptr)
      setInternal(INSTALLUILEVEL_BASIC, nullptr);
  }
  if (!szMessage || !*szMessage) return 0;
  const UINT flags = iMessageType & 0x00FFFFFFu;
  // Windows Installer's own messages: whether the package failed is told
  // by its result (its runner's box), not by them.
  switch (static_cast<int>(iMessageType & 0xFF000000u)) {
    case INSTALLMESSAGE_FATALEXIT:
    case INSTALLMESSAGE_WARNING:
      return ShowMendableBox(kTipOkOnly, CString(szMessage), g_hCopyFilesPageWnd);
    case INSTALLMESSAGE_ERROR: {
      MessageBeep(flags & 0xF0);
      CString text(szMessage);
      if (text.CompareNoCase(kDotNetRequired) == 0) text = CResText(2037, kDotNetRequired).GetText();
      return ShowMendableBox(kTipOkOnly, text, g_hCopyFilesPageWnd);
    }
    case INSTALLMESSAGE_USER:
    case INSTALLMESSAGE_INFO:
    case INSTALLMESSAGE_OUTOFDISKSPACE:
    case INSTALLMESSAGE_ACTIONSTART:
    case INSTALLMESSAGE_ACTIONDATA:
    case INSTALLMESSAGE_PROGRESS:
    case INSTALLMESSAGE_COMMONDATA:
    case INSTALLMESSAGE_INITIALIZE:
    case INSTALLMESSAGE_TERMINATE:
    case INSTALLMESSAGE_SHOWDIALOG:
      return IDOK;
    default:
      return 0;  // files in use, source resolution, others: Windows Installer decides
  }
}

void runners_test::ResetWindowsInstaller() {
  g_hMsiDll = nullptr;
  g_msiHandlerFirstCall = true;
}
