// Texts through the ANSI code page, and numbers read from texts.
#include "runners/probes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "win32core/codepage.h"

char* NewAnsiString(const CString& str) {
  const std::string ansi = CStringToAnsi(str);
  char* out = new char[ansi.size() + 1];
  std::copy(ansi.begin(), ansi.end(), out);
  out[ansi.size()] = 0;
  return out;
}

char16_t* NewWideString(const char* bytes) {
  const std::u16string wide = win32::FromCodePage(bytes ? std::string_view(bytes) : std::string_view());
  char16_t* out = new char16_t[wide.size() + 1];
  std::copy(wide.begin(), wide.end(), out);
  out[wide.size()] = 0;
  return out;
}

CString AnsiToCString(const std::string& bytes) { return CString(win32::FromCodePage(bytes)); }

std::string CStringToAnsi(const CString& str) { return win32::ToCodePage(str.view()); }

double ScanDouble(CString str) {
  str.Trim();
  float value = 0;
  return std::sscanf(CStringToAnsi(str).c_str(), "%f", &value) == 1 ? value : 0.0;
}

int TextToInt(const CString& str) { return std::atoi(CStringToAnsi(str).c_str()); }

double TextToDouble(const CString& str) { return std::strtod(CStringToAnsi(str).c_str(), nullptr); }
