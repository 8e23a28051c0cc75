// vx::Value: what the stand-in records of every value a model receives, in a
// form that can be compared in tests and printed as JSON.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vx/array.h"
#include "vx/rx.h"
#include "vx/values.h"
#include "vx/variant.h"

namespace vx {

struct VX_EXPORT Value {
  enum class Kind { Null, Bool, Int, UInt, Double, String, Array, Object, Id, Variant, Struct, Weak };
  Kind kind = Kind::Null;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::string s;              // String text; Struct and Weak: the name
  int code = 0;               // Variant: its type code
  std::vector<Value> items;   // Array and Variant items; Struct: [setter, value] pairs
  VxRxObjectPtr object;       // Object

  static Value null() { return {}; }
  static Value boolean(bool v) { Value x; x.kind = Kind::Bool; x.b = v; return x; }
  static Value integer(std::int64_t v) { Value x; x.kind = Kind::Int; x.i = v; return x; }
  static Value uinteger(std::uint64_t v) { Value x; x.kind = Kind::UInt; x.u = v; return x; }
  static Value number(double v) { Value x; x.kind = Kind::Double; x.d = v; return x; }
  static Value string(std::string v) { Value x; x.kind = Kind::String; x.s = std::move(v); return x; }
  static Value array(std::vector<Value> v) { Value x; x.kind = Kind::Array; x.items = std::move(v); return x; }
  static Value id(std::int64_t v) { Value x; x.kind = Kind::Id; x.i = v; return x; }
  static Value obj(VxRxObjectPtr p) {
    if (!p) return null();
    Value x; x.kind = Kind::Object; x.object = std::move(p); return x;
  }

  friend VX_EXPORT bool operator==(const Value& a, const Value& b);
};

VX_EXPORT std::string guidText(const VxGUID& g);
VX_EXPORT Value toValue(const VxTfVariant& v);

inline Value toValue(bool v) { return Value::boolean(v); }
inline Value toValue(const VxString& v) { return Value::string(v.toUtf8()); }
inline Value toValue(const VxGUID& v) { return Value::string(guidText(v)); }
inline Value toValue(const VxBmObjectId& v) { return Value::id(v.value()); }
inline Value toValue(const VxDbHandle& v) { return Value::uinteger(v.value()); }
inline Value toValue(VxDbStub* v) { return Value::id(v ? v->id() : 0); }
// Class and property descriptions are named, not taken for a bool.
inline Value toValue(const VxTfClass* v) { Value x; x.kind = Value::Kind::Weak; x.s = descriptionName(v); return x; }
inline Value toValue(const VxTfProperty* v) { Value x; x.kind = Value::Kind::Weak; x.s = descriptionName(v); return x; }
template <class T>
  requires(std::is_integral_v<T> && std::is_signed_v<T>)
Value toValue(T v) { return Value::integer(v); }
template <class T>
  requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
Value toValue(T v) { return Value::uinteger(v); }
template <class T>
  requires std::is_enum_v<T>
Value toValue(T v) { return Value::integer(static_cast<std::int64_t>(v)); }
inline Value toValue(double v) { return Value::number(v); }
inline Value toValue(float v) { return Value::number(v); }
inline Value toValue(const VxGePoint2d& v) { return Value::array({Value::number(v.x), Value::number(v.y)}); }
inline Value toValue(const VxGePoint3d& v) {
  return Value::array({Value::number(v.x), Value::number(v.y), Value::number(v.z)});
}
inline Value toValue(const VxGeVector2d& v) { return Value::array({Value::number(v.x), Value::number(v.y)}); }
inline Value toValue(const VxGeVector3d& v) {
  return Value::array({Value::number(v.x), Value::number(v.y), Value::number(v.z)});
}
inline Value toValue(const VxGeExtents2d& v) { return Value::array({toValue(v.min), toValue(v.max)}); }
inline Value toValue(const VxGeExtents3d& v) { return Value::array({toValue(v.min), toValue(v.max)}); }
inline Value toValue(const VxGeMatrix3d& v) {
  std::vector<Value> items;
  for (auto& row : v.m)
    for (double d : row) items.push_back(Value::number(d));
  return Value::array(std::move(items));
}
template <class T>
Value toValue(const VxSmartPtr<T>& p) { return Value::obj(VxRxObjectPtr(p)); }
// Value structs of the model describe themselves.
template <class T>
  requires requires(const T& t) { { t.vxValue() } -> std::same_as<Value>; }
Value toValue(const T& t) { return t.vxValue(); }

template <class T, class A>
Value toValue(const VxArrayEx<T, A>& a);
template <class T, std::size_t N>
Value toValue(const std::array<T, N>& a);
template <class K, class V, class C>
Value toValue(const std::map<K, V, C>& m);
template <class K, class C>
Value toValue(const std::set<K, C>& s);
template <class A, class B>
Value toValue(const std::pair<A, B>& p);

template <class T, class A>
Value toValue(const VxArrayEx<T, A>& a) {
  std::vector<Value> items;
  for (const T& x : a) items.push_back(toValue(x));
  return Value::array(std::move(items));
}
template <class T, std::size_t N>
Value toValue(const std::array<T, N>& a) {
  std::vector<Value> items;
  for (const T& x : a) items.push_back(toValue(x));
  return Value::array(std::move(items));
}
template <class K, class V, class C>
Value toValue(const std::map<K, V, C>& m) {
  std::vector<Value> items;
  for (const auto& [k, v] : m) items.push_back(Value::array({toValue(k), toValue(v)}));
  return Value::array(std::move(items));
}
template <class K, class C>
Value toValue(const std::set<K, C>& s) {
  std::vector<Value> items;
  for (const K& x : s) items.push_back(toValue(x));
  return Value::array(std::move(items));
}
template <class A, class B>
Value toValue(const std::pair<A, B>& p) { return Value::array({toValue(p.first), toValue(p.second)}); }

}  // namespace vx
