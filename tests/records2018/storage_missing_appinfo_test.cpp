// Classes whose unused-storage class the version does not know: the read ends
// with the standard out-of-range error after the object was announced, before
// any byte of the record (its base part included) is consumed, and the object
// does not outlive the read.
#include <stdexcept>

#include "records_support.h"

namespace recordtest {
namespace {


struct Case {
  unsigned index;
  const char* name;
  const char* storage;
};

const Case kCases[] = {{166, "VxBmAllProjectPhasesInfo", "VxBmUnusedStorage2018_154"},
                       {329, "VxBmArcWall", "VxBmUnusedStorage2018_317"},
                       {422, "VxBmBalusterInfo", "VxBmUnusedStorage2018_410"},
                       {423, "VxBmBalusterPattern", "VxBmUnusedStorage2018_411"},
                       {452, "VxBmBaseRailingAttr", "VxBmUnusedStorage2018_440"}};

class MissingStorage : public ::testing::TestWithParam<Case> {};

TEST_P(MissingStorage, FailsAfterTheAnnouncementAndBeforeAnyByte) {
  const Case& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Records, MissingStorage, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::to_string(info.param.index); });

}  // namespace
}  // namespace recordtest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The model library defines the storage classes at load; the version's map
  // is resolved at its first use. Forgetting the names first leaves the keys
  // out of this process's map.
  vx::defineModelClasses();
  for (const auto& c : recordtest::kCases) vxrxForgetVxRxClass(c.storage);
  return RUN_ALL_TESTS();
}
