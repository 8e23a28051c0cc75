#include "pages/copyfilesdlg.h"

#include "controlids/controlids.h"
#include "pages/common.h"
#include "job/uninstall.h"
#include "runners/runners.h"
#include "skin/pngbkdlg.h"
#include "skin/tipdialog.h"
#include "win32core/carried.h"
#include "win32ui/stop.h"

namespace {
// The pause on the full bar as the job ends, and the steps it is looked
// at a stop in.
constexpr DWORD kFinishPauseMs = 1000, kFinishPauseStepMs = 20;

struct Slide {
  UINT png;
  UINT titleId;
  const char16_t* title;
  UINT sentenceId;
  const char16_t* sentence;
};
constexpr Slide kSlides[6] = {
    {261, 2250, u"Excellent Performance", 2251, u"Excellent Performance, smooth and seamless drawing experience."},
    {262, 2252, u"Full Compatibility", 2253,
     u"Native DWG support, fully compatible in command, menu, API and operating habits."},
    {263, 2254, u"Robust API", 2255, u"Rich vertical applications and add-ons based on .NET, VBA, VKR and LISP."},
    {264, 2256, u"Innovative Features", 2257,
     u"Plenty of innovative features, boost productivity with practical toolsets."},
    {265, 2258, u"Collaborative Design", 2259, u"More smooth communication, more efficient team design work."},
    {266, 2260, u"Flexible licensing", 2261, u"Lifetime or subscription, up to your decision."},
};
}  // namespace

UINT CVnxCopyFilesDlg::SlidePng(int slide) { return kSlides[slide - 1].png; }
CString CVnxCopyFilesDlg::SlideTitle(int slide) { return ResText(kSlides[slide - 1].titleId, kSlides[slide - 1].title); }
CString CVnxCopyFilesDlg::SlideSentence(int slide) {
  return ResText(kSlides[slide - 1].sentenceId, kSlides[slide - 1].sentence);
}

CString CVnxCopyFilesDlg::PhaseText(int phase) {
  switch (phase) {
    case kPhasePrerequisites:
    case kPhaseProductPackages:
      return ResText(2039, u"Insalling Vornex and Help...");
    case kPhaseCollaboration:
      return ResText(2040, u"Installing Vornex Colllbaration System...");
    case kPhaseRegistration:
      return ResText(2041, u"Registering environment variables and writing registry information...");
    default:
      return ResText(2058, u"Overall progress...");
  }
}

CVnxCopyFilesDlg::CVnxCopyFilesDlg(CWnd* pParent) : CArcBitmapDialog(IDD, pParent) {
  // The page ends with its job, also at a stop of the run: the job waits
  // for the program it started and then stops as a failed job does.
  m_bEndedByStop = false;
  // It waits on that job, not on its user, and takes no look as it comes
  // up (CUserWaitDialog): its job's programs take theirs, and a look then
  // would judge the setup key the pages wrote for a folder the job has not
  // made yet.
  m_bWaitsOnItsUser = false;
  MapPaint([this] {
    CPaintDC dc(this);  // validates; the skin and the controls draw themselves
  });
  MapTimer([this](UINT_PTR id) { OnTimer(id); });
  MapMessage(WM_INSTALL_START, [](WPARAM, LPARAM) -> LRESULT { return 0; });
  MapMessage(WM_INSTALL_STEP_BEGIN, [](WPARAM, LPARAM) -> LRESULT { return 0; });
  MapMessage(WM_INSTALL_STEP_END, [this](WPARAM, LPARAM) -> LRESULT {
    OnStepDone();
    return 0;
  });
  MapMessage(WM_PROGRESS_STEP, [this](WPARAM, LPARAM) -> LRESULT {
    OnStepDone();
    return 0;
  });
  MapMessage(WM_PROGRESS_CYCLE, [this](WPARAM, LPARAM) -> LRESULT {
    OnProgressCycle();
    return 0;
  });
  MapMessage(WM_INSTALL_FINISH, [this](WPARAM, LPARAM) -> LRESULT {
    OnInstallFinish();
    return 0;
  });
  MapMessage(WM_INSTALL_FAIL, [this](WPARAM, LPARAM) -> LRESULT {
    OnInstallFail();
    return 0;
  });
  MapMessage(WM_UPDATE_PHASE_TEXT, [this](WPARAM, LPARAM) -> LRESULT {
    OnUpdatePhaseText();
    return 0;
  });
  MapMessage(WM_PAGE_LOCK, [this](WPARAM, LPARAM) -> LRESULT {
    OnLockPage(true);
    return 0;
  });
  MapMessage(WM_PAGE_UNLOCK, [this](WPARAM, LPARAM) -> LRESULT {
    OnLockPage(false);
    return 0;
  });
  MapCtlColor([this](CDC* dc, CWnd* w, UINT kind) { return OnCtlColor(dc, w, kind); });
}

CVnxCopyFilesDlg::~CVnxCopyFilesDlg() {
  g_hCopyFilesPageWnd = nullptr;
  if (m_hIcon) DestroyIcon(m_hIcon);
}

void CVnxCopyFilesDlg::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, IDCANCEL, m_btnCancel);
  DDX_Control(pDX, IDC_TITLE, m_lblTitle);
  DDX_Control(pDX, IDC_SUBTITLE, m_lblSubtitle);
  DDX_Control(pDX, IDC_PROGRESS, m_progress);
  DDX_Control(pDX, IDC_STATUS, m_stStatus);
  DDX_Control(pDX, IDC_DETAIL, m_stDetail);
  DDX_Control(pDX, IDC_SLIDE_TITLE, m_stTitle);
  DDX_Control(pDX, IDC_SLIDE_SENTENCE, m_stSentence);
}

INT_PTR CVnxCopyFilesDlg::DoModal() {
  try {
    return CArcBitmapDialog::DoModal();
  } catch (...) {
    if (!m_pThread) throw;
    win32::CarryException(std::current_exception());
  }
  while (!m_bJobEnded && m_hWnd) {
    try {
      MSG m;
      if (!::GetMessageW(&m, nullptr, 0, 0)) {
        ::PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      ::DispatchMessageW(&m);
    } catch (...) {
      win32::CarryException(std::current_exception());
    }
  }
  return IDCANCEL;
}

BOOL CVnxCopyFilesDlg::OnInitDialog() {
  CArcBitmapDialog::OnInitDialog();
  m_stTitle.SetFont(35, RGB(7, 25, 54));
  m_stSentence.SetFont(21, RGB(60, 68, 94));
  m_stTitle.SetCentered(true);
  m_stSentence.SetCentered(true);
  m_stTitle.SetBaseFont(2);
  m_hIcon = LoadAppIcon();
  SetIcon(m_hIcon, FALSE);
  // The first slide opens with its own sentence.
  m_stTitle.SetText(SlideTitle(1));
  m_stSentence.SetText(ResText(2251, u"Powerful tools help you automate and intelligentize your work."));
  SetTimer(kSlideTimer, kSlideMs, nullptr);
  m_lblTitle.SetTextColor(g_crTextColor);
  m_lblSubtitle.SetTextColor(g_crTextColor);
  m_btnCancel.SetPngIds(275, 276, 277, 0);
  if (m_hBkWnd) ::SendMessageW(m_hBkWnd, WM_SET_BKPNG, SlidePng(1), 0);
  g_hCopyFilesPageWnd = m_hWnd;
  StartInstallThread();
  return TRUE;
}

void CVnxCopyFilesDlg::StartInstallThread() {
  InitProgressRange();
  // Starts the thread and hands it the job (1224); when the thread cannot
  // start or take the job, the page is told that the job failed, so it
  // never waits for nothing, and keeps no thread: the job never ran.
  m_pThread = ::StartInstallThread(m_hWnd);
}

void CVnxCopyFilesDlg::InitProgressRange() {
  m_progress.ShowWindow(SW_SHOW);
  int count = 10;
  if (!HasWindowsInstallerClass()) count += 1;
  if (g_bIs64BitOS) count += 2;
  if (g_nWow64 == 0) count += 2;
  for (int i = 0; i < g_nPackageCount && g_pPackages; ++i)
    if (g_pPackages[i].check == 1) count += static_cast<int>(PackageItems(g_pPackages[i].package).size());
  m_nCount = count;
  m_progress.SetRange(0, m_nCount);
  m_nPos = 1;
  m_progress.SetPos(m_nPos);
  m_progress.SetBkColor(RGB(200, 200, 200));
}

void CVnxCopyFilesDlg::OnTimer(UINT_PTR id) {
  if (id == kSlideTimer) {
    m_nSlide = m_nSlide % 6 + 1;
    if (m_hBkWnd) ::SendMessageW(m_hBkWnd, WM_SET_BKPNG, SlidePng(m_nSlide), 0);
    m_stTitle.SetText(SlideTitle(m_nSlide));
    m_stSentence.SetText(SlideSentence(m_nSlide));
    m_stTitle.Invalidate();
    m_stSentence.Invalidate();
  }
  Invalidate(TRUE);
}

void CVnxCopyFilesDlg::OnStepDone() {
  m_nPos = m_nCount > 0 ? (m_nPos + 1) % m_nCount : 0;
  m_progress.SetPos(m_nPos);
}

void CVnxCopyFilesDlg::OnProgressCycle() {
  m_nCount = 3;
  m_nPos = (m_nPos + 1) % 3;
  m_progress.SetPos(m_nPos);
}

void CVnxCopyFilesDlg::TakeTheJobsEnd() {
  m_bJobEnded = true;
  if (m_pThread) m_pThread->PostThreadMessage(WM_QUIT, 0, 0);
}

void CVnxCopyFilesDlg::OnInstallFinish() {
  TakeTheJobsEnd();
  m_nPos = m_nCount;
  m_progress.SetPos(m_nPos);
  // The full bar shows for a second; a stop asked of the run ends that
  // pause at once, so that the run ends within a second of the stop.
  for (DWORD paused = 0; paused < kFinishPauseMs && !win32ui::StopSignal(); paused += kFinishPauseStepMs)
    Sleep(kFinishPauseStepMs);
  KillTimer(kSlideTimer);
  EndDialog(IDOK);
}

void CVnxCopyFilesDlg::OnInstallFail() {
  TakeTheJobsEnd();
  m_nPos = m_nCount;
  m_progress.SetPos(m_nPos);
  KillTimer(kSlideTimer);
  // Without its thread the job never ran: it made nothing to roll back,
  // and what the installation folder holds is not its own; the setup key
  // the pages wrote is put back as it was.
  if (!m_pThread) {
    RestoreSetupRegistry();
    EndDialog(IDCANCEL);
    return;
  }
  // The job's box has named its failure; a roll-back that cannot be
  // started leaves the half-installed product, which the user is told, and
  // a roll-back that ran is told with what it could not roll back (a
  // library it could not put back). The job posts its failure before its
  // thread has left the job: the roll-back waits for that.
  CString notRolledBack;
  if (const Refusal<> rolledBack = LaunchUninstaller(&notRolledBack); rolledBack.Refused())
    PageBox(this, kTipOkOnly, u"The installation could not be rolled back: " + rolledBack.Why());
  else if (!notRolledBack.IsEmpty())
    PageBox(this, kTipOkOnly, u"The installation was rolled back, but " + notRolledBack);
  EndDialog(IDCANCEL);
}

void CVnxCopyFilesDlg::OnUpdatePhaseText() {
  const CString text = PhaseText(g_nInstallPhase.load());
  if (text != m_stStatus.GetWindowTextString()) {
    m_stStatus.SetFont(17, RGB(78, 89, 105));
    m_stStatus.SetText(text);
    m_stStatus.SetWindowText(text);
    m_stStatus.Invalidate();
  }
}

void CVnxCopyFilesDlg::OnLockPage(bool lock) {
  m_bLocked = lock;
  m_progress.SetLocked(lock ? 1 : 0);
}

HBRUSH CVnxCopyFilesDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  if (nCtlColor == CTLCOLOR_STATIC) {
    pDC->SetTextColor(g_crTextColor);
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
  }
  return CArcBitmapDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
