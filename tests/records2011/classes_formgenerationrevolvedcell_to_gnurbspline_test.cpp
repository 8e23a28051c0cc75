// The class records from FormGenerationRevolvedCell to GNurbSpline: the
// graphics node's value part, integer pairs handed to the queue through one
// disposition, fixed pairs of edge points, the unit codes of the format
// options, and a value kept only in unused storage.
#include "fields.h"

namespace records2011 {
namespace {

using namespace fields;
using Records2011 = LeavesNothingAlive;

// The graphics node's part: one info value (tag, command, style id, flags).
void gnode(StreamWriter& w, int tag) {
  i32(w, tag);
  i32(w, tag + 1);
  id(w, tag + 2);
  u32(w, static_cast<unsigned>(tag + 3));
}

// The info value of a node goes to its setter whole; it is no object and
// nobody hears of it.
TEST_F(Records2011, NodeInfoIsAValueForItsSetter) {
  Read r;
  StreamWriter w;
  gnode(w, 40);
  r.run(1280, w);  // a control: the node part alone
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmGControl"}}));
  const auto calls = callsOf(r.object());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "setGInfo");
  EXPECT_EQ(calls[0].second.kind, Value::Kind::Struct);
  ASSERT_EQ(calls[0].second.items.size(), 4u);
  EXPECT_EQ(calls[0].second.items[2].items[1], Value::id(42));
}

// The edge's three integer pairs have no count: both values of a pair reach
// the queue through the pair's one disposition, in stream order, and no
// setter sees them. The fixed pair of edge points takes exactly two records.
TEST_F(Records2011, EdgePairsGoToTheQueueWithoutCounts) {
  for (int interior : {0, 3}) {
    Read r;
    StreamWriter w;
    gnode(w, 1);
    for (int v : {11, 12, 21, 22, 31, 32}) staticInt(w, v);
    w.writeCount(interior);
    for (int k = 0; k < interior; ++k) common(w, 5252);
    common(w, 5252);
    common(w, 5252);
    VxUInt8Reader::write(w, 7);
    r.run(850, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << interior;
    VxBmObject* o = r.object();
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"Faces", "Faces", "Next", "Next", "Prev", "Prev"}));
    const auto& e = r.session.queue.entries();
    for (std::size_t k = 0; k < e.size(); ++k) {
      EXPECT_EQ(e[k].disposition.owner, static_cast<void*>(o));
      EXPECT_EQ(e[k].disposition.index, -1);
      EXPECT_EQ(vx::toValue(e[k].value), Value::integer(static_cast<int>(10 * (k / 2 + 1) + k % 2 + 1)));
    }
    for (std::size_t k = 0; k + 1 < e.size(); k += 2) EXPECT_EQ(e[k].disposition.property, e[k + 1].disposition.property);
    EXPECT_TRUE(r.session.queue.resolves().empty());
    std::vector<std::string> setters;
    for (const auto& c : o->calls()) setters.push_back(c.setter);
    EXPECT_EQ(setters, (std::vector<std::string>{"setGInfo", "setInteriorEdgePnts", "setFirstAndLastEdgePnts",
                                                 "setFlags"}));
    EXPECT_EQ(o->calls()[1].value.items.size(), static_cast<std::size_t>(interior));
    EXPECT_EQ(o->calls()[2].value.items.size(), 2u);
  }
}

// Each unit code reaches its setter only as a type id of its kind.
TEST_F(Records2011, FormatOptionsTakeUnitCodesAsTypeIds) {
  const auto text = [](const char* kind, int c) { return Value::string(std::string(kind) + ":" + std::to_string(c)); };
  for (int code : {0, 7, -3}) {
    Read r;
    StreamWriter w;
    num(w, 0.125);
    i32(w, code);
    i32(w, code + 1);
    for (bool b : {true, false, true, false, true, false}) flag(w, b);
    r.run(259, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    const Calls calls = callsOf(r.object());
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[0], (std::pair<std::string, Value>{"setAccuracy", Value::number(0.125)}));
    EXPECT_EQ(calls[1], (std::pair<std::string, Value>{"setSymbolTypeId", text("unitSymbol", code)}));
    EXPECT_EQ(calls[2], (std::pair<std::string, Value>{"setUnitTypeId", text("displayUnit", code + 1)}));
    EXPECT_EQ(calls[8], (std::pair<std::string, Value>{"setIsUseGrouping", Value::boolean(false)}));
  }
}

// The schedule-field token calls no setter: its field index is kept in its
// storage (key 1227) as an int variant.
TEST_F(Records2011, ScheduleFieldTokenKeepsItsIndexInStorage) {
  Read r;
  StreamWriter w;
  i32(w, -4);
  r.run(1260, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_TRUE(r.object()->calls().empty());
  const auto stored = r.stored(r.object());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(std::get<0>(stored[0]), "VxBmUnusedStorage2011_1227");
  EXPECT_EQ(std::get<1>(stored[0]), "m_fieldIdx");
  EXPECT_EQ(std::get<2>(stored[0]), Value::integer(-4));
}

// A curve record holds the node part, the curve's fixed pair of end
// parameters (no count) and the class's own fields; the group record the
// node part and its deferred sub-node list. Neither base part tells a hook.
TEST_F(Records2011, CurvesAndGroupsReadTheirBasePartsInOrder) {
  {
    Read r;
    StreamWriter w;
    gnode(w, 1);
    num(w, 0.0);
    num(w, 1.0);
    VxGePoint3dReader<double>::write(w, VxGePoint3d{1, 2, 3});
    VxGeVector3dReader<double>::write(w, VxGeVector3d{0, 0, 1});
    r.run(1318, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    std::vector<std::string> setters;
    for (const auto& c : r.object()->calls()) setters.push_back(c.setter);
    EXPECT_EQ(setters, (std::vector<std::string>{"setGInfo", "setEndParams", "setOriginPoint", "setDirectionVector"}));
    EXPECT_EQ(r.object()->calls()[1].value, Value::array({Value::number(0.0), Value::number(1.0)}));
    EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmGLine"}}));
  }
  {
    Read r;
    StreamWriter w;
    gnode(w, 1);
    condList(w, {5, 6});  // "AllSubNodes"
    id(w, 1);
    id(w, 2);
    id(w, 3);
    r.run(1320, w);  // a link: node, group, then its three ids
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"AllSubNodes", "AllSubNodes"}));
    EXPECT_EQ(callsOf(r.object()).back(), (std::pair<std::string, Value>{"setViewPortId", Value::id(3)}));
  }
}

}  // namespace
}  // namespace records2011
