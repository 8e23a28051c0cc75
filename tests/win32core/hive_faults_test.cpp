// The registry's hive files under faults: a save that cannot be written or
// cannot replace the old file is reported and leaves the old file whole,
// and lines the registry does not understand survive a save unchanged.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/file_size_limit.h"
#include "support/temp_machine.h"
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
  fs::remove(m.host("registry/HKCU.hive"));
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

namespace {

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The paths of the keys at or below `path` that hold a value `name`.
std::vector<std::string> KeysHolding(HKEY root, const std::u16string& path, const char16_t* name) {
  std::vector<std::string> out;
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return out;
  if (RegQueryValueExW(k, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
    out.push_back(win32::Utf16ToUtf8(path));
  char16_t sub[256];
  for (DWORD i = 0;; ++i) {
    DWORD cch = 256;
    if (RegEnumKeyExW(k, i, sub, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    for (auto& p : KeysHolding(root, path.empty() ? sub : path + u"\\" + sub, name)) out.push_back(p);
  }
  RegCloseKey(k);
  return out;
}

TEST(HiveFaults, DamagedKeyLinesSurviveASaveWithTheLinesAfterThem) {
  struct Case {
    const char* line;
    const char* names;  // the key the line names, or null when it names none
  };
  const Case cases[] = {
      {"[", nullptr},                         // a lone bracket
      {"[SOFTWARE\\Lost", nullptr},           // no closing bracket
      {"[SOFTWARE\\Vx]trailing", nullptr},    // text after it
      {"[SOFTWARE\\\xff\xfeName]", nullptr},  // bytes that are not UTF-8
      {"[SOFTWARE\\%C3]", nullptr},           // an escape of a byte that is no UTF-8 alone
      {"[SOFTWARE\\50%]", nullptr},           // a cut escape
      {"[SOFTWARE\\\\Vz]", nullptr},          // an empty name
      {"[\\SOFTWARE]", nullptr},            // an empty first name
      {"[SOFTWARE\\A]B]", nullptr},         // a bracket in a name, not escaped
      {"[SOFTWARE\\A%5CB]", nullptr},       // a back-slash in a name: written back it would be two names
      {"[]", ""},                             // the root key
      {"[SOFTWARE\\Vq%5d]", "SOFTWARE\\Vq]"},  // lower-case hex digits name the key all the same
  };
  TempMachine m;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string block = std::string(c.line) + "\n\"inside\"=sz:\"1\"\n; a comment after it\n";
    m.WriteFile("registry/HKLM.hive", "VORNEX-REGISTRY 1\n\n[SOFTWARE\\Vx]\n\"good\"=sz:\"yes\"\n\n" + block +
                                          "\n[SOFTWARE\\Vy]\n\"after\"=sz:\"2\"\n");
    win32::ReloadMachineProfile();
    const std::vector<std::string> holding = KeysHolding(HKEY_LOCAL_MACHINE, u"", u"inside");
    if (!c.names) {
      // The values after a damaged key line belong to no key, not to the
      // one before it nor the root key.
      EXPECT_EQ(holding, std::vector<std::string>());
      // An unrelated change, then the deletion of the key the lines stood
      // after: they are written back once, together and as they were.
      ASSERT_EQ(SetSz(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vy", u"added", u"3"), ERROR_SUCCESS);
      const std::string saved = m.ReadFile("registry/HKLM.hive");
      EXPECT_EQ(Count(saved, "\n" + block), 1u) << saved;
      EXPECT_EQ(Count(saved, "\"inside\""), 1u) << saved;
      ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx"), ERROR_SUCCESS);
      const std::string deleted = m.ReadFile("registry/HKLM.hive");
      EXPECT_EQ(Count(deleted, "\n" + block), 1u) << deleted;
      EXPECT_EQ(deleted.find("\"good\""), std::string::npos) << deleted;
      win32::ReloadMachineProfile();
      EXPECT_EQ(KeysHolding(HKEY_LOCAL_MACHINE, u"", u"inside"), std::vector<std::string>());
    } else {
      EXPECT_EQ(holding, std::vector<std::string>{c.names});
    }
    EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vy", u"after"), u"2");
  }
}

}  // namespace
