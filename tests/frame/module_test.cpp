// The module object as the host drives it through the entry points.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modframe/module.h"
#include "module_slots.h"
#include "support/live_guard.h"
#include "version_data.h"
#include "vx/journal.h"
#include "vx/order.h"
#include "vx/win32.h"

namespace frametest {
namespace {

using ModuleObject = vxtest::LiveGuard;
const VersionData& v = kVersion;

TEST_F(ModuleObject, ApiVersionIs25000WithOrWithoutAnObject) {
  int v[4] = {-1, -1, -1, -1};
  EXPECT_EQ(vxrxGetApiVersion(&v[0], &v[1], &v[2], &v[3]), 0);
  EXPECT_EQ((std::vector<int>(v, v + 4)), (std::vector<int>{25, 0, 0, 0}));
  void* slot = nullptr;
  VxRxModule* m = vxrxCreateModuleObject(&slot);
  int w[4] = {-1, -1, -1, -1};
  EXPECT_EQ(vxrxGetApiVersion(&w[0], &w[1], &w[2], &w[3]), 0);
  EXPECT_EQ((std::vector<int>(w, w + 4)), (std::vector<int>{25, 0, 0, 0}));
  destroyModule(m);
}

TEST_F(ModuleObject, IsCreatedOnceAndKeepsTheFirstHandle) {
  int a = 0, b = 0;
  void* slot = &a;
  VxRxModule* m = vxrxCreateModuleObject(&slot);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(m->moduleHandle(), &a);
  void* other = &b;
  EXPECT_EQ(vxrxCreateModuleObject(&other), m);
  EXPECT_EQ(other, &b);
  EXPECT_EQ(m->moduleHandle(), &a);
  EXPECT_NE(dynamic_cast<MODFRAME_MODULE_CLASS*>(m), nullptr);
  destroyModule(m);

  // A new object after destruction, with what the slot holds now: here the
  // slot the first call cleared.
  VxRxModule* again = vxrxCreateModuleObject(&slot);
  EXPECT_EQ(again->moduleHandle(), nullptr);
  void* third = &b;
  EXPECT_EQ(vxrxCreateModuleObject(&third), again);
  destroyModule(again);
  VxRxModule* fresh = vxrxCreateModuleObject(&third);
  EXPECT_EQ(fresh->moduleHandle(), &b);
  destroyModule(fresh);
}

TEST_F(ModuleObject, LoadReferenceCountHasNoFloor) {
  void* slot = nullptr;
  VxRxModule* m = vxrxCreateModuleObject(&slot);
  EXPECT_EQ(m->loadReference(), 0);
  m->addLoadReference();
  m->addLoadReference();
  EXPECT_EQ(m->loadReference(), 2);
  m->releaseLoadReference();
  m->releaseLoadReference();
  m->releaseLoadReference();
  EXPECT_EQ(m->loadReference(), -1);
  destroyModule(m);
}

TEST_F(ModuleObject, InitAppRunsTheBaseAndLoadsBothModulesEveryTime) {
  void* slot = nullptr;
  VxRxModule* m = vxrxCreateModuleObject(&slot);
  const int base = vx::baseInitAppCalls();
  vx::clearJournal();
  m->initApp();
  m->initApp();
  EXPECT_EQ(vx::baseInitAppCalls(), base + 2);
  EXPECT_EQ(vx::dependencyLoadCount(v.classesModule), 2);
  EXPECT_EQ(vx::dependencyLoadCount("KX_FormatCommonReaders"), 2);
  const std::string classes = std::string("loadDependency ") + v.classesModule;
  EXPECT_EQ(vx::journalLines(), (std::vector<std::string>{classes, "loadDependency KX_FormatCommonReaders", classes,
                                                          "loadDependency KX_FormatCommonReaders"}));
  const int baseUninit = vx::baseUninitAppCalls();
  m->uninitApp();
  m->uninitApp();
  EXPECT_EQ(vx::baseUninitAppCalls(), baseUninit + 2);
  EXPECT_EQ(vx::dependencyLoadCount(v.classesModule), 0);
  EXPECT_EQ(vx::dependencyLoadCount("KX_FormatCommonReaders"), 0);
  destroyModule(m);
}

TEST_F(ModuleObject, AFailedPathLookupIsAnErrorNotAPath) {
  void* slot = nullptr;  // no module handle: nothing to look up
  VxRxModule* m = vxrxCreateModuleObject(&slot);
  EXPECT_THROW(moduleFile(m), VxError);
  destroyModule(m);
}

// The path is asked for with buffers of 260 units and twice as many each
// time, the last holding the longest path (32767 units and the null): a
// path of that length is the module's, a longer one an error.
TEST_F(ModuleObject, TheLastPathBufferHoldsTheLongestPathAndNoMore) {
  const std::vector<std::string> buffers = {"GetModuleFileNameW 260",   "GetModuleFileNameW 520",
                                            "GetModuleFileNameW 1040",  "GetModuleFileNameW 2080",
                                            "GetModuleFileNameW 4160",  "GetModuleFileNameW 8320",
                                            "GetModuleFileNameW 16640", "GetModuleFileNameW 32768"};
  void* slot = nullptr;
  VxRxModule* m = vxrxCreateModuleObject(&slot);
  for (const std::size_t length : {std::size_t{32767}, std::size_t{32768}, std::size_t{33000}}) {
    const std::u16string path = u"C:\\" + std::u16string(length - 3, u'p');
    vx::reportModulePathAs(path);
    vx::order::Recording rec;
    if (length <= 32767) {
      EXPECT_EQ(moduleFile(m).toUtf8().size(), length);
    } else {
      EXPECT_THROW(moduleFile(m), VxError) << length;
    }
    EXPECT_EQ(rec.calls({"GetModuleFileNameW"}), buffers) << length;
  }
  vx::reportModulePathAs(u"");
  destroyModule(m);
}

// A failing loadDependency leaves initApp at once: what was loaded before it
// stays loaded, and the later load is not tried.
TEST_F(ModuleObject, AFailedLoadLeavesEarlierLoadsAndSkipsLaterOnes) {
  struct Case {
    long failingLoad;
    std::vector<std::string> journal;
    int classesLoaded;
  };
  const std::string classes = std::string("loadDependency ") + v.classesModule;
  for (const Case& c : {Case{1, {}, 0}, Case{2, {classes}, 1}}) {
    void* slot = nullptr;
    VxRxModule* m = vxrxCreateModuleObject(&slot);
    const int base = vx::baseInitAppCalls();
    vx::clearJournal();
    vx::failDependencyLoadAfter(c.failingLoad);
    EXPECT_THROW(m->initApp(), VxError);
    vx::failDependencyLoadAfter(0);
    EXPECT_EQ(vx::baseInitAppCalls(), base + 1) << "the base initApp runs first";
    EXPECT_EQ(vx::journalLines(), c.journal);
    EXPECT_EQ(vx::dependencyLoadCount(v.classesModule), c.classesLoaded);
    EXPECT_EQ(vx::dependencyLoadCount("KX_FormatCommonReaders"), 0);
    m->uninitApp();
    destroyModule(m);
  }
}

// A failing UnloadDependency leaves uninitApp at once: the base uninitApp
// has run, a module unloaded before it is gone, and the later unload is not
// tried (that module stays loaded).
TEST_F(ModuleObject, AFailedUnloadSkipsTheLaterUnload) {
  struct Case {
    long failingUnload;
    std::vector<std::string> journal;
    int classesLoaded;
  };
  const std::string classes = std::string("unloadDependency ") + v.classesModule;
  for (const Case& c : {Case{1, {}, 1}, Case{2, {classes}, 0}}) {
    void* slot = nullptr;
    VxRxModule* m = vxrxCreateModuleObject(&slot);
    m->initApp();
    const int baseUninit = vx::baseUninitAppCalls();
    vx::clearJournal();
    vx::failDependencyUnloadAfter(c.failingUnload);
    EXPECT_THROW(m->uninitApp(), VxError);
    vx::failDependencyUnloadAfter(0);
    EXPECT_EQ(vx::baseUninitAppCalls(), baseUninit + 1) << "the base uninitApp runs first";
    EXPECT_EQ(vx::journalLines(), c.journal);
    EXPECT_EQ(vx::dependencyLoadCount(v.classesModule), c.classesLoaded);
    EXPECT_EQ(vx::dependencyLoadCount("KX_FormatCommonReaders"), 1);
    m->uninitApp();
    EXPECT_EQ(vx::dependencyLoadCount("KX_FormatCommonReaders"), 0);
    destroyModule(m);
  }
}

}  // namespace
}  // namespace frametest
