// A compact text of a factory's variant that keeps what the loader tells
// apart: number kinds, stubs, objects (blobs with their struct and byte
// count), untyped arrays [..] and typed arrays CODE[..].
#pragma once

#include <string>

#include "vx/blob.h"
#include "vx/object.h"
#include "vx/variant.h"

namespace factories11 {

inline std::string shape(const VxTfVariant& v) {
  switch (v.type()) {
    case VxTfVariant::kEmpty: return "empty";
    case VxTfVariant::kBool: return std::string("bool:") + (v.asBool() ? "1" : "0");
    case VxTfVariant::kInt32: return "i32:" + std::to_string(v.asInt());
    case VxTfVariant::kInt64: return "i64:" + std::to_string(v.asInt());
    case VxTfVariant::kUInt32: return "u32:" + std::to_string(v.asUInt());
    case VxTfVariant::kUInt64: return "u64:" + std::to_string(v.asUInt());
    case VxTfVariant::kDouble: return "f64:" + std::to_string(v.asDouble());
    case VxTfVariant::kString: return "str:" + v.asString().toUtf8();
    case VxTfVariant::kGUID: return "guid";
    case VxTfVariant::kStub: return "stub:" + std::to_string(v.asStub() ? v.asStub()->id() : 0);
    case VxTfVariant::kObject: {
      VxRxObject* o = v.asObject();
      if (!o) return "obj:null";
      if (o->isKindOf(VxBmBlobObject::desc())) {
        const VxBmBlobObjectImpl* b = static_cast<VxBmBlobObject*>(o)->getImpl();
        return "blob:" + b->structClass()->name().toUtf8() + "/" + std::to_string(b->size());
      }
      return "obj:" + o->isA()->name().toUtf8();
    }
    default: break;
  }
  std::string out = v.type() == VxTfVariant::kArray ? "[" : std::to_string(v.type()) + "[";
  bool first = true;
  for (const VxTfVariant& item : v.asArray()) {
    out += (first ? "" : ",") + shape(item);
    first = false;
  }
  return out + "]";
}

}  // namespace factories11
