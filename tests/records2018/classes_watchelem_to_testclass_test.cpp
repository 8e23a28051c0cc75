// The class records from WatchElem to the end of the class list: the watch
// rules built on one rule part, the window state read as a value, the witness
// references (deferred members first, fixed point and coordinate arrays with
// no count, the lazy one's flag in unused storage), the empty witness base,
// the set of workset GUIDs, the marshalled records, the zone records and the
// test class's map.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base_then_own.h"
#include "impl/VxBmWatchElem.h"
#include "impl/VxBmWitnessRefInfoBase.h"
#include "impl/VxBmWitnessRefInfoLazy.h"
#include "impl/VxBmZoneEditModeMgr.h"
#include "record_fields.h"
#include "records_support.h"

namespace recordtest {
namespace {

using namespace fields;

using WatchElemToTestClass = LeavesNothingAlive;

void rulePart(StreamWriter& w) {
  str(w, "rule");
  i32(w, 1);
  i32(w, 2);
}
const Calls kRuleCalls{{"setComment", Value::string("rule")}, {"setStatus", Value::integer(1)},
                       {"setKey", Value::integer(2)}};

void point(StreamWriter& w, double x, double y, double z) { VxGePoint3dReader<double>::write(w, VxGePoint3d{x, y, z}); }
Value pointValue(double x, double y, double z) {
  return Value::array({Value::number(x), Value::number(y), Value::number(z)});
}

VxGUID guid(std::uint8_t first) {
  std::array<std::uint8_t, 16> b{};
  b[0] = first;
  return VxGUID(b);
}

// The watch rules: the rule part (a string and two ints), then each class's
// own items; the floor thickness holds the wall thickness's doubles and the
// opening rules the new-elements rule's items, each into an object of its own
// class, told to the hooks once, before reading.
TEST_F(WatchElemToTestClass, WatchRulesReadTheRulePartFirst) {
  const auto thickness = [](StreamWriter& w) {
    for (double d : {0.5, 0.25, 0.75, -0.125}) num(w, d);
  };
  const Calls thicknessCalls{{"setStoredBaseThickness", Value::number(0.5)},
                             {"setStoredDifference", Value::number(0.25)},
                             {"setOrigBaseThickness", Value::number(0.75)},
                             {"setOrigDifference", Value::number(-0.125)}};
  const auto newElements = [](StreamWriter& w) {
    w.writeCount(0);  // picks to ignore
    w.writeCount(0);  // stored new picks
    flag(w, true);
  };
  const Calls newElementsCalls{{"setPicksToIgnore", Value::array({})},
                               {"setStoredNewPicks", Value::array({})},
                               {"setReversed", Value::boolean(true)}};
  const OwnItems cases[] = {
      {"rule", 2006, "VxBmWatchRule", [](StreamWriter&) {}, {}},
      {"wall thickness", 3898, "VxBmWatchWallThickness", thickness, thicknessCalls},
      {"floor thickness", 3897, "VxBmWatchFloorThickness", thickness, thicknessCalls},
      {"new elements", 3899, "VxBmWatchNewElementsRule", newElements, newElementsCalls},
      {"new floor openings", 3900, "VxBmWatchNewFloorOpeningsRule", newElements, newElementsCalls},
      {"new openings", 3901, "VxBmWatchNewOpeningsRule", newElements, newElementsCalls},
      {"watched exists", 3902, "VxBmWatchedElementExistRule", [](StreamWriter& w) { flag(w, true); },
       {{"setDetected", Value::boolean(true)}}},
      {"watching exists", 3903, "VxBmWatchingElementExistRule",
       [](StreamWriter& w) {
         flag(w, false);
         flag(w, true);
         flag(w, false);
       },
       {{"setOkThatNotExist", Value::boolean(false)},
        {"setDetected", Value::boolean(true)},
        {"setFixture", Value::boolean(false)}}},
  };
  for (const OwnItems& c : cases) expectBaseThenOwn(c, rulePart, kRuleCalls);
}

// The pick lists of the new-elements rule: each pick a new object, told to
// the hooks in stream order after the rule itself.
TEST_F(WatchElemToTestClass, NewElementsRuleAnnouncesEachPick) {
  Read r;
  StreamWriter w;
  rulePart(w);
  rk::SampleGen g = vx::samples::generator();
  w.writeCount(1);
  vx::samples::write(g, 2018, 246, w);
  w.writeCount(2);
  vx::samples::write(g, 2018, 246, w);
  vx::samples::write(g, 2018, 246, w);
  flag(w, false);
  r.run(3899, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(callValue(r.object(), "setPicksToIgnore")->items.size(), 1u);
  EXPECT_EQ(callValue(r.object(), "setStoredNewPicks")->items.size(), 2u);
  const Trail trail = hookTrail(r);
  ASSERT_FALSE(trail.empty());
  EXPECT_EQ(trail[0], (std::pair<Event, std::string>{Event::Created, "VxBmWatchNewElementsRule"}));
  EXPECT_EQ(std::count(trail.begin(), trail.end(), Trail::value_type{Event::Created, "VxBmPick"}), 3);
}

// The window state is a value: a given target is neither filled nor told,
// and the value holds the ten items in their setters' order.
TEST_F(WatchElemToTestClass, WindowStateIsAValueWhateverTheTarget) {
  VxSmartPtr<VxBmObject> target = create(VxBmWatchElem::desc());
  Read r;
  StreamWriter w;
  point(w, 1, 2, 3);
  point(w, 4, 5, 6);
  id(w, 7);
  for (int v : {1, 800, 600, -10, -20, 790, 580}) i32(w, v);
  r.run(3905, w, target);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_TRUE(r.hooks().empty());
  EXPECT_TRUE(target->calls().empty());
  ASSERT_EQ(r.result.kind, Value::Kind::Struct);
  std::vector<std::string> setters;
  for (const Value& f : r.result.items) setters.push_back(f.items[0].s);
  EXPECT_EQ(setters, (std::vector<std::string>{"setProjLeftBottom", "setProjRightTop", "setDBDrawingId",
                                               "setShowState", "setScreenWidth", "setScreenHeight", "setScreenLeft",
                                               "setScreenTop", "setScreenRight", "setScreenBottom"}));
  EXPECT_EQ(*structField(r.result, "setProjRightTop"), pointValue(4, 5, 6));
  EXPECT_EQ(*structField(r.result, "setDBDrawingId"), Value::id(7));
  EXPECT_EQ(*structField(r.result, "setScreenTop"), Value::integer(-20));
}

// The witness reference queues its two members before any setter, and its
// two old segment ends follow the offset with no count.
TEST_F(WatchElemToTestClass, WitnessReferenceQueuesFirstAndReadsTwoPoints) {
  Read r;
  StreamWriter w;
  cond(w, 1);  // "WitnessRefInfoBase"
  cond(w, 2);  // "WitnessRef"
  point(w, 0, 0, 1);
  point(w, 1, 1, 1);
  point(w, 2, 2, 2);
  num(w, 0.5);
  num(w, 0.25);
  WitnessRefId201820240Reader::write(w, 42);
  i32(w, 1);
  flag(w, true);
  flag(w, false);
  VxUInt8Reader::write(w, 0x81);
  flag(w, true);
  r.run(153, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"WitnessRefInfoBase", "WitnessRef"}));
  EXPECT_EQ(*callValue(o, "setOldRefSegEnds"), Value::array({pointValue(1, 1, 1), pointValue(2, 2, 2)}));
  EXPECT_EQ(*callValue(o, "setId"), Value::integer(42));
  EXPECT_EQ(*callValue(o, "setConstrFlags"), Value::uinteger(0x81));
  EXPECT_EQ(setterNames(o).back(), "setIsFlipDirForAngle");
  EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, "VxBmWitnessRefInfo"}}));
}

// The witness base record is empty: it reads no byte, makes and announces
// one object, or hands back a given target untouched.
TEST_F(WatchElemToTestClass, WitnessBaseReadsNothing) {
  Read fresh;
  StreamWriter w;
  i32(w, 9);  // the next record's
  fresh.run(3907, w);
  EXPECT_EQ(fresh.consumed, 0u);
  EXPECT_EQ(hookTrail(fresh), (Trail{{Event::Created, "VxBmWitnessRefInfoBase"}}));
  EXPECT_TRUE(fresh.object()->calls().empty());

  VxSmartPtr<VxBmObject> target = create(VxBmWitnessRefInfoBase::desc());
  Read given;
  given.run(3907, w, target);
  EXPECT_EQ(given.consumed, 0u);
  EXPECT_EQ(given.result.object.get(), static_cast<VxRxObject*>(target.get()));
  EXPECT_TRUE(given.hooks().empty());
}

// The lazy witness reference keeps its flip flag in the unused storage of the
// object it reads, a given target too, where the model one hands it to a
// setter after its two coordinate triples (six doubles, no count).
TEST_F(WatchElemToTestClass, WitnessReferenceFlipFlagGoesToStorageOrSetter) {
  VxSmartPtr<VxBmObject> target = create(VxBmWitnessRefInfoLazy::desc());
  Read lazy;
  StreamWriter w;
  cond(w, 1);  // "WitnessRef"
  num(w, 0.5);
  num(w, 0.25);
  flag(w, true);
  flag(w, false);
  VxUInt8Reader::write(w, 3);
  flag(w, true);  // "m_flipDirForAngle"
  lazy.run(3908, w, target);
  ASSERT_EQ(lazy.consumed, lazy.bytes.size());
  EXPECT_TRUE(lazy.hooks().empty());
  EXPECT_EQ(stored(lazy, target.get()), (Calls{{"m_flipDirForAngle", Value::boolean(true)}}));
  EXPECT_EQ(setterNames(target.get()), (std::vector<std::string>{"setGapToElt", "setGapToDim", "setUseDistToDimLn",
                                                                 "setModified", "setConstrFlags"}));
  EXPECT_EQ(lazy.session.queue.entries().at(0).disposition.owner, static_cast<void*>(target.get()));

  Read model;
  StreamWriter m;
  cond(m, 1);  // "WitnessRef"
  for (double d : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) num(m, d);
  num(m, 0.5);
  num(m, 0.25);
  i32(m, 1);
  flag(m, true);
  flag(m, false);
  VxUInt8Reader::write(m, 3);
  flag(m, true);
  model.run(3909, m);
  ASSERT_EQ(model.consumed, model.bytes.size());
  VxBmObject* o = model.object();
  EXPECT_EQ(*callValue(o, "setOldRefSegEnds"), Value::array({pointValue(1, 2, 3), pointValue(4, 5, 6)}));
  EXPECT_EQ(*callValue(o, "setFlipDirForAngle"), Value::boolean(true));
  EXPECT_TRUE(model.session.storages->storagesOf(o).empty());
}

// The invisible worksets are a set: an empty one still reaches its setter,
// and a GUID met twice is kept once.
TEST_F(WatchElemToTestClass, InvisibleWorksetsKeepEachGuidOnce) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> guids;
    std::vector<std::uint8_t> kept;
  };
  const Case cases[] = {{"none", {}, {}}, {"one twice", {5, 2, 5}, {2, 5}}};
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    ElementPart().write(w);
    w.writeCount(static_cast<std::int32_t>(c.guids.size()));
    for (std::uint8_t g : c.guids) PartitionGUID201120240Reader::write(w, guid(g));
    r.run(3913, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    std::vector<Value> want;
    for (std::uint8_t g : c.kept) want.push_back(vx::toValue(guid(g)));
    EXPECT_EQ(*callValue(r.object(), "setInvisibleWorksets"), Value::array(want)) << c.what;
    EXPECT_EQ(r.hookCount(Event::ElementRead), 1) << c.what;
  }
}

// A marshalled record: three deferred members, then its fields; the list of
// them reads each entry's record whole, also for a repeated key, whose first
// record stays.
void marshalled(StreamWriter& w, int seed) {
  cond(w, seed);      // "Element"
  cond(w, seed + 1);  // "ElementHeader"
  cond(w, seed + 2);  // "Grep"
  common(w, 5598);
  common(w, 5598);
  id(w, seed);
  i32(w, seed + 3);
  PartitionId201120240Reader::write(w, seed + 4);
}

TEST_F(WatchElemToTestClass, MarshalledRecordsReadEveryEntryWhole) {
  Read r;
  StreamWriter w;
  w.writeCount(3);
  id(w, 8);
  marshalled(w, 10);
  id(w, 3);
  marshalled(w, 20);
  id(w, 8);
  marshalled(w, 30);
  r.run(3927, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(r.session.queue.entries().size(), 9u);
  const Value* map = callValue(r.object(), "setReadyItems");
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->items.size(), 2u);
  EXPECT_EQ(map->items[0].items[0], Value::id(3));
  EXPECT_EQ(map->items[1].items[0], Value::id(8));
  const VxBmObject* first = asObject(map->items[1].items[1]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*callValue(first, "setId"), Value::id(10));
  EXPECT_EQ(*callValue(first, "setPartitionId"), Value::integer(14));
  EXPECT_EQ(setterNames(first), (std::vector<std::string>{"setCompactElement", "setCompactGRep", "setId",
                                                          "setNobleFlags", "setPartitionId"}));
  const Trail made = hookTrail(r);
  EXPECT_EQ(std::count(made.begin(), made.end(), Trail::value_type{Event::Created, "VxBmXMarshalledRec"}), 3);
}

// The zone edit-mode manager reads its base part into the object, then keeps
// the current state in that object's unused storage, a given target too.
TEST_F(WatchElemToTestClass, ZoneEditModeManagerStoresItsStateOnTheTarget) {
  VxSmartPtr<VxBmObject> target = create(VxBmZoneEditModeMgr::desc());
  StreamWriter w;
  rk::SampleGen g = vx::samples::generator();
  vx::samples::write(g, 2018, 241, w);  // the edit-mode-manager part
  i32(w, -3);
  Read r;
  r.run(3932, w, target);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(r.hookCount(Event::Created, target.get()), 0);
  EXPECT_EQ(r.hookCount(Event::ElementRead), 0);
  const Calls sets = stored(r, target.get());
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.back(), (std::pair<std::string, Value>{"m_currentState", Value::integer(-3)}));
}

// The zone element: an empty space list still reaches its setter, and the
// 28 fixed items follow the count directly.
TEST_F(WatchElemToTestClass, ZoneElementReadsItsFixedItemsAfterAnEmptyList) {
  Read r;
  StreamWriter w;
  ElementPart().write(w);
  w.writeCount(0);
  point(w, 1, 2, 3);
  for (int k = 0; k < 16; ++k) num(w, k);
  i32(w, 4);
  i32(w, 5);
  id(w, 6);
  id(w, 7);
  for (int k = 0; k < 7; ++k) flag(w, k == 6);
  i32(w, 99);  // the next record's
  r.run(3933, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  VxBmObject* o = r.object();
  EXPECT_EQ(*callValue(o, "setSpaceIds"), Value::array({}));
  EXPECT_EQ(*callValue(o, "setCalculatedHydronicCoolingFlow"), Value::number(15));
  EXPECT_EQ(*callValue(o, "setSpaceOAOption"), Value::integer(5));
  EXPECT_EQ(*callValue(o, "setPhaseId"), Value::id(7));
  EXPECT_EQ(setterNames(o).back(), "setUseAirChangesPerHour");
  EXPECT_EQ(*callValue(o, "setUseAirChangesPerHour"), Value::boolean(true));
  EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, "VxBmZoneElement"}, {Event::ElementRead, "VxBmZoneElement"}}));
}

// The test class's map: an empty one still reaches its setter; a repeated key
// keeps its first level data, and both are read and announced.
TEST_F(WatchElemToTestClass, TestClassMapKeepsTheFirstLevelDataOfAKey) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> keys;
    std::size_t entries;
  };
  const Case cases[] = {{"empty", {}, 0}, {"repeated", {4, 4}, 1}};
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    rk::SampleGen g = vx::samples::generator();
    w.writeCount(static_cast<std::int32_t>(c.keys.size()));
    for (std::int64_t k : c.keys) {
      id(w, k);
      vx::samples::write(g, 2018, 2133, w);
    }
    r.run(4035, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    const Value* map = callValue(r.object(), "setTestMap");
    ASSERT_NE(map, nullptr) << c.what;
    EXPECT_EQ(map->items.size(), c.entries) << c.what;
    const Trail made = hookTrail(r);
    EXPECT_EQ(std::count(made.begin(), made.end(), Trail::value_type{Event::Created, "VxBmLevelMapData"}),
              static_cast<long>(c.keys.size()))
        << c.what;
  }
}

// The validity warning's room-bounding item is a value: one object is made,
// the warning's.
TEST_F(WatchElemToTestClass, ValidityWarningMakesOneObject) {
  Read r;
  StreamWriter w;
  rk::SampleGen g = vx::samples::generator();
  vx::samples::write(g, 2018, 158, w);
  id(w, 1);
  i32(w, 2);
  flag(w, true);
  r.run(3940, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, "VxBmGbXMLValidityWarning"}}));
  EXPECT_EQ(setterNames(r.object()),
            (std::vector<std::string>{"setRbItem", "setElem", "setType", "setSilent"}));
}

}  // namespace
}  // namespace recordtest
