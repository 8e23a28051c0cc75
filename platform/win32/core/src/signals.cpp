/*
 * Sorts signal numbers by what they do and names them, and reads or sets signal actions and the
 * mask by raw system calls instead of the C library's wrappers. The predicates and the name lookup
 * depend on the number alone and share no state. The calls return false on failure, with errno set
 * by syscall().
 */
#include "win32core/signals.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace win32::signals {

bool EndsByDefault(int sig) {
  // The real-time bounds are tested here because SIGRTMIN and SIGRTMAX are calls in the C library,
  // not constants, and so cannot be case labels.
  if (KeptByTheCLibrary(sig) || (sig >= SIGRTMIN && sig <= SIGRTMAX)) return true;
  switch (sig) {
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGILL:
    case SIGTRAP:
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGUSR1:
    case SIGSEGV:
    case SIGUSR2:
    case SIGPIPE:
    case SIGALRM:
    case SIGTERM:
    case SIGSTKFLT:
    case SIGXCPU:
    case SIGXFSZ:
    case SIGVTALRM:
    case SIGPROF:
    case SIGIO:
    case SIGPWR:
    case SIGSYS:
      return true;
    default:
      return false;
  }
}

// The system's real-time signals start at __SIGRTMIN; the C library keeps
// those below its own SIGRTMIN.
bool KeptByTheCLibrary(int sig) { return sig >= __SIGRTMIN && sig < SIGRTMIN; }

// The size of the system's signal set, which its calls are told.
constexpr long kSystemSetSize = sizeof(std::uint64_t);
// Signals count from 1, so _NSIG - 1 is how many there are: 64, one bit each in 8 bytes. The build
// stops where the two differ.
static_assert(_NSIG - 1 == 8 * kSystemSetSize);

bool ReadSystemAction(int sig, SystemAction& action) {
  // The null new action makes this a pure read.
  return ::syscall(SYS_rt_sigaction, sig, nullptr, &action, kSystemSetSize) == 0;
}

bool SetSystemAction(int sig, const SystemAction& action) {
  // The C library's sigaction refuses the signals it keeps for itself; the direct call reaches
  // those too. SIGKILL and SIGSTOP still fail with EINVAL.
  return ::syscall(SYS_rt_sigaction, sig, &action, nullptr, kSystemSetSize) == 0;
}

bool SetSystemMask(std::uint64_t mask, std::uint64_t* before) {
  // Replaces the calling thread's whole mask, adding nothing to the old one. Signal n is bit n -
  // 1, so SIGINT (2) is 0x2.
  return ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &mask, before, kSystemSetSize) == 0;
}

// Judged by number alone: a SIGSEGV sent with kill() counts too.
bool RaisedByAFault(int sig) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGTRAP:
    case SIGSYS:
    case SIGABRT:
      return true;
    default:
      return false;
  }
}

std::string Name(int sig) {
  static constexpr struct {
    int sig;
    const char* name;
  } kNames[] = {
      {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
      {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
      {SIGKILL, "SIGKILL"},     {SIGUSR1, "SIGUSR1"},     {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
      {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"}, {SIGSTKFLT, "SIGSTKFLT"},
      {SIGCHLD, "SIGCHLD"},     {SIGCONT, "SIGCONT"},     {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"},
      {SIGTTIN, "SIGTTIN"},     {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},   {SIGXCPU, "SIGXCPU"},
      {SIGXFSZ, "SIGXFSZ"},     {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGWINCH, "SIGWINCH"},
      {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},       {SIGSYS, "SIGSYS"},
  };
  for (const auto& known : kNames)
    if (known.sig == sig) return known.name;
  if (sig == SIGRTMIN) return "SIGRTMIN";
  if (sig == SIGRTMAX) return "SIGRTMAX";
  // Both ends are named above, so the offset is at least 1: with SIGRTMIN at 34, signal 36 gives
  // "SIGRTMIN+2".
  if (sig > SIGRTMIN && sig < SIGRTMAX) return "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
  return "signal " + std::to_string(sig);
}

}  // namespace win32::signals
