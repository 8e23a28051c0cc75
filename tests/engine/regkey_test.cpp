#include <gtest/gtest.h>

#include <utility>

#include "engine/regkey.h"
#include "temp_machine.h"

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

}  // namespace
