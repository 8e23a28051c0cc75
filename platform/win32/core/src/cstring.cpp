#include "win32/cstring.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <stdexcept>

namespace win32 {

FormatArg MakeFormatArg(const CString& s) { return MakeFormatArg(s.view()); }
FormatArg MakeFormatArg(const std::u16string& s) { return MakeFormatArg(std::u16string_view(s)); }
FormatArg MakeFormatArg(std::u16string_view s) {
  FormatArg a;
  a.kind = FormatArg::Kind::Str16;
  a.s16 = s.data();
  a.len16 = s.size();
  if (a.s16 == nullptr) a.s16 = u"";
  return a;
}
FormatArg MakeFormatArg(const char16_t* s) {
  FormatArg a;
  a.kind = FormatArg::Kind::Str16;
  a.s16 = s;
  a.len16 = StrLen(s);
  return a;
}
FormatArg MakeFormatArg(const char* s) {
  FormatArg a;
  a.kind = FormatArg::Kind::Str8;
  a.s8 = s;
  return a;
}
FormatArg MakeFormatArg(const std::string& s) { return MakeFormatArg(s.c_str()); }
FormatArg MakeFormatArg(std::nullptr_t) {
  FormatArg a;
  a.kind = FormatArg::Kind::Pointer;
  return a;
}

std::size_t StrLen(const char16_t* s) {
  if (!s) return 0;
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

namespace {

struct Spec {
  bool left = false, plus = false, space = false, zero = false, alt = false;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  enum Len { None, Short, Char, Long, LongLong, Size, LongDouble, Wide } len = None;
  char16_t conv = 0;
};

void Pad(std::u16string& out, std::u16string_view body, const Spec& sp) {
  const std::size_t w = sp.width > 0 ? static_cast<std::size_t>(sp.width) : 0;
  if (body.size() >= w) {
    out += body;
    return;
  }
  const std::size_t fill = w - body.size();
  if (sp.left) {
    out += body;
    out.append(fill, u' ');
  } else {
    out.append(fill, u' ');
    out += body;
  }
}

// Numbers are formatted by the C library and widened (their text is ASCII).
void AppendNumber(std::u16string& out, const Spec& sp, const FormatArg& a) {
  std::string f = "%";
  if (sp.left) f += '-';
  if (sp.plus) f += '+';
  if (sp.space) f += ' ';
  if (sp.zero) f += '0';
  if (sp.alt) f += '#';
  if (sp.width >= 0) f += std::to_string(sp.width);
  if (sp.precision >= 0) f += '.' + std::to_string(sp.precision);
  char buf[512];
  int n = 0;
  const char c = static_cast<char>(sp.conv);
  const bool wide64 = sp.len == Spec::LongLong || sp.len == Spec::Size;
  if (c == 'd' || c == 'i') {
    long long v;
    if (a.kind == FormatArg::Kind::Double) {
      v = a.i;
    } else if (wide64) {
      v = static_cast<long long>(a.i);
    } else if (sp.len == Spec::Short) {
      v = static_cast<std::int16_t>(a.u);
    } else if (sp.len == Spec::Char) {
      v = static_cast<std::int8_t>(a.u);
    } else {
      v = static_cast<std::int32_t>(a.u);
    }
    f += "lld";
    n = std::snprintf(buf, sizeof buf, f.c_str(), v);
  } else if (c == 'u' || c == 'x' || c == 'X' || c == 'o') {
    unsigned long long v;
    if (wide64) {
      v = a.u;
    } else if (sp.len == Spec::Short) {
      v = static_cast<std::uint16_t>(a.u);
    } else if (sp.len == Spec::Char) {
      v = static_cast<std::uint8_t>(a.u);
    } else {
      v = static_cast<std::uint32_t>(a.u);
    }
    f += "ll";
    f += c;
    n = std::snprintf(buf, sizeof buf, f.c_str(), v);
  } else if (c == 'p') {
    n = std::snprintf(buf, sizeof buf, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                      static_cast<unsigned long long>(a.u));
  } else {  // floating point
    double v = a.kind == FormatArg::Kind::Double ? a.d
               : a.kind == FormatArg::Kind::UInt ? static_cast<double>(a.u)
                                                 : static_cast<double>(a.i);
    f += c;
    n = std::snprintf(buf, sizeof buf, f.c_str(), v);
  }
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof buf) {
    for (int k = 0; k < n; ++k) out += static_cast<char16_t>(static_cast<unsigned char>(buf[k]));
    return;
  }
  // Very wide fields: format again into a buffer of the exact size.
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  if (c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o') {
    // Re-run through the same path with a heap buffer.
    if (c == 'd' || c == 'i') {
      long long v = wide64 ? a.i : static_cast<std::int32_t>(a.u);
      std::snprintf(big.data(), big.size(), f.c_str(), v);
    } else {
      unsigned long long v = wide64 ? a.u : static_cast<std::uint32_t>(a.u);
      std::snprintf(big.data(), big.size(), f.c_str(), v);
    }
  } else {
    double v = a.kind == FormatArg::Kind::Double ? a.d : static_cast<double>(a.i);
    std::snprintf(big.data(), big.size(), f.c_str(), v);
  }
  for (int k = 0; k < n; ++k) out += static_cast<char16_t>(static_cast<unsigned char>(big[k]));
}

}  // namespace

std::u16string FormatArgs(const char16_t* fmt, const FormatArg* args, std::size_t count) {
  std::u16string out;
  if (!fmt) return out;
  std::size_t next = 0;
  const FormatArg none{};
  auto take = [&]() -> const FormatArg& { return next < count ? args[next++] : none; };
  for (const char16_t* p = fmt; *p;) {
    if (*p != u'%') {
      out += *p++;
      continue;
    }
    ++p;
    if (*p == u'%') {
      out += u'%';
      ++p;
      continue;
    }
    Spec sp;
    for (;; ++p) {
      if (*p == u'-') sp.left = true;
      else if (*p == u'+') sp.plus = true;
      else if (*p == u' ') sp.space = true;
      else if (*p == u'0') sp.zero = true;
      else if (*p == u'#') sp.alt = true;
      else break;
    }
    constexpr int kMaxField = 1 << 20;  // keeps a hostile width from exhausting memory
    if (*p == u'*') {
      const FormatArg& a = take();
      long long w = static_cast<std::int32_t>(a.u);
      if (w < 0) {
        sp.left = true;
        w = -w;
      }
      sp.width = static_cast<int>(std::min<long long>(w, kMaxField));
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') {
        sp.width = std::min(kMaxField, std::max(sp.width, 0) * 10 + (*p - u'0'));
        ++p;
      }
    }
    if (*p == u'.') {
      ++p;
      sp.precision = 0;
      if (*p == u'*') {
        const FormatArg& a = take();
        long long v = static_cast<std::int32_t>(a.u);
        sp.precision = v < 0 ? -1 : static_cast<int>(std::min<long long>(v, kMaxField));
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') {
          sp.precision = std::min(kMaxField, sp.precision * 10 + (*p - u'0'));
          ++p;
        }
      }
    }
    // Length modifiers.
    if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
      sp.len = Spec::LongLong;
      p += 3;
    } else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') {
      sp.len = Spec::Long;
      p += 3;
    } else if (p[0] == u'I') {
      sp.len = Spec::Size;
      p += 1;
    } else if (p[0] == u'l' && p[1] == u'l') {
      sp.len = Spec::LongLong;
      p += 2;
    } else if (p[0] == u'h' && p[1] == u'h') {
      sp.len = Spec::Char;
      p += 2;
    } else if (p[0] == u'h') {
      sp.len = Spec::Short;
      ++p;
    } else if (p[0] == u'l') {
      sp.len = Spec::Long;
      ++p;
    } else if (p[0] == u'w') {
      sp.len = Spec::Wide;
      ++p;
    } else if (p[0] == u'z' || p[0] == u'j' || p[0] == u't') {
      sp.len = Spec::Size;
      ++p;
    } else if (p[0] == u'L') {
      sp.len = Spec::LongDouble;
      ++p;
    }
    sp.conv = *p;
    if (!sp.conv) break;  // dangling '%' at the end
    ++p;
    switch (sp.conv) {
      case u'd': case u'i': case u'u': case u'o': case u'x': case u'X':
      case u'f': case u'F': case u'e': case u'E': case u'g': case u'G':
      case u'a': case u'A': case u'p':
        AppendNumber(out, sp, take());
        break;
      case u'c': case u'C': {
        const FormatArg& a = take();
        char16_t ch = static_cast<char16_t>(a.u);
        Pad(out, std::u16string_view(&ch, 1), sp);
        break;
      }
      case u's': case u'S': {
        const FormatArg& a = take();
        std::u16string tmp;
        std::u16string_view body;
        if (a.kind == FormatArg::Kind::Str16 && a.s16) {
          body = std::u16string_view(a.s16, a.len16);
        } else if (a.kind == FormatArg::Kind::Str8 && a.s8) {
          tmp = Utf8ToUtf16(a.s8);
          body = tmp;
        } else if ((a.kind == FormatArg::Kind::Str16 || a.kind == FormatArg::Kind::Str8 ||
                    a.kind == FormatArg::Kind::Pointer) && a.u == 0) {
          body = u"(null)";
        }
        if (sp.precision >= 0 && body.size() > static_cast<std::size_t>(sp.precision))
          body = body.substr(0, static_cast<std::size_t>(sp.precision));
        Pad(out, body, sp);
        break;
      }
      case u'n':
        take();  // never written through
        break;
      default:
        // Unknown conversion: copied as it stands, as the C library does.
        out += u'%';
        out += sp.conv;
        break;
    }
  }
  return out;
}

char16_t ToUpper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c < 0xE0) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs: upper at even code points except 0x139-0x148
    // and 0x179-0x17E, where upper is odd.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : static_cast<char16_t>(c - 1);
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? static_cast<char16_t>(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  return c;
}

char16_t ToLower(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c < 0xC0) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
    if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? c : static_cast<char16_t>(c + 1);
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 32);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  return c;
}

bool IsSpace(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

int CompareOrdinal(std::u16string_view a, std::u16string_view b) {
  const int r = a.compare(b);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = ToUpper(a[i]), y = ToUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

}  // namespace win32

namespace {
std::u16string_view View(const char16_t* p) { return p ? std::u16string_view(p) : std::u16string_view(); }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

CString::CString(const char16_t* psz) : m_s(View(psz)) {}

CString::CString(const char16_t* pch, int nLength) {
  if (pch && nLength > 0) m_s.assign(pch, static_cast<std::size_t>(nLength));
}

CString::CString(char16_t ch, int nRepeat) {
  if (nRepeat > 0) m_s.assign(static_cast<std::size_t>(nRepeat), ch);
}

CString& CString::operator=(const char16_t* psz) {
  m_s = View(psz);
  return *this;
}

CString& CString::operator=(char16_t ch) {
  m_s.assign(1, ch);
  return *this;
}

CString& CString::operator+=(const char16_t* psz) {
  m_s += View(psz);
  return *this;
}

char16_t CString::GetAt(int i) const {
  if (i < 0 || i >= GetLength()) throw std::out_of_range("CString::GetAt");
  return m_s[static_cast<std::size_t>(i)];
}

void CString::SetAt(int i, char16_t ch) {
  if (i < 0 || i >= GetLength()) throw std::out_of_range("CString::SetAt");
  m_s[static_cast<std::size_t>(i)] = ch;
}

CString::PXSTR CString::GetBuffer() { return m_s.data(); }

CString::PXSTR CString::GetBuffer(int nMinBufLength) {
  const std::size_t want = static_cast<std::size_t>(std::max(nMinBufLength, 0)) + 1;
  if (m_s.size() < want) m_s.resize(want, u'\0');
  return m_s.data();
}

CString::PXSTR CString::GetBufferSetLength(int nLength) {
  m_s.resize(static_cast<std::size_t>(std::max(nLength, 0)));
  return m_s.data();
}

void CString::ReleaseBuffer(int nNewLength) {
  std::size_t n;
  if (nNewLength < 0) {
    n = m_s.find(u'\0');
    if (n == std::u16string::npos) n = m_s.size();
  } else {
    n = std::min(static_cast<std::size_t>(nNewLength), m_s.size());
  }
  m_s.resize(n);
}

void CString::Append(const char16_t* pch, int n) {
  if (pch && n > 0) m_s.append(pch, static_cast<std::size_t>(n));
}

int CString::Insert(int iIndex, char16_t ch) {
  iIndex = Clamp(iIndex, 0, GetLength());
  m_s.insert(m_s.begin() + iIndex, ch);
  return GetLength();
}

int CString::Insert(int iIndex, const char16_t* psz) {
  iIndex = Clamp(iIndex, 0, GetLength());
  m_s.insert(static_cast<std::size_t>(iIndex), View(psz));
  return GetLength();
}

int CString::Delete(int iIndex, int nCount) {
  iIndex = std::max(iIndex, 0);
  if (nCount > 0 && iIndex < GetLength()) {
    m_s.erase(static_cast<std::size_t>(iIndex), static_cast<std::size_t>(std::min(nCount, GetLength() - iIndex)));
  }
  return GetLength();
}

int CString::Remove(char16_t ch) {
  const auto before = m_s.size();
  std::erase(m_s, ch);
  return static_cast<int>(before - m_s.size());
}

int CString::Replace(char16_t chOld, char16_t chNew) {
  int n = 0;
  for (auto& c : m_s)
    if (c == chOld) {
      c = chNew;
      ++n;
    }
  return n;
}

int CString::Replace(const char16_t* pszOld, const char16_t* pszNew) {
  const std::u16string_view from = View(pszOld), to = View(pszNew);
  if (from.empty()) return 0;
  int n = 0;
  std::u16string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = m_s.find(from, pos);
    if (hit == std::u16string::npos) break;
    out.append(m_s, pos, hit - pos);
    out += to;
    pos = hit + from.size();
    ++n;
  }
  if (n) {
    out.append(m_s, pos, std::u16string::npos);
    m_s = std::move(out);
  }
  return n;
}

void CString::Truncate(int nNewLength) {
  if (nNewLength >= 0 && nNewLength < GetLength()) m_s.resize(static_cast<std::size_t>(nNewLength));
}

CString CString::Mid(int iFirst) const { return Mid(iFirst, GetLength()); }

CString CString::Mid(int iFirst, int nCount) const {
  iFirst = std::max(iFirst, 0);
  nCount = std::max(nCount, 0);
  if (iFirst >= GetLength()) return CString();
  nCount = std::min(nCount, GetLength() - iFirst);
  return CString(m_s.substr(static_cast<std::size_t>(iFirst), static_cast<std::size_t>(nCount)));
}

CString CString::Left(int nCount) const {
  nCount = Clamp(nCount, 0, GetLength());
  return CString(m_s.substr(0, static_cast<std::size_t>(nCount)));
}

CString CString::Right(int nCount) const {
  nCount = Clamp(nCount, 0, GetLength());
  return CString(m_s.substr(static_cast<std::size_t>(GetLength() - nCount)));
}

CString CString::SpanIncluding(const char16_t* pszCharSet) const {
  const std::size_t n = m_s.find_first_not_of(View(pszCharSet));
  return CString(m_s.substr(0, n));
}

CString CString::SpanExcluding(const char16_t* pszCharSet) const {
  const std::size_t n = m_s.find_first_of(View(pszCharSet));
  return CString(m_s.substr(0, n));
}

CString CString::Tokenize(const char16_t* pszTokens, int& iStart) const {
  if (iStart < 0 || iStart >= GetLength()) {
    iStart = -1;
    return CString();
  }
  const std::u16string_view delims = View(pszTokens);
  if (delims.empty()) {
    CString r = Mid(iStart);
    iStart = GetLength();
    return r;
  }
  const std::size_t from = m_s.find_first_not_of(delims, static_cast<std::size_t>(iStart));
  if (from == std::u16string::npos) {
    iStart = -1;
    return CString();
  }
  std::size_t to = m_s.find_first_of(delims, from);
  if (to == std::u16string::npos) to = m_s.size();
  iStart = static_cast<int>(std::min(to + 1, m_s.size()));
  return CString(m_s.substr(from, to - from));
}

int CString::Find(char16_t ch, int iStart) const {
  if (iStart < 0 || iStart >= GetLength()) return -1;
  const std::size_t n = m_s.find(ch, static_cast<std::size_t>(iStart));
  return n == std::u16string::npos ? -1 : static_cast<int>(n);
}

int CString::Find(const char16_t* pszSub, int iStart) const {
  if (iStart < 0 || iStart > GetLength()) return -1;
  const std::size_t n = m_s.find(View(pszSub), static_cast<std::size_t>(iStart));
  return n == std::u16string::npos ? -1 : static_cast<int>(n);
}

int CString::ReverseFind(char16_t ch) const {
  const std::size_t n = m_s.rfind(ch);
  return n == std::u16string::npos ? -1 : static_cast<int>(n);
}

int CString::FindOneOf(const char16_t* pszCharSet) const {
  const std::u16string_view set = View(pszCharSet);
  if (set.empty()) return -1;
  const std::size_t n = m_s.find_first_of(set);
  return n == std::u16string::npos ? -1 : static_cast<int>(n);
}

CString& CString::TrimLeft() {
  std::size_t n = 0;
  while (n < m_s.size() && win32::IsSpace(m_s[n])) ++n;
  m_s.erase(0, n);
  return *this;
}

CString& CString::TrimRight() {
  std::size_t n = m_s.size();
  while (n > 0 && win32::IsSpace(m_s[n - 1])) --n;
  m_s.resize(n);
  return *this;
}

CString& CString::TrimLeft(char16_t ch) {
  const char16_t set[2] = {ch, 0};
  return TrimLeft(set);
}

CString& CString::TrimRight(char16_t ch) {
  const char16_t set[2] = {ch, 0};
  return TrimRight(set);
}

CString& CString::TrimLeft(const char16_t* pszTargets) {
  const std::u16string_view set = View(pszTargets);
  if (set.empty()) return *this;
  const std::size_t n = m_s.find_first_not_of(set);
  m_s.erase(0, n == std::u16string::npos ? m_s.size() : n);
  return *this;
}

CString& CString::TrimRight(const char16_t* pszTargets) {
  const std::u16string_view set = View(pszTargets);
  if (set.empty()) return *this;
  const std::size_t n = m_s.find_last_not_of(set);
  m_s.resize(n == std::u16string::npos ? 0 : n + 1);
  return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char16_t ch) { return TrimRight(ch).TrimLeft(ch); }
CString& CString::Trim(const char16_t* pszTargets) { return TrimRight(pszTargets).TrimLeft(pszTargets); }

CString& CString::MakeLower() {
  for (auto& c : m_s) c = win32::ToLower(c);
  return *this;
}

CString& CString::MakeUpper() {
  for (auto& c : m_s) c = win32::ToUpper(c);
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(m_s.begin(), m_s.end());
  return *this;
}

int CString::Compare(const char16_t* psz) const { return win32::CompareOrdinal(m_s, View(psz)); }

int CString::CompareNoCase(const char16_t* psz) const { return win32::CompareNoCase(m_s, View(psz)); }

std::ostream& operator<<(std::ostream& os, const CString& s) { return os << s.ToUtf8(); }

void CStringArray::RemoveAt(int i, int n) {
  if (i < 0 || n < 0 || i + n > GetSize()) throw std::out_of_range("CStringArray::RemoveAt");
  m_v.erase(m_v.begin() + i, m_v.begin() + i + n);
}

void CStringArray::InsertAt(int i, const CString& s) {
  if (i < 0) throw std::out_of_range("CStringArray::InsertAt");
  if (i > GetSize()) m_v.resize(static_cast<std::size_t>(i));
  m_v.insert(m_v.begin() + i, s);
}

void CStringArray::SetAt(int i, const CString& s) { ElementAt(i) = s; }

const CString& CStringArray::GetAt(int i) const {
  if (i < 0 || i >= GetSize()) throw std::out_of_range("CStringArray::GetAt");
  return m_v[static_cast<std::size_t>(i)];
}

CString& CStringArray::ElementAt(int i) {
  if (i < 0 || i >= GetSize()) throw std::out_of_range("CStringArray::ElementAt");
  return m_v[static_cast<std::size_t>(i)];
}

namespace {
thread_local DWORD t_lastError = 0;
}
DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }
