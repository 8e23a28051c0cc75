// The parameter-definition part and its group type id, the panel schedule
// data whose base part the host's table-data reader reads, the override
// settings' storage member resolved before the next field, the unit type id,
// the trim neighbour's fixed pair and the object styles' source.
#include <string>

#include "impl/VxBmPanelScheduleData.h"
#include "impl/VxBmTableData.h"
#include "records2011_support.h"

namespace records2011 {
namespace {

using Records27b = LeavesNothingAlive;

// The stand-in's type id of an element's handle, the handle being the id's value.
Value typeIdOfHandle(std::uint64_t h) { return Value::string("handle:" + std::to_string(h)); }

// The group type id is the type id of the id's handle, the null id's
// included; a class without fields of its own ends with that part.
TEST_F(Records27b, ParamDefGroupTypeIdIsTheTypeIdOfTheHandle) {
  const struct {
    unsigned index;
    const char* cls;
    std::int64_t group;
  } cases[] = {{205, "VxBmParamDef", 77}, {205, "VxBmParamDef", 0}, {1732, "VxBmParamDefAirVolumeCalculationType", 9},
               {1733, "VxBmParamDefAnalysisDisplayStyle", 123456789}};
  for (const auto& c : cases) {
    Read r;
    StreamWriter w;
    paramDefPart(w, c.group);
    r.run(c.index, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.index;
    EXPECT_EQ(className(r.object()), c.cls);
    EXPECT_EQ(callsOf(r.object()), (Calls{{"setCaption", Value::string("caption")},
                                          {"setParamElemId", vx::toValue(VxDbHandle(1))},
                                          {"setGroupTypeId", typeIdOfHandle(static_cast<std::uint64_t>(c.group))},
                                          {"setIsReadOnly", Value::boolean(false)},
                                          {"setIsUserVisible", Value::boolean(true)}}))
        << c.index;
    EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, c.cls}}));
  }
  EXPECT_NE(typeIdOfHandle(1), typeIdOfHandle(2));
}

void panelScheduleData(StreamWriter& w, int config) {
  TableData201120110Reader::write(w, VxSmartPtr<VxBmTableData>::attach(
                                         static_cast<VxBmTableData*>(VxBmTableData::desc()->create())));
  cond(w, 1);  // "ActivePhaseloadStyle"
  ids(w, {5, 5, 4});
  cond(w, 2);  // "InactivePhaseloadStyle"
  id(w, 6);
  id(w, 7);
  VxInt32Reader::write(w, 42);
  VxInt32Reader::write(w, config);
  VxInt32Reader::write(w, -1);
  VxInt32Reader::write(w, 99);
  for (int k = 0; k < 11; ++k) boolReader::write(w, k % 3 == 0);
}

// The table-data part is read by the host's reader into the object itself:
// one object, announced once; the enumerations pass as read, in range or not.
TEST_F(Records27b, PanelScheduleDataReadsItsTablePartIntoItself) {
  for (int config : {0, 7, -5}) {
    Read r;
    StreamWriter w;
    panelScheduleData(w, config);
    r.run(1720, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << config;
    EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmPanelScheduleData"}}));
    const VxBmObject* o = r.object();
    EXPECT_EQ(*callValue(o, "setElemArrLoadClassifications"),
              Value::array({Value::id(5), Value::id(5), Value::id(4)}));
    EXPECT_EQ(*callValue(o, "setNumberOfSlots"), Value::integer(42));
    EXPECT_EQ(*callValue(o, "setPanelConfiguration"), Value::integer(config));
    EXPECT_EQ(*callValue(o, "setPhaseLoadType"), Value::integer(-1));
    EXPECT_EQ(*callValue(o, "setScheduleType"), Value::integer(99));
    EXPECT_EQ(*callValue(o, "setIsSummaryShowsVerticalHeaders"), Value::boolean(false));
    EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"ActivePhaseloadStyle", "InactivePhaseloadStyle"}));
  }
  VxSmartPtr<VxBmObject> target = create(VxBmPanelScheduleData::desc());
  {
    Read r;
    StreamWriter w;
    panelScheduleData(w, 1);
    r.run(1720, w, target);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(r.object(), target.get());
    EXPECT_TRUE(r.trail().empty());
  }
  target = create(VxBmTableData::desc());
  {
    Read r;
    StreamWriter w;
    panelScheduleData(w, 1);
    EXPECT_THROW(r.run(1720, w, target), VxError_NotThatKindOfClass);
    EXPECT_EQ(r.consumed, 0u);
  }
  target = nullptr;
}

// Field 11 is a member of the storage object; it is resolved right after it
// is read, before field 12: a record that ends there has had its resolve.
// No other member is resolved.
TEST_F(Records27b, OverrideSettingsResolveTheStoredMemberBeforeTheNextField) {
  for (bool whole : {true, false}) {
    Read r;
    StreamWriter w;
    VxInt32Reader::write(w, 2);
    for (int k = 0; k < 3; ++k) boolReader::write(w, true);
    for (int k = 5; k <= 11; ++k) cond(w, k);
    if (whole)
      for (int k = 12; k <= 15; ++k) cond(w, k);
    if (whole) {
      r.run(1718, w);
      ASSERT_EQ(r.consumed, r.bytes.size());
      EXPECT_EQ(*callValue(r.object(), "setDetailLevel"), Value::integer(2));
    } else {
      EXPECT_ANY_THROW(r.run(1718, w));
    }
    const auto& entries = r.session.queue.entries();
    ASSERT_EQ(entries.size(), whole ? 11u : 7u);
    EXPECT_EQ(recordtest::memberName(entries[6].disposition), "m_oShowLinesOnly");
    EXPECT_EQ(className(static_cast<VxBmObject*>(entries[6].disposition.owner)), "VxBmUnusedStorage2011_1675");
    EXPECT_EQ(recordtest::memberName(entries[5].disposition), "CutLineColor");
    ASSERT_EQ(r.session.queue.resolves().size(), 1u);
    EXPECT_EQ(recordtest::memberName(r.session.queue.resolves()[0].disposition), "m_oShowLinesOnly");
    if (whole) {
      EXPECT_EQ(recordtest::memberName(entries[10].disposition), "CutForegroundPatternColorOverrider");
    }
  }
}

// The unit type id: any int32 becomes the type id of that unit type.
TEST_F(Records27b, NumberConstantTakesItsUnitTypeIdFromTheCode) {
  for (int code : {0, 17, -1, 100000}) {
    Read r;
    StreamWriter w;
    doubleReader::write(w, 2.5);
    VxInt32Reader::write(w, code);
    r.run(1698, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    const VxBmVizudTypeId want(static_cast<VxString>(VxBmVizudTypeIdInternal(static_cast<VxBm::UnitType::Enum>(code))));
    EXPECT_EQ(callsOf(r.object()),
              (Calls{{"setValue", Value::number(2.5)}, {"setSpecTypeId", vx::toValue(want)}}))
        << code;
  }
}

// The corner angles are exactly two doubles with no count before them.
TEST_F(Records27b, TrimNeighbourReadsTwoCornerAnglesWithoutACount) {
  Read r;
  StreamWriter w;
  cond(w, 1);
  cond(w, 2);
  VxGeVector3dReader<double>::write(w, VxGeVector3d{1, 2, 3});
  doubleReader::write(w, 0.25);
  doubleReader::write(w, 0.75);
  doubleReader::write(w, 9);
  id(w, 10);
  VxUInt8Reader::write(w, 0xF0);
  boolReader::write(w, true);
  boolReader::write(w, false);
  r.run(1671, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(*callValue(r.object(), "setCornerAngles"), Value::array({Value::number(0.25), Value::number(0.75)}));
  EXPECT_EQ(*callValue(r.object(), "setAngle"), Value::number(9));
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"TrimPath", "TrimPath2"}));
}

// The segment curve's document reference is consumed and "Database" is
// resolved whatever it holds; nothing reaches the queue for it.
TEST_F(Records27b, MultiSegmentCurveResolvesTheDatabaseWhateverTheReference) {
  for (int doc : {0, 1, 5}) {
    Read r;
    StreamWriter w;
    w.writeCount(0);
    cond(w, 1);  // "ChordCurve"
    VxInt32Reader::write(w, 3);
    ControlledDocAccess201120240Reader::write(w, doc);
    r.run(1673, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << doc;
    EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"ChordCurve"});
    ASSERT_EQ(r.session.queue.resolves().size(), 1u);
    EXPECT_EQ(recordtest::memberName(r.session.queue.resolves()[0].disposition), "Database");
    EXPECT_EQ(r.session.queue.resolves()[0].disposition.owner, static_cast<void*>(r.object()));
  }
}

// The object styles are new objects each; the source of the storage object
// is queued and resolved once, also for an empty list.
TEST_F(Records27b, ObjectStylesResolveTheirSourceOnce) {
  for (int count : {0, 2}) {
    Read r;
    StreamWriter w;
    w.writeCount(count);
    for (int k = 0; k < count; ++k) {
      recordtest::common(w, 5800);
      ObjectStyleId201120240Reader::write(w, 10 + k);
      VxInt32Reader::write(w, 1);
      ColorId201120240Reader::write(w, 20 + k);
      LineStyleId201120240Reader::write(w, 30 + k);
      MaterialId201120240Reader::write(w, 40 + k);
      VxInt32Reader::write(w, 2);
      VxInt32Reader::write(w, 3);
    }
    staticInt(w, 4);
    r.run(1702, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << count;
    const Value* set = callValue(r.object(), "setObjectStylesSet");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->items.size(), static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
      auto* style = static_cast<VxBmObject*>(set->items[k].object->queryX(VxBmObject::desc()));
      EXPECT_EQ(*callValue(style, "setIdx"), Value::integer(10 + k));
      EXPECT_EQ(*callValue(style, "setMaterialId"), Value::integer(40 + k));
    }
    ASSERT_EQ(r.session.queue.resolves().size(), 1u);
    const auto& d = r.session.queue.resolves()[0].disposition;
    EXPECT_EQ(recordtest::memberName(d), "m_pSource");
    EXPECT_EQ(className(static_cast<VxBmObject*>(d.owner)), "VxBmUnusedStorage2011_1659");
  }
}

}  // namespace
}  // namespace records2011
