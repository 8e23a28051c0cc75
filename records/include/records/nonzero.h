// `via nonzero`: an int32 read for a setter that takes a bool. Any value
// other than 0 is true (2 and -1 too), as the stored flag was written by
// code that tested it for zero only.
#pragma once

namespace rk {

struct nonzero {
  static bool apply(int v) { return v != 0; }
};

}  // namespace rk
