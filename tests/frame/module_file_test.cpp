// The built module file as the host loads it: its exports, the journal the
// command-line host prints and its file path.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "loaded_module.h"
#include "module_slots.h"
#include "tables.h"
#include "vx/container.h"
#include "vx/journal.h"
#include "vx/order.h"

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

// Every name the module file exports (defined in its dynamic symbol table),
// demangled.
std::set<std::string> exportedNames(const std::string& path) {
  FILE* out = popen(("nm -D --defined-only -C '" + path + "'").c_str(), "r");
  if (!out) return {};
  std::set<std::string> names;
  char buffer[1024];
  while (fgets(buffer, sizeof buffer, out)) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    // "ADDRESS TYPE NAME"
    const std::size_t type = line.find(' ');
    const std::size_t name = type == std::string::npos ? type : line.find(' ', type + 1);
    if (name != std::string::npos) names.insert(line.substr(name + 1));
  }
  pclose(out);
  return names;
}

// The module class and HostAppServices are exported whole: every member,
// the constructors, assignments and destructor included, with their virtual
// tables and type information. Nothing else is.
TEST(ModuleFile, ExportsEveryListedMemberAndNothingElse) {
  const std::string m = std::string("VxBmFormat") + v.version + "ReadersModule";
  const std::string s = std::string("VxBm::Format::version") + v.version + "::Readers::Internals::HostAppServices";
  const std::string h = "HostAppServices";
  const std::string classes = "(VxSmartPtr<VxBm::Format::ClassesContainer>&)";
  std::set<std::string> expected{"vxrxGetApiVersion", "vxrxCreateModuleObject"};
  for (const auto& [cls, name] : {std::pair{m, m}, std::pair{s, h}}) {
    for (const std::string& member : {name + "()", name + "(" + cls + " const&)", name + "(" + cls + "&&)",
                                      "operator=(" + cls + " const&)", "operator=(" + cls + "&&)", "~" + name + "()",
                                      std::string("container()"), "initContainer" + classes})
      expected.insert(cls + "::" + member);
    for (const char* what : {"vtable for ", "typeinfo for ", "typeinfo name for "}) expected.insert(what + cls);
  }
  for (const char* member : {"initApp()", "uninitApp()"}) expected.insert(m + "::" + member);
  for (const std::string& member : {std::string("desc()"), std::string("isA() const"), std::string("rxInit()"),
                                    std::string("cast(VxRxObject const*)"), std::string("className()"),
                                    std::string("gpDesc"), "uninitContainer" + classes, std::string("cleanup()")})
    expected.insert(s + "::" + member);

  EXPECT_EQ(exportedNames(FRAME_MODULE), expected);
}

// The property-name constants go at unload in the reverse of the order they
// were built, after the static objects built after them.
TEST(ModuleFile, UnloadDestroysThePropertyNamesLastBuiltFirst) {
  static std::vector<std::string> destroyed;
  destroyed.clear();
  {
    LoadedModule m(FRAME_MODULE);
    vx::g_stringDestroyed = [](const VxString& text) { destroyed.push_back(text.toUtf8()); };
    m.unload();
    vx::g_stringDestroyed = nullptr;
  }
  const std::vector<std::string>& built = tables().propertyNames;
  const std::set<std::string> names(built.begin(), built.end());
  std::vector<std::string> constants;
  for (const std::string& text : destroyed)
    if (names.count(text)) constants.push_back(text);
  EXPECT_EQ(constants, std::vector<std::string>(built.rbegin(), built.rend()));
  const auto services = std::find(destroyed.begin(), destroyed.end(), "HostAppServices");
  ASSERT_NE(services, destroyed.end());
  EXPECT_LT(services - destroyed.begin(), std::find(destroyed.begin(), destroyed.end(), built.back()) - destroyed.begin());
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
    EXPECT_EQ(moduleFile(object).toUtf8(), path.string());
    destroyModule(object);
  }
  fs::remove_all(dir.parent_path().parent_path());
}

// The module object's container() fetches the version's container itself,
// as the static HostAppServices::container() does: neither calls the other.
TEST(ModuleFile, ContainerAndTheStaticContainerDoNotCallEachOther) {
  LoadedModule m(FRAME_MODULE);
  using Fetch = VxSmartPtr<VxBm::Format::ClassesContainer> (*)();
  const auto fetchStatic = reinterpret_cast<Fetch>(m.symbol(servicesSymbol("9containerEv")));
  ASSERT_NE(fetchStatic, nullptr);
  VxRxModule* object = m.create();
  object->initApp();
  {
    vx::order::Recording rec;
    auto viaObject = static_cast<VxBmFormatIOModule*>(object)->container();
    auto viaStatic = fetchStatic();
    const std::string fetch = std::string("container ") + v.version + " from ";
    EXPECT_EQ(rec.calls({fetch}),
              (std::vector<std::string>{
                  fetch + "VxBmFormat" + v.version + "ReadersModule::container()",
                  fetch + "VxBm::Format::version" + v.version + "::Readers::Internals::HostAppServices::container()"}));
  }
  object->uninitApp();
  destroyModule(object);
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
