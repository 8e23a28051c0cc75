// The graphics, geometry and grid records from GDezLink to GridSettings: the
// old faceted topology of a polygon mesh and what it becomes, the render
// settings' widened float, colour word and stored asset array, the graphic
// overrides' stored id array, the empty record of the surface-connection
// keeper, and the grid intersection reference's map and document member.
#include <array>
#include <cstdint>
#include <tuple>

#include "records/faceted_topology.h"
#include "records/convert.h"

#include "impl/VxBmFacet.h"
#include "impl/VxBmFacetedTopol.h"
#include "impl/VxBmFacetedTopology.h"
#include "impl/VxBmGrepKeeperElemForSurfConn.h"
#include "records2011_support.h"

namespace records2011 {
namespace {

using Records2011 = LeavesNothingAlive;

// An old faceted topology as the host's reader would give it.
struct OldTopology {
  std::vector<std::uint8_t> flags;
  std::vector<std::array<int, 3>> facets;

  VxSmartPtr<VxBmFacetedTopol> make() const {
    auto old = VxSmartPtr<VxBmFacetedTopol>::attach(static_cast<VxBmFacetedTopol*>(VxBmFacetedTopol::desc()->create()));
    VxBmFacetedTopolInternalImpl* impl = VxBmFacetedTopolInternalImpl::getInternalImpl(old);
    impl->setTheNewCommonNormal(VxGePoint3d{0.5, 1.5, 2.5});
    impl->setNormalsFlag(static_cast<VxBm::DistributionOfNormals::Enum>(3));
    rk::ArrayOf<std::uint8_t> f;
    for (auto x : flags) f.append(x);
    impl->setEdgeVisFlags(f);
    rk::ArrayOf<VxGePoint3d> points;
    points.append(VxGePoint3d{1, 2, 3});
    impl->setPointsArr(points);
    rk::ArrayOf<VxGeVector3d> normals;
    normals.append(VxGeVector3d{0, 0, 1});
    normals.append(VxGeVector3d{0, 1, 0});
    impl->setNormVecsArr(normals);
    rk::ArrayOf<VxSmartPtr<VxBmFacet>> list;
    for (const auto& v : facets) {
      auto facet = VxSmartPtr<VxBmFacet>::attach(static_cast<VxBmFacet*>(VxBmFacet::desc()->create()));
      VxBmFacetInternalImpl::getInternalImpl(facet)->setVertices(v);
      list.append(facet);
    }
    impl->setFacets(list);
    return old;
  }
};

Value facetsValue(const std::vector<std::vector<Value>>& facets) {
  std::vector<Value> out;
  for (const auto& f : facets) out.push_back(Value::array(f));
  return Value::array(std::move(out));
}

// The kind follows the edge visibility flags alone; kind 9 keeps the flags
// and 32-bit indices, kind 0 takes the low 16 bits of each index unchecked.
TEST_F(Records2011, OldFacetedTopologyBecomesKind9OrKind0) {
  struct Case {
    const char* what;
    OldTopology old;
    const char* kind;
    Value facets;
  };
  const Case cases[] = {
      {"flags, two facets",
       {{1, 0, 1}, {{0, 1, 2}, {2, 70000, -1}}},
       "VxBmFacetedTopology9",
       facetsValue({{Value::integer(0), Value::integer(1), Value::integer(2)},
                    {Value::integer(2), Value::integer(70000), Value::integer(-1)}})},
      {"one flag, no facet", {{0}, {}}, "VxBmFacetedTopology9", facetsValue({})},
      {"no flag, two facets",
       {{}, {{0, 1, 2}, {2, 70000, -1}}},
       "VxBmFacetedTopology0",
       facetsValue({{Value::uinteger(0), Value::uinteger(1), Value::uinteger(2)},
                    {Value::uinteger(2), Value::uinteger(4464), Value::uinteger(65535)}})},
      {"no flag, no facet", {{}, {}}, "VxBmFacetedTopology0", facetsValue({})},
  };
  for (const Case& c : cases) {
    VxSmartPtr<VxBmFacetedTopol> old = c.old.make();
    const std::size_t oldCalls = old->calls().size();
    VxSmartPtr<VxBmFacetedTopology> made = rk::faceted_topology::apply(old);
    ASSERT_TRUE(made) << c.what;
    EXPECT_EQ(className(made.get()), c.kind) << c.what;
    Calls want = {{"setCommonNormal", Value::array({Value::number(0.5), Value::number(1.5), Value::number(2.5)})},
                  {"setNormalsFlag", Value::integer(3)},
                  {"setPoints", Value::array({Value::array({Value::number(1), Value::number(2), Value::number(3)})})},
                  {"setNormalsArr", Value::array({Value::array({Value::number(0), Value::number(0), Value::number(1)}),
                                                  Value::array({Value::number(0), Value::number(1), Value::number(0)})})}};
    if (!c.old.flags.empty()) {
      std::vector<Value> flags;
      for (auto f : c.old.flags) flags.push_back(Value::uinteger(f));
      want.emplace_back("setEdgeVisFlags", Value::array(flags));
    }
    want.emplace_back("setFacets", c.facets);
    EXPECT_EQ(callsOf(made.get()), want) << c.what;
    // The old topology is read, never changed.
    EXPECT_EQ(old->calls().size(), oldCalls) << c.what;
  }
}

// The render settings have no base part: the record starts with the float,
// which reaches its setter as a double. The asset array is stored as objects
// (265), also when it is empty.
TEST_F(Records2011, RenderSettingsWidenTheFloatAndStoreTheAssets) {
  for (int assets : {0, 2}) {
    Read r;
    StreamWriter w;
    floatReader::write(w, 1.25f);
    for (int k = 1; k <= 4; ++k) VxInt32Reader::write(w, k);
    VxUInt32Reader::write(w, 0x01FF00FFu);  // colour method 200
    boolReader::write(w, true);
    recordtest::common(w, 5272);
    w.writeCount(assets);
    for (int k = 0; k < assets; ++k) recordtest::common(w, 5272);
    recordtest::common(w, 5272);
    cond(w, 9);
    recordtest::common(w, 6075);
    r.run(1330, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << assets;
    VxBmObject* o = r.object();
    ASSERT_NE(o, nullptr);
    const Calls calls = callsOf(o);
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls[0], (std::pair<std::string, Value>("setVisibilityDistance", Value::number(1.25))));
    EXPECT_EQ(calls[5].first, "setClrBackground");
    EXPECT_EQ(calls[5].second, vx::toValue(rk::colour_word::apply(0x01FF00FFu)));
    const auto stored = r.stored(o);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::get<1>(stored[0]), "m_aSettingsAssets");
    EXPECT_EQ(std::get<2>(stored[0]).code, 265);
    EXPECT_EQ(std::get<2>(stored[0]).items.size(), static_cast<std::size_t>(assets));
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"LightScheme"}));
  }
}

// Stored after field 11 and before field 13: the typed id array (269).
TEST_F(Records2011, GraphicOverridesStoreTheTransparentIds) {
  Read r;
  StreamWriter w;
  VxInt32Reader::write(w, 4);
  boolReader::write(w, false);
  for (int k = 0; k < 6; ++k) w.writeCount(0);  // the style, pattern and colour maps
  for (int k = 0; k < 3; ++k) ids(w, {});
  ids(w, {31, 32});                            // "m_transparents"
  w.writeCount(1);                             // detail levels: id, int32
  id(w, 33);
  VxInt32Reader::write(w, 2);
  r.run(1375, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const auto stored = r.stored(r.object());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(std::get<1>(stored[0]), "m_transparents");
  EXPECT_EQ(std::get<2>(stored[0]).code, 269);
  EXPECT_EQ(std::get<2>(stored[0]).items, (std::vector<Value>{Value::id(31), Value::id(32)}));
  const Calls calls = callsOf(r.object());
  ASSERT_EQ(calls.size(), 12u);
  EXPECT_EQ(calls.back(), (std::pair<std::string, Value>(
                              "setDetailLevels", Value::array({Value::array({Value::id(33), Value::integer(2)})}))));
}

// An empty record: nothing is consumed, and a created object still gets
// both notifications; a target gets none.
TEST_F(Records2011, SurfaceConnectionKeeperReadsNothing) {
  {
    Read r;
    StreamWriter w;
    VxInt32Reader::write(w, 99);  // the next record's
    r.run(1380, w);
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{
                            {Event::Created, "VxBmGrepKeeperElemForSurfConn"},
                            {Event::ElementRead, "VxBmGrepKeeperElemForSurfConn"}}));
  }
  VxSmartPtr<VxBmObject> target = create(VxBmGrepKeeperElemForSurfConn::desc());
  {
    Read r;
    StreamWriter w;
    r.run(1380, w, target);
    EXPECT_EQ(r.object(), target.get());
    EXPECT_TRUE(r.trail().empty());
  }
  target = nullptr;
}

// The offset map keeps the first value of a repeated key; the document
// member consumes its reference and is resolved once, in its place.
TEST_F(Records2011, GridIntersectionReferenceMapAndDocumentMember) {
  Read r;
  StreamWriter w;
  cond(w, 1);  // "RefInt"
  w.writeCount(3);
  id(w, 20);
  doubleReader::write(w, 1.5);
  id(w, 10);
  doubleReader::write(w, 2.5);
  id(w, 20);
  doubleReader::write(w, 3.5);
  ControlledDocAccess201120240Reader::write(w, 1);
  doubleReader::write(w, 4.5);
  VxInt32Reader::write(w, 6);
  r.run(1387, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(callsOf(r.object()),
            (Calls{{"setGridOffsetInfoMap", Value::array({Value::array({Value::id(10), Value::number(2.5)}),
                                                          Value::array({Value::id(20), Value::number(1.5)})})},
                   {"setDist", Value::number(4.5)},
                   {"setGridIntRefType", Value::integer(6)}}));
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"RefInt"}));
  ASSERT_EQ(r.session.queue.resolves().size(), 1u);
  EXPECT_EQ(r.session.queue.resolves()[0].disposition.property->name().toUtf8(), "Database");
  EXPECT_EQ(r.session.queue.resolves()[0].disposition.owner, static_cast<void*>(r.object()));
  EXPECT_EQ(r.trail().size(), 1u);  // created; the class sends no second notification
}

}  // namespace
}  // namespace records2011
