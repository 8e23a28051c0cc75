// The edit with the rounded frame.
#include <gtest/gtest.h>

#include <vector>

#include "skin/arcedit.h"
#include "skin_env.h"

namespace {

TEST(ArcEdit, FramesItsClientRectangleGrownByTwo) {
  CWnd parent;
  parent.CreateEx(0, u"Custom", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 100), nullptr, 0);
  HWND h = CreateWindowExW(0, u"Edit", u"C:\\Program Files\\Vornex", WS_CHILD | WS_VISIBLE, 30, 20, 200, 24, parent,
                           1023);
  ArcEdit edit;
  edit.SubclassWindow(h);
  edit.RedrawWindow();
  win32ui::ClearFrame(edit);
  edit.SendMessage(WM_NCPAINT, 1, 0);
  std::vector<win32ui::DrawOp> frames;
  for (const auto& op : win32ui::LastFrame(edit))
    if (op.kind == win32ui::DrawOp::RoundRect) frames.push_back(op);
  ASSERT_EQ(frames.size(), 1u);
  // The window's corner is the client's here (the window model has no
  // non-client area), so the frame lies 2 pixels outside the window.
  EXPECT_EQ(CRect(frames[0].rc), CRect(-2, -2, 202, 26));
  EXPECT_EQ(frames[0].colour, RGB(197, 197, 197));
  EXPECT_EQ(frames[0].corner.cx, 10);
  EXPECT_EQ(frames[0].corner.cy, 10);
  parent.DestroyWindow();
}

}  // namespace
