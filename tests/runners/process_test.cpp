// Processes of the machine: command-line splitting, real starts, waiting,
// exit codes, snapshots, termination and the named mutex.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <linux/filter.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "installer_machine.h"
#include "host_start.h"  // the stand-in's own reading of a process's start time
#include "win32core/heldfolder.h"
#include "win32core/signals.h"
#include "support/case_name.h"
#include "support/folder_reads.h"
#include "support/moved_drive.h"
#include "support/written_file.h"
#include "win32process/process.h"

namespace {

using win32::medium::Install;
using win32::medium::SetBehaviour;

TEST(SplitCommandLine, FollowsTheWindowsRules) {
  const struct {
    std::u16string line;
    std::vector<std::u16string> args;
  } cases[] = {
      {u"\"C:\\Program Files\\a.exe\" -q -norestart", {u"C:\\Program Files\\a.exe", u"-q", u"-norestart"}},
      {u"C:\\a.exe \"two words\" x", {u"C:\\a.exe", u"two words", u"x"}},
      {u"a.exe TARGETDIR=\"C:\\Program Files\\X\" -q", {u"a.exe", u"TARGETDIR=C:\\Program Files\\X", u"-q"}},
      {u"a.exe \"C:\\dir\\\\\" next", {u"a.exe", u"C:\\dir\\", u"next"}},     // \\" -> \ and a closing quote
      {u"a.exe a\\\"b c\\\\d", {u"a.exe", u"a\"b", u"c\\\\d"}},               // \" is a quote, lone \\ stay
      {u"a.exe \"a\"\"b\" c", {u"a.exe", u"a\"b", u"c"}},                      // "" inside quotes
      {u"\"C:\\x\\\" y", {u"C:\\x\\", u"y"}},                                  // program name: no escapes
      {u"a.exe\t\t x  ", {u"a.exe", u"x"}},
      // A leading blank or tab ends an empty program name.
      {u"  a.exe\t\t x  ", {u"", u"a.exe", u"x"}},
      {u" prog a", {u"", u"prog", u"a"}},
      {u"\t\"prog\" a", {u"", u"prog", u"a"}},
      {u" ", {u""}},
      {u"a.exe \"\"", {u"a.exe", u""}},
  };
  for (const auto& c : cases) EXPECT_EQ(win32::SplitCommandLine(c.line), c.args) << win32::Utf16ToUtf8(c.line);
}

class Processes : public InstallerMachine {
 protected:
  // Starts a stand-in program; the handle of its process.
  HANDLE Start(const std::u16string& program, const std::u16string& args = u"") {
    EXPECT_TRUE(Install(program));
    std::u16string cmd = u"\"" + program + u"\"" + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    return pi.hProcess;
  }
};

TEST_F(Processes, ExitCodesKeepAll32Bits) {
  for (const char* code : {"0", "3010", "1641", "4294967295"}) {
    SetBehaviour(u"pkg.exe", std::string("exit ") + code);
    HANDLE h = Start(u"D:\\pkg.exe");
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    DWORD exit = 7;
    EXPECT_TRUE(GetExitCodeProcess(h, &exit));
    EXPECT_EQ(exit, static_cast<DWORD>(std::stoul(code)));
    CloseHandle(h);
  }
}

TEST_F(Processes, ACodeLeftByAnEarlierProcessWithTheIdIsNotTaken) {
  SetBehaviour(u"pkg.exe", "hang");
  HANDLE h = Start(u"D:\\pkg.exe");
  const DWORD pid = GetProcessId(h);
  std::filesystem::create_directories(root_ / "kernel" / "exitcode");
  vxtest::WriteWholeFile(root_ / "kernel" / "exitcode" / std::to_string(pid), "77 1\n");
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);  // ends without leaving a code
  EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(h, &code));
  EXPECT_EQ(code, 0xC000013Au);
  CloseHandle(h);
}

TEST_F(Processes, ProgramIsFoundTheWindowsWay) {
  ASSERT_TRUE(Install(u"D:\\Setup Disk\\files\\tool.exe"));
  const struct {
    std::u16string cmd;
    const char16_t* program;  // null: not found
  } cases[] = {
      // Unquoted: ".exe" assumed, blanks tried in turn.
      {u"D:\\Setup Disk\\files\\tool -x", u"D:\\Setup Disk\\files\\tool.exe"},
      {u"\"D:\\Setup Disk\\files\\tool.exe\" -x", u"D:\\Setup Disk\\files\\tool.exe"},
      {u"\"D:\\nothing.exe\"", nullptr},
      // A leading blank or tab makes the program name empty.
      {u" D:\\Setup Disk\\files\\tool -x", nullptr},
      {u"\t\"D:\\Setup Disk\\files\\tool.exe\" -x", nullptr},
  };
  for (const auto& c : cases) {
    win32::medium::ClearJournal();
    std::u16string cmd = c.cmd;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    SetLastError(0);
    const BOOL started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    ASSERT_EQ(started != FALSE, c.program != nullptr) << win32::Utf16ToUtf8(c.cmd);
    if (!started) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << win32::Utf16ToUtf8(c.cmd);
      continue;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    const auto runs = win32::medium::ReadJournal();
    ASSERT_EQ(runs.size(), 1u) << win32::Utf16ToUtf8(c.cmd);
    EXPECT_EQ(runs[0].program, c.program);
    EXPECT_EQ(runs[0].commandLine, c.cmd);
  }
}

TEST_F(Processes, RunningProgramIsListedWaitedForAndTerminated) {
  SetBehaviour(u"vnx.exe", "hang");
  HANDLE h = Start(u"C:\\Program Files (x86)\\Halbrook\\Vornex2025\\vnx.exe");
  const DWORD pid = GetProcessId(h);
  // The program shows in the snapshot once it runs.
  bool listed = false;
  for (int i = 0; i < 6000 && !listed; ++i) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    ASSERT_TRUE(Process32FirstW(snap, &pe));
    EXPECT_EQ(pe.th32ProcessID, 0u);
    while (Process32NextW(snap, &pe))
      if (pe.th32ProcessID == pid) listed = std::u16string(pe.szExeFile) == u"vnx.exe";
    CloseHandle(snap);
    if (!listed) usleep(5000);
  }
  EXPECT_TRUE(listed);

  char device[261] = {};
  EXPECT_GT(GetProcessImageFileNameA(h, device, sizeof device), 0u);
  EXPECT_STREQ(device, "\\Device\\HarddiskVolume3\\Program Files (x86)\\Halbrook\\Vornex2025\\vnx.exe");

  EXPECT_EQ(WaitForSingleObject(h, 30), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(h, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  HANDLE other = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(TerminateProcess(other, 9));
  EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(h, &code));
  EXPECT_EQ(code, 9u);
  EXPECT_FALSE(TerminateProcess(h, 0));  // already ended
  CloseHandle(other);
  CloseHandle(h);
}

// Starts `sleep` as a process that the stand-in did not start (its
// environment naming the machine and the product's helper), with the id
// `id` where that is above 0; its id, or -1 with errno.
pid_t StartOutside(pid_t id) {
  const std::string root = std::string(win32::kMachineRootEnv) + "=" +
                           std::filesystem::weakly_canonical(win32::GetMachineRoot()).string();
  const std::string program = "VORNEX_PROGRAM=C:\\Program Files (x86)\\Halbrook\\Vornex2025\\vxqi.exe";
  char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("100"), nullptr};
  char* const envp[] = {const_cast<char*>(root.c_str()), const_cast<char*>(program.c_str()), nullptr};
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = id > 0 ? reinterpret_cast<std::uintptr_t>(&id) : 0;
  args.set_tid_size = id > 0 ? 1 : 0;
  const long pid = ::syscall(SYS_clone3, &args, sizeof args);
  if (pid == 0) {
    ::execve("/bin/sleep", argv, envp);
    ::_exit(127);
  }
  return static_cast<pid_t>(pid);
}

// Starts `program` from another process of the machine, a child of this
// one that then waits for the program, and so removes its record once it
// ends; the program's id, and that process in `starter`.
pid_t StartFromAnotherProcess(const std::u16string& program, pid_t& starter) {
  int report[2];
  if (::pipe(report) != 0) return -1;
  starter = ::fork();
  if (starter == 0) {
    std::u16string cmd = u"\"" + program + u"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    pid_t pid = -1;
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      pid = static_cast<pid_t>(pi.dwProcessId);
    (void)!::write(report[1], &pid, sizeof pid);
    if (pid > 0) WaitForSingleObject(pi.hProcess, INFINITE);
    ::_exit(0);
  }
  pid_t pid = -1;
  if (starter < 0 || ::read(report[0], &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) pid = -1;
  ::close(report[0]);
  ::close(report[1]);
  return pid;
}

// A process another process of the machine started, opened by its id
// (held by its pidfd), that has ended, whose id the system has since given
// to another process, with the record of the one that ended left at the
// id (as a starter that never saw it end leaves it) and an exit code at
// the id as the later process would leave it: the handle is of the one
// that ended, and nothing of the later one is ended, taken or named; the
// record left is no way to open the later one, and goes once a look at
// the machine's processes sees its process gone.
TEST_F(Processes, AnOpenedProcessIsNeverALaterOneWithItsId) {
  const std::u16string vnx = u"C:\\Program Files (x86)\\Halbrook\\Vornex2025\\vnx.exe";
  SetBehaviour(u"vnx.exe", "hang");
  ASSERT_TRUE(Install(vnx));
  pid_t starter = -1;
  const pid_t first = StartFromAnotherProcess(vnx, starter);
  ASSERT_GT(first, 0);
  const std::filesystem::path record = root_ / "kernel" / "started" / std::to_string(first);
  const std::string recorded = machinetest::ReadHostFile(record);
  ASSERT_NE(recorded, "");
  HANDLE h = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(first));
  ASSERT_NE(h, nullptr);
  char device[261] = {};
  EXPECT_GT(GetProcessImageFileNameA(h, device, sizeof device), 0u);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  int status = -1;
  ASSERT_EQ(::waitpid(starter, &status, 0), starter);  // it saw the end, and its id is free
  EXPECT_FALSE(std::filesystem::exists(record)) << "the starter that waited left the record";
  // Its id given on a later tick of the clock start times are kept in:
  // one process is told from another by its id and start time.
  const unsigned long long started = std::strtoull(recorded.c_str(), nullptr, 10);
  const auto ticksNow = [] {
    std::ifstream in("/proc/uptime");
    double seconds = 0;
    in >> seconds;
    return static_cast<unsigned long long>(seconds * static_cast<double>(::sysconf(_SC_CLK_TCK)));
  };
  while (ticksNow() <= started + 1) ::usleep(1000);
  const pid_t later = StartOutside(first);
  if (later < 0) {
    CloseHandle(h);
    GTEST_SKIP() << "no process could be given the id of the one that ended: " << std::strerror(errno);
  }
  vxtest::WriteWholeFile(record, recorded);
  const std::filesystem::path code = root_ / "kernel" / "exitcode" / std::to_string(first);
  const std::string laterCode = "55 " + std::to_string(win32::detail::HostStartTime(std::to_string(later))) + "\n";
  vxtest::WriteWholeFile(code, laterCode);

  EXPECT_FALSE(TerminateProcess(h, 0));
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0) << "the later process is taken for the one that ended";
  DWORD exit = 7;
  EXPECT_TRUE(GetExitCodeProcess(h, &exit));
  EXPECT_EQ(exit, 0u) << "the later process's code is taken";
  EXPECT_EQ(machinetest::ReadHostFile(code), laterCode) << "the later process's code is taken away";
  EXPECT_EQ(GetProcessImageFileNameA(h, device, sizeof device), 0u) << "the later process is named: " << device;
  HANDLE again = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(first));
  EXPECT_EQ(again, nullptr) << "the record left opens the later process";
  if (again) {
    TerminateProcess(again, 0);
    CloseHandle(again);
  }
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe))
    EXPECT_NE(pe.th32ProcessID, static_cast<DWORD>(first)) << "the later process is listed";
  CloseHandle(snap);
  EXPECT_FALSE(std::filesystem::exists(record)) << "the record of a process seen ended stays";
  EXPECT_EQ(::waitpid(later, nullptr, WNOHANG), 0) << "the later process was ended";
  ::kill(later, SIGKILL);
  ::waitpid(later, nullptr, 0);
  std::filesystem::remove(code);
  CloseHandle(h);
}

// A program nobody waits for: its record goes once the stand-in sees it
// end, whether the handle was closed before (the process that started it
// reaps it) or the starter ended first (a later look at the machine's
// processes finds it gone); one written since at its name for a later
// process with the id stays.
TEST_F(Processes, AStartRecordGoesOnceItsProcessIsSeenEndedWaitedForOrNot) {
  SetBehaviour(u"pkg.exe", "exit 3");
  HANDLE h = Start(u"D:\\pkg.exe");
  const std::filesystem::path record = root_ / "kernel" / "started" / std::to_string(GetProcessId(h));
  ASSERT_TRUE(std::filesystem::exists(record));
  CloseHandle(h);
  EXPECT_TRUE(machinetest::WaitFor([&] { return !std::filesystem::exists(record); }))
      << "the record of a program not waited for stays";

  // A record at its name written since for a later process with the id
  // is not its record, even as a file of the same identity (the freed
  // inode of the record it replaced; here the record rewritten in place
  // while the program ended is still to be reaped): it stays as the
  // program is reaped.
  HANDLE waited = Start(u"D:\\pkg.exe");
  const std::string id = std::to_string(GetProcessId(waited));
  const std::filesystem::path its = root_ / "kernel" / "started" / id;
  ASSERT_TRUE(machinetest::WaitFor([&] {
    std::ifstream in("/proc/" + id + "/stat");
    std::string line;
    return std::getline(in, line) && line.size() > line.rfind(')') + 2 && line[line.rfind(')') + 2] == 'Z';
  })) << "the program does not end";
  const std::string later = "1\tC:\\later.exe\n";
  std::ofstream(its, std::ios::binary | std::ios::trunc) << later;
  EXPECT_EQ(WaitForSingleObject(waited, 5000), WAIT_OBJECT_0);
  CloseHandle(waited);
  EXPECT_EQ(machinetest::ReadHostFile(its), later) << "a later process's record went";
  std::filesystem::remove(its);

  // Its starter ends before it: the program is this process's to reap.
  SetBehaviour(u"vnx.exe", "hang");
  const std::u16string vnx = u"C:\\Program Files (x86)\\Halbrook\\Vornex2025\\vnx.exe";
  ASSERT_TRUE(Install(vnx));
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  pid_t starter = -1;
  const pid_t orphan = StartFromAnotherProcess(vnx, starter);
  ASSERT_GT(orphan, 0);
  ASSERT_EQ(::kill(starter, SIGKILL), 0);
  ASSERT_EQ(::waitpid(starter, nullptr, 0), starter);
  const std::filesystem::path left = root_ / "kernel" / "started" / std::to_string(orphan);
  EXPECT_TRUE(std::filesystem::exists(left));
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);  // it runs: its record stays
  CloseHandle(snap);
  EXPECT_TRUE(std::filesystem::exists(left)) << "the record of a live process went";
  ASSERT_EQ(::kill(orphan, SIGKILL), 0);
  EXPECT_EQ(::waitpid(orphan, nullptr, 0), orphan);
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
  snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  CloseHandle(snap);
  EXPECT_FALSE(std::filesystem::exists(left)) << "the record of a process gone stays";
}

// A snapshot of the machine's processes whose records cannot be read whole
// (a read error after the first) fails with the host's error: some of them
// are never listed as all of them.
TEST_F(Processes, ASnapshotOfRecordsThatCannotBeReadWholeFails) {
  SetBehaviour(u"vnx.exe", "hang");
  const std::u16string vnx = u"C:\\Program Files (x86)\\Halbrook\\Vornex2025\\vnx.exe";
  const HANDLE running[] = {Start(vnx), Start(vnx)};
  {
    const FailingListing failing(root_ / "kernel" / "started");
    EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_GT(failing.Failed(), 0);
  }
  const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  EXPECT_NE(snap, INVALID_HANDLE_VALUE);
  CloseHandle(snap);
  for (const HANDLE h : running) {
    EXPECT_TRUE(TerminateProcess(h, 9));
    EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
    CloseHandle(h);
  }
}

TEST_F(Processes, OnlyProcessesOfThisMachineCanBeOpened) {
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 0), nullptr);
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(getppid())), nullptr);
}

TEST_F(Processes, DrivesAndDevicesAgree) {
  WCHAR drives[64] = {};
  const DWORD n = GetLogicalDriveStringsW(64, drives);
  EXPECT_EQ(std::u16string(drives, n), std::u16string(u"C:\\\0D:\\\0", 8));
  WCHAR device[64] = {};
  EXPECT_GT(QueryDosDeviceW(u"D:", device, 64), 0u);
  EXPECT_EQ(std::u16string(device), u"\\Device\\HarddiskVolume4");
  EXPECT_EQ(QueryDosDeviceW(u"Q:", device, 64), 0u);
}

TEST_F(Processes, NamedMutexIsOneObjectAcrossProcesses) {
  // Another process of the machine holds it first.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  if (child == 0) {
    HANDLE h = CreateMutexW(nullptr, FALSE, u"VornexSetupMutex");
    const char ok = h && GetLastError() == ERROR_SUCCESS ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    char c;
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  HANDLE first = CreateMutexW(nullptr, FALSE, u"VornexSetupMutex");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE second = CreateMutexW(nullptr, FALSE, u"VornexSetupMutex");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  (void)!write(done[1], "x", 1);
  int status = -1;
  waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  CloseHandle(second);
  CloseHandle(first);

  // Once every holder has closed it, the next creation makes a new one.
  HANDLE again = CreateMutexW(nullptr, FALSE, u"VornexSetupMutex");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE other = CreateMutexW(nullptr, FALSE, u"OtherMutex");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(other);
  CloseHandle(again);
}

// A mutex's file is the machine's own: a link someone put at its name is
// not opened, so the file it names outside the machine is neither made nor
// read, and the mutex cannot be had.
TEST_F(Processes, NamedMutexIsNeverMadeThroughALinkAtItsFile) {
  const std::filesystem::path folder = root_ / "kernel" / "mutex";
  std::filesystem::create_directories(folder);
  const std::filesystem::path outside = machinetest::MakeTempRoot("vxoutside");
  std::filesystem::create_symlink(outside / "made", folder / "6c696e6b6564");  // "linked" in hex
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"linked"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside / "made")));
  std::error_code ec;
  std::filesystem::remove_all(outside, ec);
}

// The stand-in's own folders: a call that needs one it cannot make fails,
// saying so, rather than going on without it.
TEST_F(Processes, ACallWhoseOwnFolderCannotBeMadeFails) {
  const std::filesystem::path kernel = root_ / "kernel";
  std::filesystem::create_directories(kernel);
  ASSERT_TRUE(Install(u"D:\\pkg.exe"));

  vxtest::WriteWholeFile(kernel / "exitcode", "");  // a file where the exit codes' folder belongs
  std::u16string cmd = u"\"D:\\pkg.exe\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(win32::medium::ReadJournal().empty());  // nothing started

  vxtest::WriteWholeFile(kernel / "mutex", "");
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"one"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  std::filesystem::create_directories(kernel / "shell.log");  // the log cannot be written
  WriteFile(u"D:\\Readme.rtf", "{\\rtf1}");
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(ShellExecuteW(nullptr, u"open", u"D:\\Readme.rtf", nullptr, nullptr, SW_SHOW)),
            5u);  // SE_ERR_ACCESSDENIED

  std::filesystem::create_directories(root_ / "medium");
  vxtest::WriteWholeFile(root_ / "medium" / "behaviour", "");
  EXPECT_THROW(SetBehaviour(u"pkg.exe", "exit 3"), std::runtime_error);
}

// A start that fails tells its own cause, never an earlier start's: each
// of these fails before it could meet the machine's own cause, after a
// start that failed with one.
TEST_F(Processes, AFailedStartNeverReportsAnEarlierStartsCause) {
  ASSERT_TRUE(Install(u"D:\\pkg.exe"));
  win32::HeldFolder held;
  ASSERT_TRUE(held.Make(machinetest::kTempDir, u"Held"));
  const auto start = [](std::u16string cmd) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    return CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  };
  const struct {
    const char* name;
    std::function<bool()> failsEarly;  // true when the start failed
  } cases[] = {
      {"a program that is not there", [&] { return !start(u"\"D:\\gone.exe\""); }},
      {"a command line longer than Windows allows",
       [&] { return !start(u"\"D:\\pkg.exe\" " + std::u16string(win32::kMaxCommandLine, u'x')); }},
      {"a start from no file",
       [] {
         std::u16string cmd = u"\"D:\\pkg.exe\"";
         PROCESS_INFORMATION pi{};
         return !win32::CreateProcessFromFile(-1, u"D:\\pkg.exe", cmd.data(), -1, -1, nullptr, &pi);
       }},
      {"a held folder's file it did not make",
       [&] {
         return reinterpret_cast<ULONG_PTR>(win32::ShellExecuteHeld(held, u"gone.exe", nullptr, SW_SHOW)) <= 32u;
       }},
      {"the shell's start of a program that is not there",
       [] {
         return reinterpret_cast<ULONG_PTR>(ShellExecuteW(nullptr, u"open", u"D:\\gone.exe", nullptr, nullptr,
                                                          SW_SHOW)) <= 32u;
       }},
  };
  const std::filesystem::path codes = root_ / "kernel" / "exitcode";
  for (const auto& c : cases) {
    std::filesystem::remove_all(codes);
    ASSERT_TRUE(vxtest::WriteWholeFile(codes, ""));  // a file where the exit codes' folder belongs
    ASSERT_FALSE(start(u"\"D:\\pkg.exe\""));
    ASSERT_EQ(win32::Utf16ToUtf8(win32::LastStartProblem()), codes.string() + " cannot be made (Not a directory)");
    std::filesystem::remove(codes);
    EXPECT_TRUE(c.failsEarly()) << c.name;
    EXPECT_EQ(win32::Utf16ToUtf8(win32::LastStartProblem()), "") << c.name;
  }
  EXPECT_TRUE(win32::medium::ReadJournal().empty());  // nothing started
}

TEST_F(Processes, BehavioursAreTheStandInsOwnWhateverTheUmask) {
  const mode_t old = ::umask(0);
  SetBehaviour(u"pkg.exe", "exit 3");
  ::umask(old);
  struct stat folder {}, file {};
  ASSERT_EQ(::stat((root_ / "medium" / "behaviour").c_str(), &folder), 0);
  ASSERT_EQ(::stat((root_ / "medium" / "behaviour" / "pkg.exe").c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  HANDLE h = Start(u"D:\\pkg.exe");
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
  DWORD exit = 0;
  EXPECT_TRUE(GetExitCodeProcess(h, &exit));
  EXPECT_EQ(exit, 3u);  // still read by the program
  CloseHandle(h);
}

}  // namespace

namespace {

TEST_F(Processes, ShellStartsProgramsAndOpensDocuments) {
  ASSERT_TRUE(Install(u"D:\\Setup Disk\\Pellmor.exe"));
  SetBehaviour(u"pellmor.exe", "exit 0");
  EXPECT_GT(reinterpret_cast<ULONG_PTR>(
                ShellExecuteW(nullptr, u"open", u"D:\\Setup Disk\\Pellmor.exe", u"/norestart", nullptr, SW_SHOW)),
            32u);
  for (int i = 0; i < 6000 && win32::medium::ReadJournal().empty(); ++i) usleep(5000);
  const auto runs = win32::medium::ReadJournal();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].commandLine, u"\"D:\\Setup Disk\\Pellmor.exe\" /norestart");
  EXPECT_EQ(runs[0].show, SW_SHOW);

  WriteFile(u"D:\\Setup Disk\\Privacy Policy.rtf", "{\\rtf1}");
  EXPECT_GT(reinterpret_cast<ULONG_PTR>(
                ShellExecuteW(nullptr, u"open", u"D:\\Setup Disk\\Privacy Policy.rtf", nullptr, nullptr, SW_SHOW)),
            32u);
  std::ifstream log(root_ / "kernel" / "shell.log");
  std::string line;
  std::getline(log, line);
  EXPECT_EQ(line, "open\tD:\\Setup Disk\\Privacy Policy.rtf");
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(
                ShellExecuteW(nullptr, u"open", u"D:\\Setup Disk\\gone.rtf", nullptr, nullptr, SW_SHOW)),
            2u);
}

}  // namespace

namespace {

// Descriptors the caller holds open, not close-on-exec, are not open in a
// program it starts, by any start: a Windows program started without
// inherited handles gets none of its caller's. Only the one a start is
// told to keep (a held folder's record) stays open. The program, a
// script, writes down whether it has each.
TEST_F(Processes, AStartedProgramGetsNoneOfItsCallersDescriptors) {
  constexpr int kCallers = 200, kKept = 201;
  const int open = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(open, 0);
  ASSERT_EQ(::dup2(open, kCallers), kCallers);
  ASSERT_EQ(::dup3(open, kKept, O_CLOEXEC), kKept);
  ::close(open);
  std::filesystem::path host;
  ASSERT_TRUE(win32::MapPath(u"D:\\fds.exe", host));
  const std::filesystem::path seen = root_ / "seen";
  std::string script = "#!/bin/sh\n";
  for (const int fd : {kCallers, kKept})
    script += "if [ -e /proc/$$/fd/" + std::to_string(fd) + " ]; then w=\"$w open\"; else w=\"$w closed\"; fi\n";
  script += "echo $w > " + seen.string() + ".tmp && mv " + seen.string() + ".tmp " + seen.string() + "\n";
  ASSERT_TRUE(vxtest::WriteWholeFile(host, script));
  ASSERT_EQ(::chmod(host.c_str(), 0755), 0);
  const int program = ::open(host.c_str(), O_RDONLY);
  ASSERT_GE(program, 0);
  const auto started = [](BOOL ok, PROCESS_INFORMATION& pi) {
    if (!ok) return false;
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return true;
  };
  const struct {
    const char* name;
    std::function<bool()> start;
    const char* seen;  // whether the caller's, and the one kept, are open
  } kStarts[] = {
      {"CreateProcessW",
       [&] {
         std::u16string cmd = u"\"D:\\fds.exe\"";
         PROCESS_INFORMATION pi{};
         return started(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi),
                        pi);
       },
       "closed closed"},
      {"a start from a descriptor",
       [&] {
         std::u16string cmd = u"\"D:\\fds.exe\"";
         PROCESS_INFORMATION pi{};
         return started(win32::CreateProcessFromFile(program, u"D:\\fds.exe", cmd.data(), -1, kKept, nullptr, &pi),
                        pi);
       },
       "closed open"},
      {"ShellExecuteW",
       [] {
         return reinterpret_cast<ULONG_PTR>(ShellExecuteW(nullptr, u"open", u"D:\\fds.exe", nullptr, nullptr,
                                                          SW_SHOW)) > 32u;
       },
       "closed closed"},
  };
  for (const auto& s : kStarts) {
    SCOPED_TRACE(s.name);
    std::filesystem::remove(seen);
    ASSERT_TRUE(s.start());
    // The shell's starts do not wait: the script's word, once written.
    for (int i = 0; i < 6000 && !std::filesystem::exists(seen); ++i) usleep(5000);
    std::string words;
    std::getline(std::ifstream(seen), words);
    EXPECT_EQ(words, s.seen);
  }
  ::close(program);
  ::close(kCallers);
  ::close(kKept);
}

}  // namespace

namespace {

// The starts of a program by each way in: by its path (CreateProcessW,
// ShellExecuteW) and from its open file (win32::CreateProcessFromFile).
// Each returns whether the start succeeded, and, where it did, waits for
// the program to end.
struct StartWay {
  const char* name;
  std::function<bool(const std::u16string& program, int fd, const std::u16string& args)> start;
};
bool Ended(BOOL ok, PROCESS_INFORMATION& pi) {
  if (!ok) return false;
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return true;
}
const StartWay kStartWays[] = {
    {"CreateProcessW",
     [](const std::u16string& program, int, const std::u16string& args) {
       std::u16string cmd = u"\"" + program + u"\"" + args;
       PROCESS_INFORMATION pi{};
       return Ended(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi),
                    pi);
     }},
    {"a start from a descriptor",
     [](const std::u16string& program, int fd, const std::u16string& args) {
       std::u16string cmd = u"\"" + program + u"\"" + args;
       PROCESS_INFORMATION pi{};
       return Ended(win32::CreateProcessFromFile(fd, program, cmd.data(), -1, -1, nullptr, &pi), pi);
     }},
};

// A program started inherits nothing of its caller's signal state or
// umask, by any start: none of the signals its caller blocks is blocked in
// it, none its caller ignores is ignored (SIGPIPE among them, and the C
// library's own two, which the library's sigaction cannot put back), one
// its caller catches is at its default, and its umask is 022 under a
// caller's 077, as a Windows program has no such state to inherit. The
// program, a native one, writes down its state.
TEST_F(Processes, AStartedProgramInheritsNoSignalStateOrUmaskOfItsCaller) {
  std::filesystem::path host;
  ASSERT_TRUE(win32::MapPath(u"D:\\state.exe", host));
  std::filesystem::copy_file(SIGNAL_STATE, host, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(host, std::filesystem::perms(0755));
  const int program = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(program, 0);
  const std::filesystem::path seen = root_ / "seen";
  // The caller's state: SIGUSR2 blocked in the starting thread, SIGQUIT,
  // SIGUSR1 and SIGPIPE ignored, SIGTERM caught.
  const int ignored[] = {SIGQUIT, SIGUSR1, SIGPIPE};
  struct sigaction ignore {}, catcher {}, before[3] {}, term {};
  ignore.sa_handler = SIG_IGN;
  catcher.sa_handler = [](int) {};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(::sigaction(ignored[i], &ignore, &before[i]), 0);
  ASSERT_EQ(::sigaction(SIGTERM, &catcher, &term), 0);
  // The C library's own two ignored and blocked, by the system's calls.
  const int librarys[] = {__SIGRTMIN, __SIGRTMIN + 1};
  win32::signals::SystemAction ignoreOwn, librarysBefore[2];
  ignoreOwn.handler = reinterpret_cast<void*>(SIG_IGN);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(win32::signals::ReadSystemAction(librarys[i], librarysBefore[i]));
    ASSERT_TRUE(win32::signals::SetSystemAction(librarys[i], ignoreOwn));
  }
  std::uint64_t systemMask = 0;
  ASSERT_TRUE(win32::signals::SetSystemMask((std::uint64_t{1} << (SIGUSR2 - 1)) | (std::uint64_t{3} << (__SIGRTMIN - 1)),
                                            &systemMask));
  const mode_t umask = ::umask(077);
  std::vector<std::string> states;
  for (const auto& way : kStartWays) {
    std::filesystem::remove(seen);
    const bool started = way.start(u"D:\\state.exe", program, u" " + win32::Utf8ToUtf16(seen.string()));
    std::ifstream in(seen);
    std::string state = std::string(way.name) + (started ? ":" : ": not started");
    for (std::string line; std::getline(in, line);) state += " " + line;
    states.push_back(state);
  }
  ::umask(umask);
  win32::signals::SetSystemMask(systemMask);
  for (int i = 0; i < 2; ++i) win32::signals::SetSystemAction(librarys[i], librarysBefore[i]);
  for (int i = 0; i < 3; ++i) ::sigaction(ignored[i], &before[i], nullptr);
  ::sigaction(SIGTERM, &term, nullptr);
  ::close(program);
  EXPECT_EQ(states, (std::vector<std::string>{
                        "CreateProcessW: Umask:\t0022 SigBlk:\t0000000000000000 SigIgn:\t0000000000000000",
                        "a start from a descriptor: Umask:\t0022 SigBlk:\t0000000000000000 SigIgn:\t0000000000000000",
                    }));
}

// This program's own sigfillset stands in front of the C library's: armed
// with a signal, the first call made in a child of this process (the
// first call of a start's child, as it sets its signals) sends the child
// that signal, as a signal of another process's may reach it there. The
// caller's handler of it notes the process it ran in.
using SigfillsetCall = int (*)(sigset_t*);
SigfillsetCall g_realSigfillset = nullptr;  // resolved before any start
pid_t g_seamParent = 0;
volatile sig_atomic_t g_seamSignal = 0;  // shared with a start's child until its exec
volatile sig_atomic_t g_callersHandlerRanIn = 0;

}  // namespace

extern "C" int sigfillset(sigset_t* set) {
  if (g_seamSignal && ::getpid() != g_seamParent) {
    const int signal = g_seamSignal;
    g_seamSignal = 0;
    ::syscall(SYS_tgkill, ::getpid(), ::gettid(), signal);
  }
  return g_realSigfillset ? g_realSigfillset(set) : (std::memset(set, 0xFF, sizeof *set), 0);
}

namespace {

// A child that ends before its program starts is a start that failed, by
// either start, never a process of the program's: one whose exec fails
// (the system refuses it, EACCES), one that a signal ends before the
// program replaces it (SIGSYS, as the system sends it for an exec it
// traps), and one a signal reaches as it starts (USR1, which the caller
// catches: its handler never runs in the child, which ends by it once its
// signals are its own). Each start is made in a thread of its own whose
// every child the system treats so (a seccomp filter at the exec calls);
// nothing else of the process is.
TEST_F(Processes, AChildThatEndsBeforeItsProgramStartsIsAFailedStart) {
  ASSERT_TRUE(Install(u"D:\\pkg.exe"));
  std::filesystem::path host;
  ASSERT_TRUE(win32::MapPath(u"D:\\pkg.exe", host));
  const int program = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(program, 0);
  const struct {
    const char* name;
    unsigned action;  // what the system does at the child's exec
    DWORD error;      // the start's last error
    int signal = 0;   // sent to the child at its first call
  } kEnds[] = {
      {"an exec the system refuses", SECCOMP_RET_ERRNO | EACCES, ERROR_ACCESS_DENIED},
      {"a signal before the program starts", SECCOMP_RET_TRAP, ERROR_PROCESS_ABORTED},
      {"a signal the caller catches, as the child starts", SECCOMP_RET_ALLOW, ERROR_PROCESS_ABORTED, SIGUSR1},
      {"the C librarys own signal, which the caller catches, as the child starts", SECCOMP_RET_ALLOW,
       ERROR_PROCESS_ABORTED, __SIGRTMIN},
  };
  g_realSigfillset = reinterpret_cast<SigfillsetCall>(::dlsym(RTLD_NEXT, "sigfillset"));
  ASSERT_NE(g_realSigfillset, nullptr);
  g_seamParent = ::getpid();
  struct sigaction noting {}, before {};
  noting.sa_handler = [](int) { g_callersHandlerRanIn = ::getpid(); };
  ASSERT_EQ(::sigaction(SIGUSR1, &noting, &before), 0);
  // The same handler for the C library's own signal, which only the
  // system's call gives one: USR1's action as the library spelt it.
  win32::signals::SystemAction notingOwn, ownBefore;
  ASSERT_TRUE(win32::signals::ReadSystemAction(SIGUSR1, notingOwn));
  ASSERT_TRUE(win32::signals::ReadSystemAction(__SIGRTMIN, ownBefore));
  ASSERT_TRUE(win32::signals::SetSystemAction(__SIGRTMIN, notingOwn));
  for (const auto& end : kEnds) {
    for (const auto& way : kStartWays) {
      SCOPED_TRACE(std::string(end.name) + ", " + way.name);
      g_callersHandlerRanIn = 0;
      g_seamSignal = end.signal;
      sock_filter filter[] = {
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 2, 0),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 1, 0),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
          BPF_STMT(BPF_RET | BPF_K, end.action),
      };
      sock_fprog trap{static_cast<unsigned short>(std::size(filter)), filter};
      bool filtered = false, started = true;
      DWORD error = 0;
      std::thread([&] {
        filtered = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                   ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &trap) == 0;
        if (!filtered) return;
        SetLastError(ERROR_SUCCESS);
        started = way.start(u"D:\\pkg.exe", program, u"");
        error = GetLastError();
      }).join();
      g_seamSignal = 0;
      ASSERT_TRUE(filtered) << std::strerror(errno);
      EXPECT_FALSE(started);
      EXPECT_EQ(error, end.error);
      EXPECT_EQ(g_callersHandlerRanIn, 0) << "the caller's handler ran in the child";
      std::error_code ec;
      EXPECT_TRUE(std::filesystem::is_empty(root_ / "kernel" / "started", ec) || ec);  // no process recorded
    }
  }
  ::sigaction(SIGUSR1, &before, nullptr);
  win32::signals::SetSystemAction(__SIGRTMIN, ownBefore);
  ::close(program);
  EXPECT_TRUE(win32::medium::ReadJournal().empty());  // nothing started
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The identity ("<device>:<inode>") of a host folder, as the stand-in
// program told "folder" writes down the one it was started in.
std::string FolderIdentity(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return "<none>";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Starts `cmd` in the current folder `folder` (this process's where null)
// and waits for it; whether it started.
bool StartAndWait(std::u16string cmd, LPCWSTR folder = nullptr) {
  PROCESS_INFORMATION pi{};
  return Ended(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, nullptr, &pi), pi);
}

// The drive D: held, its folder then moved aside and another put at its
// name: each call that reaches a name on the drive by its path reaches it
// through the folder held, never the new one: the program a start runs,
// the current folder a start gives it (the one asked for, or this
// process's own), and the document the shell opens. Each case makes what
// the drive holds (`held`, in the drive's folder before the move) and what
// the new folder holds (`put`), then calls (`check`, given where the held
// folder lies now).
struct HeldDriveCall {
  const char* name;
  std::function<void(const fs::path& drive)> held;
  std::function<void(const fs::path& drive)> put;
  std::function<void(const fs::path& held)> check;
};
void PrintTo(const HeldDriveCall& c, std::ostream* os) { *os << c.name; }
class HeldDriveCalls : public Processes, public ::testing::WithParamInterface<HeldDriveCall> {};

TEST_P(HeldDriveCalls, ReachTheFolderHeldNeverTheOneNowAtItsName) {
  const HeldDriveCall& c = GetParam();
  const fs::path drive = root_ / "D";
  c.held(drive);
  fs::path host;
  ASSERT_TRUE(win32::MapPath(u"D:\\", host));  // the drive held
  const fs::path held = machinetest::MoveAsideAndReplace(drive);
  c.put(drive);
  c.check(held);
}

// The program that writes down the folder it was started in, on C:.
void FolderProgram() {
  ASSERT_TRUE(Install(u"C:\\Tools\\where.exe"));
  SetBehaviour(u"where.exe", "folder");
}

const HeldDriveCall kHeldDriveCalls[] = {
    {"the program a start runs",
     [](const fs::path&) { ASSERT_TRUE(Install(u"D:\\tool.exe")); },
     [](const fs::path& drive) {
       // A program of another's at the name, which marks that it ran.
       ASSERT_TRUE(vxtest::WriteWholeFile(drive / "tool.exe",
                                          "#!/bin/sh\ntouch '" + (drive.parent_path() / "new-ran").string() + "'\n"));
       fs::permissions(drive / "tool.exe", fs::perms(0755));
     },
     [](const fs::path& held) {
       ASSERT_TRUE(StartAndWait(u"\"D:\\tool.exe\""));
       const auto runs = win32::medium::ReadJournal();
       ASSERT_EQ(runs.size(), 1u);
       EXPECT_EQ(runs[0].program, u"D:\\tool.exe");
       EXPECT_FALSE(fs::exists(held.parent_path() / "new-ran"));
     }},
    {"the current folder a start is given",
     [](const fs::path& drive) {
       FolderProgram();
       fs::create_directory(drive / "Work");
     },
     [](const fs::path& drive) { fs::create_directory(drive / "Work"); },
     [](const fs::path& held) {
       ASSERT_TRUE(StartAndWait(u"\"C:\\Tools\\where.exe\"", u"D:\\Work"));
       const auto in = win32::medium::StartedIn();
       ASSERT_EQ(in.size(), 1u);
       EXPECT_EQ(in[0].second, FolderIdentity(held / "Work"));
     }},
    {"the current folder of this process, a start's",
     [](const fs::path& drive) {
       FolderProgram();
       fs::create_directory(drive / "Work");
       ASSERT_TRUE(SetCurrentDirectoryW(u"D:\\Work"));
     },
     [](const fs::path& drive) { fs::create_directory(drive / "Work"); },
     [](const fs::path& held) {
       ASSERT_TRUE(StartAndWait(u"\"C:\\Tools\\where.exe\""));
       const auto in = win32::medium::StartedIn();
       ASSERT_EQ(in.size(), 1u);
       EXPECT_EQ(in[0].second, FolderIdentity(held / "Work"));
     }},
    {"the document the shell opens",
     [](const fs::path& drive) { ASSERT_TRUE(vxtest::WriteWholeFile(drive / "held.rtf", "{\\rtf1}")); },
     [](const fs::path& drive) { ASSERT_TRUE(vxtest::WriteWholeFile(drive / "new.rtf", "{\\rtf1}")); },
     [](const fs::path& held) {
       const auto open = [](const char16_t* file) {
         return reinterpret_cast<ULONG_PTR>(ShellExecuteW(nullptr, u"open", file, nullptr, nullptr, SW_SHOW));
       };
       EXPECT_GT(open(u"D:\\held.rtf"), 32u);
       EXPECT_EQ(open(u"D:\\new.rtf"), 2u);  // SE_ERR_FNF
       EXPECT_EQ(machinetest::ReadHostFile(held.parent_path() / "kernel" / "shell.log"), "open\tD:\\held.rtf\n");
     }},
};
INSTANTIATE_TEST_SUITE_P(Processes, HeldDriveCalls, ::testing::ValuesIn(kHeldDriveCalls), CaseName());

}  // namespace
