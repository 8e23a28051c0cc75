// VxTfVariant: the host's dynamically typed value.
#pragma once

#include <cstdint>

#include "vx/array.h"
#include "vx/rx.h"
#include "vx/string.h"
#include "vx/values.h"

class VxTfVariant;
using VxTfVariantArray = VxArrayEx<VxTfVariant, VxObjectsAllocator<VxTfVariant>>;

class VX_EXPORT VxTfVariant {
 public:
  // Item kinds; a typed array's code is 256 times its nesting depth plus the
  // kind of its innermost items (257 strings, 269 element ids, 519 arrays of
  // double arrays ...).
  enum Type : int {
    kEmpty = 0,
    kString = 1,
    kBool = 2,
    kInt8 = 3,
    kInt16 = 4,
    kInt32 = 5,
    kInt64 = 6,
    kDouble = 7,
    kUInt64 = 8,
    kObject = 9,
    kGUID = 10,
    kUInt8 = 11,
    kUInt32 = 12,
    kStub = 13,
    kWeakObject = 14,
    kArray = 15,
  };

  VxTfVariant() noexcept = default;
  VxTfVariant(int v) : m_type(kInt32), m_int(v) {}
  VxTfVariant(long long v) : m_type(kInt64), m_int(v) {}
  VxTfVariant(long v) : m_type(kInt64), m_int(v) {}
  VxTfVariant(unsigned long long v) : m_type(kUInt64), m_uint(v) {}
  VxTfVariant(unsigned long v) : m_type(kUInt64), m_uint(v) {}
  VxTfVariant(unsigned int v) : m_type(kUInt32), m_uint(v) {}
  VxTfVariant(short v) : m_type(kInt16), m_int(v) {}
  VxTfVariant(unsigned char v) : m_type(kUInt8), m_uint(v) {}
  VxTfVariant(signed char v) : m_type(kInt8), m_int(v) {}
  VxTfVariant(bool v) : m_type(kBool), m_int(v ? 1 : 0) {}
  VxTfVariant(double v) : m_type(kDouble), m_double(v) {}
  VxTfVariant(const VxString& v) : m_type(kString), m_string(v) {}
  VxTfVariant(const VxGUID& v) : m_type(kGUID), m_guid(v) {}
  VxTfVariant(VxDbStub* stub) : m_type(kStub), m_stub(stub) {}
  VxTfVariant(const VxRxObjectPtr& object);
  VxTfVariant(const VxTfVariantArray& items);             // untyped array
  VxTfVariant(Type code, const VxTfVariantArray& items);  // typed array
  VxTfVariant(const VxTfVariant& o);
  VxTfVariant& operator=(const VxTfVariant& o);
  virtual ~VxTfVariant();

  // A weak object (a class or property description): no reference is taken.
  void setRxObjectWeakPtr(const void* object);
  void setGUID(const VxGUID& guid);

  int type() const noexcept { return m_type; }
  bool isEmpty() const noexcept { return m_type == kEmpty; }
  bool isArray() const noexcept { return m_type == kArray || m_type >= 256; }
  std::int64_t asInt() const noexcept { return m_int; }
  std::uint64_t asUInt() const noexcept { return m_uint; }
  double asDouble() const noexcept { return m_double; }
  bool asBool() const noexcept { return m_int != 0; }
  const VxString& asString() const noexcept { return m_string; }
  const VxGUID& asGUID() const noexcept { return m_guid; }
  VxDbStub* asStub() const noexcept { return m_stub; }
  VxRxObject* asObject() const noexcept { return m_object; }
  const void* asWeak() const noexcept { return m_weak; }
  const VxTfVariantArray& asArray() const noexcept { return m_items; }

  friend VX_EXPORT bool operator==(const VxTfVariant& a, const VxTfVariant& b);

 private:
  int m_type = kEmpty;
  std::int64_t m_int = 0;
  std::uint64_t m_uint = 0;
  double m_double = 0;
  VxDbStub* m_stub = nullptr;
  VxRxObject* m_object = nullptr;  // one reference held
  const void* m_weak = nullptr;
  VxString m_string;
  VxGUID m_guid;
  VxTfVariantArray m_items;
};
