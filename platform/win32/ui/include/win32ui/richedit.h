// The rich edit control ("RichEdit20W"), headless: text streamed in as RTF
// or plain text is kept as plain text (the window text) and drawn wrapped
// in the default character colour.
#pragma once

#include "win32ui/winuser.h"

#define RICHEDIT_CLASSW u"RichEdit20W"

#define EM_STREAMIN (WM_USER + 73)
#define EM_SETCHARFORMAT (WM_USER + 68)
#define EM_GETCHARFORMAT (WM_USER + 58)

#define SF_TEXT 0x0001
#define SF_RTF 0x0002

#define SCF_DEFAULT 0x0000

#define CFM_COLOR 0x40000000u
#define CFE_AUTOCOLOR 0x40000000u

using EDITSTREAMCALLBACK = DWORD (*)(DWORD_PTR cookie, LPBYTE buffer, LONG cb, LONG* pcb);
struct EDITSTREAM {
  DWORD_PTR dwCookie = 0;
  DWORD dwError = 0;
  EDITSTREAMCALLBACK pfnCallback = nullptr;
};

struct CHARFORMAT2W {
  UINT cbSize = sizeof(CHARFORMAT2W);
  DWORD dwMask = 0;
  DWORD dwEffects = 0;
  LONG yHeight = 0;
  LONG yOffset = 0;
  COLORREF crTextColor = 0;
  BYTE bCharSet = 0;
  BYTE bPitchAndFamily = 0;
  WCHAR szFaceName[32] = {};
};

namespace win32ui {
// The plain text of an RTF document: control words and the font, colour
// and style tables dropped, \par and \line as line breaks, \'hh as a byte
// of the Windows-1252 code page, \uN as that character.
std::u16string RtfToPlainText(const std::string& rtf);
}  // namespace win32ui
