/*
 * Turns variants into Value trees that can be compared and printed. toValue recurses through
 * nested arrays and folds integer widths together, while equality walks two trees side by side.
 * Objects are compared by identity, not by content.
 */
#include "vx/value.h"

#include <cstdio>

namespace vx {

// Kinds must agree before contents are looked at, so a signed 1 and an unsigned 1 are unequal.
bool operator==(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.b == b.b;
    case Value::Kind::Int:
    case Value::Kind::Id: return a.i == b.i;
    case Value::Kind::UInt: return a.u == b.u;
    // Plain floating-point equality: NaN differs from itself, and 0.0 equals -0.0.
    case Value::Kind::Double: return a.d == b.d;
    case Value::Kind::String:
    case Value::Kind::Weak: return a.s == b.s;
    case Value::Kind::Object: return a.object == b.object;
    case Value::Kind::Variant: return a.code == b.code && a.items == b.items;
    case Value::Kind::Array: return a.items == b.items;
    case Value::Kind::Struct: return a.s == b.s && a.items == b.items;
  }
  return false;
}

std::string guidText(const VxGUID& g) {
  // The text takes 32 hex digits, 4 hyphens and a terminator, 37 in all. Bytes appear in stored
  // order, with no group swapped.
  char buf[40];
  const auto* d = g.data();
  std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", d[0], d[1],
                d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13], d[14], d[15]);
  return buf;
}

Value toValue(const VxTfVariant& v) {
  switch (v.type()) {
    case VxTfVariant::kEmpty: return Value::null();
    case VxTfVariant::kString: return toValue(v.asString());
    case VxTfVariant::kBool: return Value::boolean(v.asBool());
    // The width is lost here: a kInt8 of 5 and a kInt64 of 5 give equal Values.
    case VxTfVariant::kInt8:
    case VxTfVariant::kInt16:
    case VxTfVariant::kInt32:
    case VxTfVariant::kInt64: return Value::integer(v.asInt());
    case VxTfVariant::kUInt8:
    case VxTfVariant::kUInt32:
    case VxTfVariant::kUInt64: return Value::uinteger(v.asUInt());
    case VxTfVariant::kDouble: return Value::number(v.asDouble());
    case VxTfVariant::kGUID: return toValue(v.asGUID());
    case VxTfVariant::kStub: return toValue(v.asStub());
    case VxTfVariant::kObject: return Value::obj(VxRxObjectPtr(v.asObject()));
    case VxTfVariant::kWeakObject: {
      Value x;
      x.kind = Value::Kind::Weak;
      // The pointer is used only to look up a name and is not followed; one that was not noted
      // gives an empty name.
      x.s = descriptionName(v.asWeak());
      return x;
    }
    default: break;
  }
  // Reached by arrays and by types without a case above. The latter keep their type number in
  // code, so that two with the same items but different types stay unequal.
  std::vector<Value> items;
  for (const VxTfVariant& item : v.asArray()) items.push_back(toValue(item));
  if (v.type() == VxTfVariant::kArray) return Value::array(std::move(items));
  Value x;
  x.kind = Value::Kind::Variant;
  x.code = v.type();
  x.items = std::move(items);
  return x;
}

}  // namespace vx
