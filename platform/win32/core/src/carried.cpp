/*
 * Hands exceptions to one process-wide carrier, replaceable at run time.
 */
#include "win32core/carried.h"

#include <atomic>
#include <utility>

namespace {
std::atomic<win32::ExceptionCarrier> g_carrier{nullptr};
}  // namespace

void win32::SetExceptionCarrier(ExceptionCarrier carrier) noexcept { g_carrier.store(carrier); }

void win32::CarryException(std::exception_ptr thrown) noexcept {
  // A single load, so the pointer tested is the one called; null ignores the exception.
  if (const ExceptionCarrier carrier = g_carrier.load()) carrier(std::move(thrown));
}
