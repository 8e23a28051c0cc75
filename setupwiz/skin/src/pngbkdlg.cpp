#include "skin/pngbkdlg.h"

#include "win32core/module.h"

BOOL LoadPngResource(UINT nID, LPCWSTR type, Gdiplus::Image** out) {
  std::vector<std::uint8_t> bytes;
  if (!win32ui::LoadResourceBytes(nID, type ? type : u"PNG", bytes)) return FALSE;
  *out = Gdiplus::Image::FromMemory(bytes.data(), bytes.size(), FALSE);
  (*out)->m_nResourceId = nID;
  return TRUE;
}

void MapMinimisedIcon(CWnd& wnd, const HICON& icon) {
  wnd.MapPaint([&wnd, &icon] {
    if (!wnd.IsIconic()) {
      wnd.Default();
      return;
    }
    CPaintDC dc(&wnd);
    wnd.SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    CRect rc;
    wnd.GetClientRect(&rc);
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    dc.DrawIcon((rc.Width() - cx + 1) / 2, (rc.Height() - cy + 1) / 2, icon);
  });
  wnd.MapMessage(WM_QUERYDRAGICON, [&icon](WPARAM, LPARAM) -> LRESULT { return reinterpret_cast<LRESULT>(icon); });
}

CVxPngBkDlg::CVxPngBkDlg(CWnd* pParent) : CDialog(244, pParent), m_nWidth(748), m_nHeight(530) { MapPng(); }
CVxPngBkDlg::CVxPngBkDlg(UINT nIDTemplate, CWnd* pParent) : CDialog(nIDTemplate, pParent) { MapPng(); }
CVxPngBkDlg::~CVxPngBkDlg() {
  FreePicture();
  if (m_hIcon) DestroyIcon(m_hIcon);
}

void CVxPngBkDlg::MapPng() {
  m_hIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(128));
  MapSysCommand([this](UINT nID, LPARAM) {
    if ((nID & 0xFFF0) == SC_CLOSE && m_hOwner) ::SendMessageW(m_hOwner, WM_CLOSE, 0, 0);
    Default();
  });
  MapMinimisedIcon(*this, m_hIcon);
  MapMessage(WM_SET_BKPNG, [this](WPARAM wp, LPARAM lp) { return OnSetBkPng(wp, lp); });
  MapDestroy([this] {
    FreePicture();
    Default();
  });
}

BOOL CVxPngBkDlg::InitPngWindow() {
  m_Blend = BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ModifyStyleEx(0, WS_EX_LAYERED);
  SetWindowPos(&wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return TRUE;
}
BOOL CVxPngBkDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  return InitPngWindow();
}
BOOL CVxPngTipBKDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  m_nWidth = 490;
  m_nHeight = 280;
  InitPngWindow();
  CenterWindow(CWnd::FromHandle(GetDesktopWindow()));
  return TRUE;
}
void CVxPngBkDlg::OnOK() { CDialog::OnOK(); }
BOOL CVxPngBkDlg::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_SET_BKPNG && pMsg->wParam == 1) return TRUE;
  return CDialog::PreTranslateMessage(pMsg);
}

LRESULT CVxPngBkDlg::OnSetBkPng(WPARAM wParam, LPARAM lParam) {
  if (wParam == BKPNG_RESIZE) {
    m_nWidth = LOWORD(lParam);
    m_nHeight = HIWORD(lParam);
    DrawPng(m_nPngID, m_nWidth, m_nHeight);
  } else if (wParam == BKPNG_SETOWNER) {
    m_hOwner = reinterpret_cast<HWND>(lParam);
  } else {
    DrawPng(static_cast<UINT>(wParam), m_nWidth, m_nHeight);
  }
  return 0;
}

int CVxPngBkDlg::ShowBkPng(UINT nPngID) { return DrawPng(nPngID, m_nWidth, m_nHeight); }
int CVxPngBkDlg::ShowBkPng(UINT nPngID, int cx, int cy) { return DrawPng(nPngID, cx, cy); }
int CVxPngBkDlg::RedrawPng() { return DrawPng(m_nPngID, m_nWidth, m_nHeight); }

void CVxPngBkDlg::FreePicture() {
  m_pImage.reset();
  if (m_hdcMemory) {
    SelectObject(m_hdcMemory, m_hbmOld);
    DeleteDC(m_hdcMemory);
  }
  m_hbmMemory.reset();
  m_hdcMemory = nullptr;
  m_hbmOld = nullptr;
}

int CVxPngBkDlg::DrawPng(UINT nPngID, int cx, int cy) {
  m_nPngID = nPngID;
  HDC hdcWnd = ::GetDC(m_hWnd);
  HDC mem = CreateCompatibleDC(hdcWnd);
  HBITMAP bmp = CreateCompatibleBitmap(hdcWnd, cx, cy);
  FreePicture();
  m_hdcMemory = mem;
  m_hbmMemory.reset(bmp);
  m_hbmOld = static_cast<HBITMAP>(SelectObject(mem, bmp));
  ::ReleaseDC(m_hWnd, hdcWnd);
  Gdiplus::Image* image = nullptr;
  LoadPngResource(nPngID, u"PNG", &image);
  m_pImage.reset(image);
  if (m_pImage) {
    Gdiplus::Graphics g(mem);
    g.DrawImage(m_pImage.get(), 0, 0, cx, cy);
  }
  if (HMODULE user32 = LoadLibraryW(u"User32.DLL")) {
    using Fn = BOOL (*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD);
    if (auto fn = reinterpret_cast<Fn>(GetProcAddress(user32, "UpdateLayeredWindow"))) {
      HDC screen = ::GetDC(nullptr);
      CRect r;
      GetWindowRect(&r);
      POINT dst{r.left, r.top}, src{0, 0};
      SIZE size{cx, cy};
      fn(m_hWnd, screen, &dst, &size, mem, &src, 0, &m_Blend, ULW_ALPHA);
      ::ReleaseDC(nullptr, screen);
    }
    FreeLibrary(user32);
  }
  return 0;
}
