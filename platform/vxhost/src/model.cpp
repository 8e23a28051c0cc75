#include "vx/model.h"

#include "vx/order.h"

namespace {
std::atomic<long> g_setterCountdown{0};
std::atomic<long> g_queueCountdown{0};

bool injectedFault(std::atomic<long>& countdown) {
  long v = countdown.load();
  while (v > 0) {
    if (countdown.compare_exchange_weak(v, v - 1)) return v == 1;
  }
  return false;
}
}  // namespace

VxTfClass* VxBmObject::desc() {
  static VxTfClass* d = vx::defineModelClass("VxBmObject", VxRxObject::desc(), nullptr);
  return d;
}

VxBmObject::~VxBmObject() = default;

void VxBmObject::recordCall(const char* setter, vx::Value value) {
  if (injectedFault(g_setterCountdown)) throw VxError(Vnx::eInvalidInput, std::string("setter ") + setter + " failed");
  m_calls.push_back({setter, std::move(value)});
}

void VxBmObject::setMember(VxTfProperty* member, const VxTfVariant& value, int index) {
  m_memberSets.push_back({member, value, index});
}

void VxBmObject::setInternalImpl(std::unique_ptr<VxBmObjectInternalImpl> impl) { m_impl = std::move(impl); }

namespace vx {

void failSetterAfter(long k) { g_setterCountdown = k; }
void failQueueAfter(long k) { g_queueCountdown = k; }

VxTfClass* defineModelClass(const char* name, VxTfClass* parent, VxRxConstructor ctor) {
  if (VxRxClass* existing = vxrxFindVxRxClass(name)) return existing;
  return newVxRxClass(name, parent ? parent->name() : VxString(), 0, ctor, nullptr, nullptr);
}

void RecordingHook::onObjectCreated(const VxSmartPtr<VxBmObject>& object) {
  m_calls.push_back({Event::Created, object, refCount()});
}
void RecordingHook::onElementRead(const VxSmartPtr<VxBmObject>& object) {
  m_calls.push_back({Event::ElementRead, object, refCount()});
}

ReadingSession::ReadingSession(VxBm::Format::ClassesContainer* classes, int hookCount)
    : storages(std::make_shared<VxBmUnusedStoragesContainer>()), m_classes(classes) {
  for (int i = 0; i < hookCount; ++i) {
    hooks.push_back(make<RecordingHook>());
    m_hookList.append(VxSmartPtr<VxBmReaderHook>(hooks.back()));
  }
}

ReadingSession::~ReadingSession() = default;

VxBmExDynamicTypeReadingContext ReadingSession::context(const VxSmartPtr<VxBmObject>& target) const {
  return VxBmExDynamicTypeReadingContext(storages, m_hookList, m_classes, const_cast<VxBmDynamicQueue*>(&queue),
                                         target);
}

}  // namespace vx

VxSmartPtr<VxBmObject> VxBmUnusedStoragesContainer::getOrInit(VxTfClass* storageClass,
                                                              const VxSmartPtr<VxBmObject>& owner) {
  if (vx::order::on()) vx::order::note("getOrInit " + storageClass->name().toUtf8());
  for (const Entry& e : m_entries)
    if (e.owner == owner && e.storageClass == storageClass) return e.storage;
  auto storage = VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(storageClass->create()));
  m_entries.push_back({owner, storageClass, storage});
  return storage;
}

std::vector<VxSmartPtr<VxBmObject>> VxBmUnusedStoragesContainer::storagesOf(const VxBmObject* owner) const {
  std::vector<VxSmartPtr<VxBmObject>> out;
  for (const Entry& e : m_entries)
    if (e.owner.get() == owner) out.push_back(e.storage);
  return out;
}

void VxBmDynamicQueue::addData(const VxBm::Loader::ValueDisposition& disposition, const VxTfVariant& value) {
  if (vx::order::on())
    vx::order::note(disposition.pairElementPresent ? "addData pair " + std::to_string(disposition.pairElement)
                                                   : std::string("addData"));
  if (injectedFault(g_queueCountdown)) throw VxError(Vnx::eInvalidInput, "the queue refused a value");
  m_entries.push_back({disposition, value, VxSmartPtr<VxBmObject>(static_cast<VxBmObject*>(disposition.owner))});
}

void VxBmDynamicQueue::resolveDispositions(const VxBm::Loader::ValueDisposition& disposition) {
  if (vx::order::on()) vx::order::note("resolveDispositions");
  m_resolves.push_back({disposition, VxSmartPtr<VxBmObject>(static_cast<VxBmObject*>(disposition.owner))});
}
