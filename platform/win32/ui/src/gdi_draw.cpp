// GDI drawing: fills, shapes and lines with the DC's brush and pen.
#include <algorithm>
#include <cmath>

#include "gdi.h"

using namespace win32ui;
using namespace win32ui::detail;
using namespace win32ui::detail::gdi;

namespace win32ui::detail::gdi {
void SetColour(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}
}  // namespace win32ui::detail::gdi

namespace {
// Tells a brush's colour. isNull is set on every path, but pattern only when the brush has one, so
// the caller must start it as null.
COLORREF BrushColour(HBRUSH h, bool* isNull, GdiObj** pattern = nullptr) {
  auto v = reinterpret_cast<std::uintptr_t>(h);
  // Such small values are no handles but a system colour's index plus one: 6 stands for index 5.
  // They have to be caught before Obj, which would not find them.
  if (v > 0 && v <= 31) {  // (HBRUSH)(COLOR_x + 1)
    *isNull = false;
    return GetSysColor(static_cast<int>(v - 1));
  }
  GdiObj* o = Obj(h);
  if (!o || o->kind != ObjKind::Brush || o->nullBrush) {
    *isNull = true;
    return 0;
  }
  *isNull = false;
  if (pattern && o->pattern) *pattern = Obj(o->pattern);
  return o->colour;
}

// Uses up the current path in each case. A null brush drops it, so that it does not join the next
// shape.
void FillCurrentPath(cairo_t* cr, HBRUSH brush) {
  bool isNull;
  GdiObj* pat = nullptr;
  COLORREF c = BrushColour(brush, &isNull, &pat);
  if (isNull) {
    cairo_new_path(cr);
    return;
  }
  if (pat && pat->surface) {
    // The tiles start at the logical origin and so move with the DC's origins. If the bitmap has
    // been deleted, the brush's plain colour is used instead.
    cairo_set_source_surface(cr, pat->surface, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
  } else {
    SetColour(cr, c);
  }
  cairo_fill(cr);
}

// Adds a rectangle with rounded corners to the path. ew and eh are the full axes of the corner
// ellipse, halved and capped to half the side: 100 by 20 with corners of 30 gives radii 15 and 10.
// A zero or negative radius gives a plain rectangle.
void RoundPath(cairo_t* cr, double l, double t, double r, double b, double ew, double eh) {
  double rx = std::min(ew / 2, (r - l) / 2), ry = std::min(eh / 2, (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  cairo_new_sub_path(cr);
  auto corner = [&](double cx, double cy, double a0) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
    // The scale is undone before any stroke, so it shapes the corner but not the pen's width.
    cairo_restore(cr);
  };
  // Clockwise from the top right, as cairo's angles grow with y pointing down. Each arc begins by
  // joining itself to the end of the last with a straight side.
  corner(r - rx, t + ry, -M_PI / 2);
  corner(r - rx, b - ry, 0);
  corner(l + rx, b - ry, M_PI / 2);
  corner(l + rx, t + ry, M_PI);
  cairo_close_path(cr);
}
}  // namespace

namespace win32ui::detail {
// Only adds the region's outline to the path, moved by dx, dy. The caller decides its use:
// DrawTree clips to it, FillRgn fills it.
void PathRegion(cairo_t* cr, const GdiObj* r, double dx, double dy) {
  RoundPath(cr, r->rrc.left + dx, r->rrc.top + dy, r->rrc.right + dx, r->rrc.bottom + dy, r->ew, r->eh);
}
}  // namespace win32ui::detail

// Right and bottom are outside the fill: 10 to 20 covers ten pixels. A null brush draws nothing
// but is still logged, with colour 0, and the call succeeds.
int FillRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d || !rc) return 0;
  bool isNull;
  COLORREF c = BrushColour(brush, &isNull);
  Record(d, DrawOp{DrawOp::Fill, *rc, c});
  if (CairoContext cr = Begin(d)) {
    cairo_rectangle(cr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
    FillCurrentPath(cr, brush);
    Drawn(cr);
  }
  return 1;
}
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  GdiObj* r = Obj(rgn);
  if (!d || !r || r->kind != ObjKind::Region) return FALSE;
  bool isNull;
  COLORREF c = BrushColour(brush, &isNull);
  DrawOp op{DrawOp::Region, r->rrc, c};
  // The log keeps the corner's width here, as the rectangle alone would not show that the region
  // is rounded.
  op.format = static_cast<UINT>(r->ew);
  Record(d, op);
  if (CairoContext cr = Begin(d)) {
    PathRegion(cr, r, 0, 0);
    FillCurrentPath(cr, brush);
    Drawn(cr);
  }
  return TRUE;
}
namespace {
// Common to Rectangle and RoundRect: fills with the brush, then strokes with the pen on top. The
// log holds the pen's colour, not the brush's.
BOOL Shape(HDC hdc, int l, int t, int r, int b, int ew, int eh, DrawOp::Kind kind) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d) return FALSE;
  GdiObj* pen = Obj(d->pen);
  COLORREF pc = pen ? pen->colour : 0;
  DrawOp op{kind, RECT{l, t, r, b}, pc};
  op.corner = SIZE{ew, eh};
  Record(d, op);
  if (CairoContext cr = Begin(d)) {
    // Half a pixel inwards puts a pen of width 1 on whole pixels: from 0 to 10 the line runs from
    // 0.5 to 9.5 and covers pixels 0 to 9.
    RoundPath(cr, l + 0.5, t + 0.5, r - 0.5, b - 0.5, ew, eh);
    // A copy cairo could not make puts its failure into the context as it
    // is appended, where Drawn finds it.
    cairo_path_t* path = cairo_copy_path(cr);
    FillCurrentPath(cr, d->brush);
    if (pen && pen->penWidth > 0) {
      // Filling used up the path, so the outline comes from the copy.
      cairo_append_path(cr, path);
      SetColour(cr, pc);
      cairo_set_line_width(cr, pen->penWidth);
      cairo_stroke(cr);
    }
    // Freed before Drawn, which may throw and would leave the copy behind.
    cairo_path_destroy(path);
    Drawn(cr);
  }
  return TRUE;
}
}  // namespace
BOOL Rectangle(HDC hdc, int l, int t, int r, int b) { return Shape(hdc, l, t, r, b, 0, 0, DrawOp::Rect); }
BOOL RoundRect(HDC hdc, int l, int t, int r, int b, int ew, int eh) {
  return Shape(hdc, l, t, r, b, ew, eh, DrawOp::RoundRect);
}
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d) return FALSE;
  if (old) *old = d->cur;
  d->cur = POINT{x, y};
  return TRUE;
}
// Draws from the current position and then moves it to x, y, also when the pen draws nothing, so a
// chain of calls stays connected.
BOOL LineTo(HDC hdc, int x, int y) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d) return FALSE;
  GdiObj* pen = Obj(d->pen);
  COLORREF pc = pen ? pen->colour : 0;
  Record(d, DrawOp{DrawOp::Line, RECT{d->cur.x, d->cur.y, x, y}, pc});
  if (CairoContext cr = Begin(d); cr && pen && pen->penWidth > 0) {
    cairo_move_to(cr, d->cur.x + 0.5, d->cur.y + 0.5);
    cairo_line_to(cr, x + 0.5, y + 0.5);
    SetColour(cr, pc);
    cairo_set_line_width(cr, pen->penWidth);
    cairo_stroke(cr);
    Drawn(cr);
  }
  d->cur = POINT{x, y};
  return TRUE;
}

BOOL DrawFrameControl(HDC hdc, LPRECT rc, UINT type, UINT state) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d || !rc) return FALSE;
  DrawOp op{DrawOp::Rect, *rc, GetSysColor(COLOR_BTNSHADOW)};
  // Type and state share one number: type 3 with state 8 is logged as 0x30008.
  op.format = (type << 16) | state;
  Record(d, op);
  if (CairoContext cr = Begin(d)) {
    SetColour(cr, GetSysColor(COLOR_BTNSHADOW));
    cairo_set_line_width(cr, 1);
    // Diagonals across the bottom right corner, four pixels apart: a width of 16 gives k = 4, 8
    // and 12, three lines.
    for (int k = 4; k < rc->right - rc->left; k += 4) {
      cairo_move_to(cr, rc->right - k + 0.5, rc->bottom - 0.5);
      cairo_line_to(cr, rc->right - 0.5, rc->bottom - k + 0.5);
    }
    cairo_stroke(cr);
    Drawn(cr);
  }
  return TRUE;
}
