// Shared internals of the window manager and GDI.
#pragma once

#include <cairo.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "win32ui/wingdi.h"

namespace win32ui::detail {

// A reference to a cairo context or surface that its holder owns: given
// back with the holder. A copy takes a reference of its own. It converts to
// the raw pointer that cairo's calls take.
template <class T, void (*Destroy)(T*), T* (*Reference)(T*)>
class CairoHandle {
 public:
  CairoHandle() = default;
  explicit CairoHandle(T* p) : m_p(p) {}
  CairoHandle(const CairoHandle& other) : m_p(other.m_p ? Reference(other.m_p) : nullptr) {}
  CairoHandle(CairoHandle&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  CairoHandle& operator=(CairoHandle other) noexcept {
    reset(std::exchange(other.m_p, nullptr));
    return *this;
  }
  ~CairoHandle() { reset(); }
  void reset(T* p = nullptr) {
    if (T* old = std::exchange(m_p, p)) Destroy(old);
  }
  T* get() const { return m_p; }
  operator T*() const { return m_p; }  // NOLINT(google-explicit-constructor): cairo's calls take the pointer

 private:
  T* m_p = nullptr;
};
using CairoContext = CairoHandle<cairo_t, cairo_destroy, cairo_reference>;
using CairoSurface = CairoHandle<cairo_surface_t, cairo_surface_destroy, cairo_surface_reference>;

struct FrameLog {
  std::vector<DrawOp> ops;
};

struct Wnd {
  HWND self = nullptr;
  std::u16string cls;
  std::u16string text;
  UINT id = 0;
  UINT templateId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // child windows
  HWND owner = nullptr;   // top-level windows created with a parent
  RECT rc{};              // parent-client coordinates (child) or screen
  WNDPROC proc = nullptr;
  void* user = nullptr;
  DWORD tid = 0;
  bool invalid = false;
  bool erase = false;
  bool destroying = false;
  bool hasKey = false;
  COLORREF key = 0;
  BYTE alpha = 255;
  OwnedGdiObject<HRGN> rgn;
  OwnedGdiObject<HBITMAP> layered;  // the picture of UpdateLayeredWindow
  HFONT font = nullptr;
  bool trackLeave = false;
  // State of the standard controls.
  int check = 0;
  bool pushed = false;
  int rangeLo = 0, rangeHi = 100, pos = 0, step = 10;
  int selStart = 0, selEnd = 0, firstVisible = 0;  // edit: selection and scroll
  COLORREF charColour = 0;  // rich edit: the default character colour
  bool autoColour = true;
  std::vector<HWND> children;  // bottom to top
  CairoSurface surface;
  std::shared_ptr<FrameLog> frame = std::make_shared<FrameLog>();
};

// The one lock over the window table, timers and z-order. Window procedures
// never run while it is held.
std::recursive_mutex& Lock();
std::condition_variable_any& Changed();
Wnd* Find(HWND h);                 // caller holds Lock()
std::vector<HWND> TopLevelZOrder();  // bottom to top
RECT ScreenRect(const Wnd* w);     // caller holds Lock()
cairo_surface_t* SurfaceOf(Wnd* w);  // creates/resizes; caller holds Lock()
LRESULT CallProc(HWND h, UINT msg, WPARAM w, LPARAM l);
// A modal dialog's loop starts and ends on the calling thread (for
// WaitsForInput).
void EnterModalLoop(HWND dlg);
void LeaveModalLoop(HWND dlg);
WNDPROC RichEditClassProc();

// GDI objects.
enum class ObjKind { Brush, Pen, Font, Bitmap, Region, Palette, Icon };
struct GdiObj {
  ObjKind kind;
  bool stock = false;
  // brush / pen
  bool nullBrush = false;
  COLORREF colour = 0;
  HBITMAP pattern = nullptr;
  int penWidth = 1;
  // font
  LOGFONTW lf{};
  // bitmap / icon
  CairoSurface surface;
  int bpp = 32;
  std::vector<std::uint8_t> dib;  // packed DIB (header, colours, bits) when known
  void* dibBits = nullptr;        // DIB-section bits exposed to the caller
  // region: rectangle with corner ellipse (0 for a plain rectangle)
  RECT rrc{};
  int ew = 0, eh = 0;
  // palette
  std::vector<PALETTEENTRY> entries;
  UINT id = 0;  // resource id where known
};
GdiObj* Obj(HGDIOBJ h);
void PathRegion(cairo_t* cr, const GdiObj* rgn, double dx, double dy);

// A GDI+ image's pixels drawn into a DC, scaled and blended by their alpha,
// with the drawing's quality settings (GDI+ enumeration values).
struct ImageQuality {
  int interpolation, smoothing, compositing;
};
BOOL BlendPixels(HDC hdc, const Pixels& px, int x, int y, int cx, int cy, UINT id, const ImageQuality& quality);

}  // namespace win32ui::detail
