// What the member lookups by name of class descriptions were given, for the
// tests that check which string a reader looks its members up with.
#pragma once

#include "vx/rx.h"

namespace vx {
// The name object the last member lookup by name on this thread was given
// (null before any).
VX_EXPORT const VxString* lastMemberLookupName() noexcept;
}  // namespace vx
