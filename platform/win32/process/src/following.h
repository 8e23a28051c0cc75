// The jobs' following: which processes below this one belong to which job,
// and when each of them ends, for the job objects (job.cpp) to tell their
// ports.
//
// A process joins its job as it starts (Join); every process it starts
// from then on is the job's, however many, and each is told ended once.
// Where the system tells this process of every process start and end (the
// kernel's process events: root, in the host's first network namespace),
// the following takes those, in their order, on one descriptor whatever
// the number of processes; each end is then looked at through a pidfd held
// for that look alone, so that it is the end of that very process (of its
// last thread) and of no later one given its id. Where events were lost (a
// full buffer) or the system gives none, the following looks at every
// process afresh (Walk): each followed process's end, then what runs
// below each, and what came to this process, as the children's subreaper,
// with no parent known: that counts in the job whose process ended last,
// else in the job started last.
//
// Where a process cannot be followed (no memory for it, its children or
// its end could not be looked at), its job is never told empty, and says
// why (JobState::unfollowed).
//
// Every call is made with HoldStarts and then LockFollowing held.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32core/types.h"

namespace win32::detail {

struct PortState;

// One job object.
struct JobState {
  std::weak_ptr<PortState> port;
  ULONG_PTR key = 0;
  unsigned long long order = 0;  // when its first process started, among the jobs
  std::size_t live = 0;          // its processes followed and not seen ended
  bool everStarted = false;
  bool emptyTold = false;
  // Why a process of the job could not be followed; empty where every one
  // is. A job that has one is never told empty.
  std::u16string unfollowed;
};

// What the following has for a job's port: JOB_OBJECT_MSG_EXIT_PROCESS
// with the process's id, or JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO.
struct JobMessage {
  std::shared_ptr<JobState> job;
  DWORD what;
  pid_t pid;
};
using JobMessages = std::vector<JobMessage>;

std::unique_lock<std::mutex> LockFollowing();

// A job made: the one started last is where a process with no known
// parent counts.
void JobMade(const std::shared_ptr<JobState>& job);
// Right before a process of a job is started: what the system told until
// now is taken, so that all it tells after is of the processes the
// following knows of by then.
void BeforeAJobsStart(JobMessages& told);
// `pid`, started here a moment ago at `start` (its start time; 0 where it
// could not be read), joins `job`.
void Join(const std::shared_ptr<JobState>& job, pid_t pid, unsigned long long start, JobMessages& told);
// Everything the system told since the last call taken, and where it lost
// some or tells none, every process looked at afresh.
void CatchUp(JobMessages& told);
// What becomes readable as the system tells of processes (CatchUp then
// has something to take); -1 where it tells none: then a caller that
// waits for ends calls CatchUp every kLookEvery milliseconds while
// anything is followed.
int ProcessEventsDescriptor();
inline constexpr int kLookEvery = 100;
// Whether anything is followed: a process, or a job that cannot be.
bool AnythingFollowed();
// The processes of `job` followed now.
std::vector<pid_t> FollowedOf(const JobState& job);

namespace following_test {
// From here on the following takes the system's process events where it
// gives them (`use`, as it does by itself), or none, as where it gives
// none (every process looked at afresh at each call).
void UseProcessEvents(bool use);
}  // namespace following_test

}  // namespace win32::detail
