#include <gtest/gtest.h>

#include <map>

#include "win32core/cstring.h"

namespace {

TEST(CStringFormat, ConversionsTheInstallerUses) {
  struct Case {
    const char16_t* expected;
    CString got;
  };
  auto fmt = [](const char16_t* f, auto... a) {
    CString s;
    s.Format(f, a...);
    return s;
  };
  const CString name(u"Vornex");
  const Case cases[] = {
      {u"sub1", fmt(u"sub%01d", 1)},
      {u"sub12", fmt(u"sub%01d", 12)},
      {u"-7|4294967289", fmt(u"%d|%u", -7, -7)},
      {u"ff|FF|0x1f", fmt(u"%x|%X|%#x", 255, 255, 31)},
      {u"00ab", fmt(u"%04x", 0xab)},
      {u"0a", fmt(u"%02x", static_cast<unsigned char>(10))},
      {u"1766000000000", fmt(u"%I64d", 1766000000000LL)},
      {u"-5", fmt(u"%ld", -5L)},
      {u"Vornex\\excel.exe", fmt(u"%s\\excel.exe", name)},
      {u"[  abc][abc  ][ab]", fmt(u"[%5s][%-5s][%.2s]", u"abc", u"abc", u"abc")},
      {u"x=Q 100%", fmt(u"x=%c %d%%", u'Q', 100)},
      {u"3.50", fmt(u"%.2f", 3.5)},
      {u"(null)", fmt(u"%s", static_cast<const char16_t*>(nullptr))},
      {u"caf\u00e9", fmt(u"%s", "caf\xc3\xa9")},
      {u"[   42]", fmt(u"[%*d]", 5, 42)},
      {u"missing: ", fmt(u"missing: %s")},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, CString(c.expected)) << c.got;
}

TEST(CStringFormat, LengthModifiersOfBothForms) {
  auto fmt = [](const char16_t* f, auto a) {
    CString s;
    s.Format(f, a);
    return s;
  };
  struct Case {
    const char16_t* expected;
    CString got;
  };
  const Case cases[] = {
      {u"1", fmt(u"%hd", 65537)},
      {u"1", fmt(u"%hhd", 257)},
      {u"5", fmt(u"%I32d", 0x1'0000'0005LL)},
      {u"1099511627776", fmt(u"%lld", 1LL << 40)},
      {u"8589934592", fmt(u"%Iu", std::size_t{1} << 33)},
      {u"8589934592", fmt(u"%zu", std::size_t{1} << 33)},
      {u"8589934592", fmt(u"%jd", 1LL << 33)},
      {u"8589934592", fmt(u"%td", 1LL << 33)},
      {u"1.500000", fmt(u"%Lf", 1.5L)},
      {u"abc", fmt(u"%ws", u"abc")},
      {u"%y", fmt(u"%y", 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, CString(c.expected)) << c.got;
}

TEST(CStringFormat, DWordTruncatesToThirtyTwoBits) {
  CString s;
  s.Format(u"%d %u", 0x1'0000'0005LL, 0x1'0000'0005ULL);
  EXPECT_EQ(s, u"5 5");
  s.AppendFormat(u" %I64u", 0x1'0000'0005ULL);
  EXPECT_EQ(s, u"5 5 4294967301");
}

TEST(CStringFormat, HugeWidthIsBounded) {
  CString s;
  s.Format(u"%999999999d", 1);
  EXPECT_LE(s.GetLength(), (1 << 20) + 1);
  EXPECT_EQ(s.Right(1), u"1");
}

TEST(CString, PiecesClampLikeTheOriginal) {
  const CString s(u"C:\\Program Files\\Halbrook\\");
  EXPECT_EQ(s.Left(2), u"C:");
  EXPECT_EQ(s.Left(-1), u"");
  EXPECT_EQ(s.Left(100), s);
  EXPECT_EQ(s.Right(9), u"Halbrook\\");
  EXPECT_EQ(s.Mid(3, 7), u"Program");
  EXPECT_EQ(s.Mid(100), u"");
  EXPECT_EQ(s.Mid(-3, 2), u"C:");
  EXPECT_EQ(s.Find(u'\\'), 2);
  EXPECT_EQ(s.Find(u'\\', 3), 16);
  EXPECT_EQ(s.Find(u"Halbrook"), 17);
  EXPECT_EQ(s.Find(u"none"), -1);
  EXPECT_EQ(s.Find(u'x', 1000), -1);
  EXPECT_EQ(s.ReverseFind(u'\\'), 25);
  EXPECT_EQ(s.FindOneOf(u"Pr"), 3);
}

TEST(CString, EditingMembers) {
  CString s(u"  a-b-c \t\r\n");
  s.Trim();
  EXPECT_EQ(s, u"a-b-c");
  EXPECT_EQ(s.Replace(u'-', u'_'), 2);
  EXPECT_EQ(s, u"a_b_c");
  EXPECT_EQ(s.Replace(u"_b", u"XYZ"), 1);
  EXPECT_EQ(s, u"aXYZ_c");
  EXPECT_EQ(s.Replace(u"", u"q"), 0);
  CString path(u"D:\\Apps\\\\");
  path.TrimRight(u'\\');
  EXPECT_EQ(path, u"D:\\Apps");
  CString q(u"\"quoted\"");
  q.Trim(u"\"");
  EXPECT_EQ(q, u"quoted");
  CString all(u"xxxx");
  all.TrimLeft(u'x');
  EXPECT_TRUE(all.IsEmpty());
  CString d(u"abcdef");
  d.Delete(1, 2);
  EXPECT_EQ(d, u"adef");
  d.Delete(3, 100);
  EXPECT_EQ(d, u"ade");
  d.Insert(1, u"XY");
  EXPECT_EQ(d, u"aXYde");
  EXPECT_EQ(d.Remove(u'X'), 1);
}

TEST(CString, CaseMappingAndComparison) {
  CString s(u"En_US \u00c9T\u00c9 \u0416");
  s.MakeLower();
  EXPECT_EQ(s, u"en_us \u00e9t\u00e9 \u0436");
  s.MakeUpper();
  EXPECT_EQ(s, u"EN_US \u00c9T\u00c9 \u0416");
  EXPECT_EQ(CString(u"SETUP").CompareNoCase(u"Setup"), 0);
  EXPECT_LT(CString(u"abc").Compare(u"abd"), 0);
  EXPECT_GT(CString(u"b").Compare(u"B"), 0);  // ordinal, not case-folded
  EXPECT_NE(CString(u"a").CompareNoCase(u"ab"), 0);
  std::map<CString, int> m{{CString(u"b"), 1}, {CString(u"B"), 2}, {CString(u"a"), 3}};
  EXPECT_EQ(m.begin()->first, u"B");
}

TEST(CString, BufferRoundTrip) {
  CString s(u"old");
  char16_t* p = s.GetBuffer(10);
  for (int i = 0; i < 10; ++i) p[i] = u'a' + i;
  p[10] = 0;
  s.ReleaseBuffer();
  EXPECT_EQ(s, u"abcdefghij");
  p = s.GetBuffer(4);
  p[2] = 0;
  s.ReleaseBuffer();
  EXPECT_EQ(s, u"ab");
  p = s.GetBuffer(20);
  s.ReleaseBuffer(1);
  EXPECT_EQ(s, u"a");
}

TEST(CString, Utf8Conversions) {
  const std::string utf8 = "Stra\xc3\x9f" "e \xe4\xb8\xad \xf0\x9f\x98\x80";
  const CString s = CString::FromUtf8(utf8);
  EXPECT_EQ(s.GetLength(), 11);  // the emoji is a surrogate pair
  EXPECT_EQ(s.ToUtf8(), utf8);
  EXPECT_EQ(CString::FromUtf8("a\xff" "b"), u"a\ufffdb");
  EXPECT_EQ(CString::FromUtf8("\xe4\xb8"), u"\ufffd");
  EXPECT_EQ(CString(u"\xd800x").ToUtf8(), "\xef\xbf\xbdx");
}

TEST(CString, Operators) {
  CString a(u"ab");
  EXPECT_EQ(a + u"c", u"abc");
  EXPECT_EQ(u"z" + a, u"zab");
  EXPECT_EQ(a + u'!', u"ab!");
  a += CString(u"cd");
  a += u'e';
  EXPECT_EQ(a, u"abcde");
  EXPECT_EQ(a[1], u'b');
  EXPECT_EQ(a[std::size_t{4}], u'e');
  EXPECT_THROW(a.GetAt(5), std::out_of_range);
  const char16_t* raw = a;
  EXPECT_EQ(raw[5], 0);
}

TEST(CString, Tokenize) {
  const CString s(u";a;;bc;");
  int pos = 0;
  std::vector<CString> parts;
  for (CString t = s.Tokenize(u";", pos); pos >= 0; t = s.Tokenize(u";", pos)) parts.push_back(t);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], u"a");
  EXPECT_EQ(parts[1], u"bc");
}

}  // namespace
