// An unused-storage class missing from the version's map: an element read,
// direct or as the base part of another class, and a dynamic-update record
// fail with the standard out-of-range error before any byte is consumed, and
// nothing they made outlives the read.
#include <stdexcept>
#include <string>

#include "impl/VxBmDynamicUpdateAppInfo.h"
#include "records2011_support.h"

namespace records2011 {
namespace {

class MissingElementStorage : public ::testing::TestWithParam<unsigned> {};

TEST_P(MissingElementStorage, FailsBeforeAnyByte) {
  const vx::LiveCounts live = vx::liveCounts();
  {
    Read r;
    StreamWriter w;
    ElementPart().write(w);
    try {
      r.run(GetParam(), w);
      FAIL() << "the read succeeded";
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(std::string(e.what()), "invalid map<K, T> key");
    }
    EXPECT_EQ(r.consumed, 0u);
    ASSERT_EQ(r.trail().size(), 1u);
    EXPECT_EQ(r.trail()[0].first, Event::Created);
    EXPECT_TRUE(r.session.queue.entries().empty());
  }
  EXPECT_EQ(vx::liveCounts(), live);
}

// The element itself, and a class whose base part is the element part.
INSTANTIATE_TEST_SUITE_P(Records, MissingElementStorage, ::testing::Values(49u, 895u),
                         [](const auto& info) { return std::to_string(info.param); });

// The dynamic-update information without its storage class fails before its
// application-information part, also when it fills a target.
TEST(MissingUpdaterStorage, FailsBeforeTheApplicationPartEvenWithATarget) {
  const vx::LiveCounts live = vx::liveCounts();
  {
    VxSmartPtr<VxBmObject> target = create(VxBmDynamicUpdateAppInfo::desc());
    Read r;
    StreamWriter w;
    staticInt(w, 7);
    w.writeCount(0);
    try {
      r.run(845, w, target);
      FAIL() << "the read succeeded";
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(std::string(e.what()), "invalid map<K, T> key");
    }
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_TRUE(r.trail().empty());
    EXPECT_TRUE(r.session.queue.entries().empty());
    EXPECT_TRUE(target->calls().empty());
  }
  EXPECT_EQ(vx::liveCounts(), live);
}

}  // namespace
}  // namespace records2011

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The model library defines the storage classes at load; the version's map
  // is resolved at its first use. Forgetting the name first leaves the key
  // out of this process's map.
  vx::defineModelClasses();
  vxrxForgetVxRxClass("VxBmUnusedStorage2011_34");
  vxrxForgetVxRxClass("VxBmUnusedStorage2011_820");
  return RUN_ALL_TESTS();
}
