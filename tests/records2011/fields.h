// What the record tests that build their records field by field share beyond
// the writers and lookups of records_support.h: the element part without
// pairs, the resolved members, one storage class's sets and a sample record.
#pragma once

#include "records2011_support.h"

namespace records2011::fields {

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
