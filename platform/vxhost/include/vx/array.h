// VxArrayEx: the host's reference-counted array. The object is one pointer to
// the first item; a 16-byte header (reference count, grow-by, allocated
// length, logical length) precedes the items in the same buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "vx/base.h"

struct VX_EXPORT VxArrayBuffer {
  std::atomic<std::int32_t> refs;
  std::int32_t growBy;
  std::int32_t allocated;
  std::int32_t length;

  // Shared by every empty array; counted like any buffer, never freed.
  static VxArrayBuffer g_empty_array_buffer;
  static constexpr std::int32_t kEmptyGrowBy = 8;

  bool isEmptyBuffer() const noexcept { return this == &g_empty_array_buffer; }
  void* items() noexcept { return this + 1; }
};
static_assert(sizeof(VxArrayBuffer) == 16);

// Items that are copied as bytes.
template <class T>
struct VxMemoryAllocator {
  static constexpr bool kObjects = false;
};
// Items with constructors and destructors, copied and destroyed one by one.
template <class T>
struct VxObjectsAllocator {
  static constexpr bool kObjects = true;
};

namespace vx {
// New allocated length for a request of r items (the host's growth rule).
inline std::int64_t grownLength(std::int32_t r, std::int32_t g, std::int32_t a, std::int32_t l, bool exact) {
  if (exact) return r;
  std::int64_t R = r, G = g, A = a, L = l;
  if (G > 0) {
    if (R > A && R > G) return ((2 * R - 1) / G) * G;
    return ((R + G - 1) / G) * G;
  }
  std::int64_t m = L + (L * (-G)) / 100;
  return m < R ? R : m;
}
}  // namespace vx

template <class T, class A = std::conditional_t<std::is_trivially_copyable_v<T>, VxMemoryAllocator<T>,
                                                VxObjectsAllocator<T>>>
class VxArrayEx {
  static constexpr bool kObjects = A::kObjects;

 public:
  using value_type = T;

  VxArrayEx() noexcept : m_data(itemsOf(&VxArrayBuffer::g_empty_array_buffer)) {
    header()->refs.fetch_add(1, std::memory_order_relaxed);
  }
  // An empty array with its own buffer: room for `allocated` items, growing by `growBy`.
  VxArrayEx(std::int32_t allocated, std::int32_t growBy) : VxArrayEx() {
    reallocate(allocated, true, growBy);
  }
  VxArrayEx(const VxArrayEx& o) noexcept : m_data(o.m_data) {
    header()->refs.fetch_add(1, std::memory_order_relaxed);
  }
  VxArrayEx(VxArrayEx&& o) noexcept : VxArrayEx(static_cast<const VxArrayEx&>(o)) {}
  VxArrayEx& operator=(const VxArrayEx& o) {
    VxArrayEx tmp(o);
    std::swap(m_data, tmp.m_data);
    return *this;
  }
  ~VxArrayEx() { releaseBuffer(header()); }

  std::int32_t length() const noexcept { return header()->length; }
  std::int32_t logicalLength() const noexcept { return header()->length; }
  std::int32_t allocatedLength() const noexcept { return header()->allocated; }
  std::int32_t growLength() const noexcept { return header()->growBy; }
  bool isEmpty() const noexcept { return length() == 0; }
  const VxArrayBuffer* buffer() const noexcept { return header(); }

  const T* begin() const noexcept { return m_data; }
  const T* end() const noexcept { return m_data + length(); }
  const T& operator[](std::int32_t i) const noexcept { return m_data[i]; }
  const T& at(std::int32_t i) const {
    if (i < 0 || i >= length()) throw VxError(Vnx::eInvalidInput, "array index out of range");
    return m_data[i];
  }

  // Sets the allocated length to exactly n items (or by the growth rule).
  void setPhysicalLength(std::int32_t n, bool exact = true) { reallocate(n, exact, header()->growBy); }

  void append(const T& item) {
    VxArrayBuffer* h = header();
    std::int32_t l = h->length;
    if (h->refs.load() > 1 || l == h->allocated) {
      T copy(item);
      reallocate(l + 1, false, header()->growBy);
      new (m_data + l) T(std::move(copy));
    } else {
      new (m_data + l) T(item);
    }
    header()->length = l + 1;
  }

  friend bool operator==(const VxArrayEx& a, const VxArrayEx& b) {
    if (a.length() != b.length()) return false;
    for (std::int32_t i = 0; i < a.length(); ++i)
      if (!(a[i] == b[i])) return false;
    return true;
  }

 private:
  static T* itemsOf(VxArrayBuffer* b) noexcept { return static_cast<T*>(b->items()); }
  VxArrayBuffer* header() const noexcept { return reinterpret_cast<VxArrayBuffer*>(m_data) - 1; }

  static void releaseBuffer(VxArrayBuffer* h) noexcept {
    if (h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1 && !h->isEmptyBuffer()) {
      if constexpr (kObjects) {
        T* items = itemsOf(h);
        for (std::int32_t i = h->length; i-- > 0;) items[i].~T();
      }
      vxrxFree(h);
    }
  }

  void reallocate(std::int32_t r, bool exact, std::int32_t g) {
    VxArrayBuffer* old = header();
    std::int32_t l = old->length;
    std::int64_t m = vx::grownLength(r, g, old->allocated, l, exact);
    if (m < 0 || static_cast<std::uint64_t>(m) >
                     (std::numeric_limits<std::int32_t>::max() - sizeof(VxArrayBuffer)) / sizeof(T))
      throw VxError(Vnx::eOutOfMemory, "array of " + std::to_string(m) + " items cannot be allocated");
    void* raw = vxrxAlloc(sizeof(VxArrayBuffer) + static_cast<std::size_t>(m) * sizeof(T));
    if (!raw) throw VxError(Vnx::eOutOfMemory, "array of " + std::to_string(m) + " items cannot be allocated");
    auto* h = static_cast<VxArrayBuffer*>(raw);
    std::int32_t keep = l < r ? l : r;
    if (keep < 0) keep = 0;
    new (&h->refs) std::atomic<std::int32_t>(1);
    h->growBy = g;
    h->allocated = static_cast<std::int32_t>(m);
    h->length = 0;
    T* dst = itemsOf(h);
    const T* src = m_data;
    if constexpr (kObjects) {
      try {
        for (; h->length < keep; ++h->length) new (dst + h->length) T(src[h->length]);
      } catch (...) {
        releaseBuffer(h);
        throw;
      }
    } else {
      if (keep) std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), keep * sizeof(T));
      h->length = keep;
    }
    m_data = dst;
    releaseBuffer(old);
  }

  T* m_data;
};
