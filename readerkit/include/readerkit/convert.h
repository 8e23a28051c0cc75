// Value-to-variant converters: how a value read from a record travels as a
// VxTfVariant (readers factories, queued pair members, unused storage).
//
// One overload family, toVariant, for every value kind the readers return:
//   - an object: an object variant holding its own reference;
//   - an element id: the variant of its stub; a handle: an unsigned 64-bit
//     number; numbers by their own constructors, a float widened to double;
//   - a class or property description: a weak pointer, no reference taken;
//   - a variant: a one-element untyped array holding a copy of it;
//   - a pair: an untyped two-element array, first then second;
//   - a map: a typed array 271 of one untyped [key, value] array per entry,
//     in the map's order;
//   - an array or a set: a typed array whose code is 256 plus the item kind
//     (261 ints, 265 objects, 266 GUIDs, 269 element ids, 271 wrapped
//     variants or entries; arrays of arrays nest: 519, 525 ...);
//   - a plain struct named in the blob table below: the object variant of a
//     new blob object. Any other class, or a scalar not listed here, has no
//     conversion: it fails to compile instead of becoming a blob or an int.
// Every converter takes its value by const reference, leaves it unchanged and
// releases its temporaries before it returns, also when an exception passes.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <type_traits>
#include <utility>

#include "vx/array.h"
#include "vx/blob.h"
#include "vx/rx.h"
#include "vx/values.h"
#include "vx/variant.h"

// The host declares these plain structs; their byte counts stand below.
class VxBmAUID;
class VxBmBorrowingInfo;
class VxBmBrowserFilter;
class VxBmBrowserFolderDefinition;
class VxBmCategoryDataItem;
class VxBmCGCellCoords;
class VxBmComboChoiceInfo;
class VxBmContinuousRailOverride;
class VxBmContinuousRailPathHis;
class VxBmDirectShapeOptions;
class VxBmElementBasis;
class VxBmElementRegenerationInfo;
class VxBmExposedElemIdTag;
class VxBmExternalParamKey;
class VxBmForeignElemRef;
class VxBmGeomMaterialMarker;
class VxBmGInfo;
class VxBmGStyleDataItem;
class VxBmHeldRebarInstanceKey;
class VxBmIndexPlusElementId;
class VxBmInvariantElementId;
class VxBmMaterialAssetType;
class VxBmNetworkSegmentId;
class VxBmNOBLE_PrimaryDataId;
class VxBmNumberingSchemaType;
class VxBmRailingCurveConnectionOverrides;
class VxBmRailingCurveOverrides;
class VxBmRefTableKey;
class VxBmRepeaterCoordinates;
class VxBmRoomBoundingItem;
class VxBmSubelementId;
class VxBmTagEnd;
class VxBmTagPair;
class VxBmTopologyKey;
class VxBmTreeItemData;
class VxBmUpdaterId;
class VxBmWindowState;

namespace rk {

using VariantArray = VxTfVariantArray;

// The plain structs a record may hand over as a blob, each with the byte
// count the host declares for it. Only the structs named here become blobs:
// a reader whose value is any other class has no conversion and fails to
// compile, rather than being handed over with a size and a layout nobody
// checked. (A test's own struct is named by specialising both templates.)
template <class S>
struct BlobSize;
template <class S>
struct IsBlobStruct : std::false_type {};

#define RK_BLOB_SIZE(S, n)                                     \
  template <>                                                  \
  struct BlobSize<S> : std::integral_constant<unsigned, n> {}; \
  template <>                                                  \
  struct IsBlobStruct<S> : std::true_type {};
RK_BLOB_SIZE(VxBmAUID, 4)
RK_BLOB_SIZE(VxBmBorrowingInfo, 24)
RK_BLOB_SIZE(VxBmBrowserFilter, 40)
RK_BLOB_SIZE(VxBmBrowserFolderDefinition, 16)
RK_BLOB_SIZE(VxBmCategoryDataItem, 16)
RK_BLOB_SIZE(VxBmCGCellCoords, 8)
RK_BLOB_SIZE(VxBmComboChoiceInfo, 16)
RK_BLOB_SIZE(VxBmContinuousRailOverride, 2)
RK_BLOB_SIZE(VxBmContinuousRailPathHis, 40)
RK_BLOB_SIZE(VxBmDirectShapeOptions, 20)
RK_BLOB_SIZE(VxBmElementBasis, 16)
RK_BLOB_SIZE(VxBmElementRegenerationInfo, 24)
RK_BLOB_SIZE(VxBmExposedElemIdTag, 16)
RK_BLOB_SIZE(VxBmExternalParamKey, 16)
RK_BLOB_SIZE(VxBmForeignElemRef, 8)
RK_BLOB_SIZE(VxBmGeomMaterialMarker, 16)
RK_BLOB_SIZE(VxBmGInfo, 24)
RK_BLOB_SIZE(VxBmGStyleDataItem, 24)
RK_BLOB_SIZE(VxBmHeldRebarInstanceKey, 8)
RK_BLOB_SIZE(VxBmIndexPlusElementId, 16)
RK_BLOB_SIZE(VxBmInvariantElementId, 24)
RK_BLOB_SIZE(VxBmMaterialAssetType, 16)
RK_BLOB_SIZE(VxBmNetworkSegmentId, 16)
RK_BLOB_SIZE(VxBmNOBLE_PrimaryDataId, 40)
RK_BLOB_SIZE(VxBmNumberingSchemaType, 16)
RK_BLOB_SIZE(VxBmRailingCurveConnectionOverrides, 24)
RK_BLOB_SIZE(VxBmRailingCurveOverrides, 24)
RK_BLOB_SIZE(VxBmRefTableKey, 8)
RK_BLOB_SIZE(VxBmRepeaterCoordinates, 12)
RK_BLOB_SIZE(VxBmRoomBoundingItem, 16)
RK_BLOB_SIZE(VxBmSubelementId, 16)
RK_BLOB_SIZE(VxBmTagEnd, 8)
RK_BLOB_SIZE(VxBmTagPair, 8)
RK_BLOB_SIZE(VxBmTopologyKey, 24)
RK_BLOB_SIZE(VxBmTreeItemData, 24)
RK_BLOB_SIZE(VxBmUpdaterId, 32)
RK_BLOB_SIZE(VxBmWindowState, 88)
// Geometry values, which the stand-in lays out as the host does.
RK_BLOB_SIZE(VxGePoint2d, 16)
RK_BLOB_SIZE(VxGePoint3d, 24)
RK_BLOB_SIZE(VxGeMatrix3d, 128)
#undef RK_BLOB_SIZE
static_assert(sizeof(VxGePoint2d) == 16 && sizeof(VxGePoint3d) == 24 && sizeof(VxGeMatrix3d) == 128);

template <class T>
struct IsSmartPtr : std::false_type {};
template <class T>
struct IsSmartPtr<VxSmartPtr<T>> : std::true_type {};
template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct IsSet : std::false_type {};
template <class K, class C, class A>
struct IsSet<std::set<K, C, A>> : std::true_type {};
template <class T>
struct IsArray : std::false_type {};
template <class T, class A>
struct IsArray<VxArrayEx<T, A>> : std::true_type {};

// A GUID-like host value (VxGUID or a type id holding one).
template <class T>
concept GuidValue = std::is_base_of_v<VxGUID, T>;

// A plain struct of the model: one the blob table above names. Any other
// class value has no conversion (the call names it in its error).
template <class T>
concept PlainStruct = IsBlobStruct<T>::value;

// ---- single values ----

template <class T>
VxTfVariant toVariant(const VxSmartPtr<T>& object) {
  VxRxObjectPtr ref(object);  // the variant takes its own reference
  return VxTfVariant(ref);
}

inline VxTfVariant toVariant(bool v) { return VxTfVariant(v); }
inline VxTfVariant toVariant(int v) { return VxTfVariant(v); }
inline VxTfVariant toVariant(unsigned int v) { return VxTfVariant(v); }
inline VxTfVariant toVariant(short v) { return VxTfVariant(v); }
inline VxTfVariant toVariant(unsigned char v) { return VxTfVariant(v); }
inline VxTfVariant toVariant(long long v) { return VxTfVariant(v); }
inline VxTfVariant toVariant(long v) { return VxTfVariant(static_cast<long long>(v)); }
inline VxTfVariant toVariant(double v) { return VxTfVariant(v); }
// A float is widened exactly; the variant holds no float.
inline VxTfVariant toVariant(float v) { return VxTfVariant(static_cast<double>(v)); }
// Numbers convert only through the overloads above: another arithmetic type
// (a char, an unsigned short, an unsigned 64-bit number) is not promoted or
// narrowed into one of them.
template <class T>
  requires std::is_arithmetic_v<T>
VxTfVariant toVariant(T) = delete;
inline VxTfVariant toVariant(const VxString& v) { return VxTfVariant(v); }
inline VxTfVariant toVariant(const VxGUID& v) { return VxTfVariant(v); }
inline VxTfVariant toVariant(const VxBmObjectId& v) { return VxTfVariant(v.stub()); }
// A handle keeps all 64 bits, as an unsigned number.
inline VxTfVariant toVariant(const VxDbHandle& v) { return VxTfVariant(static_cast<unsigned long long>(v.value())); }

// A type id that holds a GUID: a GUID variant made with setGUID.
template <GuidValue G>
  requires(!std::is_same_v<G, VxGUID>)
VxTfVariant toVariant(const G& v) {
  VxTfVariant result;
  result.setGUID(VxGUID(static_cast<const VxGUID&>(v)));
  return result;
}

template <class E>
  requires std::is_enum_v<E>
VxTfVariant toVariant(E v) {
  return VxTfVariant(static_cast<int>(v));
}

// Class and property descriptions belong to the host's class system: the
// variant refers to them weakly.
inline VxTfVariant toVariant(VxTfClass* description) {
  VxTfVariant result;
  result.setRxObjectWeakPtr(description);
  return result;
}
inline VxTfVariant toVariant(VxTfProperty* description) {
  VxTfVariant result;
  result.setRxObjectWeakPtr(description);
  return result;
}

// A variant is never passed on bare: it becomes a one-element untyped array.
inline VxTfVariant toVariant(const VxTfVariant& v) {
  VariantArray items;
  items.append(v);
  return VxTfVariant(items);
}

// A plain struct: a new blob object holding the struct, as an object variant
// that holds the blob's only reference.
template <PlainStruct S>
VxTfVariant toVariant(const S& value) {
  auto blob = VxSmartPtr<VxBmBlobObject>::attach(static_cast<VxBmBlobObject*>(VxBmBlobObject::desc()->create()));
  if (!blob) throw VxError(Vnx::eOutOfMemory, "no blob object could be created");
  VxBmBlobObjectImpl* impl = blob->getImpl();
  impl->setData(VxBmClassForBlob<S>::value(), &value, BlobSize<S>::value);
  VxRxObjectPtr ref(blob);
  return VxTfVariant(ref);
}

// ---- pairs and collections ----

template <class A, class B>
VxTfVariant toVariant(const std::pair<A, B>& p);
template <class K, class V, class C, class Al>
VxTfVariant toVariant(const std::map<K, V, C, Al>& m);
template <class K, class C, class Al>
VxTfVariant toVariant(const std::set<K, C, Al>& s);
template <class T, class A>
VxTfVariant toVariant(const VxArrayEx<T, A>& a);

// The item kind of a sequence's elements (the low part of its type code).
template <class T>
constexpr int itemCode() {
  if constexpr (IsArray<T>::value) return 256 + itemCode<typename T::value_type>();
  else if constexpr (IsSet<T>::value) return 256 + itemCode<typename T::key_type>();
  else if constexpr (IsMap<T>::value) return 256 + VxTfVariant::kArray;
  else if constexpr (IsSmartPtr<T>::value || PlainStruct<T>) return VxTfVariant::kObject;
  else if constexpr (std::is_same_v<T, VxBmObjectId>) return VxTfVariant::kStub;
  else if constexpr (GuidValue<T>) return VxTfVariant::kGUID;
  else if constexpr (std::is_same_v<T, VxTfVariant> || IsPair<T>::value) return VxTfVariant::kArray;
  else if constexpr (std::is_same_v<T, VxString>) return VxTfVariant::kString;
  else if constexpr (std::is_same_v<T, bool>) return VxTfVariant::kBool;
  else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) return VxTfVariant::kDouble;
  else if constexpr (std::is_same_v<T, long long> || std::is_same_v<T, long>) return VxTfVariant::kInt64;
  else if constexpr (std::is_same_v<T, VxDbHandle>) return VxTfVariant::kUInt64;
  else if constexpr (std::is_same_v<T, short>) return VxTfVariant::kInt16;
  else if constexpr (std::is_same_v<T, unsigned char>) return VxTfVariant::kUInt8;
  else if constexpr (std::is_same_v<T, unsigned int>) return VxTfVariant::kUInt32;
  else if constexpr (std::is_same_v<T, int> || std::is_enum_v<T>) return VxTfVariant::kInt32;
  else static_assert(sizeof(T) == 0, "no variant item kind for this element type");
}

// The untyped two-element array [a, b].
template <class A, class B>
VxTfVariant pairVariant(const A& a, const B& b) {
  VariantArray items;
  items.append(toVariant(a));
  items.append(toVariant(b));
  return VxTfVariant(items);
}

// A typed array of one variant per element, sized once to the element count.
template <class Seq, class Each>
VxTfVariant typedArray(int code, const Seq& items, std::size_t n, Each each) {
  VariantArray out;
  if (static_cast<std::int64_t>(n) > out.allocatedLength()) out.setPhysicalLength(static_cast<std::int32_t>(n), true);
  for (const auto& item : items) out.append(each(item));
  return VxTfVariant(static_cast<VxTfVariant::Type>(code), out);
}

template <class A, class B>
VxTfVariant toVariant(const std::pair<A, B>& p) {
  return pairVariant(p.first, p.second);
}

// An element id and a 64-bit integer (the host's id-and-number pair).
inline VxTfVariant toVariant(const std::pair<VxBmObjectId, long long>& p) { return pairVariant(p.first, p.second); }

template <class K, class V, class C, class Al>
VxTfVariant toVariant(const std::map<K, V, C, Al>& m) {
  return typedArray(256 + VxTfVariant::kArray, m, m.size(),
                    [](const auto& entry) { return pairVariant(entry.first, entry.second); });
}

template <class K, class C, class Al>
VxTfVariant toVariant(const std::set<K, C, Al>& s) {
  return typedArray(256 + itemCode<K>(), s, s.size(), [](const K& x) { return toVariant(x); });
}

template <class T, class A>
VxTfVariant toVariant(const VxArrayEx<T, A>& a) {
  return typedArray(256 + itemCode<T>(), a, static_cast<std::size_t>(a.length()),
                    [](const T& x) { return toVariant(x); });
}

// Named conversions between the value read and what a setter takes.
struct sign_extend {
  static unsigned long long apply(int v) { return static_cast<unsigned long long>(static_cast<long long>(v)); }
};
// An int32 that the setter takes as a signed 64-bit integer.
struct widen64 {
  static long long apply(int v) { return v; }
};

}  // namespace rk
