#include "pages/welcomedlg.h"

#include "controlids/controlids.h"
#include "engine/installlog.h"
#include "job/installpath.h"
#include "skin/pngbkdlg.h"
#include "skin/tipdialog.h"
#include "win32ui/shlobj.h"

CVnxWelcomeDlg::CVnxWelcomeDlg(CWnd* pParent) : CArcBitmapDialog(IDD, pParent) {
  MapCommand(IDC_BROWSE, [this] { OnBrowse(); });
  MapCommand(IDC_OPTIONS, [this] { OnOptions(); });
  MapCommand(IDC_INSTALL, [this] { OnInstall(); });
  MapCommand(IDC_AGREE, [this] { OnAgree(); });
  MapCommand(IDC_LICENSE_LINK, [] { OpenDocument(g_strLicenseAgreePath); }, STN_CLICKED);
  MapCommand(IDC_PRIVACY_LINK, [] { OpenDocument(g_strPrivacyPolicyPath); }, STN_CLICKED);
  MapCommand(IDC_REQUIREMENTS, [] { OpenDocument(g_strSystemRequirePath); }, STN_CLICKED);
  MapCommand(IDC_EDIT_PATH, [this] { OnEditPath(); });
  MapCommandRange(IDC_PACKAGE_CHECK, IDC_PACKAGE_CHECK + g_nPackageCount, [this](UINT id) { OnPackageCheck(id); });
  MapPaint([this] { OnPaint(); });
}

CVnxWelcomeDlg::~CVnxWelcomeDlg() {
  if (m_hIcon) DestroyIcon(m_hIcon);
}

void CVnxWelcomeDlg::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, IDC_PATH, m_editPath);
  DDX_Control(pDX, IDC_BROWSE, m_btnBrowse);
  DDX_Control(pDX, IDC_OPTIONS, m_btnOptions);
  DDX_Control(pDX, IDC_INSTALL, m_btnInstall);
  DDX_Control(pDX, IDCANCEL, m_btnExit);
  DDX_Control(pDX, IDC_AGREE, m_chkAgree);
  DDX_Control(pDX, IDC_LICENSE_LINK, m_lnkLicense);
  DDX_Control(pDX, IDC_PRIVACY_LINK, m_lnkPrivacy);
  DDX_Control(pDX, IDC_AGREE_LABEL, m_lblAgree);
  DDX_Control(pDX, IDC_HIDDEN_BUTTON, m_btnHidden);
  DDX_Control(pDX, IDC_REQUIREMENTS, m_lnkRequirements);
  DDX_Control(pDX, IDC_OPTIONS_LABEL, m_lblOptions);
  DDX_Text(pDX, IDC_PATH, m_strPath);
}

namespace {
void LinkLook(CLabelEx& link, COLORREF text) {
  link.SetTextColor(text);
  link.SetLinkCursor(LoadDefaultHandCursor());
}
}  // namespace

BOOL CVnxWelcomeDlg::OnInitDialog() {
  CArcBitmapDialog::OnInitDialog();
  // Package rows between the check-box template and the requirements link.
  const CRect a = ChildRect(this, IDC_PACKAGE_BOX_FRAME), b = ChildRect(this, IDC_PACKAGE_LABEL_FRAME),
              c = ChildRect(this, IDC_REQUIREMENTS);
  const int n = g_nShownPackageCount;
  const int step = (c.top - a.top) / (n + 1);
  m_rows.Create(this, a, b, b.top - a.top, [&](int j) { return c.top - step * (n + 1 - j); });
  m_rows.ApplyStates(this);

  m_hIcon = LoadAppIcon();
  SetIcon(m_hIcon, FALSE);
  m_btnBrowse.SetPngIds(247, 273, 274, 0);
  m_btnOptions.SetPngIds(282, 283, 284, 0);
  m_btnOptions.SetText(ResText(2207, u"Options"));
  m_btnOptions.SetTextColors(RGB(22, 93, 255), RGB(138, 173, 255), RGB(92, 142, 255));
  m_btnOptions.SetFontHeight(17);
  m_btnInstall.SetText(ResText(2205, u"Install"));
  m_btnInstall.SetFontHeight(21);
  StyleInstallButton();
  m_btnExit.SetPngIds(275, 276, 277, 0);
  m_btnExit.SetText(ResText(2210, u"Exit"));
  m_btnExit.SetTextColors(RGB(78, 89, 105), RGB(51, 51, 51), RGB(89, 90, 90));
  m_btnExit.SetFontHeight(21);
  m_strPath = g_strInstallDir;
  UpdateData(FALSE);

  LinkLook(m_lnkLicense, RGB(22, 93, 255));
  m_lnkLicense.SetUnderline(TRUE, RGB(0, 0, 255));
  LinkLook(m_lnkPrivacy, RGB(22, 93, 255));
  m_lnkPrivacy.SetUnderline(TRUE, RGB(0, 0, 255));
  m_lblAgree.SetTextColor(RGB(0, 0, 0));
  LinkLook(m_lnkRequirements, RGB(22, 93, 255));
  m_chkAgree.SetIcons(131, 132);
  m_chkAgree.SetCheck(g_bAgreed);
  ResizeAroundCentre(this, m_chkAgree, ScaleForDpi(16));

  ShowOptionsPanel(FALSE);
  ShowWindow(SW_SHOW);
  return TRUE;
}

void CVnxWelcomeDlg::StyleInstallButton() {
  if (g_bAgreed) {
    m_btnInstall.SetPngIds(248, 250, 249, 251);
    m_btnInstall.SetTextColor(RGB(255, 255, 255));
  } else {
    m_btnInstall.SetPngIds(251, 0, 0, 0);
    const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
    m_btnInstall.SetTextColors(RGB(207, 214, 238), frame, frame);
  }
}

void CVnxWelcomeDlg::ShowOptionsPanel(BOOL bShow) {
  const int cmd = bShow ? SW_SHOW : SW_HIDE;
  m_lnkRequirements.ShowWindow(cmd);
  m_lblOptions.ShowWindow(cmd);
  m_rows.Show(bShow);
  if (m_hBkWnd) ::SendMessageW(m_hBkWnd, WM_SET_BKPNG, bShow ? kPngOptions : kPng, 0);
  if (bShow)
    m_btnOptions.SetPngIds(285, 286, 287, 0);
  else
    m_btnOptions.SetPngIds(282, 283, 284, 0);
  RedrawWindow();
}

BOOL CVnxWelcomeDlg::ValidateInstallPath() {
  const CString typed = g_strInstallDir;
  const auto show = [this](const CString& corrected) {
    m_strPath = corrected;
    UpdateData(FALSE);
  };
  if (!ValidateInstallPathOnPage(this, 1, show)) return FALSE;
  // The folder a user types is held to the rules a silent run's folder is:
  // one the installation would change (cut at a blank beside a backslash,
  // a trailing backslash kept), one in the Windows folder, or one on a drive
  // that does not exist is refused here, saying why, before anything is
  // written. The levels were looked at just now, on this click.
  CString folder;
  if (const Refusal<> refused = TakeTypedFolder(typed, folder, true); refused.Refused()) {
    g_strInstallDir = typed;
    PageBox(this, kTipOkOnly, FolderRefusal(typed, refused, true));
    return FALSE;
  }
  g_strInstallDir = folder;
  if (folder != m_strPath) show(folder);
  return TRUE;
}

void CVnxWelcomeDlg::OnOptions() {
  UpdateData(TRUE);
  m_strPath = TrimFolderEnd(m_strPath);
  g_strInstallDir = m_strPath;
  if (ValidateInstallPath()) {
    m_bOptionsOpen = !m_bOptionsOpen;
    ShowOptionsPanel(m_bOptionsOpen);
  } else {
    FocusEditEnd(this, IDC_PATH);
  }
}

void CVnxWelcomeDlg::OnBrowse() {
  UpdateData(TRUE);
  if (m_strPreviousPath.IsEmpty()) m_strPreviousPath = m_strPath;
  CString chosen;
  if (!BrowseForInstallFolder(m_hWnd, m_strPreviousPath, BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_NEWDIALOGSTYLE, false, chosen)) return;
  m_strPreviousPath = chosen;
  chosen.Trim();
  chosen.TrimRight(u'.');
  chosen.TrimRight(u'\\');
  m_strPath = WithProductFolder(chosen);
  UpdateData(FALSE);
  FocusEditEnd(this, IDC_PATH);
}

void CVnxWelcomeDlg::OnInstall() {
  UpdateData(TRUE);
  if (!g_bAgreed) {
    PageBox(this, kTipOkOnly, ResText(2034, u"You must agree to the License Agreement before installing."));
    return;
  }
  m_strPath = TrimFolderEnd(m_strPath);
  g_strInstallDir = m_strPath;
  if (!ValidateInstallPath()) {
    FocusEditEnd(this, IDC_PATH);
    return;
  }
  if (PathExists(g_strInstallDir) && !IsDirectoryEmpty(g_strInstallDir)) {
    const CString text = FormatResText(2026, u"%s is not empty. Are you sure you want to install to this position?",
                                       static_cast<LPCWSTR>(g_strInstallDir));
    if (PageBox(this, kTipOkCancelWarning, text) != IDOK) return;
  }
  if (!EnoughDiskSpace(m_hWnd)) return;
  // Another edition's installation under way holds the setup key this
  // page writes: the page stays, with the folder as typed.
  if (!HoldSetupKeyOnPage(this)) return;
  WriteSetupRegistry();
  EndDialog(kPageInstallWelcome);
}

void CVnxWelcomeDlg::OnExit() {
  const CString text = ResText(2057, u"After exiting the installation program of Vornex 2025, you will not be able to "
                                     u"continue executing this program. Are you sure to exit?");
  if (PageBox(this, kTipOkCancelWarning, text) == IDOK) EndDialog(IDCANCEL);
}

void CVnxWelcomeDlg::OnAgree() {
  g_bAgreed = g_bAgreed ? 0 : 1;
  StyleInstallButton();
  m_btnInstall.Invalidate();
  m_btnInstall.UpdateWindow();
}

void CVnxWelcomeDlg::OnEditPath() {
  UpdateData(TRUE);
  m_strPath.TrimRight();
  g_strInstallDir = m_strPath;
  FocusEditEnd(this, IDC_PATH);
}

void CVnxWelcomeDlg::OnPackageCheck(UINT nID) {
  const int i = static_cast<int>(nID) - IDC_PACKAGE_CHECK;
  if (i < 0 || i >= g_nPackageCount) return;
  SetupPackage& p = g_pPackages[i];
  if (p.showFlag == kShowRequired && p.check == 1) return;
  p.check = p.check == 1 ? 0 : 1;
}

void CVnxWelcomeDlg::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  m_editPath.GetWindowRect(&r);
  ScreenToClient(&r);
  r.left -= ScaleForDpi(2);
  r.top -= ScaleForDpi(4);
  r.right += ScaleForDpi(25);
  r.bottom += ScaleForDpi(2);
  CPen pen;
  pen.CreatePen(PS_SOLID, 1, RGB(197, 197, 197));
  CPen* old = dc.SelectObject(&pen);
  CBrush* oldBrush = dc.SelectObject(CBrush::FromHandle(static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))));
  dc.RoundRect(&r, CPoint(8, 8));
  dc.SelectObject(oldBrush);
  dc.SelectObject(old);
}
