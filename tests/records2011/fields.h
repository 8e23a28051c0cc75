// Short writers of single record fields and the lookup of a setter's value,
// for the record tests that build their records field by field.
#pragma once

#include "records2011_support.h"

namespace records2011::fields {

using recordtest::asObject;
using recordtest::common;
using recordtest::condList;
using recordtest::memberName;
using recordtest::setterNames;
using recordtest::structField;
using Trail = std::vector<std::pair<Event, std::string>>;

inline void i32(StreamWriter& w, int v) { VxInt32Reader::write(w, v); }
inline void u32(StreamWriter& w, unsigned v) { VxUInt32Reader::write(w, v); }
inline void num(StreamWriter& w, double v) { doubleReader::write(w, v); }
inline void flag(StreamWriter& w, bool v) { boolReader::write(w, v); }
inline void str(StreamWriter& w, const char* s) { VxStringReader::write(w, VxString(s)); }

// The element part without parameter pairs, so that it creates no object.
inline void elementWithoutPairs(StreamWriter& w) {
  ElementPart part;
  part.pairs = 0;
  part.write(w);
}

// The members a read resolved, in order.
inline std::vector<std::string> resolvedMembers(const Read& r) {
  std::vector<std::string> out;
  for (const auto& res : r.session.queue.resolves()) out.push_back(memberName(res.disposition));
  return out;
}

// The value the first call of `setter` on `o` received, or null.
inline const Value* callValue(const VxBmObject* o, const std::string& setter) {
  for (const auto& c : o->calls())
    if (c.setter == setter) return &c.value;
  return nullptr;
}

// The unused-storage sets on `o` of one storage class, as (member, value).
inline std::vector<std::pair<std::string, Value>> storedIn(const Read& r, const VxBmObject* o,
                                                           const std::string& cls) {
  std::vector<std::pair<std::string, Value>> out;
  for (const auto& [c, name, value] : r.stored(o))
    if (c == cls) out.emplace_back(name, value);
  return out;
}

// A valid record of a class of this format, as the samples write it: for a
// base part, say.
inline void sample(StreamWriter& w, unsigned index) {
  ASSERT_TRUE(vx::samples::writeRecord(2011, index, w)) << "class " << index;
}

}  // namespace records2011::fields
