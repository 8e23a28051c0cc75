// Unloading the format-2018 module file after its callbacks are taken out of
// a container that outlives it.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "loaded_module.h"
#include "vx/container.h"
#include "vx/journal.h"

namespace frametest {
namespace {

TEST(ModuleFile, UnloadingReleasesRecordedContainersWithoutUnregistering) {
  auto container = vx::make<VxBm::Format::ClassesContainer>();
  {
    LoadedModule m(FRAME_MODULE);
    auto init = reinterpret_cast<Services>(m.symbol(kInitContainer));
    auto uninit = reinterpret_cast<Services>(m.symbol(kUninitContainer));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(uninit, nullptr);
    init(container);
    init(container);
    EXPECT_EQ(container->refCount(), 3);
    // The callbacks' code goes with the module: take them out first. This
    // leaves both records in the module's list.
    uninit(container);
    uninit(container);
    ASSERT_EQ(container->readersFactoryCount(), 0u);
    vx::clearJournal();
    m.unload();
    EXPECT_EQ(dlopen(FRAME_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module stayed loaded";
  }
  EXPECT_EQ(container->refCount(), 1);
  EXPECT_TRUE(vx::journalLines().empty());
}

}  // namespace
}  // namespace frametest
