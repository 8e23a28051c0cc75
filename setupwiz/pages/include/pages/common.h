// What the pages share: boxes over a page, the folder browser, documents
// opened by the shell, and the rows of optional packages.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/config.h"
#include "engine/tipbox.h"
#include "pages/endcodes.h"
#include "skin/bitmapdlg.h"
#include "skin/buttons.h"
#include "skin/labels.h"
#include "win32core/cstring.h"


// The skinned box (TipBoxType) over a page, which
// stays locked while it is up; the modal result. Once the run is stopped
// no box is shown: the run's handler of boxes (ShowTipBox) is given it,
// which says what it would say, and it counts as cancelled.
int PageBox(CArcBitmapDialog* pPage, int nType, const CString& strText);

// Holds the setup key for the run (HoldSetupKey) before a page writes it:
// false where it cannot, told in a box over the page, which stays, with
// nothing written.
bool HoldSetupKeyOnPage(CArcBitmapDialog* pPage);

// The callback of the folder-browse dialog; lpData is the start folder
// (a UTF-16 path). Selects and shows it at the start, shows each newly
// selected folder's path as the status text. Always 0.
int BrowseFolderCallback(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

// Asks the shell's folder browser for the installation folder (title text
// 2032, browser flags `flags`); it opens at `initial` and shows the selected
// path as its status text. OLE is initialised for the call, and
// uninitialised after it when `uninitialise`. False when the user
// cancelled; `chosen` is empty when the choice has no file-system path. A
// wait of the run on its user (WaitOnTheUser, skin/userwait.h).
bool BrowseForInstallFolder(HWND owner, const CString& initial, UINT flags, bool uninitialise, CString& chosen);

// A path on a network share (\\server\...).
bool IsNetworkPath(const CString& strPath);
// Opens a document with the shell's "open" verb in a normal window; the
// result is ignored. A document the shell starts as a program
// (win32::ShellStartsAsAProgram) starts as every program of the run does,
// the records' look owed taken first (TheRunStartsAProgram).
void OpenDocument(const CString& strPath);
// A folder chosen in the browser: the product folder is added below a
// parent folder (one whose name does not end in "2025" and is not the
// product caption).
CString WithProductFolder(CString strPath);
// Trims white space and then "." characters at the end.
CString TrimFolderEnd(CString strPath);
// The rectangle of a page's control in the page's client coordinates; empty
// when the page has no such control.
CRect ChildRect(CWnd* page, int id);

// Gives a page's control `size` x `size` pixels around its centre.
void ResizeAroundCentre(CWnd* page, CWnd& control, int size);

// The edit shows the folder and takes the focus with the caret at the end,
// scrolled into view.
void FocusEditEnd(CWnd* pPage, int nID);

// The check box and description of each shown package: ids IDC_PACKAGE_CHECK + i
// and IDC_PACKAGE_LABEL + i, i being the package's index.
class PackageRows {
 public:
  // rowY(j) is the label's top of the j-th shown package (1-based); dy the
  // offset of the check box above it.
  void Create(CWnd* pPage, const CRect& box, const CRect& label, int dy, const std::function<int(int)>& rowY);
  // Ticks, enables and colours the controls from the package records.
  void ApplyStates(CWnd* pPage);
  void Show(bool show);
  CVnxShadeButtonST* Box(int index);
  std::vector<std::unique_ptr<CVnxShadeButtonST>> m_boxes;
  std::vector<std::unique_ptr<CLabelEx>> m_labels;
  std::vector<int> m_indices;
};

// Text nID of the resource library, or its built-in default.
CString ResText(UINT nID, LPCWSTR lpszDefault);

// The folder check of the welcome and feature pages on g_strInstallDir,
// which it normalises. A folder ending in a backslash is handed to
// showCorrected. Each refusal is a box over the page; the root message is
// a box of type rootBoxType.
BOOL ValidateInstallPathOnPage(CArcBitmapDialog* pPage, int rootBoxType,
                               const std::function<void(const CString&)>& showCorrected);
// The disk-space check before an installation: a network folder passes;
// otherwise the drive (the text before the first backslash) must have room.
BOOL EnoughDiskSpace(HWND hNotify);

// The licence agreement: 1 once the user ticks it (welcome page).
extern int g_bAgreed;

#ifndef COLOR_WINDOWFRAME
#define COLOR_WINDOWFRAME 6
#endif
// The page's icon (resource 128 of the resource library) at small size.
HICON LoadAppIcon(int size = 16);
// Brings a page in front of the other top-level windows (the window model
// has no input focus between programs, so the foreground is the z-order).
void BringToForeground(CWnd* pWnd);
