// Reads one described record through its reader and gives its value as the
// stand-in records it (tests and benchmarks).
#pragma once

#include "vx/context.h"
#include "vx/stream.h"
#include "vx/value.h"

namespace vx::probe {
vx::Value read2018(unsigned index, const VxBmExDynamicTypeReadingContext& c, VxStreamBuf* b);
vx::Value read2011(unsigned index, const VxBmExDynamicTypeReadingContext& c, VxStreamBuf* b);
}  // namespace vx::probe
