#include "vxloaderbase/compose.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex g_mutex;
std::vector<vx::ComposeCall> g_calls;
std::atomic<long> g_failCountdown{0};

void record(const char* function, const void* object, const VxBmExDynamicTypeReadingContext& context) {
  long v = g_failCountdown.load();
  while (v > 0) {
    if (g_failCountdown.compare_exchange_weak(v, v - 1)) {
      if (v == 1) throw VxError(Vnx::eInvalidInput, std::string(function) + " failed");
      break;
    }
  }
  std::lock_guard lock(g_mutex);
  g_calls.push_back({function, object, &context});
}
}  // namespace

#define VX_X(Class, Years)                                                                               \
  void Class##ComposeForLoad##Years(VxBm##Class* object, const VxBmExDynamicTypeReadingContext& context) { \
    record(#Class "ComposeForLoad" #Years, object, context);                                             \
  }
VX_COMPOSE_FOR_LOAD_FUNCTIONS(VX_X)
#undef VX_X

namespace vx {
std::vector<ComposeCall> composeCalls() {
  std::lock_guard lock(g_mutex);
  return g_calls;
}
void clearComposeCalls() {
  std::lock_guard lock(g_mutex);
  g_calls.clear();
}
void failComposeAfter(long k) { g_failCountdown = k; }
}  // namespace vx
