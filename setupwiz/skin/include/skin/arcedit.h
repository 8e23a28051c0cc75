// An edit framed by a rounded rectangle in the pages' light grey.
#pragma once

#include "win32ui/afxui.h"

// Draws its own non-client frame: a rounded rectangle (corner 10 x 10, a
// 1-pixel pen of RGB(197,197,197)) 2 pixels outside its client rectangle.
// No page creates one; the welcome page frames its folder edit itself.
class ArcEdit : public CEdit {
 public:
  ArcEdit();

  static constexpr COLORREF kFrameColour = RGB(197, 197, 197);
  static constexpr int kCorner = 10;
  static constexpr int kMargin = 2;

 protected:
  void OnNcPaint();
};
