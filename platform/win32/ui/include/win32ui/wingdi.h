// GDI of the headless stand-in. Every device context draws into a pixel
// surface (cairo) and also records what it was asked to draw, so tests can
// read both the operations and the pixels. A window's DC draws into the
// window's own surface; a memory DC into the bitmap selected into it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win32ui/winuser.h"

#define LF_FACESIZE 32
struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
using LOGFONT = LOGFONTW;
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  BYTE tmPitchAndFamily;
};
using TEXTMETRIC = TEXTMETRICW;
// Set when the font has VARIABLE pitch (the name says the opposite).
#define TMPF_FIXED_PITCH 0x01

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
using LPBITMAPINFO = BITMAPINFO*;
#define BI_RGB 0L
#define DIB_RGB_COLORS 0

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};
struct HPALETTE__;
using HPALETTE = HPALETTE__*;

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};

// Stock objects.
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

#define PS_SOLID 0
#define TRANSPARENT 1
#define OPAQUE 2
#define SRCCOPY 0x00CC0020u
#define HALFTONE 4
#define COLORONCOLOR 3
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define TECHNOLOGY 2
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define CLR_INVALID 0xFFFFFFFFu

// DrawText formats.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_END_ELLIPSIS 0x00008000

// DrawState and DrawFrameControl.
#define DST_ICON 0x0003
#define DSS_NORMAL 0x0000
#define DFC_SCROLL 3
#define DFCS_SCROLLSIZEGRIP 0x0008

// Images.
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x0000
#define LR_CREATEDIBSECTION 0x2000
#define LR_DEFAULTSIZE 0x0040

HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
HWND WindowFromDC(HDC hdc);
BOOL IsDeviceContext(HDC hdc);

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section, DWORD offset);
HBRUSH CreateSolidBrush(COLORREF colour);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HPEN CreatePen(int style, int width, COLORREF colour);
HFONT CreateFontIndirectW(const LOGFONTW* lf);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ew, int eh);
HPALETTE CreatePalette(const LOGPALETTE* lp);
HGDIOBJ GetStockObject(int index);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
BOOL DeleteObject(HGDIOBJ obj);
int GetObjectW(HGDIOBJ obj, int size, LPVOID out);
BOOL IsGdiObject(HGDIOBJ obj);
int GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* out);
HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL background);
UINT RealizePalette(HDC hdc);
#define OBJ_BITMAP 7
#define OBJ_FONT 6

COLORREF SetTextColor(HDC hdc, COLORREF colour);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF colour);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old);
int GetClipBox(HDC hdc, LPRECT rect);
int GetDeviceCaps(HDC hdc, int index);

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int ew, int eh);
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old);
BOOL LineTo(HDC hdc, int x, int y);
int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format);
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count);
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size);
BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm);
BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy, DWORD rop);
BOOL TransparentBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy, UINT transparent);
int StretchDIBits(HDC hdc, int x, int y, int cx, int cy, int sx, int sy, int scx, int scy, const void* bits,
                  const BITMAPINFO* bmi, UINT usage, DWORD rop);
int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD cx, DWORD cy, int sx, int sy, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* bmi, UINT usage);
int GetDIBits(HDC hdc, HBITMAP bmp, UINT start, UINT lines, LPVOID bits, BITMAPINFO* bmi, UINT usage);
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH brush, UINT flags);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);
BOOL DrawState(HDC hdc, HBRUSH brush, void* cb, LPARAM data, WPARAM wdata, int x, int y, int cx, int cy, UINT flags);
BOOL DrawFrameControl(HDC hdc, LPRECT rect, UINT type, UINT state);
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
HCURSOR SetCursor(HCURSOR cursor);
HICON CopyIcon(HICON icon);
BOOL GetIconSize(HICON icon, SIZE* size);

// Fonts registered from files. The headless display draws with its own
// faces; registering only checks that the file is there.
#define FR_PRIVATE 0x10
int AddFontResourceExW(LPCWSTR file, DWORD flags, void* reserved);
BOOL RemoveFontResourceW(LPCWSTR file);

#define DrawText DrawTextW
#define TextOut TextOutW
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define GetTextMetrics GetTextMetricsW
#define CreateFontIndirect CreateFontIndirectW
#define GetObject GetObjectW

namespace win32ui {

// A GDI handle that its holder owns: given back with Release (DeleteObject
// for a GDI object, DeleteDC for a memory DC) when the holder lets it go.
template <class H, auto Release>
class OwnedGdiHandle {
 public:
  OwnedGdiHandle() = default;
  explicit OwnedGdiHandle(H h) : m_h(h) {}
  OwnedGdiHandle(const OwnedGdiHandle&) = delete;
  OwnedGdiHandle& operator=(const OwnedGdiHandle&) = delete;
  ~OwnedGdiHandle() { reset(); }
  // Takes h; the handle held so far is released unless it is h itself.
  void reset(H h = nullptr) {
    if (m_h && m_h != h) Release(m_h);
    m_h = h;
  }
  H get() const { return m_h; }
  explicit operator bool() const { return m_h != nullptr; }

 private:
  H m_h = nullptr;
};

// A GDI object (a region, bitmap or brush): deleted with DeleteObject.
template <class H>
using OwnedGdiObject = OwnedGdiHandle<H, &DeleteObject>;

// A memory DC (from CreateCompatibleDC): deleted with DeleteDC.
using OwnedDC = OwnedGdiHandle<HDC, &DeleteDC>;

// The face of the stock and shared user-interface fonts, and of a font that
// names none.
inline constexpr char16_t kUiFontFace[] = u"DejaVu Sans";

// One recorded drawing operation, in the logical coordinates of the DC.
struct DrawOp {
  enum Kind { Fill, Region, Rect, RoundRect, Line, Text, Blit, Image, Icon, Dib } kind;
  RECT rc{};
  COLORREF colour = 0;       // fill, pen or text colour
  std::u16string text;       // Text
  UINT format = 0;           // DrawText format (Text)
  LONG fontHeight = 0;       // Text
  BOOL underline = FALSE;    // Text
  BOOL transparent = FALSE;  // Text: background mode TRANSPARENT
  UINT id = 0;               // Image/Icon/Blit: picture id where known
  SIZE corner{};             // RoundRect: the corner ellipse
  BOOL memory = FALSE;       // drawn into a memory DC
  // Image: the GDI+ interpolation mode, smoothing mode and compositing
  // quality it was drawn with.
  int interpolation = 0;
  int smoothing = 0;
  int compositing = 0;
};

// What a window drew at its last paint (BeginPaint..EndPaint, or an
// owner-drawn item), including the memory DCs made during that paint.
std::vector<DrawOp> LastFrame(HWND hwnd);
// Texts drawn at the last paint, in order.
std::vector<std::u16string> DrawnTexts(HWND hwnd);
// Clears the frame so that the next paint is seen alone.
void ClearFrame(HWND hwnd);

// 32-bit premultiplied ARGB pixels (cairo's format) of a bitmap or a
// window's surface; empty when there is none.
struct Pixels {
  int cx = 0;
  int cy = 0;
  std::vector<std::uint32_t> argb;  // row-major, top-down
  std::uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * cx + x]; }
  COLORREF Rgb(int x, int y) const;
  BYTE Alpha(int x, int y) const { return static_cast<BYTE>(At(x, y) >> 24); }
};
Pixels BitmapPixels(HBITMAP bmp);
Pixels WindowPixels(HWND hwnd);

// Makes a bitmap from premultiplied ARGB pixels (PNG pictures, icons).
HBITMAP CreateBitmapFromPixels(const Pixels& px);
// An icon from ARGB pixels; the icon owns a copy.
HICON CreateIconFromPixels(const Pixels& px);

// Paints every window of the calling thread that needs it.
void PaintPending();
// Composes what the screen shows inside `area` (visible top-level windows,
// bottom to top, with their children, colour keys, layered pictures and
// regions) and writes it as a PNG file. Returns false on a write error.
bool RenderScreenPng(const RECT& area, const std::string& path);
// The same for one window and its children (and, with `withCompanions`,
// every layered window below it that it overlaps).
bool RenderWindowPng(HWND hwnd, int margin, const std::string& path);

// PNG codec (libpng). Decode returns false for anything that is not a
// readable PNG; pixels are premultiplied ARGB.
bool DecodePng(const void* data, size_t size, Pixels& out);
bool EncodePng(const Pixels& px, std::vector<std::uint8_t>& out);
// BMP decoding of a packed file or resource image (file header optional).
// Returns null for a malformed image.
HBITMAP DecodeBmp(const void* data, size_t size, bool hasFileHeader);

}  // namespace win32ui
