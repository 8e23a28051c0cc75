// The progress page: runs the install job on its thread, shows the
// slideshow, the progress bar and the phase of the job.
#pragma once

#include "job/installjob.h"
#include "pages/common.h"
#include "skin/statics.h"

#define WM_PROGRESS_CYCLE (WM_USER + 101 + 100)  // 1225
#define WM_PROGRESS_STEP (WM_USER + 102 + 100)   // 1226

class CVnxCopyFilesDlg : public CArcBitmapDialog {
 public:
  enum { IDD = 111, kSlideTimer = 1, kSlideMs = 5000 };
  explicit CVnxCopyFilesDlg(CWnd* pParent = nullptr);
  ~CVnxCopyFilesDlg() override;

  // Once its job is on its thread the page ends only with it: an
  // exception that leaves the page (a picture that cannot be drawn) is
  // carried to the run's guard (win32::CarryException), whose stop ends the
  // job as a failed one, and the page's messages are worked until the job's
  // end is taken, each further exception carried the same way; the page
  // then ends cancelled. Before, the exception leaves it: the job never ran.
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override {}      // Enter does not close the page
  void OnCancel() override {}  // nor do Esc and the Cancel button

  void StartInstallThread();
  void InitProgressRange();
  void OnTimer(UINT_PTR id);
  void OnStepDone();
  void OnProgressCycle();
  void OnInstallFinish();
  void OnInstallFail();
  // The job's end, taken once it came (OnInstallFinish, OnInstallFail):
  // its thread is told to quit.
  void TakeTheJobsEnd();
  void OnUpdatePhaseText();
  void OnLockPage(bool lock);
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

  // The slide's picture, title and sentence (1..6).
  static UINT SlidePng(int slide);
  static CString SlideTitle(int slide);
  static CString SlideSentence(int slide);
  // The status line for an install phase.
  static CString PhaseText(int phase);

  HICON m_hIcon = nullptr;
  CPngButton m_btnCancel;
  int m_nCount = 0;
  int m_nPos = 0;
  CInstallThread* m_pThread = nullptr;  // null when the job could not be handed to its thread
  bool m_bJobEnded = false;             // TakeTheJobsEnd
  int m_nSlide = 1;
  CLabelEx m_lblTitle, m_lblSubtitle;
  CGradientProgressCtrl m_progress;  // IDC_PROGRESS
  CVnxStatic m_stStatus;             // IDC_STATUS
  CVnxStatic m_stDetail;
  CVnxStatic m_stTitle;              // IDC_SLIDE_TITLE
  CVnxStatic m_stSentence;           // IDC_SLIDE_SENTENCE
};
