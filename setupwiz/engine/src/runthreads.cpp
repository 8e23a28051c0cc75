#include "engine/runthreads.h"

#include <mutex>

#include "engine/runwaits.h"

namespace {

std::mutex g_mutex;
// The run's threads at work: its first thread, or the install job's in its
// stead.
int g_working = 1;

void GoesBackToWork() {
  std::lock_guard lock(g_mutex);
  ++g_working;
}

}  // namespace

TheRunWaitsOnItsUser::TheRunWaitsOnItsUser(bool look) {
  if (look) TheRunWaits();
  std::lock_guard lock(g_mutex);
  --g_working;
}

// Back at work only once a look another thread takes while the run waits
// has ended.
TheRunWaitsOnItsUser::~TheRunWaitsOnItsUser() { ApartFromTheLooks(&GoesBackToWork); }

bool AllOfTheRunsThreadsWait() {
  std::lock_guard lock(g_mutex);
  return g_working <= 0;
}

void runthreads_test::Reset() {
  std::lock_guard lock(g_mutex);
  g_working = 1;
}
