/* Loaded into a Setup.exe run (LD_PRELOAD) in front of the C library's
 * pthread_create: the Nth thread a process asks for
 * (VORNEX_TEST_THREAD_FAILS=N, from 1) is refused with EAGAIN, as when the
 * system has no thread left to give. The seam makes the file
 * VORNEX_TEST_THREAD_ONCE names when it refuses one, and refuses none once
 * that file is there, so that of the run and the programs that inherit
 * the seam only one thread is ever refused. Every other thread is the
 * library's. Plain C, built without the sanitizers, as the other seams
 * are. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <unistd.h>

static atomic_long g_asked; /* the threads this process has asked for */

static int Refuses(void) {
  const char* n = getenv("VORNEX_TEST_THREAD_FAILS");
  const char* once = getenv("VORNEX_TEST_THREAD_ONCE");
  const long nth = atomic_fetch_add(&g_asked, 1) + 1;
  if (!n || !once || !*once || nth != strtol(n, NULL, 10)) return 0;
  const int fd = open(once, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) = NULL;
  if (!real)
    real = (int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))dlsym(RTLD_NEXT, "pthread_create");
  return Refuses() ? EAGAIN : real(thread, attr, start, arg);
}
