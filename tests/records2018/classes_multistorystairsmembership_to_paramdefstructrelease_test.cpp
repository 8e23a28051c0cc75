// The class records from MultistoryStairsMembership to ParamDefStructRelease
// (five description files): the parameter-definition part and its family,
// the converted values, the deferred maps, the stored double and the base
// parts read by host readers.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "impl/VxBmParamDefFamSym.h"
#include "impl/VxBmTableData.h"
#include "records_support.h"

namespace recordtest {
namespace {



// The parameter-definition part: a caption, the group's element id, the
// parameter element's handle and three flags.
void paramDefPart(StreamWriter& w, std::int64_t group = 42) {
  str(w, "caption");
  id(w, group);
  ElementId201120241Reader::write(w, VxDbHandle(77));
  flag(w, true);
  flag(w, false);
  flag(w, true);
}
// What the parameter-definition part hands its setters: the group's type id
// is the one of the id's handle, not the id itself.
Calls paramDefCalls(std::int64_t group = 42) {
  return {{"setCaption", Value::string("caption")},
          {"setGroupTypeId", vx::toValue(VxBmVizudTypeId(VxDbHandle(static_cast<std::uint64_t>(group))))},
          {"setParamElemId", Value::uinteger(77)},
          {"setIsAllowVaryBetweenGroups", Value::boolean(true)},
          {"setIsReadOnly", Value::boolean(false)},
          {"setIsUserVisible", Value::boolean(true)}};
}
Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using MultistoryStairsToParamDefStructRelease = LeavesNothingAlive;

// The group's type id is built from the handle of the element id read, the
// null id included; the two are different values of different kinds.
TEST_F(MultistoryStairsToParamDefStructRelease, GroupTypeIdIsBuiltFromTheIdsHandle) {
  for (std::int64_t group : {std::int64_t{42}, std::int64_t{0}, std::int64_t{9000000000}}) {
    Read r;
    StreamWriter w;
    paramDefPart(w, group);
    r.run(269, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << group;
    EXPECT_EQ(callsOf(r.object()), paramDefCalls(group)) << group;
    EXPECT_EQ(*callValue(r.object(), "setGroupTypeId"),
              Value::string("handle:" + std::to_string(group))) << group;
  }
}

// Every parameter-definition record starts with the parameter-definition
// part, read into the one object the outermost reader created; the record's
// own fields follow in stream order, and nothing more is read.
TEST_F(MultistoryStairsToParamDefStructRelease, ParamDefRecordsStartWithTheParamDefPart) {
  struct Case {
    unsigned index;
    const char* cls;
    std::function<void(StreamWriter&)> own;
    Calls calls;  // after the parameter-definition part
  };
  const Case cases[] = {
      {2443, "VxBmParamDefAdaptiveConstrains", [](StreamWriter&) {}, {}},
      {2629, "VxBmParamDefStructRelease", [](StreamWriter&) {}, {}},
      {2453, "VxBmParamDefAngle",
       [](StreamWriter& w) {
         i32(w, -90);
         i32(w, 90);
         flag(w, true);
       },
       {{"setLowBound", Value::integer(-90)}, {"setUpBound", Value::integer(90)},
        {"setForceMinutes", Value::boolean(true)}}},
      // The bounds are handed on as read, a low bound above the up bound too.
      {2554, "VxBmParamDefInt",
       [](StreamWriter& w) {
         i32(w, 5);
         i32(w, -5);
       },
       {{"setLowBound", Value::integer(5)}, {"setUpBound", Value::integer(-5)}}},
      {2583, "VxBmParamDefNoOfPoles",
       [](StreamWriter& w) {
         i32(w, 1);
         i32(w, 3);
       },
       {{"setLowBound", Value::integer(1)}, {"setUpBound", Value::integer(3)}}},
      // The unassigned string is an int32, not a string.
      {2579, "VxBmParamDefMaterialBrowse",
       [](StreamWriter& w) {
         i32(w, 7);
         i32(w, 8);
         flag(w, false);
       },
       {{"setUnassignedString", Value::integer(7)}, {"setExtraButtonFlag", Value::integer(8)},
        {"setIncludeParams", Value::boolean(false)}}},
      {2577, "VxBmParamDefMRATagFamilies",
       [](StreamWriter& w) {
         id(w, 9);
         flag(w, true);
       },
       {{"setCategoryId", Value::id(9)}, {"setAllowNone", Value::boolean(true)}}},
      // The rebar hook's bar type parameter, then the path reinforcement's
      // shape, on the one object.
      {2591, "VxBmParamDefPathReinforcementHook",
       [](StreamWriter& w) {
         id(w, 5);
         id(w, 6);
       },
       {{"setCorrespondingBarTypeParamId", Value::id(5)}, {"setCorrespondingShapeId", Value::id(6)}}},
      {2581, "VxBmParamDefMullionProfileFamily",
       [](StreamWriter& w) {
         str(w, "<none>");
         flag(w, true);
         flag(w, false);
       },
       {{"setNoneChoiceText", Value::string("<none>")}, {"setHasNoneChoice", Value::boolean(true)},
        {"setOneCurveLoopOnly", Value::boolean(false)}}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    paramDefPart(w);
    c.own(w);
    i32(w, 1);  // the next record's
    r.run(c.index, w);
    ASSERT_EQ(r.consumed, r.bytes.size() - 5) << c.cls;
    ASSERT_NE(r.object(), nullptr) << c.cls;
    EXPECT_EQ(className(r.object()), c.cls);
    EXPECT_EQ(callsOf(r.object()), paramDefCalls() + c.calls) << c.cls;
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, c.cls}})) << c.cls;
  }
}

// A family member given a target of its own class fills it and tells no
// hook.
TEST_F(MultistoryStairsToParamDefStructRelease, FamilyMemberFillsItsTarget) {
  VxSmartPtr<VxBmObject> own = create(VxBmParamDefFamSym::desc());
  {
    Read r;
    StreamWriter w;
    paramDefPart(w);
    id(w, 3);
    flag(w, false);
    r.run(2534, w, own);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(r.object(), own.get());
    const Calls ownFields = {{"setCategoryId", Value::id(3)}, {"setAllowNone", Value::boolean(false)}};
    EXPECT_EQ(callsOf(own.get()), paramDefCalls() + ownFields);
    EXPECT_TRUE(r.hooks().empty());
  }
  own = nullptr;
}

// The combo function's record: the parameter-definition part, a new choice
// list, then the two maps of the static combo; a key given twice keeps its
// first text, and empty maps are still set.
TEST_F(MultistoryStairsToParamDefStructRelease, ComboFunctionReadsTheStaticCombosMaps) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::int64_t, const char*>> idTexts;
    Value kept;
  };
  const auto entry = [](std::int64_t k, const char* s) { return Value::array({Value::id(k), Value::string(s)}); };
  const Case cases[] = {
      {"empty", {}, Value::array({})},
      {"repeated key", {{4, "four"}, {2, "two"}, {4, "again"}}, Value::array({entry(2, "two"), entry(4, "four")})},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    paramDefPart(w);
    w.writeCount(0);  // the choice list's choices
    i32(w, 3);        // its storage type
    w.writeCount(c.idTexts.empty() ? 0 : 1);
    if (!c.idTexts.empty()) common(w, 4610);
    w.writeCount(static_cast<std::int32_t>(c.idTexts.size()));
    for (const auto& [k, s] : c.idTexts) {
      id(w, k);
      str(w, s);
    }
    r.run(2484, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    VxBmObject* o = r.object();
    const auto names = setterNames(o);
    ASSERT_EQ(names.size(), 9u) << c.what;
    EXPECT_EQ(std::vector<std::string>(names.begin() + 6, names.end()),
              (std::vector<std::string>{"setChoiceList", "setTextMapInt", "setTextMapElementId"}));
    EXPECT_EQ(*callValue(o, "setTextMapElementId"), c.kept) << c.what;
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmParamDefComboFunction"},
                                   {Event::Created, "VxBmComboChoiceList"}}))
        << c.what;
  }
}

// The secondary-data failure mode is a flag handed on as the int 1 or 0.
TEST_F(MultistoryStairsToParamDefStructRelease, FailureModeFlagBecomesOneOrZero) {
  for (bool mode : {true, false}) {
    Read r;
    StreamWriter w;
    w.writeCount(1);  // the collected primary-data ids
    NOBLE_DocumentId201620240Reader::write(w, 3);
    i32(w, 4);
    i32(w, 5);
    id(w, 6);
    condList(w, {1, 2});  // "WarningCollection"
    flag(w, mode);
    r.run(649, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << mode;
    VxBmObject* o = r.object();
    EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setCollectedPrimaryDataIds", "setFailureMode"}));
    EXPECT_EQ(*callValue(o, "setFailureMode"), Value::integer(mode ? 1 : 0)) << mode;
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"WarningCollection", "WarningCollection"}));
    EXPECT_TRUE(r.session.queue.resolves().empty());
  }
}

// A deferred map reaches no setter: its count and entries are read, and its
// member is resolved once, also when the map is empty; the fields after it
// are still read.
TEST_F(MultistoryStairsToParamDefStructRelease, DeferredMapsResolveOnceAndReachNoSetter) {
  struct Case {
    const char* what;
    unsigned index;
    std::function<void(StreamWriter&)> write;
    const char* member;
    std::vector<std::string> setters;
  };
  const Case cases[] = {
      {"posted warning, no resolution", 2366,
       [](StreamWriter& w) {
         w.writeCount(0);
         cond(w, 1);  // "FailureDefinitionId"
         w.writeCount(1);
         id(w, 2);
         w.writeCount(0);  // "Resolutions"
       },
       "Resolutions", {"setAdditionalElements", "setFailureElements"}},
      {"posted warning, two resolutions", 2366,
       [](StreamWriter& w) {
         w.writeCount(0);
         cond(w, 1);
         w.writeCount(0);
         w.writeCount(2);
         common(w, 5415);
         common(w, 5415);
       },
       "Resolutions", {"setAdditionalElements", "setFailureElements"}},
      {"noble warnings", 2377, [](StreamWriter& w) { w.writeCount(0); }, "NobleWarningsMap", {}},
      {"schema registry", 2397,
       [](StreamWriter& w) {
         StaticIntegerReader::write(w, 4);  // "AppInfoForPreTouching"
         cond(w, 5);                        // "MatchRegistry"
         w.writeCount(1);
         common(w, 4937);
         cond(w, 6);  // "PartitionRegistry"
       },
       "PartitionId2stableMatchedNumberSequence", {}},
      {"secondary data storage", 2358,
       [](StreamWriter& w) {
         w.writeCount(0);                   // "AppInfoData"
         w.writeCount(0);                   // setData
         StaticIntegerReader::write(w, 7);  // "Doc"
         for (int k = 0; k < 4; ++k) w.writeCount(0);
       },
       "AppInfoData",
       {"setData", "setEnqueuedData2primaryParents", "setInvalidatedInTransaction", "setInvalidatingCandidates",
        "setPrimary2SecondaryDataIdMap"}},
  };
  for (const Case& c : cases) {
    Read r;
    ASSERT_TRUE(readsWhole(r, c.index, c.write)) << c.what;
    VxBmObject* o = r.object();
    EXPECT_EQ(setterNames(o), c.setters) << c.what;
    const auto& resolves = r.session.queue.resolves();
    ASSERT_EQ(resolves.size(), 1u) << c.what;
    EXPECT_EQ(memberName(resolves[0].disposition), c.member) << c.what;
    EXPECT_EQ(resolves[0].disposition.owner, static_cast<void*>(o)) << c.what;
  }
}

// The network segment's Reynolds number goes to the unused storage as a
// double and to no setter; the velocity after it reaches its setter.
TEST_F(MultistoryStairsToParamDefStructRelease, ReynoldsNumberIsKeptInUnusedStorage) {
  Read r;
  StreamWriter w;
  w.writeCount(1);  // downstream segments
  id(w, 1);
  i32(w, 2);
  w.writeCount(0);  // upstream segments
  for (double d : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}) num(w, d);
  num(w, 2300.5);  // "m_reynoldNumber"
  num(w, 0.7);
  i32(w, 8);
  i32(w, 9);
  flag(w, true);
  r.run(2221, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  const auto storages = r.session.storages->storagesOf(o);
  ASSERT_EQ(storages.size(), 1u);
  EXPECT_EQ(className(storages[0].get()), "VxBmUnusedStorage2018_2209");
  ASSERT_EQ(storages[0]->memberSets().size(), 1u);
  EXPECT_EQ(storages[0]->memberSets()[0].member->name().toUtf8(), "m_reynoldNumber");
  EXPECT_EQ(vx::toValue(storages[0]->memberSets()[0].value), Value::number(2300.5));
  EXPECT_EQ(setterNames(o),
            (std::vector<std::string>{"setDownstreamSegments", "setUpstreamSegments", "setCoefficient", "setFlow",
                                      "setFriction", "setFrictionFactor", "setPressureDrop",
                                      "setRelativeRoughness", "setVelocity", "setFlowState", "setSectionNumber",
                                      "setIsCriticalPath"}));
  EXPECT_EQ(*callValue(o, "setVelocity"), Value::number(0.7));
  EXPECT_EQ(*callValue(o, "setUpstreamSegments"), Value::array({}));
}

// The 64-bit datum of a propagation filter is the int32 widened with its
// sign; the atom type is a 16-bit integer.
TEST_F(MultistoryStairsToParamDefStructRelease, FilterDatumIsWidenedWithItsSign) {
  const struct {
    std::int32_t datum;
    long long widened;
  } cases[] = {
      {-1, -1},
      {2147483647, 2147483647},
      {-2147483647 - 1, -2147483648LL},
      {0, 0},
  };
  for (const auto& c : cases) {
    Read r;
    StreamWriter w;
    str(w, "parent");
    str(w, "child");
    i32(w, c.datum);
    VxInt16Reader::write(w, -3);
    r.run(2416, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.datum;
    VxBmObject* o = r.object();
    EXPECT_EQ(*callValue(o, "setOtherData64"), Value::integer(c.widened)) << c.datum;
    EXPECT_EQ(*callValue(o, "setAtomType"), Value::integer(-3));
  }
}

// Base parts that the host's shared readers read fill the object the record
// creates: it is announced once, and its own fields follow.
TEST_F(MultistoryStairsToParamDefStructRelease, BasePartsOfSharedReadersFillTheRecordsObject) {
  struct Case {
    unsigned index;
    const char* cls;
    std::function<void(StreamWriter&)> write;
    Calls calls;
  };
  const Case cases[] = {
      {170, "VxBmNumericRevisionSettings",
       [](StreamWriter& w) {
         common(w, 5916);
         i32(w, 10);
         i32(w, 1);
       },
       {{"setIncrementSize", Value::integer(10)}, {"setStartNumber", Value::integer(1)}}},
      {2431, "VxBmPairwiseSplitInternalFacesStep",
       [](StreamWriter& w) {
         common(w, 6099);
         id(w, 12);
       },
       {{"setJoinedElemId", Value::id(12)}}},
      {632, "VxBmPairBaseGStep",
       [](StreamWriter& w) {
         common(w, 6099);
         id(w, 13);
         flag(w, true);
         flag(w, false);
         flag(w, true);
       },
       {{"setOtherId", Value::id(13)}, {"setUserSet", Value::boolean(true)},
        {"setAllowUserUnjoin", Value::boolean(false)}, {"setIsAssociatedWithColJoinStep", Value::boolean(true)}}},
  };
  for (const Case& c : cases) {
    Read r;
    ASSERT_TRUE(readsWhole(r, c.index, c.write)) << c.cls;
    EXPECT_EQ(className(r.object()), c.cls);
    EXPECT_EQ(callsOf(r.object()), c.calls) << c.cls;
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, c.cls}})) << c.cls;
  }
}

// The panel schedule data's base part is a whole table-data record that the
// host's reader reads into the panel schedule data itself: one object, told
// once; a record whose base part names no object is read on all the same.
TEST_F(MultistoryStairsToParamDefStructRelease, PanelScheduleDataBaseIsItsOwnTableData) {
  for (bool present : {true, false}) {
    Read r;
    StreamWriter w;
    {
      auto table = VxSmartPtr<VxBmTableData>::attach(
          present ? static_cast<VxBmTableData*>(VxBmTableData::desc()->create()) : nullptr);
      TableData201220240Reader::write(w, table);
    }
    cond(w, 1);  // "ActivePhaseloadStyle"
    w.writeCount(0);
    cond(w, 2);  // "InactivePhaseloadStyle"
    id(w, 3);
    id(w, 4);
    i32(w, 42);
    for (int code : {-1, 7, 1000}) i32(w, code);
    for (int k = 0; k < 13; ++k) flag(w, k % 2 == 0);
    r.run(2432, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << present;
    VxBmObject* o = r.object();
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmPanelScheduleData"}})) << present;
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"ActivePhaseloadStyle", "InactivePhaseloadStyle"}));
    // The enumeration codes reach their setters unchanged, unchecked.
    EXPECT_EQ(*callValue(o, "setPanelConfiguration"), Value::integer(-1));
    EXPECT_EQ(*callValue(o, "setPhaseLoadType"), Value::integer(7));
    EXPECT_EQ(*callValue(o, "setScheduleType"), Value::integer(1000));
    EXPECT_EQ(setterNames(o).back(), "setIsSummaryShowsVerticalHeaders");
    EXPECT_EQ(o->calls().size(), 20u);
  }
}

// An opening reads the whole opening-base record first, its deferred member
// before the opening's sketch id, and tells the hooks after reading once.
TEST_F(MultistoryStairsToParamDefStructRelease, OpeningReadsItsBaseAndNotifiesOnce) {
  Read r;
  StreamWriter w;
  ElementPart().write(w);
  i32(w, 2);
  id(w, 50);
  cond(w, 9);  // "RectOpeningData"
  id(w, 51);
  flag(w, true);
  flag(w, false);
  flag(w, true);
  r.run(2419, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmOpening"}, {Event::ElementRead, "VxBmOpening"}}));
  EXPECT_EQ(queuedMembers(r).back(), "RectOpeningData");
  EXPECT_EQ(r.session.queue.entries().back().disposition.owner, static_cast<void*>(o));
  const auto names = setterNames(o);
  ASSERT_GE(names.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 6, names.end()),
            (std::vector<std::string>{"setVersion", "setHostId", "setSketchId", "setTransparent3d",
                                      "setTransparentElev", "setAllowWorkplane"}));
}

}  // namespace
}  // namespace recordtest
