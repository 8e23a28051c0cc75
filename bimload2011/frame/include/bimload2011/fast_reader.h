// The container's fast reader: one object handle (the record of class index
// 20) read straight into the caller's 8 bytes, without a variant.
#pragma once

#include "vx/context.h"
#include "vx/stream.h"

namespace VxBm::Format::version2011::Readers::Internals {

struct FastReader {
  void operator()(void* destination, const VxBmExDynamicTypeReadingContext& context, VxStreamBuf* stream) const;
};

}  // namespace VxBm::Format::version2011::Readers::Internals
