/* Loaded into a Setup.exe run (LD_PRELOAD) in front of the C library's
 * file and process calls, so that a test can act as a second process of
 * the user would, at exactly one call of the run instead of at a time:
 *
 *   VORNEX_TEST_SEAM_CALL   the call (or several, by commas, "open,mkdir"):
 *                           open (open, openat, creat and their checked
 *                           forms, __open_2...), mkdir
 *                           (mkdir, mkdirat), rename (rename, renameat,
 *                           renameat2), chmod (chmod, fchmodat, fchmod),
 *                           fsync (fsync: a file's flush), write
 *                           (write, fwrite: the C library's and
 *                           C++'s streams write through fwrite),
 *                           unlink (unlink, unlinkat, rmdir), chown
 *                           (chown, lchown, fchown, fchownat), spawn
 *                           (posix_spawn, execve, execveat, fexecve),
 *                           close (its descriptor's path, known before
 *                           the call alone), sleep (nanosleep, no path),
 *                           readdir (readdir, readdir64: each entry read
 *                           of a folder, the folder's path)
 *   VORNEX_TEST_SEAM_PATH   a text the call's path holds, or one of
 *                           several by "|"; one that ends in "$" only
 *                           as the path's end (a path relative
 *                           to a folder's descriptor is taken with that
 *                           folder's path; an fchmod's, fchown's, fsync's or fexecve's path,
 *                           and a /proc/self/fd/N path, is its
 *                           descriptor's file, and a /proc/self/fd/N/...
 *                           one that file's path and the rest)
 *   VORNEX_TEST_SEAM_WHEN   "before" or "after" the call (default after)
 *   VORNEX_TEST_SEAM_RUN    a shell command, run (sh -c) and waited for
 *   VORNEX_TEST_SEAM_ONCE   a file made when the seam fires: it fires only
 *                           while that file can still be made, so once for
 *                           all the processes that inherit the seam
 *   VORNEX_TEST_SEAM_FAIL   an errno: "before" the call, the call is not
 *                           made and fails with it (after RUN, if given)
 *   VORNEX_TEST_SEAM_FLAGS  an open's flags (a number): only opens whose
 *                           flags hold all of them
 *   VORNEX_TEST_SEAM_SKIP   a number: a process's first that many calls
 *                           that match pass
 *   VORNEX_TEST_SEAM_THREAD "other": only calls on a thread other than
 *                           the process's first
 *   VORNEX_TEST_SEAM_ARMED_BY  a file: only calls made once it is there
 *                           (made by a program the run starts, at a known
 *                           point of the run)
 *   VORNEX_TEST_SEAM_DATA   a text, or one of several by "|": only a write
 *                           whose bytes hold it
 *                           (the run's own line "setupwiz: box: ..." as
 *                           a box comes up)
 *   VORNEX_TEST_SEAM_SHORT  a number: "before" a write, the write writes
 *                           at most that many bytes (a short write, as a
 *                           signal or a full pipe makes one), after RUN
 *   VORNEX_TEST_SEAM_THROW  set: where the seam fires (after RUN; "before"
 *                           in place of the call) an exception is thrown
 *                           into the caller by vornex_seam_throw of
 *                           tests/app/throw_seam.cpp, preloaded after this
 *                           seam (built with unwind tables, so that the
 *                           exception passes its frames): "int" an int, a
 *                           throw of no std::exception; any other value a
 *                           std::bad_alloc, as an allocation the system
 *                           refused throws. Only a call the C library
 *                           may let throw (open, write, fsync, close,
 *                           sleep) passes it
 *                           on: its callers take one it declares
 *                           throwing nothing (mkdir, rename, unlink,
 *                           chmod, chown) for one that cannot, and an
 *                           exception there may end the run uncaught,
 *                           where no run of its own would
 *
 * The command sees the call's path in VORNEX_TEST_SEAM_AT, an open's
 * flags (a number; -1 for another call) in VORNEX_TEST_SEAM_FLAGS_AT, the
 * id of the thread that made the call in VORNEX_TEST_SEAM_THREAD_AT (a
 * signal sent to that thread while the command runs is taken before the
 * call goes on: the thread waits for the command), the process the seam
 * fired in as $PPID, and its own calls never fire the seam. Fired in the
 * run's own process, the command is a child of the run's parent, not of
 * the run, whose jobs take every child of the run they did not start for a
 * process a program of the run left. The caller's errno is kept on every path of
 * the seam's own work, and the call's own result and errno after it,
 * unless it is to fail. Plain C, without the sanitizers, which it does not
 * need: it is built apart from the programs it is loaded into. */
#define _GNU_SOURCE
#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static __thread int t_inside; /* the seam's own calls pass through */
/* This process's id, as it was loaded: a child made by vfork, which shares
 * this memory until its exec, has another. */
static pid_t g_pid;
__attribute__((constructor)) static void NoteOwnId(void) { g_pid = getpid(); }

static int IsCall(const char* call) {
  const char* want = getenv("VORNEX_TEST_SEAM_CALL");
  if (t_inside || !want) return 0;
  const size_t n = strlen(call);
  for (const char* at = want; at; at = strchr(at, ',') ? strchr(at, ',') + 1 : NULL)
    if (strncmp(at, call, n) == 0 && (at[n] == ',' || at[n] == 0)) return 1;
  return 0;
}

/* Whether `path` holds one of the "|"-separated texts of `texts` (one
 * ending in "$" as its end). */
static int HoldsOne(const char* path, const char* texts) {
  for (const char* at = texts;;) {
    const char* end = strchr(at, '|');
    size_t n = end ? (size_t)(end - at) : strlen(at);
    const int last = n > 1 && at[n - 1] == '$';
    if (last) --n;
    char text[4096];
    if (n > 0 && n < sizeof text) {
      memcpy(text, at, n);
      text[n] = 0;
      const size_t length = strlen(path);
      if (last ? length >= n && strcmp(path + length - n, text) == 0 : strstr(path, text) != NULL) return 1;
    }
    if (!end) return 0;
    at = end + 1;
  }
}

/* The path of `name` as the call takes it, relative to `dirfd`. */
static void FullPath(int dirfd, const char* name, char* out, size_t size) {
  out[0] = 0;
  if (!name) name = "";
  if (strncmp(name, "/proc/self/fd/", 14) == 0) {
    /* The descriptor's file, and the levels below it a name through it
     * (a drive's folder held) goes on to. */
    const char* below = strchr(name + 14, '/');
    char fd[64];
    snprintf(fd, sizeof fd, "%.*s", below ? (int)(below - name) : (int)strlen(name), name);
    const ssize_t n = readlink(fd, out, size - 1);
    out[n > 0 ? n : 0] = 0;
    if (n > 0 && below) snprintf(out + n, size - (size_t)n, "%s", below);
    return;
  }
  if (name[0] == '/' || (dirfd == AT_FDCWD && name[0])) {
    if (name[0] == '/') {
      snprintf(out, size, "%s", name);
    } else {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd)) snprintf(out, size, "%s/%s", cwd, name);
    }
    return;
  }
  char link[64], dir[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
  const ssize_t n = readlink(link, dir, sizeof dir - 1);
  if (n <= 0) return;
  dir[n] = 0;
  if (name[0]) snprintf(out, size, "%s/%s", dir, name);
  else snprintf(out, size, "%s", dir);
}

/* The seam's command as a child of the run's parent starts it: that child
 * shares the run's memory until its exec, so it does nothing but that. */
struct Command {
  char** argv;
  char** env;
};
static int StartCommand(void* arg) {
  const struct Command* c = arg;
  /* The system's call itself, as posix_spawn's child makes it: no seam
   * preloaded beside this one takes it for a start of the run's. */
  syscall(SYS_execve, "/bin/sh", c->argv, c->env);
  syscall(SYS_exit, 127);
  return 127;
}

/* Whether the seam acts at this call, and its act (the command run): 0
 * where it does not, else 1, or the errno the call is to fail with
 * (VORNEX_TEST_SEAM_FAIL) in place of being made. Its own calls (the
 * armed-by file's look, the path's, the command's) leave errno as they
 * leave it: Fire keeps the caller's. */
static int Decide(const char* call, const char* when, int dirfd, const char* name, int flags) {
  if (!IsCall(call)) return 0;
  const char* w = getenv("VORNEX_TEST_SEAM_WHEN");
  if (strcmp(w && *w ? w : "after", when) != 0) return 0;
  const char* part = getenv("VORNEX_TEST_SEAM_PATH");
  const char* run = getenv("VORNEX_TEST_SEAM_RUN");
  const char* fail = getenv("VORNEX_TEST_SEAM_FAIL");
  const char* mask = getenv("VORNEX_TEST_SEAM_FLAGS");
  const char* skip = getenv("VORNEX_TEST_SEAM_SKIP");
  const char* shortened = getenv("VORNEX_TEST_SEAM_SHORT");
  const char* throwing = getenv("VORNEX_TEST_SEAM_THROW");
  if ((!run || !*run) && (!fail || !*fail) && (!shortened || !*shortened) && (!throwing || !*throwing)) return 0;
  if (mask && *mask && (flags < 0 || (flags & atoi(mask)) != atoi(mask))) return 0;
  const char* thread = getenv("VORNEX_TEST_SEAM_THREAD");
  if (thread && strcmp(thread, "other") == 0 && (pid_t)syscall(SYS_gettid) == getpid()) return 0;
  const char* armed = getenv("VORNEX_TEST_SEAM_ARMED_BY");
  if (armed && *armed && access(armed, F_OK) != 0) return 0;
  char path[8192];
  FullPath(dirfd, name, path, sizeof path);
  if (part && *part && !HoldsOne(path, part)) return 0;
  static int skipped = 0; /* of this process's matching calls */
  if (skip && *skip && skipped < atoi(skip)) {
    ++skipped;
    return 0;
  }
  t_inside = 1;
  const char* once = getenv("VORNEX_TEST_SEAM_ONCE");
  int fire = 1;
  if (once && *once) {
    const int fd = open(once, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    fire = fd >= 0;
    if (fd >= 0) close(fd);
  }
  if (fire && run && *run) {
    /* The command's environment: this one, less the seam's call (the
     * command's own calls never fire it), with the call's path. */
    size_t n = 0;
    while (environ[n]) ++n;
    char** env = calloc(n + 5, sizeof *env);
    size_t k = 0;
    const char* asan = getenv("ASAN_OPTIONS");
    for (size_t i = 0; env && i < n; ++i)
      if (strncmp(environ[i], "VORNEX_TEST_SEAM_CALL=", 22) != 0 && strncmp(environ[i], "ASAN_OPTIONS=", 13) != 0)
        env[k++] = environ[i];
    /* Where the sanitizer runtime is preloaded (gcc's trees), the system's
     * tools the command runs (date, readlink) load it too, and its leak
     * check at their end makes their exit code 1: the command's `&&`
     * would stop at them. Their leaks are nothing to the run. */
    char* sanitizer = NULL;
    if (asprintf(&sanitizer, "ASAN_OPTIONS=%s%sdetect_leaks=0", asan ? asan : "", asan && *asan ? ":" : "") < 0)
      sanitizer = NULL;
    if (env && sanitizer) env[k++] = sanitizer;
    char at[8300], with[64], thread[64];
    snprintf(at, sizeof at, "VORNEX_TEST_SEAM_AT=%s", path);
    snprintf(with, sizeof with, "VORNEX_TEST_SEAM_FLAGS_AT=%d", flags);
    snprintf(thread, sizeof thread, "VORNEX_TEST_SEAM_THREAD_AT=%ld", (long)syscall(SYS_gettid));
    if (env) {
      env[k++] = at;
      env[k++] = with;
      env[k++] = thread;
    }
    static int (*spawn)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                        char* const[], char* const[]) = NULL;
    if (!spawn) spawn = dlsym(RTLD_NEXT, "posix_spawn");
    /* In the run's own process the command is no child of the run, which
     * would take it for one a program of the run left behind: a child of
     * the run's parent, told the run's id as its PPID. Elsewhere (a child
     * between vfork and exec, a program of the run) a child of the
     * process. */
    const int own = getpid() == g_pid && !getenv("VORNEX_PROGRAM");
    char* command = NULL;
    if (own && asprintf(&command, "PPID=%d; %s", (int)getpid(), run) < 0) command = NULL;
    char* argv[] = {"sh", "-c", own ? command : (char*)run, NULL};
    if (env && own && command) {
      /* Made as vfork makes a child, sharing this memory until its exec
       * (a copy of a large process would cost more than the command), on a
       * stack of its own; its end is seen through its pidfd. */
      enum { kStack = 256 * 1024 };
      char* stack = malloc(kStack);
      struct Command sh = {argv, env};
      int pidfd = -1;
      const int pid = stack ? clone(StartCommand, stack + kStack, CLONE_VM | CLONE_VFORK | CLONE_PARENT | CLONE_PIDFD,
                                    &sh, &pidfd)
                            : -1;
      if (pid > 0) {
        struct pollfd ended = {pidfd, POLLIN, 0};
        while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
        close(pidfd);
      }
      free(stack);
    } else if (env && !own) {
      pid_t pid;
      if (spawn(&pid, "/bin/sh", NULL, NULL, argv, env) == 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
    }
    free(command);
    free(sanitizer);
    free(env);
  }
  t_inside = 0;
  return !fire ? 0 : fail && *fail ? atoi(fail) : 1;
}

/* Decide, the caller's errno kept whatever the seam does; where it acts
 * and is to throw, the exception is thrown into the caller then. */
static int Fire(const char* call, const char* when, int dirfd, const char* name, int flags) {
  const int caller = errno;
  const int fired = Decide(call, when, dirfd, name, flags);
  const char* throwing = fired ? getenv("VORNEX_TEST_SEAM_THROW") : NULL;
  if (throwing && *throwing) {
    void (*thrower)(const char*) = (void (*)(const char*))dlsym(RTLD_DEFAULT, "vornex_seam_throw");
    if (!thrower) abort(); /* the throwing library is not loaded: the case cannot be made */
    errno = caller;
    thrower(throwing);
  }
  errno = caller;
  return fired;
}

/* Runs the seam before a call; -1 with errno set where the call is to
 * fail without being made. */
#define BEFORE(call, dirfd, p, flags)                    \
  do {                                                   \
    const int failing = Fire(call, "before", dirfd, p, flags); \
    if (failing > 1) {                                   \
      errno = failing;                                   \
      return -1;                                         \
    }                                                    \
  } while (0)

/* The C library's call `name`, found once; the caller's errno kept. */
#define REAL(name)                                                \
  static __typeof__(&name) real_##name = NULL;                    \
  if (!real_##name) {                                             \
    const int caller_##name = errno;                              \
    real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name);     \
    errno = caller_##name;                                        \
  }

static mode_t ModeOf(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

#define OPEN_AT(fn)                                                \
  int fn(int dirfd, const char* p, int flags, ...) {              \
    va_list ap;                                                    \
    va_start(ap, flags);                                           \
    const mode_t mode = ModeOf(flags, ap);                         \
    va_end(ap);                                                    \
    REAL(fn);                 \
    BEFORE("open", dirfd, p, flags);                               \
    const int r = real_##fn(dirfd, p, flags, mode);                \
    Fire("open", "after", dirfd, p, flags);                        \
    return r;                                                      \
  }
#define OPEN(fn)                                                   \
  int fn(const char* p, int flags, ...) {                          \
    va_list ap;                                                    \
    va_start(ap, flags);                                           \
    const mode_t mode = ModeOf(flags, ap);                         \
    va_end(ap);                                                    \
    REAL(fn);                      \
    BEFORE("open", AT_FDCWD, p, flags);                            \
    const int r = real_##fn(p, flags, mode);                       \
    Fire("open", "after", AT_FDCWD, p, flags);                     \
    return r;                                                      \
  }
OPEN(open)
OPEN(open64)
OPEN_AT(openat)
OPEN_AT(openat64)

int creat(const char* p, mode_t mode) { return open(p, O_CREAT | O_WRONLY | O_TRUNC, mode); }
/* The checked forms that a library built with _FORTIFY_SOURCE calls
 * instead (the font library's reads of its files). */
int __open_2(const char* p, int flags) { return open(p, flags); }
int __open64_2(const char* p, int flags) { return open64(p, flags); }
int __openat_2(int dirfd, const char* p, int flags) { return openat(dirfd, p, flags); }
int __openat64_2(int dirfd, const char* p, int flags) { return openat64(dirfd, p, flags); }

#define WRAP(call, fn, dirfd, p, params, args)        \
  int fn params {                                      \
    REAL(fn);                                          \
    BEFORE(call, dirfd, p, -1);                        \
    const int r = real_##fn args;                      \
    Fire(call, "after", dirfd, p, -1);                 \
    return r;                                          \
  }

WRAP("mkdir", mkdir, AT_FDCWD, p, (const char* p, mode_t m), (p, m))
WRAP("mkdir", mkdirat, d, p, (int d, const char* p, mode_t m), (d, p, m))
WRAP("rename", rename, AT_FDCWD, to, (const char* from, const char* to), (from, to))
WRAP("rename", renameat, d2, to, (int d1, const char* from, int d2, const char* to), (d1, from, d2, to))
WRAP("rename", renameat2, d2, to, (int d1, const char* from, int d2, const char* to, unsigned f),
     (d1, from, d2, to, f))
WRAP("chmod", chmod, AT_FDCWD, p, (const char* p, mode_t m), (p, m))
WRAP("chmod", fchmodat, d, p, (int d, const char* p, mode_t m, int f), (d, p, m, f))
WRAP("chmod", fchmod, fd, "", (int fd, mode_t m), (fd, m))
WRAP("chown", chown, AT_FDCWD, p, (const char* p, uid_t u, gid_t g), (p, u, g))
WRAP("chown", lchown, AT_FDCWD, p, (const char* p, uid_t u, gid_t g), (p, u, g))
WRAP("chown", fchown, fd, "", (int fd, uid_t u, gid_t g), (fd, u, g))
WRAP("chown", fchownat, d, p, (int d, const char* p, uid_t u, gid_t g, int f), (d, p, u, g, f))
WRAP("fsync", fsync, fd, "", (int fd), (fd))
WRAP("unlink", unlink, AT_FDCWD, p, (const char* p), (p))
WRAP("unlink", unlinkat, d, p, (int d, const char* p, int f), (d, p, f))
WRAP("unlink", rmdir, AT_FDCWD, p, (const char* p), (p))
WRAP("spawn", execve, AT_FDCWD, p, (const char* p, char* const a[], char* const e[]), (p, a, e))
WRAP("spawn", fexecve, fd, "", (int fd, char* const a[], char* const e[]), (fd, a, e))
WRAP("spawn", posix_spawn, AT_FDCWD, p,
     (pid_t * pid, const char* p, const posix_spawn_file_actions_t* fa, const posix_spawnattr_t* at,
      char* const a[], char* const e[]),
     (pid, p, fa, at, a, e))

/* A descriptor's path is known only while it is open: "after" a close
 * matches no path. */
WRAP("close", close, fd, "", (int fd), (fd))
WRAP("sleep", nanosleep, AT_FDCWD, NULL, (const struct timespec* req, struct timespec* rem), (req, rem))

int execveat(int d, const char* p, char* const a[], char* const e[], int f) {
  BEFORE("spawn", d, p, -1);
  const int r = (int)syscall(SYS_execveat, d, p, a, e, f);
  Fire("spawn", "after", d, p, -1);
  return r;
}

/* A folder's reading, one call for each entry read (and one at its end):
 * its path is the folder's. One to fail returns no entry, with the errno. */
#define READDIR(fn, type)                                    \
  type* fn(DIR* d) {                                         \
    REAL(fn);                                                \
    const int caller = errno;                                \
    const int fd = dirfd(d);                                 \
    errno = caller;                                          \
    const int failing = Fire("readdir", "before", fd, "", -1); \
    if (failing > 1) {                                       \
      errno = failing;                                       \
      return NULL;                                           \
    }                                                        \
    type* const r = real_##fn(d);                            \
    Fire("readdir", "after", fd, "", -1);                    \
    return r;                                                \
  }
READDIR(readdir, struct dirent)
READDIR(readdir64, struct dirent64)

/* Whether the `n` bytes of `data` written hold VORNEX_TEST_SEAM_DATA, or
 * one of its texts by "|", where that is set. */
static int WritesData(const void* data, size_t n) {
  const char* text = getenv("VORNEX_TEST_SEAM_DATA");
  if (!text || !*text) return 1;
  if (!data) return 0;
  for (const char* at = text;;) {
    const char* bar = strchr(at, '|');
    const size_t len = bar ? (size_t)(bar - at) : strlen(at);
    if (len > 0 && memmem(data, n, at, len) != NULL) return 1;
    if (!bar) return 0;
    at = bar + 1;
  }
}

ssize_t write(int fd, const void* data, size_t n) {
  REAL(write);
  if (!WritesData(data, n)) return real_write(fd, data, n);
  const int fired = Fire("write", "before", fd, "", -1);
  if (fired > 1) {
    errno = fired;
    return -1;
  }
  const char* shortened = getenv("VORNEX_TEST_SEAM_SHORT");
  if (fired && shortened && *shortened && (size_t)atoi(shortened) < n) n = (size_t)atoi(shortened);
  const ssize_t r = real_write(fd, data, n);
  Fire("write", "after", fd, "", -1);
  return r;
}

/* A stream's write, which the C library hands to its own write, never
 * through the one above: fired as a write of the stream's descriptor. */
size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  REAL(fwrite);
  const int fd = fileno(stream);
  if (fd < 0 || !WritesData(data, size * count)) return real_fwrite(data, size, count, stream);
  const int fired = Fire("write", "before", fd, "", -1);
  if (fired > 1) {
    errno = fired;
    return 0;
  }
  const size_t r = real_fwrite(data, size, count, stream);
  Fire("write", "after", fd, "", -1);
  return r;
}
