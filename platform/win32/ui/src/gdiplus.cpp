#include "win32ui/gdiplus.h"

#include <atomic>

#include "internal.h"

namespace Gdiplus {
namespace {
std::atomic<ULONG_PTR> g_tokens{0};
}
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void*) {
  if (!token || !input || input->GdiplusVersion != 1) return InvalidParameter;
  *token = ++g_tokens;
  return Ok;
}
void GdiplusShutdown(ULONG_PTR) {}

Image* Image::FromMemory(const void* data, std::size_t size, BOOL) {
  auto* img = new Image;
  if (data && win32ui::DecodePng(data, size, img->m_px)) img->m_status = Ok;
  return img;
}
Status Graphics::DrawImage(Image* image, INT x, INT y, INT cx, INT cy) {
  if (!image) return InvalidParameter;
  if (image->GetLastStatus() != Ok) return image->GetLastStatus();
  const win32ui::detail::ImageQuality quality{m_interpolation, m_smoothing, m_compositing};
  return win32ui::detail::BlendPixels(m_hdc, image->Pixels(), x, y, cx, cy, image->m_nResourceId, quality)
             ? Ok
             : GenericError;
}
Status Graphics::SetInterpolationMode(InterpolationMode mode) {
  if (mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic) return InvalidParameter;
  m_interpolation = mode;
  return Ok;
}
Status Graphics::SetSmoothingMode(SmoothingMode mode) {
  if (mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias) return InvalidParameter;
  m_smoothing = mode;
  return Ok;
}
Status Graphics::SetCompositingQuality(CompositingQuality quality) {
  if (quality < CompositingQualityDefault || quality > CompositingQualityAssumeLinear) return InvalidParameter;
  m_compositing = quality;
  return Ok;
}
}  // namespace Gdiplus
