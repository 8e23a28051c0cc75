// The class records from WallSweepPatternHelper to ZoningAppInfo: fixed
// arrays without counts, the energy-analysis face kept whole in unused
// storage with its openings resolved once, and the window state that ignores
// the target.
#include "fields.h"
#include "impl/VxBmWitnessRefInfo.h"

namespace records2011 {
namespace {

using namespace fields;
using Records2011 = LeavesNothingAlive;

// The witness reference starts with its deferred value and holds exactly two
// points after it, with no count.
TEST_F(Records2011, WitnessReferenceReadsTwoPointsWithoutCount) {
  Read r;
  StreamWriter w;
  cond(w, 1);
  VxGePoint3dReader<double>::write(w, VxGePoint3d{1, 2, 3});
  VxGePoint3dReader<double>::write(w, VxGePoint3d{4, 5, 6});
  num(w, 0.25);
  num(w, 0.5);
  i32(w, 1);
  flag(w, true);
  flag(w, false);
  VxUInt8Reader::write(w, 0xA5);
  flag(w, true);
  r.run(142, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"WitnessRef"}));
  EXPECT_EQ(*callValue(r.object(), "setOldRefSegEnds"),
            Value::array({vx::toValue(VxGePoint3d{1, 2, 3}), vx::toValue(VxGePoint3d{4, 5, 6})}));
  EXPECT_EQ(*callValue(r.object(), "setGapToElt"), Value::number(0.25));
  EXPECT_EQ(*callValue(r.object(), "setConstrFlags"), vx::toValue(static_cast<unsigned char>(0xA5)));
}

// The face's own members all go to its storage (key 2772): five typed arrays of
// three doubles with no counts, then the plain members; its openings are
// resolved once on the storage object, also when the list is empty.
TEST_F(Records2011, GbXmlFaceKeepsItsMembersInStorageAndResolvesItsOpenings) {
  for (const std::vector<int>& openings : {std::vector<int>{}, std::vector<int>{5, 6}}) {
    Read r;
    StreamWriter w;
    ElementPart element;
    element.write(w);
    for (int k = 0; k < 15; ++k) num(w, k);
    num(w, 20);
    num(w, 21);
    num(w, 22);
    i32(w, 3);
    common(w, 4628);
    for (const char* s : {"a", "b", "c", "d"}) str(w, s);
    condList(w, openings);
    r.run(2827, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    // The element part keeps its own members on the element's storage.
    std::vector<std::string> members;
    std::vector<Value> values;
    for (const auto& [cls, name, value] : r.stored(r.object())) {
      if (cls != "VxBmUnusedStorage2011_2772") continue;
      members.push_back(name);
      values.push_back(value);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"m_xVec", "m_yVec", "m_zVec", "m_origin", "m_ptCorner", "m_dArea",
                                                 "m_dAzimuth", "m_dTilt", "m_surfaceType", "m_curveLoop", "m_name",
                                                 "m_strSpaceId1", "m_strSpaceId2", "m_strCADObjectId"}));
    ASSERT_EQ(values.size(), 14u);
    const Value& corner = values[4];
    EXPECT_EQ(corner.kind, Value::Kind::Variant);
    EXPECT_EQ(corner.code, 263);
    EXPECT_EQ(corner.items.size(), 3u);
    EXPECT_EQ(values[5], Value::number(20));

    std::size_t queuedOpenings = 0;
    for (const auto& e : r.session.queue.entries())
      if (recordtest::memberName(e.disposition) == "m_openings") ++queuedOpenings;
    EXPECT_EQ(queuedOpenings, openings.size());
    std::size_t resolved = 0;
    for (const auto& res : r.session.queue.resolves())
      if (recordtest::memberName(res.disposition) == "m_openings") {
        ++resolved;
        EXPECT_EQ(className(static_cast<VxBmObject*>(res.disposition.owner)), "VxBmUnusedStorage2011_2772");
      }
    EXPECT_EQ(resolved, 1u);
  }
}

// The window state is a value: a target given to its reader is ignored, no
// hook hears of it and the target receives nothing.
TEST_F(Records2011, WindowStateIgnoresTheTarget) {
  Read r;
  StreamWriter w;
  VxGePoint3dReader<double>::write(w, VxGePoint3d{0, 0, 0});
  VxGePoint3dReader<double>::write(w, VxGePoint3d{1, 1, 0});
  id(w, 7);
  for (int v = 1; v <= 7; ++v) i32(w, v);
  auto target = create(VxBmWitnessRefInfo::desc());
  const Value state = r.run(2810, w, target);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(state.kind, Value::Kind::Struct);
  EXPECT_EQ(*recordtest::structField(state, "setDBDrawingId"), Value::id(7));
  EXPECT_EQ(*recordtest::structField(state, "setScreenBottom"), Value::integer(7));
  EXPECT_TRUE(r.trail().empty());
  EXPECT_TRUE(target->calls().empty());
}

}  // namespace
}  // namespace records2011
