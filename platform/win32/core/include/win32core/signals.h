// The host's signals that end a process by default: one list, which the
// run's guard (win32ui::CatchStopSignals) catches as stops and the child
// of a start (CreateProcessW) catches until its program replaces it, so
// that the two never disagree on a signal.
#pragma once

#include <cstdint>
#include <string>

namespace win32::signals {

// Whether the system's default for `sig` ends a process and a process may
// catch it: every signal but those whose default is to be ignored (CHLD,
// CONT, URG, WINCH) or to stop the process (STOP, TSTP, TTIN, TTOU) and
// KILL, which nothing catches. The real-time signals are among them, the
// C library's own two below SIGRTMIN too (KeptByTheCLibrary), which
// another process may send as it may send any other. Async-signal-safe.
bool EndsByDefault(int sig);

// Whether `sig` is one of the two signals between SYS and SIGRTMIN that
// the C library keeps for its threads: the cancellation of a thread, and
// the broadcast that changes every thread's user or group ids (setuid,
// setgid and the like in a process with threads). Their default ends a
// process, but the library's sigaction and sigprocmask refuse them, so
// only the system's own calls below reach them. Async-signal-safe.
bool KeptByTheCLibrary(int sig);

// A signal's action as the system itself holds it, read and set by the
// system's own call (rt_sigaction), which the C library's refusal of its
// own signals does not stand in front of: the handler first, then the
// flags, the restorer the library gives a handler it installs, and the
// mask, as on every architecture this program is built for.
struct SystemAction {
  void* handler = nullptr;
  unsigned long flags = 0;
  void* restorer = nullptr;
  std::uint64_t mask = 0;
};
// Each false with errno set where the system refuses. Async-signal-safe:
// a system call alone, which writes nothing but `action`.
bool ReadSystemAction(int sig, SystemAction& action);
bool SetSystemAction(int sig, const SystemAction& action);

// Sets the calling thread's mask of blocked signals to `mask` (bit
// sig - 1 for each signal), the C library's own signals too, which its
// sigprocmask leaves out; `before`, where given, gets the mask it had.
// False with errno set. Async-signal-safe: a system call alone.
bool SetSystemMask(std::uint64_t mask, std::uint64_t* before = nullptr);
// Every signal.
inline constexpr std::uint64_t kEverySignal = ~std::uint64_t{0};

// Whether `sig` is one a fault of the process's own raises: a bad access
// (SEGV, BUS), a bad instruction or operation (ILL, FPE), a trap (TRAP),
// a system call the system refuses (SYS), abort (ABRT). Async-signal-safe.
bool RaisedByAFault(int sig);

// The signal's name: "SIGTERM", "SIGIO", "SIGRTMIN", "SIGRTMIN+2",
// "SIGRTMAX" for the real-time ones; "signal <n>" for a number that names
// none of them.
std::string Name(int sig);

}  // namespace win32::signals
