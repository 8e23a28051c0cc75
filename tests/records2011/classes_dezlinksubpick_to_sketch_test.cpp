// The class records from DezLinkSubPick to Sketch: the schedule instance's
// rotation code, flags handed on as enumeration values, the schedule field
// and schema with their storage members, deferred lists and headers, the
// section read through its graphics part, and the fixed-count arrays.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fields.h"

namespace records2011 {
namespace {

using namespace fields;
using recordtest::typedArray;
using Records2011 = LeavesNothingAlive;
using Stored = std::vector<std::pair<std::string, Value>>;

int resolvedCount(const Read& r) { return static_cast<int>(r.session.queue.resolves().size()); }

// The rotation in degrees becomes its code by exact comparison: -90 is 1, 90
// is 2, everything else 0.
TEST_F(Records2011, ScheduleInstanceHandsOnTheRotationCode) {
  struct Case {
    double degrees;
    int code;
  };
  const Case cases[] = {{-90.0, 1},
                        {90.0, 2},
                        {0.0, 0},
                        {-0.0, 0},
                        {180.0, 0},
                        {270.0, 0},
                        {-270.0, 0},
                        {89.999, 0},
                        {std::nextafter(-90.0, 0.0), 0},
                        {std::numeric_limits<double>::quiet_NaN(), 0},
                        {std::numeric_limits<double>::infinity(), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    Read r;
    StreamWriter w;
    ElementPart().write(w);
    VxGePoint3dReader<double>::write(w, VxGePoint3d{1, 2, 3});
    num(w, c.degrees);
    id(w, 5);
    id(w, 6);
    r.run(2413, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(*callValue(r.object(), "setRotationValue"), Value::integer(c.code));
    EXPECT_EQ(*callValue(r.object(), "setScheduleId"), Value::id(5));
    EXPECT_EQ(*callValue(r.object(), "setInternalScheduleId"), Value::id(6));
  }
}

// A flag handed to a setter that takes an enumeration is its value 0 or 1.
TEST_F(Records2011, ScheduleSortFieldHandsTheOrderFlagOnAsZeroOrOne) {
  for (bool descending : {false, true}) {
    Read r;
    StreamWriter w;
    i32(w, 3);
    i32(w, 4);
    flag(w, descending);
    r.run(2419, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(callsOf(r.object()), (Calls{{"setFieldId", Value::integer(3)},
                                          {"setGroupingFlags", Value::integer(4)},
                                          {"setSortOrder", Value::integer(descending ? 1 : 0)}}));
  }
}

// The schedule field keeps three members in storage key 2360 (an unsigned
// alignment, an element id, an int32 angle), hands its source type on
// unchanged and its display flag as 0 or 1, and delivers each item of its
// conditional formats to one member without resolving anything.
TEST_F(Records2011, ScheduleFieldSplitsItsFieldsBetweenSettersStorageAndQueue) {
  Read r;
  StreamWriter w;
  str(w, "Area");
  w.writeCount(2);
  i32(w, 7);
  i32(w, 8);
  num(w, 1.25);
  num(w, 2.5);
  u32(w, 0x80000001u);  // "m_alignment"
  i32(w, 99);           // setSourceType: no value is mapped
  id(w, 11);
  id(w, 12);  // "m_zoneSchemeId"
  i32(w, -45);  // "m_headingAngle"
  i32(w, 13);
  i32(w, 14);
  flag(w, true);   // setDisplayType
  flag(w, false);  // setIsHidden
  cond(w, 1);
  cond(w, 2);
  cond(w, 3);
  condList(w, {4, 5, 6});
  r.run(2409, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(storedIn(r, o, "VxBmUnusedStorage2011_2360"),
            (Stored{{"m_alignment", Value::uinteger(0x80000001u)},
                    {"m_zoneSchemeId", Value::id(12)},
                    {"m_headingAngle", Value::integer(-45)}}));
  EXPECT_EQ(*callValue(o, "setHeaderIds"), Value::array({Value::integer(7), Value::integer(8)}));
  EXPECT_EQ(*callValue(o, "setSourceType"), Value::integer(99));
  EXPECT_EQ(*callValue(o, "setDisplayType"), Value::integer(1));
  EXPECT_EQ(*callValue(o, "setPercentageById"), Value::integer(14));
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"FormatOptions", "Expression", "ParamDef", "CondFormatArray",
                                                  "CondFormatArray", "CondFormatArray"}));
  EXPECT_EQ(resolvedCount(r), 0);
}

// Each header of the schema's header set is a new object that the hooks hear
// of once; the schema itself is told once too. Its four flags go to storage
// key 2367 among the setters.
TEST_F(Records2011, ScheduleSchemaCreatesOneObjectPerHeader) {
  Read r;
  StreamWriter w;
  condList(w, {1});
  condList(w, {});
  condList(w, {2, 3});
  cond(w, 4);
  w.writeCount(3);
  for (int k = 0; k < 3; ++k) {
    i32(w, 20 + k);
    str(w, "h");
  }
  for (int k = 1; k <= 11; ++k) id(w, k);
  i32(w, 30);
  i32(w, 31);
  for (int k = 0; k < 8; ++k) flag(w, false);
  for (bool b : {true, false, false, true}) flag(w, b);  // bold and italic
  for (int k = 0; k < 11; ++k) flag(w, true);
  str(w, "title");
  r.run(2416, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmScheduleSchema"},
                             {Event::Created, "VxBmScheduleHeader"},
                             {Event::Created, "VxBmScheduleHeader"},
                             {Event::Created, "VxBmScheduleHeader"}}));
  const Value* headers = callValue(o, "setHeaderSet");
  ASSERT_NE(headers, nullptr);
  ASSERT_EQ(headers->items.size(), 3u);
  EXPECT_EQ(*callValue(recordtest::asObject(headers->items[2]), "setId"), Value::integer(22));
  EXPECT_EQ(storedIn(r, o, "VxBmUnusedStorage2011_2367"),
            (Stored{{"m_headerBold", Value::boolean(true)},
                    {"m_bodyBold", Value::boolean(false)},
                    {"m_headerItalic", Value::boolean(false)},
                    {"m_bodyItalic", Value::boolean(true)}}));
  EXPECT_EQ(*callValue(o, "setZoneSchemeId"), Value::id(11));
  EXPECT_EQ(*callValue(o, "setAltScheduleTitle"), Value::string("title"));
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"SortFieldArray", "FilterArray", "FilterArray", "EmbeddedSchema"}));
  EXPECT_EQ(resolvedCount(r), 0);
}

// The empty schedule data record reads no byte; the hooks hear of it once.
TEST_F(Records2011, ScheduleDataReadsNothing) {
  Read r;
  StreamWriter w;
  i32(w, 5);  // the next record's
  r.run(2408, w);
  EXPECT_EQ(r.consumed, 0u);
  EXPECT_EQ(r.trail(), (Trail{{Event::Created, "VxBmScheduleData"}}));
  EXPECT_TRUE(r.object()->calls().empty());
}

// The section graphics' own fields after a viewer part: a front cut of n
// groups of exactly three doubles, and a callout map that keeps the first of
// two entries with one id.
void sectionGraphicsFields(StreamWriter& w) {
  num(w, 0.5);
  VxGeVector3dReader<double>::write(w, VxGeVector3d{1, 0, 0});
  VxGePoint3dReader<double>::write(w, VxGePoint3d{2, 2, 2});
  id(w, 3);
  id(w, 4);
  i32(w, 5);
  i32(w, 6);
  for (bool b : {true, false, true}) flag(w, b);
  w.writeCount(2);
  for (int k = 0; k < 6; ++k) num(w, k);
  cond(w, 7);  // "CreationViewData"
  w.writeCount(2);
  for (int k = 0; k < 2; ++k) {
    id(w, 8);
    common(w, 5571);
  }
}

// A section is read through its graphics part on the same object: the hooks
// hear of the section once on creation and once after its last field, and the
// graphics part adds no notification of its own. The view type goes to
// storage key 2371.
TEST_F(Records2011, SectionReadsItsGraphicsPartOnTheSameObject) {
  Read r;
  StreamWriter w;
  sample(w, 436);
  sectionGraphicsFields(w);
  id(w, 9);  // "m_dbViewTypeId"
  r.run(2420, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  const Trail seen = r.trail();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), (std::pair<Event, std::string>{Event::Created, "VxBmSection"}));
  EXPECT_EQ(seen.back(), (std::pair<Event, std::string>{Event::ElementRead, "VxBmSection"}));
  int sectionCalls = 0;
  int callouts = 0;
  for (const auto& [event, cls] : seen) {
    if (cls == "VxBmSection" || cls == "VxBmSectionGraphics") ++sectionCalls;
    if (cls == "VxBmCalloutGraphicsViewData") ++callouts;
  }
  EXPECT_EQ(sectionCalls, 2);
  EXPECT_EQ(callouts, 2);  // the repeated entry's object is read, told, then dropped
  EXPECT_EQ(*callValue(o, "setFrontCut"),
            Value::array({Value::array({Value::number(0), Value::number(1), Value::number(2)}),
                          Value::array({Value::number(3), Value::number(4), Value::number(5)})}));
  const Value* callout = callValue(o, "setViewDataMapForCallout");
  ASSERT_NE(callout, nullptr);
  ASSERT_EQ(callout->items.size(), 1u);
  EXPECT_EQ(callout->items[0].items[0], Value::id(8));
  EXPECT_EQ(storedIn(r, o, "VxBmUnusedStorage2011_2371"), (Stored{{"m_dbViewTypeId", Value::id(9)}}));
}

// The contour points are n groups of exactly three doubles, kept in storage
// key 2393 as one typed array of typed double arrays; none stores an empty one.
TEST_F(Records2011, SiteContourKeepsItsPointsAsNestedTypedArrays) {
  for (int count : {0, 2}) {
    SCOPED_TRACE(count);
    Read r;
    StreamWriter w;
    ElementPart().write(w);
    w.writeCount(count);
    for (int k = 0; k < 3 * count; ++k) num(w, k);
    num(w, 12.5);
    r.run(2442, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    std::vector<Value> groups;
    for (int g = 0; g < count; ++g)
      groups.push_back(
          typedArray(263, {Value::number(3 * g), Value::number(3 * g + 1), Value::number(3 * g + 2)}));
    EXPECT_EQ(storedIn(r, r.object(), "VxBmUnusedStorage2011_2393"), (Stored{{"m_cpts", typedArray(519, groups)}}));
    EXPECT_EQ(*callValue(r.object(), "setElevation"), Value::number(12.5));
  }
}

// Fixed-count int arrays take exactly their items with no count before them:
// two vertex tags for the explicit crease, four reference ids (kept in
// storage key 2358 as a typed int array) for the rectangular opening step.
TEST_F(Records2011, FixedIntArraysTakeNoCount) {
  {
    Read r;
    StreamWriter w;
    i32(w, 1);
    i32(w, -2);
    i32(w, 3);
    i32(w, 4);  // the next record's
    r.run(2403, w);
    EXPECT_EQ(r.consumed, r.bytes.size() - 5);
    EXPECT_EQ(callsOf(r.object()), (Calls{{"setId", Value::integer(1)},
                                          {"setVertexTags", Value::array({Value::integer(-2), Value::integer(3)})}}));
  }
  {
    Read r;
    StreamWriter w;
    common(w, 6099);
    for (int v : {0, -1, 2, 3}) i32(w, v);
    i32(w, 4);  // the next record's
    r.run(2407, w);
    EXPECT_EQ(r.consumed, r.bytes.size() - 5);
    EXPECT_EQ(storedIn(r, r.object(), "VxBmUnusedStorage2011_2358"),
              (Stored{{"m_refIds", typedArray(261, {Value::integer(0), Value::integer(-1), Value::integer(2),
                                                    Value::integer(3)})}}));
  }
}

}  // namespace
}  // namespace records2011
