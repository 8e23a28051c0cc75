// The readers factory of a format-2018 class index whose reader is built
// into the module: the reader of index N, whose value is a T.
#pragma once

#include <type_traits>

#include "bimload2018/factories.h"
#include "readerkit/factory.h"
#include "readerkit/items.h"

namespace VxBm::Format::version2018::Readers::Internals {

template <unsigned N, class T>
VxTfVariant readersFactory(const VxBmExDynamicTypeReadingContext& context, VxStreamBuf* stream) {
  return rk::readRecord<CustomDirectReader<VxBmSourceClassIdentifier<rk::Idx2018, static_cast<rk::Idx2018>(N)>, T>>(
      context, stream);
}

// The factory of a row whose reader exists: joined when the reader's value
// type is the row's (their spellings may differ), otherwise without reader.
template <unsigned N, class Read, class Row>
VxTfVariant joinedFactory(const VxBmExDynamicTypeReadingContext& context, VxStreamBuf* stream) {
  if constexpr (std::is_same_v<Read, Row>) {
    return readersFactory<N, Row>(context, stream);
  } else {
    noReaderYet(N);
  }
}

}  // namespace VxBm::Format::version2018::Readers::Internals
