#include "vx/module.h"

#include "locking/guarded.h"
#include "vx/host_classes.h"
#include "vx/journal.h"
#include "vx/order.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <cstdlib>

namespace {
const VxString kClasses2018 = "KX_Format2018Classes";
const VxString kClasses2011 = "KX_Format2011Classes";
const VxString kCommonReaders = "KX_FormatCommonReaders";

struct VersionState {
  vx::VersionClasses classes;
  VxSmartPtr<VxBm::Format::ClassesContainer> container;
  std::map<int, VxTfClass*> storageClasses;  // resolved lazily
  bool storagesResolved = false;
};
// What the loaded modules share. The storage maps that storages() hands out
// are filled under the same lock.
struct Modules {
  std::map<VxString, int> loaded;
  int baseInit = 0;
  int baseUninit = 0;
  int sharedInit = 0;
  long loadCountdown = 0;
  long unloadCountdown = 0;
  std::map<int, VersionState> versions;

  // A version's class map starts with the host's own classes of that
  // version; the model library adds the model classes.
  VersionState& version(int v) {
    auto [it, fresh] = versions.try_emplace(v);
    if (fresh)
      for (const vx::HostClass& c : vx::hostClasses())
        if (c.version == v) it->second.classes.classes[c.index] = c.name;
    return it->second;
  }
};
locking::Guarded<Modules>& modules() {
  // Never destroyed: the containers may outlive the loaded modules.
  static auto* m = new locking::Guarded<Modules>();
  return *m;
}

// The function that contains `address`, by its exported name.
std::string callerName(void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_sname) return "?";
  int status = 0;
  char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  std::string name = status == 0 && plain ? plain : info.dli_sname;
  std::free(plain);
  return name;
}

VxSmartPtr<VxBm::Format::ClassesContainer> versionContainer(int version, const VxString& moduleName) {
  const auto m = modules().lock();
  if (m->loaded[moduleName] <= 0)
    throw VxError(Vnx::eInvalidInput, "host module " + moduleName.toUtf8() + " is not loaded");
  VersionState& st = m->version(version);
  if (!st.container) st.container = vx::make<VxBm::Format::ClassesContainer>(st.classes.classes);
  return st.container;
}

template <class Enum>
const std::map<Enum, VxTfClass*>& storages(int version) {
  static std::map<int, std::map<Enum, VxTfClass*>> maps;
  const auto locked = modules().lock();
  auto& m = maps[version];
  VersionState& st = locked->version(version);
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
  ++modules().lock()->baseInit;
}

void VxBmModule::uninitApp() {
  ++modules().lock()->baseUninit;
}

void VxBmModule::loadDependency(const VxString& name) {
  {
    const auto m = modules().lock();
    if (m->loadCountdown > 0 && --m->loadCountdown == 0)
      throw VxError(Vnx::eInvalidInput, "host module " + name.toUtf8() + " failed to load");
    if (name != kClasses2018 && name != kClasses2011 && name != kCommonReaders)
      throw VxError(Vnx::eInvalidInput, "no host module named " + name.toUtf8());
    ++m->loaded[name];
  }
  vx::journal("loadDependency " + name.toUtf8());
}

void VxBmModule::UnloadDependency(const VxString& name) {
  VxSmartPtr<VxBm::Format::ClassesContainer> dropped;
  {
    const auto m = modules().lock();
    if (m->unloadCountdown > 0 && --m->unloadCountdown == 0)
      throw VxError(Vnx::eInvalidInput, "host module " + name.toUtf8() + " failed to unload");
    int& n = m->loaded[name];
    if (n > 0 && --n == 0) {
      // A version class module gives up its container when it unloads.
      if (name == kClasses2018) dropped = std::move(m->version(2018).container);
      if (name == kClasses2011) dropped = std::move(m->version(2011).container);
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
  const auto m = modules().lock();
  auto it = m->loaded.find(name);
  return it == m->loaded.end() ? 0 : it->second;
}
void failDependencyLoadAfter(long k) {
  modules().lock()->loadCountdown = k;
}
void failDependencyUnloadAfter(long k) {
  modules().lock()->unloadCountdown = k;
}
int baseInitAppCalls() { return modules().lock()->baseInit; }
int baseUninitAppCalls() { return modules().lock()->baseUninit; }
int sharedReadersInitCalls() { return modules().lock()->sharedInit; }

void defineVersionClasses(int version, VersionClasses classes) {
  const auto m = modules().lock();
  VersionState& st = m->version(version);
  for (auto& [k, v] : classes.classes) st.classes.classes[k] = v;
  for (auto& [k, v] : classes.storages) st.classes.storages[k] = v;
  st.storagesResolved = false;
}
}  // namespace vx

namespace VxBm::Format {
namespace version2018::Internals {
[[gnu::noinline]] VxSmartPtr<ClassesContainer> HostAppServices::container() {
  if (vx::order::on()) vx::order::note("container 2018 from " + callerName(__builtin_return_address(0)));
  return versionContainer(2018, kClasses2018);
}
const std::map<UnusedStorages::Enum, VxTfClass*>& HostAppServices::unusedStorages() {
  if (vx::order::on()) vx::order::note("unusedStorages 2018");
  return storages<UnusedStorages::Enum>(2018);
}
}  // namespace version2018::Internals
namespace version2011::Internals {
[[gnu::noinline]] VxSmartPtr<ClassesContainer> HostAppServices::container() {
  if (vx::order::on()) vx::order::note("container 2011 from " + callerName(__builtin_return_address(0)));
  return versionContainer(2011, kClasses2011);
}
const std::map<UnusedStorages::Enum, VxTfClass*>& HostAppServices::unusedStorages() {
  if (vx::order::on()) vx::order::note("unusedStorages 2011");
  return storages<UnusedStorages::Enum>(2011);
}
}  // namespace version2011::Internals
namespace versionCommon::Readers::Internals {
// The shared readers are called directly by the class readers; the stand-in
// registers no callbacks of its own, so a module's registrations are all the
// container holds.
void HostAppServices::initContainer(VxSmartPtr<ClassesContainer>&) {
  ++modules().lock()->sharedInit;
}
}  // namespace versionCommon::Readers::Internals
}  // namespace VxBm::Format
