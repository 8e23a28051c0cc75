// Code-page conversion between UTF-16 and byte strings, through iconv.
// CP_ACP is the machine's ANSI code page (the machine profile's
// AnsiCodePage, 1252 by default). Characters that the target code page
// cannot represent become its default character ('?'); there is no
// best-fit mapping.
#pragma once

#include <string>
#include <string_view>

#include "win32core/types.h"

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_UTF8 65001u

#define MB_PRECOMPOSED 0x00000001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_NO_BEST_FIT_CHARS 0x00000400u

// The machine's ANSI and OEM code pages.
UINT GetACP();
UINT GetOEMCP();

// As the Win32 functions: cchWideChar / cbMultiByte of -1 includes the
// terminating zero; an output size of 0 asks for the required size; a too
// small output fails with ERROR_INSUFFICIENT_BUFFER and returns 0.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar);

namespace win32 {
// Whole-string forms (no terminator in the result).
std::string ToCodePage(std::u16string_view s, UINT codePage = CP_ACP, bool* usedDefault = nullptr);
std::u16string FromCodePage(std::string_view s, UINT codePage = CP_ACP);
}  // namespace win32
