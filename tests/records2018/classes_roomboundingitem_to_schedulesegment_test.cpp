// The class records from RoomBoundingItem to ScheduleSegment: collections of
// a fixed count kept in unused storage (doubles, link references as blobs,
// unsigned words, flags, ints), the display settings of links that nest their
// own kind, and a map kept in storage as key-value pairs.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "record_fields.h"
#include "records_support.h"
#include "val/VxBmForeignElemRef.h"

namespace recordtest {
namespace {

using namespace fields;
using Event = vx::RecordingHook::Event;

using RoomBoundingItemToScheduleSegment = LeavesNothingAlive;

// A room tag keeps its point and its model-up vector in unused storage, three
// doubles each with no count, as arrays of double variants, and its
// orientation as an int; the setters get the rest.
TEST_F(RoomBoundingItemToScheduleSegment, RoomTagStoresThreeDoubleArraysWithoutCount) {
  Read r;
  StreamWriter w;
  ElementPart().write(w);
  VxGePoint3dReader<double>::write(w, VxGePoint3d{1, 2, 3});
  for (double d : {0.5, -1.5, 2.25}) num(w, d);  // "m_point"
  VxGeVector3dReader<double>::write(w, VxGeVector3d{4, 5, 6});
  VxGeVector3dReader<double>::write(w, VxGeVector3d{7, 8, 9});
  for (double d : {0.0, 0.0, 1.0}) num(w, d);  // "m_vecModelUp"
  id(w, 11);
  id(w, 12);
  i32(w, -3);  // "m_orientation"
  id(w, 13);   // the tagged room: an id and a link reference
  i32(w, -1);
  for (bool b : {true, false, true, false, true}) flag(w, b);
  cond(w, 9);  // "Placement"
  r.run(3243, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  const auto number = [](double d) { return Value::number(d); };
  EXPECT_EQ(storedMembers(r, o),
            (std::vector<std::pair<std::string, Value>>{
                {"m_point", typedArray(263, {number(0.5), number(-1.5), number(2.25)})},
                {"m_vecModelUp", typedArray(263, {number(0), number(0), number(1)})},
                {"m_orientation", Value::integer(-3)}}));
  EXPECT_EQ(callValue(o, "m_point"), nullptr);
  EXPECT_EQ(*callValue(o, "setElbowOffset"), vx::toValue(VxGeVector3d{7, 8, 9}));
  EXPECT_EQ(*callValue(o, "setZoneSchemeId"), Value::id(12));
  const Value* room = callValue(o, "setTaggedRoomElemId");
  ASSERT_NE(room, nullptr);
  ASSERT_NE(structField(*room, "setLinkInstOrHostId"), nullptr);
  EXPECT_EQ(*structField(*room, "setLinkInstOrHostId"), Value::id(13));
  EXPECT_EQ(queuedMembers(r).back(), "Placement");
  EXPECT_EQ(r.hookCount(Event::ElementRead, o), 1);
}

// Link graphic settings: eight members of exactly two items and no count.
// Three of them go to unused storage: the fill patterns as blob objects of
// the link references, the fill colours as unsigned variants under the int
// code 261, the hidden flags as bools.
TEST_F(RoomBoundingItemToScheduleSegment, LinkGraphicSettingsStoreThreePairsAsTypedArrays) {
  Read r;
  StreamWriter w;
  i32(w, 40);                                      // setSurfacesTransparency
  for (int v : {1, 2, 3, 4}) i32(w, v);            // pen numbers, colours
  for (int v : {5, 6}) i32(w, v);                  // line patterns
  for (int v : {-1, 7}) i32(w, v);                 // "m_fillPatternRef"
  for (unsigned v : {0xFFFFFFFFu, 8u}) u32(w, v);  // "m_fillColor"
  for (int v : {9, 10}) i32(w, v);                 // materials
  i32(w, 2);                                       // setDetailLevel
  for (bool b : {true, false, true}) flag(w, b);
  flag(w, false);  // "m_fillHidden"
  flag(w, true);
  i32(w, 99);  // the next record's
  r.run(3262, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  VxBmObject* o = r.object();
  const auto stored = storedMembers(r, o);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].first, "m_fillPatternRef");
  // Each fill pattern is a blob object of its own: the reference's class and
  // its 8 bytes, in stream order.
  VxBmForeignElemRef refs[2];
  refs[0].setId(static_cast<unsigned long long>(-1LL));
  refs[1].setId(7);
  EXPECT_EQ(blobValues<VxBmForeignElemRef>(stored[0].second, 8),
            (std::vector<Value>{vx::toValue(refs[0]), vx::toValue(refs[1])}));
  EXPECT_EQ(stored[1], (std::pair<std::string, Value>{
                           "m_fillColor", typedArray(261, {Value::uinteger(0xFFFFFFFFu), Value::uinteger(8)})}));
  EXPECT_EQ(stored[2], (std::pair<std::string, Value>{
                           "m_fillHidden", typedArray(258, {Value::boolean(false), Value::boolean(true)})}));
  EXPECT_EQ(o->calls().size(), 9u);
  EXPECT_EQ(*callValue(o, "setPenNumber"), Value::array({Value::integer(1), Value::integer(2)}));
  EXPECT_EQ(*callValue(o, "setDetailLevel"), Value::integer(2));
  EXPECT_EQ(r.hookCount(Event::ElementRead), 0);
}

// A record of link display settings: 24 int32 values, six flags, then four
// maps: graphic settings by link, link pairs, nested display settings by link
// and the worksets (left empty here). `mark` goes to the first value.
struct Settings {
  int mark;
  std::vector<std::pair<int, int>> graphics;  // key, surface transparency
  std::vector<std::pair<int, std::function<void(StreamWriter&)>>> nested;
};

void graphicSettings(StreamWriter& w, int transparency) {
  i32(w, transparency);
  for (int k = 0; k < 8; ++k) i32(w, k);
  for (int k = 0; k < 2; ++k) u32(w, 0);
  for (int k = 0; k < 2; ++k) i32(w, 0);
  i32(w, 0);
  for (int k = 0; k < 5; ++k) flag(w, false);
}

void displaySettings(StreamWriter& w, const Settings& s) {
  i32(w, s.mark);
  for (int k = 1; k < 24; ++k) i32(w, k);
  for (int k = 0; k < 6; ++k) flag(w, k % 2 == 0);
  w.writeCount(static_cast<std::int32_t>(s.graphics.size()));
  for (const auto& [key, transparency] : s.graphics) {
    i32(w, key);
    graphicSettings(w, transparency);
  }
  w.writeCount(0);  // link pairs
  w.writeCount(static_cast<std::int32_t>(s.nested.size()));
  for (const auto& [key, write] : s.nested) {
    i32(w, key);
    write(w);
  }
  w.writeCount(0);  // worksets
}

// The nested display settings are whole records of their own kind, each a new
// object told to the hooks once; a link given twice keeps its first settings
// and the later record is still read to its end. Graphic settings behave the
// same way.
TEST_F(RoomBoundingItemToScheduleSegment, LinkDisplaySettingsNestTheirOwnKind) {
  const auto leaf = [](int mark) { return [mark](StreamWriter& w) { displaySettings(w, {mark, {}, {}}); }; };
  struct Case {
    const char* what;
    Settings outer;
    std::vector<int> keptNested;    // the marks of the kept nested settings, in key order
    std::vector<int> keptGraphics;  // the transparencies kept, in key order
    int created;                    // objects created by the read
  };
  const Case cases[] = {
      {"none", {1, {}, {}}, {}, {}, 1},
      {"two levels",
       {1, {}, {{5, [](StreamWriter& w) { displaySettings(w, {2, {{1, 20}}, {{1, [](StreamWriter& v) {
                                                                   displaySettings(v, {3, {}, {}});
                                                                 }}}}); }},
                {4, leaf(4)}}},
       {4, 2}, {}, 5},
      {"repeated keys", {1, {{6, 60}, {6, 61}}, {{7, leaf(5)}, {7, leaf(6)}}}, {5}, {60}, 5},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    displaySettings(w, c.outer);
    r.run(3260, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    VxBmObject* o = r.object();
    EXPECT_EQ(r.hookCount(Event::Created), c.created) << c.what;
    EXPECT_EQ(r.hookCount(Event::ElementRead), 0) << c.what;
    EXPECT_EQ(*callValue(o, "setOverallHLE"), Value::integer(c.outer.mark)) << c.what;
    const Value* nested = callValue(o, "setNestedLinksMap");
    ASSERT_NE(nested, nullptr) << c.what;
    ASSERT_EQ(nested->items.size(), c.keptNested.size()) << c.what;
    for (std::size_t k = 0; k < c.keptNested.size(); ++k) {
      VxBmObject* inner = asObject(nested->items[k].items[1]);
      ASSERT_NE(inner, nullptr) << c.what;
      EXPECT_EQ(*callValue(inner, "setOverallHLE"), Value::integer(c.keptNested[k])) << c.what;
      EXPECT_NE(callValue(inner, "setWorksetsLinksMap"), nullptr) << c.what;
    }
    const Value* graphics = callValue(o, "setGraphicSettingsMap");
    ASSERT_NE(graphics, nullptr) << c.what;
    ASSERT_EQ(graphics->items.size(), c.keptGraphics.size()) << c.what;
    for (std::size_t k = 0; k < c.keptGraphics.size(); ++k) {
      VxBmObject* g = asObject(graphics->items[k].items[1]);
      ASSERT_NE(g, nullptr) << c.what;
      EXPECT_EQ(*callValue(g, "setSurfacesTransparency"), Value::integer(c.keptGraphics[k])) << c.what;
    }
  }
}

// Display settings nested `levels` deep: each level holds the next under
// link 1, the innermost none.
void chain(StreamWriter& w, int levels) {
  if (levels == 1) {
    displaySettings(w, {levels, {}, {}});
    return;
  }
  displaySettings(w, {levels, {}, {{1, [levels](StreamWriter& v) { chain(v, levels - 1); }}}});
}

// Each level of nested display settings takes stack, and the format sets no
// bound: 256 levels are read whole; a record one level deeper fails as a
// malformed stream, naming where it starts, and everything built so far is
// released. The count starts again for the next read.
TEST_F(RoomBoundingItemToScheduleSegment, NestedDisplaySettingsStopAtTheNestingLimit) {
  {
    Read r;
    StreamWriter w;
    chain(w, 256);
    r.run(3260, w);
    EXPECT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(r.hookCount(Event::Created), 256);
  }
  {
    Read r;
    StreamWriter w;
    chain(w, 257);
    StreamWriter one;
    displaySettings(one, {1, {}, {}});
    const std::size_t innermost = w.bytes().size() - one.bytes().size() - 5 * 256;
    try {
      r.run(3260, w);
      ADD_FAILURE() << "257 levels were read";
    } catch (const VxStreamError& e) {
      EXPECT_EQ(e.offset(), innermost);
      EXPECT_NE(std::string(e.what()).find("VxBmDezLinkDisplaySettings nest deeper than 256 levels"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(r.consumed, innermost);
  }
  Read r;
  StreamWriter w;
  chain(w, 3);
  r.run(3260, w);
  EXPECT_EQ(r.consumed, r.bytes.size());
}

// Unused-storage collections of ints and of id pairs: the opening step's four
// reference ids (no count) and the schedule instances by sheet (a counted map,
// a repeated sheet keeping its first instance), each as one typed array.
TEST_F(RoomBoundingItemToScheduleSegment, StoredIntsAndIdPairsAreTypedArrays) {
  struct Case {
    const char* what;
    unsigned index;
    std::function<void(StreamWriter&)> write;
    const char* member;
    Value stored;
  };
  const auto pair = [](std::int64_t a, std::int64_t b) { return Value::array({Value::id(a), Value::id(b)}); };
  const Case cases[] = {
      {"opening step", 3293,
       [](StreamWriter& w) {
         common(w, 6099);
         for (int v : {4, -3, 2, 1}) i32(w, v);
       },
       "m_refIds", typedArray(261, {Value::integer(4), Value::integer(-3), Value::integer(2), Value::integer(1)})},
      {"schedule instances, none", 3303,
       [](StreamWriter& w) {
         StaticIntegerReader::write(w, 1);
         w.writeCount(0);  // the tracked set
         id(w, 2);
         w.writeCount(0);
       },
       "m_setSheetIdScheduleInstanceIdPair", typedArray(271, {})},
      {"schedule instances, a sheet twice", 3303,
       [](StreamWriter& w) {
         StaticIntegerReader::write(w, 1);
         w.writeCount(0);
         id(w, 2);
         w.writeCount(3);
         for (std::int64_t v : {9, 90, 5, 50, 9, 91}) id(w, v);
       },
       "m_setSheetIdScheduleInstanceIdPair", typedArray(271, {pair(5, 50), pair(9, 90)})},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    c.write(w);
    r.run(c.index, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    EXPECT_EQ(storedMembers(r, r.object()), (std::vector<std::pair<std::string, Value>>{{c.member, c.stored}}))
        << c.what;
    EXPECT_EQ(callValue(r.object(), c.member), nullptr) << c.what;
  }
}

}  // namespace
}  // namespace recordtest
