#include <gtest/gtest.h>

#include <utility>

#include "engine/regkey.h"
#include "support/temp_machine.h"

namespace {

class OwnedRegKeyTest : public ::testing::Test {
 protected:
  TempMachine m;

  static HKEY Open() {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halbrook", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    return key;
  }
  // Whether the handle is still open: closing an open handle succeeds once.
  static bool StillOpen(HKEY key) { return RegCloseKey(key) == ERROR_SUCCESS; }
};

TEST_F(OwnedRegKeyTest, TheLastHolderClosesTheKeyOnce) {
  const HKEY raw = Open();
  OwnedRegKey outer;
  {
    OwnedRegKey first(raw);
    OwnedRegKey second(std::move(first));
    EXPECT_FALSE(first);
    outer = std::move(second);
  }
  // The holders moved from closed nothing: the key still takes values.
  EXPECT_EQ(outer.get(), raw);
  EXPECT_TRUE(SetDword(outer.get(), u"NUM", 7));
  outer.reset();
  EXPECT_FALSE(StillOpen(raw));
}

TEST_F(OwnedRegKeyTest, ReplacingOrReopeningClosesTheKeyHeld) {
  const HKEY a = Open();
  const HKEY b = Open();
  OwnedRegKey holder(a);
  holder = OwnedRegKey(b);
  EXPECT_FALSE(StillOpen(a));

  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, holder.put()), ERROR_SUCCESS);
  EXPECT_FALSE(StillOpen(b));

  // Given up, the key stays open for the one who took it.
  const HKEY taken = holder.release();
  { OwnedRegKey gone(std::move(holder)); }
  EXPECT_TRUE(StillOpen(taken));
}

TEST_F(OwnedRegKeyTest, ResetToTheSameKeyKeepsItOpen) {
  const HKEY raw = Open();
  OwnedRegKey holder(raw);
  holder.reset(raw);
  EXPECT_TRUE(SetDword(holder.get(), u"NUM", 7));
}

// A text value of an odd number of bytes ends with half a unit: dropped by
// the probes' reads, kept as a character by the others.
using QueryStringTest = OwnedRegKeyTest;

TEST_F(QueryStringTest, AnOddLastByteIsDroppedOrKeptAsAskedAndTheBufferBoundsTheRead) {
  const OwnedRegKey holder(Open());
  const HKEY key = holder.get();
  const char16_t text[] = u"ABC";
  struct Case {
    const char* name;
    DWORD stored;  // bytes of "ABC" stored
    DWORD bytes;   // the read's buffer
    OddByte odd;
    BOOL read;
    const char16_t* value;
  } cases[] = {
      {"whole units", 6, 64, OddByte::Drop, TRUE, u"ABC"},
      {"odd, dropped", 5, 64, OddByte::Drop, TRUE, u"AB"},
      {"odd, kept", 5, 64, OddByte::Keep, TRUE, u"ABC"},
      {"one byte, dropped", 1, 64, OddByte::Drop, TRUE, u""},
      {"one byte, kept", 1, 64, OddByte::Keep, TRUE, u"A"},
      {"the terminating zero ends it", 8, 64, OddByte::Drop, TRUE, u"ABC"},
      {"larger than the buffer", 6, 4, OddByte::Keep, FALSE, u"before"},
      {"as large as an odd buffer", 5, 5, OddByte::Keep, TRUE, u"ABC"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RegSetValueExW(key, u"Text", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text), c.stored),
              ERROR_SUCCESS);
    CString out = u"before";
    DWORD type = 0;
    EXPECT_EQ(QueryString(key, u"Text", c.bytes, out, c.odd, &type), c.read) << c.name;
    EXPECT_EQ(out, CString(c.value)) << c.name;
    if (c.read) {
      EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ)) << c.name;
    }
  }
}

}  // namespace
