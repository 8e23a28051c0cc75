// Device-independent bitmaps of the skin: CDIBitmap (the background of a
// bitmap dialog, loaded from a resource or a BMP file, drawn and saved),
// its palette CBmpPalette, the self-contained CCeXDib, and LoadPrivateFont.
#pragma once

#include <memory>

#include "win32core/file.h"
#include "win32ui/afxui.h"

class CDIBitmap;

class CBmpPalette : public CPalette {
 public:
  explicit CBmpPalette(CDIBitmap* pBmp);
};

class CDIBitmap {
 public:
  CDIBitmap() = default;
  CDIBitmap(const CDIBitmap&) = delete;
  CDIBitmap& operator=(const CDIBitmap&) = delete;
  virtual ~CDIBitmap();

  virtual int DrawDIB(CDC* pDC, CRect& rcDest, CRect& rcSrc);
  virtual BOOL DrawDIB(CDC* pDC, int x, int y, int cx, int cy);
  virtual BOOL DrawDIB(CDC* pDC, int x, int y);
  virtual BOOL Load(const CString& path);
  virtual BOOL Load(CFile* pFile);
  virtual BOOL Save(const CString& path);
  virtual BOOL Save(CFile* pFile);

  BOOL LoadResource(UINT nID);
  BOOL LoadResource(LPCWSTR name);
  BOOL CreateFromBitmap(CDC* pDC, CBitmap* pBitmap);
  BOOL CreatePalette();
  void DestroyBitmap();  // frees header, pixels and palette
  void DestroyPalette();

  BITMAPINFO* GetHeaderPtr() const { return m_pInfo.get(); }
  RGBQUAD* GetColorTablePtr() const;
  BYTE* GetPixelPtr() const { return m_pPixels.get(); }
  CBmpPalette* GetPalette() const { return m_pPal.get(); }
  int GetWidth() const { return m_pInfo ? m_pInfo->bmiHeader.biWidth : 0; }
  int GetHeight() const { return m_pInfo ? m_pInfo->bmiHeader.biHeight : 0; }
  int GetBitCount() const { return m_pInfo ? m_pInfo->bmiHeader.biBitCount : 0; }
  int GetColorCount() const;
  // Colour-table entries by bit count: 2, 16, 256, or 0 above 8 bits.
  int GetPaletteEntries() const;
  BOOL IsPadded() const { return m_bIsPadded; }
  // The internal text of the last failure (never shown to the user).
  const char* GetLastFailure() const { return m_pszFailure; }

  // Packed and padded row sizes for the current header.
  int PackedRowBytes() const;
  int PaddedRowBytes() const;

 protected:
  // The header is allocated as bytes: header and colour table in one block.
  struct HeaderDelete {
    void operator()(BITMAPINFO* p) const { delete[] reinterpret_cast<BYTE*>(p); }
  };
  std::unique_ptr<BITMAPINFO, HeaderDelete> m_pInfo;  // 40-byte header and colour table
  std::unique_ptr<BYTE[]> m_pPixels;                  // bottom-up rows
  std::unique_ptr<CBmpPalette> m_pPal;                // 8 bits per pixel or fewer
  BOOL m_bIsPadded = FALSE;       // rows padded to 4 bytes
  const char* m_pszFailure = nullptr;

  BOOL Fail(const char* text);
  // Takes rows that are not padded yet into a new buffer of the padded size.
  void PadRows();
  friend class CDIBitmapTestAccess;
};

class CCeXDib {
 public:
  CCeXDib() = default;
  CCeXDib(const CCeXDib&) = delete;
  CCeXDib& operator=(const CCeXDib&) = delete;
  virtual ~CCeXDib();

  BYTE* Create(DWORD dwWidth, DWORD dwHeight, WORD wBitCount);
  void Clone(CCeXDib* src);
  void Draw(HDC hDC, DWORD dwX, DWORD dwY);
  void BlendPalette(COLORREF cr, DWORD dwPercent);
  void Clear(BYTE byVal = 0);
  void SetPixelIndex(DWORD dwX, DWORD dwY, BYTE byI);
  void SetPaletteIndex(BYTE byIdx, BYTE byR, BYTE byG, BYTE byB);
  void SetGrayPalette();
  BOOL WriteBMP(LPCWSTR bmpFileName);

  DWORD GetSize() const;
  BYTE* GetBits() const;
  DWORD GetWidth() const { return static_cast<DWORD>(m_bi.biWidth); }
  DWORD GetHeight() const { return static_cast<DWORD>(m_bi.biHeight); }
  DWORD GetLineWidth() const { return m_dwLineWidth; }
  WORD GetBitCount() const { return m_bi.biBitCount; }
  WORD GetNumColors() const { return m_wColors; }
  RGBQUAD* GetPalette() const;

 private:
  void Free();
  std::unique_ptr<BYTE[]> m_hDib;  // BITMAPINFOHEADER, colour table, pixels
  BITMAPINFOHEADER m_bi{};
  DWORD m_dwLineWidth = 0;
  WORD m_wColors = 0;
  win32ui::OwnedDC m_hMemDC;  // kept between draws
  win32ui::OwnedGdiObject<HBITMAP> m_hBitmap;  // the DIB section Draw blits from
  BYTE* m_lpBits = nullptr;
};

// Registers the outside party's font file for this process and removes it
// again; returns the result of the removal.
BOOL LoadPrivateFont();
