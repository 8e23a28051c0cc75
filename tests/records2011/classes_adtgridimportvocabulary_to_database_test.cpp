// Format-2011 class records from ADTGridImportVocabulary to Database
// read through the generated readers: which hooks are told, where deferred
// values go and when they are resolved, what lands in unused storage, and
// what fixed-count collections consume.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "impl/VxBmAnalysisDisplayMarkersAndTextSettings.h"
#include "impl/VxBmAnalyticalCell.h"
#include "impl/VxBmAppInfo.h"
#include "records2011_support.h"

namespace records2011 {
namespace {

using Records23 = LeavesNothingAlive;

// The events the hook was told of, in order.
std::vector<Event> events(const Read& r) {
  // Only the event kinds are kept, so a comparison pins their number and order but not the object
  // each concerned. A test that needs the object too goes to r.hooks() directly, as the document
  // root test does.
  std::vector<Event> out;
  for (const auto& c : r.hooks()) out.push_back(c.event);
  return out;
}

// ---- the application-info part ----

TEST_F(Records23, AppInfoOnItsOwnCreatesAnnouncesOnceAndDeliversDatabase) {
  Read r;
  StreamWriter w;
  // The record is this one value. It comes back as a queue entry and not as a setter call, which
  // is why the test expects the 7 in the queue and an empty list of calls.
  StaticIntegerReader::write(w, 7);
  r.run(26, w);
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(className(o), "VxBmAppInfo");
  EXPECT_EQ(events(r), std::vector<Event>{Event::Created});
  // The size is asserted, not just expected, because the lines below index the first entry and
  // would run past an empty queue.
  ASSERT_EQ(r.session.queue.entries().size(), 1u);
  const auto& d = r.session.queue.entries()[0].disposition;
  EXPECT_EQ(memberName(d), "Database");
  EXPECT_EQ(d.owner, static_cast<void*>(o));
  EXPECT_EQ(d.pairElementPresent, 0);
  EXPECT_EQ(r.session.queue.entries()[0].value, VxTfVariant(7));
  EXPECT_TRUE(o->calls().empty());
}

// A derived record: the application-info part fills the derived object,
// notifies nobody, and names it as the owner of "Database", a member of
// the application-info class.
TEST_F(Records23, DerivedRecordOwnsTheDatabaseOfTheAppInfoClass) {
  Read r;
  StreamWriter w;
  // The stream starts with the application-info part, here the integer 3, and the record's own
  // four fields follow. Each of those four ends in one setter call, in stream order; the 3 ends in
  // the queue, so no setter for it shows up in the list below.
  StaticIntegerReader::write(w, 3);
  VxGeVector3dReader<double>::write(w, VxGeVector3d{0, 0, 1});
  i32(w, 2);
  id(w, 44);
  flag(w, true);
  r.run(221, w);
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(className(o), "VxBmAppearanceInfo");
  EXPECT_EQ(events(r), std::vector<Event>{Event::Created});
  ASSERT_EQ(r.session.queue.entries().size(), 1u);
  const auto& d = r.session.queue.entries()[0].disposition;
  EXPECT_EQ(d.owner, static_cast<void*>(o));
  // Compared as a descriptor looked up on the base class, not by name: a member of the same name
  // found on the derived class would not satisfy this unless it were the same descriptor.
  EXPECT_EQ(d.property, VxBmAppInfo::desc()->members()->getMember(VxString("Database")));
  EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setFSPPViewDir", "setFSPPViewType", "setPreviewDBViewID",
                                                  "setAutoClipElevations"}));
}

// The three records consist of the application-info part alone: one integer is consumed whole, one
// entry is queued, and the object is announced as created with no read event after it. Read is
// built anew for each index, so the counts of one class cannot run into the next.
TEST_F(Records23, AppInfoOnlyRecordsNotifyNothingAfterReading) {
  for (unsigned index : {109u, 116u, 131u}) {
    SCOPED_TRACE("class " + std::to_string(index));
    Read r;
    StreamWriter w;
    StaticIntegerReader::write(w, 1);
    r.run(index, w);
    VxBmObject* o = r.object();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(events(r), std::vector<Event>{Event::Created});
    EXPECT_EQ(r.session.queue.entries().size(), 1u);
  }
}

// ---- the document root ----

TEST_F(Records23, DatabaseWithNoAppInfosGoesOnAndNotifiesAfterTheLastFlag) {
  Read r;
  StreamWriter w;
  cond(w, 1);
  // The empty list takes its place in the stream between the first deferred value and the next
  // four, but adds neither a queue entry nor a resolve. The queue therefore goes straight from
  // "ElementTable" to "AppInfoManager", with five entries in all: one from before the list and
  // four from the loop.
  condList(w, {});
  for (int v = 3; v <= 6; ++v) cond(w, v);
  id(w, 70);
  id(w, 71);
  // This part stands third among the values handed to setters, after the two ids and before the
  // two flags, and so matches setDevBranchInfo in the order checked below.
  common(w, 5985);
  flag(w, false);
  flag(w, true);
  r.run(27, w);
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(r.consumed, r.bytes.size());
  std::vector<std::string> members;
  for (const auto& e : r.session.queue.entries()) members.push_back(memberName(e.disposition));
  EXPECT_EQ(members, (std::vector<std::string>{"ElementTable", "AppInfoManager", "StyleSettings", "History",
                                               "PartitionTable"}));
  EXPECT_TRUE(r.session.queue.resolves().empty());
  EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setOwnerFamilyId", "setOwnerFamilyContainingGroupId",
                                                  "setDevBranchInfo", "setIsGroupFile", "setCorruptDocument"}));
  // The document, then its development-branch object, are announced; the
  // document alone is told it was read, at the end.
  const auto& calls = r.hooks();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].object.get(), o);
  EXPECT_EQ(className(calls[1].object.get()), "VxBmDevBranchInfo");
  EXPECT_EQ(calls[2].event, Event::ElementRead);
  EXPECT_EQ(calls[2].object.get(), o);
}

// ---- unused storage ----

// The deferred list of the storage object is resolved once, right after it,
// whatever its length, before the four enumeration values.
TEST_F(Records23, UnitsResolveTheStorageListOnceBeforeTheEnumerations) {
  // The empty list shows that the resolve does not depend on there being something to resolve.
  // With {} the queue has no entries and one resolve; with {5, 6} it has two entries and still one
  // resolve.
  for (std::vector<int> list : {std::vector<int>{}, std::vector<int>{5, 6}}) {
    SCOPED_TRACE(list.size());
    Read r;
    StreamWriter w;
    condList(w, list);
    for (int v = 1; v <= 4; ++v) i32(w, v);
    r.run(81, w);
    VxBmObject* o = r.object();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(r.consumed, r.bytes.size());
    auto storages = r.session.storages->storagesOf(o);
    ASSERT_EQ(storages.size(), 1u);
    ASSERT_EQ(r.session.queue.resolves().size(), 1u);
    const auto& d = r.session.queue.resolves()[0].disposition;
    // The owner is the storage object and not the record's object o, because the list is a member
    // of the storage. Code that looks for these deliveries under o would find none.
    EXPECT_EQ(d.owner, static_cast<void*>(storages[0].get()));
    EXPECT_EQ(memberName(d), "m_formatOptionsArr");
    ASSERT_EQ(r.session.queue.entries().size(), list.size());
    for (const auto& e : r.session.queue.entries()) EXPECT_EQ(e.disposition.owner, static_cast<void*>(storages[0].get()));
    EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setUniversalUnitSystem", "setDecimalSymbol",
                                                    "setDigitGroupingSymbol", "setDigitGroupingAmount"}));
    EXPECT_EQ(events(r), (std::vector<Event>{Event::Created, Event::ElementRead}));
  }
}

// Two ids in a row go to different places: 11 becomes a stub in the unused storage, 12 an ordinary
// setter call. Swapping the two reads would consume the same bytes, so only the values tell them
// apart.
TEST_F(Records23, ChainRefStoresItsFirstIdAndSetsTheSecond) {
  Read r;
  StreamWriter w;
  id(w, 11);
  id(w, 12);
  w.writeCount(0);
  r.run(188, w);
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  auto storages = r.session.storages->storagesOf(o);
  ASSERT_EQ(storages.size(), 1u);
  const auto& sets = storages[0]->memberSets();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].member->name().toUtf8(), "m_chainTag");
  // The type is asserted first because asStub() is only meaningful on a variant that holds a stub.
  ASSERT_EQ(sets[0].value.type(), VxTfVariant::kStub);
  EXPECT_EQ(sets[0].value.asStub()->id(), 11);
  ASSERT_EQ(o->calls().size(), 2u);
  EXPECT_EQ(std::string(o->calls()[0].setter), "setLeaderId");
  EXPECT_EQ(o->calls()[0].value, Value::id(12));
}

// Four int32 with no count before them, stored as one int-typed array.
TEST_F(Records23, OpeningStepStoresExactlyFourIntegers) {
  Read r;
  StreamWriter w;
  common(w, 6099);
  // With no count in the stream, a reader that expected one would start on the bytes of the 9 and
  // lose its place. The values differ and descend, so a shifted or reordered array shows at its
  // first or last element.
  for (int v : {9, 8, 7, 6}) i32(w, v);
  r.run(246, w);
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(r.consumed, r.bytes.size());
  auto storages = r.session.storages->storagesOf(o);
  ASSERT_EQ(storages.size(), 1u);
  const auto& sets = storages[0]->memberSets();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].member->name().toUtf8(), "m_refIds");
  const VxTfVariant& v = sets[0].value;
  EXPECT_EQ(v.type(), 261);
  ASSERT_EQ(v.asArray().length(), 4);
  EXPECT_EQ(v.asArray()[0], VxTfVariant(9));
  EXPECT_EQ(v.asArray()[3], VxTfVariant(6));
}

// ---- fixed counts, base-part chains, repeated keys ----

TEST_F(Records23, AdjustmentStepReadsItsFixedListsWithoutCounts) {
  Read r;
  StreamWriter w;
  common(w, 6099);
  cond(w, 1);            // "TessLoop"
  // Unlike the three values after it, this list carries its own length. The six deliveries come
  // from one "TessLoop", two "Curves" and three "Pick", and a list member's name is repeated once
  // for each of its items.
  condList(w, {2, 3});   // "Curves"
  for (int v : {4, 5, 6}) cond(w, v);  // "Pick": exactly three
  // The nine values from here on arrive in four setter calls, since neighbours are grouped into
  // fixed arrays: the two numbers make the first call and the three flags the last.
  num(w, 0.25);
  num(w, 0.75);
  VxGeVector3dReader<double>::write(w, VxGeVector3d{1, 0, 0});
  VxGeVector3dReader<double>::write(w, VxGeVector3d{0, 1, 0});
  i32(w, 1);
  i32(w, 2);
  flag(w, true);
  flag(w, false);
  flag(w, true);
  r.run(171, w);
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(r.consumed, r.bytes.size());
  std::vector<std::string> members;
  for (const auto& e : r.session.queue.entries()) {
    members.push_back(memberName(e.disposition));
    EXPECT_EQ(e.disposition.owner, static_cast<void*>(o));
  }
  EXPECT_EQ(members, (std::vector<std::string>{"TessLoop", "Curves", "Curves", "Pick", "Pick", "Pick"}));
  ASSERT_EQ(o->calls().size(), 4u);
  EXPECT_EQ(std::string(o->calls()[0].setter), "setOffsetParam");
  EXPECT_EQ(o->calls()[0].value, Value::array({Value::number(0.25), Value::number(0.75)}));
  EXPECT_EQ(std::string(o->calls()[3].setter), "setLock");
  EXPECT_EQ(o->calls()[3].value, Value::array({Value::boolean(true), Value::boolean(false), Value::boolean(true)}));
}

// A column cell is created and announced by its own reader; the cell part
// fills it, its deferred members looked up on the cell class; no reader of
// the cell classes says it was read.
TEST_F(Records23, ColumnCellRunsTheCellPartOnItself) {
  Read r;
  StreamWriter w;
  cellPart(w, "VxBmAnalyticalColumnCell");
  w.writeCount(0);  // projection map
  cond(w, 1);       // "AnalyticalChainRef"
  condList(w, {2}); // "CurvesEAM"
  // A list of one id, 30, followed by two single ids, 31 and 32. They supply the leaders, the top
  // leader and the bottom leader, in the order of the last three setters below.
  w.writeCount(1);
  id(w, 30);
  id(w, 31);
  id(w, 32);
  r.run(189, w);
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(className(o), "VxBmAnalyticalColumnCell");
  EXPECT_EQ(events(r), std::vector<Event>{Event::Created});
  // One entry is for the chain reference and one for the single item of "CurvesEAM".
  ASSERT_EQ(r.session.queue.entries().size(), 2u);
  const auto& d = r.session.queue.entries()[0].disposition;
  EXPECT_EQ(d.owner, static_cast<void*>(o));
  EXPECT_EQ(d.property, VxBmAnalyticalCell::desc()->members()->getMember(VxString("AnalyticalChainRef")));
  EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setProjectionMap", "setLeaders", "setTopLeader",
                                                  "setBottomLeader"}));
}

// Key 5 comes twice, with 50 and then 51. Both pairs are consumed, but the second does not replace
// the first, so three pairs in the stream leave two in the map. The result is ordered by key,
// hence 4 before 5 although 4 was written last.
TEST_F(Records23, OverrideMapKeepsTheFirstValueOfAKeyAndAnEmptyListDeliversNothing) {
  Read r;
  StreamWriter w;
  w.writeCount(3);
  for (auto [key, value] : {std::pair{5, 50}, std::pair{5, 51}, std::pair{4, 40}}) {
    id(w, key);
    i32(w, value);
  }
  condList(w, {});
  r.run(127, w);
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(r.consumed, r.bytes.size());
  ASSERT_EQ(o->calls().size(), 1u);
  EXPECT_EQ(o->calls()[0].value, Value::array({Value::array({Value::id(4), Value::integer(40)}),
                                               Value::array({Value::id(5), Value::integer(50)})}));
  EXPECT_TRUE(r.session.queue.entries().empty());
}

// ---- targets ----

TEST_F(Records23, TargetOfTheClassIsFilledWithoutHooks) {
  Read r;
  // The caller makes the object here, so the reader has nothing to announce and must fill this
  // very instance. The pointer comparison after the run would catch a reader that built a second
  // object and returned that one.
  VxSmartPtr<VxBmObject> target = create(VxBmAnalysisDisplayMarkersAndTextSettings::desc());
  StreamWriter w;
  num(w, 1.5);
  num(w, 0.5);
  i32(w, 3);
  id(w, 9);
  flag(w, true);
  r.run(168, w, target);
  VxBmObject* o = r.object();
  EXPECT_EQ(o, target.get());
  EXPECT_EQ(r.consumed, r.bytes.size());
  EXPECT_TRUE(events(r).empty());
  EXPECT_EQ(target->calls().size(), 5u);
}

}  // namespace
}  // namespace records2011
