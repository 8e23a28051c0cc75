// Version-ranged readers whose value types belong to the model, and the
// model value types they need. Included by the generated model header.
#pragma once

#include <utility>

#include "vx/ranged.h"

namespace VxBm::ParamStorageType {
enum Enum : int {};
}

// The type id of an external resource: a GUID.
class VxBmExternalResourceTypeId : public VxGUID {
 public:
  VxBmExternalResourceTypeId() = default;
  VxBmExternalResourceTypeId(const VxGUID& g) : VxGUID(g) {}
};

namespace vx {
template <>
struct Wire<VxBm::ParamStorageType::Enum> : WireBytes<VxBm::ParamStorageType::Enum> {};
template <>
struct Wire<VxBmExternalResourceTypeId> {
  static constexpr std::size_t kMinBytes = 16;
  static VxBmExternalResourceTypeId get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext& c) {
    return Wire<VxGUID>::get(s, c);
  }
  static void put(StreamWriter& w, const VxBmExternalResourceTypeId& v) { Wire<VxGUID>::put(w, v); }
};
}  // namespace vx

namespace rk {
template <>
struct Make<VxBmExternalResourceTypeId> {
  static VxBmExternalResourceTypeId make(SampleGen& g) { return Make<VxGUID>::make(g); }
};
}  // namespace rk

VX_RANGED_READER(CircuitIdSetWrapper201120240Reader, VxArrayEx<int, VxMemoryAllocator<int>>)
VX_RANGED_READER(ParamVectorIterator201120240Reader, std::pair<VxBm::ParamStorageType::Enum, int>)
VX_RANGED_READER(EpisodeId201120240Reader, int)
VX_RANGED_READER(PartitionId201120240Reader, int)
VX_RANGED_READER(ExternalResourceType201520240Reader, VxBmExternalResourceTypeId)
