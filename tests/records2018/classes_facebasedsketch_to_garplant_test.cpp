// The class records from FaceBasedSketch to GARPlant (three description
// files): what a record consumes, which hooks are told, and what the model,
// the unused storage and the dynamic queue receive, for the records whose
// reading is more than a list of setters.
#include <array>
#include <climits>
#include <functional>
#include <map>

#include "impl/VxBmFamSymRegenArgsHiData.h"
#include "impl/VxBmFamilyConnectorLabelControl.h"
#include "records_support.h"

namespace recordtest {
namespace {


void u32(StreamWriter& w, unsigned v) { VxUInt32Reader::write(w, v); }
void zeros(StreamWriter& w, int counts) {
  for (int k = 0; k < counts; ++k) w.writeCount(0);
}

// The class whose description a queued value's member was found on.
std::string memberClass(const VxBm::Loader::ValueDisposition& d) {
  return d.property ? d.property->owner()->name().toUtf8() : std::string();
}

// A family-parameters record with no parameter and an empty handle map.
void emptyFamilyParams(StreamWriter& w) { zeros(w, 2); }

using FaceBasedSketchToGarPlant = LeavesNothingAlive;

// The id of a foreign element reference is the int32 widened with its sign to
// the unsigned 64-bit id; the value is no object and tells no hook.
TEST_F(FaceBasedSketchToGarPlant, ForeignElementReferenceWidensItsIdWithItsSign) {
  const std::pair<int, std::uint64_t> cases[] = {{7, 7u}, {-1, ~0ull}, {INT_MIN, 0xFFFFFFFF80000000ull}};
  for (const auto& [stored, widened] : cases) {
    Read r;
    StreamWriter w;
    i32(w, stored);
    i32(w, 99);  // the next record's
    const Value v = r.run(130, w);
    EXPECT_EQ(r.consumed, r.bytes.size() - 5);
    ASSERT_EQ(v.kind, Value::Kind::Struct);
    const Value* id = structField(v, "setId");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(*id, Value::uinteger(widened)) << stored;
    EXPECT_TRUE(r.hooks().empty());
  }
}

// A unit code reaches its setter as the type id of that kind of code; the
// rounding method between them is handed on as read.
TEST_F(FaceBasedSketchToGarPlant, UnitCodesReachTheirSettersAsTypeIds) {
  for (int code : {0, 7, -3}) {
    const auto text = [](const char* kind, int c) { return Value::string(std::string(kind) + ":" + std::to_string(c)); };
    {
      Read r;
      StreamWriter w;
      num(w, 0.5);
      i32(w, code);
      i32(w, code + 1);
      i32(w, code + 2);
      for (bool b : {true, false, true, false, true, false}) flag(w, b);
      r.run(302, w);
      ASSERT_EQ(r.consumed, r.bytes.size());
      const Calls calls = callsOf(r.object());
      ASSERT_EQ(calls.size(), 10u);
      EXPECT_EQ(calls[1], (std::pair<std::string, Value>{"setUnitTypeId", text("displayUnit", code)}));
      EXPECT_EQ(calls[2], (std::pair<std::string, Value>{"setRoundingMethod", Value::integer(code + 1)}));
      EXPECT_EQ(calls[3], (std::pair<std::string, Value>{"setSymbolTypeId", text("unitSymbol", code + 2)}));
    }
    {
      Read r;
      StreamWriter w;
      str(w, "width");
      i32(w, code);
      i32(w, code + 1);
      r.run(1667, w);
      ASSERT_EQ(r.consumed, r.bytes.size());
      EXPECT_EQ(callsOf(r.object()), (Calls{{"setName", Value::string("width")},
                                            {"setUnitTypeId", text("displayUnit", code)},
                                            {"setSpecTypeId", text("unit", code + 1)}}));
    }
  }
}

// Members read by their own reader, dropped and then bound with one resolve
// of the member's disposition: no setter sees them, also when they are
// empty, and what follows them is read on.
TEST_F(FaceBasedSketchToGarPlant, DroppedMembersAreResolvedOnceEach) {
  struct Case {
    const char* what;
    unsigned index;
    std::function<void(StreamWriter&)> write;
    const char* member;
    std::vector<std::string> setters;
    Trail hooks;
  };
  const auto rows = [](StreamWriter& w, int n) {
    w.writeCount(n);
    for (int k = 0; k < n; ++k) {
      VxTfVariantArray row;
      row.append(VxTfVariant(k));
      row.append(VxTfVariant(VxString("cell")));
      FamilySizeTableRow201420240Reader::write(w, row);
    }
  };
  const Case cases[] = {
      {"empty geometry-reference offsets", 671, [](StreamWriter& w) { w.writeCount(0); }, "OffsetGeomMap", {},
       {{Event::Created, "VxBmFamGeomRefHandles"}}},
      {"negative count of offsets", 671, [](StreamWriter& w) { w.writeCount(-2); }, "OffsetGeomMap", {},
       {{Event::Created, "VxBmFamGeomRefHandles"}}},
      {"handle manager", 1579, [](StreamWriter& w) { zeros(w, 3); }, "HandleMap", {"setHandleArr", "setHandleDimArr"},
       {{Event::Created, "VxBmFamSymHandleMgr"}}},
      {"size table with rows", 1665,
       [&](StreamWriter& w) {
         rows(w, 2);
         w.writeCount(1);
         str(w, "d");
         i32(w, 1);
         i32(w, 2);
       },
       "CellValues", {"setColumns"},
       {{Event::Created, "VxBmFamilySizeTable"}, {Event::Created, "VxBmFamilySizeTableColumn"}}},
      {"size table without rows", 1665, [&](StreamWriter& w) { zeros(w, 2); }, "CellValues", {"setColumns"},
       {{Event::Created, "VxBmFamilySizeTable"}}},
      {"adaptive prototypes", 1757,
       [](StreamWriter& w) {
         w.writeCount(0);
         w.writeCount(3);
         for (int k = 0; k < 3; ++k) common(w, 4641);
       },
       "GeomDataMapAdaptiveCurveProto", {"setLocationMap"}, {{Event::Created, "VxBmFlexGeomSymbFamRefBase"}}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    c.write(w);
    r.run(c.index, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    VxBmObject* o = r.object();
    ASSERT_EQ(r.session.queue.resolves().size(), 1u) << c.what;
    EXPECT_EQ(memberName(r.session.queue.resolves()[0].disposition), c.member) << c.what;
    EXPECT_EQ(r.session.queue.resolves()[0].disposition.owner, static_cast<void*>(o)) << c.what;
    EXPECT_TRUE(r.session.queue.entries().empty()) << c.what;
    EXPECT_EQ(setterNames(o), c.setters) << c.what;
    EXPECT_EQ(r.trail(), c.hooks) << c.what;
  }
}

// The assembly component's document reference is resolved before its first
// deferred list is read: a queue that refuses that list's first value finds
// the document already bound.
TEST_F(FaceBasedSketchToGarPlant, AssemblyComponentResolvesItsDocumentBeforeTheNextField) {
  const auto record = [](StreamWriter& w) {
    ControlledDocAccess201120240Reader::write(w, 1);
    condList(w, {3, 4});  // "FamRefs"
    condList(w, {});      // "GeometryDatas"
    emptyFamilyParams(w);
    Trf201120240Reader::write(w, VxGeMatrix3d{});
    for (int k = 1; k <= 4; ++k) id(w, k);
    for (bool b : {true, false, false, true}) flag(w, b);
  };
  {
    Read r;
    StreamWriter w;
    record(w);
    r.run(1557, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    VxBmObject* o = r.object();
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"FamRefs", "FamRefs"}));
    const auto& resolves = r.session.queue.resolves();
    ASSERT_EQ(resolves.size(), 2u);
    EXPECT_EQ(memberName(resolves[0].disposition), "Database");
    EXPECT_EQ(resolves[0].disposition.owner, static_cast<void*>(o));
    // The nested parameters' empty offset map is bound on its own object.
    EXPECT_EQ(memberName(resolves[1].disposition), "OffsetGeomMap");
    EXPECT_EQ(className(static_cast<VxBmObject*>(resolves[1].disposition.owner)), "VxBmFamGeomRefHandles");
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmFamInstAssemblyComponentDescriptor"},
                                   {Event::Created, "VxBmFamilyParams"},
                                   {Event::Created, "VxBmFamGeomRefHandles"}}));
    EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setParams", "setInstTrf", "setCategoryId", "setFamId",
                                                        "setPrimaryTypeId", "setSymId", "setMatchInstTrfs",
                                                        "setMirrored", "setNeedsGeomComparison",
                                                        "setUseSymbolGeometry"}));
  }
  Read r;
  StreamWriter w;
  record(w);
  vx::failQueueAfter(1);
  EXPECT_THROW(r.run(1557, w), VxError);
  vx::failQueueAfter(0);
  ASSERT_EQ(r.session.queue.resolves().size(), 1u);
  EXPECT_EQ(memberName(r.session.queue.resolves()[0].disposition), "Database");
  EXPECT_TRUE(r.session.queue.entries().empty());
}

// Fixed arrays carry no count: exactly their items are read, item i to
// position i, and what follows them is left alone.
TEST_F(FaceBasedSketchToGarPlant, FixedArraysReadExactlyTheirItems) {
  {
    Read r;
    StreamWriter w;
    for (double d : {1.0, 2.0, 3.0, 4.0}) num(w, d);
    for (int v : {5, 6, 7, 8}) i32(w, v);
    id(w, 9);
    id(w, 10);
    i32(w, 11);  // the next record's
    r.run(660, w);
    EXPECT_EQ(r.consumed, r.bytes.size() - 5);
    EXPECT_EQ(callsOf(r.object()),
              (Calls{{"setAttachmentRatio", Value::array({Value::number(1), Value::number(2)})},
                     {"setAttachmentDistance", Value::array({Value::number(3), Value::number(4)})},
                     {"setEndOfReferencedElement", Value::array({Value::integer(5), Value::integer(6)})},
                     {"setAttachmentType", Value::array({Value::integer(7), Value::integer(8)})},
                     {"setLevelReferenceId", Value::array({Value::id(9), Value::id(10)})}}));
  }
  {
    Read r;
    StreamWriter w;
    id(w, 1);
    id(w, 2);
    flag(w, false);
    flag(w, true);
    w.writeCount(1);
    common(w, 5779);
    r.run(1797, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    const Calls calls = callsOf(r.object());
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2], (std::pair<std::string, Value>{"setProfileUsesDegenRepOfOpenLoop",
                                                       Value::array({Value::boolean(false), Value::boolean(true)})}));
    EXPECT_EQ(calls[3].second.items.size(), 1u);
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmFormVertexConnection"}, {Event::Created, "VxBmFormVertexPair"}}));
  }
}

// The 108 fields of regeneration arguments with every list empty, except the
// dummy-host insertion face tags: a count, then two int32 per item.
void regenArgs(StreamWriter& w, const std::vector<std::array<int, 2>>& faceTags) {
  VxGePoint3dReader<double>::write(w, VxGePoint3d{});
  VxGeVector3dReader<double>::write(w, VxGeVector3d{});
  for (int k = 0; k < 4; ++k) Outline201120240Reader::write(w, VxGeExtents3d{});
  num(w, 1.0);
  num(w, 2.0);
  VxGeVector3dReader<double>::write(w, VxGeVector3d{});
  VxGeVector3dReader<double>::write(w, VxGeVector3d{});
  VxGePoint3dReader<double>::write(w, VxGePoint3d{});
  Trf201120240Reader::write(w, VxGeMatrix3d{});
  i32(w, 1);
  i32(w, 2);
  id(w, 3);
  i32(w, 4);
  i32(w, 5);
  FailureDefinitionId201120240Reader::write(w, VxBmFailureDefinitionId{});
  for (int k = 0; k < 11 + 3 + 4; ++k) flag(w, k % 2 == 0);
  for (int k = 0; k < 4; ++k) common(w, 6022);  // the filter tables
  zeros(w, 36);                                 // fields 35 to 70
  zeros(w, 3);                                  // the handle manager
  zeros(w, 7);                                  // fields 72 to 78
  w.writeCount(static_cast<std::int32_t>(faceTags.size()));
  for (const auto& [a, b] : faceTags) {
    i32(w, a);
    i32(w, b);
  }
  cond(w, 80);  // "ProjSurf"
  zeros(w, 19);  // fields 81 to 99
  cond(w, 100);  // "FamMoveRestrictions"
  cond(w, 101);  // "FamilyParams"
  zeros(w, 2);
  cond(w, 104);  // "GeomBender"
  zeros(w, 2);
  emptyFamilyParams(w);
  cond(w, 108);  // the shape-handle data's "Geom4Handles"
  w.writeCount(0);
}

// The face tags are a counted list of pairs without counts of their own; the
// record is consumed to its end whatever the count.
TEST_F(FaceBasedSketchToGarPlant, RegenerationArgumentsReadTheirFaceTagPairs) {
  const std::vector<std::array<int, 2>> cases[] = {{}, {{1, 2}, {3, 4}, {5, 6}}};
  for (const auto& tags : cases) {
    Read r;
    StreamWriter w;
    regenArgs(w, tags);
    r.run(1599, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << tags.size();
    std::vector<Value> want;
    for (const auto& [a, b] : tags) want.push_back(Value::array({Value::integer(a), Value::integer(b)}));
    const Value* got = callValue(r.object(), "setDummyHostInsertionFaceTags");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->items, want);
    EXPECT_EQ(queuedMembers(r),
              (std::vector<std::string>{"ProjSurf", "FamMoveRestrictions", "FamilyParams", "GeomBender", "Geom4Handles"}));
    EXPECT_EQ(memberClass(r.session.queue.entries()[0].disposition), "VxBmFamSymRegenArgs");
    EXPECT_EQ(callValue(r.object(), "setFilterTables")->items.size(), 4u);
  }
}

// Read into a given object, the host-data record fills it through its base
// part without a hook for it, while every record nested in its fields is new
// and announced, in stream order.
TEST_F(FaceBasedSketchToGarPlant, RegenerationHostDataFillsATargetAndAnnouncesOnlyNestedRecords) {
  VxSmartPtr<VxBmObject> target = create(VxBmFamSymRegenArgsHiData::desc());
  {
    Read r;
    StreamWriter w;
    regenArgs(w, {{7, 8}});
    w.writeCount(0);         // the temporary instance data
    condList(w, {1});        // "ControlIconArr"
    condList(w, {});         // "TextNoteData"
    condList(w, {2, 3});     // "TagNoteData"
    r.run(1612, w, target);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(r.object(), target.get());
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmGFilterTable"},
                                   {Event::Created, "VxBmGFilterTable"},
                                   {Event::Created, "VxBmGFilterTable"},
                                   {Event::Created, "VxBmGFilterTable"},
                                   {Event::Created, "VxBmFamSymHandleMgr"},
                                   {Event::Created, "VxBmFamilyParams"},
                                   {Event::Created, "VxBmFamGeomRefHandles"},
                                   {Event::Created, "VxBmAuxData4ShapeHandle"}}));
    const auto& entries = r.session.queue.entries();
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(memberClass(entries[0].disposition), "VxBmFamSymRegenArgs");
    EXPECT_EQ(memberName(entries[5].disposition), "ControlIconArr");
    EXPECT_EQ(memberClass(entries[5].disposition), "VxBmFamSymRegenArgsHiData");
    EXPECT_EQ(memberName(entries[7].disposition), "TagNoteData");
    // The shape-handle data's value (the fifth) belongs to that new object.
    for (std::size_t k : {0, 1, 2, 3, 5}) EXPECT_EQ(entries[k].disposition.owner, static_cast<void*>(target.get())) << k;
    EXPECT_EQ(callsOf(target.get()).back(), (std::pair<std::string, Value>{"setTempInstData", Value::array({})}));
  }
  target = nullptr;
}

// A family record: the element part, the family-base fields, its own; the
// hooks hear of the family once before and once after, the base readers
// tell nobody, and each deferred member is found on the class that reads it.
TEST_F(FaceBasedSketchToGarPlant, FamilyIsAnnouncedOnceAroundItsBaseParts) {
  Read r;
  StreamWriter w;
  ElementPart element;
  element.write(w);
  cond(w, 1);  // "FamilyParams"
  w.writeCount(3);
  for (int v : {9, 4, 9}) id(w, v);
  str(w, "name");
  str(w, "path");
  for (const char* key : {"a", "b", "c", "d", "e"}) AStringWrapper201120240Reader::write(w, VxString(key));
  cond(w, 2);       // "FamilyTypes"
  StaticIntegerReader::write(w, 3);  // "Database2"
  cond(w, 4);       // "FamilyDocument"
  zeros(w, 3);
  cond(w, 5);       // "FamilyIds"
  cond(w, 6);       // "HostFaceGeomRef"
  condList(w, {7});  // "DBViewInfos"
  condList(w, {});   // "FamilySymbolDependentObjects"
  for (int k = 0; k < 6; ++k) str(w, "s");
  num(w, 0.5);
  GUIDvalue201120240Reader::write(w, VxGUID{});
  id(w, 1);
  id(w, 2);
  u32(w, 3);
  id(w, 4);
  id(w, 5);
  u32(w, 6);
  i32(w, 7);
  i32(w, 8);
  u32(w, 9);
  u32(w, 10);
  i32(w, -11);  // the connection-apply-to code
  u32(w, 12);
  i32(w, 13);
  u32(w, 14);
  u32(w, 15);
  u32(w, 16);
  i32(w, 17);
  i32(w, 18);
  u32(w, 19);
  i32(w, 20);
  i32(w, 21);
  u32(w, 22);
  for (int k = 0; k < 41; ++k) flag(w, k == 40);
  // The family's own fields.
  cond(w, 8);        // "FamDimConstrMgr"
  condList(w, {9});  // "References"
  zeros(w, 1);
  cond(w, 10);  // "DefaultStretchLine"
  zeros(w, 3);
  cond(w, 11);  // "FamilyReferenceIdxMgr"
  for (int k = 0; k < 5; ++k) num(w, k);
  id(w, 12);
  for (bool b : {false, false, false, true}) flag(w, b);
  r.run(1622, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmFamily"}, {Event::ElementRead, "VxBmFamily"}}));
  std::vector<std::pair<std::string, std::string>> members;
  for (const auto& e : r.session.queue.entries())
    if (memberClass(e.disposition) != "VxBmElement") members.emplace_back(memberName(e.disposition), memberClass(e.disposition));
  EXPECT_EQ(members, (std::vector<std::pair<std::string, std::string>>{
                         {"FamilyParams", "VxBmFamilyBase"},
                         {"FamilyTypes", "VxBmFamilyBase"},
                         {"Database2", "VxBmFamilyBase"},
                         {"FamilyDocument", "VxBmFamilyBase"},
                         {"FamilyIds", "VxBmFamilyBase"},
                         {"HostFaceGeomRef", "VxBmFamilyBase"},
                         {"DBViewInfos", "VxBmFamilyBase"},
                         {"FamDimConstrMgr", "VxBmFamily"},
                         {"References", "VxBmFamily"},
                         {"DefaultStretchLine", "VxBmFamily"},
                         {"FamilyReferenceIdxMgr", "VxBmFamily"}}));
  EXPECT_EQ(*callValue(o, "setTrivialParamIds"), Value::array({Value::id(4), Value::id(9)}));
  EXPECT_EQ(*callValue(o, "setFamilyCatalogKeys"),
            Value::array({Value::string("a"), Value::string("b"), Value::string("c"), Value::string("d"),
                          Value::string("e")}));
  EXPECT_EQ(*callValue(o, "setStructConnectionApplyTo"), Value::integer(-11));
  EXPECT_EQ(*callValue(o, "setIsSelfOrienting"), Value::boolean(true));
  EXPECT_EQ(callsOf(o).back(), (std::pair<std::string, Value>{"setBHasAnyDummyRefs", Value::boolean(true)}));
}

// The element and global slave trackers keep their master ids in unused
// storage: one id as an element-id variant, the map as a typed array 271 of
// [key, value] pairs in key order with the first value of a repeated key;
// the element read is announced after the store.
TEST_F(FaceBasedSketchToGarPlant, SlaveTrackersStoreTheirMasters) {
  {
    Read r;
    StreamWriter w;
    ElementPart element;
    element.write(w);
    id(w, 42);
    r.run(1672, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    auto storages = r.session.storages->storagesOf(r.object());
    ASSERT_EQ(storages.size(), 1u);
    ASSERT_EQ(storages[0]->memberSets().size(), 1u);
    EXPECT_EQ(storages[0]->memberSets()[0].member->name().toUtf8(), "m_masterId");
    EXPECT_EQ(vx::toValue(storages[0]->memberSets()[0].value), Value::id(42));
    EXPECT_EQ(callsOf(r.object()), element.calls());
  }
  struct Case {
    int count;
    std::vector<std::pair<int, int>> entries;
    std::vector<std::pair<int, int>> want;
  };
  const Case cases[] = {
      {0, {}, {}},
      {-1, {}, {}},
      {3, {{5, 6}, {5, 7}, {3, 8}}, {{3, 8}, {5, 6}}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    ElementPart element;
    element.write(w);
    w.writeCount(c.count);
    for (const auto& [key, value] : c.entries) {
      id(w, key);
      id(w, value);
    }
    r.run(1673, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.count;
    auto storages = r.session.storages->storagesOf(r.object());
    ASSERT_EQ(storages.size(), 1u);
    ASSERT_EQ(storages[0]->memberSets().size(), 1u);
    EXPECT_EQ(storages[0]->memberSets()[0].member->name().toUtf8(), "m_instanceToMasterMap");
    const Value stored = vx::toValue(storages[0]->memberSets()[0].value);
    EXPECT_EQ(stored.kind, Value::Kind::Variant);
    EXPECT_EQ(stored.code, 271);
    std::vector<Value> want;
    for (const auto& [key, value] : c.want) want.push_back(Value::array({Value::id(key), Value::id(value)}));
    EXPECT_EQ(stored.items, want) << c.count;
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmFamilySlaveTrackerGlobal"},
                                   {Event::ElementRead, "VxBmFamilySlaveTrackerGlobal"}}));
  }
}

// A label control given its own object fills it through the connector-control
// part without a hook and consumes exactly that part.
TEST_F(FaceBasedSketchToGarPlant, LabelControlFillsItsTarget) {
  VxSmartPtr<VxBmObject> right = create(VxBmFamilyConnectorLabelControl::desc());
  {
    StreamWriter w;
    ElementPart element;
    element.write(w);
    id(w, 5);
    for (int v : {1, 2, 3}) i32(w, v);
    i32(w, 4);  // the next record's
    Read filled;
    filled.run(1627, w, right);
    EXPECT_EQ(filled.consumed, filled.bytes.size() - 5);
    EXPECT_EQ(filled.object(), right.get());
    EXPECT_TRUE(filled.hooks().empty());
    EXPECT_EQ(callsOf(right.get()).back(), (std::pair<std::string, Value>{"setBitmapType", Value::integer(3)}));
  }
  right = nullptr;
}

}  // namespace
}  // namespace recordtest
