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

// (The plain writers i32, u32, flag, num, str and ids, and asObject,
// callValue and typedArray, are recordtest's own, in records_support.h.)
// A counted array of doubles.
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

// The base part of a record, written as the sample of its base class.
inline void basePart(StreamWriter& w, unsigned base, int version = 2018) {
  rk::SampleGen g = vx::samples::generator();
  vx::samples::write(g, version, base, w);
}

// Reads a format-2018 record that is its base part alone, followed by a byte
// of the next record: it consumes that part only and creates one object of
// its class, which the hooks are told was read once when `notify`, never
// otherwise (the base reader, run on the object, notifies nobody).
inline void expectBaseOnly(unsigned index, unsigned base, bool notify) {
  SCOPED_TRACE("class " + std::to_string(index) + " on base " + std::to_string(base));
  Read r;
  StreamWriter w;
  basePart(w, base);
  w.put(std::uint8_t{0xAB});
  r.run(index, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 1);
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(className(o), vx::samples::find(2018, index)->name);
  EXPECT_EQ(r.hookCount(vx::RecordingHook::Event::Created, o), 1);
  EXPECT_EQ(r.hookCount(vx::RecordingHook::Event::ElementRead, o), notify ? 1 : 0);
  EXPECT_EQ(r.hookCount(vx::RecordingHook::Event::ElementRead), notify ? 1 : 0);
}

}  // namespace recordtest::fields
