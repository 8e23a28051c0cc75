// The class records from StairsSupportPatternHelper to StructFloorUserData:
// records that are their base part alone, the steel connection's secondary
// data kept in unused storage, the order tablet's storage filled for the full
// order control too, the attachment data's member looked up on another
// class, the column curve driver over its two base parts, and a map that
// meets an id twice.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "record_fields.h"
#include "records_support.h"

namespace recordtest {
namespace {

using namespace fields;

using StairsSupportPatternHelperToStructFloorUserData = LeavesNothingAlive;

// A record that holds only its base part consumes the base class's record and
// nothing after it; the second notification follows the class, not its base.
TEST_F(StairsSupportPatternHelperToStructFloorUserData, BaseOnlyRecordsReadTheirBaseAndNoMore) {
  struct Case {
    unsigned index;
    unsigned base;
    const char* name;
    bool notify;
  };
  const Case cases[] = {
      {3496, 458, "VxBmStairsSupportPatternHelper", false},
      {3501, 458, "VxBmStairsSymPatternHelper", false},
      {3505, 458, "VxBmStairsTriserSymbolPatternHelper", false},
      {2718, 461, "VxBmStickToEndRefCurveData", false},
      {3518, 37, "VxBmStructCardinalLine", true},
      {3526, 40, "VxBmStructConnectionTypeTracking", false},
      {3527, 241, "VxBmStructConnectivityEditModeMgr", false},
      {3529, 37, "VxBmStructElemBBox", true},
      {3530, 537, "VxBmStructEndControl", true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(vx::samples::find(2018, c.index)->name, std::string(c.name));
    expectBaseOnly(c.index, c.base, c.notify);
  }
}

// The secondary data sends both of its own fields to unused storage: the
// geometry through the queue with the storage object as owner, resolved, and
// the origin as a blob of the point's 24 bytes; the object itself receives
// only what its base part sets.
TEST_F(StairsSupportPatternHelperToStructFloorUserData, SecondaryDataKeepsItsFieldsInUnusedStorage) {
  const VxGePoint3d origin{1.5, -2.25, 1e300};
  Read base;
  {
    StreamWriter w;
    ASSERT_TRUE(vx::samples::writeRecord(2018, 649, w));
    base.run(649, w);
  }
  Read r;
  StreamWriter w;
  ASSERT_TRUE(vx::samples::writeRecord(2018, 649, w));
  cond(w, 5);  // "m_oGeometryData"
  XYZ201120240Reader::write(w, origin);
  r.run(3509, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(setterNames(o), setterNames(base.object()));
  const auto storages = r.session.storages->storagesOf(o);
  ASSERT_EQ(storages.size(), 1u);
  EXPECT_EQ(className(storages[0].get()), "VxBmUnusedStorage2018_3497");
  const void* storage = storages[0].get();
  const auto& q = r.session.queue.entries();
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(q.back().disposition.owner, storage);
  EXPECT_EQ(memberName(q.back().disposition), "m_oGeometryData");
  EXPECT_EQ(q.back().value, VxTfVariant(5));
  ASSERT_FALSE(r.session.queue.resolves().empty());
  EXPECT_EQ(r.session.queue.resolves().back().disposition.owner, storage);
  EXPECT_EQ(memberName(r.session.queue.resolves().back().disposition), "m_oGeometryData");
  ASSERT_EQ(storages[0]->memberSets().size(), 1u);
  const auto& set = storages[0]->memberSets()[0];
  EXPECT_EQ(set.member->name().toUtf8(), "m_connectionOrigin");
  EXPECT_EQ(set.index, -1);
  VxRxObject* blob = set.value.asObject();
  ASSERT_NE(blob, nullptr);
  ASSERT_TRUE(blob->isKindOf(VxBmBlobObject::desc()));
  const VxBmBlobObjectImpl* impl = static_cast<VxBmBlobObject*>(blob)->getImpl();
  EXPECT_EQ(impl->size(), 24u);
  std::vector<std::uint8_t> bytes(24);
  const double xyz[3] = {origin.x, origin.y, origin.z};
  std::memcpy(bytes.data(), xyz, sizeof xyz);
  EXPECT_EQ(impl->bytes(), bytes);
  EXPECT_EQ(blob->refCount(), 1);
  EXPECT_EQ(r.hookCount(Event::ElementRead, o), 0);
}

// The order tablet and the connected element axis keep the element id in the
// unused storage of their own key; the full order control reads exactly the
// tablet's record, keeps the id in the tablet's storage and is told once
// after it.
TEST_F(StairsSupportPatternHelperToStructFloorUserData, OrderRecordsKeepTheElementIdInStorage) {
  struct Case {
    unsigned index;
    const char* name;
    const char* storage;
    bool origin;
  };
  const Case cases[] = {
      {3522, "VxBmStructConnOrderTablet", "VxBmUnusedStorage2018_3510", true},
      {3521, "VxBmStructConnFullOrderControl", "VxBmUnusedStorage2018_3510", true},
      {3524, "VxBmStructConnectedElementAxis", "VxBmUnusedStorage2018_3512", false},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    ElementPart element;
    element.write(w);
    if (c.origin) XYZ201120240Reader::write(w, VxGePoint3d{1, 2, 3});
    id(w, 31);
    id(w, 32);  // "m_elementId"
    i32(w, 4);
    flag(w, true);
    i32(w, 9);  // the next record's
    r.run(c.index, w);
    EXPECT_EQ(r.consumed, r.bytes.size() - 5) << c.name;
    VxBmObject* o = r.object();
    EXPECT_EQ(className(o), c.name);
    const auto storages = r.session.storages->storagesOf(o);
    ASSERT_EQ(storages.size(), 1u) << c.name;
    EXPECT_EQ(className(storages[0].get()), c.storage);
    EXPECT_EQ(stored(r, o), (Calls{{"m_elementId", Value::id(32)}})) << c.name;
    Calls want = element.calls();
    if (c.origin) want.emplace_back("setTabletOrigin", Value::array({Value::number(1), Value::number(2), Value::number(3)}));
    want.emplace_back("setConnectionId", Value::id(31));
    want.emplace_back("setOrderPos", Value::integer(4));
    want.emplace_back("setHighlighted", Value::boolean(true));
    const Calls calls = callsOf(o);
    ASSERT_GE(calls.size(), want.size()) << c.name;
    EXPECT_EQ(Calls(calls.end() - static_cast<std::ptrdiff_t>(want.size() - element.calls().size()), calls.end()),
              Calls(want.begin() + static_cast<std::ptrdiff_t>(element.calls().size()), want.end()))
        << c.name;
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, c.name}, {Event::ElementRead, c.name}})) << c.name;
  }
}

// "Info" is the attachment data's member, set on the object read; every item
// goes through the queue, none for an empty count, and nothing is resolved.
TEST_F(StairsSupportPatternHelperToStructFloorUserData, AttDataLooksItsListUpOnTheAttachmentData) {
  for (const std::vector<int>& items : {std::vector<int>{4, 5}, std::vector<int>{}}) {
    Read r;
    StreamWriter w;
    condList(w, items);
    r.run(3515, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    ASSERT_EQ(r.session.queue.entries().size(), items.size());
    for (const auto& e : r.session.queue.entries()) {
      EXPECT_EQ(memberName(e.disposition), "Info");
      EXPECT_EQ(e.disposition.property->owner()->name().toUtf8(), "VxBmAttachmentData");
      EXPECT_EQ(e.disposition.owner, static_cast<void*>(r.object()));
    }
    EXPECT_TRUE(r.session.queue.resolves().empty());
    EXPECT_TRUE(callsOf(r.object()).empty());
  }
}

// The column curve driver: the curve driver's part, the rotation and the two
// curves of its base, then two planes with no count (new objects, told once
// each), the attachment, and the pairs of offsets and levels with no count.
// The base part's deferred members are the driver's own.
TEST_F(StairsSupportPatternHelperToStructFloorUserData, ColumnCurveDriverReadsBothBasePartsFirst) {
  Read r;
  StreamWriter w;
  ASSERT_TRUE(vx::samples::writeRecord(2018, 73, w));
  Read driver;
  {
    StreamWriter dw;
    ASSERT_TRUE(vx::samples::writeRecord(2018, 73, dw));
    driver.run(73, dw);
  }
  const std::size_t before = driver.session.queue.entries().size();
  num(w, 0.5);
  cond(w, 1);  // "InsertionCurve"
  cond(w, 2);  // "LocationCurve"
  common(w, 4647);
  common(w, 4647);
  ASSERT_TRUE(vx::samples::writeRecord(2018, 659, w));
  num(w, 1.0);
  num(w, 2.0);
  num(w, 0.25);
  id(w, 11);
  id(w, 12);
  for (int k = 1; k <= 4; ++k) i32(w, k);
  r.run(3519, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  const auto& q = r.session.queue.entries();
  ASSERT_EQ(q.size(), before + 2);
  EXPECT_EQ(memberName(q[before].disposition), "InsertionCurve");
  EXPECT_EQ(memberName(q[before + 1].disposition), "LocationCurve");
  for (const auto& e : q) EXPECT_EQ(e.disposition.owner, static_cast<void*>(o));
  const Value* planes = callValue(o, "setEndPlanes");
  ASSERT_NE(planes, nullptr);
  ASSERT_EQ(planes->items.size(), 2u);
  VxBmObject* p0 = asObject(planes->items[0]);
  VxBmObject* p1 = asObject(planes->items[1]);
  ASSERT_NE(p0, nullptr);
  ASSERT_NE(p1, nullptr);
  EXPECT_NE(p0, p1);
  EXPECT_EQ(r.hookCount(Event::Created, p0), 1);
  EXPECT_EQ(r.hookCount(Event::Created, p1), 1);
  const auto pair = [](Value a, Value b) { return Value::array({a, b}); };
  EXPECT_EQ(*callValue(o, "setRefLevelOffsets"), pair(Value::number(1.0), Value::number(2.0)));
  EXPECT_EQ(*callValue(o, "setRefLevels"), pair(Value::id(11), Value::id(12)));
  EXPECT_EQ(*callValue(o, "setRotation"), Value::number(0.5));
  EXPECT_EQ(setterNames(o).back(), "setVersion");
  EXPECT_EQ(r.hookCount(Event::ElementRead, o), 0);
}

// The symbol manager's verification map keeps the value read first for an id
// that comes again; the later pair is still consumed.
TEST_F(StairsSupportPatternHelperToStructFloorUserData, VerificationMapKeepsTheFirstValueOfAnId) {
  Read r;
  StreamWriter w;
  ASSERT_TRUE(vx::samples::writeRecord(2018, 27, w));
  w.writeCount(3);
  id(w, 6);
  flag(w, true);
  id(w, 2);
  flag(w, false);
  id(w, 6);
  flag(w, false);
  i32(w, 9);  // the next record's
  r.run(3510, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  const auto pair = [](Value a, Value b) { return Value::array({a, b}); };
  EXPECT_EQ(*callValue(r.object(), "setVerificationMap"),
            Value::array({pair(Value::id(2), Value::boolean(false)), pair(Value::id(6), Value::boolean(true))}));
}

}  // namespace
}  // namespace recordtest
