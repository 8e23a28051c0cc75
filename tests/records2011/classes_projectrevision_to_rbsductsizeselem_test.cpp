// The class records from ProjectRevision to RbsDuctSizesElem: a record that
// sets nothing on its object and keeps every field in unused storage.
#include "fields.h"

namespace records2011 {
namespace {

using namespace fields;
using Records2011 = LeavesNothingAlive;

// The rail structure's five lists go to its storage (key 2022) as typed
// arrays: ids 269, doubles 263, strings 257; no setter is called, and an
// empty list still sets its member.
TEST_F(Records2011, RailStructureKeepsEveryListInStorage) {
  Read r;
  StreamWriter w;
  ids(w, {1, 2});
  ids(w, {});
  w.writeCount(1);
  num(w, 0.5);
  w.writeCount(0);
  w.writeCount(2);
  AStringWrapper201120240Reader::write(w, VxString("top"));
  AStringWrapper201120240Reader::write(w, VxString("mid"));
  r.run(2067, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_TRUE(o->calls().empty());
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmRailStructure"}, {Event::ElementRead, "VxBmRailStructure"}}));
  const auto stored = r.stored(o);
  const std::tuple<const char*, int, std::vector<Value>> want[] = {
      {"m_profileIds", 269, {Value::id(1), Value::id(2)}},
      {"m_materialIds", 269, {}},
      {"m_railHeights", 263, {Value::number(0.5)}},
      {"m_railOffsets", 263, {}},
      {"m_railNames", 257, {Value::string("top"), Value::string("mid")}}};
  ASSERT_EQ(stored.size(), std::size(want));
  for (std::size_t k = 0; k < std::size(want); ++k) {
    EXPECT_EQ(std::get<0>(stored[k]), "VxBmUnusedStorage2011_2022");
    EXPECT_EQ(std::get<1>(stored[k]), std::get<0>(want[k]));
    EXPECT_EQ(std::get<2>(stored[k]).code, std::get<1>(want[k])) << std::get<0>(want[k]);
    EXPECT_EQ(std::get<2>(stored[k]).items, std::get<2>(want[k])) << std::get<0>(want[k]);
  }
}

}  // namespace
}  // namespace records2011
