// The readers factories of the format-2011 class indices. Each one builds the
// reader of its own class index over a copy of the loader's context, lets it
// read one record and hands the value to the loader as a VxTfVariant, by the
// conversions both formats share.
#pragma once

#include <type_traits>

#include "bimload2011/tables.h"
#include "readerkit/factory.h"
#include "vx/context.h"
#include "vx/loader.h"
#include "vx/stream.h"

namespace VxBm::Format::version2011::Readers::Internals {

// The factory of class index `index`, whose table value type is T, over the
// reader of that index. A reader from a record description must read the
// table's value type: another type is an error of the build.
template <class Reader, class T>
VxTfVariant readersFactory(const VxBmExDynamicTypeReadingContext& context, VxStreamBuf* stream, unsigned index) {
  static_assert(std::is_same_v<typename Reader::value_type, T>,
                "the record's reader reads another type than its factory row");
  (void)index;
  return rk::readRecord<Reader>(context, stream);
}

}  // namespace VxBm::Format::version2011::Readers::Internals
