// The class records from RbsWireMaterialParamDefCombo to
// RebarShapeConstraintAngleFromFixedDir: the central ids in their own widths,
// the rebar records that keep members in unused storage (plain values,
// deferred members owned by the storage object, two storages for one
// object), and the document reference resolved in the middle of a record.
#include <functional>
#include <map>
#include <string>

#include "records_support.h"

namespace recordtest {
namespace {

using Event = vx::RecordingHook::Event;
using Calls = std::vector<std::pair<std::string, Value>>;

// The members an object's storage objects received, storage by storage in
// the order they were fetched.
std::vector<std::pair<std::string, Calls>> stored(const Read& r, const VxBmObject* o) {
  std::vector<std::pair<std::string, Calls>> out;
  for (const auto& s : r.session.storages->storagesOf(o)) {
    Calls sets;
    for (const auto& m : s->memberSets()) sets.emplace_back(m.member->name().toUtf8(), vx::toValue(m.value));
    out.emplace_back(className(s.get()), sets);
  }
  return out;
}

using RbsWireMaterialParamDefComboToRebarShape = LeavesNothingAlive;

// The readable element info hands each id over in the width its reader
// gives: 64, 32 and 16 bits, the sign kept.
TEST_F(RbsWireMaterialParamDefComboToRebarShape, ReadableElementInfoKeepsEachWidth) {
  Read r;
  StreamWriter w;
  CentralElementId201120240Reader::write(w, -2);
  CentralWorksetId201320240Reader::write(w, -3);
  UserID201120240Reader::write(w, static_cast<short>(-4));
  r.run(1199, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const Calls calls = callsOf(r.object());
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].first, "setElemId");
  EXPECT_EQ(calls[0].second, Value::integer(-2));
  EXPECT_EQ(calls[1], (std::pair<std::string, Value>{"setWorksetId", Value::integer(-3)}));
  EXPECT_EQ(calls[2], (std::pair<std::string, Value>{"setOwner2", Value::integer(-4)}));
}

// The assembly component descriptor: "Database" is resolved once, right
// after its reference is read and before the normal is set; the shape id goes
// to the storage of key 3047 as an id and to no setter.
TEST_F(RbsWireMaterialParamDefComboToRebarShape, ComponentDescriptorResolvesItsDocumentAndStoresTheShape) {
  ASSERT_TRUE(vx::samples::find(2018, 1820)) << "the arc (class 1820) is not described yet";
  Read r;
  StreamWriter w;
  ASSERT_TRUE(vx::samples::writeRecord(2018, 1820, w));  // the arc
  w.writeCount(0);                                       // family parameters
  condList(w, {1, 2});                                   // "BarsVertices"
  ControlledConstDocAccess201120240Reader::write(w, 1);  // "Database"
  XYZ201120241Reader::write(w, VxGeVector3d{0, 1, 0});
  num(w, -2.5);
  for (int k = 1; k <= 3; ++k) id(w, k);
  i32(w, 12);
  id(w, 77);  // "m_shapeId"
  for (bool b : {true, false, true}) flag(w, b);
  r.run(3059, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(stored(r, o), (std::vector<std::pair<std::string, Calls>>{
                              {"VxBmUnusedStorage2018_3047", {{"m_shapeId", Value::id(77)}}}}));
  const auto& resolves = r.session.queue.resolves();
  ASSERT_EQ(resolves.size(), 1u);
  EXPECT_EQ(memberName(resolves[0].disposition), "Database");
  EXPECT_EQ(resolves[0].disposition.owner, static_cast<void*>(o));
  const auto queued = queuedMembers(r);
  ASSERT_GE(queued.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(queued.end() - 2, queued.end()),
            (std::vector<std::string>{"BarsVertices", "BarsVertices"}));
  EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setArc", "setArrParam", "setNorm", "setSignedLength",
                                                      "setBarTypeId", "setHookId0", "setHookId1", "setQuantity",
                                                      "setIsFreeForm", "setIsSegments", "setIsShapeReversible"}));
  EXPECT_EQ(r.hookCount(Event::ElementRead), 0);
}

// The geometry step's three members belong to its storage object: each is
// queued with the storage object as owner and resolved right after it, the
// list item by item under one disposition.
TEST_F(RbsWireMaterialParamDefComboToRebarShape, GeometryStepQueuesItsMembersOnTheStorage) {
  for (const std::vector<int>& curves : {std::vector<int>{}, std::vector<int>{4, 5, 6}}) {
    Read r;
    StreamWriter w;
    common(w, 6099);
    condList(w, curves);  // "m_rebarCurves"
    cond(w, 7);           // "m_refPoint"
    cond(w, 8);           // "m_oGeometry"
    r.run(3077, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << curves.size();
    VxBmObject* o = r.object();
    const auto storages = r.session.storages->storagesOf(o);
    ASSERT_EQ(storages.size(), 1u);
    EXPECT_EQ(className(storages[0].get()), "VxBmUnusedStorage2018_3065");
    std::vector<std::string> want(curves.size(), "m_rebarCurves");
    want.push_back("m_refPoint");
    want.push_back("m_oGeometry");
    EXPECT_EQ(queuedMembers(r), want);
    for (const auto& e : r.session.queue.entries())
      EXPECT_EQ(e.disposition.owner, static_cast<void*>(storages[0].get()));
    std::vector<std::string> resolved;
    for (const auto& e : r.session.queue.resolves()) {
      resolved.push_back(memberName(e.disposition));
      EXPECT_EQ(e.disposition.owner, static_cast<void*>(storages[0].get()));
    }
    EXPECT_EQ(resolved, (std::vector<std::string>{"m_rebarCurves", "m_refPoint", "m_oGeometry"}));
    EXPECT_TRUE(o->calls().empty());
  }
}

// The instance base: a string, the parameter map, three doubles, the bar
// type, exactly two coupler ids, then codes, hook types, the shape and the
// two stored flags.
void instBase(StreamWriter& w, bool first, bool last) {
  VxStringReader::write(w, VxString("P1"));
  ParamVector201120240Reader::write(w, {});
  for (double d : {1.0, 2.0, 3.0}) num(w, d);
  id(w, 4);
  id(w, 5);  // coupler ids, no count
  id(w, 6);
  for (int v : {7, 8, 9}) i32(w, v);
  id(w, 10);
  id(w, 11);
  i32(w, 99);  // the layout rule, passed as read
  i32(w, 12);
  id(w, 13);
  flag(w, first);  // "m_includeFirstBar"
  flag(w, last);   // "m_includeLastBar"
}

// A free-form instance fetches its own storage (key 3074) before its base
// part fetches the base's (key 1976); each keeps its own members, and the
// object is announced once before and once after the record.
TEST_F(RbsWireMaterialParamDefComboToRebarShape, FreeFormInstanceUsesTwoStorages) {
  Read r;
  StreamWriter w;
  instBase(w, true, false);
  condList(w, {1});  // "BarGeometry"
  w.writeCount(2);
  i32(w, 21);
  i32(w, 22);
  condList(w, {});  // "DistributionPath"
  num(w, 90.0);     // "m_hookAtEndAngle"
  num(w, 135.0);    // "m_hookAtStartAngle"
  for (int v : {1, 2, 3, 4, 5}) i32(w, v);
  r.run(3086, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(stored(r, o),
            (std::vector<std::pair<std::string, Calls>>{
                {"VxBmUnusedStorage2018_3074",
                 {{"m_hookAtEndAngle", Value::number(90.0)}, {"m_hookAtStartAngle", Value::number(135.0)}}},
                {"VxBmUnusedStorage2018_1976",
                 {{"m_includeFirstBar", Value::boolean(true)}, {"m_includeLastBar", Value::boolean(false)}}}}));
  EXPECT_EQ(*callValue(o, "setCouplerId"), Value::array({Value::id(5), Value::id(6)}));
  EXPECT_EQ(*callValue(o, "setLayoutRule"), Value::integer(99));
  EXPECT_EQ(*callValue(o, "setCustomHandlesTags"), Value::array({Value::integer(21), Value::integer(22)}));
  EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"BarGeometry"});
  EXPECT_EQ(setterNames(o).back(), "setStartHandle");
  EXPECT_EQ(r.hookCount(Event::Created), 1);
  EXPECT_EQ(r.hookCount(Event::ElementRead, o), 1);
}

}  // namespace
}  // namespace recordtest
