/* peak_resident FILE PROGRAM [ARGUMENT...]: runs PROGRAM with its
 * arguments and writes the most memory it held resident at once (KiB, as
 * the system tells it at its end: the largest of it and the children it
 * waited for) to FILE, for a shell command of a test that holds a run's
 * memory to a bound; exits as PROGRAM did (128 and the signal where one
 * ended it). A TERM, INT or HUP it gets is passed on to PROGRAM. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

static volatile pid_t g_child = -1;

static void PassOn(int signal) {
  if (g_child > 0) kill(g_child, signal);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: peak_resident FILE PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  struct sigaction passing;
  memset(&passing, 0, sizeof passing);
  passing.sa_handler = PassOn;
  sigemptyset(&passing.sa_mask);
  const pid_t child = fork();
  if (child < 0) {
    fprintf(stderr, "peak_resident: fork: %s\n", strerror(errno));
    return 2;
  }
  if (child == 0) {
    execv(argv[2], argv + 2);
    fprintf(stderr, "peak_resident: %s: %s\n", argv[2], strerror(errno));
    _exit(127);
  }
  g_child = child;
  for (int signal = 0; signal < 3; ++signal) sigaction((int[]){SIGTERM, SIGINT, SIGHUP}[signal], &passing, NULL);
  int status = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      fprintf(stderr, "peak_resident: wait4: %s\n", strerror(errno));
      return 2;
    }
  }
  FILE* out = fopen(argv[1], "w");
  if (!out || fprintf(out, "%ld\n", usage.ru_maxrss) < 0 || fclose(out) != 0) {
    fprintf(stderr, "peak_resident: %s: %s\n", argv[1], strerror(errno));
    return 2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
