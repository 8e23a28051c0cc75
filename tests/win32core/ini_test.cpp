#include <gtest/gtest.h>

#include "temp_machine.h"
#include "win32/cstring.h"
#include "win32/ini.h"

namespace {

class IniTest : public ::testing::Test {
 protected:
  TempMachine m;
  CString Get(const char16_t* sec, const char16_t* key, const char16_t* def = u"", DWORD size = 260) {
    CString out;
    GetPrivateProfileStringW(sec, key, def, out.GetBuffer(static_cast<int>(size)), size, u"C:\\t.ini");
    out.ReleaseBuffer();
    return out;
  }
};

TEST_F(IniTest, LookupRules) {
  m.WriteFile("C/t.ini",
              "; comment\r\n"
              "[Setup]\r\n"
              "  Path =  \"C:\\Program Files\\X\\\"  \r\n"
              "single='quoted'\r\n"
              "half=\"open\r\n"
              "dup=first\r\n"
              "DUP=second\r\n"
              "empty=\r\n"
              "[setup]\r\n"
              "later=never seen\r\n"
              "[ Other ]\n"
              "k=v\n");
  EXPECT_EQ(Get(u"SETUP", u"path"), u"C:\\Program Files\\X\\");
  EXPECT_EQ(Get(u"setup", u"single"), u"quoted");
  EXPECT_EQ(Get(u"setup", u"half"), u"\"open");
  EXPECT_EQ(Get(u"setup", u"dup"), u"first");
  EXPECT_EQ(Get(u"setup", u"empty", u"def"), u"");
  EXPECT_EQ(Get(u"setup", u"later", u"def"), u"def");  // only the first [setup] counts
  EXPECT_EQ(Get(u"Other", u"K"), u"v");
  EXPECT_EQ(Get(u"nosec", u"k", u"default  "), u"default");  // trailing blanks of the default go
}

TEST_F(IniTest, ValuesAreCutToTheBuffer) {
  m.WriteFile("C/t.ini", "[s]\r\nk=abcdefghij\r\n");
  char16_t buf[5];
  EXPECT_EQ(GetPrivateProfileStringW(u"s", u"k", u"", buf, 5, u"C:\\t.ini"), 4u);
  EXPECT_EQ(CString(buf), u"abcd");
  EXPECT_EQ(GetPrivateProfileStringW(u"s", u"x", u"defaultlong", buf, 5, u"C:\\t.ini"), 4u);
  EXPECT_EQ(CString(buf), u"defa");
  char16_t list[6];
  m.WriteFile("C/t.ini", "[alpha]\r\n[beta]\r\n");
  EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, u"", list, 6, u"C:\\t.ini"), 4u);
  EXPECT_EQ(std::u16string(list, 6), std::u16string(u"alph\0\0", 6));
}

TEST_F(IniTest, Integers) {
  m.WriteFile("C/t.ini", "[s]\r\nn=  42abc\r\nneg=-7\r\nhex=0x1F\r\nword=abc\r\nbig=300\r\nwrap=4294967297\r\n");
  const struct {
    const char16_t* key;
    INT def;
    UINT expected;
  } cases[] = {
      {u"n", 5, 42u},        {u"neg", 5, static_cast<UINT>(-7)}, {u"hex", 5, 31u}, {u"word", 5, 0u},
      {u"missing", 5, 5u},   {u"big", 0, 300u},                  {u"wrap", 0, 1u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetPrivateProfileIntW(u"S", c.key, c.def, u"C:\\t.ini"), c.expected) << CString(c.key);
  EXPECT_EQ(GetPrivateProfileIntW(u"S", u"n", 9, u"C:\\missing.ini"), 9u);
}

TEST_F(IniTest, WritesKeepTheRestOfTheFile) {
  m.WriteFile("C/t.ini", "; keep me\r\n[sub1]\r\nname=A\r\ncheck=0\r\n[sub2]\r\ncheck=1\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"SUB1", u"CHECK", u"1", u"C:\\t.ini"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"SETUP", u"CLASSIC", u"0", u"C:\\t.ini"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"sub2", u"extra", u"x", u"C:\\t.ini"));
  EXPECT_EQ(m.ReadFile("C/t.ini"),
            "; keep me\r\n[sub1]\r\nname=A\r\ncheck=1\r\n[sub2]\r\ncheck=1\r\nextra=x\r\n[SETUP]\r\nCLASSIC=0\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"sub2", nullptr, nullptr, u"C:\\t.ini"));
  EXPECT_EQ(Get(u"sub2", u"check", u"gone"), u"gone");
  EXPECT_FALSE(WritePrivateProfileStringW(u"s", u"k", u"v", u"C:\\NoFolder\\t.ini"));
}

TEST_F(IniTest, EncodingsAndTheWindowsFolder) {
  // ANSI (code page 1252) and UTF-16 with a byte-order mark.
  m.WriteFile("C/t.ini", "[s]\r\nk=caf\xe9\r\n");
  EXPECT_EQ(Get(u"s", u"k"), u"caf\u00e9");
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : std::u16string(u"[s]\r\nk=\u4e2d\u6587\r\n")) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  m.WriteFile("C/t.ini", utf16);
  EXPECT_EQ(Get(u"s", u"k"), u"\u4e2d\u6587");
  ASSERT_TRUE(WritePrivateProfileStringW(u"s", u"j", u"\u00e9", u"C:\\t.ini"));
  EXPECT_EQ(m.ReadFile("C/t.ini").substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(Get(u"s", u"j"), u"\u00e9");
  // A bare file name lives in the Windows folder.
  ASSERT_TRUE(WritePrivateProfileStringW(u"a", u"b", u"c", u"bare.ini"));
  EXPECT_EQ(m.ReadFile("C/Windows/bare.ini"), "[a]\r\nb=c\r\n");
}

}  // namespace

namespace {

TEST(IniCache, ARewriteOfTheSameSizeIsSeenAtOnce) {
  TempMachine m;
  for (const char* v : {"aaaa", "bbbb", "cccc"}) {
    m.WriteFile("C/t.ini", std::string("[s]\r\nk=") + v + "\r\n");
    char16_t buf[16];
    GetPrivateProfileStringW(u"s", u"k", u"", buf, 16, u"C:\\t.ini");
    EXPECT_EQ(CString(buf).ToUtf8(), v);
  }
}

}  // namespace
