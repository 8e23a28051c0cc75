// The names a test program's temporaries are drawn, at the program's own
// getrandom, which stands in front of the C library's
// (tests/support/known_draws.cpp, the library known_draws_seam linked into
// the program): for as long as a KnownDraws lives, its first draws of a
// name (eight bytes each) are the same known bytes, so that a test knows
// the name a maker first gives its entry (the draw's 16 hex digits,
// kKnownDigits) and can put something there first; for as long as a
// NoDraws lives, every draw fails, as a host without a random source
// fails it (ENOSYS).
#pragma once

namespace machinetest {

// The 16 hex digits of the known draw, as a drawn name ends in them.
inline constexpr const char* kKnownDigits = "0123456789abcdef";

// The next `n` draws of a name are the known one, for its life.
class KnownDraws {
 public:
  explicit KnownDraws(int n);
  ~KnownDraws();
  KnownDraws(const KnownDraws&) = delete;
  KnownDraws& operator=(const KnownDraws&) = delete;
};

// The random source fails every draw, for its life.
class NoDraws {
 public:
  NoDraws();
  ~NoDraws();
  NoDraws(const NoDraws&) = delete;
  NoDraws& operator=(const NoDraws&) = delete;
};

}  // namespace machinetest
