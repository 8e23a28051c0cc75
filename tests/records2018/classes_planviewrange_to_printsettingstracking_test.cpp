// The class records from PlanViewRange to PrintSettingsTracking: fixed-count
// arrays, the point list of a polyloop stored as nested typed arrays, values
// kept in unused storage, the point cloud's document reference and the print
// records nested in one another.
#include <algorithm>
#include <cstdint>
#include <string>

#include "record_fields.h"

namespace recordtest {
namespace {

using namespace fields;

using PlanViewRangeToPrintSettings = LeavesNothingAlive;

// The view ranges are five values and five more, no count before either; the
// next record's bytes are left alone.
TEST_F(PlanViewRangeToPrintSettings, ViewRangesReadFiveOfEachWithoutCount) {
  const std::vector<Value> doubles{Value::number(1), Value::number(2), Value::number(3), Value::number(4),
                                   Value::number(5)};
  {
    Read r;
    StreamWriter w;
    for (int k = 1; k <= 5; ++k) num(w, k);
    for (int k = -2; k <= 2; ++k) i32(w, k);
    i32(w, 9);
    r.run(2772, w);
    EXPECT_EQ(r.consumed, r.bytes.size() - 5);
    EXPECT_EQ(callsOf(r.object()),
              (Calls{{"setOffsets", Value::array(doubles)},
                     {"setLevelPos", Value::array({Value::integer(-2), Value::integer(-1), Value::integer(0),
                                                   Value::integer(1), Value::integer(2)})}}));
  }
  {
    Read r;
    StreamWriter w;
    for (int k = 1; k <= 5; ++k) num(w, k);
    for (int k = 11; k <= 15; ++k) id(w, k);
    i32(w, 9);
    r.run(2760, w);
    EXPECT_EQ(r.consumed, r.bytes.size() - 5);
    EXPECT_EQ(callsOf(r.object()),
              (Calls{{"setViewDepthPlaneOffsets", Value::array(doubles)},
                     {"setViewDepthPlaneLevelIds", Value::array({Value::id(11), Value::id(12), Value::id(13),
                                                                 Value::id(14), Value::id(15)})}}));
  }
}

// A polyloop keeps its points in unused storage only: a code-519 array of
// one code-263 array of three doubles per point, empty for a count of 0.
TEST_F(PlanViewRangeToPrintSettings, PolyloopStoresItsPointsAsNestedTypedArrays) {
  struct Case {
    int count;
    Value stored;
  };
  const Case cases[] = {
      {0, typedArray(519, {})},
      {-1, typedArray(519, {})},
      {2, typedArray(519, {typedArray(263, {Value::number(1), Value::number(2), Value::number(3)}),
                           typedArray(263, {Value::number(4), Value::number(5), Value::number(6)})})},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    w.writeCount(c.count);
    for (int k = 1; k <= 3 * c.count; ++k) num(w, k);
    r.run(1311, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.count;
    EXPECT_TRUE(r.object()->calls().empty());
    EXPECT_EQ(stored(r, r.object()), (Calls{{"m_rgPoints", c.stored}})) << c.count;
  }
}

// A point load's plane goes into its own storage as an object, after the load
// base part and before the moment; moment and force keep stream order.
TEST_F(PlanViewRangeToPrintSettings, PointLoadKeepsItsPlaneInStorage) {
  Read r;
  StreamWriter w;
  loadBase(w);
  common(w, 4647);  // "m_plane"
  XYZ201120241Reader::write(w, VxGeVector3d{1, 0, 0});
  XYZ201120241Reader::write(w, VxGeVector3d{0, 2, 0});
  XYZ201120240Reader::write(w, VxGePoint3d{3, 3, 3});
  Trf201120240Reader::write(w, VxGeMatrix3d{});
  id(w, 30);
  r.run(2797, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  const auto storages = r.session.storages->storagesOf(o);
  ASSERT_EQ(storages.size(), 2u);  // its own, then the load base's
  EXPECT_EQ(className(storages[0].get()), "VxBmUnusedStorage2018_2785");
  ASSERT_EQ(storages[0]->memberSets().size(), 1u);
  EXPECT_EQ(storages[0]->memberSets()[0].member->name().toUtf8(), "m_plane");
  const Value plane = vx::toValue(storages[0]->memberSets()[0].value);
  ASSERT_NE(asObject(plane), nullptr);
  EXPECT_EQ(className(asObject(plane)), "VxBmPlane");
  const auto names = setterNames(o);
  const auto at = [&](const char* s) { return std::find(names.begin(), names.end(), s) - names.begin(); };
  EXPECT_LT(at("setMoment"), at("setForce"));
  EXPECT_EQ(*callValue(o, "setMoment"), vx::toValue(VxGeVector3d{1, 0, 0}));
  EXPECT_EQ(*callValue(o, "setForce"), vx::toValue(VxGeVector3d{0, 2, 0}));
  EXPECT_EQ(names.back(), "setSketchPlaneId");
  EXPECT_EQ(hookTrail(r).back(), (std::pair<Event, std::string>{Event::ElementRead, "VxBmPointLoad"}));
}

// The point cloud info reads its base part's symbol id, then its document
// reference, which is resolved and reaches no setter.
TEST_F(PlanViewRangeToPrintSettings, PointCloudInfoResolvesItsDocumentAfterTheBase) {
  Read r;
  StreamWriter w;
  id(w, 4);
  ControlledConstDocAccess201120240Reader::write(w, 1);
  r.run(2778, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(callsOf(r.object()), (Calls{{"setSymbolId", Value::id(4)}}));
  ASSERT_EQ(r.session.queue.resolves().size(), 1u);
  EXPECT_EQ(memberName(r.session.queue.resolves()[0].disposition), "Database");
  EXPECT_EQ(r.session.queue.resolves()[0].disposition.owner, static_cast<void*>(r.object()));
  EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, "VxBmPointCloudInfo"}}));
}

// A print filter record: ten flags, the ninth into storage.
void printFilters(StreamWriter& w) {
  for (int k = 0; k < 10; ++k) flag(w, k == 8 || k == 9);
}

// The print parameters keep ten values in storage (the first string, two
// doubles, seven ints) as the variants of what was read; the setters get the
// rest, the 25th field being a whole nested filter record.
TEST_F(PlanViewRangeToPrintSettings, PrintParametersSplitBetweenStorageAndSetters) {
  Read r;
  StreamWriter w;
  str(w, "printer");
  str(w, "A4");
  str(w, "tray");
  num(w, 0.5);
  num(w, 0.75);
  for (int k = 6; k <= 24; ++k) i32(w, k);
  printFilters(w);
  r.run(2829, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(stored(r, o), (Calls{{"m_strLastPrinterName", Value::string("printer")},
                                 {"m_dUserDefinedMarginX", Value::number(0.5)},
                                 {"m_dUserDefinedMarginY", Value::number(0.75)},
                                 {"m_nLastPrinterDPI", Value::integer(9)},
                                 {"m_nLastLogPixelsX", Value::integer(10)},
                                 {"m_nLastLogPixelsY", Value::integer(11)},
                                 {"m_nLastPhysicalOffsetX", Value::integer(12)},
                                 {"m_nLastPhysicalOffsetY", Value::integer(13)},
                                 {"m_nLastSheetWidth", Value::integer(14)},
                                 {"m_nLastSheetHeight", Value::integer(15)}}));
  const auto names = setterNames(o);
  ASSERT_EQ(names.size(), 15u);
  EXPECT_EQ(names[0], "setPaperSize");
  EXPECT_EQ(*callValue(o, "setNPaperIndex"), Value::integer(16));
  EXPECT_EQ(*callValue(o, "setHLRType"), Value::integer(24));
  VxBmObject* filters = asObject(*callValue(o, "setPrintFilters"));
  ASSERT_NE(filters, nullptr);
  EXPECT_EQ(stored(r, filters), (Calls{{"m_bUnused2", Value::boolean(true)}}));
  EXPECT_EQ(*callValue(filters, "setHideFlipControl"), Value::boolean(true));
  EXPECT_EQ(*callValue(filters, "setHideRoomsAreasAndSpaces"), Value::boolean(false));
  EXPECT_EQ(filters->calls().size(), 9u);
}

// Print settings carry a new parameters object, which carries a new filters
// object; only the settings are told that they were read, after the date.
TEST_F(PlanViewRangeToPrintSettings, PrintSettingsNestParametersAndFilters) {
  Read r;
  StreamWriter w;
  ElementPart().write(w);
  str(w, "setup");
  str(w, "printer");
  str(w, "A4");
  str(w, "tray");
  num(w, 0);
  num(w, 0);
  for (int k = 6; k <= 24; ++k) i32(w, k);
  printFilters(w);
  ATime201120240Reader::write(w, VxDbImpDate{});
  r.run(2830, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, "VxBmPrintSettings"},
                                 {Event::Created, "VxBmPrintParameters"},
                                 {Event::Created, "VxBmPrintFilters"},
                                 {Event::ElementRead, "VxBmPrintSettings"}}));
  EXPECT_EQ(setterNames(r.object()).back(), "setTimeStampInSeconds");
}

// The point element's map: a count of 0 or below reads no entry and still
// sets an empty map; a repeated id keeps its first int.
TEST_F(PlanViewRangeToPrintSettings, PointElementMapCountsAndRepeats) {
  struct Case {
    int count;
    std::vector<std::pair<int, int>> entries;
    Value map;
  };
  const Case cases[] = {
      {0, {}, Value::array({})},
      {-3, {}, Value::array({})},
      {3,
       {{5, 1}, {2, 2}, {5, 3}},
       Value::array({Value::array({Value::id(2), Value::integer(2)}), Value::array({Value::id(5), Value::integer(1)})})},
  };
  for (const Case& c : cases) {
    Read r;
    StreamWriter w;
    ElementPart().write(w);
    Trf201120240Reader::write(w, VxGeMatrix3d{});
    Trf201120240Reader::write(w, VxGeMatrix3d{});
    num(w, 0.25);
    i32(w, 1);
    FamElemVisibility201120240Reader::write(w, 2);
    i32(w, 3);
    for (int k = 0; k < 4; ++k) flag(w, false);
    cond(w, 4);  // "GPoint"
    w.writeCount(c.count);
    for (auto [k, v] : c.entries) {
      id(w, k);
      i32(w, v);
    }
    str(w, "point");
    r.run(2792, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.count;
    EXPECT_EQ(*callValue(r.object(), "setCurvesDrivenByPoint"), c.map) << c.count;
    EXPECT_EQ(*callValue(r.object(), "setNameParam"), Value::string("point")) << c.count;
  }
}

}  // namespace
}  // namespace recordtest
