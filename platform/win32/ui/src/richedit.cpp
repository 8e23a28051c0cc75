// The rich edit control of the window model.
#include "win32ui/richedit.h"

#include <cctype>
#include <cstdlib>

#include "internal.h"

using namespace win32ui::detail;

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the others map to themselves.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
// Bytes outside 0x80 to 0x9F pass through unchanged, so 0xE9 gives U+00E9, while 0x93 is entry 19
// of the table and gives U+201C.
char16_t FromCp1252(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b; }

// Control words that open a group holding something other than body text. RtfToPlainText drops the
// rest of the group once it meets one of them.
bool IsDestinationToSkip(const std::string& word) {
  return word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" || word == "pict" ||
         word == "header" || word == "footer" || word == "listtable" || word == "listoverridetable" ||
         word == "generator";
}

// Handles loading, the character colour and painting itself and leaves other messages to
// DefWindowProcW. The control keeps plain text with one colour for the whole of it, so formatting
// in a loaded stream is lost.
LRESULT RichEditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case EM_STREAMIN: {
      auto* es = reinterpret_cast<EDITSTREAM*>(lp);
      if (!es || !es->pfnCallback) return 0;
      std::string bytes;
      BYTE chunk[4096];
      for (;;) {
        LONG got = 0;
        // The callback is asked for chunks of up to 4096 bytes until it reports an error or
        // delivers nothing. The bytes gathered before an error are still converted and set below.
        es->dwError = es->pfnCallback(es->dwCookie, chunk, sizeof chunk, &got);
        if (es->dwError != 0 || got <= 0) break;
        bytes.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
      }
      std::u16string text;
      if (wp & SF_RTF) {
        text = win32ui::RtfToPlainText(bytes);
      } else {
        for (unsigned char c : bytes) text.push_back(FromCp1252(c));
      }
      SetWindowTextW(h, text.c_str());
      return static_cast<LRESULT>(text.size());
    }
    case EM_SETCHARFORMAT:
    case EM_GETCHARFORMAT: {
      auto* cf = reinterpret_cast<CHARFORMAT2W*>(lp);
      // The lock is held until the case returns, because the pointer from Find is good only while
      // no other thread can destroy the window.
      std::lock_guard lk(Lock());
      Wnd* w = Find(h);
      if (!w || !cf) return 0;
      if (msg == EM_GETCHARFORMAT) {
        cf->dwMask = CFM_COLOR;
        cf->dwEffects = w->autoColour ? CFE_AUTOCOLOR : 0;
        cf->crTextColor = w->charColour;
        return cf->dwMask;
      }
      if (cf->dwMask & CFM_COLOR) {
        w->autoColour = (cf->dwEffects & CFE_AUTOCOLOR) != 0;
        w->charColour = cf->crTextColor;
      }
      return 1;
    }
    case WM_PAINT: {
      COLORREF colour = RGB(0, 0, 0);  // the window text colour
      std::u16string text;
      {
        // Colour and text are copied out so that the drawing below runs without the window lock.
        std::lock_guard lk(Lock());
        if (Wnd* w = Find(h)) {
          if (!w->autoColour) colour = w->charColour;
          text = w->text;
        }
      }
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(h, &ps);
      RECT rc;
      GetClientRect(h, &rc);
      FillRect(hdc, &rc, GetSysColorBrush(COLOR_WINDOW));
      rc = RECT{rc.left + 4, rc.top + 4, rc.right - 4, rc.bottom - 4};
      SetBkMode(hdc, TRANSPARENT);
      SetTextColor(hdc, colour);
      DrawTextW(hdc, text.c_str(), -1, &rc, DT_LEFT | DT_WORDBREAK);
      EndPaint(h, &ps);
      return 0;
    }
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

namespace win32ui {

// Walks the bytes once, keeping one drop flag per open group. Unknown control words vanish
// together with their number, and line ends at the very end of the text are trimmed.
std::u16string RtfToPlainText(const std::string& rtf) {
  std::u16string out;
  // Per group: whether its text is dropped.
  std::vector<bool> skip{false};
  int ucSkip = 0;  // characters after \uN that stand in for it
  for (size_t i = 0; i < rtf.size();) {
    const char c = rtf[i];
    if (c == '{') {
      // A nested group inherits the flag of the group around it, so everything inside a dropped
      // group is dropped too.
      skip.push_back(skip.back());
      ++i;
    } else if (c == '}') {
      // The bottom entry stays even when closing braces outnumber opening ones, as skip.back()
      // needs an element.
      if (skip.size() > 1) skip.pop_back();
      ++i;
    } else if (c == '\r' || c == '\n') {
      ++i;
    } else if (c != '\\') {
      if (!skip.back()) {
        if (ucSkip > 0) --ucSkip;
        else out.push_back(FromCp1252(static_cast<unsigned char>(c)));
      }
      ++i;
    } else if (i + 1 >= rtf.size()) {
      ++i;
    } else {
      const char n = rtf[i + 1];
      if (n == '\\' || n == '{' || n == '}') {
        if (!skip.back()) out.push_back(static_cast<char16_t>(n));
        i += 2;
      } else if (n == '*') {
        skip.back() = true;
        i += 2;
      } else if (n == '\'') {
        const std::string hex = rtf.substr(i + 2, 2);
        if (!skip.back()) {
          if (ucSkip > 0) --ucSkip;
          else out.push_back(FromCp1252(static_cast<unsigned char>(std::strtol(hex.c_str(), nullptr, 16))));
        }
        i += 4;
      } else if (!std::isalpha(static_cast<unsigned char>(n))) {
        if (n == '~' && !skip.back()) out.push_back(u'\u00a0');
        i += 2;
      } else {
        size_t j = i + 1;
        std::string word;
        while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j]))) word += rtf[j++];
        std::string number;
        if (j < rtf.size() && (rtf[j] == '-' || std::isdigit(static_cast<unsigned char>(rtf[j])))) {
          number += rtf[j++];
          while (j < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[j]))) number += rtf[j++];
        }
        // One space ends a control word and belongs to it, so "\b bold" gives "bold"; a second
        // space would be text.
        if (j < rtf.size() && rtf[j] == ' ') ++j;
        i = j;
        if (IsDestinationToSkip(word)) {
          skip.back() = true;
        } else if (skip.back()) {
        } else if (word == "par" || word == "line") {
          out += u"\n";
        } else if (word == "tab") {
          out += u"\t";
        } else if (word == "u" && !number.empty()) {
          long v = std::strtol(number.c_str(), nullptr, 10);
          if (v < 0) v += 65536;
          out.push_back(static_cast<char16_t>(v));
          ucSkip = 1;
        }
      }
    }
  }
  while (!out.empty() && out.back() == u'\n') out.pop_back();
  return out;
}

}  // namespace win32ui

namespace win32ui::detail {
WNDPROC RichEditClassProc() { return RichEditProc; }
}  // namespace win32ui::detail
