// The class records from VolumeDividerTracker to WarpVertexControl: the wall
// cutout steps built on one base part, the connection control's deferred list
// ahead of its two single deferred members, nested record arrays announced
// in stream order, a map that meets a key twice, a wall sweep read into a
// target with its new sweep description, and the sweep curve step's three
// deferred lists and four maps.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base_then_own.h"
#include "impl/VxBmWallFlipControl.h"
#include "impl/VxBmWallSweep.h"
#include "record_fields.h"
#include "records_support.h"

namespace recordtest {
namespace {

using namespace fields;

using VolumeDividerToWarpVertex = LeavesNothingAlive;

// The cutout-step base part: the geometry-step part, an int, three ids, three
// flags and a counted list of flags.
void cutoutBase(StreamWriter& w, const std::vector<bool>& flags) {
  common(w, 6099);
  i32(w, 7);
  id(w, 1);
  id(w, 2);
  id(w, 3);
  flag(w, true);
  flag(w, false);
  flag(w, true);
  w.writeCount(static_cast<std::int32_t>(flags.size()));
  for (bool f : flags) flag(w, f);
}

// Every wall cutout step reads the base part first, into its own object, and
// then only its own items; none of them is told to the hooks after reading,
// and what follows the record is left alone.
TEST_F(VolumeDividerToWarpVertex, CutoutStepsReadTheBasePartThenTheirOwnItems) {
  struct Case {
    std::vector<bool> flags;
    OwnItems own;
  };
  const Case cases[] = {
      {{}, {"plain cutout", 3857, "VxBmWallCutoutGStep", [](StreamWriter&) {}, {}}},
      {{true, false},
       {"complex cutout", 3855, "VxBmWallComplexCutoutGStep", [](StreamWriter& w) { flag(w, true); },
        {{"setOnlyWarnIfNoActiveFaces", Value::boolean(true)}}}},
      {{false},
       {"embedded wall", 3858, "VxBmWallEmbedWallGStep",
        [](StreamWriter& w) {
          i32(w, -4);
          flag(w, false);
        },
        {{"setGId", Value::integer(-4)}, {"setUserSet", Value::boolean(false)}}}},
      // Two ints, then four, with no count before either, then one more.
      {{},
       {"rectangular opening", 3871, "VxBmWallRectOpeningGStep",
        [](StreamWriter& w) {
          for (int v : {11, 12, 21, 22, 23, 24, 30}) i32(w, v);
        },
        {{"setMidEndsIds", Value::array({Value::integer(11), Value::integer(12)})},
         {"setOpeningFacesIds",
          Value::array({Value::integer(21), Value::integer(22), Value::integer(23), Value::integer(24)})},
         {"setOpeningStepId", Value::integer(30)}}}},
      {{true},
       {"shadow cutout", 3875, "VxBmWallShadowCutoutGStep",
        [](StreamWriter& w) {
          id(w, 40);
          i32(w, 41);
        },
        {{"setOtherWallId", Value::id(40)}, {"setGId", Value::integer(41)}}}},
      // The sweep's shadow cutout holds the shadow cutout's items and no more.
      {{},
       {"sweep shadow cutout", 3883, "VxBmWallSweepShadowCutoutGStep",
        [](StreamWriter& w) {
          id(w, 40);
          i32(w, 41);
        },
        {{"setOtherWallId", Value::id(40)}, {"setGId", Value::integer(41)}}}},
  };
  for (const Case& c : cases) {
    std::vector<Value> flags;
    for (bool f : c.flags) flags.push_back(Value::boolean(f));
    expectBaseThenOwn(c.own, [&](StreamWriter& w) { cutoutBase(w, c.flags); },
                      {{"setCutSomething", Value::integer(7)},
                       {"setInstId", Value::id(1)},
                       {"setInfillIdBefore", Value::id(2)},
                       {"setInfillIdAfter", Value::id(3)},
                       {"setIsTrueBoolean", Value::boolean(true)},
                       {"setUseUnattachedVoids", Value::boolean(false)},
                       {"setRemovedWholeGeometry", Value::boolean(true)},
                       {"setIsTrueBooleanArr", Value::array(flags)}});
  }
}

// "Loops" takes its count and that many values through one disposition, all
// before "Path" and "VVList"; a count of 0 reads nothing more for it.
TEST_F(VolumeDividerToWarpVertex, ConnectionControlQueuesItsLoopsFirst) {
  // The element part alone, as the volume divider tracker holds it: what it
  // queues comes before the control's own members.
  Read element;
  ASSERT_TRUE(readsWhole(element, 3848, [](StreamWriter& w) { ElementPart().write(w); }));
  const std::size_t elementQueued = element.session.queue.entries().size();
  for (const std::vector<int>& loops : {std::vector<int>{}, std::vector<int>{5, 6, 7}}) {
    Read r;
    StreamWriter w;
    ElementPart().write(w);
    condList(w, loops);
    cond(w, 8);  // "Path"
    cond(w, 9);  // "VVList"
    id(w, 10);
    i32(w, -1);
    flag(w, true);
    r.run(3850, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << loops.size();
    VxBmObject* o = r.object();
    std::vector<std::string> want;
    for (std::size_t k = 0; k < loops.size(); ++k) want.push_back("Loops");
    want.push_back("Path");
    want.push_back("VVList");
    const auto members = queuedMembers(r);
    ASSERT_EQ(members.size(), elementQueued + want.size()) << loops.size();
    EXPECT_EQ(std::vector<std::string>(members.begin() + static_cast<long>(elementQueued), members.end()), want);
    for (std::size_t k = elementQueued; k < members.size(); ++k)
      EXPECT_EQ(r.session.queue.entries()[k].disposition.owner, static_cast<void*>(o)) << k;
    const Calls calls = callsOf(o);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(Calls(calls.end() - 3, calls.end()), (Calls{{"setBlendId", Value::id(10)},
                                                          {"setWhichEnd", Value::integer(-1)},
                                                          {"setStyleA", Value::boolean(true)}}));
    EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, "VxBmVtxConnectCtrlElem"},
                                   {Event::ElementRead, "VxBmVtxConnectCtrlElem"}}));
  }
}

// The join default setting's records are new objects, each announced before
// its fields in stream order, and only the setting is told after reading; an
// empty list still reaches its setter and creates nothing.
TEST_F(VolumeDividerToWarpVertex, JoinDefaultSettingAnnouncesEachRecordInOrder) {
  for (int count : {0, 2}) {
    Read r;
    StreamWriter w;
    ElementPart().write(w);
    w.writeCount(count);
    for (int k = 0; k < count; ++k) {
      str(w, k ? "second" : "first");
      i32(w, 1);
      i32(w, 2);
      flag(w, true);
      w.writeCount(1);
      i32(w, 3);  // a wall function
      w.writeCount(1);
      AStringWrapper201120240Reader::write(w, VxString("2 h"));  // a fire rating
      ids(w, {4, 5});
    }
    i32(w, 6);  // setWallPartFlag
    r.run(3863, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << count;
    Trail want{{Event::Created, "VxBmWallJoinDefaultSetting"}};
    for (int k = 0; k < count; ++k) want.emplace_back(Event::Created, "VxBmWallJoinDefaultSettingRecord");
    want.emplace_back(Event::ElementRead, "VxBmWallJoinDefaultSetting");
    EXPECT_EQ(hookTrail(r), want) << count;
    const Value* records = callValue(r.object(), "setDefaultSettingRecordArr");
    ASSERT_NE(records, nullptr) << count;
    ASSERT_EQ(records->items.size(), static_cast<std::size_t>(count));
    if (count) {
      EXPECT_EQ(callsOf(asObject(records->items[1])),
                (Calls{{"setName", Value::string("second")},
                       {"setLayerCleanupType", Value::integer(1)},
                       {"setMiteringType", Value::integer(2)},
                       {"setSelectAllFireRatings", Value::boolean(true)},
                       {"setWallFunctions", Value::array({Value::integer(3)})},
                       {"setFireRatings", Value::array({Value::string("2 h")})},
                       {"setBasicWallTypeIds", Value::array({Value::id(4), Value::id(5)})}}));
    }
    EXPECT_EQ(*callValue(r.object(), "setWallPartFlag"), Value::integer(6));
  }
}

// The join tweak's map keeps the tag set read first for a repeated key; the
// later entry is still read whole (its tag set made and let go).
TEST_F(VolumeDividerToWarpVertex, JoinTweakMapKeepsTheFirstTagSetOfAKey) {
  Read r;
  StreamWriter w;
  common(w, 6099);
  w.writeCount(3);
  for (int key : {7, 3, 7}) {
    id(w, key);
    common(w, 5084);
  }
  ids(w, {1});
  w.writeCount(0);  // setHealingParents
  r.run(3867, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const Value* map = callValue(r.object(), "setAffectedEdgesTags");
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->items.size(), 2u);
  EXPECT_EQ(map->items[0].items[0], Value::id(3));
  EXPECT_EQ(map->items[1].items[0], Value::id(7));
  EXPECT_EQ(r.hookCount(Event::Created), 1 + 3);
  EXPECT_EQ(*callValue(r.object(), "setHealingParents"), Value::array({}));
}

// The run-time data: the room-plan need is an int, not a flag; "PrevLocLine"
// is queued between the flag and the change list, whose items are new
// objects announced in stream order.
TEST_F(VolumeDividerToWarpVertex, RunTimeDataQueuesBetweenItsFields) {
  Read r;
  StreamWriter w;
  i32(w, 2);
  flag(w, true);
  cond(w, 3);  // "PrevLocLine"
  w.writeCount(0);
  r.run(3874, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(callsOf(r.object()), (Calls{{"setNeedsRoomPlan", Value::integer(2)},
                                         {"setNeedsAutojoin", Value::boolean(true)},
                                         {"setLocLineChangeData", Value::array({})}}));
  EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"PrevLocLine"});
  EXPECT_EQ(r.session.queue.entries()[0].disposition.owner, static_cast<void*>(r.object()));
  EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, "VxBmWallRunTimeData"}}));
}

// The sweep description of a wall sweep is a new object even when the sweep
// is a given target: only the description is announced, and the target gets
// it through its setter.
TEST_F(VolumeDividerToWarpVertex, WallSweepTargetGetsANewSweepDescription) {
  VxSmartPtr<VxBmObject> target = create(VxBmWallSweep::desc());
  StreamWriter w;
  rk::SampleGen g = vx::samples::generator();
  vx::samples::write(g, 2018, 331, w);  // the host-object part
  for (double d : {1.0, 2.0, 3.0}) num(w, d);
  id(w, 4);
  id(w, 5);
  for (int v : {6, 7, 8, 9}) i32(w, v);
  for (int k = 0; k < 5; ++k) flag(w, k % 2 == 0);
  cond(w, 10);  // "ProfileExtents"
  id(w, 11);
  flag(w, true);
  Read r;
  r.run(3876, w, target);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(r.result.object.get(), static_cast<VxRxObject*>(target.get()));
  ASSERT_GE(hookTrail(r).size(), 1u);
  EXPECT_EQ(hookTrail(r).back(), (std::pair<Event, std::string>{Event::Created, "VxBmWallSweepInfo"}));
  EXPECT_EQ(r.hookCount(Event::Created, target.get()), 0);
  EXPECT_EQ(r.hookCount(Event::ElementRead), 0);
  const Value* info = callValue(target.get(), "setWallSweepInfo");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(className(asObject(*info)), "VxBmWallSweepInfo");
  EXPECT_EQ(callValue(asObject(*info), "setFixed") ? *callValue(asObject(*info), "setFixed") : Value(),
            Value::boolean(true));
  EXPECT_EQ(queuedMembers(r).back(), "ProfileExtents");
  EXPECT_EQ(r.session.queue.entries().back().disposition.owner, static_cast<void*>(asObject(*info)));
  EXPECT_EQ(*callValue(target.get(), "setNotFinal"), Value::boolean(true));
}

// The sweep curve step: three deferred lists, each its count and items, then
// two maps of pull-backs and two of end infos, the first entry of a repeated
// key kept.
TEST_F(VolumeDividerToWarpVertex, SweepCurveStepReadsListsThenMaps) {
  Read r;
  StreamWriter w;
  common(w, 6099);
  i32(w, 1);
  id(w, 2);
  flag(w, false);
  condList(w, {});      // "Curves"
  condList(w, {4, 5});  // "ReturnCurves"
  condList(w, {6});     // "OffsetCurves"
  w.writeCount(0);      // setPullBackParam0
  w.writeCount(0);      // setPullBackParam1
  w.writeCount(2);      // setJoinedSweeps: one key twice
  rk::SampleGen g = vx::samples::generator();
  for (int k = 0; k < 2; ++k) {
    common(w, 4791);  // the shared reader gives the same end tag each time
    vx::samples::write(g, 2018, 79, w);
  }
  w.writeCount(0);  // setMiterEnds
  r.run(3878, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"ReturnCurves", "ReturnCurves", "OffsetCurves"}));
  EXPECT_EQ(setterNames(r.object()),
            (std::vector<std::string>{"setSide", "setHostId", "setHasFakeCurve", "setPullBackParam0",
                                      "setPullBackParam1", "setJoinedSweeps", "setMiterEnds"}));
  EXPECT_EQ(callValue(r.object(), "setJoinedSweeps")->items.size(), 1u);
  const Trail made = hookTrail(r);
  EXPECT_EQ(std::count(made.begin(), made.end(), Trail::value_type{Event::Created, "VxBmEndInfo"}), 2);
}

// A target of another class is refused before a byte is read.
TEST_F(VolumeDividerToWarpVertex, EndControlRefusesATargetOfAnotherClass) {
  VxSmartPtr<VxBmObject> wrong = create(VxBmWallFlipControl::desc());
  Read r;
  StreamWriter w;
  ElementPart().write(w);
  EXPECT_THROW(r.run(3859, w, wrong), VxError_NotThatKindOfClass);
  EXPECT_EQ(r.consumed, 0u);
  EXPECT_TRUE(r.hooks().empty());
  EXPECT_TRUE(wrong->calls().empty());
}

}  // namespace
}  // namespace recordtest
