// Storage of unused members, the dynamic queue, recording hooks and the
// parts of a reading context bundled for tests and the command-line host.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "vx/context.h"
#include "vx/object.h"
#include "vx/rx.h"
#include "vx/value.h"
#include "vx/variant.h"

// Per-object storage of members the model has no setter for.
class VX_EXPORT VxBmUnusedStoragesContainer {
 public:
  VxBmUnusedStoragesContainer() = default;
  VxBmUnusedStoragesContainer(const VxBmUnusedStoragesContainer&) = delete;
  VxBmUnusedStoragesContainer& operator=(const VxBmUnusedStoragesContainer&) = delete;

  // The owner's storage object of that class, created on first use.
  VxSmartPtr<VxBmObject> getOrInit(VxTfClass* storageClass, const VxSmartPtr<VxBmObject>& owner);
  // The storage objects made for an owner, in creation order.
  std::vector<VxSmartPtr<VxBmObject>> storagesOf(const VxBmObject* owner) const;

 private:
  struct Entry {
    VxSmartPtr<VxBmObject> owner;
    VxTfClass* storageClass;
    VxSmartPtr<VxBmObject> storage;
  };
  std::vector<Entry> m_entries;
};

// Delivers deferred, dynamically typed member values to their owners. The
// stand-in keeps everything it receives, in order.
class VX_EXPORT VxBmDynamicQueue {
 public:
  struct Entry {
    VxBm::Loader::ValueDisposition disposition;
    VxTfVariant value;
    VxSmartPtr<VxBmObject> owner;  // keeps the owner alive as the real queue does
  };
  struct Resolve {
    VxBm::Loader::ValueDisposition disposition;
    VxSmartPtr<VxBmObject> owner;
  };

  void addData(const VxBm::Loader::ValueDisposition& disposition, const VxTfVariant& value);
  void resolveDispositions(const VxBm::Loader::ValueDisposition& disposition);

  const std::vector<Entry>& entries() const noexcept { return m_entries; }
  const std::vector<Resolve>& resolves() const noexcept { return m_resolves; }
  void clear() {
    m_entries.clear();
    m_resolves.clear();
  }

 private:
  std::vector<Entry> m_entries;
  std::vector<Resolve> m_resolves;
};

namespace vx {
// Fault injection: the k-th addData from now throws VxError.
VX_EXPORT void failQueueAfter(long k);

// A hook that remembers every call it gets.
class VX_EXPORT RecordingHook : public VxBmReaderHook {
 public:
  enum class Event { Created, ElementRead };
  struct Call {
    Event event;
    VxSmartPtr<VxBmObject> object;
    int references;  // the hook's own reference count during the call
  };
  void onObjectCreated(const VxSmartPtr<VxBmObject>& object) override;
  void onElementRead(const VxSmartPtr<VxBmObject>& object) override;
  const std::vector<Call>& calls() const noexcept { return m_calls; }

 private:
  std::vector<Call> m_calls;
};

// Everything a test or the command-line host needs to read records: the
// context parts, owned together.
struct VX_EXPORT ReadingSession {
  ReadingSession(VxBm::Format::ClassesContainer* classes, int hookCount = 1);
  ~ReadingSession();
  std::shared_ptr<VxBmUnusedStoragesContainer> storages;
  VxBmDynamicQueue queue;
  std::vector<VxSmartPtr<RecordingHook>> hooks;
  VxBmExDynamicTypeReadingContext context(const VxSmartPtr<VxBmObject>& target = nullptr) const;

 private:
  VxBm::Format::ClassesContainer* m_classes;
  VxBmHookList m_hookList;
};
}  // namespace vx
