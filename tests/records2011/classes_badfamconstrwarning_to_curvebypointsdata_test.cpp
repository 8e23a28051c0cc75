// Class records BadFamConstrWarning to CurveByPointsData of format 2011:
// colour words and integer flags turned into what the setters take, fixed
// counts with no count in the stream, collections and references kept in
// unused storage, deferred members declared by another class, repeated map
// keys, and the hooks and targets of a chain of base parts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vx/blob.h"
#include "vx/order.h"

#include "impl/VxBmCableTrayConduitRunBase.h"
#include "impl/VxBmConduitRun.h"
#include "records2011_support.h"

namespace records2011 {
namespace {

using Records24 = LeavesNothingAlive;
using Writer = std::function<void(StreamWriter&)>;

void str(StreamWriter& w, const char* s) { VxStringReader::write(w, VxString(s)); }
void int32(StreamWriter& w, int v) { VxInt32Reader::write(w, v); }
void dbl(StreamWriter& w, double v) { doubleReader::write(w, v); }
void flag(StreamWriter& w, bool v) { boolReader::write(w, v); }
void ints(StreamWriter& w, const std::vector<int>& v) {
  w.writeCount(static_cast<std::int32_t>(v.size()));
  for (int x : v) int32(w, x);
}
void element(StreamWriter& w) {
  ElementPart part;
  part.pairs = 0;
  part.write(w);
}

const Value* callValue(const VxBmObject* o, const std::string& setter) {
  for (const auto& c : o->calls())
    if (c.setter == setter) return &c.value;
  return nullptr;
}

// The value an unused-storage set gave `member`, if any (a copy: the sets
// are often a temporary).
std::optional<Value> storedValue(const std::vector<std::tuple<std::string, std::string, Value>>& stored,
                                 const std::string& member, std::string* storageClass = nullptr) {
  for (const auto& [cls, name, value] : stored) {
    if (name != member) continue;
    if (storageClass) *storageClass = cls;
    return value;
  }
  return std::nullopt;
}

Value colour(const char* call, Value arg) {
  Value c;
  c.kind = Value::Kind::Struct;
  c.s = "VxBmCmColor";
  c.items = {Value::array({Value::string(call), std::move(arg)})};
  return c;
}

// A colour word with bit 24 set selects colour method 200 and sets no RGB;
// any other word is the RGB value with its lowest and third bytes exchanged,
// whatever its top bits hold.
TEST_F(Records24, ColourWordsBecomeTheHostColour) {
  struct Word {
    std::uint32_t word;
    Value want;
  };
  const Word words[] = {
      {0x01000000u, colour("setColorMethod", Value::integer(200))},
      {0x01FFFFFFu, colour("setColorMethod", Value::integer(200))},
      {0xFF000000u, colour("setColorMethod", Value::integer(200))},
      {0x00000000u, colour("setRGB", Value::uinteger(0x00000000u))},
      {0x00123456u, colour("setRGB", Value::uinteger(0x00563412u))},
      {0xFE123456u, colour("setRGB", Value::uinteger(0xFE563412u))},
  };
  struct Record {
    unsigned index;
    const char* setter;
    void (*write)(StreamWriter&, std::uint32_t);
  };
  const Record records[] = {
      {487, "setColor",
       [](StreamWriter& w, std::uint32_t word) {
         VxUInt32Reader::write(w, word);
         id(w, 3);
         for (bool b : {true, false, true, false, true, false}) flag(w, b);  // one kept in storage
         str(w, "caption");
         ParamStorage201120240Reader::write(w, VxTfVariant(5));
       }},
      {511, "setCoarseScaleFillColor",
       [](StreamWriter& w, std::uint32_t word) {
         cond(w, 1);        // "VertRegStructure"
         w.writeCount(0);   // layers
         id(w, 4);
         VxUInt32Reader::write(w, word);
         for (int k = 0; k < 5; ++k) int32(w, k);
         w.writeCount(0);   // two face-key lists
         w.writeCount(0);
       }},
  };
  for (const Record& rec : records) {
    for (const Word& c : words) {
      Read r;
      StreamWriter w;
      rec.write(w, c.word);
      r.run(rec.index, w);
      ASSERT_EQ(r.consumed, r.bytes.size()) << rec.index;
      const Value* got = callValue(r.object(), rec.setter);
      ASSERT_NE(got, nullptr) << rec.index;
      EXPECT_EQ(*got, c.want) << rec.index << " word " << std::hex << c.word;
    }
  }
}

// The colour-fill data notifies twice although it has no element part, and
// keeps its "lowest" flag in unused storage.
TEST_F(Records24, ColourFillDataNotifiesTwiceAndKeepsItsLowestFlag) {
  Read r;
  StreamWriter w;
  VxUInt32Reader::write(w, 0x00010203u);
  id(w, 3);
  for (bool b : {true, false, true, false, true, false}) flag(w, b);
  str(w, "caption");
  ParamStorage201120240Reader::write(w, VxTfVariant(5));
  r.run(487, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmColorFillData"},
                                                                  {Event::ElementRead, "VxBmColorFillData"}}));
  std::string storage;
  const auto lowest = storedValue(r.stored(r.object()), "m_bIsLowest", &storage);
  ASSERT_TRUE(lowest);
  EXPECT_EQ(storage, "VxBmUnusedStorage2011_470");
  EXPECT_EQ(*lowest, Value::boolean(false));
  std::vector<std::string> setters;
  for (const auto& c : r.object()->calls()) setters.push_back(c.setter);
  EXPECT_EQ(setters, (std::vector<std::string>{"setColor", "setFillPatternId", "setByRange", "setDefaultCaption",
                                               "setColorManually", "setHidden", "setInUse", "setCaption",
                                               "setParamStorage"}));
  EXPECT_EQ(*callValue(r.object(), "setDefaultCaption"), Value::boolean(true));
}

// An int32 stored for a setter that takes a bool: only 0 is false.
TEST_F(Records24, PipingConnectorUtilityIsTrueForAnyNonZeroInteger) {
  const std::pair<int, bool> cases[] = {{0, false}, {1, true}, {2, true}, {-1, true}};
  for (const auto& [stored, want] : cases) {
    Read r;
    StreamWriter w;
    recordtest::common(w, 5068);  // the connector-element domain part
    for (int k = 0; k < 7; ++k) dbl(w, k + 0.25);
    for (int k = 0; k < 5; ++k) int32(w, 10 + k);
    int32(w, stored);
    flag(w, false);
    flag(w, true);
    str(w, "table");
    str(w, "description");
    r.run(550, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << stored;
    const Value* got = callValue(r.object(), "setConnectorUtility");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got, Value::boolean(want)) << stored;
    EXPECT_EQ(*callValue(r.object(), "setAdjustableConnector"), Value::boolean(false));

    const auto kept = r.stored(r.object());
    std::string storage;
    ASSERT_TRUE(storedValue(kept, "m_dConnectorRadius", &storage));
    EXPECT_EQ(storage, "VxBmUnusedStorage2011_532");
    EXPECT_EQ(*storedValue(kept, "m_dConnectorRadius"), Value::number(0.25));
    EXPECT_EQ(*storedValue(kept, "m_strFittingLossTable"), Value::string("table"));
    EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmConnectorElemDomainPiping"},
                                                                    {Event::ElementRead, "VxBmConnectorElemDomainPiping"}}));
  }
}

Value numbers(std::vector<double> v) {
  std::vector<Value> items;
  for (double d : v) items.push_back(Value::number(d));
  return Value::array(std::move(items));
}
Value integers(std::vector<int> v) {
  std::vector<Value> items;
  for (int i : v) items.push_back(Value::integer(i));
  return Value::array(std::move(items));
}

// Fixed-count arrays: exactly their items, no count in front of them; the
// whole record is consumed and the next field reads what follows.
TEST_F(Records24, FixedCountArraysReadExactlyTheirItems) {
  struct Case {
    unsigned index;
    Writer write;
    std::vector<std::pair<const char*, Value>> want;
  };
  const Case cases[] = {
      {375,
       [](StreamWriter& w) {
         element(w);
         for (double d : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) dbl(w, d);
         id(w, 7);
         id(w, 8);
         int32(w, 9);
         int32(w, 10);
       },
       {{"setVOrigin", numbers({1, 2, 3})}, {"setVDirection", numbers({4, 5, 6})}, {"setBoxBase", Value::id(7)}}},
      {336,
       [](StreamWriter& w) {
         cond(w, 1);  // "Curve"
         dbl(w, 0.5);
         dbl(w, 1.5);
         dbl(w, 2.5);
         id(w, 4);
         flag(w, true);
       },
       {{"setBounds", numbers({0.5, 1.5})}, {"setPeriod", Value::number(2.5)}, {"setIsCyclic", Value::boolean(true)}}},
      {395,
       [](StreamWriter& w) {
         id(w, 21);
         id(w, 22);
         flag(w, false);
         flag(w, true);
       },
       {{"setNbrMullionId", Value::array({Value::id(21), Value::id(22)})},
        {"setFlipped", Value::array({Value::boolean(false), Value::boolean(true)})}}},
      {517,
       [](StreamWriter& w) {
         recordtest::common(w, 6099);  // the geometry step part
         w.writeCount(0);            // joined ends
         id(w, 31);
         id(w, 32);
         int32(w, 33);
         int32(w, 34);
         int32(w, 35);
         int32(w, 36);
         flag(w, true);
         flag(w, false);
       },
       {{"setNeighborIds", Value::array({Value::id(31), Value::id(32)})},
        {"setNeighborTypes", integers({33, 34})},
        {"setEnd", Value::integer(35)}}},
      {569,
       [](StreamWriter& w) {
         dbl(w, 0.1);
         dbl(w, 0.2);
         id(w, 41);
         for (int k = 0; k < 3; ++k) int32(w, 42 + k);
         int32(w, 45);
         int32(w, 46);
         flag(w, true);
         flag(w, true);
         for (int k = 0; k < 4; ++k) cond(w, k);
         recordtest::condList(w, {1});
         recordtest::condList(w, {});
         staticInt(w, 5);  // "Parent"
       },
       {{"setEndOffsets", numbers({0.1, 0.2})},
        {"setEndEdgeTags", integers({45, 46})},
        {"setEndDefaultExt", Value::array({Value::boolean(true), Value::boolean(true)})}}},
  };
  for (const Case& c : cases) {
    Read r;
    ASSERT_TRUE(readsWhole(r, c.index, c.write));
    for (const auto& [setter, want] : c.want) {
      const Value* got = callValue(r.object(), setter);
      ASSERT_NE(got, nullptr) << c.index << " " << setter;
      EXPECT_EQ(*got, want) << c.index << " " << setter;
    }
  }
}

// A deferred member is looked up on the class that declares it, which need
// not be the class read; every value of a list goes to the same member.
TEST_F(Records24, DeferredMembersAreLookedUpOnTheirDeclaringClass) {
  struct Case {
    unsigned index;
    Writer write;
    const char* member;
    const char* declaredBy;
    std::size_t values;
  };
  const Case cases[] = {
      {305,
       [](StreamWriter& w) {
         element(w);
         XYZ201120240Reader::write(w, VxGePoint3d{1, 2, 3});
         int32(w, 4);
         flag(w, true);
         cond(w, 5);
       },
       "GPoint", "VxBmCoordinateElemBase", 1},
      {369,
       [](StreamWriter& w) {
         element(w);
         recordtest::condList(w, {1, 2, 3});
         for (double d : {0.5, 1.5, 2.5, 3.5}) dbl(w, d);
         int32(w, 6);
         int32(w, 7);
         id(w, 8);
         id(w, 9);
         flag(w, false);
       },
       "Pick", "VxBmLoadBCBase", 3},
      {336,
       [](StreamWriter& w) {
         cond(w, 1);
         for (double d : {0.5, 1.5, 2.5}) dbl(w, d);
         id(w, 4);
         flag(w, true);
       },
       "Curve", "VxBmBdryCurveInfo", 1},
  };
  for (const Case& c : cases) {
    Read r;
    ASSERT_TRUE(readsWhole(r, c.index, c.write));
    std::size_t values = 0;
    for (const auto& e : r.session.queue.entries()) {
      if (recordtest::memberName(e.disposition) != c.member) continue;
      ++values;
      EXPECT_EQ(e.disposition.property->owner()->name().toUtf8(), c.declaredBy) << c.index;
      EXPECT_EQ(e.disposition.owner, static_cast<void*>(r.object())) << c.index;
    }
    EXPECT_EQ(values, c.values) << c.index;
    for (const auto& res : r.session.queue.resolves())
      EXPECT_NE(recordtest::memberName(res.disposition), c.member) << c.index << ": resolved by the reader";
  }
}

// The boundary offset: exactly three doubles with no count, kept as a typed
// array of doubles (263) on the class's own storage object.
TEST_F(Records24, BoundaryOffsetIsKeptAsATypedArrayOfThreeDoubles) {
  Read r;
  StreamWriter w;
  element(w);
  recordtest::condList(w, {});
  for (double d : {0.5, 1.5, 2.5}) dbl(w, d);
  dbl(w, 9.0);
  int32(w, 6);
  int32(w, 7);
  id(w, 8);
  id(w, 9);
  flag(w, false);
  r.run(369, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  std::string storage;
  const auto offset = storedValue(r.stored(r.object()), "m_bmpOffset", &storage);
  ASSERT_TRUE(offset);
  EXPECT_EQ(storage, "VxBmUnusedStorage2011_352");
  EXPECT_EQ(offset->kind, Value::Kind::Variant);
  EXPECT_EQ(offset->code, 263);
  EXPECT_EQ(offset->items, numbers({0.5, 1.5, 2.5}).items);
  EXPECT_EQ(*callValue(r.object(), "setSpacing"), Value::number(9.0));
}

// The bindings map goes to unused storage as a typed array 271 of [key,
// value] id pairs in key order, the first of a repeated key kept; the
// relevant-parameters reference is owned by the storage object and resolved
// before the matrix is read.
TEST_F(Records24, ConnectorDataKeepsItsBindingsInKeyOrder) {
  struct Case {
    int count;
    std::vector<std::pair<int, int>> entries;
    std::vector<std::pair<int, int>> want;
  };
  const Case cases[] = {
      {0, {}, {}},
      {-5, {}, {}},
      {3, {{5, 6}, {5, 7}, {3, 8}}, {{3, 8}, {5, 6}}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    cond(w, 1);  // "m_pRelevantParams"
    Trf201120240Reader::write(w, VxGeMatrix3d{});
    for (int k = 1; k <= 4; ++k) int32(w, k);
    w.writeCount(c.count);
    for (const auto& [key, value] : c.entries) {
      id(w, key);
      id(w, value);
    }
    r.run(538, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.count;

    const auto kept = r.stored(r.object());
    std::vector<std::string> members;
    for (const auto& s : kept) members.push_back(std::get<1>(s));
    EXPECT_EQ(members, (std::vector<std::string>{"m_connProfTypeEnum", "m_connDomain", "m_connType",
                                                 "m_propId2FamParamIdBindings"}));
    const auto bindings = storedValue(kept, "m_propId2FamParamIdBindings");
    ASSERT_TRUE(bindings);
    EXPECT_EQ(bindings->kind, Value::Kind::Variant);
    EXPECT_EQ(bindings->code, 271);
    std::vector<Value> want;
    for (const auto& [key, value] : c.want) want.push_back(Value::array({Value::id(key), Value::id(value)}));
    EXPECT_EQ(bindings->items, want) << c.count;
    EXPECT_EQ(*callValue(r.object(), "setIndex"), Value::integer(4));

    ASSERT_EQ(r.session.queue.resolves().size(), 1u);
    const auto& d = r.session.queue.resolves()[0].disposition;
    EXPECT_EQ(recordtest::memberName(d), "m_pRelevantParams");
    EXPECT_EQ(className(static_cast<VxBmObject*>(d.owner)), "VxBmUnusedStorage2011_520");
  }
}

// The connector keeps its coordinate system as a blob of the 128-byte
// matrix, held by the storage alone; "Element" is left to the loader; each
// reference is a new object of its own.
TEST_F(Records24, ConnectorKeepsItsMatrixAsABlob) {
  Read r;
  StreamWriter w;
  VxGeMatrix3d m;
  m.m[0][3] = 5;
  m.m[2][1] = -1.5;
  staticInt(w, 3);  // "Element"
  Trf201120240Reader::write(w, m);
  int32(w, 1);
  int32(w, 2);
  w.writeCount(1);
  id(w, 11);
  int32(w, 12);
  int32(w, 13);
  r.run(535, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"Element"});
  EXPECT_TRUE(r.session.queue.resolves().empty());

  const auto storages = r.session.storages->storagesOf(o);
  ASSERT_EQ(storages.size(), 1u);
  EXPECT_EQ(className(storages[0].get()), "VxBmUnusedStorage2011_517");
  ASSERT_EQ(storages[0]->memberSets().size(), 1u);
  const auto& set = storages[0]->memberSets()[0];
  EXPECT_EQ(set.member->name().toUtf8(), "m_trfCoordSys");
  EXPECT_EQ(set.index, -1);
  VxRxObject* blob = set.value.asObject();
  ASSERT_NE(blob, nullptr);
  ASSERT_TRUE(blob->isKindOf(VxBmBlobObject::desc()));
  const VxBmBlobObjectImpl* impl = static_cast<VxBmBlobObject*>(blob)->getImpl();
  EXPECT_EQ(impl->size(), 128u);
  EXPECT_EQ(impl->value(), vx::toValue(m));
  EXPECT_EQ(blob->refCount(), 1);

  const Value* refs = callValue(o, "setRefs");
  ASSERT_NE(refs, nullptr);
  ASSERT_EQ(refs->items.size(), 1u);
  auto* ref = static_cast<VxBmObject*>(refs->items[0].object->queryX(VxBmObject::desc()));
  EXPECT_EQ(callsOf(ref), (Calls{{"setId", Value::id(11)}, {"setIndex", Value::integer(12)},
                                 {"setConnType", Value::integer(13)}}));
  EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmConnector"},
                                                                  {Event::Created, "VxBmConnectorId"}}));
}

// The manager's element reference is resolved at once on its storage object;
// its connector list is left to the loader, one value per item, and the id
// after the list is still read and kept.
TEST_F(Records24, ConnectorManagerResolvesOnlyItsElement) {
  for (const std::vector<int>& connectors : {std::vector<int>{}, std::vector<int>{4, 5}}) {
    Read r;
    StreamWriter w;
    staticInt(w, 9);
    recordtest::condList(w, connectors);
    id(w, 77);
    r.run(553, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    std::vector<std::string> want{"m_pElement"};
    want.insert(want.end(), connectors.size(), "Connectors");
    EXPECT_EQ(queuedMembers(r), want);
    ASSERT_EQ(r.session.queue.resolves().size(), 1u);
    const auto& d = r.session.queue.resolves()[0].disposition;
    EXPECT_EQ(recordtest::memberName(d), "m_pElement");
    EXPECT_EQ(className(static_cast<VxBmObject*>(d.owner)), "VxBmUnusedStorage2011_535");
    for (const auto& e : r.session.queue.entries()) {
      if (recordtest::memberName(e.disposition) == "Connectors") {
        EXPECT_EQ(e.disposition.owner, static_cast<void*>(r.object()));
      }
    }
    std::string storage;
    const auto kept = storedValue(r.stored(r.object()), "m_idPreMoveElement", &storage);
    ASSERT_TRUE(kept);
    EXPECT_EQ(storage, "VxBmUnusedStorage2011_535");
    EXPECT_EQ(*kept, Value::id(77));
  }
}

// A set of value records drops an item equal to one read before it; every
// item is consumed. An empty set still reaches its setter.
TEST_F(Records24, CategoryDataSetDropsRepeatedItems) {
  Read r;
  StreamWriter w;
  staticInt(w, 1);  // the application-information part: "Database"
  w.writeCount(3);
  for (const auto& [parent, category] : {std::pair{3, 4}, std::pair{1, 2}, std::pair{3, 4}}) {
    id(w, parent);
    id(w, category);
  }
  w.writeCount(0);
  r.run(457, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const Value* data = callValue(r.object(), "setCategoryData");
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->items.size(), 2u);
  std::vector<std::pair<Value, Value>> got;
  for (const Value& item : data->items)
    got.emplace_back(*recordtest::structField(item, "setParentCategoryId"), *recordtest::structField(item, "setCategoryId"));
  EXPECT_EQ(got, (std::vector<std::pair<Value, Value>>{{Value::id(1), Value::id(2)}, {Value::id(3), Value::id(4)}}));
  EXPECT_EQ(*callValue(r.object(), "setGStyleData"), Value::array({}));
  EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"Database"});
}

// The cell map: the shared cell-coordinate reader gives every entry the same
// key, so only the first contents object is kept. The later one is read in
// full and announced, then released: the hook holds its last reference.
TEST_F(Records24, CellMapKeepsTheFirstContentsOfARepeatedKey) {
  for (int count : {0, 1, 3}) {
    Read r;
    StreamWriter w;
    recordtest::common(w, 6099);  // the geometry step part
    int32(w, 5);
    w.writeCount(count);
    for (int k = 0; k < count; ++k) {
      recordtest::common(w, 4906);
      ints(w, {k});
      int32(w, 100 + k);  // the face tag
      for (int j = 0; j < 5; ++j) id(w, 10 * k + j);
    }
    w.writeCount(0);
    w.writeCount(0);
    r.run(407, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << count;
    const Value* map = callValue(r.object(), "setCellMap");
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->items.size(), count ? 1u : 0u) << count;
    std::vector<std::pair<Event, std::string>> seen{{Event::Created, "VxBmCGridDivideFaceGStep"}};
    seen.insert(seen.end(), static_cast<std::size_t>(count), {Event::Created, "VxBmCGCellContents"});
    EXPECT_EQ(r.trail(), seen);
    if (count == 0) continue;
    auto* kept = static_cast<VxBmObject*>(map->items[0].items[1].object->queryX(VxBmObject::desc()));
    EXPECT_EQ(*callValue(kept, "setFaceTag"), Value::integer(100));
    for (const auto& call : r.hooks()) {
      if (call.object.get() == r.object()) continue;
      // The hook's record holds each; the recorded setCellMap value the kept one.
      EXPECT_EQ(call.object->refCount(), call.object.get() == kept ? 2 : 1) << count;
    }
  }
}

// The two pick maps go through the queue: even empty, each member's
// disposition is resolved once, on the object read, before the next field;
// the maps themselves reach no setter.
TEST_F(Records24, CopyWatchPickMapsAreResolvedEvenWhenEmpty) {
  Read r;
  StreamWriter w;
  element(w);
  w.writeCount(0);  // "TypeCopyMap"
  w.writeCount(1);  // parameter pages
  id(w, 5);
  int32(w, 6);
  w.writeCount(0);  // "CopiedElemsMap"
  id(w, 7);
  for (int k = 0; k < 4; ++k) w.writeCount(0);
  r.run(598, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  std::vector<std::string> resolved;
  for (const auto& res : r.session.queue.resolves()) {
    const std::string member = recordtest::memberName(res.disposition);
    if (member == "Database") continue;  // the element part's
    resolved.push_back(member);
    EXPECT_EQ(res.disposition.owner, static_cast<void*>(o)) << member;
    EXPECT_EQ(res.disposition.property->owner()->name().toUtf8(), "VxBmCopyWatchProperties");
  }
  EXPECT_EQ(resolved, (std::vector<std::string>{"TypeCopyMap", "CopiedElemsMap"}));
  std::vector<std::string> setters;
  for (const auto& c : o->calls()) setters.push_back(c.setter);
  const std::vector<std::string> own(setters.end() - 6, setters.end());
  EXPECT_EQ(own, (std::vector<std::string>{"setParamIdToPageMap", "setLinkId", "setLinkedPhaseMap",
                                           "setParamCopyTypeMap", "setCategoryCopyMap", "setCopyOriginalMap"}));
  EXPECT_EQ(*callValue(o, "setParamIdToPageMap"), Value::array({Value::array({Value::id(5), Value::integer(6)})}));
  EXPECT_EQ(*callValue(o, "setLinkId"), Value::id(7));
}

// A map of element ids keeps the first value of a repeated key; a count of
// zero or below still reaches the setter, as an empty map.
TEST_F(Records24, CategoryToSchemaMapKeepsTheFirstOfARepeatedKey) {
  struct Case {
    int count;
    std::vector<std::pair<int, int>> entries;
    Value want;
  };
  const Case cases[] = {
      {0, {}, Value::array({})},
      {-5, {}, Value::array({})},
      {3,
       {{5, 6}, {5, 7}, {3, 8}},
       Value::array({Value::array({Value::id(3), Value::id(8)}), Value::array({Value::id(5), Value::id(6)})})},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    w.writeCount(c.count);
    for (const auto& [key, value] : c.entries) {
      id(w, key);
      id(w, value);
    }
    flag(w, true);
    r.run(493, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.count;
    EXPECT_EQ(callsOf(r.object()), (Calls{{"setCategoryToSchema", c.want}, {"setBackground", Value::boolean(true)}}))
        << c.count;
  }
}

// A run whose base part is itself a chain (run base, element part): the
// outermost reader alone creates and notifies, and the run base's storage
// belongs to the object read. A base reader fills a target of a derived
// class; a derived reader refuses a target of its base class before any byte.
TEST_F(Records24, RunBasePartFillsTheObjectOfTheDerivedRun) {
  struct Case {
    unsigned index;
    VxTfClass* target;
    const char* created;  // null: a target is filled
    bool fails;
  };
  const Case cases[] = {
      {426, nullptr, "VxBmCableTrayRun", false},
      {523, nullptr, "VxBmConduitRun", false},
      {422, nullptr, "VxBmCableTrayConduitRunBase", false},
      {422, VxBmConduitRun::desc(), nullptr, false},
      {426, VxBmCableTrayConduitRunBase::desc(), nullptr, true},
      {426, VxBmConduitRun::desc(), nullptr, true},
  };
  for (const Case& c : cases) {
    VxSmartPtr<VxBmObject> target = c.target ? create(c.target) : nullptr;
    {
      Read r;
      StreamWriter w;
      element(w);
      ids(w, {61, 62});
      dbl(w, 12.5);  // "m_dLength"
      id(w, 63);
      if (c.fails) {
        EXPECT_THROW(r.run(c.index, w, target), VxError_NotThatKindOfClass) << c.index;
        EXPECT_EQ(r.consumed, 0u);
        EXPECT_TRUE(r.trail().empty());
        EXPECT_TRUE(target->calls().empty());
        continue;
      }
      r.run(c.index, w, target);
      ASSERT_EQ(r.consumed, r.bytes.size()) << c.index;
      VxBmObject* o = r.object();
      ASSERT_NE(o, nullptr);
      if (target) {
        EXPECT_EQ(o, target.get());
        EXPECT_TRUE(r.trail().empty()) << c.index;
      } else {
        EXPECT_EQ(className(o), c.created);
        EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, c.created},
                                                                        {Event::ElementRead, c.created}}));
      }
      EXPECT_EQ(*callValue(o, "setElemIdArr"), Value::array({Value::id(61), Value::id(62)}));
      EXPECT_EQ(*callValue(o, "setTypeId"), Value::id(63));
      std::string storage;
      const auto length = storedValue(r.stored(o), "m_dLength", &storage);
      ASSERT_TRUE(length) << c.index;
      EXPECT_EQ(storage, "VxBmUnusedStorage2011_405");
      EXPECT_EQ(*length, Value::number(12.5));
    }
    target = nullptr;
  }
}

// The contour wrapper's polylines go to a new surface contour data object
// through that object's own setArr, not its implementation object's, before
// the object is viewed as contour data and handed to setData; no hook hears
// of it. An empty polyline list still makes it.
TEST_F(Records24, ContourWrapperGivesItsPolylinesToTheNewObjectsOwnSetter) {
  for (int polylines : {0, 2}) {
    SCOPED_TRACE(polylines);
    Read r;
    StreamWriter w;
    w.writeCount(polylines);
    for (int k = 0; k < polylines; ++k) {
      w.writeCount(1);
      VxGePoint3dReader<double>::write(w, VxGePoint3d{1.0 * k, 2.0, 3.0});
    }
    ints(w, {7});
    flag(w, true);
    std::vector<std::string> order;
    {
      vx::order::Recording rec;
      r.run(583, w);
      order = rec.calls({"VxBmSurfaceContourData::", "getInternalImpl VxBmSurfaceContourData", "queryX VxBmContourData"});
    }
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(order, (std::vector<std::string>{"VxBmSurfaceContourData::setArr", "queryX VxBmContourData"}));
    EXPECT_EQ(setterNames(r.object()), (std::vector<std::string>{"setData", "setFacets", "setIsPrimary"}));
    VxBmObject* data = asObject(*callValue(r.object(), "setData"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(className(data), "VxBmSurfaceContourData");
    const Calls calls = callsOf(data);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "setArr");
    ASSERT_EQ(calls[0].second.items.size(), static_cast<std::size_t>(polylines));
    for (const Value& item : calls[0].second.items) EXPECT_EQ(className(asObject(item)), "VxBmContourPolylineWrapper");
    EXPECT_EQ(r.hookCount(Event::Created, data), 0);
    EXPECT_EQ(r.hookCount(Event::Created), polylines + 1);
  }
}

}  // namespace
}  // namespace records2011
