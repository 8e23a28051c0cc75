// The element part and the classes built on it: what a record consumes, which
// hooks are told, what the model and the dynamic queue receive.
#include <algorithm>
#include <climits>

#include "impl/VxBmFabricArea.h"
#include "records_support.h"
#include "vx/order.h"

namespace recordtest {
namespace {


using ElementClasses = LeavesNothingAlive;

TEST_F(ElementClasses, ElementRecordCreatesNotifiesAndDelivers) {
  Read r;
  StreamWriter w;
  ElementPart element;
  element.constrInfo = {71, 72, 73};
  element.write(w);
  r.run(37, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(className(o), "VxBmElement");
  EXPECT_EQ(callsOf(o), element.calls());

  ASSERT_EQ(r.hooks().size(), 2u);
  EXPECT_EQ(r.hooks()[0].event, Event::Created);
  EXPECT_EQ(r.hooks()[1].event, Event::ElementRead);
  EXPECT_EQ(r.hooks()[0].object.get(), o);
  EXPECT_EQ(r.hooks()[1].object.get(), o);

  // Four "Parameters" dispositions, then one per member; the list delivers
  // each item to the same member; every value is owned by the element.
  const std::vector<std::string> members = {"Parameters", "Parameters", "Parameters", "Parameters", "GeomSteps",
                                            "GeomTable",  "ConstrInfo", "ConstrInfo", "ConstrInfo", "CellList"};
  const std::vector<int> values = {1, 2, 3, 4, 5, 6, 71, 72, 73, 8};
  const auto& q = r.session.queue.entries();
  ASSERT_EQ(q.size(), members.size());
  for (std::size_t k = 0; k < q.size(); ++k) {
    EXPECT_EQ(memberName(q[k].disposition), members[k]) << "queue entry " << k;
    EXPECT_EQ(q[k].disposition.owner, static_cast<void*>(o));
    EXPECT_EQ(q[k].disposition.flag, 0);
    EXPECT_EQ(q[k].disposition.index, -1);
    EXPECT_EQ(q[k].disposition.last, -1);
    EXPECT_EQ(q[k].disposition.pairElementPresent, 0);
    EXPECT_EQ(q[k].value, VxTfVariant(values[k])) << "queue entry " << k;
  }
  // The document reference resolves the "Database" disposition at once.
  ASSERT_EQ(r.session.queue.resolves().size(), 1u);
  EXPECT_EQ(memberName(r.session.queue.resolves()[0].disposition), "Database");
  EXPECT_EQ(r.session.queue.resolves()[0].disposition.owner, static_cast<void*>(o));
}

TEST_F(ElementClasses, EmptyOrNegativeConstrInfoCountReadsNoItem) {
  for (int count : {0, -1}) {
    Read r;
    StreamWriter w;
    for (int k = 1; k <= 6; ++k) cond(w, k);
    w.writeCount(count);
    cond(w, 8);  // read as "CellList"
    ControlledDocAccess201120240Reader::write(w, 1);
    for (int k = 1; k <= 8; ++k) id(w, k);
    for (int k = 0; k < 3; ++k) boolReader::write(w, false);
    r.run(37, w);
    EXPECT_EQ(r.consumed, r.bytes.size()) << "count " << count;
    const auto& q = r.session.queue.entries();
    ASSERT_EQ(q.size(), 7u);
    EXPECT_EQ(memberName(q[6].disposition), "CellList");
    EXPECT_EQ(q[6].value, VxTfVariant(8));
  }
}

// Records that are their base part alone, or empty: they consume exactly that
// and set nothing of their own; the after-read notification follows the class.
struct BaseOnly {
  unsigned index;
  const char* name;
  bool elementPart;
  bool notify;
};

class BaseOnlyRecords : public ElementClasses, public ::testing::WithParamInterface<BaseOnly> {};

TEST_P(BaseOnlyRecords, ConsumeExactlyTheirBasePart) {
  const BaseOnly& c = GetParam();
  Read r;
  StreamWriter w;
  ElementPart element;
  if (c.elementPart) element.write(w);
  w.writeInt32(424242);  // the next record: must stay unread
  r.run(c.index, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(className(o), c.name);
  if (c.elementPart)
    EXPECT_EQ(callsOf(o), element.calls());
  else
    EXPECT_TRUE(o->calls().empty());
  EXPECT_EQ(r.hookCount(Event::Created, o), 1);
  EXPECT_EQ(r.hookCount(Event::ElementRead), c.notify ? 1 : 0);
  EXPECT_EQ(r.hooks().size(), c.notify ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Records, BaseOnlyRecords,
    ::testing::Values(BaseOnly{1247, "VxBmElementGroupAssociation", true, true},
                      BaseOnly{1318, "VxBmEnergyAnalysisSpaceElem", true, true},
                      BaseOnly{1377, "VxBmExternalParamLock", true, true},
                      BaseOnly{1392, "VxBmExtrusionBase", true, true},
                      BaseOnly{1469, "VxBmFabricationPartRoutingControl", true, true},
                      BaseOnly{1238, "VxBmElementContextSpecificViewData", false, false},
                      BaseOnly{1366, "VxBmExtendedPartitionInterface", false, false},
                      BaseOnly{1382, "VxBmExternalResourceLoadContent", false, false},
                      BaseOnly{1438, "VxBmFabricationConfigurationLoadContent", false, false}),
    [](const auto& info) { return std::to_string(info.param.index); });

// Class 1394 is the part of class 529, which begins with the part of class
// 530: an element id, a bool, then the "CurveLoops" list; nothing more.
TEST_F(ElementClasses, TwoLevelBasePartWithoutOwnFields) {
  Read r;
  StreamWriter w;
  id(w, 7);
  boolReader::write(w, true);
  condList(w, {31, 32});
  w.writeInt32(99);
  r.run(1394, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(className(o), "VxBmExtrusionElemExtrusionHelper");
  std::vector<std::pair<std::string, Value>> want = {{"setSketchId", Value::id(7)},
                                                     {"setIsComplete", Value::boolean(true)}};
  EXPECT_EQ(callsOf(o), want);
  const auto& q = r.session.queue.entries();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(memberName(q[0].disposition), "CurveLoops");
  EXPECT_EQ(q[0].disposition.owner, static_cast<void*>(o));
  EXPECT_EQ(r.hooks().size(), 1u);
}

// Class 1399 reads the part of class 1273, which reads the element part; all
// three carry the after-read notification. Its own fields hold a nested
// record of a shared reader.
void writeFabricArea(StreamWriter& w, const ElementPart& element) {
  element.write(w);
  w.writeCount(0);    // held elements
  cond(w, 41);        // "LayoutProvider"
  condList(w, {42});  // "TypeInfos"
  w.writeDouble(1.5);
  id(w, 501);
  w.writeInt32(3);
  id(w, 502);
  w.writeInt32(4);
  id(w, 503);
  id(w, 504);
  common(w, 5528);  // the numbering partition cell, a new object
  w.writeDouble(2.5);
  w.writeDouble(3.5);
  w.writeInt32(5);
  w.writeInt32(6);
  w.writeInt32(7);
  id(w, 505);
  boolReader::write(w, true);
}

TEST_F(ElementClasses, NotifiesOnceFromTheOutermostReader) {
  Read r;
  StreamWriter w;
  ElementPart element;
  writeFabricArea(w, element);
  r.run(1399, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(className(o), "VxBmFabricArea");
  // Created first for the area, then for the nested cell; read once, for the area.
  ASSERT_EQ(r.hooks().size(), 3u);
  EXPECT_EQ(r.hooks()[0].event, Event::Created);
  EXPECT_EQ(r.hooks()[0].object.get(), o);
  EXPECT_EQ(r.hooks()[1].event, Event::Created);
  EXPECT_EQ(className(r.hooks()[1].object.get()), "VxBmNumberingPartitionDataCell");
  EXPECT_EQ(r.hooks()[2].event, Event::ElementRead);
  EXPECT_EQ(r.hooks()[2].object.get(), o);

  auto calls = callsOf(o);
  ASSERT_EQ(calls.size(), 11u + 1u + 15u);
  EXPECT_EQ(calls[10].first, "setDummy");
  EXPECT_EQ(calls[11].first, "setHeldElems");
  EXPECT_EQ(calls[12].first, "setCoverOffset");
  EXPECT_EQ(calls[19].first, "setNumberingPartitionCell");
  EXPECT_EQ(calls[19].second.kind, Value::Kind::Object);
  EXPECT_EQ(calls.back(), std::make_pair(std::string("setHostIsValidPart"), Value::boolean(true)));
}

TEST_F(ElementClasses, TargetOfTheRightClassGetsEverySetterAndNoHook) {
  VxSmartPtr<VxBmObject> target(VxSmartPtr<VxBmObject>::attach(
      static_cast<VxBmObject*>(VxBmFabricArea::desc()->create())));
  {
    Read r;
    StreamWriter w;
    ElementPart element;
    writeFabricArea(w, element);
    r.run(1399, w, target);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(r.object(), target.get());
    EXPECT_EQ(target->calls().size(), 11u + 1u + 15u);
    // Only the nested record is new, and announced; nothing is told about the target.
    ASSERT_EQ(r.hooks().size(), 1u);
    EXPECT_EQ(r.hooks()[0].event, Event::Created);
    EXPECT_EQ(className(r.hooks()[0].object.get()), "VxBmNumberingPartitionDataCell");
  }
  target = nullptr;
}

// Element group: every deferred member of the record has flag 0 except
// "DrawOrderIds".
TEST_F(ElementClasses, OnlyDrawOrderIdsCarriesTheDispositionFlag) {
  ASSERT_TRUE(vx::samples::find(2018, 1241)) << "class 1241 is not generated yet";
  Read r;
  StreamWriter w;
  ElementPart element;
  element.constrInfo = {};
  element.write(w);
  w.writeDouble(0.5);
  id(w, 11);
  id(w, 12);
  boolReader::write(w, false);
  boolReader::write(w, true);
  cond(w, 21);            // "LastUpdatedAttachedParentTrf"
  cond(w, 22);            // "DrawOrderIds"
  cond(w, 23);            // "PlacementHelper"
  condList(w, {24, 25});  // "RefFaces"
  cond(w, 26);            // "GroupViewSpecificData"
  for (int k = 0; k < 3; ++k) w.writeCount(0);  // deleted, removed, excluded indices
  w.writeCount(0);                              // member index to tag
  w.writeCount(0);                              // instance reference ids
  r.run(1241, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  int flagged = 0;
  for (const auto& e : r.session.queue.entries()) {
    EXPECT_EQ(e.disposition.owner, static_cast<void*>(o));
    if (memberName(e.disposition) == "DrawOrderIds") {
      EXPECT_EQ(e.disposition.flag, 1);
      EXPECT_EQ(e.value, VxTfVariant(22));
      ++flagged;
    } else {
      EXPECT_EQ(e.disposition.flag, 0) << memberName(e.disposition);
    }
  }
  EXPECT_EQ(flagged, 1);
  EXPECT_EQ(r.session.queue.entries().size(), 7u + 6u);  // element part, then the group's
  EXPECT_EQ(r.hookCount(Event::ElementRead, o), 1);
}

// The int32 of a value struct's 64-bit setter is widened with its sign.
struct Widening {
  unsigned index;
  const char* setter;
  std::int32_t in;
  long long out;
};

class WideningRecords : public ElementClasses, public ::testing::WithParamInterface<Widening> {};

TEST_P(WideningRecords, SignExtendsToSixtyFourBits) {
  const Widening& c = GetParam();
  ASSERT_TRUE(vx::samples::find(2018, c.index)) << "class " << c.index << " is not generated yet";
  Read r;
  StreamWriter w;
  if (c.index == 465) {
    EpisodeId201120240Reader::write(w, 9);
    w.writeInt32(c.in);
  } else {  // 534
    w.writeInt32(c.in);
    id(w, 3);
    w.writeInt16(2);
  }
  Value v = r.run(c.index, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const Value* field = structField(v, c.setter);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(*field, Value::integer(c.out));
  EXPECT_TRUE(r.hooks().empty());
}

INSTANTIATE_TEST_SUITE_P(Records, WideningRecords,
                         ::testing::Values(Widening{465, "setOriginalElementHandle", -1, -1},
                                           Widening{465, "setOriginalElementHandle", 7, 7},
                                           Widening{534, "setOtherInt64", -1, -1},
                                           Widening{534, "setOtherInt64", INT_MIN, INT_MIN},
                                           Widening{534, "setOtherInt64", INT_MAX, INT_MAX}));

// A queued pair hands each member to the queue while the member's reader
// and the reader's context copy still live: both go after its addData.
TEST_F(ElementClasses, QueuedPairMembersAreQueuedWhileTheirReadersLive) {
  Read r;
  StreamWriter w;
  ASSERT_TRUE(vx::samples::writeRecord(2018, 246, w));
  ElementIdIntPair201120230Reader::write(w, {VxBmObjectId::fromValue(4), -9});
  vx::order::Recording rec;
  r.run(815, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  // (The pick's own deferred members reach the queue while it is read.)
  const std::vector<std::string> calls = rec.calls({"addData pair", "release context"});
  const auto first = std::find(calls.begin(), calls.end(), "addData pair 0");
  ASSERT_LE(first + 6, calls.end());
  EXPECT_EQ(std::vector<std::string>(first, first + 6),
            (std::vector<std::string>{"addData pair 0", "release context", "release context", "addData pair 1",
                                      "release context", "release context"}));
}

// Class 1281: two element ids with no count in front, then the int32.
TEST_F(ElementClasses, FixedCountOfTwoIdsHasNoCountInTheStream) {
  Read r;
  StreamWriter w;
  id(w, 61);
  id(w, 62);
  w.writeInt32(3);
  r.run(1281, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  std::vector<std::pair<std::string, Value>> want = {
      {"setOverlappingElems", Value::array({Value::id(61), Value::id(62)})}, {"setMsgType", Value::integer(3)}};
  EXPECT_EQ(callsOf(r.object()), want);
}

// Class 1461: the deferred member of the unused-storage object is resolved
// at once, with the storage object as owner; the id is stored as its stub.
TEST_F(ElementClasses, DeferredStorageMemberIsOwnedByTheStorageObject) {
  Read r;
  StreamWriter w;
  cond(w, 81);
  id(w, 82);
  id(w, 83);
  r.run(1461, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  auto storages = r.session.storages->storagesOf(o);
  ASSERT_EQ(storages.size(), 1u);
  VxBmObject* storage = storages[0].get();
  ASSERT_EQ(r.session.queue.entries().size(), 1u);
  EXPECT_EQ(r.session.queue.entries()[0].disposition.owner, static_cast<void*>(storage));
  EXPECT_EQ(memberName(r.session.queue.entries()[0].disposition), "m_oGeometryData");
  ASSERT_EQ(r.session.queue.resolves().size(), 1u);
  EXPECT_EQ(r.session.queue.resolves()[0].disposition.owner, static_cast<void*>(storage));
  ASSERT_EQ(storage->memberSets().size(), 1u);
  EXPECT_EQ(storage->memberSets()[0].member->name().toUtf8(), "m_insulationLiningCategoryId");
  EXPECT_EQ(storage->memberSets()[0].index, -1);
  EXPECT_EQ(vx::toValue(storage->memberSets()[0].value), Value::id(82));
  std::vector<std::pair<std::string, Value>> want = {{"setPartTypeId", Value::id(83)}};
  EXPECT_EQ(callsOf(o), want);
}

// Class 1301 resolves its deferred storage member before it reads the next
// item: with the queue refusing the "LightFixtureData" value, the resolve is
// already made, and the refusal ends the read with nothing left alive.
TEST_F(ElementClasses, DeferredStorageMemberIsResolvedBeforeTheNextItem) {
  Read r;
  StreamWriter w;
  ElementPart element;
  element.constrInfo = {};
  element.write(w);
  cond(w, 91);  // "m_oEnergyAnalysisConstructionData"
  cond(w, 92);  // "LightFixtureData"
  vx::failQueueAfter(9);  // the element's seven, the storage member's, then this one
  EXPECT_THROW(r.run(1301, w), VxError);
  vx::failQueueAfter(0);
  ASSERT_EQ(r.session.queue.entries().size(), 8u);
  EXPECT_EQ(memberName(r.session.queue.entries()[7].disposition), "m_oEnergyAnalysisConstructionData");
  ASSERT_EQ(r.session.queue.resolves().size(), 2u);  // "Database", then the storage member
  EXPECT_EQ(memberName(r.session.queue.resolves()[1].disposition), "m_oEnergyAnalysisConstructionData");
  EXPECT_EQ(r.session.queue.resolves()[1].disposition.owner, r.session.queue.entries()[7].disposition.owner);
  EXPECT_EQ(r.consumed, r.bytes.size());
}

}  // namespace
}  // namespace recordtest
