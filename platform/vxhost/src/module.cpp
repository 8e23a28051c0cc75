#include "vx/module.h"

#include <mutex>

#include "vx/host_classes.h"
#include "vx/journal.h"

namespace {
std::mutex g_mutex;
std::map<VxString, int> g_loaded;
int g_baseInit = 0;
int g_baseUninit = 0;
int g_sharedInit = 0;
long g_loadCountdown = 0;

const VxString kClasses2018 = "KX_Format2018Classes";
const VxString kClasses2011 = "KX_Format2011Classes";
const VxString kCommonReaders = "KX_FormatCommonReaders";

struct VersionState {
  vx::VersionClasses classes;
  VxSmartPtr<VxBm::Format::ClassesContainer> container;
  std::map<int, VxTfClass*> storageClasses;  // resolved lazily
  bool storagesResolved = false;
};
// A version's class map starts with the host's own classes of that version;
// the model library adds the model classes.
VersionState& state(int version) {
  static auto* s = new std::map<int, VersionState>();
  auto [it, fresh] = s->try_emplace(version);
  if (fresh)
    for (const vx::HostClass& c : vx::hostClasses())
      if (c.version == version) it->second.classes.classes[c.index] = c.name;
  return it->second;
}

VxSmartPtr<VxBm::Format::ClassesContainer> versionContainer(int version, const VxString& moduleName) {
  std::lock_guard lock(g_mutex);
  if (g_loaded[moduleName] <= 0)
    throw VxError(Vnx::eInvalidInput, "host module " + moduleName.toUtf8() + " is not loaded");
  VersionState& st = state(version);
  if (!st.container) st.container = vx::make<VxBm::Format::ClassesContainer>(st.classes.classes);
  return st.container;
}

template <class Enum>
const std::map<Enum, VxTfClass*>& storages(int version) {
  static std::map<int, std::map<Enum, VxTfClass*>> maps;
  std::lock_guard lock(g_mutex);
  auto& m = maps[version];
  VersionState& st = state(version);
  if (!st.storagesResolved) {
    for (const auto& [key, name] : st.classes.storages)
      if (VxTfClass* c = vxrxFindVxRxClass(name)) m[static_cast<Enum>(key)] = c;
    st.storagesResolved = true;
  }
  return m;
}
}  // namespace

void VxRxModule::initApp() {}
void VxRxModule::uninitApp() {}
void VxRxModule::addRxClass(VxRxClass*) {}
void VxRxModule::delRxClass(VxRxClass*) {}
bool VxRxModule::isVkrExtend() const { return false; }
void VxRxModule::addLoadReference() {}
void VxRxModule::releaseLoadReference() {}
int VxRxModule::loadReference() const { return 0; }
bool VxRxModule::isApplicationLocked() const { return m_locked; }
void VxRxModule::setApplicationLock(bool locked) { m_locked = locked; }

void VxBmModule::initApp() {
  std::lock_guard lock(g_mutex);
  ++g_baseInit;
}

void VxBmModule::uninitApp() {
  std::lock_guard lock(g_mutex);
  ++g_baseUninit;
}

void VxBmModule::loadDependency(const VxString& name) {
  {
    std::lock_guard lock(g_mutex);
    if (g_loadCountdown > 0 && --g_loadCountdown == 0)
      throw VxError(Vnx::eInvalidInput, "host module " + name.toUtf8() + " failed to load");
    if (name != kClasses2018 && name != kClasses2011 && name != kCommonReaders)
      throw VxError(Vnx::eInvalidInput, "no host module named " + name.toUtf8());
    ++g_loaded[name];
  }
  vx::journal("loadDependency " + name.toUtf8());
}

void VxBmModule::UnloadDependency(const VxString& name) {
  VxSmartPtr<VxBm::Format::ClassesContainer> dropped;
  {
    std::lock_guard lock(g_mutex);
    int& n = g_loaded[name];
    if (n > 0 && --n == 0) {
      // A version class module gives up its container when it unloads.
      if (name == kClasses2018) dropped = std::move(state(2018).container);
      if (name == kClasses2011) dropped = std::move(state(2011).container);
    }
  }
  vx::journal("unloadDependency " + name.toUtf8());
}

VxRxClass* VxBmFormatIOModule::desc() {
  static VxRxClass* d = newVxRxClass("VxBmFormatIOModule", VxRxObject::desc()->name(), 0, nullptr, nullptr, nullptr);
  return d;
}
VxRxClass* VxBmFormatIOModule::isA() const { return desc(); }

namespace vx {
int dependencyLoadCount(const VxString& name) {
  std::lock_guard lock(g_mutex);
  auto it = g_loaded.find(name);
  return it == g_loaded.end() ? 0 : it->second;
}
void failDependencyLoadAfter(long k) {
  std::lock_guard lock(g_mutex);
  g_loadCountdown = k;
}
int baseInitAppCalls() { std::lock_guard lock(g_mutex); return g_baseInit; }
int baseUninitAppCalls() { std::lock_guard lock(g_mutex); return g_baseUninit; }
int sharedReadersInitCalls() { std::lock_guard lock(g_mutex); return g_sharedInit; }

void defineVersionClasses(int version, VersionClasses classes) {
  std::lock_guard lock(g_mutex);
  VersionState& st = state(version);
  for (auto& [k, v] : classes.classes) st.classes.classes[k] = v;
  for (auto& [k, v] : classes.storages) st.classes.storages[k] = v;
  st.storagesResolved = false;
}
}  // namespace vx

namespace VxBm::Format {
namespace version2018::Internals {
VxSmartPtr<ClassesContainer> HostAppServices::container() { return versionContainer(2018, kClasses2018); }
const std::map<UnusedStorages::Enum, VxTfClass*>& HostAppServices::unusedStorages() {
  return storages<UnusedStorages::Enum>(2018);
}
}  // namespace version2018::Internals
namespace version2011::Internals {
VxSmartPtr<ClassesContainer> HostAppServices::container() { return versionContainer(2011, kClasses2011); }
const std::map<UnusedStorages::Enum, VxTfClass*>& HostAppServices::unusedStorages() {
  return storages<UnusedStorages::Enum>(2011);
}
}  // namespace version2011::Internals
namespace versionCommon::Readers::Internals {
// The shared readers are called directly by the class readers; the stand-in
// registers no callbacks of its own, so a module's registrations are all the
// container holds.
void HostAppServices::initContainer(VxSmartPtr<ClassesContainer>&) {
  std::lock_guard lock(g_mutex);
  ++g_sharedInit;
}
}  // namespace versionCommon::Readers::Internals
}  // namespace VxBm::Format
