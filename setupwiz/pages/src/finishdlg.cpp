#include "pages/finishdlg.h"

#include "controlids/controlids.h"
#include "job/installjob.h"
#include "job/installpath.h"
#include "job/uninstall.h"
#include "runners/runners.h"
#include "skin/pngbkdlg.h"
#include "skin/tipdialog.h"
#include "win32core/file.h"
#include "win32core/ini.h"

CVnxFinishDlg::CVnxFinishDlg(CWnd* pParent) : CXResizingDialog(IDD, pParent) {
  MapCommand(IDC_NEXT, [this] { OnFinish(); });
  MapCommand(IDC_WORKSPACE_2D, [this] { OnWorkspace2D(); });
  MapCommand(IDC_WORKSPACE_CLASSIC, [this] { OnWorkspaceClassic(); });
  MapDestroy([this] { OnDestroy(); });
  MapCtlColor([this](CDC* dc, CWnd* w, UINT kind) { return OnCtlColor(dc, w, kind); });
  MapPaint([this] { CPaintDC dc(this); });
}

CVnxFinishDlg::~CVnxFinishDlg() {
  if (m_hIcon) DestroyIcon(m_hIcon);
}

void CVnxFinishDlg::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, IDC_WORKSPACE_2D, m_btn2D);
  DDX_Control(pDX, IDC_WORKSPACE_CLASSIC, m_btnClassic);
  DDX_Control(pDX, IDC_NEXT, m_btnNext);
  DDX_Control(pDX, IDC_WORKSPACE_PROMPT, m_stPrompt);
  DDX_Control(pDX, IDC_CAPTION_2D, m_st2D);
  DDX_Control(pDX, IDC_CAPTION_CLASSIC, m_stClassic);
  DDX_Control(pDX, IDC_COMPLETE, m_stComplete);
  DDX_Control(pDX, IDC_TITLE, m_label);
}

BOOL CVnxFinishDlg::OnInitDialog() {
  CXResizingDialog::OnInitDialog();
  BringToForeground(this);
  m_hIcon = LoadAppIcon();
  SetIcon(m_hIcon, FALSE);
  m_label.SetTextColor(g_crTextColor);
  for (CVnxStatic* s : {&m_stPrompt, &m_st2D, &m_stClassic}) s->SetCentered(true);
  m_stPrompt.SetFont(27, RGB(7, 25, 54));
  m_st2D.SetTextColor(RGB(255, 255, 255));
  m_stClassic.SetTextColor(RGB(255, 255, 255));
  m_stPrompt.SetText(ResText(2264, u"Please select your favourite workspace"));
  m_st2D.SetText(ResText(2262, u"2D Drafting"));
  m_stClassic.SetText(ResText(2263, u"Vornex Classic"));
  m_stPrompt.ShowWindow(SW_HIDE);
  m_st2D.ShowWindow(SW_HIDE);
  m_stClassic.ShowWindow(SW_HIDE);
  m_btnNext.SetTextColor(RGB(255, 255, 255));
  m_btnNext.SetFontHeight(21);
  if (g_nSetupMode == kSetupFresh) {
    m_btnNext.SetPngIds(305, 306, 307, 0);
    m_btnNext.SetText(ResText(2206, u"Next"));
    m_stPrompt.ShowWindow(SW_SHOW);
    if (m_hBkWnd) ::SendMessageW(m_hBkWnd, WM_SET_BKPNG, kPngWorkspace, 0);
    m_btn2D.SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    const auto caption = [this](CFinishPngButton& button, CVnxStatic& label) {
      CRect r;
      label.GetWindowRect(&r);
      ScreenToClient(&r);
      button.SetLabelStyle(label);
      button.SetLabelRect(r);
    };
    caption(m_btn2D, m_st2D);
    caption(m_btnClassic, m_stClassic);
    ShowWorkspacePictures();
  } else {
    m_btnNext.SetPngIds(299, 300, 301, 0);
    m_btnNext.SetText(ResText(2204, u"Finish"));
    m_stComplete.SetText(m_stComplete.GetWindowTextString());
    if (m_hBkWnd) ::SendMessageW(m_hBkWnd, WM_SET_BKPNG, kPngCompletion, 0);
    m_stComplete.SetCentered(true);
    m_stComplete.SetFont(35, RGB(77, 77, 77));
    m_btn2D.ShowWindow(SW_HIDE);
    m_btnClassic.ShowWindow(SW_HIDE);
    m_bCompletion = TRUE;
  }
  // The background goes to the top of the other windows; the page it owns
  // stays above it.
  if (m_hBkWnd) ::SetWindowPos(m_hBkWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  BringToForeground(this);
  return TRUE;
}

void CVnxFinishDlg::ShowWorkspacePictures() {
  const bool classic = g_nClassic != 0;
  m_btn2D.SetPngIds(classic ? 311 : 310, 0, 0, 0);
  m_btnClassic.SetPngIds(classic ? 312 : 313, 0, 0, 0);
}

void CVnxFinishDlg::OnWorkspace2D() {
  g_nClassic = 0;
  ShowWorkspacePictures();
  Invalidate();
  m_btnNext.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CVnxFinishDlg::OnWorkspaceClassic() {
  g_nClassic = 1;
  ShowWorkspacePictures();
  Invalidate();
  m_btnNext.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

namespace {
// The registration helper is the run's last program, and what it did is
// not the job's to know: the records and shortcuts the job wrote name the
// folder and its files only while the look after it passes. Refused, they
// are removed, and the box says which and what to do. The helper is not
// run again, by this page's destruction either.
// A helper that failed is named in the same box, as a repair names it.
bool RecordsStillLead(bool helped) {
  const Refusal<> looked = CheckRecordsAfterTheLastProgram();
  if (!looked.Refused()) return true;
  g_nSetupMode = kSetupRepair;
  if (helped) ShowInstallFailure(looked.Why(), nullptr);
  else ShowInstallFailure(RegistrationHelperName(), nullptr, looked.Why());
  return false;
}
}  // namespace

BOOL CVnxFinishDlg::RunHelper() {
  return RunRegistrationHelper(RegistrationHelperPath(), nullptr, &CheckJobFolderForAPackage);
}

// Every later maintenance run reads the workspace choice from the installed
// Setup.ini: one that cannot be stored there is said, with the box of a
// failed write-back of that file in the install job, and so is one that
// is not the job's own file (a link, another account's, or one another
// account may write), naming why.
void CVnxFinishDlg::WriteClassic() {
  const CString ini = g_strInstallDir + u"\\Setup.ini";
  // Looked at and written in the installation folder the job held, never
  // by its name. A copy that is not there is not made.
  if (!JobFolderHeld()) return;
  HeldFile file;
  const Refusal<> looked = OpenJobFolderFile(u"Setup.ini", file);
  if (!looked.Refused() && file.fd < 0) return;
  if (WriteJobFolderProfileString(u"Setup.ini", u"SETUP", u"CLASSIC", g_nClassic != 0 ? u"1" : u"0")) return;
  CString what;
  if (const std::u16string& why = win32::ProfileWriteProblem(); !why.empty()) what = ini + CString(why);
  else if (looked.Refused()) what = looked.Why();  // a link, or no file, at the name
  else what.Format(u"%s could not be written (error %u)", ini, GetLastError());
  ShowInstallFailure(what, nullptr);
}

void CVnxFinishDlg::OnFinish() {
  CRect placement;
  GetClientRect(&placement);
  ClientToScreen(&placement);
  EndDialog(kPageInstallFeature);
  if (m_hBkWnd) ::ShowWindow(m_hBkWnd, SW_HIDE);
  if (g_nSetupMode == kSetupUninstall) {
    CString keysLeft;
    if (const Refusal<> done = UninstallProduct(UnregistrationFailure::kBoxAndGoOn, &keysLeft); done.Refused()) {
      NoteFailureTold();
      PageBox(this, kTipOkOnly,
              ResText(2013, u"Failed to uninstall!") + u" " + done.Why() +
                  (keysLeft.IsEmpty() ? CString() : u"; " + keysLeft));
    } else if (!keysLeft.IsEmpty()) {
      PageBox(this, kTipOkOnly, keysLeft);
    }
  }
  if (g_nSetupMode != kSetupFresh) return;
  // Looked at after the helper whatever its exit code; one that failed is
  // tried once more at this page's destruction, as before.
  const BOOL helped = RunHelper();
  if (!RecordsStillLead(helped) || !helped) return;
  WriteClassic();
  if (m_bCompletion) return;
  if (g_strLanguageLower.CompareNoCase(u"zh-cn") == 0 || g_strLanguageLower.CompareNoCase(u"zh_cn") == 0) {
    CPrivacySetDlg privacy(m_pBkWnd);
    privacy.SetPlacement(placement);
    privacy.SetExperienceKeys(g_strLanguageLower, g_strMigrateVersion, g_strProductWord, g_strCompanyName);
    privacy.DoModal();
  }
  // The completion page must not run the helper again, nor must this
  // page's destruction.
  g_nSetupMode = kSetupRepair;
  CVnxFinishDlg completion(nullptr);
  completion.SetBkWnd(m_pBkWnd);
  if (m_hBkWnd) {
    ::SendMessageW(m_hBkWnd, WM_SET_BKPNG, kPng, 0);
    ::ShowWindow(m_hBkWnd, SW_SHOW);
    ::SetWindowPos(m_hBkWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  completion.DoModal();
  if (m_hBkWnd) ::ShowWindow(m_hBkWnd, SW_HIDE);
}

void CVnxFinishDlg::OnDestroy() {
  Default();
  if (g_nSetupMode != kSetupFresh) return;
  // This is the helper's last attempt: a failure that is not shown leaves
  // the product registered without the helper's work, and the user told
  // nothing. The box is the one a repair shows for it.
  const BOOL helped = RunHelper();
  if (!RecordsStillLead(helped)) return;
  if (!helped) ShowInstallFailure(RegistrationHelperName(), nullptr);
  else WriteClassic();
}

HBRUSH CVnxFinishDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  if (nCtlColor == CTLCOLOR_STATIC) {
    pDC->SetTextColor(g_crTextColor);
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  return CXResizingDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
