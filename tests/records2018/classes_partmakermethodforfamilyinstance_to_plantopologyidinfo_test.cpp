// The class records from PartMakerMethodForFamilyInstance to
// PlanTopologyIdInfo: partitions and their table, values kept in unused
// storage, fixed-count arrays and the deferred map of pick proxies.
#include <cstdint>
#include <string>

#include "cls/VxBmHeldRebarInstance.h"
#include "record_fields.h"
#include "val/VxBmHeldRebarInstanceKey.h"

namespace recordtest {
namespace {

using namespace fields;

using PartMakerMethodToPlanTopology = LeavesNothingAlive;

void partition(StreamWriter& w, int type) {
  PartitionGUID201120240Reader::write(w, VxGUID{});
  PartitionId201120240Reader::write(w, 3);
  EpisodeId201120240Reader::write(w, 4);
  EpisodeId201120240Reader::write(w, 5);
  PartitionId201120240Reader::write(w, 6);
  i32(w, type);
  flag(w, true);
  str(w, "Shell");
  StaticIntegerReader::write(w, 1);  // "Database"
}

// The partition type goes to its setter unchanged, whatever its value; the
// dates and ids are plain ints in stream order.
TEST_F(PartMakerMethodToPlanTopology, PartitionTypeIsPassedUnchanged) {
  for (int type : {0, 7, -1, 2147483647}) {
    Read r;
    StreamWriter w;
    partition(w, type);
    r.run(2705, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << type;
    const Calls calls = callsOf(r.object());
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[1], (std::pair<std::string, Value>{"setId", Value::integer(3)}));
    EXPECT_EQ(calls[3], (std::pair<std::string, Value>{"setLastModificationDate", Value::integer(5)}));
    EXPECT_EQ(calls[4], (std::pair<std::string, Value>{"setDependentPartitionId", Value::integer(6)}));
    EXPECT_EQ(calls[5], (std::pair<std::string, Value>{"setType", Value::integer(type)}));
    EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"Database"});
    EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, "VxBmPartition"}}));
  }
}

// The table's "Database" precedes its partitions, each a new object told only
// that it was created; a count of 0 creates none and still sets the set.
TEST_F(PartMakerMethodToPlanTopology, PartitionTableReadsDatabaseBeforeItsPartitions) {
  for (int n : {0, 2}) {
    Read r;
    StreamWriter w;
    StaticIntegerReader::write(w, 8);
    w.writeCount(n);
    for (int k = 0; k < n; ++k) partition(w, k);
    w.writeUInt32(0xFFFFFFFFu);
    PartitionId201120240Reader::write(w, 9);
    w.writeUInt32(12);
    r.run(2706, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << n;
    const auto& entries = r.session.queue.entries();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(n + 1));
    EXPECT_EQ(entries[0].disposition.owner, static_cast<void*>(r.object()));
    Trail want{{Event::Created, "VxBmPartitionTable"}};
    for (int k = 0; k < n; ++k) want.emplace_back(Event::Created, "VxBmPartition");
    EXPECT_EQ(hookTrail(r), want);
    const Value* set = callValue(r.object(), "setSet");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->items.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(*callValue(r.object(), "setNextPartitionId"), Value::uinteger(0xFFFFFFFFu));
    EXPECT_EQ(*callValue(r.object(), "setActivePartitionId"), Value::integer(9));
  }
}

// Records without a byte of their own: the position does not move, and a
// created object is still announced.
TEST_F(PartMakerMethodToPlanTopology, EmptyRecordsConsumeNothing) {
  for (unsigned index : {1367u, 2752u}) {
    Read r;
    StreamWriter w;
    i32(w, 5);  // the next record's
    r.run(index, w);
    EXPECT_EQ(r.consumed, 0u) << index;
    EXPECT_EQ(r.hookCount(Event::Created), 1) << index;
    EXPECT_EQ(r.hookCount(Event::ElementRead), 0) << index;
  }
}

// The geometry step of a path reinforcement: its total volume goes to its
// storage as a double and to no setter, and its three boundary records are
// three new objects, each to its own setter.
TEST_F(PartMakerMethodToPlanTopology, PathReinStepKeepsItsVolumeInStorage) {
  Read r;
  StreamWriter w;
  common(w, 6099);
  condList(w, {1});  // "Bars"
  HeldRebarInstanceMap201320240Reader::write(w, {});
  w.writeCount(2);
  num(w, 0.1);
  num(w, 0.2);
  condList(w, {});  // "NonSketchBoundary"
  common(w, 4827);
  common(w, 4827);
  condList(w, {2, 3});  // "SketchCurves"
  common(w, 4827);
  num(w, 1.5);
  num(w, 2.5);
  XYZ201120240Reader::write(w, VxGePoint3d{1, 2, 3});
  num(w, 42.25);  // "m_totalVolume"
  i32(w, -4);
  r.run(2724, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_EQ(stored(r, o), (Calls{{"m_totalVolume", Value::number(42.25)}}));
  EXPECT_EQ(className(r.session.storages->storagesOf(o)[0].get()), "VxBmUnusedStorage2018_2712");
  EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setHeldRebarInstanceMap", "setMargins", "setNonSketchCurvesEx",
                                                      "setNonSketchEndCurvesEx", "setSketchCurvesEx", "setMarginBottom",
                                                      "setMarginTop", "setSpanHeadPosXYZ", "setSpanHeadPosCurveTag"}));
  VxBmObject* a = asObject(*callValue(o, "setNonSketchCurvesEx"));
  VxBmObject* b = asObject(*callValue(o, "setNonSketchEndCurvesEx"));
  VxBmObject* c = asObject(*callValue(o, "setSketchCurvesEx"));
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a != b && b != c && a != c);
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"Bars", "SketchCurves", "SketchCurves"}));
  EXPECT_EQ(r.hookCount(Event::ElementRead), 0);
}

// A material's damping ratio (item 10 of 26) goes to the storage only; the
// four vectors are read as vectors.
TEST_F(PartMakerMethodToPlanTopology, PhysicalParamSetStoresItsDampingRatio) {
  Read r;
  StreamWriter w;
  for (const char* s : {"grade", "name", "species", "sub"}) str(w, s);
  for (int k = 5; k <= 9; ++k) num(w, k);
  num(w, 0.05);  // "m_dampingRatio"
  num(w, 11);
  num(w, 12);
  XYZ201120241Reader::write(w, VxGeVector3d{1, 0, 0});
  num(w, 14);
  num(w, 15);
  XYZ201120241Reader::write(w, VxGeVector3d{0, 1, 0});
  for (int k = 17; k <= 20; ++k) num(w, k);
  XYZ201120241Reader::write(w, VxGeVector3d{0, 0, 1});
  num(w, 22);
  XYZ201120241Reader::write(w, VxGeVector3d{1, 1, 1});
  i32(w, 99);
  i32(w, 25);
  flag(w, true);
  r.run(2746, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(o->calls().size(), 25u);
  EXPECT_EQ(stored(r, o), (Calls{{"m_dampingRatio", Value::number(0.05)}}));
  EXPECT_EQ(*callValue(o, "setMinimumTensileStrength"), Value::number(11));
  EXPECT_EQ(*callValue(o, "setYoungModulus"), vx::toValue(VxGeVector3d{1, 1, 1}));
  EXPECT_EQ(*callValue(o, "setBehavior"), Value::integer(99));
}

// The assembly descriptor's fixed arrays hold exactly 2 or 4 items with no
// count in front of them.
TEST_F(PartMakerMethodToPlanTopology, FixedArraysHaveNoCount) {
  Read r;
  StreamWriter w;
  w.writeCount(0);   // margins
  condList(w, {});   // "SketchCurves"
  num(w, 0.5);       // alternating offset
  num(w, 1);         // bar length, two doubles
  num(w, 2);
  num(w, 3);
  num(w, 4);
  num(w, 5);
  id(w, 6);          // bar types, two ids
  id(w, 7);
  i32(w, 8);
  for (int v : {9, 10, 11, 12}) i32(w, v);
  for (int v : {13, 14, 15, 16}) id(w, v);
  i32(w, 17);
  i32(w, 18);
  flag(w, true);
  r.run(2726, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(*callValue(o, "setBarLength"), Value::array({Value::number(1), Value::number(2)}));
  EXPECT_EQ(*callValue(o, "setBarType"), Value::array({Value::id(6), Value::id(7)}));
  EXPECT_EQ(*callValue(o, "setHookOrientation"),
            Value::array({Value::integer(9), Value::integer(10), Value::integer(11), Value::integer(12)}));
  EXPECT_EQ(*callValue(o, "setHookType"), Value::array({Value::id(13), Value::id(14), Value::id(15), Value::id(16)}));
  EXPECT_EQ(*callValue(o, "setRuleType"), Value::integer(18));
}

// The pick proxies are a deferred map: each entry's pick and id go to the
// queue as the two halves of a pair, nothing reaches a setter, and
// "PickToProxyIdMap" is resolved once on the cell, also for an empty map.
TEST_F(PartMakerMethodToPlanTopology, PickProxyMapIsDeferredAndResolvedOnce) {
  for (int n : {0, 2}) {
    Read r;
    StreamWriter w;
    w.writeCount(n);
    for (int k = 0; k < n; ++k) {
      w.writeCount(0);  // the pick's element picks
      id(w, 10 + k);    // the pick's owner view
      id(w, 20 + k);
    }
    r.run(2267, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << n;
    VxBmObject* o = r.object();
    EXPECT_TRUE(o->calls().empty());
    const auto& entries = r.session.queue.entries();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(2 * n));
    for (std::size_t k = 0; k < entries.size(); ++k) {
      EXPECT_EQ(entries[k].disposition.pairElementPresent, 1) << k;
      EXPECT_EQ(std::int32_t{entries[k].disposition.pairElement}, static_cast<std::int32_t>(k % 2)) << k;  // unaligned: a copy
    }
    if (n > 0) {
      EXPECT_EQ(vx::toValue(entries[1].value), Value::id(20));
    }
    ASSERT_EQ(r.session.queue.resolves().size(), 1u);
    EXPECT_EQ(memberName(r.session.queue.resolves()[0].disposition), "PickToProxyIdMap");
    EXPECT_EQ(r.session.queue.resolves()[0].disposition.owner, static_cast<void*>(o));
    EXPECT_EQ(r.hookCount(Event::Created), 1 + n);  // the cell and its picks
  }
}

// The wall method: its deferred list between the two maps reaches no setter,
// and the fields after it are read in order.
TEST_F(PartMakerMethodToPlanTopology, WallMethodDefersItsLayerGeometries) {
  Read r;
  StreamWriter w;
  common(w, 5633);
  w.writeCount(0);
  condList(w, {4, 5});  // "LayerGeometriesAfterEndJoinStep"
  w.writeCount(0);
  i32(w, -3);
  r.run(2695, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(queuedMembers(r),
            (std::vector<std::string>{"LayerGeometriesAfterEndJoinStep", "LayerGeometriesAfterEndJoinStep"}));
  EXPECT_EQ(callsOf(o), (Calls{{"setAdjustedEndFacesToWallEndFaces", Value::array({})},
                               {"setLayerGeometriesAfterEndJoinStepZSpans", Value::array({})},
                               {"setRegenerationFailureCondition", Value::integer(-3)}}));
}

}  // namespace
}  // namespace recordtest
