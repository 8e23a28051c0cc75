// The run's programs, each in a job of its own: what each leaves running is
// named at the run's end as that program's own, whether the run waited for
// the program (a package) or not (the uninstaller, a document that is a
// program); every wait of the run looks while such a process runs, and its
// end is judged at once while the run waits on another program. Each case
// ends the run it stands for: its programs are followed no more.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/runwaits.h"
#include "installer_machine.h"
#include "runners/programjobs.h"
#include "support/within_a_minute.h"
#include "win32process/job.h"
#include "win32process/process.h"

namespace {

namespace fs = std::filesystem;
using win32::medium::Install;
using win32::medium::SetBehaviour;

class RunsPrograms : public InstallerMachine {
 protected:
  void SetUp() override {
    InstallerMachine::SetUp();
    programjobs_test::Reset();
  }
  void TearDown() override {
    programjobs_test::Reset();
    InstallerMachine::TearDown();
  }
  // Starts the program `program` in `job` with `args`; its process.
  static PROCESS_INFORMATION StartIn(ProgramJob& job, const std::u16string& program, const std::u16string& args = u"") {
    std::u16string cmd = u"\"" + program + u"\"" + args;
    STARTUPINFOW plain{};
    plain.cb = sizeof plain;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                               nullptr, job.StartupInfo(plain), &pi));
    return pi;
  }
  static bool Made(const fs::path& made) {
    return vxtest::WithinAMinute([&] { return vxtest::HoldsALine(made); });
  }
  // The id a left process wrote to `file`.
  static pid_t IdIn(const fs::path& file) {
    std::string id = machinetest::ReadHostFile(file);
    id.erase(id.find_last_not_of("\n") + 1);
    return id.empty() ? 0 : static_cast<pid_t>(std::stoi(id));
  }
  // A left process's command: it writes its id to `id`, then sleeps (two
  // minutes at the most), with no process of its own, until the case ends
  // it (End).
  static std::string LeftSleeping(const fs::path& id) {
    return "echo $$ > '" + id.string() + "'; exec sleep 120";
  }
  // Ends, and reaps, the left process `pid` (which came here as its
  // program ended).
  static void End(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

std::atomic<int> g_looks{0};
Refusal<> CountedLook() {
  ++g_looks;
  return {};
}

class LeftProcessesNamed : public RunsPrograms {};

// A program the run waits for, and one it does not (as the uninstaller is
// started), each leave a process: at the run's end each is named as a
// process of its own program, and the program not waited for, still
// running, is not named for its own process.
TEST_F(LeftProcessesNamed, EachByTheProgramThatLeftIt) {
  ASSERT_TRUE(Install(u"D:\\a.exe"));
  const fs::path idA = root_ / "idA", idB = root_ / "idB", ownB = root_ / "ownB";
  SetBehaviour(u"a.exe", "leave 0 " + LeftSleeping(idA));
  {
    ProgramJob a(u"a.exe");
    ASSERT_TRUE(a.Made()) << win32::Utf16ToUtf8(a.Why().str());
    PROCESS_INFORMATION pi = StartIn(a, u"D:\\a.exe");
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(a.ProgramEnded(pi.dwProcessId), CString());
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  // b, a shell, starts a process of its own and sleeps on.
  fs::copy_file("/bin/sh", Host(u"D:\\b.exe"));
  const fs::path script = root_ / "b.sh";
  machinetest::WriteHostFile(script, "sh -c \"echo \\$\\$ > '" + idB.string() + "'; exec sleep 120\" & " +
                                         LeftSleeping(ownB) + "\n");
  PROCESS_INFORMATION b{};
  {
    ProgramJob job(u"b.exe");
    ASSERT_TRUE(job.Made()) << win32::Utf16ToUtf8(job.Why().str());
    b = StartIn(job, u"D:\\b.exe", u" \"" + win32::Utf8ToUtf16(script.string()) + u"\"");
    EXPECT_EQ(job.NotWaitedFor(b.dwProcessId), CString());
  }
  ASSERT_TRUE(Made(idA) && Made(idB) && Made(ownB)) << "a left process did not start in a minute";
  const pid_t leftA = IdIn(idA), leftB = IdIn(idB);
  ASSERT_EQ(IdIn(ownB), static_cast<pid_t>(b.dwProcessId));
  const std::vector<CString> running = EndFollowingTheRunsPrograms();
  std::vector<std::string> said;
  for (const CString& one : running) said.push_back(win32::Utf16ToUtf8(one.str()));
  EXPECT_EQ(said, (std::vector<std::string>{"process " + std::to_string(leftA) + " of a.exe",
                                            "process " + std::to_string(leftB) + " of b.exe"}));
  EXPECT_EQ(win32::Utf16ToUtf8(LeftRunningSaid(running, true).str()),
            "still running as Setup ends: process " + std::to_string(leftA) + " of a.exe, process " +
                std::to_string(leftB) + " of b.exe; Setup did not wait for them to end: its uninstaller removes the "
                                        "product");
  for (const pid_t left : {leftA, leftB}) End(left);
  TerminateProcess(b.hProcess, 1);
  WaitForSingleObject(b.hProcess, INFINITE);
  CloseHandle(b.hThread);
  CloseHandle(b.hProcess);
}

class LeftProcessLooks : public RunsPrograms {
 protected:
  void SetUp() override {
    RunsPrograms::SetUp();
    if (HasFatalFailure()) return;
    runwaits_test::Reset();
    JudgeRecordsBeforeEachWait(&CountedLook);
    AProgramOfTheRunEnded();
    g_looks = 0;
  }
  void TearDown() override {
    runwaits_test::Reset();
    RunsPrograms::TearDown();
  }
};

// While a process a program left runs, every wait of the run looks at its
// start; one that ends while the run waits on another program is judged
// at once, not at the run's next wait.
TEST_F(LeftProcessLooks, AtEveryWaitAndAsItEndsDuringAnotherProgramsRun) {
  ASSERT_TRUE(Install(u"D:\\a.exe"));
  const fs::path idA = root_ / "idA", goB = root_ / "goB", idB = root_ / "idB";
  SetBehaviour(u"a.exe", "leave 0 " + LeftSleeping(idA));
  {
    ProgramJob a(u"a.exe");
    TheRunStartsAProgram();
    PROCESS_INFORMATION pi{};
    {
      const AProgramOfTheRunRuns runs;
      pi = StartIn(a, u"D:\\a.exe");
      EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    }
    EXPECT_EQ(a.ProgramEnded(pi.dwProcessId), CString());
    AProgramOfTheRunEnded();
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  ASSERT_TRUE(Made(idA)) << "the left process did not start in a minute";
  g_looks = 0;
  for (int wait = 1; wait <= 2; ++wait) {
    { const TheRunWaitsOnItsUser box; }
    EXPECT_EQ(g_looks, wait) << "a wait did not look while a left process runs";
  }

  // Another program, a shell that runs until it is told to end (a minute
  // at the most).
  const fs::path shell = Host(u"D:\\sh.exe");
  fs::copy_file("/bin/sh", shell);
  const fs::path script = root_ / "b.sh";
  machinetest::WriteHostFile(script, "echo $$ > '" + idB.string() + "'; i=0; until [ -e '" + goB.string() +
                                         "' ] || [ $i -ge 6000 ]; do sleep 0.01; i=$((i+1)); done\n");
  ProgramJob b(u"sh.exe");
  TheRunStartsAProgram();
  g_looks = 0;
  PROCESS_INFORMATION pi{};
  int looked = 0;
  {
    const AProgramOfTheRunRuns runs;
    pi = StartIn(b, u"D:\\sh.exe", u" \"" + win32::Utf8ToUtf16(script.string()) + u"\"");
    ASSERT_TRUE(Made(idB));
    End(IdIn(idA));
    (void)vxtest::WithinAMinute([] { return g_looks != 0; });
    looked = g_looks;
    machinetest::WriteHostFile(goB, "");
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  }
  EXPECT_EQ(looked, 1) << "the left process's end was not judged while the run waited on another program";
  EXPECT_EQ(b.ProgramEnded(pi.dwProcessId), CString());
  AProgramOfTheRunEnded();
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_TRUE(EndFollowingTheRunsPrograms().empty());
}

}  // namespace
