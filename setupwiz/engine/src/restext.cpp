#include "engine/restext.h"

#include <algorithm>
#include <cstdio>
#include "engine/config.h"
#include "locking/guarded.h"
#include "win32/cstring.h"

namespace {
locking::Guarded<HMODULE> g_hResLib(nullptr);
}  // namespace

HMODULE LoadResourceLibrary() {
  const auto lib = g_hResLib.lock();
  if (!*lib) {
    // By full path in the program's folder: a library of that name anywhere
    // else must never be picked up.
    const CString path = GetProgramFolder() + u"\\Wrenfold.dll";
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
