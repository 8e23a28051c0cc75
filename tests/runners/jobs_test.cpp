// Job objects: a program started in a job counts with every process it
// starts, a process it leaves running once it has ended among them, and
// the job's completion port is told as each ends and once none is left.
// Each left process here waits for a file the case makes, so that what is
// listed while it runs never rests on how fast the machine is.
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "host_start.h"
#include "installer_machine.h"
#include "jobs_internal.h"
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

class Jobs : public InstallerMachine {
 protected:
  void SetUp() override {
    InstallerMachine::SetUp();
    if (HasFatalFailure()) return;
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
  std::string Waits(const fs::path& go, const fs::path& mark) const {
    const fs::path script = root_ / (mark.filename().string() + ".sh");
    machinetest::WriteHostFile(script, "i=0; until [ -e '" + go.string() + "' ] || [ $i -ge 6000 ]; do sleep 0.01; "
                                       "i=$((i+1)); done; touch '" + mark.string() + "'\n");
    return "sh '" + script.string() + "'";
  }
  HANDLE port_ = nullptr;
  HANDLE job_ = nullptr;
};

TEST_F(Jobs, AProgramThatLeavesNothingEmptiesItsJobAsItEnds) {
  ASSERT_TRUE(Install(u"D:\\pkg.exe"));
  SetBehaviour(u"pkg.exe", "exit 3010");
  PROCESS_INFORMATION pi = StartIn(job_, u"D:\\pkg.exe");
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
TEST_F(Jobs, WhatAProgramLeavesRunningCountsInItsJobUntilItEnds) {
  const struct {
    const char* name;
    const char* around;  // the command that runs the wait, %s for it
  } cases[] = {
      {"a child of its own", "%s"},
      {"a child whose parent ended", "(%s) & exit 0"},
      {"a child in a session of its own", "setsid sh -c \"%s\" & exit 0"},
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
    std::vector<DWORD> listed = Listed(job);
    EXPECT_FALSE(listed.empty());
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
TEST_F(Jobs, AChildStartedOutsideAnyJobIsNeverTakenByOne) {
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
TEST_F(Jobs, AProgramThatEndedBeforeItsJobLooksAtItIsToldEndedAsItJoins) {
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

TEST_F(Jobs, AStartIsRefusedAnAttributeItCannotKeep) {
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

}  // namespace
