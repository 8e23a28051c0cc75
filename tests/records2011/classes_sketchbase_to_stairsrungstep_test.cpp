// The class records from SketchBase to StairsRunGStep: the sketch plane's
// values shared between its setters, its unused storage and the queue, and
// the spatial field primitive's counted double arrays kept in its storage
// with a deferred member of that storage resolved at once.
#include "fields.h"

namespace records2011 {
namespace {

using namespace fields;
using Records2011 = LeavesNothingAlive;

// After its element part the sketch plane queues "Plane" and "Transformation"
// on itself, sets its user id, keeps the XY flip in its storage (key 2407)
// and sets the Z flip: one stream, three destinations, in stream order.
TEST_F(Records2011, SketchPlaneSplitsItsItemsBetweenSettersStorageAndQueue) {
  Read r;
  StreamWriter w;
  ElementPart element;
  element.pairs = 0;
  element.write(w);
  cond(w, 1);  // "Plane"
  cond(w, 2);  // "Transformation"
  id(w, 77);
  flag(w, true);   // "m_flipXY"
  flag(w, false);  // setIsFlipZ
  r.run(2456, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  Calls own = callsOf(o);
  ASSERT_GE(own.size(), 2u);
  own.erase(own.begin(), own.end() - 2);
  EXPECT_EQ(own, (Calls{{"setUserId", Value::id(77)}, {"setIsFlipZ", Value::boolean(false)}}));
  std::vector<std::string> queued = queuedMembers(r);
  ASSERT_GE(queued.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(queued.end() - 2, queued.end()),
            (std::vector<std::string>{"Plane", "Transformation"}));
  bool flip = false;
  for (const auto& [cls, member, value] : r.stored(o)) {
    if (cls != "VxBmUnusedStorage2011_2407") continue;
    EXPECT_EQ(member, "m_flipXY");
    EXPECT_EQ(value, Value::boolean(true));
    flip = true;
  }
  EXPECT_TRUE(flip);
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmSketchPlane"}, {Event::ElementRead, "VxBmSketchPlane"}}));
}

// The primitive's two double arrays come with their own counts and are kept
// as typed arrays 263 in its storage (key 2437), also empty; its two deferred
// members go to the queue on the primitive, "m_oValues" on the storage and is
// resolved at once.
TEST_F(Records2011, SpatialFieldPrimitiveKeepsCountedDoubleArrays) {
  for (int n : {3, 0, -1}) {
    Read r;
    StreamWriter w;
    w.writeCount(n);
    for (int k = 0; k < n; ++k) num(w, k + 0.5);
    w.writeCount(1);
    num(w, -2.0);
    cond(w, 1);  // "DomainGeometry"
    cond(w, 2);  // "DomainPoints"
    cond(w, 3);  // "m_oValues"
    r.run(2490, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << n;
    VxBmObject* o = r.object();
    EXPECT_TRUE(o->calls().empty());
    const auto stored = r.stored(o);
    ASSERT_EQ(stored.size(), 2u);
    std::vector<Value> max;
    for (int k = 0; k < n; ++k) max.push_back(Value::number(k + 0.5));
    EXPECT_EQ(std::get<0>(stored[0]), "VxBmUnusedStorage2011_2437");
    EXPECT_EQ(std::get<1>(stored[0]), "m_arrMax");
    EXPECT_EQ(std::get<2>(stored[0]).code, 263);
    EXPECT_EQ(std::get<2>(stored[0]).items, max) << n;
    EXPECT_EQ(std::get<1>(stored[1]), "m_arrMin");
    EXPECT_EQ(std::get<2>(stored[1]).items, std::vector<Value>{Value::number(-2.0)});
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"DomainGeometry", "DomainPoints", "m_oValues"}));
    const auto& entries = r.session.queue.entries();
    EXPECT_EQ(entries[0].disposition.owner, static_cast<void*>(o));
    EXPECT_EQ(className(static_cast<VxBmObject*>(entries[2].disposition.owner)), "VxBmUnusedStorage2011_2437");
    ASSERT_EQ(r.session.queue.resolves().size(), 1u);
    EXPECT_EQ(recordtest::memberName(r.session.queue.resolves()[0].disposition), "m_oValues");
  }
}

}  // namespace
}  // namespace records2011
