// Deferred members are looked up with the property-name constants (here the
// test program's, as the probes link them; in a module the module's own), one
// object per name that no read builds, by every form a record reads a
// deferred member with.
#include "records_support.h"

namespace PropertyNames {
extern const VxString Database;
extern const VxString Trf;
extern const VxString PhasingOverrides;
extern const VxString Prev;
extern const VxString ConstrElems;
extern const VxString Info;
extern const VxString OffsetGeomMap;
}  // namespace PropertyNames

namespace recordtest {
namespace {

class PropertyNameLookups : public LeavesNothingAlive {};

TEST_F(PropertyNameLookups, TheLastMemberOfEachFormIsLookedUpWithItsPropertyNameConstant) {
  expectLookupsWithTheirConstants<Read>(
      2018, {
                {27, "staticint", &PropertyNames::Database},
                {209, "cond16", &PropertyNames::Trf},
                {165, "fixed4(cond16)", &PropertyNames::PhasingOverrides},
                {1169, "fixed2(staticint)", &PropertyNames::Prev},
                {3788, "array(staticint)", &PropertyNames::ConstrElems},
                {3515, "array(cond16)", &PropertyNames::Info},
                // Empty: the member is looked up before its entries are read,
                // and an entry's records look up members of their own.
                {671, "map read and dropped", &PropertyNames::OffsetGeomMap, [](StreamWriter& w) { w.writeCount(0); }},
                // A document reference, then an element id.
                {2679, "document", &PropertyNames::Database},
            });
}

}  // namespace
}  // namespace recordtest
