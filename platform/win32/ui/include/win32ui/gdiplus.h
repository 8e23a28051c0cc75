// The part of GDI+ the installer uses: start-up, images decoded from PNG
// bytes (libpng), and drawing them scaled with their alpha channel.
#pragma once

#include <cstdint>
#include <vector>

#include "win32ui/wingdi.h"

namespace Gdiplus {

enum Status { Ok = 0, GenericError = 1, InvalidParameter = 2, OutOfMemory = 3 };

struct GdiplusStartupInput {
  std::uint32_t GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* output);
void GdiplusShutdown(ULONG_PTR token);

struct Rect {
  INT X = 0, Y = 0, Width = 0, Height = 0;
};

class Image {
 public:
  // Decodes an encoded picture (PNG). A picture that cannot be decoded gives
  // an image whose status is not Ok and that draws nothing.
  static Image* FromMemory(const void* data, std::size_t size, BOOL useEmbeddedColorManagement = FALSE);
  virtual ~Image() = default;
  UINT GetWidth() const { return static_cast<UINT>(m_px.cx); }
  UINT GetHeight() const { return static_cast<UINT>(m_px.cy); }
  Status GetLastStatus() const { return m_status; }
  const win32ui::Pixels& Pixels() const { return m_px; }
  // The resource id it was loaded from, for the drawing record.
  UINT m_nResourceId = 0;

 private:
  win32ui::Pixels m_px;
  Status m_status = GenericError;
};

// The quality settings hold any int a caller passes (a fixed underlying
// type): the setters refuse a value the enumeration does not name, which an
// enumeration without one could not even hold.
enum InterpolationMode : int {
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};
enum SmoothingMode : int {
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
};
enum CompositingQuality : int {
  CompositingQualityDefault = 0,
  CompositingQualityHighSpeed = 1,
  CompositingQualityHighQuality = 2,
  CompositingQualityGammaCorrected = 3,
  CompositingQualityAssumeLinear = 4,
};

class Graphics {
 public:
  explicit Graphics(HDC hdc) : m_hdc(hdc) {}
  // Draws the image scaled into the rectangle, blending by its alpha. The
  // drawing record keeps the three quality settings below; nearest-neighbour
  // interpolation scales without filtering, the others with cairo's filter.
  Status DrawImage(Image* image, INT x, INT y, INT cx, INT cy);
  Status DrawImage(Image* image, const Rect& r) { return DrawImage(image, r.X, r.Y, r.Width, r.Height); }

  // InvalidParameter for a value outside the enumeration.
  Status SetInterpolationMode(InterpolationMode mode);
  Status SetSmoothingMode(SmoothingMode mode);
  Status SetCompositingQuality(CompositingQuality quality);
  InterpolationMode GetInterpolationMode() const { return m_interpolation; }
  SmoothingMode GetSmoothingMode() const { return m_smoothing; }
  CompositingQuality GetCompositingQuality() const { return m_compositing; }

 private:
  HDC m_hdc;
  InterpolationMode m_interpolation = InterpolationModeDefault;
  SmoothingMode m_smoothing = SmoothingModeDefault;
  CompositingQuality m_compositing = CompositingQualityDefault;
};

}  // namespace Gdiplus
