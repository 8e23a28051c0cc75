// The readers factories of the format-2011 class indices.
#pragma once

#include "bimload2011/tables.h"

namespace VxBm::Format::version2011::Readers::Internals {

// Throws the VxError of a class index whose record reader is not built into
// the module yet.
[[noreturn]] void noReaderYet(unsigned index);

// The readers factory of class index N: reads one record of class N and
// returns its value. Not one class reader is built in yet.
template <unsigned N>
VxTfVariant readersFactory(const VxBmExDynamicTypeReadingContext&, VxStreamBuf*) {
  noReaderYet(N);
}

}  // namespace VxBm::Format::version2011::Readers::Internals
