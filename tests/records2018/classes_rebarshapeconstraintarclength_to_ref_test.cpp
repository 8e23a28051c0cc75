// The class records from RebarShapeConstraintArcLength to Ref: the shape
// definition's document reference resolved before its parameters, the shape
// by segments built on it, the sketch cell's storage members of four kinds
// among its setters, the rebar system's four layers with no count, the
// visibility cell's id list stored as one typed array, the slab-like part's
// nested fixed arrays and the reference part read into a target.
#include <functional>
#include <string>

#include "impl/VxBmArcRef.h"
#include "records_support.h"

namespace recordtest {
namespace {

using Event = vx::RecordingHook::Event;
using Calls = std::vector<std::pair<std::string, Value>>;

using RebarShapeConstraintToRef = LeavesNothingAlive;

// The shape definition part: the document reference is read and dropped and
// "Database" resolved once, before the parameter map reaches its setter; the
// shape by segments reads that part first, then its edges, listening
// dimensions and vertices, each counted, also when the counts are zero.
TEST_F(RebarShapeConstraintToRef, ShapeDefinitionResolvesItsDocumentFirst) {
  struct Case {
    const char* what;
    unsigned index;
    int edges;
    std::vector<int> dims;
    std::vector<std::string> setters;
    int created;
  };
  const Case cases[] = {
      {"definition", 3104, 0, {}, {"setParamStorage"}, 1},
      {"by segments, empty", 3123, 0, {}, {"setParamStorage", "setEdges", "setVertices", "setMajorSegmentIndex"}, 1},
      {"by segments", 3123, 2, {8, 9}, {"setParamStorage", "setEdges", "setVertices", "setMajorSegmentIndex"}, 1 + 2 + 1},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    ControlledDocAccess201120240Reader::write(w, 1);  // "Database"
    ParamVector201120240Reader::write(w, {});
    if (c.index == 3123) {
      w.writeCount(c.edges);
      for (int k = 0; k < c.edges; ++k) {
        condList(w, {k});  // the edge's "Constraints"
        id(w, 1);
        id(w, 2);
        i32(w, 3);
        flag(w, true);
      }
      condList(w, c.dims);  // "ListenDims"
      w.writeCount(c.edges ? 1 : 0);
      if (c.edges) {
        condList(w, {});  // the vertex's "Constraints"
        i32(w, 90);
        i32(w, 1);
      }
      i32(w, 1);  // setMajorSegmentIndex
    }
    r.run(c.index, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.what;
    VxBmObject* o = r.object();
    const auto& resolves = r.session.queue.resolves();
    ASSERT_EQ(resolves.size(), 1u) << c.what;
    EXPECT_EQ(memberName(resolves[0].disposition), "Database") << c.what;
    EXPECT_EQ(resolves[0].disposition.owner, static_cast<void*>(o)) << c.what;
    EXPECT_EQ(setterNames(o), c.setters) << c.what;
    EXPECT_EQ(r.hookCount(Event::Created), c.created) << c.what;
    EXPECT_EQ(r.hookCount(Event::ElementRead), 0) << c.what;
    int dims = 0;
    for (const auto& e : r.session.queue.entries())
      if (memberName(e.disposition) == "ListenDims") {
        EXPECT_EQ(e.disposition.owner, static_cast<void*>(o)) << c.what;
        ++dims;
      }
    EXPECT_EQ(dims, static_cast<int>(c.dims.size())) << c.what;
    if (c.edges) {
      const Value* edges = callValue(o, "setEdges");
      ASSERT_NE(edges, nullptr);
      ASSERT_EQ(edges->items.size(), 2u);
      EXPECT_EQ(className(asObject(edges->items[1])), "VxBmRebarShapeEdge");
    }
  }
}

// The sketch cell: nine storage members and seven setters interleaved as the
// record holds them; each stored value keeps its kind (the matrix as a new blob
// object), the pair of hook orientations takes no count.
TEST_F(RebarShapeConstraintToRef, SketchCellStoresNineMembersOfTheirOwnKinds) {
  Read r;
  StreamWriter w;
  cond(w, 1);  // "MultiplanarDefinition"
  num(w, 0);   // "m_colHeight"
  Trf201120240Reader::write(w, VxGeMatrix3d{});
  i32(w, -1);  // hook orientations, no count
  i32(w, 1);
  i32(w, 2);
  i32(w, 3);
  i32(w, 0);  // "m_orientTag0"
  i32(w, 4);  // "m_orientTag1"
  id(w, 5);
  i32(w, 6);  // "m_shiftTag"
  id(w, 7);
  i32(w, 8);
  i32(w, 9);  // "m_swapTag"
  flag(w, false);  // "m_isInMirror"
  flag(w, true);   // "m_legacy"
  flag(w, false);  // "m_oldLinearBarTagging"
  flag(w, true);   // setSwapped
  r.run(3134, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  const auto storages = r.session.storages->storagesOf(o);
  ASSERT_EQ(storages.size(), 1u);
  EXPECT_EQ(className(storages[0].get()), "VxBmUnusedStorage2018_3122");
  Calls sets;
  for (const auto& m : storages[0]->memberSets()) sets.emplace_back(m.member->name().toUtf8(), vx::toValue(m.value));
  ASSERT_EQ(sets.size(), 9u);
  EXPECT_EQ(sets[0], (std::pair<std::string, Value>{"m_colHeight", Value::number(0)}));
  EXPECT_EQ(sets[1].first, "m_storedHostTrf");
  ASSERT_EQ(sets[1].second.kind, Value::Kind::Object);
  EXPECT_EQ(className(sets[1].second.object.get()), "VxBmBlobObject");
  const Calls rest(sets.begin() + 2, sets.end());
  EXPECT_EQ(rest, (Calls{{"m_orientTag0", Value::integer(0)},
                         {"m_orientTag1", Value::integer(4)},
                         {"m_shiftTag", Value::integer(6)},
                         {"m_swapTag", Value::integer(9)},
                         {"m_isInMirror", Value::boolean(false)},
                         {"m_legacy", Value::boolean(true)},
                         {"m_oldLinearBarTagging", Value::boolean(false)}}));
  EXPECT_EQ(callsOf(o), (Calls{{"setHookOri", Value::array({Value::integer(-1), Value::integer(1)})},
                               {"setHooksPlacement", Value::integer(2)},
                               {"setStirrupTieAttachmentType", Value::integer(3)},
                               {"setShapeIdBeforeEditSketch", Value::id(5)},
                               {"setSketchId", Value::id(7)},
                               {"setStyle", Value::integer(8)},
                               {"setSwapped", Value::boolean(true)}}));
  EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"MultiplanarDefinition"});
}

// A rebar system layer: spacing, two ids, four codes and the active flag.
void layer(StreamWriter& w, int face) {
  num(w, 0.2);
  id(w, 1);
  id(w, 2);
  for (int v : {face, 0, 1, 3}) i32(w, v);
  flag(w, true);
}

// The rebar system: its base parts, then exactly four layer records with no
// count, each a new object told to the hooks once and never after reading;
// the system itself is told once before and once after its record.
TEST_F(RebarShapeConstraintToRef, RebarSystemReadsFourLayersWithoutCount) {
  Read r;
  StreamWriter w;
  ASSERT_TRUE(vx::samples::writeRecord(2018, 37, w));
  cond(w, 1);  // "Tally"
  common(w, 5528);
  i32(w, 2);
  id(w, 3);
  i32(w, 4);
  id(w, 5);
  id(w, 6);
  for (bool b : {true, false, true}) flag(w, b);
  for (int face = 0; face < 4; ++face) layer(w, face);
  num(w, 0.5);
  num(w, 0.75);
  i32(w, 1);
  i32(w, 2);
  flag(w, false);
  r.run(3140, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  const Value* layers = callValue(o, "setLayers");
  ASSERT_NE(layers, nullptr);
  ASSERT_EQ(layers->items.size(), 4u);
  for (int face = 0; face < 4; ++face) {
    VxBmObject* l = asObject(layers->items[face]);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(*callValue(l, "setFace"), Value::integer(face));
    EXPECT_EQ(r.hookCount(Event::Created, l), 1);
    EXPECT_EQ(r.hookCount(Event::ElementRead, l), 0);
  }
  EXPECT_EQ(r.hookCount(Event::Created, o), 1);
  EXPECT_EQ(r.hookCount(Event::ElementRead, o), 1);
  EXPECT_EQ(r.hookCount(Event::ElementRead), 1);
  EXPECT_EQ(setterNames(o).back(), "setHostStructuralRebar");
}

// The visibility cell keeps its solid-view ids in storage as one typed array
// of element ids, in stream order, an empty list as an empty array; the
// detail-view ids go to their setter.
TEST_F(RebarShapeConstraintToRef, VisibilityCellStoresSolidViewsAsOneTypedArray) {
  for (const std::vector<std::int64_t>& solid : {std::vector<std::int64_t>{}, std::vector<std::int64_t>{3, -1, 3}}) {
    Read r;
    StreamWriter w;
    w.writeCount(1);
    id(w, 9);
    w.writeCount(static_cast<std::int32_t>(solid.size()));
    for (auto v : solid) id(w, v);
    r.run(3155, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << solid.size();
    VxBmObject* o = r.object();
    const auto storages = r.session.storages->storagesOf(o);
    ASSERT_EQ(storages.size(), 1u);
    EXPECT_EQ(className(storages[0].get()), "VxBmUnusedStorage2018_3143");
    ASSERT_EQ(storages[0]->memberSets().size(), 1u);
    EXPECT_EQ(storages[0]->memberSets()[0].member->name().toUtf8(), "m_showSolidViewIds");
    std::vector<Value> items;
    for (auto v : solid) items.push_back(Value::id(v));
    EXPECT_EQ(vx::toValue(storages[0]->memberSets()[0].value), typedArray(269, items));
    EXPECT_EQ(callsOf(o), (Calls{{"setDetailViewIds", Value::array({Value::id(9)})}}));
  }
}

// The slab-like part's boxes are two items of three doubles each, no count
// anywhere: the first three fill the first item.
TEST_F(RebarShapeConstraintToRef, SlabLikePartBoxesAreTwoTriplesWithoutCount) {
  ASSERT_TRUE(vx::samples::find(2018, 3166)) << "the slab-like part (class 3166) is not described yet";
  Read r;
  StreamWriter w;
  ASSERT_TRUE(vx::samples::writeRecord(2018, 3166, w));
  for (int k = 1; k <= 6; ++k) num(w, k);
  VxGePoint3dReader<double>::write(w, VxGePoint3d{0, 0, 0});
  for (int k = 7; k <= 12; ++k) num(w, k);
  VxGeVector3dReader<double>::write(w, VxGeVector3d{1, 0, 0});
  VxGeVector3dReader<double>::write(w, VxGeVector3d{0, 1, 0});
  for (int v : {1, 2, 3}) i32(w, v);
  r.run(3165, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const auto triple = [](double a) {
    return Value::array({Value::number(a), Value::number(a + 1), Value::number(a + 2)});
  };
  EXPECT_EQ(*callValue(r.object(), "setExpectedBox"), Value::array({triple(1), triple(4)}));
  EXPECT_EQ(*callValue(r.object(), "setRealBox"), Value::array({triple(7), triple(10)}));
}

// The reference part read into a reference of a derived class fills it and
// tells no hook of it; its geometry reference is still a new object.
TEST_F(RebarShapeConstraintToRef, ReferencePartFillsATarget) {
  ASSERT_TRUE(vx::samples::find(2018, 129)) << "the geometry reference (class 129) is not described yet";
  VxSmartPtr<VxBmObject> target(
      VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(VxBmArcRef::desc()->create())));
  {
    Read r;
    StreamWriter w;
    ASSERT_TRUE(vx::samples::writeRecord(2018, 129, w));
    r.run(328, w, target);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(r.object(), target.get());
    const Value* geom = callValue(target.get(), "setGeomRef");
    ASSERT_NE(geom, nullptr);
    VxBmObject* g = asObject(*geom);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(g, target.get());
    EXPECT_EQ(r.hookCount(Event::Created, target.get()), 0);
    EXPECT_EQ(r.hookCount(Event::Created, g), 1);
  }
  target = nullptr;
}

}  // namespace
}  // namespace recordtest
