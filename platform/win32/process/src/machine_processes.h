// The processes of this machine as the process, snapshot, device-path and
// shell functions see them: host processes started with this machine root,
// each named by the Windows path of its program.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace win32::detail {

struct MachineProcess {
  pid_t pid;
  pid_t parent;
  std::u16string program;  // Windows path
};

// The live processes of this machine, other than this one. `error`, where
// given: the host's errno where the records of the processes could not be
// read whole (those read before are given), else 0.
std::vector<MachineProcess> MachineProcesses(int* error = nullptr);

// The Windows path of this program.
std::u16string OwnProgramPath();

// The Windows program path of a process of the machine (or this one); empty
// for a process of another machine or none.
std::u16string ProgramOf(pid_t pid);

// The file name of a Windows path (after its last separator).
std::u16string FileNamePart(std::u16string_view path);

// Forgets why this thread's last start failed: every start begins so,
// whatever step it then fails at, so that it never reports an earlier
// start's cause (win32::LastStartProblem).
void ForgetStartProblem();

}  // namespace win32::detail
