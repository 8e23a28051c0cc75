// Small writers and lookups that the edge-case tests of the records share:
// plain fields written in the wire format, the hooks told, the setters an
// object received and the members its storage object holds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "records_support.h"

namespace recordtest::fields {

// (The plain writers i32, flag, num and str, and asObject, callValue and
// typedArray, are recordtest's own, in records_support.h.)
inline void u32(StreamWriter& w, unsigned v) { VxUInt32Reader::write(w, v); }
// A counted array of ids or of doubles.
inline void ids(StreamWriter& w, const std::vector<std::int64_t>& values) {
  w.writeCount(static_cast<std::int32_t>(values.size()));
  for (std::int64_t v : values) id(w, v);
}
inline void nums(StreamWriter& w, const std::vector<double>& values) {
  w.writeCount(static_cast<std::int32_t>(values.size()));
  for (double v : values) num(w, v);
}

// The hooks told, in order, with the class of the object each was told of.
inline Trail hookTrail(const Read& r) {
  Trail out;
  for (const auto& c : r.hooks()) out.emplace_back(c.event, className(c.object.get()));
  return out;
}

// The members set on the object's one storage object, by name and value, in
// the order set.
inline Calls stored(const Read& r, const VxBmObject* o) {
  const auto storages = r.session.storages->storagesOf(o);
  if (storages.size() != 1) return {{"storage objects", Value::integer(static_cast<std::int64_t>(storages.size()))}};
  Calls out;
  for (const auto& s : storages[0]->memberSets()) out.emplace_back(s.member->name().toUtf8(), vx::toValue(s.value));
  return out;
}

// The load base part: the element part, "Pick", three vectors, two ids and
// two flags, the first flag into the load base's storage ("m_createdByAPI").
inline void loadBase(StreamWriter& w) {
  ElementPart().write(w);
  cond(w, 1);  // "Pick"
  for (int k = 0; k < 3; ++k) VxGeVector3dReader<double>::write(w, VxGeVector3d{});
  id(w, 21);
  id(w, 22);
  flag(w, true);
  flag(w, false);  // setIsReaction
}

// The members set on the object's one storage object, by name, in order.
inline std::vector<std::pair<std::string, Value>> storedMembers(const Read& r, const VxBmObject* o) {
  std::vector<std::pair<std::string, Value>> out;
  auto storages = r.session.storages->storagesOf(o);
  EXPECT_EQ(storages.size(), 1u);
  if (storages.size() != 1) return out;
  for (const auto& set : storages[0]->memberSets()) out.emplace_back(set.member->name().toUtf8(), vx::toValue(set.value));
  return out;
}

// The head of a view display manager's record: the background (a shared
// record), the exposure's eight doubles and type, the fog's colour word,
// three ints and flag. Not inlined: GCC 12 takes the second write into a
// one-byte stream it can see whole for an overrun (a known false alarm).
[[gnu::noinline]] inline void displayManagerHead(StreamWriter& w) {
  common(w, 5938);
  for (int k = 1; k <= 8; ++k) num(w, k);
  i32(w, 9);
  u32(w, 0x00102030u);
  for (int k = 1; k <= 3; ++k) i32(w, k);
  flag(w, true);
}

}  // namespace recordtest::fields
