/*
 * Gives Windows job objects and completion ports to programs on Linux, with a queue and an eventfd
 * behind each port. A job reaches a new process through an attribute list:
 * UpdateProcThreadAttribute stores the job's handle, JobOfAttributes reads it back, and
 * JoinJobAtStart hands the process to the following. What the following then tells as JobMessages
 * goes through Post to the port tied to the job, and GetQueuedCompletionStatus takes it out. The
 * following's one lock guards both the job states and the port queues. Where starts are held as
 * well, HoldStarts comes before that lock.
 */
#include "win32process/job.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "following.h"
#include "jobs_internal.h"
#include "win32core/file.h"

namespace win32::detail {

// Shared by the port's handle and by calls working on it, while a job has only a weak reference. A
// thread waiting in GetQueuedCompletionStatus thus keeps the eventfd open until it returns, and a
// job does not keep its port alive.
struct PortState {
  struct Message {
    DWORD bytes;
    ULONG_PTR key;
    ULONG_PTR pid;
  };
  std::deque<Message> queue;
  int wake = -1;  // an eventfd written as a message is queued
  ~PortState() {
    if (wake >= 0) ::close(wake);
  }
};

}  // namespace win32::detail

// Header and entries lie in one block that the caller allocates, so `entries[1]` only marks where
// the array begins. `count` is the room asked for, `used` how many entries are filled.
struct PROC_THREAD_ATTRIBUTE_LIST {
  DWORD count;
  DWORD used;
  struct Entry {
    DWORD_PTR attribute;
    PVOID value;
    SIZE_T size;
  } entries[1];
};

namespace {

using win32::detail::JobMessages;
using win32::detail::JobState;
using win32::detail::PortState;

// The handle's object holds the state by shared_ptr because the following and its messages refer
// to the same JobState, apart from the handle.
struct JobObject : win32::KernelObject {
  std::shared_ptr<JobState> state;
};
struct PortObject : win32::KernelObject {
  std::shared_ptr<PortState> state;
};

// Null both for an unknown handle and for a handle of another kind, as the cast then fails;
// callers turn this into ERROR_INVALID_HANDLE.
std::shared_ptr<JobState> JobOf(HANDLE h) {
  auto j = std::dynamic_pointer_cast<JobObject>(win32::LookupHandle(h));
  return j ? j->state : nullptr;
}
std::shared_ptr<PortState> PortOf(HANDLE h) {
  auto p = std::dynamic_pointer_cast<PortObject>(win32::LookupHandle(h));
  return p ? p->state : nullptr;
}

// A message queued on `port`; with the following's lock held.
void Queue(PortState& port, const PortState::Message& m) {
  port.queue.push_back(m);
  const std::uint64_t one = 1;
  // The result can be ignored: a nonblocking eventfd refuses a write only when its counter is
  // full, and then it is readable already, so a waiter wakes all the same.
  [[maybe_unused]] const ssize_t n = ::write(port.wake, &one, sizeof one);
}

// What the following told, to each job's port; with its lock held.
void Post(const JobMessages& told) {
  // A job that has no port, or whose port is gone, gives a null lock and its message is dropped,
  // not kept for a port set later.
  for (const auto& m : told)
    if (const auto port = m.job->port.lock()) Queue(*port, {m.what, m.job->key, static_cast<ULONG_PTR>(m.pid)});
}

}  // namespace

namespace win32::detail {

// True with `job` left null means that the list names no job, or that there is no list; a caller
// must look at `job` as well as at the result.
bool JobOfAttributes(const void* attributeList, std::shared_ptr<JobState>& job) {
  job.reset();
  const auto* list = static_cast<const PROC_THREAD_ATTRIBUTE_LIST*>(attributeList);
  if (!list) return true;
  for (DWORD i = 0; i < list->used; ++i) {
    const auto& e = list->entries[i];
    if (e.attribute != PROC_THREAD_ATTRIBUTE_JOB_LIST) continue;
    // One job: a process of Windows may be in several nested jobs, which
    // nothing here needs.
    if (e.size != sizeof(HANDLE) || !(job = JobOf(*static_cast<const HANDLE*>(e.value)))) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
  }
  return true;
}

// Takes only the following's lock; the hold on starts that following.h asks for has to be the
// caller's, and must span this call, the start and JoinJobAtStart.
void BeforeAStartInAJob() {
  const auto lock = LockFollowing();
  JobMessages told;
  BeforeAJobsStart(told);
  Post(told);
}

void JoinJobAtStart(const std::shared_ptr<JobState>& job, pid_t pid, unsigned long long startTime) {
  const auto lock = LockFollowing();
  JobMessages told;
  Join(job, pid, startTime, told);
  // Posted before the lock is let go, so that messages reach the queue in the order in which the
  // following told them.
  Post(told);
}

}  // namespace win32::detail

BOOL InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST lpAttributeList, DWORD dwAttributeCount,
                                       DWORD dwFlags, SIZE_T* lpSize) {
  if (dwFlags != 0 || !lpSize || dwAttributeCount == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Where pointers have 8 bytes, the header takes 8 and an entry 24, so room for two attributes
  // needs 8 + 2 * 24 = 56 bytes. A first call with a null list fails with
  // ERROR_INSUFFICIENT_BUFFER and leaves that size in `*lpSize` for the caller to allocate.
  const SIZE_T needed =
      offsetof(PROC_THREAD_ATTRIBUTE_LIST, entries) + dwAttributeCount * sizeof(PROC_THREAD_ATTRIBUTE_LIST::Entry);
  if (!lpAttributeList || *lpSize < needed) {
    *lpSize = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  lpAttributeList->count = dwAttributeCount;
  lpAttributeList->used = 0;
  return TRUE;
}

BOOL UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST lpAttributeList, DWORD dwFlags, DWORD_PTR Attribute,
                               PVOID lpValue, SIZE_T cbSize, PVOID lpPreviousValue, SIZE_T* lpReturnSize) {
  if (!lpAttributeList || dwFlags != 0 || lpPreviousValue || lpReturnSize || !lpValue) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Attribute != PROC_THREAD_ATTRIBUTE_JOB_LIST) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (lpAttributeList->used >= lpAttributeList->count) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Only the pointer is stored. The handle it points to is read later, in JobOfAttributes, so the
  // caller's variable must live until the process is started.
  lpAttributeList->entries[lpAttributeList->used++] = {Attribute, lpValue, cbSize};
  return TRUE;
}

// Nothing to free: the list owns neither its block nor the values its entries point to.
void DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST) {}

HANDLE CreateJobObjectW(SECURITY_ATTRIBUTES* lpJobAttributes, LPCWSTR lpName) {
  if (lpJobAttributes || lpName) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // What a program of a job leaves behind comes here as its parent ends,
  // not to the host's first process, so that its job still finds it where
  // it must look afresh.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto job = std::make_shared<JobObject>();
  job->state = std::make_shared<JobState>();
  {
    const auto lock = win32::detail::LockFollowing();
    win32::detail::JobMade(job->state);
  }
  return win32::RegisterHandle(job);
}

BOOL SetInformationJobObject(HANDLE hJob, int JobObjectInformationClass, LPVOID lpJobObjectInformation,
                             DWORD cbJobObjectInformationLength) {
  const auto job = JobOf(hJob);
  if (!job) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (JobObjectInformationClass != JobObjectAssociateCompletionPortInformation) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!lpJobObjectInformation || cbJobObjectInformationLength < sizeof(JOBOBJECT_ASSOCIATE_COMPLETION_PORT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* info = static_cast<const JOBOBJECT_ASSOCIATE_COMPLETION_PORT*>(lpJobObjectInformation);
  const auto port = PortOf(info->CompletionPort);
  if (!port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const auto lock = win32::detail::LockFollowing();
  // expired() holds for a job never given a port and also for one whose port has been destroyed,
  // so such a job can be given another.
  if (!job->port.expired()) {  // as Windows: a job's port is set once
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Port and key change together under the lock, as Post reads both for each message.
  job->port = port;
  job->key = reinterpret_cast<ULONG_PTR>(info->CompletionKey);
  return TRUE;
}

BOOL QueryInformationJobObject(HANDLE hJob, int JobObjectInformationClass, LPVOID lpJobObjectInformation,
                               DWORD cbJobObjectInformationLength, LPDWORD lpReturnLength) {
  const auto job = JobOf(hJob);
  if (!job) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (JobObjectInformationClass != JobObjectBasicProcessIdList) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  constexpr DWORD kHead = offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList);
  if (!lpJobObjectInformation || cbJobObjectInformationLength < kHead) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The ids are copied out under the locks, and the caller's buffer is filled after both are
  // released.
  std::vector<pid_t> pids;
  {
    const auto starts = win32::detail::HoldStarts();
    const auto lock = win32::detail::LockFollowing();
    JobMessages told;
    // Ends not yet taken are taken first, so that ended processes drop out of the list. What is
    // told on the way must be posted here, since a later CatchUp will not tell it again.
    win32::detail::CatchUp(told);
    Post(told);
    pids = win32::detail::FollowedOf(*job);
  }
  auto* list = static_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(lpJobObjectInformation);
  // Whole ids only: with a head of 8 bytes and ids of 8, a buffer of 28 bytes fits (28 - 8) / 8 =
  // 2. For a job of five processes the list then says 5 assigned and 2 in the list, and the call
  // fails with ERROR_MORE_DATA, the two ids being valid.
  const DWORD fit = (cbJobObjectInformationLength - kHead) / sizeof(ULONG_PTR);
  list->NumberOfAssignedProcesses = static_cast<DWORD>(pids.size());
  list->NumberOfProcessIdsInList = std::min(fit, static_cast<DWORD>(pids.size()));
  // By bytes: the list's array is declared of one id.
  auto* ids = static_cast<unsigned char*>(lpJobObjectInformation) + kHead;
  for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
    const auto id = static_cast<ULONG_PTR>(pids[i]);
    std::memcpy(ids + i * sizeof id, &id, sizeof id);
  }
  if (lpReturnLength) *lpReturnLength = kHead + list->NumberOfProcessIdsInList * sizeof(ULONG_PTR);
  if (list->NumberOfProcessIdsInList < pids.size()) {
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  return TRUE;
}

// Returns at most `most` ids, while `all` gets the full number even when the list is cut short.
// ERROR_MORE_DATA therefore counts as success here; other failures give an empty list and 0.
std::vector<ULONG_PTR> win32::JobsProcesses(HANDLE job, std::size_t most, DWORD* all) {
  constexpr std::size_t kHead = offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList);
  // Room for one id at least, even when `most` is 0; the min below then drops that id again.
  std::vector<unsigned char> bytes(kHead + std::max<std::size_t>(most, 1) * sizeof(ULONG_PTR));
  if (all) *all = 0;
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, bytes.data(), static_cast<DWORD>(bytes.size()),
                                 nullptr) &&
      GetLastError() != ERROR_MORE_DATA)
    return {};
  JOBOBJECT_BASIC_PROCESS_ID_LIST head;
  std::memcpy(&head, bytes.data(), kHead);
  if (all) *all = head.NumberOfAssignedProcesses;
  std::vector<ULONG_PTR> ids(std::min<std::size_t>(head.NumberOfProcessIdsInList, most));
  for (std::size_t i = 0; i < ids.size(); ++i)
    std::memcpy(&ids[i], bytes.data() + kHead + i * sizeof(ULONG_PTR), sizeof(ULONG_PTR));
  return ids;
}

HANDLE CreateIoCompletionPort(HANDLE FileHandle, HANDLE ExistingCompletionPort, ULONG_PTR, DWORD) {
  if (FileHandle != INVALID_HANDLE_VALUE || ExistingCompletionPort) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto port = std::make_shared<PortObject>();
  port->state = std::make_shared<PortState>();
  // Nonblocking, because GetQueuedCompletionStatus reads it after every poll, also when a timeout
  // or a process event ended the wait and the counter is 0.
  port->state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (port->state->wake < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return win32::RegisterHandle(port);
}

BOOL GetQueuedCompletionStatus(HANDLE CompletionPort, LPDWORD lpNumberOfBytesTransferred, PULONG_PTR lpCompletionKey,
                               LPOVERLAPPED* lpOverlapped, DWORD dwMilliseconds) {
  const auto port = PortOf(CompletionPort);
  if (!port || !lpNumberOfBytesTransferred || !lpCompletionKey || !lpOverlapped) {
    SetLastError(port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpOverlapped = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
  // The next message queued; with the following's lock held.
  const auto next = [&] {
    // For a job's message the value handed back as `*lpOverlapped` is a process id cast to a
    // pointer, not an address to follow.
    if (port->queue.empty()) return false;
    const PortState::Message m = port->queue.front();
    port->queue.pop_front();
    *lpNumberOfBytesTransferred = m.bytes;
    *lpCompletionKey = m.key;
    *lpOverlapped = reinterpret_cast<LPOVERLAPPED>(m.pid);
    return true;
  };
  for (;;) {
    int events = -1;
    bool following = false;
    {
      const auto lock = win32::detail::LockFollowing();
      // Looked at before waiting, since an earlier call may have drained the eventfd while taking
      // just one of several messages.
      if (next()) return TRUE;
      events = win32::detail::ProcessEventsDescriptor();
      following = win32::detail::AnythingFollowed();
    }
    // The port's wake and the system's process events, which are taken as
    // they come; where the system tells none, the processes followed are
    // looked at every kLookEvery milliseconds.
    int wait = -1;
    if (dwMilliseconds != INFINITE) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<long long>(0, left.count()));
    }
    // With no process events and a timeout of 250 ms, the waits are about 100, 100 and 50 ms, with
    // a CatchUp after each.
    if (events < 0 && following && (wait < 0 || wait > win32::detail::kLookEvery)) wait = win32::detail::kLookEvery;
    pollfd fds[] = {{port->wake, POLLIN, 0}, {events, POLLIN, 0}};
    if (::poll(fds, events >= 0 ? 2 : 1, wait) < 0 && errno != EINTR) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    std::uint64_t count = 0;
    // Drained before the queue is looked at: a message queued after this read makes the eventfd
    // readable again, whereas draining after the look could swallow its wake.
    [[maybe_unused]] const ssize_t drained = ::read(port->wake, &count, sizeof count);
    {
      const auto starts = win32::detail::HoldStarts();
      const auto lock = win32::detail::LockFollowing();
      JobMessages told;
      win32::detail::CatchUp(told);
      Post(told);
      if (next()) return TRUE;
    }
    // Tested only after CatchUp and a last look at the queue, so a timeout of 0 still collects
    // ends that have already happened.
    if (dwMilliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) {
      SetLastError(WAIT_TIMEOUT);
      return FALSE;
    }
  }
}

BOOL PostQueuedCompletionStatus(HANDLE CompletionPort, DWORD dwNumberOfBytesTransferred, ULONG_PTR dwCompletionKey,
                                LPOVERLAPPED lpOverlapped) {
  const auto port = PortOf(CompletionPort);
  if (!port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const auto lock = win32::detail::LockFollowing();
  // The three values travel unchanged and come out in turn with the jobs' own messages, first in,
  // first out.
  Queue(*port, {dwNumberOfBytesTransferred, dwCompletionKey, reinterpret_cast<ULONG_PTR>(lpOverlapped)});
  return TRUE;
}

std::u16string win32::WhyJobIsNotFollowed(HANDLE job) {
  const auto state = JobOf(job);
  if (!state) return u"it is no job";
  // The text is copied while the lock is held, as the following may set it meanwhile; an empty
  // result means that every process of the job could be followed.
  const auto lock = win32::detail::LockFollowing();
  return state->unfollowed;
}
