// The class records from RbsRoutePathControl to RebarShape: the system record
// read onto a derived switch system, the navigator tracking's object array
// kept in storage, fixed pairs of flags, maps that meet a key twice, and the
// bar's and the shape's values split between setters, storage and queue.
#include <optional>
#include <stdexcept>

#include "fields.h"
#include "impl/VxBmRbsSwitchSystem.h"
#include "impl/VxBmRbsSystem.h"

namespace records2011 {
namespace {

using namespace fields;
using Records2011 = LeavesNothingAlive;

// A connector id record: an element id, an index and a connector type.
void connectorId(StreamWriter& w, std::int64_t elem) {
  id(w, elem);
  i32(w, 1);
  i32(w, 2);
}

// The value a storage member of `o` was set to; with `storage`, the member
// must belong to that storage class.
std::optional<Value> storedValue(const Read& r, const VxBmObject* o, const std::string& member,
                                 const char* storage = nullptr) {
  for (const auto& [cls, name, value] : r.stored(o))
    if (name == member) {
      if (storage) {
        EXPECT_EQ(cls, storage) << member;
      }
      return value;
    }
  return std::nullopt;
}

// The blob a storage member of `o` holds, with its byte count.
const VxBmBlobObjectImpl* storedBlob(const Read& r, const VxBmObject* o, const std::string& member) {
  for (const auto& st : r.session.storages->storagesOf(o))
    for (const auto& m : st->memberSets())
      if (m.member && m.member->name().toUtf8() == member) {
        VxRxObject* blob = m.value.asObject();
        if (!blob || !blob->isKindOf(VxBmBlobObject::desc())) return nullptr;
        return static_cast<VxBmBlobObject*>(blob)->getImpl();
      }
  return nullptr;
}

// The system record read by a switch system: the element part, the sections
// (a deferred list), the connector manager, the connector ids, three values
// for the storage of key 2087 and the name. Every deferred value is owned by
// the switch system itself and nothing is resolved; only the switch system is
// announced after reading.
TEST_F(Records2011, SwitchSystemReadsTheSystemRecordOnItself) {
  for (const std::vector<int>& sections : {std::vector<int>{}, std::vector<int>{4, 5}}) {
    Read r;
    StreamWriter w;
    elementWithoutPairs(w);
    condList(w, sections);  // "RgSections"
    cond(w, 3);             // "ConnectorMgr"
    w.writeCount(1);
    connectorId(w, 20);
    i32(w, 7);      // "m_systemType"
    flag(w, true);   // "m_bIsDefaultSystem"
    flag(w, false);  // "m_bIsValid"
    str(w, "lighting");
    r.run(2199, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << sections.size();
    VxBmObject* o = r.object();
    EXPECT_EQ(className(o), "VxBmRbsSwitchSystem");

    std::vector<std::string> want(sections.size(), "RgSections");
    want.push_back("ConnectorMgr");
    const auto queued = queuedMembers(r);
    ASSERT_GE(queued.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(queued.end() - want.size(), queued.end()), want);
    const auto& entries = r.session.queue.entries();
    for (std::size_t k = entries.size() - want.size(); k < entries.size(); ++k)
      EXPECT_EQ(entries[k].disposition.owner, static_cast<void*>(o));
    for (const auto& member : resolvedMembers(r)) EXPECT_NE(member, "RgSections");

    EXPECT_EQ(storedValue(r, o, "m_systemType", "VxBmUnusedStorage2011_2087"), Value::integer(7));
    EXPECT_EQ(storedValue(r, o, "m_bIsDefaultSystem"), Value::boolean(true));
    EXPECT_EQ(storedValue(r, o, "m_bIsValid"), Value::boolean(false));
    const Value* ids = callValue(o, "setBaseConnectorIdArray");
    ASSERT_NE(ids, nullptr);
    ASSERT_EQ(ids->items.size(), 1u);
    EXPECT_EQ(*callValue(asObject(ids->items[0]), "setId"), Value::id(20));
    EXPECT_EQ(setterNames(o).back(), "setStrName");
    EXPECT_EQ(*callValue(o, "setStrName"), Value::string("lighting"));
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmRbsSwitchSystem"},
                               {Event::Created, "VxBmConnectorId"},
                               {Event::ElementRead, "VxBmRbsSwitchSystem"}}));
  }
}

// A switch system given as target is filled without a hook call; a plain
// system given to the switch system's reader is refused before any byte.
TEST_F(Records2011, SwitchSystemFillsItsTargetAndRefusesABaseClassTarget) {
  struct Case {
    VxTfClass* target;
    bool fails;
  };
  for (const Case& c : {Case{VxBmRbsSwitchSystem::desc(), false}, Case{VxBmRbsSystem::desc(), true}}) {
    VxSmartPtr<VxBmObject> target = create(c.target);
    {
      Read r;
      StreamWriter w;
      elementWithoutPairs(w);
      condList(w, {});
      cond(w, 3);
      w.writeCount(0);
      i32(w, 1);
      flag(w, false);
      flag(w, false);
      str(w, "s");
      if (c.fails) {
        EXPECT_THROW(r.run(2199, w, target), VxError_NotThatKindOfClass);
        EXPECT_EQ(r.consumed, 0u);
        EXPECT_TRUE(target->calls().empty());
      } else {
        r.run(2199, w, target);
        EXPECT_EQ(r.consumed, r.bytes.size());
        EXPECT_EQ(r.object(), target.get());
        EXPECT_EQ(setterNames(target.get()).back(), "setStrName");
      }
      EXPECT_TRUE(r.trail().empty());
    }
  }
}

// Without a class container the default systems can only come as an empty
// list: the storage (key 2157) still receives an empty object array 265, and
// the fifteen id lists reach their setters in order, empty ones included.
TEST_F(Records2011, NavigatorTrackingStoresAnEmptyObjectArrayWithoutContainer) {
  const char* lists[] = {"setDuctAccessoryIdSet",       "setDuctFittingIdSet",          "setDuctTerminalIdSet",
                         "setPipeAccessoryIdSet",       "setPipeFittingIdSet",          "setElectricalEquipmentIdSet",
                         "setElectricalFixturesIdSet",  "setLightingFixturesIdSet",     "setMechanicalEquipmentIdSet",
                         "setPlumbingFixturesIdSet",    "setSpecialityEquipmentIdSet",  "setMechanicalSystemIdSet",
                         "setPipingSystemIdSet",        "setElectricalSystemIdSet",     "setPendingAdditionsIdSet"};
  for (int count : {0, -1}) {
    Read r;
    StreamWriter w;
    staticInt(w, 5);  // "Database"
    w.writeCount(count);
    for (int k = 0; k < 15; ++k) ids(w, k == 1 ? std::vector<std::int64_t>{30, 31} : std::vector<std::int64_t>{});
    for (int k = 0; k < 5; ++k) id(w, 40 + k);
    r.run(2204, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << count;
    VxBmObject* o = r.object();
    const auto systems = storedValue(r, o, "m_mapUserDefaultSystem", "VxBmUnusedStorage2011_2157");
    ASSERT_TRUE(systems);
    EXPECT_EQ(systems->kind, Value::Kind::Variant);
    EXPECT_EQ(systems->code, 265);
    EXPECT_TRUE(systems->items.empty());
    Calls want;
    for (int k = 0; k < 15; ++k)
      want.emplace_back(lists[k], Value::array(k == 1 ? std::vector<Value>{Value::id(30), Value::id(31)}
                                                      : std::vector<Value>{}));
    want.emplace_back("setDefaultDataPanelTemplateId", Value::id(40));
    want.emplace_back("setDefaultSwitchboardTemplateId", Value::id(41));
    want.emplace_back("setDefaultBranchPanelTemplateId", Value::id(42));
    want.emplace_back("setDefaultBranchTwoColumnCircuitsDownTemplateId", Value::id(43));
    want.emplace_back("setDefaultBranchOneColumnCircuitsTemplateId", Value::id(44));
    EXPECT_EQ(callsOf(o), want);
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmRbsSystemNavigatorTracking"}}));
  }
}

// The wire curve's two end pairs are exactly two flags each, no count before
// them: the fields after the curve part are read where they stand.
TEST_F(Records2011, WireCurveReadsTwoFlagsPerEndPair) {
  ASSERT_TRUE(vx::samples::find(2011, 2136)) << "the figure-curve part (class 2136) is not described yet";
  struct Case {
    bool manual[2];
    bool dynamic[2];
  };
  for (const Case& c : {Case{{true, false}, {false, true}}, Case{{false, false}, {true, true}}}) {
    Read r;
    StreamWriter w;
    ASSERT_TRUE(vx::samples::writeRecord(2011, 2136, w));
    cond(w, 9);  // "DesignPropManager"
    VxGeVector3dReader<double>::write(w, VxGeVector3d{1, 0, 0});
    VxGeVector3dReader<double>::write(w, VxGeVector3d{0, 1, 0});
    num(w, 0.25);
    i32(w, 1);
    i32(w, 2);
    for (bool b : {true, false, true}) flag(w, b);
    flag(w, c.manual[0]);
    flag(w, c.manual[1]);
    flag(w, c.dynamic[0]);
    flag(w, c.dynamic[1]);
    r.run(2210, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    VxBmObject* o = r.object();
    EXPECT_EQ(*callValue(o, "setManualModifiedEnds"),
              Value::array({Value::boolean(c.manual[0]), Value::boolean(c.manual[1])}));
    EXPECT_EQ(*callValue(o, "setDynamicUpdateEnds"),
              Value::array({Value::boolean(c.dynamic[0]), Value::boolean(c.dynamic[1])}));
    EXPECT_EQ(setterNames(o).back(), "setDynamicUpdateEnds");
    EXPECT_EQ(queuedMembers(r).back(), "DesignPropManager");
    EXPECT_EQ(r.session.queue.entries().back().disposition.owner, static_cast<void*>(o));
  }
}

// The material's maps keep the first entry of a repeated key: a repeated
// temperature rating is still read whole (a new object, announced) and then
// dropped; every map reaches its setter, an empty one too.
TEST_F(Records2011, WireMaterialMapsKeepTheFirstOfARepeatedKey) {
  Read r;
  StreamWriter w;
  w.writeCount(3);  // temperature ratings: 7, 7 again, 5
  const std::pair<std::int64_t, std::int64_t> ratings[] = {{7, 70}, {7, 71}, {5, 50}};  // key, insulation id
  for (const auto& [key, insulation] : ratings) {
    id(w, key);
    w.writeCount(0);  // wire sizes
    ids(w, {insulation});
  }
  w.writeCount(0);  // ground sizes
  w.writeCount(0);  // correction factors
  r.run(2213, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();

  const Value* map = callValue(o, "setMapTemperatureRatings");
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->items.size(), 2u);
  EXPECT_EQ(map->items[0].items[0], Value::id(5));
  EXPECT_EQ(map->items[1].items[0], Value::id(7));
  VxBmObject* kept = asObject(map->items[1].items[1]);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(*callValue(kept, "setSetInsulationIds"), Value::array({Value::id(70)}));
  EXPECT_EQ(*callValue(o, "setMapGroundSizes"), Value::array({}));
  EXPECT_EQ(*callValue(o, "setMapCorrectionFactors"), Value::array({}));
  // The material info and three ratings, the repeated one included.
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmRbsWireMaterialInfo"},
                             {Event::Created, "VxBmRbsWireTemperatureRatingInfo"},
                             {Event::Created, "VxBmRbsWireTemperatureRatingInfo"},
                             {Event::Created, "VxBmRbsWireTemperatureRatingInfo"}}));
}

// The bar keeps its parameter map as a typed array 271 of [id, [value]]
// entries (also when empty), its shape transform as a 128-byte blob, its two
// hook ids as a typed array 269 (no count in the stream) and its ids as stub
// variants; "JoinArr" is left to the loader and nothing is resolved.
TEST_F(Records2011, RebarSplitsItsValuesBetweenSettersStorageAndQueue) {
  for (bool withParams : {false, true}) {
    Read r;
    StreamWriter w;
    ElementPart().write(w);
    condList(w, {1, 2});  // "JoinArr"
    std::map<VxBmObjectId, VxTfVariant> params;
    if (withParams) {
      params[VxBmObjectId::fromValue(9)] = VxTfVariant(3.5);
      params[VxBmObjectId::fromValue(4)] = VxTfVariant(8);
    }
    ParamVector201120240Reader::write(w, params);
    str(w, "A1");
    num(w, 10.0);  // "m_barLength"
    num(w, 11.0);  // "m_endPar"
    num(w, 12.0);  // "m_maxSpacing"
    common(w, 5197);
    VxGeMatrix3d m;
    m.m[0][3] = 4;
    Trf201120240Reader::write(w, m);
    num(w, 13.0);  // "m_startPar"
    id(w, 50);     // "m_barTypeId"
    id(w, 51);     // "m_hookId"
    id(w, 52);
    id(w, 53);     // setHostId
    i32(w, 2);     // "m_layoutRule"
    i32(w, 6);     // "m_numBars"
    id(w, 54);     // "m_shapeId"
    flag(w, true);
    flag(w, false);
    flag(w, true);
    r.run(2233, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << withParams;
    VxBmObject* o = r.object();

    const auto stored = storedValue(r, o, "m_params", "VxBmUnusedStorage2011_2186");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->code, 271);
    std::vector<Value> entries;
    if (withParams) {
      entries.push_back(Value::array({Value::id(4), Value::array({Value::integer(8)})}));
      entries.push_back(Value::array({Value::id(9), Value::array({Value::number(3.5)})}));
    }
    EXPECT_EQ(stored->items, entries);
    const auto hooks = storedValue(r, o, "m_hookId");
    ASSERT_TRUE(hooks);
    EXPECT_EQ(hooks->code, 269);
    EXPECT_EQ(hooks->items, (std::vector<Value>{Value::id(51), Value::id(52)}));
    EXPECT_EQ(storedValue(r, o, "m_barTypeId"), Value::id(50));
    EXPECT_EQ(storedValue(r, o, "m_shapeId"), Value::id(54));
    EXPECT_EQ(storedValue(r, o, "m_numBars"), Value::integer(6));
    EXPECT_EQ(storedValue(r, o, "m_includeLastBar"), Value::boolean(false));
    const VxBmBlobObjectImpl* blob = storedBlob(r, o, "m_shapeInstTrf");
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->size(), 128u);
    EXPECT_EQ(blob->value(), vx::toValue(m));

    const Calls all = callsOf(o);
    ASSERT_GE(all.size(), 4u);
    const Calls own(all.end() - 4, all.end());
    EXPECT_EQ(own[0], (std::pair<std::string, Value>{"setSchedMark", Value::string("A1")}));
    EXPECT_EQ(own[1].first, "setSavedHostTrf");
    EXPECT_EQ(own[2], (std::pair<std::string, Value>{"setHostId", Value::id(53)}));
    EXPECT_EQ(own[3], (std::pair<std::string, Value>{"setIsNormOppositeOfAPICreationNorm", Value::boolean(true)}));
    const auto queued = queuedMembers(r);
    EXPECT_EQ(std::vector<std::string>(queued.end() - 2, queued.end()),
              (std::vector<std::string>{"JoinArr", "JoinArr"}));
    for (const auto& member : resolvedMembers(r)) EXPECT_NE(member, "JoinArr");
  }
}

// The geometry step's three members belong to its storage object (key 2192)
// and each is resolved at once, the curve list also when it is empty.
TEST_F(Records2011, RebarGeometryStepResolvesItsStorageMembers) {
  for (const std::vector<int>& curves : {std::vector<int>{}, std::vector<int>{1, 2, 3}}) {
    Read r;
    StreamWriter w;
    common(w, 6099);
    condList(w, curves);  // "m_rebarCurves"
    cond(w, 8);           // "m_refPoint"
    cond(w, 9);           // "m_oGeometry"
    r.run(2239, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << curves.size();
    std::vector<std::string> want(curves.size(), "m_rebarCurves");
    want.push_back("m_refPoint");
    want.push_back("m_oGeometry");
    EXPECT_EQ(queuedMembers(r), want);
    for (const auto& e : r.session.queue.entries())
      EXPECT_EQ(className(static_cast<VxBmObject*>(e.disposition.owner)), "VxBmUnusedStorage2011_2192");
    EXPECT_EQ(resolvedMembers(r), (std::vector<std::string>{"m_rebarCurves", "m_refPoint", "m_oGeometry"}));
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmRebarGStep"}}));
  }
}

// The end-of-bar handle keeps its two points in storage as 24-byte blobs.
TEST_F(Records2011, EndOfBarHandleKeepsItsPointsAsBlobs) {
  Read r;
  StreamWriter w;
  common(w, 5317);
  XYZ201120240Reader::write(w, VxGePoint3d{1, 2, 3});
  XYZ201120240Reader::write(w, VxGePoint3d{0, 0, -1});
  r.run(2241, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  const VxBmBlobObjectImpl* end = storedBlob(r, o, "m_barEnd");
  const VxBmBlobObjectImpl* dir = storedBlob(r, o, "m_barDir");
  ASSERT_NE(end, nullptr);
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(end->size(), 24u);
  EXPECT_EQ(end->value(), vx::toValue(VxGePoint3d{1, 2, 3}));
  EXPECT_EQ(dir->value(), vx::toValue(VxGePoint3d{0, 0, -1}));
}

// The shape's three fixed pairs take two items each with no count; its
// listening dimensions and arc data belong to its storage (key 2209) and are
// resolved at once, the family type table is the shape's own and is not; the
// vertices and edges are new objects kept as object arrays 265, each vertex
// announced twice.
TEST_F(Records2011, RebarShapeSplitsItsValuesBetweenSettersStorageAndQueue) {
  ASSERT_TRUE(vx::samples::find(2011, 104)) << "the symbol part (class 104) is not described yet";
  Read r;
  StreamWriter w;
  ASSERT_TRUE(vx::samples::writeRecord(2011, 104, w));
  condList(w, {});  // "m_listenDims"
  ids(w, {60});
  i32(w, 3);  // setStyle
  id(w, 61);
  id(w, 62);  // setValidHookTypes
  id(w, 63);
  i32(w, 6);  // setMajorSegmentIndex
  i32(w, 4);  // setHook
  i32(w, 5);
  i32(w, 2);  // "m_nBendPlanes"
  i32(w, 7);  // setHookOri
  i32(w, 8);
  flag(w, true);
  flag(w, false);  // "m_is2d"
  ParamVector201120240Reader::write(w, {});
  cond(w, 1);  // "FamilyTypeTable"
  w.writeCount(1);  // vertices
  condList(w, {});
  i32(w, 9);
  i32(w, 10);
  flag(w, true);
  w.writeCount(0);  // edges
  cond(w, 2);  // "m_arcData"
  r.run(2256, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();

  EXPECT_EQ(*callValue(o, "setValidHookTypes"), Value::array({Value::id(62), Value::id(63)}));
  EXPECT_EQ(*callValue(o, "setHook"), Value::array({Value::integer(4), Value::integer(5)}));
  EXPECT_EQ(*callValue(o, "setHookOri"), Value::array({Value::integer(7), Value::integer(8)}));
  EXPECT_EQ(*callValue(o, "setMajorSegmentIndex"), Value::integer(6));
  EXPECT_EQ(*callValue(o, "setStyle"), Value::integer(3));
  EXPECT_EQ(storedValue(r, o, "m_nBendPlanes"), Value::integer(2));
  EXPECT_EQ(storedValue(r, o, "m_is2d", "VxBmUnusedStorage2011_2209"), Value::boolean(false));
  const auto vertices = storedValue(r, o, "m_vertices");
  ASSERT_TRUE(vertices);
  EXPECT_EQ(vertices->code, 265);
  ASSERT_EQ(vertices->items.size(), 1u);
  const auto edges = storedValue(r, o, "m_edges");
  ASSERT_TRUE(edges);
  EXPECT_EQ(edges->code, 265);
  EXPECT_TRUE(edges->items.empty());

  const auto queued = queuedMembers(r);
  EXPECT_EQ(std::vector<std::string>(queued.end() - 2, queued.end()),
            (std::vector<std::string>{"FamilyTypeTable", "m_arcData"}));
  const auto resolved = resolvedMembers(r);
  ASSERT_GE(resolved.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(resolved.end() - 2, resolved.end()),
            (std::vector<std::string>{"m_listenDims", "m_arcData"}));
  const auto trail = r.trail();
  ASSERT_GE(trail.size(), 3u);
  EXPECT_EQ(Trail(trail.end() - 3, trail.end()),
            (Trail{{Event::Created, "VxBmRebarShapeVertex"},
                   {Event::ElementRead, "VxBmRebarShapeVertex"},
                   {Event::ElementRead, "VxBmRebarShape"}}));
}

}  // namespace
}  // namespace records2011
