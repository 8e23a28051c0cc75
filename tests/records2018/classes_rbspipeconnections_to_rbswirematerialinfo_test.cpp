// The class records from RbsPipeConnections to RbsWireMaterialInfo: the pipe
// sizes table whose map entries nest two more records, the section that
// starts with a static integer and holds exactly two connector ends, the
// system's deferred value and deferred list, and a map of nested records that
// meets a key twice.
#include <functional>
#include <string>

#include "records_support.h"

namespace recordtest {
namespace {

using Event = vx::RecordingHook::Event;

// A connector id record: an element id, an index and a connector type.
void connectorId(StreamWriter& w, std::int64_t elem) {
  id(w, elem);
  i32(w, 1);
  i32(w, 2);
}

using RbsPipeConnectionsToRbsWireMaterialInfo = LeavesNothingAlive;

// Materials to connections to schedules to sizes, read depth first: each
// inner map is whole before the next outer entry; the nested records are new
// objects told to the hooks once, and only the table itself is announced
// after reading.
TEST_F(RbsPipeConnectionsToRbsWireMaterialInfo, PipeSizesTableNestsTwoMaps) {
  Read r;
  StreamWriter w;
  ASSERT_TRUE(vx::samples::writeRecord(2018, 37, w));
  w.writeCount(2);  // materials
  id(w, 1);
  w.writeCount(1);  // connections of material 1
  id(w, 10);
  w.writeCount(2);  // schedules of connection 10
  id(w, 100);
  common(w, 5641);
  id(w, 101);
  common(w, 5641);
  id(w, 2);
  w.writeCount(0);  // material 2 has no connection
  r.run(3004, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  const Value* materials = callValue(o, "setMaterialMapConnections");
  ASSERT_NE(materials, nullptr);
  ASSERT_EQ(materials->items.size(), 2u);
  EXPECT_EQ(materials->items[0].items[0], Value::id(1));
  VxBmObject* connections = asObject(materials->items[0].items[1]);
  ASSERT_NE(connections, nullptr);
  EXPECT_EQ(className(connections), "VxBmRbsPipeConnections");
  const Value* byConnection = callValue(connections, "setConnectionMapSchedules");
  ASSERT_NE(byConnection, nullptr);
  ASSERT_EQ(byConnection->items.size(), 1u);
  VxBmObject* schedules = asObject(byConnection->items[0].items[1]);
  ASSERT_NE(schedules, nullptr);
  const Value* sizes = callValue(schedules, "setScheduleMapSizes");
  ASSERT_NE(sizes, nullptr);
  ASSERT_EQ(sizes->items.size(), 2u);
  EXPECT_EQ(sizes->items[1].items[0], Value::id(101));
  const Value* empty = callValue(asObject(materials->items[1].items[1]), "setConnectionMapSchedules");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->items.empty());
  // The table, two connection sets, one schedule set and two sizes.
  EXPECT_EQ(r.hookCount(Event::Created, connections), 1);
  EXPECT_EQ(r.hookCount(Event::Created, schedules), 1);
  EXPECT_EQ(r.hookCount(Event::ElementRead), 1);
  EXPECT_EQ(r.hookCount(Event::ElementRead, o), 1);
}

// A section starts with the static integer of "Owner", then a counted list of
// connector ids and exactly two more with no count; the fields after them
// are read where they stand.
TEST_F(RbsPipeConnectionsToRbsWireMaterialInfo, SectionReadsTwoConnectorEndsWithoutCount) {
  for (int listed : {0, 2}) {
    Read r;
    StreamWriter w;
    StaticIntegerReader::write(w, 17);  // "Owner"
    w.writeCount(listed);
    for (int k = 0; k < listed; ++k) connectorId(w, 20 + k);
    connectorId(w, 30);
    connectorId(w, 31);
    for (double d : {1.0, 2.0, 3.0, 4.0}) num(w, d);
    i32(w, 5);
    i32(w, 6);
    for (bool b : {true, false, true}) flag(w, b);
    r.run(2941, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << listed;
    VxBmObject* o = r.object();
    EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"Owner"});
    EXPECT_EQ(r.session.queue.entries()[0].value, VxTfVariant(17));
    const Value* listedIds = callValue(o, "setRgSection");
    ASSERT_NE(listedIds, nullptr);
    EXPECT_EQ(listedIds->items.size(), static_cast<std::size_t>(listed));
    const Value* ends = callValue(o, "setConnEnds");
    ASSERT_NE(ends, nullptr);
    ASSERT_EQ(ends->items.size(), 2u);
    EXPECT_EQ(*callValue(asObject(ends->items[0]), "setId"), Value::id(30));
    EXPECT_EQ(*callValue(asObject(ends->items[1]), "setId"), Value::id(31));
    EXPECT_EQ(*callValue(o, "setFlowEnd"), Value::number(1.0));
    EXPECT_EQ(setterNames(o).back(), "setIsConnectedToEquipment");
    // The section and its connector ids are announced once each; the section
    // is never announced after reading.
    EXPECT_EQ(r.hookCount(Event::Created), 1 + listed + 2);
    EXPECT_EQ(r.hookCount(Event::ElementRead), 0);
  }
}

// The system's connector manager is one deferred value and its sections a
// deferred list, each under its own member, in stream order; the name
// follows the list.
TEST_F(RbsPipeConnectionsToRbsWireMaterialInfo, SystemQueuesManagerThenSections) {
  struct Case {
    std::vector<int> sections;
  };
  for (const Case& c : {Case{{}}, Case{{4, 5}}}) {
    Read r;
    StreamWriter w;
    ASSERT_TRUE(vx::samples::writeRecord(2018, 37, w));
    w.writeCount(0);  // connector ids
    cond(w, 3);       // "ConnectorMgr"
    condList(w, c.sections);
    VxStringReader::write(w, VxString("supply"));
    i32(w, 7);
    i32(w, 8);
    id(w, 9);
    r.run(2950, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.sections.size();
    const auto queued = queuedMembers(r);
    std::vector<std::string> want{"ConnectorMgr"};
    want.insert(want.end(), c.sections.size(), "RgSections");
    ASSERT_GE(queued.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(queued.end() - want.size(), queued.end()), want);
    const auto& entries = r.session.queue.entries();
    for (std::size_t k = 0; k < c.sections.size(); ++k)
      EXPECT_EQ(entries[entries.size() - c.sections.size() + k].value, VxTfVariant(c.sections[k]));
    EXPECT_EQ(*callValue(r.object(), "setStrName"), Value::string("supply"));
    EXPECT_EQ(setterNames(r.object()).back(), "setTypeId");
  }
}

// A temperature rating given twice under one material key: the first is kept,
// the second is read in full (its object made and announced) and dropped, and
// the maps after it are read where they stand.
TEST_F(RbsPipeConnectionsToRbsWireMaterialInfo, WireMaterialKeepsTheFirstRatingOfAKey) {
  Read r;
  StreamWriter w;
  w.writeCount(2);
  for (int k = 0; k < 2; ++k) {
    id(w, 5);
    w.writeCount(0);  // wire sizes
    w.writeCount(1);  // insulation ids
    id(w, 50 + k);
  }
  w.writeCount(0);  // ground sizes
  w.writeCount(0);  // correction factors
  r.run(3036, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  const Value* ratings = callValue(o, "setMapTemperatureRatings");
  ASSERT_NE(ratings, nullptr);
  ASSERT_EQ(ratings->items.size(), 1u);
  VxBmObject* kept = asObject(ratings->items[0].items[1]);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(*callValue(kept, "setSetInsulationIds"), Value::array({Value::id(50)}));
  EXPECT_EQ(r.hookCount(Event::Created), 3);
  EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setMapTemperatureRatings", "setMapGroundSizes",
                                                      "setMapCorrectionFactors"}));
}

}  // namespace
}  // namespace recordtest
