// The folder browser of the pages: the shell's dialog, opened at a folder
// and showing the selected path as its status text; a wait of the run on
// its user, as every page and box is (WaitOnTheUser).
#include "pages/common.h"
#include "skin/userwait.h"
#include "win32core/shell.h"
#include "win32ui/shlobj.h"
#include "win32ui/winuser.h"

int BrowseFolderCallback(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData) {
  if (uMsg == BFFM_INITIALIZED) {
    SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, lpData);
    SendMessageW(hwnd, BFFM_SETSTATUSTEXTW, 0, lpData);
  } else if (uMsg == BFFM_SELCHANGED) {
    WCHAR path[MAX_PATH];
    if (SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lParam), path))
      SendMessageW(hwnd, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
  }
  return 0;
}

bool BrowseForInstallFolder(HWND owner, const CString& initial, UINT flags, bool uninitialise, CString& chosen) {
  const CString title = ResText(2032, u"Please  Select the installation Path.");
  OleInitialize(nullptr);
  BROWSEINFOW bi{};
  bi.hwndOwner = owner;
  bi.lpszTitle = title;
  bi.ulFlags = flags;
  bi.lpfn = &BrowseFolderCallback;
  bi.lParam = reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(initial));
  PIDLIST_ABSOLUTE pidl = WaitOnTheUser([&bi] { return SHBrowseForFolderW(&bi); });
  if (uninitialise) OleUninitialize();
  if (!pidl) return false;
  WCHAR path[MAX_PATH] = {};
  chosen = SHGetPathFromIDListW(pidl, path) ? CString(path) : CString();
  CoTaskMemFree(pidl);
  return true;
}
