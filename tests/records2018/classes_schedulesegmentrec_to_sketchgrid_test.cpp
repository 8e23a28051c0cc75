// The class records from ScheduleSegmentRec to SketchGrid: arrays of
// fixed-size arrays kept in unused storage (contour points, surface facets),
// counted arrays that follow each other with no tie between their lengths,
// and the sketch's deferred members.
#include <cstdint>
#include <string>
#include <vector>

#include "record_fields.h"
#include "records_support.h"

namespace recordtest {
namespace {

using namespace fields;
using Event = vx::RecordingHook::Event;

using ScheduleSegmentRecToSketchGrid = LeavesNothingAlive;

// Contour points: an int32 count, then three doubles per point with no count
// of their own, kept as an array of double arrays; the elevation follows.
TEST_F(ScheduleSegmentRecToSketchGrid, ContourPointsAreStoredAsArraysOfThreeDoubles) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> points;
  };
  const Case cases[] = {
      {"none", {}},
      {"two", {{1, 2, 3}, {-4, 5.5, 0}}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    ElementPart().write(w);
    w.writeCount(static_cast<std::int32_t>(c.points.size()));
    std::vector<Value> want;
    for (const auto& p : c.points) {
      std::vector<Value> items;
      for (double d : p) {
        num(w, d);
        items.push_back(Value::number(d));
      }
      want.push_back(typedArray(263, items));
    }
    num(w, 12.5);
    r.run(3352, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    VxBmObject* o = r.object();
    EXPECT_EQ(storedMembers(r, o), (std::vector<std::pair<std::string, Value>>{{"m_cpts", typedArray(519, want)}}))
        << c.what;
    EXPECT_EQ(setterNames(o).back(), "setElevation") << c.what;
    EXPECT_EQ(*callValue(o, "setElevation"), Value::number(12.5)) << c.what;
  }
}

// A site surface: its facets (three ids each, no count of their own) go to
// unused storage as an array of id arrays, its last flag as a bool; the
// boundaries are new objects; "Manager" and "Drivers" are queued.
TEST_F(ScheduleSegmentRecToSketchGrid, SiteSurfaceStoresFacetsOfThreeIds) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::int64_t>> facets;
  };
  const Case cases[] = {
      {"none", {}},
      {"two", {{1, 2, 3}, {3, 2, -1}}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    ElementPart().write(w);
    cond(w, 1);  // "Manager"
    w.writeCount(static_cast<std::int32_t>(c.facets.size()));
    std::vector<Value> want;
    for (const auto& f : c.facets) {
      std::vector<Value> items;
      for (std::int64_t v : f) {
        id(w, v);
        items.push_back(Value::id(v));
      }
      want.push_back(typedArray(269, items));
    }
    w.writeCount(2);  // boundaries
    ids(w, {7});
    ids(w, {});
    for (int k = 0; k < 4; ++k) ids(w, {});
    condList(w, {2, 3});  // "Drivers"
    VxGePoint3dReader<double>::write(w, VxGePoint3d{});
    VxGeVector3dReader<double>::write(w, VxGeVector3d{});
    for (double d : {1.0, 2.0, 3.0}) num(w, d);
    for (int k = 0; k < 7; ++k) id(w, 20 + k);
    flag(w, true);
    flag(w, false);
    flag(w, true);  // "m_materialHasSurfacePattern"
    r.run(3358, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    VxBmObject* o = r.object();
    EXPECT_EQ(storedMembers(r, o), (std::vector<std::pair<std::string, Value>>{
                                       {"m_facets", typedArray(525, want)},
                                       {"m_materialHasSurfacePattern", Value::boolean(true)}}))
        << c.what;
    const auto queued = queuedMembers(r);
    ASSERT_GE(queued.size(), 3u) << c.what;
    EXPECT_EQ(std::vector<std::string>(queued.end() - 3, queued.end()),
              (std::vector<std::string>{"Manager", "Drivers", "Drivers"}))
        << c.what;
    const Value* boundaries = callValue(o, "setBoundaries");
    ASSERT_NE(boundaries, nullptr) << c.what;
    EXPECT_EQ(boundaries->items.size(), 2u) << c.what;
    EXPECT_EQ(r.hookCount(Event::Created), 3) << c.what;
    EXPECT_EQ(setterNames(o).back(), "setFlipRegion") << c.what;
  }
}

// The side-align info reads four counted arrays one after the other; nothing
// ties a side's length to the length of its offset factors.
TEST_F(ScheduleSegmentRecToSketchGrid, SideAlignInfoReadsFourIndependentCounts) {
  Read r;
  StreamWriter w;
  ids(w, {1, 2});
  nums(w, {});
  ids(w, {3});
  nums(w, {0.5, 1.5, 2.5});
  i32(w, 4);  // the next record's
  r.run(3348, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  const auto n = [](double d) { return Value::number(d); };
  EXPECT_EQ(callsOf(r.object()),
            (std::vector<std::pair<std::string, Value>>{{"setSideAlignSide0", Value::array({Value::id(1), Value::id(2)})},
                                                        {"setOffsetFactor0", Value::array({})},
                                                        {"setSideAlignSide1", Value::array({Value::id(3)})},
                                                        {"setOffsetFactor1", Value::array({n(0.5), n(1.5), n(2.5)})}}));
}

}  // namespace
}  // namespace recordtest
