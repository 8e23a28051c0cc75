/* A program that writes down the signal state and umask it started with:
 * the SigBlk, SigIgn and Umask lines of its /proc/self/status (the signals
 * blocked and ignored, in hex; the umask, in octal), to the file its first
 * argument names, written beside
 * it and renamed into place. A native program, not a script: a program
 * started from a descriptor closed at its start could not run a script.
 * Plain C. */
#define _GNU_SOURCE
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  FILE* status = fopen("/proc/self/status", "r");
  if (!status) return 3;
  char tmp[4200];
  snprintf(tmp, sizeof tmp, "%s.tmp", argv[1]);
  FILE* out = fopen(tmp, "w");
  if (!out) return 4;
  char line[512];
  while (fgets(line, sizeof line, status))
    if (strncmp(line, "SigBlk:", 7) == 0 || strncmp(line, "SigIgn:", 7) == 0 || strncmp(line, "Umask:", 6) == 0)
      fputs(line, out);
  fclose(status);
  if (fclose(out) != 0) return 5;
  return rename(tmp, argv[1]) == 0 ? 0 : 6;
}
