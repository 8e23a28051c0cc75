#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>

#include "support/temp_machine.h"
#include "win32core/cstring.h"
#include "win32core/ini.h"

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
              "NoEq\r\n"
              "[setup]\r\n"
              "later=never seen\r\n"
              "[ Other ]\n"
              "k=v\n");
  EXPECT_EQ(Get(u"SETUP", u"path"), u"C:\\Program Files\\X\\");
  EXPECT_EQ(Get(u"setup", u"single"), u"quoted");
  EXPECT_EQ(Get(u"setup", u"half"), u"\"open");
  EXPECT_EQ(Get(u"setup", u"dup"), u"first");
  EXPECT_EQ(Get(u"setup", u"empty", u"def"), u"");
  EXPECT_EQ(Get(u"setup", u"noeq", u"def"), u"");  // a line without '=' is a key with an empty value
  EXPECT_EQ(Get(u" Setup\t", u" path "), u"C:\\Program Files\\X\\");  // names asked for are trimmed
  EXPECT_EQ(Get(u"setup", u"later", u"def"), u"def");  // only the first [setup] counts
  EXPECT_EQ(Get(u"Other", u"K"), u"v");
  EXPECT_EQ(Get(u"nosec", u"k", u"default  "), u"default");  // trailing blanks of the default go
}

TEST_F(IniTest, KeyListsAndTheirDefault) {
  m.WriteFile("C/t.ini", "[s]\r\na=1\r\nNoEq\r\n; not a key\r\n\r\nb=2\r\n[empty]\r\n");
  const struct {
    const char16_t* section;
    const char16_t* file;
    std::u16string expected;  // the first units of the buffer
    DWORD length;
  } cases[] = {
      {u"S", u"C:\\t.ini", std::u16string(u"a\0NoEq\0b\0\0", 10), 9},
      {u" s ", u"C:\\t.ini", std::u16string(u"a\0NoEq\0b\0\0", 10), 9},
      {u"empty", u"C:\\t.ini", std::u16string(u"dflt\0", 5), 4},  // a section without keys too
      {u"missing", u"C:\\t.ini", std::u16string(u"dflt\0", 5), 4},  // the default, as for a value
      {u"s", u"C:\\missing.ini", std::u16string(u"dflt\0", 5), 4},
  };
  for (const auto& c : cases) {
    char16_t buf[32];
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(GetPrivateProfileStringW(c.section, nullptr, u"dflt ", buf, 32, c.file), c.length) << CString(c.section);
    EXPECT_EQ(std::u16string(buf, c.expected.size()), c.expected) << CString(c.section);
  }
}

TEST_F(IniTest, ValuesAreCutToTheBuffer) {
  m.WriteFile("C/t.ini", "[s]\r\nk=abcdefghij\r\n");
  char16_t buf[5];
  EXPECT_EQ(GetPrivateProfileStringW(u"s", u"k", u"", buf, 5, u"C:\\t.ini"), 4u);
  EXPECT_EQ(CString(buf), u"abcd");
  EXPECT_EQ(GetPrivateProfileStringW(u"s", u"x", u"defaultlong", buf, 5, u"C:\\t.ini"), 4u);
  EXPECT_EQ(CString(buf), u"defa");
  // Section lists: "alpha\0beta\0" and the final zero need 12 units; a list
  // that exactly fills the buffer is reported as cut (nSize - 2).
  m.WriteFile("C/t.ini", "[alpha]\r\n[beta]\r\n");
  const struct {
    DWORD size;
    DWORD length;
    std::u16string bytes;
  } lists[] = {
      {6, 4, std::u16string(u"alph\0\0", 6)},
      {11, 9, std::u16string(u"alpha\0bet\0\0", 11)},
      {12, 10, std::u16string(u"alpha\0beta\0\0", 12)},
      {13, 11, std::u16string(u"alpha\0beta\0\0", 12)},
  };
  for (const auto& l : lists) {
    char16_t list[16];
    std::fill(std::begin(list), std::end(list), u'#');
    EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, u"", list, l.size, u"C:\\t.ini"), l.length) << l.size;
    EXPECT_EQ(std::u16string(list, l.bytes.size()), l.bytes) << l.size;
  }
}

TEST_F(IniTest, Integers) {
  m.WriteFile("C/t.ini",
              "[s]\r\nn=  42abc\r\nneg=-7\r\nhex=0x1F\r\nword=abc\r\nbig=300\r\nwrap=4294967297\r\n"
              "empty=\r\nblanks=   \r\nquotes=\"\"\r\nNoEq\r\n");
  const struct {
    const char16_t* section;
    const char16_t* key;
    INT def;
    UINT expected;
  } cases[] = {
      {u"S", u"n", 5, 42u},
      {u"S", u"neg", 5, static_cast<UINT>(-7)},
      {u"S", u"hex", 5, 31u},
      {u"S", u"word", 5, 0u},
      {u"S", u"missing", 5, 5u},
      {u"S", u"big", 0, 300u},
      {u"S", u"wrap", 0, 1u},
      // An empty value reads as the default; a null name gives 0.
      {u"S", u"empty", 5, 5u},
      {u"S", u"blanks", 5, 5u},
      {u"S", u"quotes", 5, 5u},
      {u"S", u"noeq", 5, 5u},
      {u"S", nullptr, 5, 0u},
      {nullptr, u"n", 5, 0u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetPrivateProfileIntW(c.section, c.key, c.def, u"C:\\t.ini"), c.expected)
        << CString(c.section ? c.section : u"(null)") << "/" << CString(c.key ? c.key : u"(null)");
  EXPECT_EQ(GetPrivateProfileIntW(u"S", u"n", 9, u"C:\\missing.ini"), 9u);
}

TEST_F(IniTest, WritesKeepTheRestOfTheFile) {
  m.WriteFile("C/t.ini", "; keep me\r\n[sub1]\r\nname=A\r\ncheck=0\r\nNoEq\r\n[sub2]\r\ncheck=1\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"SUB1", u"CHECK", u"1", u"C:\\t.ini"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"SETUP", u"CLASSIC", u"0", u"C:\\t.ini"));
  ASSERT_TRUE(WritePrivateProfileStringW(u" sub2 ", u"extra", u"x", u"C:\\t.ini"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"sub1", u"noeq", u"v", u"C:\\t.ini"));  // replaced in place
  EXPECT_EQ(m.ReadFile("C/t.ini"),
            "; keep me\r\n[sub1]\r\nname=A\r\ncheck=1\r\nNoEq=v\r\n[sub2]\r\ncheck=1\r\nextra=x\r\n"
            "[SETUP]\r\nCLASSIC=0\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"sub2", nullptr, nullptr, u"C:\\t.ini"));
  EXPECT_EQ(Get(u"sub2", u"check", u"gone"), u"gone");
  EXPECT_FALSE(WritePrivateProfileStringW(u"s", u"k", u"v", u"C:\\NoFolder\\t.ini"));
}

TEST_F(IniTest, DeletesThatFindNothingWriteNothing) {
  const std::string lf = "[s]\nk=v\n";  // LF line ends: any rewrite would show as CR LF
  const struct {
    const char16_t* section;
    const char16_t* key;
  } deletes[] = {{u"s", u"missing"}, {u"other", u"k"}, {u"other", nullptr}};
  for (const auto& d : deletes) {
    m.WriteFile("C/t.ini", lf);
    EXPECT_TRUE(WritePrivateProfileStringW(d.section, d.key, nullptr, u"C:\\t.ini")) << CString(d.section);
    EXPECT_EQ(m.ReadFile("C/t.ini"), lf) << CString(d.section);
    EXPECT_TRUE(WritePrivateProfileStringW(d.section, d.key, nullptr, u"C:\\absent.ini")) << CString(d.section);
    EXPECT_FALSE(std::filesystem::exists(m.host("C/absent.ini"))) << CString(d.section);
  }
  // A delete that finds its key rewrites the file.
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", nullptr, u"C:\\t.ini"));
  EXPECT_EQ(m.ReadFile("C/t.ini"), "[s]\r\n");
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

// The calls on a file of a folder held by descriptor read and write what
// is at the name in that folder, whatever the folder's name leads to now,
// and never through a link at the name.
TEST_F(IniTest, InAFolderHeld) {
  namespace fs = std::filesystem;
  fs::create_directories(m.host("C/held"));
  m.WriteFile("C/elsewhere.ini", "[s]\r\nk=theirs\r\n");
  const int dir = ::open(m.host("C/held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  // The folder renamed while held: its descriptor still leads to it.
  fs::rename(m.host("C/held"), m.host("C/moved"));
  const struct {
    const char* name;
    std::function<void()> put;  // what is at t.ini in the folder held
    BOOL written;
    DWORD error;
    std::string after;  // the bytes at t.ini of the folder held after k=v is written
  } cases[] = {
      {"a file", [&] { m.WriteFile("C/moved/t.ini", "; keep\n[s]\nk=old\n"); }, TRUE, 0,
       "; keep\r\n[s]\r\nk=v\r\n"},
      {"nothing", [] {}, TRUE, 0, "[s]\r\nk=v\r\n"},
      {"a link", [&] { fs::create_symlink(m.host("C/elsewhere.ini"), m.host("C/moved/t.ini")); }, FALSE,
       ERROR_ACCESS_DENIED, ""},
      {"a folder", [&] { fs::create_directory(m.host("C/moved/t.ini")); }, FALSE, ERROR_ACCESS_DENIED, ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(m.host("C/moved/t.ini"));
    c.put();
    SetLastError(0);
    EXPECT_EQ(win32::WritePrivateProfileStringIn(dir, u"t.ini", u"s", u"k", u"v"), c.written) << c.name;
    if (!c.written) {
      EXPECT_EQ(GetLastError(), c.error) << c.name;
    } else {
      EXPECT_EQ(m.ReadFile("C/moved/t.ini"), c.after) << c.name;
    }
    EXPECT_EQ(m.ReadFile("C/elsewhere.ini"), "[s]\r\nk=theirs\r\n") << c.name;
    // Read back in the folder held: the value written, or the default.
    EXPECT_EQ(win32::GetPrivateProfileIntIn(dir, u"t.ini", u"s", u"k", 7), c.written ? 0u : 7u) << c.name;
    char16_t value[16] = {};
    EXPECT_EQ(win32::GetPrivateProfileStringIn(dir, u"t.ini", u"s", u"k", u"none", value, 16), c.written ? 1u : 4u)
        << c.name;
    EXPECT_EQ(CString(value), CString(c.written ? u"v" : u"none")) << c.name;
  }
  EXPECT_FALSE(fs::exists(m.host("C/held")));
  // The file's encoding is kept, its mode is a data file's whatever it
  // was; a delete that finds nothing writes nothing.
  fs::remove_all(m.host("C/moved/t.ini"));
  static const char kUtf16[] = "\xFF\xFE[\0s\0]\0\n\0n\0=\0" "2\0\n\0";
  m.WriteFile("C/moved/t.ini", std::string(kUtf16, sizeof kUtf16 - 1));
  fs::permissions(m.host("C/moved/t.ini"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(win32::WritePrivateProfileStringIn(dir, u"t.ini", u"s", u"k", u"1"));
  EXPECT_EQ(m.ReadFile("C/moved/t.ini").substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(win32::GetPrivateProfileIntIn(dir, u"t.ini", u"s", u"n", 0), 2u);
  EXPECT_EQ(fs::status(m.host("C/moved/t.ini")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(win32::WritePrivateProfileStringIn(dir, u"none.ini", u"s", u"k", nullptr));
  EXPECT_FALSE(win32::ProfileFileIn(dir, u"none.ini"));
  EXPECT_TRUE(win32::ProfileFileIn(dir, u"t.ini"));
  // A link at the name is no file there, wherever it leads.
  fs::create_symlink(m.host("C/elsewhere.ini"), m.host("C/moved/link.ini"));
  fs::create_symlink(m.host("C/moved/t.ini"), m.host("C/moved/self.ini"));
  EXPECT_FALSE(win32::ProfileFileIn(dir, u"link.ini"));
  EXPECT_FALSE(win32::ProfileFileIn(dir, u"self.ini"));
  ::close(dir);
}

// A rewrite reads only a file of its own account's that no other account
// may write, and the file it writes has a data file's mode (0644), never a
// mode found at the name: a set-id program put there is not made this
// account's with its bit, and another account's file is neither read nor
// replaced, the refusal saying why.
TEST_F(IniTest, ARewriteReadsOnlyItsOwnFileAndKeepsNoModeOfIt) {
  namespace fs = std::filesystem;
  fs::create_directories(m.host("C/held"));
  const int dir = ::open(m.host("C/held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  const uid_t other = 65534;
  const struct {
    const char* name;
    mode_t mode;
    bool others;  // the file is another account's (a privileged test only)
    const char16_t* problem;  // empty: rewritten, 0644
  } cases[] = {
      {"its own set-user-id file", 04755, false, u""},
      {"its own file, group-writable and set-group-id", 02775, false,
       u" may be written by another account (mode 2775)"},
      {"its own file every account may write", 0666, false, u" may be written by another account (mode 0666)"},
      {"another account's file", 0644, true, u" is not this account's own file (it is the account 65534's)"},
  };
  const mode_t umask = ::umask(0);
  for (const auto& c : cases) {
    if (c.others && ::geteuid() != 0) {
      continue;
    }
    const fs::path file = m.host("C/held/t.ini");
    fs::remove_all(file);
    m.WriteFile("C/held/t.ini", "[s]\nk=old\n");
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0) << c.name;
    if (c.others) {
      ASSERT_EQ(::chown(file.c_str(), other, other), 0) << c.name;
    }
    SetLastError(0);
    const BOOL written = win32::WritePrivateProfileStringIn(dir, u"t.ini", u"s", u"k", u"v");
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0) << c.name;
    EXPECT_EQ(win32::ProfileWriteProblem(), c.problem) << c.name;
    if (*c.problem) {
      EXPECT_FALSE(written) << c.name;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.name;
      EXPECT_EQ(m.ReadFile("C/held/t.ini"), "[s]\nk=old\n") << c.name;
      EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    } else {
      EXPECT_TRUE(written) << c.name;
      EXPECT_EQ(m.ReadFile("C/held/t.ini"), "[s]\r\nk=v\r\n") << c.name;
      EXPECT_EQ(st.st_mode & 07777, 0644u) << c.name;
      EXPECT_EQ(st.st_uid, ::geteuid()) << c.name;
    }
  }
  ::umask(umask);
  ::close(dir);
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
