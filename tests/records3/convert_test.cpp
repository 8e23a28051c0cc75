// The converters between an int32 read from a record and the setter types
// that are neither that int32 nor a widened integer.
#include <gtest/gtest.h>

#include <string>

#include "convert.h"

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

}  // namespace
