// The class records from FaceSculptCellBase to FasciaAttr: maps handed to
// the queue and bound by one resolve, fixed arrays without a count, the
// family base's id pairs kept as an array of id arrays, the loaded-families
// map built from an id list, and the sub-instance descriptor's storage.
#include "fields.h"

namespace records2011 {
namespace {

using namespace fields;
using Records2011 = LeavesNothingAlive;

// The stored value of `member` on `o` (null when none) and the storage class
// that holds it; `keep` holds every stored value of `o`.
const Value* storedValue(const Read& r, const VxBmObject* o, const std::string& member, std::string& storage,
                         std::vector<std::tuple<std::string, std::string, Value>>& keep) {
  keep = r.stored(o);
  for (const auto& [st, m, v] : keep)
    if (m == member) {
      storage = st;
      return &v;
    }
  return nullptr;
}

// The sculpt cells are their cell part alone, which the host's cell-pointer
// reader fills: its record reads whole, making and announcing the cell or
// filling a given target; the shared readers' generic record is not that
// reader's and is refused before any byte of it is taken.
TEST_F(Records2011, SculptCellsAreTheCellPointerRecordAlone) {
  const std::pair<unsigned, const char*> cells[] = {{1036, "VxBmFaceSculptCellBase"}, {1039, "VxBmFaceSculptEditCell"}};
  for (const auto& cell : cells) {
    // Named variables, not a structured binding: the lambda below captures
    // the class name, which clang 14 does not allow of a binding.
    const unsigned index = cell.first;
    const char* const cls = cell.second;
    SCOPED_TRACE(cls);
    {
      Read r;
      EXPECT_TRUE(readsWhole(r, index, [&](StreamWriter& w) { cellPart(w, cls); }));
      ASSERT_NE(r.object(), nullptr);
      EXPECT_EQ(className(r.object()), cls);
      EXPECT_TRUE(r.object()->calls().empty());
      EXPECT_EQ(r.trail(), (Trail{{Event::Created, cls}}));
    }
    {
      Read r;
      VxSmartPtr<VxBmObject> target = create(vxrxFindVxRxClass(VxString(cls)));
      StreamWriter w;
      cellPart(w, cls);
      r.run(index, w, target);
      EXPECT_EQ(r.consumed, r.bytes.size());
      EXPECT_EQ(r.object(), target.get());
      EXPECT_TRUE(r.trail().empty());
    }
    {
      Read r;
      StreamWriter w;
      common(w, 5678);
      try {
        r.run(index, w);
        ADD_FAILURE() << "the generic common record was read";
      } catch (const VxStreamError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "stream error at offset 0: found a common record (tag 23) where a "
                  "CellWithElementPointer201120110Reader was expected");
      }
      EXPECT_EQ(r.consumed, 0u);
    }
  }
}

// A map of objects given to a deferred member is dropped after its entries
// reached the queue, and the member's disposition is resolved once, also
// when the count is 0 or below. The handle manager's two arrays before it
// still reach their setters, empty.
TEST_F(Records2011, DeferredMapsResolveOnceAlsoWhenEmpty) {
  struct Case {
    unsigned index;
    int leadingEmptyArrays;
    const char* member;
    std::vector<std::string> setters;
  };
  const Case cases[] = {{1069, 0, "OffsetGeomMap", {}},
                        {1099, 2, "HandleMap", {"setHandleArr", "setHandleDimArr"}}};
  for (const auto& c : cases) {
    for (int count : {0, -3}) {
      Read r;
      StreamWriter w;
      for (int k = 0; k < c.leadingEmptyArrays; ++k) w.writeCount(0);
      w.writeCount(count);
      i32(w, 77);  // the next record's
      r.run(c.index, w);
      EXPECT_EQ(r.consumed, r.bytes.size() - 5) << c.index << " count " << count;
      VxBmObject* o = r.object();
      ASSERT_NE(o, nullptr);
      std::vector<std::string> setters;
      for (const auto& call : o->calls()) {
        setters.push_back(call.setter);
        EXPECT_TRUE(call.value.items.empty()) << call.setter;
      }
      EXPECT_EQ(setters, c.setters);
      EXPECT_TRUE(r.session.queue.entries().empty());
      ASSERT_EQ(r.session.queue.resolves().size(), 1u) << c.index;
      const auto& d = r.session.queue.resolves()[0].disposition;
      EXPECT_EQ(d.property->name().toUtf8(), c.member);
      EXPECT_EQ(d.owner, static_cast<void*>(o));
      EXPECT_EQ(d.index, -1);
      EXPECT_EQ(r.trail(), (Trail{{Event::Created, className(o)}}));
    }
  }
}

// The handle dimensions of a handle manager are new objects, one per record
// in stream order, each announced when made; nobody is told they were read.
TEST_F(Records2011, HandleManagerMakesOneObjectPerHandleRecord) {
  Read r;
  StreamWriter w;
  w.writeCount(0);  // handles
  w.writeCount(2);  // handle dimensions
  for (int k = 0; k < 2; ++k) {
    VxGeVector3dReader<double>::write(w, VxGeVector3d{1.0 + k, 2, 3});
    id(w, 40 + k);
    i32(w, 10 * k);
    i32(w, 10 * k + 1);
  }
  w.writeCount(0);  // "HandleMap"
  r.run(1099, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmFamSymHandleMgr"},
                             {Event::Created, "VxBmFamSymHandleDim"},
                             {Event::Created, "VxBmFamSymHandleDim"}}));
  const Value* dims = callValue(r.object(), "setHandleDimArr");
  ASSERT_NE(dims, nullptr);
  ASSERT_EQ(dims->items.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    auto* dim = static_cast<VxBmObject*>(dims->items[k].object->queryX(VxBmObject::desc()));
    EXPECT_EQ(callsOf(dim), (Calls{{"setDir", vx::toValue(VxGeVector3d{1.0 + k, 2, 3})},
                                   {"setParamId", Value::id(40 + k)},
                                   {"setHandleIdx0", Value::integer(10 * k)},
                                   {"setHandleIdx1", Value::integer(10 * k + 1)}}));
  }
}

// The fixed arrays of a structural attachment have no count in the stream:
// exactly two items each, and the record ends after the second id.
TEST_F(Records2011, StructuralAttachmentReadsFixedPairsWithoutCounts) {
  Read r;
  StreamWriter w;
  for (double v : {0.25, 0.75, 1.5, 2.5}) num(w, v);
  for (int v : {1, 2, 3, 4}) i32(w, v);
  id(w, 8);
  id(w, 9);
  i32(w, 55);  // the next record's
  r.run(503, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  const auto pair = [](Value a, Value b) { return Value::array({a, b}); };
  EXPECT_EQ(callsOf(r.object()),
            (Calls{{"setAttachmentRatio", pair(Value::number(0.25), Value::number(0.75))},
                   {"setAttachmentDistance", pair(Value::number(1.5), Value::number(2.5))},
                   {"setEndOfReferencedElement", pair(Value::integer(1), Value::integer(2))},
                   {"setAttachmentType", pair(Value::integer(3), Value::integer(4))},
                   {"setLevelReferenceId", pair(Value::id(8), Value::id(9))}}));
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmFamInstStructuralAttachment"}}));
}

// The family base after its element part, with the reporting-dimension pairs
// and the trivial parameter ids as given.
void familyBase(StreamWriter& w, const std::vector<std::pair<std::int64_t, std::int64_t>>& pairs, int pairCount,
                const std::vector<std::int64_t>& trivial) {
  ElementPart element;
  element.pairs = 0;
  element.write(w);
  w.writeCount(pairCount);  // "m_RavelinProto_ReportingDimIds2ParamIds": two ids per entry, no inner count
  for (const auto& [a, b] : pairs) {
    id(w, a);
    id(w, b);
  }
  cond(w, 1);  // "FamilyParams"
  ids(w, trivial);
  str(w, "name");
  str(w, "path");
  for (const char* key : {"k1", "k2", "k3", "k4", "k5"}) AStringWrapper201120240Reader::write(w, VxString(key));
  cond(w, 2);  // "FamilyTypes"
  staticInt(w, 3);  // "Database2"
  for (int k = 0; k < 3; ++k) w.writeCount(0);
  cond(w, 4);  // "FamilyIds"
  cond(w, 5);  // "HostFaceGeomRef"
  for (const char* s : {"dump", "omni", "seek"}) str(w, s);
  num(w, 0.5);
  GUIDvalue201120240Reader::write(w, VxGUID());
  id(w, 11);
  id(w, 12);
  u32(w, 1);
  id(w, 13);
  id(w, 14);
  u32(w, 2);
  i32(w, 3);
  i32(w, 4);
  u32(w, 5);
  u32(w, 6);
  i32(w, 7);
  u32(w, 8);
  i32(w, 9);
  for (unsigned v : {10u, 11u, 12u}) u32(w, v);
  i32(w, 13);
  u32(w, 14);
  i32(w, 15);
  u32(w, 16);
  for (int k = 0; k < 34; ++k) flag(w, k % 3 == 0);
}

// The reporting-dimension pairs: an outer count, then exactly two ids per
// entry, kept as a typed array (525) of id arrays (269) on the family base's
// own storage; a count of 0 or below stores an empty typed array. The
// trivial parameter ids are a set.
TEST_F(Records2011, FamilyBaseKeepsIdPairsAsAnArrayOfIdArrays) {
  struct Case {
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    int count;
  };
  const Case cases[] = {{{{1, 2}, {3, 4}, {5, 6}}, 3}, {{}, 0}, {{}, -2}};
  for (const auto& c : cases) {
    Read r;
    StreamWriter w;
    familyBase(w, c.pairs, c.count, {7, 3, 7});
    r.run(1111, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.count;
    VxBmObject* o = r.object();
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmFamilyBase"}, {Event::ElementRead, "VxBmFamilyBase"}}));
    std::vector<std::tuple<std::string, std::string, Value>> keep;
    std::string storage;
    const Value* stored = storedValue(r, o, "m_RavelinProto_ReportingDimIds2ParamIds", storage, keep);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(storage, "VxBmUnusedStorage2011_1079");
    EXPECT_EQ(stored->kind, Value::Kind::Variant);
    EXPECT_EQ(stored->code, 525);
    ASSERT_EQ(stored->items.size(), c.pairs.size());
    for (std::size_t k = 0; k < c.pairs.size(); ++k) {
      EXPECT_EQ(stored->items[k].code, 269);
      EXPECT_EQ(stored->items[k].items,
                (std::vector<Value>{Value::id(c.pairs[k].first), Value::id(c.pairs[k].second)}));
    }
    const Value* trivial = callValue(o, "setTrivialParamIds");
    ASSERT_NE(trivial, nullptr);
    EXPECT_EQ(trivial->items, (std::vector<Value>{Value::id(3), Value::id(7)}));
    const Value* keys = callValue(o, "setFamilyCatalogKeys");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->items.size(), 5u);
  }
}

// The family manager's record holds only family ids: the setter gets a map
// with one entry per distinct id, each with an empty GUID list.
TEST_F(Records2011, FamilyManagerBuildsLoadedFamiliesFromIds) {
  struct Case {
    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> keys;
  };
  const Case cases[] = {{{5, 9, 5}, {5, 9}}, {{}, {}}, {{9, 5}, {5, 9}}};
  for (const auto& c : cases) {
    Read r;
    StreamWriter w;
    staticInt(w, 1);  // the application-info part: "Database"
    ids(w, c.ids);
    r.run(1137, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    std::vector<Value> entries;
    for (auto k : c.keys) entries.push_back(Value::array({Value::id(k), Value::array({})}));
    EXPECT_EQ(callsOf(r.object()), (Calls{{"setLoadedFamilies", Value::array(entries)}}));
  }
}

// The sub-instance descriptor: its int list and its host index go to its own
// storage (an int array 261, an int variant), in stream order with the other
// fields; its parameters are a new object whose handle map is resolved.
TEST_F(Records2011, SubInstanceDescriptorStoresItsHostIndices) {
  Read r;
  StreamWriter w;
  cond(w, 1);  // "GCurve"
  cond(w, 2);  // "GStepAdder"
  w.writeCount(3);
  for (int v : {4, -5, 6}) i32(w, v);
  condList(w, {7});  // "Refs"
  w.writeCount(0);   // the parameters: no named parameter,
  w.writeCount(0);   // and a handle record with an empty "OffsetGeomMap"
  Trf201120240Reader::write(w, VxGeMatrix3d());
  id(w, 21);
  FamElemVisibility201120240Reader::write(w, 3);
  i32(w, 2);
  i32(w, 99);  // "m_BLDGUNITSPROTOhostIndex"
  flag(w, true);
  flag(w, false);
  r.run(1091, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmFamSubInstDescriptor"},
                             {Event::Created, "VxBmFamilyParams"},
                             {Event::Created, "VxBmFamGeomRefHandles"}}));
  const auto stored = r.stored(o);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(std::get<0>(stored[0]), "VxBmUnusedStorage2011_1059");
  EXPECT_EQ(std::get<1>(stored[0]), "m_BLDGUNITSPROTOextraHostIndices");
  EXPECT_EQ(std::get<2>(stored[0]).code, 261);
  EXPECT_EQ(std::get<2>(stored[0]).items,
            (std::vector<Value>{Value::integer(4), Value::integer(-5), Value::integer(6)}));
  EXPECT_EQ(std::get<1>(stored[1]), "m_BLDGUNITSPROTOhostIndex");
  EXPECT_EQ(std::get<2>(stored[1]), Value::integer(99));
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"GCurve", "GStepAdder", "Refs"}));
  ASSERT_EQ(r.session.queue.resolves().size(), 1u);
  EXPECT_EQ(r.session.queue.resolves()[0].disposition.property->name().toUtf8(), "OffsetGeomMap");
  const Value* type = callValue(o, "setStructType");
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(*type, Value::integer(2));
}

}  // namespace
}  // namespace records2011
