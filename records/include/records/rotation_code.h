// `via rotation_code`: the rotation of a schedule instance on its sheet,
// stored as degrees, handed to a setter that takes the rotation's code.
// Only the two quarter turns the sheet offers have a code: exactly -90 is 1,
// exactly 90 is 2; every other value, NaN included, is 0 (no rotation).
#pragma once

namespace rk {

struct rotation_code {
  static int apply(double degrees) {
    if (degrees == -90.0) return 1;
    if (degrees == 90.0) return 2;
    return 0;
  }
};

}  // namespace rk
