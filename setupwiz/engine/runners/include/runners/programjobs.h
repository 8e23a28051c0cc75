// Every program the run starts (a package, a prerequisite, regsvr32.exe,
// msiexec.exe, vnx.exe, the registration helper, the uninstaller, a
// document that is a program) runs in a job of its own, with every process
// it starts: a program the run waits for has ended only once each of them
// has. What a program leaves running once its own process has ended (a
// service, an updater, a program it hands over to), and all of a program
// the run does not wait for, is followed from then on: while any of it
// runs every wait of the run takes the records' look
// (ProcessesTheRunsProgramsLeftRun), and as each of its processes ends the
// look is taken again (AProcessAProgramLeftEnded, engine/runwaits.h), by a
// thread of its own that waits on the jobs' completion port, made once a
// program first leaves something running. The run never waits for such a
// process: at its end it names those still running
// (EndFollowingTheRunsPrograms).
#pragma once

#include <vector>

#include "win32core/cstring.h"
#include "win32process/job.h"

class ProgramJob {
 public:
  // A job for the program `program` (its name as the run says it): made,
  // and its processes followed, where Made().
  explicit ProgramJob(const CString& program);
  ~ProgramJob();
  ProgramJob(const ProgramJob&) = delete;
  ProgramJob& operator=(const ProgramJob&) = delete;

  // Why no job could be made (a job or its port): empty where it was.
  const CString& Why() const { return m_why; }
  bool Made() const { return m_why.IsEmpty(); }
  // The startup information that starts a program in the job: `plain`'s,
  // with the job's attribute.
  STARTUPINFOW* StartupInfo(const STARTUPINFOW& plain);
  // The job's startup attribute list, for a start that takes one.
  LPPROC_THREAD_ATTRIBUTE_LIST Attributes() const { return m_startup.lpAttributeList; }
  // The program's own process, `pid`, has ended (or never started: 0):
  // what it left running is followed from here on, its own end being the
  // run's to judge. Why it cannot be (no thread for it): empty where it
  // is, or where it left nothing. An exception of its following goes on to
  // the caller, the job forgotten as ended.
  CString ProgramEnded(DWORD pid);
  // The program started as the process `pid`, which the run does not wait
  // for: it and all it starts are followed from here on as what a program
  // left running, but for its own process, which the run's end does not
  // name. Why it cannot be, as ProgramEnded says it.
  CString NotWaitedFor(DWORD pid);

 private:
  CString Follow(DWORD own, bool waited);

  CString m_program;
  CString m_why;
  HANDLE m_job = nullptr;
  ULONG_PTR m_key = 0;
  std::vector<unsigned char> m_attributes;
  STARTUPINFOEXW m_startup{};
  bool m_ended = false;
};

// The run's end: its jobs are followed no more, the port is closed, and
// what their programs left that still runs is named, each process once, as
// "process <id> of <program>", in the order the programs ran; a job one of
// whose processes could not be followed is named with why
// ("processes of <program> that Setup could not follow: <why>").
std::vector<CString> EndFollowingTheRunsPrograms();

// What the run says of `running` (EndFollowingTheRunsPrograms) on its last
// line and in install.log: which still run, and what to do; where the
// uninstaller has the product to remove (`removed`), that it removes it.
CString LeftRunningSaid(const std::vector<CString>& running, bool removed);

namespace programjobs_test {
// A run whose end has not come: programs are followed again.
void Reset();
}  // namespace programjobs_test
