// CString: the installer's text type, UTF-16 code units (char16_t), with the
// members and formatting that the installer code uses.
//
// Formatting is type-safe: Format/AppendFormat take their arguments as a
// variadic template and interpret them by the printf conversion in the format
// text. Supported: flags "-+ 0#", width and precision (digits or "*"), length
// modifiers h hh l ll L I I32 I64 z j t w, and the conversions d i u o x X c C
// s S f F e E g G a A p %. "%s" takes a CString, a UTF-16 pointer or string,
// or a narrow (UTF-8) pointer; "%c" takes a code unit. Integer conversions
// use the widths Windows gives them: 32 bits unless "ll", "I64" or a size
// modifier asks for 64. "%n" is refused (writes nothing).
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "utf/utf.h"
#include "win32core/types.h"

class CString;

namespace win32 {

// One formatting argument, captured by value or by pointer for the duration
// of the call.
struct FormatArg {
  enum class Kind { Int, UInt, Double, Str16, Str8, Pointer };
  Kind kind = Kind::Int;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  const char16_t* s16 = nullptr;
  std::size_t len16 = 0;
  const char* s8 = nullptr;
  const void* p = nullptr;
};

FormatArg MakeFormatArg(const CString& s);
FormatArg MakeFormatArg(const std::u16string& s);
FormatArg MakeFormatArg(std::u16string_view s);
FormatArg MakeFormatArg(const char16_t* s);
FormatArg MakeFormatArg(const char* s);
FormatArg MakeFormatArg(const std::string& s);
FormatArg MakeFormatArg(std::nullptr_t);

template <typename T>
FormatArg MakeFormatArg(const T& v)
  requires(std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>)
{
  FormatArg a;
  if constexpr (std::is_enum_v<T>) {
    a.kind = FormatArg::Kind::Int;
    a.i = static_cast<std::int64_t>(v);
    a.u = static_cast<std::uint64_t>(a.i);
  } else if constexpr (std::is_pointer_v<T>) {
    if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char16_t>) {
      return MakeFormatArg(static_cast<const char16_t*>(v));
    } else if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>) {
      return MakeFormatArg(static_cast<const char*>(v));
    } else {
      a.kind = FormatArg::Kind::Pointer;
      a.p = static_cast<const void*>(v);
      a.u = reinterpret_cast<std::uintptr_t>(a.p);
      a.i = static_cast<std::int64_t>(a.u);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    a.kind = FormatArg::Kind::Double;
    a.d = static_cast<double>(v);
    a.i = static_cast<std::int64_t>(v);
    a.u = static_cast<std::uint64_t>(a.i);
  } else if constexpr (std::is_signed_v<T>) {
    a.kind = FormatArg::Kind::Int;
    a.i = static_cast<std::int64_t>(v);
    a.u = static_cast<std::uint64_t>(a.i);
    a.d = static_cast<double>(v);
  } else {
    a.kind = FormatArg::Kind::UInt;
    a.u = static_cast<std::uint64_t>(v);
    a.i = static_cast<std::int64_t>(a.u);
    a.d = static_cast<double>(v);
  }
  return a;
}

// Formats into a UTF-16 text.
std::u16string FormatArgs(const char16_t* fmt, const FormatArg* args, std::size_t count);

// UTF-8 <-> UTF-16. Invalid input becomes U+FFFD.
using utf::Utf16ToUtf8;
using utf::Utf8ToUtf16;

// Case mapping of one code unit (ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic); other units map to themselves.
char16_t ToUpper(char16_t c);
char16_t ToLower(char16_t c);
bool IsSpace(char16_t c);

// Ordinal comparisons; the "NoCase" form folds both sides to upper case.
int CompareOrdinal(std::u16string_view a, std::u16string_view b);
int CompareNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// Length of a NUL-terminated UTF-16 text (0 for a null pointer).
std::size_t StrLen(const char16_t* s);

}  // namespace win32

class CString {
 public:
  using XCHAR = char16_t;
  using PXSTR = char16_t*;
  using PCXSTR = const char16_t*;

  CString() = default;
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString(const char16_t* psz);  // NOLINT: implicit like the original
  CString(const char16_t* pch, int nLength);
  CString(char16_t ch, int nRepeat = 1);  // NOLINT
  CString(const std::u16string& s) : m_s(s) {}  // NOLINT
  CString(std::u16string&& s) : m_s(std::move(s)) {}  // NOLINT
  explicit CString(std::u16string_view s) : m_s(s) {}
  // From UTF-8 text.
  explicit CString(std::string_view utf8) : m_s(win32::Utf8ToUtf16(utf8)) {}
  explicit CString(const char* utf8) : m_s(win32::Utf8ToUtf16(utf8 ? std::string_view(utf8) : std::string_view())) {}

  static CString FromUtf8(std::string_view utf8) { return CString(utf8); }
  std::string ToUtf8() const { return win32::Utf16ToUtf8(m_s); }

  CString& operator=(const char16_t* psz);
  CString& operator=(char16_t ch);
  CString& operator=(const std::u16string& s) {
    m_s = s;
    return *this;
  }

  // Access.
  int GetLength() const { return static_cast<int>(m_s.size()); }
  bool IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  PCXSTR GetString() const { return m_s.c_str(); }
  operator PCXSTR() const { return m_s.c_str(); }  // NOLINT: like the original
  char16_t GetAt(int i) const;
  void SetAt(int i, char16_t ch);
  template <typename I>
    requires std::is_integral_v<I>
  char16_t operator[](I i) const {
    return GetAt(static_cast<int>(i));
  }
  const std::u16string& str() const { return m_s; }
  std::u16string_view view() const { return m_s; }

  // Buffer access for functions that write into a character array. The
  // buffer holds at least nMinBufLength + 1 units; call ReleaseBuffer before
  // using the string again.
  PXSTR GetBuffer();
  PXSTR GetBuffer(int nMinBufLength);
  PXSTR GetBufferSetLength(int nLength);
  void ReleaseBuffer(int nNewLength = -1);

  // Building.
  CString& operator+=(const CString& s) {
    m_s += s.m_s;
    return *this;
  }
  CString& operator+=(const char16_t* psz);
  CString& operator+=(char16_t ch) {
    m_s += ch;
    return *this;
  }
  void Append(const CString& s) { m_s += s.m_s; }
  void Append(const char16_t* psz) { *this += psz; }
  void Append(const char16_t* pch, int n);
  void AppendChar(char16_t ch) { m_s += ch; }
  int Insert(int iIndex, char16_t ch);
  int Insert(int iIndex, const char16_t* psz);
  int Delete(int iIndex, int nCount = 1);
  int Remove(char16_t ch);
  int Replace(char16_t chOld, char16_t chNew);
  int Replace(const char16_t* pszOld, const char16_t* pszNew);
  void Truncate(int nNewLength);

  template <typename... Args>
  void Format(const char16_t* fmt, const Args&... args) {
    const win32::FormatArg list[] = {win32::MakeFormatArg(args)..., win32::FormatArg{}};
    m_s = win32::FormatArgs(fmt, list, sizeof...(Args));
  }
  template <typename... Args>
  void AppendFormat(const char16_t* fmt, const Args&... args) {
    const win32::FormatArg list[] = {win32::MakeFormatArg(args)..., win32::FormatArg{}};
    m_s += win32::FormatArgs(fmt, list, sizeof...(Args));
  }

  // Pieces. Out-of-range counts and positions are clamped, as the original.
  CString Mid(int iFirst) const;
  CString Mid(int iFirst, int nCount) const;
  CString Left(int nCount) const;
  CString Right(int nCount) const;
  CString SpanIncluding(const char16_t* pszCharSet) const;
  CString SpanExcluding(const char16_t* pszCharSet) const;
  CString Tokenize(const char16_t* pszTokens, int& iStart) const;

  // Search. Positions are code-unit indexes; -1 when not found.
  int Find(char16_t ch, int iStart = 0) const;
  int Find(const char16_t* pszSub, int iStart = 0) const;
  int ReverseFind(char16_t ch) const;
  int FindOneOf(const char16_t* pszCharSet) const;

  // Trimming: no argument trims white space.
  CString& Trim();
  CString& Trim(char16_t ch);
  CString& Trim(const char16_t* pszTargets);
  CString& TrimLeft();
  CString& TrimLeft(char16_t ch);
  CString& TrimLeft(const char16_t* pszTargets);
  CString& TrimRight();
  CString& TrimRight(char16_t ch);
  CString& TrimRight(const char16_t* pszTargets);

  CString& MakeLower();
  CString& MakeUpper();
  CString& MakeReverse();

  int Compare(const char16_t* psz) const;
  int CompareNoCase(const char16_t* psz) const;

  friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
  friend bool operator==(const CString& a, const char16_t* b) { return a.Compare(b) == 0; }
  friend std::strong_ordering operator<=>(const CString& a, const CString& b) {
    return a.m_s <=> b.m_s;
  }

  friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
  friend CString operator+(const CString& a, const char16_t* b) {
    CString r(a);
    r += b;
    return r;
  }
  friend CString operator+(const char16_t* a, const CString& b) {
    CString r(a);
    r += b;
    return r;
  }
  friend CString operator+(const CString& a, char16_t b) {
    CString r(a);
    r += b;
    return r;
  }
  friend CString operator+(char16_t a, const CString& b) {
    CString r(a);
    r += b;
    return r;
  }

 private:
  std::u16string m_s;
};

// Writes the text as UTF-8 (test output, diagnostics).
std::ostream& operator<<(std::ostream& os, const CString& s);

template <>
struct std::hash<CString> {
  std::size_t operator()(const CString& s) const noexcept { return std::hash<std::u16string>()(s.str()); }
};

// A growable array of texts, with the members the installer uses.
class CStringArray {
 public:
  int GetSize() const { return static_cast<int>(m_v.size()); }
  int GetCount() const { return GetSize(); }
  bool IsEmpty() const { return m_v.empty(); }
  int GetUpperBound() const { return GetSize() - 1; }
  int Add(const CString& s) {
    m_v.push_back(s);
    return GetSize() - 1;
  }
  void RemoveAll() { m_v.clear(); }
  void RemoveAt(int i, int n = 1);
  void InsertAt(int i, const CString& s);
  void SetAt(int i, const CString& s);
  const CString& GetAt(int i) const;
  CString& ElementAt(int i);
  const CString& operator[](int i) const { return GetAt(i); }
  CString& operator[](int i) { return ElementAt(i); }
  auto begin() const { return m_v.begin(); }
  auto end() const { return m_v.end(); }

 private:
  std::vector<CString> m_v;
};

using CStringW = CString;
