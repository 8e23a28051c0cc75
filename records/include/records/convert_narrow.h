// Conversions that narrow the value a class record reads to what its setter
// takes (a list of ids to its one id, an unsigned byte to a signed one of the
// same bits), for the records of both formats, named with `via` in the
// record descriptions (docs/record-descriptions.md).
#pragma once

#include <cstdint>
#include <string>

#include "vx/array.h"
#include "vx/value.h"
#include "vx/values.h"

namespace rk {

// An id list of which the setter takes one id: the only element of a list of
// one, the null id for an empty list or a longer one.
struct single_id {
  template <class A>
  static VxBmObjectId apply(const VxArrayEx<VxBmObjectId, A>& ids) {
    return ids.length() == 1 ? ids[0] : VxBmObjectId();
  }
  // What the setter receives for a sample list (its recorded form).
  static vx::Value expect(const vx::Value& sample) {
    return sample.items.size() == 1 ? sample.items[0] : vx::toValue(VxBmObjectId());
  }
};

// An unsigned byte that the setter takes as a signed 8-bit value, same bits.
struct int8_bits {
  static signed char apply(unsigned char v) { return static_cast<signed char>(v); }
};

}  // namespace rk
