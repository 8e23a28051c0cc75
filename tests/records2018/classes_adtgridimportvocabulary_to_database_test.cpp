// The records of the application-info and document classes, the analytical
// model and the other classes from ADTGridImportVocabulary to Database:
// what a record consumes, which hooks are told, and what the model, the
// unused storage and the dynamic queue receive.
#include <set>

#include "impl/VxBmAutoDimOptions.h"
#include "impl/VxBmCoordinateElemBase.h"
#include "records_support.h"
#include "vx/order.h"

namespace recordtest {
namespace {


// The bytes come from the reader class's own write function, so a test states the value and leaves
// the wire layout, tag included, to the reader that will parse it back.
void staticInt(StreamWriter& w, int v) { StaticIntegerReader::write(w, v); }

// The fixture compares live-object counts around each test. A test therefore keeps its Read,
// writer and smart pointers as locals of the body: they are destroyed before TearDown compares,
// and a count that still differs means something the test made was not released.
class Records11 : public ::testing::Test {
 protected:
  void SetUp() override {
    // The classes are defined before the counts are taken, so whatever their definition leaves
    // alive belongs to the baseline and not to the test. This runs again for each test, so
    // repeated calls have to be harmless.
    vx::defineModelClasses();
    live = vx::liveCounts();
  }
  void TearDown() override { EXPECT_EQ(vx::liveCounts(), live) << "a host object or buffer outlived the test"; }
  vx::LiveCounts live{};
};

// The application-info part is one deferred value for "Database", read with
// the static-integer reader and owned by the derived object.
TEST_F(Records11, AppInfoPartDeliversDatabaseToTheDerivedObject) {
  Read r;
  StreamWriter w;
  staticInt(w, 7);
  // The count and the two ids after it form one list, which arrives as a single setWarningIds call
  // with an array of two ids, not as two calls.
  w.writeCount(2);
  id(w, 11);
  id(w, 12);
  r.run(26, w);
  // The fatal form stops the test here when the record's layout was not matched, since the object
  // and queue checks below would then only report follow-on errors.
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(className(o), "VxBmADocWarnings");
  const auto& q = r.session.queue.entries();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(memberName(q[0].disposition), "Database");
  EXPECT_EQ(q[0].disposition.owner, static_cast<void*>(o));
  EXPECT_EQ(q[0].value, VxTfVariant(7));
  // Reading the part queues the member but asks for no resolve, unlike the unit settings and
  // registry records further down.
  EXPECT_TRUE(r.session.queue.resolves().empty());
  EXPECT_EQ(callsOf(o), (Calls{{"setWarningIds", Value::array({Value::id(11), Value::id(12)})}}));
  // Exactly one hook event for the whole read also shows that no ElementRead was sent: the class
  // is not treated as an element.
  ASSERT_EQ(r.hooks().size(), 1u);
  EXPECT_EQ(r.hooks()[0].event, Event::Created);
}

// Classes whose record is the application-info part alone create their own
// class, consume exactly one deferred value and call no setter.
TEST_F(Records11, AppInfoOnlyRecordsCreateTheirOwnClass) {
  const std::pair<unsigned, const char*> cases[] = {{27, "VxBmAppInfo"},
                                                    {98, "VxBmAbsFittingLossCoefficientTables"},
                                                    {110, "VxBmAbsSingleCurveTracking"},
                                                    {140, "VxBmAdditionDeletionTracker"},
                                                    {442, "VxBmBaseLevelAppInfo"}};
  for (const auto& [index, name] : cases) {
    Read r;
    StreamWriter w;
    staticInt(w, 3);
    boolReader::write(w, true);  // the next record's byte: never read
    r.run(index, w);
    // A bool takes two bytes on the wire, its tag and its value, so stopping right after the
    // deferred value leaves exactly two bytes of the stream unread.
    EXPECT_EQ(r.consumed, r.bytes.size() - 2) << name;
    ASSERT_NE(r.object(), nullptr);
    EXPECT_EQ(className(r.object()), name);
    EXPECT_TRUE(r.object()->calls().empty()) << name;
    ASSERT_EQ(r.session.queue.entries().size(), 1u) << name;
    EXPECT_EQ(memberName(r.session.queue.entries()[0].disposition), "Database") << name;
    EXPECT_EQ(r.hookCount(Event::ElementRead), 0) << name;
    EXPECT_EQ(r.hookCount(Event::Created), 1) << name;
  }
}

// When the caller passes a target, the record is read into that object: no object is created for
// the result, no hook hears of it, and the queued member is owned by the target.
TEST_F(Records11, AppInfoRecordWithATargetFillsItWithoutHooks) {
  VxSmartPtr<VxBmObject> target(
      VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(VxBmAutoDimOptions::desc()->create())));
  {
    // The read lives in its own block so that the session and its queue are gone while the target
    // is still held; the target is released last.
    Read r;
    StreamWriter w;
    staticInt(w, 1);
    VxInt32Reader::write(w, 4);
    // The int32 before goes to setPickPref, and the four bools go to the four setDimTo setters in
    // stream order.
    for (bool b : {true, false, true, false}) boolReader::write(w, b);
    r.run(409, w, target);
    ASSERT_EQ(r.consumed, r.bytes.size());
    // The result has to be the very object passed in, so the addresses are compared and not the
    // contents.
    EXPECT_EQ(r.object(), target.get());
    EXPECT_TRUE(r.hooks().empty());
    ASSERT_EQ(r.session.queue.entries().size(), 1u);
    EXPECT_EQ(r.session.queue.entries()[0].disposition.owner, static_cast<void*>(target.get()));
    EXPECT_EQ(setterNames(target.get()), (std::vector<std::string>{"setPickPref", "setDimToInserts",
                                                                   "setDimToInsertCenters",
                                                                   "setDimToIntersectingWalls",
                                                                   "setDimToIntersectingGrids"}));
  }
  target = nullptr;
}

// The document's root record: ten deferred members, one of them a list that
// may be empty, and no resolveDispositions.
TEST_F(Records11, DatabaseRecordWithAnEmptyAppInfoList) {
  Read r;
  StreamWriter w;
  cond(w, 1);         // "ElementTable"
  w.writeCount(0);    // "AppInfoArr"
  cond(w, 3);         // "ContentTable"
  staticInt(w, 4);    // "RootDatabase"
  // These five values belong, in order, to "AppInfoManager", "StyleSettings", "History",
  // "PartitionTable" and "NobleSecondaryData".
  for (int k = 5; k <= 9; ++k) cond(w, k);
  id(w, 10);
  id(w, 11);
  common(w, 5985);
  boolReader::write(w, true);
  boolReader::write(w, false);
  boolReader::write(w, true);
  w.writeCount(1);
  // The array initialiser gives the first three bytes; the language sets the other thirteen to
  // zero.
  GUIDvalue201120240Reader::write(w, VxGUID(std::array<std::uint8_t, 16>{1, 2, 3}));
  w.writeCount(2);
  AStringWrapper201120240Reader::write(w, VxString("b1"));
  AStringWrapper201120240Reader::write(w, VxString("b2"));
  // The last deferred member comes after the directly set ones, so the queue and the setter calls
  // each keep stream order but do not show how the two kinds interleave.
  cond(w, 18);
  r.run(28, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(className(o), "VxBmDatabase");

  // Nine names stand for ten deferred members because "AppInfoArr" has a count of zero and an
  // empty list queues nothing.
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"ElementTable", "ContentTable", "RootDatabase",
                                                        "AppInfoManager", "StyleSettings", "History",
                                                        "PartitionTable", "NobleSecondaryData", "ExServicesUsed"}));
  // Each written value is the position of its item in the record. 2 is missing because the second
  // item is the empty list, and 10 to 17 are missing because those items go to setters: two ids,
  // the nested record, three bools, the GUID list and the string list.
  const int values[] = {1, 3, 4, 5, 6, 7, 8, 9, 18};
  for (std::size_t k = 0; k < 9; ++k) {
    EXPECT_EQ(r.session.queue.entries()[k].value, VxTfVariant(values[k])) << "queue entry " << k;
    EXPECT_EQ(r.session.queue.entries()[k].disposition.owner, static_cast<void*>(o));
  }
  EXPECT_TRUE(r.session.queue.resolves().empty());

  EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setOwnerFamilyId", "setOwnerFamilyContainingGroupId",
                                                      "setDevBranchInfo", "setIsGroupFile", "setCorruptDocument",
                                                      "setIsCoreDocument", "setExecutedUpgrades",
                                                      "setSoftwareBuild"}));
  const Calls calls = callsOf(o);
  // The indexes follow the setter list above: 0 and 1 are the two owner-family ids, 2 the nested
  // record, 6 the one-GUID list and 7 the two build strings.
  EXPECT_EQ(calls[0].second, Value::id(10));
  EXPECT_EQ(calls[1].second, Value::id(11));
  EXPECT_EQ(calls[2].second.kind, Value::Kind::Object);
  EXPECT_EQ(calls[6].second.items.size(), 1u);
  EXPECT_EQ(calls[7].second, Value::array({Value::string("b1"), Value::string("b2")}));
  // The nested branch-info record announces itself; the database is no
  // element class.
  EXPECT_EQ(r.hookCount(Event::Created, o), 1);
  // One event is for the database and one for the nested record; the check before it, limited to
  // the database, tells the two apart.
  EXPECT_EQ(r.hookCount(Event::Created), 2);
  EXPECT_EQ(r.hookCount(Event::ElementRead), 0);
}

// The unit settings: a deferred list of the unused-storage object, resolved
// also when empty, and four enumerations handed on as read.
TEST_F(Records11, UnitsListIsResolvedOnTheStorageObjectEvenWhenEmpty) {
  for (const std::vector<int>& items : {std::vector<int>{}, std::vector<int>{41, 42}}) {
    Read r;
    StreamWriter w;
    condList(w, items);
    for (int v : {99, -1, 0, 123456}) VxInt32Reader::write(w, v);
    r.run(70, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    VxBmObject* o = r.object();
    ASSERT_NE(o, nullptr);
    auto storages = r.session.storages->storagesOf(o);
    ASSERT_EQ(storages.size(), 1u);
    // The list's owner is compared with the storage object's address, not the record object's.
    // Handing these entries to the record object would fail here even though the member name
    // matched.
    const void* storage = storages[0].get();
    const auto& q = r.session.queue.entries();
    // Each item makes one queue entry: none for the empty list, two for 41 and 42.
    ASSERT_EQ(q.size(), items.size());
    for (std::size_t k = 0; k < q.size(); ++k) {
      EXPECT_EQ(q[k].disposition.owner, storage);
      EXPECT_EQ(memberName(q[k].disposition), "m_formatOptionsArr");
      EXPECT_EQ(q[k].value, VxTfVariant(items[k]));
    }
    // There is one resolve per list and not per item, so both the empty list and the list of two
    // give exactly one.
    ASSERT_EQ(r.session.queue.resolves().size(), 1u);
    EXPECT_EQ(r.session.queue.resolves()[0].disposition.owner, storage);
    EXPECT_EQ(memberName(r.session.queue.resolves()[0].disposition), "m_formatOptionsArr");
    // Values such as -1 and 123456 come through unchanged, so the reader neither checks them
    // against an enumeration's range nor clamps them.
    EXPECT_EQ(callsOf(o), (Calls{{"setUniversalUnitSystem", Value::integer(99)},
                                 {"setDecimalSymbol", Value::integer(-1)},
                                 {"setDigitGroupingSymbol", Value::integer(0)},
                                 {"setDigitGroupingAmount", Value::integer(123456)}}));
    EXPECT_EQ(r.hookCount(Event::ElementRead, o), 1);
  }
}

// A beam record holds the element part and the values of five readers down
// the chain; only the outermost reader tells the hooks.
TEST_F(Records11, BeamRecordReadsTheWholeChainOfBaseParts) {
  Read r;
  StreamWriter w;
  // The part is kept in a variable because the same object later supplies the setter calls
  // expected for the bytes it wrote.
  ElementPart element;
  element.write(w);
  str(w, "note");      // 232
  cond(w, 21);
  VxInt32Reader::write(w, 3);
  id(w, 31);
  id(w, 32);
  VxInt32Reader::write(w, 4);
  boolReader::write(w, true);
  id(w, 36);           // 236
  // Without a count the reader must know the sizes. The two int32 become one array [1, 2], the
  // four ids a nested array [[51, 52], [53, 54]], and the two bools one array, each delivered by a
  // single setter call.
  VxInt32Reader::write(w, 1);  // 235: two int32, four ids, two bools, no counts
  VxInt32Reader::write(w, 2);
  for (int k = 51; k <= 54; ++k) id(w, k);
  boolReader::write(w, true);
  boolReader::write(w, false);
  common(w, 5056);     // 234: end releases, then start releases
  common(w, 5056);
  VxInt32Reader::write(w, 7);  // 233
  VxInt32Reader::write(w, 8);
  r.run(233, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(className(o), "VxBmAnalyticalModelBeam");

  // Base parts are read first, so the expected calls begin with those of the element part and
  // continue with the values of the derived parts in stream order.
  Calls want = element.calls();
  const Calls own = {{"setComments", Value::string("note")},
                     {"setAnalyticalMark", Value::integer(3)},
                     {"setOwnerElementId", Value::id(31)},
                     {"setStructuralAssetId", Value::id(32)},
                     {"setVersion", Value::integer(4)},
                     {"setIsAnalyticalGeometryInvalid", Value::boolean(true)},
                     {"setCodeChecking", Value::id(36)},
                     {"setAlignmentMethod", Value::array({Value::integer(1), Value::integer(2)})},
                     {"setProjection", Value::array({Value::array({Value::id(51), Value::id(52)}),
                                                     Value::array({Value::id(53), Value::id(54)})})},
                     {"setUpgraded", Value::array({Value::boolean(true), Value::boolean(false)})}};
  want.insert(want.end(), own.begin(), own.end());
  Calls got = callsOf(o);
  // The four extra calls are the two release objects and the final two int32. The releases are
  // checked apart because they arrive as objects made during the read, which cannot be written
  // down as expected values.
  ASSERT_EQ(got.size(), want.size() + 4);
  EXPECT_EQ(Calls(got.begin(), got.begin() + static_cast<long>(want.size())), want);
  EXPECT_EQ(got[want.size()].first, "setEndReleases");
  EXPECT_EQ(got[want.size() + 1].first, "setStartReleases");
  EXPECT_EQ(got[want.size()].second.kind, Value::Kind::Object);
  // The same class index written twice has to give two separate objects; sharing one would tie the
  // start and end releases together.
  EXPECT_NE(got[want.size()].second.object.get(), got[want.size() + 1].second.object.get());
  EXPECT_EQ(got[want.size() + 2], (std::pair<std::string, Value>{"setAnalyzeAs", Value::integer(7)}));
  EXPECT_EQ(got[want.size() + 3], (std::pair<std::string, Value>{"setAnalyticalRigidLink", Value::integer(8)}));

  // The last queued entry comes from the second item of the 232 part, the deferred value written
  // right after the comment string, which is why that item has no setter call above.
  EXPECT_EQ(r.session.queue.entries().back().disposition.owner, static_cast<void*>(o));
  EXPECT_EQ(memberName(r.session.queue.entries().back().disposition), "BaseConnectorManager");
  // Created is counted for the beam alone, whereas the ElementRead checks below cover every
  // object: exactly one such event, and it is the last of the read.
  EXPECT_EQ(r.hookCount(Event::Created, o), 1);
  EXPECT_EQ(r.hookCount(Event::ElementRead, o), 1);
  EXPECT_EQ(r.hookCount(Event::ElementRead), 1);
  EXPECT_EQ(r.hooks().back().event, Event::ElementRead);
}

// "GPoint" is a member of the coordinate-element base class, delivered to the
// base point.
TEST_F(Records11, BasePointMemberIsFoundOnTheCoordinateElementClass) {
  Read r;
  StreamWriter w;
  ElementPart element;
  element.write(w);
  XYZ201120240Reader::write(w, VxGePoint3d{1, 2, 3});
  VxInt32Reader::write(w, 2);
  boolReader::write(w, true);
  cond(w, 9);
  r.run(444, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  // The deferred value is the record's last item, so its entry is the last in the queue whatever
  // the element part has queued before it.
  const auto& d = r.session.queue.entries().back().disposition;
  EXPECT_EQ(memberName(d), "GPoint");
  EXPECT_EQ(d.owner, static_cast<void*>(o));
  // The property must be the one found on the base class's descriptor. The owner is still the
  // derived object, so the class searched and the object that receives the value differ.
  EXPECT_EQ(d.property, rk::lookupMember(VxBmCoordinateElemBase::desc(), VxString("GPoint")));
  EXPECT_EQ(r.session.queue.entries().back().value, VxTfVariant(9));
}

// The registry's document reference resolves "Database" at once, before the
// bool that follows; "ATracker" is only queued.
TEST_F(Records11, RegistryResolvesItsDocumentBeforeTheLastValue) {
  Read r;
  StreamWriter w;
  staticInt(w, 5);
  w.writeCount(2);
  // The set orders its ids, so 2 and 1 given here are written and delivered as 1, 2.
  ElementIdSetWrapperClass201120240Reader::write(
      w, std::set<VxBmObjectId>{VxBmObjectId::fromValue(2), VxBmObjectId::fromValue(1)});
  // An empty set still fills its place in the list: the setter later gets two arrays, the second
  // one empty.
  ElementIdSetWrapperClass201120240Reader::write(w, std::set<VxBmObjectId>{});
  ControlledConstDocAccess201120240Reader::write(w, 1);
  // The bool of setInitialized is missing: the read fails after the resolve.
  EXPECT_THROW(r.run(380, w), VxError);
  // The failed read leaves its traces in place: "ATracker" was queued and "Database" was already
  // resolved when the data ran out. Had the resolve waited for the end of the record, the checks
  // below would find none.
  EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"ATracker"});
  ASSERT_EQ(r.session.queue.resolves().size(), 1u);
  EXPECT_EQ(memberName(r.session.queue.resolves()[0].disposition), "Database");

  // A fresh Read is used so that the failed one's queue and resolves do not mix in. The writer
  // still holds the earlier bytes, so adding the one missing bool completes the same record.
  Read full;
  boolReader::write(w, true);
  full.run(380, w);
  ASSERT_EQ(full.consumed, full.bytes.size());
  EXPECT_EQ(callsOf(full.object()),
            (Calls{{"setTypeIdSetArr", Value::array({Value::array({Value::id(1), Value::id(2)}), Value::array({})})},
                   {"setInitialized", Value::boolean(true)}}));
}

// Baluster records keep members without setters in their unused storage, as
// variants of the value read; the pattern's list belongs to the pattern.
TEST_F(Records11, BalusterInfoStoresItsStringsDirectly) {
  Read r;
  StreamWriter w;
  str(w, "name");
  str(w, "bottom");
  str(w, "top");
  w.writeCount(1);
  doubleReader::write(w, 0.5);
  // These three go to the bottom, top and normal offsets, in that order.
  for (double d : {1.0, 2.0, 3.0}) doubleReader::write(w, d);
  id(w, 8);
  r.run(422, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  auto storages = r.session.storages->storagesOf(o);
  ASSERT_EQ(storages.size(), 1u);
  // The sets are listed in the order they were made, so the bottom reference, read first, is at
  // index 0. The list is the storage's own, so it is read while the session still exists.
  const auto& sets = storages[0]->memberSets();
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].member->name().toUtf8(), "m_botHeightBaseRef");
  EXPECT_EQ(vx::toValue(sets[0].value), Value::string("bottom"));
  EXPECT_EQ(sets[1].member->name().toUtf8(), "m_topHeightBaseRef");
  EXPECT_EQ(vx::toValue(sets[1].value), Value::string("top"));
  EXPECT_EQ(sets[1].index, -1);
  EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setBalusterName", "setSpaces", "setBotOffset",
                                                      "setTopOffset", "setNormOffset", "setBalusterTypeId"}));
  EXPECT_TRUE(r.session.queue.entries().empty());
}

// The record object owns its deferred list although an unused-storage object exists too, and the
// list is never resolved during the read. Setters and storage members alternate in the stream, so
// the two groups are checked separately.
TEST_F(Records11, BalusterPatternListBelongsToThePatternItself) {
  for (const std::vector<int>& items : {std::vector<int>{}, std::vector<int>{61, 62}}) {
    Read r;
    StreamWriter w;
    condList(w, items);
    for (double d : {1.5, 2.5, 3.5, 4.5}) doubleReader::write(w, d);
    id(w, 6);
    // Neighbouring values part ways here: 7 goes to setBreakPattern, 8 into the storage as
    // m_cornerBalusterCondition, and 9 to setLeftOverJustify. In the same way 4.5 is stored while
    // the three doubles before it go to setters.
    for (int v : {7, 8, 9}) VxInt32Reader::write(w, v);
    boolReader::write(w, true);
    r.run(423, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    VxBmObject* o = r.object();
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(r.session.queue.entries().size(), items.size());
    for (const auto& e : r.session.queue.entries()) {
      EXPECT_EQ(e.disposition.owner, static_cast<void*>(o));
      EXPECT_EQ(memberName(e.disposition), "Balusters");
    }
    EXPECT_TRUE(r.session.queue.resolves().empty());
    auto storages = r.session.storages->storagesOf(o);
    ASSERT_EQ(storages.size(), 1u);
    const auto& sets = storages[0]->memberSets();
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].member->name().toUtf8(), "m_cornerAngle");
    EXPECT_EQ(vx::toValue(sets[0].value), Value::number(4.5));
    EXPECT_EQ(sets[1].member->name().toUtf8(), "m_cornerBalusterCondition");
    EXPECT_EQ(vx::toValue(sets[1].value), Value::integer(8));
    EXPECT_EQ(sets[2].member->name().toUtf8(), "m_spreadPattern");
    EXPECT_EQ(vx::toValue(sets[2].value), Value::boolean(true));
    EXPECT_EQ(callsOf(o), (Calls{{"setEndSpace", Value::number(1.5)},
                                 {"setLeftOverSpace", Value::number(2.5)},
                                 {"setPatternAngle", Value::number(3.5)},
                                 {"setLeftOverFill", Value::id(6)},
                                 {"setBreakPattern", Value::integer(7)},
                                 {"setLeftOverJustify", Value::integer(9)}}));
  }
}

// The transparency is widened to double; the colour word becomes a colour
// with exactly one call made on it; the asset is the shared record's object.
TEST_F(Records11, AppearanceAssetConvertsItsTransparencyAndColourWord) {
  // The top byte picks the call. With 0x01 the colour gets setColorMethod(200) and the lower bytes
  // play no part in the expected result. With 0x00 it gets setRGB with the outer two of the three
  // low bytes exchanged: AB CD EF becomes EF CD AB.
  const struct {
    std::uint32_t word;
    Value colour;
  } cases[] = {
      {0x01ABCDEFu, Value::array({Value::string("setColorMethod"), Value::integer(200)})},
      {0x00ABCDEFu, Value::array({Value::string("setRGB"), Value::uinteger(0x00EFCDABu)})},
  };
  for (const auto& c : cases) {
    Read r;
    StreamWriter w;
    floatReader::write(w, 0.1f);
    VxUInt32Reader::write(w, c.word);
    str(w, "Glass");
    common(w, 5272);
    r.run(309, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    const Calls calls = callsOf(r.object());
    ASSERT_EQ(setterNames(r.object()), (std::vector<std::string>{"setTransparency", "setColor", "setName", "setAsset"}));
    // The expected value is the float 0.1 widened, about 0.1000000015, and not the double 0.1;
    // comparing with the plain literal would fail.
    EXPECT_EQ(calls[0].second, Value::number(static_cast<double>(0.1f)));
    EXPECT_EQ(calls[1].second.kind, Value::Kind::Struct);
    // A struct value carries its class name in s and the calls made on it in items, so a
    // one-element items list shows that exactly one call was made.
    EXPECT_EQ(calls[1].second.s, "VxBmCmColor");
    EXPECT_EQ(calls[1].second.items, std::vector<Value>{c.colour}) << std::hex << c.word;
    EXPECT_EQ(calls[2].second, Value::string("Glass"));
    ASSERT_EQ(calls[3].second.kind, Value::Kind::Object);
    EXPECT_EQ(className(calls[3].second.object.get()), "VxBmAsset");
    EXPECT_EQ(r.hookCount(Event::ElementRead, r.object()), 0);
  }
}

// The id stored directly is the variant of the id's stub.
TEST_F(Records11, PhasesInfoStoresItsIdDirectly) {
  Read r;
  StreamWriter w;
  staticInt(w, 1);
  id(w, 77);
  r.run(166, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->calls().empty());
  auto storages = r.session.storages->storagesOf(o);
  ASSERT_EQ(storages.size(), 1u);
  ASSERT_EQ(storages[0]->memberSets().size(), 1u);
  EXPECT_EQ(storages[0]->memberSets()[0].member->name().toUtf8(), "m_allProjectPhasesElemId");
  EXPECT_EQ(vx::toValue(storages[0]->memberSets()[0].value), Value::id(77));
}

// A repeated key keeps the entry read first; the later one is still consumed.
TEST_F(Records11, OverrideMapKeepsTheFirstEntryOfAKey) {
  Read r;
  StreamWriter w;
  w.writeCount(3);
  // Entries 5 to 1, 5 to 2 and 4 to 3 leave 5 with 1 and 4 with 3. The second entry's id and int32
  // must still be read, or the third entry would start at the wrong byte.
  for (auto [k, v] : {std::pair{5, 1}, std::pair{5, 2}, std::pair{4, 3}}) {
    id(w, k);
    VxInt32Reader::write(w, v);
  }
  w.writeCount(0);  // "Settings": nothing queued
  r.run(120, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  // The expected map orders its keys, so 4 is listed before 5 although the stream has 5 first.
  std::map<VxBmObjectId, int> want{{VxBmObjectId::fromValue(5), 1}, {VxBmObjectId::fromValue(4), 3}};
  EXPECT_EQ(callsOf(r.object()), (Calls{{"setElementMap", rk::valueOf(want)}}));
  EXPECT_TRUE(r.session.queue.entries().empty());
}

// Exactly eight bools, with no count; a ninth value is not taken.
TEST_F(Records11, AreaSettingsReadEightBoolsWithoutACount) {
  Read r;
  StreamWriter w;
  ElementPart element;
  element.write(w);
  VxInt32Reader::write(w, 2);
  boolReader::write(w, false);
  std::vector<Value> bools;
  for (int k = 0; k < 8; ++k) {
    // The bools are true at 0, 3 and 6. This uneven pattern makes a reader that starts one item
    // early or late deliver a different array instead of passing by chance.
    boolReader::write(w, k % 3 == 0);
    bools.push_back(Value::boolean(k % 3 == 0));
  }
  boolReader::write(w, true);  // not part of the record
  r.run(367, w);
  // The two bytes left are the tag and value of the ninth bool, which belongs to whatever follows
  // the record.
  EXPECT_EQ(r.consumed, r.bytes.size() - 2);
  EXPECT_EQ(callsOf(r.object()).back(), (std::pair<std::string, Value>{"setRoomBoundingTypes", Value::array(bools)}));
}

// The display-unit code becomes the host's unit type id, built once from
// the internal id's string form.
TEST_F(Records11, DistanceUnitCodeBecomesATypeId) {
  Read r;
  StreamWriter w;
  common(w, 4869);
  doubleReader::write(w, 2.5);
  VxInt32Reader::write(w, 7);
  // The recording has to be alive while the record is read, because the construction of the type
  // id happens inside that call.
  vx::order::Recording rec;
  r.run(44, w);
  EXPECT_EQ(rec.calls({"VxBmVizudTypeId"}), std::vector<std::string>{"VxBmVizudTypeId from displayUnit:7"});
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(className(r.object()), "VxBmAPropertyDistance");
  EXPECT_EQ(callsOf(r.object()),
            (Calls{{"setValue", Value::number(2.5)}, {"setUnitTypeId", Value::string("displayUnit:7")}}));
}

// Four int32 with no count before them, stored as one typed array of code 261.
TEST_F(Records11, OpeningStepStoresFourIntsWithoutACount) {
  Read r;
  StreamWriter w;
  common(w, 6099);
  for (int v : {4, 3, 2, 1, 99}) VxInt32Reader::write(w, v);  // 99 is not part of the record
  r.run(342, w);
  // An int32 takes five bytes, its tag and four of data, so exactly the trailing 99 stays unread.
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  auto storages = r.session.storages->storagesOf(r.object());
  ASSERT_EQ(storages.size(), 1u);
  ASSERT_EQ(storages[0]->memberSets().size(), 1u);
  EXPECT_EQ(storages[0]->memberSets()[0].member->name().toUtf8(), "m_refIds");
  const Value stored = vx::toValue(storages[0]->memberSets()[0].value);
  EXPECT_EQ(stored.kind, Value::Kind::Variant);
  // The code is checked besides the items because the same four numbers could be held by a variant
  // of another type.
  EXPECT_EQ(stored.code, 261);
  EXPECT_EQ(stored.items, (std::vector<Value>{Value::integer(4), Value::integer(3), Value::integer(2), Value::integer(1)}));
  EXPECT_TRUE(r.object()->calls().empty());
}

// The plan-topology part stores its map of id sets as a typed array of code
// 271, one [key, id set] entry per distinct key; also when the map is empty.
TEST_F(Records11, PlanTopologiesStoreTheirRoomMapAsOneVariant) {
  using Ids = std::set<VxBmObjectId>;
  // Building a set sorts the ids and drops repeats, so the order in the braces does not matter:
  // {2, 1} and {1, 2} give the same bytes and the same expectation.
  auto ids = [](std::initializer_list<int> v) {
    Ids s;
    for (int x : v) s.insert(VxBmObjectId::fromValue(x));
    return s;
  };
  for (bool empty : {true, false}) {
    Read r;
    StreamWriter w;
    ElementPart element;
    element.write(w);
    id(w, 1);
    id(w, 2);
    id(w, 3);
    cond(w, 4);
    for (int k = 0; k < 4; ++k) w.writeCount(0);  // two id lists, two maps
    w.writeCount(empty ? 0 : 3);
    if (!empty) {
      id(w, 5);
      ElementIdSetWrapperClass201120240Reader::write(w, ids({2, 1}));
      id(w, 5);  // repeated key: read in full, dropped
      ElementIdSetWrapperClass201120240Reader::write(w, ids({9}));
      id(w, 4);
      ElementIdSetWrapperClass201120240Reader::write(w, ids({}));
    }
    r.run(156, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    auto storages = r.session.storages->storagesOf(r.object());
    ASSERT_EQ(storages.size(), 1u);
    ASSERT_EQ(storages[0]->memberSets().size(), 1u);
    EXPECT_EQ(storages[0]->memberSets()[0].member->name().toUtf8(), "m_invalidRoomsIds");
    const VxTfVariant& stored = storages[0]->memberSets()[0].value;
    // The type code is checked for the empty map as well: a value is stored even then, and it
    // keeps its array type instead of becoming an empty variant.
    EXPECT_EQ(static_cast<int>(stored.type()), 271);
    std::map<VxBmObjectId, Ids> want;
    // Key 5 keeps its first set {1, 2} and loses {9}. Key 4 stays although its set is empty, so
    // three entries read give two stored, in key order.
    if (!empty) want = {{VxBmObjectId::fromValue(4), ids({})}, {VxBmObjectId::fromValue(5), ids({1, 2})}};
    EXPECT_EQ(vx::toValue(stored), vx::toValue(rk::toVariant(want)));
    EXPECT_EQ(vx::toValue(stored).items.size(), want.size());
    EXPECT_EQ(r.hookCount(Event::ElementRead, r.object()), 1);
  }
}

// Fixed-size collections carry no count; the three "Pick" values share one
// disposition; item i of the stream is element i.
TEST_F(Records11, AdjustmentStepReadsItsFixedArraysWithoutCounts) {
  Read r;
  StreamWriter w;
  common(w, 6099);
  cond(w, 1);  // "SurfGeom"
  cond(w, 2);  // "TessLoop"
  // This list is written with a count of zero and adds no queue entry, so the first "Pick" value
  // lands at queue index 2, straight after "TessLoop".
  condList(w, {});
  for (int v : {31, 32, 33}) cond(w, v);  // "Pick"
  doubleReader::write(w, 0.25);
  doubleReader::write(w, 0.75);
  VxGeVector3dReader<double>::write(w, VxGeVector3d{1, 0, 0});
  VxGeVector3dReader<double>::write(w, VxGeVector3d{0, 1, 0});
  VxInt32Reader::write(w, 5);
  VxInt32Reader::write(w, 6);
  for (bool b : {true, false, false}) boolReader::write(w, b);
  r.run(191, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"SurfGeom", "TessLoop", "Pick", "Pick", "Pick"}));
  const auto& q = r.session.queue.entries();
  // Equal properties at 2 and 4 show that the three values refer to one member. They are told
  // apart by order: 31, 32 and 33 are entries 2, 3 and 4.
  EXPECT_EQ(q[2].disposition.property, q[4].disposition.property);
  EXPECT_EQ(q[4].value, VxTfVariant(33));
  EXPECT_EQ(setterNames(r.object()), (std::vector<std::string>{"setOffsetParam", "setOffset", "setEndTag", "setLock"}));
  // Each fixed run of items makes one setter call: two doubles, two vectors, two int32 and three
  // bools give four calls. The vectors, at index 1, are checked by setter name only.
  const Calls calls = callsOf(r.object());
  EXPECT_EQ(calls[0].second, Value::array({Value::number(0.25), Value::number(0.75)}));
  EXPECT_EQ(calls[2].second, Value::array({Value::integer(5), Value::integer(6)}));
  EXPECT_EQ(calls[3].second, Value::array({Value::boolean(true), Value::boolean(false), Value::boolean(false)}));
}

}  // namespace
}  // namespace recordtest
