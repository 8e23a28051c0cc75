/*
 * Implements the UTF-16 string class CString, the array CStringArray and the case and comparison
 * helpers under them. Pointer arguments pass through View, which makes null an empty string, and
 * lengths and positions count UTF-16 units, so a surrogate pair counts as two. Methods that cut or
 * insert pull their positions into range, searches answer -1, and access to a single element
 * outside the range throws. A caller that writes through GetBuffer must call ReleaseBuffer
 * afterwards to set the length again.
 */
#include "win32core/cstring.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace win32 {

std::size_t StrLen(const char16_t* s) {
  if (!s) return 0;
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Maps one unit to one unit, so a string keeps its length; letters outside the ranges below, and
// U+00DF, which has no single capital here, come back unchanged.
char16_t ToUpper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c < 0xE0) return c;
  // U+00F7 is the division sign, and subtracting 32 would turn it into the multiplication sign
  // U+00D7.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
  // The capital of U+00FF lies outside Latin-1; subtracting 32 would give U+00DF, another letter.
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs: upper at even code points except 0x139-0x148
    // and 0x179-0x17E, where upper is odd.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : static_cast<char16_t>(c - 1);
    // These have no partner beside them: the even and odd rule would turn the dotless i, U+0131,
    // into U+0130.
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? static_cast<char16_t>(c - 1) : c;
  }
  // Final sigma, U+03C2, is left as it is, because 32 below it lies U+03A2, which is no letter.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  // This Cyrillic row lies 80 above its capitals: U+0451 becomes U+0401.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  return c;
}

char16_t ToLower(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c < 0xC0) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c == 0x178) return 0xFF;
  // The pairs of ToUpper taken the other way: U+0139 becomes U+013A, while U+0100 becomes U+0101.
  // U+0178 has to be handled before this range, or it would become U+0179.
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

// Compares unit by unit, not by code point: a surrogate pair, starting at D800 to DBFF, sorts
// before U+FF00. The result is brought to -1, 0 or 1.
int CompareOrdinal(std::u16string_view a, std::u16string_view b) {
  const int r = a.compare(b);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Folding to capitals also settles the order of the signs between the two cases: '_' (0x5F)
    // sorts after 'b', taken as 'B' (0x42). Where one string is the start of the other, the
    // shorter comes first.
    const char16_t x = ToUpper(a[i]), y = ToUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  // Since ToUpper never changes a length, strings of different sizes can be told apart without
  // comparing.
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

}  // namespace win32

namespace {
std::u16string_view View(const char16_t* p) { return p ? std::u16string_view(p) : std::u16string_view(); }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

CString::CString(const char16_t* psz) : m_s(View(psz)) {}

CString::CString(const char16_t* pch, int nLength) {
  // Takes exactly `nLength` units, including any NUL among them, where the constructor above stops
  // at the first NUL.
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
  // The position just past the last character is refused too.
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
  // The string really grows, padded with NULs, so GetLength counts the padding until ReleaseBuffer
  // cuts it. A string already long enough is not shortened.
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
    // A negative length means up to the first NUL: after GetBuffer(10) on an empty string and
    // "abc" written into it, the 11 units are cut to 3.
    n = m_s.find(u'\0');
    if (n == std::u16string::npos) n = m_s.size();
  } else {
    // The length can only shrink here; a larger number leaves the string as it is.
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
  // A negative start becomes 0 without reducing the count, so Delete(-2, 3) removes the first
  // three characters.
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
  // An empty pattern would be found at each position without moving on, and the loop would not
  // end.
  if (from.empty()) return 0;
  int n = 0;
  std::u16string out;
  std::size_t pos = 0;
  for (;;) {
    // The search goes on behind each hit in the old text, so inserted text is not searched again:
    // "aa" to "b" turns "aaa" into "ba" and returns 1. As m_s stays unchanged until the end, both
    // arguments may point into this string.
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
  // Comparing with what is left avoids the sum iFirst + nCount, which could overflow for a large
  // count.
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
  // When every character is in the set, n is npos and substr returns the whole string; an empty
  // set gives an empty result.
  return CString(m_s.substr(0, n));
}

CString CString::SpanExcluding(const char16_t* pszCharSet) const {
  // An empty set finds nothing, so the whole string is returned.
  const std::size_t n = m_s.find_first_of(View(pszCharSet));
  return CString(m_s.substr(0, n));
}

// The caller keeps the position in `iStart` and calls again until it is -1; an empty result alone
// may also come from a call that has reached the end. For "a,,b" and ",", the calls return "a"
// with 2, "b" with 4, then an empty string with -1.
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
  // Skips a run of delimiters, so no empty token comes out between two of them.
  const std::size_t from = m_s.find_first_not_of(delims, static_cast<std::size_t>(iStart));
  if (from == std::u16string::npos) {
    iStart = -1;
    return CString();
  }
  std::size_t to = m_s.find_first_of(delims, from);
  if (to == std::u16string::npos) to = m_s.size();
  // Steps over the delimiter that ended the token, but not past the end, where the next call
  // finishes.
  iStart = static_cast<int>(std::min(to + 1, m_s.size()));
  return CString(m_s.substr(from, to - from));
}

int CString::Find(char16_t ch, int iStart) const {
  if (iStart < 0 || iStart >= GetLength()) return -1;
  const std::size_t n = m_s.find(ch, static_cast<std::size_t>(iStart));
  return n == std::u16string::npos ? -1 : static_cast<int>(n);
}

int CString::Find(const char16_t* pszSub, int iStart) const {
  // Unlike the search for one character, a start equal to the length is allowed: an empty pattern
  // is found there.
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
  // A `ch` of 0 makes an empty set, so nothing is trimmed.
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
  // When nothing but characters of the set is found, the whole string goes.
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

// Trimming the right end first leaves fewer characters to move when the left end is erased.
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
  // Reverses units, not characters, so the halves of a surrogate pair change places.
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
  // An index past the end fills the gap with empty strings: InsertAt(5, s) on two elements leaves
  // six.
  if (i > GetSize()) m_v.resize(static_cast<std::size_t>(i));
  m_v.insert(m_v.begin() + i, s);
}

// The range check is ElementAt's, so a bad index throws under that name and the array does not
// grow.
void CStringArray::SetAt(int i, const CString& s) { ElementAt(i) = s; }

const CString& CStringArray::GetAt(int i) const {
  if (i < 0 || i >= GetSize()) throw std::out_of_range("CStringArray::GetAt");
  return m_v[static_cast<std::size_t>(i)];
}

CString& CStringArray::ElementAt(int i) {
  if (i < 0 || i >= GetSize()) throw std::out_of_range("CStringArray::ElementAt");
  return m_v[static_cast<std::size_t>(i)];
}
