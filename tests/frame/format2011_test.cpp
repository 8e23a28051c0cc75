// What only the format-2011 module has: its host's two compose journals,
// landmarks of its registration order, and the family and document hooks.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hooks.h"
#include "modframe/module.h"
#include "support/live_guard.h"
#include "registration.h"
#include "vxloaderbase2011/compose2011.h"

namespace frametest {

std::vector<vx::ComposeCall> composeCalls() { return vx::allComposeCalls(); }
void clearComposeCalls() { vx::clearAllComposeCalls(); }
void stopFailingComposes() {
  vx::failComposeAfter(0);
  vx::failCompose2011After(0);
}

namespace {

TEST_F(Registration, TheDocumentAndTheScheduleHooksStandWhereTheirGroupsSort) {
  const Lines hooks = containerHooks();
  // The document (27) stands where its name ADocument sorts.
  EXPECT_EQ(position(hooks, "addComposeForLoad 27"), position(hooks, "addComposeForLoad 124") + 1);
  EXPECT_EQ(position(hooks, "addComposeForLoad 136"), position(hooks, "addComposeForLoad 27") + 1);
  const long schedule = position(hooks, "addComposeForLoad 741");
  EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "addComposeForLoad 741"), 3);
  EXPECT_EQ(hooks[schedule + 2], "addComposeForLoad 741");
  EXPECT_EQ(hooks[schedule + 3], "addComposeForLoad 742");
}

TEST_F(Hooks, AFailingFamilyFunctionStopsTheFamilyHook) {
  vx::ReadingSession session(container.get());
  // The family hook: its first function fails, the second is not called.
  const auto family = objectOf("VxBmFamilyBase");
  vx::failCompose2011After(1);
  EXPECT_THROW((*container->composeForLoad(1110).front())(family.get(), session.context()), VxError);
  EXPECT_TRUE(vx::allComposeCalls().empty());
}

TEST_F(Hooks, FamilyHookRunsBothFamilyFunctionsThenTheElementHook) {
  vx::ReadingSession session(container.get());
  const auto context = session.context();
  const auto object = objectOf("VxBmFamily");
  for (const auto* hook : container->composeForLoad(1111)) (*hook)(object.get(), context);
  std::vector<vx::ComposeCall> expected;
  for (const char* f : {"FamilyBaseComposeForLoad20112013", "FamilyBaseComposeForLoad20112022",
                        "ElementComposeForLoad20112013"})
    expected.push_back({f, object.get(), &context});
  EXPECT_EQ(vx::allComposeCalls(), expected);
}

TEST_F(Hooks, TheDocumentHookTakesTheDatabase) {
  vx::ReadingSession session(container.get());
  const auto context = session.context();
  const auto object = objectOf("VxBmDatabase");
  const auto hooks = container->composeForLoad(27);
  ASSERT_EQ(hooks.size(), 1u);
  (*hooks.front())(object.get(), context);
  EXPECT_EQ(vx::allComposeCalls(),
            (std::vector<vx::ComposeCall>{{"ADocumentComposeForLoad20112017", object.get(), &context}}));
}

// The module object's slots have the names the format-2011 host SDK gives
// them; the host calls the same slots by its own names (frame11.ModuleFile).
using ModuleObject2011 = vxtest::LiveGuard;

TEST_F(ModuleObject2011, SlotsHaveTheNamesOfItsHostSdk) {
  void* slot = nullptr;
  VxRxModule* m = vxrxCreateModuleObject(&slot);
  EXPECT_FALSE(m->isGrxExtend());
  EXPECT_THROW(m->moduleFileName(), VxError);  // no module handle, no path
  m->destroyModule();
  int handle = 0;
  void* next = &handle;
  VxRxModule* fresh = vxrxCreateModuleObject(&next);
  EXPECT_EQ(fresh->moduleHandle(), &handle) << "destroyModule cleared the module-object pointer";
  fresh->destroyModule();
}

}  // namespace
}  // namespace frametest
