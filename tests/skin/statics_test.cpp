// The text control, the gradient progress bar and the memory DC.
#include <gtest/gtest.h>

#include "skin/statics.h"
#include "skin_env.h"
#include "support/carried_exceptions.h"

namespace {

struct Bar {
  CWnd parent;
  CGradientProgressCtrl bar;
  int phaseTexts = 0;
  Bar() {
    parent.CreateEx(0, u"Custom", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 100), nullptr, 0);
    parent.MapMessage(WM_UPDATE_PHASE_TEXT, [this](WPARAM, LPARAM) -> LRESULT {
      ++phaseTexts;
      return 0;
    });
    HWND h = CreateWindowExW(0, u"msctls_progress32", u"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 12, parent, 1013);
    bar.SubclassWindow(h);
  }
  ~Bar() { parent.DestroyWindow(); }
  // The bands drawn at a position: fills of the memory DC after the two
  // background fills.
  std::vector<win32ui::DrawOp> Bands() {
    bar.RedrawWindow();
    std::vector<win32ui::DrawOp> out;
    int fills = 0;
    for (auto& op : win32ui::LastFrame(bar))
      if (op.kind == win32ui::DrawOp::Fill && op.memory && ++fills > 2) out.push_back(op);
    return out;
  }
};

TEST(GradientProgress, FullBarHasOneBandPerColourStep) {
  Bar b;
  b.bar.SetRange(0, 100);
  b.bar.SetPos(100);
  auto bands = b.Bands();
  // Default colours RGB(22,94,255) to RGB(22,156,255): 62 steps of green.
  ASSERT_EQ(bands.size(), 62u);
  for (size_t i = 0; i < bands.size(); ++i) {
    EXPECT_EQ(bands[i].colour, RGB(22, 94 + i, 255)) << i;
    EXPECT_EQ(bands[i].rc.left, static_cast<LONG>(i * 200.0 / 62));
    EXPECT_EQ(bands[i].rc.right, static_cast<LONG>((i + 1) * 200.0 / 62));
    EXPECT_EQ(bands[i].rc.bottom - bands[i].rc.top, 12);
  }
  EXPECT_EQ(bands.back().rc.right, 200);
  // Each band is followed by its rounded end, 15 back and 5 on.
  auto frame = win32ui::LastFrame(b.bar);
  auto end = std::find_if(frame.rbegin(), frame.rend(), [](auto& op) { return op.kind == win32ui::DrawOp::Region; });
  ASSERT_NE(end, frame.rend());
  EXPECT_EQ(end->rc.left, 185);
  EXPECT_EQ(end->rc.right, 205);
  EXPECT_EQ(end->colour, RGB(22, 155, 255));
}

TEST(GradientProgress, HalfPositionHalvesEveryBand) {
  Bar b;
  b.bar.SetRange(0, 100);
  b.bar.SetPos(50);
  auto bands = b.Bands();
  ASSERT_EQ(bands.size(), 62u);
  EXPECT_EQ(bands.back().rc.right, 100);
  EXPECT_EQ(bands[10].rc.left, static_cast<LONG>(10 * 100.0 / 62));
}

TEST(GradientProgress, WidthScalesByPositionOverUpperBoundOnly) {
  Bar b;
  b.bar.SetRange(50, 100);
  EXPECT_EQ(b.bar.GetPos(), 50);
  b.bar.SetPos(75);
  EXPECT_EQ(b.Bands().back().rc.right, 150);  // 75 / 100, the lower bound not subtracted
}

TEST(GradientProgress, OutsideTheRangeShowsThePlainFace) {
  Bar b;
  b.bar.SetRange(0, 100);
  for (int pos : {0, 101}) {
    b.bar.SetPos(pos);
    b.bar.RedrawWindow();
    auto frame = win32ui::LastFrame(b.bar);
    ASSERT_EQ(frame.size(), 1u) << pos;
    EXPECT_EQ(frame[0].colour, GetSysColor(COLOR_BTNFACE));
  }
}

TEST(GradientProgress, EqualColoursDrawNoBandsAndColoursAreSettable) {
  Bar b;
  b.bar.SetRange(0, 10);
  b.bar.SetStartColor(RGB(5, 5, 5));
  b.bar.SetEndColor(RGB(5, 5, 5));
  b.bar.SetBkColor(RGB(200, 200, 200));
  b.bar.SetPos(5);
  EXPECT_TRUE(b.Bands().empty());
  int fills = 0;
  for (auto& op : win32ui::LastFrame(b.bar))
    if (op.kind == win32ui::DrawOp::Fill && ++fills == 2) {
      EXPECT_EQ(op.colour, RGB(200, 200, 200));
    }
  EXPECT_EQ(fills, 2);
}

TEST(GradientProgress, SetPosTellsTheParentEveryTime) {
  Bar b;
  b.bar.SetRange(0, 16);
  b.bar.SetPos(1);
  b.bar.SetPos(1);
  EXPECT_EQ(b.phaseTexts, 2);
  b.bar.SetStep(3);
  b.bar.StepIt();
  EXPECT_EQ(b.bar.GetPos(), 4);
  EXPECT_EQ(b.phaseTexts, 2);  // stepping does not
  b.bar.SetLocked(1);
  EXPECT_EQ(SendMessageW(b.bar, WM_NCHITTEST, 0, 0), HTNOWHERE);
}

TEST(VnxStatic, DrawsItsTextWithScaledFontCentredOrWrapped) {
  skintest::DpiScope dpi(120);
  CWnd parent;
  parent.CreateEx(0, u"Custom", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 100), nullptr, 0);
  HWND h = CreateWindowExW(0, u"Static", u"template text", WS_CHILD | WS_VISIBLE, 0, 0, 300, 40, parent, 2106);
  CVnxStatic st;
  st.SubclassWindow(h);
  EXPECT_EQ(st.GetFontSize(), 20);
  EXPECT_EQ(st.GetTextColor(), RGB(77, 77, 77));
  st.SetText(u"Excellent Performance");
  st.SetFont(35, RGB(7, 25, 54));
  st.RedrawWindow();
  auto frame = win32ui::LastFrame(h);
  ASSERT_EQ(frame.size(), 1u);  // no background
  EXPECT_EQ(frame[0].text, u"Excellent Performance");
  EXPECT_EQ(frame[0].fontHeight, 44);  // 35 * 1.25 + 0.5
  EXPECT_EQ(frame[0].colour, RGB(7, 25, 54));
  EXPECT_TRUE(frame[0].transparent);
  EXPECT_EQ(frame[0].format, static_cast<UINT>(DT_LEFT | DT_WORDBREAK));
  st.SetCentered(true);
  st.RedrawWindow();
  EXPECT_EQ(win32ui::LastFrame(h)[0].format, static_cast<UINT>(DT_CENTER | DT_VCENTER | DT_SINGLELINE));
  st.SetBaseFont(2);
  EXPECT_EQ(st.GetLogFont().lfWeight, FW_BOLD);
  st.SetBaseFont(10);  // out of range: unchanged
  EXPECT_EQ(st.GetLogFont().lfWeight, FW_BOLD);
  parent.DestroyWindow();
}

// The memory DC's copy to its DC as it goes is a drawing: one that fails
// (less room left under a bound than a drawing begins with) goes to the
// program's carrier, never to std::terminate, and the bitmap it drew into
// is let go. Ends the process: 0 where that failure alone was carried.
[[noreturn]] void CopyBackWithLittleRoom() {
  const vxtest::CarriedExceptions carried;
  CDC target;
  CBitmap picture;
  if (!target.CreateCompatibleDC(nullptr) || !picture.CreateCompatibleBitmap(&target, 20, 20) ||
      !target.SelectObject(&picture))
    skintest::EndChild(10);
  {
    CMemDC3 mem(&target);
    skintest::LeaveRoom(1024);
  }
  skintest::Unbound();
  skintest::EndChild(carried.Texts() == std::vector<std::string>{"std::bad_alloc"} ? 0 : 20);
}

TEST(MemoryDcDeathTest, ACopyBackThatFailsGoesToTheProgramsCarrier) {
  skintest::ExpectUnderABound(&CopyBackWithLittleRoom);
}

}  // namespace
