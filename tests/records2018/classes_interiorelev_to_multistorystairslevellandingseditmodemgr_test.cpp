// The class records from InteriorElev to MultistoryStairsLevelLandingsEditModeMgr
// (four description files): what a record consumes, which hooks are told, and
// what the model, the unused storage and the dynamic queue receive, for the
// records whose reading is more than a list of setters.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "record_fields.h"

namespace recordtest {
namespace {



VxBmObject* asObject(const Value& v) {
  return v.kind == Value::Kind::Object ? static_cast<VxBmObject*>(v.object->queryX(VxBmObject::desc())) : nullptr;
}

using InteriorElevToMultistoryStairs = LeavesNothingAlive;

// The invariant element id is a value: a 64-bit id and a GUID, nothing
// created and no hook told.
TEST_F(InteriorElevToMultistoryStairs, InvariantElementIdIsAValueOfTwoFields) {
  Read r;
  StreamWriter w;
  OriginalElementId201120240Reader::write(w, -5);
  EpisodeGUID201120240Reader::write(w, VxGUID(std::array<std::uint8_t, 16>{9, 8, 7}));
  i32(w, 1);  // the next record's
  const Value v = r.run(505, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  ASSERT_EQ(v.kind, Value::Kind::Struct);
  ASSERT_EQ(v.items.size(), 2u);
  ASSERT_NE(structField(v, "setOriginalElementId"), nullptr);
  EXPECT_EQ(*structField(v, "setOriginalElementId"), Value::integer(-5));
  EXPECT_EQ(*structField(v, "setCreationDate"),
            vx::toValue(VxGUID(std::array<std::uint8_t, 16>{9, 8, 7})));
  EXPECT_TRUE(r.hooks().empty());
}

// The import settings read their colour word as a signed int32: bit 24 gives
// the colour method 200 alone, whatever else the word holds; otherwise the
// whole word, its high bits included, becomes the RGB value.
TEST_F(InteriorElevToMultistoryStairs, ImportSettingsColourWordIsReadSigned) {
  const auto method = Value::array({Value::string("setColorMethod"), Value::integer(200)});
  const auto rgb = [](std::uint32_t v) { return Value::array({Value::string("setRGB"), Value::uinteger(v)}); };
  const struct {
    std::int32_t word;
    Value colour;
  } cases[] = {
      {0x01ABCDEF, method},
      {-1, method},
      {0x00ABCDEF, rgb(0x00EFCDABu)},
      {static_cast<std::int32_t>(0xFEABCDEFu), rgb(0xFEEFCDABu)},
      {0, rgb(0)},
  };
  for (const auto& c : cases) {
    Read r;
    StreamWriter w;
    num(w, 0.5);
    i32(w, c.word);
    i32(w, 3);
    i32(w, 4);
    for (bool b : {true, false, true, false, true}) flag(w, b);
    r.run(2086, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.word;
    const Calls calls = callsOf(r.object());
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[1].first, "setImportLayerColor");
    EXPECT_EQ(calls[1].second.s, "VxBmCmColor");
    EXPECT_EQ(calls[1].second.items, std::vector<Value>{c.colour}) << std::hex << c.word;
    EXPECT_EQ(calls[2].second, Value::integer(3));
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmItfImportSettings"}}));
  }
}

// The location-line offsets are pairs with no count: one static integer, then
// exactly twelve values, item i to position i; what follows is left alone.
TEST_F(InteriorElevToMultistoryStairs, LocationLineOffsetsReadFixedPairs) {
  Read r;
  StreamWriter w;
  StaticIntegerReader::write(w, 7);  // "OwnerCell"
  XYZ201120240Reader::write(w, VxGePoint3d{1, 2, 3});
  XYZ201120240Reader::write(w, VxGePoint3d{4, 5, 6});
  for (int v : {-1, 2, 3, 4, 5, 6}) i32(w, v);
  id(w, 11);
  id(w, 12);
  flag(w, true);
  flag(w, false);
  i32(w, 99);  // the next record's
  r.run(1923, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"OwnerCell"});
  const auto ints = [](int a, int b) { return Value::array({Value::integer(a), Value::integer(b)}); };
  EXPECT_EQ(callsOf(r.object()),
            (Calls{{"setOffset", Value::array({vx::toValue(VxGePoint3d{1, 2, 3}), vx::toValue(VxGePoint3d{4, 5, 6})})},
                   {"setOffsetType", ints(-1, 2)},
                   {"setOffsetYRefType", ints(3, 4)},
                   {"setOffsetZRefType", ints(5, 6)},
                   {"setRefElemId", Value::array({Value::id(11), Value::id(12)})},
                   {"setIsOffsettingEnabled", Value::array({Value::boolean(true), Value::boolean(false)})}}));
}

using fields::loadBase;

// A deferred member of the unused storage is queued with the storage object
// as its owner, never the record's object, and resolved once right after it;
// the fields after it are still read. A class with a storage of its own
// fetches it before its base part fetches the base's.
TEST_F(InteriorElevToMultistoryStairs, DeferredStorageMembersBelongToTheStorageObject) {
  struct Case {
    const char* what;
    unsigned index;
    std::function<void(StreamWriter&)> write;
    std::vector<std::string> storages;  // the storage classes, in the order fetched
    std::vector<std::string> queued;  // the last values queued; the storage's comes last
    const char* member;
    const char* lastSetter;
  };
  const Case cases[] = {
      {"line load", 2150,
       [](StreamWriter& w) {
         loadBase(w);
         for (int k = 0; k < 4; ++k) XYZ201120241Reader::write(w, VxGeVector3d{});
         Trf201120240Reader::write(w, VxGeMatrix3d{});
         id(w, 23);
         cond(w, 2);  // "m_pCurveDriver"
       },
       {"VxBmUnusedStorage2018_2138", "VxBmUnusedStorage2018_337"},
       {"CellList", "Pick", "m_pCurveDriver"}, "m_pCurveDriver", "setSketchPlaneId"},
      {"analytical fitting data", 2195,
       [](StreamWriter& w) {
         str(w, "field");
         str(w, "value");
         condList(w, {1, 2});  // "ConnectorData"
         cond(w, 3);           // "m_oEntity"
         XYZ201120240Reader::write(w, VxGePoint3d{});
         for (int v : {4, 5}) i32(w, v);
         id(w, 6);
         i32(w, 7);
         GUIDvalue201120240Reader::write(w, VxGUID{});
       },
       {"VxBmUnusedStorage2018_2183"},
       {"ConnectorData", "ConnectorData", "m_oEntity"}, "m_oEntity", "setServerGUID"},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    c.write(w);
    r.run(c.index, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    VxBmObject* o = r.object();
    const auto storages = r.session.storages->storagesOf(o);
    std::vector<std::string> names;
    for (const auto& s : storages) names.push_back(className(s.get()));
    ASSERT_EQ(names, c.storages) << c.what;
    const auto queued = queuedMembers(r);
    ASSERT_GE(queued.size(), c.queued.size()) << c.what;
    EXPECT_EQ(std::vector<std::string>(queued.end() - c.queued.size(), queued.end()), c.queued) << c.what;
    const auto& entries = r.session.queue.entries();
    for (std::size_t k = 0; k < entries.size(); ++k)
      EXPECT_EQ(entries[k].disposition.owner,
                k + 1 == entries.size() ? static_cast<void*>(storages[0].get()) : static_cast<void*>(o))
          << c.what << " " << k;
    const auto& resolves = r.session.queue.resolves();
    bool found = false;
    for (const auto& e : resolves)
      if (memberName(e.disposition) == c.member) {
        EXPECT_FALSE(found) << c.what;
        found = true;
        EXPECT_EQ(e.disposition.owner, static_cast<void*>(storages[0].get())) << c.what;
      }
    EXPECT_TRUE(found) << c.what;
    EXPECT_EQ(setterNames(o).back(), c.lastSetter) << c.what;
  }
}

// A line load's base flag goes to the load base's own storage as a bool; the
// line load is announced once, after its last field.
TEST_F(InteriorElevToMultistoryStairs, LineLoadKeepsTheBaseFlagInTheBaseStorage) {
  Read r;
  StreamWriter w;
  loadBase(w);
  for (int k = 0; k < 4; ++k) XYZ201120241Reader::write(w, VxGeVector3d{});
  Trf201120240Reader::write(w, VxGeMatrix3d{});
  id(w, 23);
  cond(w, 2);
  r.run(2150, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const auto storages = r.session.storages->storagesOf(r.object());
  ASSERT_EQ(storages.size(), 2u);
  EXPECT_TRUE(storages[0]->memberSets().empty());
  ASSERT_EQ(storages[1]->memberSets().size(), 1u);
  EXPECT_EQ(storages[1]->memberSets()[0].member->name().toUtf8(), "m_createdByAPI");
  EXPECT_EQ(vx::toValue(storages[1]->memberSets()[0].value), Value::boolean(true));
  EXPECT_EQ(*callValue(r.object(), "setIsReaction"), Value::boolean(false));
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmLineLoad"}, {Event::ElementRead, "VxBmLineLoad"}}));
}

// Plain values kept in unused storage: each becomes the variant of what was
// read (an element id as its stub), no setter sees it, and the next field
// goes on to its setter.
TEST_F(InteriorElevToMultistoryStairs, StoredValuesSkipTheirSetters) {
  struct Case {
    const char* what;
    unsigned index;
    std::function<void(StreamWriter&)> write;
    const char* member;
    Value stored;
    std::size_t setters;  // setter calls in all
    const char* nextSetter;
    Value nextValue;
  };
  const Case cases[] = {
      {"graphics style normals", 2319,
       [](StreamWriter& w) {
         ElementPart().write(w);
         str(w, "style");
         for (int v : {1, 2, 3, 4, 5}) i32(w, v);
         id(w, 6);
         flag(w, false);  // setIsLighting
         flag(w, true);   // "m_bNormals"
         for (int k = 0; k < 5; ++k) flag(w, false);
       },
       "m_bNormals", Value::boolean(true), 11 + 13, "setIsHLR", Value::boolean(false)},
      {"model cell system type", 2196,
       [](StreamWriter& w) {
         cond(w, 1);
         condList(w, {});
         condList(w, {2});
         id(w, 3);
         id(w, 44);  // "m_systemTypeId"
       },
       "m_systemTypeId", Value::id(44), 1, nullptr, {}},
      {"node temperature", 2197,
       [](StreamWriter& w) {
         w.writeCount(0);
         XYZ201120240Reader::write(w, VxGePoint3d{});
         num(w, -273.15);  // "m_temperature"
         for (int v : {1, 2, 3}) i32(w, v);
         flag(w, true);
         flag(w, false);
       },
       "m_temperature", Value::number(-273.15), 7, "setDomainType", Value::integer(1)},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    c.write(w);
    r.run(c.index, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    VxBmObject* o = r.object();
    const auto storages = r.session.storages->storagesOf(o);
    ASSERT_EQ(storages.size(), 1u) << c.what;
    ASSERT_EQ(storages[0]->memberSets().size(), 1u) << c.what;
    EXPECT_EQ(storages[0]->memberSets()[0].member->name().toUtf8(), c.member) << c.what;
    EXPECT_EQ(vx::toValue(storages[0]->memberSets()[0].value), c.stored) << c.what;
    EXPECT_EQ(o->calls().size(), c.setters) << c.what;
    if (c.nextSetter) {
      ASSERT_NE(callValue(o, c.nextSetter), nullptr) << c.what;
      EXPECT_EQ(*callValue(o, c.nextSetter), c.nextValue) << c.what;
    }
  }
}

// A model path: two strings and an int32.
void modelPath(StreamWriter& w, const char* path) {
  str(w, "server");
  str(w, path);
  i32(w, 1);
}

// A link-load result with the given nested results, each written by its own
// writer under its key.
void linkLoadResult(StreamWriter& w, int result,
                    const std::vector<std::pair<const char*, std::function<void(StreamWriter&)>>>& nested) {
  modelPath(w, "central");
  cond(w, result);  // "ExternalResourceReference"
  modelPath(w, "model");
  w.writeCount(static_cast<std::int32_t>(nested.size()));
  for (const auto& [key, write] : nested) {
    str(w, key);
    write(w);
  }
  modelPath(w, "parent");
  id(w, result);
  i32(w, result);
  for (bool b : {false, true, false}) flag(w, b);
}

// The nested results of a link-load result are whole records of the same
// class, each a new object with its own model paths and deferred value; a key
// given twice keeps its first result, and the second is read in full.
TEST_F(InteriorElevToMultistoryStairs, LinkLoadResultsNestTheirOwnKind) {
  const auto leaf = [](int result) { return [result](StreamWriter& w) { linkLoadResult(w, result, {}); }; };
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::function<void(StreamWriter&)>>> nested;
    std::vector<std::pair<std::string, int>> kept;  // key, load result of the kept entry
    int results;                                    // link-load results created
  };
  const Case cases[] = {
      {"none", {}, {}, 1},
      {"two levels", {{"b", [&](StreamWriter& w) { linkLoadResult(w, 2, {{"c", leaf(3)}}); }}, {"a", leaf(4)}},
       {{"a", 4}, {"b", 2}}, 4},
      {"repeated key", {{"k", leaf(5)}, {"k", leaf(6)}}, {{"k", 5}}, 3},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    linkLoadResult(w, 1, c.nested);
    r.run(2170, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    VxBmObject* o = r.object();
    EXPECT_EQ(r.hookCount(Event::Created), c.results * 4) << c.what;  // with three model paths each
    EXPECT_EQ(r.hookCount(Event::ElementRead), 0) << c.what;
    EXPECT_EQ(r.session.queue.entries().size(), static_cast<std::size_t>(c.results)) << c.what;
    EXPECT_EQ(r.session.queue.entries()[0].disposition.owner, static_cast<void*>(o)) << c.what;
    const Value* map = callValue(o, "setNestedLinkLoadResults");
    ASSERT_NE(map, nullptr) << c.what;
    ASSERT_EQ(map->items.size(), c.kept.size()) << c.what;
    for (std::size_t k = 0; k < c.kept.size(); ++k) {
      const Value& entry = map->items[k];
      ASSERT_EQ(entry.items.size(), 2u) << c.what;
      EXPECT_EQ(entry.items[0], Value::string(c.kept[k].first)) << c.what;
      VxBmObject* nested = asObject(entry.items[1]);
      ASSERT_NE(nested, nullptr) << c.what;
      EXPECT_NE(nested, o) << c.what;
      EXPECT_EQ(*callValue(nested, "setLoadResult"), Value::integer(c.kept[k].second)) << c.what;
    }
    EXPECT_EQ(setterNames(o).back(), "setIsDezLink") << c.what;
  }
}

}  // namespace
}  // namespace recordtest
