// Deferred members are looked up with the property-name constants (here the
// test program's, as the probes link them; in a module the module's own), one
// object per name that no read builds, by every form a record reads a
// deferred member with.
#include <gtest/gtest.h>

#include "records2011_support.h"
#include "vx/samples.h"
#include "vx/member_lookup.h"

namespace PropertyNames {
extern const VxString Database;
extern const VxString CurveNormals;
extern const VxString PhasingOverrides;
extern const VxString Prev;
extern const VxString ConstrElems;
extern const VxString TableDataArray;
extern const VxString OffsetGeomMap;
}  // namespace PropertyNames

namespace records2011 {
namespace {

class PropertyNameLookups : public LeavesNothingAlive {};

TEST_F(PropertyNameLookups, TheLastMemberOfEachFormIsLookedUpWithItsPropertyNameConstant) {
  struct Case {
    unsigned index;
    const char* form;  // of the record's last looked-up member
    const VxString* name;
    void (*write)(StreamWriter&) = nullptr;  // the record when not its sample
  };
  const Case cases[] = {
      {26, "staticint", &PropertyNames::Database},
      {1303, "cond16", &PropertyNames::CurveNormals},
      {154, "fixed4(cond16)", &PropertyNames::PhasingOverrides},
      {850, "fixed2(staticint)", &PropertyNames::Prev},
      {2701, "array(staticint)", &PropertyNames::ConstrElems},
      {105, "array(cond16)", &PropertyNames::TableDataArray},
      // Empty: the member is looked up before its entries are read, and an
      // entry's records look up members of their own.
      {1069, "map read and dropped", &PropertyNames::OffsetGeomMap, [](StreamWriter& w) { w.writeCount(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " " + c.form);
    // Twice: a name built on the first read would already be there on the second.
    for (int round = 0; round < 2; ++round) {
      rk::SampleGen g = vx::samples::generator();
      StreamWriter sample;
      if (c.write)
        c.write(sample);
      else
        vx::samples::write(g, 2011, c.index, sample);
      ASSERT_TRUE(g.missing.empty()) << g.missing;
      Read r;
      EXPECT_TRUE(readsWhole(r, c.index, [&](StreamWriter& w) { w = sample; }));
      EXPECT_EQ(vx::lastMemberLookupName(), c.name);
      EXPECT_EQ(c.name->toUtf8(), vx::lastMemberLookupName() ? vx::lastMemberLookupName()->toUtf8() : "");
    }
  }
}

TEST_F(PropertyNameLookups, ADocumentMemberIsLookedUpWithItsPropertyNameConstant) {
  // An element record ends with its document reference "Database".
  Read r;
  ASSERT_TRUE(readsWhole(r, 49, [](StreamWriter& w) { ElementPart{}.write(w); }));
  EXPECT_EQ(vx::lastMemberLookupName(), &PropertyNames::Database);
}

}  // namespace
}  // namespace records2011
