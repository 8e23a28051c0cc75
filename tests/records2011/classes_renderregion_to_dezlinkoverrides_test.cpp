// The class records from RenderRegion to DezLinkOverrides: the roof read
// through its base part on one object, the retouch table's map resolved once,
// the members kept in unused storage, the records that end with their base
// part, and the foreign element references with the records that hold them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fields.h"
#include "impl/VxBmRoof.h"
#include "val/VxBmForeignElemRef.h"

namespace records2011 {
namespace {

using namespace fields;
using recordtest::typedArray;
using Records2011 = LeavesNothingAlive;

// How many times `member` was resolved, and the class of the owner of the
// last of them.
std::pair<int, std::string> resolvedOf(const Read& r, const std::string& member) {
  int n = 0;
  std::string owner;
  for (const auto& res : r.session.queue.resolves())
    if (recordtest::memberName(res.disposition) == member) {
      ++n;
      owner = className(static_cast<VxBmObject*>(res.disposition.owner));
    }
  return {n, owner};
}

// A foreign element reference as the model receives it.
Value foreignRef(std::uint64_t id) {
  VxBmForeignElemRef ref;
  ref.setId(id);
  return vx::toValue(ref);
}

// How many values the queue received for `member`.
long queuedFor(const Read& r, const std::string& member) {
  const std::vector<std::string> q = queuedMembers(r);
  return std::count(q.begin(), q.end(), member);
}

// The roof's own fields after its base parts: the roof-base part (key 997)
// and then the roof's.
void roofFields(StreamWriter& w) {
  id(w, 7);            // setRoofAttrId
  common(w, 5922);     // setCurtainAuxData
  condList(w, {1, 2});  // "RefLayerFaces"
  cond(w, 3);          // "DrivenCGLineDataU"
  cond(w, 4);          // "DrivenCGLineDataV"
  cond(w, 5);          // "m_moveInfo"
  condList(w, {6});    // "RefFaces"
  num(w, 1.5);         // the extrusion depth: two doubles, no count
  num(w, 2.5);
  num(w, 0.25);  // setBaseOffset
  id(w, 8);
  id(w, 9);
  flag(w, true);
}

// A roof reads its roof-base part on the same object: the hooks hear of the
// roof once on creation and once after its last field, the base part's storage
// member is resolved on the roof's storage object, and the extrusion depth is
// exactly two doubles. Given a roof, the record fills it and no hook hears.
TEST_F(Records2011, RoofReadsItsBasePartOnTheSameObject) {
  for (bool withTarget : {false, true}) {
    SCOPED_TRACE(withTarget ? "target" : "created");
    Read r;
    StreamWriter w;
    sample(w, 235);
    roofFields(w);
    const VxSmartPtr<VxBmObject> target = withTarget ? create(VxBmRoof::desc()) : nullptr;
    r.run(2346, w, target);
    ASSERT_EQ(r.consumed, r.bytes.size());
    VxBmObject* o = r.object();
    ASSERT_NE(o, nullptr);
    // The parts' nested members are new objects the hooks hear of too.
    Trail roof;
    for (const auto& call : r.trail())
      if (call.second == "VxBmRoof") roof.push_back(call);
    if (withTarget) {
      EXPECT_EQ(o, target.get());
      EXPECT_TRUE(roof.empty());
    } else {
      EXPECT_EQ(roof, (Trail{{Event::Created, "VxBmRoof"}, {Event::ElementRead, "VxBmRoof"}}));
    }
    EXPECT_EQ(className(o), "VxBmRoof");
    EXPECT_EQ(*callValue(o, "setRoofAttrId"), Value::id(7));
    EXPECT_EQ(*callValue(o, "setExtrusionDepth"), Value::array({Value::number(1.5), Value::number(2.5)}));
    EXPECT_EQ(*callValue(o, "setBaseOffset"), Value::number(0.25));
    EXPECT_EQ(*callValue(o, "setExtrusionDepthAuto"), Value::boolean(true));
    EXPECT_EQ(resolvedOf(r, "m_moveInfo"), (std::pair<int, std::string>{1, "VxBmUnusedStorage2011_997"}));
    EXPECT_EQ(queuedFor(r, "RefLayerFaces"), 2);
    EXPECT_EQ(queuedFor(r, "RefFaces"), 1);
    EXPECT_EQ(resolvedOf(r, "RefLayerFaces").first + resolvedOf(r, "RefFaces").first +
                  resolvedOf(r, "DrivenCGLineDataU").first,
              0);
  }
}

// The retouch table's map reaches the queue through its pair reader (key and
// record as pair elements 0 and 1); "LineworkMap4" is resolved exactly once
// after the last entry, also when the map is empty or its count negative.
TEST_F(Records2011, RetouchTableResolvesItsMapOnceAfterTheLastEntry) {
  for (int count : {-1, 0, 2}) {
    SCOPED_TRACE(count);
    Read r;
    StreamWriter w;
    w.writeCount(count);
    for (int k = 0; k < count; ++k) {
      w.writeCount(0);  // the key's pick: no element picks
      i32(w, 10 + k);  // setPart
      id(w, 20 + k);   // the record's style
      w.writeCount(0);
    }
    id(w, 31);
    id(w, 32);
    flag(w, true);
    r.run(2335, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    VxBmObject* o = r.object();
    std::vector<int> elements;
    std::vector<std::string> classes;
    for (const auto& e : r.session.queue.entries()) {
      if (!e.disposition.pairElementPresent) continue;
      elements.push_back(e.disposition.pairElement);
      VxRxObjectPtr held = vx::toValue(e.value).object;
      classes.push_back(held ? className(held.get()) : "?");
    }
    const int n = count > 0 ? count : 0;
    std::vector<int> wantElements;
    std::vector<std::string> wantClasses;
    for (int k = 0; k < n; ++k) {
      wantElements.insert(wantElements.end(), {0, 1});
      wantClasses.insert(wantClasses.end(), {"VxBmRetouchTableKey", "VxBmRetouchTableRec"});
    }
    EXPECT_EQ(elements, wantElements);
    EXPECT_EQ(classes, wantClasses);
    EXPECT_EQ(resolvedOf(r, "LineworkMap4"), (std::pair<int, std::string>{1, "VxBmRetouchTable"}));
    EXPECT_EQ(recordtest::setterNames(o), (std::vector<std::string>{"setInvisibleGStyleId", "setNotSilhouetteGStyleId",
                                                          "setFaceRecsUpgraded"}));
    EXPECT_EQ(*callValue(o, "setNotSilhouetteGStyleId"), Value::id(32));
  }
}

// The old sheet ids go to storage key 2293 as one typed array of element ids
// in stream order; a count of 0 or less stores an empty array.
TEST_F(Records2011, RevisionCloudKeepsItsOldSheetIdsAsElementIdArray) {
  struct Case {
    int count;
    std::vector<std::int64_t> ids;
  };
  for (const Case& c : {Case{-1, {}}, Case{0, {}}, Case{3, {9, 4, 9}}}) {
    SCOPED_TRACE(c.count);
    Read r;
    StreamWriter w;
    ElementPart().write(w);
    for (int k = 1; k <= 3; ++k) id(w, k);
    w.writeCount(c.count);
    for (auto v : c.ids) id(w, v);
    r.run(2341, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    std::vector<Value> items;
    for (auto v : c.ids) items.push_back(Value::id(v));
    EXPECT_EQ(storedIn(r, r.object(), "VxBmUnusedStorage2011_2293"),
              (std::vector<std::pair<std::string, Value>>{{"m_oldSheetIds", typedArray(269, items)}}));
    EXPECT_EQ(*callValue(r.object(), "setAttrId"), Value::id(3));
  }
}

// The detail user data's document reference is resolved at once; its
// boundary list is only queued, one value per item.
TEST_F(Records2011, RepeatingDetailUserDataResolvesItsDocumentOnly) {
  Read r;
  StreamWriter w;
  common(w, 5149);
  ControlledDocAccess201120240Reader::write(w, 1);
  id(w, 5);
  i32(w, 6);
  i32(w, 7);
  flag(w, true);
  condList(w, {1, 2, 3});
  r.run(2333, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(resolvedOf(r, "Database"), (std::pair<int, std::string>{1, "VxBmRepeatingDetailUserData"}));
  EXPECT_EQ(resolvedOf(r, "Boundary").first, 0);
  EXPECT_EQ(queuedFor(r, "Boundary"), 3);
  EXPECT_EQ(callsOf(r.object()), (Calls{{"setSymbolId", Value::id(5)},
                                        {"setNumber", Value::integer(6)},
                                        {"setStupidGArrayTag", Value::integer(7)},
                                        {"setMirrored", Value::boolean(true)}}));
}

// The room tag keeps five members in storage key 2319, each as its variant and
// in stream order: three doubles without count (twice), two element ids and an
// int32; its placement is only queued.
TEST_F(Records2011, RoomTagStoresItsMembersInStreamOrder) {
  Read r;
  StreamWriter w;
  ElementPart().write(w);
  VxGePoint3dReader<double>::write(w, VxGePoint3d{1, 2, 3});
  for (double d : {0.5, -1.5, 2.25}) num(w, d);  // "m_point"
  VxGeVector3dReader<double>::write(w, VxGeVector3d{4, 5, 6});
  VxGeVector3dReader<double>::write(w, VxGeVector3d{7, 8, 9});
  for (double d : {0.0, 0.0, 1.0}) num(w, d);  // "m_vecModelUp"
  id(w, 11);                                    // "m_roomId"
  id(w, 12);                                    // setSymbolId
  id(w, 13);                                    // "m_areaSchemeId"
  id(w, 14);                                    // setZoneSchemeId
  i32(w, -3);                                   // "m_orientation"
  for (bool b : {true, false, true, false}) flag(w, b);
  cond(w, 9);  // "Placement"
  r.run(2368, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  const auto number = [](double d) { return Value::number(d); };
  EXPECT_EQ(storedIn(r, o, "VxBmUnusedStorage2011_2319"),
            (std::vector<std::pair<std::string, Value>>{
                {"m_point", typedArray(263, {number(0.5), number(-1.5), number(2.25)})},
                {"m_vecModelUp", typedArray(263, {number(0), number(0), number(1)})},
                {"m_roomId", Value::id(11)},
                {"m_areaSchemeId", Value::id(13)},
                {"m_orientation", Value::integer(-3)}}));
  EXPECT_EQ(*callValue(o, "setSymbolId"), Value::id(12));
  EXPECT_EQ(*callValue(o, "setZoneSchemeId"), Value::id(14));
  EXPECT_EQ(*callValue(o, "setIsInRoom"), Value::boolean(false));
  EXPECT_EQ(queuedMembers(r).back(), "Placement");
  EXPECT_EQ(resolvedOf(r, "Placement").first, 0);
}

// Negative counts give empty collections: the room tracking hands six empty id
// arrays to its setters and stores two empty typed arrays (key 2322).
TEST_F(Records2011, RoomTrackingWithNegativeCountsStoresEmptyArrays) {
  Read r;
  StreamWriter w;
  sample(w, 26);
  for (int k = 0; k < 8; ++k) w.writeCount(-1 - k);
  r.run(2371, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  for (const char* s : {"setRoomIds", "setAreaIds", "setMEPSpaceIds", "setRoomTagIds", "setAreaTagIds",
                        "setMEPSpaceTagIds"}) {
    ASSERT_NE(callValue(o, s), nullptr) << s;
    EXPECT_EQ(*callValue(o, s), Value::array({})) << s;
  }
  EXPECT_EQ(storedIn(r, o, "VxBmUnusedStorage2011_2322"),
            (std::vector<std::pair<std::string, Value>>{{"m_linkedRoomsSet", typedArray(269, {})},
                                                        {"m_linkedMEPSpacesSet", typedArray(269, {})}}));
}

// These records are their base part and nothing more: a record of the base
// class read as the derived class is consumed whole, and the hooks hear a
// second time only where the class has that trait.
TEST_F(Records2011, RecordsThatEndWithTheirBasePart) {
  struct Case {
    unsigned index;
    unsigned base;
    const char* name;
    bool secondNotification;
  };
  const Case cases[] = {
      {2330, 26, "VxBmRenderRegionTracking", false},
      {2331, 49, "VxBmRenderSettings", true},
      {2340, 612, "VxBmRevealAttr", true},
      {2342, 104, "VxBmRevisionCloudAttr", true},
      {2347, 103, "VxBmRoofAttributes", true},
      {655, 103, "VxBmRoofAttributesBase", true},
      {1035, 317, "VxBmRoofBasePatternHelper", false},
      {2349, 388, "VxBmRoofExtrusionHelper", false},
      {2350, 317, "VxBmRoofPatternHelper", false},
      {2353, 459, "VxBmRoofSoffit", true},
      {2354, 388, "VxBmRoofSoffitExtrusionHelper", false},
      {2377, 574, "VxBmRunCurveElem", true},
      {2378, 671, "VxBmRunEndControl", true},
      {2387, 53, "VxBmDezLinkInstTracking", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read r;
    StreamWriter w;
    sample(w, c.base);
    i32(w, 12345);  // the next record's
    r.run(c.index, w);
    EXPECT_EQ(r.consumed, r.bytes.size() - 5);
    const Trail seen = r.trail();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (std::pair<Event, std::string>{Event::Created, c.name}));
    const bool second = seen.back() == std::pair<Event, std::string>{Event::ElementRead, c.name};
    EXPECT_EQ(second, c.secondNotification);
  }
}

// ---- records that hold foreign element references ----

// A foreign element reference is read with the format-2018 reading of its
// class, which the records of this format reach through the shared table.

// The reference is one int32 widened with its sign: -1 is the id with all 64
// bits set, not 4294967295. The same steps serve the room-bounding item and
// the room boundary records, which read it between their other fields.
TEST_F(Records2011, ForeignReferencesWidenTheirInt32WithItsSign) {
  struct Case {
    int stored;
    std::uint64_t id;
  };
  const Case cases[] = {{-1, ~std::uint64_t{0}}, {2147483647, 2147483647u}, {-2147483647 - 1, 0xFFFFFFFF80000000u},
                        {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    {
      Read r;
      StreamWriter w;
      id(w, 4);
      i32(w, c.stored);
      const Value item = r.run(146, w);
      ASSERT_EQ(r.consumed, r.bytes.size());
      EXPECT_EQ(*recordtest::structField(item, "setLinkInstOrHostId"), Value::id(4));
      EXPECT_EQ(*recordtest::structField(item, "setLinkRef"), foreignRef(c.id));
    }
    {
      Read r;
      StreamWriter w;
      num(w, 0.5);
      num(w, 0.75);
      id(w, 6);
      i32(w, c.stored);
      i32(w, 8);
      cond(w, 1);
      r.run(2359, w);
      ASSERT_EQ(r.consumed, r.bytes.size());
      EXPECT_EQ(*callValue(r.object(), "setForeignElemRef"), foreignRef(c.id));
      EXPECT_EQ(*callValue(r.object(), "setGNodeTag"), Value::integer(8));
      EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"BndryCurve"}));
    }
  }
}

// Every collection of the link graphic settings holds exactly two items with
// no count: the fill patterns become one blob object each (type 265), the
// fill colours unsigned variants (261) and the hidden flags bool variants
// (258), all in storage key 2332.
TEST_F(Records2011, LinkGraphicSettingsReadFixedPairs) {
  Read r;
  StreamWriter w;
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
  r.run(2381, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  VxBmObject* o = r.object();
  const auto stored = storedIn(r, o, "VxBmUnusedStorage2011_2332");
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].first, "m_fillPatternRef");
  EXPECT_EQ(recordtest::blobValues<VxBmForeignElemRef>(stored[0].second, 8),
            (std::vector<Value>{foreignRef(~0ull), foreignRef(7)}));
  EXPECT_EQ(stored[1], (std::pair<std::string, Value>{
                           "m_fillColor", typedArray(261, {Value::uinteger(0xFFFFFFFFu), Value::uinteger(8)})}));
  EXPECT_EQ(stored[2], (std::pair<std::string, Value>{
                           "m_fillHidden", typedArray(258, {Value::boolean(false), Value::boolean(true)})}));
  EXPECT_EQ(*callValue(o, "setPenNumber"), Value::array({Value::integer(1), Value::integer(2)}));
  EXPECT_EQ(*callValue(o, "setColor"), Value::array({Value::integer(3), Value::integer(4)}));
  EXPECT_EQ(*callValue(o, "setLinePatternRef"), Value::array({foreignRef(5), foreignRef(6)}));
  EXPECT_EQ(*callValue(o, "setMaterialRef"), Value::array({foreignRef(9), foreignRef(10)}));
  EXPECT_EQ(*callValue(o, "setDetailLevel"), Value::integer(2));
  EXPECT_EQ(*callValue(o, "setTransparent"), Value::boolean(true));
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmDezLinkGraphicSettings"}}));
}

// A room element's loads per load class keep the first value of a repeated
// class (the later pair is still consumed); the linked-room data is resolved
// at once on the storage object of key 2315; the bounding items keep their
// order.
TEST_F(Records2011, RoomElemKeepsTheFirstLoadOfAClass) {
  Read r;
  StreamWriter w;
  ElementPart().write(w);
  w.writeCount(3);
  for (auto [k, v] : std::vector<std::pair<std::int64_t, double>>{{5, 1.5}, {3, 2.5}, {5, 9.0}}) {
    id(w, k);
    num(w, v);
  }
  VxGePoint2dReader<double>::write(w, VxGePoint2d{1, 2});
  for (int k = 0; k < 25; ++k) num(w, k);
  for (int k = 0; k < 5; ++k) i32(w, k);
  for (int k = 0; k < 7; ++k) id(w, 40 + k);
  CircuitId201120240Reader::write(w, 77);
  for (bool b : {true, false, true, false}) flag(w, b);
  cond(w, 1);  // "m_oLinkedRoomElemData"
  cond(w, 2);  // "Placement"
  cond(w, 3);  // "SpaceRoomLocationInfo"
  w.writeCount(2);
  for (int k = 0; k < 2; ++k) {
    id(w, 60 + k);
    i32(w, -1 - k);
  }
  condList(w, {4});  // "ReferenceFaces"
  r.run(2363, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(*callValue(o, "setLoadPerLoadClass"),
            Value::array({Value::array({Value::id(3), Value::number(2.5)}),
                          Value::array({Value::id(5), Value::number(1.5)})}));
  EXPECT_EQ(*callValue(o, "setCachedCircuitId"), Value::integer(77));
  EXPECT_EQ(resolvedOf(r, "m_oLinkedRoomElemData"), (std::pair<int, std::string>{1, "VxBmUnusedStorage2011_2315"}));
  EXPECT_EQ(resolvedOf(r, "Placement").first + resolvedOf(r, "ReferenceFaces").first, 0);
  const Value* items = callValue(o, "setVolumeBoundingElems");
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->items.size(), 2u);
  EXPECT_EQ(*recordtest::structField(items->items[1], "setLinkInstOrHostId"), Value::id(61));
  EXPECT_EQ(*recordtest::structField(items->items[1], "setLinkRef"), foreignRef(0xFFFFFFFFFFFFFFFEu));
}

}  // namespace
}  // namespace records2011
