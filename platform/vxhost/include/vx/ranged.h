// Version-ranged host readers: reader classes named after what they read and
// the versions they serve. Each consumes its own tag and then the payload of
// its value type (vx::Wire<T>); one generic implementation per value type.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "vx/array.h"
#include "vx/context.h"
#include "vx/container.h"
#include "vx/ranged_names.h"
#include "vx/readers.h"
#include "vx/rx.h"
#include "vx/stream.h"
#include "vx/variant.h"

namespace vx {

// Each name in VX_RANGED_READER_NAMES becomes an enumerator whose value is its position in the
// list, counted from 0, so kCount equals the number of names. The position goes into the record
// tag: inserting, removing or reordering names shifts the tags of the names behind, and records
// written earlier then no longer match their readers. Appending at the end leaves the existing
// tags alone.
enum class RangedId : std::uint8_t {
#define VX_X(n) n,
  VX_RANGED_READER_NAMES(VX_X)
#undef VX_X
      kCount
};
// rangedTag narrows its sum to one byte, where a larger value would wrap without notice. The bound
// allows at most 191 names: the last id is then 190, and 190 + 64 = 254.
static_assert(static_cast<int>(RangedId::kCount) + 64 <= 255);

// Adds the id's position to Tag::RangedBase, so the first name gets the base itself and the third
// gets base + 2. It is constexpr because each reader class fixes its kTag at compile time.
constexpr std::uint8_t rangedTag(RangedId id) {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(Tag::RangedBase) + static_cast<std::uint8_t>(id));
}
VX_EXPORT const char* rangedReaderName(std::uint8_t tag);

// Payload codec of a value type: get() reads it after the tag, put() writes
// it, kMinBytes is the fewest bytes a payload takes (bounds item counts).
template <class T, class = void>
struct Wire;

// Codec for values stored as a fixed number of bytes, so the minimum size is also the exact size.
// The primary Wire template has no definition: a value type without a specialisation stops the
// build instead of being copied byte by byte unasked.
template <class T>
struct WireBytes {
  static constexpr std::size_t kMinBytes = sizeof(T);
  // The context is unused here, but it stays in the signature because the container codecs call
  // Wire<T>::get(s, c) alike for every item type.
  static T get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext&) { return s.get<T>(); }
  static void put(StreamWriter& w, const T& v) { w.put(v); }
};

// The integer types up to 32 bits go through fixed-width types, which ties the payload size to the
// format rather than to the compiler's choice.
template <> struct Wire<short> : WireBytes<std::int16_t> {};
template <> struct Wire<unsigned short> : WireBytes<std::uint16_t> {};
template <> struct Wire<unsigned char> : WireBytes<std::uint8_t> {};
template <> struct Wire<int> : WireBytes<std::int32_t> {};
template <> struct Wire<unsigned int> : WireBytes<std::uint32_t> {};
// long and long long are distinct types even where both have 8 bytes, so each needs its own entry.
// This payload takes sizeof(long) bytes, which the platform decides.
template <> struct Wire<long> : WireBytes<long> {};
template <> struct Wire<long long> : WireBytes<long long> {};
template <> struct Wire<float> : WireBytes<float> {};
template <> struct Wire<double> : WireBytes<double> {};
// The geometry types travel as whole objects of sizeof(T) bytes. Adding or reordering members in
// one of them therefore changes the record format too.
template <> struct Wire<VxGePoint2d> : WireBytes<VxGePoint2d> {};
template <> struct Wire<VxGePoint3d> : WireBytes<VxGePoint3d> {};
template <> struct Wire<VxGeVector2d> : WireBytes<VxGeVector2d> {};
template <> struct Wire<VxGeVector3d> : WireBytes<VxGeVector3d> {};
template <> struct Wire<VxGeMatrix3d> : WireBytes<VxGeMatrix3d> {};
template <> struct Wire<VxGeExtents2d> : WireBytes<VxGeExtents2d> {};
template <> struct Wire<VxGeExtents3d> : WireBytes<VxGeExtents3d> {};

// Not a WireBytes<bool>: a byte other than 0 or 1 is no valid bool in C++, so the byte is read as
// an integer and checked before it is turned into one.
template <>
struct Wire<bool> {
  static constexpr std::size_t kMinBytes = 1;
  static bool get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext&) {
    // Taken before the read, so that the error names the offending byte: a 2 found at offset 10 is
    // reported at 10, not at 11.
    std::size_t at = s.offset();
    auto b = s.get<std::uint8_t>();
    if (b > 1) throw VxStreamError(at, "bool byte " + std::to_string(b) + " is neither 0 nor 1");
    return b == 1;
  }
  static void put(StreamWriter& w, bool v) { w.put<std::uint8_t>(v ? 1 : 0); }
};

template <>
struct Wire<VxBmObjectId> {
  static constexpr std::size_t kMinBytes = 8;
  // Ids travel as signed 64-bit integers, so negative ids keep their value through put and get.
  static VxBmObjectId get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext&) {
    return VxBmObjectId::fromValue(s.get<std::int64_t>());
  }
  static void put(StreamWriter& w, const VxBmObjectId& v) { w.put<std::int64_t>(v.value()); }
};

template <>
struct Wire<VxDbHandle> {
  static constexpr std::size_t kMinBytes = 8;
  // Unlike object ids, handles are read and written as unsigned 64-bit values, so the top bit is
  // part of the number and not a sign.
  static VxDbHandle get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext&) {
    return VxDbHandle(s.get<std::uint64_t>());
  }
  static void put(StreamWriter& w, const VxDbHandle& v) { w.put<std::uint64_t>(v.value()); }
};

template <>
struct Wire<VxGUID> {
  static constexpr std::size_t kMinBytes = 16;
  // The 16 bytes are copied in the order the GUID holds them, and put writes them back the same
  // way; no field is swapped on either side.
  static VxGUID get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext&) {
    VxGUID g;
    s.readBytes(g.data(), 16);
    return g;
  }
  static void put(StreamWriter& w, const VxGUID& v) { w.raw(v.data(), 16); }
};

template <>
struct Wire<VxString> {
  // A lower bound that the shortest string must still meet; characters come on top. If it were
  // larger than an empty string's real payload, getCount could refuse valid lists of short
  // strings.
  static constexpr std::size_t kMinBytes = 4;
  static VxString get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext&) { return getString(s); }
  static void put(StreamWriter& w, const VxString& v) { w.putString(v); }
};

// A variant: one kind byte (the variant's scalar type) and its value.
template <>
struct VX_EXPORT Wire<VxTfVariant> {
  // Counts the kind byte alone, since the size of the value depends on the kind. A list of 10
  // variants is therefore assumed to need at least 10 bytes.
  static constexpr std::size_t kMinBytes = 1;
  static VxTfVariant get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext& c);
  static void put(StreamWriter& w, const VxTfVariant& v);
};

// A class description, by class name; a property description, by class and member name.
template <>
struct VX_EXPORT Wire<VxTfClass*> {
  // The payload is one string, the class name, hence the same minimum as for VxString. The pointer
  // itself is not written.
  static constexpr std::size_t kMinBytes = 4;
  static VxTfClass* get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext& c);
  static void put(StreamWriter& w, VxTfClass* v);
};
template <>
struct VX_EXPORT Wire<VxTfProperty*> {
  // Two strings, class name and member name, at 4 bytes or more each.
  static constexpr std::size_t kMinBytes = 8;
  static VxTfProperty* get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext& c);
  static void put(StreamWriter& w, VxTfProperty* v);
};

// Reads the int32 count in front of a container's items. T is the item type, not the container:
// for a map it is the key and value pair. With std::pair<VxBmObjectId, int> an item takes at least
// 8 + 4 = 12 bytes, so a count of 100 implies 1200 bytes or more to follow.
template <class T>
std::int32_t getCount(VxStreamBuf& s) {
  std::size_t at = s.offset();
  std::int32_t n = s.get<std::int32_t>();
  // A minimum of 0 would put no limit on the count, so it is raised to 1. The position passed on
  // is that of the count itself, not of the first item.
  return s.checkCount(n, Wire<T>::kMinBytes ? Wire<T>::kMinBytes : 1, at);
}

template <class A, class B>
struct Wire<std::pair<A, B>> {
  // The parts follow each other without a separator, so the minimums add up: an id with a set of
  // ids needs 8 + 4 = 12 bytes, the set being empty.
  static constexpr std::size_t kMinBytes = Wire<A>::kMinBytes + Wire<B>::kMinBytes;
  static std::pair<A, B> get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext& c) {
    // Separate statements fix the read order to the one put uses. Swapping them would read the
    // second part's bytes as the first.
    A a = Wire<A>::get(s, c);
    B b = Wire<B>::get(s, c);
    return {std::move(a), std::move(b)};
  }
  static void put(StreamWriter& w, const std::pair<A, B>& v) {
    Wire<A>::put(w, v.first);
    Wire<B>::put(w, v.second);
  }
};

template <class K, class V>
struct Wire<std::map<K, V>> {
  // The count alone, which is all an empty map writes.
  static constexpr std::size_t kMinBytes = 4;
  static std::map<K, V> get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext& c) {
    std::map<K, V> m;
    // insert keeps the first value of a repeated key. The later pair is still read, which keeps
    // the stream in step, and then dropped: keys 5, 5, 7 give a map of two entries although the
    // count was 3.
    for (std::int32_t n = getCount<std::pair<K, V>>(s); n > 0; --n) m.insert(Wire<std::pair<K, V>>::get(s, c));
    return m;
  }
  static void put(StreamWriter& w, const std::map<K, V>& v) {
    w.put(static_cast<std::int32_t>(v.size()));
    // Entries go out in key order, whatever order they were inserted in. The map holds pair<const
    // K, V>, so each entry is copied into the pair<K, V> the pair codec takes.
    for (const auto& e : v) Wire<std::pair<K, V>>::put(w, {e.first, e.second});
  }
};

template <class K>
struct Wire<std::set<K>> {
  static constexpr std::size_t kMinBytes = 4;
  static std::set<K> get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext& c) {
    std::set<K> m;
    // Repeated items collapse: 3, 3, 4 is read as {3, 4}, and writing that set back gives a count
    // of 2.
    for (std::int32_t n = getCount<K>(s); n > 0; --n) m.insert(Wire<K>::get(s, c));
    return m;
  }
  static void put(StreamWriter& w, const std::set<K>& v) {
    w.put(static_cast<std::int32_t>(v.size()));
    for (const auto& e : v) Wire<K>::put(w, e);
  }
};

template <class T, class A>
struct Wire<VxArrayEx<T, A>> {
  static constexpr std::size_t kMinBytes = 4;
  // Unlike the map and set codecs, this one keeps the items' order and their duplicates.
  static VxArrayEx<T, A> get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext& c) {
    VxArrayEx<T, A> a;
    std::int32_t n = getCount<T>(s);
    // Makes room once for all items instead of growing at each append. It has to come after
    // getCount, so that the allocation is sized by a checked count; an empty array skips it.
    if (n > 0) a.setPhysicalLength(n);
    for (; n > 0; --n) a.append(Wire<T>::get(s, c));
    return a;
  }
  static void put(StreamWriter& w, const VxArrayEx<T, A>& v) {
    w.put(static_cast<std::int32_t>(v.length()));
    for (const auto& e : v) Wire<T>::put(w, e);
  }
};

// The class of an object a host reader makes, as its payload names it (get()
// gives null for no object): for an object of a model class C one byte, 1
// for an object of C, 0 for null; for any model object (VxBmObject) the
// class name, empty for null.
template <class C>
struct ObjectClass {
  static constexpr std::size_t kMinBytes = 1;
  static VxTfClass* get(VxStreamBuf& s) {
    std::size_t at = s.offset();
    auto present = s.get<std::uint8_t>();
    if (present > 1) throw VxStreamError(at, "object marker " + std::to_string(present) + " is neither 0 nor 1");
    return present ? C::desc() : nullptr;
  }
  // Writes only whether there is an object. Neither its values nor its actual class are recorded,
  // so an object of a class derived from C is read back as a plain C.
  static void put(StreamWriter& w, const C* v) { w.put<std::uint8_t>(v ? 1 : 0); }
};
template <>
struct VX_EXPORT ObjectClass<VxBmObject> {
  // The payload is a string, so even null, written as an empty name, takes more than the one-byte
  // marker of the general template.
  static constexpr std::size_t kMinBytes = 4;
  static VxTfClass* get(VxStreamBuf& s);
  static void put(StreamWriter& w, const VxBmObject* v);
};

// Tells the context's hooks, first to last, that a host reader made `object`.
VX_EXPORT void announceCreated(const VxBmExDynamicTypeReadingContext& c, VxBmObject* object);

// An object: a new one of the class its payload names, announced to the hooks.
template <class C>
struct Wire<VxSmartPtr<C>> {
  static constexpr std::size_t kMinBytes = ObjectClass<C>::kMinBytes;
  static VxSmartPtr<C> get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext& c) {
    VxTfClass* cls = ObjectClass<C>::get(s);
    // Null returns before anything is created, so the hooks are not told of it.
    if (!cls) return {};
    // The static_cast relies on ObjectClass<C>::get giving C or a class derived from it. For a
    // model class C it gives C::desc() itself.
    auto object = VxSmartPtr<C>::attach(static_cast<C*>(cls->create()));
    // The smart pointer already holds the object here, so it is released if a hook throws. Objects
    // inside containers pass through here as well, and are announced in the order they are read.
    announceCreated(c, object.get());
    return object;
  }
  static void put(StreamWriter& w, const VxSmartPtr<C>& v) { ObjectClass<C>::put(w, v.get()); }
};

// The value a host reader returns for a whole record: its payload, except
// that an object reader given a target fills the target instead of making
// an object. A target that is no C fails before anything is read; one that
// is not of the class the payload names fails after the payload.
template <class T>
struct RecordValue {
  // Values that merely contain objects, such as arrays or pairs of them, take this path too: their
  // items are newly made and the context's target is not consulted.
  static T get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext& c) { return Wire<T>::get(s, c); }
};
template <class C>
struct RecordValue<VxSmartPtr<C>> {
  static VxSmartPtr<C> get(VxStreamBuf& s, const VxBmExDynamicTypeReadingContext& c) {
    const VxSmartPtr<VxBmObject>& target = c.target();
    // Without a target the object is made and announced as any other. The path below, with a
    // target, creates nothing and makes no announcement.
    if (!target) return Wire<VxSmartPtr<C>>::get(s, c);
    // Checked ahead of the payload; the calling reader has already consumed the tag by this point.
    if (!target->isKindOf(C::desc())) throw VxError_NotThatKindOfClass(target->isA(), C::desc());
    VxTfClass* cls = ObjectClass<C>::get(s);
    // A record of no object gives null even when there is a target, which is then left untouched.
    if (!cls) return {};
    // Tests against the class the payload names, which can be narrower than C. In a VxBmObject
    // reader the check above asks only for a model object, and this one compares the target with
    // the named class; for a model class C both use C::desc().
    VxRxObject* cast = target->queryX(cls);
    if (!cast) throw VxError_NotThatKindOfClass(target->isA(), cls);
    return VxSmartPtr<C>(static_cast<C*>(cast));
  }
};

}  // namespace vx

// Declares a version-ranged reader class; the arguments after the name are its value type.
#define VX_RANGED_READER(Name, ...)                                                                 \
  class Name : public VxBmContextualReader<__VA_ARGS__, VxBmExDynamicTypeReadingContext> {          \
   public:                                                                                          \
    using value_type = __VA_ARGS__;                                                                 \
    static constexpr std::uint8_t kTag = vx::rangedTag(vx::RangedId::Name);                         \
    explicit Name(const VxBmExDynamicTypeReadingContext& c)                                         \
        : VxBmContextualReader<value_type, VxBmExDynamicTypeReadingContext>(c) {}                   \
    value_type read(VxStreamBuf* b) const override {                                                \
      b->expectTag(kTag);                                                                           \
      return vx::RecordValue<value_type>::get(*b, this->m_context);                                 \
    }                                                                                               \
    static void write(vx::StreamWriter& w, const value_type& v) {                                   \
      w.tag(kTag);                                                                                  \
      vx::Wire<value_type>::put(w, v);                                                              \
    }                                                                                               \
  };

// A version-ranged reader whose value holds model objects: its read and
// write need the model's classes whole, so the model library defines them
// (VX_RANGED_OBJECT_READER_DEFINE) and every other user only declares them.
#define VX_RANGED_OBJECT_READER(Name, ...)                                                          \
  class VX_EXPORT Name : public VxBmContextualReader<__VA_ARGS__, VxBmExDynamicTypeReadingContext> { \
   public:                                                                                          \
    using value_type = __VA_ARGS__;                                                                 \
    static constexpr std::uint8_t kTag = vx::rangedTag(vx::RangedId::Name);                         \
    explicit Name(const VxBmExDynamicTypeReadingContext& c)                                         \
        : VxBmContextualReader<value_type, VxBmExDynamicTypeReadingContext>(c) {}                   \
    value_type read(VxStreamBuf* b) const override;                                                 \
    static void write(vx::StreamWriter& w, const value_type& v);                                    \
  };
// Defines read and write of a reader declared with VX_RANGED_OBJECT_READER. The bodies match those
// of VX_RANGED_READER, so both kinds share one record form: tag, then payload. The functions are
// not inline, so use it once per reader, in a source file and not in a header, and where the model
// classes are complete, since the codecs call C::desc() and cast to C. The return type is spelled
// Name::value_type because it stands outside the class scope.
#define VX_RANGED_OBJECT_READER_DEFINE(Name)                                                        \
  Name::value_type Name::read(VxStreamBuf* b) const {                                               \
    b->expectTag(kTag);                                                                             \
    return vx::RecordValue<value_type>::get(*b, this->m_context);                                   \
  }                                                                                                 \
  void Name::write(vx::StreamWriter& w, const value_type& v) {                                      \
    w.tag(kTag);                                                                                    \
    vx::Wire<value_type>::put(w, v);                                                                \
  }

using VxBmObjectIdArray = VxArrayEx<VxBmObjectId, VxMemoryAllocator<VxBmObjectId>>;

// The readers whose values are host types; those whose values are model
// types are declared with the model classes.
VX_RANGED_READER(ElementId201120240Reader, VxBmObjectId)
VX_RANGED_READER(ElementId201120241Reader, VxDbHandle)
VX_RANGED_READER(Identifier201120230Reader, VxDbHandle)
VX_RANGED_READER(IdentifierSource201120240Reader, VxDbHandle)
VX_RANGED_READER(ElementIdIndexPairSet201120240Reader, std::map<VxBmObjectId, int>)
VX_RANGED_READER(ElementIdPlusIndex201120240Reader, std::pair<VxBmObjectId, int>)
VX_RANGED_READER(ElementIdSetWrapperClass201120240Reader, std::set<VxBmObjectId>)
VX_RANGED_READER(ParamVector201120240Reader, std::map<VxBmObjectId, VxTfVariant>)
VX_RANGED_READER(ParamVectorValues201120240Reader, VxTfVariantArray)
VX_RANGED_READER(OriginalElementId201120240Reader, long long)
VX_RANGED_READER(ParamStorage201120240Reader, VxTfVariant)
VX_RANGED_READER(CentralElementId201120240Reader, long long)
VX_RANGED_READER(ColorId201120240Reader, long long)
VX_RANGED_READER(ParamStorageSetWrapper201120240Reader, VxTfVariantArray)
VX_RANGED_READER(ElementIdIntPair201120230Reader, std::pair<VxBmObjectId, long long>)
VX_RANGED_READER(ElementIdArrWrapper201120240Reader, VxBmObjectIdArray)
VX_RANGED_READER(ESField201220240Reader, VxTfProperty*)
VX_RANGED_READER(ESSchema201220200Reader, VxTfClass*)
VX_RANGED_READER(ElemIdParamValueMapHolder201120240Reader, std::map<VxBmObjectId, std::map<VxBmObjectId, VxTfVariant>>)
VX_RANGED_READER(ParameterIdValueMapWrapper201120240Reader, std::map<VxBmObjectId, VxTfVariant>)
VX_RANGED_READER(LocalToExtOriginalIdMap201120240Reader, std::map<VxBmObjectId, long long>)
VX_RANGED_READER(ElementIdArrWrap201120240Reader, VxBmObjectIdArray)
VX_RANGED_READER(ElementIdParameterValue201120240Reader, VxTfVariant)
VX_RANGED_READER(ElementIdSetWrapper201120240Reader, std::set<VxBmObjectId>)
VX_RANGED_READER(ElementIdSetWrapperObject201620240Reader, std::set<VxBmObjectId>)
VX_RANGED_READER(ElementTrackingDataItem201120240Reader, std::pair<VxBmObjectId, std::set<VxBmObjectId>>)
VX_RANGED_READER(TrackingIdSet201120240Reader, VxBmObjectIdArray)
VX_RANGED_READER(Int2ElementIdMapWrap201320240Reader, std::map<int, VxBmObjectId>)
VX_RANGED_READER(LoadedFamilyInfo201320240Reader, std::pair<VxBmObjectId, VxArrayEx<VxGUID, VxMemoryAllocator<VxGUID>>>)
VX_RANGED_READER(FontId201120240Reader, long long)
VX_RANGED_READER(LineStyleId201120240Reader, long long)
VX_RANGED_READER(MaterialId201120240Reader, long long)
VX_RANGED_READER(ObjectStyleId201120240Reader, long long)
VX_RANGED_READER(ParamSet201120240Reader, std::map<VxBmObjectId, VxTfVariant>)
VX_RANGED_READER(ParamValueAString201120240Reader, std::pair<VxBmObjectId, VxTfVariant>)
VX_RANGED_READER(ParamValueDouble201120240Reader, std::pair<VxBmObjectId, VxTfVariant>)
VX_RANGED_READER(ParamValueElementId201120240Reader, std::pair<VxBmObjectId, VxTfVariant>)
VX_RANGED_READER(ParamValueInt201120240Reader, std::pair<VxBmObjectId, VxTfVariant>)
VX_RANGED_READER(ParamValueSetAString201120240Reader, std::map<VxBmObjectId, VxTfVariant>)
VX_RANGED_READER(ParamValueSetDouble201120240Reader, std::map<VxBmObjectId, VxTfVariant>)
VX_RANGED_READER(ParamValueSetElementId201120240Reader, std::map<VxBmObjectId, VxTfVariant>)
VX_RANGED_READER(ParamValueSetInt201120240Reader, std::map<VxBmObjectId, VxTfVariant>)
VX_RANGED_READER(TriangulationFixedVert201120240Reader, VxGePoint3d)
VX_RANGED_READER(GUIDvalue201120240Reader, VxGUID)
VX_RANGED_READER(EpisodeGUID201120240Reader, VxGUID)
VX_RANGED_READER(PartitionGUID201120240Reader, VxGUID)
VX_RANGED_READER(ProjectIdentity201520240Reader, VxGUID)
VX_RANGED_READER(ModelIdentity201320240Reader, VxGUID)
VX_RANGED_READER(XYZ201120240Reader, VxGePoint3d)
VX_RANGED_READER(XYZ201120241Reader, VxGeVector3d)
VX_RANGED_READER(UV201120240Reader, VxGePoint2d)
VX_RANGED_READER(Trf201120240Reader, VxGeMatrix3d)
VX_RANGED_READER(AStringWrapper201120240Reader, VxString)
VX_RANGED_READER(CircuitId201120240Reader, int)
VX_RANGED_READER(WitnessRefId201820240Reader, int)
VX_RANGED_READER(NOBLE_DocumentId201620240Reader, int)
VX_RANGED_READER(FamElemVisibility201120240Reader, int)
VX_RANGED_READER(ParameterValueWrapper201120240Reader, VxTfVariant)
VX_RANGED_READER(ClassDefinitionRef201120240Reader, VxTfClass*)
VX_RANGED_READER(CalculatedParamId201720240Reader, int)
VX_RANGED_READER(UserID201120240Reader, short)
VX_RANGED_READER(ScheduleFieldId201320240Reader, int)
VX_RANGED_READER(CentralWorksetId201320240Reader, int)
VX_RANGED_READER(ContentKey201220240Reader, VxGUID)
VX_RANGED_READER(WallTypeWidthMgr201120160Reader, VxSmartPtr<VxBmObject>)
VX_RANGED_READER(CellWithElementPointer201120110Reader, VxSmartPtr<VxBmObject>)
VX_RANGED_READER(Outline201120240Reader, VxGeExtents3d)
VX_RANGED_READER(Envelope201120240Reader, VxGeExtents2d)
VX_RANGED_READER(FamilySizeTableRow201420240Reader, VxTfVariantArray)
