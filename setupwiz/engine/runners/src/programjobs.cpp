#include "runners/programjobs.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/runwaits.h"
#include "win32core/carried.h"

namespace {

// The key the port is told to stop by; the jobs' keys start above it.
constexpr ULONG_PTR kStop = 0;

// A program's job, as the run follows it.
struct RunsJob {
  HANDLE job = nullptr;
  CString program;
  DWORD own = 0;       // its own process
  bool waited = true;  // the run waited for it, and judged its end
  bool ended = false;  // the run waits for its own process no more (it has ended, or is not waited for)
  bool empty = false;  // and every process it started has ended
};

struct Following {
  HANDLE port = nullptr;
  bool watching = false;  // the thread that waits on the port runs
  bool stopped = false;   // the run's end: nothing is followed any more
  std::map<ULONG_PTR, RunsJob> jobs;
  ULONG_PTR nextKey = kStop + 1;  // in the order the programs start
};
// Never destroyed: the thread that waits on the port may take its next
// message as the process ends.
std::mutex& g_mutex = *new std::mutex;
std::condition_variable& g_watcherEnded = *new std::condition_variable;
Following& g_following = *new Following;

// Whether a program of the run has ended and left something running;
// told to the run's waits. With g_mutex held.
void TellWhatRuns() {
  bool running = false;
  for (const auto& [key, f] : g_following.jobs) running = running || (f.ended && !f.empty);
  ProcessesTheRunsProgramsLeftRun(running);
}

// A job whose program and every process it started have ended goes. With
// g_mutex held.
void ForgetIfDone(std::map<ULONG_PTR, RunsJob>::iterator it) {
  if (!it->second.ended || !it->second.empty) return;
  CloseHandle(it->second.job);
  g_following.jobs.erase(it);
}

// Whether the job has no process left, as the system counts it now: never
// one a process of which could not be followed.
bool Empty(HANDLE job) {
  JOBOBJECT_BASIC_PROCESS_ID_LIST list{};
  // ERROR_MORE_DATA: one at least.
  return QueryInformationJobObject(job, JobObjectBasicProcessIdList, &list, sizeof list, nullptr) &&
         list.NumberOfAssignedProcesses == 0 && win32::WhyJobIsNotFollowed(job).empty();
}

// The port's thread: as a process a program left ends, and as its job
// empties, the run's waits are told (the look taken then). An exception
// of the look goes to the run's guard and ends the following: what is
// left running is still judged at every wait, and named at the end.
void Watch(HANDLE port) {
  win32::CarryExceptionOf([port] {
    for (;;) {
      // Every end told so far, then one look for them all: a look takes a
      // while, and ends told meanwhile are all judged by the next.
      bool left = false;
      for (DWORD wait = INFINITE;; wait = 0) {
        DWORD what = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED overlapped = nullptr;
        if (!GetQueuedCompletionStatus(port, &what, &key, &overlapped, wait)) {
          if (wait == 0) break;
          continue;
        }
        if (key == kStop) return;
        std::lock_guard lock(g_mutex);
        const auto it = g_following.jobs.find(key);
        if (it == g_following.jobs.end()) continue;
        if (what == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) it->second.empty = true;
        // A program's own end is its waiter's to judge, where the run
        // waited for it.
        const bool own = what == JOB_OBJECT_MSG_EXIT_PROCESS && it->second.waited &&
                         reinterpret_cast<ULONG_PTR>(overlapped) == it->second.own;
        left = left || (it->second.ended && !own);
        ForgetIfDone(it);
        TellWhatRuns();
      }
      if (left) AProcessAProgramLeftEnded();
    }
  });
  std::lock_guard lock(g_mutex);
  g_following.watching = false;
  g_watcherEnded.notify_all();
}

}  // namespace

ProgramJob::ProgramJob(const CString& program) : m_program(program) {
  std::lock_guard lock(g_mutex);
  if (g_following.stopped) {
    m_why = u"the run has ended";
    return;
  }
  if (!g_following.port) {
    g_following.port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (!g_following.port) {
      m_why.Format(u"no completion port could be made to follow its processes (error %u)", GetLastError());
      return;
    }
  }
  m_job = CreateJobObjectW(nullptr, nullptr);
  if (!m_job) {
    m_why.Format(u"no job could be made to follow its processes (error %u)", GetLastError());
    return;
  }
  m_key = g_following.nextKey++;
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{reinterpret_cast<PVOID>(m_key), g_following.port};
  if (!SetInformationJobObject(m_job, JobObjectAssociateCompletionPortInformation, &association,
                               sizeof association)) {
    m_why.Format(u"its job could not be told its port (error %u)", GetLastError());
    CloseHandle(m_job);
    m_job = nullptr;
    return;
  }
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  m_attributes.resize(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_attributes.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &m_job, sizeof m_job, nullptr,
                                 nullptr)) {
    m_why.Format(u"its start could not be given its job (error %u)", GetLastError());
    CloseHandle(m_job);
    m_job = nullptr;
    return;
  }
  m_startup.lpAttributeList = attributes;
  g_following.jobs[m_key] = RunsJob{m_job, m_program};
}

ProgramJob::~ProgramJob() {
  if (!m_job) return;
  if (!m_ended) win32::CarryExceptionOf([this] { (void)ProgramEnded(0); });
  DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_attributes.data()));
}

STARTUPINFOW* ProgramJob::StartupInfo(const STARTUPINFOW& plain) {
  const LPPROC_THREAD_ATTRIBUTE_LIST attributes = m_startup.lpAttributeList;
  m_startup.StartupInfo = plain;
  m_startup.StartupInfo.cb = sizeof m_startup;
  m_startup.lpAttributeList = attributes;
  return &m_startup.StartupInfo;
}

CString ProgramJob::ProgramEnded(DWORD pid) { return Follow(pid, true); }

CString ProgramJob::NotWaitedFor(DWORD pid) { return Follow(pid, false); }

CString ProgramJob::Follow(DWORD own, bool waited) {
  if (!m_job || m_ended) return {};
  m_ended = true;
  std::lock_guard lock(g_mutex);
  const auto it = g_following.jobs.find(m_key);
  if (it == g_following.jobs.end()) return {};  // the run's end came first
  it->second.ended = true;
  it->second.own = own;
  it->second.waited = waited;
  bool watch = false;
  try {
    it->second.empty = Empty(m_job);
    watch = !it->second.empty && !g_following.watching;
  } catch (...) {
    // Not known to be empty: every wait looks while the run goes on.
    TellWhatRuns();
    throw;
  }
  ForgetIfDone(it);
  TellWhatRuns();
  // The thread that waits on the port is made once a program has left
  // something running: a run whose programs leave nothing needs none.
  if (!watch) return {};
  try {
    std::thread(Watch, g_following.port).detach();
  } catch (const std::system_error& e) {
    return u"no thread could be made to follow what it left running (" + CString(e.what()) + u")";
  }
  g_following.watching = true;
  return {};
}

std::vector<CString> EndFollowingTheRunsPrograms() {
  std::unique_lock lock(g_mutex);
  g_following.stopped = true;
  if (g_following.watching && g_following.port) {
    PostQueuedCompletionStatus(g_following.port, 0, kStop, nullptr);
    g_watcherEnded.wait(lock, [] { return !g_following.watching; });
  }
  std::vector<CString> running;
  for (auto& [key, f] : g_following.jobs) {
    if (f.ended && !f.empty) {
      DWORD all = 0;
      (void)win32::JobsProcesses(f.job, 1, &all);
      std::vector<ULONG_PTR> ids = win32::JobsProcesses(f.job, all, &all);
      // A program the run does not wait for runs on as it ends, as it was
      // started to: only what it left is named.
      if (!f.waited) ids.erase(std::remove(ids.begin(), ids.end(), static_cast<ULONG_PTR>(f.own)), ids.end());
      constexpr std::size_t kMostNamed = 32;
      for (std::size_t i = 0; i < ids.size() && i < kMostNamed; ++i) {
        CString one;
        one.Format(u"process %u of %s", static_cast<unsigned>(ids[i]), f.program.GetString());
        running.push_back(one);
      }
      if (ids.size() > kMostNamed) {
        CString more;
        more.Format(u"%u more of %s", static_cast<unsigned>(ids.size() - kMostNamed), f.program.GetString());
        running.push_back(more);
      }
      if (const std::u16string why = win32::WhyJobIsNotFollowed(f.job); !why.empty())
        running.push_back(u"processes of " + f.program + u" that Setup could not follow: " + CString(why));
    }
    CloseHandle(f.job);
  }
  g_following.jobs.clear();
  if (g_following.port) CloseHandle(g_following.port);
  g_following.port = nullptr;
  ProcessesTheRunsProgramsLeftRun(false);
  return running;
}

CString LeftRunningSaid(const std::vector<CString>& running, bool removed) {
  CString said = u"still running as Setup ends: ";
  for (std::size_t i = 0; i < running.size(); ++i) said += (i ? u", " : u"") + running[i];
  if (removed) return said + u"; Setup did not wait for them to end: its uninstaller removes the product";
  return said + u"; Setup judged the product's records as it ended, not once those end: after they have ended, "
                u"run Setup again and repair the product, so that its records are judged again";
}

void programjobs_test::Reset() {
  std::lock_guard lock(g_mutex);
  g_following.stopped = false;
}
