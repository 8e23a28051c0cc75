#include "following.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "host_start.h"
#include "jobs_internal.h"
#include "win32core/codepage.h"
#include "win32process/job.h"

namespace win32::detail {
namespace {

// ------------------------------------------------------------ the host's processes

// The whole of a small file of /proc: false with errno set where it cannot
// be read (ENOENT where the process it is of is gone).
bool ReadProcFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A process that is being reaped as it is looked at.
    if (errno == ESRCH) errno = ENOENT;
    return false;
  }
  text.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const int error = got < 0 ? errno : 0;
      ::close(fd);
      errno = error == ESRCH ? ENOENT : error;
      return got == 0;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

struct HostProcess {
  pid_t parent = 0;
  char state = 0;
  unsigned long long start = 0;  // clock ticks since boot: with its id, this process
};

// A host process as /proc/<pid>/stat has it; false with errno set where it
// cannot be read (ENOENT: it is gone).
bool ReadHostProcess(pid_t pid, HostProcess& p) {
  std::string line;
  if (!ReadProcFile("/proc/" + std::to_string(pid) + "/stat", line)) return false;
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 4 >= line.size()) {
    errno = ENOENT;
    return false;
  }
  // After the name: the state, the parent, ... the start time is the 20th.
  p.state = line[close + 2];
  const char* at = line.c_str() + close + 3;
  char* end = nullptr;
  p.parent = static_cast<pid_t>(std::strtol(at, &end, 10));
  for (int field = 3; field < 20 && end && *end; ++field) std::strtoull(end, &end, 10);
  p.start = end ? std::strtoull(end, nullptr, 10) : 0;
  return true;
}

// The children of the host process `pid`, of every thread of it; false with
// errno set where they could not be read (ENOENT: it is gone).
bool ChildrenOf(pid_t pid, std::vector<pid_t>& children) {
  children.clear();
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (!dir) return false;
  bool whole = true;
  int error = 0;
  std::string text;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    if (!ReadProcFile(tasks + "/" + e->d_name + "/children", text)) {
      // A thread that ended meanwhile has no children left to tell.
      if (errno != ENOENT) {
        whole = false;
        error = errno;
      }
      continue;
    }
    for (const char* at = text.c_str(); *at;) {
      char* end = nullptr;
      const long child = std::strtol(at, &end, 10);
      if (end == at) break;
      children.push_back(static_cast<pid_t>(child));
      at = end;
    }
  }
  ::closedir(dir);
  errno = error;
  return whole;
}

void Reap(int pidfd) {
  siginfo_t info{};
  while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) < 0 &&
         errno == EINTR) {
  }
}

enum class End { kRuns, kEnded, kUnknown };

// Whether the process `pid` of start time `start` has ended (of its last
// thread), looked at through a pidfd held for the look alone: a later
// process given its id is never taken for it. One that has ended is reaped
// where it is this process's child and not one it started (a program left
// it, and it came here as its parent ended): only the jobs reap those.
// Unknown where the system would not let it be looked at (errno set).
End LookAtEnd(pid_t pid, unsigned long long start) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH ? End::kEnded : End::kUnknown;
  HostProcess p;
  End end = End::kUnknown;
  if (!ReadHostProcess(pid, p)) {
    if (errno == ENOENT) end = End::kEnded;
  } else if (p.start != start) {
    end = End::kEnded;  // its id is another process's by now
  } else {
    pollfd ended{fd, POLLIN, 0};
    end = ::poll(&ended, 1, 0) > 0 ? End::kEnded : End::kRuns;
    if (end == End::kEnded && p.parent == ::getpid() && !StartedHere(pid)) Reap(fd);
  }
  const int error = errno;
  ::close(fd);
  errno = error;
  return end;
}

std::u16string Said(int error) { return win32::Utf8ToUtf16(std::strerror(error)); }
std::u16string Id(pid_t pid) { return win32::Utf8ToUtf16(std::to_string(pid)); }

// ------------------------------------------------------------ the system's process events

bool g_withoutEvents = false;  // following_test::UseProcessEvents

// Whether this process sees ids of a pid namespace below the host's first:
// the events name processes by that first namespace's ids.
bool InANestedPidNamespace() {
  std::string status;
  if (!ReadProcFile("/proc/self/status", status)) return true;
  const auto at = status.find("\nNSpid:");
  if (at == std::string::npos) return false;
  const std::string line = status.substr(at + 7, status.find('\n', at + 1) - at - 7);
  char* end = nullptr;
  std::strtol(line.c_str(), &end, 10);
  return std::strtol(end, &end, 10) != 0;
}

// What the events name (linux/cn_proc.h).
constexpr unsigned kForkEvent = 0x00000001u;
constexpr unsigned kExitEvent = 0x80000000u;

// A process started or ended, as the system tells it.
struct ProcessEvent {
  bool fork = false;  // else an end
  pid_t parent = 0;   // fork: the process that started it
  pid_t pid = 0;      // the new process (fork), or the process a thread of which ended
  bool thread = false;  // fork: a thread, not a process
};

// The kernel's process events, on one netlink socket of its own.
class ProcessEvents {
 public:
  int Fd() const { return fd_; }
  // Listens, once: false where the system gives none (not root, another
  // network namespace, none built in). It listens once the system has said
  // so: the events of the next process started are all told.
  bool Open() {
    if (tried_) return fd_ >= 0;
    tried_ = true;
    if (g_withoutEvents || InANestedPidNamespace()) return false;
    const int fd = ::socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_CONNECTOR);
    if (fd < 0) return false;
    // Room for the events of a busy machine while nobody takes them; where
    // they are more, they are lost and every process is looked at afresh.
    const int room = 4 << 20;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
      (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = CN_IDX_PROC;
    // The request, by a number of its own: the system's answer to it
    // carries that number and one (another listener's is another's).
    static unsigned asked = 0;
    cookie_ = static_cast<unsigned>(::getpid()) * 1000u + ++asked;
    alignas(nlmsghdr) unsigned char message[NLMSG_SPACE(sizeof(cn_msg) + sizeof(proc_cn_mcast_op))] = {};
    auto* header = reinterpret_cast<nlmsghdr*>(message);
    header->nlmsg_len = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_cn_mcast_op));
    header->nlmsg_type = NLMSG_DONE;
    auto* listen = reinterpret_cast<cn_msg*>(NLMSG_DATA(header));
    listen->id.idx = CN_IDX_PROC;
    listen->id.val = CN_VAL_PROC;
    listen->ack = cookie_;
    listen->len = sizeof(proc_cn_mcast_op);
    const proc_cn_mcast_op op = PROC_CN_MCAST_LISTEN;
    std::memcpy(listen->data, &op, sizeof op);
    fd_ = fd;
    bool listening = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::send(fd, message, header->nlmsg_len, 0) >= 0;
    // Its answer, within two seconds; what comes before it is kept for
    // the first TakeAll.
    for (int waited = 0; listening && !acked_;) {
      const Read read = ReadOne(pending_);
      if (read == Read::kLost) lost_ = true;
      if (read == Read::kFailed) listening = false;
      if (read != Read::kNone) continue;
      pollfd ready{fd, POLLIN, 0};
      if (waited >= 2000 || ::poll(&ready, 1, 100) < 0) listening = false;
      waited += 100;
    }
    if (!listening || !ackedWell_) {
      Close();
      tried_ = true;
      return false;
    }
    return true;
  }

  // Each event that has come, to `take`, in order; false where some were
  // lost since the last call.
  template <typename Take>
  bool TakeAll(Take&& take) {
    bool whole = !std::exchange(lost_, false);
    std::vector<ProcessEvent> events = std::move(pending_);
    pending_.clear();
    for (;;) {
      for (const ProcessEvent& e : events) take(e);
      events.clear();
      switch (ReadOne(events)) {
        case Read::kSome:
          continue;
        case Read::kLost:
          whole = false;
          continue;
        case Read::kNone:
          return whole;
        case Read::kFailed:
          // What comes later may be lost too.
          return false;
      }
    }
  }

  // Listens no more; the next Open tries again.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    tried_ = false;
    acked_ = ackedWell_ = lost_ = false;
    pending_.clear();
  }

 private:
  enum class Read { kSome, kNone, kLost, kFailed };

  // One message, where one has come: its events appended to `events`, and
  // the system's answer to the listen request noted.
  Read ReadOne(std::vector<ProcessEvent>& events) {
    alignas(nlmsghdr) unsigned char buffer[8192];
    sockaddr_nl from{};
    socklen_t size = sizeof from;
    const ssize_t got = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (got < 0) {
      if (errno == EINTR) return Read::kSome;
      if (errno == ENOBUFS) return Read::kLost;
      return errno == EAGAIN ? Read::kNone : Read::kFailed;
    }
    // Only the kernel's own.
    if (from.nl_pid != 0) return Read::kSome;
    auto* header = reinterpret_cast<nlmsghdr*>(buffer);
    for (std::size_t left = static_cast<std::size_t>(got); NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
      if (header->nlmsg_len < NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_event))) continue;
      const auto* c = reinterpret_cast<const cn_msg*>(NLMSG_DATA(header));
      if (c->id.idx != CN_IDX_PROC || c->id.val != CN_VAL_PROC) continue;
      proc_event e;
      std::memcpy(&e, c->data, sizeof e);
      ProcessEvent told;
      const auto what = static_cast<unsigned>(e.what);
      if (what == kForkEvent) {
        told.fork = true;
        told.parent = e.event_data.fork.parent_tgid;
        told.pid = e.event_data.fork.child_tgid;
        told.thread = e.event_data.fork.child_pid != e.event_data.fork.child_tgid;
      } else if (what == kExitEvent) {
        told.pid = e.event_data.exit.process_tgid;
      } else {
        if (what == 0 && c->ack == cookie_ + 1) {
          acked_ = true;
          ackedWell_ = e.event_data.ack.err == 0;
        }
        continue;
      }
      events.push_back(told);
    }
    return Read::kSome;
  }

  int fd_ = -1;
  bool tried_ = false;
  unsigned cookie_ = 0;
  bool acked_ = false;      // the system answered the listen request
  bool ackedWell_ = false;  // and listens
  bool lost_ = false;       // events were lost before the first TakeAll
  std::vector<ProcessEvent> pending_;  // taken while Open waited for the answer
};

// ------------------------------------------------------------ the following

// A process a job follows.
struct Member {
  std::shared_ptr<JobState> job;
  unsigned long long start = 0;  // with its id, this process
  // Gone before it was looked at: it has ended, and its end is told as the
  // system's event of it comes, right after (or by the next look at every
  // process).
  bool gone = false;
};

struct Following {
  std::unordered_map<pid_t, Member> members;
  // The processes told ended whose parent has not reaped them yet (each by
  // its start time): still listed among their parent's children, they are
  // never told ended twice.
  std::map<pid_t, unsigned long long> toldEnded;
  std::vector<std::weak_ptr<JobState>> jobs;
  unsigned long long jobsStarted = 0;
  std::weak_ptr<JobState> lastEnded;  // the job whose process ended last
  ProcessEvents events;
};
// Never destroyed: a thread waiting on a port may look at the processes
// followed as the process ends.
std::mutex& g_mutex = *new std::mutex;
Following& g_following = *new Following;

void Unfollowed(JobState& job, const std::u16string& why) {
  if (job.unfollowed.empty()) job.unfollowed = why;
}

void TellIfEmpty(const std::shared_ptr<JobState>& job, JobMessages& told) {
  if (job->live == 0 && job->everStarted && job->unfollowed.empty() && !job->emptyTold) {
    job->emptyTold = true;
    told.push_back({job, JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO, 0});
  }
}

void Add(const std::shared_ptr<JobState>& job, pid_t pid, unsigned long long start, bool gone) {
  try {
    if (!g_following.members.emplace(pid, Member{job, start, gone}).second) return;
  } catch (const std::bad_alloc&) {
    Unfollowed(*job, u"no memory was left to follow process " + Id(pid));
    return;
  }
  ++job->live;
}

// The followed process of `it` has ended: told, and forgotten (its job
// told empty by TellTheEmpty).
void Ended(std::unordered_map<pid_t, Member>::iterator it, JobMessages& told) {
  const pid_t pid = it->first;
  const std::shared_ptr<JobState> job = it->second.job;
  if (!it->second.gone) g_following.toldEnded[pid] = it->second.start;
  g_following.members.erase(it);
  --job->live;
  g_following.lastEnded = job;
  told.push_back({job, JOB_OBJECT_MSG_EXIT_PROCESS, pid});
}

// Each job none of whose processes runs any more told empty, once: only
// once all the system told is taken, or every process looked at, so that
// a process a look finds after another's end is counted first.
void TellTheEmpty(JobMessages& told) {
  for (const auto& w : g_following.jobs)
    if (const auto job = w.lock()) TellIfEmpty(job, told);
}

// The followed process `pid`, where it is one, looked at: told where it
// has ended.
void LookAt(pid_t pid, JobMessages& told) {
  const auto it = g_following.members.find(pid);
  if (it == g_following.members.end()) return;
  if (it->second.gone) return Ended(it, told);
  switch (LookAtEnd(pid, it->second.start)) {
    case End::kRuns:
      return;
    case End::kEnded:
      return Ended(it, told);
    case End::kUnknown:
      return Unfollowed(*it->second.job,
                        u"the end of process " + Id(pid) + u" could not be looked at (" + Said(errno) + u")");
  }
}

// The followed process `parent` started `child`, as the system tells: the
// child is the parent's job's. Where the event is taken late, the child may
// have ended and its id be another process's: one started before the
// parent, or below a process no job follows, is not the child, which is
// then gone, its end told as the system's event of it comes.
void Forked(pid_t parent, pid_t child) {
  const auto it = g_following.members.find(parent);
  if (it == g_following.members.end() || g_following.members.count(child)) return;
  const std::shared_ptr<JobState> job = it->second.job;
  const unsigned long long parentStart = it->second.start;
  HostProcess p;
  if (!ReadHostProcess(child, p)) {
    // One that cannot be looked at is never followed: what is followed is
    // known by its start time, so that a later process given its id is
    // never taken for it.
    const int error = errno;
    if (error == ENOENT) return Add(job, child, 0, true);
    return Unfollowed(*job, u"process " + Id(child) + u", started by process " + Id(parent) +
                                u", could not be looked at (" + Said(error) + u")");
  }
  const bool below = p.parent == parent || g_following.members.count(p.parent) ||
                     (p.parent == ::getpid() && !StartedHere(child));
  if (p.start >= parentStart && below) return Add(job, child, p.start, false);
  Add(job, child, 0, true);
}

// The child `pid` of this process, one it did not start, reaped where it
// has ended: a zombie holds its id, so the id is that child's until then.
void ReapIfEnded(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) < 0 && errno == EINTR) {
  }
}

// Each child of this process that it did not start and that has ended
// reaped: a process a job followed whose parent ended before it did
// comes here as such a child, its end told already, and so does one no
// job follows.
void ReapWhatCameHere() {
  std::vector<pid_t> children;
  if (!ChildrenOf(::getpid(), children)) return;
  for (const pid_t child : children)
    if (!StartedHere(child)) ReapIfEnded(child);
}

// A followed process a look found ended: its start time and job.
struct EndedOne {
  unsigned long long start;
  std::shared_ptr<JobState> job;
};

// The job a process that came here with no parent known, started at
// `start`, counts in: its parent ended since the last look, as one of
// `ended` (the one started last before it, where several could be),
// else the job whose process ended last, else the job started last.
std::shared_ptr<JobState> Fallback(unsigned long long start, const std::vector<EndedOne>& ended) {
  const EndedOne* parent = nullptr;
  for (const EndedOne& e : ended)
    if (e.start <= start && (!parent || e.start > parent->start)) parent = &e;
  if (parent) return parent->job;
  if (auto last = g_following.lastEnded.lock()) return last;
  std::shared_ptr<JobState> latest;
  for (const auto& w : g_following.jobs)
    if (const auto j = w.lock(); j && j->everStarted && (!latest || j->order > latest->order)) latest = j;
  return latest;
}

enum class Found { kNothing, kFollowed, kEnded };

// `pid`, a child of `parent` found by a look, followed in `job` from now
// on where it is still `parent`'s; told ended at once, once, where it has
// ended already (reaped here where this process adopted it).
Found FollowFound(const std::shared_ptr<JobState>& job, pid_t pid, pid_t parent, JobMessages& told) {
  HostProcess p;
  if (!ReadHostProcess(pid, p) || p.parent != parent) return Found::kNothing;
  if (p.state != 'Z' && p.state != 'X') {
    Add(job, pid, p.start, false);
    return g_following.members.count(pid) != 0 ? Found::kFollowed : Found::kNothing;
  }
  const auto before = g_following.toldEnded.find(pid);
  const bool toldBefore = before != g_following.toldEnded.end() && before->second == p.start;
  if (!toldBefore) g_following.toldEnded[pid] = p.start;
  if (parent == ::getpid()) ReapIfEnded(pid);
  if (toldBefore) return Found::kNothing;
  told.push_back({job, JOB_OBJECT_MSG_EXIT_PROCESS, pid});
  return Found::kEnded;
}

// Every process looked at afresh: each followed one's end, then what runs
// below each that is not followed yet (each process below a followed one
// is that one's job's), and each child of this process it did not start
// itself (a program left it, and it came here as its parent ended), which
// counts in the job Fallback gives. A child this process started outside
// any job is no job's, nor is anything below it. What a process found
// ended left comes here as it ended, maybe after this process's children
// were listed: they are listed again until the look finds no end.
void Walk(JobMessages& told) {
  auto& f = g_following;
  for (auto it = f.toldEnded.begin(); it != f.toldEnded.end();) {
    HostProcess p;
    it = ReadHostProcess(it->first, p) && p.start == it->second ? std::next(it) : f.toldEnded.erase(it);
  }
  std::vector<std::pair<pid_t, EndedOne>> before;
  before.reserve(f.members.size());
  for (const auto& [pid, m] : f.members) before.push_back({pid, {m.start, m.job}});
  std::vector<EndedOne> ended;
  for (const auto& [pid, one] : before) {
    LookAt(pid, told);
    if (!f.members.count(pid)) ended.push_back(one);
  }

  std::vector<pid_t> queue, children;
  for (const auto& [pid, m] : f.members) queue.push_back(pid);
  const pid_t self = ::getpid();
  for (bool again = true; again;) {
    again = false;
    if (ChildrenOf(self, children)) {
      for (const pid_t child : children) {
        if (f.members.count(child) || StartedHere(child)) continue;
        const auto job = Fallback(HostStartTime(std::to_string(child)), ended);
        if (!job) continue;
        const Found found = FollowFound(job, child, self, told);
        if (found == Found::kFollowed) queue.push_back(child);
        again = again || found == Found::kEnded;
      }
    } else if (const auto job = Fallback(~0ull, ended)) {
      Unfollowed(*job, u"the processes that came to Setup could not be listed (" + Said(errno) + u")");
    }
    while (!queue.empty()) {
      const pid_t pid = queue.back();
      queue.pop_back();
      const auto it = f.members.find(pid);
      if (it == f.members.end()) continue;
      const std::shared_ptr<JobState> job = it->second.job;
      if (!ChildrenOf(pid, children)) {
        if (errno != ENOENT)
          Unfollowed(*job, u"the processes process " + Id(pid) + u" started could not be listed (" + Said(errno) +
                               u")");
        continue;
      }
      for (const pid_t child : children) {
        if (f.members.count(child)) continue;
        const Found found = FollowFound(job, child, pid, told);
        if (found == Found::kFollowed) queue.push_back(child);
        again = again || found == Found::kEnded;
      }
    }
  }
}

}  // namespace

std::unique_lock<std::mutex> LockFollowing() { return std::unique_lock(g_mutex); }

void JobMade(const std::shared_ptr<JobState>& job) {
  auto& jobs = g_following.jobs;
  jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [](const auto& w) { return w.expired(); }), jobs.end());
  jobs.push_back(job);
}

void BeforeAJobsStart(JobMessages& told) {
  g_following.events.Open();
  CatchUp(told);
}

void Join(const std::shared_ptr<JobState>& job, pid_t pid, unsigned long long start, JobMessages& told) {
  if (!job->everStarted) job->order = ++g_following.jobsStarted;
  job->everStarted = true;
  // A process of the id followed still is one that has ended since
  // (reaped, its id given to this one), its end not taken yet.
  if (const auto stale = g_following.members.find(pid); stale != g_following.members.end()) Ended(stale, told);
  // Followed even where it has ended already: what it started before is
  // its job's, as the events taken from here tell. Its end is then told at
  // once (its waiter reaps it).
  if (start != 0) Add(job, pid, start, false);
  else Unfollowed(*job, u"process " + Id(pid) + u" could not be looked at as it started");
  CatchUp(told);
  // Its end, where it has ended already and the system's event of it was
  // taken before it joined (a start made outside HoldStarts).
  LookAt(pid, told);
  TellTheEmpty(told);
}

void CatchUp(JobMessages& told) {
  const std::size_t before = told.size();
  ProcessEvents& events = g_following.events;
  if (events.Fd() >= 0) {
    const bool whole = events.TakeAll([&told](const ProcessEvent& e) {
      if (!e.fork) LookAt(e.pid, told);
      else if (!e.thread) Forked(e.parent, e.pid);
    });
    if (!whole) Walk(told);
  } else {
    Walk(told);
  }
  // Where an end was told, what it leaves to reap.
  if (told.size() != before) ReapWhatCameHere();
  TellTheEmpty(told);
}

int ProcessEventsDescriptor() { return g_following.events.Fd(); }

bool AnythingFollowed() { return !g_following.members.empty(); }

std::vector<pid_t> FollowedOf(const JobState& job) {
  std::vector<pid_t> pids;
  for (const auto& [pid, m] : g_following.members)
    if (m.job.get() == &job && !m.gone) pids.push_back(pid);
  return pids;
}

void following_test::UseProcessEvents(bool use) {
  auto lock = LockFollowing();
  g_withoutEvents = !use;
  g_following.events.Close();
}

}  // namespace win32::detail
