// The plain decode of a record, the benchmark's yardstick for the readers:
// the same bytes read with the primitive and wire reads alone (no reading
// context, no object, no queue), every value dropped. Decode<P>::decode(b)
// decodes what item policy P reads; RecordDecode<Idx, N>::decode(b), defined
// by the generated decode units, decodes record N of a format. Tests and
// benchmarks only: no module includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "readerkit/common.h"
#include "readerkit/items.h"

namespace rk {

template <class Idx, unsigned N>
struct RecordDecode {
  static void decode(VxStreamBuf* b);
};

// The decode of the record a polymorphic object names by its class index:
// whoever decodes sets the one of its format.
inline bool (*decodeNamed)(unsigned index, VxStreamBuf* b) = nullptr;

// The payload of a version-ranged reader's value type, as vx::Wire<T> lays it out.
template <class T>
struct WireDecode {
  static void decode(VxStreamBuf& s) {
    // The payloads of plain values read nothing of the context: an empty one stands in.
    static const Ctx none;
    (void)vx::Wire<T>::get(s, none);
  }
};
template <class C>
struct WireDecode<VxSmartPtr<C>> {
  static void decode(VxStreamBuf& s) {
    if constexpr (std::is_same_v<C, VxBmObject>)
      (void)vx::getString(s);
    else
      (void)vx::ObjectClass<C>::get(s);
  }
};
template <class A, class B>
struct WireDecode<std::pair<A, B>> {
  static void decode(VxStreamBuf& s) {
    WireDecode<A>::decode(s);
    WireDecode<B>::decode(s);
  }
};
template <class K, class V>
struct WireDecode<std::map<K, V>> {
  static void decode(VxStreamBuf& s) {
    for (std::int32_t n = vx::getCount<std::pair<K, V>>(s); n > 0; --n) WireDecode<std::pair<K, V>>::decode(s);
  }
};
template <class K>
struct WireDecode<std::set<K>> {
  static void decode(VxStreamBuf& s) {
    for (std::int32_t n = vx::getCount<K>(s); n > 0; --n) WireDecode<K>::decode(s);
  }
};
template <class T, class A>
struct WireDecode<VxArrayEx<T, A>> {
  static void decode(VxStreamBuf& s) {
    for (std::int32_t n = vx::getCount<T>(s); n > 0; --n) WireDecode<T>::decode(s);
  }
};

// A collection's count, taken from the stream as the collection readers take it.
inline int decodeCount(VxStreamBuf* b, std::size_t minItemBytes) {
  std::size_t at = b->offset();
  int n = VxInt32Reader().read(b);
  return minItemBytes > 0 ? b->checkCount(n, minItemBytes, at) : n;
}

inline void decodeCond16(VxStreamBuf* b) {
  b->expectTag(vx::Tag::CondInt16);
  std::size_t at = b->offset();
  switch (b->get<std::int16_t>()) {
    case VxBmCondInt16::kEmpty: break;
    case VxBmCondInt16::kInt32: (void)b->get<std::int32_t>(); break;
    case VxBmCondInt16::kDouble: (void)b->get<double>(); break;
    case VxBmCondInt16::kString: (void)vx::getString(*b); break;
    case VxBmCondInt16::kBool: (void)b->get<std::uint8_t>(); break;
    case VxBmCondInt16::kElementId:
    case VxBmCondInt16::kInt64: (void)b->get<std::int64_t>(); break;
    default: throw VxStreamError(at, "unknown item kind");
  }
}

inline void decodeStaticInt(VxStreamBuf* b) {
  b->expectTag(vx::Tag::StaticInt);
  (void)b->get<std::int32_t>();
}

// A list of deferred values: `count` of them, or a counted list for -1.
inline void decodeDeferredList(VxStreamBuf* b, void (*item)(VxStreamBuf*), std::size_t minItemBytes,
                               int count = -1) {
  for (int n = count == -1 ? decodeCount(b, minItemBytes) : count; n > 0; --n) item(b);
}

// A document reference: its reader's tag and the document number.
template <class Reader>
void decodeDocument(VxStreamBuf* b) {
  b->expectTag(Reader::kTag);
  (void)b->get<std::int32_t>();
}

template <class Policy>
struct Decode;

template <class R, std::size_t Min>
struct Decode<Prim<R, Min>> {
  static void decode(VxStreamBuf* b) { (void)R().read(b); }
};
template <class R>
struct Decode<Ranged<R>> {
  static void decode(VxStreamBuf* b) {
    b->expectTag(R::kTag);
    WireDecode<typename R::value_type>::decode(*b);
  }
};
template <class Idx, unsigned N, class T, std::size_t Min>
struct Decode<Rec<Idx, N, T, Min>> {
  static void decode(VxStreamBuf* b) { RecordDecode<Idx, N>::decode(b); }
};
template <class T, unsigned N, int Version, const char* Name>
struct Decode<Missing<T, N, Version, Name>> {
  static void decode(VxStreamBuf*) { notDescribed(Name, N, Version); }
};
template <unsigned N>
struct Decode<Poly<N>> {
  static void decode(VxStreamBuf* b) {
    b->expectTag(vx::Tag::ObjectPtr);
    std::size_t at = b->offset();
    unsigned index = b->get<std::uint32_t>();
    if (!decodeNamed(index, b)) throw VxStreamError(at, "class index " + std::to_string(index) + " is not described");
  }
};
template <unsigned N, class T>
struct Decode<Common<N, T>> {
  static void decode(VxStreamBuf* b) { readCommonHeader(b, N); }
};
template <class Item, int Count>
struct Decode<Array<Item, Count>> {
  static void decode(VxStreamBuf* b) {
    for (int n = Count == -1 ? decodeCount(b, Item::kMinBytes) : Count; n > 0; --n) Decode<Item>::decode(b);
  }
};
template <class Item, std::size_t N>
struct Decode<Fixed<Item, N>> {
  static void decode(VxStreamBuf* b) {
    for (std::size_t i = 0; i < N; ++i) Decode<Item>::decode(b);
  }
};
template <class PairItem>
struct Decode<Map<PairItem>> {
  static void decode(VxStreamBuf* b) {
    for (int n = decodeCount(b, PairItem::kMinBytes); n > 0; --n) Decode<PairItem>::decode(b);
  }
};
template <class Item>
struct Decode<Set<Item>> {
  static void decode(VxStreamBuf* b) {
    for (int n = decodeCount(b, Item::kMinBytes); n > 0; --n) Decode<Item>::decode(b);
  }
};

}  // namespace rk
