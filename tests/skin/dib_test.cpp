// Device-independent bitmaps: resources, files written and read back, and
// files whose headers do not match their contents.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "skin/dibitmap.h"
#include "skin_env.h"
#include "support/written_file.h"

// Kept outside the unnamed namespace: inside it this would be a different class from a global one
// of the same name that a friend declaration refers to.
class CDIBitmapTestAccess {
 public:
  static void Unpad(CDIBitmap& d) {
    // Repack the rows without padding, as a caller filling the DIB itself
    // would leave them.
    const int packed = d.PackedRowBytes(), padded = d.PaddedRowBytes(), h = d.GetHeight();
    BYTE* rows = new BYTE[static_cast<size_t>(packed) * h];
    // Copied row by row because source and target have different strides: for 7 pixels of 24 bits,
    // 24 bytes are stepped over and 21 kept. It must happen before the reset below, which frees
    // the old rows.
    for (int r = 0; r < h; ++r) std::memcpy(rows + r * packed, d.m_pPixels.get() + r * padded, packed);
    d.m_pPixels.reset(rows);
    // The flag has to change together with the buffer, since Save decides by it whether rows still
    // need padding.
    d.m_bIsPadded = FALSE;
  }
};

namespace {

std::string HostPath(const char* rel) { return (skintest::Root() / "C" / rel).string(); }
std::string ReadHost(const char* rel) {
  std::ifstream in(HostPath(rel), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void WriteHost(const char* rel, const std::string& bytes) { vxtest::WriteWholeFile(HostPath(rel), bytes); }

TEST(DIBitmap, ResourcesKeepTheirDepthAndPalette) {
  struct Case {
    UINT id;
    // The palette column is the expected entry count, with 0 meaning that GetPalette must return
    // null, as for 24-bit pictures.
    int bits, palette, w, h;
  };
  for (const auto& c : {Case{501, 4, 16, 10, 6}, Case{502, 8, 256, 9, 5}, Case{503, 24, 0, 7, 3}}) {
    CDIBitmap d;
    ASSERT_TRUE(d.LoadResource(c.id)) << c.id;
    EXPECT_EQ(d.GetBitCount(), c.bits);
    EXPECT_EQ(d.GetWidth(), c.w);
    EXPECT_EQ(d.GetHeight(), c.h);
    EXPECT_TRUE(d.IsPadded());
    if (c.palette) {
      ASSERT_NE(d.GetPalette(), nullptr);
      EXPECT_EQ(d.GetPalette()->GetEntryCount(), c.palette);
    } else {
      EXPECT_EQ(d.GetPalette(), nullptr);
    }
  }
  CDIBitmap none;
  EXPECT_FALSE(none.LoadResource(9999));
  EXPECT_EQ(none.GetHeaderPtr(), nullptr);
}

TEST(DIBitmap, PaletteSwapsRedAndBlue) {
  CDIBitmap d;
  ASSERT_TRUE(d.LoadResource(501));
  PALETTEENTRY e[16];
  ASSERT_EQ(d.GetPalette()->GetPaletteEntries(0, 16, e), 16u);
  // The pack's 16 colours are (i*16, 255-i*16, (i*40)%256).
  EXPECT_EQ(e[3].peRed, 48);
  EXPECT_EQ(e[3].peGreen, 207);
  EXPECT_EQ(e[3].peBlue, 120);
}

TEST(DIBitmap, SavedAndLoadedBackUnchanged) {
  for (UINT id : {501u, 502u, 503u}) {
    CDIBitmap d;
    ASSERT_TRUE(d.LoadResource(id));
    ASSERT_TRUE(d.Save(CString(u"C:\\saved.bmp")));
    std::string file = ReadHost("saved.bmp");
    // For bitmap 501, 10 pixels of 4 bits take 5 bytes, padded to 8; six rows make 48. With 16
    // colours of 4 bytes the file is 14 + 40 + 64 + 48 = 166 bytes.
    const size_t table = 4u * d.GetPaletteEntries(), image = static_cast<size_t>(d.PaddedRowBytes()) * d.GetHeight();
    ASSERT_EQ(file.size(), 14 + 40 + table + image);
    EXPECT_EQ(file.substr(0, 2), "BM");
    CDIBitmap back;
    ASSERT_TRUE(back.Load(CString(u"C:\\saved.bmp")));
    EXPECT_EQ(back.GetWidth(), d.GetWidth());
    EXPECT_EQ(back.GetHeight(), d.GetHeight());
    EXPECT_EQ(back.GetBitCount(), d.GetBitCount());
    EXPECT_EQ(std::memcmp(back.GetPixelPtr(), d.GetPixelPtr(), image), 0);
    EXPECT_EQ(std::memcmp(back.GetColorTablePtr(), d.GetColorTablePtr(), table), 0);
    EXPECT_EQ((back.GetPalette() != nullptr), (d.GetPalette() != nullptr));
  }
}

TEST(DIBitmap, UnpaddedRowsArePaddedIntoANewBufferWhenSaved) {
  CDIBitmap d;
  ASSERT_TRUE(d.LoadResource(503));  // 7 pixels of 24 bits: 21 bytes, padded 24
  // Copied out before Unpad, which frees the padded buffer that GetPixelPtr points into.
  std::vector<BYTE> want(d.GetPixelPtr(), d.GetPixelPtr() + 24 * 3);
  CDIBitmapTestAccess::Unpad(d);
  ASSERT_TRUE(d.Save(CString(u"C:\\unpadded.bmp")));
  EXPECT_TRUE(d.IsPadded());
  std::string file = ReadHost("unpadded.bmp");
  ASSERT_EQ(file.size(), 14u + 40 + 24 * 3);
  // Compares just the 21 picture bytes of each 24-byte row, so the content of the three padding
  // bytes is left open.
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(std::memcmp(file.data() + 54 + r * 24, want.data() + r * 24, 21), 0) << "row " << r;
}

// Builds a BMP whose header fields are set independently of the bytes that follow, so a case can
// claim a size or offset the file does not have. infoSize must be at least 4, as its own value is
// written into that header.
std::string Bmp(int w, int h, int bits, DWORD bfSize, DWORD offBits, DWORD infoSize = 40, DWORD clrUsed = 0,
                size_t pixelBytes = 0) {
  std::string f(14 + infoSize, '\0');
  f[0] = 'B';
  f[1] = 'M';
  std::memcpy(&f[2], &bfSize, 4);
  std::memcpy(&f[10], &offBits, 4);
  std::memcpy(&f[14], &infoSize, 4);
  // A shorter header, such as the 12-byte OS/2 one, gets just its size field; the 40-byte
  // structure would not fit into it.
  if (infoSize >= 40) {
    BITMAPINFOHEADER ih{infoSize, w, h, 1, static_cast<WORD>(bits), BI_RGB, 0, 0, 0, clrUsed, 0};
    std::memcpy(&f[14], &ih, 40);
  }
  f += std::string(pixelBytes, '\x5a');
  return f;
}

TEST(DIBitmap, FilesWhoseHeadersDoNotMatchAreRefused) {
  const DWORD row24x4 = 12;  // 4 pixels of 24 bits
  struct Case {
    const char* what;
    std::string bytes;
  };
  // In the row with an image larger than the file, for example, the header claims 54 + 24 = 78
  // bytes, but one row of 12 follows and the file ends at 66.
  const Case cases[] = {
      {"not BM", "XM" + Bmp(4, 2, 24, 54 + 24, 54).substr(2)},
      {"OS/2 header", Bmp(4, 2, 24, 26 + 24, 26, 12, 0, 24)},
      {"truncated header", std::string("BM\0\0\0\0", 6)},
      {"image larger than the file", Bmp(4, 2, 24, 54 + 2 * row24x4, 54, 40, 0, row24x4)},
      {"file size beyond the file", Bmp(4, 2, 24, 100000, 54, 40, 0, 2 * row24x4)},
      {"pixel offset beyond the size", Bmp(4, 2, 24, 54 + 24, 90, 40, 0, 24)},
      {"offset inside the header", Bmp(4, 2, 24, 54 + 24, 10, 40, 0, 24)},
      {"too few pixel bytes for the size", Bmp(400, 300, 24, 54 + 24, 54, 40, 0, 24)},
      {"more colours than the depth", Bmp(4, 2, 8, 54 + 8, 54, 40, 300, 8)},
      {"zero width", Bmp(0, 2, 24, 54, 54)},
      {"negative height", Bmp(4, -2, 24, 54 + 24, 54, 40, 0, 24)},
      {"bad bit count", Bmp(4, 2, 7, 54 + 24, 54, 40, 0, 24)},
  };
  for (const auto& c : cases) {
    WriteHost("bad.bmp", c.bytes);
    CDIBitmap d;
    // A good picture is loaded first, so the null pointers below show that a refused file also
    // clears what the object held.
    ASSERT_TRUE(d.LoadResource(503));
    EXPECT_FALSE(d.Load(CString(u"C:\\bad.bmp"))) << c.what;
    EXPECT_EQ(d.GetHeaderPtr(), nullptr) << c.what;  // the old picture is gone, nothing half-loaded
    EXPECT_EQ(d.GetPixelPtr(), nullptr) << c.what;
  }
  CDIBitmap d;
  EXPECT_FALSE(d.Load(CString(u"C:\\missing.bmp")));
  // A well-formed 24-bit file of the same shape loads.
  WriteHost("good.bmp", Bmp(4, 2, 24, 54 + 2 * row24x4, 54, 40, 0, 2 * row24x4));
  EXPECT_TRUE(d.Load(CString(u"C:\\good.bmp")));
  EXPECT_EQ(d.GetPalette(), nullptr);
  EXPECT_EQ(d.GetPixelPtr()[0], 0x5a);  // read from the offset, past the colour table read
}

TEST(DIBitmap, DrawsAtNaturalSizeAndStretched) {
  CDIBitmap d;
  ASSERT_TRUE(d.LoadResource(503));
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, 20, 10);
  SelectObject(mem, bmp);
  CDC* dc = CDC::FromHandle(mem);
  EXPECT_TRUE(d.DrawDIB(dc, 0, 0));
  // Source and target have the same size, so the stretching call must give exact colours. Its
  // target starts at x = 10, clear of the first drawing; (12, 2) is therefore picture pixel (2,
  // 2).
  CRect dst(10, 0, 17, 3), src(0, 0, 7, 3);
  EXPECT_EQ(d.DrawDIB(dc, dst, src), 3);
  auto px = win32ui::BitmapPixels(bmp);
  // Pixel (x, y) of the picture is (x*30, y*60, 200), top row first.
  EXPECT_EQ(px.Rgb(2, 1), RGB(60, 60, 200));
  EXPECT_EQ(px.Rgb(12, 2), RGB(60, 120, 200));
  // The DC goes first, because a bitmap cannot be deleted while it is selected into one.
  DeleteDC(mem);
  DeleteObject(bmp);
}

TEST(CeXDib, PixelsAreIndexedByTheirBitCount) {
  CCeXDib d;
  ASSERT_NE(d.Create(5, 2, 4), nullptr);
  // Five pixels of 4 bits are 20 bits, which need 3 bytes, and rows are padded to a multiple of 4.
  EXPECT_EQ(d.GetLineWidth(), 4u);
  EXPECT_EQ(d.GetNumColors(), 16);
  d.Clear(0);
  d.SetPixelIndex(4, 0, 0xB);  // last column of the top row: low... high nibble of byte 2
  d.SetPixelIndex(1, 1, 0x7);
  d.SetPixelIndex(5, 0, 0xF);  // outside: ignored
  const BYTE* bits = d.GetBits();
  // Column 4 lies in byte 4 / 2 = 2, and an even column takes the high nibble, hence 0xB0. Odd
  // column 1 of the bottom row takes the low nibble of byte 0.
  EXPECT_EQ(bits[4 + 2], 0xB0);  // the top row is stored last
  EXPECT_EQ(bits[0], 0x07);
  CCeXDib one;
  one.Create(9, 1, 1);
  one.Clear(0);
  one.SetPixelIndex(8, 0, 1);
  // Pixel 8 is the first one of byte 1, and the leftmost pixel is the highest bit.
  EXPECT_EQ(one.GetBits()[1], 0x80);
}

TEST(CeXDib, PalettesAndBmpFile) {
  CCeXDib d;
  ASSERT_NE(d.Create(3, 2, 8), nullptr);
  d.SetGrayPalette();
  EXPECT_EQ(d.GetPalette()[0].rgbRed, 0);
  EXPECT_EQ(d.GetPalette()[100].rgbGreen, 100);
  EXPECT_EQ(d.GetPalette()[255].rgbBlue, 255);
  d.SetPaletteIndex(1, 10, 20, 30);
  EXPECT_EQ(d.GetPalette()[1].rgbRed, 10);
  EXPECT_EQ(d.GetPalette()[1].rgbBlue, 30);
  // At full strength the blend colour replaces the palette entries entirely, so entry 7 loses its
  // grey and becomes exactly (200, 100, 50).
  d.BlendPalette(RGB(200, 100, 50), 150);  // counts as 100
  EXPECT_EQ(d.GetPalette()[7].rgbRed, 200);
  EXPECT_EQ(d.GetPalette()[7].rgbGreen, 100);
  EXPECT_EQ(d.GetPalette()[7].rgbBlue, 50);
  d.Clear(3);
  CCeXDib copy;
  copy.Clone(&d);
  EXPECT_EQ(copy.GetBits()[0], 3);
  EXPECT_FALSE(d.WriteBMP(u""));
  ASSERT_TRUE(d.WriteBMP(u"C:\\cex.bmp"));
  CDIBitmap back;
  ASSERT_TRUE(back.Load(CString(u"C:\\cex.bmp")));
  EXPECT_EQ(back.GetWidth(), 3);
  EXPECT_EQ(back.GetBitCount(), 8);
  EXPECT_EQ(back.GetColorTablePtr()[7].rgbRed, 200);
  // Drawing goes through a DIB section.
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, 5, 5);
  SelectObject(mem, bmp);
  d.Draw(mem, 1, 1);
  // The 3 x 2 picture drawn at (1, 1) covers (2, 2). Its pixels hold index 3, which the blended
  // palette turns into this colour.
  EXPECT_EQ(win32ui::BitmapPixels(bmp).Rgb(2, 2), RGB(200, 100, 50));
  DeleteDC(mem);
  DeleteObject(bmp);
}

// The private font is registered from the current folder and removed again:
// the result tells whether the file was there to remove.
TEST(PrivateFont, ResultIsTheRemovalOfTheFontFile) {
  const std::string font = HostPath("HarmonyOS_Sans_Regular.ttf");
  // Removes a file left by an earlier run, so that the first call really finds none.
  std::remove(font.c_str());
  EXPECT_FALSE(LoadPrivateFont());
  WriteHost("HarmonyOS_Sans_Regular.ttf", "font");
  // The file holds the text "font" and is no real font, yet the result is true: it says nothing
  // about whether the font could be registered.
  EXPECT_TRUE(LoadPrivateFont());
  std::remove(font.c_str());
}

}  // namespace
