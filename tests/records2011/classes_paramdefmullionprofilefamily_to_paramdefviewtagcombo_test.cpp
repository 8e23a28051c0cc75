// The value definition's unit type id and the classes built on it, the
// subcategory's id list and the classes built on it, the profile family read
// into the mullion profile family, and the view scale's unit system.
#include "impl/VxBmParamDefMullionProfileFamily.h"
#include "records2011_support.h"

namespace records2011 {
namespace {

using Records27e = LeavesNothingAlive;

Value unitTypeId(int code) {
  return vx::toValue(VxBmVizudTypeId(static_cast<VxString>(VxBmVizudTypeIdInternal(static_cast<VxBm::UnitType::Enum>(code)))));
}

// Class 430 and the four classes built on it here: any int32 becomes the
// type id of that unit type, and the restriction and flag follow it.
TEST_F(Records27e, ValueDefinitionTakesAnyUnitCode) {
  const struct {
    unsigned index;
    int code;
  } cases[] = {{430, 0}, {430, -4}, {1843, 12345}, {1849, 3}, {1794, 1}, {1801, 2}};
  for (const auto& c : cases) {
    Read r;
    StreamWriter w;
    paramDefPart(w);
    VxInt32Reader::write(w, c.code);
    VxInt32Reader::write(w, 6);
    boolReader::write(w, true);
    r.run(c.index, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.index;
    const Calls calls = callsOf(r.object());
    EXPECT_EQ(Calls(calls.begin() + 5, calls.end()), (Calls{{"setSpecTypeId", unitTypeId(c.code)},
                                                            {"setRestriction", Value::integer(6)},
                                                            {"setBoundless", Value::boolean(true)}}))
        << c.index;
    EXPECT_EQ(r.trail().size(), 1u);
  }
  EXPECT_NE(unitTypeId(1), unitTypeId(2));
}

// The subcategory's ids reach the setter in stream order, repeats kept; an
// empty or negative count gives an empty list and ends the record. Classes
// 1877 and 1878 are that record on their own object.
TEST_F(Records27e, SubcategoryKeepsItsIdsAsRead) {
  const struct {
    unsigned index;
    int count;
    std::vector<std::int64_t> ids;
  } cases[] = {{1876, 0, {}}, {1876, -2, {}}, {1876, 3, {9, 3, 9}}, {1877, 1, {5}}, {1878, 2, {8, 7}}};
  for (const auto& c : cases) {
    Read r;
    StreamWriter w;
    paramDefPart(w);
    for (int k = 1; k <= 5; ++k) VxInt32Reader::write(w, k);
    boolReader::write(w, true);
    boolReader::write(w, false);
    w.writeCount(c.count);
    for (auto x : c.ids) id(w, x);
    r.run(c.index, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.index << " " << c.count;
    std::vector<Value> want;
    for (auto x : c.ids) want.push_back(Value::id(x));
    EXPECT_EQ(callValue(r.object(), "setToExcludeSorted")->items, want);
    EXPECT_EQ(*callValue(r.object(), "setSccParentName"), Value::integer(3));
  }
}

// Class 1839 is the profile-family record on its own object; a failure
// while the second value is read leaves the first applied and the flags not.
TEST_F(Records27e, ProfileFamilyValuesReachTheirSettersOneByOne) {
  for (unsigned index : {1840u, 1839u}) {
    Read r;
    StreamWriter w;
    paramDefPart(w);
    str(w, "<none>");
    boolReader::write(w, true);
    boolReader::write(w, false);
    r.run(index, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << index;
    const Calls calls = callsOf(r.object());
    EXPECT_EQ(Calls(calls.begin() + 5, calls.end()), (Calls{{"setNoneChoiceText", Value::string("<none>")},
                                                            {"setHasNoneChoice", Value::boolean(true)},
                                                            {"setOneCurveLoopOnly", Value::boolean(false)}}))
        << index;
  }
  VxSmartPtr<VxBmObject> target = create(VxBmParamDefMullionProfileFamily::desc());
  {
    Read r;
    StreamWriter w;
    paramDefPart(w);
    str(w, "cut");
    EXPECT_ANY_THROW(r.run(1839, w, target));
    EXPECT_EQ(std::string(target->calls().back().setter), "setNoneChoiceText");
    EXPECT_EQ(target->calls().size(), 6u);
  }
  target = nullptr;
}

// The unit system passes as read, in range or not.
TEST_F(Records27e, ViewScaleHandsOnAnyUnitSystem) {
  for (int system : {0, 1, -1, 77}) {
    Read r;
    StreamWriter w;
    paramDefPart(w);
    VxInt32Reader::write(w, system);
    boolReader::write(w, true);
    r.run(1890, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    EXPECT_EQ(*callValue(r.object(), "setUnitSystem"), Value::integer(system));
  }
}

}  // namespace
}  // namespace records2011
