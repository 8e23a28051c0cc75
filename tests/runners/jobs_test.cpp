// Job objects: a program started in a job counts with every process it
// starts, however many, a process it leaves running once it has ended
// among them, and the job's completion port is told as each ends and once
// none is left. Each case runs as the jobs follow where the system tells
// of every process start and end, and where it tells none (every process
// looked at afresh). Each left process here waits for a file the case
// makes, or for the case to end its group, so that what is listed while it
// runs never rests on how fast the machine is.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "following.h"
#include "host_start.h"
#include "installer_machine.h"
#include "jobs_internal.h"
#include "support/case_name.h"
#include "support/descriptor_limit.h"
#include "support/within_a_minute.h"
#include "win32process/job.h"
#include "win32process/process.h"

namespace {

namespace fs = std::filesystem;
using win32::medium::Install;
using win32::medium::SetBehaviour;

constexpr ULONG_PTR kKey = 0x51;

struct Message {
  DWORD what = 0;
  ULONG_PTR key = 0;
  DWORD pid = 0;
};

struct Following {
  const char* name;
  bool events;  // the system's process events, else a look at every process
};

class Jobs : public InstallerMachine, public ::testing::WithParamInterface<Following> {
 protected:
  void SetUp() override {
    InstallerMachine::SetUp();
    if (HasFatalFailure()) return;
    win32::detail::following_test::UseProcessEvents(GetParam().events);
    port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    ASSERT_NE(port_, nullptr);
    job_ = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(job_, nullptr);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT port{reinterpret_cast<PVOID>(kKey), port_};
    ASSERT_TRUE(SetInformationJobObject(job_, JobObjectAssociateCompletionPortInformation, &port, sizeof port));
  }
  void TearDown() override {
    if (job_) CloseHandle(job_);
    if (port_) CloseHandle(port_);
    win32::detail::following_test::UseProcessEvents(true);
    InstallerMachine::TearDown();
  }
  // An attribute list of one attribute, in `buffer`; with `job`, where
  // given, as its job list.
  static LPPROC_THREAD_ATTRIBUTE_LIST AttributeList(std::vector<unsigned char>& buffer, HANDLE* job = nullptr) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer.resize(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.data());
    EXPECT_TRUE(InitializeProcThreadAttributeList(attributes, 1, 0, &size));
    if (job) {
      EXPECT_TRUE(UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, job, sizeof *job, nullptr,
                                            nullptr));
    }
    return attributes;
  }
  // Starts the command line `cmd` with the attributes `attributes`.
  static BOOL StartWith(LPPROC_THREAD_ATTRIBUTE_LIST attributes, std::u16string cmd, PROCESS_INFORMATION& pi) {
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.lpAttributeList = attributes;
    return CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                          nullptr, &si.StartupInfo, &pi);
  }
  // Starts the program `program` (a command line of its quoted path and
  // `args`) in `job`; its process.
  PROCESS_INFORMATION StartIn(HANDLE job, const std::u16string& program, const std::u16string& args = u"") {
    std::vector<unsigned char> buffer;
    const LPPROC_THREAD_ATTRIBUTE_LIST attributes = AttributeList(buffer, &job);
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(StartWith(attributes, u"\"" + program + u"\"" + args, pi));
    DeleteProcThreadAttributeList(attributes);
    return pi;
  }
  // The port's next message, within a minute (a bound, never a verdict).
  Message Next() {
    Message m;
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED overlapped = nullptr;
    EXPECT_TRUE(GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, 60000)) << "nothing came in a minute";
    m.what = bytes;
    m.key = key;
    m.pid = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(overlapped));
    return m;
  }
  // Messages up to the job's end: the ids of the processes told ended, in
  // order; the end itself checked.
  std::vector<DWORD> EndsUntilEmpty() {
    std::vector<DWORD> ended;
    for (;;) {
      const Message m = Next();
      if (HasFailure()) return ended;
      EXPECT_EQ(m.key, kKey);
      if (m.what == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) return ended;
      EXPECT_EQ(m.what, JOB_OBJECT_MSG_EXIT_PROCESS);
      ended.push_back(m.pid);
    }
  }
  // The job's live processes.
  std::vector<DWORD> Listed(HANDLE job) {
    DWORD all = 0;
    std::vector<DWORD> out;
    for (const ULONG_PTR id : win32::JobsProcesses(job, 64, &all)) out.push_back(static_cast<DWORD>(id));
    EXPECT_EQ(all, out.size());
    return out;
  }
  // A shell command that waits for the file `go` (a minute at the most,
  // so that nothing outlives a case that fails), then makes `mark`: a
  // script of the case's root, which any quoting around it leaves whole.
  // Its start makes `mark`.started.
  std::string Waits(const fs::path& go, const fs::path& mark) const {
    const fs::path script = root_ / (mark.filename().string() + ".sh");
    machinetest::WriteHostFile(script, "touch '" + mark.string() + ".started'; i=0; until [ -e '" + go.string() +
                                           "' ] || [ $i -ge 6000 ]; do sleep 0.01; i=$((i+1)); done; touch '" +
                                           mark.string() + "'\n");
    return "sh '" + script.string() + "'";
  }
  // A shell command that starts `count` processes, each of which sleeps
  // until the case ends them, in a process group of its own whose id it
  // writes to `group`, then makes `ready` once all are started. Ended by
  // EndGroup.
  std::string Starts(int count, const fs::path& group, const fs::path& ready) const {
    const fs::path script = root_ / (ready.filename().string() + ".sh");
    machinetest::WriteHostFile(script, "echo $$ > '" + group.string() + "'; i=0; while [ $i -lt " +
                                           std::to_string(count) + " ]; do sleep 600 & i=$((i+1)); done; touch '" +
                                           ready.string() + "'; wait\n");
    return "setsid sh '" + script.string() + "'";
  }
  // Ends the group that Starts wrote to `group`.
  static void EndGroup(const fs::path& group) {
    std::string id = machinetest::ReadHostFile(group);
    id.erase(id.find_last_not_of("\n") + 1);
    ASSERT_FALSE(id.empty());
    ::kill(-std::stoi(id), SIGKILL);
  }
  HANDLE port_ = nullptr;
  HANDLE job_ = nullptr;
};

TEST_P(Jobs, AProgramThatLeavesNothingEmptiesItsJobAsItEnds) {
  ASSERT_TRUE(Install(u"D:\\pkg.exe"));
  SetBehaviour(u"pkg.exe", "exit 3010");
  PROCESS_INFORMATION pi = StartIn(job_, u"D:\\pkg.exe");
  // Root, in the host's first network namespace, as CI runs: the events
  // are taken where asked for.
  EXPECT_EQ(win32::detail::ProcessEventsDescriptor() >= 0, GetParam().events);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 3010u);
  EXPECT_EQ(EndsUntilEmpty(), std::vector<DWORD>{pi.dwProcessId});
  EXPECT_TRUE(Listed(job_).empty());
  // Nothing more is told of it.
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED overlapped = nullptr;
  EXPECT_FALSE(GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

// However a process the program started outlives it (a plain child, one
// whose own parent ends so that it comes to the starter, one in a session
// of its own), the job holds it until it ends, and tells of its end
// only then.
TEST_P(Jobs, WhatAProgramLeavesRunningCountsInItsJobUntilItEnds) {
  const struct {
    const char* name;
    const char* around;  // the command that runs the wait, %s for it
    std::size_t least;   // the processes the job lists at the least while the wait runs
  } cases[] = {
      {"a child of its own", "%s", 1},
      {"a child whose parent ended", "(%s) & exit 0", 1},
      {"a child in a session of its own", "setsid sh -c \"%s\" & exit 0", 1},
      // The child started while its parent runs on, waiting for it.
      {"a child of a child that runs on until it ends", "%s & wait", 2},
  };
  ASSERT_TRUE(Install(u"D:\\pkg.exe"));
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path go = root_ / ("go" + std::to_string(round)), mark = root_ / ("mark" + std::to_string(round));
    ++round;
    std::string command = c.around;
    command.replace(command.find("%s"), 2, Waits(go, mark));
    SetBehaviour(u"pkg.exe", "leave 0 " + command);
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT port{reinterpret_cast<PVOID>(kKey), port_};
    ASSERT_TRUE(SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &port, sizeof port));
    PROCESS_INFORMATION pi = StartIn(job, u"D:\\pkg.exe");
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    // The program has ended; what it left waits for `go`.
    ASSERT_TRUE(vxtest::WithinAMinute([&] { return fs::exists(mark.string() + ".started"); })) << "what the program left did not start in a minute";
    std::vector<DWORD> listed = Listed(job);
    EXPECT_GE(listed.size(), c.least);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), pi.dwProcessId), 0);
    EXPECT_FALSE(fs::exists(mark));
    machinetest::WriteHostFile(go, "");
    const std::vector<DWORD> ended = EndsUntilEmpty();
    EXPECT_TRUE(fs::exists(mark)) << "the job was told empty before what the program left ended";
    EXPECT_EQ(std::count(ended.begin(), ended.end(), pi.dwProcessId), 1);
    for (const DWORD left : listed) EXPECT_EQ(std::count(ended.begin(), ended.end(), left), 1) << left;
    EXPECT_TRUE(Listed(job).empty());
    CloseHandle(job);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

// A child started outside any job, ended and not yet waited for, is its
// starter's to reap: a job that looks for what its program left never
// takes it, and its exit code is still the one it left.
TEST_P(Jobs, AChildStartedOutsideAnyJobIsNeverTakenByOne) {
  const fs::path shell = Host(u"D:\\sh.exe");
  fs::copy_file("/bin/sh", shell);
  std::u16string cmd = u"\"D:\\sh.exe\" -c \"exit 7\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION outside{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &outside));
  // Ended, not reaped.
  for (char state = 0; state != 'Z';) {
    std::ifstream in("/proc/" + std::to_string(outside.dwProcessId) + "/stat");
    std::string line;
    std::getline(in, line);
    state = line.empty() ? 0 : line[line.rfind(')') + 2];
    if (state != 'Z') std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const fs::path go = root_ / "go", mark = root_ / "mark";
  ASSERT_TRUE(Install(u"D:\\pkg.exe"));
  SetBehaviour(u"pkg.exe", "leave 0 (" + Waits(go, mark) + ") & exit 0");
  PROCESS_INFORMATION pi = StartIn(job_, u"D:\\pkg.exe");
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(Listed(job_).empty());
  machinetest::WriteHostFile(go, "");
  EndsUntilEmpty();
  EXPECT_EQ(WaitForSingleObject(outside.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(outside.hProcess, &code));
  EXPECT_EQ(code, 7u);
  for (HANDLE h : {outside.hThread, outside.hProcess, pi.hThread, pi.hProcess}) CloseHandle(h);
}

// A program may end before its job looks at it (a start that ends at once,
// on a busy machine): its end is told as it joins the job, and the job is
// empty then, never waiting for an end that has come already.
TEST_P(Jobs, AProgramThatEndedBeforeItsJobLooksAtItIsToldEndedAsItJoins) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  for (char state = 0; state != 'Z';) {
    std::ifstream in("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    std::getline(in, line);
    state = line.empty() ? 0 : line[line.rfind(')') + 2];
    if (state != 'Z') std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<unsigned char> buffer;
  const LPPROC_THREAD_ATTRIBUTE_LIST attributes = AttributeList(buffer, &job_);
  std::shared_ptr<win32::detail::JobState> job;
  ASSERT_TRUE(win32::detail::JobOfAttributes(attributes, job));
  {
    const auto starts = win32::detail::HoldStarts();
    win32::detail::JoinJobAtStart(job, child, win32::detail::HostStartTime(std::to_string(child)));
  }
  // Told at once: nothing is waited for.
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED overlapped = nullptr;
  ASSERT_TRUE(GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, 0));
  EXPECT_EQ(bytes, JOB_OBJECT_MSG_EXIT_PROCESS);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(overlapped), static_cast<ULONG_PTR>(child));
  ASSERT_TRUE(GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, 0));
  EXPECT_EQ(bytes, JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO);
  EXPECT_TRUE(Listed(job_).empty());
  EXPECT_FALSE(GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, 0)) << "told twice";
  ::waitpid(child, nullptr, 0);
}

TEST_P(Jobs, AStartIsRefusedAnAttributeItCannotKeep) {
  SIZE_T size = 0;
  EXPECT_FALSE(InitializeProcThreadAttributeList(nullptr, 1, 0, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<unsigned char> buffer;
  const LPPROC_THREAD_ATTRIBUTE_LIST attributes = AttributeList(buffer);
  HANDLE value = job_;
  EXPECT_FALSE(UpdateProcThreadAttribute(attributes, 0, 0x00020002u /* a parent process */, &value, sizeof value,
                                         nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  // A job list naming what is no job: nothing starts.
  value = port_;
  ASSERT_TRUE(UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &value, sizeof value, nullptr,
                                        nullptr));
  ASSERT_TRUE(Install(u"D:\\pkg.exe"));
  win32::medium::ClearJournal();
  PROCESS_INFORMATION pi{};
  EXPECT_FALSE(StartWith(attributes, u"\"D:\\pkg.exe\"", pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(win32::medium::ReadJournal().empty());
}

// However many processes a program leaves, each is followed, and the
// descriptors the jobs hold do not grow with them.
TEST_P(Jobs, ThousandsOfProcessesAreFollowedOnDescriptorsThatDoNotGrow) {
  constexpr int kProcesses = 2000;
  ASSERT_TRUE(Install(u"D:\\pkg.exe"));
  // A first program, so that what the jobs hold whatever they follow is
  // held already.
  SetBehaviour(u"pkg.exe", "exit 0");
  PROCESS_INFORMATION first = StartIn(job_, u"D:\\pkg.exe");
  EXPECT_EQ(WaitForSingleObject(first.hProcess, INFINITE), WAIT_OBJECT_0);
  EndsUntilEmpty();
  for (HANDLE h : {first.hThread, first.hProcess}) CloseHandle(h);
  const int before = vxtest::OpenDescriptors();

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT port{reinterpret_cast<PVOID>(kKey), port_};
  ASSERT_TRUE(SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &port, sizeof port));
  const fs::path group = root_ / "group", ready = root_ / "ready";
  SetBehaviour(u"pkg.exe", "leave 0 " + Starts(kProcesses, group, ready));
  PROCESS_INFORMATION pi = StartIn(job, u"D:\\pkg.exe");
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(vxtest::WithinAMinute([&] { return fs::exists(ready); })) << "the program's processes were not all started in a minute";
  DWORD all = 0;
  const std::vector<ULONG_PTR> listed = win32::JobsProcesses(job, kProcesses + 8, &all);
  // The group's shell and each of its processes.
  EXPECT_GE(listed.size(), static_cast<std::size_t>(kProcesses + 1));
  EXPECT_EQ(all, listed.size());
  EXPECT_LE(vxtest::OpenDescriptors(), before + 2) << "the jobs hold descriptors for the processes they follow";
  EXPECT_EQ(win32::WhyJobIsNotFollowed(job), u"");

  EndGroup(group);
  std::vector<DWORD> ended;
  for (;;) {
    const Message m = Next();
    if (HasFailure() || m.what == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) break;
    ended.push_back(m.pid);
  }
  std::sort(ended.begin(), ended.end());
  for (const ULONG_PTR id : listed)
    EXPECT_TRUE(std::binary_search(ended.begin(), ended.end(), static_cast<DWORD>(id))) << id << " never told ended";
  EXPECT_TRUE(Listed(job).empty());
  for (HANDLE h : {job, pi.hThread, pi.hProcess}) CloseHandle(h);
}

// A run short of descriptors, a few above what it holds: the jobs need
// none for the processes they follow, and the job is never told empty
// while they run.
TEST_P(Jobs, FewDescriptorsLeftLoseNoProcess) {
  constexpr int kProcesses = 40;
  ASSERT_TRUE(Install(u"D:\\pkg.exe"));
  const fs::path group = root_ / "group", ready = root_ / "ready";
  SetBehaviour(u"pkg.exe", "leave 0 " + Starts(kProcesses, group, ready));
  vxtest::DescriptorLimit few(16);
  ASSERT_EQ(few.Why(), "");
  PROCESS_INFORMATION pi = StartIn(job_, u"D:\\pkg.exe");
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  const bool made = vxtest::WithinAMinute([&] { return fs::exists(ready); });
  DWORD all = 0;
  const std::vector<ULONG_PTR> listed = win32::JobsProcesses(job_, kProcesses + 8, &all);
  few.Lift();
  ASSERT_TRUE(made) << "the program's processes were not all started in a minute";
  EXPECT_GE(listed.size(), static_cast<std::size_t>(kProcesses + 1));
  EXPECT_EQ(win32::WhyJobIsNotFollowed(job_), u"");
  EndGroup(group);
  EndsUntilEmpty();
  for (HANDLE h : {pi.hThread, pi.hProcess}) CloseHandle(h);
}

// Where the system will not let a process of the job be looked at (no
// descriptor left for the look as it ends), the job says why, and is never
// told empty, even once every process it knows of has ended.
TEST_P(Jobs, AJobWhoseProcessCannotBeLookedAtIsNeverToldEmpty) {
  ASSERT_TRUE(Install(u"D:\\pkg.exe"));
  const fs::path id = root_ / "id";
  SetBehaviour(u"pkg.exe", "leave 0 echo $$ > '" + id.string() + "'; exec sleep 120");
  PROCESS_INFORMATION pi = StartIn(job_, u"D:\\pkg.exe");
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(vxtest::WithinAMinute([&] { return vxtest::HoldsALine(id); })) << "the left process did not start in a minute";
  const pid_t left = static_cast<pid_t>(std::stoi(machinetest::ReadHostFile(id)));
  ASSERT_EQ(Listed(job_), std::vector<DWORD>{static_cast<DWORD>(left)});
  {
    // It ends (it came here as its program ended) while no descriptor is
    // left, and its end is taken then.
    vxtest::DescriptorLimit none(0);
    ASSERT_EQ(none.Why(), "");
    ::kill(left, SIGKILL);
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(left), &info, WEXITED | WNOWAIT);
    (void)win32::JobsProcesses(job_, 8);
  }
  // Which look met the want (the end, or what came to this process) is
  // the machine's to decide; the want is said.
  EXPECT_NE(win32::WhyJobIsNotFollowed(job_).find(u" (Too many open files)"), std::u16string::npos)
      << win32::Utf16ToUtf8(win32::WhyJobIsNotFollowed(job_));
  (void)win32::JobsProcesses(job_, 8);
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED overlapped = nullptr;
  while (GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, 0))
    EXPECT_NE(bytes, JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) << "told empty";
  ::waitpid(left, nullptr, WNOHANG);
  for (HANDLE h : {pi.hThread, pi.hProcess}) CloseHandle(h);
}

const Following kFollowing[] = {
    {"by the systems process events", true},
    {"by a look at every process", false},
};
INSTANTIATE_TEST_SUITE_P(Jobs, Jobs, ::testing::ValuesIn(kFollowing), CaseName());

}  // namespace
