#include "vx/base.h"

#include <cstdlib>
#include <sstream>

#include "vx/rx.h"

namespace {
std::atomic<long> g_objects{0};
std::atomic<long> g_buffers{0};
std::atomic<long> g_failCountdown{0};

std::string className(const VxRxClass* c) {
  if (!c) return "(null)";
  return c->name().toUtf8();
}
}  // namespace

VxError::VxError(Vnx::ErrorStatus status)
    : VxError(status, "host error status " + std::to_string(static_cast<int>(status))) {}

VxError::VxError(Vnx::ErrorStatus status, const std::string& message)
    : std::runtime_error(message), m_status(status) {}

VxStreamError::VxStreamError(std::size_t offset, const std::string& what)
    : VxError(Vnx::eStreamError, "stream error at offset " + std::to_string(offset) + ": " + what),
      m_offset(offset) {}

VxError_NotThatKindOfClass::VxError_NotThatKindOfClass(const VxRxClass* objectClass,
                                                       const VxRxClass* expectedClass)
    : VxError(Vnx::eInvalidInput,
              "object of class " + className(objectClass) + " is not a " + className(expectedClass)),
      m_object(objectClass),
      m_expected(expectedClass) {}

void vxrx_abort(const char* message) { throw VxAbort(message); }

void* vxrxAlloc(std::size_t size) {
  if (!vx::allocationAllowed()) return nullptr;
  void* p = std::malloc(size ? size : 1);
  if (p) ++g_buffers;
  return p;
}

void* vxrxRealloc(void* p, std::size_t size) {
  if (!p) return vxrxAlloc(size);
  if (!vx::allocationAllowed()) return nullptr;
  return std::realloc(p, size ? size : 1);
}

void vxrxFree(void* p) {
  if (!p) return;
  --g_buffers;
  std::free(p);
}

namespace vx {

LiveCounts liveCounts() { return {g_objects.load(), g_buffers.load()}; }
void noteObjectCreated() { ++g_objects; }
void noteObjectDestroyed() { --g_objects; }

void failAllocationAfter(long k) { g_failCountdown = k; }

bool allocationAllowed() {
  long v = g_failCountdown.load();
  while (v > 0) {
    if (g_failCountdown.compare_exchange_weak(v, v - 1)) return v != 1;
  }
  return true;
}

}  // namespace vx
