/*
 * Converts text between UTF-16 and Windows code pages, with iconv supplying the tables. The two
 * Win32 conversion calls check arguments and buffer sizes and leave the work to ToCodePage and
 * FromCodePage, which resolve the code page, pass UTF-8 to its own routines and walk other text
 * one character at a time. A character that cannot be converted is replaced, while a code page
 * iconv cannot open throws; the Win32 calls turn that exception into a last error and a result of
 * 0.
 */
#include "win32core/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

#include "machine_internal.h"
#include "utf/utf.h"
#include "win32core/cstring.h"

namespace win32 {

namespace {

UINT Resolve(UINT cp) {
  if (cp == CP_ACP) return Machine().ansiCodePage;
  if (cp == CP_OEMCP) return Machine().oemCodePage;
  return cp;
}

std::string IconvName(UINT cp) {
  switch (cp) {
    case 65001: return "UTF-8";
    case 20127: return "US-ASCII";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28605: return "ISO-8859-15";
    case 1200: return "UTF-16LE";
    case 20936: return "GB2312";
    case 54936: return "GB18030";
    // A number not listed takes the CP form, so 1252 gives "CP1252"; whether iconv knows the name
    // shows only in Converter::Open.
    default: return "CP" + std::to_string(cp);
  }
}

// Bytes that the Windows code page 1252 passes through although iconv's
// table leaves them undefined.
bool Cp1252Passthrough(unsigned v) { return v == 0x81 || v == 0x8D || v == 0x8F || v == 0x90 || v == 0x9D; }

// An iconv conversion, opened when first needed.
class Converter {
 public:
  Converter() = default;
  ~Converter() {
    if (ok()) iconv_close(m_cd);
  }
  // A copy would close the same descriptor a second time.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // Opens the conversion; false when iconv has none.
  bool Open(const std::string& to, const std::string& from) {
    m_cd = iconv_open(to.c_str(), from.c_str());
    return ok();
  }
  bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  // Converts a whole unit; false when iconv refuses it.
  bool Run(const char* in, std::size_t inLen, std::string& out) {
    // Puts the descriptor back in its initial state, since a unit refused earlier may have left it
    // part way through a sequence.
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    char buf[64];
    char* ip = const_cast<char*>(in);
    std::size_t il = inLen;
    char* op = buf;
    std::size_t ol = sizeof buf;
    // A lead byte without its trail byte fails here, which lets FromCodePage try again with more
    // bytes. Nothing reaches `out` until both iconv calls have succeeded.
    if (iconv(m_cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) return false;
    // Writes whatever a stateful encoding needs to return to its initial state, so that each
    // unit's bytes stand alone.
    if (iconv(m_cd, nullptr, nullptr, &op, &ol) == static_cast<std::size_t>(-1)) return false;
    out.append(buf, static_cast<std::size_t>(op - buf));
    return true;
  }

 private:
  iconv_t m_cd = reinterpret_cast<iconv_t>(-1);
};

}  // namespace

std::string ToCodePage(std::u16string_view s, UINT codePage, bool* usedDefault) {
  const UINT cp = Resolve(codePage);
  if (usedDefault) *usedDefault = false;
  if (cp == CP_UTF8) return Utf16ToUtf8(s);
  Converter conv;  // opened at the first character that needs it
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t unit[2] = {s[i], 0};
    const std::size_t n = utf::CharLength(s, i);
    if (n == 2) unit[1] = s[++i];
    // Code page 1200 is left out because its ASCII takes two bytes: 'A' must become 41 00.
    if (s[i] < 0x80 && n == 1 && cp != 1200) {  // ASCII is the same in every ANSI code page
      out += static_cast<char>(s[i]);
      continue;
    }
    if (cp == 1252 && n == 1 && Cp1252Passthrough(unit[0])) {
      out += static_cast<char>(unit[0]);
      continue;
    }
    // Text that never gets this far, such as an empty string, does not throw even for a code page
    // iconv lacks.
    if (!conv.ok() && !conv.Open(IconvName(cp), "UTF-16LE"))
      throw std::runtime_error("code page " + std::to_string(cp) + " is not available");
    char le[4];
    for (std::size_t k = 0; k < n; ++k) {
      le[2 * k] = static_cast<char>(unit[k] & 0xFF);
      le[2 * k + 1] = static_cast<char>(unit[k] >> 8);
    }
    if (!conv.Run(le, 2 * n, out)) {
      // One mark for each character, so a surrogate pair gives a single '?'.
      out += '?';
      if (usedDefault) *usedDefault = true;
    }
  }
  return out;
}

std::u16string FromCodePage(std::string_view s, UINT codePage) {
  const UINT cp = Resolve(codePage);
  if (cp == CP_UTF8) return Utf8ToUtf16(s);
  Converter conv;  // opened at the first byte that needs it
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    if (cp == 1252 && Cp1252Passthrough(c)) {
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    if (!conv.ok() && !conv.Open("UTF-16LE", IconvName(cp)))
      throw std::runtime_error("code page " + std::to_string(cp) + " is not available");
    // Try one, then two bytes (double-byte code pages), then give up on one byte.
    std::string u;
    std::size_t used = 0;
    // The shortest length iconv accepts wins. In code page 932 the byte 82 alone is incomplete,
    // and 82 A0 gives U+3042; the limit of 4 leaves room for the four-byte sequences of GB18030.
    for (std::size_t len = 1; len <= 4 && i + len <= s.size(); ++len) {
      u.clear();
      if (conv.Run(s.data() + i, len, u)) {
        used = len;
        break;
      }
    }
    if (!used) {
      out += u'\uFFFD';
      // Only one byte is given up, so the next one is tried as the start of a character.
      ++i;
      continue;
    }
    // The bytes 42 30 join to 0x3042. The casts to unsigned char keep a byte of 0x80 or more from
    // being sign-extended into the other half.
    for (std::size_t k = 0; k + 1 < u.size(); k += 2)
      out += static_cast<char16_t>(static_cast<unsigned char>(u[k]) | (static_cast<unsigned char>(u[k + 1]) << 8));
    i += used;
  }
  return out;
}

}  // namespace win32

UINT GetACP() { return win32::Machine().ansiCodePage; }
UINT GetOEMCP() { return win32::Machine().oemCodePage; }

int WideCharToMultiByte(UINT CodePage, DWORD, LPCWSTR src, int cchWideChar, LPSTR dst, int cbMultiByte,
                        LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar) {
  if (!src || cchWideChar == 0 || cbMultiByte < 0 || (cbMultiByte > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A negative count takes the terminator along, so it is converted and counted in the result;
  // with an explicit count no terminator is added.
  const std::size_t n = cchWideChar < 0 ? win32::StrLen(src) + 1 : static_cast<std::size_t>(cchWideChar);
  bool used = false;
  std::string bytes;
  try {
    bytes = win32::ToCodePage(std::u16string_view(src, n), CodePage, &used);
  } catch (const std::exception&) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (used && lpDefaultChar && *lpDefaultChar && CodePage != CP_UTF8) {
    // Re-run with the caller's default character in place of '?'.
    std::string again;
    // A '?' in the first result may be the text's own, so each character is converted again by
    // itself and its own flag decides: with '_' as default, "?" followed by U+20AC becomes "?_" in
    // US-ASCII.
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t len = utf::CharLength(std::u16string_view(src, n), i);
      bool u = false;
      std::string one = win32::ToCodePage(std::u16string_view(src + i, len), CodePage, &u);
      again += u ? std::string(1, *lpDefaultChar) : one;
      i += len - 1;
    }
    bytes = std::move(again);
  }
  if (lpUsedDefaultChar) *lpUsedDefaultChar = used ? TRUE : FALSE;
  // A size of 0 asks for the length needed, and `dst` is not touched.
  if (cbMultiByte == 0) return static_cast<int>(bytes.size());
  if (bytes.size() > static_cast<std::size_t>(cbMultiByte)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}

int MultiByteToWideChar(UINT CodePage, DWORD, LPCSTR src, int cbMultiByte, LPWSTR dst, int cchWideChar) {
  if (!src || cbMultiByte == 0 || cchWideChar < 0 || (cchWideChar > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t n = cbMultiByte < 0 ? std::strlen(src) + 1 : static_cast<std::size_t>(cbMultiByte);
  std::u16string w;
  try {
    w = win32::FromCodePage(std::string_view(src, n), CodePage);
  } catch (const std::exception&) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Sizes here count UTF-16 units, not bytes; only the memcpy below multiplies by the unit's size.
  if (cchWideChar == 0) return static_cast<int>(w.size());
  if (w.size() > static_cast<std::size_t>(cchWideChar)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, w.data(), w.size() * sizeof(char16_t));
  return static_cast<int>(w.size());
}
