/* Makes calls the call seam (call_seam.c) wraps, in the folder argv[1],
 * each one that succeeds and one that fails (a stream's write, fwrite,
 * among them), with errno set to EDOM before each, and prints a line for
 * each: its name, whether it succeeded, and the errno it left ("mkdir ok
 * 33", "mkdir -1 17"); then the folder's reading to its end: the entries
 * read and the errno the reading left. The seam's test compares the lines
 * with those of a run without the seam. Plain C, like the seam. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* g_folder;

/* The path of `name` in the folder. */
static const char* P(const char* name) {
  static char out[4][4096];
  static int next;
  char* p = out[next++ % 4];
  snprintf(p, sizeof out[0], "%s/%s", g_folder, name);
  return p;
}

static void Said(const char* call, long r) { printf("%s %s %d\n", call, r < 0 ? "-1" : "ok", errno); }

#define CALL(name, expr) \
  do {                   \
    errno = EDOM;        \
    const long r = (expr); \
    Said(name, r);       \
  } while (0)

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  g_folder = argv[1];
  CALL("mkdir", mkdir(P("made"), 0755));
  CALL("mkdir", mkdir(P("made"), 0755));
  int fd = -1;
  CALL("open", fd = open(P("made/file"), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  CALL("open", open(P("none/file"), O_RDONLY | O_CLOEXEC));
  CALL("write", write(fd, "x", 1));
  CALL("write", write(-1, "x", 1));
  CALL("close", close(fd));
  CALL("close", close(-1));
  FILE* out = fopen(P("made/file"), "w");
  FILE* in = fopen(P("made/file"), "r");
  if (!out || !in) return 1;
  CALL("fwrite", fwrite("x", 1, 1, out) == 1 && fflush(out) == 0 ? 0 : -1);
  CALL("fwrite", fwrite("x", 1, 1, in) == 1 ? 0 : -1);
  fclose(out);
  fclose(in);
  CALL("chmod", chmod(P("made/file"), 0600));
  CALL("chmod", chmod(P("none"), 0600));
  CALL("rename", rename(P("made/file"), P("made/moved")));
  CALL("rename", rename(P("none"), P("made/other")));
  CALL("unlink", unlink(P("made/moved")));
  CALL("unlink", unlink(P("none")));
  DIR* d = opendir(g_folder);
  if (!d) return 1;
  int entries = 0;
  errno = EDOM;
  while (readdir(d)) {
    ++entries;
    errno = EDOM;
  }
  printf("readdir %d %d\n", entries, errno);
  closedir(d);
  return 0;
}
