// Display scale and the skinned dialog bases with their layered companions.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "skin/bitmapdlg.h"
#include "skin/pngbkdlg.h"
#include "skin_env.h"

namespace {

TEST(ScaleForDpi, ScalesUpOnlyAndTreatsJustAboveOneAsOne) {
  struct Case {
    int dpi, v, want;
  };
  const Case cases[] = {
      {96, 10, 10},   {72, 10, 10},   // never scaled down
      {105, 10, 10},                  // 1.09: counts as 1
      {106, 10, 11},                  // 1.104: 11.54 truncated
      {120, 10, 13},                  // 12.5 + 0.5
      {144, 16, 24},  {144, 30, 45},  {144, 21, 32},
      {192, 10, 20},  {120, 0, 0},    {120, -10, -12},
  };
  // The half is added for negative values too: -10 at 120 dpi is -12.5 + 0.5 = -12. Zero stays 0,
  // because 0.5 truncates away.
  for (const auto& c : cases) {
    skintest::DpiScope dpi(c.dpi);
    EXPECT_EQ(ScaleForDpi(c.v), c.want) << c.dpi << " dpi, " << c.v;
  }
}

// A page over its companion, created modeless on the test thread.
struct Page {
  // Declared before the page, which takes its address: members are built in this order and
  // destroyed in reverse, so the companion outlives the page.
  CVxPngMainBKDlg bk;
  CArcBitmapDialog page{9001, &bk};
  Page() {
    // This point is static and so shared by all dialogs. It is reset to a far-off place because a
    // value left by an earlier test could equal this page's position and stop its companion from
    // following.
    CArcBitmapDialog::s_ptLastCompanionMove = POINT{-32768, -32768};
    // The companion must be a real window before the page is created on it, and SetBkWnd comes
    // before Create because Create already runs the page's initialisation, which places the
    // companion.
    bk.Create(244, nullptr);
    page.SetBkWnd(&bk);
    page.Create(9001, &bk);
  }
  CRect PageRect() const {
    CRect r;
    page.GetWindowRect(&r);
    return r;
  }
  CRect BkRect() const {
    CRect r;
    bk.GetWindowRect(&r);
    return r;
  }
};

TEST(ArcBitmapDialog, CompanionIsLargerOnEverySideByTheScaledMargin) {
  for (auto [dpi, margin] : {std::pair{96, 10}, std::pair{120, 13}, std::pair{105, 10}}) {
    // In force before the Page is built, since the margin is applied during creation. At 120 dpi
    // it is 12.5 + 0.5 = 13 pixels; 105 dpi counts as factor 1 and leaves 10.
    skintest::DpiScope scope(dpi);
    Page p;
    CRect want = p.PageRect();
    want.InflateRect(margin, margin);
    EXPECT_EQ(p.BkRect(), want) << dpi;
    // The companion holds the picture at its own size.
    SendMessageW(p.bk, WM_SET_BKPNG, 252, 0);
    auto px = win32ui::WindowPixels(p.bk);
    EXPECT_EQ(px.cx, want.Width());
    EXPECT_EQ(px.cy, want.Height());
  }
}

TEST(ArcBitmapDialog, InitialisationMakesACaptionlessColourKeyedLayeredWindow) {
  Page p;
  EXPECT_EQ(p.page.GetStyle() & WS_CAPTION, 0u);
  EXPECT_NE(p.page.GetExStyle() & WS_EX_LAYERED, 0u);
  EXPECT_EQ(p.page.GetExStyle() & WS_EX_TOPMOST, 0u);
  EXPECT_EQ(p.bk.GetExStyle() & WS_EX_TOPMOST, 0u);
  // The dialog paints its surface in the key colour.
  p.page.ShowWindow(SW_SHOW);
  p.page.RedrawWindow();
  // With a colour-keyed layered window, pixels in the key colour are not shown, so the companion
  // underneath appears in their place.
  EXPECT_EQ(win32ui::WindowPixels(p.page).Rgb(2, 2), RGB(230, 230, 250));
  HDC dc = GetDC(p.page);
  // The reply to a WM_CTLCOLOR message is the brush handle itself. The dialog's surface gets the
  // dialog's own brush; static controls get the stock null brush and transparent text, which
  // leaves the surface behind them untouched.
  EXPECT_EQ(SendMessageW(p.page, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(p.page.GetSafeHwnd())),
            reinterpret_cast<LRESULT>(static_cast<HBRUSH>(p.page.m_HollowBrush)));
  EXPECT_EQ(SendMessageW(p.page, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), 0),
            reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)));
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  ReleaseDC(p.page, dc);
}

TEST(ArcBitmapDialog, LockFreezesMouseAndDraggingButNotEnter) {
  Page p;
  // Aimed at a child control, not at the page, because the dialog's PreTranslateMessage also sees
  // its children's messages. TRUE means the message was swallowed.
  auto msg = [&](UINT m, WPARAM wp) {
    MSG x{p.page.GetDlgItem(100)->GetSafeHwnd(), m, wp, 0, 0, {}};
    return p.page.PreTranslateMessage(&x);
  };
  EXPECT_EQ(SendMessageW(p.page, WM_NCHITTEST, 0, 0), HTCAPTION);  // dragged by its client area
  EXPECT_FALSE(msg(WM_LBUTTONDOWN, 0));
  p.page.m_bLocked = true;
  // HTCAPTION makes the system treat a press as one on a title bar and start a drag. HTNOWHERE
  // gives it nothing to drag.
  EXPECT_EQ(SendMessageW(p.page, WM_NCHITTEST, 0, 0), HTNOWHERE);
  EXPECT_TRUE(msg(WM_LBUTTONDOWN, 0));
  EXPECT_TRUE(msg(WM_MOUSEMOVE, 0));
  EXPECT_FALSE(msg(WM_LBUTTONUP, 0));
  // Esc and F1 are swallowed in both lock states, so neither key depends on the flag.
  for (bool locked : {true, false}) {
    p.page.m_bLocked = locked;
    EXPECT_TRUE(msg(WM_KEYDOWN, VK_ESCAPE));
    EXPECT_TRUE(msg(WM_KEYDOWN, VK_F1));
  }
  EXPECT_TRUE(msg(WM_KEYDOWN, VK_RETURN));  // taken as OK
  // The page is modeless, so there is no DoModal return value to look at; the stored result shows
  // that Enter ended it with OK.
  EXPECT_EQ(p.page.m_nModalResult, IDOK);
}

TEST(ArcBitmapDialog, CompanionFollowsMovesExceptThreePixelsDown) {
  Page p;
  CRect start = p.PageRect(), bk = p.BkRect();
  p.page.SetWindowPos(nullptr, start.left, start.top + 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(p.BkRect(), bk);  // 3 down, 0 across: left where it is
  // Measured from the starting place, not from the skipped step. The companion must end at (7, 5)
  // from its own start, so it also catches up the 3 pixels it ignored; following just the latest
  // movement would give (7, 2).
  p.page.SetWindowPos(nullptr, start.left + 7, start.top + 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  CRect want = bk;
  want.OffsetRect(7, 5);
  EXPECT_EQ(p.BkRect(), want);
}

TEST(ArcBitmapDialog, DialogAtTheLastCompanionPlaceKeepsItsCompanion) {
  Page p;
  EXPECT_EQ(CArcBitmapDialog::s_ptLastCompanionMove.x, p.PageRect().left);
  CRect bk = p.BkRect(), r = p.PageRect();
  // Some dialog last moved its companion for the place this one goes to.
  CArcBitmapDialog::s_ptLastCompanionMove = POINT{r.left + 50, r.top + 50};
  // The target equals the recorded point exactly, so the page takes the companion as already
  // placed and leaves it where it was.
  p.page.SetWindowPos(nullptr, r.left + 50, r.top + 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(p.BkRect(), bk);
}

TEST(XResizingDialog, CannotShrinkBelowItsCreationSizeAndLosesMaxHeight) {
  CVxPngMainBKDlg bk;
  bk.Create(244, nullptr);
  CXResizingDialog dlg(9001, &bk);
  dlg.Create(9001, &bk);
  EXPECT_EQ(dlg.m_nMinWidth, 728);
  EXPECT_EQ(dlg.m_nMinHeight, 510);
  // Zeroed so that the limits checked below can only come from the dialog's handler.
  MINMAXINFO mmi{};
  dlg.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  EXPECT_EQ(mmi.ptMinTrackSize.x, 728);
  EXPECT_EQ(mmi.ptMinTrackSize.y, 510);
  // The height limit follows the screen: a screen 1080 pixels high gives 1080 + 12 - 35 = 1057.
  EXPECT_EQ(mmi.ptMaxTrackSize.y, GetSystemMetrics(SM_CYSCREEN) + 12 - 35);
  EXPECT_EQ(dlg.GetDialogKey(), u"2329");
  // Anchored controls follow the right and bottom edges.
  CWnd* c = dlg.GetDlgItem(103);
  CRect before;
  c->GetWindowRect(&before);
  // Compared in the dialog's client coordinates, so that the result shows the control's movement
  // inside the dialog.
  dlg.ScreenToClient(&before);
  // With flags 1 | 8 the control moves across by the full 20 pixels and keeps its width, while its
  // top stays and its bottom goes down by 10, so it grows in height.
  EXPECT_EQ(dlg.AddControl(103, 1 | 8), 0u);
  EXPECT_EQ(dlg.AddControl(100, 0), 0u);
  CRect r;
  dlg.GetWindowRect(&r);
  dlg.SetWindowPos(nullptr, 0, 0, r.Width() + 20, r.Height() + 10, SWP_NOMOVE | SWP_NOZORDER);
  CRect after;
  c->GetWindowRect(&after);
  dlg.ScreenToClient(&after);
  EXPECT_EQ(after, CRect(before.left + 20, before.top, before.right + 20, before.bottom + 10));
}

TEST(VxBitmapDialog, SameBackgroundTwiceDoesNoWork) {
  CVxBitmapDialog dlg(9002, nullptr);
  dlg.Create(9002, nullptr);
  EXPECT_TRUE(dlg.SetBackgroundBitmap(601));
  HGDIOBJ brush = dlg.m_brush.GetSafeHandle();
  EXPECT_TRUE(dlg.SetBackgroundBitmap(601));
  // An unchanged handle shows that the brush was not rebuilt. The missing bitmap is also asked for
  // twice: a failed id must not be remembered as the current background and then reported as
  // success.
  EXPECT_EQ(dlg.m_brush.GetSafeHandle(), brush);
  EXPECT_FALSE(dlg.SetBackgroundBitmap(777));  // no such bitmap
  EXPECT_FALSE(dlg.SetBackgroundBitmap(777));
}

// The second family: a white surface clipped to a rounded rectangle; the
// extended class keeps Enter and Esc from ending it.
TEST(VxDialog, PaintClipsToARoundedWhiteRectangle) {
  CVxDialog dlg(9002, nullptr);
  dlg.Create(9002, nullptr);
  dlg.RedrawWindow();
  const std::string path = (skintest::Root() / "vxdialog.png").string();
  ASSERT_TRUE(win32ui::RenderWindowPng(dlg, 0, path));
  std::ifstream in(path, std::ios::binary);
  // The file is opened in binary mode because a PNG holds arbitrary bytes, which text mode could
  // alter on Windows.
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  win32ui::Pixels px;
  ASSERT_TRUE(win32ui::DecodePng(png.data(), png.size(), px));
  ASSERT_EQ(px.cx, 300);
  ASSERT_EQ(px.cy, 200);
  const COLORREF white = RGB(255, 255, 255);
  // Edges away from the corners are white; the corners are cut off.
  for (POINT in : {POINT{150, 0}, POINT{250, 100}, POINT{299, 100}, POINT{250, 199}}) EXPECT_EQ(px.Rgb(in.x, in.y), white) << in.x << "," << in.y;
  for (POINT out : {POINT{0, 0}, POINT{299, 0}, POINT{0, 199}, POINT{299, 199}, POINT{1, 1}})
    EXPECT_NE(px.Rgb(out.x, out.y), white) << out.x << "," << out.y;
  dlg.DestroyWindow();
}

TEST(VxDialog, OnlyTheExtendedDialogSwallowsEnterAndEsc) {
  struct Case {
    bool extended;
    WPARAM key;
    BOOL dropped;
    int result;
  };
  const Case cases[] = {
      {true, VK_RETURN, TRUE, -1}, {true, VK_ESCAPE, TRUE, -1},
      {false, VK_RETURN, TRUE, IDOK}, {false, VK_ESCAPE, TRUE, IDCANCEL},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CVxDialog> dlg(c.extended ? new CVxDialogEx(9002, nullptr) : new CVxDialog(9002, nullptr));
    dlg->Create(9002, nullptr);
    MSG key{dlg->GetDlgItem(11)->GetSafeHwnd(), WM_KEYDOWN, c.key, 0, 0, {}};
    // The key is swallowed in each of the four cases, so the return value does not tell the
    // classes apart. The result does: the extended dialog keeps -1, the plain one ends with IDOK
    // or IDCANCEL.
    EXPECT_EQ(dlg->PreTranslateMessage(&key), c.dropped) << c.extended << " " << c.key;
    EXPECT_EQ(dlg->m_nModalResult, c.result) << c.extended << " " << c.key;
    if (dlg->GetSafeHwnd()) dlg->DestroyWindow();
  }
}

TEST(PngBkDlg, ResizeAndShowKeepTheirSizesApart) {
  CVxPngBkDlg bk(static_cast<CWnd*>(nullptr));
  bk.Create(244, nullptr);
  EXPECT_EQ(bk.m_nWidth, 748);
  bk.ShowBkPng(252);
  EXPECT_EQ(win32ui::WindowPixels(bk).cx, 748);
  // The new size is packed into lParam with the height in the high word and the width in the low
  // word, here 500 x 300. The picture id is left as it was.
  bk.SendMessage(WM_SET_BKPNG, BKPNG_RESIZE, (300 << 16) | 500);
  auto px = win32ui::WindowPixels(bk);
  EXPECT_EQ(px.cx, 500);
  EXPECT_EQ(px.cy, 300);
  EXPECT_EQ(bk.m_nPngID, 252u);
  // A size given here applies to this one drawing. The next call without a size goes back to the
  // stored width of 500.
  bk.ShowBkPng(252, 100, 50);  // does not store its size
  EXPECT_EQ(win32ui::WindowPixels(bk).cx, 100);
  bk.ShowBkPng(252);
  EXPECT_EQ(win32ui::WindowPixels(bk).cx, 500);
  // A missing picture leaves the window transparent.
  bk.ShowBkPng(4242);
  EXPECT_EQ(win32ui::WindowPixels(bk).Alpha(250, 150), 0);
  // A posted WM_SET_BKPNG with wParam 1 is dropped.
  MSG m{bk, WM_SET_BKPNG, 1, 0, 0, {}};
  // PreTranslateMessage sees messages taken from the queue, whereas a sent message goes straight
  // to the window procedure. That is why the message is handed over directly here.
  EXPECT_TRUE(bk.PreTranslateMessage(&m));
}

TEST(PngBkDlg, SystemCloseClosesTheOwnerToo) {
  CVxPngTipBKDlg bk(nullptr);
  bk.Create(245, nullptr);
  EXPECT_EQ(bk.m_nWidth, 490);
  EXPECT_EQ(bk.m_nHeight, 280);
  int closed = 0;
  CWnd owner;
  owner.CreateEx(0, u"Custom", u"", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0);
  // Returning 0 without calling the default handling keeps the owner window alive, so the test can
  // count the WM_CLOSE.
  owner.MapMessage(WM_CLOSE, [&](WPARAM, LPARAM) -> LRESULT {
    ++closed;
    return 0;
  });
  bk.SendMessage(WM_SET_BKPNG, BKPNG_SETOWNER, reinterpret_cast<LPARAM>(owner.GetSafeHwnd()));
  bk.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(closed, 1);
}

}  // namespace

#include <future>

#include "skin/buttons.h"
#include "skin/statics.h"
#include "win32ui/driver.h"

namespace {

// A page of the kind the flows show: texts, a progress bar and two buttons
// on a colour-keyed dialog over its layered companion.
class ReviewPage : public CArcBitmapDialog {
 public:
  explicit ReviewPage(CWnd* bk) : CArcBitmapDialog(9001, bk) {}
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 100, title);
    DDX_Control(dx, 101, text);
    DDX_Control(dx, 102, bar);
    DDX_Control(dx, 103, status);
    DDX_Control(dx, IDOK, ok);
    DDX_Control(dx, IDCANCEL, cancel);
  }
  BOOL OnInitDialog() override {
    // The base call must come first: it runs DoDataExchange, which attaches the control members to
    // their windows. The settings below are made on attached controls.
    CArcBitmapDialog::OnInitDialog();
    title.SetText(u"Excellent Performance");
    title.SetFont(35, RGB(7, 25, 54));
    title.SetBaseFont(2);
    text.SetText(u"Excellent Performance, smooth and seamless drawing experience.");
    text.SetFont(21, RGB(60, 68, 94));
    status.SetText(u"Insalling Vornex and Help...");
    status.SetFont(17, RGB(78, 89, 105));
    bar.SetRange(0, 16);
    bar.SetPos(10);
    bar.SetBkColor(RGB(200, 200, 200));
    ok.SetPngIds(295, 296, 297, 0);
    ok.SetText(u"Install");
    ok.SetTextColor(RGB(255, 255, 255));
    ok.SetFontHeight(21);
    cancel.SetPngIds(291, 292, 293, 0);
    cancel.SetText(u"Exit");
    // Normal, pressed and hover colours; the omitted disabled colour is taken from normal.
    cancel.SetTextColors(RGB(78, 89, 105), RGB(51, 51, 51), RGB(89, 90, 90));
    cancel.SetFontHeight(21);
    return TRUE;
  }
  CVnxStatic title, text, status;
  CGradientProgressCtrl bar;
  CPngButton ok, cancel;
};

TEST(ArcBitmapDialog, RenderedForReview) {
  win32ui::UiDriver ui;
  // DoModal blocks until the page closes, so the page runs on its own thread while the test thread
  // drives it. The dialogs are built inside the lambda because a window belongs to the thread that
  // creates it, and that thread must run its message loop.
  auto run = std::async(std::launch::async, [] {
    CVxPngMainBKDlg bk;
    bk.Create(244, nullptr);
    bk.ShowWindow(SW_SHOW);
    ReviewPage page(&bk);
    page.SetBkWnd(&bk);
    bk.ShowBkPng(252);
    return page.DoModal();
  });
  HWND page = ui.WaitForDialog(9001);
  ASSERT_NE(page, nullptr);
  auto texts = ui.Texts(page);
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"Excellent Performance"), texts.end());
  EXPECT_TRUE(ui.SavePng(page, 30, skintest::PngPath("skinned-page")));
  ui.Click(page, IDOK);
  // Waits for the page's thread to finish, and so also shows that the click really ended the modal
  // loop.
  EXPECT_EQ(run.get(), IDOK);
}

}  // namespace

namespace {

// Expected colour of the 400 x 300 test picture: red grows from 0 to 255 across, green from 0 to
// 255 down, and blue stays 77.
COLORREF BigPicture(int x, int y) { return RGB(x * 255 / 399, y * 255 / 299, 77); }

TEST(BitmapDialog, TileStretchAndCentreModes) {
  struct Case {
    UINT bitmap;
    int mode;
    POINT at;
    COLORREF want;
  };
  // For centring, (400 - 300) / 2 = 50 and (300 - 200) / 2 = 50 are cut off, so client (0, 0)
  // shows (50, 50). For tiling, (9, 4) is (9 % 7, 4 % 3) = (2, 1). For stretching, (150, 100) maps
  // to (150 * 400 / 300, 100 * 300 / 200) = (200, 150).
  const Case cases[] = {
      // Centred: a 400 x 300 picture in a 300 x 200 client shows its middle.
      {505, 2, {0, 0}, BigPicture(50, 50)},
      {505, 2, {299, 199}, BigPicture(349, 249)},
      // Tiled: the 7 x 3 picture repeats from the top-left corner.
      {503, 0, {7, 3}, RGB(0, 0, 200)},
      {503, 0, {9, 4}, RGB(60, 60, 200)},
      // Stretched over the client area.
      {505, 1, {150, 100}, BigPicture(200, 150)},
  };
  for (const auto& c : cases) {
    CBitmapDialog dlg(9002, nullptr);
    dlg.Create(9002, nullptr);
    ASSERT_TRUE(dlg.SetBitmap(c.bitmap, c.mode));
    dlg.RedrawWindow();
    COLORREF got = win32ui::WindowPixels(dlg).Rgb(c.at.x, c.at.y);
    // A COLORREF holds red in its low byte, then green, then blue, so the shifts are 0, 8 and 16.
    for (int ch = 0; ch < 3; ++ch)  // stretching may move a channel by a step or two
      EXPECT_NEAR((got >> (8 * ch)) & 0xFF, (c.want >> (8 * ch)) & 0xFF, c.mode == 1 ? 3 : 0) << c.mode;
    dlg.DestroyWindow();
  }
  CBitmapDialog none(9002, nullptr);
  EXPECT_FALSE(none.SetBitmap(4242, 1));
}

}  // namespace
