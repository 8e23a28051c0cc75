// An exception a part of the stand-in cannot give back to its caller: one
// that comes in a destructor, which may throw nothing, as a handle lets go
// of what it held (a process the caller no longer waits for, a mutex). It
// goes to the carrier the program names, which the installer's run makes
// its guard, never to std::terminate.
#pragma once

#include <exception>
#include <utility>

namespace win32 {

using ExceptionCarrier = void (*)(std::exception_ptr) noexcept;

// Names the carrier, null for none: without one, such an exception is
// dropped, and what was under way when it came is left undone.
void SetExceptionCarrier(ExceptionCarrier carrier) noexcept;

// Hands `thrown` to the carrier named.
void CarryException(std::exception_ptr thrown) noexcept;

// Runs `step` where nothing could take an exception of it back (in a
// destructor, which may throw nothing): one it throws goes to the carrier.
template <class Step>
void CarryExceptionOf(Step&& step) noexcept {
  try {
    std::forward<Step>(step)();
  } catch (...) {
    CarryException(std::current_exception());
  }
}

}  // namespace win32
