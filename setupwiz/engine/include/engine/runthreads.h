// The run's threads at work. A thread of the run is at work unless it
// waits on its user (a box or a page is up: TheRunWaitsOnItsUser) or on a
// program of the run (AProgramOfTheRunRuns). The run's first thread is at
// work from its start; while the progress page waits on the install job,
// the job's thread works in its stead (the page's wait is no wait on its
// user: it takes no look).
//
// A look taken from outside the run's threads (the end of a process a
// program left, AProcessAProgramLeftEnded in engine/runwaits.h) is taken
// only while none of them is at work, and none goes back to work until it
// has ended: what a thread at work writes is never read by such a look
// half written. A handler that a page's modal loop runs while the page
// waits (the finish page's, which starts the registration helper or the
// uninstall) is counted as waiting: what it does is kept apart from such a
// look by the locks of what both read (the install job's folder and
// records, uninstall.cpp), and its own program starts take their looks
// one at a time with any other.
#pragma once

// From here until this goes, the thread waits on its user, the look owed
// taken first where `look` is set (TheRunWaits, engine/runwaits.h).
class TheRunWaitsOnItsUser {
 public:
  explicit TheRunWaitsOnItsUser(bool look = true);
  ~TheRunWaitsOnItsUser();
  TheRunWaitsOnItsUser(const TheRunWaitsOnItsUser&) = delete;
  TheRunWaitsOnItsUser& operator=(const TheRunWaitsOnItsUser&) = delete;
};
// From here until this goes, the thread waits on a program of the run
// (the looks before and after it are the thread's own).
class AProgramOfTheRunRuns : TheRunWaitsOnItsUser {
 public:
  AProgramOfTheRunRuns() : TheRunWaitsOnItsUser(false) {}
};

// Whether no thread of the run is at work; asked apart from the looks
// (ApartFromTheLooks), so that none goes back to work while a look asked so
// is under way.
bool AllOfTheRunsThreadsWait();

namespace runthreads_test {
// Back to the run's first thread alone, at work.
void Reset();
}  // namespace runthreads_test
