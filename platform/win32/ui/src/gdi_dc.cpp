// GDI device contexts: the table of DCs, their state and the surfaces they
// draw on.
#include <algorithm>
#include <utility>

#include "gdi.h"

using namespace win32ui;
using namespace win32ui::detail;
using namespace win32ui::detail::gdi;

namespace win32ui::detail::gdi {
// The map is never destroyed, so a handle freed by a static destructor at exit still finds it
// alive.
std::map<std::uintptr_t, std::unique_ptr<Dc>>& g_dcs = *new std::map<std::uintptr_t, std::unique_ptr<Dc>>;

// To be called with Lock() held: the pointer is good only until DeleteDC removes the entry. Null
// and unknown handles give null.
Dc* D(HDC h) {
  auto it = g_dcs.find(reinterpret_cast<std::uintptr_t>(h));
  return it == g_dcs.end() ? nullptr : it->second.get();
}

// Looked up anew for each drawing call, so a DC follows a window whose surface was replaced after
// a resize. With its bitmap or window gone the result is null, and Begin then returns an empty
// context.
cairo_surface_t* SurfaceOfDc(Dc* d) {
  if (d->memory) {
    GdiObj* b = Obj(d->bitmap);
    return b ? b->surface.get() : nullptr;
  }
  Wnd* w = Find(d->wnd);
  return w ? SurfaceOf(w) : nullptr;
}

CairoContext Begin(Dc* d) {
  cairo_surface_t* s = SurfaceOfDc(d);
  if (!s) return CairoContext();
  CairoContext cr = NewContext(s);
  // Maps logical to device coordinates: with window origin 4 and viewport origin 100, x = 10 is
  // drawn at 10 - 4 + 100 = 106.
  cairo_translate(cr, d->vorg.x - d->org.x, d->vorg.y - d->org.y);
  return cr;
}

// Logs an operation in logical coordinates, before the origins are applied. The drawing calls do
// this also where there is no surface to draw on.
void Record(Dc* d, DrawOp op) {
  op.memory = d->memory;
  if (d->log) d->log->ops.push_back(std::move(op));
}
}  // namespace win32ui::detail::gdi

namespace win32ui::detail {
// Gives the window's surface, made anew when its size no longer fits. The old pixels are not
// carried over: the new surface is transparent until the next paint. The window keeps ownership.
cairo_surface_t* SurfaceOf(Wnd* w) {
  int cx = std::max<int>(1, w->rc.right - w->rc.left), cy = std::max<int>(1, w->rc.bottom - w->rc.top);
  if (w->surface &&
      (cairo_image_surface_get_width(w->surface) != cx || cairo_image_surface_get_height(w->surface) != cy)) {
    w->surface.reset();
  }
  if (!w->surface) w->surface.reset(NewSurface(cx, cy));
  return w->surface;
}
}  // namespace win32ui::detail

namespace {
// Fills in the default objects, so a caller that wants another font has to set it afterwards, as
// GetDC does.
HDC NewDc(std::unique_ptr<Dc> d) {
  std::lock_guard lk(Lock());
  d->brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  d->pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  d->font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  auto h = g_nextObj;
  // Numbers only go up, so the handle of a deleted DC is not given to a later one.
  g_nextObj += 4;
  g_dcs[h] = std::move(d);
  return reinterpret_cast<HDC>(h);
}
}  // namespace

// Each call makes a new DC, which lives until ReleaseDC, EndPaint or DeleteDC. It records into the
// log the window has at this moment.
HDC GetDC(HWND hwnd) {
  std::lock_guard lk(Lock());
  if (!hwnd) hwnd = GetDesktopWindow();
  Wnd* w = Find(hwnd);
  if (!w) return nullptr;
  auto d = std::make_unique<Dc>();
  d->wnd = hwnd;
  d->log = w->frame;
  HDC h = NewDc(std::move(d));
  if (w->font) D(h)->font = w->font;
  return h;
}
HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }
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

// Starts a new log, validates the window, clears its surface and opens a DC on it. The order
// counts: GetDC picks up the log, so the new one must be in place first. An unknown window returns
// null with ps untouched.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  HDC hdc;
  bool erase;
  {
    std::lock_guard lk(Lock());
    Wnd* w = Find(hwnd);
    if (!w) return nullptr;
    w->frame = std::make_shared<FrameLog>();
    // Validated first, as Windows validates it: a paint whose surface
    // cannot be made or cleared is not asked again until the window is
    // invalidated again.
    erase = w->erase;
    w->invalid = w->erase = false;
    cairo_surface_t* s = SurfaceOf(w);
    {
      CairoContext cr = NewContext(s);
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      cairo_paint(cr);
      Drawn(cr);
    }
    // GetDC locks again while the lock is held here, so Lock() has to be recursive.
    hdc = GetDC(hwnd);
    ps->hdc = hdc;
    ps->rcPaint = RECT{0, 0, w->rc.right - w->rc.left, w->rc.bottom - w->rc.top};
  }
  ps->fErase = TRUE;
  // Sent outside the lock, as the handler is the program's own code. fErase turns FALSE only if
  // the handler says it has drawn the background.
  if (erase && SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0)) ps->fErase = FALSE;
  return hdc;
}
// Only the DC is left to end: the window was validated in BeginPaint.
BOOL EndPaint(HWND, const PAINTSTRUCT* ps) { return DeleteDC(ps->hdc); }

HDC CreateCompatibleDC(HDC hdc) {
  std::lock_guard lk(Lock());
  auto d = std::make_unique<Dc>();
  d->memory = true;
  Dc* src = hdc ? D(hdc) : nullptr;
  // Sharing the source's log puts what is drawn off screen into the window's frame as well, where
  // Record marks it as memory.
  d->log = src && src->log ? src->log : std::make_shared<FrameLog>();
  // A memory DC starts with a bitmap of one pixel, so it has a surface at once and SelectObject
  // has an old bitmap to return.
  auto one = std::make_unique<GdiObj>();
  one->kind = ObjKind::Bitmap;
  one->surface.reset(NewSurface(1, 1));
  d->own1x1.reset(NewObj<HBITMAP>(std::move(one)));
  d->bitmap = d->own1x1.get();
  return NewDc(std::move(d));
}
// The objects selected into the DC are left alone, apart from the one-pixel bitmap the DC owns
// itself. A second call for the same handle returns FALSE.
BOOL DeleteDC(HDC hdc) {
  std::lock_guard lk(Lock());
  auto it = g_dcs.find(reinterpret_cast<std::uintptr_t>(hdc));
  if (it == g_dcs.end()) return FALSE;
  g_dcs.erase(it);
  return TRUE;
}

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

// The setters return the value replaced, for the caller to put back later; for an unknown DC they
// return CLR_INVALID or 0.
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
// Both origins are only stored here. Begin applies them, so they act on later drawing and not on
// what is already there.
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
// Gives the whole surface in logical coordinates, the reverse of the shift in Begin: with origins
// 4 and 100 the box starts at 4 - 100 = -96. Without a surface it is empty.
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
// The answers describe the screen and do not depend on the DC; an index not listed gives 0.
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
