// Composition: layered windows, the pixels of bitmaps and windows, the
// frame logs, and the screen rendered as a PNG.
#include <algorithm>
#include <cstdio>

#include "gdi.h"

using namespace win32ui;
using namespace win32ui::detail;
using namespace win32ui::detail::gdi;

// Copies the source DC's pixels into a bitmap the window keeps, then moves and sizes the window.
// RenderScreenPng and WindowPixels take that bitmap in place of the window's own surface.
BOOL UpdateLayeredWindow(HWND hwnd, HDC, POINT* dst, SIZE* size, HDC src, POINT* srcPt, COLORREF, BLENDFUNCTION*,
                         DWORD flags) {
  {
    std::lock_guard lk(Lock());
    Wnd* w = Find(hwnd);
    Dc* s = D(src);
    if (!w || !(w->exStyle & WS_EX_LAYERED) || !s || !size) return FALSE;
    HBITMAP copy = CreateCompatibleBitmap(nullptr, size->cx, size->cy);
    if (!copy) return FALSE;
    // The window's picture from here, so that it is let go with the
    // window also where it cannot be drawn whole.
    w->layered.reset(copy);
    CairoContext cr = NewContext(Obj(copy)->surface);
    // CLEAR and then SOURCE replace the pixels, alpha included, instead of blending them. Parts
    // the source does not cover stay transparent.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (cairo_surface_t* ss = SurfaceOfDc(s)) {
      // The surface is shifted back by srcPt, so that this source point lands at 0, 0 of the copy.
      cairo_set_source_surface(cr, ss, srcPt ? -srcPt->x : 0, srcPt ? -srcPt->y : 0);
      cairo_paint(cr);
    }
    Drawn(cr);
  }
  POINT p{};
  RECT r;
  GetWindowRect(hwnd, &r);
  p = dst ? *dst : POINT{r.left, r.top};
  // Called after the lock's scope has ended, since moving a window can run its message handler.
  // Without dst the window stays at its present corner.
  SetWindowPos(hwnd, nullptr, p.x, p.y, size->cx, size->cy, SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

COLORREF Pixels::Rgb(int x, int y) const {
  std::uint32_t p = At(x, y);
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}
namespace win32ui::detail::gdi {
// Copies the pixels out, so the result stays valid after the surface changes or goes. A null
// surface gives an empty Pixels.
Pixels SurfacePixels(cairo_surface_t* s) {
  Pixels px;
  if (!s) return px;
  cairo_surface_flush(s);
  px.cx = cairo_image_surface_get_width(s);
  px.cy = cairo_image_surface_get_height(s);
  // The stride counts bytes and may be longer than a row. Divided by 4 it counts pixels, the unit
  // of the pointer arithmetic below.
  int stride = cairo_image_surface_get_stride(s) / 4;
  auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s));
  px.argb.resize(static_cast<size_t>(px.cx) * px.cy);
  for (int y = 0; y < px.cy; ++y) std::copy_n(data + y * stride, px.cx, px.argb.begin() + y * px.cx);
  return px;
}
cairo_surface_t* PixelsSurface(const Pixels& px) {
  cairo_surface_t* s = NewSurface(px.cx, px.cy);
  cairo_surface_flush(s);
  int stride = cairo_image_surface_get_stride(s) / 4;
  auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
  for (int y = 0; y < px.cy; ++y) std::copy_n(px.argb.begin() + y * px.cx, px.cx, data + y * stride);
  // cairo must be told that the pixels were written behind its back, or it may go on using what it
  // knew of them.
  cairo_surface_mark_dirty(s);
  return s;
}
}  // namespace win32ui::detail::gdi

namespace win32ui {
Pixels BitmapPixels(HBITMAP bmp) {
  std::lock_guard lk(Lock());
  GdiObj* o = Obj(bmp);
  if (!o) return {};
  // The program may have written to the bits of a DIB section since the last look; the surface is
  // brought up to date before it is read.
  SyncDibSection(o);
  return SurfacePixels(o->surface);
}
Pixels WindowPixels(HWND hwnd) {
  std::lock_guard lk(Lock());
  Wnd* w = Find(hwnd);
  if (!w) return {};
  if (w->layered) return SurfacePixels(Obj(w->layered.get())->surface);
  return SurfacePixels(SurfaceOf(w));
}
HBITMAP CreateBitmapFromPixels(const Pixels& px) {
  if (px.cx <= 0 || px.cy <= 0) return nullptr;
  auto o = std::make_unique<GdiObj>();
  o->kind = ObjKind::Bitmap;
  o->surface.reset(PixelsSurface(px));
  return NewObj<HBITMAP>(std::move(o));
}
HICON CreateIconFromPixels(const Pixels& px) {
  if (px.cx <= 0 || px.cy <= 0) return nullptr;
  auto o = std::make_unique<GdiObj>();
  o->kind = ObjKind::Icon;
  o->surface.reset(PixelsSurface(px));
  return NewObj<HICON>(std::move(o));
}
// Returns a copy of the log, which the caller can walk without the lock while the window is
// painted again.
std::vector<DrawOp> LastFrame(HWND hwnd) {
  std::lock_guard lk(Lock());
  Wnd* w = Find(hwnd);
  return w ? w->frame->ops : std::vector<DrawOp>{};
}
std::vector<std::u16string> DrawnTexts(HWND hwnd) {
  std::vector<std::u16string> out;
  for (auto& op : LastFrame(hwnd))
    if (op.kind == DrawOp::Text) out.push_back(op.text);
  return out;
}
void ClearFrame(HWND hwnd) {
  std::lock_guard lk(Lock());
  // A new log is put in place and the old one left as it is: a DC opened earlier goes on recording
  // into the old one.
  if (Wnd* w = Find(hwnd)) w->frame = std::make_shared<FrameLog>();
}

namespace {
// Draws a window and then its children over it, at x, y on the target. A hidden window hides its
// whole subtree. Save and restore keep a window's region in force for its children but not for its
// siblings.
void DrawTree(cairo_t* cr, Wnd* w, double x, double y) {
  if (!(w->style & WS_VISIBLE)) return;
  cairo_save(cr);
  if (w->rgn)
    if (GdiObj* r = Obj(w->rgn.get())) {
      PathRegion(cr, r, x, y);
      cairo_clip(cr);
    }
  cairo_set_source_surface(cr, SurfaceOf(w), x, y);
  cairo_paint(cr);
  for (HWND c : w->children)
    if (Wnd* cw = Find(c)) DrawTree(cr, cw, x + cw->rc.left, y + cw->rc.top);
  cairo_restore(cr);
  Drawn(cr);
}
}  // namespace

void PaintPending() {
  MSG m;
  while (PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&m);
}

// Puts the picture together from the surfaces the windows already have. It sends no WM_PAINT, so
// outstanding paints have to be run first, as with PaintPending.
bool RenderScreenPng(const RECT& area, const std::string& path) {
  int cx = area.right - area.left, cy = area.bottom - area.top;
  if (cx <= 0 || cy <= 0) return false;
  const CairoSurface screen(NewSurface(cx, cy));
  CairoContext cr = NewContext(screen);
  cairo_set_source_rgb(cr, 0.55, 0.6, 0.65);  // the desktop
  cairo_paint(cr);
  Drawn(cr);
  {
    std::lock_guard lk(Lock());
    // Drawn in the order of this list, so a later window covers an earlier one.
    for (HWND h : TopLevelZOrder()) {
      Wnd* w = Find(h);
      if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE)) continue;
      double x = w->rc.left - area.left, y = w->rc.top - area.top;
      if (w->layered) {
        cairo_set_source_surface(cr, Obj(w->layered.get())->surface, x, y);
        cairo_paint(cr);
        Drawn(cr);
        continue;
      }
      int ww = std::max<int>(1, w->rc.right - w->rc.left), wh = std::max<int>(1, w->rc.bottom - w->rc.top);
      // The tree is drawn apart first: pixels of the key colour can then be made transparent and
      // show what lies below, not a hole in the screen.
      const CairoSurface tmp(NewSurface(ww, wh));
      DrawTree(NewContext(tmp), w, 0, 0);
      if (w->hasKey) {
        cairo_surface_flush(tmp);
        auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(tmp));
        int stride = cairo_image_surface_get_stride(tmp) / 4;
        // The key is turned from COLORREF order into an opaque ARGB pixel: RGB(255, 128, 0)
        // becomes 0xFFFF8000. Only exact matches drop out; a blended edge pixel stays.
        std::uint32_t k = 0xFF000000u | (GetRValue(w->key) << 16) | (GetGValue(w->key) << 8) | GetBValue(w->key);
        for (int j = 0; j < wh; ++j)
          for (int i = 0; i < ww; ++i)
            if (px[j * stride + i] == k) px[j * stride + i] = 0;
        cairo_surface_mark_dirty(tmp);
      }
      cairo_set_source_surface(cr, tmp, x, y);
      cairo_paint(cr);
      Drawn(cr);
    }
  }
  cr.reset();
  Pixels px = SurfacePixels(screen);
  std::vector<std::uint8_t> bytes;
  if (!EncodePng(px, bytes)) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the test, so the file is closed also after a short write. Its result
  // counts too, since buffered bytes may be written only then.
  return std::fclose(f) == 0 && ok;
}
// Renders the screen around the window, so other windows that reach into the area are in the
// picture too.
bool RenderWindowPng(HWND hwnd, int margin, const std::string& path) {
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return false;
  return RenderScreenPng(RECT{r.left - margin, r.top - margin, r.right + margin, r.bottom + margin}, path);
}
}  // namespace win32ui
