#include <gtest/gtest.h>

#include "engine/installlog.h"
#include "win32core/shell.h"
#include "win32ui/winuser.h"
#include "engine_fixture.h"
#include "support/file_size_limit.h"
#include "support/folder_reads.h"

namespace {

class InstallLogTest : public EngineTest {
 protected:
  InstallLogTest() {
    std::filesystem::create_directories(m.host("C/Apps/Vornex"));
    g_strInstallDir = u"C:\\Apps\\Vornex";
  }
  std::string Log() { return m.ReadFile("C/Apps/Vornex/install.log"); }
};

TEST_F(InstallLogTest, LinesStartWithCrLfInTheAnsiCodePage) {
  WriteInstallLog(u"File: overwriteflag=4, allowskipfilesflag=0, name=\"Pellmor\"");
  EXPECT_EQ(Log(), "\r\nFile: overwriteflag=4, allowskipfilesflag=0, name=\"Pellmor\"");
  WriteInstallLog(u"WriteRegStr: \"HKEY_LOCAL_MACHINE\\Software\" \"DisplayName\"=\"Caf\u00e9 \u4e2d\u6587 \u20ac\"");
  EXPECT_EQ(Log(),
            "\r\nFile: overwriteflag=4, allowskipfilesflag=0, name=\"Pellmor\""
            "\r\nWriteRegStr: \"HKEY_LOCAL_MACHINE\\Software\" \"DisplayName\"=\"Caf\xe9 ?? \x80\"");
}

TEST_F(InstallLogTest, LongLinesAreCutTo259UnitsAndBytes) {
  const std::u16string text(300, u'x');
  WriteInstallLog(text.c_str());
  EXPECT_EQ(Log(), "\r\n" + std::string(257, 'x'));
}

TEST_F(InstallLogTest, DoubleByteLinesAreCutAtACharacterBoundary) {
  m.SetProfile("AnsiCodePage", "936");
  std::u16string text = u"a";
  text += std::u16string(200, u'\u4e2d');  // two bytes each in code page 936
  WriteInstallLog(text.c_str());
  const std::string log = Log();
  // CR LF + "a" + 128 characters of two bytes = 259 bytes; a 129th would need 261.
  ASSERT_EQ(log.size(), 259u);
  EXPECT_EQ(log.substr(0, 3), "\r\na");
  EXPECT_EQ(log.substr(log.size() - 2), "\xd6\xd0");
}

TEST_F(InstallLogTest, UnwritableLogLosesTheLineQuietly) {
  g_strInstallDir = u"C:\\Missing\\Folder";
  WriteInstallLog(u"lost");
  EXPECT_FALSE(std::filesystem::exists(m.host("C/Missing")));
}

TEST_F(InstallLogTest, FolderOutsideTheAnsiCodePageKeepsItsLog) {
  // The uninstaller is handed this file later: it must be where the folder is.
  g_strInstallDir = u"C:\\Apps\\\u4e2d";
  ASSERT_TRUE(CreateDirectoryWithLog(u"C:\\Apps\\\u4e2d\\"));
  WriteInstallLog(u"Folder \u4e2d");
  EXPECT_TRUE(PathExists(u"C:\\Apps\\\u4e2d\\install.log"));
  std::ifstream in(m.host("C/Apps/\xe4\xb8\xad/install.log"), std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The lines stay in the ANSI code page, with its default character.
  EXPECT_EQ(log,
            "\r\nCreateDirectory: \"C:\\Apps\\?\" (0)\r\nCreateDirectory: \"C:\\Apps\\?\" created\r\nFolder ?");
}

TEST_F(InstallLogTest, CreateDirectoryWithLogCreatesAndLogsOuterFirst) {
  ASSERT_TRUE(CreateDirectoryWithLog(u"C:\\Apps\\Vornex\\Common\\Halbrook\\"));
  EXPECT_TRUE(std::filesystem::is_directory(m.host("C/Apps/Vornex/Common/Halbrook")));
  EXPECT_EQ(Log(),
            "\r\nCreateDirectory: \"C:\\Apps\\Vornex\\Common\" (0)"
            "\r\nCreateDirectory: \"C:\\Apps\\Vornex\\Common\" created"
            "\r\nCreateDirectory: \"C:\\Apps\\Vornex\\Common\\Halbrook\" (0)"
            "\r\nCreateDirectory: \"C:\\Apps\\Vornex\\Common\\Halbrook\" created");
}

TEST_F(InstallLogTest, WithoutAFinalSeparatorTheLastComponentIsNotCreated) {
  ASSERT_TRUE(CreateDirectoryWithLog(u"C:/Apps/Vornex/One/Two"));
  EXPECT_TRUE(std::filesystem::is_directory(m.host("C/Apps/Vornex/One")));
  EXPECT_FALSE(std::filesystem::exists(m.host("C/Apps/Vornex/One/Two")));
  EXPECT_EQ(Log(), "\r\nCreateDirectory: \"C:/Apps/Vornex/One\" (0)\r\nCreateDirectory: \"C:/Apps/Vornex/One\" created");
}

TEST_F(InstallLogTest, CreateDirectoryWithLogStopsAtTheFirstFailure) {
  EXPECT_FALSE(CreateDirectoryWithLog(u"C:\\Apps\\Vornex\\Made\\bad|name\\Inner\\"));
  EXPECT_TRUE(std::filesystem::is_directory(m.host("C/Apps/Vornex/Made")));  // kept, and logged
  EXPECT_EQ(Log(), "\r\nCreateDirectory: \"C:\\Apps\\Vornex\\Made\" (0)\r\nCreateDirectory: \"C:\\Apps\\Vornex\\Made\" created");
  m.WriteFile("C/Apps/Vornex/File", "");
  EXPECT_FALSE(CreateDirectoryWithLog(u"C:\\Apps\\Vornex\\File\\Sub\\"));
  // A path of 260 units or more is refused before anything is created.
  const std::u16string tooLong = u"C:\\Apps\\Long\\" + std::u16string(250, u'a') + u"\\";
  EXPECT_FALSE(CreateDirectoryWithLog(tooLong.c_str()));
  EXPECT_FALSE(std::filesystem::exists(m.host("C/Apps/Long")));
}

TEST_F(InstallLogTest, FolderTests) {
  EXPECT_TRUE(PathExists(u"c:\\apps\\VORNEX"));
  EXPECT_FALSE(PathExists(u"C:\\Apps\\None"));
  EXPECT_TRUE(IsDirectoryEmpty(u"C:\\Apps\\None"));
  std::filesystem::create_directories(m.host("C/Apps/Empty"));
  EXPECT_TRUE(IsDirectoryEmpty(u"C:\\Apps\\Empty"));
  m.WriteFile("C/Apps/Hidden/.hidden", "");
  EXPECT_FALSE(IsDirectoryEmpty(u"C:\\Apps\\Hidden"));
}

// A folder whose reading fails before its first entry (FailingListing: a
// disk's read error) is never taken for an empty one, though the search
// gave "." and ".." first, or no entry at all at a drive's root:
// IsDirectoryEmpty says it is not, and RemoveEmptyFolders removes neither
// it nor the folder holding it. The drive's root is D:, the medium's drive,
// empty here, which an unfailed search says empty.
TEST_F(InstallLogTest, AFolderNotReadWholeIsNeverSaidEmpty) {
  struct Case {
    const char* name;
    const char16_t* folder;  // the folder whose reading fails
    const char* host;
    const char16_t* removed;  // what RemoveEmptyFolders is given
    const char* holding;      // the host folder that holds it, kept ("" where none)
  };
  const Case cases[] = {
      {"an empty folder", u"C:\\Tree\\Unread", "C/Tree/Unread", u"C:\\Tree", "C/Tree"},
      {"a drive's root", u"D:\\", "D", u"D:\\", ""},
  };
  EXPECT_TRUE(IsDirectoryEmpty(u"D:\\"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(m.host(c.host));
    const FailingListing failing(m.host(c.host), 0);
    EXPECT_FALSE(IsDirectoryEmpty(c.folder));
    RemoveEmptyFolders(c.removed);
    EXPECT_TRUE(std::filesystem::is_directory(m.host(c.host)));
    if (*c.holding) {
      EXPECT_TRUE(std::filesystem::is_directory(m.host(c.holding)));
    }
    EXPECT_GT(failing.Failed(), 0);
  }
}

TEST_F(InstallLogTest, RemoveEmptyFoldersKeepsFoldersWithFiles) {
  std::filesystem::create_directories(m.host("C/Tree/a/b"));
  std::filesystem::create_directories(m.host("C/Tree/c"));
  m.WriteFile("C/Tree/c/keep.txt", "x");
  RemoveEmptyFolders(u"C:\\Tree");
  EXPECT_FALSE(std::filesystem::exists(m.host("C/Tree/a")));
  EXPECT_TRUE(std::filesystem::exists(m.host("C/Tree/c/keep.txt")));
  EXPECT_TRUE(std::filesystem::exists(m.host("C/Tree")));
}

TEST_F(InstallLogTest, SpecialFolders) {
  WCHAR path[MAX_PATH];
  ASSERT_TRUE(GetCommonDesktopFolder(path));
  EXPECT_EQ(CString(path), u"C:\\Users\\Public\\Desktop");
  ASSERT_TRUE(GetCommonProgramsFolder(path));
  EXPECT_EQ(CString(path), u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
  ASSERT_TRUE(GetCommonFilesFolder(path));
  EXPECT_EQ(CString(path), u"C:\\Program Files (x86)\\Common Files");
  ASSERT_TRUE(GetQuickLaunchFolder(path));
  EXPECT_EQ(CString(path), u"C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch");
  m.SetProfile("APPDATA", "C:\\" + std::string(230, 'r'));
  std::filesystem::create_directories(m.host("C/" + std::string(230, 'r')));
  EXPECT_FALSE(GetQuickLaunchFolder(path));  // would not fit the buffer
}

TEST_F(InstallLogTest, StreamInReadsUntilTheEnd) {
  m.WriteFile("C/Apps/Vornex/lic.rtf", "0123456789");
  CFile f(u"C:\\Apps\\Vornex\\lic.rtf", CFile::modeRead);
  BYTE buf[4];
  LONG got = -1;
  std::string all;
  do {
    EXPECT_EQ(StreamInCallback(reinterpret_cast<DWORD_PTR>(&f), buf, sizeof buf, &got), 0u);
    all.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(got));
  } while (got > 0);
  EXPECT_EQ(all, "0123456789");
}

// A full disk: the first line lost is kept for the installation to report,
// and what part of it reached the file is taken out, so the log never ends
// in a cut line.
TEST_F(InstallLogTest, ALineThatCannotBeWrittenWholeIsTakenOutAndItsErrorKept) {
  ASSERT_TRUE(WriteInstallLog(u"first"));
  const std::string before = Log();
  ClearInstallLogError();
  {
    FileSizeLimit limit(before.size() + 4);
    SetLastError(0);
    EXPECT_FALSE(WriteInstallLog(u"second"));
    EXPECT_EQ(GetLastError(), 112u);  // ERROR_DISK_FULL
  }
  EXPECT_EQ(Log(), before);
  EXPECT_TRUE(WriteInstallLog(u"third"));
  EXPECT_EQ(InstallLogError(), 112u) << "kept until cleared";
  ClearInstallLogError();
  EXPECT_EQ(InstallLogError(), 0u);
  EXPECT_EQ(Log(), before + "\r\nthird");
}

}  // namespace
