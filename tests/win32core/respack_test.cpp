#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/temp_machine.h"
#include "win32core/cstring.h"
#include "win32core/file.h"
#include "win32core/module.h"

#ifndef MKRESPACK
#error "MKRESPACK must name the pack builder"
#endif
#ifndef PYTHON3_EXECUTABLE
#error "PYTHON3_EXECUTABLE must name the interpreter the tree was configured with"
#endif

namespace {

class ResourcePack : public ::testing::Test {
 protected:
  TempMachine m;
  void Build(const std::string& manifest) {
    m.WriteFile("src/res.txt", manifest);
    m.WriteFile("src/pic.png", std::string("\x89PNG\r\n\x1a\n", 8) + "data");
    const std::string cmd = std::string("'") + PYTHON3_EXECUTABLE + "' '" + MKRESPACK + "' '" +
                            m.host("src/res.txt").string() + "' '" + m.host("D/Wrenfold.dll").string() + "'";
    std::filesystem::create_directories(m.host("D"));
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    win32::ReloadMachineProfile();  // picks up the new drive D:
  }
};

TEST_F(ResourcePack, StringsPicturesAndNamedResources) {
  Build("# texts\nSTRING 2015 Vornex 2025\nSTRING 2046 Line one\\nline two\nSTRING 7 \xe4\xb8\xad\n"
        "PNG 254 pic.png\nHTML privacy.htm pic.png\n");
  HMODULE h = LoadLibraryExW(u"D:\\Wrenfold.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(h, nullptr);
  char16_t buf[1000];
  EXPECT_EQ(LoadStringW(h, 2015, buf, 1000), 11);
  EXPECT_EQ(CString(buf), u"Vornex 2025");
  EXPECT_EQ(LoadStringW(h, 7, buf, 1000), 1);
  EXPECT_EQ(CString(buf), u"\u4e2d");
  EXPECT_EQ(LoadStringW(h, 2046, buf, 5), 4);  // cut to the buffer
  EXPECT_EQ(CString(buf), u"Line");
  EXPECT_EQ(LoadStringW(h, 9999, buf, 1000), 0);
  HRSRC r = FindResourceW(h, MAKEINTRESOURCEW(254), u"png");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(SizeofResource(h, r), 12u);
  EXPECT_EQ(std::memcmp(LockResource(LoadResource(h, r)), "\x89PNG", 4), 0);
  EXPECT_NE(FindResourceW(h, u"PRIVACY.HTM", RT_HTML), nullptr);
  EXPECT_EQ(FindResourceW(h, MAKEINTRESOURCEW(255), u"PNG"), nullptr);
  EXPECT_EQ(GetModuleHandleW(u"wrenfold.dll"), h);
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetModuleHandleW(u"wrenfold.dll"), nullptr);
}

// A pack loaded from a folder held open: from the file there, whatever
// the folder's name leads to now; a link at the file's name is not
// followed.
TEST_F(ResourcePack, LoadedFromAFolderHeldOpen) {
  Build("STRING 2015 held\n");
  const int dir = ::open(m.host("D").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  std::filesystem::rename(m.host("D"), m.host("D-held"));
  std::filesystem::create_directories(m.host("D"));
  m.WriteFile("D/Wrenfold.dll", "not a pack");
  HMODULE h = win32::LoadLibraryIn(dir, u"Wrenfold.dll", u"D:\\Wrenfold.dll");
  ASSERT_NE(h, nullptr);
  char16_t buf[100];
  EXPECT_EQ(LoadStringW(h, 2015, buf, 100), 4);
  EXPECT_EQ(CString(buf), u"held");
  EXPECT_EQ(GetModuleHandleW(u"Wrenfold.dll"), h);
  EXPECT_TRUE(FreeLibrary(h));
  std::filesystem::create_symlink(m.host("D-held/Wrenfold.dll"), m.host("D-held/link.dll"));
  EXPECT_EQ(win32::LoadLibraryIn(dir, u"link.dll", u"D:\\link.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  ::close(dir);
}

// Only an entry of the folder held is loaded: a name of more than one
// level, by either separator, or one that names another place through
// /proc/self/fd, is refused, whatever it leads to; and so is a name the
// host would cut at a NUL.
TEST_F(ResourcePack, LoadedFromAFolderHeldOnlyByTheNameOfOneOfItsEntries) {
  namespace fs = std::filesystem;
  Build("STRING 2015 theirs\n");
  fs::rename(m.host("D"), m.host("theirs"));
  fs::create_directories(m.host("D/real"));
  fs::copy_file(m.host("theirs/Wrenfold.dll"), m.host("D/real/Wrenfold.dll"));
  fs::copy_file(m.host("theirs/Wrenfold.dll"), m.host("D/real\\Wrenfold.dll"));
  fs::copy_file(m.host("theirs/Wrenfold.dll"), m.host("D/Wrenfold.dll"));
  fs::create_directory_symlink(m.host("theirs"), m.host("D/sub"));
  const int dir = ::open(m.host("D").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int theirs = ::open(m.host("theirs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  ASSERT_GE(theirs, 0);
  const std::u16string through = win32::Utf8ToUtf16("/proc/self/fd/" + std::to_string(theirs) + "/Wrenfold.dll");
  const std::u16string_view names[] = {
      u"sub/Wrenfold.dll",          // a link on the way
      u"real/Wrenfold.dll",         // a folder on the way
      u"real\\Wrenfold.dll",        // the Windows separator (a host entry of that name is there)
      through,                      // another folder's descriptor
      std::u16string_view(u"Wrenfold.dll\0x", 14),  // cut short by the host at the NUL
  };
  for (const std::u16string_view name : names) {
    SCOPED_TRACE(win32::Utf16ToUtf8(name));
    SetLastError(0);
    EXPECT_EQ(win32::LoadLibraryIn(dir, name, u"D:\\Wrenfold.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(GetModuleHandleW(u"Wrenfold.dll"), nullptr);
  }
  HMODULE h = win32::LoadLibraryIn(dir, u"Wrenfold.dll", u"D:\\Wrenfold.dll");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(FreeLibrary(h));
  ::close(theirs);
  ::close(dir);
}

TEST_F(ResourcePack, BareNamesNeverSearchForFiles) {
  Build("STRING 1 x\n");
  win32::SetModulePath(CString(u"D:\\Setup.exe"));
  SetCurrentDirectoryW(u"D:\\");
  EXPECT_EQ(LoadLibraryW(u"Wrenfold.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  win32::SetModulePath(CString());
}

TEST_F(ResourcePack, DamagedPacksAreRefused) {
  Build("STRING 1 abc\n");
  std::string bytes = m.ReadFile("D/Wrenfold.dll");
  for (std::size_t cut : {std::size_t{4}, std::size_t{13}, bytes.size() - 1}) {
    m.WriteFile("D/Cut.dll", bytes.substr(0, cut));
    EXPECT_EQ(LoadLibraryW(u"D:\\Cut.dll"), nullptr) << cut;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT)) << cut;
  }
  std::string huge = bytes;
  huge[bytes.size() - 8 - 6 + 4] = '\x7f';  // the size field of the only entry
  m.WriteFile("D/Huge.dll", huge);
  EXPECT_EQ(LoadLibraryW(u"D:\\Huge.dll"), nullptr);
}

TEST(SystemModules, ExportsAreFoundByName) {
  static int called = 0;
  win32::RegisterSystemModule(u"ntdll.dll", {{"RtlGetVersion", reinterpret_cast<FARPROC>(+[] { ++called; })}}, true);
  HMODULE h = GetModuleHandleW(u"NTDLL.DLL");
  ASSERT_NE(h, nullptr);
  FARPROC f = GetProcAddress(h, "RtlGetVersion");
  ASSERT_NE(f, nullptr);
  f();
  EXPECT_EQ(called, 1);
  EXPECT_EQ(GetProcAddress(h, "Missing"), nullptr);
  win32::UnregisterSystemModule(u"ntdll.dll");
  EXPECT_EQ(GetModuleHandleW(u"ntdll.dll"), nullptr);
}

}  // namespace
