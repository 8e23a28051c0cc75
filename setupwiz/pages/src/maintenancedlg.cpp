/*
 * Holds the page that offers modify, repair and uninstall, and the two layered windows of the
 * splash. On the page, a click goes to OnOption, which records the choice and enables Next; OnOK
 * then confirms an uninstall, or takes the setup key and writes the registry, before closing. For
 * the splash, CPngTransparentWndDlg creates CVnxInitUninstallDlg while handling WM_CREATE, and its
 * own OnInitDialog later takes its position and size from that window.
 */
#include "pages/maintenancedlg.h"

#include "controlids/controlids.h"
#include "engine/restext.h"
#include "skin/pngbkdlg.h"
#include "skin/tipdialog.h"
#include "win32core/module.h"

#ifndef WS_EX_COMPOSITED
// The Windows headers define this style only when the target version is XP or later.
#define WS_EX_COMPOSITED 0x02000000L
#endif

CVXUninstallWelcomeDialog::CVXUninstallWelcomeDialog(CWnd* pParent) : CArcBitmapDialog(IDD, pParent) {
  MapCommandRange(IDC_OPTION_MODIFY, IDC_OPTION_UNINSTALL, [this](UINT id) { OnOption(id); });
}

void CVXUninstallWelcomeDialog::DoDataExchange(CDataExchange* pDX) {
  // The three option ids must be consecutive, in the order of the array: OnOption turns an id back
  // into an index by subtracting the first.
  for (int i = 0; i < 3; ++i) DDX_Control(pDX, IDC_OPTION_MODIFY + i, m_btnOption[i]);
  DDX_Control(pDX, IDOK, m_btnNext);
  DDX_Control(pDX, IDCANCEL, m_btnCancel);
  DDX_Control(pDX, IDC_DESCRIPTION, m_stDescription);
}

BOOL CVXUninstallWelcomeDialog::OnInitDialog() {
  CArcBitmapDialog::OnInitDialog();
  m_stDescription.SetText(
      ResText(2059, u"Vornex 2025 Maintenance Program allows you to modify, repair and uninstall the software."));
  m_stDescription.SetCentered(true);
  m_btnNext.SetPngIds(305, 306, 307, 308);
  m_btnNext.SetText(ResText(2206, u"Next"));
  m_btnNext.SetTextColors(RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(207, 214, 238));
  m_btnNext.SetFontHeight(21);
  // Next stays disabled until OnOption runs, and OnOK reads that state to tell whether a choice
  // was made.
  m_btnNext.EnableWindow(FALSE);
  m_btnCancel.SetPngIds(302, 303, 304, 0);
  m_btnCancel.SetText(ResText(2203, u"Cancel"));
  m_btnCancel.SetTextColors(RGB(78, 89, 105), RGB(51, 51, 51), RGB(89, 90, 90));
  m_btnCancel.SetFontHeight(21);
  struct Option {
    UINT bitmaps[3];
    UINT titleId, subtitleId;
    const char16_t* subtitle;
    UINT titleWnd, subtitleWnd;
  };
  // Row i dresses m_btnOption[i], so the rows must keep the order of the option ids.
  const Option options[3] = {
      {{3028, 3034, 3031}, 3004, 3007, u"Modify Vornex features", IDC_MODIFY_TITLE, IDC_MODIFY_TEXT},
      {{3030, 3036, 3033}, 3005, 3008, u"Repair Vornex 2025", IDC_REPAIR_TITLE, IDC_REPAIR_TEXT},
      {{3029, 3035, 3032}, 3006, 3009, u"Uninstall Vornex 2025", IDC_UNINSTALL_TITLE, IDC_UNINSTALL_TEXT},
  };
  for (int i = 0; i < 3; ++i) {
    const Option& o = options[i];
    m_btnOption[i].LoadBitmaps(o.bitmaps[0], o.bitmaps[1], o.bitmaps[2], 0);
    m_btnOption[i].SetTitles(ResText(o.titleId, u""), ResText(o.subtitleId, o.subtitle));
    m_btnOption[i].SetTitleWindows(GetDlgItem(o.titleWnd), GetDlgItem(o.subtitleWnd));
    // A composited window is painted through an off-screen buffer together with its children,
    // which reduces flicker.
    m_btnOption[i].ModifyStyleEx(0, WS_EX_COMPOSITED);
  }
  if (m_hBkWnd) ::ShowWindow(m_hBkWnd, SW_SHOW);
  Invalidate();
  return TRUE;
}

void CVXUninstallWelcomeDialog::OnOption(UINT nID) {
  const int clicked = static_cast<int>(nID) - IDC_OPTION_MODIFY;
  // m_nChoice must be a valid index even before the first click, because the button it names is
  // deselected here. Going from the first option to the third deselects button 0 and then stores
  // 2. The parent's area under the old button is invalidated too, so the background is redrawn
  // beneath it.
  if (clicked != m_nChoice) {
    m_btnOption[m_nChoice].SetSelect(false);
    CRect r;
    m_btnOption[m_nChoice].GetWindowRect(&r);
    ScreenToClient(&r);
    InvalidateRect(&r);
    m_btnOption[m_nChoice].Invalidate();
  }
  m_nChoice = clicked;
  m_btnOption[clicked].SetSelect(true);
  m_btnOption[clicked].Invalidate();
  m_btnNext.EnableWindow(TRUE);
}

void CVXUninstallWelcomeDialog::OnOK() {
  // Enter reaches here too: it counts only once an option is chosen.
  if (!m_btnNext.IsWindowEnabled()) return;
  if (m_nChoice == kChoiceUninstall) {
    const CString text = ResText(2014, u"You are trying to uninstall Vornex. Once the operation is determined to be "
                                       u"irreversible, please save the data properly. Are you sure to uninstall Vornex?");
    // Declining leaves the page open with the choice intact.
    if (PageBox(this, kTipOkCancel, text) != IDOK) return;
  } else {
    // A modification or repair writes the setup key: held first, the page
    // staying where another edition's installation under way holds it.
    if (!HoldSetupKeyOnPage(this)) return;
    WriteSetupRegistry();
  }
  // The result is IDOK for all three options; which one was taken stays in m_nChoice.
  EndDialog(IDOK);
}

// Escape and the Cancel button both arrive here, and the page closes only after the user confirms.
void CVXUninstallWelcomeDialog::OnCancel() {
  const CString text = ResText(2055, u"After exiting the installation and maintenance program of Vornex 2025, you will "
                                     u"not be able to continue executing this program. Are you sure to exit?");
  if (PageBox(this, kTipOkCancelWarning, text) == IDOK) EndDialog(IDCANCEL);
}

// ------------------------------------------------------------------ splash
CVnxInitUninstallDlg::CVnxInitUninstallDlg(CWnd* pParent) : CDialogEx(IDD, pParent) { MapMinimisedIcon(*this, m_hIcon); }
CVnxInitUninstallDlg::~CVnxInitUninstallDlg() {
  if (m_hIcon) DestroyIcon(m_hIcon);
}
void CVnxInitUninstallDlg::DoDataExchange(CDataExchange* pDX) { DDX_Control(pDX, IDC_TITLE, m_label); }

BOOL CVnxInitUninstallDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  m_hIcon = LoadAppIcon();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  SetWindowText(ResText(2022, u"Vornex2025"));
  // The layered style has to be on before the alpha call below, which fails without it. An alpha
  // of 255 makes the window fully opaque.
  ModifyStyleEx(0, WS_EX_LAYERED);
  if (HMODULE user32 = LoadLibraryW(u"User32.DLL")) {
    using Fn = BOOL (*)(HWND, COLORREF, BYTE, DWORD);
    if (auto fn = reinterpret_cast<Fn>(GetProcAddress(user32, "SetLayeredWindowAttributes"))) fn(m_hWnd, 0, 255, LWA_ALPHA);
    // Gives back just the reference taken by LoadLibraryW; User32 stays loaded for the rest of the
    // program.
    FreeLibrary(user32);
  }
  CenterWindow();
  return TRUE;
}

CPngTransparentWndDlg::CPngTransparentWndDlg(CWnd* pParent) : CDialog(IDD, pParent) {
  MapMinimisedIcon(*this, m_hIcon);
  // WM_CREATE comes before WM_INITDIALOG, so the splash already exists when OnInitDialog measures
  // it.
  MapMessage(WM_CREATE, [this](WPARAM, LPARAM) -> LRESULT {
    const LRESULT r = Default();
    m_pSplash = std::make_unique<CVnxInitUninstallDlg>(this);
    m_pSplash->Create(CVnxInitUninstallDlg::IDD, this);
    m_pSplash->ShowWindow(SW_SHOW);
    return r;
  });
}

CPngTransparentWndDlg::~CPngTransparentWndDlg() {
  // The window is destroyed while its C++ object is still alive. It may already have gone along
  // with its parent, hence the handle test.
  if (m_pSplash && m_pSplash->GetSafeHwnd()) m_pSplash->DestroyWindow();
  m_pSplash.reset();
  if (m_hIcon) DestroyIcon(m_hIcon);
}

BOOL CPngTransparentWndDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_hIcon = LoadAppIcon();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  ModifyStyleEx(GetExStyle() & WS_EX_LAYERED, (GetExStyle() & WS_EX_LAYERED) ? 0 : WS_EX_LAYERED);
  // Without a splash window there is no rectangle to copy, and the rest is left out.
  if (!m_pSplash || !m_pSplash->GetSafeHwnd()) return TRUE;
  CRect rc;
  m_pSplash->GetWindowRect(&rc);
  CDC* own = CDC::FromHandle(GetDC(m_hWnd));
  m_dcMemory.CreateCompatibleDC(own);
  // The bitmap is made from the window's DC, because a new memory DC holds a monochrome bitmap and
  // would yield another monochrome one.
  m_bmpMemory.CreateCompatibleBitmap(own, rc.Width(), rc.Height());
  m_dcMemory.SelectObject(&m_bmpMemory);
  ReleaseDC(m_hWnd, own->m_hDC);
  if (HMODULE user32 = LoadLibraryW(u"User32.DLL")) {
    using Fn = BOOL (*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD);
    if (auto fn = reinterpret_cast<Fn>(GetProcAddress(user32, "UpdateLayeredWindow"))) {
      // GetWindowRect gives screen coordinates, as the call expects, so this window lands exactly
      // on the splash. A splash from (200, 100) to (600, 400) gives a size of 400 by 300.
      POINT dst{rc.left, rc.top}, src{0, 0};
      SIZE size{rc.Width(), rc.Height()};
      fn(m_hWnd, nullptr, &dst, &size, m_dcMemory.m_hDC, &src, 0, &m_blend, ULW_ALPHA);
    }
    FreeLibrary(user32);
  }
  return TRUE;
}
