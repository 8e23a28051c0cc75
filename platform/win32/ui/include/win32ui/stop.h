// A stop asked of the whole process from outside (TERM, INT or HUP), as a
// console's close or Ctrl+C asks a Windows program to end: the signal's
// handler only records it. What the stop means is the program's to do
// where it waits: every modal loop of a dialog that waits for a user ends
// as cancelled (IDCANCEL) once a stop is asked, and a wait for the next
// message ends then to let it look.
#pragma once

namespace win32ui {

// Installs the handler of TERM, INT and HUP (restarting the calls they
// interrupt); false, with errno, where the system refuses one.
bool CatchStopSignals();
// The signal that asked the stop, the first where several came; 0 while
// none did.
int StopSignal();
// "SIGTERM", "SIGINT" or "SIGHUP" for the stop's signal; empty while none.
const char* StopSignalName();

}  // namespace win32ui
