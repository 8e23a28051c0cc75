// Blob objects: a plain struct value carried by a variant, as a host object
// that holds the struct's class description and the struct's data.
#pragma once

#include <cstdint>
#include <typeinfo>
#include <type_traits>
#include <vector>

#include "vx/rx.h"
#include "vx/value.h"

namespace vx {

// What the stand-in records of a struct value: its fields as a vx::Value.
using BlobRecorder = Value (*)(const void* value);

// The class description of a plain struct type, found or made by the type's
// name. `size` is the stand-in's sizeof; `bytesAreValue` says that the struct
// is plain bytes (trivially copyable), so that copying them copies the value.
// The recorder is the one of the latest caller (every caller's does the same).
VX_EXPORT VxTfClass* blobStructClass(const std::type_info& type, std::size_t size, bool bytesAreValue,
                                     BlobRecorder recorder);

}  // namespace vx

// The class description of struct S (exported by the model module that
// declares S in the real host; one generic definition here).
template <class S>
struct VxBmClassForBlob {
  static VxTfClass* value() {
    return vx::blobStructClass(typeid(S), sizeof(S), std::is_trivially_copyable_v<S>,
                               [](const void* p) { return vx::toValue(*static_cast<const S*>(p)); });
  }
};

// The data of a blob object.
class VX_EXPORT VxBmBlobObjectImpl {
 public:
  // Stores the struct's class and a copy of the struct at `data`, declared as
  // `size` bytes. The copy is made through the struct's class: members that
  // hold references (a variant, an object) take references of their own, so
  // the blob stays valid when the caller destroys its struct afterwards.
  void setData(VxTfClass* structClass, const void* data, unsigned int size);

  VxTfClass* structClass() const noexcept { return m_class; }
  unsigned int size() const noexcept { return m_size; }
  // The struct's bytes, when the struct is plain bytes (empty otherwise).
  const std::vector<std::uint8_t>& bytes() const noexcept { return m_bytes; }
  // The struct's fields as recorded by its class.
  const vx::Value& value() const noexcept { return m_value; }

 private:
  VxTfClass* m_class = nullptr;
  unsigned int m_size = 0;
  std::vector<std::uint8_t> m_bytes;
  vx::Value m_value;
};

class VX_EXPORT VxBmBlobObject : public VxRxObject {
 public:
  static VxTfClass* desc();
  VxRxClass* isA() const override { return desc(); }
  VxBmBlobObjectImpl* getImpl() noexcept { return &m_impl; }
  const VxBmBlobObjectImpl* getImpl() const noexcept { return &m_impl; }

 private:
  VxBmBlobObjectImpl m_impl;
};
