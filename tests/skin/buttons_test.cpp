// Each button class's choice of picture and text colour per state.
#include <gtest/gtest.h>

#include "skin/buttons.h"
#include "skin_env.h"

namespace {

// A parent window with one button control of the given size.
struct Host {
  CWnd parent;
  HWND button = nullptr;
  // The parent is created first because the button is its child. The button always sits at (10,
  // 10) in the parent's client area, and the saved-background test relies on that when it colours
  // the rectangle behind it.
  explicit Host(int cx = 120, int cy = 36) {
    parent.CreateEx(0, u"Custom", u"", WS_POPUP | WS_VISIBLE, CRect(100, 100, 500, 400), nullptr, 0);
    button = CreateWindowExW(0, u"Button", u"Check", WS_CHILD | WS_VISIBLE, 10, 10, cx, cy, parent, 1042);
  }
  // Destroying the parent destroys the child button too. The tests declare their button object
  // after the Host, so that object is destructed before this runs.
  ~Host() { parent.DestroyWindow(); }
  // Draws the owner-drawn button in a state and returns what it drew.
  std::vector<win32ui::DrawOp> Draw(CButton& b, UINT state) {
    // Cleared first so that the returned list holds the operations of this one DrawItem call and
    // none from an earlier paint.
    win32ui::ClearFrame(button);
    HDC dc = GetDC(button);
    // DrawItem gets a hand-built structure and no WM_DRAWITEM is sent, so the item state is
    // exactly the bits passed in. The rectangle starts empty and is filled from the client area
    // below.
    DRAWITEMSTRUCT dis{ODT_BUTTON, 1042, 0, ODA_DRAWENTIRE, state, button, dc, {0, 0, 0, 0}, 0};
    GetClientRect(button, &dis.rcItem);
    b.DrawItem(&dis);
    ReleaseDC(button, dc);
    return win32ui::LastFrame(button);
  }
};
// Gives the first picture's id, or 0 when no picture was drawn. The state table uses that 0 as the
// expected value for text-only drawing.
UINT ImageId(const std::vector<win32ui::DrawOp>& ops) {
  for (auto& op : ops)
    if (op.kind == win32ui::DrawOp::Image) return op.id;
  return 0;
}
// The result points into the caller's vector. When a temporary from Draw is passed in, the pointer
// is good only until the end of that full expression.
const win32ui::DrawOp* TextOp(const std::vector<win32ui::DrawOp>& ops) {
  for (auto& op : ops)
    if (op.kind == win32ui::DrawOp::Text) return &op;
  return nullptr;
}
// Never reaches DrawItem: the tests mask it off and set m_bHover instead, because these buttons
// take hover from a member and not from the item state.
constexpr UINT kHover = 0x80000000u;  // the test's mark for "mouse over"

TEST(PngButton, PictureAndColourPerState) {
  const COLORREF a = RGB(1, 0, 0), b = RGB(2, 0, 0), c = RGB(3, 0, 0), d = RGB(4, 0, 0);
  struct Case {
    // Slot order is that of SetPngIds: normal, pressed, hover, disabled. The colours a, b, c, d
    // follow the same order.
    UINT ids[4];
    UINT state;
    UINT png;
    COLORREF colour;
  };
  const Case cases[] = {
      {{295, 296, 297, 288}, 0, 295, a},
      {{295, 296, 297, 288}, ODS_SELECTED, 296, b},
      {{295, 296, 297, 288}, kHover, 297, c},
      {{295, 296, 297, 288}, ODS_DISABLED, 288, d},
      {{295, 296, 297, 288}, ODS_SELECTED | kHover, 296, b},   // pressed wins over hover
      {{295, 296, 297, 288}, ODS_SELECTED | ODS_DISABLED, 296, b},
      {{295, 296, 297, 0}, ODS_DISABLED, 295, a},              // no disabled picture: normal
      {{295, 0, 297, 0}, ODS_SELECTED, 295, a},                // no pressed picture: normal
      {{295, 296, 0, 0}, kHover, 295, a},
      {{0, 296, 297, 0}, 0, 0, a},                             // normal 0: text only
  };
  Host h;
  CPngButton btn;
  btn.SubclassWindow(h.button);
  // The control was created with button type 0, so a nonzero result here has to come from the
  // subclassing.
  EXPECT_NE(GetWindowLongW(h.button, GWL_STYLE) & BS_OWNERDRAW, 0);
  btn.SetText(u"Install");
  btn.SetTextColors(a, b, c, d);
  // Picture and colour fall back together. Pressed with ids {295, 0, 297, 0} draws 295 in colour
  // a, not in the pressed colour b, because the empty slot turns the whole state into normal.
  for (const auto& k : cases) {
    btn.SetPngIds(k.ids[0], k.ids[1], k.ids[2], k.ids[3]);
    // Set in each pass, to 0 as well, because the same button object runs through the whole table
    // and would otherwise keep the hover of the row before.
    btn.m_bHover = (k.state & kHover) ? 1 : 0;
    auto ops = h.Draw(btn, k.state & ~kHover);
    EXPECT_EQ(ImageId(ops), k.png) << "state " << std::hex << k.state;
    const auto* t = TextOp(ops);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, u"Install");
    EXPECT_EQ(t->colour, k.colour);
    EXPECT_TRUE(t->transparent);
    EXPECT_EQ(t->format, static_cast<UINT>(DT_CENTER | DT_VCENTER | DT_SINGLELINE));
  }
  btn.SetTextColors(a, b);  // normal a, pressed b, hover b, disabled a
  EXPECT_EQ(btn.m_crText[2], b);
  EXPECT_EQ(btn.m_crText[3], a);
  // With a third colour the hover slot no longer copies the pressed one, while the omitted
  // disabled colour is still taken from normal.
  btn.SetTextColors(a, b, c);
  EXPECT_EQ(btn.m_crText[2], c);
  EXPECT_EQ(btn.m_crText[3], a);
}

TEST(PngButton, FontHeightIsDisplayScaled) {
  skintest::DpiScope dpi(144);
  Host h;
  CPngButton btn;
  btn.SubclassWindow(h.button);
  btn.SetPngIds(295, 0, 0, 0);
  btn.SetFontHeight(21);
  btn.SetText(u"Exit");
  // At 144 dpi the factor is 1.5: 21 * 1.5 = 31.5, and adding a half before truncating gives 32.
  EXPECT_EQ(TextOp(h.Draw(btn, 0))->fontHeight, 32);
}

TEST(PngButton, PaintsTheBackgroundSavedAtItsFirstPaint) {
  // Three distinct colours, so a wrong pixel tells its source: a shifted copy brings in "around",
  // and a copy taken too late brings in "later".
  const COLORREF behind = RGB(200, 30, 40), around = RGB(20, 160, 60), later = RGB(10, 20, 230);
  Host h(60, 20);  // the button lies at (10, 10) in its parent
  CPngButton btn;
  btn.SubclassWindow(h.button);
  auto fillParent = [&](const RECT& r, COLORREF c) {
    HDC dc = GetDC(h.parent);
    HBRUSH br = CreateSolidBrush(c);
    FillRect(dc, &r, br);
    DeleteObject(br);
    ReleaseDC(h.parent, dc);
  };
  // Runs PaintBk alone, without DrawItem, so the pixels read back are background with no picture
  // or text over them. The first call is the one that takes the copy.
  auto paintBk = [&] {
    HDC dc = GetDC(h.button);
    btn.PaintBk(CDC::FromHandle(dc));
    ReleaseDC(h.button, dc);
    return win32ui::WindowPixels(h.button);
  };
  // The order matters: the whole parent is filled first, then the button's own place. A 60 x 20
  // button at (10, 10) covers (10, 10) to (70, 30).
  fillParent(RECT{0, 0, 400, 300}, around);
  fillParent(RECT{10, 10, 70, 30}, behind);
  auto px = paintBk();
  ASSERT_EQ(px.cx, 60);
  for (POINT p : {POINT{0, 0}, POINT{59, 0}, POINT{0, 19}, POINT{59, 19}, POINT{30, 10}})
    EXPECT_EQ(px.Rgb(p.x, p.y), behind) << p.x << "," << p.y;

  // What the parent draws later does not replace the saved copy.
  fillParent(RECT{0, 0, 400, 300}, later);
  // The button's own surface is overwritten as well. Finding "behind" afterwards therefore proves
  // that PaintBk painted the copy again, and not that old pixels were simply left standing.
  HDC dc = GetDC(h.button);
  CDC::FromHandle(dc)->FillSolidRect(0, 0, 60, 20, later);
  ReleaseDC(h.button, dc);
  px = paintBk();
  EXPECT_EQ(px.Rgb(0, 0), behind);
  EXPECT_EQ(px.Rgb(59, 19), behind);
}

TEST(SoftBitmapButton, BitmapAndColourPerState) {
  // Bitmaps 601..604 are filled with grey 10, 20, 30, 40.
  struct Case {
    UINT bitmaps[4];
    UINT state;
    COLORREF pixel, text;
  };
  const COLORREF a = RGB(9, 0, 0), b = RGB(8, 0, 0), c = RGB(7, 0, 0), d = RGB(6, 0, 0);
  const Case cases[] = {
      {{601, 602, 603, 604}, 0, RGB(10, 10, 10), a},
      {{601, 602, 603, 604}, ODS_SELECTED, RGB(20, 20, 20), b},
      {{601, 602, 603, 604}, kHover, RGB(30, 30, 30), c},
      {{601, 602, 603, 604}, ODS_DISABLED, RGB(40, 40, 40), d},
      {{601, 602, 603, 0}, ODS_DISABLED, RGB(10, 10, 10), a},  // no disabled bitmap: normal, normal colour
      {{601, 0, 0, 0}, kHover, RGB(10, 10, 10), a},
  };
  Host h;
  CSoftBitmapButton btn;
  btn.SubclassWindow(h.button);
  btn.SetText(u"Next");
  btn.SetTextColors(a, b, c, d);
  for (const auto& k : cases) {
    // Loads over the set from the previous row. Passing 0 must empty a slot that was filled
    // before: the fifth row reaches its fallback only if bitmap 604 from the fourth row is gone.
    btn.LoadBitmaps(k.bitmaps[0], k.bitmaps[1], k.bitmaps[2], k.bitmaps[3]);
    btn.m_bHover = (k.state & kHover) ? 1 : 0;
    auto ops = h.Draw(btn, k.state & ~kHover);
    EXPECT_EQ(win32ui::WindowPixels(h.button).Rgb(2, 2), k.pixel) << std::hex << k.state;
    EXPECT_EQ(TextOp(ops)->colour, k.text);
  }
}

TEST(SoftBitmapButton, LoadBitmapsScalesOnlyAboveOneHundredPercent) {
  CSoftBitmapButton btn;
  btn.LoadBitmaps(601, 602, 0, 0);
  BITMAP bm{};
  btn.m_bitmap.GetBitmap(&bm);
  EXPECT_EQ(bm.bmWidth, 8);
  // Declared after the first load so that it covers the second one alone. At factor 1.5 the
  // 8-pixel width becomes 12, and the stored bitmap itself has the new size.
  skintest::DpiScope dpi(144);
  btn.LoadBitmaps(601, 602, 0, 0);
  btn.m_bitmapSel.GetBitmap(&bm);
  EXPECT_EQ(bm.bmWidth, 12);
  EXPECT_EQ(bm.bmHeight, 6);
}

TEST(SoftBitmapButton, LoadStripBitmapCutsTheStripLeftToRight) {
  // Bitmap 505 is 400 wide; its red channel grows with x.
  const auto red = [](int x) { return RGB(x * 255 / 399, 0, 77); };
  for (int n : {1, 2, 4}) {
    // A fresh button for each count, so an empty slot means that this cut did not fill it. The
    // counts 1, 2 and 4 divide 400 evenly into pieces 400, 200 and 100 wide.
    CSoftBitmapButton btn;
    ASSERT_TRUE(btn.LoadStripBitmap(505, n)) << n;
    CBitmap* slots[4] = {&btn.m_bitmap, &btn.m_bitmapSel, &btn.m_bitmapFocus, &btn.m_bitmapDisabled};
    for (int i = 0; i < 4; ++i) {
      if (i >= n) {
        EXPECT_EQ(slots[i]->GetSafeHandle(), nullptr) << n << " " << i;
        continue;
      }
      const win32ui::Pixels px = win32ui::BitmapPixels(*slots[i]);
      EXPECT_EQ(px.cx, 400 / n) << n << " " << i;
      EXPECT_EQ(px.cy, 300);
      // The first and last columns pin down both cut edges. For n = 4 and i = 1 the piece covers
      // columns 100 to 199, so its red runs from 100 * 255 / 399 = 63 to 199 * 255 / 399 = 127.
      EXPECT_EQ(px.Rgb(0, 0), red(i * 400 / n)) << n << " " << i;
      EXPECT_EQ(px.Rgb(px.cx - 1, 0), red((i + 1) * 400 / n - 1)) << n << " " << i;
    }
  }
  CSoftBitmapButton btn;
  EXPECT_FALSE(btn.LoadStripBitmap(505, 0));
  EXPECT_FALSE(btn.LoadStripBitmap(4242, 2));  // no such bitmap
}

TEST(SwitchButton, ReleaseTogglesAndHoverShowsOverEitherState) {
  Host h;
  BSwitchButton btn;
  btn.SubclassWindow(h.button);
  btn.SetBitmaps(601, 602, 603);  // grey 10, 20, 30: normal, hover, on
  // Repaints and samples one pixel, which is enough because each bitmap has a single grey. The
  // test sends no mouse message, so hover has to follow from where the cursor is.
  const auto shown = [&] {
    btn.RedrawWindow();
    return win32ui::WindowPixels(h.button).Rgb(2, 2);
  };
  // Hands the message straight to PreTranslateMessage. The target window is a parameter because a
  // release aimed at another window must leave the state alone.
  const auto release = [&](HWND to) {
    MSG up{to, WM_LBUTTONUP, 0, 0, 0, {}};
    btn.PreTranslateMessage(&up);
  };
  // The parent's corner is at (100, 100) on the screen, so (0, 0) is clear of the button.
  SetCursorPos(0, 0);
  EXPECT_EQ(shown(), RGB(10, 10, 10));
  release(h.button);
  EXPECT_EQ(btn.GetState(), 1);
  EXPECT_EQ(shown(), RGB(30, 30, 30));
  release(h.parent.GetSafeHwnd());  // aimed at another window
  EXPECT_EQ(btn.GetState(), 1);
  CRect r;
  GetWindowRect(h.button, &r);
  SetCursorPos(r.left + 5, r.top + 5);
  // The state is still 1 here, yet the hover bitmap is shown: hover takes precedence over both on
  // and off. The toggle below therefore changes GetState but not the picture.
  EXPECT_EQ(shown(), RGB(20, 20, 20));
  release(h.button);
  EXPECT_EQ(btn.GetState(), 0);
  EXPECT_EQ(shown(), RGB(20, 20, 20));
  SetCursorPos(0, 0);
  btn.SetState(1);
  EXPECT_EQ(shown(), RGB(30, 30, 30));
}

TEST(SelectBitmapButton, SelectedFlagShowsTheSelectedBitmapEvenUnderTheMouse) {
  Host h;
  SelectBitmapButton btn;
  btn.SubclassWindow(h.button);
  btn.LoadBitmaps(601, 602, 603, 604);
  // Stays set for the rest of the test, so each later drawing is made with the mouse over the
  // button.
  btn.m_bHover = 1;
  h.Draw(btn, 0);
  EXPECT_EQ(win32ui::WindowPixels(h.button).Rgb(2, 2), RGB(30, 30, 30));
  btn.SetSelect(true);
  h.Draw(btn, 0);
  EXPECT_EQ(win32ui::WindowPixels(h.button).Rgb(2, 2), RGB(20, 20, 20));
  // Its own text is not drawn; titles are drawn where their windows are.
  btn.SetText(u"ignored");
  btn.SetTitles(u"Modify", u"Add or remove features");
  // Control 1042 is the button itself. Using it as its own title window places the title inside
  // the button's client area.
  CWnd* title = h.parent.GetDlgItem(1042);
  btn.SetTitleWindows(title, nullptr);
  auto ops = h.Draw(btn, 0);
  ASSERT_NE(TextOp(ops), nullptr);
  // TextOp finds the first text drawn, so this would read "ignored" if the button drew its own
  // text ahead of the title.
  EXPECT_EQ(TextOp(ops)->text, u"Modify");
  EXPECT_EQ(TextOp(ops)->colour, RGB(7, 25, 54));
}

TEST(FinishPngButton, DrawsItsLabelNotItsText) {
  Host h;
  CFinishPngButton btn;
  btn.SubclassWindow(h.button);
  btn.SetPngIds(295, 0, 0, 0);
  btn.SetText(u"hidden");
  auto ops = h.Draw(btn, 0);
  EXPECT_EQ(ImageId(ops), 295u);
  EXPECT_EQ(TextOp(ops), nullptr);
  // Never made into a window. It just carries text, font height and colour for SetLabelStyle.
  CVnxStatic style;
  style.SetText(u"Classic workspace");
  style.SetFont(20, RGB(1, 2, 3));
  btn.SetLabelStyle(style);
  btn.SetLabelRect(CRect(30, 5, 200, 30));
  ops = h.Draw(btn, 0);
  ASSERT_NE(TextOp(ops), nullptr);
  EXPECT_EQ(TextOp(ops)->text, u"Classic workspace");
  EXPECT_EQ(TextOp(ops)->colour, RGB(1, 2, 3));
  EXPECT_EQ(TextOp(ops)->rc.left, 30);
  // No alignment flags are set, so the label starts at the top left of its rectangle, unlike the
  // centred text of CPngButton.
  EXPECT_EQ(TextOp(ops)->format, static_cast<UINT>(DT_SINGLELINE));
}

TEST(ShadeButton, IconAndTextPerStateAndDisplayScale) {
  // Has to be in force before the subclassing, since the icon size is already checked right after
  // it.
  skintest::DpiScope dpi(144);
  Host h(200, 30);
  CVnxShadeButtonST btn;
  btn.SubclassWindow(h.button);
  EXPECT_EQ(btn.m_sizeIcon, CSize(24, 24));
  // Icons: 131 checked (blue), 132 unchecked (grey), 240 and 230 disabled.
  struct Case {
    int checked, enabled;
    COLORREF icon, text;
  };
  const Case cases[] = {
      {1, 1, RGB(22, 93, 255), RGB(60, 68, 94)},
      {0, 1, RGB(200, 200, 200), RGB(60, 68, 94)},
      {1, 0, RGB(120, 140, 190), RGB(123, 123, 123)},
      {0, 0, RGB(230, 230, 230), RGB(123, 123, 123)},
  };
  for (const auto& c : cases) {
    btn.SetCheck(c.checked, FALSE);
    // Set directly, not through EnableButton, so the window itself stays enabled and just the
    // drawing changes. The icon depends on both flags, the text colour on this one alone.
    btn.m_bEnabled = c.enabled;
    auto ops = h.Draw(btn, 0);
    // Column 12 is the middle of a 24-pixel icon at the left edge, and row 15 is half of the
    // button's height of 30.
    EXPECT_EQ(win32ui::WindowPixels(h.button).Rgb(12, 15), c.icon);
    const auto* t = TextOp(ops);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, u"Check");
    EXPECT_EQ(t->colour, c.text);
    EXPECT_EQ(t->rc.left, 45);  // ScaleForDpi(30)
  }
}

TEST(ShadeButton, ClickTogglesOnlyWhenEnabledButThePageAlwaysHearsIt) {
  Host h(200, 30);
  int pageClicks = 0;
  h.parent.MapCommand(1042, [&] { ++pageClicks; });
  CVnxShadeButtonST btn;
  btn.SubclassWindow(h.button);
  // Sent to the parent, as a button control does when clicked. This single message has to reach
  // both the button's toggle and the page's own handler.
  auto click = [&] { SendMessageW(h.parent, WM_COMMAND, MAKEWPARAM(1042, BN_CLICKED), reinterpret_cast<LPARAM>(h.button)); };
  click();
  EXPECT_EQ(btn.GetCheck(), 1);
  EXPECT_EQ(pageClicks, 1);
  btn.EnableButton(FALSE);
  EXPECT_FALSE(IsWindowEnabled(h.button));
  // Sending the command by hand gets past the disabled window, so it is the button's own check
  // that keeps the tick at 1 while the page still counts a second click.
  click();
  EXPECT_EQ(btn.GetCheck(), 1);
  EXPECT_EQ(pageClicks, 2);
}

TEST(ColorButtons, FillAndUnderline) {
  Host h(200, 30);
  SetWindowTextW(h.button, u"Privacy settings");
  CColorButton plain;
  plain.SubclassWindow(h.button);
  auto ops = h.Draw(plain, 0);
  ASSERT_FALSE(ops.empty());
  // The fill has to be the first operation, or it would cover what was drawn before it.
  EXPECT_EQ(ops.front().kind, win32ui::DrawOp::Fill);
  EXPECT_EQ(ops.front().colour, RGB(239, 233, 235));
  // A window handle belongs to one wrapper object at a time, so the first must let go before the
  // second subclasses it.
  plain.UnsubclassWindow();
  CMyPrivacySetButton link;
  link.SubclassWindow(h.button);
  link.SetTextColor(RGB(22, 93, 255));
  ops = h.Draw(link, 0);
  const win32ui::DrawOp* line = nullptr;
  for (auto& op : ops) {
    EXPECT_NE(op.kind, win32ui::DrawOp::Fill);  // no background
    if (op.kind == win32ui::DrawOp::Line) line = &op;
  }
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->colour, RGB(22, 93, 255));
  EXPECT_EQ(line->rc.top, line->rc.bottom);           // horizontal
  EXPECT_EQ(line->rc.left - 0, 200 - line->rc.right);  // centred under the text
}

TEST(TextButton, LayoutOneFixesTheBitmapHeightAtFirstPaint) {
  Host h(90, 60);
  BTextButton btn;
  btn.SubclassWindow(h.button);
  btn.SetLayout(1);
  btn.SetText(u"IFC");
  btn.SetBitmapID(601);
  UpdateWindow(h.button);
  btn.RedrawWindow();
  // The client height of 60 less 2 gives 58, and 58 * 2 / 3 is 38 in whole numbers. After the
  // resize to 90 a new calculation would give 88 * 2 / 3 = 58, so the later check can tell a kept
  // height from a recomputed one.
  EXPECT_EQ(btn.m_nIconHeight, 58 * 2 / 3);
  SetWindowPos(h.button, nullptr, 0, 0, 90, 90, SWP_NOMOVE | SWP_NOZORDER);
  btn.RedrawWindow();
  EXPECT_EQ(btn.m_nIconHeight, 58 * 2 / 3);  // kept
  const win32ui::DrawOp* frame = nullptr;
  auto ops = win32ui::LastFrame(h.button);
  for (auto& op : ops)
    if (op.kind == win32ui::DrawOp::RoundRect) frame = &op;
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->colour, RGB(172, 172, 172));
  btn.SetSelected(TRUE);
  btn.RedrawWindow();
  for (auto& op : win32ui::LastFrame(h.button))
    if (op.kind == win32ui::DrawOp::RoundRect) {
      EXPECT_EQ(op.colour, RGB(90, 90, 90));
    }
}

}  // namespace
