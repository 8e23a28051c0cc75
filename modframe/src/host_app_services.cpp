#include "modframe/host_app_services.h"

#include "modframe/fast_reader.h"
#include "modframe/tables.h"
#include "vx/module.h"

namespace MODFRAME_NS {

namespace {
// Built at module load, after the property-name constants (which have an
// earlier priority), and destroyed at unload: each entry left then drops its
// reference without unregistering anything.
std::list<VxSmartPtr<ClassesContainer>> g_registeredContainers;

const VxString kClassName(u"HostAppServices");
}  // namespace

std::list<VxSmartPtr<ClassesContainer>>& registeredContainers() { return g_registeredContainers; }

VxRxClass* HostAppServices::gpDesc = nullptr;

HostAppServices::HostAppServices() = default;
HostAppServices::HostAppServices(const HostAppServices&) : VxRxObject() {}
HostAppServices::HostAppServices(HostAppServices&&) : VxRxObject() {}
HostAppServices& HostAppServices::operator=(const HostAppServices&) { return *this; }
HostAppServices& HostAppServices::operator=(HostAppServices&&) { return *this; }
HostAppServices::~HostAppServices() {}

VxRxClass* HostAppServices::desc() {
  if (!gpDesc) gpDesc = vxrxFindVxRxClass(kClassName);
  return gpDesc;
}

VxRxClass* HostAppServices::isA() const { return desc(); }

void HostAppServices::rxInit() {
  if (gpDesc) {
    VxRxClass* const found = vxrxFindVxRxClass(kClassName);
    if (found == gpDesc) return;
    if (found) vxrx_abort("Class mismatch");
  }
  gpDesc = newVxRxClass(kClassName, VxRxObject::desc()->name(), 0, nullptr, nullptr, nullptr);
}

HostAppServices* HostAppServices::cast(const VxRxObject* object) {
  if (!object) return nullptr;
  if (!object->isKindOf(desc())) return nullptr;
  return const_cast<HostAppServices*>(static_cast<const HostAppServices*>(object));
}

const wchar_t* HostAppServices::className() { return L"HostAppServices"; }

VxSmartPtr<ClassesContainer> HostAppServices::container() {
  return fillContainer(::VxBm::Format::MODFRAME_VERSION_NAMESPACE::Internals::HostAppServices::container());
}

VxSmartPtr<ClassesContainer> fillContainer(VxSmartPtr<ClassesContainer> result) {
  try {
    HostAppServices::initContainer(result);
    ::VxBm::Format::versionCommon::Readers::Internals::HostAppServices::initContainer(result);
  } catch (...) {
    result.reset();
    throw;
  }
  return result;
}

void HostAppServices::initContainer(VxSmartPtr<ClassesContainer>& classes) {
  ClassesContainer* const container = classes.get();
  g_registeredContainers.push_back(classes);
  container->addFastReader(ClassesContainer::FastReader(FastReader()));
  for (const ComposeRow& row : kComposeRegistrations)
    container->addComposeForLoad(row.index, ClassesContainer::ComposeForLoad(row.callback));
  for (const ReadersFactoryRow& row : kReadersFactoryTable)
    container->addReadersFactory(row.index, ClassesContainer::ReadersFactory(row.factory));
}

void HostAppServices::uninitContainer(VxSmartPtr<ClassesContainer>& classes) {
  ClassesContainer* const container = classes.get();
  container->removeFastReader();
  for (unsigned index : kComposeRemovals) container->removeComposeForLoad(index);
  for (unsigned index : kReadersFactoryRemovals) container->removeReadersFactory(index);
}

void HostAppServices::cleanup() {
  for (const VxSmartPtr<ClassesContainer>& entry : g_registeredContainers) {
    VxSmartPtr<ClassesContainer> extra(entry);
    uninitContainer(extra);
  }
  if constexpr (MODFRAME_CLEANUP_UNLINKS_FIRST) {
    // Every entry is unlinked at once, so that the list is empty while the
    // references are released, first recorded first.
    std::list<VxSmartPtr<ClassesContainer>> unlinked;
    unlinked.splice(unlinked.end(), g_registeredContainers);
    while (!unlinked.empty()) unlinked.pop_front();
  } else {
    while (!g_registeredContainers.empty()) g_registeredContainers.pop_front();
  }
}

}  // namespace MODFRAME_NS
