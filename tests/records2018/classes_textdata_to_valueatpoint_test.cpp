// The class records from TextData to ValueAtPoint: the text note read through
// its text-element part, the text note data after its text data, the tree
// item's identifiers widened with their sign, the triangulation memento's
// facets (counted lists of int32 triples), the wall's analytical step with
// its fixed pairs, and a user-settings map that meets a name twice.
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "record_fields.h"
#include "records_support.h"

namespace recordtest {
namespace {

using namespace fields;

using TextDataToValueAtPoint = LeavesNothingAlive;

void point(StreamWriter& w, double x, double y, double z) { VxGePoint3dReader<double>::write(w, VxGePoint3d{x, y, z}); }
void vector(StreamWriter& w, double x, double y, double z) {
  VxGeVector3dReader<double>::write(w, VxGeVector3d{x, y, z});
}

// The last n entries of a list.
template <class T>
std::vector<T> tail(const std::vector<T>& all, std::size_t n) {
  return n <= all.size() ? std::vector<T>(all.end() - static_cast<std::ptrdiff_t>(n), all.end()) : all;
}

// A text note is the element part, the 16 fields of the text element (its two
// deferred members among them, owned by the note) and then its own three;
// the leader tags all go under one disposition, none for a count of 0, and
// the flag follows the last of them. Only the note's own reader tells the
// hooks: once before the element part and once after its last field.
TEST_F(TextDataToValueAtPoint, TextNoteReadsItsTextElementPartFirst) {
  for (const std::vector<int>& leaders : {std::vector<int>{}, std::vector<int>{41, 42, 43}}) {
    Read r;
    StreamWriter w;
    ElementPart().write(w);
    w.writeCount(0);  // text fragments
    cond(w, 11);      // "SavedRtfData"
    cond(w, 12);      // "SavedTypeOverrides"
    point(w, 1, 2, 3);
    vector(w, 0, 1, 0);
    vector(w, 1, 0, 0);
    for (double d : {0.5, 0.25, 8.0, 7.5}) num(w, d);
    id(w, 30);
    i32(w, 6);
    i32(w, 2);  // left attachment
    i32(w, -1);  // right attachment
    flag(w, true);
    flag(w, false);
    condList(w, leaders);  // "Leaders"
    flag(w, true);
    w.writeCount(1);
    XYZ201120240Reader::write(w, VxGePoint3d{4, 5, 6});
    i32(w, 99);  // the next record's
    r.run(3696, w);
    const std::string what = std::to_string(leaders.size()) + " leaders";
    EXPECT_EQ(r.consumed, r.bytes.size() - 5) << what;
    VxBmObject* o = r.object();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, "VxBmTextNote"}, {Event::ElementRead, "VxBmTextNote"}})) << what;

    std::vector<std::string> members{"SavedRtfData", "SavedTypeOverrides"};
    members.insert(members.end(), leaders.size(), "Leaders");
    EXPECT_EQ(tail(queuedMembers(r), members.size()), members) << what;
    const auto& q = r.session.queue.entries();
    for (std::size_t k = q.size() - members.size(); k < q.size(); ++k)
      EXPECT_EQ(q[k].disposition.owner, static_cast<void*>(o)) << what << ", entry " << k;
    for (std::size_t k = 0; k < leaders.size(); ++k)
      EXPECT_EQ(q[q.size() - leaders.size() + k].value, VxTfVariant(leaders[k])) << what;

    const Calls calls = callsOf(o);
    ASSERT_GE(calls.size(), 17u);
    EXPECT_EQ(tail(calls, 6), (Calls{{"setLeaderLeftAttachment", Value::integer(2)},
                                     {"setLeaderRightAttachment", Value::integer(-1)},
                                     {"setNoWrapping", Value::boolean(true)},
                                     {"setFixedRotation", Value::boolean(false)},
                                     {"setIsArcLeaders", Value::boolean(true)},
                                     {"setArrLeaderExtensionPoints",
                                      Value::array({Value::array({Value::number(4), Value::number(5),
                                                                  Value::number(6)})})}}))
        << what;
    EXPECT_EQ(*callValue(o, "setTextFragments"), Value::array({}));
  }
}

// The text note data is the nine fields of the text data, then the "RtfData"
// tag; neither class tells the hooks after reading.
TEST_F(TextDataToValueAtPoint, TextNoteDataIsTextDataThenItsTag) {
  Read r;
  StreamWriter w;
  point(w, 1, 2, 3);
  vector(w, 0, 1, 0);
  vector(w, 1, 0, 0);
  num(w, 2.5);
  num(w, 0.1);
  id(w, 7);
  i32(w, 3);
  flag(w, false);
  flag(w, true);
  cond(w, 5);  // "RtfData"
  r.run(3698, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(setterNames(r.object()),
            (std::vector<std::string>{"setOrigin", "setUpDirection", "setBaseDirection", "setHeight", "setLineWidth",
                                      "setAttrId", "setFlags", "setNoWrapping", "setFixedRotation"}));
  EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"RtfData"});
  EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, "VxBmTextNoteData"}}));
}

// The tree item is a value: its identifier and its parent-or-other id are
// widened with their sign, so -1 stays -1; the type stays an int. No hook
// hears of it.
TEST_F(TextDataToValueAtPoint, TreeItemDataWidensBothIdsWithTheirSign) {
  const std::pair<int, int> cases[] = {{-1, 5}, {INT32_MIN, -1}, {INT32_MAX, INT32_MIN}};
  for (const auto& [v, parent] : cases) {
    Read r;
    StreamWriter w;
    i32(w, v);
    i32(w, parent);
    i32(w, 4);
    const Value got = r.run(524, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << v;
    ASSERT_EQ(got.kind, Value::Kind::Struct) << v;
    EXPECT_EQ(*structField(got, "setIdentifier"), Value::integer(v)) << v;
    EXPECT_EQ(*structField(got, "setParentOrOtherDataId"), Value::integer(parent)) << v;
    EXPECT_EQ(*structField(got, "setType"), Value::integer(4)) << v;
    EXPECT_TRUE(r.hooks().empty()) << v;
  }
}

// The memento's facets are a count of facets, each exactly three int32 with
// no count of its own, between the "Mesh" tag and the boundary list; the
// boundary list is read whatever the boundary flag says, and every setter is
// called, with an empty collection where the stream holds none.
TEST_F(TextDataToValueAtPoint, TriangulationMementoReadsFacetsAsTriples) {
  struct Case {
    const char* what;
    bool hasBoundary;
    std::vector<std::vector<int>> facets;
    int boundaries;
  };
  const Case cases[] = {
      {"all empty", true, {}, 0},
      {"two facets", true, {{0, 1, 2}, {2, -3, 4}}, 1},
      {"boundary without the flag", false, {{7, 8, 9}}, 2},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    flag(w, c.hasBoundary);
    w.writeCount(1);  // fixed vertices
    TriangulationFixedVert201120240Reader::write(w, VxGePoint3d{1, 2, 3});
    w.writeCount(0);  // hole vertices
    w.writeCount(0);  // fixed edges
    w.writeCount(0);  // curve vertices
    cond(w, 6);       // "Mesh"
    w.writeCount(static_cast<std::int32_t>(c.facets.size()));
    for (const auto& f : c.facets)
      for (int v : f) i32(w, v);
    w.writeCount(c.boundaries);
    for (int k = 0; k < c.boundaries; ++k) common(w, 5148);
    i32(w, 99);  // the next record's
    r.run(3723, w);
    EXPECT_EQ(r.consumed, r.bytes.size() - 5) << c.what;
    VxBmObject* o = r.object();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setHasBoundary", "setFixedVerts", "setHoleVerts",
                                                        "setFixedEdges", "setCurveVerts", "setFacets",
                                                        "setBoundary"}))
        << c.what;
    std::vector<Value> facets;
    for (const auto& f : c.facets)
      facets.push_back(Value::array({Value::integer(f[0]), Value::integer(f[1]), Value::integer(f[2])}));
    EXPECT_EQ(*callValue(o, "setFacets"), Value::array(facets)) << c.what;
    EXPECT_EQ(callValue(o, "setBoundary")->items.size(), static_cast<std::size_t>(c.boundaries)) << c.what;
    EXPECT_EQ(*callValue(o, "setFixedVerts"),
              Value::array({Value::array({Value::number(1), Value::number(2), Value::number(3)})}))
        << c.what;
    EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"Mesh"}) << c.what;
    EXPECT_EQ(r.hookCount(Event::ElementRead), 0) << c.what;
  }
}

// The wall's analytical step reads two vectors, two ints and two tags with
// no count before any pair; both tags go under "AnalyticalPick", and the
// first count of the record is that of "ProjectedLoops".
TEST_F(TextDataToValueAtPoint, WallAnalyticalStepReadsFixedPairsWithoutCounts) {
  for (const std::vector<int>& loops : {std::vector<int>{}, std::vector<int>{8, 9}}) {
    Read r;
    StreamWriter w;
    common(w, 6099);
    vector(w, 1, 0, 0);
    vector(w, 0, 0, 1);
    i32(w, 3);
    i32(w, -4);
    cond(w, 5);  // "AnalyticalPick"
    cond(w, 6);
    condList(w, loops);  // "ProjectedLoops"
    i32(w, 99);          // the next record's
    r.run(3760, w);
    EXPECT_EQ(r.consumed, r.bytes.size() - 5) << loops.size();
    EXPECT_EQ(*callValue(r.object(), "setAnalyticalTag"), Value::array({Value::integer(3), Value::integer(-4)}));
    std::vector<std::string> members{"AnalyticalPick", "AnalyticalPick"};
    members.insert(members.end(), loops.size(), "ProjectedLoops");
    EXPECT_EQ(queuedMembers(r), members) << loops.size();
    const auto& q = r.session.queue.entries();
    ASSERT_EQ(q.size(), members.size());
    EXPECT_EQ(q[0].value, VxTfVariant(5));
    EXPECT_EQ(q[1].value, VxTfVariant(6));
  }
}

// A user name met twice keeps the element id read first; both pairs are
// consumed.
TEST_F(TextDataToValueAtPoint, UserSettingsTrackerKeepsTheFirstIdOfAName) {
  Read r;
  StreamWriter w;
  ASSERT_TRUE(vx::samples::writeRecord(2018, 27, w));
  w.writeCount(3);
  str(w, "ann");
  id(w, 1);
  str(w, "bob");
  id(w, 2);
  str(w, "ann");
  id(w, 3);
  r.run(3755, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const auto pair = [](const char* a, std::int64_t b) { return Value::array({Value::string(a), Value::id(b)}); };
  EXPECT_EQ(*callValue(r.object(), "setUserSettingsElementIdMap"),
            Value::array({pair("ann", 1), pair("bob", 2)}));
}

}  // namespace
}  // namespace recordtest
