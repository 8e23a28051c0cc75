// The records from LevelPlanViewTrackingItem to MaintainFloorSlope: deferred
// lists of the unused storage resolved also when empty, the load base's
// member found on another class's description with its storage flag, the
// loop region's stored double arrays, and the line load's storage member
// resolved after its load-base part.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "impl/VxBmLoadBCBase.h"
#include "records2011_support.h"

namespace records2011 {
namespace {

using Records2011 = LeavesNothingAlive;

// Both boundary lists go to the queue owned by the storage object and are
// resolved once each, whatever their count.
TEST_F(Records2011, LinkedRoomDataResolvesItsStorageListsAlsoWhenEmpty) {
  const std::pair<std::vector<int>, std::vector<int>> cases[] = {{{}, {}}, {{1, 2}, {3}}};
  for (const auto& [boundary, centerline] : cases) {
    Read r;
    StreamWriter w;
    doubleReader::write(w, 1.5);  // "m_area"
    doubleReader::write(w, 2.5);  // "m_perimeter"
    doubleReader::write(w, 3.5);  // setHeight
    doubleReader::write(w, 4.5);  // "m_volume"
    id(w, 5);
    id(w, 6);
    boolReader::write(w, true);   // "m_bVolumeComputed"
    recordtest::condList(w, boundary);
    recordtest::condList(w, centerline);
    r.run(1561, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    VxBmObject* o = r.object();
    EXPECT_EQ(callsOf(o), (Calls{{"setHeight", Value::number(3.5)},
                                 {"setLevelId", Value::id(5)},
                                 {"setLinkId", Value::id(6)}}));
    std::vector<std::string> members;
    for (const auto& st : r.stored(o)) members.push_back(std::get<1>(st));
    EXPECT_EQ(members, (std::vector<std::string>{"m_area", "m_perimeter", "m_volume", "m_bVolumeComputed"}));
    std::vector<std::string> queued(boundary.size(), "m_oRoomBoundary");
    queued.insert(queued.end(), centerline.size(), "m_oRoomBoundaryCenterline");
    EXPECT_EQ(queuedMembers(r), queued);
    const auto& resolves = r.session.queue.resolves();
    ASSERT_EQ(resolves.size(), 2u);
    EXPECT_EQ(resolves[0].disposition.property->name().toUtf8(), "m_oRoomBoundary");
    EXPECT_EQ(resolves[1].disposition.property->name().toUtf8(), "m_oRoomBoundaryCenterline");
    for (const auto& res : resolves)
      EXPECT_EQ(className(static_cast<VxBmObject*>(res.disposition.owner)), "VxBmUnusedStorage2011_1519");
  }
}

// The load base: its "Pick" list is a member of another class's description
// and belongs to the load itself; its storage flag sits between setters.
void loadBase(StreamWriter& w) {
  ElementPart element;
  element.pairs = 0;
  element.write(w);
  recordtest::condList(w, {1, 2});  // "Pick"
  VxGeVector3dReader<double>::write(w, VxGeVector3d{1, 0, 0});
  VxGeVector3dReader<double>::write(w, VxGeVector3d{0, 1, 0});
  VxGeVector3dReader<double>::write(w, VxGeVector3d{0, 0, 1});
  id(w, 7);
  boolReader::write(w, true);   // "m_createdByAPI"
  boolReader::write(w, false);  // setIsReaction
}

// The line load reads the load base on itself (both storage objects are the
// line load's), then its own fields; its curve driver goes to its own
// storage object through the queue and is resolved.
TEST_F(Records2011, LineLoadReadsTheLoadBaseOnItself) {
  Read r;
  StreamWriter w;
  loadBase(w);
  Trf201120240Reader::write(w, VxGeMatrix3d{});
  id(w, 8);
  cond(w, 9);  // "m_pCurveDriver"
  r.run(1538, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmLineLoad"},
                                                                  {Event::ElementRead, "VxBmLineLoad"}}));
  std::vector<std::pair<std::string, std::string>> stored;
  for (const auto& st : r.stored(o)) stored.emplace_back(std::get<0>(st), std::get<1>(st));
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::pair<std::string, std::string>>{
                        {"VxBmUnusedStorage2011_233", "m_createdByAPI"},
                        {"VxBmUnusedStorage2011_34", "m_famParamDrivenData"}}));
  int picks = 0;
  for (const auto& e : r.session.queue.entries()) {
    const std::string member = e.disposition.property->name().toUtf8();
    if (member == "Pick") {
      ++picks;
      EXPECT_EQ(e.disposition.property, rk::lookupMember(VxBmLoadBCBase::desc(), VxString("Pick")));
      EXPECT_EQ(e.disposition.owner, static_cast<void*>(o));
    }
    if (member == "m_pCurveDriver") {
      EXPECT_EQ(className(static_cast<VxBmObject*>(e.disposition.owner)), "VxBmUnusedStorage2011_1496");
    }
  }
  EXPECT_EQ(picks, 2);
  const auto& resolves = r.session.queue.resolves();
  ASSERT_FALSE(resolves.empty());
  EXPECT_EQ(resolves.back().disposition.property->name().toUtf8(), "m_pCurveDriver");
  const Calls calls = callsOf(o);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.back(), (std::pair<std::string, Value>("setSketchPlaneId", Value::id(8))));
}

// The origin and the plane normal: counted double arrays stored as typed
// arrays of doubles (263).
TEST_F(Records2011, LoopRegionStoresItsDoubleArrays) {
  Read r;
  StreamWriter w;
  recordtest::condList(w, {1});  // "Loops"
  recordtest::common(w, 4647);
  w.writeCount(3);
  for (double d : {1.0, 2.0, 3.0}) doubleReader::write(w, d);
  w.writeCount(0);
  Envelope201120240Reader::write(w, VxGeExtents2d{});
  boolReader::write(w, true);
  boolReader::write(w, false);
  r.run(1575, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const auto stored = r.stored(r.object());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(std::get<1>(stored[0]), "m_origin");
  EXPECT_EQ(std::get<2>(stored[0]).code, 263);
  EXPECT_EQ(std::get<2>(stored[0]).items, (std::vector<Value>{Value::number(1), Value::number(2), Value::number(3)}));
  EXPECT_EQ(std::get<1>(stored[1]), "m_planeNormal");
  EXPECT_EQ(std::get<2>(stored[1]).code, 263);
  EXPECT_TRUE(std::get<2>(stored[1]).items.empty());
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"Loops"}));
}

}  // namespace
}  // namespace records2011
