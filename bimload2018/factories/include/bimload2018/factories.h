// The readers factories of the format-2018 class indices.
#pragma once

#include "bimload2018/tables.h"

namespace VxBm::Format::version2018::Readers::Internals {

// The readers factory of a class index whose reader is not built in yet
// (noReaderYet, modframe/tables.h).
template <unsigned N>
VxTfVariant noReader(const VxBmExDynamicTypeReadingContext&, VxStreamBuf*) {
  noReaderYet(N);
}

}  // namespace VxBm::Format::version2018::Readers::Internals
