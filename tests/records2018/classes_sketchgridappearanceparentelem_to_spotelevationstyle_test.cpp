// The class records from SketchGridAppearanceParentElem to SpotElevationStyle:
// the slave registry's sets of ids kept in unused storage, fixed pairs read
// with no count, and maps that meet a key twice.
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "record_fields.h"
#include "records_support.h"

namespace recordtest {
namespace {

using namespace fields;
using Event = vx::RecordingHook::Event;
using Calls = std::vector<std::pair<std::string, Value>>;

void idSet(StreamWriter& w, const std::vector<std::int64_t>& values) {
  std::set<VxBmObjectId> s;
  for (std::int64_t v : values) s.insert(VxBmObjectId::fromValue(v));
  ElementIdSetWrapperClass201120240Reader::write(w, s);
}

using SketchGridAppearanceToSpotElevationStyle = LeavesNothingAlive;

// The slave registry keeps its sets of slave ids in unused storage: one id
// array per set, ids ascending, an empty set keeping its place; the member is
// set before "Tracker" is queued and the flag is read.
TEST_F(SketchGridAppearanceToSpotElevationStyle, SlaveRegistryStoresSetsAsIdArrays) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::int64_t>> sets;
    std::vector<std::vector<std::int64_t>> stored;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"three", {{9, 2, 5}, {}, {1}}, {{2, 5, 9}, {}, {1}}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    w.writeCount(static_cast<std::int32_t>(c.sets.size()));
    for (const auto& s : c.sets) idSet(w, s);
    StaticIntegerReader::write(w, 3);  // "Tracker"
    flag(w, true);
    r.run(3385, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    VxBmObject* o = r.object();
    std::vector<Value> want;
    for (const auto& s : c.stored) {
      std::vector<Value> items;
      for (std::int64_t v : s) items.push_back(Value::id(v));
      want.push_back(typedArray(269, items));
    }
    const auto storages = r.session.storages->storagesOf(o);
    ASSERT_EQ(storages.size(), 1u) << c.what;
    ASSERT_EQ(storages[0]->memberSets().size(), 1u) << c.what;
    EXPECT_EQ(storages[0]->memberSets()[0].member->name().toUtf8(), "m_slaveIdSetArr") << c.what;
    EXPECT_EQ(vx::toValue(storages[0]->memberSets()[0].value), typedArray(525, want)) << c.what;
    EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"Tracker"}) << c.what;
    EXPECT_EQ(callsOf(o), (Calls{{"setInitialized", Value::boolean(true)}})) << c.what;
  }
}

// The slanted column's end geometry: two doubles, two ints, an int and two
// flags, no count before any pair; what follows is left alone.
TEST_F(SketchGridAppearanceToSpotElevationStyle, SlantedColumnEndReadsFixedPairs) {
  Read r;
  StreamWriter w;
  num(w, 1.5);
  num(w, -2.5);
  i32(w, 3);
  i32(w, -4);
  i32(w, 5);
  flag(w, true);
  flag(w, false);
  i32(w, 6);  // the next record's
  r.run(3383, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  EXPECT_EQ(callsOf(r.object()),
            (Calls{{"setCutExtension", Value::array({Value::number(1.5), Value::number(-2.5)})},
                   {"setCutStyle", Value::array({Value::integer(3), Value::integer(-4)})},
                   {"setVersion", Value::integer(5)},
                   {"setEndUncut", Value::array({Value::boolean(true), Value::boolean(false)})}}));
  EXPECT_EQ(r.hookCount(Event::Created), 1);
  EXPECT_EQ(r.hookCount(Event::ElementRead), 0);
}

// The slave tracker cell's maps keep the value read first for a repeated key;
// every pair, and every set of the second map, is still consumed.
TEST_F(SketchGridAppearanceToSpotElevationStyle, SlaveTrackerMapsKeepTheFirstValueOfAKey) {
  Read r;
  StreamWriter w;
  ids(w, {1});
  w.writeCount(3);  // instance to slave
  for (std::int64_t v : {4, 40, 2, 20, 4, 41}) id(w, v);
  ids(w, {});
  ids(w, {3});
  w.writeCount(2);  // slave to instances
  id(w, 8);
  idSet(w, {81, 80});
  id(w, 8);
  idSet(w, {82});
  i32(w, 9);  // the next record's
  r.run(1671, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  const auto pair = [](Value a, Value b) { return Value::array({a, b}); };
  EXPECT_EQ(*callValue(r.object(), "setInstanceToSlaveMap"),
            Value::array({pair(Value::id(2), Value::id(20)), pair(Value::id(4), Value::id(40))}));
  EXPECT_EQ(*callValue(r.object(), "setSlaveToInstancesMap"),
            Value::array({pair(Value::id(8), Value::array({Value::id(80), Value::id(81)}))}));
}

}  // namespace
}  // namespace recordtest
