// Value-to-variant converters: how a value read from a record travels as a
// VxTfVariant (readers factories, queued pair members, unused storage).
#pragma once

#include <cstdint>
#include <utility>

#include "vx/array.h"
#include "vx/rx.h"
#include "vx/values.h"
#include "vx/variant.h"

namespace rk {

using VariantArray = VxTfVariantArray;

template <class T>
VxTfVariant toVariant(const VxSmartPtr<T>& object) {
  VxRxObjectPtr ref(object);  // the variant takes its own reference
  return VxTfVariant(ref);
}

// Typed array of element ids (code 269), pre-allocated to the item count.
inline VxTfVariant toVariant(const VxArrayEx<VxBmObjectId, VxMemoryAllocator<VxBmObjectId>>& ids) {
  VariantArray items;
  if (ids.length() > items.allocatedLength()) items.setPhysicalLength(ids.length(), true);
  for (const VxBmObjectId& id : ids) items.append(VxTfVariant(id.stub()));
  return VxTfVariant(static_cast<VxTfVariant::Type>(256 + VxTfVariant::kStub), items);
}

// Typed array of 32-bit integers (code 261).
template <class A>
VxTfVariant toVariant(const VxArrayEx<int, A>& values) {
  VariantArray items;
  if (values.length() > items.allocatedLength()) items.setPhysicalLength(values.length(), true);
  for (int v : values) items.append(VxTfVariant(v));
  return VxTfVariant(static_cast<VxTfVariant::Type>(256 + VxTfVariant::kInt32), items);
}

// An element id and a 64-bit integer: an untyped array of two variants.
inline VxTfVariant toVariant(const std::pair<VxBmObjectId, long long>& p) {
  VariantArray items;
  items.append(VxTfVariant(p.first.stub()));
  items.append(VxTfVariant(static_cast<long long>(p.second)));
  return VxTfVariant(items);
}

// Scalars go through the variant's own constructors.
inline VxTfVariant toVariant(bool v) { return VxTfVariant(v); }
inline VxTfVariant toVariant(int v) { return VxTfVariant(v); }
inline VxTfVariant toVariant(unsigned int v) { return VxTfVariant(v); }
inline VxTfVariant toVariant(long long v) { return VxTfVariant(v); }
inline VxTfVariant toVariant(double v) { return VxTfVariant(v); }
inline VxTfVariant toVariant(const VxString& v) { return VxTfVariant(v); }
inline VxTfVariant toVariant(const VxGUID& v) { return VxTfVariant(v); }
inline VxTfVariant toVariant(const VxBmObjectId& v) { return VxTfVariant(v.stub()); }

// Named conversions between the value read and what a setter takes.
struct sign_extend {
  static unsigned long long apply(int v) { return static_cast<unsigned long long>(static_cast<long long>(v)); }
};

}  // namespace rk
