#include <gtest/gtest.h>

#include "support/temp_machine.h"
#include "win32core/codepage.h"
#include "win32core/cstring.h"

namespace {

TEST(CodePage, AnsiConversionUsesTheDefaultCharacter) {
  TempMachine m;
  EXPECT_EQ(GetACP(), 1252u);
  const char16_t text[] = u"Caf\u00e9 \u20ac \u4e2d";
  BOOL used = FALSE;
  char out[32];
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, &used);
  ASSERT_EQ(n, 9);  // includes the terminator
  EXPECT_EQ(std::string(out, 8), "Caf\xe9 \x80 ?");
  EXPECT_TRUE(used);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr), 9);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, out, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u4e2d", 1, out, 4, "*", nullptr), 1);
  EXPECT_EQ(out[0], '*');
  // The caller's default stands for one character: a whole pair, or a lone
  // surrogate without the unit after it.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\U0001F600x", 3, out, 4, "*", nullptr), 2);
  EXPECT_EQ(std::string(out, 2), "*x");
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\xd800x", 2, out, 4, "*", nullptr), 2);
  EXPECT_EQ(std::string(out, 2), "*x");
  char16_t back[16];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "caf\xe9\x81", 5, back, 16), 5);
  EXPECT_EQ(std::u16string(back, 5), u"caf\u00e9\u0081");
}

TEST(CodePage, OtherAnsiCodePagesFromTheProfile) {
  TempMachine m;
  m.SetProfile("AnsiCodePage", "936");
  EXPECT_EQ(win32::ToCodePage(u"\u4e2d\u6587 \u00e9"), "\xd6\xd0\xce\xc4 \xa8\xa6");
  EXPECT_EQ(win32::FromCodePage("\xd6\xd0\xce\xc4"), u"\u4e2d\u6587");
  EXPECT_EQ(win32::ToCodePage(u"\u0416\u20ac", 1252), "?\x80");
}

}  // namespace
