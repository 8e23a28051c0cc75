// The family-tag part read into the classes built on it, the angle-units
// flag kept in unused storage, and the material browse's field order.
#include "records2011_support.h"

namespace records2011 {
namespace {

using Records27d = LeavesNothingAlive;

// Classes 1792, 1795 and 1816 are the family-tag record on their own object:
// the category and the allow-none flag land on it, and only the derived
// reader announces it.
TEST_F(Records27d, FamilyTagPartFillsTheDerivedObject) {
  const struct {
    unsigned index;
    const char* cls;
  } cases[] = {{1793, "VxBmParamDefFamilyTag"},
               {1792, "VxBmParamDefElevationBodyFamilies"},
               {1795, "VxBmParamDefFamSym"},
               {1816, "VxBmParamDefJoistSysTypeNoFamName"}};
  for (const auto& c : cases) {
    Read r;
    StreamWriter w;
    paramDefPart(w);
    id(w, 31);
    boolReader::write(w, true);
    r.run(c.index, w);
    ASSERT_EQ(r.consumed, r.bytes.size()) << c.index;
    EXPECT_EQ(className(r.object()), c.cls);
    EXPECT_EQ(*callValue(r.object(), "setCategoryId"), Value::id(31)) << c.index;
    EXPECT_EQ(*callValue(r.object(), "setAllowNone"), Value::boolean(true)) << c.index;
    EXPECT_EQ(r.trail(), (std::vector<std::pair<Event, std::string>>{{Event::Created, c.cls}})) << c.index;
  }
}

// The angle-units flag is always stored, false as well, on the storage
// object of key 1741; nothing goes to a setter for it.
TEST_F(Records27d, DimensionStyleOptionsStoreTheAngleUnitsFlag) {
  for (bool flag : {false, true}) {
    Read r;
    StreamWriter w;
    paramDefPart(w);
    boolReader::write(w, flag);
    r.run(1785, w);
    ASSERT_EQ(r.consumed, r.bytes.size());
    const auto stored = r.stored(r.object());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::get<0>(stored[0]), "VxBmUnusedStorage2011_1741");
    EXPECT_EQ(std::get<1>(stored[0]), "m_bAngleUnits");
    EXPECT_EQ(std::get<2>(stored[0]), Value::boolean(flag));
    EXPECT_EQ(callsOf(r.object()).size(), 5u);
  }
}

// The material browse is not built on the material: its extra-button flag
// lies between the two fields the material reads too.
TEST_F(Records27d, MaterialBrowseReadsItsFlagBetweenTheMaterialFields) {
  Read r;
  StreamWriter w;
  paramDefPart(w);
  VxInt32Reader::write(w, 11);
  VxInt32Reader::write(w, 12);
  boolReader::write(w, true);
  r.run(1837, w);
  ASSERT_EQ(r.consumed, r.bytes.size());
  const Calls calls = callsOf(r.object());
  EXPECT_EQ(Calls(calls.begin() + 5, calls.end()), (Calls{{"setUnassignedString", Value::integer(11)},
                                                          {"setExtraButtonFlag", Value::integer(12)},
                                                          {"setIncludeParams", Value::boolean(true)}}));
}

}  // namespace
}  // namespace records2011
