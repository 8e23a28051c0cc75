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

// The factory of a row whose reader exists. The reader's value type must be
// the row's (their spellings may differ): a description that reads another
// type than the factory table gives is an error of the build, not a row that
// quietly reads nothing.
template <unsigned N, class Read, class Row>
VxTfVariant joinedFactory(const VxBmExDynamicTypeReadingContext& context, VxStreamBuf* stream) {
  static_assert(std::is_same_v<Read, Row>, "the record's reader reads another type than its factory row");
  return readersFactory<N, Row>(context, stream);
}

}  // namespace VxBm::Format::version2018::Readers::Internals
