// printf-style formatting of the stand-in's texts (CString::Format and the
// wide printf family): the C library's conversions over typed arguments.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "win32core/codepage.h"
#include "win32core/cstring.h"

namespace win32 {

// Turns a UTF-16 printf format and an array of typed arguments into text. The MakeFormatArg
// overloads tag each value with its kind and hold texts by pointer, so a text must outlive the
// formatting call. FormatArgs walks the format once; for each conversion ParseSpec reads the
// fields up to the conversion character, and an Append function or Pad writes the result.
// Arguments come from one ArgList in strict order, '*' widths and precisions included, so each
// conversion has to take exactly its share or the later ones shift.
FormatArg MakeFormatArg(const CString& s) { return MakeFormatArg(s.view()); }
FormatArg MakeFormatArg(const std::u16string& s) { return MakeFormatArg(std::u16string_view(s)); }
// A default view has a null data pointer; it is pointed at an empty literal so that it prints as
// an empty text and not as "(null)". The length is kept, so a zero character inside the view does
// not end it.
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
// No length is stored: the text is read up to its terminator, and converted to UTF-16 only when
// AppendString prints it.
FormatArg MakeFormatArg(const char* s) {
  FormatArg a;
  a.kind = FormatArg::Kind::Str8;
  a.s8 = s;
  return a;
}
FormatArg MakeFormatArg(const std::string& s) { return MakeFormatArg(s.c_str()); }
// Tagged as a pointer, a kind AppendString prints as "(null)" when its value is zero.
FormatArg MakeFormatArg(std::nullptr_t) {
  FormatArg a;
  a.kind = FormatArg::Kind::Pointer;
  return a;
}

namespace {

// ParseSpec fills all but `conv`, which FormatArgs sets from the character the parse stopped on.
struct Spec {
  bool left = false, plus = false, space = false, zero = false, alt = false;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  enum Len { None, Short, Char, Long, LongLong, Size, LongDouble, Wide } len = None;
  char16_t conv = 0;
};

// Pads with spaces to the width, counted in UTF-16 units, and never cuts: "%5s" of "ab" gives
// three spaces and "ab", "%-5s" puts them after it. A body as long as the width or longer goes in
// unchanged.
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
  // The format is rebuilt in the C library's own form, with the length modifier replaced:
  // "%-8.3I64d" becomes "%-8.3lld".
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
  // Nothing is lost in the narrowing: FormatArgs calls this only for conversion letters that are
  // ASCII.
  const char c = static_cast<char>(sp.conv);
  const bool wide64 = sp.len == Spec::LongLong || sp.len == Spec::Size;
  if (c == 'd' || c == 'i') {
    long long v;
    if (a.kind == FormatArg::Kind::Double) {
      v = a.i;
    } else if (wide64) {
      v = static_cast<long long>(a.i);
    } else if (sp.len == Spec::Short) {
      // The value is cut to the size the modifier names before it is widened again, so "%hd" of
      // 40000 prints -25536.
      v = static_cast<std::int16_t>(a.u);
    } else if (sp.len == Spec::Char) {
      v = static_cast<std::int8_t>(a.u);
    } else {
      // A plain or `l` length means 32 bits, as Windows' long has, even where the host's long is
      // 64: "%ld" of 0xFFFFFFFF prints -1.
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
    // Pointers have a fixed form, upper-case hexadecimal filled with zeros to two digits a byte
    // and without "0x": 0x1234 gives 0000000000001234 where pointers take 8 bytes.
    n = std::snprintf(buf, sizeof buf, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                      static_cast<unsigned long long>(a.u));
  } else {  // floating point
    // An integer argument is converted by value, not by its bits: "%.1f" of the integer 3 prints
    // 3.0.
    double v = a.kind == FormatArg::Kind::Double ? a.d
               : a.kind == FormatArg::Kind::UInt ? static_cast<double>(a.u)
                                                 : static_cast<double>(a.i);
    f += c;
    n = std::snprintf(buf, sizeof buf, f.c_str(), v);
  }
  if (n < 0) return;
  // snprintf returns the length the whole text needs without its terminator, so 511 characters
  // still fit here and 512 do not.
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

// The arguments of one call, taken in order; a missing one is empty.
class ArgList {
 public:
  ArgList(const FormatArg* args, std::size_t count) : m_args(args), m_count(count) {}
  // Past the end it keeps returning the same empty argument, so a format with more conversions
  // than arguments reads nothing beyond the array.
  const FormatArg& Take() { return m_next < m_count ? m_args[m_next++] : m_none; }

 private:
  const FormatArg* m_args;
  std::size_t m_count;
  std::size_t m_next = 0;
  const FormatArg m_none{};
};

// Whether the format goes on with `text` (a terminator ends the comparison).
bool StartsWith(const char16_t* p, std::u16string_view text) {
  // The first difference stops the loop, so `p` is never read past its terminator.
  for (char16_t c : text)
    if (*p++ != c) return false;
  return true;
}

// A length modifier, of either the C library's or Windows' form; `p` is
// left after it.
Spec::Len ParseLength(const char16_t*& p) {
  struct Modifier {
    std::u16string_view text;
    Spec::Len len;
  };
  // The first match wins, so a prefix must come after what it begins: with "I" before "I64",
  // "%I64d" would leave '6' as the conversion character.
  static constexpr Modifier kModifiers[] = {  // longest first
      {u"I64", Spec::LongLong}, {u"I32", Spec::Long}, {u"I", Spec::Size},  {u"ll", Spec::LongLong},
      {u"hh", Spec::Char},      {u"h", Spec::Short},  {u"l", Spec::Long},  {u"w", Spec::Wide},
      {u"z", Spec::Size},       {u"j", Spec::Size},   {u"t", Spec::Size},  {u"L", Spec::LongDouble},
  };
  for (const Modifier& m : kModifiers) {
    if (StartsWith(p, m.text)) {
      p += m.text.size();
      return m.len;
    }
  }
  return Spec::None;
}

// The flags, width, precision and length of a conversion: `p` starts after
// the '%' and is left on the conversion character.
Spec ParseSpec(const char16_t*& p, ArgList& args) {
  Spec sp;
  // Flags may come in any order and repeat. Leading zeros are taken here, so "%05d" sets `zero`
  // and leaves 5 for the width.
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
    const FormatArg& a = args.Take();
    // A negative width from '*' means left-aligned: -8 acts as "%-8". It is held in 64 bits
    // because the lowest 32-bit value has no positive counterpart in 32.
    long long w = static_cast<std::int32_t>(a.u);
    if (w < 0) {
      sp.left = true;
      w = -w;
    }
    sp.width = static_cast<int>(std::min<long long>(w, kMaxField));
    ++p;
  } else {
    while (*p >= u'0' && *p <= u'9') {
      // The width starts at -1, hence the max with 0: "12" goes 1, then 12. Capping at each digit
      // also keeps the multiplication within an int, however many digits follow.
      sp.width = std::min(kMaxField, std::max(sp.width, 0) * 10 + (*p - u'0'));
      ++p;
    }
  }
  if (*p == u'.') {
    ++p;
    // A '.' with no digits means precision 0, which differs from none: "%.f" prints no decimals,
    // "%f" six.
    sp.precision = 0;
    if (*p == u'*') {
      const FormatArg& a = args.Take();
      long long v = static_cast<std::int32_t>(a.u);
      // A negative precision from '*' counts as none given.
      sp.precision = v < 0 ? -1 : static_cast<int>(std::min<long long>(v, kMaxField));
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') {
        sp.precision = std::min(kMaxField, sp.precision * 10 + (*p - u'0'));
        ++p;
      }
    }
  }
  sp.len = ParseLength(p);
  return sp;
}

// %s and %S: a text of either width, "(null)" for a null one.
void AppendString(std::u16string& out, const Spec& sp, const FormatArg& a) {
  // Owns the converted text that `body` views, so it must live until Pad has copied it.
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
  // The cut to the precision comes before the padding: "%5.2s" of "abc" gives three spaces and
  // "ab". An argument of a kind that is no text leaves the body empty, and only the width is
  // filled.
  Pad(out, body, sp);
}

}  // namespace

// A null format gives an empty text.
std::u16string FormatArgs(const char16_t* fmt, const FormatArg* args, std::size_t count) {
  std::u16string out;
  if (!fmt) return out;
  ArgList list(args, count);
  for (const char16_t* p = fmt; *p;) {
    if (*p != u'%') {
      out += *p++;
      continue;
    }
    ++p;
    // Looked at before ParseSpec, so "%%" takes no argument.
    if (*p == u'%') {
      out += u'%';
      ++p;
      continue;
    }
    Spec sp = ParseSpec(p, list);
    sp.conv = *p;
    // Tested before `p` moves on, since stepping over the terminator would let the loop read past
    // the format's end.
    if (!sp.conv) break;  // dangling '%' at the end
    ++p;
    switch (sp.conv) {
      case u'd': case u'i': case u'u': case u'o': case u'x': case u'X':
      case u'f': case u'F': case u'e': case u'E': case u'g': case u'G':
      case u'a': case u'A': case u'p':
        AppendNumber(out, sp, list.Take());
        break;
      case u'c': case u'C': {
        const FormatArg& a = list.Take();
        char16_t ch = static_cast<char16_t>(a.u);
        // The view has length 1 whatever the character, so a zero character is put into the text
        // and does not end it.
        Pad(out, std::u16string_view(&ch, 1), sp);
        break;
      }
      case u's': case u'S':
        AppendString(out, sp, list.Take());
        break;
      case u'n':
        // The argument is still taken, so that the conversions after it get their own.
        list.Take();  // never written through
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

}  // namespace win32
