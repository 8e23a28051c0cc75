// GDI on cairo surfaces, with a record of every drawing call.
#include <fontconfig/fontconfig.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "win32/cstring.h"

using namespace win32ui;
using namespace win32ui::detail;

namespace {

// The state behind an HDC. A window DC draws on its window's surface, a memory DC on the bitmap
// selected into it. Selected objects are held as handles and looked up at each use, so one deleted
// in the meantime is found missing instead of leaving a dangling pointer. `own1x1` is the memory
// DC's first bitmap and belongs to the DC.
struct Dc {
  HWND wnd = nullptr;
  bool memory = false;
  HBITMAP bitmap = nullptr;
  HBITMAP own1x1 = nullptr;
  HBRUSH brush = nullptr;
  HPEN pen = nullptr;
  HFONT font = nullptr;
  HPALETTE pal = nullptr;
  COLORREF text = 0;
  COLORREF bk = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  int stretch = 1;
  POINT org{0, 0};
  POINT vorg{0, 0};
  POINT cur{0, 0};
  // Shared with the window's frame, and with memory DCs made from this DC, so off-screen drawing
  // lands in the same record.
  std::shared_ptr<FrameLog> log;
};

// Both maps are allocated once and not destroyed, so handles still resolve while static objects
// are torn down at exit. Access needs Lock(), which must be recursive: GetDC, for one, holds it
// while NewDc takes it again.
std::map<std::uintptr_t, std::unique_ptr<Dc>>& g_dcs = *new std::map<std::uintptr_t, std::unique_ptr<Dc>>;
std::map<std::uintptr_t, std::unique_ptr<GdiObj>>& g_objs = *new std::map<std::uintptr_t, std::unique_ptr<GdiObj>>;
// DCs and objects draw on one counter, so a DC handle never equals an object handle. The start
// lies above the stock handles (0x1000 to 0x101F) and the small system colour brush values.
std::uintptr_t g_nextObj = 0x100000;

// The map becomes the owner; the object lives until DeleteObject erases it.
template <class H>
H NewObj(std::unique_ptr<GdiObj> o) {
  std::lock_guard lk(Lock());
  auto h = g_nextObj;
  g_nextObj += 4;
  g_objs[h] = std::move(o);
  return reinterpret_cast<H>(h);
}

// Null for an unknown or deleted DC. The pointer is good only while the caller holds Lock(), since
// another thread could delete the DC.
Dc* D(HDC h) {
  auto it = g_dcs.find(reinterpret_cast<std::uintptr_t>(h));
  return it == g_dcs.end() ? nullptr : it->second.get();
}

// Builds a stock object at its first use and keeps it from then on. The stock null pen is marked
// by width 0, which the drawing code tests before it strokes. An index without a case of its own
// becomes a font.
GdiObj* Stock(int index) {
  static auto& stock = *new std::map<int, std::unique_ptr<GdiObj>>;
  auto& s = stock[index];
  if (!s) {
    s = std::make_unique<GdiObj>();
    s->stock = true;
    switch (index) {
      case WHITE_BRUSH: s->kind = ObjKind::Brush; s->colour = RGB(255, 255, 255); break;
      case BLACK_BRUSH: s->kind = ObjKind::Brush; s->colour = 0; break;
      case NULL_BRUSH: s->kind = ObjKind::Brush; s->nullBrush = true; break;
      case WHITE_PEN: s->kind = ObjKind::Pen; s->colour = RGB(255, 255, 255); break;
      case BLACK_PEN: s->kind = ObjKind::Pen; s->colour = 0; break;
      case NULL_PEN: s->kind = ObjKind::Pen; s->penWidth = 0; break;
      default:
        s->kind = ObjKind::Font;
        s->lf.lfHeight = index == SYSTEM_FONT ? -13 : -12;
        s->lf.lfWeight = FW_NORMAL;
        s->lf.lfPitchAndFamily = VARIABLE_PITCH;
        std::copy(std::begin(kUiFontFace), std::end(kUiFontFace), s->lf.lfFaceName);
    }
  }
  return s.get();
}


void SetColour(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// The surface is borrowed, not owned. Null when the window is gone or when the memory DC's bitmap
// has been deleted.
cairo_surface_t* SurfaceOfDc(Dc* d) {
  if (d->memory) {
    GdiObj* b = Obj(d->bitmap);
    return b ? b->surface.get() : nullptr;
  }
  Wnd* w = Find(d->wnd);
  return w ? SurfaceOf(w) : nullptr;
}

// A cairo context in the DC's logical coordinates; null when the DC has no
// surface.
CairoContext Begin(Dc* d) {
  cairo_surface_t* s = SurfaceOfDc(d);
  if (!s) return CairoContext();
  CairoContext cr(cairo_create(s));
  // A logical x lands at x - org + vorg: with org 10 and vorg 3, logical 12 is drawn at pixel 5.
  cairo_translate(cr, d->vorg.x - d->org.x, d->vorg.y - d->org.y);
  return cr;
}

// `memory` lets a reader of the log tell off-screen drawing from drawing on the window.
void Record(Dc* d, DrawOp op) {
  op.memory = d->memory;
  if (d->log) d->log->ops.push_back(std::move(op));
}

// Resolves a brush to a colour. The handle may be a system colour index plus one instead of an
// object: the value 6 means GetSysColor(5). `*pattern` is written only for a pattern brush, so the
// caller must set it to null first; it also ends up null when the pattern's bitmap has been
// deleted, and then the plain colour counts.
COLORREF BrushColour(HBRUSH h, bool* isNull, GdiObj** pattern = nullptr) {
  auto v = reinterpret_cast<std::uintptr_t>(h);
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

// Uses up the current path in either case. With a null brush the path is dropped, or it would be
// added to whatever the caller draws next.
void FillCurrentPath(cairo_t* cr, HBRUSH brush) {
  bool isNull;
  GdiObj* pat = nullptr;
  COLORREF c = BrushColour(brush, &isNull, &pat);
  if (isNull) {
    cairo_new_path(cr);
    return;
  }
  if (pat && pat->surface) {
    cairo_set_source_surface(cr, pat->surface, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
  } else {
    SetColour(cr, c);
  }
  cairo_fill(cr);
}

// `ew` and `eh` are full ellipse diameters, so the radii are their halves, limited to half the
// rectangle. A 100 by 20 rectangle with 30 and 30 gets radii 15 and 10. A radius of 0 gives a
// plain rectangle.
void RoundPath(cairo_t* cr, double l, double t, double r, double b, double ew, double eh) {
  double rx = std::min(ew / 2, (r - l) / 2), ry = std::min(eh / 2, (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  cairo_new_sub_path(cr);
  // Adds a quarter of a unit circle, stretched to the two radii. The restore undoes the stretching
  // but keeps the path, so a later stroke has the same width all round. Going clockwise from the
  // top right, cairo joins the arcs with the straight edges by itself.
  auto corner = [&](double cx, double cy, double a0) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
    cairo_restore(cr);
  };
  corner(r - rx, t + ry, -M_PI / 2);
  corner(r - rx, b - ry, 0);
  corner(l + rx, b - ry, M_PI / 2);
  corner(l + rx, t + ry, M_PI);
  cairo_close_path(cr);
}

// ---------------------------------------------------------------- fonts
struct FontScope {
  LOGFONTW lf;
};
// A deleted font, or a handle that is no font, falls back to the default GUI font, so the callers
// need no check.
LOGFONTW FontOf(Dc* d) {
  GdiObj* f = Obj(d->font);
  if (!f || f->kind != ObjKind::Font) f = Stock(DEFAULT_GUI_FONT);
  return f->lf;
}
// cairo and fontconfig keep font caches for the life of the process; they
// are given back at exit so that leak checkers see a clean process.
void ReleaseFontCachesAtExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit([] {
      // cairo's cached fonts hold fontconfig objects, so cairo has to let go of them before
      // fontconfig shuts down.
      cairo_debug_reset_static_data();
      FcFini();
    });
  });
}

void ApplyFont(cairo_t* cr, const LOGFONTW& lf) {
  ReleaseFontCachesAtExit();
  // A face name that fills all LF_FACESIZE units has no terminator, so the search is bounded by
  // the array. An empty name means the default face.
  std::u16string face(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
  std::string f = win32::Utf16ToUtf8(face.empty() ? std::u16string_view(kUiFontFace) : std::u16string_view(face));
  cairo_select_font_face(cr, f.c_str(), lf.lfItalic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         lf.lfWeight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  // The sign of lfHeight is ignored: -13 and 13 both give a size of 13 pixels, and 0 gives 12.
  double size = lf.lfHeight ? std::abs(lf.lfHeight) : 12;
  cairo_set_font_size(cr, size);
}
// A scratch context for measuring text.
CairoContext Measure(const LOGFONTW& lf) {
  static thread_local const CairoSurface scratch(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  CairoContext cr(cairo_create(scratch));
  ApplyFont(cr, lf);
  return cr;
}
// Takes the advance, not the width of the ink, so spaces at the end count as well.
double TextWidth(cairo_t* cr, std::u16string_view t) {
  cairo_text_extents_t e;
  std::string u = win32::Utf16ToUtf8(t);
  cairo_text_extents(cr, u.c_str(), &e);
  return e.x_advance;
}
// Rounds the sum up: 11.2 + 2.4 gives 14. GetTextMetricsW rounds each part by itself and would
// report 12 + 3 = 15.
int LineHeight(cairo_t* cr) {
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  return static_cast<int>(std::ceil(fe.ascent + fe.descent));
}

// ------------------------------------------------------------ bitmaps
cairo_surface_t* NewSurface(int cx, int cy) {
  return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(cx, 1), std::max(cy, 1));
}

// Pixels of a packed DIB (header, colour table, rows) as an opaque surface.
// `bits` may be separate from the header. Returns null when the header is
// not one the stand-in reads.
cairo_surface_t* DibSurface(const BITMAPINFO* bmi, const void* bits) {
  const auto& h = bmi->bmiHeader;
  int bpp = h.biBitCount;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biCompression != BI_RGB) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
  int cx = h.biWidth, cy = std::abs(h.biHeight);
  bool bottomUp = h.biHeight > 0;
  // DIB rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) /
  // 32 = 4 words, so 16 bytes.
  size_t stride = ((static_cast<size_t>(cx) * bpp + 31) / 32) * 4;
  const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(bmi) + h.biSize);
  unsigned tableSize = bpp <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << bpp)) : 0;
  cairo_surface_t* s = NewSurface(cx, cy);
  // cairo asks for a flush before its pixels are touched directly and for mark_dirty afterwards;
  // otherwise it may work with stale contents.
  cairo_surface_flush(s);
  auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
  int sstride = cairo_image_surface_get_stride(s) / 4;
  const BYTE* src = static_cast<const BYTE*>(bits);
  for (int y = 0; y < cy; ++y) {
    // A positive height means that the bottom row is stored first: of 3 rows, picture row 0 is
    // read from stored row 2.
    const BYTE* row = src + stride * (bottomUp ? cy - 1 - y : y);
    for (int x = 0; x < cx; ++x) {
      BYTE r = 0, g = 0, b = 0;
      if (bpp <= 8) {
        int bitpos = x * bpp;
        // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 0 shifts by 4 and
        // takes the upper half, x = 1 shifts by 0 and takes the lower.
        unsigned idx = (row[bitpos / 8] >> (8 - bpp - bitpos % 8)) & ((1u << bpp) - 1);
        // An index beyond the table leaves the pixel black instead of reading past the table's
        // end.
        if (idx < tableSize) {
          r = table[idx].rgbRed;
          g = table[idx].rgbGreen;
          b = table[idx].rgbBlue;
        }
      } else {
        const BYTE* p = row + x * (bpp / 8);
        b = p[0];
        g = p[1];
        r = p[2];
      }
      // Alpha is forced to 255, so the fourth byte of a 32-bit pixel has no effect.
      px[y * sstride + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// A program writes into a DIB section's memory directly, without any GDI call, so the surface has
// to be rebuilt from those bytes before it is used. Bitmaps without such memory are left alone.
void SyncDibSection(GdiObj* o) {
  if (!o || !o->dibBits || o->dib.empty()) return;
  auto* bmi = reinterpret_cast<const BITMAPINFO*>(o->dib.data());
  if (cairo_surface_t* s = DibSurface(bmi, o->dibBits)) o->surface.reset(s);
}

// Maps the source rectangle (sx, sy, scx, scy) onto the target. The source offset is set after the
// scaling and so counts in source pixels: 10 source pixels on 20 target pixels scale by 2, and sx
// = 3 still skips 3 source pixels. The clip keeps the rest of the source out of the picture.
void PaintSurface(cairo_t* cr, cairo_surface_t* src, double x, double y, double cx, double cy, double sx, double sy,
                  double scx, double scy, bool copy, cairo_filter_t filter = CAIRO_FILTER_GOOD) {
  if (scx <= 0 || scy <= 0 || cx == 0 || cy == 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, cx, cy);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, cx / scx, cy / scy);
  cairo_set_source_surface(cr, src, -sx, -sy);
  if (cx != scx || cy != scy) {
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    // Edge pixels keep their colour instead of fading into nothing.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  }
  // SOURCE replaces the target, alpha included; the default operator blends by alpha. The restore
  // below brings the old operator and clip back.
  if (copy) cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

namespace win32ui::detail {
// Stock handles are recognised by their range, all others are looked up. Null for unknown and
// deleted objects, and for DC handles, which live in the other map. The caller must hold Lock()
// while using the pointer.
GdiObj* Obj(HGDIOBJ h) {
  auto v = reinterpret_cast<std::uintptr_t>(h);
  if (v >= 0x1000 && v < 0x1000 + 32) return Stock(static_cast<int>(v - 0x1000));
  auto it = g_objs.find(v);
  return it == g_objs.end() ? nullptr : it->second.get();
}
// The surface follows the window's size. After a change of size the old picture is thrown away and
// the window is transparent until it paints again.
cairo_surface_t* SurfaceOf(Wnd* w) {
  int cx = std::max<int>(1, w->rc.right - w->rc.left), cy = std::max<int>(1, w->rc.bottom - w->rc.top);
  if (w->surface &&
      (cairo_image_surface_get_width(w->surface) != cx || cairo_image_surface_get_height(w->surface) != cy)) {
    w->surface.reset();
  }
  if (!w->surface) w->surface.reset(NewSurface(cx, cy));
  return w->surface;
}
// The region is stored in window coordinates; dx and dy move it to where the window is being
// drawn.
void PathRegion(cairo_t* cr, const GdiObj* r, double dx, double dy) {
  RoundPath(cr, r->rrc.left + dx, r->rrc.top + dy, r->rrc.right + dx, r->rrc.bottom + dy, r->ew, r->eh);
}
}  // namespace win32ui::detail

// =================================================================== DCs
namespace {
HDC NewDc(std::unique_ptr<Dc> d) {
  std::lock_guard lk(Lock());
  d->brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  d->pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  d->font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  auto h = g_nextObj;
  g_nextObj += 4;
  g_dcs[h] = std::move(d);
  return reinterpret_cast<HDC>(h);
}
}  // namespace

HDC GetDC(HWND hwnd) {
  std::lock_guard lk(Lock());
  if (!hwnd) hwnd = GetDesktopWindow();
  Wnd* w = Find(hwnd);
  if (!w) return nullptr;
  auto d = std::make_unique<Dc>();
  d->wnd = hwnd;
  // The DC keeps the frame that is current now. If BeginPaint starts a new frame later, this DC
  // still records into the old one.
  d->log = w->frame;
  HDC h = NewDc(std::move(d));
  // Must follow NewDc, which sets the stock font.
  if (w->font) D(h)->font = w->font;
  return h;
}
HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }
// Each GetDC creates a DC of its own, so releasing one destroys it and its handle is dead
// afterwards.
int ReleaseDC(HWND, HDC hdc) { return DeleteDC(hdc); }
BOOL IsDeviceContext(HDC hdc) {
  std::lock_guard lk(Lock());
  return D(hdc) != nullptr;
}
HWND WindowFromDC(HDC hdc) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  return d ? d->wnd : nullptr;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  HDC hdc;
  bool erase;
  {
    std::lock_guard lk(Lock());
    Wnd* w = Find(hwnd);
    if (!w) return nullptr;
    // The new frame must be in place before GetDC below, because the DC copies the window's log
    // pointer. The log of a window thus begins afresh with each paint.
    w->frame = std::make_shared<FrameLog>();
    cairo_surface_t* s = SurfaceOf(w);
    {
      CairoContext cr(cairo_create(s));
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      cairo_paint(cr);
    }
    erase = w->erase;
    w->invalid = w->erase = false;
    hdc = GetDC(hwnd);
    ps->hdc = hdc;
    ps->rcPaint = RECT{0, 0, w->rc.right - w->rc.left, w->rc.bottom - w->rc.top};
  }
  ps->fErase = TRUE;
  // Sent after the lock has been given up, because the window procedure runs the program's own
  // code, which may wait for another thread that needs the lock.
  if (erase && SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0)) ps->fErase = FALSE;
  return hdc;
}
BOOL EndPaint(HWND, const PAINTSTRUCT* ps) { return DeleteDC(ps->hdc); }

HDC CreateCompatibleDC(HDC hdc) {
  std::lock_guard lk(Lock());
  auto d = std::make_unique<Dc>();
  d->memory = true;
  Dc* src = hdc ? D(hdc) : nullptr;
  // Without a source DC, or with one that has no log, the new DC records into a log of its own
  // that no window shows.
  d->log = src && src->log ? src->log : std::make_shared<FrameLog>();
  auto one = std::make_unique<GdiObj>();
  one->kind = ObjKind::Bitmap;
  one->surface.reset(NewSurface(1, 1));
  // GDI gives a new memory DC a bitmap of one pixel. The same happens here, so SelectObject has an
  // old bitmap to return.
  d->own1x1 = NewObj<HBITMAP>(std::move(one));
  d->bitmap = d->own1x1;
  return NewDc(std::move(d));
}
BOOL DeleteDC(HDC hdc) {
  std::lock_guard lk(Lock());
  auto it = g_dcs.find(reinterpret_cast<std::uintptr_t>(hdc));
  if (it == g_dcs.end()) return FALSE;
  // Read before the erase, which destroys the Dc. Only this bitmap goes with the DC; objects the
  // program selected stay its own to delete.
  HBITMAP own = it->second->own1x1;
  g_dcs.erase(it);
  if (own) DeleteObject(own);
  return TRUE;
}

// ============================================================= objects
HBITMAP CreateCompatibleBitmap(HDC, int cx, int cy) {
  auto o = std::make_unique<GdiObj>();
  o->kind = ObjKind::Bitmap;
  // A new bitmap holds black pixels with alpha 0 (what a 32-bit display
  // gives), so a layered window drawn from it is transparent where nothing
  // was drawn.
  if (cx <= 0 || cy <= 0) return nullptr;
  o->surface.reset(NewSurface(cx, cy));
  return NewObj<HBITMAP>(std::move(o));
}
// Header, colour table and pixel rows share one buffer, and `*bits` points into it. The buffer
// must therefore not be resized as long as the bitmap exists.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* bmi, UINT, void** bits, HANDLE, DWORD) {
  const auto& h = bmi->bmiHeader;
  int bpp = h.biBitCount;
  if (h.biSize < 40 || h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 1 << 15 || std::abs(h.biHeight) > 1 << 15)
    return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
  size_t colours = bpp <= 8 ? (h.biClrUsed ? std::min<size_t>(h.biClrUsed, 1u << bpp) : (1u << bpp)) : 0;
  size_t stride = ((static_cast<size_t>(h.biWidth) * bpp + 31) / 32) * 4;
  // The rows begin after 40 header bytes and 4 bytes per colour: an 8-bit bitmap with biClrUsed 0
  // has 256 colours, so 40 + 1024 = 1064.
  size_t head = 40 + colours * 4;
  auto o = std::make_unique<GdiObj>();
  o->kind = ObjKind::Bitmap;
  o->bpp = bpp;
  o->dib.resize(head + stride * std::abs(h.biHeight));
  std::memcpy(o->dib.data(), bmi, head);
  // DibSurface looks for the colour table at biSize, and in this buffer the table starts at byte
  // 40.
  reinterpret_cast<BITMAPINFOHEADER*>(o->dib.data())->biSize = 40;
  o->dibBits = o->dib.data() + head;
  o->surface.reset(NewSurface(h.biWidth, std::abs(h.biHeight)));
  if (bits) *bits = o->dibBits;
  return NewObj<HBITMAP>(std::move(o));
}
HBRUSH CreateSolidBrush(COLORREF c) {
  auto o = std::make_unique<GdiObj>();
  o->kind = ObjKind::Brush;
  o->colour = c;
  return NewObj<HBRUSH>(std::move(o));
}
HBRUSH CreatePatternBrush(HBITMAP bmp) {
  if (!Obj(bmp)) return nullptr;
  auto o = std::make_unique<GdiObj>();
  o->kind = ObjKind::Brush;
  // Only the handle is kept, so the bitmap must outlive the brush. Once it is deleted, fills use
  // the brush's plain colour.
  o->pattern = bmp;
  return NewObj<HBRUSH>(std::move(o));
}
HPEN CreatePen(int, int width, COLORREF c) {
  auto o = std::make_unique<GdiObj>();
  o->kind = ObjKind::Pen;
  o->colour = c;
  // Width 0 is raised to 1, as 0 is the mark of the stock null pen.
  o->penWidth = std::max(width, 1);
  return NewObj<HPEN>(std::move(o));
}
HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  auto o = std::make_unique<GdiObj>();
  o->kind = ObjKind::Font;
  o->lf = *lf;
  return NewObj<HFONT>(std::move(o));
}
// With corner diameters of 0, RoundPath takes its plain rectangle branch.
HRGN CreateRectRgn(int l, int t, int r, int b) { return CreateRoundRectRgn(l, t, r, b, 0, 0); }
HRGN CreateRoundRectRgn(int l, int t, int r, int b, int ew, int eh) {
  auto o = std::make_unique<GdiObj>();
  o->kind = ObjKind::Region;
  o->rrc = RECT{l, t, r, b};
  o->ew = ew;
  o->eh = eh;
  return NewObj<HRGN>(std::move(o));
}
HPALETTE CreatePalette(const LOGPALETTE* lp) {
  if (!lp || lp->palVersion != 0x300) return nullptr;
  auto o = std::make_unique<GdiObj>();
  o->kind = ObjKind::Palette;
  o->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return NewObj<HPALETTE>(std::move(o));
}
// A null `out` asks for the total number. Otherwise the copy stops at the end of the palette: from
// 20 entries, start 16 and count 10 give 4.
int GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* out) {
  std::lock_guard lk(Lock());
  GdiObj* o = Obj(pal);
  if (!o || o->kind != ObjKind::Palette) return 0;
  if (!out) return static_cast<int>(o->entries.size());
  UINT n = 0;
  for (; n < count && start + n < o->entries.size(); ++n) out[n] = o->entries[start + n];
  return static_cast<int>(n);
}
// The handle is just a number in the stock range; the object itself is built when Obj first
// resolves it.
HGDIOBJ GetStockObject(int index) { return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x1000 + index)); }
// The object's kind picks the slot, and the old handle is returned so that the caller can put it
// back. A bitmap goes into memory DCs only.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  GdiObj* o = Obj(h);
  if (!d || !o) return nullptr;
  HGDIOBJ old = nullptr;
  switch (o->kind) {
    case ObjKind::Brush: old = d->brush; d->brush = static_cast<HBRUSH>(h); break;
    case ObjKind::Pen: old = d->pen; d->pen = static_cast<HPEN>(h); break;
    case ObjKind::Font: old = d->font; d->font = static_cast<HFONT>(h); break;
    case ObjKind::Bitmap:
      if (!d->memory) return nullptr;
      old = d->bitmap;
      d->bitmap = static_cast<HBITMAP>(h);
      // Brings in what the program has written to the bits so far, so that drawing goes on top of
      // it.
      SyncDibSection(o);
      break;
    case ObjKind::Region: return reinterpret_cast<HGDIOBJ>(1);
    default: return nullptr;
  }
  return old;
}
HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d) return nullptr;
  return type == OBJ_FONT ? static_cast<HGDIOBJ>(d->font) : static_cast<HGDIOBJ>(d->bitmap);
}
BOOL DeleteObject(HGDIOBJ h) {
  std::lock_guard lk(Lock());
  auto it = g_objs.find(reinterpret_cast<std::uintptr_t>(h));
  // Deleting a stock object reports success and leaves it in place.
  if (it == g_objs.end()) return Obj(h) != nullptr;  // stock objects
  g_objs.erase(it);
  return TRUE;
}
BOOL IsGdiObject(HGDIOBJ h) {
  std::lock_guard lk(Lock());
  return Obj(h) != nullptr;
}
int GetObjectW(HGDIOBJ h, int size, LPVOID out) {
  std::lock_guard lk(Lock());
  GdiObj* o = Obj(h);
  if (!o) return 0;
  if (o->kind == ObjKind::Bitmap || o->kind == ObjKind::Icon) {
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP b{};
    b.bmWidth = cairo_image_surface_get_width(o->surface);
    b.bmHeight = cairo_image_surface_get_height(o->surface);
    b.bmPlanes = 1;
    b.bmBitsPixel = static_cast<WORD>(o->bpp);
    // BITMAP counts rows in 2-byte units, unlike the 4-byte rows of a DIB: 5 pixels of 8 bits give
    // 6 here and 8 there.
    b.bmWidthBytes = ((b.bmWidth * o->bpp + 15) / 16) * 2;
    b.bmBits = o->dibBits;
    std::memcpy(out, &b, sizeof b);
    return sizeof b;
  }
  if (o->kind == ObjKind::Font) {
    if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
    std::memcpy(out, &o->lf, sizeof(LOGFONTW));
    return sizeof(LOGFONTW);
  }
  return 0;
}
// The palette is remembered so that the next call can return it; the drawing functions here do not
// consult it.
HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d) return nullptr;
  HPALETTE old = d->pal;
  d->pal = pal;
  return old;
}
// A true-colour display maps no palette entries.
UINT RealizePalette(HDC) { return 0; }

COLORREF SetTextColor(HDC hdc, COLORREF c) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d) return CLR_INVALID;
  return std::exchange(d->text, c);
}
COLORREF GetTextColor(HDC hdc) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  return d ? d->text : CLR_INVALID;
}
COLORREF SetBkColor(HDC hdc, COLORREF c) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d) return CLR_INVALID;
  return std::exchange(d->bk, c);
}
int SetBkMode(HDC hdc, int mode) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d) return 0;
  return std::exchange(d->bkMode, mode);
}
int GetBkMode(HDC hdc) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  return d ? d->bkMode : 0;
}
int SetStretchBltMode(HDC hdc, int mode) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d) return 0;
  return std::exchange(d->stretch, mode);
}
// Origin (10, 0) puts logical x 10 at the left edge, so a larger origin moves the drawing left.
// SetViewportOrgEx moves it the other way.
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d) return FALSE;
  if (old) *old = d->org;
  d->org = POINT{x, y};
  return TRUE;
}
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d) return FALSE;
  if (old) *old = d->vorg;
  d->vorg = POINT{x, y};
  return TRUE;
}
// The whole surface expressed in logical coordinates, the reverse of the shift in Begin: with org
// 10, vorg 3 and a width of 100 the box runs from 7 to 107. A DC without a surface gives an empty
// box.
int GetClipBox(HDC hdc, LPRECT r) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d) return 0;
  cairo_surface_t* s = SurfaceOfDc(d);
  int cx = s ? cairo_image_surface_get_width(s) : 0, cy = s ? cairo_image_surface_get_height(s) : 0;
  int dx = d->org.x - d->vorg.x, dy = d->org.y - d->vorg.y;
  *r = RECT{dx, dy, dx + cx, dy + cy};
  return 2;  // SIMPLEREGION
}
int GetDeviceCaps(HDC hdc, int index) {
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return GetScreenDpi();
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL: return 32;
  }
  return 0;
}

// ============================================================ drawing
int FillRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d || !rc) return 0;
  bool isNull;
  COLORREF c = BrushColour(brush, &isNull);
  // Recorded before Begin, so the call is in the log even when there is no surface to draw on. A
  // null brush is logged with colour 0.
  Record(d, DrawOp{DrawOp::Fill, *rc, c});
  if (CairoContext cr = Begin(d)) {
    cairo_rectangle(cr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
    FillCurrentPath(cr, brush);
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
  // The corner width travels in `format`, so a log reader can tell a rounded region from a square
  // one.
  op.format = static_cast<UINT>(r->ew);
  Record(d, op);
  if (CairoContext cr = Begin(d)) {
    PathRegion(cr, r, 0, 0);
    FillCurrentPath(cr, brush);
  }
  return TRUE;
}
namespace {
BOOL Shape(HDC hdc, int l, int t, int r, int b, int ew, int eh, DrawOp::Kind kind) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d) return FALSE;
  GdiObj* pen = Obj(d->pen);
  // The log gets the pen's colour, not that of the filling brush.
  COLORREF pc = pen ? pen->colour : 0;
  Record(d, DrawOp{kind, RECT{l, t, r, b}, pc});
  if (CairoContext cr = Begin(d)) {
    // cairo centres a line on its path, so half a pixel inwards puts a pen of width 1 exactly on
    // whole pixels. For l = 0 and r = 10 the outline covers columns 0 and 9; right and bottom are
    // exclusive.
    RoundPath(cr, l + 0.5, t + 0.5, r - 0.5, b - 0.5, ew, eh);
    // Filling uses up the path, so a copy is kept for the outline.
    cairo_path_t* path = cairo_copy_path(cr);
    FillCurrentPath(cr, d->brush);
    if (pen && pen->penWidth > 0) {
      cairo_append_path(cr, path);
      SetColour(cr, pc);
      cairo_set_line_width(cr, pen->penWidth);
      cairo_stroke(cr);
    }
    cairo_path_destroy(path);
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
BOOL LineTo(HDC hdc, int x, int y) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d) return FALSE;
  GdiObj* pen = Obj(d->pen);
  COLORREF pc = pen ? pen->colour : 0;
  Record(d, DrawOp{DrawOp::Line, RECT{d->cur.x, d->cur.y, x, y}, pc});
  // The stock null pen, of width 0, draws nothing, but the call is logged and the current position
  // still moves below.
  if (CairoContext cr = Begin(d); cr && pen && pen->penWidth > 0) {
    cairo_move_to(cr, d->cur.x + 0.5, d->cur.y + 0.5);
    cairo_line_to(cr, x + 0.5, y + 0.5);
    SetColour(cr, pc);
    cairo_set_line_width(cr, pen->penWidth);
    cairo_stroke(cr);
  }
  d->cur = POINT{x, y};
  return TRUE;
}

namespace {
// Breaks a text into the lines to be drawn. `cr` must already have the font set, since wrapping
// measures with it.
std::vector<std::u16string> Lines(cairo_t* cr, std::u16string_view text, UINT fmt, double width) {
  std::vector<std::u16string> out;
  if (fmt & DT_SINGLELINE) {
    std::u16string one(text);
    std::replace(one.begin(), one.end(), u'\n', u' ');
    std::erase(one, u'\r');
    out.push_back(one);
    return out;
  }
  size_t start = 0;
  // The test includes text.size(), so an empty text gives one empty line and "a\n" gives "a" and
  // an empty line.
  while (start <= text.size()) {
    size_t nl = text.find(u'\n', start);
    std::u16string para(text.substr(start, nl == std::u16string_view::npos ? std::u16string_view::npos : nl - start));
    std::erase(para, u'\r');
    if (!(fmt & DT_WORDBREAK)) {
      out.push_back(para);
    } else {
      std::u16string line;
      size_t i = 0;
      while (i < para.size()) {
        size_t sp = para.find(u' ', i);
        // A word takes the space behind it along: "ab cd" is read as "ab " and "cd". That keeps
        // double spaces and moves `i` on by at least 1 each round.
        std::u16string word = para.substr(i, sp == std::u16string::npos ? std::u16string::npos : sp - i + 1);
        std::u16string trial = line + word;
        std::u16string trimmed = trial;
        while (!trimmed.empty() && trimmed.back() == u' ') trimmed.pop_back();
        // Measured without trailing spaces, so a space at the margin forces no break. A single
        // word wider than the rectangle is not split; it gets a line to itself, and the test for
        // an empty line avoids a blank line before it.
        if (!line.empty() && TextWidth(cr, trimmed) > width) {
          while (!line.empty() && line.back() == u' ') line.pop_back();
          out.push_back(line);
          line = word;
        } else {
          line = trial;
        }
        i += word.size();
      }
      while (!line.empty() && line.back() == u' ') line.pop_back();
      out.push_back(line);
    }
    if (nl == std::u16string_view::npos) break;
    start = nl + 1;
  }
  return out;
}
}  // namespace

int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rc, UINT fmt) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d || !text || !rc) return 0;
  std::u16string_view t = count < 0 ? std::u16string_view(text) : std::u16string_view(text, count);
  LOGFONTW lf = FontOf(d);
  CairoContext m = Measure(lf);
  int lh = LineHeight(m);
  auto lines = Lines(m, t, fmt, rc->right - rc->left);
  int height = lh * static_cast<int>(lines.size());
  double widest = 0;
  for (auto& l : lines) widest = std::max(widest, TextWidth(m, l));
  // Measuring only: the rectangle is changed, nothing is drawn or logged. The width is rounded up,
  // 50.2 to 51, so that the text fits when it is drawn into the result.
  if (fmt & DT_CALCRECT) {
    rc->right = rc->left + static_cast<LONG>(std::ceil(widest));
    rc->bottom = rc->top + height;
    return height;
  }
  // Logs the text as passed in, before any wrapping, so a reader finds the whole string whatever
  // the line breaks.
  DrawOp op{DrawOp::Text, *rc, d->text, std::u16string(t), fmt, lf.lfHeight, lf.lfUnderline,
            d->bkMode == TRANSPARENT};
  Record(d, op);
  CairoContext cr = Begin(d);
  if (!cr) return height;
  ApplyFont(cr, lf);
  if (!(fmt & DT_NOCLIP)) {
    cairo_rectangle(cr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
    cairo_clip(cr);
  }
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  double y = rc->top;
  // Vertical placement applies to single lines only. In a rectangle 30 high, a line of 14 starts 8
  // below the top when centred.
  if (fmt & DT_SINGLELINE) {
    if (fmt & DT_VCENTER) y = rc->top + ((rc->bottom - rc->top) - lh) / 2.0;
    else if (fmt & DT_BOTTOM) y = rc->bottom - lh;
  }
  for (auto& l : lines) {
    double w = TextWidth(cr, l);
    double x = rc->left;
    if (fmt & DT_CENTER) x = rc->left + ((rc->right - rc->left) - w) / 2.0;
    else if (fmt & DT_RIGHT) x = rc->right - w;
    // The background box is as wide as the line's text, not as the rectangle.
    if (d->bkMode == OPAQUE) {
      SetColour(cr, d->bk);
      cairo_rectangle(cr, x, y, w, lh);
      cairo_fill(cr);
    }
    SetColour(cr, d->text);
    std::string u = win32::Utf16ToUtf8(l);
    // cairo places text by its baseline, which lies one ascent below the top of the line.
    cairo_move_to(cr, x, y + fe.ascent);
    cairo_show_text(cr, u.c_str());
    if (lf.lfUnderline) {
      cairo_move_to(cr, x, y + fe.ascent + 1.5);
      cairo_line_to(cr, x + w, y + fe.ascent + 1.5);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    y += lh;
  }
  return height;
}
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
  // The text starts at the top left and is not clipped, so the rectangle merely has to be valid;
  // its size has no effect.
  RECT r{x, y, x + 100000, y + 100000};
  return DrawTextW(hdc, text, count, &r, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP) > 0;
}
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d || !size) return FALSE;
  CairoContext m = Measure(FontOf(d));
  size->cx = static_cast<LONG>(std::ceil(TextWidth(m, std::u16string_view(text, count < 0 ? 0 : count))));
  size->cy = LineHeight(m);
  return TRUE;
}
BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d || !tm) return FALSE;
  LOGFONTW lf = FontOf(d);
  CairoContext m = Measure(lf);
  cairo_font_extents_t fe;
  cairo_font_extents(m, &fe);
  *tm = TEXTMETRICW{};
  tm->tmAscent = static_cast<LONG>(std::ceil(fe.ascent));
  tm->tmDescent = static_cast<LONG>(std::ceil(fe.descent));
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  // Without a width in the font, the width of "x" stands for the average.
  tm->tmAveCharWidth = lf.lfWidth ? lf.lfWidth : static_cast<LONG>(std::lround(TextWidth(m, u"x")));
  tm->tmMaxCharWidth = static_cast<LONG>(std::ceil(fe.max_x_advance));
  tm->tmWeight = lf.lfWeight;
  // The flag's meaning is the reverse of its name: in Windows, TMPF_FIXED_PITCH is set for fonts
  // of variable pitch.
  tm->tmPitchAndFamily = (lf.lfPitchAndFamily & 3) == FIXED_PITCH ? 0 : TMPF_FIXED_PITCH;
  return TRUE;
}

namespace {
// Common path of the three blits. A DIB section is refreshed first, then the call is logged with
// the source bitmap's id and the key colour, or CLR_INVALID without a key.
BOOL Blit(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy, bool keyed, UINT key) {
  std::lock_guard lk(Lock());
  Dc* d = D(dst);
  Dc* s = D(src);
  if (!d || !s) return FALSE;
  GdiObj* sb = s->memory ? Obj(s->bitmap) : nullptr;
  SyncDibSection(sb);
  cairo_surface_t* ss = SurfaceOfDc(s);
  if (!ss) return FALSE;
  DrawOp op{DrawOp::Blit, RECT{x, y, x + cx, y + cy}};
  op.id = sb ? sb->id : 0;
  op.colour = keyed ? key : CLR_INVALID;
  Record(d, op);
  // Source coordinates are logical in the source DC.
  double dsx = sx - s->org.x + s->vorg.x, dsy = sy - s->org.y + s->vorg.y;
  cairo_surface_t* use = ss;
  CairoSurface keyedCopy;  // the source with its key colour made transparent
  if (keyed) {
    int w = cairo_image_surface_get_width(ss), h = cairo_image_surface_get_height(ss);
    keyedCopy.reset(NewSurface(w, h));
    use = keyedCopy;
    cairo_surface_flush(ss);
    auto* from = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(ss));
    auto* to = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(use));
    int fs = cairo_image_surface_get_stride(ss) / 4, ts = cairo_image_surface_get_stride(use) / 4;
    // Alpha 255 is part of the comparison, so only fully opaque pixels of the key colour vanish.
    // This is done before any scaling, as smoothing would mix the key with its neighbours and the
    // exact comparison would miss it.
    std::uint32_t k = 0xFF000000u | (GetRValue(key) << 16) | (GetGValue(key) << 8) | GetBValue(key);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        std::uint32_t p = from[j * fs + i];
        to[j * ts + i] = p == k ? 0 : p;
      }
    cairo_surface_mark_dirty(use);
  }
  if (CairoContext cr = Begin(d)) {
    // A plain blit replaces the target pixels, alpha included. A keyed one has to blend, so that
    // the cleared pixels leave the target as it is.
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
int StretchDIBits(HDC hdc, int x, int y, int cx, int cy, int sx, int sy, int scx, int scy, const void* bits,
                  const BITMAPINFO* bmi, UINT, DWORD) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d || !bits || !bmi) return 0;
  const CairoSurface s(DibSurface(bmi, bits));
  if (!s) return 0;
  // Turns the distance from the bottom into one from the top: with 100 rows, sy 10 and scy 30, the
  // source begins at row 100 - 10 - 30 = 60.
  int h = std::abs(bmi->bmiHeader.biHeight);
  Record(d, DrawOp{DrawOp::Dib, RECT{x, y, x + cx, y + cy}});
  if (CairoContext cr = Begin(d)) {
    // The source rectangle's y counts from the bottom row of the picture.
    PaintSurface(cr, s, x, y, cx, cy, sx, h - sy - scy, scx, scy, true);
  }
  return scy;
}
int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD cx, DWORD cy, int sx, int sy, UINT, UINT lines, const void* bits,
                      const BITMAPINFO* bmi, UINT) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d || !bits || !bmi) return 0;
  const CairoSurface s(DibSurface(bmi, bits));
  if (!s) return 0;
  int h = std::abs(bmi->bmiHeader.biHeight);
  int icx = static_cast<int>(cx), icy = static_cast<int>(cy);
  Record(d, DrawOp{DrawOp::Dib, RECT{x, y, x + icx, y + icy}});
  if (CairoContext cr = Begin(d)) {
    // Passing the target's size as the source size means that nothing is scaled.
    PaintSurface(cr, s, x, y, icx, icy, sx, h - sy - icy, icx, icy, true);
  }
  return static_cast<int>(lines);
}
// Used in two steps: with null `bits` it fills in the header's size and depth, then a second call
// fetches rows. The second call needs a header whose width and height match the bitmap.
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
  // Cuts the request at the last row: from 10 rows, start 8 and 5 lines give 2. The return value
  // is the number of rows written.
  lines = std::min<UINT>(lines, static_cast<UINT>(cy) - start);
  int bpp = h.biBitCount;
  size_t stride = ((static_cast<size_t>(cx) * bpp + 31) / 32) * 4;
  if (!o->dib.empty() && o->bpp == bpp) {
    // The bitmap came from a DIB of this depth: hand out its own rows.
    const auto* src = reinterpret_cast<const BITMAPINFO*>(o->dib.data());
    size_t colours = bpp <= 8 ? (src->bmiHeader.biClrUsed ? src->bmiHeader.biClrUsed : (1u << bpp)) : 0;
    std::memcpy(bmi->bmiColors, src->bmiColors, colours * 4);
    // A DIB section's live memory counts; for a decoded bitmap the rows follow the header and the
    // colour table in `dib`.
    const BYTE* rows = o->dibBits ? static_cast<const BYTE*>(o->dibBits) : o->dib.data() + 40 + colours * 4;
    std::memcpy(static_cast<BYTE*>(bits), rows + stride * start, stride * lines);
    return static_cast<int>(lines);
  }
  // Other bitmaps are converted from the surface, which is done for 24 and 32 bits only.
  if (bpp != 24 && bpp != 32) return 0;
  cairo_surface_flush(o->surface);
  auto* px = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(o->surface));
  int ss = cairo_image_surface_get_stride(o->surface) / 4;
  for (UINT l = 0; l < lines; ++l) {
    int row = static_cast<int>(start + l);      // bottom-up DIB row
    // With a positive height the caller gets the bottom row first: of 10 rows, row 0 is surface
    // row 9.
    int y = h.biHeight > 0 ? cy - 1 - row : row;  // surface row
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
  // A size of 0 or less means the icon's own size, which DrawState relies on.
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
// Whatever the type, draws the diagonal lines of a size grip in the lower right corner: a width of
// 16 gives three, at 4, 8 and 12 pixels. The type and state asked for are found in the log, in the
// upper and lower 16 bits of `format`.
BOOL DrawFrameControl(HDC hdc, LPRECT rc, UINT type, UINT state) {
  std::lock_guard lk(Lock());
  Dc* d = D(hdc);
  if (!d || !rc) return FALSE;
  DrawOp op{DrawOp::Rect, *rc, GetSysColor(COLOR_BTNSHADOW)};
  op.format = (type << 16) | state;
  Record(d, op);
  if (CairoContext cr = Begin(d)) {
    SetColour(cr, GetSysColor(COLOR_BTNSHADOW));
    cairo_set_line_width(cr, 1);
    for (int k = 4; k < rc->right - rc->left; k += 4) {
      cairo_move_to(cr, rc->right - k + 0.5, rc->bottom - 0.5);
      cairo_line_to(cr, rc->right - 0.5, rc->bottom - k + 0.5);
    }
    cairo_stroke(cr);
  }
  return TRUE;
}
BOOL DestroyIcon(HICON icon) { return DeleteObject(icon); }
BOOL DestroyCursor(HCURSOR cursor) { return DeleteObject(cursor); }
HCURSOR SetCursor(HCURSOR cursor) {
  static HCURSOR current = nullptr;
  return std::exchange(current, cursor);
}
// The copy has a handle of its own and must be destroyed by itself.
HICON CopyIcon(HICON icon) {
  std::lock_guard lk(Lock());
  GdiObj* o = Obj(icon);
  if (!o) return nullptr;
  auto c = std::make_unique<GdiObj>(*o);
  // The copy's surface is another reference to the same picture.
  return NewObj<HICON>(std::move(c));
}
BOOL GetIconSize(HICON icon, SIZE* size) {
  std::lock_guard lk(Lock());
  GdiObj* o = Obj(icon);
  if (!o || !o->surface) return FALSE;
  size->cx = cairo_image_surface_get_width(o->surface);
  size->cy = cairo_image_surface_get_height(o->surface);
  return TRUE;
}

// Takes a snapshot of the source DC, so later drawing there does not show until the next call. The
// lock is given up before SetWindowPos, which deals with the window through its handle.
BOOL UpdateLayeredWindow(HWND hwnd, HDC, POINT* dst, SIZE* size, HDC src, POINT* srcPt, COLORREF, BLENDFUNCTION*,
                         DWORD flags) {
  HBITMAP copy = nullptr;
  {
    std::lock_guard lk(Lock());
    Wnd* w = Find(hwnd);
    Dc* s = D(src);
    if (!w || !(w->exStyle & WS_EX_LAYERED) || !s || !size) return FALSE;
    copy = CreateCompatibleBitmap(nullptr, size->cx, size->cy);
    if (!copy) return FALSE;
    CairoContext cr(cairo_create(Obj(copy)->surface));
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    // Copies the source's alpha as it is instead of blending it. Parts of the new bitmap that the
    // source does not cover stay transparent.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (cairo_surface_t* ss = SurfaceOfDc(s)) {
      cairo_set_source_surface(cr, ss, srcPt ? -srcPt->x : 0, srcPt ? -srcPt->y : 0);
      cairo_paint(cr);
    }
    w->layered.reset(copy);
  }
  POINT p{};
  RECT r;
  GetWindowRect(hwnd, &r);
  // Without a target point the window stays where it is and merely takes the new size.
  p = dst ? *dst : POINT{r.left, r.top};
  SetWindowPos(hwnd, nullptr, p.x, p.y, size->cx, size->cy, SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

// ============================================================== pixels
COLORREF Pixels::Rgb(int x, int y) const {
  std::uint32_t p = At(x, y);
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}
namespace {
// Copies the pixels, so the result stays valid after the lock is released. Row by row, because a
// surface's rows may be longer than cx. A null surface gives an empty result.
Pixels SurfacePixels(cairo_surface_t* s) {
  Pixels px;
  if (!s) return px;
  cairo_surface_flush(s);
  px.cx = cairo_image_surface_get_width(s);
  px.cy = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s) / 4;
  auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s));
  px.argb.resize(static_cast<size_t>(px.cx) * px.cy);
  for (int y = 0; y < px.cy; ++y) std::copy_n(data + y * stride, px.cx, px.argb.begin() + y * px.cx);
  return px;
}
// The reverse of SurfacePixels. `argb` must hold cx * cy values with premultiplied alpha, as cairo
// expects; the caller owns the surface.
cairo_surface_t* PixelsSurface(const Pixels& px) {
  cairo_surface_t* s = NewSurface(px.cx, px.cy);
  cairo_surface_flush(s);
  int stride = cairo_image_surface_get_stride(s) / 4;
  auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
  for (int y = 0; y < px.cy; ++y) std::copy_n(px.argb.begin() + y * px.cx, px.cx, data + y * stride);
  cairo_surface_mark_dirty(s);
  return s;
}
}  // namespace

namespace win32ui {
Pixels BitmapPixels(HBITMAP bmp) {
  std::lock_guard lk(Lock());
  GdiObj* o = Obj(bmp);
  if (!o) return {};
  SyncDibSection(o);
  return SurfacePixels(o->surface);
}
// The picture given to UpdateLayeredWindow goes before the painted surface. Child windows have
// surfaces of their own and are not included.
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
// Returns a copy, so the caller can go through it without the lock while the window paints on.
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
  // Puts a new log in place instead of emptying the old one; a DC that is still open goes on
  // recording into the old log.
  if (Wnd* w = Find(hwnd)) w->frame = std::make_shared<FrameLog>();
}

// ------------------------------------------------------------------ PNG
bool DecodePng(const void* data, size_t size, Pixels& out) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data, size)) return false;
  img.format = PNG_FORMAT_BGRA;
  // Checked before the buffer is allocated, as the size comes from the data. The largest picture
  // allowed needs 16384 * 16384 * 4 bytes, 1 GiB.
  if (img.width == 0 || img.height == 0 || img.width > 16384 || img.height > 16384) {
    png_image_free(&img);
    return false;
  }
  std::vector<std::uint8_t> buf(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  out.cx = static_cast<int>(img.width);
  out.cy = static_cast<int>(img.height);
  out.argb.resize(static_cast<size_t>(out.cx) * out.cy);
  for (size_t i = 0; i < out.argb.size(); ++i) {
    const std::uint8_t* p = &buf[i * 4];
    std::uint32_t a = p[3];
    // cairo wants colours multiplied by alpha. Colour 200 at alpha 128 becomes (25600 + 127) / 255
    // = 100.
    auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    out.argb[i] = (a << 24) | (pm(p[2]) << 16) | (pm(p[1]) << 8) | pm(p[0]);
  }
  return true;
}
bool EncodePng(const Pixels& px, std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> buf(static_cast<size_t>(px.cx) * px.cy * 4);
  for (size_t i = 0; i < px.argb.size(); ++i) {
    std::uint32_t p = px.argb[i], a = p >> 24;
    // PNG stores plain colours, so the multiplication is undone: 100 at alpha 128 becomes (25500 +
    // 64) / 128 = 199. Decoding and encoding can thus shift a translucent colour by a step, while
    // opaque ones stay exact. Alpha 0 gives black and avoids a division by zero.
    auto un = [a](std::uint32_t c) { return a ? std::min<std::uint32_t>(255, (c * 255 + a / 2) / a) : 0; };
    buf[i * 4 + 0] = static_cast<std::uint8_t>(un((p >> 16) & 0xFF));
    buf[i * 4 + 1] = static_cast<std::uint8_t>(un((p >> 8) & 0xFF));
    buf[i * 4 + 2] = static_cast<std::uint8_t>(un(p & 0xFF));
    buf[i * 4 + 3] = static_cast<std::uint8_t>(a);
  }
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(px.cx);
  img.height = static_cast<png_uint_32>(px.cy);
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer, libpng just reports the size needed; the second call writes the data.
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, buf.data(), 0, nullptr)) return false;
  out.resize(size);
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, buf.data(), 0, nullptr)) return false;
  out.resize(size);
  return true;
}

// Reads a bitmap with or without the 14-byte file header. With it, the header says where the rows
// are; without it, they follow the colour table directly.
HBITMAP DecodeBmp(const void* data, size_t size, bool hasFileHeader) {
  const BYTE* p = static_cast<const BYTE*>(data);
  size_t off = 0, bitsOff = 0;
  if (hasFileHeader) {
    if (size < 14) return nullptr;
    BITMAPFILEHEADER fh;
    std::memcpy(&fh, p, 14);
    if (fh.bfType != 0x4D42) return nullptr;
    off = 14;
    bitsOff = fh.bfOffBits;
  }
  if (size < off + 40) return nullptr;
  BITMAPINFOHEADER h;
  std::memcpy(&h, p + off, 40);
  int bpp = h.biBitCount;
  if (h.biSize < 40 || h.biSize > size - off || h.biWidth <= 0 || h.biHeight == 0 || h.biCompression != BI_RGB)
    return nullptr;
  if (h.biWidth > 1 << 15 || std::abs(h.biHeight) > 1 << 15) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
  size_t colours = bpp <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << bpp)) : 0;
  // A table longer than the depth can address is refused, which also bounds the sizes computed
  // below.
  if (colours > (bpp <= 8 ? (1u << bpp) : 0)) return nullptr;
  size_t table = off + h.biSize;
  if (!hasFileHeader) bitsOff = table + colours * 4;
  size_t stride = ((static_cast<size_t>(h.biWidth) * bpp + 31) / 32) * 4;
  size_t need = stride * std::abs(h.biHeight);
  // bitsOff is compared with size first, so the subtraction cannot wrap around. After this check
  // the copies below stay within the data.
  if (table + colours * 4 > size || bitsOff > size || size - bitsOff < need) return nullptr;
  std::vector<BYTE> packed(40 + colours * 4 + need);
  std::memcpy(packed.data(), &h, 40);
  // A longer header is cut to its first 40 bytes, so biSize must say so for the colour table to be
  // found right behind it.
  reinterpret_cast<BITMAPINFOHEADER*>(packed.data())->biSize = 40;
  std::memcpy(packed.data() + 40, p + table, colours * 4);
  std::memcpy(packed.data() + 40 + colours * 4, p + bitsOff, need);
  auto* bmi = reinterpret_cast<const BITMAPINFO*>(packed.data());
  cairo_surface_t* s = DibSurface(bmi, packed.data() + 40 + colours * 4);
  if (!s) return nullptr;
  auto o = std::make_unique<GdiObj>();
  o->kind = ObjKind::Bitmap;
  o->bpp = bpp;
  o->surface.reset(s);
  // DibSurface has already copied the pixels, so the buffer can be moved. It is kept so that
  // GetDIBits can return the original rows and colours.
  o->dib = std::move(packed);
  return NewObj<HBITMAP>(std::move(o));
}

// ------------------------------------------------------------ rendering
namespace {
// Draws a window, then its children on top, each placed relative to its parent. A hidden window
// hides all its children, and a window's region clips them too, since the clip stays in force
// until the restore. The caller holds Lock().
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
}
}  // namespace

void PaintPending() {
  // Takes only paint messages of the calling thread and leaves other messages in the queue, so it
  // has to run on the thread that owns the windows.
  MSG m;
  while (PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&m);
}

bool RenderScreenPng(const RECT& area, const std::string& path) {
  int cx = area.right - area.left, cy = area.bottom - area.top;
  if (cx <= 0 || cy <= 0) return false;
  const CairoSurface screen(NewSurface(cx, cy));
  CairoContext cr(cairo_create(screen));
  cairo_set_source_rgb(cr, 0.55, 0.6, 0.65);  // the desktop
  cairo_paint(cr);
  {
    std::lock_guard lk(Lock());
    // Later windows are painted over earlier ones, so the order must run from the bottom window to
    // the top one.
    for (HWND h : TopLevelZOrder()) {
      Wnd* w = Find(h);
      if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE)) continue;
      double x = w->rc.left - area.left, y = w->rc.top - area.top;
      // A layered window is shown by its own picture alone; its surface and children are not
      // drawn.
      if (w->layered) {
        cairo_set_source_surface(cr, Obj(w->layered.get())->surface, x, y);
        cairo_paint(cr);
        continue;
      }
      int ww = std::max<int>(1, w->rc.right - w->rc.left), wh = std::max<int>(1, w->rc.bottom - w->rc.top);
      // The window and its children are put together on a surface of their own, so that the key
      // colour can be removed from the result before it meets the desktop.
      const CairoSurface tmp(NewSurface(ww, wh));
      DrawTree(CairoContext(cairo_create(tmp)), w, 0, 0);
      if (w->hasKey) {
        cairo_surface_flush(tmp);
        auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(tmp));
        int stride = cairo_image_surface_get_stride(tmp) / 4;
        std::uint32_t k = 0xFF000000u | (GetRValue(w->key) << 16) | (GetGValue(w->key) << 8) | GetBValue(w->key);
        for (int j = 0; j < wh; ++j)
          for (int i = 0; i < ww; ++i)
            if (px[j * stride + i] == k) px[j * stride + i] = 0;
        cairo_surface_mark_dirty(tmp);
      }
      cairo_set_source_surface(cr, tmp, x, y);
      cairo_paint(cr);
    }
  }
  cr.reset();
  Pixels px = SurfacePixels(screen);
  std::vector<std::uint8_t> bytes;
  if (!EncodePng(px, bytes)) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a failed write. Its result counts as
  // well, because buffered data may fail to reach the disk only then.
  return std::fclose(f) == 0 && ok;
}
bool RenderWindowPng(HWND hwnd, int margin, const std::string& path) {
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return false;
  // The margin widens the area on all four sides, so the desktop and any other windows there are
  // in the picture too.
  return RenderScreenPng(RECT{r.left - margin, r.top - margin, r.right + margin, r.bottom + margin}, path);
}
}  // namespace win32ui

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
  if (CairoContext cr = Begin(d)) {
    constexpr int kNearestNeighbour = 5;
    PaintSurface(cr, s, x, y, cx, cy, 0, 0, px.cx, px.cy, false,
                 quality.interpolation == kNearestNeighbour ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  }
  return TRUE;
}
}  // namespace win32ui::detail

#include "win32/file.h"
// Loads no font: the answer is 1 when the path names an existing file and 0 for a missing one or a
// directory (attribute 0x10).
int AddFontResourceExW(LPCWSTR file, DWORD, void*) {
  if (!file) return 0;
  DWORD a = GetFileAttributesW(file);
  return (a != 0xFFFFFFFFu && !(a & 0x10)) ? 1 : 0;
}
BOOL RemoveFontResourceW(LPCWSTR file) { return AddFontResourceExW(file, 0, nullptr) ? TRUE : FALSE; }
