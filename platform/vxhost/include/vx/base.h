// Host runtime basics: error types, allocation with accounting and fault
// injection, and the live-object bookkeeping that tests rely on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#if defined(__GNUC__)
#define VX_EXPORT __attribute__((visibility("default")))
#else
#define VX_EXPORT
#endif

namespace Vnx {
enum ErrorStatus : int {
  eOk = 0,
  eInvalidInput = 3,
  eOutOfMemory = 6,
  eStreamError = 9,
};
}  // namespace Vnx

class VxRxClass;

// Every failure the host reports is a VxError (or derived) thrown by value.
class VX_EXPORT VxError : public std::runtime_error {
 public:
  explicit VxError(Vnx::ErrorStatus status);
  VxError(Vnx::ErrorStatus status, const std::string& message);
  Vnx::ErrorStatus status() const noexcept { return m_status; }

 private:
  Vnx::ErrorStatus m_status;
};

// A stream that cannot give what a reader asked for: wrong tag, short data,
// a count larger than what is left. Carries the byte offset of the problem.
class VX_EXPORT VxStreamError : public VxError {
 public:
  VxStreamError(std::size_t offset, const std::string& what);
  std::size_t offset() const noexcept { return m_offset; }

 private:
  std::size_t m_offset;
};

class VX_EXPORT VxError_NotThatKindOfClass : public VxError {
 public:
  VxError_NotThatKindOfClass(const VxRxClass* objectClass, const VxRxClass* expectedClass);
  const VxRxClass* objectClass() const noexcept { return m_object; }
  const VxRxClass* expectedClass() const noexcept { return m_expected; }

 private:
  const VxRxClass* m_object;
  const VxRxClass* m_expected;
};

// What vxrx_abort throws here; the real host would end the process.
class VX_EXPORT VxAbort : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

[[noreturn]] VX_EXPORT void vxrx_abort(const char* message);

// Raw buffers (array storage). A null result means failure.
VX_EXPORT void* vxrxAlloc(std::size_t size);
VX_EXPORT void* vxrxRealloc(void* p, std::size_t size);
VX_EXPORT void vxrxFree(void* p);

namespace vx {

// Counters of what is alive in the host: objects (VxRxObject instances) and
// buffers from vxrxAlloc. Tests assert both return to their starting values.
struct VX_EXPORT LiveCounts {
  long objects;
  long buffers;
  bool operator==(const LiveCounts&) const = default;
};
VX_EXPORT LiveCounts liveCounts();
VX_EXPORT void noteObjectCreated();
VX_EXPORT void noteObjectDestroyed();

// Fault injection: the k-th allocation from now (1-based) fails; 0 disables.
// Covers vxrxAlloc and the creation of host objects through class descriptions.
VX_EXPORT void failAllocationAfter(long k);
// Consumes one allocation slot; returns false when this one is to fail.
VX_EXPORT bool allocationAllowed();

}  // namespace vx
