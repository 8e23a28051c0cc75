/*
 * Implements static controls that act as picture labels and as clickable links. CLabelEx paints
 * frame, background, icon and text in one routine, which CLabelPath reuses with text cut to the
 * width. CHyperLink sets up fonts, size, cursor and tooltip when it is subclassed, follows the
 * mouse with a timer, and on a click passes its address to a replaceable shell held behind a lock.
 * Shell results above 32 mean success; lower ones become an error message.
 */
#include "skin/labels.h"

#include <unistd.h>

#include <algorithm>

#include "engine/regkey.h"
#include "locking/guarded.h"
#include "skin/bitmapdlg.h"
#include "skin/pngbkdlg.h"
#include "skin/tipdialog.h"
#include "win32core/closedfolder.h"
#include "win32core/codepage.h"
#include "win32core/file.h"
#include "win32core/module.h"
#include "win32core/registry.h"
#include "win32process/process.h"

HCURSOR LoadDefaultHandCursor() {
  // The static initialiser runs once, so its result is reused by later calls. A failure is kept
  // too: the function then returns null each time.
  static HCURSOR hand = [] {
    HCURSOR c = nullptr;
    char16_t dir[MAX_PATH] = {};
    GetWindowsDirectoryW(dir, MAX_PATH);
    // Loaded through the Windows folder held, and only where no other
    // account may change it: a program's resources are read from the file
    // found in it, never by its path.
    const win32::ClosedFolder windows = win32::OpenClosedFolder(dir, false);
    const CString path = CString(windows.spelled) + u"\\winhlp32.exe";
    HMODULE h = windows.fd >= 0 ? win32::LoadLibraryIn(windows.fd, u"winhlp32.exe", path.str()) : nullptr;
    if (windows.fd >= 0) ::close(windows.fd);
    if (h) {
      // The loaded cursor belongs to the module, which is freed next, so a private copy is
      // returned.
      if (HCURSOR from = LoadCursorW(h, MAKEINTRESOURCEW(106))) c = reinterpret_cast<HCURSOR>(CopyIcon(reinterpret_cast<HICON>(from)));
      FreeLibrary(h);
    }
    return c;
  }();
  return hand;
}

// ================================================================ CLabelEx
CLabelEx::CLabelEx() {
  MapPaint([this] { Paint(false); });
  MapSetCursor([this](CWnd*, UINT, UINT) -> BOOL {
    if (!m_hLinkCursor) return FALSE;
    ::SetCursor(m_hLinkCursor);
    return TRUE;
  });
}
CLabelEx::~CLabelEx() = default;

void CLabelEx::LoadInto(CBitmap& bmp, UINT nID) {
  // The old bitmap must be released before the CBitmap can take another handle.
  bmp.DeleteObject();
  bmp.LoadBitmap(nID);
}
void CLabelEx::SetLinkCursor(HCURSOR h) { m_hLinkCursor = h ? h : LoadDefaultHandCursor(); }

void CLabelEx::PreSubclassWindow() {
  // Without SS_NOTIFY a static control lets mouse messages pass to the window behind it and sends
  // no click notifications.
  ModifyStyle(0, SS_NOTIFY);
  if (CWnd* parent = GetParent()) SendMessage(WM_SETFONT, static_cast<WPARAM>(parent->SendMessage(WM_GETFONT)), TRUE);
  CStatic::PreSubclassWindow();
}

// Hover beats the second state, which beats the normal picture. Slots without a bitmap are passed
// over, and null means there is nothing to draw.
CBitmap* CLabelEx::Choose(CBitmap (&set)[3]) {
  if (m_bHover && set[2].GetSafeHandle()) return &set[2];
  if (m_bState2 && set[1].GetSafeHandle()) return &set[1];
  if (set[0].GetSafeHandle()) return &set[0];
  return nullptr;
}

namespace {
void StretchBitmap(CDC* dc, CBitmap* bmp, int x, int y, int cx, int cy) {
  BITMAP bm{};
  if (!bmp->GetBitmap(&bm) || bm.bmWidth == 0 || bm.bmHeight == 0) return;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap* old = mem.SelectObject(bmp);
  dc->StretchBlt(x, y, cx, cy, &mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
  mem.SelectObject(old);
}
}  // namespace

int CLabelPath::FittingChars(int width, const TEXTMETRICW& tm, int length) {
  // The bit is set for a variable-pitch font.
  const int charWidth = (tm.tmPitchAndFamily & TMPF_FIXED_PITCH) ? 4 * tm.tmAveCharWidth / 2 : 3 * tm.tmAveCharWidth / 2;
  if (charWidth <= 0) return length;
  return std::min(length, std::max(0, width / charWidth));
}

void CLabelEx::Paint(bool path) {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  CFont* font = GetFont();
  CFont* oldFont = font && font->GetSafeHandle() ? dc.SelectObject(font) : nullptr;
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(m_crText);
  if (m_bFrame) {
    CPen pen(PS_SOLID, 1, m_crFrame);
    CBrush brush(m_crFill);
    CPen* op = dc.SelectObject(&pen);
    CBrush* ob = dc.SelectObject(&brush);
    dc.Rectangle(&rc);
    dc.SelectObject(op);
    dc.SelectObject(ob);
    const int inset = path ? 1 : ScaleForDpi(1);
    rc.DeflateRect(inset, inset);
  }
  if (CBitmap* bk = Choose(m_bmpBk)) StretchBitmap(&dc, bk, rc.left, rc.top, rc.Width(), rc.Height());
  const int gap = path ? 4 : ScaleForDpi(4);
  int x = gap;
  if (CBitmap* icon = Choose(m_bmpIcon)) {
    BITMAP bm{};
    icon->GetBitmap(&bm);
    // The icon fills the height and keeps its proportions: a 32 x 16 bitmap in a height of 20
    // becomes 20 * 32 / 16 = 40 wide. The text then starts after it.
    const int w = bm.bmHeight ? rc.Height() * bm.bmWidth / bm.bmHeight : 0;
    StretchBitmap(&dc, icon, rc.left, rc.top, w, rc.Height());
    x = w + gap;
  }
  TEXTMETRICW tm{};
  // Must follow the font selection above, since the metrics decide the vertical centring and the
  // number of characters that fit.
  dc.GetTextMetrics(&tm);
  const int y = rc.top + (rc.Height() - tm.tmHeight) / 2;
  CString text = GetWindowTextString();
  if (!text.IsEmpty()) {
    if (path) {
      text = text.Left(CLabelPath::FittingChars(rc.Width(), tm, text.GetLength()));
      dc.TextOut(x, y, text);
    } else if (m_bWordWrap) {
      dc.DrawText(text, &rc, DT_WORDBREAK);
    } else {
      dc.TextOut(x, y, text);
    }
  }
  if (m_bUnderline) {
    CPen pen(PS_SOLID, 1, m_crUnderline);
    CPen* op = dc.SelectObject(&pen);
    // Measures the text after the path cut, so the line matches what was drawn.
    const int width = dc.GetTextExtent(text).cx;
    const int ux = path ? x - 2 : x, uy = path ? y + tm.tmHeight + 1 : y + tm.tmHeight;
    dc.MoveTo(ux, uy);
    dc.LineTo(x + width, uy);
    dc.SelectObject(op);
  }
  if (oldFont) dc.SelectObject(oldFont);
}

CLabelPath::CLabelPath() {
  m_bWordWrap = 0;
  MapPaint([this] { Paint(true); });
}

// ============================================================== CHyperLink
HyperLinkShell DefaultHyperLinkShell() {
  return HyperLinkShell{
      [](const CString& url, int show) {
        return static_cast<int>(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", url, nullptr, nullptr, show)));
      },
      [](const std::string& ansiCommand, int show) {
        return static_cast<int>(WinExec(ansiCommand.c_str(), static_cast<UINT>(show)));
      }};
}
namespace {
locking::Guarded<HyperLinkShell> g_shell(DefaultHyperLinkShell());
}  // namespace
void SetHyperLinkShell(HyperLinkShell shell) {
  *g_shell.lock() = std::move(shell);
}

CHyperLink::CHyperLink() {
  MapReflectedCtlColor([this](CDC* dc, UINT) {
    dc->SetTextColor(m_bOverControl ? m_crHoverColour : m_bVisited ? m_crVisitedColour : m_crLinkColour);
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  });
  MapEraseBkgnd([this](CDC* dc) {
    CRect rc;
    GetClientRect(&rc);
    dc->FillSolidRect(&rc, GetSysColor(COLOR_3DFACE));
    return TRUE;
  });
  // The first move inside starts a 100 ms timer, and OnTimer ends the hover once the cursor has
  // left. An m_nUnderline of -1 underlines during hover, 1 keeps the underline on, and other
  // values leave it off.
  MapMouse(WM_MOUSEMOVE, [this](UINT, CPoint) {
    if (!m_bOverControl) {
      m_bOverControl = 1;
      if (m_nUnderline == -1) SetFont(&m_UnderlineFont);
      Invalidate();
      SetTimer(m_nTimerID, 100, nullptr);
    }
    Default();
  });
  MapTimer([this](UINT_PTR id) { OnTimer(id); });
  MapSetCursor([this](CWnd*, UINT, UINT) -> BOOL {
    if (!m_hLinkCursor) return FALSE;
    ::SetCursor(m_hLinkCursor);
    return TRUE;
  });
  MapReflectedCommand(STN_CLICKED, [this]() -> BOOL {
    m_bOverControl = 0;
    int result = GotoURL(m_strURL, SW_SHOW);
    if (result > 32) {
      SetVisited(TRUE);
    } else {
      MessageBeep(MB_ICONEXCLAMATION);
      ReportError(result);
    }
    return TRUE;
  });
}
CHyperLink::~CHyperLink() = default;

void CHyperLink::OnTimer(UINT_PTR id) {
  POINT pt = GetCurrentMessage()->pt;
  // Overwrites the position taken from the message, which remains as a fallback if this call
  // fails.
  GetCursorPos(&pt);
  ScreenToClient(&pt);
  CRect rc;
  GetClientRect(&rc);
  if (!rc.PtInRect(pt)) {
    m_bOverControl = 0;
    KillTimer(m_nTimerID);
    if (m_nUnderline != 1) SetFont(&m_StdFont);
    rc.bottom += 10;
    InvalidateRect(&rc);
  }
  Default();
}

// Address and caption stand in for each other when one is empty. The underlined font is a copy of
// the window's font with one field changed, and both fonts must exist before SetFont below uses
// them.
void CHyperLink::PreSubclassWindow() {
  ModifyStyle(0, SS_NOTIFY);
  CString text = GetWindowTextString();
  if (m_strURL.IsEmpty()) m_strURL = text;
  if (text.IsEmpty()) SetWindowText(m_strURL);
  HFONT f = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  if (!f) f = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  if (!f) f = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  LOGFONTW lf{};
  GetObjectW(f, sizeof lf, &lf);
  m_StdFont.CreateFontIndirect(&lf);
  lf.lfUnderline = TRUE;
  m_UnderlineFont.CreateFontIndirect(&lf);
  PositionWindow();
  if (!m_hLinkCursor) m_hLinkCursor = LoadDefaultHandCursor();
  SetFont(m_nUnderline == 1 ? &m_UnderlineFont : &m_StdFont);
  CRect rc;
  // Taken after PositionWindow, so the tooltip area matches the fitted size.
  GetClientRect(&rc);
  m_ToolTip.Create(this);
  m_ToolTip.AddTool(this, m_strURL, &rc, 1);
  CStatic::PreSubclassWindow();
}
BOOL CHyperLink::DestroyWindow() {
  KillTimer(m_nTimerID);
  return CStatic::DestroyWindow();
}
BOOL CHyperLink::PreTranslateMessage(MSG* pMsg) {
  // The tooltip learns about mouse movement from the messages relayed here; without them it would
  // not appear.
  m_ToolTip.RelayEvent(pMsg);
  return CStatic::PreTranslateMessage(pMsg);
}

// Changes the target and the tooltip, while the caption stays as it is.
void CHyperLink::SetURL(CString strURL) {
  m_strURL = strURL;
  if (m_hWnd) {
    PositionWindow();
    m_ToolTip.UpdateTipText(strURL, this, 1);
  }
}
void CHyperLink::SetColours(COLORREF crLink, COLORREF crVisited, COLORREF crHover) {
  m_crLinkColour = crLink;
  m_crVisitedColour = crVisited;
  m_crHoverColour = crHover == static_cast<COLORREF>(-1) ? GetSysColor(COLOR_HIGHLIGHT) : crHover;
  if (m_hWnd) Invalidate();
}
void CHyperLink::SetVisited(BOOL b) {
  m_bVisited = b;
  if (m_hWnd) Invalidate();
}
void CHyperLink::SetUnderline(int n) {
  if (m_nUnderline == n) return;
  m_nUnderline = n;
  // Before subclassing there are no fonts yet; the stored value is then applied by
  // PreSubclassWindow.
  if (m_hWnd && m_StdFont.GetSafeHandle()) {
    SetFont(n == 1 ? &m_UnderlineFont : &m_StdFont);
    Invalidate();
  }
}
void CHyperLink::SetAutoSize(BOOL b) {
  m_bAdjustToFit = b;
  if (m_hWnd) PositionWindow();
}

// Shrinks or grows the window to its caption and keeps the alignment given by the style. The
// rectangle is converted to parent coordinates because SetWindowPos expects them for a child
// window.
void CHyperLink::PositionWindow() {
  if (!m_hWnd || !m_bAdjustToFit) return;
  CRect wr, cr;
  GetWindowRect(&wr);
  GetClientRect(&cr);
  if (CWnd* parent = GetParent()) parent->ScreenToClient(&wr);
  CClientDC dc(this);
  CFont* font = GetFont();
  CFont* old = font && font->GetSafeHandle() ? dc.SelectObject(font) : nullptr;
  CSize ext = dc.GetTextExtent(GetWindowTextString());
  if (old) dc.SelectObject(old);
  // Adds the border width, the difference between window and client area, since the text extent
  // covers the client part alone.
  ext.cx += wr.Width() - cr.Width();
  ext.cy += wr.Height() - cr.Height();
  const DWORD style = GetStyle();
  if (style & SS_CENTERIMAGE) wr.DeflateRect(0, (wr.Height() - ext.cy) / 2);
  else wr.bottom = wr.top + ext.cy;
  // With a window 200 wide and text 80 wide, centring takes (200 - 80) / 2 = 60 off both sides,
  // right alignment moves the left edge, and left alignment moves the right edge.
  if ((style & 3) == SS_CENTER) wr.DeflateRect((wr.Width() - ext.cx) / 2, 0);
  else if ((style & 3) == SS_RIGHT) wr.left = wr.right - ext.cx;
  else wr.right = wr.left + ext.cx;
  SetWindowPos(nullptr, wr.left, wr.top, wr.Width(), wr.Height(), SWP_NOZORDER);
}

// Tries the shell first and then the command registered for .htm files. If that command cannot be
// read, the first error code is returned, so the message describes the original failure. A missing
// shell function counts as 2, file not found.
int CHyperLink::GotoURL(LPCWSTR url, int nShowCmd) {
  // The shell runs without the lock held.
  const HyperLinkShell shell = *g_shell.lock();
  int result = shell.shellExecute ? shell.shellExecute(CString(url), nShowCmd) : 2;
  if (result > 32) return result;
  // The .htm handler's open command, with the address in place of its
  // argument.
  auto readDefault = [](HKEY root, const CString& key, CString& out) {
    OwnedRegKey h;
    if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, h.put()) != ERROR_SUCCESS) return false;
    return QueryString(h.get(), nullptr, (MAX_PATH * 2 - 1) * sizeof(char16_t), out, OddByte::Keep) != FALSE;
  };
  CString cls, command;
  if (!readDefault(HKEY_CLASSES_ROOT, u".htm", cls) ||
      !readDefault(HKEY_CLASSES_ROOT, cls + u"\\shell\\open\\command", command))
    return result;
  // The quoted placeholder is sought first so that its opening quote is cut off too: app.exe "%1"
  // is reduced to app.exe before the address is added. Text after the placeholder is dropped.
  int pos = command.Find(u"\"%1\"");
  if (pos < 0) pos = command.Find(u"%1");
  if (pos >= 0) command = command.Left(pos);
  command += u" ";
  command += url;
  std::string ansi = win32::ToCodePage(command.view(), CP_ACP);
  return shell.winExec ? shell.winExec(ansi, nShowCmd) : 2;
}

CString CHyperLink::ErrorText(int nError) {
  CString text;
  switch (nError) {
    case 0: text = u"The operating system is out\nof memory or resources."; break;
    case 2: text = u"The specified file was not found."; break;
    case 3: text = u"The specified path was not found."; break;
    case 5: text = u"The operating system denied\naccess to the specified file."; break;
    case 8: text = u"There was not enough memory to complete the operation."; break;
    case 11: text = u"The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."; break;
    case 26: text = u"A sharing violation occurred. "; break;
    case 27: text = u"The filename association is\nincomplete or invalid."; break;
    case 28: text = u"The DDE transaction could not\nbe completed because the request timed out."; break;
    case 29: text = u"The DDE transaction failed."; break;
    case 30: text = u"The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."; break;
    case 31: text = u"There is no application associated\nwith the given filename extension."; break;
    case 32: text = u"The specified dynamic-link library was not found."; break;
    default: text.Format(u"Unknown Error (%d) occurred.", nError); break;
  }
  return CString(u"Unable to open hyperlink:\n\n") + text;
}

void CHyperLink::ReportError(int nError) {
  CString message = ErrorText(nError);
  MessageBoxW(m_hWnd, message, nullptr, MB_ICONEXCLAMATION | MB_OK);
  const auto bk = std::make_unique<CVxPngTipBKDlg>(nullptr);
  {
    // The box is given a pointer to bk, so the inner block destroys it before the background
    // window is closed.
    CArcTipDialog box(bk.get());
    box.SetMessage(kTipOkOnly, message);
    bk->Create(245, nullptr);
    bk->ShowWindow(SW_SHOW);
    box.SetBkWnd(bk.get());
    bk->ShowBkPng(254, 490, 280);
    box.DoModal();
  }
  if (bk->GetSafeHwnd()) bk->SendMessage(WM_CLOSE);
}
