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

}  // namespace records2011::fields
