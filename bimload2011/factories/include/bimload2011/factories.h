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

// Throws the VxError of a class index whose record reader is not built into
// the module yet.
[[noreturn]] void noReaderYet(unsigned index);
// Throws the VxError of a class index whose record reader returns another
// value type than the factory table gives for that index.
[[noreturn]] void readerOfAnotherType(unsigned index);

// The factory of class index `index`, whose table value type is T, over the
// reader of that index. A reader from a record description serves only when
// it reads the table's value type.
template <class Reader, class T>
VxTfVariant readersFactory(const VxBmExDynamicTypeReadingContext& context, VxStreamBuf* stream, unsigned index) {
  if constexpr (std::is_same_v<typename Reader::value_type, T>) {
    (void)index;
    return rk::readRecord<Reader>(context, stream);
  } else {
    (void)context;
    (void)stream;
    readerOfAnotherType(index);
  }
}

}  // namespace VxBm::Format::version2011::Readers::Internals
