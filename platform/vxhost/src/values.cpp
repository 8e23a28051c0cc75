/*
 * Hands out one stub per id, made on first request under a lock and never freed, so stubs can be
 * compared by pointer.
 */
#include "vx/values.h"

#include <map>
#include <memory>

#include "locking/guarded.h"

VxDbStub* VxDbStub::forId(std::int64_t id) {
  static auto* stubs = new locking::Guarded<std::map<std::int64_t, std::unique_ptr<VxDbStub>>>();
  const auto locked = stubs->lock();
  auto& slot = (*locked)[id];
  if (!slot) slot = std::make_unique<VxDbStub>(id);
  return slot.get();
}
