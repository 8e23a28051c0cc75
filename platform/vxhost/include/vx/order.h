// The host's call-order recorder: while a test holds a Recording, the host
// operations that readers and modules call note themselves, in call order,
// so that a test can check the order in which a module calls them. Off, the
// operations note nothing and reads take no other path.
#pragma once

#include <string>
#include <vector>

#include "vx/base.h"

namespace vx::order {

VX_EXPORT extern bool g_on;

inline bool on() noexcept { return g_on; }
VX_EXPORT void note(std::string what);

// Records from its construction to its destruction; one at a time.
class VX_EXPORT Recording {
 public:
  Recording();
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  // What was noted so far, in order.
  std::vector<std::string> calls() const;
  // The calls whose text starts with one of `prefixes`, in order.
  std::vector<std::string> calls(const std::vector<std::string>& prefixes) const;
};

}  // namespace vx::order
