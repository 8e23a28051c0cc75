#include "utf/utf.h"

#include <gtest/gtest.h>

namespace {

struct Utf8Case {
  const char* name;
  std::string in;
  std::u16string out;
};

TEST(Utf8ToUtf16, EachInvalidPieceIsOneReplacement) {
  const Utf8Case cases[] = {
      {"ascii and text", "a\xc3\xa9\xe4\xb8\xad", u"a\u00e9\u4e2d"},
      {"four bytes become a pair", "\xf0\x9f\x98\x80", u"\U0001F600"},
      {"highest value", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
      {"stray continuation byte", "a\x80" "b", u"a\ufffdb"},
      {"no lead byte of five", "\xf8" "a", u"\ufffda"},
      {"cut short by the end", "\xe4\xb8", u"\ufffd"},
      {"cut short by a new lead", "\xe4\xb8\xe4\xb8\xad", u"\ufffd\u4e2d"},
      {"cut short by ascii", "\xf0\x9f" "a", u"\ufffda"},
      {"overlong two bytes", "\xc0\xaf", u"\ufffd"},
      {"overlong three bytes", "\xe0\x80\xaf", u"\ufffd"},
      {"overlong four bytes", "\xf0\x80\x80\xaf", u"\ufffd"},
      {"encoded high surrogate", "\xed\xa0\x80", u"\ufffd"},
      {"encoded low surrogate", "\xed\xbf\xbf", u"\ufffd"},
      {"above the last code point", "\xf4\x90\x80\x80", u"\ufffd"},
      {"nul is text", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Utf8Case& c : cases) EXPECT_EQ(utf::Utf8ToUtf16(c.in), c.out) << c.name;
}

struct Utf16Case {
  const char* name;
  std::u16string in;
  std::string out;
};

TEST(Utf16ToUtf8, LoneSurrogatesAreReplaced) {
  const Utf16Case cases[] = {
      {"text", u"a\u00e9\u4e2d", "a\xc3\xa9\xe4\xb8\xad"},
      {"pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
      {"lone high at the end", u"a\xd800", "a\xef\xbf\xbd"},
      {"lone high before text", u"\xd800x", "\xef\xbf\xbdx"},
      {"lone low", u"\xdc00x", "\xef\xbf\xbdx"},
      {"two highs", u"\xd800\xd800\xdc00", "\xef\xbf\xbd\xf0\x90\x80\x80"},
  };
  for (const Utf16Case& c : cases) EXPECT_EQ(utf::Utf16ToUtf8(c.in), c.out) << c.name;
}

TEST(CharLength, APairIsOneCharacterALoneSurrogateIsOne) {
  struct Case {
    const char* name;
    std::u16string text;
    std::size_t at;
    std::size_t length;
  };
  const Case cases[] = {
      {"plain unit", u"ab", 0, 1},
      {"pair", u"\U0001F600x", 0, 2},
      {"low half of a pair", u"\U0001F600x", 1, 1},
      {"high at the end", u"a\xd800", 1, 1},
      {"high before text", u"\xd800x", 0, 1},
      {"high before a high", u"\xd800\xd800\xdc00", 0, 1},
      {"lone low", u"\xdc00\xdc00", 0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(utf::CharLength(c.text, c.at), c.length) << c.name;
}

}  // namespace
