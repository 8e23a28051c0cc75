// The program's own getrandom of tests/support/known_draws.h.
#include "support/known_draws.h"

#include <dlfcn.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// The eight bytes a known draw gives: kKnownDigits as a name prints them.
constexpr std::uint64_t kKnownDraw = 0x0123456789abcdefULL;
std::atomic<int> g_knownDraws{0};    // the known draws still to give
std::atomic<bool> g_noDraws{false};  // the random source gives nothing

}  // namespace

extern "C" ssize_t getrandom(void* buf, size_t n, unsigned flags) {
  static const auto real = reinterpret_cast<ssize_t (*)(void*, size_t, unsigned)>(::dlsym(RTLD_NEXT, "getrandom"));
  if (g_noDraws) {
    errno = ENOSYS;
    return -1;
  }
  if (n == sizeof kKnownDraw && g_knownDraws.fetch_sub(1) > 0) {
    std::memcpy(buf, &kKnownDraw, n);
    return static_cast<ssize_t>(n);
  }
  return real(buf, n, flags);
}

namespace machinetest {

KnownDraws::KnownDraws(int n) { g_knownDraws = n; }
KnownDraws::~KnownDraws() { g_knownDraws = 0; }

NoDraws::NoDraws() { g_noDraws = true; }
NoDraws::~NoDraws() { g_noDraws = false; }

}  // namespace machinetest
