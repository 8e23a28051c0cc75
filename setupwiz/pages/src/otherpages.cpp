/*
 * Implements five wizard pages: destination folder, user information, ready to install,
 * maintenance and licence agreement. Each page reports where to go next through its EndDialog
 * result, and the folder, setup mode, agreement and package choices travel between pages in
 * globals. Helpers at the top give the pages a common look; InitPage must follow the base
 * OnInitDialog, which attaches the title label it colours. Where a page has checks to make, they
 * run before EndDialog, and registry writes may follow it because the handler continues until it
 * returns.
 */
#include "pages/otherpages.h"

#include <algorithm>

#include "controlids/controlids.h"
#include "engine/installlog.h"
#include "job/registration.h"
#include "pages/htmldlg.h"
#include "skin/tipdialog.h"
#include "win32core/file.h"
#include "win32core/ini.h"
#include "win32ui/richedit.h"
#include "win32ui/shlobj.h"

namespace {

const COLORREF kBackNormal = RGB(78, 89, 105), kBackPressed = RGB(51, 51, 51), kBackHover = RGB(89, 90, 90);
const COLORREF kWhite = RGB(255, 255, 255);

// What the five pages do first: the small icon, the title label's colour
// and, where the page has one, its stretched background bitmap.
void InitPage(CBitmapDialog* page, HICON& icon, CLabelEx& title, UINT background) {
  // The icon is handed back by reference and belongs to the page, whose destructor destroys it.
  icon = LoadAppIcon();
  page->SetIcon(icon, FALSE);
  // Zero means no bitmap; the licence page passes it because a picture control fills its window.
  if (background) page->SetBitmap(background, 1);
  title.SetTextColor(g_crTextColor);
}

void StyleButton(CSoftBitmapButton& button, UINT normal, UINT pressed, UINT hover, UINT disabled, const CString& text,
                 bool white) {
  button.LoadBitmaps(normal, pressed, hover, disabled);
  button.SetText(text);
  // White buttons get a single text colour, the others one each for normal, pressed and hover. A
  // picture id of 0 is passed where a button has no disabled picture.
  if (white)
    button.SetTextColor(kWhite);
  else
    button.SetTextColors(kBackNormal, kBackPressed, kBackHover);
  button.SetFontHeight(21);
}

// Statics in the page's text colour over its background.
HBRUSH StaticColours(CBitmapDialog* page, CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  if (nCtlColor == CTLCOLOR_STATIC) {
    pDC->SetTextColor(g_crTextColor);
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  // The qualified call goes straight to the base class and bypasses virtual dispatch, so an
  // override in the page cannot lead back here.
  return page->CBitmapDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

CString Text2028() {
  return ResText(2028, u"Invalid characters in path name.\nThe following characters are not valid in path names: / : * "
                       u"? \" < > |");
}

// The boxes of these pages are owned by the page and modal over it.
int Box(CWnd* page, int type, const CString& text) {
  return TipMessageBoxEx(type, text, page->GetSafeHwnd());
}

}  // namespace

// ====================================================== destination folder
CVnxDestPathDlg::CVnxDestPathDlg(CWnd* pParent) : CBitmapDialog(IDD, pParent) {
  MapCommand(IDC_DEST_BROWSE, [this] { OnBrowse(); });
  MapCommand(IDC_BACK, [this] { OnBack(); });
  MapCommand(IDC_NEXT, [this] { OnNext(); });
}
CVnxDestPathDlg::~CVnxDestPathDlg() {
  if (m_hIcon) DestroyIcon(m_hIcon);
}
void CVnxDestPathDlg::DoDataExchange(CDataExchange* pDX) {
  // The path is exchanged with an edit box here, so handlers call UpdateData(TRUE) before reading
  // m_strPath and UpdateData(FALSE) after changing it.
  DDX_Text(pDX, IDC_DEST_PATH, m_strPath);
  DDX_Control(pDX, IDC_TITLE, m_label);
}
BOOL CVnxDestPathDlg::OnInitDialog() {
  CBitmapDialog::OnInitDialog();
  InitPage(this, m_hIcon, m_label, kBitmap);
  m_strPath = g_strInstallDir;
  UpdateData(FALSE);
  return TRUE;
}

void CVnxDestPathDlg::OnBrowse() {
  // Fetches what was typed, so that browsing is given the current text and a cancelled browse
  // leaves it alone.
  UpdateData(TRUE);
  CString chosen;
  if (!BrowseForInstallFolder(m_hWnd, m_strPath, BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT, true, chosen)) return;
  chosen.Trim();
  chosen.TrimRight(u'\\');
  m_strPath = WithProductFolder(chosen);
  UpdateData(FALSE);
}

// The folder is stored unchecked on the way back; CheckFolder runs only from OnNext.
void CVnxDestPathDlg::OnBack() {
  UpdateData(TRUE);
  g_strInstallDir = m_strPath;
  EndDialog(kPageBack);
}

// Examines g_strInstallDir and not the edit box, so the caller must store the path first. Each
// refusal shows its own box, and the caller just stays on the page.
BOOL CVnxDestPathDlg::CheckFolder() {
  const CString& path = g_strInstallDir;
  const CString shape = ResText(2027, u"Path input error, please input again.");
  // A bare name such as "Apps", with neither a backslash nor a colon, is refused at once.
  if (path.FindOneOf(u"\\:") < 0) {
    Box(this, kTipOkOnly, shape);
    return FALSE;
  }
  const int colon = path.Find(u':');
  const int slash = path.Find(u'\\');
  // With a colon in second place the first backslash must follow it; otherwise the path must begin
  // with a backslash. "C:\Apps" has them at 1 and 2 and passes, "C:Apps\x" has its backslash at 6
  // and fails, and "\\server\share" has no colon and its backslash at 0, so it passes.
  if (colon == 1 ? slash != 2 : slash != 0) {
    Box(this, kTipOkOnly, shape);
    return FALSE;
  }
  // The backslash is left out of the set because it separates the folders.
  const char16_t* invalid = u"/:*?<>|\"";
  // Skipping three characters keeps the drive's own colon out of the search. "C:\Apps\a:b" is
  // still refused, as "Apps\a:b" holds a second colon.
  if (colon == 1 && path.Mid(3).FindOneOf(invalid) >= 0) {
    Box(this, kTipOkOnly, Text2028());
    return FALSE;
  }
  // For a network path the search starts after the two leading backslashes.
  if (slash == 0 && path.Mid(2).FindOneOf(invalid) >= 0) {
    Box(this, kTipOkCancelWarning, Text2028());
    return FALSE;
  }
  return EnoughDiskSpace(nullptr);
}

void CVnxDestPathDlg::OnNext() {
  UpdateData(TRUE);
  // Stored before the check because CheckFolder reads the global; a refused path therefore stays
  // there until the next attempt.
  g_strInstallDir = m_strPath;
  if (!CheckFolder()) return;
  EndDialog(kPageInstallFeature);
  WriteSetupRegistry();
}

// ======================================================= user information
CVnxRegisterUserDlg::CVnxRegisterUserDlg(CWnd* pParent) : CBitmapDialog(IDD, pParent) {
  MapCommand(IDC_BACK, [this] { EndDialog(kPageBack); });
  MapCommand(IDC_NEXT, [this] { EndDialog(kPageInstallFeature); });
}
CVnxRegisterUserDlg::~CVnxRegisterUserDlg() {
  if (m_hIcon) DestroyIcon(m_hIcon);
}
void CVnxRegisterUserDlg::DoDataExchange(CDataExchange* pDX) { DDX_Control(pDX, IDC_TITLE, m_label); }
BOOL CVnxRegisterUserDlg::OnInitDialog() {
  CBitmapDialog::OnInitDialog();
  InitPage(this, m_hIcon, m_label, kBitmap);
  // One empty value is enough to trigger the read. The texts are then set on the controls
  // directly, since DoDataExchange binds just the title and UpdateData would not fill them.
  if (g_strUserName.IsEmpty() || g_strOrganization.IsEmpty()) ReadRegisteredUser();
  if (CWnd* name = GetDlgItem(IDC_USER_NAME)) name->SetWindowText(g_strUserName);
  if (CWnd* organisation = GetDlgItem(IDC_ORGANIZATION)) organisation->SetWindowText(g_strOrganization);
  UpdateData(FALSE);
  return TRUE;
}

// ======================================================= ready to install
CVnxStartCopyDlg::CVnxStartCopyDlg(CWnd* pParent) : CBitmapDialog(IDD, pParent) {
  // Nothing is checked or stored on this page; the two results only tell the caller which way to
  // go.
  MapCommand(IDC_BACK, [this] { EndDialog(kPageBack); });
  MapCommand(IDC_NEXT, [this] { EndDialog(kPageInstallFeature); });
  MapCtlColor([this](CDC* dc, CWnd* w, UINT kind) { return StaticColours(this, dc, w, kind); });
}
CVnxStartCopyDlg::~CVnxStartCopyDlg() {
  if (m_hIcon) DestroyIcon(m_hIcon);
}
void CVnxStartCopyDlg::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, IDC_TITLE, m_label);
  DDX_Control(pDX, IDC_BACK, m_btnBack);
  DDX_Control(pDX, IDC_NEXT, m_btnInstall);
  DDX_Control(pDX, IDCANCEL, m_btnCancel);
}
BOOL CVnxStartCopyDlg::OnInitDialog() {
  CBitmapDialog::OnInitDialog();
  InitPage(this, m_hIcon, m_label, kBitmap);
  StyleButton(m_btnBack, 163, 164, 165, 0, ResText(2200, u"Back"), false);
  StyleButton(m_btnInstall, 177, 178, 179, 0, ResText(2205, u"Install"), true);
  StyleButton(m_btnCancel, 171, 172, 173, 0, ResText(2203, u"Cancel"), false);
  return TRUE;
}

// ============================================================ maintenance
CVnxWelcomeMaintDlg::CVnxWelcomeMaintDlg(CWnd* pParent) : CBitmapDialog(IDD, pParent) {
  MapCommand(IDC_MODIFY, [this] { OnTick(kSetupModify); });
  MapCommand(IDC_REPAIR, [this] { OnTick(kSetupRepair); });
  MapCommand(IDC_REMOVE, [this] { OnTick(kSetupUninstall); });
  // The command is taken and does nothing, so Back has no effect on this page.
  MapCommand(IDC_BACK, [] {});
  MapCommand(IDC_NEXT, [this] { OnNext(); });
  MapCtlColor([this](CDC* dc, CWnd* w, UINT kind) { return StaticColours(this, dc, w, kind); });
  MapPaint([this] {
    // The default painting runs first, so that the window is drawn before it is raised.
    Default();
    BringToForeground(this);
  });
}
CVnxWelcomeMaintDlg::~CVnxWelcomeMaintDlg() {
  if (m_hIcon) DestroyIcon(m_hIcon);
}
void CVnxWelcomeMaintDlg::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, IDC_MODIFY, m_chkModify);
  DDX_Control(pDX, IDC_REPAIR, m_chkRepair);
  DDX_Control(pDX, IDC_REMOVE, m_chkRemove);
  DDX_Control(pDX, IDC_TITLE, m_label);
  DDX_Control(pDX, IDC_BACK, m_btnBack);
  DDX_Control(pDX, IDC_NEXT, m_btnNext);
  DDX_Control(pDX, IDCANCEL, m_btnCancel);
}
BOOL CVnxWelcomeMaintDlg::OnInitDialog() {
  CBitmapDialog::OnInitDialog();
  InitPage(this, m_hIcon, m_label, kBitmap);
  m_btnBack.SetPngIds(278, 279, 280, 281);
  m_btnBack.SetText(ResText(2200, u"Back"));
  m_btnBack.SetTextColors(kBackNormal, kBackPressed, kBackHover);
  m_btnBack.SetFontHeight(21);
  // Next and Cancel show the pictures of their ids as PNGs.
  m_btnNext.SetPngIds(167, 168, 169, 0);
  m_btnNext.SetText(ResText(2206, u"Next"));
  m_btnNext.SetTextColors(kWhite, kWhite, kWhite, GetSysColor(COLOR_WINDOWFRAME));
  m_btnNext.SetFontHeight(21);
  m_btnCancel.SetPngIds(171, 172, 173, 0);
  m_btnCancel.SetText(ResText(2203, u"Cancel"));
  m_btnCancel.SetTextColors(kBackNormal, kBackPressed, kBackHover);
  m_btnCancel.SetFontHeight(21);
  return TRUE;
}
// The choice is kept only in the global mode. The last tick wins, and without a tick OnNext works
// with the mode already set.
void CVnxWelcomeMaintDlg::OnTick(int nMode) { g_nSetupMode = nMode; }

void CVnxWelcomeMaintDlg::OnNext() {
  if (g_nSetupMode == kSetupUninstall) {
    const CString text = ResText(2014, u"You are trying to uninstall Vornex. Once the operation is determined to be "
                                       u"irreversible, please save the data properly. Are you sure to uninstall Vornex?");
    // Declining ends the page with kPageCancel and does not return to the options. Neither answer
    // writes the registry or loads the installed choices.
    EndDialog(Box(this, kTipOkCancelWarning, text) == IDOK ? kPageInstallFeature : kPageCancel);
    return;
  }
  WriteSetupRegistry();
  EndDialog(kPageInstallFeature);
  if (g_nSetupMode == kSetupModify || g_nSetupMode == kSetupRepair) g_bInstalled = 0;
  // The installed choices, read through the folder the flow holds.
  if (!InstalledFolderHasFile(u"Setup.ini")) return;
  // Sections count from 1 and the array from 0, so PackageSection(1) fills g_pPackages[0]. A
  // missing entry reads as 0 and leaves its package unticked, and a null array ends the loop
  // before it is touched. Without an installed Setup.ini the function has already returned and the
  // earlier choices stand.
  for (int i = 1; i <= g_nPackageCount && g_pPackages; ++i) {
    g_pPackages[i - 1].check = InstalledSetupIniInt(PackageSection(i), u"check", 0);
  }
  g_nClassic = InstalledSetupIniInt(u"SETUP", u"CLASSIC", 0);
}

// ====================================================== licence agreement
CVnxLicenseDlg::CVnxLicenseDlg(CWnd* pParent) : CBitmapDialog(IDD, pParent) {
  MapCommand(IDC_ACCEPT, [this] { OnAccept(TRUE); });
  MapCommand(IDC_DECLINE, [this] { OnAccept(FALSE); });
  MapCommand(IDC_REQUIREMENTS, [this] { OnRequirements(); }, STN_CLICKED);
  MapCommand(IDC_BACK, [this] { EndDialog(kPageBack); });
  MapCommand(IDC_NEXT, [this] { OnNext(); });
  MapCtlColor([this](CDC* dc, CWnd* w, UINT kind) { return StaticColours(this, dc, w, kind); });
  MapPaint([this] {
    Default();
    // Raised on the first paint only, so later repaints do not pull the page to the front again.
    if (m_bFirstPaint) {
      m_bFirstPaint = FALSE;
      BringToForeground(this);
    }
  });
}
CVnxLicenseDlg::~CVnxLicenseDlg() {
  if (m_hIcon) DestroyIcon(m_hIcon);
}
void CVnxLicenseDlg::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, IDC_ACCEPT, m_chkAccept);
  DDX_Control(pDX, IDC_DECLINE, m_chkDecline);
  DDX_Control(pDX, IDC_TITLE, m_label);
  DDX_Control(pDX, IDC_BACK, m_btnBack);
  DDX_Control(pDX, IDC_NEXT, m_btnNext);
  DDX_Control(pDX, IDCANCEL, m_btnCancel);
  DDX_Control(pDX, IDC_REQUIREMENTS, m_lnkRequirements);
}

BOOL CVnxLicenseDlg::OnInitDialog() {
  // Calls CDialog directly and so goes past CBitmapDialog's own initialisation. The picture
  // control, sized to the whole window, serves as the background here.
  CDialog::OnInitDialog();
  CRect window;
  GetWindowRect(&window);
  if (CWnd* picture = GetDlgItem(IDC_LICENSE_PICTURE)) picture->MoveWindow(0, 0, window.Width(), window.Height());
  InitPage(this, m_hIcon, m_label, 0);
  StyleButton(m_btnBack, 163, 164, 165, 0, ResText(2200, u"Back"), false);
  StyleButton(m_btnNext, 153, 154, 155, 156, ResText(2206, u"Next"), true);
  StyleButton(m_btnCancel, 171, 172, 173, 0, ResText(2203, u"Cancel"), false);
  m_lnkRequirements.SetTextColor(kWhite);
  // Cursor 136 is not a standard system cursor: without it the label takes
  // its default hand.
  m_lnkRequirements.SetLinkCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(136)));
  LoadAgreement();
  // An agreement given earlier in the run leaves Next enabled when the user returns to this page.
  m_btnNext.EnableWindow(g_bAgreed ? TRUE : FALSE);
  SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return TRUE;
}

// Fills the agreement box from License.rtf beside the running program. If the file cannot be
// opened or read in full, nothing is streamed in and no message appears.
void CVnxLicenseDlg::LoadAgreement() {
  WCHAR module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  const CString program(module);
  // Cuts at the last backslash: "D:\Setup\setup.exe" gives "D:\Setup\License.rtf".
  const CString path = program.Left(program.ReverseFind(u'\\')) + u"\\License.rtf";
  std::string bytes;
  CFile file;
  if (file.Open(path, CFile::modeRead | CFile::typeBinary)) {
    const ULONGLONG size = file.GetLength();
    // Read takes a 32-bit count, so a file of 4 GiB or more is left out; exactly 4 GiB would be
    // cut to a count of 0.
    if (size < 0x100000000ull) {
      bytes.resize(static_cast<size_t>(size));
      // A short read discards everything, so a truncated agreement is not shown.
      if (file.Read(bytes.data(), static_cast<UINT>(size)) != size) bytes.clear();
    }
    file.Close();
  }
  HWND edit = ::GetDlgItem(m_hWnd, IDC_LICENSE_TEXT);
  if (!edit) return;
  if (!bytes.empty()) {
    // Keeps the read position between callbacks. It can live on the stack because SendMessageW
    // returns only once the streaming is over.
    struct Memory {
      const std::string* bytes;
      size_t at;
    } memory{&bytes, 0};
    EDITSTREAM stream;
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&memory);
    // Without captures the lambda converts to the plain function pointer the control wants; its
    // state arrives through the cookie.
    stream.pfnCallback = [](DWORD_PTR cookie, LPBYTE buffer, LONG cb, LONG* pcb) -> DWORD {
      auto* m = reinterpret_cast<Memory*>(cookie);
      // Hands over at most what is left. With 10000 bytes and a buffer of 4096, the calls give
      // 4096, 4096, 1808 and then 0, which tells the control that the text has ended.
      const size_t n = std::min(static_cast<size_t>(cb), m->bytes->size() - m->at);
      std::copy_n(m->bytes->data() + m->at, n, buffer);
      m->at += n;
      *pcb = static_cast<LONG>(n);
      return 0;
    };
    ::SendMessageW(edit, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  }
  CHARFORMAT2W format;
  format.dwMask = CFM_COLOR;
  format.dwEffects = 0;
  format.crTextColor = RGB(0, 0, 0);
  ::SendMessageW(edit, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
}

// The flag and the button change together. OnNext does not look at the flag itself, so Next must
// stay disabled while there is no agreement.
void CVnxLicenseDlg::OnAccept(BOOL bAccept) {
  g_bAgreed = bAccept ? 1 : 0;
  m_btnNext.EnableWindow(bAccept);
}

void CVnxLicenseDlg::OnRequirements() {
  CHtmlDlg requirements(this);
  requirements.m_strResName = u"REQUIREMENT";
  requirements.m_strTitle = m_lnkRequirements.GetWindowTextString();
  // Only the size of this rectangle counts, because CHtmlDlg centres its window after moving it.
  // The fields must be set before DoModal, which reads them on opening.
  GetClientRect(&requirements.m_rcPlacement);
  requirements.DoModal();
}

void CVnxLicenseDlg::OnNext() {
  // A folder that already has contents needs the user's consent; refusing it, or lacking disk
  // space, leaves the page open with nothing written.
  if (PathExists(g_strInstallDir) && !IsDirectoryEmpty(g_strInstallDir)) {
    const CString text = FormatResText(2026, u"%s is not empty. Are you sure you want to install to this position?",
                                       static_cast<LPCWSTR>(g_strInstallDir));
    if (Box(this, kTipOkCancelWarning, text) != IDOK) return;
  }
  if (!EnoughDiskSpace(m_hWnd)) return;
  EndDialog(kPageInstallFeature);
  WriteSetupRegistry();
}
