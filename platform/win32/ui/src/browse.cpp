// The shell's folder browser as a modal dialog of the window model, and OLE
// initialisation.
#include "win32core/file.h"
#include "win32ui/afxui.h"
#include "win32ui/shlobj.h"

namespace {

// Counts the OLE initialisations still open on this thread. SHBrowseForFolderW reads it, so OLE
// must be started on the same thread that opens a BIF_NEWDIALOGSTYLE browser.
thread_local int t_oleCount = 0;

// A folder of the machine, as the browser returns it: blanks trimmed, no
// trailing backslash except after a drive; empty for anything else.
std::u16string MachineFolder(std::u16string path) {
  const auto first = path.find_first_not_of(u" \t");
  if (first == std::u16string::npos) return {};
  path = path.substr(first, path.find_last_not_of(u" \t") - first + 1);
  // The size tests guard the indexing. "C:" without its backslash and relative paths such as
  // "docs\a" fail both tests and never reach the file system.
  const bool drive = path.size() >= 3 && path[1] == u':' && path[2] == u'\\';
  const bool share = path.size() > 2 && path[0] == u'\\' && path[1] == u'\\';
  if (!drive && !share) return {};
  while (path.size() > 3 && path.back() == u'\\') path.pop_back();
  // By now "C:\Temp\" has become "C:\Temp", while "C:\" keeps its backslash because trimming stops
  // at three characters. A missing path and a plain file are both refused here.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return path;
}

win32ui::DialogTemplateData BrowserTemplate(const BROWSEINFOW& bi) {
  using win32ui::TemplateItem;
  win32ui::DialogTemplateData t;
  t.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
  t.caption = u"Select Folder";
  t.x = 40;
  t.y = 40;
  t.cx = 320;
  t.cy = 160;
  const DWORD child = WS_CHILD | WS_VISIBLE;
  // The status item is created even without BIF_STATUSTEXT, only lacking WS_VISIBLE, so
  // BFFM_SETSTATUSTEXTW has a control to write to.
  t.items = {
      TemplateItem{u"Static", bi.lpszTitle ? bi.lpszTitle : u"", win32ui::kFolderBrowserTitle, child, RECT{12, 10, 308, 46}},
      TemplateItem{u"Static", u"", win32ui::kFolderBrowserStatus,
                   (bi.ulFlags & BIF_STATUSTEXT) ? child : static_cast<DWORD>(WS_CHILD), RECT{12, 50, 308, 70}},
      TemplateItem{u"Edit", u"", win32ui::kFolderBrowserFolder, child | WS_TABSTOP | ES_AUTOHSCROLL,
                   RECT{12, 76, 308, 100}},
      TemplateItem{u"Button", u"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, RECT{134, 116, 218, 144}},
      TemplateItem{u"Button", u"Cancel", IDCANCEL, child | WS_TABSTOP, RECT{224, 116, 308, 144}},
  };
  return t;
}

// The caller steers this dialog with BFFM_ messages and hears back through lpfn. The dialog keeps
// only a pointer to the template, which must therefore outlive it; BROWSEINFOW is copied, but what
// its pointers refer to stays with the caller.
class CFolderBrowserDialog : public CDialog {
 public:
  CFolderBrowserDialog(const BROWSEINFOW& bi, const win32ui::DialogTemplateData& t) : m_bi(bi) {
    m_nIDHelp = win32ui::kFolderBrowserTemplate;
    m_pTemplate = &t;
    if (bi.hwndOwner) m_pParentWnd = CWnd::FromHandle(bi.hwndOwner);
    MapMessage(BFFM_SETSELECTIONW, [this](WPARAM byPath, LPARAM lp) -> LRESULT {
      WCHAR path[MAX_PATH] = {};
      if (byPath) {
        Folder()->SetWindowText(reinterpret_cast<LPCWSTR>(lp));
      } else if (SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lp), path)) {
        Folder()->SetWindowText(path);
      }
      // EditProc sends EN_CHANGE for typed characters but not for WM_SETTEXT, so a folder set by
      // message has to be announced here.
      SelectionChanged();
      return TRUE;
    });
    MapMessage(BFFM_SETSTATUSTEXTW, [this](WPARAM, LPARAM lp) -> LRESULT {
      GetDlgItem(win32ui::kFolderBrowserStatus)->SetWindowText(reinterpret_cast<LPCWSTR>(lp));
      return 0;
    });
    MapMessage(BFFM_ENABLEOK, [this](WPARAM, LPARAM lp) -> LRESULT {
      GetDlgItem(IDOK)->EnableWindow(lp != 0);
      return 0;
    });
    MapCommand(win32ui::kFolderBrowserFolder, [this] { SelectionChanged(); }, EN_CHANGE);
  }

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // Sets the state of OK silently, so that BFFM_INITIALIZED is the first thing the callback
    // hears. The callback can then choose a starting folder or overrule OK.
    SelectionChanged(false);
    if (m_bi.lpfn) m_bi.lpfn(m_hWnd, BFFM_INITIALIZED, 0, m_bi.lParam);
    return TRUE;
  }

  void OnOK() override {
    // Keeps a BFFM_ENABLEOK of 0 in force even when IDOK arrives by another way than a click.
    if (!GetDlgItem(IDOK)->IsWindowEnabled()) return;
    // The text is resolved again because the folder may have vanished since the last change. With
    // BIF_RETURNONLYFSDIRS an empty result keeps the dialog open.
    m_chosen = MachineFolder(Folder()->GetWindowTextString().str());
    if (m_chosen.empty() && (m_bi.ulFlags & BIF_RETURNONLYFSDIRS)) return;
    EndDialog(IDOK);
  }

  std::u16string m_chosen;

 private:
  CWnd* Folder() const { return GetDlgItem(win32ui::kFolderBrowserFolder); }

  // The selection is the folder text: OK follows whether it names a folder,
  // then the callback hears of it.
  void SelectionChanged(bool notify = true) {
    const std::u16string folder = MachineFolder(Folder()->GetWindowTextString().str());
    // Runs before the callback, so a BFFM_ENABLEOK sent in answer to BFFM_SELCHANGED has the last
    // word.
    if (m_bi.ulFlags & BIF_RETURNONLYFSDIRS) GetDlgItem(IDOK)->EnableWindow(!folder.empty());
    if (!notify || !m_bi.lpfn) return;
    // The item list is only lent to the callback and freed straight after the call; null means the
    // text names no folder.
    LPITEMIDLIST pidl = folder.empty() ? nullptr : ILCreateFromPathW(folder.c_str());
    m_bi.lpfn(m_hWnd, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(pidl), m_bi.lParam);
    ILFree(pidl);
  }

  BROWSEINFOW m_bi;
};

}  // namespace

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW lpbi) {
  win32ui::RecordPlatformCall(u"SHBrowseForFolderW");
  if (!lpbi) return nullptr;
  // The new style's dialog is built from OLE controls.
  if ((lpbi->ulFlags & BIF_NEWDIALOGSTYLE) && t_oleCount == 0) return nullptr;
  const win32ui::DialogTemplateData t = BrowserTemplate(*lpbi);
  CFolderBrowserDialog dlg(*lpbi, t);
  if (dlg.DoModal() != IDOK) return nullptr;
  if (lpbi->pszDisplayName) {
    const std::u16string& path = dlg.m_chosen;
    const auto slash = path.find_last_of(u'\\');
    // "C:\Temp" gives "Temp"; "C:\" has nothing after its last backslash, so the whole path serves
    // as the name.
    std::u16string name = slash == std::u16string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
    name.resize(std::min<std::size_t>(name.size(), MAX_PATH - 1));
    std::copy(name.begin(), name.end(), lpbi->pszDisplayName);
    lpbi->pszDisplayName[name.size()] = 0;
  }
  return ILCreateFromPathW(dlg.m_chosen.c_str());
}

HRESULT OleInitialize(void*) {
  win32ui::RecordPlatformCall(u"OleInitialize");
  // The first call on a thread gives S_OK and nested ones S_FALSE, which is a success too and
  // needs its own OleUninitialize.
  return t_oleCount++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize() {
  win32ui::RecordPlatformCall(u"OleUninitialize");
  // Without the test a surplus call would leave -1, and the next OleInitialize would bring the
  // count only to 0, which the browser takes as not initialised.
  if (t_oleCount > 0) --t_oleCount;
}

namespace win32ui {
int OleInitCount() { return t_oleCount; }

}  // namespace win32ui
