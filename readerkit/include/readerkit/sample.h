// Samples of records for the round-trip test and the command-line host: a
// generator of distinct values and what the reader is expected to deliver.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vx/array.h"
#include "vx/module.h"
#include "vx/object.h"
#include "vx/rx.h"
#include "vx/stream.h"
#include "vx/value.h"
#include "vx/values.h"
#include "vx/variant.h"

namespace rk {

// What a model object is expected to have received: "@Class" with its
// setter calls ([setter, value]) and its unused-storage sets ([member, value]).
struct ObjectExpect {
  std::string name;
  std::vector<vx::Value> calls;
  std::vector<vx::Value> storage;
  void call(const char* setter, vx::Value v) { calls.push_back(vx::Value::array({vx::Value::string(setter), std::move(v)})); }
  void stored(const char* member, vx::Value v) {
    storage.push_back(vx::Value::array({vx::Value::string(member), std::move(v)}));
  }
  vx::Value shape() const {
    vx::Value s;
    s.kind = vx::Value::Kind::Struct;
    s.s = "@" + name;
    s.items = calls;
    for (const auto& x : storage) s.items.push_back(vx::Value::array({vx::Value::string("storage"), x}));
    return s;
  }
};

struct QueueExpect {
  std::string owner;   // class of the owner object ("" for pair members)
  std::string member;  // member name ("" for pair members)
  int pairElement;     // -1 when absent
  vx::Value value;
};

struct SampleGen {
  int counter = 0;
  std::vector<QueueExpect> queue;
  int resolves = 0;
  int created = 0;
  int elementRead = 0;
  std::string missing;  // the first record met whose reader is not described
  vx::Value (*record)(SampleGen&, int version, unsigned index, vx::StreamWriter&) = nullptr;
  void (*base)(SampleGen&, int version, unsigned index, vx::StreamWriter&, ObjectExpect&) = nullptr;
  vx::Value (*poly)(SampleGen&, unsigned baseIndex, vx::StreamWriter&) = nullptr;
  int next() { return ++counter; }
};

// A strict order of recorded values (value structs used as map keys).
inline bool lessValue(const vx::Value& a, const vx::Value& b);
inline bool lessValues(const std::vector<vx::Value>& a, const std::vector<vx::Value>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (lessValue(a[i], b[i])) return true;
    if (lessValue(b[i], a[i])) return false;
  }
  return a.size() < b.size();
}
inline bool lessValue(const vx::Value& a, const vx::Value& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.b != b.b) return a.b < b.b;
  if (a.i != b.i) return a.i < b.i;
  if (a.u != b.u) return a.u < b.u;
  if (a.d != b.d) return a.d < b.d;
  if (a.s != b.s) return a.s < b.s;
  if (a.code != b.code) return a.code < b.code;
  if (a.object.get() != b.object.get()) return a.object.get() < b.object.get();
  return lessValues(a.items, b.items);
}

template <class Idx>
constexpr int versionOf() {
  if constexpr (std::is_same_v<Idx, VxBm::Format::version2011::classes::Index::Enum>) return 2011;
  else if constexpr (std::is_same_v<Idx, VxBm::Format::versionCommon::classes::Index::Enum>) return 0;
  else return 2018;
}

// vx::toValue, and the weak description for class and property pointers.
template <class T>
vx::Value valueOf(const T& v) {
  if constexpr (std::is_same_v<T, VxTfClass*> || std::is_same_v<T, VxTfProperty*>) {
    vx::Value x;
    x.kind = vx::Value::Kind::Weak;
    x.s = vx::descriptionName(v);
    return x;
  } else if constexpr (requires { typename T::first_type; typename T::second_type; }) {
    return vx::Value::array({valueOf(v.first), valueOf(v.second)});
  } else {
    return vx::toValue(v);
  }
}

// Distinct sample values, increasing with the generator's counter.
template <class T, class = void>
struct Make {
  static T make(SampleGen& g) {
    if constexpr (std::is_same_v<T, bool>) return g.next() % 2 == 1;
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) return static_cast<T>(g.next());
    else if constexpr (std::is_floating_point_v<T>) return static_cast<T>(g.next() + 0.5);
    else return T{};
  }
};
template <> struct Make<VxString> {
  // Appended rather than `"s" + ...`: gcc's optimiser, inlining that
  // operator's insert, warns of an overlap of its copy that cannot happen.
  static VxString make(SampleGen& g) {
    std::string text(1, 's');
    text += std::to_string(g.next());
    return VxString(text.c_str());
  }
};
template <> struct Make<long long> {
  static long long make(SampleGen& g) { return 10000000000LL + g.next(); }
};
template <> struct Make<VxBmObjectId> {
  static VxBmObjectId make(SampleGen& g) { return VxBmObjectId::fromValue(1000 + g.next()); }
};
template <> struct Make<VxDbHandle> {
  static VxDbHandle make(SampleGen& g) { return VxDbHandle(5000 + g.next()); }
};
template <> struct Make<VxGUID> {
  static VxGUID make(SampleGen& g) {
    std::array<std::uint8_t, 16> b{};
    int n = g.next();
    b[0] = static_cast<std::uint8_t>(n >> 8);
    b[1] = static_cast<std::uint8_t>(n);
    b[15] = 0x5a;
    return VxGUID(b);
  }
};
template <> struct Make<VxGePoint2d> {
  static VxGePoint2d make(SampleGen& g) { return {g.next() + 0.25, g.next() + 0.5}; }
};
template <> struct Make<VxGePoint3d> {
  static VxGePoint3d make(SampleGen& g) { return {g.next() + 0.25, g.next() + 0.5, g.next() + 0.75}; }
};
template <> struct Make<VxGeVector2d> {
  static VxGeVector2d make(SampleGen& g) { return {g.next() + 0.25, g.next() + 0.5}; }
};
template <> struct Make<VxGeVector3d> {
  static VxGeVector3d make(SampleGen& g) { return {g.next() + 0.25, g.next() + 0.5, g.next() + 0.75}; }
};
template <> struct Make<VxGeExtents2d> {
  static VxGeExtents2d make(SampleGen& g) { return {Make<VxGePoint2d>::make(g), Make<VxGePoint2d>::make(g)}; }
};
template <> struct Make<VxGeExtents3d> {
  static VxGeExtents3d make(SampleGen& g) { return {Make<VxGePoint3d>::make(g), Make<VxGePoint3d>::make(g)}; }
};
template <> struct Make<VxGeMatrix3d> {
  static VxGeMatrix3d make(SampleGen& g) {
    VxGeMatrix3d m;
    m.m[0][3] = g.next();
    m.m[1][3] = g.next();
    return m;
  }
};
template <> struct Make<VxTfVariant> {
  static VxTfVariant make(SampleGen& g) { return VxTfVariant(g.next()); }
};
template <> struct Make<VxTfClass*> {
  static VxTfClass* make(SampleGen&) { return VxBmObject::desc(); }
};
// A model object as a host reader makes one: new, of the pointer's class
// (VxBmElement for any model object), with no calls.
template <class C>
struct Make<VxSmartPtr<C>> {
  static VxSmartPtr<C> make(SampleGen&) {
    VxTfClass* cls = std::is_same_v<C, VxBmObject> ? vxrxFindVxRxClass(VxString("VxBmElement")) : C::desc();
    return VxSmartPtr<C>::attach(static_cast<C*>(cls->create()));
  }
};
template <class A, class B>
struct Make<std::pair<A, B>> {
  static std::pair<A, B> make(SampleGen& g) {
    A a = Make<A>::make(g);
    B b = Make<B>::make(g);
    return {std::move(a), std::move(b)};
  }
};
template <class K, class V>
struct Make<std::map<K, V>> {
  static std::map<K, V> make(SampleGen& g) {
    std::map<K, V> m;
    for (int i = 0; i < 2; ++i) m.insert(Make<std::pair<K, V>>::make(g));
    return m;
  }
};
template <class K>
struct Make<std::set<K>> {
  static std::set<K> make(SampleGen& g) {
    std::set<K> s;
    for (int i = 0; i < 2; ++i) s.insert(Make<K>::make(g));
    return s;
  }
};
template <class T, class A>
struct Make<VxArrayEx<T, A>> {
  static VxArrayEx<T, A> make(SampleGen& g) {
    VxArrayEx<T, A> a;
    for (int i = 0; i < 2; ++i) a.append(Make<T>::make(g));
    return a;
  }
};


// What a host reader's value reads back as: each model object in it is a new
// object with no calls, announced to the hooks as created.
inline vx::Value madeByHost(SampleGen& g, vx::Value v) {
  if (v.kind == vx::Value::Kind::Object && v.object) {
    ++g.created;
    ObjectExpect o;
    o.name = v.object->isA()->name().toUtf8();
    return o.shape();
  }
  for (auto& item : v.items) item = madeByHost(g, std::move(item));
  return v;
}

}  // namespace rk
