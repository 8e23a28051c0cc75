// Item policies: how one stream item of a record is read (on a context copy
// without target where the item has a context), the fewest bytes it takes,
// and how a sample of it is written for the round-trip test.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "readerkit/collection.h"
#include "readerkit/frame.h"
#include "readerkit/sample.h"
#include "vx/loader.h"
#include "vx/ranged.h"
#include "vx/readers.h"

namespace rk {

using Idx2018 = VxBm::Format::version2018::classes::Index::Enum;
using Idx2011 = VxBm::Format::version2011::classes::Index::Enum;

// A primitive reader: a stack object without context.
template <class R, std::size_t Min>
struct Prim {
  using type = typename R::value_type;
  static constexpr std::size_t kMinBytes = Min;
  static type read(const Ctx&, VxStreamBuf* b) { return R().read(b); }
  static vx::Value sample(vx::StreamWriter& w, SampleGen& g) {
    type v = Make<type>::make(g);
    R::write(w, v);
    return valueOf(v);
  }
};

// Reading with a reader R (of values of type T) built on a copy of the
// item's context without target: what it reads is a value of its own, never
// the object the enclosing record reads into.
template <class R, class T>
struct ReadWithoutTarget {
  // Reads and hands the value to `f` before the reader and its context go.
  template <class F>
  static decltype(auto) readThen(const Ctx& c, VxStreamBuf* b, F&& f) {
    Ctx noTarget(c, VxSmartPtr<VxBmObject>());
    R reader(noTarget);
    return std::forward<F>(f)(reader.read(b));
  }
  static T read(const Ctx& c, VxStreamBuf* b) {
    return readThen(c, b, [](T&& v) { return std::move(v); });
  }
};

// A version-ranged reader.
template <class R>
struct Ranged : ReadWithoutTarget<R, typename R::value_type> {
  using type = typename R::value_type;
  static constexpr std::size_t kMinBytes = 1 + vx::Wire<type>::kMinBytes;
  static vx::Value sample(vx::StreamWriter& w, SampleGen& g) {
    type v = Make<type>::make(g);
    R::write(w, v);
    return madeByHost(g, valueOf(v));
  }
};

// The reader of class N of one version (or of a common class): without
// target, a nested record always yields a new object.
template <class Idx, unsigned N, class T, std::size_t Min>
struct Rec : ReadWithoutTarget<CustomDirectReader<VxBmSourceClassIdentifier<Idx, static_cast<Idx>(N)>, T>, T> {
  using type = T;
  static constexpr std::size_t kMinBytes = Min;
  static vx::Value sample(vx::StreamWriter& w, SampleGen& g) { return g.record(g, versionOf<Idx>(), N, w); }
};

// A record whose reader is not described yet: reading it fails, naming it.
template <class T, unsigned N, int Version, const char* Name>
struct Missing {
  using type = T;
  static constexpr std::size_t kMinBytes = 0;
  static type read(const Ctx&, VxStreamBuf*) { notDescribed(Name, N, Version); }
  static vx::Value sample(vx::StreamWriter& w, SampleGen& g) {
    g.missing = std::string(Name) + " (class " + std::to_string(N) + ")";
    // One byte in its place, so that a count before it fits the stream and
    // the read reaches the missing reader.
    w.put<std::uint8_t>(0);
    return {};
  }
};

// An object whose class the record names, the base class being the one that
// find(N) gives.
template <unsigned N>
struct Poly {
  using type = VxSmartPtr<VxBmObject>;
  static constexpr std::size_t kMinBytes = 5;
  static VxTfClass* objectClass(const Ctx& c) { return c.classes() ? c.classes()->find(N) : nullptr; }
  static type read(const Ctx& c, VxStreamBuf* b) {
    VxBmObjectReadingContext oc(c, objectClass(c));
    ObjectPtrInitReader reader(oc);
    return reader.read(b);
  }
  static vx::Value sample(vx::StreamWriter& w, SampleGen& g) { return g.poly(g, N, w); }
};

// Adapts an item policy to the VxBmReader an item context points to.
template <class Item>
class ItemReader : public VxBmReader<typename Item::type> {
 public:
  explicit ItemReader(const Ctx& c) : m_ctx(c) {}
  typename Item::type read(VxStreamBuf* b) const override { return Item::read(m_ctx, b); }

 private:
  const Ctx& m_ctx;
};

template <class C, class Item>
C readCollection(const Ctx& c, VxStreamBuf* b, int count) {
  if constexpr (requires { Item::objectClass(c); }) {
    // Objects of a class the record names: the class is found once, and one
    // reader reads every item.
    VxBmObjectReadingContext oc(c, Item::objectClass(c));
    ObjectPtrInitReader item(oc);
    VxBmCollectionReaderContext<typename Item::type> cc(item, count);
    VxBmCollectionReader<C> reader(cc, Item::kMinBytes);
    return reader.read(b);
  } else {
    ItemReader<Item> item(c);
    VxBmCollectionReaderContext<typename Item::type> cc(item, count);
    VxBmCollectionReader<C> reader(cc, Item::kMinBytes);
    return reader.read(b);
  }
}

template <class Item>
std::vector<vx::Value> sampleItems(vx::StreamWriter& w, SampleGen& g, int count, bool writeCount) {
  if (writeCount) w.writeCount(count);
  std::vector<vx::Value> items;
  for (int i = 0; i < count; ++i) items.push_back(Item::sample(w, g));
  return items;
}

// The collection types the records read: an array of T (plain values in
// the memory allocator, objects in the objects allocator) and a map of the
// entries a pair reader gives. Setters name them by these aliases.
template <class T>
using ArrayOf =
    VxArrayEx<T, std::conditional_t<std::is_trivially_copyable_v<T>, VxMemoryAllocator<T>, VxObjectsAllocator<T>>>;
template <class Entry>
using MapOf = std::map<typename Entry::first_type, typename Entry::second_type>;

// A VxArrayEx: Count -1 reads an int32 count first, otherwise Count items.
template <class Item, int Count = -1>
struct Array {
  using type = ArrayOf<typename Item::type>;
  static constexpr std::size_t kMinBytes = Count == -1 ? 5 : Count * Item::kMinBytes;
  static type read(const Ctx& c, VxStreamBuf* b) { return readCollection<type, Item>(c, b, Count); }
  static vx::Value sample(vx::StreamWriter& w, SampleGen& g) {
    return vx::Value::array(sampleItems<Item>(w, g, Count == -1 ? 2 : Count, Count == -1));
  }
};

template <class Item, std::size_t N>
struct Fixed {
  using type = std::array<typename Item::type, N>;
  static constexpr std::size_t kMinBytes = N * Item::kMinBytes;
  static type read(const Ctx& c, VxStreamBuf* b) { return readCollection<type, Item>(c, b, static_cast<int>(N)); }
  static vx::Value sample(vx::StreamWriter& w, SampleGen& g) {
    return vx::Value::array(sampleItems<Item>(w, g, static_cast<int>(N), false));
  }
};

// A map whose entries the pair item reads; entries are written with
// increasing keys, so the stream order is the map's order.
template <class PairItem>
struct Map {
  using type = MapOf<typename PairItem::type>;
  static constexpr std::size_t kMinBytes = 5;
  static type read(const Ctx& c, VxStreamBuf* b) { return readCollection<type, PairItem>(c, b, -1); }
  static vx::Value sample(vx::StreamWriter& w, SampleGen& g) {
    // Entries whose key repeats (a shared reader yields one default entry)
    // are expected once: the map keeps the first.
    std::vector<vx::Value> kept;
    for (vx::Value& e : sampleItems<PairItem>(w, g, 2, true)) {
      bool repeated = false;
      for (const vx::Value& k : kept)
        if (!k.items.empty() && !e.items.empty() && k.items[0] == e.items[0]) repeated = true;
      if (!repeated) kept.push_back(std::move(e));
    }
    return vx::Value::array(std::move(kept));
  }
};

template <class Item>
struct Set {
  using type = std::set<typename Item::type>;
  static constexpr std::size_t kMinBytes = 5;
  static type read(const Ctx& c, VxStreamBuf* b) { return readCollection<type, Item>(c, b, -1); }
  static vx::Value sample(vx::StreamWriter& w, SampleGen& g) {
    return vx::Value::array(sampleItems<Item>(w, g, 2, true));
  }
};

// The base part of a class whose reader is not described yet.
template <unsigned N, int Version, const char* Name>
void missingBasePart(const Ctx&, VxStreamBuf*) {
  notDescribed(Name, N, Version);
}

// What the queue receives for a queued pair member of type T.
template <class T>
vx::Value queuedExpect(vx::Value v) {
  if constexpr (std::is_same_v<T, VxArrayEx<VxBmObjectId, VxMemoryAllocator<VxBmObjectId>>>) {
    vx::Value x;
    x.kind = vx::Value::Kind::Variant;
    x.code = 256 + VxTfVariant::kStub;
    x.items = std::move(v.items);
    return x;
  }
  return v;
}

// Deferred items: the value goes through the queue with the disposition.
struct Cond16Item {
  static constexpr Deferred kKind = Deferred::Cond16;
  static vx::Value sample(vx::StreamWriter& w, SampleGen& g) {
    VxTfVariant v(g.next());
    VxBmCondInt16Reader::write(w, vx::condItem(v));
    return vx::toValue(v);
  }
};
struct StaticIntItem {
  static constexpr Deferred kKind = Deferred::StaticInt;
  static vx::Value sample(vx::StreamWriter& w, SampleGen& g) {
    int v = g.next();
    StaticIntegerReader::write(w, v);
    return vx::toValue(v);
  }
};

}  // namespace rk
