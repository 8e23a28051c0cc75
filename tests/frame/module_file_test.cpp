// The built module file as the host loads it: its exports, the journal the
// command-line host prints and its file path.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loaded_module.h"
#include "tables.h"
#include "vx/container.h"
#include "vx/journal.h"

namespace frametest {
namespace {

namespace fs = std::filesystem;
const VersionData& v = kVersion;

TEST(ModuleFile, ExportsTheEntryPointsAndTheServicesOnly) {
  LoadedModule m(FRAME_MODULE);
  for (const std::string& name :
       {std::string("vxrxGetApiVersion"), std::string("vxrxCreateModuleObject"), kInitContainer,
        servicesSymbol("7cleanupEv"), servicesSymbol("6gpDescE"),
        std::string("_ZTV27VxBmFormat") + v.version + "ReadersModule"})
    EXPECT_NE(m.symbol(name), nullptr) << name;
  for (const char* name : v.hiddenSymbols) EXPECT_EQ(m.symbol(name), nullptr) << name;
}

TEST(ModuleFile, ModuleFilePathIsTheWholePathAlsoBeyond260Characters) {
  const fs::path module(FRAME_MODULE);
  const fs::path dir = fs::temp_directory_path() / (std::string("frame") + v.version + "-" + std::to_string(getpid())) /
                       std::string(120, 'd') / std::string(120, 'e');
  fs::create_directories(dir);
  const fs::path copy = dir / module.filename();
  fs::copy_file(module, copy, fs::copy_options::overwrite_existing);
  ASSERT_GT(copy.string().size(), 260u);
  for (const fs::path& path : {module, copy}) {
    LoadedModule m(path.string());
    VxRxModule* object = m.create();
    EXPECT_EQ(object->moduleHandle(), m.handle());
    EXPECT_EQ(object->moduleFilePath().toUtf8(), path.string());
    object->destroyModuleObject();
  }
  fs::remove_all(dir.parent_path().parent_path());
}

TEST(ModuleFile, JournalShowsLoadsRegistrationsRemovalsThenUnloads) {
  const std::string command = std::string(VXHOST_BIN) + " journal " + FRAME_MODULE;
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
  std::vector<std::string> expected{line("loadDependency", v.classesModule), "loadDependency KX_FormatCommonReaders"};
  for (const auto& l : expectedAdds()) expected.push_back(l);
  for (const auto& l : expectedRemovals()) expected.push_back(l);
  expected.push_back(line("unloadDependency", v.classesModule));
  expected.push_back("unloadDependency KX_FormatCommonReaders");
  EXPECT_EQ(lines.size(), 2u + v.adds + v.removals + 2);
  ASSERT_GT(lines.size(), 2u + v.adds);
  EXPECT_EQ(lines[2], "addFastReader");
  EXPECT_EQ(lines[3], line("addComposeForLoad", v.firstHook));
  EXPECT_EQ(lines[2 + v.adds - 1], line("addReadersFactory", v.lastFactory));
  EXPECT_EQ(lines[2 + v.adds], "removeFastReader");
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace frametest
