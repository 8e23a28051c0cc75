// The class records from RbsConduitType to RbsPipeConnectionTypeParamDefCombo:
// the MEP curve part that every MEP curve class reads first (its unused
// storage, its deferred members, its place in a chain of base parts), the
// empty content warning, the enumerations of the distribution system type and
// the deferred list of the panel schedule view.
#include <algorithm>
#include <functional>
#include <string>

#include "impl/VxBmRbsDuctCurve.h"
#include "records_support.h"

namespace recordtest {
namespace {

using Event = vx::RecordingHook::Event;
using Trail = std::vector<std::pair<Event, std::string>>;

Trail hookTrail(const Read& r) {
  Trail out;
  for (const auto& c : r.hooks()) out.emplace_back(c.event, className(c.object.get()));
  return out;
}

// The host-object part, then the MEP curve's own fields: two deferred values,
// the sizes and offsets, three ids, the stored level id, the segment id, the
// end reference and two flags.
void curvePart(StreamWriter& w, std::int64_t levelStart) {
  ASSERT_TRUE(vx::samples::writeRecord(2018, 331, w));
  cond(w, 61);  // "BaseConnectorManager"
  cond(w, 62);  // "CurveDriver"
  num(w, 0.25);
  num(w, 0.5);
  VxGeVector3dReader<double>::write(w, VxGeVector3d{0, 0, 1});
  num(w, 1.0);
  num(w, 2.0);
  i32(w, -7);  // setHorOffsetType, no range check
  i32(w, 9);
  id(w, 31);
  id(w, 32);
  id(w, levelStart);  // "m_idLevelStart"
  id(w, 34);
  i32(w, 1);
  flag(w, true);
  flag(w, false);
}

using RbsConduitTypeToRbsPipeConnectionType = LeavesNothingAlive;

// The curve part keeps its level id in the storage of key 548 of the object
// being read, also as the base part of a longer chain; its deferred members
// come right after the host-object part, are owned by the object, and only
// the reader that created the object tells the hooks, once before and once
// after the record.
TEST_F(RbsConduitTypeToRbsPipeConnectionType, CurvePartStoresItsLevelIdInEveryChain) {
  ASSERT_TRUE(vx::samples::find(2018, 331)) << "the host-object part (class 331) is not described yet";
  struct Case {
    const char* what;
    unsigned index;
    std::function<void(StreamWriter&)> after;  // the fields after the curve part
    std::vector<std::string> lastQueued;
    const char* lastSetter;
    const char* cls;
  };
  const Case cases[] = {
      {"curve", 560, [](StreamWriter&) {}, {"BaseConnectorManager", "CurveDriver"},
       "setPlaceHolderEccentricOffsetState", "VxBmRbsCurve"},
      {"duct curve", 2928, [](StreamWriter& w) { cond(w, 63); },
       {"BaseConnectorManager", "CurveDriver", "DesignPropManager"}, "setPlaceHolderEccentricOffsetState",
       "VxBmRbsDuctCurve"},
      {"duct insulation", 2932,
       [](StreamWriter& w) {
         cond(w, 63);  // "ConnectorManager2" of the reference part
         i32(w, 2);    // setMinimumConn
         num(w, 0.75);  // setThickness
       },
       {"BaseConnectorManager", "CurveDriver", "ConnectorManager2"}, "setThickness", "VxBmRbsDuctInsulation"},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    curvePart(w, -1);
    c.after(w);
    i32(w, 5);  // the next record's
    r.run(c.index, w);
    ASSERT_EQ(r.consumed, r.bytes.size() - 5) << c.what;
    VxBmObject* o = r.object();
    ASSERT_NE(o, nullptr) << c.what;
    const auto storages = r.session.storages->storagesOf(o);
    ASSERT_EQ(storages.size(), 1u) << c.what;
    EXPECT_EQ(className(storages[0].get()), "VxBmUnusedStorage2018_548") << c.what;
    ASSERT_EQ(storages[0]->memberSets().size(), 1u) << c.what;
    EXPECT_EQ(storages[0]->memberSets()[0].member->name().toUtf8(), "m_idLevelStart") << c.what;
    EXPECT_EQ(vx::toValue(storages[0]->memberSets()[0].value), Value::id(-1)) << c.what;
    const auto queued = queuedMembers(r);
    ASSERT_GE(queued.size(), c.lastQueued.size()) << c.what;
    EXPECT_EQ(std::vector<std::string>(queued.end() - c.lastQueued.size(), queued.end()), c.lastQueued)
        << c.what;
    for (const auto& e : r.session.queue.entries()) EXPECT_EQ(e.disposition.owner, static_cast<void*>(o)) << c.what;
    const auto setters = setterNames(o);
    // The stored id lies between the category and the segment id.
    const auto category = std::find(setters.begin(), setters.end(), "setSystemCategoryId");
    ASSERT_NE(category, setters.end()) << c.what;
    ASSERT_NE(category + 1, setters.end()) << c.what;
    EXPECT_EQ(*(category + 1), "setSegmentId") << c.what;
    EXPECT_EQ(std::count(setters.begin(), setters.end(), "setHorOffsetType"), 1) << c.what;
    EXPECT_EQ(setters.back(), c.lastSetter) << c.what;
    EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, c.cls}, {Event::ElementRead, c.cls}})) << c.what;
  }
}

// The curve part given a target fills it: the storage is still fetched and
// written, and no hook hears of the object.
TEST_F(RbsConduitTypeToRbsPipeConnectionType, CurvePartIntoATargetTellsNoHook) {
  ASSERT_TRUE(vx::samples::find(2018, 331)) << "the host-object part (class 331) is not described yet";
  VxSmartPtr<VxBmObject> target(
      VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(VxBmRbsDuctCurve::desc()->create())));
  {
    Read r;
    StreamWriter w;
    curvePart(w, 44);
    r.run(560, w, target);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(r.object(), target.get());
    EXPECT_TRUE(r.hooks().empty());
    const auto storages = r.session.storages->storagesOf(target.get());
    ASSERT_EQ(storages.size(), 1u);
    ASSERT_EQ(storages[0]->memberSets().size(), 1u);
    EXPECT_EQ(vx::toValue(storages[0]->memberSets()[0].value), Value::id(44));
  }
  target = nullptr;
}

// The content warning's record is empty: nothing is consumed, and the new
// object is announced once, with no second notification.
TEST_F(RbsConduitTypeToRbsPipeConnectionType, ContentWarningConsumesNothing) {
  Read r;
  StreamWriter w;
  i32(w, 3);  // the next record's
  r.run(2916, w);
  EXPECT_EQ(r.consumed, 0u);
  ASSERT_NE(r.object(), nullptr);
  EXPECT_TRUE(r.object()->calls().empty());
  EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, "VxBmRbsContentWarning"}}));
}

// The phase and its configuration reach their setters as read, values
// outside the enumerations included.
TEST_F(RbsConduitTypeToRbsPipeConnectionType, DistributionSystemTypeEnumerationsPassUnchanged) {
  ASSERT_TRUE(vx::samples::find(2018, 93)) << "the symbol part (class 93) is not described yet";
  for (int v : {0, 3, -1, 2147483647}) {
    Read r;
    StreamWriter w;
    ASSERT_TRUE(vx::samples::writeRecord(2018, 93, w));
    id(w, 1);
    id(w, 2);
    i32(w, v);
    i32(w, v ^ 1);
    i32(w, 4);
    r.run(2926, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << v;
    const auto calls = callsOf(r.object());
    ASSERT_GE(calls.size(), 3u) << v;
    const std::vector<std::pair<std::string, Value>> tail(calls.end() - 3, calls.end());
    EXPECT_EQ(tail, (std::vector<std::pair<std::string, Value>>{
                        {"setPhase", Value::integer(v)}, {"setConfig", Value::integer(v ^ 1)},
                        {"setNumWires", Value::integer(4)}}))
        << v;
  }
}

// The panel schedule's table data is a deferred list: every item goes to the
// queue for "TableDataArray" and no setter sees it; a count of zero ends the
// record after the count, and the hooks still hear of the view after it.
TEST_F(RbsConduitTypeToRbsPipeConnectionType, PanelScheduleTableDataIsQueuedItemByItem) {
  for (const std::vector<int>& items : {std::vector<int>{}, std::vector<int>{7, 8, 9}}) {
    Read r;
    StreamWriter w;
    ASSERT_TRUE(vx::samples::writeRecord(2018, 95, w));
    for (int k = 1; k <= 7; ++k) id(w, k);
    for (int k = 0; k < 8; ++k) flag(w, k % 3 == 0);
    VxStringReader::write(w, VxString("<table/>"));
    condList(w, items);
    r.run(2924, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << items.size();
    const auto& entries = r.session.queue.entries();
    std::vector<VxTfVariant> tableData;
    for (const auto& e : entries)
      if (memberName(e.disposition) == "TableDataArray") tableData.push_back(e.value);
    ASSERT_EQ(tableData.size(), items.size());
    for (std::size_t k = 0; k < items.size(); ++k) EXPECT_EQ(tableData[k], VxTfVariant(items[k]));
    const auto setters = setterNames(r.object());
    EXPECT_EQ(setters.back(), "setHtml");
    EXPECT_EQ(std::vector<std::string>(setters.end() - 9, setters.end() - 1),
              (std::vector<std::string>{"setShowGridlines", "setShowOutline", "setShowHeaderUnderline",
                                        "setShowBodyUnderline", "setHeaderBold", "setHeaderItalic", "setBodyBold",
                                        "setBodyItalic"}));
    EXPECT_EQ(r.hookCount(Event::ElementRead, r.object()), 1);
  }
}

}  // namespace
}  // namespace recordtest
