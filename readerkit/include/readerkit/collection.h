// Collection readers: arrays, maps, sets and fixed-size arrays read item by
// item with an item reader, after an int32 count from the stream or with a
// count the caller fixes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "vx/loader.h"
#include "vx/readers.h"

namespace rk {

// The item type a container is read with (a map entry as a plain pair).
template <class C>
struct ItemOf;
template <class T, class A>
struct ItemOf<VxArrayEx<T, A>> {
  using type = T;
};
template <class K, class V, class Cmp, class A>
struct ItemOf<std::map<K, V, Cmp, A>> {
  using type = std::pair<K, V>;
};
template <class K, class Cmp, class A>
struct ItemOf<std::set<K, Cmp, A>> {
  using type = K;
};
template <class T, std::size_t N>
struct ItemOf<std::array<T, N>> {
  using type = T;
};

// What one collection of items that take no byte of the stream may allocate
// for its items (16 MiB: two million object pointers).
inline constexpr std::size_t kMostBytesOfItemsWithoutBytes = std::size_t(16) << 20;

// The count of a collection: the context's, or an int32 from the stream when
// that is -1. A count from the stream must fit what the stream still holds,
// each item taking at least `minItemBytes`, so that a short record cannot
// make the reader allocate or loop for a count it cannot contain. Items that
// may take no byte at all (a record of a class without fields or base) are
// not bounded by the stream: any number of them fits in no bytes. Their count
// is bounded by what the collection may allocate for items of `itemSize`
// bytes instead.
inline int collectionCount(int contextCount, VxStreamBuf* b, std::size_t minItemBytes, std::size_t itemSize) {
  if (contextCount != -1) return contextCount;
  std::size_t at = b->offset();
  int n = VxInt32Reader().read(b);
  if (minItemBytes > 0) return b->checkCount(n, minItemBytes, at);
  const std::size_t most = kMostBytesOfItemsWithoutBytes / std::max<std::size_t>(itemSize, 1);
  if (n > 0 && static_cast<std::size_t>(n) > most)
    throw VxStreamError(at, "count " + std::to_string(n) + " exceeds the " + std::to_string(most) +
                                " items that take no bytes one collection may hold");
  return n;
}

}  // namespace rk

template <class C>
class VxBmCollectionReader
    : public VxBmContextualReader<C, VxBmCollectionReaderContext<typename rk::ItemOf<C>::type>> {
 public:
  using Item = typename rk::ItemOf<C>::type;
  using Context = VxBmCollectionReaderContext<Item>;

  explicit VxBmCollectionReader(const Context& context, std::size_t minItemBytes = 1)
      : VxBmContextualReader<C, Context>(context), m_minItemBytes(minItemBytes) {}

  C read(VxStreamBuf* b) const override {
    const Context& c = this->m_context;
    int count = rk::collectionCount(c.itemsCount(), b, m_minItemBytes, sizeof(Item));
    C out{};
    if (count <= 0) return out;
    if constexpr (requires(C& a) { a.setPhysicalLength(1, true); }) {
      if (count > out.allocatedLength()) out.setPhysicalLength(count, true);
      for (int i = 0; i < count; ++i) out.append(c.read(b));
    } else if constexpr (requires(C& a, Item&& e) { a.insert(std::move(e)); }) {
      for (int i = 0; i < count; ++i) {
        if (out.size() == out.max_size()) throw std::length_error("collection too long");
        out.insert(c.read(b));  // a repeated key keeps the entry read first
      }
    } else {
      int n = std::min<int>(count, static_cast<int>(std::tuple_size_v<C>));
      for (int i = 0; i < n; ++i) out[i] = c.read(b);
    }
    return out;
  }

 private:
  std::size_t m_minItemBytes;
};
