#include "vxloaderbase2011/compose2011.h"

#include <atomic>
#include <mutex>
#include <string>

namespace {

struct Call2011 {
  vx::ComposeCall call;
  std::size_t before;  // calls in the loaderbase record when this one was made
};

std::mutex g_mutex;
std::vector<Call2011> g_calls;
std::atomic<long> g_failCountdown{0};

void record(const char* function, const void* object, const VxBmExDynamicTypeReadingContext& context) {
  long v = g_failCountdown.load();
  while (v > 0) {
    if (g_failCountdown.compare_exchange_weak(v, v - 1)) {
      if (v == 1) throw VxError(Vnx::eInvalidInput, std::string(function) + " failed");
      break;
    }
  }
  const std::size_t before = vx::composeCalls().size();
  std::lock_guard lock(g_mutex);
  g_calls.push_back({{function, object, &context}, before});
}

}  // namespace

#define VX_X(Name, Class, Years)                                                                          \
  void Name##ComposeForLoad##Years(VxBm##Class* object, const VxBmExDynamicTypeReadingContext& context) { \
    record(#Name "ComposeForLoad" #Years, object, context);                                               \
  }
VX_COMPOSE_FOR_LOAD_FUNCTIONS_2011(VX_X)
#undef VX_X

namespace vx {

std::vector<ComposeCall> composeCalls2011() {
  std::lock_guard lock(g_mutex);
  std::vector<ComposeCall> out;
  for (const Call2011& c : g_calls) out.push_back(c.call);
  return out;
}

std::vector<ComposeCall> allComposeCalls() {
  const std::vector<ComposeCall> shared = composeCalls();
  std::lock_guard lock(g_mutex);
  std::vector<ComposeCall> out;
  std::size_t next = 0;
  for (const Call2011& c : g_calls) {
    for (; next < c.before && next < shared.size(); ++next) out.push_back(shared[next]);
    out.push_back(c.call);
  }
  for (; next < shared.size(); ++next) out.push_back(shared[next]);
  return out;
}

void clearAllComposeCalls() {
  clearComposeCalls();
  std::lock_guard lock(g_mutex);
  g_calls.clear();
}

void failCompose2011After(long k) { g_failCountdown = k; }

}  // namespace vx
