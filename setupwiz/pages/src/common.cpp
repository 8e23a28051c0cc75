/*
 * Gathers what the wizard's pages share: boxes over a page, control geometry, the rows of optional
 * packages and the checks on the installation folder. The folder checks read g_strInstallDir, so
 * it must hold the user's input before they run; ValidateInstallPathOnPage also stores the checked
 * path back there. PackageRows has to be filled by Create before its other methods find anything
 * to work on.
 */
#include "pages/common.h"

#include "controlids/controlids.h"
#include "engine/installlog.h"
#include "engine/restext.h"
#include "engine/runwaits.h"
#include "engine/tipbox.h"
#include "job/installpath.h"
#include "runners/probes.h"
#include "runners/runners.h"
#include "skin/tipdialog.h"
#include "win32process/process.h"
#include "win32ui/shlobj.h"
#include "win32ui/stop.h"

// Once the stop signal is set, no dialog is built over the page and ShowTipBox gives the answer
// instead.
int PageBox(CArcBitmapDialog* pPage, int nType, const CString& strText) {
  if (win32ui::StopSignal()) return ShowTipBox(nType, strText, nullptr);
  auto bk = std::make_unique<CVxPngTipBKDlg>(nullptr);
  CArcTipDialog box(bk.get());
  box.SetMessage(nType, strText);
  box.AttachToPage(pPage, bk.release());  // the box deletes its background window
  return static_cast<int>(box.DoModal());
}

bool HoldSetupKeyOnPage(CArcBitmapDialog* pPage) {
  const Refusal<> held = HoldSetupKey();
  if (!held.Refused()) return true;
  PageBox(pPage, kTipOkOnly, SetupKeyHoldBoxText(held));
  return false;
}

CRect ChildRect(CWnd* page, int id) {
  CRect r;
  if (CWnd* w = page->GetDlgItem(id)) {
    w->GetWindowRect(&r);
    page->ScreenToClient(&r);
  }
  return r;
}

// The centre stays put: size 24 around x = 100 puts the left edge at 88. MoveWindow takes the
// parent's client coordinates, so the control must be a child of this page.
void ResizeAroundCentre(CWnd* page, CWnd& control, int size) {
  CRect r;
  control.GetWindowRect(&r);
  page->ScreenToClient(&r);
  const CPoint c = r.CenterPoint();
  control.MoveWindow(c.x - size / 2, c.y - size / 2, size, size);
}

bool IsNetworkPath(const CString& strPath) { return strPath.Left(2) == CString(u"\\\\"); }

void OpenDocument(const CString& strPath) {
  // One the shell starts as a program (Setup.ini may name one) is a
  // program of the run, started as the administrator in a job of its own:
  // the records are judged before it starts, and as long as any of it
  // runs, as it is not waited for.
  if (win32::ShellStartsAsAProgram(strPath.view())) (void)StartDocumentProgram(strPath);
  else ShellExecuteW(nullptr, u"open", strPath, nullptr, nullptr, SW_SHOWNORMAL);
}

// Looks only at the last four characters: D:\Tools gains a backslash and the caption, while
// D:\Tools2025 stays as it is.
CString WithProductFolder(CString strPath) {
  if (strPath.Right(4) != CString(u"2025") && strPath != g_strProductCaption) strPath += CString(u"\\") + g_strProductCaption;
  return strPath;
}

// Blanks go first so that the dots before them are reached: "D:\App. " becomes "D:\App".
CString TrimFolderEnd(CString strPath) {
  strPath.TrimRight();
  strPath.TrimRight(u'.');
  return strPath;
}

void FocusEditEnd(CWnd* pPage, int nID) {
  CWnd* edit = pPage->GetDlgItem(nID);
  if (!edit) return;
  edit->ShowWindow(SW_SHOW);
  edit->SetFocus();
  const int end = edit->GetWindowTextLength();
  // Equal start and end leave a bare caret with nothing selected; EM_SETSEL does not scroll, hence
  // the message after it.
  edit->SendMessage(EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  edit->SendMessage(EM_SCROLLCARET);
}

// Rows count from 1 over the shown packages only, while control ids carry the package index. With
// packages 0 and 2 shown, rowY gets 1 and 2 and the boxes get IDC_PACKAGE_CHECK + 0 and + 2.
void PackageRows::Create(CWnd* pPage, const CRect& box, const CRect& label, int dy, const std::function<int(int)>& rowY) {
  int j = 0;
  for (int i = 0; i < g_nPackageCount && g_pPackages; ++i) {
    const SetupPackage& p = g_pPackages[i];
    if (!p.show) continue;
    const int y = rowY(++j);
    auto check = std::make_unique<CVnxShadeButtonST>();
    check->CreateEx(0, u"Button", p.name, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | BS_OWNERDRAW,
                    CRect(box.left, y - dy, box.right, y - dy + box.Height()), pPage, IDC_PACKAGE_CHECK + i);
    check->PreSubclassWindow();
    check->EnableButton(p.enable != 0);
    auto text = std::make_unique<CLabelEx>();
    text->CreateEx(0, u"Static", p.description, WS_CHILD | WS_VISIBLE | SS_NOTIFY,
                   CRect(label.left, y, label.right, y + label.Height()), pPage, IDC_PACKAGE_LABEL + i);
    text->PreSubclassWindow();
    // The three vectors grow together: entry k of each belongs to the same row.
    m_boxes.push_back(std::move(check));
    m_labels.push_back(std::move(text));
    m_indices.push_back(i);
  }
}

void PackageRows::ApplyStates(CWnd* pPage) {
  CFont* font = pPage->GetFont();
  for (std::size_t k = 0; k < m_indices.size(); ++k) {
    const SetupPackage& p = g_pPackages[m_indices[k]];
    m_boxes[k]->SetFont(font);
    m_labels[k]->SetFont(font);
    m_labels[k]->SetTextColor(RGB(60, 68, 94));
    // A required package is locked only while it is ticked.
    if (p.check == 1) {
      m_boxes[k]->SetCheck(1);
      m_boxes[k]->EnableButton(p.showFlag != kShowRequired);
    } else {
      m_boxes[k]->SetCheck(0);
      m_boxes[k]->EnableButton(TRUE);
      // This shows the box even if Show(false) hid it earlier, so hide the rows after ApplyStates,
      // not before.
      m_boxes[k]->ShowWindow(SW_SHOW);
    }
  }
}

void PackageRows::Show(bool show) {
  for (auto& b : m_boxes) b->ShowWindow(show ? SW_SHOW : SW_HIDE);
  for (auto& l : m_labels) l->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Takes the package index, not the row; a package without a row gives nullptr.
CVnxShadeButtonST* PackageRows::Box(int index) {
  for (std::size_t k = 0; k < m_indices.size(); ++k)
    if (m_indices[k] == index) return m_boxes[k].get();
  return nullptr;
}

CString ResText(UINT nID, LPCWSTR lpszDefault) {
  CResText text(nID, lpszDefault);
  return CString(text.GetText());
}

BOOL ValidateInstallPathOnPage(CArcBitmapDialog* pPage, int rootBoxType,
                               const std::function<void(const CString&)>& showCorrected) {
  CString path = g_strInstallDir;
  const Refusal<InstallPathFault> check = CheckInstallPath(path);
  // Stored before the verdict is looked at, so a refused path is kept too.
  g_strInstallDir = path;
  if (!path.IsEmpty() && path[path.GetLength() - 1] == u'\\' && showCorrected) showCorrected(path);
  if (!check.Refused()) {
    // The page stays: the user may choose a folder the installation can
    // keep closed to the user's account.
    CString folder = path;
    // Only this copy loses its closing backslash; g_strInstallDir keeps it.
    folder.TrimRight(u'\\');
    const Refusal<> closed = CheckFolderClosedToUser(folder);
    if (!closed.Refused()) return TRUE;
    PageBox(pPage, kTipOkOnly, FolderRefusal(folder, closed, true));
    return FALSE;
  }
  switch (check.Why()) {
    case InstallPathFault::BadShape:
      PageBox(pPage, kTipOkOnly, ResText(2027, u"Path input error, please input again."));
      return FALSE;
    case InstallPathFault::Root:
      PageBox(pPage, rootBoxType,
              ResText(2029, u"The software is not installed on the disk root directory, please input again."));
      return FALSE;
    case InstallPathFault::InvalidCharacter:
      PageBox(pPage, kTipOkOnly,
              ResText(2028, u"Invalid characters in path name.\nThe following characters are not valid in path names: / "
                            u": * ? \" < > |"));
      return FALSE;
  }
  return FALSE;
}

BOOL EnoughDiskSpace(HWND hNotify) {
  // Must come before the split below: a network path has its first backslash at 0, which would
  // leave an empty drive.
  if (IsNetworkPath(g_strInstallDir)) return TRUE;
  const int slash = g_strInstallDir.Find(u'\\');
  // D:\Apps gives "D:"; a path without a backslash is passed whole.
  const CString drive = slash >= 0 ? g_strInstallDir.Left(slash) : g_strInstallDir;
  const int r = CheckDiskSpace(drive, hNotify);
  return r != 2 && r != 0;
}

int g_bAgreed = 0;

// Loaded without LR_SHARED, so the caller owns the icon and must destroy it.
HICON LoadAppIcon(int size) {
  return static_cast<HICON>(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(128), IMAGE_ICON, size, size, 0));
}

void BringToForeground(CWnd* pWnd) {
  if (pWnd && pWnd->GetSafeHwnd()) pWnd->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}
