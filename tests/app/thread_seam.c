/* Loaded into a Setup.exe run (LD_PRELOAD) in front of the C library's
 * pthread_create: the Nth thread a process asks for
 * (VORNEX_TEST_THREAD_FAILS=N, from 1) is refused with EAGAIN, as when the
 * system has no thread left to give. With VORNEX_TEST_THREAD_STARVE set,
 * that thread is made instead, and every malloc, calloc and realloc made on
 * it fails (ENOMEM), as when the system has no memory left: "start" from
 * its start on, what the thread's start needs; "end" once its own work has
 * returned, what its end needs (the destructors of its values of its own).
 * The seam makes the file VORNEX_TEST_THREAD_ONCE
 * names when it refuses or starves one, and does so to none once that file
 * is there, so that of the run and the programs that inherit the seam only
 * one thread is ever refused or starved. Every other thread, and every
 * other thread's memory, is the library's. Plain C, built without the
 * sanitizers, as the other seams are: a program built with them takes
 * malloc from their runtime, never from this seam. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The C library's own allocator, which the seam's wrappers hand every
 * call to that is not starved. */
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void __libc_free(void* block);

static atomic_long g_asked; /* the threads this process has asked for */
static __thread int t_starved; /* this thread is given no memory */

static int Chosen(void) {
  const char* n = getenv("VORNEX_TEST_THREAD_FAILS");
  const char* once = getenv("VORNEX_TEST_THREAD_ONCE");
  const long nth = atomic_fetch_add(&g_asked, 1) + 1;
  if (!n || !once || !*once || nth != strtol(n, NULL, 10)) return 0;
  const int fd = open(once, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

/* The start of a starved thread: its own start, with no memory given. */
struct Start {
  void* (*start)(void*);
  void* arg;
};
static void* StarvedStart(void* given) {
  struct Start start = *(struct Start*)given;
  __libc_free(given);
  const char* when = getenv("VORNEX_TEST_THREAD_STARVE");
  const int atTheEnd = when && strcmp(when, "end") == 0;
  if (!atTheEnd) t_starved = 1;
  void* const result = start.start(start.arg);
  t_starved = 1;
  return result;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) = NULL;
  if (!real)
    real = (int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))dlsym(RTLD_NEXT, "pthread_create");
  if (!Chosen()) return real(thread, attr, start, arg);
  if (!getenv("VORNEX_TEST_THREAD_STARVE")) return EAGAIN;
  struct Start* starved = __libc_malloc(sizeof *starved);
  if (!starved) return EAGAIN;
  starved->start = start;
  starved->arg = arg;
  const int made = real(thread, attr, StarvedStart, starved);
  if (made != 0) __libc_free(starved);
  return made;
}

void* malloc(size_t size) {
  if (t_starved) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  if (t_starved) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  if (t_starved) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_realloc(block, size);
}
