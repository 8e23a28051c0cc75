#include "skin/arcedit.h"

ArcEdit::ArcEdit() {
  MapMessage(WM_NCPAINT, [this](WPARAM, LPARAM) -> LRESULT {
    OnNcPaint();
    return 0;
  });
}

void ArcEdit::OnNcPaint() {
  // The window DC counts from the window's corner: place the client
  // rectangle there before growing it.
  CRect window, frame;
  GetWindowRect(&window);
  GetClientRect(&frame);
  ClientToScreen(&frame);
  frame.OffsetRect(-window.left, -window.top);
  frame.InflateRect(kMargin, kMargin);
  CWindowDC dc(this);
  CPen pen(PS_SOLID, 1, kFrameColour);
  CPen* oldPen = dc.SelectObject(&pen);
  // Only the outline: the client area keeps what the edit painted.
  CGdiObject* oldBrush = dc.SelectStockObject(NULL_BRUSH);
  dc.RoundRect(&frame, CPoint(kCorner, kCorner));
  dc.SelectObject(oldPen);
  if (oldBrush) dc.SelectObject(oldBrush);
}
