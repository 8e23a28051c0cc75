// The format-2011 element part and the classes built on it: targets, hooks,
// the parameter-id pairs kept in unused storage, dispositions, the converters
// and the facade creation.
#include <stdexcept>

#include "vx/blob.h"

#include "impl/VxBmElement.h"
#include "records2011_support.h"

namespace records2011 {
namespace {

using Records2011 = LeavesNothingAlive;

void point(StreamWriter& w, double x) { VxGePoint3dReader<double>::write(w, VxGePoint3d{x, x + 1, x + 2}); }
void vector(StreamWriter& w, double x) { VxGeVector3dReader<double>::write(w, VxGeVector3d{x, x + 1, x + 2}); }
void str(StreamWriter& w, const char* s) { VxStringReader::write(w, VxString(s)); }

// The view part of class 106 after its element part, with the id list of the
// sheet viewport (row 34) as given.
void viewPart(StreamWriter& w, const std::vector<std::int64_t>& sheetViewport) {
  staticInt(w, 1);                                     // "ViewDatabase"
  for (int k = 0; k < 3; ++k) cond(w, 2 + k);          // three managers
  for (const char* s : {"name", "description", "scale"}) str(w, s);
  cond(w, 5);                                          // "GraphicOverrides"
  w.writeCount(2);                                     // "m_oaDrawFilters"
  cond(w, 61);
  cond(w, 62);
  for (int k = 0; k < 3; ++k) cond(w, 7 + k);
  point(w, 1);
  for (int k = 0; k < 3; ++k) vector(w, 10 + k);
  doubleReader::write(w, 2.5);
  for (int k = 0; k < 9; ++k) id(w, 300 + k);
  VxInt32Reader::write(w, 3);
  VxUInt32Reader::write(w, 4u);
  for (int k = 0; k < 4; ++k) boolReader::write(w, k % 2 == 0);
  ids(w, {401});
  ids(w, sheetViewport);
  ids(w, {});
  ids(w, {402, 403});
  for (int k = 0; k < 5; ++k) cond(w, 20 + k);
}

const Value* callValue(const VxBmObject* o, const std::string& setter) {
  for (const auto& c : o->calls())
    if (c.setter == setter) return &c.value;
  return nullptr;
}

TEST_F(Records2011, ElementRecordWithoutTargetCreatesNotifiesSkippingNullHooks) {
  Read r({true, false, true});
  StreamWriter w;
  ElementPart element;
  element.constrInfo = {71, 72, 73};
  element.write(w);
  r.run(49, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(className(o), "VxBmElement");
  EXPECT_EQ(callsOf(o), element.calls());

  // Both hooks see the element first, each parameter-id pair as it is made
  // (created only), and the element once it is complete.
  const std::vector<std::pair<Event, std::string>> want = {{Event::Created, "VxBmElement"},
                                                           {Event::Created, "VxBmParamIdPair"},
                                                           {Event::Created, "VxBmParamIdPair"},
                                                           {Event::ElementRead, "VxBmElement"}};
  EXPECT_EQ(r.trail(0), want);
  EXPECT_EQ(r.trail(1), want);

  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"Parameters", "Parameters", "Parameters", "Parameters",
                                                  "GeomSteps", "GeomTable", "ConstrInfo", "ConstrInfo",
                                                  "ConstrInfo", "CellList"}));
  for (const auto& e : r.session.queue.entries()) {
    EXPECT_EQ(e.disposition.owner, static_cast<void*>(o));
    EXPECT_EQ(e.disposition.index, -1);
    EXPECT_EQ(e.disposition.flag, 0);
    EXPECT_EQ(e.disposition.last, -1);
    EXPECT_EQ(e.disposition.pairElementPresent, 0);
  }
  ASSERT_EQ(r.session.queue.resolves().size(), 1u);
  EXPECT_EQ(r.session.queue.resolves()[0].disposition.property->name().toUtf8(), "Database");

  // The pairs, as a typed array of objects (265) on the element's storage.
  const auto stored = r.stored(o);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(std::get<0>(stored[0]), "VxBmUnusedStorage2011_34");
  EXPECT_EQ(std::get<1>(stored[0]), "m_famParamDrivenData");
  const Value& pairs = std::get<2>(stored[0]);
  EXPECT_EQ(pairs.kind, Value::Kind::Variant);
  EXPECT_EQ(pairs.code, 265);
  ASSERT_EQ(pairs.items.size(), 2u);
  auto* first = static_cast<VxBmObject*>(pairs.items[0].object->queryX(VxBmObject::desc()));
  EXPECT_EQ(callsOf(first), (Calls{{"setFamParamId", Value::id(500)},
                                   {"setElemPropId", Value::id(501)},
                                   {"setGeomTag", Value::integer(60)},
                                   {"setIsSymbol", Value::boolean(true)}}));
}

TEST_F(Records2011, ElementRecordWithEmptyListsStillSetsThePairs) {
  Read r;
  StreamWriter w;
  ElementPart element;
  element.constrInfo = {};
  element.pairs = 0;
  element.write(w);
  r.run(49, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"Parameters", "Parameters", "Parameters", "Parameters",
                                                  "GeomSteps", "GeomTable", "CellList"}));
  const auto stored = r.stored(r.object());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(std::get<2>(stored[0]).code, 265);
  EXPECT_TRUE(std::get<2>(stored[0]).items.empty());
}

TEST_F(Records2011, ElementRecordFillsATargetWithoutHooks) {
  VxSmartPtr<VxBmObject> target = create(VxBmElement::desc());
  {
    Read r;
    StreamWriter w;
    ElementPart element;
    element.pairs = 1;
    element.write(w);
    r.run(49, w, target);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(r.object(), target.get());
    EXPECT_EQ(callsOf(target.get()), element.calls());
    // The pair read for the storage is a nested record: it announces itself.
    EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmParamIdPair"}}));
  }
  target = nullptr;
}

// The element part read as a base part notifies nobody: the derived reader
// makes both notifications, once each, around the whole record.
TEST_F(Records2011, DerivedElementClassNotifiesOnceForTheWholeRecord) {
  Read r;
  StreamWriter w;
  ElementPart element;
  element.pairs = 0;
  element.write(w);
  for (const char* s : {"A", "B", "C"}) str(w, s);
  boolReader::write(w, false);
  boolReader::write(w, true);
  r.run(895, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmElectricalSetting"},
                                                                  {Event::ElementRead, "VxBmElectricalSetting"}}));
  Calls want = element.calls();
  want.emplace_back("setCircuitNamePhaseA", Value::string("A"));
  want.emplace_back("setCircuitNamePhaseB", Value::string("B"));
  want.emplace_back("setCircuitNamePhaseC", Value::string("C"));
  want.emplace_back("setIsIncludeSparesInPanelTotals", Value::boolean(false));
  want.emplace_back("setIsRunCalculationsForLoadsInSpaces", Value::boolean(true));
  EXPECT_EQ(callsOf(r.object()), want);
  // The element part's storage belongs to the derived object.
  EXPECT_EQ(std::get<0>(r.stored(r.object())[0]), "VxBmUnusedStorage2011_34");
}

// Row 34 of the view: the only id of a list of one, the null id otherwise;
// every id of the list is consumed.
TEST_F(Records2011, SheetViewportTakesTheOnlyIdOfTheList) {
  const std::pair<std::vector<std::int64_t>, std::int64_t> cases[] = {
      {{}, 0}, {{777}, 777}, {{777, 778}, 0}, {{777, 778, 779}, 0}};
  for (const auto& [list, want] : cases) {
    Read r;
    StreamWriter w;
    ElementPart element;
    element.pairs = 0;
    element.write(w);
    viewPart(w, list);
    r.run(106, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << list.size() << " ids";
    const Value* got = callValue(r.object(), "setSheetViewportElemId");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got, Value::id(want)) << list.size() << " ids";
    const Value* mode = callValue(r.object(), "setModelDisplayMode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(*mode, Value::integer(3));
  }
}

// The drafting view is made by its facade creation and carries two storage
// objects: its own (key 702) and the view part's (key 91), whose deferred
// list is owned by that storage object and resolved.
TEST_F(Records2011, DraftingViewKeepsTwoStorageObjects) {
  Read r;
  StreamWriter w;
  ElementPart element;
  element.pairs = 0;
  element.write(w);
  viewPart(w, {});
  ids(w, {901, 902});       // "m_visibleRevCloudIds"
  ids(w, {903, 903});       // the present revisions: a set
  w.writeCount(0);          // two maps
  w.writeCount(0);
  for (int k = 0; k < 7; ++k) str(w, "x");
  id(w, 904);
  boolReader::write(w, true);
  boolReader::write(w, false);
  r.run(725, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(className(o), "VxBmDBViewDrafting");
  EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmDBViewDrafting"},
                                                                  {Event::ElementRead, "VxBmDBViewDrafting"}}));
  const Value* present = callValue(o, "setExplicitlyPresentRevisionIds");
  ASSERT_NE(present, nullptr);
  EXPECT_EQ(present->items.size(), 1u);

  const auto stored = r.stored(o);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(std::get<0>(stored[0]), "VxBmUnusedStorage2011_702");
  EXPECT_EQ(std::get<1>(stored[0]), "m_visibleRevCloudIds");
  EXPECT_EQ(std::get<2>(stored[0]).code, 269);
  EXPECT_EQ(std::get<2>(stored[0]).items, (std::vector<Value>{Value::id(901), Value::id(902)}));
  EXPECT_EQ(std::get<1>(stored[1]), "m_famParamDrivenData");

  int drawFilters = 0;
  for (const auto& e : r.session.queue.entries()) {
    if (e.disposition.property->name().toUtf8() != "m_oaDrawFilters") {
      EXPECT_EQ(e.disposition.owner, static_cast<void*>(o));
      continue;
    }
    ++drawFilters;
    auto* owner = static_cast<VxBmObject*>(e.disposition.owner);
    EXPECT_EQ(className(owner), "VxBmUnusedStorage2011_91");
  }
  EXPECT_EQ(drawFilters, 2);
  std::vector<std::string> resolved;
  for (const auto& res : r.session.queue.resolves()) resolved.push_back(res.disposition.property->name().toUtf8());
  EXPECT_EQ(resolved, (std::vector<std::string>{"Database", "m_oaDrawFilters"}));
}

// The end-bubble overrides byte reaches its setter as a signed byte.
TEST_F(Records2011, EndBubbleOverridesKeepTheirBits) {
  const std::pair<unsigned char, int> cases[] = {{0, 0}, {127, 127}, {128, -128}, {255, -1}};
  for (const auto& [byte, want] : cases) {
    Read r;
    StreamWriter w;
    for (int k = 0; k < 6; ++k) doubleReader::write(w, k + 0.5);  // four ends, two segment lengths
    id(w, 5);
    VxUInt8Reader::write(w, byte);
    cond(w, 1);
    cond(w, 2);
    r.run(758, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    const Value* got = callValue(r.object(), "setEndBubbleOverrides");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got, Value::integer(want)) << int(byte);
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"Leader", "FreeEndLeader"}));
  }
}

// A reference kept in unused storage: the disposition names the storage
// object and is resolved at once.
TEST_F(Records2011, StorageReferenceIsOwnedByTheStorageObject) {
  Read r;
  StreamWriter w;
  staticInt(w, 42);
  r.run(521, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  ASSERT_EQ(r.session.queue.entries().size(), 1u);
  const auto& d = r.session.queue.entries()[0].disposition;
  EXPECT_EQ(d.property->name().toUtf8(), "m_pElement");
  EXPECT_EQ(className(static_cast<VxBmObject*>(d.owner)), "VxBmUnusedStorage2011_503");
  ASSERT_EQ(r.session.queue.resolves().size(), 1u);
  EXPECT_EQ(r.session.queue.resolves()[0].disposition.owner, d.owner);
  EXPECT_TRUE(r.stored(r.object()).empty());
}

// The segment values of a dimension segment: exactly three new objects, no
// count in the stream, each queueing its own "TextFields".
TEST_F(Records2011, DimensionSegmentReadsThreeValuesWithoutCount) {
  Read r;
  StreamWriter w;
  cond(w, 1);  // "Offset2"
  doubleReader::write(w, 1.5);
  point(w, 2);
  VxGePoint2dReader<double>::write(w, VxGePoint2d{3, 4});
  id(w, 7);
  VxInt32Reader::write(w, 8);
  for (int k = 0; k < 3; ++k) {
    doubleReader::write(w, 10.0 + k);
    cond(w, 20 + k);
  }
  r.run(140, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const Value* values = callValue(r.object(), "setValues");
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->items.size(), 3u);
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"Offset2", "TextFields", "TextFields", "TextFields"}));
  for (int k = 0; k < 3; ++k) {
    auto* item = static_cast<VxBmObject*>(values->items[k].object->queryX(VxBmObject::desc()));
    EXPECT_EQ(callsOf(item), (Calls{{"setValue", Value::number(10.0 + k)}}));
    EXPECT_EQ(r.session.queue.entries()[k + 1].disposition.owner, static_cast<void*>(item));
  }
  EXPECT_EQ(r.trail().size(), 4u);  // the segment and its three values, created; none read
}

// The regeneration info is a value: the int32 is widened with its sign.
TEST_F(Records2011, RegenerationInfoWidensItsIntegerWithTheSign) {
  for (int v : {-1, 5}) {
    Read r;
    StreamWriter w;
    VxInt32Reader::write(w, v);
    id(w, 9);
    VxInt16Reader::write(w, static_cast<short>(-2));
    Value got = r.run(393, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(got.kind, Value::Kind::Struct);
    ASSERT_EQ(got.items.size(), 3u);
    EXPECT_EQ(got.items[0].items[1], Value::integer(v));
    EXPECT_EQ(got.items[1].items[1], Value::id(9));
    EXPECT_EQ(got.items[2].items[1], Value::integer(-2));
    EXPECT_TRUE(r.trail().empty());
  }
}


// One document increment: its versions list, user, comment, greatest episode,
// time stamp (seconds, beyond 32 bits), the ten revisions and the flag.
struct Increment {
  int versions = 2;
  const char* user = "user";
  long long stamp = 0x100000001LL;
  void write(StreamWriter& w) const {
    w.writeCount(versions);
    for (int k = 0; k < versions; ++k) recordtest::common(w, 5639);
    str(w, user);
    str(w, "comment");
    EpisodeId201120240Reader::write(w, 41);
    VxInt32Reader::write(w, 42);
    ATime201120240Reader::write(w, VxDbImpDate(stamp));
    for (int k = 0; k < 10; ++k) VxInt32Reader::write(w, 50 + k);
    boolReader::write(w, true);
  }
  // The calls after setIncrementVersions.
  Calls calls() const {
    Calls out{{"setUserName", Value::string(user)},
              {"setComment", Value::string("comment")},
              {"setGreatest", Value::integer(41)},
              {"setTotalEpisodes", Value::integer(42)},
              {"setATimeStamp", Value::integer(stamp)}};
    const char* revisions[] = {"setMajorVersion",
                               "setTotalElements",
                               "setPreviewStreamRevision",
                               "setGlobalStreamRevision",
                               "setHistoryStreamRevision",
                               "setElemTableStreamRevision",
                               "setPartitionTableStreamRevision",
                               "setIncrementTableStreamRevision",
                               "setFormatsStreamRevision",
                               "setBasicFileInfoStreamRevision"};
    for (int k = 0; k < 10; ++k) out.emplace_back(revisions[k], Value::integer(50 + k));
    out.emplace_back("setOverwrite", Value::boolean(true));
    return out;
  }
};

Calls without(Calls calls, std::size_t first) { return Calls(calls.begin() + static_cast<long>(first), calls.end()); }

TEST_F(Records2011, DocumentIncrementHandsTheTimeStampAndEpisodeToTheirSetters) {
  const long long stamps[] = {0x100000001LL, -1};
  for (long long stamp : stamps) {
    Read r;
    StreamWriter w;
    Increment increment;
    increment.stamp = stamp;
    increment.write(w);
    r.run(818, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    VxBmObject* o = r.object();
    ASSERT_NE(o, nullptr);
    ASSERT_FALSE(o->calls().empty());
    EXPECT_STREQ(o->calls()[0].setter, "setIncrementVersions");
    EXPECT_EQ(o->calls()[0].value.items.size(), 2u);
    EXPECT_EQ(without(callsOf(o), 1), increment.calls()) << stamp;
    EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmDocumentIncrement"},
                                                                    {Event::Created, "VxBmDocumentIncrementVersion"},
                                                                    {Event::Created, "VxBmDocumentIncrementVersion"}}));
  }
}

// The table reads each increment of its two lists as a new object, in stream
// order.
TEST_F(Records2011, DocumentIncrementTableCreatesEveryIncrement) {
  Read r;
  StreamWriter w;
  Increment a, b;
  a.versions = 0;
  a.user = "a";
  b.versions = 0;
  b.user = "b";
  w.writeCount(1);
  a.write(w);
  w.writeCount(1);
  b.write(w);
  w.writeCount(0);  // the permutation map
  r.run(820, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmDocumentIncrementTable"},
                                                                  {Event::Created, "VxBmDocumentIncrement"},
                                                                  {Event::Created, "VxBmDocumentIncrement"}}));
  for (const auto& [setter, user] : {std::pair{"setIncrements", "a"}, std::pair{"setLocalIncrements", "b"}}) {
    const Value* list = callValue(r.object(), setter);
    ASSERT_NE(list, nullptr) << setter;
    ASSERT_EQ(list->items.size(), 1u) << setter;
    auto* item = static_cast<VxBmObject*>(list->items[0].object->queryX(VxBmObject::desc()));
    EXPECT_EQ(callsOf(item)[1], (std::pair<std::string, Value>{"setUserName", Value::string(user)})) << setter;
  }
}

// The updater map goes to unused storage as a typed array 271 of [blob, text]
// pairs, one per distinct key (the shared entry reader gives one default key,
// so repeated entries collapse to the first); the storage object holds the
// only reference to each blob.
TEST_F(Records2011, UpdaterMapIsStoredAsBlobKeyedPairs) {
  const std::pair<int, std::size_t> cases[] = {{0, 0}, {-3, 0}, {1, 1}, {3, 1}};
  for (const auto& [count, entries] : cases) {
    Read r;
    StreamWriter w;
    staticInt(w, 7);  // the application-information part: "Database"
    w.writeCount(count);
    for (int k = 0; k < count; ++k) recordtest::common(w, 5712);
    r.run(845, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << count;
    VxBmObject* o = r.object();
    EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"Database"});
    EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmDynamicUpdateAppInfo"}}));
    EXPECT_TRUE(o->calls().empty());

    const auto storages = r.session.storages->storagesOf(o);
    ASSERT_EQ(storages.size(), 1u);
    EXPECT_EQ(className(storages[0].get()), "VxBmUnusedStorage2011_820");
    ASSERT_EQ(storages[0]->memberSets().size(), 1u);
    const auto& set = storages[0]->memberSets()[0];
    EXPECT_EQ(set.member->name().toUtf8(), "m_modifyingUpdaters");
    EXPECT_EQ(set.index, -1);
    EXPECT_EQ(set.value.type(), 271);
    ASSERT_EQ(set.value.asArray().length(), static_cast<int>(entries)) << count;
    for (const VxTfVariant& pair : set.value.asArray()) {
      EXPECT_EQ(pair.type(), VxTfVariant::kArray);
      ASSERT_EQ(pair.asArray().length(), 2);
      VxRxObject* blob = pair.asArray()[0].asObject();
      ASSERT_NE(blob, nullptr);
      ASSERT_TRUE(blob->isKindOf(VxBmBlobObject::desc()));
      const VxBmBlobObjectImpl* impl = static_cast<VxBmBlobObject*>(blob)->getImpl();
      EXPECT_EQ(impl->structClass()->name().toUtf8(), "VxBmUpdaterId");
      EXPECT_EQ(impl->size(), 32u);
      EXPECT_EQ(blob->refCount(), 1);
      EXPECT_EQ(pair.asArray()[1].type(), VxTfVariant::kString);
    }
  }
}

// A hook that gives each export-layer key it sees a value, from `next` down:
// keys read later hold smaller values.
class KeyNamingHook : public VxBmReaderHook {
 public:
  void onObjectCreated(const VxSmartPtr<VxBmObject>& object) override {
    if (className(object.get()) == "VxBmExportLayerKey") object->recordCall("setName", Value::integer(next--));
  }
  void onElementRead(const VxSmartPtr<VxBmObject>&) override {}
  int next = 100;
};

void layerEntry(StreamWriter& w, const char* layer) {
  recordtest::common(w, 5596);
  for (const char* s : {layer, "colour", "cut", "extra"}) str(w, s);
  VxInt32Reader::write(w, 1);
  VxInt32Reader::write(w, 2);
}

// The layer names of the entries setMap received, in the map's order.
std::vector<std::string> layersOfMap(const VxBmObject* table) {
  const Value* map = callValue(table, "setMap");
  if (!map) return {"(no setMap)"};
  std::vector<std::string> out;
  for (const Value& entry : map->items) {
    auto* info = static_cast<VxBmObject*>(entry.items[1].object->queryX(VxBmObject::desc()));
    out.push_back(callsOf(info)[0].second.s);
  }
  return out;
}

// Keys order by their value, not by the stream or their addresses; keys of
// equal value keep the entry read first, and the later key and entry are
// released by the reader.
TEST_F(Records2011, ExportLayerTableOrdersByKeyValueAndKeepsTheFirstOfEqualKeys) {
  struct Case {
    std::vector<const char*> layers;
    bool namedKeys;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{}, false, {}},
      {{"a", "b", "c"}, false, {"a"}},
      {{"a", "b", "c"}, true, {"c", "b", "a"}},
  };
  for (const Case& c : cases) {
    Read r;
    auto naming = vx::make<KeyNamingHook>();
    if (c.namedKeys) r.list.append(VxSmartPtr<VxBmReaderHook>(naming));
    StreamWriter w;
    w.writeCount(static_cast<std::int32_t>(c.layers.size()));
    for (const char* layer : c.layers) layerEntry(w, layer);
    r.run(992, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(layersOfMap(r.object()), c.want);

    // The table first, then each key and entry as its pair is read; none read.
    std::vector<std::pair<Event, std::string>> seen{{Event::Created, "VxBmExportLayerTable"}};
    for (std::size_t k = 0; k < c.layers.size(); ++k) {
      seen.emplace_back(Event::Created, "VxBmExportLayerKey");
      seen.emplace_back(Event::Created, "VxBmExportLayerInfo");
    }
    EXPECT_EQ(r.trail(), seen);
    // An entry the map dropped is held by the recording hook alone.
    for (const auto& call : r.hooks()) {
      if (call.object.get() == r.object()) continue;
      bool kept = false;
      for (const Value& entry : callValue(r.object(), "setMap")->items)
        kept = kept || entry.items[0].object.get() == call.object.get() ||
               entry.items[1].object.get() == call.object.get();
      EXPECT_EQ(call.object->refCount(), kept ? 2 : 1) << className(call.object.get());
    }
  }
}

}  // namespace
}  // namespace records2011
