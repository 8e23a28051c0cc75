#include "win32ui/stop.h"

#include <signal.h>

#include <atomic>

namespace {

// Written by the handler alone, read by every thread: a lock-free atomic,
// which a handler may store to.
std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free);
// What asked a stop from within (StopFromWithin): a text that lives as
// long as the process, written before the stop itself.
std::atomic<const char*> g_within{nullptr};

extern "C" void RecordStop(int signal) {
  int none = 0;
  g_stop.compare_exchange_strong(none, signal);
}

// Every signal that ends a process by default and that a process may
// catch, with its name: each is a stop. The ones that also leave a core
// (QUIT, XCPU, XFSZ) are asked by a console or a limit, not by a fault of
// the program's own, so they are stops too.
struct Stop {
  int signal;
  const char* name;
};
constexpr Stop kStops[] = {
    {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"},     {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},   {SIGALRM, "SIGALRM"}, {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"},   {SIGXFSZ, "SIGXFSZ"},
};

}  // namespace

bool win32ui::CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = &RecordStop;
  sigemptyset(&action.sa_mask);
  // The calls a signal interrupts go on: the stop is looked at where the
  // run waits, not by every call that would fail with EINTR.
  action.sa_flags = SA_RESTART;
  for (const Stop& stop : kStops) {
    // A signal the caller started the program with ignored stays ignored:
    // it asked so (nohup's HUP, a background job's INT and QUIT, a limit
    // on file sizes whose XFSZ leaves the write failing as on a full
    // disk), and such a signal does not end the process.
    struct sigaction before {};
    if (::sigaction(stop.signal, nullptr, &before) != 0) return false;
    if (before.sa_handler == SIG_IGN) continue;
    if (::sigaction(stop.signal, &action, nullptr) != 0) return false;
  }
  // A write to a pipe whose reader is gone (the run's standard error read
  // by a console that closed) fails as an error, EPIPE, instead of ending
  // the process where it stands.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

void win32ui::StopFromWithin(const char* name) {
  g_within.store(name);
  int none = 0;
  g_stop.compare_exchange_strong(none, kStopFromWithin);
}

int win32ui::StopSignal() { return g_stop.load(); }

const char* win32ui::StopSignalName() {
  const int stop = g_stop.load();
  if (stop == kStopFromWithin) return g_within.load();
  for (const Stop& known : kStops)
    if (known.signal == stop) return known.name;
  return "";
}
