/* Loaded into a Setup.exe run (LD_PRELOAD) in front of the C library's
 * file and process calls, and inherited by every program the run starts:
 * it records each call that reads, writes, makes, renames, removes,
 * changes the mode or owner of, lists or starts an entry, one line each,
 * appended (O_APPEND, one write a line) to the file VORNEX_TEST_TRACE
 * names. A look (stat and its kind, readlink, access) is not recorded.
 *
 * A line is its fields separated by tabs:
 *
 *   pid  program  call  how  follow  flags  path  origin  result
 *
 *   program  the process's program (/proc/self/exe as it started)
 *   how      path: a name taken from "/" or from the current folder;
 *            name: one level's name in a folder's descriptor; deep: a
 *            name of several levels (or "..") in a folder's descriptor;
 *            fd: a descriptor itself (fchmod, fexecve, an open of
 *            /proc/self/fd/N, an openat of "." or "", fdopendir)
 *   follow   nofollow where a link at the last level is not followed,
 *            else follow
 *   flags    an open's flags (octal), else 0
 *   path     the entry's full path as the host takes it (a folder's
 *            descriptor taken with that folder's path)
 *   origin   for name, deep and fd: how the descriptor used was got, the
 *            path of the open by name that began its chain of descriptors
 *            (each taken in the one before, or a copy of it: dup, an open
 *            of /proc/self/fd/N), or "?" for a descriptor the trace did
 *            not see opened; "-" for path
 *   result   an open's descriptor and what it is (fd=5:d a folder, :f a
 *            regular file, :o anything else), ok, or err=<errno>
 *
 * A rename and a hard link are two lines, their "from" name first
 * (call rename-from, rename-to; link-from, link-to). Where
 * VORNEX_TEST_TRACE_STACK is set, a line ends with a tab and the call's
 * stack, each frame as <file>+0x<offset> (for addr2line), by "|".
 * Its own calls are not
 * recorded (a thread-local guard). Plain C, without the sanitizers, which
 * it does not need: it is built apart from the programs it is loaded
 * into. */
#define _GNU_SOURCE
#include <dirent.h>
#include <execinfo.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

static __thread int t_inside; /* the trace's own calls pass through */
static char g_program[4096];

#define REAL(name)                             \
  static __typeof__(&name) real_##name = NULL; \
  if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

/* ------------------------------------------------------ descriptor origins */

/* For each descriptor seen opened: the identity of what it was opened on
 * and the path that began its chain (malloc'd). */
enum { kFds = 65536 };
struct Origin {
  char* path;
  dev_t dev;
  ino_t ino;
};
static struct Origin g_origins[kFds];
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

static void Lock(void) { pthread_mutex_lock(&g_lock); }
static void Unlock(void) { pthread_mutex_unlock(&g_lock); }
static void ChildUnlock(void) { pthread_mutex_init(&g_lock, NULL); }

__attribute__((constructor)) static void Start(void) {
  const ssize_t n = readlink("/proc/self/exe", g_program, sizeof g_program - 1);
  g_program[n > 0 ? n : 0] = 0;
  pthread_atfork(Lock, Unlock, ChildUnlock);
}

/* The origin of `fd` into `out`: its chain's first path, or "?". */
static void OriginOf(int fd, char* out, size_t size) {
  snprintf(out, size, "?");
  if (fd < 0 || fd >= kFds) return;
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  Lock();
  const struct Origin* o = &g_origins[fd];
  if (o->path && o->dev == st.st_dev && o->ino == st.st_ino) snprintf(out, size, "%s", o->path);
  Unlock();
}

static void SetOrigin(int fd, const char* path) {
  if (fd < 0 || fd >= kFds) return;
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  char* copy = strdup(path);
  Lock();
  free(g_origins[fd].path);
  g_origins[fd].path = copy;
  g_origins[fd].dev = st.st_dev;
  g_origins[fd].ino = st.st_ino;
  Unlock();
}

static void Forget(int fd) {
  if (fd < 0 || fd >= kFds) return;
  Lock();
  free(g_origins[fd].path);
  g_origins[fd].path = NULL;
  Unlock();
}

/* ------------------------------------------------------------- the lines */

/* The path of `dirfd`'s folder (or of the descriptor itself) into `out`. */
static void FdPath(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, out, size - 1);
  out[n > 0 ? n : 0] = 0;
}

static int ProcFd(const char* name) {
  if (!name || strncmp(name, "/proc/self/fd/", 14) != 0) return -1;
  char* end;
  const long fd = strtol(name + 14, &end, 10);
  return *end == 0 && end != name + 14 ? (int)fd : -1;
}

/* How a call names its entry, its full path and its origin. */
struct Named {
  const char* how;
  char path[8192];
  char origin[4096];
};

static void Name(int dirfd, const char* name, struct Named* n) {
  if (!name) name = "";
  const int proc = ProcFd(name);
  if (proc >= 0) {
    n->how = "fd";
    FdPath(proc, n->path, sizeof n->path);
    OriginOf(proc, n->origin, sizeof n->origin);
    return;
  }
  if (name[0] == '/' || (dirfd == AT_FDCWD && name[0])) {
    n->how = "path";
    snprintf(n->origin, sizeof n->origin, "-");
    if (name[0] == '/') {
      snprintf(n->path, sizeof n->path, "%s", name);
    } else {
      char cwd[4096];
      if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
      snprintf(n->path, sizeof n->path, "%s/%s", cwd, name);
    }
    return;
  }
  char dir[4096];
  FdPath(dirfd, dir, sizeof dir);
  OriginOf(dirfd, n->origin, sizeof n->origin);
  if (!name[0] || strcmp(name, ".") == 0) {
    n->how = "fd";
    snprintf(n->path, sizeof n->path, "%s", dir);
    return;
  }
  n->how = strchr(name, '/') || strcmp(name, "..") == 0 ? "deep" : "name";
  snprintf(n->path, sizeof n->path, "%s/%s", dir, name);
}

/* The call's stack, for finding where it is made. */
static void Stack(char* out, size_t size) {
  out[0] = 0;
  const char* want = getenv("VORNEX_TEST_TRACE_STACK");
  if (!want || !*want) return;
  void* frames[32];
  const int n = backtrace(frames, 32);
  size_t at = 0;
  for (int i = 1; i < n && at + 1 < size; ++i) {
    Dl_info info;
    if (!dladdr(frames[i], &info) || !info.dli_fname) continue;
    const int w = snprintf(out + at, size - at, "%s%s+0x%lx", at ? "|" : "\t", info.dli_fname,
                           (unsigned long)((char*)frames[i] - (char*)info.dli_fbase) - 1);
    if (w < 0 || (size_t)w >= size - at) break;
    at += (size_t)w;
  }
}

static void Line(const char* call, const struct Named* n, int follows, int flags, const char* result) {
  const char* log = getenv("VORNEX_TEST_TRACE");
  if (!log || !*log) return;
  REAL(open);
  const int fd = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  char stack[8192];
  Stack(stack, sizeof stack);
  char line[24576];
  const int len = snprintf(line, sizeof line, "%ld\t%s\t%s\t%s\t%s\t%o\t%s\t%s\t%s%s\n", (long)getpid(), g_program,
                           call, n->how, follows ? "follow" : "nofollow", (unsigned)flags, n->path, n->origin, result,
                           stack);
  if (len > 0) {
    REAL(write);
    real_write(fd, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
  }
  REAL(close);
  real_close(fd);
}

static void Result(long r, int error, char* out, size_t size) {
  if (r < 0) snprintf(out, size, "err=%d", error);
  else snprintf(out, size, "ok");
}

/* Records a call on one name; `r`, `error`: its result. */
static void Record(const char* call, int dirfd, const char* name, int follows, long r, int error) {
  struct Named n;
  Name(dirfd, name, &n);
  char result[64];
  Result(r, error, result, sizeof result);
  Line(call, &n, follows, 0, result);
}

/* Records an open whose result is `fd`, and notes the descriptor's origin:
 * its own path where it was opened by name, else its folder's. */
static void RecordOpen(const char* call, int dirfd, const char* name, int flags, int fd, int error) {
  struct Named n;
  Name(dirfd, name, &n);
  char result[64];
  if (fd < 0) {
    snprintf(result, sizeof result, "err=%d", error);
  } else {
    struct stat st;
    const char kind = fstat(fd, &st) != 0 ? '?' : S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : 'o';
    snprintf(result, sizeof result, "fd=%d:%c", fd, kind);
    if (strcmp(n.how, "path") == 0 || strcmp(n.how, "deep") == 0) SetOrigin(fd, n.path);
    else if (strcmp(n.origin, "?") != 0) SetOrigin(fd, n.origin);
    else Forget(fd);
  }
  Line(call, &n, !(flags & O_NOFOLLOW), flags, result);
}

/* ------------------------------------------------------------ the opens */

static mode_t ModeOf(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

#define OPEN(fn)                                            \
  int fn(const char* p, int flags, ...) {                   \
    va_list ap;                                             \
    va_start(ap, flags);                                    \
    const mode_t mode = ModeOf(flags, ap);                  \
    va_end(ap);                                             \
    REAL(fn);                                               \
    if (t_inside) return real_##fn(p, flags, mode);         \
    const int r = real_##fn(p, flags, mode);                \
    const int error = errno;                                \
    t_inside = 1;                                           \
    RecordOpen("open", AT_FDCWD, p, flags, r, error);       \
    t_inside = 0;                                           \
    errno = error;                                          \
    return r;                                               \
  }
#define OPEN_AT(fn)                                         \
  int fn(int d, const char* p, int flags, ...) {            \
    va_list ap;                                             \
    va_start(ap, flags);                                    \
    const mode_t mode = ModeOf(flags, ap);                  \
    va_end(ap);                                             \
    REAL(fn);                                               \
    if (t_inside) return real_##fn(d, p, flags, mode);      \
    const int r = real_##fn(d, p, flags, mode);             \
    const int error = errno;                                \
    t_inside = 1;                                           \
    RecordOpen("open", d, p, flags, r, error);              \
    t_inside = 0;                                           \
    errno = error;                                          \
    return r;                                               \
  }
OPEN(open)
OPEN(open64)
OPEN_AT(openat)
OPEN_AT(openat64)

int creat(const char* p, mode_t mode) { return open(p, O_CREAT | O_WRONLY | O_TRUNC, mode); }
int creat64(const char* p, mode_t mode) { return open64(p, O_CREAT | O_WRONLY | O_TRUNC, mode); }
/* The checked forms that a library built with _FORTIFY_SOURCE calls. */
int __open_2(const char* p, int flags) { return open(p, flags); }
int __open64_2(const char* p, int flags) { return open64(p, flags); }
int __openat_2(int d, const char* p, int flags) { return openat(d, p, flags); }
int __openat64_2(int d, const char* p, int flags) { return openat64(d, p, flags); }

/* A stream's open, which the C library makes without its public open. */
static int FlagsOfMode(const char* mode) {
  const int plus = strchr(mode, '+') != NULL;
  int flags = mode[0] == 'r' ? (plus ? O_RDWR : O_RDONLY) : (plus ? O_RDWR : O_WRONLY) | O_CREAT;
  if (mode[0] == 'w') flags |= O_TRUNC;
  if (mode[0] == 'a') flags |= O_APPEND;
  return flags;
}
#define FOPEN(fn)                                                                    \
  FILE* fn(const char* p, const char* mode) {                                        \
    REAL(fn);                                                                        \
    if (t_inside) return real_##fn(p, mode);                                         \
    FILE* f = real_##fn(p, mode);                                                    \
    const int error = errno;                                                         \
    t_inside = 1;                                                                    \
    RecordOpen("fopen", AT_FDCWD, p, FlagsOfMode(mode), f ? fileno(f) : -1, error);  \
    t_inside = 0;                                                                    \
    errno = error;                                                                   \
    return f;                                                                        \
  }
FOPEN(fopen)
FOPEN(fopen64)

FILE* freopen(const char* p, const char* mode, FILE* s) {
  REAL(freopen);
  if (t_inside || !p) return real_freopen(p, mode, s);
  FILE* f = real_freopen(p, mode, s);
  const int error = errno;
  t_inside = 1;
  RecordOpen("fopen", AT_FDCWD, p, FlagsOfMode(mode), f ? fileno(f) : -1, error);
  t_inside = 0;
  errno = error;
  return f;
}

DIR* opendir(const char* p) {
  REAL(opendir);
  if (t_inside) return real_opendir(p);
  DIR* d = real_opendir(p);
  const int error = errno;
  t_inside = 1;
  RecordOpen("opendir", AT_FDCWD, p, 0, d ? dirfd(d) : -1, error);
  t_inside = 0;
  errno = error;
  return d;
}

DIR* fdopendir(int fd) {
  REAL(fdopendir);
  if (t_inside) return real_fdopendir(fd);
  DIR* d = real_fdopendir(fd);
  const int error = errno;
  t_inside = 1;
  Record("opendir", fd, "", 0, d ? 0 : -1, error);
  t_inside = 0;
  errno = error;
  return d;
}

/* ----------------------------------------------------- descriptor copies */

int close(int fd) {
  REAL(close);
  if (!t_inside) Forget(fd);
  return real_close(fd);
}

static void Copied(int from, int to) {
  if (to < 0 || t_inside) return;
  char origin[4096];
  OriginOf(from, origin, sizeof origin);
  if (strcmp(origin, "?") != 0) SetOrigin(to, origin);
  else Forget(to);
}

int dup(int fd) {
  REAL(dup);
  const int r = real_dup(fd);
  const int error = errno;
  Copied(fd, r);
  errno = error;
  return r;
}
int dup2(int fd, int to) {
  REAL(dup2);
  const int r = real_dup2(fd, to);
  const int error = errno;
  Copied(fd, r);
  errno = error;
  return r;
}
int dup3(int fd, int to, int flags) {
  REAL(dup3);
  const int r = real_dup3(fd, to, flags);
  const int error = errno;
  Copied(fd, r);
  errno = error;
  return r;
}
int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  const long arg = va_arg(ap, long); /* every command's argument fits: unused where it takes none */
  va_end(ap);
  REAL(fcntl);
  const int r = real_fcntl(fd, cmd, arg);
  const int error = errno;
  if (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) Copied(fd, r);
  errno = error;
  return r;
}
int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  const long arg = va_arg(ap, long);
  va_end(ap);
  return fcntl(fd, cmd, arg);
}

/* ------------------------------------------------------ the other calls */

/* One name: `follows` whether a link at its last level is followed. */
#define WRAP(call, fn, d, p, follows, params, args) \
  int fn params {                                   \
    REAL(fn);                                       \
    if (t_inside) return real_##fn args;            \
    const int r = real_##fn args;                   \
    const int error = errno;                        \
    t_inside = 1;                                   \
    Record(call, d, p, follows, r, error);          \
    t_inside = 0;                                   \
    errno = error;                                  \
    return r;                                       \
  }
/* Two names, "from" and "to". */
#define WRAP2(call, fn, d1, p1, d2, p2, follows, params, args) \
  int fn params {                                              \
    REAL(fn);                                                  \
    if (t_inside) return real_##fn args;                       \
    const int r = real_##fn args;                              \
    const int error = errno;                                   \
    t_inside = 1;                                              \
    Record(call "-from", d1, p1, follows, r, error);           \
    Record(call "-to", d2, p2, 0, r, error);                   \
    t_inside = 0;                                              \
    errno = error;                                             \
    return r;                                                  \
  }

WRAP("mkdir", mkdir, AT_FDCWD, p, 0, (const char* p, mode_t m), (p, m))
WRAP("mkdir", mkdirat, d, p, 0, (int d, const char* p, mode_t m), (d, p, m))
WRAP2("rename", rename, AT_FDCWD, from, AT_FDCWD, to, 0, (const char* from, const char* to), (from, to))
WRAP2("rename", renameat, d1, from, d2, to, 0, (int d1, const char* from, int d2, const char* to), (d1, from, d2, to))
WRAP2("rename", renameat2, d1, from, d2, to, 0, (int d1, const char* from, int d2, const char* to, unsigned f),
      (d1, from, d2, to, f))
WRAP2("link", link, AT_FDCWD, from, AT_FDCWD, to, 0, (const char* from, const char* to), (from, to))
WRAP2("link", linkat, d1, from, d2, to, (f & AT_SYMLINK_FOLLOW) != 0,
      (int d1, const char* from, int d2, const char* to, int f), (d1, from, d2, to, f))
WRAP("symlink", symlink, AT_FDCWD, to, 0, (const char* target, const char* to), (target, to))
WRAP("symlink", symlinkat, d, to, 0, (const char* target, int d, const char* to), (target, d, to))
WRAP("unlink", unlink, AT_FDCWD, p, 0, (const char* p), (p))
WRAP("unlink", unlinkat, d, p, 0, (int d, const char* p, int f), (d, p, f))
WRAP("rmdir", rmdir, AT_FDCWD, p, 0, (const char* p), (p))
WRAP("remove", remove, AT_FDCWD, p, 0, (const char* p), (p))
WRAP("chmod", chmod, AT_FDCWD, p, 1, (const char* p, mode_t m), (p, m))
WRAP("chmod", fchmodat, d, p, (f & AT_SYMLINK_NOFOLLOW) == 0, (int d, const char* p, mode_t m, int f), (d, p, m, f))
WRAP("chmod", fchmod, fd, "", 0, (int fd, mode_t m), (fd, m))
WRAP("chown", chown, AT_FDCWD, p, 1, (const char* p, uid_t u, gid_t g), (p, u, g))
WRAP("chown", lchown, AT_FDCWD, p, 0, (const char* p, uid_t u, gid_t g), (p, u, g))
WRAP("chown", fchown, fd, "", 0, (int fd, uid_t u, gid_t g), (fd, u, g))
WRAP("chown", fchownat, d, p, (f & AT_SYMLINK_NOFOLLOW) == 0, (int d, const char* p, uid_t u, gid_t g, int f),
     (d, p, u, g, f))
WRAP("setxattr", setxattr, AT_FDCWD, p, 1, (const char* p, const char* n, const void* v, size_t s, int f),
     (p, n, v, s, f))
WRAP("setxattr", lsetxattr, AT_FDCWD, p, 0, (const char* p, const char* n, const void* v, size_t s, int f),
     (p, n, v, s, f))
WRAP("setxattr", fsetxattr, fd, "", 0, (int fd, const char* n, const void* v, size_t s, int f), (fd, n, v, s, f))
WRAP("truncate", truncate, AT_FDCWD, p, 1, (const char* p, off_t n), (p, n))
WRAP("truncate", truncate64, AT_FDCWD, p, 1, (const char* p, off64_t n), (p, n))
WRAP("utimes", utimes, AT_FDCWD, p, 1, (const char* p, const struct timeval t[2]), (p, t))
WRAP("utimes", lutimes, AT_FDCWD, p, 0, (const char* p, const struct timeval t[2]), (p, t))
WRAP("utimes", utime, AT_FDCWD, p, 1, (const char* p, const struct utimbuf* t), (p, t))
WRAP("utimes", utimensat, d, p, (f & AT_SYMLINK_NOFOLLOW) == 0, (int d, const char* p, const struct timespec t[2], int f),
     (d, p, t, f))
WRAP("chdir", chdir, AT_FDCWD, p, 1, (const char* p), (p))

/* --------------------------------------------------------- the starts
 * Recorded before the start, which on success never returns. */

#define START(fn, d, p, follows, params, args) \
  int fn params {                              \
    REAL(fn);                                  \
    if (!t_inside) {                           \
      const int saved = errno;                 \
      t_inside = 1;                            \
      Record("start", d, p, follows, 0, 0);    \
      t_inside = 0;                            \
      errno = saved;                           \
    }                                          \
    return real_##fn args;                     \
  }
START(execve, AT_FDCWD, p, 1, (const char* p, char* const a[], char* const e[]), (p, a, e))
START(execv, AT_FDCWD, p, 1, (const char* p, char* const a[]), (p, a))
START(execvp, AT_FDCWD, p, 1, (const char* p, char* const a[]), (p, a))
START(execvpe, AT_FDCWD, p, 1, (const char* p, char* const a[], char* const e[]), (p, a, e))
START(fexecve, fd, "", 0, (int fd, char* const a[], char* const e[]), (fd, a, e))
START(posix_spawn, AT_FDCWD, p, 1,
      (pid_t * pid, const char* p, const posix_spawn_file_actions_t* fa, const posix_spawnattr_t* at,
       char* const a[], char* const e[]),
      (pid, p, fa, at, a, e))
START(posix_spawnp, AT_FDCWD, p, 1,
      (pid_t * pid, const char* p, const posix_spawn_file_actions_t* fa, const posix_spawnattr_t* at,
       char* const a[], char* const e[]),
      (pid, p, fa, at, a, e))

int execveat(int d, const char* p, char* const a[], char* const e[], int f) {
  if (!t_inside) {
    const int saved = errno;
    t_inside = 1;
    Record("start", d, p, (f & AT_SYMLINK_NOFOLLOW) == 0, 0, 0);
    t_inside = 0;
    errno = saved;
  }
  return (int)syscall(SYS_execveat, d, p, a, e, f);
}

/* A spawn's own open or change of folder in the child, made by name. */
int posix_spawn_file_actions_addopen(posix_spawn_file_actions_t* fa, int fd, const char* p, int flags, mode_t m) {
  REAL(posix_spawn_file_actions_addopen);
  if (!t_inside) {
    const int saved = errno;
    t_inside = 1;
    struct Named n;
    Name(AT_FDCWD, p, &n);
    Line("spawn-open", &n, !(flags & O_NOFOLLOW), flags, "ok");
    t_inside = 0;
    errno = saved;
  }
  return real_posix_spawn_file_actions_addopen(fa, fd, p, flags, m);
}
int posix_spawn_file_actions_addchdir_np(posix_spawn_file_actions_t* fa, const char* p) {
  REAL(posix_spawn_file_actions_addchdir_np);
  if (!t_inside) {
    const int saved = errno;
    t_inside = 1;
    Record("chdir", AT_FDCWD, p, 1, 0, 0);
    t_inside = 0;
    errno = saved;
  }
  return real_posix_spawn_file_actions_addchdir_np(fa, p);
}
