// A stop asked of the whole process from outside (TERM, INT, HUP, QUIT and
// every other signal that would end it, win32::signals::EndsByDefault: a
// console's close, Ctrl+C or Ctrl+\, a limit reached, a signal another
// process sends), as a console's close or Ctrl+C asks a Windows program to
// end: the signal's handler only records it. A signal a fault of the
// process's own raises (a bad access, abort, a trap:
// win32::signals::RaisedByAFault) is a stop only where another process
// sent it; the process's own ends it as the system ends it, by what the
// process did with it before (its default, a sanitizer's report). What the stop
// means is the program's to do where it waits: every modal loop of a
// dialog that waits for a user ends as cancelled (IDCANCEL) once a stop
// is asked, and a wait for the next message ends then to let it look. A
// part of the program that cannot go on (its user at the console gone)
// asks the same stop from within. PIPE is no stop: it is ignored, so that
// a write to a reader that has gone fails as an error. Nor is the C
// library's set-id broadcast once the process has a thread: the library's
// own handler takes it then, and passes over one another process sends.
#pragma once

namespace win32ui {

// Installs the handler of every such signal (restarting the calls they
// interrupt) but one the process was started with ignored, which stays
// ignored, and ignores PIPE; the C library's own two (KeptByTheCLibrary)
// through the system's own call, ignored or not, where the library has no
// handler of its own for them yet. False, with errno, where the system
// refuses one.
bool CatchStopSignals();
// The stop a part of the process asks (no signal has this number).
constexpr int kStopFromWithin = -1;
// Asks the stop from within the process, as a signal asks it from
// outside; `name` (a text that lives as long as the process) says who
// asked it, as StopSignalName does. A stop already asked stays.
void StopFromWithin(const char* name);
// The signal that asked the stop, the first where several came
// (kStopFromWithin for a stop asked from within); 0 while none did.
int StopSignal();
// How many stops were asked so far (every signal's, every one from
// within): what began after a stop (the records' look at a stopped run's
// end) tells one asked since it began by a greater count. Each signal sent
// to the process (kill, sigqueue, a terminal's Ctrl+C) is a stop of its
// own, the same one sent again too. One signal of one sender sent to each
// thread of the process (tgkill) is one stop, whichever thread takes it,
// and however late, until another stop is counted: a thread that takes
// it a second time asks it again.
unsigned StopsAsked();
// "SIGTERM", "SIGQUIT", "SIGRTMIN+2", ... for the stop's signal
// (win32::signals::Name), the name given to StopFromWithin for one asked
// from within; empty while none.
const char* StopSignalName();

}  // namespace win32ui
