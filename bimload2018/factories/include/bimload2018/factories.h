// The readers factories of the format-2018 class indices.
#pragma once

#include "bimload2018/tables.h"

namespace VxBm::Format::version2018::Readers::Internals {

// Throws the VxError of a class index whose record reader is not built into
// the module yet.
[[noreturn]] void noReaderYet(unsigned index);

// The readers factory of a class index whose reader is not built in yet.
template <unsigned N>
VxTfVariant noReader(const VxBmExDynamicTypeReadingContext&, VxStreamBuf*) {
  noReaderYet(N);
}

}  // namespace VxBm::Format::version2018::Readers::Internals
