// The class records from VarParam to VolumeDivider: the sketch-object family
// whose records nest through their base parts, the sketch's maps, the view
// display manager with its nested settings objects and two storage objects,
// the sheet set's ordered sheet list made inline, the viewer part read for a
// 3D viewer, and the referencing map that meets an id twice.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "impl/VxBmViewDisplayMgr.h"
#include "record_fields.h"
#include "records_support.h"
#include "vx/order.h"

namespace recordtest {
namespace {

using namespace fields;

using VarParamToVolumeDivider = LeavesNothingAlive;

void staticInt(StreamWriter& w, int v) { StaticIntegerReader::write(w, v); }

template <class T>
std::vector<T> tail(const std::vector<T>& all, std::size_t n) {
  return n <= all.size() ? std::vector<T>(all.end() - static_cast<std::ptrdiff_t>(n), all.end()) : all;
}

// Every queued value of the read belongs to the object read.
void expectOwnedBy(const Read& r, const VxBmObject* o, const std::string& what) {
  for (const auto& e : r.session.queue.entries())
    EXPECT_EQ(e.disposition.owner, static_cast<const void*>(o)) << what << ": " << memberName(e.disposition);
}

// The parts of the sketch-object family, each as the class reader of its
// part writes it. The sketch-object part: two "Params" tags, the "Sketch"
// integer, the object id.
void sketchPart(StreamWriter& w) {
  condList(w, {1, 2});
  staticInt(w, 3);
  id(w, 10);
}
// The constraint part: two "ConstrElems" integers, one sub-type, the priority.
void constraintPart(StreamWriter& w) {
  w.writeCount(2);
  staticInt(w, 4);
  staticInt(w, 5);
  w.writeCount(1);
  i32(w, 6);
  i32(w, 7);
}
// The dimension part: the segment, "DimValue", one "RefPts" tag.
void dimensionPart(StreamWriter& w) {
  i32(w, 8);
  cond(w, 9);
  condList(w, {10});
}
// The curve part: the angle coefficient and the unbounded flag.
void curvePart(StreamWriter& w) {
  num(w, 0.5);
  flag(w, true);
}

// A member of the family is its base parts, in the order sketch object,
// constraint, dimension (or sketch object, curve), then its own fields; the
// parts' deferred members are announced for the member's object, and only
// the member's own reader tells the hooks, once, on creation.
TEST_F(VarParamToVolumeDivider, SketchFamilyRecordsNestTheirParts) {
  enum Base { Point, Constraint, Dimension, Curve };
  struct Case {
    unsigned index;
    const char* cls;
    Base base;
    std::function<void(StreamWriter&)> own;
    std::vector<std::string> ownSetters;
    std::vector<std::string> ownMembers;
  };
  const Case cases[] = {
      {3809, "VxBmVarSketchPointObj", Point, [](StreamWriter&) {}, {}, {}},
      {3807, "VxBmVarSketchPPConstrObj", Constraint, [](StreamWriter&) {}, {}, {}},
      {3805, "VxBmVarSketchLSegPerpToLSegConstrObj", Constraint, [](StreamWriter& w) { num(w, 2.0); },
       {"setMultiplier"}, {}},
      {3804, "VxBmVarSketchLSegParaToLSegConstrObj", Constraint,
       [](StreamWriter& w) {
         cond(w, 11);
         num(w, 2.0);
         i32(w, 12);
       },
       {"setMultiplier", "setConstrRefIdx"}, {"ConstrRef"}},
      {3813, "VxBmVarSketchRadDimObj", Dimension, [](StreamWriter&) {}, {}, {}},
      {3808, "VxBmVarSketchPPDimObj", Dimension,
       [](StreamWriter& w) {
         UV201120240Reader::write(w, VxGePoint2d{1, 2});
         i32(w, 13);
       },
       {"setDimDir", "setType"}, {}},
      {3806, "VxBmVarSketchLineSegObj", Curve, [](StreamWriter&) {}, {}, {}},
      {3800, "VxBmVarSketchGenericCurveObj", Curve, [](StreamWriter& w) { cond(w, 14); }, {}, {"Curve"}},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    sketchPart(w);
    std::vector<std::string> setters{"setObjId"};
    std::vector<std::string> members{"Params", "Params", "Sketch"};
    if (c.base == Constraint || c.base == Dimension) {
      constraintPart(w);
      setters.insert(setters.end(), {"setConstrSubTypes", "setPriorityLevel"});
      members.insert(members.end(), {"ConstrElems", "ConstrElems"});
    }
    if (c.base == Dimension) {
      dimensionPart(w);
      setters.push_back("setDimSeg");
      members.insert(members.end(), {"DimValue", "RefPts"});
    }
    if (c.base == Curve) {
      curvePart(w);
      setters.insert(setters.end(), {"setAngleCoef", "setUnbounded"});
    }
    c.own(w);
    setters.insert(setters.end(), c.ownSetters.begin(), c.ownSetters.end());
    members.insert(members.end(), c.ownMembers.begin(), c.ownMembers.end());
    i32(w, 99);  // the next record's
    r.run(c.index, w);
    EXPECT_EQ(r.consumed, r.bytes.size() - 5) << c.cls;
    VxBmObject* o = r.object();
    ASSERT_NE(o, nullptr) << c.cls;
    EXPECT_EQ(className(o), c.cls);
    EXPECT_EQ(setterNames(o), setters) << c.cls;
    EXPECT_EQ(queuedMembers(r), members) << c.cls;
    expectOwnedBy(r, o, c.cls);
    EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, c.cls}})) << c.cls;
  }
}

// The constraint part's two integer lists each have their own count: the
// first gives the integers queued for "ConstrElems" (none for 0), the second
// the length of the sub-type array.
TEST_F(VarParamToVolumeDivider, ConstraintPartCountsItsListsApart) {
  for (const auto& [elems, subTypes] : {std::pair<int, int>{0, 2}, std::pair<int, int>{3, 0}}) {
    Read r;
    StreamWriter w;
    sketchPart(w);
    w.writeCount(elems);
    for (int k = 0; k < elems; ++k) staticInt(w, 20 + k);
    w.writeCount(subTypes);
    for (int k = 0; k < subTypes; ++k) i32(w, 30 + k);
    i32(w, 1);  // priority
    num(w, 0.75);  // the distance
    r.run(3797, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << elems;
    std::vector<std::string> members{"Params", "Params", "Sketch"};
    members.insert(members.end(), static_cast<std::size_t>(elems), "ConstrElems");
    EXPECT_EQ(queuedMembers(r), members) << elems;
    for (int k = 0; k < elems; ++k)
      EXPECT_EQ(r.session.queue.entries()[3 + static_cast<std::size_t>(k)].value, VxTfVariant(20 + k));
    std::vector<Value> want;
    for (int k = 0; k < subTypes; ++k) want.push_back(Value::integer(30 + k));
    EXPECT_EQ(*callValue(r.object(), "setConstrSubTypes"), Value::array(want)) << elems;
    EXPECT_EQ(*callValue(r.object(), "setDist"), Value::number(0.75));
  }
}

// The sketch's maps keep the index read first for an id met twice; with
// every list empty the record is seven counts of 0 with the two tags between
// the fifth and the sixth, then three flags, and a created sketch is told of
// a second time after them.
TEST_F(VarParamToVolumeDivider, VarSketchMapsKeepTheFirstIndexOfAnId) {
  Read r;
  StreamWriter w;
  ASSERT_TRUE(vx::samples::writeRecord(2018, 1810, w));
  condList(w, {});  // "ElemRecs"
  w.writeCount(2);  // curve map: id 5 twice
  id(w, 5);
  i32(w, 1);
  id(w, 5);
  i32(w, 2);
  condList(w, {});  // "PointRecs"
  w.writeCount(0);
  condList(w, {});  // "ConstrRecs"
  cond(w, 3);       // "OGuessCache"
  cond(w, 4);       // "OParamPlane"
  w.writeCount(0);
  ids(w, {});
  flag(w, true);
  flag(w, false);
  flag(w, true);
  r.run(3785, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(*callValue(o, "setCurveObjIdxMap"), Value::array({Value::array({Value::id(5), Value::integer(1)})}));
  EXPECT_EQ(*callValue(o, "setPointObjIdxMap"), Value::array({}));
  EXPECT_EQ(tail(setterNames(o), 6), (std::vector<std::string>{"setPointObjIdxMap", "setDimData", "setWeakDimIds",
                                                               "setAutodimDisabled", "setIsParametric",
                                                               "setHighResidualTol"}));
  EXPECT_EQ(tail(queuedMembers(r), 2), (std::vector<std::string>{"OGuessCache", "OParamPlane"}));
  const Trail trail = hookTrail(r);
  ASSERT_FALSE(trail.empty());
  EXPECT_EQ(trail.front(), (std::pair<Event, std::string>{Event::Created, "VxBmVarSketch"}));
  EXPECT_EQ(trail.back(), (std::pair<Event, std::string>{Event::ElementRead, "VxBmVarSketch"}));
  EXPECT_EQ(r.hookCount(Event::ElementRead), 1);
}

// The display manager: its nested settings objects are created in stream
// order, each told of once on creation and never after reading; its two
// storage members go to its own storage object, the model's to the model's;
// the deferred members are the manager's. With a target the manager is
// filled and told of nothing, and the nested objects are still new.
TEST_F(VarParamToVolumeDivider, DisplayManagerReadsItsSettingsObjectsInOrder) {
  for (bool withTarget : {false, true}) {
    Read r;
    StreamWriter w;
    displayManagerHead(w);
    i32(w, 4);  // model
    i32(w, 5);
    id(w, 6);
    i32(w, 7);
    i32(w, 8);
    flag(w, false);
    flag(w, true);  // "m_bShowSurfacePatterns"
    flag(w, false);
    cond(w, 1);  // "RaytraceSettings"
    common(w, 4708);
    cond(w, 2);  // "StaticRRTRenderSettings"
    i32(w, 10);  // lighting
    i32(w, 11);
    id(w, 12);
    i32(w, 13);
    i32(w, 14);
    flag(w, true);   // "m_bCameraControlActive"
    flag(w, false);  // hlr
    flag(w, true);   // lighting
    flag(w, false);  // "m_normals"
    common(w, 5929);
    flag(w, true);
    const VxSmartPtr<VxBmObject> target = withTarget ? create(VxBmViewDisplayMgr::desc()) : nullptr;
    r.run(3826, w, target);
    const std::string what = withTarget ? "target" : "created";
    ASSERT_EQ(r.consumed, r.bytes.size()) << what;
    VxBmObject* mgr = r.object();
    ASSERT_NE(mgr, nullptr);
    if (withTarget) {
      EXPECT_EQ(mgr, target.get());
    }
    Trail want{{Event::Created, "VxBmViewDisplayBackground"},   {Event::Created, "VxBmViewDisplayExposure"},
               {Event::Created, "VxBmViewDisplayFog"},          {Event::Created, "VxBmViewDisplayModel"},
               {Event::Created, "VxBmViewDisplaySketchyLines"}, {Event::Created, "VxBmViewDisplayLighting"},
               {Event::Created, "VxBmViewDisplayShadows"}};
    if (!withTarget) want.insert(want.begin(), {Event::Created, "VxBmViewDisplayMgr"});
    EXPECT_EQ(hookTrail(r), want) << what;
    EXPECT_EQ(setterNames(mgr), (std::vector<std::string>{"setBackground", "setExposure", "setFog", "setModel",
                                                          "setSketchyLines", "setLights", "setWaterColorType",
                                                          "setHlr", "setLighting", "setShadows", "setUseGDI"}))
        << what;
    EXPECT_EQ(stored(r, mgr), (Calls{{"m_bCameraControlActive", Value::boolean(true)},
                                     {"m_normals", Value::boolean(false)}}))
        << what;
    VxBmObject* model = asObject(*callValue(mgr, "setModel"));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(stored(r, model), (Calls{{"m_bShowSurfacePatterns", Value::boolean(true)}})) << what;
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"RaytraceSettings", "StaticRRTRenderSettings"})) << what;
    expectOwnedBy(r, mgr, what);
  }
}

// The sheet set's drawing ids go to a new ordered sheet list that no hook
// hears of, also when there are none; the list goes to the set before the
// time stamp is read.
TEST_F(VarParamToVolumeDivider, SheetSetMakesItsOrderedListAlsoWithoutIds) {
  for (const std::vector<std::int64_t>& drawings : {std::vector<std::int64_t>{}, std::vector<std::int64_t>{31, 32}}) {
    Read r;
    StreamWriter w;
    ASSERT_TRUE(vx::samples::writeRecord(2018, 37, w));
    str(w, "set");
    ids(w, drawings);
    ATime201120240Reader::write(w, VxDbImpDate(1700000000LL));
    vx::order::Recording rec;
    r.run(3838, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << drawings.size();
    // The drawing ids go to the list object itself, not to its implementation object.
    EXPECT_EQ(rec.calls({"VxBmOrderedViewSheetList::", "getInternalImpl VxBmOrderedViewSheetList"}),
              std::vector<std::string>{"VxBmOrderedViewSheetList::setDbDrawingIds"});
    VxBmObject* o = r.object();
    EXPECT_EQ(tail(setterNames(o), 3),
              (std::vector<std::string>{"setName", "setOrderedViewSheetList", "setTimeStampInSeconds"}));
    VxBmObject* list = asObject(*callValue(o, "setOrderedViewSheetList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(className(list), "VxBmOrderedViewSheetList");
    std::vector<Value> want;
    for (std::int64_t d : drawings) want.push_back(Value::id(d));
    EXPECT_EQ(callsOf(list), (Calls{{"setDbDrawingIds", Value::array(want)}})) << drawings.size();
    const Trail trail = hookTrail(r);
    EXPECT_EQ(trail, (Trail{{Event::Created, "VxBmViewSheetSet"}, {Event::ElementRead, "VxBmViewSheetSet"}}));
  }
}

// A 3D viewer is the element part, the viewer part and its own five fields;
// the viewer part's members are announced for the 3D viewer, the crop loops
// (none for a count of 0) right after "ViewLayout"; the object is told of
// once before the element part and once after its last flag.
TEST_F(VarParamToVolumeDivider, Viewer3dReadsTheViewerPartFirst) {
  for (const std::vector<int>& loops : {std::vector<int>{}, std::vector<int>{7, 8}}) {
    Read r;
    StreamWriter w;
    ASSERT_TRUE(vx::samples::writeRecord(2018, 37, w));
    const std::size_t queuedByElement = [] {
      Read e;
      StreamWriter ew;
      vx::samples::writeRecord(2018, 37, ew);
      e.run(37, ew);
      return e.session.queue.entries().size();
    }();
    common(w, 5346);
    cond(w, 1);  // "AnnotationCropOffsets"
    VxGePoint3dReader<double>::write(w, VxGePoint3d{1, 2, 3});
    VxGeVector3dReader<double>::write(w, VxGeVector3d{0, 0, 1});
    num(w, 10);
    id(w, 1);
    id(w, 2);
    id(w, 3);
    i32(w, 1);
    VxInt16Reader::write(w, -2);
    for (bool b : {true, false, true, false}) flag(w, b);
    cond(w, 2);  // "ViewLayout"
    condList(w, loops);
    cond(w, 3);  // "WalkthroughPath"
    cond(w, 4);  // "Cutter"
    cond(w, 5);  // "SavedOrientation"
    id(w, 40);
    flag(w, true);
    r.run(3842, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << loops.size();
    VxBmObject* o = r.object();
    std::vector<std::string> members{"AnnotationCropOffsets", "ViewLayout"};
    members.insert(members.end(), loops.size(), "NonRectangularCropAreaCurvesLoops");
    members.insert(members.end(), {"WalkthroughPath", "Cutter", "SavedOrientation"});
    const auto queued = queuedMembers(r);
    EXPECT_EQ(std::vector<std::string>(queued.begin() + static_cast<std::ptrdiff_t>(queuedByElement), queued.end()),
              members)
        << loops.size();
    expectOwnedBy(r, o, "viewer 3d");
    EXPECT_EQ(*callValue(o, "setViewerFlags"), Value::integer(-2));
    EXPECT_EQ(tail(setterNames(o), 2), (std::vector<std::string>{"setModelClipBoxId", "setLockedOrientation"}));
    EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, "VxBmViewer3d"}, {Event::ElementRead, "VxBmViewer3d"}}));
  }
}

// An id met twice in the referencing map keeps the view information read
// first; the later one is still read whole (and told of) and then released.
TEST_F(VarParamToVolumeDivider, ReferencingKeepsTheFirstInfoOfAnId) {
  Read r;
  StreamWriter w;
  ASSERT_TRUE(vx::samples::writeRecord(2018, 37, w));
  ids(w, {1});
  ids(w, {});
  w.writeCount(2);
  for (std::int64_t base : {50, 60}) {
    id(w, 5);
    for (int k = 1; k <= 3; ++k) id(w, base + k);
  }
  flag(w, true);
  r.run(3835, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  const Value& map = *callValue(o, "setReferencingPair");
  ASSERT_EQ(map.items.size(), 1u);
  EXPECT_EQ(map.items[0].items[0], Value::id(5));
  VxBmObject* info = asObject(map.items[0].items[1]);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(callsOf(info), (Calls{{"setRefViewId", Value::id(51)},
                                  {"setRefViewerId", Value::id(52)},
                                  {"setRefSheetId", Value::id(53)}}));
  int infos = 0;
  for (const auto& [event, cls] : hookTrail(r))
    if (cls == "VxBmReferingViewInfo" && event == Event::Created) ++infos;
  EXPECT_EQ(infos, 2);
  EXPECT_EQ(*callValue(o, "setIsNeedsRegen"), Value::boolean(true));
}

}  // namespace
}  // namespace recordtest
