// The built module file as the host loads it: its exports, the journal the
// command-line host prints, its file path, and what unloading releases.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tables.h"
#include "vx/container.h"
#include "vx/journal.h"
#include "vx/module.h"

namespace frame11 {
namespace {

namespace fs = std::filesystem;

const char* const kInitContainer =
    "_ZN4VxBm6Format11version20117Readers9Internals15HostAppServices13initContainerER10VxSmartPtrINS0_"
    "16ClassesContainerEE";

// A module file loaded for one test and unloaded at its end.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path) : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!m_handle) throw std::runtime_error(dlerror());
  }
  ~LoadedModule() {
    if (m_handle) dlclose(m_handle);
  }
  void* handle() const { return m_handle; }
  void* symbol(const char* name) const { return dlsym(m_handle, name); }
  VxRxModule* create() {
    void* slot = m_handle;
    auto create = reinterpret_cast<VxRxCreateModuleObjectFn>(symbol("vxrxCreateModuleObject"));
    return create(&slot);
  }
  void unload() {
    dlclose(m_handle);
    m_handle = nullptr;
  }

 private:
  void* m_handle;
};

TEST(ModuleFile, ExportsTheEntryPointsAndTheServicesOnly) {
  LoadedModule m(BIMLOAD2011_MODULE);
  for (const char* name : {"vxrxGetApiVersion", "vxrxCreateModuleObject", kInitContainer,
                           "_ZN4VxBm6Format11version20117Readers9Internals15HostAppServices7cleanupEv",
                           "_ZN4VxBm6Format11version20117Readers9Internals15HostAppServices6gpDescE",
                           "_ZTV27VxBmFormat2011ReadersModule"})
    EXPECT_NE(m.symbol(name), nullptr) << name;
  for (const char* name : {"_ZN13PropertyNames12ElementTableE", "_ZN13PropertyNames2CBE"})
    EXPECT_EQ(m.symbol(name), nullptr) << name;
}

// A container that outlives the module it was filled by.
VxBm::Format::ClassesContainer* volatile g_keptAfterUnload = nullptr;

TEST(ModuleFile, UnloadingReleasesRecordedContainersWithoutUnregistering) {
  auto container = vx::make<VxBm::Format::ClassesContainer>();
  {
    LoadedModule m(BIMLOAD2011_MODULE);
    auto init = reinterpret_cast<void (*)(VxSmartPtr<VxBm::Format::ClassesContainer>&)>(m.symbol(kInitContainer));
    ASSERT_NE(init, nullptr);
    init(container);
    init(container);
    EXPECT_EQ(container->refCount(), 3);
    vx::clearJournal();
    m.unload();
    EXPECT_EQ(dlopen(BIMLOAD2011_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module stayed loaded";
  }
  EXPECT_EQ(container->refCount(), 1);
  EXPECT_TRUE(vx::journalLines().empty());
  EXPECT_EQ(container->readersFactoryCount(), 2u * 1948);
  // The callbacks left in the container are code of the unloaded module:
  // destroying them would run it. Keep the container (reachable, not leaked).
  g_keptAfterUnload = container.release();
}

TEST(ModuleFile, ModuleFilePathIsTheWholePathAlsoBeyond260Characters) {
  const fs::path dir = fs::temp_directory_path() / ("frame11-" + std::to_string(getpid())) / std::string(120, 'd') /
                       std::string(120, 'e');
  fs::create_directories(dir);
  const fs::path copy = dir / "libbimload2011.so";
  fs::copy_file(BIMLOAD2011_MODULE, copy, fs::copy_options::overwrite_existing);
  ASSERT_GT(copy.string().size(), 260u);
  for (const fs::path& path : {fs::path(BIMLOAD2011_MODULE), copy}) {
    LoadedModule m(path.string());
    VxRxModule* object = m.create();
    EXPECT_EQ(object->moduleHandle(), m.handle());
    EXPECT_EQ(object->moduleFilePath().toUtf8(), path.string());
    object->destroyModuleObject();
  }
  fs::remove_all(dir.parent_path().parent_path());
}

TEST(ModuleFile, JournalShowsLoadsRegistrationsRemovalsThenUnloads) {
  const std::string command = std::string(VXHOST_BIN) + " journal " + BIMLOAD2011_MODULE;
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::vector<std::string> lines;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, out)) {
    std::string s(buffer);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    lines.push_back(s);
  }
  EXPECT_EQ(pclose(out), 0);
  std::vector<std::string> expected{"loadDependency KX_Format2011Classes", "loadDependency KX_FormatCommonReaders"};
  for (const auto& l : expectedAdds()) expected.push_back(l);
  for (const auto& l : expectedRemovals()) expected.push_back(l);
  expected.push_back("unloadDependency KX_Format2011Classes");
  expected.push_back("unloadDependency KX_FormatCommonReaders");
  EXPECT_EQ(lines.size(), 2u + 2674 + 2597 + 2);
  ASSERT_GT(lines.size(), 2u + 2674);
  EXPECT_EQ(lines[2], "addFastReader");
  EXPECT_EQ(lines[3], "addComposeForLoad 102");
  EXPECT_EQ(lines[2 + 2673], "addReadersFactory 2864");
  EXPECT_EQ(lines[2 + 2674], "removeFastReader");
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace frame11
