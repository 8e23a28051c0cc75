// The reading context the host hands to every reader, the value dispositions
// of deferred members, and the contexts of the host's other reader kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vx/array.h"
#include "vx/object.h"
#include "vx/rx.h"

class VxBmUnusedStoragesContainer;
class VxBmDynamicQueue;
namespace VxBm::Format {
class ClassesContainer;
}

// A host object told about objects the readers create and finish.
class VX_EXPORT VxBmReaderHook : public VxRxObject {
 public:
  virtual void onObjectCreated(const VxSmartPtr<VxBmObject>& object) = 0;
  virtual void onElementRead(const VxSmartPtr<VxBmObject>& object) = 0;
};

using VxBmHookList = VxArrayEx<VxSmartPtr<VxBmReaderHook>, VxObjectsAllocator<VxSmartPtr<VxBmReaderHook>>>;

// Eight words: storages (object and control block), hooks, classes, two
// pass-through words, the target and the queue. Copying takes a reference on
// each shared part; destruction releases the target first, then the hooks,
// then the storages.
class VX_EXPORT VxBmExDynamicTypeReadingContext {
 public:
  VxBmExDynamicTypeReadingContext() = default;
  VxBmExDynamicTypeReadingContext(std::shared_ptr<VxBmUnusedStoragesContainer> storages, VxBmHookList hooks,
                                  VxBm::Format::ClassesContainer* classes, VxBmDynamicQueue* queue,
                                  VxSmartPtr<VxBmObject> target = nullptr, std::uint64_t hostWord = 0,
                                  std::uint8_t hostFlag = 0);
  VxBmExDynamicTypeReadingContext(const VxBmExDynamicTypeReadingContext& other);
  // The same context with another target.
  VxBmExDynamicTypeReadingContext(const VxBmExDynamicTypeReadingContext& other,
                                  const VxSmartPtr<VxBmObject>& target);
  VxBmExDynamicTypeReadingContext& operator=(const VxBmExDynamicTypeReadingContext&) = delete;
  ~VxBmExDynamicTypeReadingContext();

  // Releases everything but the target.
  void destroyShared() noexcept;

  const std::shared_ptr<VxBmUnusedStoragesContainer>& storages() const noexcept { return m_storages; }
  const VxBmHookList& hooks() const noexcept { return m_hooks; }
  VxBm::Format::ClassesContainer* classes() const noexcept { return m_classes; }
  std::uint64_t hostWord() const noexcept { return m_hostWord; }
  std::uint8_t hostFlag() const noexcept { return m_hostFlag; }
  const VxSmartPtr<VxBmObject>& target() const noexcept { return m_target; }
  VxBmDynamicQueue* queue() const noexcept { return m_queue; }

 private:
  std::shared_ptr<VxBmUnusedStoragesContainer> m_storages;
  VxBmHookList m_hooks;
  VxBm::Format::ClassesContainer* m_classes = nullptr;
  std::uint64_t m_hostWord = 0;
  std::uint8_t m_hostFlag = 0;
  VxSmartPtr<VxBmObject> m_target;
  VxBmDynamicQueue* m_queue = nullptr;
};
static_assert(sizeof(VxBmExDynamicTypeReadingContext) == 64, "the reading context is eight words");

namespace VxBm::Loader {

// Where a queued value goes. 48 bytes whose layout the host fixes.
struct __attribute__((packed)) ValueDisposition {
  std::int32_t index = -1;
  std::uint8_t pad0[4] = {};
  void* owner = nullptr;
  VxTfProperty* property = nullptr;
  std::uint64_t extra = 0;
  std::uint8_t pairElementPresent = 0;
  std::int32_t pairElement = 0;  // unaligned; meaningful only when present
  std::uint8_t flag = 0;
  std::uint8_t pad1[2] = {};
  std::int32_t last = -1;
  std::uint8_t pad2[4] = {};
};

}  // namespace VxBm::Loader

static_assert(sizeof(VxBm::Loader::ValueDisposition) == 48);
static_assert(offsetof(VxBm::Loader::ValueDisposition, index) == 0);
static_assert(offsetof(VxBm::Loader::ValueDisposition, owner) == 8);
static_assert(offsetof(VxBm::Loader::ValueDisposition, property) == 16);
static_assert(offsetof(VxBm::Loader::ValueDisposition, extra) == 24);
static_assert(offsetof(VxBm::Loader::ValueDisposition, pairElementPresent) == 32);
static_assert(offsetof(VxBm::Loader::ValueDisposition, pairElement) == 33);
static_assert(offsetof(VxBm::Loader::ValueDisposition, flag) == 37);
static_assert(offsetof(VxBm::Loader::ValueDisposition, last) == 40);

// Context of the readers that deliver through the queue: both borrowed.
struct DQDependentReaderContext {
  VxBmDynamicQueue* queue = nullptr;
  const VxBm::Loader::ValueDisposition* disposition = nullptr;
};

// Context of ObjectPtrInitReader: a context copy without target and the class
// of the object to create.
struct VxBmObjectReadingContext {
  VxBmObjectReadingContext(const VxBmExDynamicTypeReadingContext& c, VxTfClass* cls)
      : context(c, VxSmartPtr<VxBmObject>()), objectClass(cls) {}
  VxBmExDynamicTypeReadingContext context;
  VxTfClass* objectClass;
};
