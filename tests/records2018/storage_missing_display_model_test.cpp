// The model display settings whose unused-storage class the version does not
// know: read alone, the read ends with the standard out-of-range error after
// the object was announced and before any byte; read inside a display
// manager (whose own storage class is known), the manager's read ends at the
// model's record, after the background, exposure and fog were set on it.
#include <stdexcept>

#include "impl/VxBmViewDisplayMgr.h"
#include "record_fields.h"
#include "records_support.h"

namespace recordtest {
namespace {

using namespace fields;
using MissingModelStorage = LeavesNothingAlive;

TEST_F(MissingModelStorage, ModelAloneFailsBeforeAnyByte) {
  Read r;
  StreamWriter w;
  i32(w, 1);  // whatever the record would hold: nothing may be read
  EXPECT_THROW(r.run(3827, w), std::out_of_range);
  EXPECT_EQ(r.consumed, 0u);
  EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, "VxBmViewDisplayModel"}}));
}

TEST_F(MissingModelStorage, ManagerFailsAtTheModelRecord) {
  const VxSmartPtr<VxBmObject> target = create(VxBmViewDisplayMgr::desc());
  Read r;
  StreamWriter w;
  displayManagerHead(w);
  const std::size_t beforeModel = w.size();
  i32(w, 4);  // the model's first field
  EXPECT_THROW(r.run(3826, w, target), std::out_of_range);
  EXPECT_EQ(r.consumed, beforeModel);
  EXPECT_EQ(setterNames(target.get()), (std::vector<std::string>{"setBackground", "setExposure", "setFog"}));
  EXPECT_EQ(hookTrail(r), (Trail{{Event::Created, "VxBmViewDisplayBackground"},
                                 {Event::Created, "VxBmViewDisplayExposure"},
                                 {Event::Created, "VxBmViewDisplayFog"},
                                 {Event::Created, "VxBmViewDisplayModel"}}));
}

}  // namespace
}  // namespace recordtest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The model library defines the storage classes at load; the version's map
  // is resolved at its first use. Forgetting the name first leaves the key
  // out of this process's map.
  vx::defineModelClasses();
  vxrxForgetVxRxClass("VxBmUnusedStorage2018_3815");
  return RUN_ALL_TESTS();
}
