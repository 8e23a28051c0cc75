// What the process calls and the job objects share: the lock every start
// of a child holds until the child is known as this process's own, and the
// job a start joins.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>

#include "win32core/types.h"

namespace win32::detail {

// Held from before a child is made until it is known as started here (or
// its start failed), and by every look of the jobs at this process's
// children: a child of this process that is not one it started is one a
// program left behind, which only the jobs reap.
std::unique_lock<std::mutex> HoldStarts();
// Whether this process started `pid` (and has not seen it reaped): asked
// with HoldStarts held.
bool StartedHere(pid_t pid);

struct JobState;
// The job of a startup attribute list (null: none; refused with the last
// error set where the list names something that is no job).
bool JobOfAttributes(const void* attributeList, std::shared_ptr<JobState>& job);
// Right before a child that joins a job is made: asked with HoldStarts
// held, as the start is.
void BeforeAStartInAJob();
// The child `pid` (started here, at `startTime`) joins `job`: asked with
// HoldStarts held, right after its start.
void JoinJobAtStart(const std::shared_ptr<JobState>& job, pid_t pid, unsigned long long startTime);

}  // namespace win32::detail
