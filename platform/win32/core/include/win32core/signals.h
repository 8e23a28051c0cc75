// The host's signals that end a process by default: one list, which the
// run's guard (win32ui::CatchStopSignals) catches as stops and the child
// of a start (CreateProcessW) catches until its program replaces it, so
// that the two never disagree on a signal.
#pragma once

#include <string>

namespace win32::signals {

// Whether the system's default for `sig` ends a process and a process may
// catch it: every signal but those whose default is to be ignored (CHLD,
// CONT, URG, WINCH) or to stop the process (STOP, TSTP, TTIN, TTOU), KILL,
// which nothing catches, and the C library's own, between SYS and
// SIGRTMIN, which it keeps for itself. The real-time signals SIGRTMIN to
// SIGRTMAX are among them. Async-signal-safe.
bool EndsByDefault(int sig);

// Whether `sig` is one a fault of the process's own raises: a bad access
// (SEGV, BUS), a bad instruction or operation (ILL, FPE), a trap (TRAP),
// a system call the system refuses (SYS), abort (ABRT). Async-signal-safe.
bool RaisedByAFault(int sig);

// The signal's name: "SIGTERM", "SIGIO", "SIGRTMIN", "SIGRTMIN+2",
// "SIGRTMAX" for the real-time ones; "signal <n>" for a number that names
// none of them.
std::string Name(int sig);

}  // namespace win32::signals
