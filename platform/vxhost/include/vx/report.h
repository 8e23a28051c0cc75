// Printing what a read produced as one JSON document (the command-line host
// and tests use it), and the registry of sample-record writers.
#pragma once

#include <functional>
#include <string>

#include "vx/model.h"
#include "vx/stream.h"
#include "vx/variant.h"

namespace vx {

// {"index", "bytes", "result", "objects", "queue", "resolves", "hooks"}; see docs/vxhost.md.
VX_EXPORT std::string readReport(unsigned index, std::size_t bytes, const VxTfVariant& result,
                                 const ReadingSession& session);

// JSON text of one string.
VX_EXPORT std::string jsonString(const std::string& s);

// Writes a valid record of a class index of a version; false when there is
// no description of that index. The model library registers the writer.
using SampleWriter = std::function<bool(int version, unsigned index, StreamWriter& out)>;
VX_EXPORT void registerSampleWriter(SampleWriter writer);
VX_EXPORT bool writeSample(int version, unsigned index, StreamWriter& out);

}  // namespace vx
