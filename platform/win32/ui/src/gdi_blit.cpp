// GDI blits: copying, stretching and blending pictures between DCs, bitmaps
// and DIBs.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gdi.h"

using namespace win32ui;
using namespace win32ui::detail;
using namespace win32ui::detail::gdi;

namespace {
// Maps the source rectangle (sx, sy, scx, scy) of `src` onto the rectangle (x, y, cx, cy) in the
// context's coordinates. With x = 10, cx = 32 and scx = 16 the scale is 2, so source column sx + 4
// lands at 10 + 4 * 2 = 18.
void PaintSurface(cairo_t* cr, cairo_surface_t* src, double x, double y, double cx, double cy, double sx, double sy,
                  double scx, double scy, bool copy, cairo_filter_t filter = CAIRO_FILTER_GOOD) {
  // An empty source would divide by zero below, and a zero destination size would give cairo a
  // scale it cannot invert, which puts the context in error.
  if (scx <= 0 || scy <= 0 || cx == 0 || cy == 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, cx, cy);
  // The clip is set while coordinates are still the destination's. cairo_paint fills the whole
  // clip, so without it the padded edges, or the clearing done by the SOURCE operator, would
  // spread over the rest of the target.
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, cx / scx, cy / scy);
  // The offset is in source pixels because the scale is already in force.
  cairo_set_source_surface(cr, src, -sx, -sy);
  if (cx != scx || cy != scy) {
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    // Edge pixels keep their colour instead of fading into nothing.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  }
  // SOURCE replaces the target's pixels, alpha included. The default operator blends, which keyed
  // blits and icons need for their transparent pixels to leave the target as it was.
  if (copy) cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  // A context's error outlasts cairo_restore, so this check still sees a failure from any step
  // above.
  Drawn(cr);
}

BOOL Blit(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy, bool keyed, UINT key) {
  std::lock_guard lk(Lock());
  Dc* d = D(dst);
  Dc* s = D(src);
  if (!d || !s) return FALSE;
  GdiObj* sb = s->memory ? Obj(s->bitmap) : nullptr;
  // Must come before the surface is read, or the blit would show the bitmap as it was before its
  // caller's latest direct writes.
  SyncDibSection(sb);
  cairo_surface_t* ss = SurfaceOfDc(s);
  if (!ss) return FALSE;
  DrawOp op{DrawOp::Blit, RECT{x, y, x + cx, y + cy}};
  op.id = sb ? sb->id : 0;
  op.colour = keyed ? key : CLR_INVALID;
  // Recorded before painting, so the log has the operation even when the target has no surface to
  // draw on.
  Record(d, op);
  // Source coordinates are logical in the source DC.
  double dsx = sx - s->org.x + s->vorg.x, dsy = sy - s->org.y + s->vorg.y;
  cairo_surface_t* use = ss;
  CairoSurface keyedCopy;  // the source with its key colour made transparent
  if (keyed) {
    int w = cairo_image_surface_get_width(ss), h = cairo_image_surface_get_height(ss);
    // The copy covers the whole source, not just the blitted part, so the source coordinates hold
    // for it unchanged.
    keyedCopy.reset(NewSurface(w, h));
    use = keyedCopy;
    // Drawing cairo still holds back must reach memory before the pixels are read directly.
    cairo_surface_flush(ss);
    auto* from = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(ss));
    auto* to = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(use));
    int fs = cairo_image_surface_get_stride(ss) / 4, ts = cairo_image_surface_get_stride(use) / 4;
    // A COLORREF keeps red in its low byte, a cairo pixel in bits 16 to 23: key 0x000000FF becomes
    // 0xFFFF0000. The top byte is compared too, so only pixels with alpha 0xFF can match.
    std::uint32_t k = 0xFF000000u | (GetRValue(key) << 16) | (GetGValue(key) << 8) | GetBValue(key);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        std::uint32_t p = from[j * fs + i];
        to[j * ts + i] = p == k ? 0 : p;
      }
    cairo_surface_mark_dirty(use);
  }
  if (CairoContext cr = Begin(d)) {
    PaintSurface(cr, use, x, y, cx, cy, dsx, dsy, scx, scy, !keyed);
  }
  return TRUE;
}
}  // namespace

BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, DWORD) {
  return Blit(dst, x, y, cx, cy, src, sx, sy, cx, cy, false, 0);
}
BOOL StretchBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy, DWORD) {
  return Blit(dst, x, y, cx, cy, src, sx, sy, scx, scy, false, 0);
}
BOOL TransparentBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy, UINT key) {
  return Blit(dst, x, y, cx, cy, src, sx, sy, scx, scy, true, key);
}
namespace {
// Paints rows of a device-independent picture into cx x cy at (x, y) from
// its source rectangle, whose y counts from the picture's bottom row.
bool PaintDib(HDC hdc, int x, int y, int cx, int cy, int sx, int sy, int scx, int scy, const void* bits,
              const BITMAPINFO* bmi) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d || !bits || !bmi) return false;
  const CairoSurface s(DibSurface(bmi, bits));
  if (!s) return false;
  // The height is negative for a top-down picture; only the row count matters here.
  int h = std::abs(bmi->bmiHeader.biHeight);
  Record(d, DrawOp{DrawOp::Dib, RECT{x, y, x + cx, y + cy}});
  // Turns the bottom-based sy into a row from the top: with h = 100, sy = 10 and scy = 30 the
  // source starts at row 60 and ends at row 89.
  if (CairoContext cr = Begin(d)) PaintSurface(cr, s, x, y, cx, cy, sx, h - sy - scy, scx, scy, true);
  return true;
}
}  // namespace

int StretchDIBits(HDC hdc, int x, int y, int cx, int cy, int sx, int sy, int scx, int scy, const void* bits,
                  const BITMAPINFO* bmi, UINT, DWORD) {
  return PaintDib(hdc, x, y, cx, cy, sx, sy, scx, scy, bits, bmi) ? scy : 0;
}
int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD cx, DWORD cy, int sx, int sy, UINT, UINT lines, const void* bits,
                      const BITMAPINFO* bmi, UINT) {
  const int icx = static_cast<int>(cx), icy = static_cast<int>(cy);
  return PaintDib(hdc, x, y, icx, icy, sx, sy, icx, icy, bits, bmi) ? static_cast<int>(lines) : 0;
}
// Works in two steps: a call without `bits` fills in the header's size and depth, and a later call
// with a buffer must pass that same size, with either sign of height.
int GetDIBits(HDC, HBITMAP bmp, UINT start, UINT lines, LPVOID bits, BITMAPINFO* bmi, UINT) {
  std::lock_guard lk(Lock());
  GdiObj* o = Obj(bmp);
  if (!o || o->kind != ObjKind::Bitmap || !bmi) return 0;
  int cx = cairo_image_surface_get_width(o->surface), cy = cairo_image_surface_get_height(o->surface);
  auto& h = bmi->bmiHeader;
  if (!bits) {
    h.biWidth = cx;
    h.biHeight = cy;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(o->bpp);
    return 1;
  }
  if (h.biWidth != cx || std::abs(h.biHeight) != cy || start >= static_cast<UINT>(cy)) return 0;
  // Cuts the request to the rows that exist: with cy = 10 and start = 8, asking for 5 gives 2. The
  // check above keeps the subtraction from wrapping.
  lines = std::min<UINT>(lines, static_cast<UINT>(cy) - start);
  int bpp = h.biBitCount;
  // Rows are padded to 4 bytes: 5 pixels at 24 bits take 15 bytes and a stride of 16.
  size_t stride = ((static_cast<size_t>(cx) * bpp + 31) / 32) * 4;
  if (!o->dib.empty() && o->bpp == bpp) {
    // The bitmap came from a DIB of this depth: hand out its own rows.
    const auto* src = reinterpret_cast<const BITMAPINFO*>(o->dib.data());
    // A biClrUsed of zero means a full table, 256 entries at 8 bits.
    size_t colours = bpp <= 8 ? (src->bmiHeader.biClrUsed ? src->bmiHeader.biClrUsed : (1u << bpp)) : 0;
    std::memcpy(bmi->bmiColors, src->bmiColors, colours * 4);
    // A section's rows live in the memory its caller writes to; otherwise they follow the 40-byte
    // header and the colour table.
    const BYTE* rows = o->dibBits ? static_cast<const BYTE*>(o->dibBits) : o->dib.data() + 40 + colours * 4;
    std::memcpy(static_cast<BYTE*>(bits), rows + stride * start, stride * lines);
    return static_cast<int>(lines);
  }
  if (bpp != 24 && bpp != 32) return 0;
  cairo_surface_flush(o->surface);
  auto* px = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(o->surface));
  int ss = cairo_image_surface_get_stride(o->surface) / 4;
  for (UINT l = 0; l < lines; ++l) {
    int row = static_cast<int>(start + l);      // bottom-up DIB row
    int y = h.biHeight > 0 ? cy - 1 - row : row;  // surface row
    // The buffer starts with the first requested row, so it is indexed by `l` and not by `row`.
    BYTE* out = static_cast<BYTE*>(bits) + stride * l;
    for (int x = 0; x < cx; ++x) {
      std::uint32_t p = px[y * ss + x];
      BYTE* q = out + x * (bpp / 8);
      q[0] = p & 0xFF;
      q[1] = (p >> 8) & 0xFF;
      q[2] = (p >> 16) & 0xFF;
      if (bpp == 32) q[3] = 0;
    }
  }
  return static_cast<int>(lines);
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  GdiObj* o = Obj(icon);
  if (!d || !o || !o->surface) return FALSE;
  int w = cairo_image_surface_get_width(o->surface), h = cairo_image_surface_get_height(o->surface);
  // A size of zero or less means the icon's own, which DrawState relies on.
  if (cx <= 0) cx = w;
  if (cy <= 0) cy = h;
  DrawOp op{DrawOp::Icon, RECT{x, y, x + cx, y + cy}};
  op.id = o->id;
  Record(d, op);
  if (CairoContext cr = Begin(d)) {
    PaintSurface(cr, o->surface, x, y, cx, cy, 0, 0, w, h, false);
  }
  return TRUE;
}
// At the system's icon size, whatever the icon's own size.
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  return DrawIconEx(hdc, x, y, icon, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0, nullptr, 0);
}
BOOL DrawState(HDC hdc, HBRUSH, void*, LPARAM data, WPARAM, int x, int y, int cx, int cy, UINT flags) {
  if ((flags & 0xF) != DST_ICON) return FALSE;
  // An icon is drawn at its own size.
  return DrawIconEx(hdc, x, y, reinterpret_cast<HICON>(data), 0, 0, 0, nullptr, 0);
}

namespace win32ui::detail {
// Draws premultiplied pixels scaled into a rectangle, blending by alpha.
BOOL BlendPixels(HDC hdc, const Pixels& px, int x, int y, int cx, int cy, UINT id, const ImageQuality& quality) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d || px.cx <= 0 || px.cy <= 0) return FALSE;
  DrawOp op{DrawOp::Image, RECT{x, y, x + cx, y + cy}};
  op.id = id;
  op.interpolation = quality.interpolation;
  op.smoothing = quality.smoothing;
  op.compositing = quality.compositing;
  Record(d, op);
  const CairoSurface s(PixelsSurface(px));
  // The filter counts only when the size changes, as PaintSurface leaves an unscaled picture's
  // filter alone.
  if (CairoContext cr = Begin(d)) {
    constexpr int kNearestNeighbour = 5;
    PaintSurface(cr, s, x, y, cx, cy, 0, 0, px.cx, px.cy, false,
                 quality.interpolation == kNearestNeighbour ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  }
  return TRUE;
}
}  // namespace win32ui::detail
