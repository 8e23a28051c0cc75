#include "engine/restext.h"

#include <algorithm>
#include <cstdio>
#include "engine/config.h"
#include "locking/guarded.h"
#include "win32core/cstring.h"

namespace {
locking::Guarded<HMODULE> g_hResLib(nullptr);
}  // namespace

HMODULE LoadResourceLibrary() {
  const auto lib = g_hResLib.lock();
  if (!*lib) {
    // By full path in the program's folder: a library of that name anywhere
    // else must never be picked up.
    // Where the run holds that folder, through its descriptor: its name
    // may lead to another folder by now.
    const CString path = GetProgramFolder() + u"\\Wrenfold.dll";
    if (const int held = HeldProgramFolder(); held >= 0)
      *lib = win32::LoadLibraryIn(held, u"Wrenfold.dll", path.str());
    else
      *lib = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  }
  return *lib;
}

void engine_test::ForgetResourceLibrary() {
  const auto lib = g_hResLib.lock();
  if (*lib) FreeLibrary(*lib);
  *lib = nullptr;
}

HMODULE LoadResourceLibraryOrReport() {
  HMODULE h = LoadResourceLibrary();
  if (!h) std::printf("Error: Cannot load Wrenfold.dll!\n");
  return h;
}

CResText::CResText(UINT nID, LPCWSTR lpszDefault) : m_lpszDefault(lpszDefault), m_nID(nID) {
  m_szText[0] = 0;
  LoadResourceLibrary();
}

LPCWSTR CResText::GetText() {
  const int n = LoadStringW(LoadResourceLibrary(), m_nID, m_szText, 1000);
  if (n > 0) {
    m_szText[n] = 0;
    return m_szText;
  }
  // The built-in default, bounded by the buffer.
  const std::size_t len = std::min<std::size_t>(win32::StrLen(m_lpszDefault), 999);
  std::copy(m_lpszDefault ? m_lpszDefault : u"", (m_lpszDefault ? m_lpszDefault : u"") + len, m_szText);
  m_szText[len] = 0;
  return m_szText;
}

CString Text(UINT nID, LPCWSTR lpszDefault) { return CString(CResText(nID, lpszDefault).GetText()); }

namespace {
// The kinds of value a format text asks for: d (signed), u (unsigned), f,
// s, c, p, and * for a width or precision taken from the values.
std::u16string Placeholders(const char16_t* t) {
  std::u16string kinds;
  for (const char16_t* p = t; p && *p; ++p) {
    if (*p != u'%') continue;
    ++p;
    if (*p == u'%') continue;
    while (*p && std::u16string_view(u"-+ 0#").find(*p) != std::u16string_view::npos) ++p;
    for (int part = 0; part < 2; ++part) {
      if (*p == u'*') {
        kinds += u'*';
        ++p;
      }
      while (*p >= u'0' && *p <= u'9') ++p;
      if (part == 0 && *p == u'.') ++p;
      else break;
    }
    while (*p && std::u16string_view(u"hlLIzjtw3264q").find(*p) != std::u16string_view::npos) ++p;
    switch (*p) {
      case u'd': case u'i': kinds += u'd'; break;
      case u'u': case u'x': case u'X': case u'o': kinds += u'u'; break;
      case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A': kinds += u'f'; break;
      case u's': case u'S': kinds += u's'; break;
      case u'c': case u'C': kinds += u'c'; break;
      case u'p': kinds += u'p'; break;
      case 0: kinds += u'?'; return kinds;
      default: kinds += u'?'; break;
    }
  }
  return kinds;
}
}  // namespace

bool SameFormatPlaceholders(const char16_t* text, const char16_t* reference) {
  return Placeholders(text) == Placeholders(reference);
}
