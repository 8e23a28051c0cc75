/* Loaded into a Setup.exe run (LD_PRELOAD) in front of the C library's
 * file and process calls, and inherited by every program the run starts:
 * it records each call that reads, writes, makes, renames, removes,
 * changes the mode or owner of, lists, loads, looks at (stat and its kind,
 * access, readlink, an access list's read) or starts an entry, one line
 * each, appended (O_APPEND, one write a line) to the file
 * VORNEX_TEST_TRACE names.
 *
 * A line is its fields separated by tabs:
 *
 *   pid  program  call  how  follow  flags  path  origin  result  by
 *
 *   program  the process's program (/proc/self/exe as it started)
 *   how      path: a name taken from "/" or from the current folder;
 *            name: one level's name in a folder's descriptor; deep: a
 *            name of several levels (or "..") in a folder's descriptor;
 *            fd: a descriptor itself (fchmod, fexecve, an open of
 *            /proc/self/fd/N, an openat of "." or "", fdopendir);
 *            inherited: a start-in line's folder that the process was
 *            started in and never left
 *   follow   nofollow where a link at the last level is not followed,
 *            else follow
 *   flags    an open's flags, a mkdir's or chmod's mode (octal), else 0
 *   path     the entry's full path as the host takes it (a folder's
 *            descriptor taken with that folder's path); a name through
 *            /proc/self/fd/N/... (or /dev/fd/N/..., /proc/<pid>/fd/N/...)
 *            is the name in descriptor N, where that leads
 *   origin   for name, deep and fd: how the descriptor used was got, the
 *            path of the open by name that began its chain of descriptors
 *            (each taken in the one before, or a copy of it: dup, an open
 *            of /proc/self/fd/N), or "?" for a descriptor the trace did
 *            not see opened; "-" for path
 *   result   an open's descriptor and what it is (fd=5:d a folder, :f a
 *            regular file, :o anything else), ok, or err=<errno>; for a
 *            start-in line, ok or open=<why another account may change
 *            the folder>
 *   by       the programs and libraries whose code made the call: those on
 *            the call's stack that are neither this seam nor a library of
 *            the host's (/lib, /usr/lib), innermost first, by "<", each
 *            by the file it was mapped from (a library loaded through a
 *            descriptor is named by its file's path); "-" where not known
 *            (in a child between fork and exec)
 *
 * A rename and a hard link are two lines, their "from" name first
 * (call rename-from, rename-to; link-from, link-to). Each start is two
 * lines: "start", the program, and "start-in", the current folder it is
 * started in, with how that folder was entered (chdir by a path, fchdir
 * of a descriptor, or inherited) and whether another account may change
 * it or a level above it. Where VORNEX_TEST_TRACE_STACK is set, a line
 * ends with a tab and the call's stack, innermost first, by "|", each frame
 * but this seam's as <file>+0x<offset> (for addr2line), then, where known,
 * "=" and the name (as linked: C++ names mangled) of the function it lies
 * in: a host library's by its dynamic symbols, any other file's by its own
 * symbol table, so that a static function is named too. Its own calls are not recorded (a thread-local
 * guard). Plain C, without the sanitizers, which it does not need: it is
 * built apart from the programs it is loaded into. */
#define _GNU_SOURCE
#include <dirent.h>
#include <elf.h>
#include <execinfo.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

static __thread int t_inside; /* the trace's own calls pass through */
static char g_program[4096];
/* Set in a child between fork and exec, where only the simplest calls are
 * safe: its lines say nothing of their caller. */
static int g_forkChild;
/* This process's id: a child made by vfork, which shares this memory
 * until its exec, has another, and is taken for a fork child. */
static pid_t g_pid;
static int InChild(void) { return g_forkChild || getpid() != g_pid; }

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
static void ChildUnlock(void) {
  pthread_mutex_init(&g_lock, NULL);
  g_forkChild = 1;
  g_pid = getpid();
}

__attribute__((constructor)) static void Start(void) {
  t_inside = 1;
  g_pid = getpid();
  const ssize_t n = readlink("/proc/self/exe", g_program, sizeof g_program - 1);
  g_program[n > 0 ? n : 0] = 0;
  pthread_atfork(Lock, Unlock, ChildUnlock);
  void* frame[1];
  backtrace(frame, 1); /* the unwinder loaded now, not in a call of the program's */
  t_inside = 0;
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

/* Where `name` spells a descriptor's own entry (/proc/self/fd/N,
 * /proc/thread-self/fd/N, /proc/<this pid>/fd/N, /dev/fd/N): N, with
 * `*rest` what follows it ("" or "/..."); else -1. */
static int ProcFd(const char* name, const char** rest) {
  if (!name) return -1;
  const char* at = NULL;
  char own[64];
  snprintf(own, sizeof own, "/proc/%ld/fd/", (long)getpid());
  const char* prefixes[] = {"/proc/self/fd/", "/proc/thread-self/fd/", "/dev/fd/", own};
  for (size_t i = 0; i < sizeof prefixes / sizeof *prefixes && !at; ++i)
    if (strncmp(name, prefixes[i], strlen(prefixes[i])) == 0) at = name + strlen(prefixes[i]);
  if (!at) return -1;
  char* end;
  const long fd = strtol(at, &end, 10);
  if (end == at || (*end != 0 && *end != '/')) return -1;
  *rest = end;
  return (int)fd;
}

/* How a call names its entry, its full path and its origin. */
struct Named {
  const char* how;
  char path[8192];
  char origin[4096];
};

static void Name(int dirfd, const char* name, struct Named* n) {
  if (!name) name = "";
  const char* rest = "";
  const int proc = ProcFd(name, &rest);
  if (proc >= 0) {
    /* The descriptor's own entry, or a name in its folder: what the host
     * reaches is what a name in that descriptor reaches. */
    char dir[4096];
    FdPath(proc, dir, sizeof dir);
    OriginOf(proc, n->origin, sizeof n->origin);
    while (*rest == '/') ++rest;
    if (!*rest) {
      n->how = "fd";
      snprintf(n->path, sizeof n->path, "%s", dir);
      return;
    }
    n->how = strchr(rest, '/') || strcmp(rest, "..") == 0 ? "deep" : "name";
    snprintf(n->path, sizeof n->path, "%s/%s", dir, rest);
    return;
  }
  if (strncmp(name, "/proc/self/cwd", 14) == 0 && (name[14] == 0 || name[14] == '/')) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    n->how = "path";
    snprintf(n->origin, sizeof n->origin, "-");
    snprintf(n->path, sizeof n->path, "%s%s", cwd, name + 14);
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

/* The file `base` (a loaded object's start) was mapped from, as
 * /proc/self/maps tells it, into `out`: a library loaded through a
 * descriptor's /proc/self/fd name is named by its file's own path. */
static void MappedFile(const void* base, char* out, size_t size) {
  REAL(fopen);
  FILE* maps = real_fopen("/proc/self/maps", "re");
  if (!maps) return;
  char line[8192];
  while (fgets(line, sizeof line, maps)) {
    unsigned long from = 0, to = 0;
    int at = 0;
    if (sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &from, &to, &at) < 2 || at == 0) continue;
    if ((unsigned long)base < from || (unsigned long)base >= to) continue;
    line[strcspn(line, "\n")] = 0;
    if (line[at] == '/') snprintf(out, size, "%s", line + at);
    break;
  }
  fclose(maps);
}

static int HostFile(const char* file) { return strncmp(file, "/lib", 4) == 0 || strncmp(file, "/usr/lib", 8) == 0; }

/* The object a frame lies in, into `found`, and the file it was mapped
 * from, into `file`: its loaded name, else its mapping's file, else this
 * process's program; 0 where the frame lies in no object, or in the object
 * that starts at `self` (this seam). Found without the nearest symbol
 * dladdr also looks for, which in a large program took most of a traced
 * run's time. */
static int ObjectFile(void* frame, const void* self, struct dl_find_object* found, char* file, size_t size) {
  if (_dl_find_object(frame, found) != 0 || found->dlfo_map_start == self) return 0;
  const char* name = found->dlfo_link_map ? found->dlfo_link_map->l_name : "";
  /* The program's own object has no name of its own, as dladdr says. */
  if ((!name || !name[0]) && found->dlfo_link_map && !found->dlfo_link_map->l_prev) name = program_invocation_name;
  snprintf(file, size, "%s", name ? name : "");
  if (!file[0] || strncmp(file, "/proc/", 6) == 0) MappedFile(found->dlfo_map_start, file, size);
  if (!file[0]) snprintf(file, size, "%s", g_program);
  return 1;
}

/* The programs and libraries whose code made the call (see "by" above). */
static void Caller(char* out, size_t size) {
  snprintf(out, size, "-");
  if (InChild()) return;
  void* frames[64];
  const int n = backtrace(frames, 64);
  struct dl_find_object self;
  if (_dl_find_object((void*)&Caller, &self) != 0) return;
  size_t at = 0;
  const void* last = NULL;
  for (int i = 1; i < n; ++i) {
    struct dl_find_object found;
    char file[4096] = "";
    if (!ObjectFile(frames[i], self.dlfo_map_start, &found, file, sizeof file)) continue;
    if (found.dlfo_map_start == last || HostFile(file)) continue;
    last = found.dlfo_map_start;
    const int w = snprintf(out + at, size - at, "%s%s", at ? "<" : "", file);
    if (w < 0 || (size_t)w >= size - at) break;
    at += (size_t)w;
  }
}

/* The functions of a file of the program's own or of a library outside the
 * host's, from its symbol table (a build keeps it; else its dynamic
 * symbols), read once each, by the object's start: so that each frame of
 * a stack names the function it lies in, a static one too. */
struct Function {
  uintptr_t start, end;
  const char* name; /* in the file's mapping, which is kept */
};
enum { kSymbolFiles = 32 };
static struct Symbols {
  const void* base;
  const struct Function* functions;
  size_t count;
} g_symbols[kSymbolFiles];

static int ByStart(const void* a, const void* b) {
  const uintptr_t x = ((const struct Function*)a)->start, y = ((const struct Function*)b)->start;
  return x < y ? -1 : x > y;
}

static void ReadFunctions(struct Symbols* s, const char* path) {
  REAL(open);
  REAL(close);
  const int fd = real_open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  void* map = fstat(fd, &st) == 0 && (size_t)st.st_size > sizeof(ElfW(Ehdr))
                  ? mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0)
                  : MAP_FAILED;
  real_close(fd);
  if (map == MAP_FAILED) return;
  const size_t size = (size_t)st.st_size;
  const char* bytes = map;
  const ElfW(Ehdr)* eh = map;
  const ElfW(Shdr)* sh = (const ElfW(Shdr)*)(bytes + eh->e_shoff);
  const ElfW(Shdr)* table = NULL;
  if (memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == (__ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32) && eh->e_shoff &&
      eh->e_shentsize == sizeof(ElfW(Shdr)) && eh->e_shoff + (size_t)eh->e_shnum * sizeof(ElfW(Shdr)) <= size) {
    for (int want = SHT_SYMTAB; !table && want; want = want == SHT_SYMTAB ? SHT_DYNSYM : 0)
      for (int i = 0; i < eh->e_shnum && !table; ++i)
        if (sh[i].sh_type == (ElfW(Word))want && sh[i].sh_link < eh->e_shnum) table = &sh[i];
  }
  const ElfW(Shdr)* strings = table ? &sh[table->sh_link] : NULL;
  if (!table || table->sh_offset + table->sh_size > size || strings->sh_offset + strings->sh_size > size) {
    munmap(map, size);
    return;
  }
  const ElfW(Sym)* syms = (const ElfW(Sym)*)(bytes + table->sh_offset);
  const size_t n = table->sh_size / sizeof(ElfW(Sym));
  struct Function* functions = malloc(n * sizeof *functions);
  size_t k = 0;
  for (size_t i = 0; functions && i < n; ++i)
    if (ELF64_ST_TYPE(syms[i].st_info) == STT_FUNC && syms[i].st_value && syms[i].st_name < strings->sh_size)
      functions[k++] = (struct Function){syms[i].st_value, syms[i].st_value + (syms[i].st_size ? syms[i].st_size : 1),
                                         bytes + strings->sh_offset + syms[i].st_name};
  qsort(functions, k, sizeof *functions, ByStart);
  s->functions = functions;
  s->count = k;
}

/* The name of the function of `file` (loaded at `base`, its addresses
 * moved by `bias`) that `at` lies in, or NULL. */
static const char* FunctionAt(const void* base, uintptr_t bias, const char* file, uintptr_t at) {
  struct Symbols* s = NULL;
  Lock();
  for (int i = 0; i < kSymbolFiles && !s; ++i) {
    if (g_symbols[i].base == base) s = &g_symbols[i];
    else if (!g_symbols[i].base) {
      s = &g_symbols[i];
      s->base = base;
      ReadFunctions(s, strcmp(file, g_program) == 0 ? "/proc/self/exe" : file);
    }
  }
  Unlock();
  if (!s || !s->count) return NULL;
  const uintptr_t address = at - bias;
  size_t lo = 0, hi = s->count; /* the last function starting at or before it */
  while (hi - lo > 1) {
    const size_t mid = lo + (hi - lo) / 2;
    if (s->functions[mid].start <= address) lo = mid;
    else hi = mid;
  }
  const struct Function* f = &s->functions[lo];
  return f->start <= address && address < f->end ? f->name : NULL;
}

/* The call's stack (see VORNEX_TEST_TRACE_STACK above). */
static void Stack(char* out, size_t size) {
  out[0] = 0;
  const char* want = getenv("VORNEX_TEST_TRACE_STACK");
  if (!want || !*want || InChild()) return;
  void* frames[32];
  const int n = backtrace(frames, 32);
  struct dl_find_object self;
  if (_dl_find_object((void*)&Stack, &self) != 0) return;
  size_t at = 0;
  for (int i = 1; i < n && at + 1 < size; ++i) {
    struct dl_find_object found;
    char file[4096] = "";
    if (!ObjectFile(frames[i], self.dlfo_map_start, &found, file, sizeof file)) continue;
    /* The call's own instruction, not the one it returns to. */
    const uintptr_t address = (uintptr_t)frames[i] - 1;
    const char* name = NULL;
    Dl_info info;
    if (!HostFile(file) && found.dlfo_link_map)
      name = FunctionAt(found.dlfo_map_start, found.dlfo_link_map->l_addr, file, address);
    else if (dladdr(frames[i], &info))
      name = info.dli_sname;
    const int w = snprintf(out + at, size - at, "%s%s+0x%lx%s%s", at ? "|" : "\t", file,
                           (unsigned long)(address - (uintptr_t)found.dlfo_map_start), name ? "=" : "",
                           name ? name : "");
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
  char by[4096];
  Caller(by, sizeof by);
  char stack[8192];
  Stack(stack, sizeof stack);
  char line[24576];
  const int len = snprintf(line, sizeof line, "%ld\t%s\t%s\t%s\t%s\t%o\t%s\t%s\t%s\t%s%s\n", (long)getpid(), g_program,
                           call, n->how, follows ? "follow" : "nofollow", (unsigned)flags, n->path, n->origin, result,
                           by, stack);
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

/* Records a call on one name; `r`, `error`: its result; `flags` the
 * line's flags field. */
static void RecordWith(const char* call, int dirfd, const char* name, int follows, int flags, long r, int error) {
  struct Named n;
  Name(dirfd, name, &n);
  char result[64];
  Result(r, error, result, sizeof result);
  Line(call, &n, follows, flags, result);
}
static void Record(const char* call, int dirfd, const char* name, int follows, long r, int error) {
  RecordWith(call, dirfd, name, follows, 0, r, error);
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

/* A mkdir's and a chmod's mode is its line's flags. */
#define WRAP_MODE(call, fn, d, p, m, follows, params, args) \
  int fn params {                                     \
    REAL(fn);                                         \
    if (t_inside) return real_##fn args;              \
    const int r = real_##fn args;                     \
    const int error = errno;                          \
    t_inside = 1;                                     \
    RecordWith(call, d, p, follows, (int)(m), r, error); \
    t_inside = 0;                                     \
    errno = error;                                    \
    return r;                                         \
  }
WRAP_MODE("mkdir", mkdir, AT_FDCWD, p, m, 0, (const char* p, mode_t m), (p, m))
WRAP_MODE("mkdir", mkdirat, d, p, m, 0, (int d, const char* p, mode_t m), (d, p, m))
WRAP_MODE("chmod", chmod, AT_FDCWD, p, m, 1, (const char* p, mode_t m), (p, m))
WRAP_MODE("chmod", fchmodat, d, p, m, (f & AT_SYMLINK_NOFOLLOW) == 0, (int d, const char* p, mode_t m, int f), (d, p, m, f))
WRAP_MODE("chmod", fchmod, fd, "", m, 0, (int fd, mode_t m), (fd, m))

/* ------------------------------------------------------------ the looks
 * A look decides nothing by itself, but what is decided on it is decided
 * on whatever the name led to at that moment. */

/* One name, a result of type `type` (negative for a failure). */
#define LOOK(call, type, fn, d, p, follows, params, args) \
  type fn params {                                        \
    REAL(fn);                                             \
    if (t_inside) return real_##fn args;                  \
    const type r = real_##fn args;                        \
    const int error = errno;                              \
    t_inside = 1;                                         \
    Record(call, d, p, follows, (long)r, error);          \
    t_inside = 0;                                         \
    errno = error;                                        \
    return r;                                             \
  }
LOOK("stat", int, stat, AT_FDCWD, p, 1, (const char* p, struct stat* b), (p, b))
LOOK("stat", int, stat64, AT_FDCWD, p, 1, (const char* p, struct stat64* b), (p, b))
LOOK("stat", int, lstat, AT_FDCWD, p, 0, (const char* p, struct stat* b), (p, b))
LOOK("stat", int, lstat64, AT_FDCWD, p, 0, (const char* p, struct stat64* b), (p, b))
LOOK("stat", int, fstatat, d, p, (f & AT_SYMLINK_NOFOLLOW) == 0, (int d, const char* p, struct stat* b, int f),
     (d, p, b, f))
LOOK("stat", int, fstatat64, d, p, (f & AT_SYMLINK_NOFOLLOW) == 0, (int d, const char* p, struct stat64* b, int f),
     (d, p, b, f))
LOOK("stat", int, statx, d, p, (f & AT_SYMLINK_NOFOLLOW) == 0,
     (int d, const char* p, int f, unsigned int m, struct statx* b), (d, p, f, m, b))
LOOK("access", int, access, AT_FDCWD, p, 1, (const char* p, int m), (p, m))
LOOK("access", int, euidaccess, AT_FDCWD, p, 1, (const char* p, int m), (p, m))
LOOK("access", int, eaccess, AT_FDCWD, p, 1, (const char* p, int m), (p, m))
LOOK("access", int, faccessat, d, p, (f & AT_SYMLINK_NOFOLLOW) == 0, (int d, const char* p, int m, int f),
     (d, p, m, f))
LOOK("readlink", ssize_t, readlink, AT_FDCWD, p, 0, (const char* p, char* b, size_t n), (p, b, n))
LOOK("readlink", ssize_t, readlinkat, d, p, 0, (int d, const char* p, char* b, size_t n), (d, p, b, n))
LOOK("getxattr", ssize_t, getxattr, AT_FDCWD, p, 1, (const char* p, const char* k, void* v, size_t n),
     (p, k, v, n))
LOOK("getxattr", ssize_t, lgetxattr, AT_FDCWD, p, 0, (const char* p, const char* k, void* v, size_t n),
     (p, k, v, n))
LOOK("getxattr", ssize_t, listxattr, AT_FDCWD, p, 1, (const char* p, char* l, size_t n), (p, l, n))
LOOK("getxattr", ssize_t, llistxattr, AT_FDCWD, p, 0, (const char* p, char* l, size_t n), (p, l, n))
LOOK("statfs", int, statvfs, AT_FDCWD, p, 1, (const char* p, struct statvfs* b), (p, b))
LOOK("statfs", int, statvfs64, AT_FDCWD, p, 1, (const char* p, struct statvfs64* b), (p, b))
LOOK("statfs", int, statfs, AT_FDCWD, p, 1, (const char* p, struct statfs* b), (p, b))
LOOK("statfs", int, statfs64, AT_FDCWD, p, 1, (const char* p, struct statfs64* b), (p, b))

char* realpath(const char* p, char* out) {
  REAL(realpath);
  if (t_inside) return real_realpath(p, out);
  char* r = real_realpath(p, out);
  const int error = errno;
  t_inside = 1;
  Record("realpath", AT_FDCWD, p, 1, r ? 0 : -1, error);
  t_inside = 0;
  errno = error;
  return r;
}
char* canonicalize_file_name(const char* p) {
  REAL(canonicalize_file_name);
  if (t_inside) return real_canonicalize_file_name(p);
  char* r = real_canonicalize_file_name(p);
  const int error = errno;
  t_inside = 1;
  Record("realpath", AT_FDCWD, p, 1, r ? 0 : -1, error);
  t_inside = 0;
  errno = error;
  return r;
}

/* ------------------------------------------------------------ the loads
 * A library loaded by its name (with a "/": else it is looked for as the
 * host's libraries are) is a file read and run. */

void* dlopen(const char* p, int mode) {
  REAL(dlopen);
  if (t_inside || !p || !strchr(p, '/')) return real_dlopen(p, mode);
  void* r = real_dlopen(p, mode);
  const int error = errno;
  t_inside = 1;
  Record("load", AT_FDCWD, p, 1, r ? 0 : -1, ENOENT);
  t_inside = 0;
  errno = error;
  return r;
}
void* dlmopen(Lmid_t lm, const char* p, int mode) {
  REAL(dlmopen);
  if (t_inside || !p || !strchr(p, '/')) return real_dlmopen(lm, p, mode);
  void* r = real_dlmopen(lm, p, mode);
  const int error = errno;
  t_inside = 1;
  Record("load", AT_FDCWD, p, 1, r ? 0 : -1, ENOENT);
  t_inside = 0;
  errno = error;
  return r;
}

/* ------------------------------------------------- the current folder
 * Where this process now is, and how it got there: entered by a path
 * (chdir), through a descriptor (fchdir, with that descriptor's origin),
 * or "inherited" from the program that started it. */

struct Cwd {
  char how[16];
  char path[4096];
  char origin[4096];
};
static struct Cwd g_cwd = {"inherited", "", "-"};
/* A vfork child's, kept apart from this process's, which its change of
 * folder does not change; taken from this process's at its first use. */
static struct Cwd g_childCwd;
static pid_t g_childCwdOf;

/* The current folder of the calling process; under the lock. */
static struct Cwd* Folder(void) {
  if (getpid() == g_pid) return &g_cwd;
  if (g_childCwdOf != getpid()) {
    g_childCwd = g_cwd;
    g_childCwdOf = getpid();
  }
  return &g_childCwd;
}

/* Where `how`, `origin` of `n` say a folder was entered, at `path`. */
static void Entered(struct Cwd* c, const struct Named* n, const char* path) {
  snprintf(c->how, sizeof c->how, "%s", n->how);
  snprintf(c->path, sizeof c->path, "%s", path);
  snprintf(c->origin, sizeof c->origin, "%s", n->origin);
}

static void CurrentFolder(struct Cwd* out) {
  Lock();
  *out = *Folder();
  Unlock();
  if (!getcwd(out->path, sizeof out->path)) out->path[0] = 0;
}

int chdir(const char* p) {
  REAL(chdir);
  if (t_inside) return real_chdir(p);
  const int r = real_chdir(p);
  const int error = errno;
  t_inside = 1;
  struct Named n;
  Name(AT_FDCWD, p, &n);
  char result[64];
  Result(r, error, result, sizeof result);
  Line("chdir", &n, 1, 0, result);
  if (r == 0) {
    Lock();
    Entered(Folder(), &n, n.path);
    Unlock();
  }
  t_inside = 0;
  errno = error;
  return r;
}

int fchdir(int fd) {
  REAL(fchdir);
  if (t_inside) return real_fchdir(fd);
  struct Named n;
  t_inside = 1;
  Name(fd, "", &n); /* before the call: the descriptor may be closed on exec */
  t_inside = 0;
  const int r = real_fchdir(fd);
  const int error = errno;
  t_inside = 1;
  char result[64];
  Result(r, error, result, sizeof result);
  Line("chdir", &n, 0, 0, result);
  if (r == 0) {
    Lock();
    Entered(Folder(), &n, n.path);
    Unlock();
  }
  t_inside = 0;
  errno = error;
  return r;
}

/* Why another account than root and this process's may change the folder
 * at `path` or a level above it, into `why` ("" where none may): a level
 * that is a link or another account's, one others may write in (above the
 * folder: one that lets them move or replace its entries, not sticky),
 * one with an access list. */
static void OpenToOthers(const char* path, char* why, size_t size) {
  why[0] = 0;
  if (path[0] != '/') {
    snprintf(why, size, "%s is not a full path", path);
    return;
  }
  char level[4096];
  const size_t len = strlen(path);
  for (size_t end = 1; end <= len; ++end) {
    if (end < len && path[end] != '/') continue;
    const size_t n = end < sizeof level ? end : sizeof level - 1;
    memcpy(level, path, n);
    level[n] = 0;
    if (n == 0) snprintf(level, sizeof level, "/");
    const int last = end == len;
    struct stat st;
    if (lstat(level, &st) != 0) snprintf(why, size, "%s cannot be looked at (errno %d)", level, errno);
    else if (S_ISLNK(st.st_mode)) snprintf(why, size, "%s is a link", level);
    else if (st.st_uid != 0 && st.st_uid != geteuid())
      snprintf(why, size, "%s is the host account %ld's", level, (long)st.st_uid);
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) && (last || !(st.st_mode & S_ISVTX)))
      snprintf(why, size, "%s may be written by other accounts", level);
    else if (lgetxattr(level, "system.posix_acl_access", NULL, 0) > 0)
      snprintf(why, size, "%s has an access list", level);
    if (why[0]) return;
  }
}

/* --------------------------------------------------------- the starts
 * Recorded before the start, which on success never returns: the
 * program, and the folder it is started in. */

static void RecordStart(int d, const char* p, int follows, const struct Cwd* in) {
  Record("start", d, p, follows, 0, 0);
  struct Named n;
  n.how = in->how;
  snprintf(n.path, sizeof n.path, "%s", in->path);
  snprintf(n.origin, sizeof n.origin, "%s", in->origin);
  char why[4096], result[4200];
  OpenToOthers(in->path, why, sizeof why);
  if (why[0]) snprintf(result, sizeof result, "open=%s", why);
  else snprintf(result, sizeof result, "ok");
  Line("start-in", &n, 0, 0, result);
}

#define START(fn, d, p, follows, params, args) \
  int fn params {                              \
    REAL(fn);                                  \
    if (!t_inside) {                           \
      const int saved = errno;                 \
      t_inside = 1;                            \
      struct Cwd in;                           \
      CurrentFolder(&in);                      \
      RecordStart(d, p, follows, &in);         \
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

int execveat(int d, const char* p, char* const a[], char* const e[], int f) {
  if (!t_inside) {
    const int saved = errno;
    t_inside = 1;
    struct Cwd in;
    CurrentFolder(&in);
    RecordStart(d, p, (f & AT_SYMLINK_NOFOLLOW) == 0, &in);
    t_inside = 0;
    errno = saved;
  }
  return (int)syscall(SYS_execveat, d, p, a, e, f);
}

/* A spawn's change of folder, made in the child: kept for its file
 * actions until they are started or let go. */
enum { kSpawns = 16 };
static struct {
  const void* actions;
  struct Cwd in;
} g_spawnIn[kSpawns];

static void SpawnIn(const void* actions, const struct Cwd* in) {
  Lock();
  int free_slot = -1;
  for (int i = 0; i < kSpawns; ++i) {
    if (g_spawnIn[i].actions == actions) free_slot = i;
    if (free_slot < 0 && !g_spawnIn[i].actions) free_slot = i;
  }
  if (free_slot >= 0) {
    if (in) {
      g_spawnIn[free_slot].actions = actions;
      g_spawnIn[free_slot].in = *in;
    } else if (g_spawnIn[free_slot].actions == actions) {
      g_spawnIn[free_slot].actions = NULL;
    }
  }
  Unlock();
}

/* The folder a spawn with `actions` starts its program in. */
static void SpawnFolder(const void* actions, struct Cwd* out) {
  CurrentFolder(out);
  if (!actions) return;
  Lock();
  for (int i = 0; i < kSpawns; ++i)
    if (g_spawnIn[i].actions == actions) *out = g_spawnIn[i].in;
  Unlock();
}

#define SPAWN(fn)                                                                                          \
  int fn(pid_t* pid, const char* p, const posix_spawn_file_actions_t* fa, const posix_spawnattr_t* at,    \
         char* const a[], char* const e[]) {                                                               \
    REAL(fn);                                                                                              \
    if (!t_inside) {                                                                                       \
      const int saved = errno;                                                                             \
      t_inside = 1;                                                                                        \
      struct Cwd in;                                                                                       \
      SpawnFolder(fa, &in);                                                                                \
      RecordStart(AT_FDCWD, p, 1, &in);                                                                    \
      t_inside = 0;                                                                                        \
      errno = saved;                                                                                       \
    }                                                                                                      \
    return real_##fn(pid, p, fa, at, a, e);                                                                \
  }
SPAWN(posix_spawn)
SPAWN(posix_spawnp)

int posix_spawn_file_actions_init(posix_spawn_file_actions_t* fa) {
  REAL(posix_spawn_file_actions_init);
  if (!t_inside) SpawnIn(fa, NULL);
  return real_posix_spawn_file_actions_init(fa);
}
int posix_spawn_file_actions_destroy(posix_spawn_file_actions_t* fa) {
  REAL(posix_spawn_file_actions_destroy);
  if (!t_inside) SpawnIn(fa, NULL);
  return real_posix_spawn_file_actions_destroy(fa);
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
    struct Named n;
    Name(AT_FDCWD, p, &n);
    Line("chdir", &n, 1, 0, "ok");
    char real[4096];
    REAL(realpath);
    struct Cwd in;
    Entered(&in, &n, real_realpath(n.path, real) ? real : n.path);
    SpawnIn(fa, &in);
    t_inside = 0;
    errno = saved;
  }
  return real_posix_spawn_file_actions_addchdir_np(fa, p);
}
int posix_spawn_file_actions_addfchdir_np(posix_spawn_file_actions_t* fa, int fd) {
  REAL(posix_spawn_file_actions_addfchdir_np);
  if (!t_inside) {
    const int saved = errno;
    t_inside = 1;
    struct Named n;
    Name(fd, "", &n);
    Line("chdir", &n, 0, 0, "ok");
    struct Cwd in;
    Entered(&in, &n, n.path);
    SpawnIn(fa, &in);
    t_inside = 0;
    errno = saved;
  }
  return real_posix_spawn_file_actions_addfchdir_np(fa, fd);
}
