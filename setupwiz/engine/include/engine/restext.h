// User-interface texts of the resource library Wrenfold.dll, each with the
// built-in default of its call site.
#pragma once

#include "win32core/cstring.h"
#include "win32core/module.h"
#include "win32core/types.h"

// The resource library, loaded once by its full path in the program's own
// folder (never through a library search path) and never freed. Null when
// it cannot be loaded; the next call tries again.
HMODULE LoadResourceLibrary();
// The same, writing "Error: Cannot load Wrenfold.dll!" to the standard
// output when the library cannot be loaded.
HMODULE LoadResourceLibraryOrReport();
namespace engine_test {
// Forgets the loaded library so that a test can load another machine's.
void ForgetResourceLibrary();
}  // namespace engine_test

class CResText {
 public:
  CResText(UINT nID, LPCWSTR lpszDefault);
  CResText(const CResText&) = delete;
  CResText& operator=(const CResText&) = delete;
  // The library's text, or the default (empty without one); valid while
  // the object lives.
  LPCWSTR GetText();
  operator LPCWSTR() { return GetText(); }  // NOLINT

 private:
  WCHAR m_szText[1000];
  LPCWSTR m_lpszDefault;
  UINT m_nID;
};

// Text nID of the library (or the default) as a string of its own.
CString Text(UINT nID, LPCWSTR lpszDefault);

// Whether a format text asks for the same values, in the same order, as the
// built-in default it stands in for (conversions compared by kind).
bool SameFormatPlaceholders(const char16_t* text, const char16_t* reference);
// Formats resource text nID with the call site's values. A library text
// whose placeholders do not match the built-in default's is not used: the
// default is formatted instead.
template <typename... Args>
CString FormatResText(UINT nID, LPCWSTR lpszDefault, const Args&... args) {
  CResText text(nID, lpszDefault);
  LPCWSTR fmt = text.GetText();
  if (!SameFormatPlaceholders(fmt, lpszDefault ? lpszDefault : u"")) fmt = lpszDefault ? lpszDefault : u"";
  CString out;
  out.Format(fmt, args...);
  return out;
}
