// Version-ranged readers whose value types belong to the model, and the
// model value types they need. Included by the generated model header.
#pragma once

#include <string>
#include <utility>

#include "vx/ranged.h"
#include "vx/value.h"

namespace VxBm::ParamStorageType {
enum Enum : int {};
}

// Unit codes, and the type ids the model wants in their place: the internal
// id is built from a code, the id from the internal id's string form. The
// stand-in's string form names the kind of code and its value.
namespace VxBm::DisplayUnitType {
enum Enum : int {};
}
namespace VxBm::UnitType {
enum Enum : int {};
}
namespace VxBm::UnitSymbolType {
enum Enum : int {};
}
class VxBmVizudTypeIdInternal {
 public:
  explicit VxBmVizudTypeIdInternal(VxBm::DisplayUnitType::Enum c) : m_text(text("displayUnit", c)) {}
  explicit VxBmVizudTypeIdInternal(VxBm::UnitType::Enum c) : m_text(text("unit", c)) {}
  explicit VxBmVizudTypeIdInternal(VxBm::UnitSymbolType::Enum c) : m_text(text("unitSymbol", c)) {}
  explicit operator VxString() const { return VxString(m_text.c_str()); }

 private:
  static std::string text(const char* kind, int code) { return std::string(kind) + ":" + std::to_string(code); }
  std::string m_text;
};
class VxBmVizudTypeId {
 public:
  VxBmVizudTypeId() = default;
  explicit VxBmVizudTypeId(const VxString& s) : m_text(s) {}
  explicit operator VxString() const { return m_text; }
  vx::Value vxValue() const { return vx::Value::string(m_text.toUtf8()); }

 private:
  VxString m_text;
};

// The type id of an external resource: a GUID.
class VxBmExternalResourceTypeId : public VxGUID {
 public:
  VxBmExternalResourceTypeId() = default;
  VxBmExternalResourceTypeId(const VxGUID& g) : VxGUID(g) {}
};

// The id of a failure definition: a GUID.
class VxBmFailureDefinitionId : public VxGUID {
 public:
  VxBmFailureDefinitionId() = default;
  VxBmFailureDefinitionId(const VxGUID& g) : VxGUID(g) {}
};

// The host's date value: a time stamp, in seconds.
class VxDbImpDate {
 public:
  VxDbImpDate() = default;
  explicit VxDbImpDate(long long seconds) : m_seconds(seconds) {}
  long long seconds() const noexcept { return m_seconds; }
  vx::Value vxValue() const { return vx::Value::integer(m_seconds); }
  friend bool operator==(const VxDbImpDate&, const VxDbImpDate&) = default;

 private:
  long long m_seconds = 0;
};

namespace vx {
template <>
struct Wire<VxDbImpDate> : WireBytes<VxDbImpDate> {};
template <>
struct Wire<VxBm::ParamStorageType::Enum> : WireBytes<VxBm::ParamStorageType::Enum> {};
template <>
struct Wire<VxBmFailureDefinitionId> {
  static constexpr std::size_t kMinBytes = 16;
  static VxBmFailureDefinitionId get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext& c) {
    return Wire<VxGUID>::get(s, c);
  }
  static void put(StreamWriter& w, const VxBmFailureDefinitionId& v) { Wire<VxGUID>::put(w, v); }
};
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
template <>
struct Make<VxBmFailureDefinitionId> {
  static VxBmFailureDefinitionId make(SampleGen& g) { return Make<VxGUID>::make(g); }
};
template <>
struct Make<VxDbImpDate> {
  static VxDbImpDate make(SampleGen& g) { return VxDbImpDate(1300000000LL + g.next()); }
};
}  // namespace rk

// The keys of the export tables order by what they hold, as the host's keys
// do: two keys that received the same calls are one key of a map, whatever
// their addresses.
class VxBmExportLayerKey;
class VxBmExportLinetypeKey;
class VxBmExportPatternKey;
VX_EXPORT bool vx_less(const VxBmExportLayerKey& a, const VxBmExportLayerKey& b);
VX_EXPORT bool vx_less(const VxBmExportLinetypeKey& a, const VxBmExportLinetypeKey& b);
VX_EXPORT bool vx_less(const VxBmExportPatternKey& a, const VxBmExportPatternKey& b);

VX_RANGED_READER(CircuitIdSetWrapper201120240Reader, VxArrayEx<int, VxMemoryAllocator<int>>)
VX_RANGED_READER(ParamVectorIterator201120240Reader, std::pair<VxBm::ParamStorageType::Enum, int>)
VX_RANGED_READER(EpisodeId201120240Reader, int)
VX_RANGED_READER(ATime201120240Reader, VxDbImpDate)
VX_RANGED_READER(PartitionId201120240Reader, int)
VX_RANGED_READER(ExternalResourceType201520240Reader, VxBmExternalResourceTypeId)
VX_RANGED_READER(FailureDefinitionId201120240Reader, VxBmFailureDefinitionId)
// The named-parameter reader reads a model object: its class comes first
// (the generated class header; recbase.h, which it includes, is on its way).
#include "cls/VxBmNamedParam.h"
VX_RANGED_READER(NamedParam201120240Reader, VxSmartPtr<VxBmNamedParam>)
