#include "app/installerapp.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/config.h"
#include "engine/installlog.h"
#include "engine/restext.h"
#include "engine/runwaits.h"
#include "engine/tipbox.h"
#include "job/installjob.h"
#include "job/installpath.h"
#include "job/registration.h"
#include "job/runoutofview.h"
#include "job/silentinstall.h"
#include "job/uninstall.h"
#include "online/infoimportdlg.h"
#include "pages/maintenancedlg.h"
#include "runners/programjobs.h"
#include "runners/probes.h"
#include "runners/runners.h"
#include "skin/tipdialog.h"
#include "win32core/file.h"
#include "win32core/ini.h"
#include "win32process/process.h"
#include "win32ui/commctrl.h"
#include "win32ui/stop.h"

HANDLE g_hMutex = nullptr;

namespace {

constexpr UINT kMainBkTemplate = 244;
constexpr UINT kTipBkTemplate = 245;
constexpr UINT kTipPng = 254;

int Box(int type, const CString& text) { return ShowTipBox(type, text, nullptr); }

void CloseMutex() {
  if (g_hMutex) {
    CloseHandle(g_hMutex);
    g_hMutex = nullptr;
  }
}

const char16_t kUninstallQuestion[] =
    u"You are trying to uninstall Vornex. Once the operation is determined to be irreversible, please save the data "
    u"properly. Are you sure to uninstall Vornex?";
const char16_t kUninstallFailed[] = u"Failed to uninstall!";

// The arguments behind the quoted program path: the text after the first
// two double quotes (the whole command line when it has fewer), trimmed.
CString ArgumentsText(const CString& strCmdLine) {
  const int first = strCmdLine.Find(u'"');
  const int second = first >= 0 ? strCmdLine.Find(u'"', first + 1) : -1;
  CString text = second >= 0 ? strCmdLine.Mid(second + 1) : strCmdLine;
  text.Trim();
  return text;
}

// One command-line piece as key and value, each trimmed; both empty when
// the piece holds no "=". The last "=" splits them.
void SplitPiece(CString piece, CString& key, CString& value) {
  piece.Trim();
  const int eq = piece.ReverseFind(u'=');
  key = eq < 0 ? CString() : piece.Left(eq);
  value = eq < 0 ? CString() : piece.Mid(eq + 1);
  key.Trim();
  value.Trim();
}

// An uninstall a user asked for (on the maintenance page, or at a start-up
// gate): the failure box names the cause, and the class keys it left as
// another product's, which are told in a box of their own where it did not
// fail.
void UninstallOrSayWhy() {
  CString keysLeft;
  if (const Refusal<> done = UninstallProduct(UnregistrationFailure::kBoxAndGoOn, &keysLeft); done.Refused())
    ShowFailureBox(kTipOkOnly,
                   Text(2013, kUninstallFailed) + u" " + done.Why() + (keysLeft.IsEmpty() ? CString() : u"; " + keysLeft),
                   nullptr);
  else if (!keysLeft.IsEmpty())
    Box(kTipOkOnly, keysLeft);
}

// An exception another thread of the run carried to the guard
// (CarryToTheGuard), and the name of the stop it asked.
std::mutex g_carriedMutex;
std::exception_ptr g_carried;
constexpr char kCarrier[] = "an exception on another thread";

// Whether the stop of the run is the one a carried exception asked.
bool StoppedByTheCarrier() {
  return win32ui::StopSignal() == win32ui::kStopFromWithin && win32ui::StopSignalName() == kCarrier;
}

}  // namespace

void CarryToTheGuard(std::exception_ptr thrown) noexcept {
  {
    std::lock_guard lock(g_carriedMutex);
    if (!g_carried) g_carried = std::move(thrown);
  }
  // A stop asked before (its user gone, a signal) stays the run's, with
  // its own name.
  if (!win32ui::StopSignal()) win32ui::StopFromWithin(kCarrier);
}

std::exception_ptr TakeCarriedException() noexcept {
  std::lock_guard lock(g_carriedMutex);
  return std::exchange(g_carried, nullptr);
}

int ShowRunningProductPrompt() {
  const auto bk = std::make_unique<CVxPngTipBKDlg>(nullptr);
  int result;
  {
    CArcTipDialog box(bk.get());
    box.SetRetryMode(TRUE);
    box.SetMessage(kTipOkCancel, Text(2010, u"Vornex is running,please close the application and then try again."));
    bk->Create(kTipBkTemplate, nullptr);
    bk->ShowWindow(SW_SHOW);
    box.SetBkWnd(bk.get());
    bk->ShowBkPng(kTipPng, 490, 280);
    box.DoModal();
    result = box.GetResult();
  }
  if (bk->GetSafeHwnd()) bk->SendMessage(WM_CLOSE);
  return result;
}

CVnxInstallerApp::CVnxInstallerApp() : m_pPages(new SkinnedPages), m_promptRunningProduct(&ShowRunningProductPrompt) {
  SetUninstallSplash([] { return new CPngTransparentWndDlg(); });
  MapCommand(ID_HELP, [this] { OnHelp(); });
}

CVnxInstallerApp::~CVnxInstallerApp() = default;

BOOL CVnxInstallerApp::TerminateProcessById(DWORD pid) { return ::TerminateProcessById(pid); }

BOOL CVnxInstallerApp::InitInstance() {
  // Deleted when InitInstance returns, whichever way it ends.
  std::unique_ptr<CShellManager> shellManager;
  // One guard around the whole run: an exception of any kind that leaves
  // a step (the system gave no memory for it) ends the run here, said,
  // and the run fails. From the run's first act that can change a record
  // (a gate's uninstall, a cancel at a gate or a page, a job that ends
  // well, fails or is refused, a silent stop, a stop from outside, an
  // exception), the product's records are looked at once more at its very
  // end (TakeTheLastLook), with the single-instance mutex still held. It
  // begins where RunGates has taken Setup.ini (m_bRecordsNamed): a run
  // stopped before has not named its records, and one that is not
  // elevated, or that another copy of Setup runs beside, could change none
  // of them.
  ForgetFailuresTold();
  try {
    // A command line taken otherwise than meant would install or uninstall
    // something else: it is refused before anything is written.
    if (const Refusal<> refused = CheckCommandLine(m_strCommandLine); refused.Refused()) {
      Fail(u"command line refused: " + refused.Why());
      return FALSE;
    }
    ParseCommandLine(m_strCommandLine, m_mapArgs);
    m_bSilent = IsSilent(m_mapArgs);
    // An elevated run reads its resource library and Setup.ini from the
    // folder it lies in, and starts the packages there: that folder is held
    // first, refused where the user's account could change it. Nothing of
    // it is read for the refusal, so the wizard tells it in the platform's
    // own box.
    if (IsRunAsAdmin()) {
      if (const Refusal<> refused = HoldProgramFolder(); refused.Refused()) {
        const CString why = u"Setup cannot run: " + refused.Why();
        if (m_bSilent) {
          Fail(why);
        } else {
          m_nRunResult = 1;
          m_strFailure = why;
          MessageBoxW(nullptr, why, u"Setup", MB_OK | MB_ICONEXCLAMATION);
        }
        return FALSE;
      }
    }

    // Start-up: none of these steps ends the run.
    AfxInitRichEdit2();
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    CWinApp::InitInstance();
    m_hPreviousResource = AfxGetResourceHandle();
    m_hResourceLibrary = LoadResourceLibrary();
    AfxSetResourceHandle(m_hResourceLibrary);
    if (m_bPagesFromLibrary && !m_bSilent && !ResourceLibraryHasPages(m_hResourceLibrary)) {
      // Without its pages the wizard has nothing to show.
      Fail(CString(m_bScripted ? u"SETUPWIZ_SCRIPT needs" : u"the wizard needs") +
           u" the pages of the resource library, and Wrenfold.dll beside the program holds none");
      return FALSE;
    }
    // The information page hosts the browser control.
    AfxEnableControlContainer();
    Gdiplus::GdiplusStartup(&m_gdiplusToken, &m_gdiplusStartupInput, nullptr);
    m_pMainBkDlg = std::make_unique<CVxPngMainBKDlg>();
    m_pMainBkDlg->Create(kMainBkTemplate, nullptr);
    m_pMainBkDlg->ShowWindow(SW_HIDE);
    m_pMainWnd = m_pMainBkDlg.get();
    shellManager.reset(new CShellManager);

    if (RunGates()) Dispatch();
    else if (m_bSilent) Fail(u"silent run stopped at start-up: " + m_strFailure);
  } catch (...) {
    FailBy(std::current_exception());
  }
  // The rest of the run's end is the guard's too: an exception in a step
  // of it fails the run, said, as one before, and the next step is taken.
  const auto guarded = [this](auto step) noexcept {
    try {
      step();
    } catch (...) {
      FailBy(std::current_exception());
    }
  };
  // One that ended the job's thread, or another thread of the run
  // (CarryToTheGuard), is said as the guard's own; one carried after this
  // (a handle's release below) by the program's end (main).
  guarded([this] {
    if (const std::exception_ptr job = TakeJobThreadException()) FailBy(job);
    if (const std::exception_ptr carried = TakeCarriedException()) FailBy(carried);
  });
  TakeTheLastLook();
  // A look the run could not take for a want of its own (no descriptor or
  // memory left) judged nothing, and took nothing for it: the run fails,
  // its line saying the first such want, unless its failure said it.
  guarded([this] {
    const CString want = RunsWant();
    if (want.IsEmpty() || (m_nRunResult != 0 && m_strFailure.Find(want) >= 0)) return;
    Fail(u"the run could not take every look it owed: " + want);
  });
  // After the last look: the run's folders of taken entries that are empty
  // go, with their records.
  EndTakingOutOfView();
  guarded(FreePackages);
  guarded(CloseMutex);
  // A stop from outside ended the run as a cancel does: said, and a silent
  // run's exit code is 1. One asked from within (its user at the console
  // gone) fails every run: the run could not go on. One that carried an
  // exception has said it above, or has it said by the program's end.
  guarded([this] {
    if (!win32ui::StopSignal() || StoppedByTheCarrier()) return;
    const CString said = u"stopped by " + CString(win32ui::StopSignalName()) + u": the run ended as a cancel ends it";
    if (m_bSilent || win32ui::StopSignal() == win32ui::kStopFromWithin) Fail(said);
    else Say(said);
  });
  // A run that told a failure in a box did not do what it was asked: the
  // wizard's and the maintenance flow's, whose failures are boxes, too.
  if (FailureTold()) m_nRunResult = 1;
  return FALSE;
}

void CVnxInstallerApp::TakeTheLastLook() noexcept {
  // Once an uninstall has started the uninstaller (its look came right
  // before), the records are the uninstaller's to remove; an uninstall that
  // stops before is looked after as any run. What relies on an entry that
  // fails is removed and said: in the box, or where nobody sees one (a
  // silent run, or a run stopped from outside, whose boxes end at once) in
  // the run's own line. A look an exception left half way is taken no
  // second time: it would stop where it stopped, and the next run takes
  // the rest.
  try {
    // This look is the run's last: no wait takes another, its own box
    // either. What the looks before it refused and nobody was told yet
    // (the looks right after the last programs) is said with it.
    // What the run's programs left running is followed no more: the look
    // is taken as things are now, never waiting for a process that may
    // run on for good (a service), and those still running are named.
    const std::vector<CString> running = EndFollowingTheRunsPrograms();
    const CString refused = JudgeRecordsAtTheEnd(m_bRecordsNamed && !UninstallerStarted() ? &LookAtTheRecords : nullptr);
    if (!refused.IsEmpty()) {
      if (m_bSilent) Fail(refused);
      else if (win32ui::StopSignal()) Say(refused);
      else ShowInstallFailure(refused, nullptr);
    }
    if (!running.empty()) {
      const CString said = LeftRunningSaid(running, UninstallerStarted());
      // install.log has it only where its folder is still held (not one a
      // look refused, nor one an uninstall removed); the run's last line
      // says it whatever that write did.
      (void)WriteLookNoteInHeldFolder(u"Left running: " + said);
      Say(said);
    }
  } catch (...) {
    FailBy(std::current_exception());
  }
}

int CVnxInstallerApp::EndAtGate(int type, const CString& text, bool refused) {
  m_strFailure = text;
  // A gate that ends the run for its check fails it; one that asks the
  // user leaves the run's end to the answer.
  if (refused) NoteFailureTold();
  return Box(type, text);
}

void CVnxInstallerApp::Fail(const CString& why) noexcept {
  m_nRunResult = 1;
  try {
    m_strFailure = why;
  } catch (...) {
    // Kept as it was: the line and the exit code say the failure.
  }
  Say(why);
}

void CVnxInstallerApp::FailBy(const std::exception_ptr& thrown) noexcept {
  m_nRunResult = 1;
  try {
    Fail(RunCouldNotGoOn(thrown));
  } catch (...) {
    // Not even its text could be made: the exit code says it.
  }
}

void CVnxInstallerApp::Say(const CString& text) noexcept {
  try {
    if (m_report) m_report(text);
  } catch (...) {
    // The handler's own exception, said once by the handler where it can
    // be; where it cannot, the run goes on to its end unsaid.
    try {
      if (m_report) m_report(RunCouldNotGoOn(std::current_exception()));
    } catch (...) {
    }
  }
}

int CVnxInstallerApp::ExitInstance() {
  if (g_hMsiDll) {
    FreeLibrary(g_hMsiDll);
    g_hMsiDll = nullptr;
  }
  Gdiplus::GdiplusShutdown(m_gdiplusToken);
  AfxSetResourceHandle(m_hPreviousResource);
  if (m_pMainBkDlg && m_pMainBkDlg->GetSafeHwnd()) m_pMainBkDlg->DestroyWindow();
  m_pMainWnd = nullptr;
  return CWinApp::ExitInstance();
}

BOOL CVnxInstallerApp::CheckOsVersion() {
  const std::string version = CString(ReadWindowsNtValue(u"CurrentVersion")).ToUtf8();
  char* end = nullptr;
  const double v = std::strtod(version.c_str(), &end);
  // Every Windows keeps its version there: a registry that does not give it
  // (a hive cut short or overwritten) is not a system that is too old.
  if (end == version.c_str()) {
    EndAtGate(kTipOkOnly, u"Error:The version of Windows cannot be read from the registry "
                          u"(HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion). The registry may be "
                          u"damaged.");
    return FALSE;
  }
  const CString tooLow = Text(2045,
                              u"The operating system version is too low, the software may not be installed normally."
                              u"Please read the system requirements in the software installation program.");
  if (v < 6.1) {
    EndAtGate(kTipOkOnly, tooLow);
    return FALSE;
  }
  if (v == 6.1) {
    if (g_bIs64BitOS) {
      if (ReadWindowsNtValue(u"CurrentBuildNumber") == CString(u"7600")) {
        EndAtGate(kTipOkOnly, tooLow);
        return FALSE;
      }
    } else if (ReadWindowsNtValue(u"CSDVersion") != CString(u"Service Pack 1")) {
      EndAtGate(kTipOkOnly, tooLow);
      return FALSE;
    }
  } else if (v == 6.3) {
    const CString product = ReadWindowsNtValue(u"ProductName");
    if (product.Find(u"Windows Server 2012") >= 0) {
      if (product.Find(u"Windows Server 2012 R2") < 0) {
        EndAtGate(kTipOkOnly, tooLow);
        return FALSE;
      }
    } else if (product.Find(u"Windows Server") >= 0) {
      const std::string year = product.Left(19).Right(4).ToUtf8();
      if (std::atoi(year.c_str()) < 2012) {
        EndAtGate(kTipOkCancelWarning, tooLow);
        return FALSE;
      }
    }
  }
  return TRUE;
}

BOOL CVnxInstallerApp::CloseRunningProduct() {
  // Any value but kTipForceClosed: the prompt is shown on the first pass and
  // again after forcing has given up.
  constexpr int kNotChosenYet = 9;
  int choice = kNotChosenYet;
  int forced = 0;
  for (;;) {
    if (!FindProductProcess(u"vnx.exe")) return TRUE;
    const DWORD pid = FindProductProcess(u"vnx.exe");
    if (choice != kTipForceClosed) {
      choice = m_promptRunningProduct();
      forced = 0;
    }
    if (choice == kTipForceClosed) {
      // A copy that cannot be closed brings the prompt back, so the user can
      // give up instead of the program trying for ever.
      if (TerminateProcessById(pid)) {
        StopHelperProcesses(FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (++forced >= m_nMaxForceAttempts) choice = kNotChosenYet;
      } else {
        choice = kNotChosenYet;
      }
    } else if (choice != kTipOkOrRetry) {
      m_strFailure = Text(2010, u"Vornex is running,please close the application and then try again.");
      return FALSE;
    }
  }
}

BOOL CVnxInstallerApp::RunGates() {
  if (!IsRunAsAdmin()) {
    EndAtGate(kTipOkOnly, Text(2009,
                u"You do not have sufficient security privileges to install software on this computer.Please contact "
                u"your system administrator or log off and log-in again as an administrator."));
    return FALSE;
  }
  DetectNativeArch();
  if (!CheckOsVersion()) return FALSE;
  if (!HasDotNetFramework()) {
    EndAtGate(kTipOkOnly, Text(2037,
                u"Microsoft .NET Framework 4.0 Client Package or greater needs to be installed for this installation "
                u"to continue."));
    return FALSE;
  }
  ProbeOfficeBitness();
  const CString mutexName = Text(2022, u"Vornex2025");
  g_hMutex = CreateMutexW(nullptr, TRUE, mutexName);
  const DWORD made = GetLastError();
  // A mutex that cannot be made (one of that name that refuses this
  // process, made first by another, or a full drive) tells nothing of a
  // second copy: the gate holds, as it does for a copy that runs, and
  // says the host's reason.
  if (!g_hMutex) {
    EndAtGate(kTipOkOnly,
              u"Another instance of this setup cannot be ruled out: " + MutexNotMade(mutexName, made) + u".");
    return FALSE;
  }
  if (made == ERROR_ALREADY_EXISTS) {
    CloseMutex();
    EndAtGate(kTipOkCancelWarning, Text(2021,
                u"Another instance of this setup is already running. Please wait for the other instance to finish and "
                u"then try again."));
    return FALSE;
  }
  Refusal<> setupIni = TakeSetupIni();
  if (!setupIni.Refused()) setupIni = TakeSetupIniFolder();
  if (setupIni.Refused()) {
    NoteFailureTold();
    Box(kTipOkOnly, u"Error:The lack of configuration file :Setup.ini");
    m_strFailure = setupIni.Why();
    CloseMutex();
    return FALSE;
  }
  // From here on the run names its records, and the run's end looks at
  // them (InitInstance), holding the mutex until then.
  m_bRecordsNamed = true;
  // And every wait of the run (a box, a page, the next program) judges
  // them first, as does the end of each program it starts.
  JudgeRecordsBeforeEachWait(&LookAtTheRecords);
  if (!CloseRunningProduct()) return FALSE;

  ProbeOtherEdition();
  if (g_bInstalled) {
    CString text;
    text.Format(u"%s", Text(2046,
                            u"Vornex 2025 has been installed. You need to uninstall it before installing this version. "
                            u"Do you want to uninstall?"));
    if (EndAtGate(kTipOkCancel, text, false) == IDOK) UninstallOrSayWhy();
    FreePackages();
    return FALSE;
  }

  g_nSetupMode = kSetupUninstall;
  ProbeSameEdition();
  if (!g_bIs64BitOS && g_nWow64 == 1) {
    EndAtGate(kTipOkOnly, Text(2024, u"The 64-bit version of Vornex 2025 cannot be installed on this system."));
    FreePackages();
    return FALSE;
  }
  if (g_bInstalled) {
    CString text;
    if (g_nWow64 == 0 && g_bIs64BitOS && g_bInstalled64) {
      text.Format(u"%s%s",
                  Text(2011, u"A 64-bit version of Vornex 2025 has been installed , Please uninstall it before "
                             u"installing the 32-bit version."),
                  Text(2014, kUninstallQuestion));
    } else if (g_nWow64 != 0 && !g_bInstalled64) {
      text.Format(u"%s%s",
                  Text(2023, u"A 32-bit version of Vornex 2025 has been installed , Please uninstall it before "
                             u"installing the 64-bit version."),
                  Text(2014, kUninstallQuestion));
    }
    if (!text.IsEmpty()) {
      if (EndAtGate(kTipOkCancel, text, false) == IDOK) UninstallOrSayWhy();
      FreePackages();
      return FALSE;
    }
  }
  // Another language edition shares the setup key and the shortcuts: none
  // is installed beside it, while the medium's own installed edition is
  // still maintained. A silent installation refuses it itself, and a silent
  // uninstall is not an installation.
  if (!m_bSilent && !OwnEditionInstalled()) {
    if (const Refusal<> other = CheckNoOtherLanguageEdition(); other.Refused()) {
      EndAtGate(kTipOkOnly, other.Why());
      FreePackages();
      return FALSE;
    }
  }
  return TRUE;
}

void CVnxInstallerApp::SplitString(CString str, wchar_t chSep, CStringArray& out) {
  out.RemoveAll();
  const char16_t sep = static_cast<char16_t>(chSep);
  const int n = str.GetLength();
  int last = -1;
  for (int i = 0; i < n; ++i) {
    if (str[i] == u'"') {
      const int close = str.Find(u'"', i + 1);
      if (close >= 0) {
        i = close;
        continue;
      }
    }
    if (str[i] == sep) {
      if (i > 0 && i > last + 1) out.Add(str.Mid(last + 1, i - last - 1));
      last = i;
    }
  }
  if (last != n - 1 && n - last - 1 > 0) out.Add(str.Mid(last + 1));
}

void CVnxInstallerApp::ParseCommandLine(CString strCmdLine, std::map<CString, CString>& args, CStringArray* pIgnored) {
  CStringArray pieces;
  SplitString(ArgumentsText(strCmdLine), L' ', pieces);
  args.clear();
  for (INT_PTR i = 0; i < pieces.GetSize(); ++i) {
    CString piece = pieces[i], key, value;
    piece.Trim();
    SplitPiece(piece, key, value);
    if (!key.IsEmpty() && !value.IsEmpty()) {
      args[key] = value;
    } else if (pIgnored) {
      pIgnored->Add(piece);
    }
  }
}

Refusal<> CVnxInstallerApp::CheckCommandLine(const CString& strCmdLine) {
  static const char16_t* const kKeys[] = {u"quiet", u"Uninstall", u"TARGETDIR", u"NUM"};
  // The arguments as ParseCommandLine takes them.
  const CString text = ArgumentsText(strCmdLine);
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] != u'"') continue;
    const int close = text.Find(u'"', i + 1);
    if (close >= 0) {
      i = close;
      continue;
    }
    int start = i, end = i;
    while (start > 0 && text[start - 1] != u' ') --start;
    while (end < text.GetLength() && text[end] != u' ') ++end;
    return Refuse(text.Mid(start, end - start) + u": a double quote without its pair");
  }
  CStringArray pieces;
  SplitString(text, L' ', pieces);
  for (INT_PTR i = 0; i < pieces.GetSize(); ++i) {
    CString piece = pieces[i], key, value;
    piece.Trim();
    SplitPiece(piece, key, value);
    if (key.IsEmpty()) return Refuse(piece + u": no key=value pair (a folder with blanks needs double quotes)");
    if (value.IsEmpty()) return Refuse(piece + u": no value");
    // The last "=" ends the key, so a value holding "=" (a folder named
    // a=b) makes a key that holds the rest: the key meant is the text
    // before the first "=".
    const int firstEq = key.Find(u'=');
    CString meant = firstEq < 0 ? key : key.Left(firstEq);
    meant.Trim();
    bool known = false;
    for (const char16_t* k : kKeys) {
      if (meant == k) known = true;
      else if (meant.CompareNoCase(k) == 0) return Refuse(piece + u": the key is " + k + u" (keys are case-sensitive)");
    }
    if (!known) return Refuse(piece + u": not a key of this installer (quiet, Uninstall, TARGETDIR, NUM)");
    if (firstEq >= 0)
      return Refuse(piece + u": the value of " + meant +
                    u" holds \"=\", which this installer's command line cannot carry (its last \"=\" ends the key, "
                    u"quoted or not)");
    // Only "1" uninstalls: any other value would install where an
    // uninstall was asked for.
    if (meant == u"Uninstall" && value != u"0" && value != u"1")
      return Refuse(piece + u": the value of Uninstall is 1 (uninstall) or 0 (install)");
  }
  return {};
}

bool CVnxInstallerApp::IsSilent(std::map<CString, CString>& args) {
  return !args.empty() && args[CString(u"quiet")] != CString(u"0");
}

void CVnxInstallerApp::SilentInstall() {
  if (const Refusal<> refused = RunSilentInstall(m_mapArgs); refused.Refused()) Fail(refused.Why());
}

void CVnxInstallerApp::Dispatch() {
  const bool silent = m_bSilent;
  if (silent && m_mapArgs.count(CString(u"Uninstall")) && m_mapArgs[CString(u"Uninstall")] == CString(u"1")) {
    CString keysLeft;
    const Refusal<> refused = RunSilentUninstall(m_mapArgs, &keysLeft);
    if (!keysLeft.IsEmpty()) Say(keysLeft);
    if (refused.Refused()) Fail(refused.Why());
  } else if (silent) {
    SilentInstall();
  } else if (g_bInstalled) {
    RunMaintenance();
  } else {
    RunWizard();
    // A run stopped from outside ends as a cancel does: without the
    // information page and its request.
    if (g_bShowInfoPage && !win32ui::StopSignal()) RunInfoStep();
  }
}

int CVnxInstallerApp::ShowPage(int (InstallerPages::*page)(CWnd*)) { return (m_pPages.get()->*page)(m_pMainBkDlg.get()); }

void CVnxInstallerApp::RunWizard() {
  m_pPages->SetMaintenanceFlow(false);
  if (ShowPage(&InstallerPages::Welcome) != kEndInstallWelcome || ShowPage(&InstallerPages::Progress) != kEndOk) {
    g_bShowInfoPage = 0;
    return;
  }
  ShowPage(&InstallerPages::Finish);
}

void CVnxInstallerApp::RunMaintenance() {
  m_pPages->SetMaintenanceFlow(true);
  // Nothing of the product is run, repaired or removed where the user's
  // account could have changed it: the folder is held, every level there,
  // before anything is read from it, and named as it is spelled.
  const CString asked = g_strInstallDir;
  if (const Refusal<> refused = HoldMaintainedFolder(); refused.Refused()) {
    ShowFailureBox(kTipOkOnly, FolderRefusal(asked, refused, true), nullptr);
    g_bShowInfoPage = 0;
    return;
  }
  // The product's own Setup.exe (no Msi folder, an install.log beside it),
  // looked for through the folder the run holds where it holds it.
  const auto beside = [folder = GetProgramFolder(), held = HeldProgramFolder()](const char16_t* name) {
    return held >= 0 ? win32::ProfileFileIn(held, name) : PathFileExistsW(folder + u"\\" + name) != FALSE;
  };
  if (!beside(u"Msi") && beside(u"install.log")) {
    g_nSetupMode = kSetupUninstall;
    if (Box(kTipOkCancel, Text(2014, kUninstallQuestion)) != IDOK) {
      g_bShowInfoPage = 0;
      return;
    }
    UninstallOrSayWhy();
    return;
  }
  for (;;) {
    int choice = kChoiceModify;
    const int end = m_pPages->MaintenanceChoice(m_pMainBkDlg.get(), choice);
    g_nSetupMode = choice + kSetupModify;  // modify, repair or uninstall
    // A flow left before its job (here, or on the feature page below)
    // leaves the setup key as it found it: the choice page writes it as it
    // is left for the next page, and a Back comes here again.
    if (end != kEndOk) {
      RestoreSetupRegistry();
      g_bShowInfoPage = 0;
      return;
    }
    if (g_nSetupMode == kSetupUninstall) {
      UninstallOrSayWhy();
      return;
    }
    if (g_nSetupMode == kSetupModify) {
      // So does an exception that ends the flow there (a page that cannot
      // be drawn), which the run's guard then takes.
      int feature;
      try {
        feature = ShowPage(&InstallerPages::Feature);
      } catch (...) {
        RestoreSetupRegistry();
        throw;
      }
      if (feature == kEndBack) continue;
      if (feature != kEndInstallFeature) {
        RestoreSetupRegistry();
        g_bShowInfoPage = 0;
        return;
      }
    }
    break;
  }
  if (ShowPage(&InstallerPages::Progress) != kEndOk) {
    g_bShowInfoPage = 0;
    return;
  }
  ShowPage(&InstallerPages::Finish);
}
