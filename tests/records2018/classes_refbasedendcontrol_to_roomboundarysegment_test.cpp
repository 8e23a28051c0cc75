// The class records from RefBasedEndControl to RoomBoundarySegment: the
// member that takes four values with no count, the plain key value, the maps
// keyed by it, the display-unit code, the members that are only resolved, and
// the hooks of a record whose base part runs on the same object.
#include <string>
#include <vector>

#include "records/convert.h"
#include "record_fields.h"
#include "records_support.h"

namespace recordtest {
namespace {

using namespace fields;
using Event = vx::RecordingHook::Event;
using Calls = std::vector<std::pair<std::string, Value>>;

using RefBasedEndControlToRoomBoundarySegment = LeavesNothingAlive;

// A reference table element takes exactly four values for "RefTableParams",
// with no count: each is queued on its own for the one member, in stream
// order, and what follows them is left alone.
TEST_F(RefBasedEndControlToRoomBoundarySegment, RefTableElementQueuesFourParamsWithoutCount) {
  Read r;
  StreamWriter w;
  ElementPart().write(w);
  id(w, 31);
  str(w, "table");
  for (int v : {41, 42, 43, 44}) cond(w, v);
  i32(w, 7);  // the next record's
  r.run(3171, w);
  EXPECT_EQ(r.consumed, r.bytes.size() - 5);
  const auto& entries = r.session.queue.entries();
  ASSERT_GE(entries.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    const auto& e = entries[entries.size() - 4 + k];
    EXPECT_EQ(memberName(e.disposition), "RefTableParams") << k;
    EXPECT_EQ(e.disposition.owner, static_cast<void*>(r.object())) << k;
    EXPECT_EQ(e.disposition.pairElementPresent, 0) << k;
    EXPECT_EQ(vx::toValue(e.value), vx::toValue(VxTfVariant(41 + static_cast<int>(k)))) << k;
  }
  EXPECT_EQ(*callValue(r.object(), "setName"), Value::string("table"));
}

// The key of the reference tables is a plain value: one id through its own
// setter, nothing created and no hook told.
TEST_F(RefBasedEndControlToRoomBoundarySegment, RefTableKeyIsAPlainValue) {
  Read r;
  StreamWriter w;
  id(w, -2);
  const Value v = r.run(3176, w);
  EXPECT_EQ(r.consumed, r.bytes.size());
  ASSERT_EQ(v.kind, Value::Kind::Struct);
  ASSERT_EQ(v.items.size(), 1u);
  ASSERT_NE(structField(v, "setCategoryId"), nullptr);
  EXPECT_EQ(*structField(v, "setCategoryId"), Value::id(-2));
  EXPECT_TRUE(r.hooks().empty());
}

// The reference table info reads the application-info part, then a map from
// an id to table data and a map from a key value to key data. A key met twice
// keeps its first data; the later entry is still read whole (its object is
// created, told to the hooks and released).
TEST_F(RefBasedEndControlToRoomBoundarySegment, RefTableInfoKeepsTheFirstDataOfARepeatedKey) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::int64_t, std::int64_t>> keyData;  // key id, the one id of its data
    std::vector<std::pair<std::int64_t, std::int64_t>> kept;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"two keys", {{9, 90}, {3, 30}}, {{3, 30}, {9, 90}}},
      {"repeated key", {{5, 50}, {5, 51}, {4, 40}}, {{4, 40}, {5, 50}}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    StaticIntegerReader::write(w, 1);  // "Database" of the application-info part
    w.writeCount(1);                   // table data by id
    id(w, 70);
    ids(w, {71, 72});
    id(w, 73);
    w.writeCount(static_cast<std::int32_t>(c.keyData.size()));
    for (const auto& [key, data] : c.keyData) {
      id(w, key);
      ids(w, {data});
    }
    r.run(3172, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    VxBmObject* o = r.object();
    EXPECT_EQ(r.hookCount(Event::Created), static_cast<int>(2 + c.keyData.size())) << c.what;
    EXPECT_EQ(r.hookCount(Event::ElementRead), 0) << c.what;
    const Value* tables = callValue(o, "setRefTableData");
    ASSERT_NE(tables, nullptr) << c.what;
    ASSERT_EQ(tables->items.size(), 1u) << c.what;
    VxBmObject* table = asObject(tables->items[0].items[1]);
    ASSERT_NE(table, nullptr) << c.what;
    EXPECT_EQ(callsOf(table), (Calls{{"setEntryIds", Value::array({Value::id(71), Value::id(72)})},
                                     {"setParamId", Value::id(73)}}))
        << c.what;
    const Value* keyed = callValue(o, "setRefTableKeyData");
    ASSERT_NE(keyed, nullptr) << c.what;
    ASSERT_EQ(keyed->items.size(), c.kept.size()) << c.what;
    for (std::size_t k = 0; k < c.kept.size(); ++k) {
      const Value& entry = keyed->items[k];
      ASSERT_EQ(entry.items.size(), 2u) << c.what;
      ASSERT_NE(structField(entry.items[0], "setCategoryId"), nullptr) << c.what;
      EXPECT_EQ(*structField(entry.items[0], "setCategoryId"), Value::id(c.kept[k].first)) << c.what;
      VxBmObject* data = asObject(entry.items[1]);
      ASSERT_NE(data, nullptr) << c.what;
      EXPECT_EQ(*callValue(data, "setRefTableIds"), Value::array({Value::id(c.kept[k].second)})) << c.what;
    }
  }
}

// The rounding data take a display-unit code: the setter gets the type id
// built from that code and rebuilt from its string, whatever the code.
TEST_F(RefBasedEndControlToRoomBoundarySegment, RoundingDataConvertTheDisplayUnitCode) {
  for (int code : {0, 17, -1, 2147483647}) {
    Read r;
    StreamWriter w;
    condList(w, {3});  // "Items"
    i32(w, code);
    r.run(3189, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << code;
    EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"Items"}) << code;
    const Value want = vx::toValue(
        rk::display_unit_type_id<VxBm::DisplayUnitType::Enum, VxBmVizudTypeIdInternal, VxBmVizudTypeId>::apply(code));
    EXPECT_EQ(callsOf(r.object()), (Calls{{"setUnitTypeId", want}})) << code;
  }
}

// Members that are only resolved: the value in the stream (a document
// reference, or a map whose entries would queue themselves) is consumed and
// not set; the member is resolved once, also for an empty map, and the fields
// after it are read.
TEST_F(RefBasedEndControlToRoomBoundarySegment, ResolvedMembersConsumeTheirValueAndResolveOnce) {
  struct Case {
    const char* what;
    unsigned index;
    void (*write)(StreamWriter&);
    const char* member;
    Calls calls;
  };
  const Case cases[] = {
      {"repeating detail user data", 3201,
       [](StreamWriter& w) {
         common(w, 5149);
         ControlledDocAccess201120240Reader::write(w, 1);
         id(w, 11);
         i32(w, 12);
         i32(w, 13);
         flag(w, true);
         condList(w, {});  // "Boundary"
       },
       "Database",
       {{"setSymbolId", Value::id(11)},
        {"setNumber", Value::integer(12)},
        {"setStupidGArrayTag", Value::integer(13)},
        {"setMirrored", Value::boolean(true)}}},
      {"retouch table", 3205,
       [](StreamWriter& w) {
         w.writeCount(0);  // "LineworkMap4"
         id(w, 21);
         id(w, 22);
         flag(w, false);
       },
       "LineworkMap4",
       {{"setInvisibleGStyleId", Value::id(21)},
        {"setNotSilhouetteGStyleId", Value::id(22)},
        {"setFaceRecsUpgraded", Value::boolean(false)}}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    c.write(w);
    r.run(c.index, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    EXPECT_TRUE(r.session.queue.entries().empty()) << c.what;
    const auto& resolves = r.session.queue.resolves();
    ASSERT_EQ(resolves.size(), 1u) << c.what;
    EXPECT_EQ(memberName(resolves[0].disposition), c.member) << c.what;
    EXPECT_EQ(resolves[0].disposition.owner, static_cast<void*>(r.object())) << c.what;
    Calls own = callsOf(r.object());
    ASSERT_GE(own.size(), c.calls.size()) << c.what;
    EXPECT_EQ(Calls(own.end() - c.calls.size(), own.end()), c.calls) << c.what;
    EXPECT_EQ(r.hookCount(Event::ElementRead), 0) << c.what;
  }
}

}  // namespace
}  // namespace recordtest
