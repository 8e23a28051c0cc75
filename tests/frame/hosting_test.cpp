// The two reader modules loaded into one host process the way the host loads
// them (kept loaded to the end of the process, hence a test program of its own).
#include <cstdint>

#include <gtest/gtest.h>

#include "vx/container.h"
#include "vx/hosting.h"
#include "vx/journal.h"
#include "vx/loader.h"
#include "vx/model.h"
#include "vx/ranged.h"

namespace frametest {
namespace {

// Both reader modules in one host: each fills its own version's container,
// and neither module's symbols stand in for the other's.
TEST(ModuleFile, BothModulesWorkSideBySideInOneHost) {
  vx::HostedModule m2011(BIMLOAD2011_MODULE);
  vx::HostedModule m2018(BIMLOAD2018_MODULE);
  EXPECT_NE(m2011.createModuleObject(), m2018.createModuleObject());
  EXPECT_NE(m2011.module(), m2018.module());
  EXPECT_NE(dynamic_cast<VxBmFormatIOModule*>(m2011.module()), nullptr);
  m2011.module()->initApp();
  m2018.module()->initApp();
  {
    auto c2011 = m2011.module()->container();
    auto c2018 = m2018.module()->container();
    ASSERT_NE(c2011.get(), c2018.get());
    EXPECT_EQ(vx::versionOf(c2011.get()), 2011);
    EXPECT_EQ(vx::versionOf(c2018.get()), 2018);
    EXPECT_EQ(c2011->readersFactoryCount(), 1948u);
    EXPECT_EQ(c2018->readersFactoryCount(), 2702u);
    EXPECT_EQ(c2011->composeForLoadCount(), 725u);
    EXPECT_EQ(c2018->composeForLoadCount(), 928u);

    // Each container's factories are its own module's: class 20 is a handle
    // in format 2011 and an element id in format 2018.
    vx::StreamWriter handle;
    Identifier201120230Reader::write(handle, VxDbHandle(0x0102030405060708ull));
    {
      vx::ReadingSession session(c2011.get());
      VxStreamBuf stream(handle.bytes());
      VxTfVariant v = (*c2011->readersFactory(20))(session.context(), &stream);
      EXPECT_EQ(v.type(), VxTfVariant::kUInt64);
      EXPECT_EQ(v.asUInt(), 0x0102030405060708ull);
    }
    {
      vx::ReadingSession session(c2018.get());
      VxStreamBuf stream(handle.bytes());
      EXPECT_THROW((*c2018->readersFactory(20))(session.context(), &stream), VxError);
    }

    // Each module's fast reader reads the handle of its version.
    vx::StreamWriter w;
    Identifier201120230Reader::write(w, VxDbHandle(0x1122334455667788ull));
    for (auto* container : {c2011.get(), c2018.get()}) {
      vx::ReadingSession session(container);
      VxStreamBuf stream(w.bytes());
      std::uint64_t slot = 0;
      (*container->fastReader())(&slot, session.context(), &stream);
      EXPECT_EQ(slot, 0x1122334455667788ull);
    }

    // Unloading one module leaves the other's registrations alone.
    vx::clearJournal();
    m2011.module()->uninitApp();
    EXPECT_EQ(c2011->readersFactoryCount(), 0u);
    EXPECT_EQ(c2018->readersFactoryCount(), 2702u);
    EXPECT_EQ(vx::journalLines().back(), "unloadDependency KX_FormatCommonReaders");
    EXPECT_EQ(vx::dependencyLoadCount("KX_FormatCommonReaders"), 1);
    m2018.module()->uninitApp();
    EXPECT_EQ(c2018->readersFactoryCount(), 0u);
  }
}

}  // namespace
}  // namespace frametest
