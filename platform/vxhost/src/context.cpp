#include "vx/context.h"

#include "vx/model.h"
#include "vx/order.h"

VxBmExDynamicTypeReadingContext::VxBmExDynamicTypeReadingContext(
    std::shared_ptr<VxBmUnusedStoragesContainer> storages, VxBmHookList hooks,
    VxBm::Format::ClassesContainer* classes, VxBmDynamicQueue* queue, VxSmartPtr<VxBmObject> target,
    std::uint64_t hostWord, std::uint8_t hostFlag)
    : m_storages(std::move(storages)),
      m_hooks(std::move(hooks)),
      m_classes(classes),
      m_hostWord(hostWord),
      m_hostFlag(hostFlag),
      m_target(std::move(target)),
      m_queue(queue) {}

VxBmExDynamicTypeReadingContext::VxBmExDynamicTypeReadingContext(const VxBmExDynamicTypeReadingContext& o,
                                                                 const VxSmartPtr<VxBmObject>& target)
    : m_storages(o.m_storages),
      m_hooks(o.m_hooks),
      m_classes(o.m_classes),
      m_hostWord(o.m_hostWord),
      m_hostFlag(o.m_hostFlag),
      m_target(target),
      m_queue(o.m_queue) {}

VxBmExDynamicTypeReadingContext::VxBmExDynamicTypeReadingContext(const VxBmExDynamicTypeReadingContext&) = default;
VxBmExDynamicTypeReadingContext::~VxBmExDynamicTypeReadingContext() {
  if (vx::order::on()) vx::order::note("release context");
}

void VxBmExDynamicTypeReadingContext::destroyShared() noexcept {
  m_hooks = VxBmHookList();
  m_storages.reset();
}
