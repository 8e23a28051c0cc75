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
  // Notes itself to the call-order recorder (vx/order.h).
  VX_EXPORT explicit VxBmVizudTypeId(const VxString& s);
  // The type id of an object, from its handle.
  explicit VxBmVizudTypeId(const VxDbHandle& h) : m_text(("handle:" + std::to_string(h.value())).c_str()) {}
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

// The model's value structs that host readers read as map keys. The
// stand-in's structs hold nothing but the setter calls they receive, so the
// host reads and writes no bytes for them: every key is the default value.
class VxBmTagPair;
class VxBmHeldRebarInstanceKey;
namespace vx {
template <class T>
struct EmptyWire {
  static constexpr std::size_t kMinBytes = 0;
  static T get(VxStreamBuf&, const VxBmExDynamicTypeReadingContext&) { return T{}; }
  static void put(StreamWriter&, const T&) {}
};
template <>
struct Wire<VxBmTagPair> : EmptyWire<VxBmTagPair> {};
template <>
struct Wire<VxBmHeldRebarInstanceKey> : EmptyWire<VxBmHeldRebarInstanceKey> {};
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
VX_RANGED_READER(ParamVectorIdMap201120240Reader, std::map<VxBmObjectId, std::pair<VxBm::ParamStorageType::Enum, int>>)

// Readers of model objects and of collections of them (vx::Wire<VxSmartPtr<C>>),
// defined in ranged_objects.cpp, where the classes are whole.
class VxBmTVPVolatileElementIds;
class VxBmNamedParam;
class VxBmElemTable;
class VxBmGeomRef;
class VxBmHeldRebarInstance;
class VxBmPick;
class VxBmSerializedPickSet;
class VxBmTableData;
class VxBmSubstitutionNodeSet;
class VxBmCoverFaceStableRef;
class VxBmKeynoteTable;
class VxBmPlanViewRange2;
class VxBmPlanViewRange;
class VxBmRoofSoffitType;
VX_RANGED_OBJECT_READER(ArrOfTVPVolatileElementIds201620240Reader, VxArrayEx<VxSmartPtr<VxBmTVPVolatileElementIds>, VxObjectsAllocator<VxSmartPtr<VxBmTVPVolatileElementIds>>>)
VX_RANGED_OBJECT_READER(NamedParam201120240Reader, VxSmartPtr<VxBmNamedParam>)
VX_RANGED_OBJECT_READER(ElemTable201120230Reader, VxSmartPtr<VxBmElemTable>)
VX_RANGED_OBJECT_READER(GeomRefMap201120240Reader, std::map<VxSmartPtr<VxBmGeomRef>, VxSmartPtr<VxBmGeomRef>>)
VX_RANGED_OBJECT_READER(GeomToElemMapWrapper201120240Reader, std::map<VxBmTagPair, VxBmObjectId>)
VX_RANGED_OBJECT_READER(HeldRebarInstanceMap201320240Reader, std::map<VxBmHeldRebarInstanceKey, VxSmartPtr<VxBmHeldRebarInstance>>)
VX_RANGED_OBJECT_READER(PickToAdjacentPickMap201120240Reader, std::map<VxSmartPtr<VxBmPick>, VxSmartPtr<VxBmPick>>)
VX_RANGED_OBJECT_READER(PickToPickMap201120240Reader, std::map<VxSmartPtr<VxBmPick>, VxSmartPtr<VxBmPick>>)
VX_RANGED_OBJECT_READER(PickToAdjacentPicksMap201120240Reader, std::map<VxSmartPtr<VxBmPick>, VxSmartPtr<VxBmSerializedPickSet>>)
VX_RANGED_OBJECT_READER(PickToPickSetMap201120240Reader, std::map<VxSmartPtr<VxBmPick>, VxSmartPtr<VxBmSerializedPickSet>>)
VX_RANGED_OBJECT_READER(TableData201220240Reader, VxSmartPtr<VxBmTableData>)
VX_RANGED_OBJECT_READER(TableData201120110Reader, VxSmartPtr<VxBmTableData>)
VX_RANGED_OBJECT_READER(SubstitutionMap201120240Reader, std::map<VxBmObjectId, VxSmartPtr<VxBmSubstitutionNodeSet>>)
VX_RANGED_OBJECT_READER(CoverFaceStableRef201120170Reader, VxSmartPtr<VxBmCoverFaceStableRef>)
VX_RANGED_OBJECT_READER(KeynoteTable201120110Reader, VxSmartPtr<VxBmKeynoteTable>)
VX_RANGED_OBJECT_READER(PlanViewRange2201120110Reader, VxSmartPtr<VxBmPlanViewRange2>)
VX_RANGED_OBJECT_READER(PlanViewRange201120110Reader, VxSmartPtr<VxBmPlanViewRange>)
VX_RANGED_OBJECT_READER(RoofSoffitType201120110Reader, VxSmartPtr<VxBmRoofSoffitType>)
VX_RANGED_READER(FailureDefinitionId201120240Reader, VxBmFailureDefinitionId)
