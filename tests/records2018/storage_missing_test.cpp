// A class whose unused-storage class the version does not know: the read ends
// with the standard out-of-range error after the object was announced, before
// any byte of the record (its base part included) is consumed, and the object
// does not outlive the read.
#include <stdexcept>

#include "records_support.h"

namespace recordtest {
namespace {


// Storage keys of classes 1213, 1239, 1301, 1460 and 1461, then of 349, 2150,
// 2195, 2239, 2288 and 2319 (a line load meets its own key, 2138, first), then
// of 3509, 3522 (the full order control meets it in its base part), 3524,
// 3826, 3908 and 3932 (the zone edit-mode manager before its base part).
const char* const kForgotten[] = {"VxBmUnusedStorage2018_1201", "VxBmUnusedStorage2018_1227",
                                  "VxBmUnusedStorage2018_1289", "VxBmUnusedStorage2018_1448",
                                  "VxBmUnusedStorage2018_1449", "VxBmUnusedStorage2018_337",
                                  "VxBmUnusedStorage2018_2138", "VxBmUnusedStorage2018_2183",
                                  "VxBmUnusedStorage2018_2227", "VxBmUnusedStorage2018_2276",
                                  "VxBmUnusedStorage2018_2307", "VxBmUnusedStorage2018_3497",
                                  "VxBmUnusedStorage2018_3510", "VxBmUnusedStorage2018_3512",
                                  "VxBmUnusedStorage2018_3814", "VxBmUnusedStorage2018_3896",
                                  "VxBmUnusedStorage2018_3920"};

struct Case {
  unsigned index;
  const char* name;
};

class MissingStorage : public ::testing::TestWithParam<Case> {};

TEST_P(MissingStorage, FailsAfterTheAnnouncementAndBeforeAnyByte) {
  const Case& c = GetParam();
  ASSERT_TRUE(vx::samples::find(2018, c.index)) << "class " << c.index << " is not generated yet";
  const vx::LiveCounts live = vx::liveCounts();
  {
    Read r;
    StreamWriter w;
    ElementPart element;
    element.write(w);  // whatever the record would hold: nothing may be read
    EXPECT_THROW(r.run(c.index, w), std::out_of_range);
    EXPECT_EQ(r.consumed, 0u);
    ASSERT_EQ(r.hooks().size(), 1u);
    EXPECT_EQ(r.hooks()[0].event, Event::Created);
    EXPECT_EQ(className(r.hooks()[0].object.get()), c.name);
    EXPECT_TRUE(r.session.queue.entries().empty());
  }
  EXPECT_EQ(vx::liveCounts(), live);
}

TEST_P(MissingStorage, FailsForAGivenTargetWithoutHooks) {
  const Case& c = GetParam();
  ASSERT_TRUE(vx::samples::find(2018, c.index)) << "class " << c.index << " is not generated yet";
  VxSmartPtr<VxBmObject> target(VxSmartPtr<VxBmObject>::attach(
      static_cast<VxBmObject*>(vxrxFindVxRxClass(c.name)->create())));
  Read r;
  StreamWriter w;
  ElementPart element;
  element.write(w);
  EXPECT_THROW(r.run(c.index, w, target), std::out_of_range);
  EXPECT_EQ(r.consumed, 0u);
  EXPECT_TRUE(r.hooks().empty());
  EXPECT_TRUE(target->calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Records, MissingStorage,
                         ::testing::Values(Case{1213, "VxBmElectricalLoadClassification"},
                                           Case{1239, "VxBmElementCutting"},
                                           Case{1301, "VxBmEnergyAnalysisDetailModel"},
                                           Case{1460, "VxBmFabricationPart"},
                                           Case{1461, "VxBmFabricationPartAssemblyComponentDescriptor"},
                                           Case{349, "VxBmLoadBase"}, Case{2150, "VxBmLineLoad"},
                                           Case{2195, "VxBmMEPAnalyticalFittingData"},
                                           Case{2239, "VxBmMaintainSketch"},
                                           Case{2288, "VxBmMasterImportSymbol"},
                                           Case{2319, "VxBmModelGraphicsStyle"},
                                           Case{3509, "VxBmSteelConnectionsSecondaryData"},
                                           Case{3521, "VxBmStructConnFullOrderControl"},
                                           Case{3522, "VxBmStructConnOrderTablet"},
                                           Case{3524, "VxBmStructConnectedElementAxis"},
                                           Case{3826, "VxBmViewDisplayMgr"},
                                           Case{3908, "VxBmWitnessRefInfoLazy"},
                                           Case{3932, "VxBmZoneEditModeMgr"}),
                         [](const auto& info) { return std::to_string(info.param.index); });

}  // namespace
}  // namespace recordtest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The model library defines the storage classes at load; the version's map
  // is resolved at its first use. Forgetting the names first leaves the keys
  // out of this process's map.
  vx::defineModelClasses();
  for (const char* name : recordtest::kForgotten) vxrxForgetVxRxClass(name);
  return RUN_ALL_TESTS();
}
