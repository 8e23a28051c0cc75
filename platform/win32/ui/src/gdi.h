// What the GDI units share: the device-context and object tables, their
// handles, and the cairo helpers that more than one unit draws with.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "internal.h"

namespace win32ui::detail::gdi {

struct Dc {
  HWND wnd = nullptr;
  bool memory = false;
  HBITMAP bitmap = nullptr;
  OwnedGdiObject<HBITMAP> own1x1;  // a memory DC's first bitmap, deleted with the DC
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
  std::shared_ptr<FrameLog> log;
};

// DCs and objects by handle value; both take their handles from g_nextObj.
// Callers hold Lock().
extern std::map<std::uintptr_t, std::unique_ptr<Dc>>& g_dcs;
extern std::map<std::uintptr_t, std::unique_ptr<GdiObj>>& g_objs;
extern std::uintptr_t g_nextObj;

template <class H>
H NewObj(std::unique_ptr<GdiObj> o) {
  std::lock_guard lk(Lock());
  auto h = g_nextObj;
  g_nextObj += 4;
  g_objs[h] = std::move(o);
  return reinterpret_cast<H>(h);
}

Dc* D(HDC h);
// Stock object `index` (GetStockObject's numbering).
GdiObj* Stock(int index);

// ---- failures
// What cairo could not make or draw (`status`, a failure) ends the drawing
// call, never a surface or context in error used: std::bad_alloc where
// cairo had no memory for it, as the system's own lack of memory ends a
// step, and otherwise a std::runtime_error naming cairo's reason (a size it
// refuses). The run's guard takes either.
[[noreturn]] void DrawingFailed(cairo_status_t status);
// A context's status holds every failure of its making and of what was
// drawn with it (a pattern, a path, a font), and a context in error draws
// nothing: once a drawing or a measure is done, its failure is thrown
// (DrawingFailed) before the call counts as done or gives its result.
void Drawn(cairo_t* cr);
// Where the process's address space is bound (RLIMIT_AS, ulimit -v), a
// drawing or a measure begins only with kRoomToDraw of that space left,
// and otherwise ends by std::bad_alloc, as the system's lack of memory
// ends a step: cairo and fontconfig end the process by SIGSEGV on some
// allocations they cannot make (fontconfig's first reading of its
// configuration, cairo's rendering of a text), so neither is asked to
// draw where an allocation of the call could fail. Unbound, it costs one
// getrlimit.
inline constexpr std::uint64_t kRoomToDraw = 4u << 20;
void EnsureRoomToDraw();
// A context on `s` for a drawing or a measure, made once EnsureRoomToDraw
// has passed.
CairoContext NewContext(cairo_surface_t* s);

// ---- surfaces
// Never one in error: a surface cairo cannot make throws (DrawingFailed).
cairo_surface_t* NewSurface(int cx, int cy);
// Pixels of a packed DIB (header, colour table, rows) as an opaque surface.
// `bits` may be separate from the header. Returns null when the header is
// not one the stand-in reads.
cairo_surface_t* DibSurface(const BITMAPINFO* bmi, const void* bits);
// Brings a DIB section's surface up to date with the bits its caller wrote.
void SyncDibSection(GdiObj* o);
cairo_surface_t* SurfaceOfDc(Dc* d);
// A cairo context in the DC's logical coordinates; null when the DC has no
// surface. Its drawing ends with Drawn.
CairoContext Begin(Dc* d);
void Record(Dc* d, DrawOp op);
void SetColour(cairo_t* cr, COLORREF c);
// Premultiplied pixels as a new surface.
cairo_surface_t* PixelsSurface(const Pixels& px);

}  // namespace win32ui::detail::gdi
