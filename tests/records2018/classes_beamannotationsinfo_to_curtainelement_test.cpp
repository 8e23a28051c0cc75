// The class records from BeamAnnotationsInfo to CurtainElement: what a record
// consumes, which hooks are told and in which order, and what the model, the
// unused storage and the dynamic queue receive.
#include <algorithm>
#include <map>

#include "impl/VxBmBeamEndReferenceControl.h"
#include "impl/VxBmConnectorOperation.h"
#include "records_support.h"

namespace recordtest {
namespace {


void staticInt(StreamWriter& w, int v) { StaticIntegerReader::write(w, v); }

// One colour-fill entry: the colour word, then ten fields; the fourth, a
// bool, belongs to the unused storage.
void colourFillEntry(StreamWriter& w, std::uint32_t word, bool lowest) {
  VxUInt32Reader::write(w, word);
  id(w, 61);
  flag(w, true);    // setByRange
  flag(w, lowest);  // m_bIsLowest
  for (bool b : {false, true, false, true, false}) flag(w, b);
  str(w, "caption");
  ParamStorage201120240Reader::write(w, VxTfVariant(5));
}

using Records12 = LeavesNothingAlive;

// The colour word becomes a colour with one call made on it, and the fourth
// field goes to the entry's unused storage as a bool, not to a setter.
TEST_F(Records12, ColourFillEntryConvertsItsColourAndStoresItsLowestFlag) {
  const struct {
    std::uint32_t word;
    bool lowest;
    Value colour;
  } cases[] = {
      {0x01ABCDEFu, true, Value::array({Value::string("setColorMethod"), Value::integer(200)})},
      {0x00ABCDEFu, false, Value::array({Value::string("setRGB"), Value::uinteger(0x00EFCDABu)})},
  };
  for (const auto& c : cases) {
    Read r;
    StreamWriter w;
    colourFillEntry(w, c.word, c.lowest);
    r.run(641, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    VxBmObject* o = r.object();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setColor", "setFillPatternId", "setByRange",
                                                        "setDefaultCaption", "setColorManually", "setHidden",
                                                        "setInUse", "setIsPlaceholder", "setCaption",
                                                        "setParamStorage"}));
    const Calls calls = callsOf(o);
    EXPECT_EQ(calls[0].second.s, "VxBmCmColor");
    EXPECT_EQ(calls[0].second.items, std::vector<Value>{c.colour}) << std::hex << c.word;
    EXPECT_EQ(calls[3].second, Value::boolean(false));  // the bool after the stored one
    auto storages = r.session.storages->storagesOf(o);
    ASSERT_EQ(storages.size(), 1u);
    ASSERT_EQ(storages[0]->memberSets().size(), 1u);
    EXPECT_EQ(storages[0]->memberSets()[0].member->name().toUtf8(), "m_bIsLowest");
    EXPECT_EQ(vx::toValue(storages[0]->memberSets()[0].value), Value::boolean(c.lowest));
    EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmColorFillData"},
                                                                         {Event::ElementRead, "VxBmColorFillData"}}));
  }
}

// Each entry of a scheme is a new object that announces itself, both times,
// before the scheme goes on; the scheme's own read comes last.
TEST_F(Records12, ColourFillSchemeEntriesNotifyInsideTheSchemeRead) {
  Read r;
  StreamWriter w;
  ElementPart element;
  element.write(w);
  w.writeCount(2);
  colourFillEntry(w, 0x00010203u, false);
  colourFillEntry(w, 0x01000000u, true);
  doubleReader::write(w, 1.5);
  doubleReader::write(w, 2.5);
  for (int k = 1; k <= 4; ++k) id(w, 70 + k);
  for (bool b : {true, false, true}) flag(w, b);
  str(w, "title");
  str(w, "name");
  cond(w, 9);        // "FormatOptions"
  w.writeCount(0);   // the link-symbol map
  r.run(644, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{
                              {Event::Created, "VxBmColorFillSchema"},
                              {Event::Created, "VxBmColorFillData"},
                              {Event::ElementRead, "VxBmColorFillData"},
                              {Event::Created, "VxBmColorFillData"},
                              {Event::ElementRead, "VxBmColorFillData"},
                              {Event::ElementRead, "VxBmColorFillSchema"}}));
  const Calls calls = callsOf(o);
  const auto entries = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.first == "setColorFillArr"; });
  ASSERT_NE(entries, calls.end());
  ASSERT_EQ(entries->second.items.size(), 2u);
  EXPECT_EQ(entries->second.items[0].object.get(), r.hooks()[1].object.get());
  EXPECT_EQ(entries->second.items[1].object.get(), r.hooks()[3].object.get());
  EXPECT_EQ(calls.back(), (std::pair<std::string, Value>{"setLinkSymbolToParamValuesMap", Value::array({})}));
  EXPECT_EQ(queuedMembers(r).back(), "FormatOptions");
  EXPECT_EQ(r.session.queue.entries().back().disposition.owner, static_cast<void*>(o));
}

// A map that meets a key again keeps the value read first and still consumes
// the later pair.
TEST_F(Records12, SchemeSettingMapKeepsTheFirstValueOfAKey) {
  Read r;
  StreamWriter w;
  w.writeCount(3);
  for (auto [k, v] : {std::pair{5, 7}, std::pair{5, 9}, std::pair{3, 4}}) {
    id(w, k);
    id(w, v);
  }
  flag(w, true);
  r.run(647, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  std::map<VxBmObjectId, VxBmObjectId> want{{VxBmObjectId::fromValue(5), VxBmObjectId::fromValue(7)},
                                            {VxBmObjectId::fromValue(3), VxBmObjectId::fromValue(4)}};
  EXPECT_EQ(callsOf(r.object()),
            (Calls{{"setCategoryToSchema", rk::valueOf(want)}, {"setBackground", Value::boolean(true)}}));
}

// The cell map meets one coordinate key twice (the shared reader gives the
// same coordinates each time): the later contents object is still read and
// announced, then released with its dropped entry.
TEST_F(Records12, CellMapWithARepeatedKeyKeepsTheFirstContents) {
  Read r;
  StreamWriter w;
  common(w, 6099);  // the geometry-step part
  i32(w, 12);
  w.writeCount(2);
  for (int k = 0; k < 2; ++k) {
    common(w, 4906);
    w.writeCount(1);
    i32(w, 40 + k);  // the edge tag tells the two contents apart
    i32(w, 3);
    for (int n = 1; n <= 5; ++n) id(w, 10 * k + n);
  }
  w.writeCount(0);
  w.writeCount(0);
  r.run(548, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmCGridDivideFaceGStep"},
                                                                       {Event::Created, "VxBmCGCellContents"},
                                                                       {Event::Created, "VxBmCGCellContents"}}));
  EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setDriverId", "setCellMap", "setEdgeToOriginalEdgeMap",
                                                      "setOriginalToEdgeSegs"}));
  const Value cells = callsOf(o)[1].second;
  ASSERT_EQ(cells.items.size(), 1u);
  ASSERT_EQ(cells.items[0].items.size(), 2u);
  const Value& kept = cells.items[0].items[1];
  ASSERT_EQ(kept.kind, Value::Kind::Object);
  EXPECT_EQ(kept.object.get(), r.hooks()[1].object.get());
  const auto* contents = static_cast<const VxBmObject*>(kept.object->queryX(VxBmObject::desc()));
  EXPECT_EQ(callsOf(contents).front(), (std::pair<std::string, Value>{"setEdgeTags", Value::array({Value::integer(40)})}));
}

// Fixed arrays carry no count: the fields follow one another and a byte after
// the record is left alone.
TEST_F(Records12, FixedArraysReadNoCount) {
  {
    Read r;
    StreamWriter w;
    id(w, 1);
    id(w, 2);
    flag(w, true);
    flag(w, false);
    flag(w, true);  // the next record's
    r.run(536, w);
    EXPECT_EQ(r.consumed, r.bytes.size() - 2);
    EXPECT_EQ(callsOf(r.object()),
              (Calls{{"setNbrMullionId", Value::array({Value::id(1), Value::id(2)})},
                     {"setFlipped", Value::array({Value::boolean(true), Value::boolean(false)})}}));
  }
  {
    Read r;
    StreamWriter w;
    ElementPart element;
    element.write(w);
    for (double d : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) doubleReader::write(w, d);
    id(w, 7);
    id(w, 8);
    i32(w, 9);
    i32(w, 10);
    r.run(516, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    Calls own = callsOf(r.object());
    own.erase(own.begin(), own.begin() + static_cast<long>(element.calls().size()));
    EXPECT_EQ(own, (Calls{{"setVOrigin", Value::array({Value::number(1), Value::number(2), Value::number(3)})},
                          {"setVDirection", Value::array({Value::number(4), Value::number(5), Value::number(6)})},
                          {"setBoxBase", Value::id(7)},
                          {"setStyle", Value::id(8)},
                          {"setNCommand", Value::integer(9)},
                          {"setNTag", Value::integer(10)}}));
  }
}

// A deferred list hands every item to the queue under the one member, in
// stream order; a count of zero or below reads nothing more and still lets
// the next field follow.
TEST_F(Records12, DeferredListsQueueEveryItemAndNothingForAnEmptyCount) {
  for (const std::vector<int>& items : {std::vector<int>{}, std::vector<int>{4, 5, 6}}) {
    Read r;
    StreamWriter w;
    i32(w, 1);
    i32(w, 2);
    w.writeCount(0);  // the geometry-table entries
    condList(w, items);
    r.run(492, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    VxBmObject* o = r.object();
    ASSERT_EQ(r.session.queue.entries().size(), items.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
      EXPECT_EQ(memberName(r.session.queue.entries()[k].disposition), "FilledTables");
      EXPECT_EQ(r.session.queue.entries()[k].disposition.owner, static_cast<void*>(o));
      EXPECT_EQ(r.session.queue.entries()[k].value, VxTfVariant(items[k]));
    }
    EXPECT_TRUE(r.session.queue.resolves().empty());
    EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setStartIndex", "setFilledBase", "setBigTable"}));
  }
  // A negative count consumes the count alone.
  Read r;
  StreamWriter w;
  w.writeCount(-2);  // "Cuttings"
  id(w, 3);
  VxUInt16Reader::write(w, 65535);
  staticInt(w, 8);   // "Database"
  r.run(635, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"Database"});
  EXPECT_EQ(r.session.queue.entries()[0].value, VxTfVariant(8));
  EXPECT_EQ(callsOf(r.object()), (Calls{{"setDbViewId", Value::id(3)}, {"setIndex", Value::uinteger(65535)}}));
}

// Value-struct items create nothing and tell no hook; a negative count gives
// an empty array that still goes to its setter.
TEST_F(Records12, ChoiceListEntriesAreValuesWithoutHooks) {
  for (int count : {2, 0, -1}) {
    Read r;
    StreamWriter w;
    w.writeCount(count);
    for (int k = 0; k < count; ++k) {
      i32(w, 10 + k);
      id(w, 20 + k);
    }
    i32(w, -4);
    r.run(662, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << count;
    const Calls calls = callsOf(r.object());
    ASSERT_EQ(setterNames(r.object()), (std::vector<std::string>{"setChoiceInfoArr", "setStorageType"}));
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    ASSERT_EQ(calls[0].second.items.size(), n);
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_EQ(*structField(calls[0].second.items[k], "setValueInt"), Value::integer(10 + static_cast<int>(k)));
      EXPECT_EQ(*structField(calls[0].second.items[k], "setValueElemId"), Value::id(20 + static_cast<int>(k)));
    }
    EXPECT_EQ(calls[1].second, Value::integer(-4));
    EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmComboChoiceList"}}));
  }
}

// A target of the class is filled without any hook, also by an element
// class.
TEST_F(Records12, TargetIsFilledSilently) {
  VxSmartPtr<VxBmObject> right = create(VxBmBeamEndReferenceControl::desc());
  {
    StreamWriter w;
    ElementPart element;
    element.write(w);
    id(w, 5);
    i32(w, 1);
    Read filled;
    filled.run(479, w, right);
    ASSERT_EQ(filled.consumed, filled.bytes.size());
    EXPECT_EQ(filled.object(), right.get());
    EXPECT_TRUE(filled.hooks().empty());
    EXPECT_EQ(callsOf(right.get()).back(), (std::pair<std::string, Value>{"setEndIdx", Value::integer(1)}));
  }
  right = nullptr;
}

// A connector id as its record holds it: element id, index, connector type.
void connectorId(StreamWriter& w, int seed) {
  id(w, seed);
  i32(w, seed + 1);
  i32(w, seed + 2);
}

// Each connector-id member is a new object that announces its creation, also
// when the operation itself is a target; none of them is an element.
TEST_F(Records12, ConnectorOperationCreatesTwoDistinctIds) {
  VxSmartPtr<VxBmObject> target = create(VxBmConnectorOperation::desc());
  for (bool withTarget : {false, true}) {
    Read r;
    StreamWriter w;
    connectorId(w, 10);
    connectorId(w, 20);
    i32(w, 3);
    flag(w, true);
    r.run(749, w, withTarget ? target : nullptr);
    ASSERT_EQ(r.consumed, r.bytes.size());
    VxBmObject* o = r.object();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o == target.get(), withTarget);
    std::vector<std::pair<Event, std::string>> want{{Event::Created, "VxBmConnectorId"},
                                                    {Event::Created, "VxBmConnectorId"}};
    if (!withTarget) want.insert(want.begin(), {Event::Created, "VxBmConnectorOperation"});
    EXPECT_EQ(r.trail(), want);
    const Calls calls = callsOf(o);
    const Calls own(calls.end() - 4, calls.end());
    EXPECT_EQ(own[0].first, "setPrimary");
    EXPECT_EQ(own[1].first, "setSecondary");
    ASSERT_EQ(own[0].second.kind, Value::Kind::Object);
    EXPECT_NE(own[0].second.object.get(), own[1].second.object.get());
    const auto* primary = static_cast<const VxBmObject*>(own[0].second.object->queryX(VxBmObject::desc()));
    EXPECT_EQ(callsOf(primary), (Calls{{"setId", Value::id(10)},
                                       {"setIndex", Value::integer(11)},
                                       {"setConnType", Value::integer(12)}}));
    EXPECT_EQ(own[2], (std::pair<std::string, Value>{"setOperation", Value::integer(3)}));
    EXPECT_EQ(own[3], (std::pair<std::string, Value>{"setDelayedTouch", Value::boolean(true)}));
  }
  target = nullptr;
}

// "Element" comes through the static-integer reader; "Modifiers" is a list
// whose items all go to the one member, none for an empty count.
TEST_F(Records12, ConnectorDeliversItsTwoDeferredMembers) {
  for (const std::vector<int>& modifiers : {std::vector<int>{}, std::vector<int>{7, 8}}) {
    Read r;
    StreamWriter w;
    w.writeCount(1);
    connectorId(w, 30);
    staticInt(w, 4);
    i32(w, 5);
    i32(w, -6);
    condList(w, modifiers);
    r.run(725, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    VxBmObject* o = r.object();
    std::vector<std::string> members{"Element"};
    members.insert(members.end(), modifiers.size(), "Modifiers");
    EXPECT_EQ(queuedMembers(r), members);
    for (const auto& e : r.session.queue.entries()) EXPECT_EQ(e.disposition.owner, static_cast<void*>(o));
    EXPECT_EQ(r.session.queue.entries()[0].value, VxTfVariant(4));
    EXPECT_TRUE(r.session.queue.resolves().empty());
    EXPECT_EQ(setterNames(o), (std::vector<std::string>{"setRefs", "setIndex", "setConnectorType"}));
    EXPECT_EQ(callsOf(o)[2].second, Value::integer(-6));
    EXPECT_EQ(r.hookCount(Event::ElementRead), 0);
  }
}

// Three empty counts are the whole record: an empty array for the setter and
// nothing for the queue.
TEST_F(Records12, ConnectorManagerWithEmptyCountsQueuesNothing) {
  Read r;
  StreamWriter w;
  for (int k = 0; k < 3; ++k) w.writeCount(0);
  r.run(747, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(callsOf(r.object()), (Calls{{"setDeletedConnectors", Value::array({})}}));
  EXPECT_TRUE(r.session.queue.entries().empty());
}

// The profile type is a 64-bit enumeration: the int32 reaches it widened
// with its sign.
TEST_F(Records12, ConnectorDataCellWidensItsProfileTypeWithItsSign) {
  const std::pair<int, long long> cases[] = {{5, 5}, {-1, -1}, {-2147483647 - 1, -2147483648LL}};
  for (const auto& [stored, widened] : cases) {
    Read r;
    StreamWriter w;
    w.writeCount(0);
    cond(w, 1);  // "RelevantParams"
    for (int v : {2, 3, 4}) i32(w, v);
    i32(w, stored);
    r.run(729, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    const Calls calls = callsOf(r.object());
    ASSERT_EQ(calls.back().first, "setProfileType");
    EXPECT_EQ(calls.back().second, Value::integer(widened)) << stored;
    EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"RelevantParams"});
  }
}

// The layered structure: the deferred value first, then the layers (each a
// new object), the colour word and two face-key lists with a count each.
TEST_F(Records12, CompoundStructureReadsItsLayersColourAndTwoKeyLists) {
  Read r;
  StreamWriter w;
  cond(w, 3);  // "VertRegStructure"
  w.writeCount(2);
  for (int k = 0; k < 2; ++k) {
    doubleReader::write(w, 0.25 * (k + 1));
    i32(w, 1);
    i32(w, 0);
    id(w, 40 + k);
    id(w, -1);
    i32(w, k);
    flag(w, k == 1);
  }
  id(w, 9);
  VxUInt32Reader::write(w, 0x01000005u);
  for (int v = 1; v <= 6; ++v) i32(w, v);
  w.writeCount(1);
  common(w, 5959);
  w.writeCount(0);
  r.run(692, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"VertRegStructure"});
  EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, "VxBmCompoundStructure"},
                                                                       {Event::Created, "VxBmCompoundStructureLayer"},
                                                                       {Event::Created, "VxBmCompoundStructureLayer"},
                                                                       {Event::Created, "VxBmSegmentIdAndRefFaceKey"}}));
  const Calls calls = callsOf(o);
  ASSERT_EQ(setterNames(o), (std::vector<std::string>{"setLayers", "setCoarseScaleFillPatternElemId",
                                                      "setCoarseScaleFillColor", "setEndCap", "setOpeningWrapping",
                                                      "setNumShellLayersExt", "setNumShellLayersInt",
                                                      "setVariableLayerIdx", "setStructuralMaterialLayerIndex",
                                                      "setSegRefFaceKeys", "setSegRefFaceKeysPre40"}));
  ASSERT_EQ(calls[0].second.items.size(), 2u);
  EXPECT_EQ(calls[0].second.items[1].object.get(), r.hooks()[2].object.get());
  EXPECT_EQ(calls[2].second.items,
            std::vector<Value>{Value::array({Value::string("setColorMethod"), Value::integer(200)})});
  EXPECT_EQ(calls[9].second.items.size(), 1u);
  EXPECT_EQ(calls[10].second, Value::array({}));
}

// Two ids, then two int32, with no count before either pair.
TEST_F(Records12, ConcreteJoinReadsItsNeighbourPairsWithoutCounts) {
  Read r;
  StreamWriter w;
  common(w, 6099);
  w.writeCount(0);
  id(w, 1);
  id(w, 2);
  i32(w, 3);
  i32(w, 4);
  for (int v : {5, 6}) i32(w, v);
  flag(w, false);
  flag(w, true);
  r.run(701, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(callsOf(r.object()), (Calls{{"setGeomJoined", Value::array({})},
                                        {"setNeighborIds", Value::array({Value::id(1), Value::id(2)})},
                                        {"setNeighborTypes", Value::array({Value::integer(3), Value::integer(4)})},
                                        {"setEnd", Value::integer(5)},
                                        {"setJoinType", Value::integer(6)},
                                        {"setUserDefined", Value::boolean(false)},
                                        {"setColumnCleanupOnly", Value::boolean(true)}}));
}

// Three fixed pairs with no count, then six deferred members in stream order,
// two of them lists, the last through the static-integer reader.
TEST_F(Records12, FootingSegmentReadsFixedPairsThenItsDeferredMembers) {
  Read r;
  StreamWriter w;
  doubleReader::write(w, 0.5);
  doubleReader::write(w, 1.5);
  id(w, 7);
  for (int v : {1, 2, 3}) i32(w, v);
  i32(w, 11);
  i32(w, 12);
  flag(w, true);
  flag(w, false);
  for (int v : {21, 22, 23, 24}) cond(w, v);
  condList(w, {31, 32});
  condList(w, {});
  staticInt(w, 41);
  r.run(766, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(callsOf(o), (Calls{{"setEndOffsets", Value::array({Value::number(0.5), Value::number(1.5)})},
                               {"setParentId", Value::id(7)},
                               {"setGeomStepId", Value::integer(1)},
                               {"setBottomFaceTag", Value::integer(2)},
                               {"setEndOfWallFlag", Value::integer(3)},
                               {"setEndEdgeTags", Value::array({Value::integer(11), Value::integer(12)})},
                               {"setEndDefaultExt", Value::array({Value::boolean(true), Value::boolean(false)})}}));
  EXPECT_EQ(queuedMembers(r), (std::vector<std::string>{"Profile", "DriverCurve", "RightCurve", "LeftCurve",
                                                        "JoinInfo0", "JoinInfo0", "Parent"}));
  const int values[] = {21, 22, 23, 24, 31, 32, 41};
  for (std::size_t k = 0; k < 7; ++k) {
    EXPECT_EQ(r.session.queue.entries()[k].value, VxTfVariant(values[k])) << k;
    EXPECT_EQ(r.session.queue.entries()[k].disposition.owner, static_cast<void*>(o));
  }
  EXPECT_TRUE(r.session.queue.resolves().empty());
  EXPECT_TRUE(r.hooks().size() == 1 && r.hooks()[0].event == Event::Created);
}

// The spacing map keeps the first value of a repeated id; an empty contour
// cache still reaches its setter.
TEST_F(Records12, ContourManagerKeepsTheFirstSpacingOfAnId) {
  Read r;
  StreamWriter w;
  w.writeCount(3);
  for (auto [k, v] : {std::pair{8, 1}, std::pair{2, 5}, std::pair{8, 3}}) {
    id(w, k);
    i32(w, v);
  }
  w.writeCount(-1);
  r.run(798, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  std::map<VxBmObjectId, int> want{{VxBmObjectId::fromValue(8), 1}, {VxBmObjectId::fromValue(2), 5}};
  EXPECT_EQ(callsOf(r.object()), (Calls{{"setSpacingMap", rk::valueOf(want)}, {"setContourCache", Value::array({})}}));
}

// Six arrays, each with its own count; an empty one still goes to its setter.
TEST_F(Records12, AssemblyViewsInfoReadsSixCountedArrays) {
  Read r;
  StreamWriter w;
  staticInt(w, 1);  // the application-info part
  w.writeCount(2);
  flag(w, true);
  flag(w, false);
  w.writeCount(1);
  id(w, 4);
  w.writeCount(0);
  w.writeCount(0);
  w.writeCount(1);
  flag(w, true);
  w.writeCount(2);
  id(w, 5);
  id(w, 6);
  i32(w, 50);
  id(w, 9);
  flag(w, true);
  r.run(833, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  EXPECT_EQ(callsOf(r.object()),
            (Calls{{"setMakeViews", Value::array({Value::boolean(true), Value::boolean(false)})},
                   {"setScheduleCategories", Value::array({Value::id(4)})},
                   {"setScheduleTemplatesAssigned", Value::array({})},
                   {"setScheduleTemplateIds", Value::array({})},
                   {"setViewTemplatesAssigned", Value::array({Value::boolean(true)})},
                   {"setViewTemplateIds", Value::array({Value::id(5), Value::id(6)})},
                   {"setScale", Value::integer(50)},
                   {"setSelectedTitleblockId", Value::id(9)},
                   {"setMakeSheet", Value::boolean(true)}}));
  EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"Database"});
}

// A deferred map resolves its member once after its entries, also when it
// has none; its pair reader queues nothing then. The single deferred value
// before it is queued and not resolved.
TEST_F(Records12, EmptyDeferredMapIsStillResolvedOnce) {
  Read r;
  StreamWriter w;
  w.writeCount(1);
  i32(w, 6);
  cond(w, 2);       // "Params"
  w.writeCount(0);  // "StableFaceRefsMap"
  flag(w, true);
  flag(w, false);
  r.run(829, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  EXPECT_EQ(queuedMembers(r), std::vector<std::string>{"Params"});
  ASSERT_EQ(r.session.queue.resolves().size(), 1u);
  EXPECT_EQ(memberName(r.session.queue.resolves()[0].disposition), "StableFaceRefsMap");
  EXPECT_EQ(r.session.queue.resolves()[0].disposition.owner, static_cast<void*>(o));
  EXPECT_EQ(callsOf(o), (Calls{{"setConcealedFaces", Value::array({Value::integer(6)})},
                               {"setActive", Value::boolean(true)},
                               {"setUseFirstFamSymFace", Value::boolean(false)}}));
}

// Both deferred maps of the copy-watch properties resolve in stream order,
// each on its own member of the properties object.
TEST_F(Records12, CopyWatchPropertiesResolveBothDeferredMapsInOrder) {
  Read r;
  StreamWriter w;
  ElementPart element;
  element.write(w);
  w.writeCount(0);  // "TypeCopyMap"
  w.writeCount(0);
  w.writeCount(-3);  // "CopiedElemsMap"
  id(w, 4);
  for (int k = 0; k < 4; ++k) w.writeCount(0);
  r.run(814, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  // The element part's document reference resolves first.
  const auto& resolves = r.session.queue.resolves();
  ASSERT_EQ(resolves.size(), 3u);
  EXPECT_EQ(memberName(resolves[1].disposition), "TypeCopyMap");
  EXPECT_EQ(memberName(resolves[2].disposition), "CopiedElemsMap");
  for (const auto& d : resolves) EXPECT_EQ(d.disposition.owner, static_cast<void*>(o));
  EXPECT_EQ(r.hooks().back().event, Event::ElementRead);
  EXPECT_EQ(callsOf(o).back(), (std::pair<std::string, Value>{"setCopyOriginalMap", Value::array({})}));
}

// The int32 flag of the piping domain reaches its bool setter as "not zero".
TEST_F(Records12, PipingDomainTakesItsUtilityFlagAsNotZero) {
  for (const auto& [stored, set] : {std::pair{2, true}, std::pair{-1, true}, std::pair{0, false}}) {
    Read r;
    StreamWriter w;
    common(w, 5068);
    for (int k = 0; k < 11; ++k) doubleReader::write(w, k);
    for (int v : {1, 2, 3, 4, 5, 6, 7}) i32(w, v);
    i32(w, stored);
    flag(w, false);
    flag(w, true);
    str(w, "d");
    r.run(741, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    const Calls calls = callsOf(r.object());
    const auto it = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.first == "setConnectorUtility"; });
    ASSERT_NE(it, calls.end());
    EXPECT_EQ(it->second, Value::boolean(set)) << stored;
    EXPECT_EQ((it + 1)->first, "setAdjustableConnector");
  }
}

}  // namespace
}  // namespace recordtest
