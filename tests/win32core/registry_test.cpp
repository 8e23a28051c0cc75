/*
 * Runs the registry calls against the TempMachine that each test declares before its first call.
 * The usual path is to create or open a key, set values through its handle, close it, and then
 * look at the result through a new handle or in the text of HKLM.hive. Where a test has to show
 * that data reached the file, it calls ReloadMachineProfile between writing and reading, so that
 * the answers cannot come from the cache the writes went through. The tests on refused access add
 * RegistryDeny entries to the profile once the keys they need are in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "support/temp_machine.h"
#include "win32core/cstring.h"
#include "win32core/registry.h"

namespace {

// The size passed on is in bytes and counts the terminating NUL, so "y" is stored as (1 + 1) * 2 =
// 4 bytes.
LSTATUS SetSz(HKEY k, const char16_t* name, const char16_t* v) {
  return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v),
                        static_cast<DWORD>((win32::StrLen(v) + 1) * 2));
}

TEST(Registry, ValuesSurviveInTheHiveFile) {
  TempMachine m;
  HKEY k = nullptr;
  DWORD disp = 0;
  // Neither Halbrook nor Vornex is there yet, so one call has to make both levels. The trailing
  // backslash must not become part of the name or add an empty level: the section header checked
  // at the end has none.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\", 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                            &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  EXPECT_EQ(SetSz(k, u"path", u"C:\\Program Files\\Vornex"), ERROR_SUCCESS);
  const DWORD num = 44;
  EXPECT_EQ(RegSetValueExW(k, u"NUM", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&num), 4), ERROR_SUCCESS);
  RegCloseKey(k);

  // Another process (here: a fresh cache) sees the same values, names matched without case.
  win32::ReloadMachineProfile();
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\HALBROOK\\vornex", 0, KEY_READ, &k), ERROR_SUCCESS);
  char16_t buf[64];
  DWORD type = 0, cb = sizeof buf;
  ASSERT_EQ(RegQueryValueExW(k, u"PATH", nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // The size that comes back is in bytes with the terminator: 23 characters and the NUL make 48.
  EXPECT_EQ(cb, (23u + 1) * 2);
  EXPECT_EQ(CString(buf), u"C:\\Program Files\\Vornex");
  DWORD got = 0;
  // The size is both input and output. The string query left 48 in it, which would overstate the
  // four bytes of got, so it is set again before the call.
  cb = 4;
  ASSERT_EQ(RegQueryValueExW(k, u"num", nullptr, &type, reinterpret_cast<BYTE*>(&got), &cb), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(got, 44u);
  // Writing through a read handle is refused.
  EXPECT_EQ(SetSz(k, u"x", u"y"), ERROR_ACCESS_DENIED);
  RegCloseKey(k);
  const std::string hive = m.ReadFile("registry/HKLM.hive");
  // The text holds the key and value names in the case they were created with, although they were
  // looked up in another, and the values in the order they were set. The number is written as
  // eight hex digits: 44 is 0000002c.
  EXPECT_NE(hive.find("[SOFTWARE\\Halbrook\\Vornex]\n\"path\"=sz:\"C:\\Program Files\\Vornex\"\n\"NUM\"=dword:0000002c\n"),
            std::string::npos)
      << hive;
}

TEST(Registry, QuerySizesAndMissingValues) {
  TempMachine m;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  SetSz(k, u"v", u"abcdef");
  DWORD cb = 0;
  // With no data buffer the call succeeds and only reports the size needed: six characters and the
  // NUL, 14 bytes.
  EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, nullptr, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 14u);
  BYTE small[4];
  cb = sizeof small;
  // A buffer that is too small is an error, yet the size still comes back as the full 14, so a
  // caller can allocate that much and ask again.
  EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, nullptr, small, &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 14u);
  EXPECT_EQ(RegQueryValueExW(k, u"none", nullptr, nullptr, nullptr, &cb), ERROR_FILE_NOT_FOUND);
  // Unusual data round-trips byte for byte (an unterminated string, a name with quotes and percent signs).
  const BYTE raw[] = {'a', 0, 'b', 0};
  // These four bytes are "ab" in UTF-16 with no NUL after it. The size must still be 4 after the
  // reload, which shows that no terminator is added on the way to the file or back.
  ASSERT_EQ(RegSetValueExW(k, u"odd \"%\" name", 0, REG_SZ, raw, 4), ERROR_SUCCESS);
  RegCloseKey(k);
  win32::ReloadMachineProfile();
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\T", 0, KEY_READ, &k), ERROR_SUCCESS);
  BYTE back[8];
  cb = sizeof back;
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExW(k, u"ODD \"%\" NAME", nullptr, &type, back, &cb), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  ASSERT_EQ(cb, 4u);
  EXPECT_EQ(std::memcmp(back, raw, 4), 0);
  RegCloseKey(k);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Missing", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  // k still held the handle closed above, so this shows that a failed open overwrites it with
  // null.
  EXPECT_EQ(k, nullptr);
}

TEST(Registry, EnumerationAndDeletion) {
  TempMachine m;
  HKEY k = nullptr;
  for (const char16_t* sub : {u"NDP\\v4\\Full", u"NDP\\v2.0.50727", u"NDP\\V3.5"}) {
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, sub, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"NDP", 0, KEY_READ, &k), ERROR_SUCCESS);
  std::vector<CString> names;
  char16_t name[32];
  for (DWORD i = 0;; ++i) {
    // The length goes in as the room in name and comes out as the length of the name found, so it
    // has to be reset for each index.
    DWORD cch = 32;
    if (RegEnumKeyExW(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name);
  }
  RegCloseKey(k);
  // Only direct children are listed, so Full is absent. The order is by name without regard to
  // case, not by creation, which began with v4; comparing raw characters would put V3.5 first,
  // since 'V' sorts before 'v'.
  EXPECT_EQ(names, (std::vector<CString>{CString(u"v2.0.50727"), CString(u"V3.5"), CString(u"v4")}));
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"NDP\\v4"), ERROR_ACCESS_DENIED);  // has a sub-key
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"ndp\\V4"), ERROR_SUCCESS);
  // Full went together with its parent, which was named in another case when it was deleted.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"NDP\\v4\\Full", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, ConfiguredAccessFailures) {
  TempMachine m;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked\\Inner", 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  // Added after Locked\Inner was created, as the entry would have refused that too. The root may
  // be given in its short or its full form, and an entry covers the keys below the one it names.
  m.AddProfile("RegistryDeny", "HKLM\\SOFTWARE\\Locked=write\r\nHKEY_CURRENT_USER\\Secret=read\r\n");
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked\\Inner", 0, KEY_ALL_ACCESS, &k), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\locked\\New", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                            &k, nullptr),
            ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked\\Inner", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
  // A key beside the locked one is unaffected.
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\LockedNot", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  // Only read access is asked for here, and the read entry on the parent is enough to refuse the
  // creation.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Secret\\X", 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr),
            ERROR_ACCESS_DENIED);
}

// A value set with its key (RegSetKeyValueW): every missing key of the
// sub-key made, the value set there as RegSetValueExW sets one (in the
// place of one of its name), the handle's own key where no sub-key is
// named (refused through a handle that may not set a value), and nothing
// made below a key the profile denies writes to.
TEST(Registry, AValueSetWithItsKeyMakesEveryMissingKey) {
  TempMachine m;
  const auto set = [](HKEY k, const char16_t* sub, const char16_t* name, const char16_t* v) {
    return RegSetKeyValueW(k, sub, name, REG_SZ, v, static_cast<DWORD>((win32::StrLen(v) + 1) * 2));
  };
  ASSERT_EQ(set(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\CLSID\\{1}\\InprocServer32", nullptr, u"C:\\a.dll"),
            ERROR_SUCCESS);
  // The path in another case must reach the key made above. Otherwise the hive would hold a second
  // section, and the text checked at the end would lack ThreadingModel.
  ASSERT_EQ(set(HKEY_LOCAL_MACHINE, u"software\\classes\\clsid\\{1}\\inprocserver32", u"ThreadingModel", u"Both"),
            ERROR_SUCCESS);
  ASSERT_EQ(set(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\CLSID\\{1}\\InprocServer32", nullptr, u"C:\\b.dll"),
            ERROR_SUCCESS);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\CLSID\\{1}", 0, KEY_READ, &k), ERROR_SUCCESS);
  EXPECT_EQ(set(k, nullptr, u"x", u"y"), ERROR_ACCESS_DENIED);
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\CLSID\\{1}", 0, KEY_WRITE, &k), ERROR_SUCCESS);
  // An empty sub-key name means the handle's own key, just as null does above; this handle was
  // opened for writing, so the default value is set.
  EXPECT_EQ(set(k, u"", nullptr, u"Its class"), ERROR_SUCCESS);
  RegCloseKey(k);
  m.AddProfile("RegistryDeny", "HKLM\\SOFTWARE\\Locked=write\r\n");
  EXPECT_EQ(set(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked\\New", u"v", u"w"), ERROR_ACCESS_DENIED);
  // Locked did not exist before the refused call, so its absence shows that the check comes before
  // any level of the path is made.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  const std::string hive = m.ReadFile("registry/HKLM.hive");
  // The default value is written as @. It appears once, with b.dll, because the second set
  // replaced a.dll.
  EXPECT_NE(hive.find("[SOFTWARE\\Classes\\CLSID\\{1}]\n@=sz:\"Its class\"\n\n"
                      "[SOFTWARE\\Classes\\CLSID\\{1}\\InprocServer32]\n@=sz:\"C:\\b.dll\"\n\"ThreadingModel\"=sz:\"Both\"\n"),
            std::string::npos)
      << hive;
}

TEST(Registry, NewMachineHasTheWindowsValues) {
  TempMachine m;
  HKEY k = nullptr;
  // Nothing is created first: the key and its value come with a new machine.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  char16_t buf[16];
  DWORD cb = sizeof buf;
  ASSERT_EQ(RegQueryValueExW(k, u"CurrentVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb), ERROR_SUCCESS);
  EXPECT_EQ(CString(buf), u"6.3");
  RegCloseKey(k);
}

}  // namespace

namespace {

TEST(Registry, TwoThreadsWritingAtOnceLoseNothing) {
  TempMachine m;
  auto writer = [](const char16_t* key) {
    HKEY k = nullptr;
    // A failed ASSERT leaves only this lambda, not the test, so the other thread and the checks
    // below still run.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    for (DWORD i = 0; i < 40; ++i) {
      CString name;
      name.Format(u"v%u", i);
      ASSERT_EQ(RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4), ERROR_SUCCESS);
    }
    RegCloseKey(k);
  };
  // The threads use separate keys and handles but the same hive, so a save by one that left out
  // the other's latest values would show up as a count below 40.
  std::thread a(writer, u"SOFTWARE\\A");
  std::thread b(writer, u"SOFTWARE\\B");
  a.join();
  b.join();
  win32::ReloadMachineProfile();  // read back from the file
  for (const char16_t* key : {u"SOFTWARE\\A", u"SOFTWARE\\B"}) {
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 40u);
    RegCloseKey(k);
  }
}

}  // namespace
