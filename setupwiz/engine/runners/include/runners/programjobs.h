// Every program the run starts (a package, a prerequisite, regsvr32.exe,
// msiexec.exe, vnx.exe, the registration helper) runs in a job of its own,
// with every process it starts: a program has ended only once each of
// them has. What a program leaves running once its own process has ended
// (a service, an updater, a program it hands over to) is followed from
// then on: while any of it runs every wait of the run takes the records'
// look (ProcessesTheRunsProgramsLeftRun), and as each of its processes
// ends the look is taken again (AProcessAProgramLeftEnded, engine/runwaits.h),
// by a thread of its own that waits on the jobs' completion port, made
// once a program first leaves something running. The run
// never waits for such a process: at its end it names those still
// running (EndFollowingTheRunsPrograms).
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
  // The program's own process has ended (or never started): what it left
  // running is followed from here on. Why it cannot be (no thread for it):
  // empty where it is, or where it left nothing.
  CString ProgramEnded();

 private:
  CString m_program;
  CString m_why;
  HANDLE m_job = nullptr;
  ULONG_PTR m_key = 0;
  std::vector<unsigned char> m_attributes;
  STARTUPINFOEXW m_startup{};
  bool m_ended = false;
};

// The run's end: its jobs are followed no more, and what their programs
// left that still runs is named, each process once, as "process <id> of
// <program>", in the order the programs ran.
std::vector<CString> EndFollowingTheRunsPrograms();

// What the run says of `running` (EndFollowingTheRunsPrograms) on its last
// line and in install.log: which still run, and what to do.
CString LeftRunningSaid(const std::vector<CString>& running);
