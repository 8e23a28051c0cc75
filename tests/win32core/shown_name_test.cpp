// How a refusal names a folder: every character a terminal could take for
// a control, and every byte of a host name that is no character, escaped.
#include <string>

#include <gtest/gtest.h>

#include "win32core/closedfolder.h"
#include "win32core/cstring.h"

namespace {

TEST(ShownName, EscapesEveryControl) {
  const struct {
    std::u16string name;
    std::u16string shown;
  } kCases[] = {
      {u"C:\\Apps\\Vornex \u00E9\u4E2D", u"C:\\Apps\\Vornex \u00E9\u4E2D"},
      {u"Ap\x1B[2Jps\x7F", u"Ap\\x1B[2Jps\\x7F"},
      {u"A\u0080B\u0085C\u009B", u"A\\u0080B\\u0085C\\u009B"},
      {u"\u00A0\u007E", u"\u00A0\u007E"},
  };
  for (const auto& c : kCases) EXPECT_EQ(win32::ShownName(c.name), c.shown) << win32::Utf16ToUtf8(c.shown);
}

TEST(ShownHostName, EscapesALoneByteApartFromTheCharacterOfItsValue) {
  const struct {
    std::string name;
    std::u16string shown;
  } kCases[] = {
      {"/media/disc\x9B" "2J", u"/media/disc\\x9B2J"},
      {"/media/disc\xC2\x9B" "2J", u"/media/disc\\u009B2J"},
      {"/media/\x85\xC2\x85", u"/media/\\x85\\u0085"},
      {"/media/d\xC3\xAFsc\xE2\x82\xAC", u"/media/d\u00EFsc\u20AC"},
      {"/media/\xE2\x82", u"/media/\\xE2\\x82"},
  };
  for (const auto& c : kCases) EXPECT_EQ(win32::ShownHostName(c.name), c.shown) << c.name;
}

}  // namespace
