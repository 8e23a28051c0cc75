// Deferred members are looked up with the property-name constants (here the
// test program's, as the probes link them; in a module the module's own), one
// object per name that no read builds, by every form a record reads a
// deferred member with.
#include <gtest/gtest.h>

#include "records2011_support.h"
#include "vxmodel/samples.h"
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
  recordtest::expectLookupsWithTheirConstants<Read>(
      2011, {
                {26, "staticint", &PropertyNames::Database},
                {1303, "cond16", &PropertyNames::CurveNormals},
                {154, "fixed4(cond16)", &PropertyNames::PhasingOverrides},
                {850, "fixed2(staticint)", &PropertyNames::Prev},
                {2701, "array(staticint)", &PropertyNames::ConstrElems},
                {105, "array(cond16)", &PropertyNames::TableDataArray},
                // Empty: the member is looked up before its entries are read,
                // and an entry's records look up members of their own.
                {1069, "map read and dropped", &PropertyNames::OffsetGeomMap, [](StreamWriter& w) { w.writeCount(0); }},
            });
}

TEST_F(PropertyNameLookups, ADocumentMemberIsLookedUpWithItsPropertyNameConstant) {
  // An element record ends with its document reference "Database".
  Read r;
  ASSERT_TRUE(readsWhole(r, 49, [](StreamWriter& w) { ElementPart{}.write(w); }));
  EXPECT_EQ(vx::lastMemberLookupName(), &PropertyNames::Database);
}

}  // namespace
}  // namespace records2011
