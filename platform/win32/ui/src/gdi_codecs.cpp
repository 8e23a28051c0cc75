// Picture codecs: PNG through libpng, and BMP files and packed DIBs into bitmaps.
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>

#include "gdi.h"

using namespace win32ui;
using namespace win32ui::detail;
using namespace win32ui::detail::gdi;

namespace {
// The first libpng call reads the header, the second writes the pixels. out is changed only after
// both have succeeded.
bool DecodePngOnce(const void* data, size_t size, Pixels& out) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data, size)) return false;
  // The bytes of a pixel lie as blue, green, red, alpha, so p[3] below is the alpha.
  img.format = PNG_FORMAT_BGRA;
  // At the limit the buffer takes 16384 * 16384 * 4 = 2^30 bytes, which still fits 32-bit
  // arithmetic.
  if (img.width == 0 || img.height == 0 || img.width > 16384 || img.height > 16384) {
    // The read was begun but will not be finished, so its libpng state has to be released here.
    png_image_free(&img);
    return false;
  }
  // Every byte is written by the read: none is cleared first.
  const std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[PNG_IMAGE_SIZE(img)]);
  if (!png_image_finish_read(&img, nullptr, buf.get(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  out.cx = static_cast<int>(img.width);
  out.cy = static_cast<int>(img.height);
  out.argb.resize(static_cast<size_t>(out.cx) * out.cy);
  // Premultiplied by alpha, by plain pointers: the loop runs over every
  // pixel of a page's background, also in a build without optimisation.
  const std::uint8_t* p = buf.get();
  std::uint32_t* to = out.argb.data();
  for (std::uint32_t* const end = to + out.argb.size(); to != end; ++to, p += 4) {
    // Adding 127 rounds the division: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    // Alpha 255 leaves a colour as it is, alpha 0 makes it 0.
    const std::uint32_t a = p[3];
    *to = (a << 24) | (((p[2] * a + 127) / 255) << 16) | (((p[1] * a + 127) / 255) << 8) | ((p[0] * a + 127) / 255);
  }
  return true;
}

// The pictures decoded last, by their bytes: a page draws its background
// again at each size and show, from the same resource, which is decoded
// once.
struct Decoded {
  std::vector<std::uint8_t> bytes;
  Pixels pixels;
};
constexpr std::size_t kDecodedKept = 8;
// Guards g_decoded. It is not held during the decoding itself, so a slow picture does not hold up
// other threads.
std::mutex g_decodedLock;
std::list<Decoded> g_decoded;  // the latest first
}  // namespace

namespace win32ui {
// Looks among the kept pictures first and decodes on a miss. A failed decode is not kept: the same
// bytes are tried again at the next call.
bool DecodePng(const void* data, size_t size, Pixels& out) {
  if (!data) return false;
  const auto* first = static_cast<const std::uint8_t*>(data);
  {
    const std::lock_guard<std::mutex> hold(g_decodedLock);
    for (auto it = g_decoded.begin(); it != g_decoded.end(); ++it) {
      if (it->bytes.size() != size || std::memcmp(it->bytes.data(), first, size) != 0) continue;
      // splice relinks the node without copying it. With each hit moved to the front, the back
      // holds the picture unused for longest, which goes when a ninth comes in.
      g_decoded.splice(g_decoded.begin(), g_decoded, it);
      out = g_decoded.front().pixels;
      return true;
    }
  }
  if (!DecodePngOnce(data, size, out)) return false;
  const std::lock_guard<std::mutex> hold(g_decodedLock);
  g_decoded.push_front(Decoded{std::vector<std::uint8_t>(first, first + size), out});
  if (g_decoded.size() > kDecodedKept) g_decoded.pop_back();
  return true;
}
bool EncodePng(const Pixels& px, std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> buf(static_cast<size_t>(px.cx) * px.cy * 4);
  for (size_t i = 0; i < px.argb.size(); ++i) {
    std::uint32_t p = px.argb[i], a = p >> 24;
    // Undoes the premultiplying: 100 at alpha 128 gives (25500 + 64) / 128 = 199. Alpha 0 must not
    // divide, and the cap holds a colour larger than its alpha to 255.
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
  // Without a buffer libpng only reports the size needed. The second call writes and sets the size
  // used, to which out is then cut.
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, buf.data(), 0, nullptr)) return false;
  out.resize(size);
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, buf.data(), 0, nullptr)) return false;
  out.resize(size);
  return true;
}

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
  if (colours > (bpp <= 8 ? (1u << bpp) : 0)) return nullptr;
  size_t table = off + h.biSize;
  // In a packed DIB the pixels follow the colour table directly; a file names their place in its
  // header.
  if (!hasFileHeader) bitsOff = table + colours * 4;
  size_t stride = ((static_cast<size_t>(h.biWidth) * bpp + 31) / 32) * 4;
  size_t need = stride * std::abs(h.biHeight);
  // bitsOff is held against size before the subtraction, which would otherwise wrap round.
  if (table + colours * 4 > size || bitsOff > size || size - bitsOff < need) return nullptr;
  std::vector<BYTE> packed(40 + colours * 4 + need);
  std::memcpy(packed.data(), &h, 40);
  // Only 40 header bytes are copied, and DibSurface looks for the colour table at biSize, so the
  // size of a longer header must be replaced.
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
  o->dib = std::move(packed);
  return NewObj<HBITMAP>(std::move(o));
}

}  // namespace win32ui
