// Unloading the format-2011 module file while a container it filled lives on.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "loaded_module.h"
#include "vx/container.h"
#include "vx/journal.h"

namespace frametest {
namespace {

// A container that outlives the module it was filled by.
VxBm::Format::ClassesContainer* volatile g_keptAfterUnload = nullptr;

TEST(ModuleFile, UnloadingReleasesRecordedContainersWithoutUnregistering) {
  auto container = vx::make<VxBm::Format::ClassesContainer>();
  {
    LoadedModule m(FRAME_MODULE);
    auto init = reinterpret_cast<Services>(m.symbol(kInitContainer));
    ASSERT_NE(init, nullptr);
    init(container);
    init(container);
    EXPECT_EQ(container->refCount(), 3);
    vx::clearJournal();
    m.unload();
    EXPECT_EQ(dlopen(FRAME_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module stayed loaded";
  }
  EXPECT_EQ(container->refCount(), 1);
  EXPECT_TRUE(vx::journalLines().empty());
  EXPECT_EQ(container->readersFactoryCount(), 2u * 1948);
  // The callbacks left in the container are code of the unloaded module:
  // destroying them would run it. Keep the container (reachable, not leaked).
  g_keptAfterUnload = container.release();
}

}  // namespace
}  // namespace frametest
