// The class records from TrussNonJoinedWebsWarning to VarSketchRadDimObj: the
// sketch objects' lists of deferred integers, each item through the one
// member of the object being read, and the base-part chain of the family.
#include "fields.h"

namespace records2011 {
namespace {

using namespace fields;
using Records2011 = LeavesNothingAlive;

// The sketch-object part: "Params" (a deferred list), "Sketch" (one static
// integer), the object id.
void sketchObject(StreamWriter& w, const std::vector<int>& params) {
  condList(w, params);
  staticInt(w, 40);
  id(w, 41);
}

// The constraint elements are static integers read from a counted list,
// every one queued for "ConstrElems" of the object read; an empty or negative
// count queues nothing and the items after the list still follow.
TEST_F(Records2011, ConstraintElementsQueueEveryItemForTheObject) {
  const std::vector<std::vector<int>> cases = {{}, {7}, {7, 8, 9}};
  for (const auto& elems : cases) {
    Read r;
    StreamWriter w;
    sketchObject(w, {1, 2});
    w.writeCount(static_cast<std::int32_t>(elems.size()));
    for (int e : elems) staticInt(w, e);
    w.writeCount(2);
    i32(w, 3);
    i32(w, 4);
    i32(w, 5);
    r.run(2701, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << elems.size();
    std::vector<std::string> want{"Params", "Params", "Sketch"};
    want.insert(want.end(), elems.size(), "ConstrElems");
    EXPECT_EQ(queuedMembers(r), want);
    for (const auto& e : r.session.queue.entries()) EXPECT_EQ(e.disposition.owner, static_cast<void*>(r.object()));
    EXPECT_TRUE(r.session.queue.resolves().empty());
    EXPECT_EQ(callsOf(r.object()), (Calls{{"setObjId", Value::id(41)},
                                          {"setConstrSubTypes", Value::array({Value::integer(3), Value::integer(4)})},
                                          {"setPriorityLevel", Value::integer(5)}}));
  }
}

TEST_F(Records2011, NegativeConstraintElementCountReadsNoItem) {
  Read r;
  StreamWriter w;
  sketchObject(w, {});
  w.writeCount(-3);
  w.writeCount(0);
  i32(w, 6);
  r.run(2701, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"Sketch"}));
  EXPECT_EQ(callsOf(r.object()).back(), (std::pair<std::string, Value>{"setPriorityLevel", Value::integer(6)}));
}

// A radius dimension is exactly the record of its base chain: the sketch
// object, the constraint, then the dimension's own items; nothing of its own.
TEST_F(Records2011, RadiusDimensionReadsOnlyItsBaseChain) {
  Read r;
  StreamWriter w;
  sketchObject(w, {1});
  w.writeCount(1);
  staticInt(w, 2);
  w.writeCount(0);
  i32(w, 3);
  i32(w, 9);         // the dimension's segment
  cond(w, 4);        // "DimValue"
  condList(w, {5});  // "RefPts"
  r.run(2726, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(callsOf(r.object()).back(), (std::pair<std::string, Value>{"setDimSeg", Value::integer(9)}));
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"Params", "Sketch", "ConstrElems", "DimValue", "RefPts"}));
  EXPECT_EQ(className(r.object()), "VxBmVarSketchRadDimObj");
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmVarSketchRadDimObj"}}));
}

}  // namespace
}  // namespace records2011
