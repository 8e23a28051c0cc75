// Records of classes that share a base part and add items of their own: the
// base part is read into the object first, then the class's items, and the
// read stops where the record ends.
#pragma once

#include <functional>
#include <string>

#include "record_fields.h"
#include "records_support.h"

namespace recordtest::fields {

struct OwnItems {
  const char* what;
  unsigned index;
  const char* cls;  // the class of the object the record makes
  std::function<void(StreamWriter&)> write;
  Calls calls;  // the setter calls of the class's own items
};

// Writes the base part, the class's own items and one int32 of the next
// record, reads the record without a target and checks that the int32 is
// left, that the object is of its class with the base part's setter calls
// and then its own, and that the hooks heard of it once, when it was made.
inline void expectBaseThenOwn(const OwnItems& c, const std::function<void(StreamWriter&)>& base,
                              const Calls& baseCalls) {
  Read r;
  StreamWriter w;
  base(w);
  c.write(w);
  i32(w, 99);  // the next record's
  r.run(c.index, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5) << c.what;
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr) << c.what;
  EXPECT_EQ(className(o), c.cls) << c.what;
  Calls want = baseCalls;
  want.insert(want.end(), c.calls.begin(), c.calls.end());
  EXPECT_EQ(callsOf(o), want) << c.what;
  EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, c.cls}})) << c.what;
}

}  // namespace recordtest::fields
