// `via packed_date`: a save time kept in unused storage. The storage member
// holds the date's packed value as an unsigned 64-bit variant, not a date
// variant; the signed packing is taken bit for bit. The variant is stored
// as it stands (not wrapped as an item of an untyped array).
#pragma once

#include "vx/value.h"
#include "vx/variant.h"
#include "vx/values.h"

namespace rk {

struct packed_date {
  template <class D>
  static VxTfVariant apply(const D& date) {
    return VxTfVariant(static_cast<unsigned long long>(date.seconds()));
  }
  // What the storage member receives for a sample date (its recorded form).
  static vx::Value expect(const vx::Value& sample) {
    return vx::toValue(VxTfVariant(static_cast<unsigned long long>(sample.i)));
  }
};

}  // namespace rk
