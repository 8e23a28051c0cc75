// The container's fast reader: one object handle (the record of the handle's
// class index) read straight into the caller's 8 bytes, without a variant.
#pragma once

#include "modframe/version.h"
#include "vx/context.h"
#include "vx/stream.h"

namespace MODFRAME_NS {

struct FastReader {
  void operator()(void* destination, const VxBmExDynamicTypeReadingContext& context, VxStreamBuf* stream) const;
};

}  // namespace MODFRAME_NS
