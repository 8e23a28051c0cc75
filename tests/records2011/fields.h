// Short writers of single record fields and the lookup of a setter's value,
// for the record tests that build their records field by field.
#pragma once

#include "records2011_support.h"

namespace records2011::fields {

using recordtest::common;
using recordtest::condList;
using Trail = std::vector<std::pair<Event, std::string>>;

inline void i32(StreamWriter& w, int v) { VxInt32Reader::write(w, v); }
inline void u32(StreamWriter& w, unsigned v) { VxUInt32Reader::write(w, v); }
inline void num(StreamWriter& w, double v) { doubleReader::write(w, v); }
inline void flag(StreamWriter& w, bool v) { boolReader::write(w, v); }
inline void str(StreamWriter& w, const char* s) { VxStringReader::write(w, VxString(s)); }

// The value the first call of `setter` on `o` received, or null.
inline const Value* callValue(const VxBmObject* o, const std::string& setter) {
  for (const auto& c : o->calls())
    if (c.setter == setter) return &c.value;
  return nullptr;
}

}  // namespace records2011::fields
