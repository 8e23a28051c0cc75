// The readers factory: reads one record with the reader of a class index and
// hands the loader its value as a VxTfVariant. The same frame serves every
// class index of every format; only the reader and its value type differ.
#pragma once

#include <cstring>
#include <new>

#include "readerkit/convert.h"
#include "vx/context.h"
#include "vx/stream.h"

namespace rk {

// The value a reader returns, built straight into storage that is zeroed
// first: a struct's padding bytes then hold zeros, not what the stack held,
// so equal values give equal blobs.
template <class T>
class ReadValue {
 public:
  template <class Reader>
  ReadValue(const Reader& reader, VxStreamBuf* stream) {
    std::memset(m_storage, 0, sizeof m_storage);
    m_value = ::new (static_cast<void*>(m_storage)) T(reader.read(stream));
  }
  ReadValue(const ReadValue&) = delete;
  ReadValue& operator=(const ReadValue&) = delete;
  ~ReadValue() { m_value->~T(); }
  const T& get() const noexcept { return *m_value; }

 private:
  alignas(T) unsigned char m_storage[sizeof(T)];
  T* m_value;
};

// Builds Reader over a copy of the context, reads one record, converts the
// value. The result is built before anything is released; then the value is
// destroyed, then the reader (and with it the context copy). Nothing is
// caught: on an exception, whatever exists at that point is released in the
// same order.
template <class Reader>
VxTfVariant readRecord(const VxBmExDynamicTypeReadingContext& context, VxStreamBuf* stream) {
  const Reader reader(context);
  const ReadValue<typename Reader::value_type> value(reader, stream);
  return toVariant(value.get());
}

}  // namespace rk
