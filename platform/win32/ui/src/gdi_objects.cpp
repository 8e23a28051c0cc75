// GDI objects: brushes, pens, fonts, bitmaps, regions, palettes and icons
// behind their handles.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "gdi.h"

using namespace win32ui;
using namespace win32ui::detail;
using namespace win32ui::detail::gdi;

namespace win32ui::detail::gdi {
std::map<std::uintptr_t, std::unique_ptr<GdiObj>>& g_objs = *new std::map<std::uintptr_t, std::unique_ptr<GdiObj>>;
// Starts above the small brush values and the stock handles at 0x1000, so that the ranges cannot
// be confused.
std::uintptr_t g_nextObj = 0x100000;

// Never returns. Lack of memory becomes bad_alloc, so callers can tell it from other drawing
// errors.
void DrawingFailed(cairo_status_t status) {
  if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
  throw std::runtime_error(std::string("a picture could not be drawn: ") + cairo_status_to_string(status));
}
// A cairo context keeps its first error and ignores the drawing calls after it, so one check at
// the end of a sequence is enough.
void Drawn(cairo_t* cr) {
  if (const cairo_status_t status = cairo_status(cr); status != CAIRO_STATUS_SUCCESS) DrawingFailed(status);
}

// Throws bad_alloc before cairo is entered when the process is near its address space limit.
// Without a limit there is nothing to measure.
void EnsureRoomToDraw() {
  rlimit bound{};
  if (::getrlimit(RLIMIT_AS, &bound) != 0 || bound.rlim_cur == RLIM_INFINITY) return;
  // The space the process holds: the first number of /proc/self/statm, in
  // pages, read into the stack (nothing allocated). Where it cannot be
  // read, nothing tells the room: the drawing goes on.
  char text[128];
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // One byte is held back for the terminator that strtoull needs.
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return;
  text[n] = '\0';
  // strtoull stops at the blank after the first number: 25600 pages of 4096 bytes make 104857600
  // bytes held.
  const std::uint64_t held = std::strtoull(text, nullptr, 10) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // The first test keeps the unsigned subtraction from wrapping when the process already holds
  // more than the limit.
  if (held >= bound.rlim_cur || bound.rlim_cur - held < kRoomToDraw) throw std::bad_alloc();
}
// The context takes its own reference to the surface. A failure to create it is stored in the
// context and comes out at Drawn.
CairoContext NewContext(cairo_surface_t* s) {
  EnsureRoomToDraw();
  return CairoContext(cairo_create(s));
}

// Returns a transparent surface that the caller owns, never null: failure throws. Sizes below 1
// become 1.
cairo_surface_t* NewSurface(int cx, int cy) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(cx, 1), std::max(cy, 1));
  if (const cairo_status_t status = cairo_surface_status(s); status != CAIRO_STATUS_SUCCESS) {
    // cairo hands back an error object instead of null; it is given up here because the next call
    // throws.
    cairo_surface_destroy(s);
    DrawingFailed(status);
  }
  return s;
}

// Converts an uncompressed DIB to an opaque surface owned by the caller; other formats give null.
// The lengths of table and pixels are not checked here, so the caller must have done it, as
// DecodeBmp does.
cairo_surface_t* DibSurface(const BITMAPINFO* bmi, const void* bits) {
  const auto& h = bmi->bmiHeader;
  int bpp = h.biBitCount;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biCompression != BI_RGB) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
  int cx = h.biWidth, cy = std::abs(h.biHeight);
  bool bottomUp = h.biHeight > 0;
  // DIB rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words,
  // 16 bytes.
  size_t stride = ((static_cast<size_t>(cx) * bpp + 31) / 32) * 4;
  const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(bmi) + h.biSize);
  unsigned tableSize = bpp <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << bpp)) : 0;
  cairo_surface_t* s = NewSurface(cx, cy);
  cairo_surface_flush(s);
  auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
  int sstride = cairo_image_surface_get_stride(s) / 4;
  const BYTE* src = static_cast<const BYTE*>(bits);
  for (int y = 0; y < cy; ++y) {
    // A positive height means the last row is stored first: with 3 rows, y = 0 reads row 2.
    const BYTE* row = src + stride * (bottomUp ? cy - 1 - y : y);
    for (int x = 0; x < cx; ++x) {
      BYTE r = 0, g = 0, b = 0;
      if (bpp <= 8) {
        int bitpos = x * bpp;
        // The leftmost pixel sits in the highest bits. At 1 bit, x = 10 is in byte 1, shifted by 8
        // - 1 - 2 = 5; at 4 bits, x = 1 is the low half of byte 0.
        unsigned idx = (row[bitpos / 8] >> (8 - bpp - bitpos % 8)) & ((1u << bpp) - 1);
        // An index beyond the table stays black and reads nothing outside it.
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
      // Alpha is set to full; the fourth byte of a 32-bit pixel is not read.
      px[y * sstride + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// Rebuilds the surface from the bits a program writes through its pointer, of which cairo learns
// nothing. The copy goes from bits to surface only, and the surface is a new one: a pointer to the
// old must not be kept across the call. Objects without dibBits are left as they are.
void SyncDibSection(GdiObj* o) {
  if (!o || !o->dibBits || o->dib.empty()) return;
  auto* bmi = reinterpret_cast<const BITMAPINFO*>(o->dib.data());
  if (cairo_surface_t* s = DibSurface(bmi, o->dibBits)) o->surface.reset(s);
}

// Makes a stock object at its first use and keeps it for the life of the process. An index that is
// not listed gives a font.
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
}  // namespace win32ui::detail::gdi

namespace win32ui::detail {
// Resolves both kinds of handle: 0x1000 to 0x101F are stock objects by index, others are looked
// up. The kind is not checked, so callers that depend on it must do so. The pointer is good until
// the object is deleted.
GdiObj* Obj(HGDIOBJ h) {
  auto v = reinterpret_cast<std::uintptr_t>(h);
  if (v >= 0x1000 && v < 0x1000 + 32) return Stock(static_cast<int>(v - 0x1000));
  auto it = g_objs.find(v);
  return it == g_objs.end() ? nullptr : it->second.get();
}
}  // namespace win32ui::detail

// The DC is not read and may be null, as UpdateLayeredWindow passes it.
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
// Keeps header, colour table and pixels in one buffer and hands out a pointer to its pixel part.
// The surface is separate and follows at SyncDibSection.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* bmi, UINT, void** bits, HANDLE, DWORD) {
  const auto& h = bmi->bmiHeader;
  int bpp = h.biBitCount;
  if (h.biSize < 40 || h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 1 << 15 || std::abs(h.biHeight) > 1 << 15)
    return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
  // A count too large for the depth is cut: 300 colours at 8 bits count as 256. A count of 0 means
  // the full table.
  size_t colours = bpp <= 8 ? (h.biClrUsed ? std::min<size_t>(h.biClrUsed, 1u << bpp) : (1u << bpp)) : 0;
  size_t stride = ((static_cast<size_t>(h.biWidth) * bpp + 31) / 32) * 4;
  size_t head = 40 + colours * 4;
  auto o = std::make_unique<GdiObj>();
  o->kind = ObjKind::Bitmap;
  o->bpp = bpp;
  // resize clears the pixels to zero. For 10 by 2 at 24 bits the buffer takes 40 + 2 * 32 = 104
  // bytes.
  o->dib.resize(head + stride * std::abs(h.biHeight));
  std::memcpy(o->dib.data(), bmi, head);
  reinterpret_cast<BITMAPINFOHEADER*>(o->dib.data())->biSize = 40;
  // Points into dib, which must not be resized from here on. Moving the object's owner does not
  // move the buffer.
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
  // Stores the handle, not the pixels: the bitmap is looked up at each fill and must live as long
  // as its pattern is wanted.
  o->pattern = bmp;
  return NewObj<HBRUSH>(std::move(o));
}
HPEN CreatePen(int, int width, COLORREF c) {
  auto o = std::make_unique<GdiObj>();
  o->kind = ObjKind::Pen;
  o->colour = c;
  // A width of 0 still draws a line of one pixel. Width 0 inside an object marks the stock
  // NULL_PEN, for which Shape and LineTo stroke nothing.
  o->penWidth = std::max(width, 1);
  return NewObj<HPEN>(std::move(o));
}
HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  auto o = std::make_unique<GdiObj>();
  o->kind = ObjKind::Font;
  o->lf = *lf;
  return NewObj<HFONT>(std::move(o));
}
HRGN CreateRectRgn(int l, int t, int r, int b) { return CreateRoundRectRgn(l, t, r, b, 0, 0); }
// Only the numbers are stored. The outline is worked out by RoundPath at each use, where corners
// of 0 give a plain rectangle.
HRGN CreateRoundRectRgn(int l, int t, int r, int b, int ew, int eh) {
  auto o = std::make_unique<GdiObj>();
  o->kind = ObjKind::Region;
  o->rrc = RECT{l, t, r, b};
  o->ew = ew;
  o->eh = eh;
  return NewObj<HRGN>(std::move(o));
}
// The entries are copied, so the caller's structure may go after the call.
HPALETTE CreatePalette(const LOGPALETTE* lp) {
  if (!lp || lp->palVersion != 0x300) return nullptr;
  auto o = std::make_unique<GdiObj>();
  o->kind = ObjKind::Palette;
  o->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return NewObj<HPALETTE>(std::move(o));
}
// Without out it returns the number of entries. Otherwise it copies up to the end of the palette:
// of 16 entries, start 10 and count 10 give 6.
int GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* out) {
  std::lock_guard lk(Lock());
  GdiObj* o = Obj(pal);
  if (!o || o->kind != ObjKind::Palette) return 0;
  if (!out) return static_cast<int>(o->entries.size());
  UINT n = 0;
  for (; n < count && start + n < o->entries.size(); ++n) out[n] = o->entries[start + n];
  return static_cast<int>(n);
}
// Only computes the handle; the object itself is made when Obj first meets it. NULL_BRUSH, index
// 5, is 0x1005.
HGDIOBJ GetStockObject(int index) { return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x1000 + index)); }
// The object's kind picks the slot in the DC, and the handle it held is returned for the caller to
// select again later. System colour values cast to a brush are no objects and give null.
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
      // A window's DC draws on the window's surface, so only a memory DC can take a bitmap.
      if (!d->memory) return nullptr;
      old = d->bitmap;
      d->bitmap = static_cast<HBITMAP>(h);
      // Brings in what the program wrote to the bits before it selected the bitmap.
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
// A DC that still has the object selected keeps the old handle, which Obj then no longer finds.
// Stock objects report success and stay.
BOOL DeleteObject(HGDIOBJ h) {
  std::lock_guard lk(Lock());
  auto it = g_objs.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == g_objs.end()) return Obj(h) != nullptr;  // stock objects
  g_objs.erase(it);
  return TRUE;
}
BOOL IsGdiObject(HGDIOBJ h) {
  std::lock_guard lk(Lock());
  return Obj(h) != nullptr;
}
// Returns the number of bytes written, or 0 with out untouched when the buffer is too small or the
// kind has no description here.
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
    // Rows are counted in whole 16-bit words: 17 pixels at 1 bit give (17 + 15) / 16 * 2 = 4
    // bytes.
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

BOOL DestroyIcon(HICON icon) { return DeleteObject(icon); }
BOOL DestroyCursor(HCURSOR cursor) { return DeleteObject(cursor); }
// Only remembers the handle and returns the one before it, null at the first call.
HCURSOR SetCursor(HCURSOR cursor) {
  static HCURSOR current = nullptr;
  return std::exchange(current, cursor);
}
// The copy has a handle of its own and must be destroyed separately; the shared picture goes with
// the last reference.
HICON CopyIcon(HICON icon) {
  std::lock_guard lk(Lock());
  GdiObj* o = Obj(icon);
  if (!o) return nullptr;
  auto c = std::make_unique<GdiObj>(*o);
  // The copy's surface is another reference to the same picture.
  return NewObj<HICON>(std::move(c));
}
// Tests for a surface, not for the kind, so it measures a bitmap's handle as well.
BOOL GetIconSize(HICON icon, SIZE* size) {
  std::lock_guard lk(Lock());
  GdiObj* o = Obj(icon);
  if (!o || !o->surface) return FALSE;
  size->cx = cairo_image_surface_get_width(o->surface);
  size->cy = cairo_image_surface_get_height(o->surface);
  return TRUE;
}
