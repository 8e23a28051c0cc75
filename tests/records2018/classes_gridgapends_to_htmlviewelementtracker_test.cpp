// The class records from GridGapEnds to HtmlViewElementTracker: what a record
// consumes and what the model receives, for the records whose reading is more
// than a list of setters.
#include <cstdint>
#include <string>
#include <vector>

#include "records_support.h"

namespace recordtest {
namespace {

using Calls = std::vector<std::pair<std::string, Value>>;


Value numbers(std::vector<double> v) {
  std::vector<Value> out;
  for (double d : v) out.push_back(Value::number(d));
  return Value::array(std::move(out));
}

using GridGapEndsToHtmlViewElementTracker = LeavesNothingAlive;

// The group type of a group-and-parameters pair is the type id of the handle
// of the element id read; the id itself is handed to no setter.
TEST_F(GridGapEndsToHtmlViewElementTracker, GroupTypeIsTheTypeIdOfTheIdsHandle) {
  // The stand-in's type id names the handle, and its handle is the id's value.
  const struct {
    std::int64_t typeId;
    const char* got;
  } cases[] = {{42, "handle:42"}, {0, "handle:0"}, {-7, "handle:18446744073709551609"}};
  for (const auto& [typeId, got] : cases) {
    Read r;
    StreamWriter w;
    w.writeCount(1);
    id(w, 5);
    id(w, typeId);
    r.run(1660, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << typeId;
    EXPECT_EQ(callsOf(r.object()),
              (Calls{{"setParamIds", Value::array({Value::id(5)})},
                     {"setGroupTypeId", Value::string(got)}}))
        << typeId;
  }
}

// Nested fixed counts: a held beam's offsets are exactly two triples (six
// doubles, no count at all); a held element's reference points and offsets
// are counted lists of triples (one count, three doubles per item).
TEST_F(GridGapEndsToHtmlViewElementTracker, HeldOffsetsNestFixedTriples) {
  {
    Read r;
    StreamWriter w;
    VxGePoint3dReader<double>::write(w, VxGePoint3d{1, 2, 3});
    VxGePoint3dReader<double>::write(w, VxGePoint3d{4, 5, 6});
    for (double d : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}) num(w, d);
    num(w, 7);
    i32(w, 8);
    id(w, 9);
    for (bool b : {true, false, true}) flag(w, b);
    w.writeCount(1);
    i32(w, 10);
    i32(w, 99);  // the next record's
    r.run(1985, w);
    EXPECT_EQ(r.consumed, r.bytes.size() - 5);
    const Calls calls = callsOf(r.object());
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[0].second,
              Value::array({vx::toValue(VxGePoint3d{1, 2, 3}), vx::toValue(VxGePoint3d{4, 5, 6})}));
    EXPECT_EQ(calls[1], (std::pair<std::string, Value>{
                            "setOffsets", Value::array({numbers({0.1, 0.2, 0.3}), numbers({0.4, 0.5, 0.6})})}));
    EXPECT_EQ(calls[8].second, Value::array({Value::integer(10)}));
  }
  {
    Read r;
    StreamWriter w;
    cond(w, 1);  // "InstanceInfo"
    VxGeVector3dReader<double>::write(w, VxGeVector3d{});
    i32(w, 2);
    id(w, 3);
    for (bool b : {true, false, true, false}) flag(w, b);
    cond(w, 4);  // "Curve"
    w.writeCount(0);
    w.writeCount(2);
    for (double d : {1, 2, 3, 4, 5, 6}) num(w, d);
    w.writeCount(0);
    r.run(229, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    const Calls calls = callsOf(r.object());
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls[8], (std::pair<std::string, Value>{"setRefPoints",
                                                       Value::array({numbers({1, 2, 3}), numbers({4, 5, 6})})}));
    EXPECT_EQ(calls[9], (std::pair<std::string, Value>{"setRefOffsets", Value::array({})}));
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"InstanceInfo", "Curve"}));
  }
}

// The day's schedule is exactly 24 doubles, item i to hour i, with no count;
// the name follows them.
TEST_F(GridGapEndsToHtmlViewElementTracker, ScheduleReadsTwentyFourHours) {
  Read r;
  StreamWriter w;
  ElementPart().write(w);
  std::vector<double> hours;
  for (int h = 0; h < 24; ++h) hours.push_back(h * 0.5);
  for (double d : hours) num(w, d);
  VxStringReader::write(w, VxString("office"));
  r.run(1978, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const Calls calls = callsOf(r.object());
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], (std::pair<std::string, Value>{"set24HourSchedules", numbers(hours)}));
  EXPECT_EQ(calls.back(), (std::pair<std::string, Value>{"setName", Value::string("office")}));
}

}  // namespace
}  // namespace recordtest
