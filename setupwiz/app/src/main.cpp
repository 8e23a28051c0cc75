// The installer on Linux: runs against the machine root (VORNEX_MACHINE_ROOT,
// else the default root) as the program on the medium it lies in.
#include <cerrno>
#include <cstring>
#include <iostream>

#include "app/consoleuser.h"
#include "app/installerapp.h"
#include "app/machinesetup.h"
#include "engine/tipbox.h"
#include "job/installjob.h"
#include "skin/tipdialog.h"
#include "win32core/carried.h"
#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32ui/driver.h"
#include "win32ui/stop.h"

namespace {
// The skinned box; once the run is stopped from outside, nobody is asked
// any more: what the box would say is written instead, and it counts as
// cancelled.
int BoxUnlessStopped(int type, const CString& text, HWND notify) {
  if (win32ui::StopSignal()) {
    ReportLine("no box shown, the run being stopped: " + text.ToUtf8());
    return IDCANCEL;
  }
  return TipMessageBoxEx(type, text, notify);
}
}  // namespace

int main(int argc, char** argv) {
  // A stop by TERM, INT, HUP, QUIT or any other signal that would end the
  // run is only recorded: the run ends as a cancel does, at its next wait,
  // and looks at its records on the way out (CVnxInstallerApp::InitInstance).
  // PIPE is ignored: a line written to a reader that has gone is lost, and
  // the run goes on.
  if (!win32ui::CatchStopSignals()) {
    ReportLine(std::string("a stop of the run could not be caught: ") + std::strerror(errno));
    return 1;
  }
  // An exception the stand-in cannot give back to its caller (a handle's
  // release, in a destructor) fails the run as one of another thread does.
  win32::SetExceptionCarrier(&CarryToTheGuard);
  setupwiz_host::TakeOwnAccountsEnvironment();
  std::string problem;
  const std::filesystem::path self = setupwiz_host::RunningProgramPath(&problem);
  const std::u16string program = self.empty() ? std::u16string() : setupwiz_host::ProgramWindowsPath(self, &problem);
  if (program.empty()) {
    ReportLine(problem);
    return 1;
  }
  win32::SetModulePath(CString(program));
  if (const std::string why = setupwiz_host::ProvideSystemPrograms(); !why.empty()) {
    ReportLine("the machine root " + win32::GetMachineRoot().string() + " cannot be used: " + why);
    return 1;
  }
  SetTipMessageBoxHandler(&BoxUnlessStopped);

  // The pages wait for a user: a script of steps works them, or without one
  // the default user, who accepts every default.
  const std::string script = ConsoleUser::ScriptFromEnvironment();
  if (const win32ui::UiScript steps(script); !steps.error().empty()) {
    ReportLine("SETUPWIZ_SCRIPT: step not understood: " + steps.error());
    return 1;
  }
  int result;
  {
    ConsoleUser user(ConsoleUser::AnswersFromEnvironment(), script);
    // Without its user the run would wait for ever at its first box or
    // page: it ends before the installer starts anything.
    if (!user.NotStarted().empty()) {
      ReportLine("the run cannot be worked: " + user.NotStarted());
      return 1;
    }
    CVnxInstallerApp app;
    app.m_bScripted = !script.empty();
    app.m_report = [](const CString& text) { ReportLine(text.ToUtf8()); };
    app.m_strCommandLine = setupwiz_host::BuildCommandLine(program, argc, argv);
    app.InitInstance();
    app.ExitInstance();
    result = app.m_nRunResult;
  }
  // An exception carried once the run's guard had taken those carried
  // (by the console user's threads, which have ended now, or by a handle's
  // release at the guard's end) is said here.
  if (const std::exception_ptr carried = TakeCarriedException()) {
    ReportLine(RunCouldNotGoOn(carried).ToUtf8());
    result = 1;
  }
  // The platform's own boxes answer at once where no one watches: their
  // texts are told as the skinned boxes' are.
  for (const std::u16string& text : win32ui::PlatformMessageBoxes())
    ReportLine("system box: " + win32::Utf16ToUtf8(text));
  win32ui::JoinUiThreads();
  return result;
}
