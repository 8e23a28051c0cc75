// The records from GroupAssocMembership to ImposterContent: fixed and nested
// double arrays without counts, storage flags between setters, members of
// the unused storage resolved through the queue, and a document member
// found on another class's description.
#include <string>
#include <tuple>
#include <vector>

#include "impl/VxBmImageInfoBaseImplem.h"
#include "records2011_support.h"

namespace records2011 {
namespace {

using Records2011 = LeavesNothingAlive;

Value triple(double a) { return Value::array({Value::number(a), Value::number(a + 1), Value::number(a + 2)}); }
void triple(StreamWriter& w, double a) {
  for (int k = 0; k < 3; ++k) doubleReader::write(w, a + k);
}

// Two points, then two arrays of three doubles: no count anywhere.
TEST_F(Records2011, HeldBeamEndsAndOffsetsHaveNoCounts) {
  Read r;
  StreamWriter w;
  VxGePoint3dReader<double>::write(w, VxGePoint3d{1, 2, 3});
  VxGePoint3dReader<double>::write(w, VxGePoint3d{4, 5, 6});
  triple(w, 10);
  triple(w, 20);
  doubleReader::write(w, 0.5);
  VxInt32Reader::write(w, 7);
  id(w, 8);
  for (int k = 0; k < 3; ++k) boolReader::write(w, k == 1);
  w.writeCount(1);
  VxInt32Reader::write(w, 9);
  r.run(1414, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const Calls calls = callsOf(r.object());
  ASSERT_EQ(calls.size(), 9u);
  EXPECT_EQ(calls[0].second, Value::array({vx::toValue(VxGePoint3d{1, 2, 3}), vx::toValue(VxGePoint3d{4, 5, 6})}));
  EXPECT_EQ(calls[1], (std::pair<std::string, Value>("setOffsets", Value::array({triple(10), triple(20)}))));
  EXPECT_EQ(calls[2], (std::pair<std::string, Value>("setBeamWidth", Value::number(0.5))));
}

// The deletion flag goes to the storage between two setters; the reference
// points and offsets are counted lists of three doubles each.
TEST_F(Records2011, HeldElementStoresItsDeletionFlag) {
  for (int points : {0, 2}) {
    Read r;
    StreamWriter w;
    VxGeVector3dReader<double>::write(w, VxGeVector3d{1, 0, 0});
    VxInt32Reader::write(w, 3);
    id(w, 4);
    boolReader::write(w, true);   // setElemSpaceActive
    boolReader::write(w, false);  // setElemDeleted
    boolReader::write(w, true);   // "m_forDeletion"
    boolReader::write(w, false);  // setLockedToSystem
    cond(w, 5);                   // "Curve"
    w.writeCount(0);              // setIdx
    w.writeCount(points);
    for (int k = 0; k < points; ++k) triple(w, 30 + 10 * k);
    w.writeCount(1);
    triple(w, 50);
    r.run(958, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << points;
    VxBmObject* o = r.object();
    const auto stored = r.stored(o);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::get<1>(stored[0]), "m_forDeletion");
    EXPECT_EQ(std::get<2>(stored[0]), Value::boolean(true));
    const Calls calls = callsOf(o);
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[4], (std::pair<std::string, Value>("setElemDeleted", Value::boolean(false))));
    EXPECT_EQ(calls[5], (std::pair<std::string, Value>("setLockedToSystem", Value::boolean(false))));
    std::vector<Value> want;
    for (int k = 0; k < points; ++k) want.push_back(triple(30 + 10 * k));
    EXPECT_EQ(calls[7], (std::pair<std::string, Value>("setRefPoints", Value::array(want))));
    EXPECT_EQ(calls[8], (std::pair<std::string, Value>("setRefOffsets", Value::array({triple(50)}))));
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"Curve"}));
  }
}

// The static-integer members of the storage reach no setter: each goes to
// the queue owned by the storage object and is resolved at once.
TEST_F(Records2011, HideElementsManagerResolvesItsStorageMembers) {
  Read r;
  StreamWriter w;
  w.writeCount(0);
  w.writeCount(0);
  staticInt(w, 1);
  staticInt(w, 2);
  r.run(1423, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(callsOf(o).size(), 2u);
  EXPECT_TRUE(r.stored(o).empty());
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"m_pADoc", "m_pDBView"}));
  const auto& resolves = r.session.queue.resolves();
  ASSERT_EQ(resolves.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(resolves[k].disposition.property->name().toUtf8(), queuedMembers(r)[k]);
    EXPECT_EQ(className(static_cast<VxBmObject*>(resolves[k].disposition.owner)), "VxBmUnusedStorage2011_1383");
  }
}

// Every field goes to the storage; the last is resolved through the queue.
TEST_F(Records2011, HostPanelRegenInfoGivesItsImplementationNothing) {
  Read r;
  StreamWriter w;
  for (int k = 0; k < 3; ++k) doubleReader::write(w, k + 0.5);
  id(w, 6);
  for (int k = 0; k < 7; ++k) boolReader::write(w, k % 2 == 0);
  cond(w, 7);
  r.run(1439, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_TRUE(callsOf(o).empty());
  const auto stored = r.stored(o);
  ASSERT_EQ(stored.size(), 11u);
  EXPECT_EQ(std::get<1>(stored[3]), "m_levelId");
  EXPECT_EQ(std::get<2>(stored[3]), Value::id(6));
  EXPECT_EQ(std::get<1>(stored[10]), "m_isOffsetChanged");
  ASSERT_EQ(r.session.queue.resolves().size(), 1u);
  EXPECT_EQ(r.session.queue.resolves()[0].disposition.property->name().toUtf8(), "m_oGCurve");
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"m_oGCurve"}));
}

// The image info's document member is found on the description of the
// implementation class of its base, and owned by the image info itself; the
// base part's storage members are the image info's.
TEST_F(Records2011, ImageInfoFindsItsDocumentMemberOnTheBaseImplementation) {
  Read r;
  StreamWriter w;
  VxGeVector3dReader<double>::write(w, VxGeVector3d{1, 0, 0});
  VxGeVector3dReader<double>::write(w, VxGeVector3d{0, 1, 0});
  doubleReader::write(w, 2.5);  // "m_dWidth"
  doubleReader::write(w, 3.5);  // "m_dHeight"
  Trf201120240Reader::write(w, VxGeMatrix3d{});
  id(w, 9);
  ControlledConstDocAccess201120240Reader::write(w, 1);
  r.run(1444, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmImageInfo"},
                                                                  {Event::ElementRead, "VxBmImageInfo"}}));
  const auto stored = r.stored(o);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(std::get<0>(stored[0]), "VxBmUnusedStorage2011_1403");
  ASSERT_EQ(r.session.queue.resolves().size(), 1u);
  const auto& d = r.session.queue.resolves()[0].disposition;
  EXPECT_EQ(d.owner, static_cast<void*>(o));
  EXPECT_EQ(d.property, rk::lookupMember(VxBmImageInfoBaseImplem::desc(), VxString("Database")));
}

}  // namespace
}  // namespace records2011
