// The converters between a value read from a record and the setter types
// that are neither that value nor a widened integer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "records/convert.h"

namespace {

enum class Code : int {};

// Stand-ins for the host's type ids: the internal id names its code, an id
// built from a string marks that it was rebuilt, so the test sees each step.
struct InternalId {
  explicit InternalId(Code c) : text("unit:" + std::to_string(static_cast<int>(c))) {}
  explicit operator VxString() const { return VxString(text.c_str()); }
  std::string text;
};
struct TypeId {
  explicit TypeId(const VxString& s) : text(s.toUtf8() + "'") {}
  explicit operator VxString() const { return VxString(text.c_str()); }
  std::string text;
};

TEST(TypeIdConverter, BuildsTheInternalIdThenRebuildsTheIdTwiceFromItsString) {
  EXPECT_EQ((rk::unit_type_id<Code, InternalId, TypeId>::apply(12).text), "unit:12''");
  EXPECT_EQ((rk::display_unit_type_id<Code, InternalId, TypeId>::apply(-3).text), "unit:-3''");
}

TEST(EnumConverter, PassesTheValueUnchanged) {
  enum class Method : int { A = 0 };
  EXPECT_EQ(static_cast<int>(rk::as_enum<Method>::apply(-7)), -7);
  EXPECT_EQ(static_cast<int>(rk::as_enum<Method>::apply(2147483647)), 2147483647);
}

// The stored row-height override flag reaches its setter as the code 2 or 0.
TEST(TwoOrZeroConverter, GivesTwoForASetFlagAndZeroOtherwise) {
  EXPECT_EQ(rk::two_or_zero::apply(true), 2);
  EXPECT_EQ(rk::two_or_zero::apply(false), 0);
}

// Bit 24 alone decides: method 200 and no RGB, or the RGB of the whole word
// and no method; never both.
TEST(ColourWordConverter, MakesExactlyOneCallOnTheColour) {
  using vx::Value;
  auto calls = [](std::uint32_t word) { return vx::toValue(rk::colour_word::apply(word)).items; };
  auto one = [](const char* setter, Value v) { return std::vector<Value>{Value::array({Value::string(setter), v})}; };
  const struct {
    std::uint32_t word;
    std::vector<Value> want;
  } cases[] = {
      {0x01000000u, one("setColorMethod", Value::integer(200))},
      {0x01FFFFFFu, one("setColorMethod", Value::integer(200))},
      {0xFFFFFFFFu, one("setColorMethod", Value::integer(200))},
      {0x00000000u, one("setRGB", Value::uinteger(swapRGB(0)))},
      {0x00123456u, one("setRGB", Value::uinteger(swapRGB(0x00123456u)))},
      // Other bits of the top byte do not select the method: the whole word
      // goes to the conversion.
      {0xFE123456u, one("setRGB", Value::uinteger(swapRGB(0xFE123456u)))},
      {0x02000000u, one("setRGB", Value::uinteger(swapRGB(0x02000000u)))},
  };
  for (const auto& c : cases) EXPECT_EQ(calls(c.word), c.want) << std::hex << c.word;
  EXPECT_EQ(swapRGB(0xFE123456u), 0xFE563412u);
}

}  // namespace
