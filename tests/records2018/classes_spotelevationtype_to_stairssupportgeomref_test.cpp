// The class records from SpotElevationType to StairsSupportGeomRef: records
// that are their base part alone, the stairs read on their own and as the
// ramp's base part, the landing and run over the shared run-and-landing part,
// the support's lists of fixed size, and the path's room-bounding value.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "record_fields.h"
#include "records_support.h"

namespace recordtest {
namespace {

using namespace fields;

using SpotElevationTypeToStairsSupportGeomRef = LeavesNothingAlive;

// The deferred members a read queued, from the k-th entry on.
std::vector<std::string> queuedFrom(const Read& r, std::size_t k) {
  const std::vector<std::string> all = queuedMembers(r);
  return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(k, all.size())), all.end());
}

// The number of values the element part queues.
std::size_t elementQueued() {
  Read r;
  StreamWriter w;
  ElementPart().write(w);
  r.run(37, w);
  return r.session.queue.entries().size();
}

// A record that holds only its base part consumes the base class's record and
// nothing after it; the second notification follows the class, not its base.
TEST_F(SpotElevationTypeToStairsSupportGeomRef, BaseOnlyRecordsReadTheirBaseAndNoMore) {
  struct Case {
    unsigned index;
    unsigned base;
    const char* name;
    bool notify;
  };
  const Case cases[] = {
      {3423, 3417, "VxBmSpotElevationType", true},
      {3425, 3417, "VxBmSpotSlopeType", true},
      {3446, 390, "VxBmStairsElementMembership", false},
      {3447, 458, "VxBmStairsElementPatternHelper", false},
      {3464, 269, "VxBmStairsParamDefTypeCombo", false},
      {3467, 447, "VxBmStairsRailing", true},
      {3468, 452, "VxBmStairsRailingAttr", true},
      {3472, 458, "VxBmStairsRunAndLandingPatternHelper", false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(vx::samples::find(2018, c.index)->name, std::string(c.name));
    expectBaseOnly(c.index, c.base, c.notify);
  }
}

// The stairs record after the element part, with every object list empty:
// the temporary line positions as `positions` pairs of ints, two "TempGLines"
// values and "PADoc".
void stairs(StreamWriter& w, const std::vector<std::pair<int, int>>& positions) {
  ElementPart().write(w);
  ids(w, {1});
  ids(w, {});
  num(w, 0.5);
  num(w, 0.25);
  num(w, 3.0);
  VxGeVector3dReader<double>::write(w, VxGeVector3d{1, 2, 3});
  VxGeVector3dReader<double>::write(w, VxGeVector3d{4, 5, 6});
  for (int k = 11; k <= 16; ++k) id(w, k);
  i32(w, 9);  // version
  for (int k = 0; k < 7; ++k) flag(w, k % 2 == 0);
  w.writeCount(static_cast<std::int32_t>(positions.size()));
  for (const auto& p : positions) {
    i32(w, p.first);  // two values, no count
    i32(w, p.second);
  }
  w.writeCount(0);      // run boundaries
  condList(w, {1, 2});  // "TempGLines"
  w.writeCount(0);      // ordered risers
  w.writeCount(0);      // left boundary
  w.writeCount(0);      // right boundary
  ids(w, {17});
  w.writeCount(1);
  flag(w, true);
  w.writeCount(0);  // stringer curve overrides
  StaticIntegerReader::write(w, 5);  // "PADoc"
}

// The stairs read on their own and as the ramp's base part: the positions are
// a counted list of int pairs with no count of their own, the two deferred
// members reach the queue and no setter, and the object (the ramp's too) is
// told once before and once after its fields.
TEST_F(SpotElevationTypeToStairsSupportGeomRef, StairsReadOnTheirOwnAndAsTheRampsBase) {
  struct Case {
    unsigned index;
    const char* name;
    std::vector<std::pair<int, int>> positions;
  };
  const Case cases[] = {
      {2893, "VxBmStairs", {{1, 2}, {3, 4}, {-5, 6}}},
      {2893, "VxBmStairs", {}},
      {2892, "VxBmRamp", {{7, 8}}},
  };
  const std::size_t before = elementQueued();
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    stairs(w, c.positions);
    if (c.index == 2892) id(w, 31);  // the ramp's own field
    r.run(c.index, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.name;
    VxBmObject* o = r.object();
    EXPECT_EQ(className(o), c.name);
    std::vector<Value> pairs;
    for (const auto& p : c.positions)
      pairs.push_back(Value::array({Value::integer(p.first), Value::integer(p.second)}));
    const Value* positions = callValue(o, "setTempGLinePos");
    ASSERT_NE(positions, nullptr) << c.name;
    EXPECT_EQ(*positions, Value::array(pairs)) << c.name;
    EXPECT_EQ(queuedFrom(r, before), (std::vector<std::string>{"TempGLines", "TempGLines", "PADoc"})) << c.name;
    EXPECT_EQ(*callValue(o, "setRegisteredRailingsLoc"), Value::array({Value::boolean(true)})) << c.name;
    const std::vector<std::string> setters = setterNames(o);
    EXPECT_EQ(setters.back(), c.index == 2892 ? "setRampAttrId" : "setStringerCurveOverrides") << c.name;
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, c.name}, {Event::ElementRead, c.name}})) << c.name;
  }
}

// The run-and-landing part with an empty layout, two logic joins and empty
// lists; the support existence map is empty.
void runAndLanding(StreamWriter& w) {
  ElementPart().write(w);
  for (int k = 0; k < 4; ++k) w.writeCount(0);  // layout: intersections, boundaries, risers, indices
  w.writeCount(0);                              // layout: ordered risers
  flag(w, true);                                // layout: leading is left
  w.writeCount(0);                              // left boundary
  w.writeCount(0);                              // right boundary
  condList(w, {});                              // "StairsTreadInfos"
  condList(w, {});                              // "StairsRunInfos"
  w.writeCount(2);                              // logic joins
  for (int k = 0; k < 2; ++k) {
    id(w, 40 + k);
    id(w, 50 + k);
    i32(w, k);
    i32(w, -k);
  }
  condList(w, {});  // "NotchDrvCrv"
  id(w, 61);
  id(w, 62);
  i32(w, 3);
  flag(w, false);
  ids(w, {});
  condList(w, {});  // "SupportPathCurveLoops"
  w.writeCount(0);  // support existence
}

// The landing: the run-and-landing part is read into the landing, whose
// layout, join info and joins are new objects told once each in stream order;
// only the landing hears the second notification. A repeated id of the
// risers map is read whole and kept once.
TEST_F(SpotElevationTypeToStairsSupportGeomRef, LandingReadsTheSharedPartIntoItself) {
  Read r;
  StreamWriter w;
  runAndLanding(w);
  num(w, 1.25);
  cond(w, 1);  // "Boundary"
  cond(w, 2);  // "TopFaceGeom"
  cond(w, 3);  // "SplitBdryCurve"
  w.writeCount(3);
  for (std::int64_t key : {9, 4, 9}) {
    id(w, key);
    common(w, 5452);
  }
  cond(w, 4);           // "UndersideSupportPathCurve"
  condList(w, {5, 6});  // "SideFaceArr"
  r.run(3449, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmStairsLanding"},
                              {Event::Created, "VxBmStairsRunLayoutInfo"},
                              {Event::Created, "VxBmStairsLogicJoinInfo"},
                              {Event::Created, "VxBmStairsLogicJoin"},
                              {Event::Created, "VxBmStairsLogicJoin"},
                              {Event::ElementRead, "VxBmStairsLanding"}}));
  const Value* joinInfo = callValue(o, "setLogicJoinInfo");
  ASSERT_NE(joinInfo, nullptr);
  const Value* joins = callValue(asObject(*joinInfo), "setLogiciJoins");
  ASSERT_NE(joins, nullptr);
  ASSERT_EQ(joins->items.size(), 2u);
  EXPECT_EQ(callsOf(asObject(joins->items[1])),
            (Calls{{"setThisElementId", Value::id(41)},
                   {"setPeerElementId", Value::id(51)},
                   {"setThisJoinEndType", Value::integer(1)},
                   {"setPeerJoinEndType", Value::integer(-1)}}));
  const Value* risers = callValue(o, "setLandingRisersMap");
  ASSERT_NE(risers, nullptr);
  ASSERT_EQ(risers->items.size(), 2u);
  EXPECT_EQ(risers->items[0].items[0], Value::id(4));
  EXPECT_EQ(risers->items[1].items[0], Value::id(9));
  const std::vector<std::string> q = queuedMembers(r);
  EXPECT_EQ(std::vector<std::string>(q.end() - 6, q.end()),
            (std::vector<std::string>{"Boundary", "TopFaceGeom", "SplitBdryCurve", "UndersideSupportPathCurve",
                                      "SideFaceArr", "SideFaceArr"}));
}

// The run's thirteen deferred members follow its eleven plain fields in
// order, each list with its own count; an empty list queues nothing.
TEST_F(SpotElevationTypeToStairsSupportGeomRef, RunQueuesItsThirteenMembersInOrder) {
  for (int items : {1, 0}) {
    Read r;
    StreamWriter w;
    runAndLanding(w);
    const std::size_t before = [&] {
      Read base;
      StreamWriter bw;
      runAndLanding(bw);
      base.run(3450, bw);
      return base.session.queue.entries().size();
    }();
    for (int k = 1; k <= 7; ++k) num(w, k);
    i32(w, 8);
    for (int k = 0; k < 3; ++k) flag(w, true);
    const std::vector<int> list(static_cast<std::size_t>(items), 1);
    for (int k = 0; k < 7; ++k) condList(w, list);
    cond(w, 2);  // "Geom4TreadFaces"
    condList(w, list);
    for (int k = 0; k < 3; ++k) cond(w, 3);
    condList(w, list);
    r.run(3471, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << items;
    std::vector<std::string> want;
    const char* const lists[] = {"IntermediateSupportPathCurveLoops", "LeftRefFaces", "RightRefFaces", "RefFaces",
                                 "RefCurves", "OrderedRisers", "OrderedNosingFront"};
    if (items != 0) want.assign(std::begin(lists), std::end(lists));
    want.push_back("Geom4TreadFaces");
    if (items != 0) want.push_back("Geoms2CutFloor");
    for (const char* single : {"CurveForSnapping", "StartRiser", "EndRiser"}) want.push_back(single);
    if (items != 0) want.push_back("Points");
    EXPECT_EQ(queuedFrom(r, before), want) << items;
    EXPECT_EQ(setterNames(r.object()).back(), "setIsEndWithRiser") << items;
    EXPECT_EQ(r.hookCount(Event::ElementRead), 1) << items;
  }
}

// The support: one deferred value, four more through one disposition with no
// count, the counted "RefFaces", then pairs of ids and ints with no count;
// its geometry reference is a new object told once, without the second
// notification.
TEST_F(SpotElevationTypeToStairsSupportGeomRef, SupportReadsItsFixedListsWithoutCount) {
  Read r;
  StreamWriter w;
  ElementPart().write(w);
  const std::size_t before = elementQueued();
  cond(w, 1);  // "SupportPathCurveLoop"
  for (int k = 2; k <= 5; ++k) cond(w, k);  // "BoundaryCurveLoops"
  condList(w, {6});                          // "RefFaces"
  num(w, 0.5);
  num(w, -0.5);
  id(w, 21);
  id(w, 22);
  for (int k = 1; k <= 6; ++k) i32(w, k);  // three pairs
  id(w, 23);
  id(w, 24);
  for (int k = 7; k <= 10; ++k) i32(w, k);
  flag(w, true);
  flag(w, false);
  for (int k = 0; k < 4; ++k) num(w, k);
  ASSERT_TRUE(vx::samples::writeRecord(2018, 129, w));
  r.run(3490, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  // (The geometry reference queues values of its own after these.)
  const std::vector<std::string> q = queuedFrom(r, before);
  ASSERT_GE(q.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(q.begin(), q.begin() + 6),
            (std::vector<std::string>{"SupportPathCurveLoop", "BoundaryCurveLoops", "BoundaryCurveLoops",
                                      "BoundaryCurveLoops", "BoundaryCurveLoops", "RefFaces"}));
  const auto pair = [](Value a, Value b) { return Value::array({a, b}); };
  EXPECT_EQ(*callValue(o, "setJoinedSupportIds"), pair(Value::id(21), Value::id(22)));
  EXPECT_EQ(*callValue(o, "setJoinedSupportEnds"), pair(Value::integer(1), Value::integer(2)));
  EXPECT_EQ(*callValue(o, "setJoinIndices"), pair(Value::integer(3), Value::integer(4)));
  EXPECT_EQ(*callValue(o, "setSupportEndsJoinType"), pair(Value::integer(5), Value::integer(6)));
  EXPECT_EQ(*callValue(o, "setLandingSupportType"), Value::integer(10));
  const Value* hostRef = callValue(o, "setHostRef");
  ASSERT_NE(hostRef, nullptr);
  VxBmObject* ref = asObject(*hostRef);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(className(ref), "VxBmStairsSupportGeomRef");
  EXPECT_EQ(r.hookCount(Event::Created, ref), 1);
  EXPECT_EQ(r.hookCount(Event::ElementRead, ref), 0);
  EXPECT_EQ(r.hookCount(Event::ElementRead, o), 1);
}

// The path's link is a room-bounding value, not an object: only the path is
// told of.
TEST_F(SpotElevationTypeToStairsSupportGeomRef, PathLinkIsAPlainValue) {
  Read r;
  StreamWriter w;
  ElementPart().write(w);
  str(w, "UP");
  str(w, "DN");
  XYZ201120240Reader::write(w, VxGePoint3d{1, 2, 3});
  XYZ201120240Reader::write(w, VxGePoint3d{4, 5, 6});
  num(w, 0.75);
  ASSERT_TRUE(vx::samples::writeRecord(2018, 158, w));
  id(w, 8);
  i32(w, 2);
  flag(w, true);
  flag(w, false);
  r.run(3465, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const Value* link = callValue(r.object(), "setStairsLinkElementId");
  ASSERT_NE(link, nullptr);
  EXPECT_NE(link->kind, Value::Kind::Object);
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmStairsPathElement"}, {Event::ElementRead, "VxBmStairsPathElement"}}));
}

}  // namespace
}  // namespace recordtest
