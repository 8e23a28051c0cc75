/*
 * Lets the user pick the folder and the packages, for an installation or a modification. Package
 * ticks and the licence agreement go straight into globals, while the folder is kept in m_strPath
 * and copied to g_strInstallDir by OnNext, OnBack and SaveInstallDir. OnNext runs the checks,
 * closes the page and writes the setup registry entries. In modify mode the folder and agreement
 * controls are hidden and OnNext leaves out their checks.
 */
#include "pages/featuredlg.h"

#include "controlids/controlids.h"
#include "engine/installlog.h"
#include "job/installjob.h"
#include "skin/tipdialog.h"
#include "win32core/file.h"
#include "win32core/ini.h"
#include "win32ui/shlobj.h"

CVnxFeatureDlg::CVnxFeatureDlg(CWnd* pParent) : CArcBitmapDialog(IDD, pParent) {
  MapCommand(IDC_FOLDER, [this] { OnBrowse(); });
  MapCommand(IDC_BACK, [this] { OnBack(); });
  MapCommand(IDC_NEXT, [this] { OnNext(); });
  MapCommand(IDC_AGREE, [this] { OnAgree(); });
  MapCommand(IDC_LICENSE_LINK, [] { OpenDocument(g_strLicenseAgreePath); }, STN_CLICKED);
  MapCommand(IDC_PRIVACY_LINK, [] { OpenDocument(g_strPrivacyPolicyPath); }, STN_CLICKED);
  // The upper id lies one past the last package; OnPackageCheck drops it by its index test.
  MapCommandRange(IDC_PACKAGE_CHECK, IDC_PACKAGE_CHECK + g_nPackageCount, [this](UINT id) { OnPackageCheck(id); });
  MapPaint([this] { OnPaint(); });
  MapCtlColor([this](CDC* dc, CWnd* w, UINT kind) { return OnCtlColor(dc, w, kind); });
}

CVnxFeatureDlg::~CVnxFeatureDlg() {
  if (m_hIcon) DestroyIcon(m_hIcon);
}

// m_strPath has no entry here, so UpdateData does not alter it and the folder button's text is set
// separately.
void CVnxFeatureDlg::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, IDC_FOLDER, m_btnFolder);
  DDX_Control(pDX, IDC_BACK, m_btnBack);
  DDX_Control(pDX, IDC_NEXT, m_btnNext);
  DDX_Control(pDX, IDCANCEL, m_btnCancel);
  DDX_Control(pDX, IDC_DESCRIPTION, m_stDescription);
  DDX_Control(pDX, IDC_AGREE, m_chkAgree);
  DDX_Control(pDX, IDC_LICENSE_LINK, m_lnkLicense);
  DDX_Control(pDX, IDC_PRIVACY_LINK, m_lnkPrivacy);
  DDX_Control(pDX, IDC_AGREE_LABEL, m_lblAgree);
}

BOOL CVnxFeatureDlg::OnInitDialog() {
  CArcBitmapDialog::OnInitDialog();
  m_hIcon = LoadAppIcon();
  SetIcon(m_hIcon, FALSE);
  m_lnkLicense.SetTextColor(RGB(0, 0, 255));
  m_lnkLicense.SetLinkCursor(LoadDefaultHandCursor());
  m_lnkLicense.SetUnderline(TRUE, RGB(0, 0, 255));
  m_lnkPrivacy.SetTextColor(RGB(0, 0, 255));
  m_lnkPrivacy.SetLinkCursor(LoadDefaultHandCursor());
  m_lnkPrivacy.SetUnderline(TRUE, RGB(0, 0, 255));
  m_lblAgree.SetTextColor(RGB(0, 0, 0));
  m_btnFolder.SetText(g_strInstallDir);
  m_btnFolder.SetRoundCorner(10, 10);
  m_btnBack.SetPngIds(278, 279, 280, 281);
  m_btnBack.SetText(ResText(2200, u"Back"));
  m_btnBack.SetTextColor(RGB(255, 255, 255));
  m_btnBack.SetFontHeight(21);
  m_btnNext.SetPngIds(305, 306, 307, 0);
  m_btnNext.SetText(ResText(2206, u"Next"));
  m_btnNext.SetTextColor(RGB(255, 255, 255));
  m_btnNext.SetFontHeight(21);
  m_btnCancel.SetPngIds(302, 303, 304, 0);
  m_btnCancel.SetText(ResText(2203, u"Cancel"));
  m_btnCancel.SetTextColors(RGB(78, 89, 105), RGB(51, 51, 51), RGB(89, 90, 90));
  m_btnCancel.SetFontHeight(21);
  m_stDescription.SetText(
      ResText(2059, u"Vornex 2025 Maintenance Program allows you to modify, repair and uninstall the software."));
  m_stDescription.SetCentered(true);
  ResizeAroundCentre(this, m_chkAgree, ScaleForDpi(16));

  // Package rows from the title area down to the label template.
  const CRect w = ChildRect(this, IDC_TITLE), a = ChildRect(this, IDC_PACKAGE_BOX_FRAME),
              b = ChildRect(this, IDC_PACKAGE_LABEL_FRAME);
  const int n = g_nShownPackageCount;
  // Dividing by n + 1 leaves a gap at both ends and cannot divide by zero when no package is
  // shown. With the title at 100, the label frame at 400 and two packages, the step is 100 and
  // index 1 lands at 200.
  const int step = (b.top - w.top) / (n + 1);
  m_rows.Create(this, a, b, b.top - a.top, [&](int j) { return w.top + step * j; });
  // The interface package's tick comes from the files found in the installed folder. It is
  // refreshed before ApplyStates so that the rows work from the new value.
  for (int i = 0; i < g_nPackageCount; ++i)
    if (g_pPackages[i].show && g_pPackages[i].showFlag == kShowArchInterface) g_pPackages[i].check = IsArchInterfaceInstalled() ? 1 : 0;
  m_rows.ApplyStates(this);

  m_strPath = g_strInstallDir;
  UpdateData(FALSE);
  if (g_nSetupMode == kSetupModify) {
    m_btnFolder.EnableWindow(FALSE);
    m_btnFolder.ShowWindow(SW_HIDE);
    m_chkAgree.ShowWindow(SW_HIDE);
    m_lblAgree.ShowWindow(SW_HIDE);
    m_lnkLicense.ShowWindow(SW_HIDE);
    m_lnkPrivacy.ShowWindow(SW_HIDE);
  }
  return TRUE;
}

// One file of the list is enough: a partly present set counts as installed, and an empty list does
// not.
BOOL CVnxFeatureDlg::IsArchInterfaceInstalled() {
  for (const char16_t* file : InterfacePackageFiles().files)
    if (InstalledFolderHasFile(file)) return TRUE;
  return FALSE;
}

// OnNext and OnBack store the trimmed path in g_strInstallDir before calling this. A corrected
// path comes back through the callback into m_strPath.
BOOL CVnxFeatureDlg::ValidateInstallPath() {
  return ValidateInstallPathOnPage(this, 2, [this](const CString& corrected) { m_strPath = corrected; });
}

void CVnxFeatureDlg::OnPackageCheck(UINT nID) {
  const int i = static_cast<int>(nID) - IDC_PACKAGE_CHECK;
  if (i < 0 || i >= g_nPackageCount) return;
  SetupPackage& p = g_pPackages[i];
  // A required package can be ticked but not unticked.
  if (p.showFlag == kShowRequired && p.check == 1) return;
  if (p.check != 0) {
    // Unticking marks a package for removal only if the installed Setup.ini records it with check
    // = 1; one ticked just in this run is merely unticked. Sections count from 1, so index 3 reads
    // PackageSection(4).
    if (g_nSetupMode == kSetupModify && InstalledFolderHasFile(u"Setup.ini")) {
      if (InstalledSetupIniInt(PackageSection(i + 1), u"check", 0) == 1) p.remove = true;
    }
    p.check = 0;
  } else {
    p.check = 1;
  }
  RedrawWindow();
}

void CVnxFeatureDlg::OnNext() {
  UpdateData(TRUE);
  const bool modify = g_nSetupMode == kSetupModify;
  if (!modify && !g_bAgreed) {
    PageBox(this, kTipOkOnly, ResText(2034, u"You must agree to the License Agreement before installing."));
    return;
  }
  // The global is set ahead of the checks, so it keeps this folder even when one of them holds the
  // page open.
  m_strPath = TrimFolderEnd(m_strPath);
  g_strInstallDir = m_strPath;
  if (!modify) {
    if (!ValidateInstallPath()) return;
    // A folder that is missing or empty passes without a question.
    if (PathExists(g_strInstallDir) && !IsDirectoryEmpty(g_strInstallDir)) {
      const CString text = FormatResText(2026, u"%s is not empty. Are you sure you want to install to this position?",
                                         static_cast<LPCWSTR>(g_strInstallDir));
      if (PageBox(this, kTipOkCancelWarning, text) != IDOK) return;
    }
  }
  if (!EnoughDiskSpace(m_hWnd)) return;
  // EndDialog only marks the modal loop to end; the handler runs on, so the registry is still
  // written.
  EndDialog(kPageInstallFeature);
  WriteSetupRegistry();
}

// Going back also needs a valid path, but asks nothing about disk space or a folder with contents.
void CVnxFeatureDlg::OnBack() {
  UpdateData(TRUE);
  m_strPath = TrimFolderEnd(m_strPath);
  g_strInstallDir = m_strPath;
  if (ValidateInstallPath()) EndDialog(kPageBack);
}

void CVnxFeatureDlg::OnExit() {
  const CString text = ResText(2053, u"After exiting the modification program of Vornex 2025, you will not be able to "
                                     u"continue executing this program. Are you sure to exit?");
  if (PageBox(this, kTipOkCancelWarning, text) == IDOK) EndDialog(IDCANCEL);
}

void CVnxFeatureDlg::OnBrowse() {
  UpdateData(TRUE);
  CString chosen;
  if (!BrowseForInstallFolder(m_hWnd, m_strPath, BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT, false, chosen)) return;
  if (!chosen.IsEmpty()) {
    // The order matters: "D:\Apps\." loses its dot first, then the backslash that this exposes,
    // leaving "D:\Apps" for the product folder to be added.
    chosen.Trim();
    chosen.TrimRight(u'.');
    chosen.TrimRight(u'\\');
    m_strPath = WithProductFolder(chosen);
  }
  m_btnFolder.SetText(m_strPath);
  m_btnFolder.Invalidate();
}

void CVnxFeatureDlg::OnAgree() { g_bAgreed = g_bAgreed ? 0 : 1; }

void CVnxFeatureDlg::OnPaint() {
  // Constructing the paint DC validates the update region; without it WM_PAINT would keep coming.
  CPaintDC dc(this);
  if (m_bFirstPaint) {
    BringToForeground(this);
    m_bFirstPaint = FALSE;
  }
}

HBRUSH CVnxFeatureDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  if (nCtlColor == CTLCOLOR_STATIC) {
    pDC->SetTextColor(g_crTextColor);
    pDC->SetBkMode(TRANSPARENT);
    // The null brush lets the page's background show behind the text. It is a stock object and
    // must not be deleted.
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  return CArcBitmapDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

// Stores the path as it stands, without the trimming and validation of OnNext and OnBack.
void CVnxFeatureDlg::SaveInstallDir() {
  UpdateData(TRUE);
  g_strInstallDir = m_strPath;
}
