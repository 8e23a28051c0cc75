// The shell's folder browser and the OLE initialisation it needs.
//
// SHBrowseForFolderW shows a modal dialog (template kFolderBrowserTemplate)
// over its owner: the caller's title, a status line (BIF_STATUSTEXT), the
// selected folder as an edit, OK and Cancel. The caller's callback gets
// BFFM_INITIALIZED once the dialog is up, and BFFM_SELCHANGED with the new
// selection's item list whenever the selection changes, whether the user
// typed it or the callback set it (BFFM_SETSELECTIONW); the item list is
// null for a selection that is no folder of the machine. With
// BIF_RETURNONLYFSDIRS, OK is enabled only while the selection is such a
// folder. The new dialog style needs OLE initialised on the calling thread.
#pragma once

#include <string>
#include <vector>

#include "win32core/shell.h"
#include "win32ui/winuser.h"

#define BIF_RETURNONLYFSDIRS 0x00000001u
#define BIF_STATUSTEXT 0x00000004u
#define BIF_NEWDIALOGSTYLE 0x00000040u

struct BROWSEINFOW {
  HWND hwndOwner;
  PCIDLIST_ABSOLUTE pidlRoot;
  LPWSTR pszDisplayName;  // MAX_PATH units: the chosen folder's name
  LPCWSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;  // passed to the callback as its data
  int iImage;
};
using LPBROWSEINFOW = BROWSEINFOW*;

// The chosen folder's item list (free it with CoTaskMemFree or ILFree), or
// null when the user cancelled.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW lpbi);

// OLE on the calling thread: a count of initialisations; S_FALSE when the
// thread had it already.
HRESULT OleInitialize(void* pvReserved);
void OleUninitialize();

namespace win32ui {
// The folder browser's dialog and its controls.
inline constexpr UINT kFolderBrowserTemplate = 8200;
inline constexpr UINT kFolderBrowserTitle = 8201;
inline constexpr UINT kFolderBrowserStatus = 8202;
inline constexpr UINT kFolderBrowserFolder = 8203;

// How often OLE is initialised on the calling thread.
int OleInitCount();

}  // namespace win32ui
