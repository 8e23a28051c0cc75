// What only the format-2018 module has: its host's compose journal, landmarks
// of its registration order, factories without their reader and property
// names that differ only in case.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bimload2018/property_names.h"
#include "hooks.h"
#include "registration.h"

namespace frametest {

std::vector<vx::ComposeCall> composeCalls() { return vx::composeCalls(); }
void clearComposeCalls() { vx::clearComposeCalls(); }
void stopFailingComposes() { vx::failComposeAfter(0); }

namespace {

TEST_F(Registration, HooksOfOneClassStandTogetherInTheOrderOfTheirGroups) {
  const Lines hooks = containerHooks();
  for (int n : {217, 218, 219}) EXPECT_EQ(hooks[n - 1], "addComposeForLoad 961") << n;
  EXPECT_LT(position(hooks, "addComposeForLoad 1793"), position(hooks, "addComposeForLoad 1788"));
  EXPECT_LT(position(hooks, "addComposeForLoad 944"), position(hooks, "addComposeForLoad 1005"));
  EXPECT_LT(position(hooks, "addComposeForLoad 1005"), position(hooks, "addComposeForLoad 945"));
}

TEST_F(Registration, EveryFactoryHasItsReader) {
  auto c = io()->container();
  vx::ReadingSession session(c.get());
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  // No row's factory answers that it has no reader; rows with a reader fail
  // on these bytes otherwise.
  const std::string noReader = ": no reader yet";
  int none = 0;
  for (unsigned index : tables().factoryRows) {
    VxStreamBuf stream(bytes);
    try {
      (*c->readersFactory(index))(session.context(), &stream);
    } catch (const VxError& e) {
      const std::string what = e.what();
      if (!what.ends_with(noReader)) continue;
      ++none;
      EXPECT_EQ(what, "format-2018 class index " + std::to_string(index) + noReader);
      EXPECT_EQ(stream.offset(), 0u) << index;
    }
  }
  EXPECT_EQ(none, 0) << "rows without their reader";
}

TEST(PropertyNames, NamesThatDifferOnlyInCaseAreTwoConstants) {
  EXPECT_NE(&PropertyNames::GRep, &PropertyNames::Grep);
}

}  // namespace
}  // namespace frametest
