/*
 * A variant that keeps a separate field for each sort of value and owns one reference to its
 * object, if it has one. m_type says which field counts, though copies carry them all.
 * Construction and copying take a reference; assignment and destruction give the old one back.
 */
#include "vx/variant.h"

VxTfVariant::VxTfVariant(const VxRxObjectPtr& object) : m_type(kObject), m_object(object.get()) {
  // A null pointer still gives a variant of type kObject, with no reference to release.
  if (m_object) vxrxAddRef(m_object);
}

VxTfVariant::VxTfVariant(const VxTfVariantArray& items) : m_type(kArray), m_items(items) {}

VxTfVariant::VxTfVariant(Type code, const VxTfVariantArray& items) : m_type(code), m_items(items) {}

VxTfVariant::VxTfVariant(const VxTfVariant& o)
    : m_type(o.m_type),
      m_int(o.m_int),
      m_uint(o.m_uint),
      m_double(o.m_double),
      m_stub(o.m_stub),
      m_object(o.m_object),
      m_weak(o.m_weak),
      m_string(o.m_string),
      m_guid(o.m_guid),
      m_items(o.m_items) {
  // If this throws, the destructor does not run, so no reference is released that was not taken.
  if (m_object) vxrxAddRef(m_object);
}

VxTfVariant& VxTfVariant::operator=(const VxTfVariant& o) {
  if (this == &o) return *this;
  // Taken before anything changes: a throw leaves this variant as it was, and if both hold the
  // same object, its count cannot touch zero in between.
  if (o.m_object) vxrxAddRef(o.m_object);
  VxRxObject* old = m_object;
  m_type = o.m_type;
  m_int = o.m_int;
  m_uint = o.m_uint;
  m_double = o.m_double;
  m_stub = o.m_stub;
  m_object = o.m_object;
  m_weak = o.m_weak;
  m_string = o.m_string;
  m_guid = o.m_guid;
  m_items = o.m_items;
  // Released last, because it may destroy the old object and, with it, whatever that object holds,
  // possibly `o` itself.
  if (old) vxrxRelease(old);
  return *this;
}

VxTfVariant::~VxTfVariant() {
  if (m_object) vxrxRelease(m_object);
}

// Assigning an empty variant first releases a held object and clears the other fields. The weak
// pointer takes no reference.
void VxTfVariant::setRxObjectWeakPtr(const void* object) {
  *this = VxTfVariant();
  m_type = kWeakObject;
  m_weak = object;
}

void VxTfVariant::setGUID(const VxGUID& guid) {
  *this = VxTfVariant();
  m_type = kGUID;
  m_guid = guid;
}

bool operator==(const VxTfVariant& a, const VxTfVariant& b) {
  if (a.m_type != b.m_type) return false;
  switch (a.m_type) {
    case VxTfVariant::kEmpty: return true;
    case VxTfVariant::kString: return a.m_string == b.m_string;
    case VxTfVariant::kDouble: return a.m_double == b.m_double;
    case VxTfVariant::kUInt64:
    case VxTfVariant::kUInt32:
    case VxTfVariant::kUInt8: return a.m_uint == b.m_uint;
    case VxTfVariant::kGUID: return a.m_guid == b.m_guid;
    case VxTfVariant::kStub: return a.m_stub == b.m_stub;
    // The same object, not an equal one.
    case VxTfVariant::kObject: return a.m_object == b.m_object;
    case VxTfVariant::kWeakObject: return a.m_weak == b.m_weak;
    // Types without a case are compared by their items if isArray says so, and otherwise by m_int.
    default:
      if (a.isArray()) return a.m_items == b.m_items;
      return a.m_int == b.m_int;
  }
}
