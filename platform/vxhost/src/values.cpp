#include "vx/values.h"

#include <map>
#include <memory>
#include <mutex>

VxDbStub* VxDbStub::forId(std::int64_t id) {
  static std::mutex m;
  static auto* stubs = new std::map<std::int64_t, std::unique_ptr<VxDbStub>>();
  std::lock_guard lock(m);
  auto& slot = (*stubs)[id];
  if (!slot) slot = std::make_unique<VxDbStub>(id);
  return slot.get();
}
