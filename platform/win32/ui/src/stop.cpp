#include "win32ui/stop.h"

#include <signal.h>

#include <atomic>

namespace {

// Written by the handler alone, read by every thread: a lock-free atomic,
// which a handler may store to.
std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void RecordStop(int signal) {
  int none = 0;
  g_stop.compare_exchange_strong(none, signal);
}

}  // namespace

bool win32ui::CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = &RecordStop;
  sigemptyset(&action.sa_mask);
  // The calls a signal interrupts go on: the stop is looked at where the
  // run waits, not by every call that would fail with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    if (::sigaction(signal, &action, nullptr) != 0) return false;
  return true;
}

int win32ui::StopSignal() { return g_stop.load(); }

const char* win32ui::StopSignalName() {
  switch (g_stop.load()) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "";
  }
}
