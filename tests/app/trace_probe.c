/* Makes each call the trace seam (trace_seam.c) wraps twice on entries of
 * the folder argv[1], for the seam's test to judge: once on an entry named
 * "judged-<call>", by a path (or through a folder opened by its path, or
 * a copy of such a descriptor, or a /proc/self/fd name of one, or
 * following a link at its name), and once on one named "passed-<call>",
 * through a descriptor got level by level from "/" with no link followed
 * (a call that takes only a path is given a held descriptor's
 * /proc/self/fd name, or one of a name in it). Whatever is made on the way
 * is made so too, so that every line on an entry of either name is judged
 * as its name says. A program is started in a folder entered by its path
 * ("judged-chdir"), through a held descriptor ("passed-fchdir"), or
 * through a held descriptor though every account may write in it
 * ("opened-to-all"). What each call returns does not matter: the seam
 * records it either way; the only programs that can start are /bin/true. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

extern char** environ;

static const char* g_drive; /* the folder, by its path */
static int g_held = -1;     /* the folder, held */

/* The path of `name` in the folder. */
static const char* P(const char* name) {
  static char out[8][4096];
  static int next;
  char* p = out[next++ % 8];
  snprintf(p, sizeof out[0], "%s/%s", g_drive, name);
  return p;
}

/* The /proc/self/fd name of the descriptor `fd`, or of `name` in it. */
static const char* Fd(int fd, const char* name) {
  static char out[8][128];
  static int next;
  char* p = out[next++ % 8];
  if (name) snprintf(p, sizeof out[0], "/proc/self/fd/%d/%s", fd, name);
  else snprintf(p, sizeof out[0], "/proc/self/fd/%d", fd);
  return p;
}

/* The folder of `path`, opened level by level from "/", no link followed. */
static int HoldFolder(const char* path) {
  int at = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  char copy[4096];
  snprintf(copy, sizeof copy, "%s", path);
  for (char* level = strtok(copy, "/"); level && at >= 0; level = strtok(NULL, "/")) {
    const int next = openat(at, level, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(at);
    at = next;
  }
  return at;
}

/* A regular file "passed-<fn>" made in the folder held, held (O_PATH). */
static int Held(const char* name) {
  const int fd = openat(g_held, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  return openat(g_held, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}
/* The same, open for writing. */
static int HeldRw(const char* name) {
  return openat(g_held, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
}
/* A regular file "judged-<fn>" made by its path, open for writing. */
static int ByPathRw(const char* name) { return open(P(name), O_RDWR | O_CREAT | O_CLOEXEC, 0644); }

static char* g_argv[] = {"true", NULL};
static int g_true = -1; /* /bin/true, opened */

/* Runs `start` in a child, which it leaves only by a start or _exit. */
static void InChild(void (*start)(int), int arg) {
  const pid_t pid = fork();
  if (pid == 0) {
    start(arg);
    _exit(127);
  }
  if (pid > 0) waitpid(pid, NULL, 0);
}
static void ExecveByPath(int u) { (void)u, execve(P("judged-execve"), g_argv, environ); }
static void ExecvByPath(int u) { (void)u, execv(P("judged-execv"), g_argv); }
static void ExecvpByPath(int u) { (void)u, execvp(P("judged-execvp"), g_argv); }
static void ExecvpeByPath(int u) { (void)u, execvpe(P("judged-execvpe"), g_argv, environ); }
static void ExecveatByPath(int u) { (void)u, execveat(AT_FDCWD, P("judged-execveat"), g_argv, environ, 0); }
static void FexecveByPath(int fd) { fexecve(fd, g_argv, environ); }
static void Fexecve(int fd) { fexecve(fd, g_argv, environ); }
static void Execveat(int fd) { execveat(fd, "", g_argv, environ, AT_EMPTY_PATH); }
static void Execve(int fd) { execve(Fd(fd, NULL), g_argv, environ); }
static void Execv(int fd) { execv(Fd(fd, NULL), g_argv); }
static void Execvp(int fd) { execvp(Fd(fd, NULL), g_argv); }
static void Execvpe(int fd) { execvpe(Fd(fd, NULL), g_argv, environ); }
static void StartInHeld(int fd) {
  if (fchdir(fd) == 0) fexecve(g_true, g_argv, environ);
}
static void StartInProcFd(int fd) {
  if (chdir(Fd(fd, NULL)) == 0) fexecve(g_true, g_argv, environ);
}
static void StartInByPath(int u) {
  (void)u;
  if (chdir(P("judged-chdir")) == 0) fexecve(g_true, g_argv, environ);
}

static void Spawn(int p, const char* path, const posix_spawn_file_actions_t* fa) {
  pid_t pid;
  if ((p ? posix_spawnp : posix_spawn)(&pid, path, fa, NULL, g_argv, environ) == 0) waitpid(pid, NULL, 0);
}

/* The /proc/self/fd name of "passed-<fn>" held, its descriptor in fd. */
#define HELD_FD(fn) ((fd = Held("passed-" fn)), Fd(fd, NULL))

/* A failure the calls below do not look at. */
static void Ignore(long r) { (void)r; }

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  g_drive = argv[1];
  g_held = HoldFolder(g_drive);
  const int byPath = open(g_drive, O_RDONLY | O_DIRECTORY | O_CLOEXEC); /* a folder opened by its path */
  g_true = open("/bin/true", O_RDONLY | O_CLOEXEC);
  if (g_held < 0 || byPath < 0 || g_true < 0) return 1;
  struct stat st;
  struct stat64 st64;
  struct statx sx;
  struct statvfs sv;
  struct statvfs64 sv64;
  struct statfs sf;
  struct statfs64 sf64;
  char buf[256];
  const struct timeval tv[2] = {{0, 0}, {0, 0}};
  const struct timespec ts[2] = {{0, 0}, {0, 0}};
  FILE* f;
  DIR* d;
  void* lib;
  int fd;

  /* The opens. */
  close(open(P("judged-open"), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  close(open(Fd(g_held, "passed-open"), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  close(open64(P("judged-open64"), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  close(open64(Fd(g_held, "passed-open64"), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  close(openat(byPath, "judged-openat", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  close(openat(g_held, "passed-openat", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  close(openat(g_held, "judged-openat-follow", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  close(openat64(g_held, "sub/judged-openat64", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  close(openat64(g_held, "passed-openat64", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  close(creat(P("judged-creat"), 0644));
  close(creat(HELD_FD("creat"), 0644)), close(fd);
  close(creat64(P("judged-creat64"), 0644));
  close(creat64(HELD_FD("creat64"), 0644)), close(fd);
  close(open(Fd(byPath, "judged-procfd"), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  close(open(Fd(g_held, "judged-procfd-follow"), O_RDONLY | O_CLOEXEC));
  close(open(Fd(g_held, "passed-procfd"), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  fd = Held("passed-procfd-own");
  close(open(Fd(fd, NULL), O_RDONLY | O_CLOEXEC));
  close(fd);
  if ((f = fopen(P("judged-fopen"), "w"))) fclose(f);
  fd = Held("passed-fopen");
  if ((f = fopen(Fd(fd, NULL), "r"))) fclose(f);
  close(fd);
  if ((f = fopen64(P("judged-fopen64"), "w"))) fclose(f);
  fd = Held("passed-fopen64");
  if ((f = fopen64(Fd(fd, NULL), "r"))) fclose(f);
  close(fd);
  if ((f = fopen("/dev/null", "r")) && (f = freopen(P("judged-freopen"), "w", f))) fclose(f);
  fd = Held("passed-freopen");
  if ((f = fopen("/dev/null", "r")) && (f = freopen(Fd(fd, NULL), "r", f))) fclose(f);
  close(fd);
  if ((d = opendir(P("judged-opendir")))) closedir(d);
  mkdirat(g_held, "passed-opendir", 0755);
  fd = openat(g_held, "passed-opendir", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if ((d = opendir(Fd(fd, NULL)))) closedir(d);
  close(fd);
  mkdir(P("judged-fdopendir"), 0755);
  if ((d = fdopendir(open(P("judged-fdopendir"), O_RDONLY | O_DIRECTORY | O_CLOEXEC)))) closedir(d);
  mkdirat(g_held, "passed-fdopendir", 0755);
  if ((d = fdopendir(openat(g_held, "passed-fdopendir", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)))) closedir(d);

  /* Copies of a descriptor keep its origin. */
  {
    const int from[] = {dup(byPath), dup2(byPath, 100), dup3(byPath, 101, O_CLOEXEC), fcntl(byPath, F_DUPFD, 102)};
    const int held[] = {dup(g_held), dup2(g_held, 103), dup3(g_held, 104, O_CLOEXEC), fcntl(g_held, F_DUPFD, 105)};
    const char* names[] = {"dup", "dup2", "dup3", "fcntl"};
    for (int i = 0; i < 4; ++i) {
      char judged[64], passed[64];
      snprintf(judged, sizeof judged, "judged-%s", names[i]);
      snprintf(passed, sizeof passed, "passed-%s", names[i]);
      close(openat(from[i], judged, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
      close(openat(held[i], passed, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
      close(from[i]);
      close(held[i]);
    }
  }

  /* Makes, renames, links, removes. */
  mkdir(P("judged-mkdir"), 0755);
  mkdir(Fd(g_held, "passed-mkdir"), 0755);
  mkdirat(byPath, "judged-mkdirat", 0755);
  mkdirat(g_held, "passed-mkdirat", 0755);
  rename(P("judged-rename"), P("judged-rename.to"));
  rename(Fd(g_held, "passed-rename"), Fd(g_held, "passed-rename.to"));
  renameat(byPath, "judged-renameat", byPath, "judged-renameat.to");
  renameat(g_held, "passed-renameat", g_held, "passed-renameat.to");
  renameat2(byPath, "judged-renameat2", byPath, "judged-renameat2.to", 0);
  renameat2(g_held, "passed-renameat2", g_held, "passed-renameat2.to", 0);
  link(P("judged-link"), P("judged-link.to"));
  link(Fd(g_held, "passed-link"), Fd(g_held, "passed-link.to"));
  /* Its "to" is a name in a held folder: that line passes. */
  linkat(g_held, "judged-linkat", g_held, "passed-linkat.to-of-judged", AT_SYMLINK_FOLLOW);
  linkat(g_held, "passed-linkat", g_held, "passed-linkat.to", 0);
  Ignore(symlink("x", P("judged-symlink")));
  Ignore(symlink("x", Fd(g_held, "passed-symlink")));
  Ignore(symlinkat("x", byPath, "judged-symlinkat"));
  Ignore(symlinkat("x", g_held, "passed-symlinkat"));
  unlink(P("judged-unlink"));
  unlink(Fd(g_held, "passed-unlink"));
  unlinkat(byPath, "judged-unlinkat", 0);
  unlinkat(g_held, "passed-unlinkat", 0);
  rmdir(P("judged-rmdir"));
  rmdir(Fd(g_held, "passed-rmdir"));
  remove(P("judged-remove"));
  remove(Fd(g_held, "passed-remove"));

  /* Changes of an entry: by its path, or through its own descriptor. */
  chmod(P("judged-chmod"), 0644);
  chmod(HELD_FD("chmod"), 0644);
  close(fd);
  fchmodat(byPath, "judged-fchmodat", 0644, 0);
  fchmodat(g_held, "passed-fchmodat", 0644, AT_SYMLINK_NOFOLLOW);
  fchmod(fd = ByPathRw("judged-fchmod"), 0644), close(fd);
  fchmod(fd = HeldRw("passed-fchmod"), 0644), close(fd);
  Ignore(chown(P("judged-chown"), 0, 0));
  Ignore(chown(HELD_FD("chown"), 0, 0)), close(fd);
  Ignore(lchown(P("judged-lchown"), 0, 0));
  Ignore(lchown(Fd(g_held, "passed-lchown"), 0, 0));
  Ignore(fchown(fd = ByPathRw("judged-fchown"), 0, 0)), close(fd);
  Ignore(fchown(fd = HeldRw("passed-fchown"), 0, 0)), close(fd);
  fchownat(byPath, "judged-fchownat", 0, 0, AT_SYMLINK_NOFOLLOW);
  fchownat(g_held, "passed-fchownat", 0, 0, AT_SYMLINK_NOFOLLOW);
  setxattr(P("judged-setxattr"), "user.t", "1", 1, 0);
  setxattr(HELD_FD("setxattr"), "user.t", "1", 1, 0), close(fd);
  lsetxattr(P("judged-lsetxattr"), "user.t", "1", 1, 0);
  lsetxattr(Fd(g_held, "passed-lsetxattr"), "user.t", "1", 1, 0);
  fsetxattr(fd = ByPathRw("judged-fsetxattr"), "user.t", "1", 1, 0), close(fd);
  fsetxattr(fd = HeldRw("passed-fsetxattr"), "user.t", "1", 1, 0), close(fd);
  Ignore(truncate(P("judged-truncate"), 0));
  Ignore(truncate(Fd(fd = HeldRw("passed-truncate"), NULL), 0)), close(fd);
  Ignore(truncate64(P("judged-truncate64"), 0));
  Ignore(truncate64(Fd(fd = HeldRw("passed-truncate64"), NULL), 0)), close(fd);
  utimes(P("judged-utimes"), tv);
  utimes(HELD_FD("utimes"), tv), close(fd);
  lutimes(P("judged-lutimes"), tv);
  lutimes(Fd(g_held, "passed-lutimes"), tv);
  utime(P("judged-utime"), NULL);
  utime(HELD_FD("utime"), NULL), close(fd);
  utimensat(byPath, "judged-utimensat", ts, 0);
  utimensat(g_held, "passed-utimensat", ts, AT_SYMLINK_NOFOLLOW);

  /* The looks. */
  stat(P("judged-stat"), &st);
  stat(HELD_FD("stat"), &st), close(fd);
  stat64(P("judged-stat64"), &st64);
  stat64(HELD_FD("stat64"), &st64), close(fd);
  lstat(P("judged-lstat"), &st);
  lstat(Fd(g_held, "passed-lstat"), &st);
  lstat64(P("judged-lstat64"), &st64);
  lstat64(Fd(g_held, "passed-lstat64"), &st64);
  fstatat(byPath, "judged-fstatat", &st, AT_SYMLINK_NOFOLLOW);
  fstatat(g_held, "passed-fstatat", &st, AT_SYMLINK_NOFOLLOW);
  fstatat(g_held, "judged-fstatat-follow", &st, 0);
  fstatat64(byPath, "judged-fstatat64", &st64, AT_SYMLINK_NOFOLLOW);
  fstatat64(g_held, "passed-fstatat64", &st64, AT_SYMLINK_NOFOLLOW);
  statx(byPath, "judged-statx", AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx);
  statx(g_held, "passed-statx", AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx);
  Ignore(access(P("judged-access"), F_OK));
  Ignore(access(HELD_FD("access"), F_OK)), close(fd);
  Ignore(euidaccess(P("judged-euidaccess"), F_OK));
  Ignore(euidaccess(HELD_FD("euidaccess"), F_OK)), close(fd);
  Ignore(eaccess(P("judged-eaccess"), F_OK));
  Ignore(eaccess(HELD_FD("eaccess"), F_OK)), close(fd);
  Ignore(faccessat(byPath, "judged-faccessat", F_OK, AT_SYMLINK_NOFOLLOW));
  Ignore(faccessat(g_held, "passed-faccessat", F_OK, AT_SYMLINK_NOFOLLOW));
  Ignore(readlink(P("judged-readlink"), buf, sizeof buf));
  Ignore(readlink(Fd(g_held, "passed-readlink"), buf, sizeof buf));
  Ignore(readlinkat(byPath, "judged-readlinkat", buf, sizeof buf));
  Ignore(readlinkat(g_held, "passed-readlinkat", buf, sizeof buf));
  getxattr(P("judged-getxattr"), "user.t", buf, sizeof buf);
  getxattr(HELD_FD("getxattr"), "user.t", buf, sizeof buf), close(fd);
  lgetxattr(P("judged-lgetxattr"), "user.t", buf, sizeof buf);
  lgetxattr(Fd(g_held, "passed-lgetxattr"), "user.t", buf, sizeof buf);
  listxattr(P("judged-listxattr"), buf, sizeof buf);
  listxattr(HELD_FD("listxattr"), buf, sizeof buf), close(fd);
  llistxattr(P("judged-llistxattr"), buf, sizeof buf);
  llistxattr(Fd(g_held, "passed-llistxattr"), buf, sizeof buf);
  statvfs(P("judged-statvfs"), &sv);
  statvfs(HELD_FD("statvfs"), &sv), close(fd);
  statvfs64(P("judged-statvfs64"), &sv64);
  statvfs64(HELD_FD("statvfs64"), &sv64), close(fd);
  statfs(P("judged-statfs"), &sf);
  statfs(HELD_FD("statfs"), &sf), close(fd);
  statfs64(P("judged-statfs64"), &sf64);
  statfs64(HELD_FD("statfs64"), &sf64), close(fd);
  free(realpath(P("judged-realpath"), NULL));
  free(realpath(HELD_FD("realpath"), NULL)), close(fd);
  free(canonicalize_file_name(P("judged-canonicalize_file_name")));
  free(canonicalize_file_name(HELD_FD("canonicalize_file_name"))), close(fd);

  /* The loads, of files that are no libraries: recorded all the same. */
  if ((lib = dlopen(P("judged-dlopen"), RTLD_NOW))) dlclose(lib);
  if ((lib = dlopen(HELD_FD("dlopen"), RTLD_NOW))) dlclose(lib);
  close(fd);
  if ((lib = dlmopen(LM_ID_NEWLM, P("judged-dlmopen"), RTLD_NOW))) dlclose(lib);
  if ((lib = dlmopen(LM_ID_NEWLM, HELD_FD("dlmopen"), RTLD_NOW))) dlclose(lib);
  close(fd);

  /* The starts, of files that are no programs. */
  InChild(ExecveByPath, 0);
  InChild(ExecvByPath, 0);
  InChild(ExecvpByPath, 0);
  InChild(ExecvpeByPath, 0);
  InChild(ExecveatByPath, 0);
  InChild(FexecveByPath, fd = ByPathRw("judged-fexecve")), close(fd);
#define HELD_START(fn, start) (fd = openat(g_held, "passed-" fn, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644), \
                               InChild(start, fd), close(fd))
  HELD_START("fexecve", Fexecve);
  HELD_START("execveat", Execveat);
  HELD_START("execve", Execve);
  HELD_START("execv", Execv);
  HELD_START("execvp", Execvp);
  HELD_START("execvpe", Execvpe);
  Spawn(0, P("judged-posix_spawn"), NULL);
  Spawn(0, HELD_FD("posix_spawn"), NULL), close(fd);
  Spawn(1, P("judged-posix_spawnp"), NULL);
  Spawn(1, HELD_FD("posix_spawnp"), NULL), close(fd);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 3, P("judged-addopen"), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 4, Fd(g_held, "passed-addopen"), O_RDONLY | O_NOFOLLOW, 0);
  posix_spawn_file_actions_destroy(&fa);

  /* The folder a program is started in. */
  mkdir(P("judged-chdir"), 0755);
  InChild(StartInByPath, 0);
  mkdirat(g_held, "passed-fchdir", 0755);
  InChild(StartInHeld, fd = openat(g_held, "passed-fchdir", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  close(fd);
  mkdir(P("judged-fchdir"), 0755);
  InChild(StartInHeld, fd = open(P("judged-fchdir"), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  close(fd);
  mkdirat(g_held, "passed-chdir", 0755);
  InChild(StartInProcFd, fd = openat(g_held, "passed-chdir", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  close(fd);
  mkdirat(g_held, "opened-to-all", 0755);
  fchmodat(g_held, "opened-to-all", 0777, AT_SYMLINK_NOFOLLOW);
  InChild(StartInHeld, fd = openat(g_held, "opened-to-all", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  close(fd);
  mkdir(P("judged-addchdir"), 0755);
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, P("judged-addchdir"));
  Spawn(0, "/bin/true", &fa);
  posix_spawn_file_actions_destroy(&fa);
  mkdirat(g_held, "passed-addchdir", 0755);
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(
      &fa, Fd(fd = openat(g_held, "passed-addchdir", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), NULL));
  Spawn(0, "/bin/true", &fa);
  posix_spawn_file_actions_destroy(&fa);
  close(fd);
  mkdir(P("judged-addfchdir"), 0755);
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addfchdir_np(&fa, fd = open(P("judged-addfchdir"), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Spawn(0, "/bin/true", &fa);
  posix_spawn_file_actions_destroy(&fa);
  close(fd);
  mkdirat(g_held, "passed-addfchdir", 0755);
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addfchdir_np(
      &fa, fd = openat(g_held, "passed-addfchdir", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  Spawn(0, "/bin/true", &fa);
  posix_spawn_file_actions_destroy(&fa);
  close(fd);
  return 0;
}
