// Values that do not reach their setter as read: collections stored in unused
// storage as typed variant arrays, maps that meet a key twice, and unit codes
// that become type ids.
#include <string>

#include "records_support.h"

namespace recordtest {
namespace {

using StoredAndConverted = LeavesNothingAlive;

void ids(StreamWriter& w, const std::vector<std::int64_t>& values) {
  w.writeCount(static_cast<std::int32_t>(values.size()));
  for (std::int64_t v : values) id(w, v);
}

// Class 1239 with the given ids for "m_detailDrawSortOrder" and the given
// entries (element id to element id) for its first map; every other
// collection is empty.
void elementCutting(StreamWriter& w, const std::vector<std::int64_t>& sortOrder,
                    const std::vector<std::pair<std::int64_t, std::int64_t>>& slaveToMaster,
                    std::int32_t firstCount = 0) {
  w.writeCount(firstCount);  // external symbols and groups: no items follow
  w.writeCount(static_cast<std::int32_t>(slaveToMaster.size()));
  for (const auto& [k, v] : slaveToMaster) {
    id(w, k);
    id(w, v);
  }
  for (int k = 0; k < 3; ++k) w.writeCount(0);  // cut request, elements, parents
  ids(w, sortOrder);
  for (int k = 0; k < 6; ++k) w.writeCount(0);  // need-cut parents .. specific views
  w.writeCount(0);                              // "ElemGRepCopies"
  w.writeCount(0);                              // element and graphics copies
  id(w, 40);                                    // old family
  StaticIntegerReader::write(w, 41);            // "Database"
  for (int k = 0; k < 5; ++k) w.writeCount(0);  // pasted sets and maps
}

Value typedArray(int code, std::vector<Value> items) {
  Value v;
  v.kind = Value::Kind::Variant;
  v.code = code;
  v.items = std::move(items);
  return v;
}

// The one member set of the object's one storage object.
std::pair<std::string, Value> storedMember(const Read& r, const VxBmObject* o, const std::string& member) {
  auto storages = r.session.storages->storagesOf(o);
  if (storages.size() != 1) return {"no single storage object", {}};
  for (const auto& set : storages[0]->memberSets())
    if (set.member && set.member->name().toUtf8() == member) return {member, vx::toValue(set.value)};
  return {"no member " + member, {}};
}

TEST_F(StoredAndConverted, StoredIdArrayKeepsStreamOrderAndRepeats) {
  Read r;
  StreamWriter w;
  elementCutting(w, {9, 5, 9}, {});
  r.run(1239, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  auto [member, value] = storedMember(r, r.object(), "m_detailDrawSortOrder");
  ASSERT_EQ(member, "m_detailDrawSortOrder");
  EXPECT_EQ(value, typedArray(269, {Value::id(9), Value::id(5), Value::id(9)}));
}

TEST_F(StoredAndConverted, StoredIdArrayOfCountZeroIsAnEmptyTypedArray) {
  Read r;
  StreamWriter w;
  elementCutting(w, {}, {});
  r.run(1239, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  auto [member, value] = storedMember(r, r.object(), "m_detailDrawSortOrder");
  ASSERT_EQ(member, "m_detailDrawSortOrder");
  EXPECT_EQ(value, typedArray(269, {}));
}

// Class 1295: an int collection of count zero is stored as an empty int
// array, and the next item is the name.
TEST_F(StoredAndConverted, StoredIntArrayOfCountZeroThenTheName) {
  Read r;
  StreamWriter w;
  w.writeString(VxString("wall"));
  w.writeCount(0);  // "m_layerIndices"
  w.writeString(VxString("basic"));
  w.writeDouble(0.25);
  w.writeDouble(1.5);
  for (int k = 1; k <= 5; ++k) w.writeInt32(k);
  for (int k = 0; k < 4; ++k) boolReader::write(w, k % 2 == 0);
  r.run(1295, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  VxBmObject* o = r.object();
  ASSERT_NE(o, nullptr);
  auto [member, value] = storedMember(r, o, "m_layerIndices");
  ASSERT_EQ(member, "m_layerIndices");
  EXPECT_EQ(value, typedArray(261, {}));
  std::vector<std::pair<std::string, Value>> want = {
      {"setDescription", Value::string("wall")}, {"setName", Value::string("basic")},
      {"setAbsorptance", Value::number(0.25)},   {"setUValue", Value::number(1.5)},
      {"setRoughness", Value::integer(4)}};
  EXPECT_EQ(callsOf(o), want);
}

TEST_F(StoredAndConverted, StoredIntArrayHoldsOneIntPerItem) {
  Read r;
  StreamWriter w;
  w.writeString(VxString("wall"));
  w.writeCount(3);
  for (int v : {-1, 0, 2147483647}) w.writeInt32(v);
  w.writeString(VxString("basic"));
  w.writeDouble(0.25);
  w.writeDouble(1.5);
  for (int k = 1; k <= 5; ++k) w.writeInt32(k);
  for (int k = 0; k < 4; ++k) boolReader::write(w, true);
  r.run(1295, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  auto [member, value] = storedMember(r, r.object(), "m_layerIndices");
  ASSERT_EQ(member, "m_layerIndices");
  EXPECT_EQ(value, typedArray(261, {Value::integer(-1), Value::integer(0), Value::integer(2147483647)}));
}

// A map keeps the value read first for a repeated key and hands the setter
// its entries in key order.
TEST_F(StoredAndConverted, RepeatedMapKeyKeepsTheFirstValue) {
  Read r;
  StreamWriter w;
  elementCutting(w, {}, {{7, 1}, {3, 4}, {7, 2}});
  r.run(1239, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const auto calls = callsOf(r.object());
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1].first, "setExternalSlaveToMasterMap");
  EXPECT_EQ(calls[1].second, Value::array({Value::array({Value::id(3), Value::id(4)}),
                                           Value::array({Value::id(7), Value::id(1)})}));
}

// A negative count reads no item, and the setter still gets its (empty)
// collection.
TEST_F(StoredAndConverted, NegativeCountHandsTheSetterAnEmptyArray) {
  Read r;
  StreamWriter w;
  elementCutting(w, {}, {}, -1);
  r.run(1239, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const auto calls = callsOf(r.object());
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], std::make_pair(std::string("setExternalSymbolsAndGroups"), Value::array({})));
  EXPECT_EQ(calls.back().first, "setPastedElements");
}

// Class 1361: the display-unit code of item 8 reaches setUnitTypeId as the
// type id the host builds from a display-unit code, whatever its value.
class DisplayUnitCodes : public StoredAndConverted, public ::testing::WithParamInterface<int> {};

TEST_P(DisplayUnitCodes, BecomeTypeIdsOfDisplayUnits) {
  const int code = GetParam();
  Read r;
  StreamWriter w;
  ElementPart element;
  element.write(w);
  w.writeString(VxString("dwg"));
  for (int k = 1; k <= 6; ++k) w.writeInt32(k);
  w.writeInt32(code);
  w.writeUInt32(0xFFFFFFFFu);
  w.writeInt32(8);
  w.writeInt32(9);
  for (int k = 0; k < 11; ++k) boolReader::write(w, false);
  for (int k = 0; k < 4; ++k) w.writeString(VxString("f"));
  common(w, 5188);
  for (int table = 0; table < 2; ++table) {  // pattern and linetype tables
    w.writeCount(0);
    for (int k = 0; k < 4; ++k) w.writeString(VxString("t"));
    boolReader::write(w, true);
  }
  w.writeCount(0);  // layer table
  boolReader::write(w, true);
  r.run(1361, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  Value got;
  for (const auto& [setter, value] : callsOf(r.object()))
    if (setter == "setUnitTypeId") got = value;
  EXPECT_EQ(got, Value::string("displayUnit:" + std::to_string(code)));
}

INSTANTIATE_TEST_SUITE_P(Records, DisplayUnitCodes, ::testing::Values(7, 0, -2, 2147483647));

// Class 1475 takes its code as a unit type, not a display unit.
TEST_F(StoredAndConverted, UnitTypeCodeBecomesTheTypeIdOfAUnitType) {
  rk::SampleGen g = vx::samples::generator();
  StreamWriter w;
  vx::samples::write(g, 2018, 1475, w);
  ASSERT_TRUE(g.missing.empty()) << "the record holds " << g.missing << ", not described yet";
  Read r;
  r.run(1475, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  std::string got;
  for (const auto& [setter, value] : callsOf(r.object()))
    if (setter == "setSpecTypeId") got = value.s;
  EXPECT_EQ(got.rfind("unit:", 0), 0u) << got;
}

}  // namespace
}  // namespace recordtest
