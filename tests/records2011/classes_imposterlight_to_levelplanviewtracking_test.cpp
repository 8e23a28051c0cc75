// The records from ImposterLight to LevelPlanViewTracking: the stored level
// items that become the level-to-plan-views map, the fixed id pairs of an
// interference pair, the colour word the import settings read as an int32,
// and the instance info's document member after its base part.
#include <cstdint>
#include <string>
#include <vector>

#include "records/convert.h"

#include "records2011_support.h"

namespace records2011 {
namespace {

using Records2011 = LeavesNothingAlive;

struct Item {
  std::int64_t level;
  std::vector<std::int64_t> plans;
};

Value mapValue(const std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>>& entries) {
  std::vector<Value> out;
  for (const auto& [level, plans] : entries) {
    std::vector<Value> ids;
    for (auto p : plans) ids.push_back(Value::id(p));
    out.push_back(Value::array({Value::id(level), Value::array(std::move(ids))}));
  }
  return Value::array(std::move(out));
}

// One entry per level, from the first item of that level; each set ordered,
// each id once; the map in level order.
TEST_F(Records2011, PlanViewTrackingTurnsItsItemsIntoTheLevelMap) {
  struct Case {
    const char* what;
    std::vector<Item> items;
    std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> want;
  };
  const Case cases[] = {
      {"no item", {}, {}},
      {"one level twice: the first item's set stays whole",
       {{7, {71, 72}}, {7, {73}}},
       {{7, {71, 72}}}},
      {"repeated and unordered plan ids", {{5, {53, 51, 53, 52}}}, {{5, {51, 52, 53}}}},
      {"levels out of order", {{9, {91}}, {3, {}}, {6, {61}}}, {{3, {}}, {6, {61}}, {9, {91}}}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    staticInt(w, 1);  // the application-info part: "Database"
    w.writeCount(static_cast<std::int32_t>(c.items.size()));
    for (const Item& item : c.items) {
      id(w, item.level);
      ids(w, item.plans);
    }
    r.run(1523, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    EXPECT_EQ(callsOf(r.object()), (Calls{{"setLevelIdToPlanViewIds", mapValue(c.want)}})) << c.what;
    // Every item is a new object, announced as it is made; nothing sends the
    // second notification.
    std::vector<std::pair<Event, std::string>> seen = {{Event::Created, "VxBmLevelPlanViewTracking"}};
    for (std::size_t k = 0; k < c.items.size(); ++k) seen.emplace_back(Event::Created, "VxBmLevelPlanViewTrackingItem");
    EXPECT_EQ(r.trail(), seen) << c.what;
  }
}

// Two ids for each member, with no count before them.
TEST_F(Records2011, InterferencePairReadsTwoFixedIdPairs) {
  Read r;
  StreamWriter w;
  for (int k = 1; k <= 4; ++k) id(w, 40 + k);
  VxInt32Reader::write(w, 99);  // not part of the record
  r.run(1475, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  EXPECT_EQ(callsOf(r.object()), (Calls{{"setElem", Value::array({Value::id(41), Value::id(42)})},
                                        {"setLink", Value::array({Value::id(43), Value::id(44)})}}));
}

// The layer colour is read as an int32 and goes through the colour rule
// whole: bit 24 alone chooses the colour method, the higher bits included.
TEST_F(Records2011, ImportSettingsLayerColourFollowsTheColourRule) {
  const std::int32_t words[] = {0x01000000, -1, 0x00FF0000, 0x02000000, 0x00123456};
  for (std::int32_t word : words) {
    Read r;
    StreamWriter w;
    doubleReader::write(w, 0.5);
    VxInt32Reader::write(w, word);
    VxInt32Reader::write(w, 1);
    VxInt32Reader::write(w, 2);
    for (int k = 0; k < 4; ++k) boolReader::write(w, k % 2 == 0);
    r.run(1483, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << word;
    const Calls calls = callsOf(r.object());
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[1].first, "setImportLayerColor");
    VxBmCmColor want;
    if (static_cast<std::uint32_t>(word) & 0x01000000u)
      (void)want.setColorMethod(200);
    else
      want.setRGB(swapRGB(static_cast<std::uint32_t>(word)));
    EXPECT_EQ(calls[1].second, vx::toValue(want)) << word;
  }
}

// The document member follows the whole instance-info base part and is
// resolved on the object being read.
TEST_F(Records2011, InstanceInfoResolvesItsDocumentAfterTheBasePart) {
  Read r;
  StreamWriter w;
  VxGeMatrix3d m;
  Trf201120240Reader::write(w, m);
  id(w, 12);
  ControlledConstDocAccess201120240Reader::write(w, 1);
  r.run(1470, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(callsOf(r.object()), (Calls{{"setTrf", vx::toValue(m)}, {"setSymbolId", Value::id(12)}}));
  ASSERT_EQ(r.session.queue.resolves().size(), 1u);
  EXPECT_EQ(r.session.queue.resolves()[0].disposition.property->name().toUtf8(), "Database");
  EXPECT_EQ(r.session.queue.resolves()[0].disposition.owner, static_cast<void*>(r.object()));
  EXPECT_EQ(r.trail().size(), 1u);  // created only: the class sends no second notification
}

}  // namespace
}  // namespace records2011
