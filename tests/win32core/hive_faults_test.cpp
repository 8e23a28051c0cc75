// The registry's hive files under faults: a save that cannot be written or
// cannot replace the old file is reported and leaves the old file whole,
// and lines the registry does not understand survive a save unchanged.
#include <gtest/gtest.h>

#include <filesystem>

#include "file_size_limit.h"
#include "temp_machine.h"
#include "win32core/cstring.h"
#include "win32core/registry.h"

namespace fs = std::filesystem;

namespace {

LSTATUS SetSz(HKEY root, const char16_t* key, const char16_t* name, const std::u16string& v) {
  HKEY k = nullptr;
  const LSTATUS created = RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (created != ERROR_SUCCESS) return created;
  const LSTATUS r = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                                   static_cast<DWORD>((v.size() + 1) * 2));
  RegCloseKey(k);
  return r;
}

std::u16string GetSz(HKEY root, const char16_t* key, const char16_t* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return u"<no key>";
  char16_t buf[4096] = {};
  DWORD cb = sizeof buf - 2;
  const LSTATUS r = RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb);
  RegCloseKey(k);
  return r == ERROR_SUCCESS ? std::u16string(buf) : u"<no value>";
}

std::vector<std::string> TempFiles(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".tmp") != std::string::npos) out.push_back(e.path().filename().string());
  return out;
}

TEST(HiveFaults, FullDiskLeavesTheOldHiveWholeAndReportsTheSave) {
  TempMachine m;
  ASSERT_EQ(SetSz(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx", u"kept", u"before"), ERROR_SUCCESS);
  const std::string before = m.ReadFile("registry/HKLM.hive");
  {
    // Room for the old hive and a few bytes more: no new key or value fits.
    FileSizeLimit limit(before.size() + 8);
    EXPECT_EQ(SetSz(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx", u"long", std::u16string(400, u'x')), ERROR_CANTWRITE);
    EXPECT_EQ(SetSz(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx\\New", u"v", std::u16string(400, u'y')), ERROR_CANTWRITE);
  }
  EXPECT_EQ(m.ReadFile("registry/HKLM.hive"), before);
  EXPECT_TRUE(TempFiles(m.host("registry")).empty());
  // The value that could not be saved is not seen either, not even by this
  // process; the next save that fits keeps everything that was saved.
  EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx", u"long"), u"<no value>");
  EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx\\New", u"v"), u"<no key>");
  ASSERT_EQ(SetSz(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx", u"after", u"1"), ERROR_SUCCESS);
  win32::ReloadMachineProfile();
  EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx", u"kept"), u"before");
  EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx", u"after"), u"1");
  EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx", u"long"), u"<no value>");
  EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentVersion"), u"6.3");
}

TEST(HiveFaults, AHiveThatCannotBeReplacedIsNotSaved) {
  TempMachine m;
  // A folder in the hive file's place: the new file cannot be renamed over it.
  fs::create_directories(m.host("registry/HKCU.hive/in-use"));
  EXPECT_EQ(SetSz(HKEY_CURRENT_USER, u"Software\\Vx", u"v", u"1"), ERROR_CANTWRITE);
  EXPECT_TRUE(fs::is_directory(m.host("registry/HKCU.hive/in-use")));
  EXPECT_TRUE(TempFiles(m.host("registry")).empty());
  EXPECT_EQ(GetSz(HKEY_CURRENT_USER, u"Software\\Vx", u"v"), u"<no key>");
}

TEST(HiveFaults, LinesNotUnderstoodSurviveASave) {
  TempMachine m;
  // Each line is one the registry cannot read as a value; each must be
  // written back unchanged by a save of its key.
  const char* const damaged[] = {
      "\"list\"=multi_sz:\"a\",\"b\"",       // a type this registry does not know
      "\"cut\"=sz:\"C:\\Program Files",      // a string without its closing quote
      "\"bytes\"=hex(3):0g,zz",              // hex digits that are none
      "\"count\"=dword:12x4",                // a number with a stray letter
      "\"pct\"=sz:\"50%\"",                  // an escape that is cut
      "; a comment of the one who edited the file",
      "junk that is no value line",
  };
  std::string hive = "VORNEX-REGISTRY 1\n\n[SOFTWARE\\Vx]\n\"good\"=sz:\"yes\"\n";
  for (const char* line : damaged) hive += std::string(line) + "\n";
  m.WriteFile("registry/HKLM.hive", hive);
  win32::ReloadMachineProfile();

  EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx", u"good"), u"yes");
  EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx", u"cut"), u"<no value>");
  ASSERT_EQ(SetSz(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx", u"added", u"1"), ERROR_SUCCESS);
  const std::string saved = m.ReadFile("registry/HKLM.hive");
  for (const char* line : damaged) EXPECT_NE(saved.find(std::string("\n") + line + "\n"), std::string::npos) << line;
  EXPECT_NE(saved.find("\"good\"=sz:\"yes\"\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"added\"=sz:\"1\"\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.rfind("VORNEX-REGISTRY 1", 0), 0u);
  EXPECT_EQ(saved.find("VORNEX-REGISTRY 1", 1), std::string::npos) << saved;
  // A second save writes them once, not twice.
  ASSERT_EQ(SetSz(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx", u"added", u"2"), ERROR_SUCCESS);
  const std::string again = m.ReadFile("registry/HKLM.hive");
  EXPECT_EQ(again.find(damaged[0]), again.rfind(damaged[0])) << again;
}

}  // namespace
