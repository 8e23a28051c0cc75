#include "win32process/job.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host_start.h"
#include "jobs_internal.h"
#include "win32core/file.h"

namespace win32::detail {

struct PortState;

struct JobState {
  std::weak_ptr<PortState> port;
  ULONG_PTR key = 0;
  unsigned long long order = 0;  // when its first process started, among the jobs
  std::size_t live = 0;          // its processes followed and not seen ended
  bool everStarted = false;
  bool emptyTold = false;
  bool overflowed = false;  // more processes than are followed: never empty
};

struct PortState {
  struct Message {
    DWORD bytes;
    ULONG_PTR key;
    ULONG_PTR pid;
  };
  std::deque<Message> queue;
  int wake = -1;  // an eventfd written as a message is queued or a process is followed
  ~PortState() {
    if (wake >= 0) ::close(wake);
  }
};

}  // namespace win32::detail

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

using win32::detail::JobState;
using win32::detail::PortState;

struct JobObject : win32::KernelObject {
  std::shared_ptr<JobState> state;
};
struct PortObject : win32::KernelObject {
  std::shared_ptr<PortState> state;
};

// A process a job follows, held by a pidfd so that its end is told of it
// and of no later process given its id.
struct Followed {
  std::shared_ptr<JobState> job;
  int pidfd = -1;
  unsigned long long start = 0;  // its start time: with its id, this process
  bool adopted = false;          // a child of this process it did not start: reaped here
};

struct Tracker {
  std::map<pid_t, Followed> processes;
  // The processes told ended whose parent has not reaped them yet (each
  // by its start time): still listed among their parent's children, they
  // are never told ended twice.
  std::map<pid_t, unsigned long long> toldEnded;
  unsigned long long jobsStarted = 0;
  std::weak_ptr<JobState> lastEnded;  // the job whose process ended last
  std::vector<std::weak_ptr<JobState>> jobs;
  bool subreaper = false;
};
// Never destroyed: a thread waiting on a port may look at the processes
// followed as the process ends.
std::mutex& g_trackerMutex = *new std::mutex;  // taken after HoldStarts where both are
Tracker& g_tracker = *new Tracker;

std::shared_ptr<JobState> JobOf(HANDLE h) {
  auto j = std::dynamic_pointer_cast<JobObject>(win32::LookupHandle(h));
  return j ? j->state : nullptr;
}
std::shared_ptr<PortState> PortOf(HANDLE h) {
  auto p = std::dynamic_pointer_cast<PortObject>(win32::LookupHandle(h));
  return p ? p->state : nullptr;
}

void Wake(const PortState& port) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(port.wake, &one, sizeof one);
}

void Post(const JobState& job, DWORD message, pid_t pid) {
  const auto port = job.port.lock();
  if (!port) return;
  port->queue.push_back({message, job.key, static_cast<ULONG_PTR>(pid)});
  Wake(*port);
}

// The parent, state letter and start time of a host process, from
// /proc/<pid>/stat.
bool ParentOf(pid_t pid, pid_t& parent, char& state, unsigned long long& start) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 4 >= line.size()) return false;
  state = line[close + 2];
  parent = static_cast<pid_t>(std::strtol(line.c_str() + close + 4, nullptr, 10));
  // After the name: state, parent, ... the start time is the 20th field.
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  for (int i = 0; i < 20 && rest >> field; ++i) {
  }
  start = std::strtoull(field.c_str(), nullptr, 10);
  return true;
}

// The children of the host process `pid`, of every thread of it.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> out;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (!dir) return out;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/children");
    pid_t child = 0;
    while (in >> child) out.push_back(child);
  }
  ::closedir(dir);
  return out;
}

void Ended(Tracker& t, pid_t pid);
void FindUnfollowed(Tracker& t, const std::shared_ptr<JobState>& trigger);
void TellIfEmpty(JobState& job);

// `pid`, a child of `parent`, followed in `job` from now on (where it is
// still `parent`'s: a pidfd taken, then the process looked at, so that the
// look is of the process held). One that has ended by then is told ended
// at once.
void Follow(Tracker& t, const std::shared_ptr<JobState>& job, pid_t pid, pid_t parent, bool adopted) {
  if (t.processes.size() >= win32::kMostJobProcesses) {
    job->overflowed = true;
    return;
  }
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return;
  pid_t seenParent = 0;
  char state = 0;
  unsigned long long start = 0;
  if (!ParentOf(pid, seenParent, state, start) || seenParent != parent) {
    ::close(fd);
    return;
  }
  // One that has ended already is never followed: told ended now, once
  // (its parent may not have reaped it yet), and reaped here where this
  // process adopted it.
  if (state == 'Z' || state == 'X') {
    const auto told = t.toldEnded.find(pid);
    const bool again = told != t.toldEnded.end() && told->second == start;
    siginfo_t info{};
    if (adopted) (void)::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info, WEXITED | WNOHANG);
    else t.toldEnded[pid] = start;
    ::close(fd);
    if (again) return;
    t.lastEnded = job;
    Post(*job, JOB_OBJECT_MSG_EXIT_PROCESS, pid);
    FindUnfollowed(t, job);
    TellIfEmpty(*job);
    return;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  t.processes[pid] = Followed{job, fd, start, adopted};
  ++job->live;
  if (const auto port = job->port.lock()) Wake(*port);
  pollfd ended{fd, POLLIN, 0};
  if (::poll(&ended, 1, 0) > 0) Ended(t, pid);
}

// Every process below this one that a job does not follow yet and that
// belongs to one: below a process a job follows, that job's; a child of
// this process it did not start (one a program left, which came here as
// its parent ended), `trigger`'s, else the job whose process ended last,
// else the job started last. A child this process started outside any job
// is no job's, nor is anything below it. Asked with HoldStarts held.
void FindUnfollowed(Tracker& t, const std::shared_ptr<JobState>& trigger) {
  // Those told ended that their parent has reaped since are forgotten.
  for (auto it = t.toldEnded.begin(); it != t.toldEnded.end();)
    it = win32::detail::HostStartTime(std::to_string(it->first)) == it->second ? std::next(it) : t.toldEnded.erase(it);
  std::shared_ptr<JobState> fallback = trigger ? trigger : t.lastEnded.lock();
  if (!fallback) {
    for (const auto& w : t.jobs)
      if (const auto j = w.lock(); j && (!fallback || j->order > fallback->order)) fallback = j;
  }
  const pid_t self = ::getpid();
  std::vector<std::pair<pid_t, std::shared_ptr<JobState>>> queue;
  for (const pid_t child : ChildrenOf(self)) {
    std::shared_ptr<JobState> job;
    if (const auto it = t.processes.find(child); it != t.processes.end()) {
      job = it->second.job;
    } else if (!win32::detail::StartedHere(child) && fallback) {
      Follow(t, fallback, child, self, true);
      if (const auto again = t.processes.find(child); again != t.processes.end()) job = again->second.job;
    }
    if (job) queue.emplace_back(child, job);
  }
  while (!queue.empty()) {
    const auto [pid, job] = queue.back();
    queue.pop_back();
    for (const pid_t child : ChildrenOf(pid)) {
      if (t.processes.find(child) == t.processes.end()) Follow(t, job, child, pid, false);
      if (const auto it = t.processes.find(child); it != t.processes.end()) queue.emplace_back(child, it->second.job);
    }
  }
}

void TellIfEmpty(JobState& job) {
  if (job.live == 0 && job.everStarted && !job.overflowed && !job.emptyTold) {
    job.emptyTold = true;
    Post(job, JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO, 0);
  }
}

// The followed process `pid` has ended: reaped where it is a child this
// process adopted, told, and what it left below this process found.
void Ended(Tracker& t, pid_t pid) {
  const auto it = t.processes.find(pid);
  if (it == t.processes.end()) return;
  const Followed f = it->second;
  t.processes.erase(it);
  if (f.adopted) {
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(f.pidfd), &info, WEXITED | WNOHANG) < 0 &&
           errno == EINTR) {
    }
  } else {
    t.toldEnded[pid] = f.start;
  }
  ::close(f.pidfd);
  --f.job->live;
  t.lastEnded = f.job;
  Post(*f.job, JOB_OBJECT_MSG_EXIT_PROCESS, pid);
  FindUnfollowed(t, f.job);
  TellIfEmpty(*f.job);
}

// Each followed process whose pidfd says it has ended, told ended.
void TakeEnds(Tracker& t) {
  std::vector<pid_t> ended;
  for (const auto& [pid, f] : t.processes) {
    pollfd p{f.pidfd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) ended.push_back(pid);
  }
  for (const pid_t pid : ended) Ended(t, pid);
}

}  // namespace

namespace win32::detail {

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

void JoinJobAtStart(const std::shared_ptr<JobState>& job, pid_t pid, unsigned long long) {
  std::lock_guard lock(g_trackerMutex);
  if (!job->everStarted) job->order = ++g_tracker.jobsStarted;
  job->everStarted = true;
  Follow(g_tracker, job, pid, ::getpid(), false);
}

}  // namespace win32::detail

BOOL InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST lpAttributeList, DWORD dwAttributeCount,
                                       DWORD dwFlags, SIZE_T* lpSize) {
  if (dwFlags != 0 || !lpSize || dwAttributeCount == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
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
  lpAttributeList->entries[lpAttributeList->used++] = {Attribute, lpValue, cbSize};
  return TRUE;
}

void DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST) {}

HANDLE CreateJobObjectW(SECURITY_ATTRIBUTES* lpJobAttributes, LPCWSTR lpName) {
  if (lpJobAttributes || lpName) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  {
    std::lock_guard lock(g_trackerMutex);
    // What a program of a job leaves behind comes here as its parent
    // ends, not to the host's first process, so that its job still holds
    // it.
    if (!g_tracker.subreaper && ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
    }
    g_tracker.subreaper = true;
  }
  auto job = std::make_shared<JobObject>();
  job->state = std::make_shared<JobState>();
  {
    std::lock_guard lock(g_trackerMutex);
    auto& jobs = g_tracker.jobs;
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [](const auto& w) { return w.expired(); }), jobs.end());
    jobs.push_back(job->state);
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
  std::lock_guard lock(g_trackerMutex);
  if (!job->port.expired()) {  // as Windows: a job's port is set once
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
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
  std::vector<pid_t> pids;
  {
    const auto starts = win32::detail::HoldStarts();
    std::lock_guard lock(g_trackerMutex);
    TakeEnds(g_tracker);
    FindUnfollowed(g_tracker, nullptr);
    for (const auto& [pid, f] : g_tracker.processes)
      if (f.job == job) pids.push_back(pid);
  }
  auto* list = static_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(lpJobObjectInformation);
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

std::vector<ULONG_PTR> win32::JobsProcesses(HANDLE job, std::size_t most, DWORD* all) {
  constexpr std::size_t kHead = offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList);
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
  for (;;) {
    // The port's wake and a copy of the pidfd of each process its jobs
    // follow, polled outside the lock: a copy, since an end told by
    // another call closes the original.
    std::vector<pollfd> fds{{port->wake, POLLIN, 0}};
    std::vector<pid_t> pids;
    {
      std::lock_guard lock(g_trackerMutex);
      if (!port->queue.empty()) {
        const PortState::Message m = port->queue.front();
        port->queue.pop_front();
        *lpNumberOfBytesTransferred = m.bytes;
        *lpCompletionKey = m.key;
        *lpOverlapped = reinterpret_cast<LPOVERLAPPED>(m.pid);
        return TRUE;
      }
      for (const auto& [pid, f] : g_tracker.processes) {
        if (f.job->port.lock() != port) continue;
        const int copy = ::fcntl(f.pidfd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) continue;
        fds.push_back({copy, POLLIN, 0});
        pids.push_back(pid);
      }
    }
    int wait = -1;
    if (dwMilliseconds != INFINITE) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<long long>(0, left.count()));
    }
    const int n = ::poll(fds.data(), fds.size(), wait);
    for (std::size_t i = 1; i < fds.size(); ++i) ::close(fds[i].fd);
    if (n < 0 && errno != EINTR) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (n == 0) {
      SetLastError(WAIT_TIMEOUT);
      return FALSE;
    }
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = ::read(port->wake, &count, sizeof count);
    bool anyEnded = false;
    for (std::size_t i = 1; i < fds.size(); ++i) anyEnded |= (fds[i].revents & POLLIN) != 0;
    if (anyEnded) {
      const auto starts = win32::detail::HoldStarts();
      std::lock_guard lock(g_trackerMutex);
      for (std::size_t i = 1; i < fds.size(); ++i)
        if (fds[i].revents & POLLIN) Ended(g_tracker, pids[i - 1]);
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
  std::lock_guard lock(g_trackerMutex);
  port->queue.push_back({dwNumberOfBytesTransferred, dwCompletionKey, reinterpret_cast<ULONG_PTR>(lpOverlapped)});
  Wake(*port);
  return TRUE;
}
