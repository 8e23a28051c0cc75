#include "win32ui/stop.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "win32core/signals.h"

namespace {

// Written by the handler alone, read by every thread: a lock-free atomic,
// which a handler may store to.
std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free);
// What asked a stop from within (StopFromWithin): a text that lives as
// long as the process, written before the stop itself.
std::atomic<const char*> g_within{nullptr};
// How many stops were asked so far, each signal's and each from within: a
// part of the run that began after a stop tells one asked since.
std::atomic<unsigned> g_stops{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);
// The stop counted last, as a signal sent to one thread can be it again:
// where such a signal (tgkill) asked it, its number and its sender's
// process id, in the high bits; none (0) there where any other signal or
// a stop from within asked it. In the low bits, the stop's place among
// those counted, so that two stops of one signal and sender read apart.
// One word, read and changed whole by every thread's handler.
std::atomic<std::uint64_t> g_lastStop{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
constexpr int kPlaceBits = 24;
constexpr std::uint64_t kPlaces = (std::uint64_t{1} << kPlaceBits) - 1;
// The stop of g_lastStop this thread took last: a signal sent to each
// thread of the process is taken once by each, and one this thread takes
// again is another. A plain word in the program's own static block of
// each thread (initial-exec: no call, no allocation, so a handler may
// read and write it), with nothing to destroy.
[[gnu::tls_model("initial-exec")]] constinit thread_local std::uint64_t t_taken = 0;

// What g_lastStop keeps of the signal `signal` sent to one thread as
// `info` tells of it, above the place's bits.
std::uint64_t SentToOneThread(int signal, const siginfo_t* info) {
  return (std::uint64_t{static_cast<unsigned char>(signal)} << 32 | static_cast<std::uint32_t>(info->si_pid))
         << kPlaceBits;
}

// Counts the stop the caught signal `signal` asks, told of by `info`,
// unless it is the one counted last again. A signal sent to the process
// (kill, sigqueue, the kernel's from a terminal's Ctrl+C: any si_code but
// SI_TKILL) is taken by one of its threads: each is a stop of its own,
// however like the last. One sent to a thread (tgkill) is taken by that
// thread alone, and a program that stops the process it started sends one
// to each of its threads, each taking it at its own time: it is the stop
// counted last where that stop was asked by the same number from the same
// sender, to a thread that has not taken that stop yet; the same thread
// taking it again is a stop asked again. The handler runs with every
// signal blocked: nothing comes between the thread's reading and its
// writing of t_taken; g_lastStop is changed only where no other thread
// changed it since it was read.
void CountSignalsStop(int signal, const siginfo_t* info) {
  const std::uint64_t sent = info->si_code == SI_TKILL ? SentToOneThread(signal, info) : 0;
  std::uint64_t last = g_lastStop.load();
  for (;;) {
    if (sent != 0 && (last & ~kPlaces) == sent && t_taken != last) {
      t_taken = last;
      return;
    }
    const std::uint64_t next = sent | ((last + 1) & kPlaces);
    if (g_lastStop.compare_exchange_weak(last, next)) {
      t_taken = next;
      break;
    }
  }
  g_stops.fetch_add(1);
}

// For each signal caught, what the process did with it before (put back
// for a fault of the run's own) and its name (made before it is caught:
// StopSignalName makes nothing). Written before the handler is installed,
// only read after.
struct sigaction g_before[_NSIG];
char g_names[_NSIG][16];

// Sent by another process: kill, sigqueue or tgkill (raise, abort and
// pthread_kill of this process's own are not), as the system tells it.
bool FromAnotherProcess(const siginfo_t* info) {
  return (info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL) &&
         info->si_pid != ::getpid();
}

extern "C" void OnStopSignal(int signal, siginfo_t* info, void*) {
  if (!win32::signals::RaisedByAFault(signal) || FromAnotherProcess(info)) {
    int none = 0;
    g_stop.compare_exchange_strong(none, signal);
    CountSignalsStop(signal, info);
    return;
  }
  // A fault of the run's own (a bad access, abort, a trap) ends it as the
  // system ends it: what the process did before takes the signal (its
  // default, or the sanitizer's report). One the system made of a bad
  // access or operation comes again as the instruction runs again once
  // this returns; any other is raised again, taken once this returns.
  const int saved = errno;
  (void)::sigaction(signal, &g_before[signal], nullptr);
  const bool again = info->si_code > 0 && (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL);
  if (!again) (void)::raise(signal);
  errno = saved;
}

}  // namespace

bool win32ui::CatchStopSignals() {
  struct sigaction action {};
  action.sa_sigaction = &OnStopSignal;
  // Every other signal waits while the handler runs: one handler of the
  // thread's at a time (CountSignalsStop).
  sigfillset(&action.sa_mask);
  // The calls a signal interrupts go on: the stop is looked at where the
  // run waits, not by every call that would fail with EINTR. On the
  // thread's own signal stack where it has one (a sanitizer's, for a
  // fault of an overflowing stack).
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  // The first signal caught here, whose action the system holds as the C
  // library spelt it (its restorer with it): the one the C library's own
  // signals are given below.
  int spelt = 0;
  for (int signal = 1; signal < _NSIG; ++signal) {
    // PIPE is no stop (below); the C library's own are caught below.
    if (!win32::signals::EndsByDefault(signal) || signal == SIGPIPE || win32::signals::KeptByTheCLibrary(signal))
      continue;
    // A signal the caller started the program with ignored stays ignored:
    // it asked so (nohup's HUP, a background job's INT and QUIT, a limit
    // on file sizes whose XFSZ leaves the write failing as on a full
    // disk), and such a signal does not end the process.
    if (::sigaction(signal, nullptr, &g_before[signal]) != 0) return false;
    if (g_before[signal].sa_handler == SIG_IGN) continue;
    std::snprintf(g_names[signal], sizeof g_names[signal], "%s", win32::signals::Name(signal).c_str());
    if (::sigaction(signal, &action, nullptr) != 0) return false;
    if (!spelt) spelt = signal;
  }
  // The C library's own two: another process may send either, and its
  // default would end the run where it stands, its records unlooked at.
  // The system's own call catches each as a stop, with the action the
  // library gave the first signal caught above, also where it is ignored:
  // no caller can ask that with the library's calls, and the library's
  // own posix_spawn hands both ignored to every program it starts (the
  // shell that a script, popen or system runs the installer from). One the
  // library has a handler of its own for is left to it: that is the set-id
  // broadcast's once the process has made its first thread (the library
  // puts it in place then, over ours: the console user's threads, before
  // the run names its records); it passes over one another process sends,
  // and a handler of ours in its place would leave every set-id call of a
  // thread waiting for ever. A thread's cancellation, which nothing here
  // asks for, stays caught (the library would put its handler in place as
  // a thread is first cancelled). Where the system's action does not read
  // as win32::signals::SystemAction spells it (its handler not the one
  // just given), the two are left as they are.
  win32::signals::SystemAction library, caught;
  if (spelt && win32::signals::ReadSystemAction(spelt, caught) &&
      caught.handler == reinterpret_cast<void*>(&OnStopSignal)) {
    for (int signal = 1; signal < _NSIG; ++signal) {
      if (!win32::signals::KeptByTheCLibrary(signal)) continue;
      if (!win32::signals::ReadSystemAction(signal, library)) return false;
      if (library.handler != reinterpret_cast<void*>(SIG_DFL) && library.handler != reinterpret_cast<void*>(SIG_IGN))
        continue;
      std::snprintf(g_names[signal], sizeof g_names[signal], "%s", win32::signals::Name(signal).c_str());
      if (!win32::signals::SetSystemAction(signal, caught)) return false;
    }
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
  // No signal after it is the stop counted before it again.
  std::uint64_t last = g_lastStop.load();
  while (!g_lastStop.compare_exchange_weak(last, (last + 1) & kPlaces)) {
  }
  g_stops.fetch_add(1);
}

unsigned win32ui::StopsAsked() { return g_stops.load(); }

int win32ui::StopSignal() { return g_stop.load(); }

const char* win32ui::StopSignalName() {
  const int stop = g_stop.load();
  if (stop == kStopFromWithin) return g_within.load();
  return stop > 0 && stop < _NSIG ? g_names[stop] : "";
}
