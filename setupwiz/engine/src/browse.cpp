/*
 * Opens the folder picker on the path in lpData and keeps its status text on the selected folder.
 */
#include "engine/installlog.h"
#include "win32/shell.h"
#include "win32/ui/winuser.h"

int BrowseFolderCallback(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData) {
  if (uMsg == BFFM_INITIALIZED) {
    SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, lpData);
    SendMessageW(hwnd, BFFM_SETSTATUSTEXTW, 0, lpData);
  } else if (uMsg == BFFM_SELCHANGED) {
    WCHAR path[MAX_PATH];
    // Fails for virtual folders without a path; the old text then stays.
    if (SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lParam), path))
      SendMessageW(hwnd, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
  }
  return 0;
}
