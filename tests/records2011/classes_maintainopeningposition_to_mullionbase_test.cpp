// The mass and material records: the map of zone ids keyed by level and
// geometry, the level data's stored level id, the material's colour words,
// floats and stored moduli, the material table's storage member resolved
// through the queue, the member position's fixed triple and pair map, and the
// monitor cell's queue list.
#include <optional>

#include "impl/VxBmMassLevelData.h"
#include "impl/VxBmMaterial.h"
#include "records2011_support.h"

namespace records2011 {
namespace {

using Records27a = LeavesNothingAlive;

std::optional<Value> storedValue(const std::vector<std::tuple<std::string, std::string, Value>>& stored,
                                 const std::string& member) {
  for (const auto& s : stored)
    if (std::get<1>(s) == member) return std::get<2>(s);
  return std::nullopt;
}

ElementPart bareElement() {
  ElementPart e;
  e.constrInfo = {};
  e.pairs = 0;
  return e;
}

// Class 1607: the map keyed by (level id, geometry int) keeps the value of
// the first item of a key; a later item of that key is read whole and
// dropped, so the fields after the map still line up. Keys that share only
// the id or only the int are different keys.
TEST_F(Records27a, EnergyModelMapKeepsTheFirstValueOfAKey) {
  struct Entry {
    std::int64_t id;
    int geom;
    std::int64_t zone;
  };
  const struct Case {
    const char* what;
    int count;
    std::vector<Entry> entries;
    std::vector<Entry> want;  // in key order
  } cases[] = {
      {"empty", 0, {}, {}},
      {"negative count", -3, {}, {}},
      {"repeated key", 3, {{7, 1, 70}, {7, 1, 71}, {6, 2, 60}}, {{6, 2, 60}, {7, 1, 70}}},
      {"same id, other ints", 2, {{7, 2, 72}, {7, 1, 71}}, {{7, 1, 71}, {7, 2, 72}}},
      {"same int, other ids", 2, {{8, 1, 80}, {7, 1, 70}}, {{7, 1, 70}, {8, 1, 80}}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    bareElement().write(w);
    w.writeCount(c.count);
    for (const Entry& e : c.entries) {
      id(w, e.id);
      VxInt32Reader::write(w, e.geom);
      id(w, e.zone);
    }
    doubleReader::write(w, 1.25);
    boolReader::write(w, true);
    boolReader::write(w, false);
    r.run(1607, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    const Value* map = callValue(r.object(), "setLevelAndGeometryToZoneIdMap");
    ASSERT_NE(map, nullptr) << c.what;
    std::vector<Value> want;
    for (const Entry& e : c.want)
      want.push_back(Value::array({Value::array({Value::id(e.id), Value::integer(e.geom)}), Value::id(e.zone)}));
    EXPECT_EQ(map->items, want) << c.what;
    EXPECT_EQ(*callValue(r.object(), "setMassZoneCoreOffset"), Value::number(1.25)) << c.what;
    EXPECT_EQ(*callValue(r.object(), "setMassZoneDividePerimeter"), Value::boolean(true)) << c.what;
    EXPECT_EQ(*callValue(r.object(), "setUseEnergyDataSettings"), Value::boolean(false)) << c.what;
  }
}

void levelData(StreamWriter& w, std::int64_t levelId) {
  bareElement().write(w);
  str(w, "usage");
  for (int k = 1; k <= 4; ++k) doubleReader::write(w, k);
  id(w, 11);
  id(w, levelId);  // "m_levelId"
  id(w, 12);
  VxInt32Reader::write(w, 3);
  id(w, 13);
  boolReader::write(w, true);
  boolReader::write(w, false);
}

// Class 1614 keeps the level id in its storage, as the id's stub (also the
// null id); it notifies only when it made the object.
TEST_F(Records27a, LevelDataStoresTheLevelIdAndNotifiesOnlyWhatItMade) {
  for (std::int64_t level : {std::int64_t{42}, std::int64_t{0}}) {
    Read r;
    StreamWriter w;
    levelData(w, level);
    r.run(1614, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    // The record's own storage is fetched before its element part, which
    // keeps its parameter pairs in a storage of its own.
    const auto stored = r.stored(r.object());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(std::get<0>(stored[0]), "VxBmUnusedStorage2011_1571");
    EXPECT_EQ(std::get<1>(stored[0]), "m_levelId");
    EXPECT_EQ(std::get<2>(stored[0]), Value::id(level));
    EXPECT_EQ(std::get<1>(stored[1]), "m_famParamDrivenData");
    EXPECT_EQ(callValue(r.object(), "setMaterialId")->i, 12);
    EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmMassLevelData"},
                                                                    {Event::ElementRead, "VxBmMassLevelData"}}));
  }
  VxSmartPtr<VxBmObject> target = create(VxBmMassLevelData::desc());
  {
    Read r;
    StreamWriter w;
    levelData(w, 5);
    r.run(1614, w, target);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(r.object(), target.get());
    EXPECT_TRUE(r.trail().empty());
  }
  target = nullptr;
}

// Class 1640: every colour word gives a colour with exactly one call on it:
// method 200 when bit 24 is set, whatever the other bits, else the whole
// word, swapped, as the RGB value. The floats reach their setters as doubles.
TEST_F(Records27a, MaterialTurnsColourWordsIntoColours) {
  const Value byMethod = Value::array({Value::string("setColorMethod"), Value::integer(200)});
  const struct {
    std::uint32_t word;
    Value colour;
  } cases[] = {
      {0x01000000u, byMethod},
      {0x01FFFFFFu, byMethod},
      {0xFF000000u | 0x01000000u, byMethod},
      {0x00ABCDEFu, Value::array({Value::string("setRGB"), Value::uinteger(0x00EFCDABu)})},
      {0xFE123456u, Value::array({Value::string("setRGB"), Value::uinteger(0xFE563412u)})},
      {0u, Value::array({Value::string("setRGB"), Value::uinteger(0u)})},
  };
  for (const auto& c : cases) {
    Read r;
    StreamWriter w;
    str(w, "Steel");
    for (int k = 0; k < 27; ++k) doubleReader::write(w, k);
    floatReader::write(w, 0.1f);
    floatReader::write(w, -2.5f);
    id(w, 21);
    id(w, 22);
    id(w, 23);
    VxUInt32Reader::write(w, c.word);  // cut pattern colour
    id(w, 24);
    VxUInt32Reader::write(w, c.word);  // surface pattern colour
    VxUInt32Reader::write(w, c.word);  // colour
    VxInt32Reader::write(w, 9);
    for (int k = 0; k < 3; ++k) VxInt32Reader::write(w, 30 + k);
    boolReader::write(w, true);
    boolReader::write(w, false);
    for (const char* s : {"lib", "name", "species", "grade", "keys", "class"}) str(w, s);
    recordtest::common(w, 5272);
    r.run(1640, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << std::hex << c.word;
    const VxBmObject* o = r.object();
    EXPECT_EQ(*callValue(o, "setTransparency"), Value::number(static_cast<double>(0.1f)));
    EXPECT_EQ(*callValue(o, "setSmoothness"), Value::number(-2.5));
    for (const char* setter : {"setCutPatternColor", "setSurfacePatternColor", "setColor"}) {
      const Value* got = callValue(o, setter);
      ASSERT_NE(got, nullptr) << setter;
      EXPECT_EQ(got->s, "VxBmCmColor") << setter;
      EXPECT_EQ(got->items, std::vector<Value>{c.colour}) << setter << " " << std::hex << c.word;
    }
    // The moduli, the two parameter-set ids and three ints and texts live in
    // the storage, in stream order.
    const auto stored = r.stored(o);
    ASSERT_EQ(stored.size(), 27u + 2 + 3 + 2);
    EXPECT_EQ(std::get<1>(stored[0]), "m_youngModulus1");
    EXPECT_EQ(std::get<2>(stored[0]), Value::number(0));
    EXPECT_EQ(std::get<1>(stored[26]), "m_shearPerpendicular");
    EXPECT_EQ(std::get<2>(stored[26]), Value::number(26));
    EXPECT_EQ(storedValue(stored, "m_phyParamSetElemId"), Value::id(22));
    EXPECT_EQ(storedValue(stored, "m_materialType"), Value::integer(32));
    EXPECT_EQ(storedValue(stored, "m_grade"), Value::string("grade"));
    EXPECT_EQ(*callValue(o, "setCutPatternId"), Value::id(23));
    EXPECT_EQ(*callValue(o, "setMaterialClass"), Value::string("class"));
  }
}

void materialData(StreamWriter& w, int n) {
  str(w, "m");
  floatReader::write(w, 0.5f);
  floatReader::write(w, 0.25f);
  MaterialId201120240Reader::write(w, 100 + n);
  ColorId201120240Reader::write(w, 200 + n);
  VxInt32Reader::write(w, n);
  boolReader::write(w, n % 2 == 0);
  for (const char* s : {"tex", "lib", "name"}) str(w, s);
}

// Class 1647: each item of the table is a new material data, announced as it
// is made; "m_pSource" of the table's storage goes through the queue and is
// resolved once, after it was read, also for an empty table.
TEST_F(Records27a, MaterialTableResolvesItsSourceOnceAfterTheItems) {
  for (int count : {0, 2}) {
    Read r;
    StreamWriter w;
    w.writeCount(count);
    for (int k = 0; k < count; ++k) materialData(w, k);
    staticInt(w, 7);
    r.run(1647, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << count;
    const Value* set = callValue(r.object(), "setMaterialTableSet");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->items.size(), static_cast<std::size_t>(count));
    std::vector<std::pair<Event, std::string>> want{{Event::Created, "VxBmMaterialTable"}};
    for (int k = 0; k < count; ++k) {
      want.emplace_back(Event::Created, "VxBmMaterialData");
      auto* item = static_cast<VxBmObject*>(set->items[k].object->queryX(VxBmObject::desc()));
      EXPECT_EQ(*callValue(item, "setShininess"), Value::integer(k));
      EXPECT_EQ(*callValue(item, "setSmoothness"), Value::number(0.25));
      EXPECT_EQ(*callValue(item, "setMaterialId"), Value::integer(100 + k));
      EXPECT_EQ(*callValue(item, "setColorId"), Value::integer(200 + k));
      EXPECT_EQ(r.stored(item).size(), 3u);
    }
    EXPECT_EQ(r.trail(), want);
    ASSERT_EQ(r.session.queue.entries().size(), 1u);
    const auto& e = r.session.queue.entries()[0];
    EXPECT_EQ(recordtest::memberName(e.disposition), "m_pSource");
    EXPECT_EQ(className(static_cast<VxBmObject*>(e.disposition.owner)), "VxBmUnusedStorage2011_1604");
    ASSERT_EQ(r.session.queue.resolves().size(), 1u);
    EXPECT_EQ(recordtest::memberName(r.session.queue.resolves()[0].disposition), "m_pSource");
  }
}

// Class 1651: three doubles with no count before them, then the fields up to
// the pair map, which keeps the first value of a repeated key and is handed
// on also when empty.
TEST_F(Records27a, MemberPositionReadsAFixedTripleAndAPairMap) {
  const struct Case {
    int count;
    std::vector<std::pair<int, double>> pairs;
  } cases[] = {{0, {}}, {3, {{2, 0.5}, {1, 1.5}, {2, 2.5}}}};
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    for (int k = 1; k <= 4; ++k) doubleReader::write(w, k);
    for (double x : {7.0, 8.0, 9.0}) doubleReader::write(w, x);
    VxInt32Reader::write(w, 5);
    for (int k = 0; k < 3; ++k) id(w, 50 + k);
    for (int k = 0; k < 3; ++k) boolReader::write(w, k == 1);
    ClassDefinitionRef201120240Reader::write(w, VxBmMaterial::desc());
    cond(w, 1);  // "Trf"
    cond(w, 2);  // "GCurve"
    w.writeCount(c.count);
    for (std::size_t k = 0; k < c.pairs.size(); ++k) recordtest::common(w, 5842);
    r.run(1651, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.count;
    EXPECT_EQ(*callValue(r.object(), "setTrfEPS"),
              Value::array({Value::number(7), Value::number(8), Value::number(9)}));
    EXPECT_EQ(*callValue(r.object(), "setMemberIndex"), Value::integer(5));
    EXPECT_EQ(*callValue(r.object(), "setUseBaseHeight"), Value::boolean(true));
    const Value* map = callValue(r.object(), "setControlParams");
    ASSERT_NE(map, nullptr);
    // The host's pair reader gives the same default pair each time: one key.
    EXPECT_EQ(map->items.size(), c.count ? 1u : 0u);
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"Trf", "GCurve"}));
  }
}

// Class 1660: an empty "WatchRules" list sends nothing to the queue; each
// item of a longer one goes to that one member.
TEST_F(Records27a, MonitorCellSendsEachWatchRuleToTheQueue) {
  for (int count : {0, 3}) {
    Read r;
    StreamWriter w;
    cellPart(w, "VxBmMonitorRelationshipCell");
    cond(w, 1);  // "CellHelper"
    w.writeCount(count);
    for (int k = 0; k < count; ++k) cond(w, 10 + k);
    r.run(1660, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << count;
    std::vector<std::string> want{"CellHelper"};
    for (int k = 0; k < count; ++k) want.push_back("WatchRules");
    EXPECT_EQ(queuedMembers(r), want);
    EXPECT_TRUE(r.session.queue.resolves().empty());
  }
}

}  // namespace
}  // namespace records2011
