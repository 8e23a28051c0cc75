/*
 * Holds device-independent bitmaps in memory, reads and writes them as BMP data, and draws them
 * through GDI. CDIBitmap keeps the header with its colour table apart from the pixels; its loaders
 * fill both and then build a palette for depths up to 8 bits, which the draw calls select for
 * their duration. CCeXDib keeps header, colour table and pixels in one block, so Create must
 * succeed before its pixel, palette, draw and write methods have an effect. Rows are stored
 * bottom-up and padded to four bytes.
 */
#include "skin/dibitmap.h"

#include "win32core/module.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
constexpr DWORD kFileHeaderSize = 14;
constexpr DWORD kInfoHeaderSize = 40;

// Depths above 8 bits hold colours in the pixels themselves, so they get 0 table entries.
int EntriesFor(int bits) { return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0; }
LONG ReadLong(const BYTE* p) { LONG v; std::memcpy(&v, p, 4); return v; }
}  // namespace

// ================================================================ palette
CBmpPalette::CBmpPalette(CDIBitmap* pBmp) {
  // Copies the colour table field by field, because RGBQUAD starts with blue and PALETTEENTRY with
  // red. A count outside 1 to 256 or a missing table creates no GDI palette.
  int n = pBmp->GetColorCount();
  RGBQUAD* table = pBmp->GetColorTablePtr();
  if (n <= 0 || n > 256 || !table) return;
  std::vector<BYTE> buf(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * static_cast<size_t>(n));
  auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(n);
  for (int i = 0; i < n; ++i) {
    lp->palPalEntry[i].peRed = table[i].rgbRed;
    lp->palPalEntry[i].peGreen = table[i].rgbGreen;
    lp->palPalEntry[i].peBlue = table[i].rgbBlue;
    lp->palPalEntry[i].peFlags = 0;
  }
  CPalette::CreatePalette(lp);
}

// ============================================================== CDIBitmap
CDIBitmap::~CDIBitmap() { DestroyBitmap(); }

void CDIBitmap::DestroyBitmap() {
  m_pInfo.reset();
  m_pPixels.reset();
  DestroyPalette();
}
void CDIBitmap::DestroyPalette() {
  m_pPal.reset();
}
// Records the reason, frees what was built so far and returns FALSE, so a loader can leave with
// one statement and no half-filled picture.
BOOL CDIBitmap::Fail(const char* text) {
  m_pszFailure = text;
  DestroyBitmap();
  return FALSE;
}
RGBQUAD* CDIBitmap::GetColorTablePtr() const {
  return m_pInfo ? reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(m_pInfo.get()) + kInfoHeaderSize) : nullptr;
}
int CDIBitmap::GetColorCount() const {
  if (!m_pInfo) return 0;
  // A non-zero biClrUsed overrides the count implied by the depth. Otherwise 8 bits give 256 and
  // 24 bits give 16777216, which CBmpPalette turns away; from 31 bits up the shift would not fit
  // an int, so the result is 0.
  if (m_pInfo->bmiHeader.biClrUsed) return static_cast<int>(m_pInfo->bmiHeader.biClrUsed);
  int bits = GetBitCount();
  return bits >= 31 ? 0 : 1 << bits;
}
int CDIBitmap::GetPaletteEntries() const { return EntriesFor(GetBitCount()); }
// Whole bytes per row without padding; PaddedRowBytes rounds up to four. Five pixels at 24 bits
// are 120 bits: (120 - 1) / 8 + 1 = 15 bytes packed and (120 + 31) / 32 * 4 = 16 padded.
int CDIBitmap::PackedRowBytes() const { return (GetBitCount() * GetWidth() - 1) / 8 + 1; }
int CDIBitmap::PaddedRowBytes() const { return ((GetBitCount() * GetWidth() + 31) / 32) * 4; }

BOOL CDIBitmap::CreatePalette() {
  DestroyPalette();
  if (m_pInfo && GetBitCount() <= 8) m_pPal = std::make_unique<CBmpPalette>(this);
  return m_pPal != nullptr;
}

BOOL CDIBitmap::LoadResource(UINT nID) { return LoadResource(MAKEINTRESOURCEW(nID)); }
BOOL CDIBitmap::LoadResource(LPCWSTR name) {
  auto hb = static_cast<HBITMAP>(LoadImageW(AfxGetResourceHandle(), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!hb) return FALSE;
  CBitmap bmp;
  // bmp now owns the handle and deletes it on return; CreateFromBitmap has read the pixels into
  // its own buffer by then.
  bmp.Attach(hb);
  CClientDC dc(CWnd::FromHandle(GetDesktopWindow()));
  return CreateFromBitmap(&dc, &bmp);
}

BOOL CDIBitmap::CreateFromBitmap(CDC* pDC, CBitmap* pBitmap) {
  DestroyBitmap();
  BITMAP bm{};
  if (!pBitmap || !pBitmap->GetBitmap(&bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return FALSE;
  // Sources above 8 bits are fetched as 24-bit, with GetDIBits doing the conversion; 32-bit input
  // loses its fourth byte.
  int bits = bm.bmBitsPixel <= 8 ? bm.bmBitsPixel : 24;
  // Depths up to 8 bits reserve a full byte per pixel, which is more than 1 and 4 bits need: a row
  // of 100 pixels at 1 bit gets 100 bytes and uses 16.
  size_t row = bits <= 8 ? ((static_cast<size_t>(bm.bmWidth) * 8 + 31) / 32) * 4
                         : ((static_cast<size_t>(bm.bmWidth) * 24 + 31) / 32) * 4;
  m_pPixels.reset(new (std::nothrow) BYTE[row * static_cast<size_t>(bm.bmHeight)]);
  if (!m_pPixels) return Fail("could not allocate data storage\n");
  int entries = EntriesFor(bits);
  // GetDIBits writes the colour table behind the header, so the block must have room for the
  // entries of this depth.
  auto* head = new (std::nothrow) BYTE[kInfoHeaderSize + 4 * static_cast<size_t>(entries)]();
  if (!head) return Fail("could not allocate BITMAPINFO struct\n");
  m_pInfo.reset(reinterpret_cast<BITMAPINFO*>(head));
  auto& h = m_pInfo->bmiHeader;
  h.biSize = kInfoHeaderSize;
  h.biWidth = bm.bmWidth;
  h.biHeight = bm.bmHeight;
  h.biPlanes = bm.bmPlanes;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(((bits * bm.bmWidth + 31) / 32) * 4 * bm.bmHeight);
  if (GetDIBits(pDC->GetSafeHdc(), *pBitmap, 0, static_cast<UINT>(bm.bmHeight), m_pPixels.get(), m_pInfo.get(),
                DIB_RGB_COLORS) != bm.bmHeight)
    return Fail("call to GetDIBits did not return full number of requested scan lines\n");
  CreatePalette();
  m_bIsPadded = TRUE;
  return TRUE;
}

BOOL CDIBitmap::Load(const CString& path) {
  CFile f;
  if (!f.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return FALSE;
  return Load(&f);
}

// Reads a BMP from the file's current position, so the picture may lie inside a larger file. The
// old picture is dropped first and a failure leaves the object empty. Exceptions from the file or
// from allocation also end in FALSE, without a failure text.
BOOL CDIBitmap::Load(CFile* pFile) {
  DestroyBitmap();
  m_pszFailure = nullptr;
  try {
    const ULONGLONG start = pFile->GetPosition();
    const ULONGLONG length = pFile->GetLength();
    const ULONGLONG avail = length > start ? length - start : 0;
    BYTE fh[kFileHeaderSize];
    if (pFile->Read(fh, kFileHeaderSize) != kFileHeaderSize) return Fail("Error:Unexpected file type, not a DIB\n");
    if (fh[0] != 'B' || fh[1] != 'M') return Fail("Error:Unexpected file type, not a DIB\n");
    const DWORD bfSize = static_cast<DWORD>(ReadLong(fh + 2));
    const DWORD bfOffBits = static_cast<DWORD>(ReadLong(fh + 10));
    BITMAPINFOHEADER ih{};
    if (pFile->Read(&ih, kInfoHeaderSize) != kInfoHeaderSize || ih.biSize != kInfoHeaderSize)
      return Fail("Error:OS2 PM BMP Format not supported\n");
    // The header's sizes must agree with the file before anything is
    // allocated or read by them.
    const int bits = ih.biBitCount;
    if (ih.biWidth <= 0 || ih.biHeight <= 0 || ih.biWidth > 65536 || ih.biHeight > 65536 || ih.biCompression != BI_RGB)
      return Fail("Error:bitmap header does not match the file\n");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
      return Fail("Error:bitmap header does not match the file\n");
    // With this limit GetColorCount stays at 256 or below for palette depths, which fits the
    // 1024-byte table allocated later.
    if (bits <= 8 && ih.biClrUsed > (1u << bits)) return Fail("Error:bitmap header does not match the file\n");
    // The sum is done in 64 bits: 65536 x 65536 pixels at 32 bits need 262144 * 65536 =
    // 17179869184 bytes, too many for a DWORD.
    const ULONGLONG padded = ((static_cast<ULONGLONG>(bits) * ih.biWidth + 31) / 32) * 4;
    const ULONGLONG need = padded * static_cast<ULONGLONG>(ih.biHeight);
    // bfOffBits > bfSize is tested before the subtraction, which would otherwise wrap around. A 5
    // x 2 picture at 24 bits needs 2 * 16 = 32 bytes, so with bfOffBits 54 the file size must be
    // at least 86.
    if (bfOffBits < kFileHeaderSize + kInfoHeaderSize || bfSize > avail || bfOffBits > bfSize || bfSize - bfOffBits < need)
      return Fail("Error:bitmap header does not match the file\n");

    auto* head = new (std::nothrow) BYTE[kInfoHeaderSize + 1024]();
    if (!head) return Fail("could not allocate BITMAPINFO struct\n");
    m_pInfo.reset(reinterpret_cast<BITMAPINFO*>(head));
    std::memcpy(head, &ih, kInfoHeaderSize);
    pFile->Read(head + kInfoHeaderSize, 1024);  // the colour table; a short read leaves zeros
    const ULONGLONG pixelBytes = bfSize - bfOffBits;
    m_pPixels.reset(new (std::nothrow) BYTE[pixelBytes]);
    if (!m_pPixels) return Fail("could not allocate data storage\n");
    // The table read takes up to 1024 bytes whatever the depth and may run into the pixels, so the
    // position is set again from start.
    pFile->Seek(static_cast<LONGLONG>(start + bfOffBits), CFile::begin);
    if (pFile->Read(m_pPixels.get(), static_cast<UINT>(pixelBytes)) != pixelBytes)
      return Fail("Error:bitmap header does not match the file\n");
    CreatePalette();
    m_bIsPadded = TRUE;
    return TRUE;
  } catch (...) {
    DestroyBitmap();
    return FALSE;
  }
}

// Rebuilds tightly packed rows with padding. The loaders here set m_bIsPadded, so their pictures
// return at once.
void CDIBitmap::PadRows() {
  if (m_bIsPadded || !m_pInfo || !m_pPixels) return;
  const size_t packed = static_cast<size_t>(PackedRowBytes()), padded = static_cast<size_t>(PaddedRowBytes());
  const size_t rows = static_cast<size_t>(GetHeight());
  auto out = std::make_unique<BYTE[]>(padded * rows);
  for (size_t r = 0; r < rows; ++r) std::memcpy(out.get() + r * padded, m_pPixels.get() + r * packed, packed);
  m_pPixels = std::move(out);
  m_bIsPadded = TRUE;
}

BOOL CDIBitmap::Save(const CString& path) {
  CFile f;
  if (!f.Open(path, CFile::modeCreate | CFile::modeWrite)) return FALSE;
  return Save(&f);
}

// Writes file header, info header with table, then pixels. A 10 x 10 picture at 8 bits has 12-byte
// rows, so image = 120, bfOffBits = 40 + 1024 + 14 = 1078 and bfSize = 1198. biSizeImage is set to
// 0 in the object as well, which BI_RGB permits.
BOOL CDIBitmap::Save(CFile* pFile) {
  if (!m_pInfo || !m_pPixels) return FALSE;
  try {
    PadRows();
    auto& h = m_pInfo->bmiHeader;
    const DWORD entries = static_cast<DWORD>(GetPaletteEntries());
    const DWORD image = static_cast<DWORD>(PaddedRowBytes()) * static_cast<DWORD>(GetHeight());
    BYTE fh[kFileHeaderSize] = {'B', 'M'};
    const DWORD bfSize = h.biSize + 4 * entries + image + kFileHeaderSize;
    const DWORD bfOffBits = h.biSize + 4 * entries + kFileHeaderSize;
    std::memcpy(fh + 2, &bfSize, 4);
    std::memcpy(fh + 10, &bfOffBits, 4);
    h.biSizeImage = 0;
    pFile->Write(fh, kFileHeaderSize);
    pFile->Write(m_pInfo.get(), kInfoHeaderSize + 4 * entries);
    pFile->Write(m_pPixels.get(), image);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

namespace {
// Selects the palette for one draw call and puts the old one back on every return path. Pictures
// above 8 bits have no palette and leave the DC as it is.
struct PaletteScope {
  CDC* dc;
  CPalette* old = nullptr;
  bool on;
  PaletteScope(CDC* d, CBmpPalette* pal) : dc(d), on(pal != nullptr) {
    if (!on) return;
    old = dc->SelectPalette(pal, FALSE);
    dc->RealizePalette();
    dc->SetStretchBltMode(COLORONCOLOR);
  }
  ~PaletteScope() {
    if (on) dc->SelectPalette(old, FALSE);
  }
};
}  // namespace

BOOL CDIBitmap::DrawDIB(CDC* pDC, int x, int y, int cx, int cy) {
  if (!m_pInfo) return FALSE;
  PaletteScope ps(pDC, m_pPal.get());
  return StretchDIBits(pDC->GetSafeHdc(), x, y, cx, cy, 0, 0, GetWidth(), GetHeight(), m_pPixels.get(), m_pInfo.get(),
                       DIB_RGB_COLORS, SRCCOPY) != 0;
}
BOOL CDIBitmap::DrawDIB(CDC* pDC, int x, int y) { return DrawDIB(pDC, x, y, GetWidth(), GetHeight()); }
// Copies without scaling. GDI counts the source y of a bottom-up picture from its lowest row: in a
// picture 100 high, a source rectangle with top 10 and height 30 starts at 100 - 10 - 30 = 60.
int CDIBitmap::DrawDIB(CDC* pDC, CRect& rcDest, CRect& rcSrc) {
  if (!m_pInfo) return 0;
  PaletteScope ps(pDC, m_pPal.get());
  return SetDIBitsToDevice(pDC->GetSafeHdc(), rcDest.left, rcDest.top, static_cast<DWORD>(rcDest.Width()),
                           static_cast<DWORD>(rcDest.Height()), rcSrc.left,
                           GetHeight() - rcSrc.top - rcSrc.Height(), 0, static_cast<UINT>(GetHeight()), m_pPixels.get(),
                           m_pInfo.get(), DIB_RGB_COLORS);
}

// ================================================================ CCeXDib
CCeXDib::~CCeXDib() { Free(); }
void CCeXDib::Free() {
  m_hDib.reset();
  m_hBitmap.reset();
  m_hMemDC.reset();
  m_lpBits = nullptr;
}
DWORD CCeXDib::GetSize() const { return m_bi.biSize + m_bi.biSizeImage + 4u * m_wColors; }
// Pixels follow the header and the table. At 8 bits they start at 40 + 4 * 256 = 1064.
BYTE* CCeXDib::GetBits() const { return m_hDib ? m_hDib.get() + m_bi.biSize + 4u * m_wColors : nullptr; }
RGBQUAD* CCeXDib::GetPalette() const {
  return m_hDib && m_wColors ? reinterpret_cast<RGBQUAD*>(m_hDib.get() + m_bi.biSize) : nullptr;
}

// Frees the old picture first, so a rejected size leaves the object empty. The new block is
// zeroed, so its pixels and colours start at 0. The returned pointer addresses the header and
// stays owned by this object.
BYTE* CCeXDib::Create(DWORD dwWidth, DWORD dwHeight, WORD wBitCount) {
  Free();
  m_bi = BITMAPINFOHEADER{};
  m_wColors = static_cast<WORD>(EntriesFor(wBitCount));
  if (dwWidth == 0 || dwHeight == 0 || dwWidth > 65536 || dwHeight > 65536) return nullptr;
  m_dwLineWidth = ((dwWidth * wBitCount + 31) / 32) * 4;
  m_bi = BITMAPINFOHEADER{kInfoHeaderSize, static_cast<LONG>(dwWidth), static_cast<LONG>(dwHeight), 1, wBitCount,
                          BI_RGB, dwHeight * m_dwLineWidth, 0, 0, 0, 0};
  m_hDib.reset(new (std::nothrow) BYTE[GetSize()]());
  if (!m_hDib) return nullptr;
  std::memcpy(m_hDib.get(), &m_bi, kInfoHeaderSize);
  return m_hDib.get();
}
void CCeXDib::Clone(CCeXDib* src) {
  if (!src || !src->m_hDib) return;
  if (Create(src->GetWidth(), src->GetHeight(), src->GetBitCount())) std::memcpy(m_hDib.get(), src->m_hDib.get(), GetSize());
}
void CCeXDib::Clear(BYTE byVal) {
  if (m_hDib) std::memset(GetBits(), byVal, m_bi.biSizeImage);
}
void CCeXDib::SetPixelIndex(DWORD dwX, DWORD dwY, BYTE byI) {
  if (!m_hDib || dwX >= GetWidth() || dwY >= GetHeight()) return;
  // Callers count rows from the top, the buffer from the bottom: in a picture 10 high, dwY 0 is
  // stored row 9.
  BYTE* row = GetBits() + (GetHeight() - dwY - 1) * m_dwLineWidth;
  // A pixel is found by the bit count: a palette index is a byte, a nibble
  // or a bit; pictures without a palette have no index to set.
  switch (m_bi.biBitCount) {
    case 8: row[dwX] = byI; break;
    case 4: {
      BYTE& b = row[dwX / 2];
      // The left pixel of a pair is in the high nibble, so x = 5 changes the low half of byte 2.
      // The other half is kept.
      b = (dwX % 2) ? static_cast<BYTE>((b & 0xF0) | (byI & 0x0F)) : static_cast<BYTE>((b & 0x0F) | (byI << 4));
      break;
    }
    case 1: {
      // The leftmost pixel is the highest bit: x = 10 is in byte 1 with mask 0x80 >> 2 = 0x20.
      BYTE mask = static_cast<BYTE>(0x80 >> (dwX % 8));
      BYTE& b = row[dwX / 8];
      b = (byI & 1) ? static_cast<BYTE>(b | mask) : static_cast<BYTE>(b & ~mask);
      break;
    }
    default: break;
  }
}
void CCeXDib::SetPaletteIndex(BYTE byIdx, BYTE byR, BYTE byG, BYTE byB) {
  if (!m_hDib || byIdx >= m_wColors) return;
  RGBQUAD* p = GetPalette();
  p[byIdx] = RGBQUAD{byB, byG, byR, 0};
}
void CCeXDib::SetGrayPalette() {
  if (!m_hDib || !m_wColors) return;
  RGBQUAD* p = GetPalette();
  for (int i = 0; i < m_wColors; ++i) p[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  p[0] = RGBQUAD{0, 0, 0, 0};
  // The last entry is forced to white. With 256 entries the ramp already ends there, but a
  // two-entry palette would end at grey level 1.
  p[m_wColors - 1] = RGBQUAD{255, 255, 255, 0};
}
void CCeXDib::BlendPalette(COLORREF cr, DWORD dwPercent) {
  if (!m_hDib || !m_wColors) return;
  if (dwPercent > 100) dwPercent = 100;
  RGBQUAD* p = GetPalette();
  // Integer mix of old and new colour: 200 blended with 100 at 25 percent gives (200 * 75 + 100 *
  // 25) / 100 = 175. The result is written back, so repeated calls add up.
  auto mix = [dwPercent](BYTE a, BYTE b) { return static_cast<BYTE>((a * (100 - dwPercent) + b * dwPercent) / 100); };
  for (int i = 0; i < m_wColors; ++i) {
    p[i].rgbBlue = mix(p[i].rgbBlue, GetBValue(cr));
    p[i].rgbGreen = mix(p[i].rgbGreen, GetGValue(cr));
    p[i].rgbRed = mix(p[i].rgbRed, GetRValue(cr));
  }
}
// The DIB section is created on the first call and kept until Free; the pixels are copied into it
// on each call, so later pixel changes appear. Its colours are taken at creation, so palette
// changes belong before the first Draw.
void CCeXDib::Draw(HDC hDC, DWORD dwX, DWORD dwY) {
  if (!m_hDib) return;
  if (!m_hBitmap) {
    void* bits = nullptr;
    m_hBitmap.reset(
        CreateDIBSection(hDC, reinterpret_cast<BITMAPINFO*>(m_hDib.get()), DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!m_hBitmap) return;
    m_lpBits = static_cast<BYTE*>(bits);
    if (!m_lpBits) return;
  }
  std::memcpy(m_lpBits, GetBits(), m_bi.biSizeImage);
  if (!m_hMemDC) m_hMemDC.reset(CreateCompatibleDC(hDC));
  HGDIOBJ old = SelectObject(m_hMemDC.get(), m_hBitmap.get());
  BitBlt(hDC, static_cast<int>(dwX), static_cast<int>(dwY), m_bi.biWidth, m_bi.biHeight, m_hMemDC.get(), 0, 0,
         SRCCOPY);
  SelectObject(m_hMemDC.get(), old);
}
BOOL CCeXDib::WriteBMP(LPCWSTR bmpFileName) {
  if (!bmpFileName || !*bmpFileName || !m_hDib) return FALSE;
  CFile f;
  if (!f.Open(bmpFileName, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive)) return FALSE;
  try {
    BYTE fh[kFileHeaderSize] = {'B', 'M'};
    DWORD size = GetSize() + kFileHeaderSize, off = kInfoHeaderSize + 4u * m_wColors + kFileHeaderSize;
    std::memcpy(fh + 2, &size, 4);
    std::memcpy(fh + 10, &off, 4);
    f.Write(fh, kFileHeaderSize);
    f.Write(m_hDib.get(), GetSize());
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

// ============================================================ private font
namespace {
LOGFONTW g_privateFont{};
}
BOOL LoadPrivateFont() {
  AddFontResourceExW(u"HarmonyOS_Sans_Regular.ttf", FR_PRIVATE, nullptr);
  SendNotifyMessageW(HWND_BROADCAST, 0x001D /* WM_FONTCHANGE */, 0, 0);
  // Clearing the structure first supplies the terminating zero, since the copy below writes just
  // the 22 characters of the name.
  g_privateFont = LOGFONTW{};
  std::u16string face = u"HarmonyOS_Sans_Regular";
  std::copy(face.begin(), face.end(), g_privateFont.lfFaceName);
  return RemoveFontResourceW(u"HarmonyOS_Sans_Regular.ttf");
}
