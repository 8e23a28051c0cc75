// Collections kept in unused storage under a typed-array code other than the
// one their item kind gives: each item keeps its own variant, the array takes
// the record's code (unsigned items under the int32 code 261).
#pragma once

#include <cstddef>

#include "readerkit/convert.h"

namespace rk {

template <int Code, class T, class A>
VxTfVariant storedAs(const VxArrayEx<T, A>& items) {
  return typedArray(Code, items, static_cast<std::size_t>(items.length()), [](const T& x) { return toVariant(x); });
}

}  // namespace rk
