/* signal_thread PID TID SIGNAL: sends SIGNAL to the thread TID of the
 * process PID alone (tgkill), as another process sends one, for a shell
 * command of a test that the call seam runs (tests/app/call_seam.c): the
 * thread that made the seam's call waits for that command, so it has taken
 * the signal before its call goes on. Exits other than 0, saying why,
 * where it cannot. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

/* A whole positive decimal number, or 0. */
static long Number(const char* text) {
  char* end = NULL;
  const long n = strtol(text, &end, 10);
  return *text && !*end && n > 0 ? n : 0;
}

int main(int argc, char** argv) {
  const long pid = argc == 4 ? Number(argv[1]) : 0, tid = argc == 4 ? Number(argv[2]) : 0,
             sig = argc == 4 ? Number(argv[3]) : 0;
  if (!pid || !tid || !sig) {
    fprintf(stderr, "usage: signal_thread PID TID SIGNAL\n");
    return 2;
  }
  if (syscall(SYS_tgkill, pid, tid, sig) != 0) {
    fprintf(stderr, "signal_thread: thread %ld of process %ld: %s\n", tid, pid, strerror(errno));
    return 1;
  }
  return 0;
}
