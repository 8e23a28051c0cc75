// The user at the console of a headless run: every skinned message box that
// opens is written to the standard error output ("setupwiz: box: ..." with
// its texts) and answered from a list of answers (SETUPWIZ_ANSWERS, e.g.
// "ok,force,cancel"); once the list is used up, a box with OK alone gets
// OK and any other box Cancel, except a question of a page the default user
// works, which gets its default button, OK.
//
// The pages are worked by a script of user steps (SETUPWIZ_SCRIPT,
// win32ui::UiScript), or, without one, by the default user: a person who
// accepts every default. It agrees to the licence and installs into the
// proposed folder with the proposed features, keeps the proposed workspace,
// finishes, and closes the information page; on the maintenance choice page,
// where nothing is chosen and Next stays disabled until the user chooses,
// it leaves with Cancel and confirms. Each step of either user is written to
// the standard error output ("setupwiz: step: ...") as it runs.
//
// Pages must be seen through: when a step cannot be applied, or when a page
// waits for a user that neither user will give it, the run ends with exit
// code 1 and a message naming the page, instead of waiting for ever: as a
// stop ends it (win32ui::StopFromWithin), the page cancelled, nothing
// started after, and the product's records looked at on the way out. A
// page waits for a user when it sits idle in its modal loop (its
// thread has nothing sent, posted, to paint or due: win32ui::WaitsForInput)
// at two looks with nothing taken in between. The default user's page is
// judged so once its steps are taken; with a script, a page that has shown
// for kPageWaitMs while the script has ended or waits for another page. A
// control a default step needs that is still hidden or disabled when its
// page sits idle cannot be applied. A slow machine makes a page busy, not
// idle: it makes the run slower, never wrong. The address the information
// page opens in its browser is written too ("setupwiz: browser: ...", as the
// page opens it).
//
// The user works on two threads of its own: one answers the boxes and
// watches the pages, the other works them. When the system gives either no
// thread, nobody would answer a box or work a page, so the run cannot go
// on: the user does not start (NotStarted says why), and the program ends
// before the installer starts. An exception that ends either thread, or
// any other that comes as one is made (no memory for its start), is
// carried to the run's guard (CarryToTheGuard), which ends the run as a
// stop does and says it: "the run could not go on: <what>", exit code 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "win32core/types.h"

// Writes "setupwiz: TEXT" and a line end to the standard error output in one
// write: the script thread and the main thread report at the same time, and
// their lines must not run into each other. Control characters (C0, DEL
// and C1) are written as \xNN or \u00NN: much of a line comes from outside
// (boxes, addresses from the information server, folders), and such text
// must neither start a line of its own nor steer the terminal.
void ReportLine(const std::string& text);

class ConsoleUser {
 public:
  explicit ConsoleUser(std::vector<std::string> answers, const std::string& script = "");
  ~ConsoleUser();
  ConsoleUser(const ConsoleUser&) = delete;
  ConsoleUser& operator=(const ConsoleUser&) = delete;

  static std::vector<std::string> AnswersFromEnvironment();
  static std::string ScriptFromEnvironment();

  static constexpr int kPageWaitMs = 5000;

  // Empty once both threads run; otherwise why one could not be made
  // ("no thread could be made for the default user (<reason>)"), and the
  // run is not to go on.
  const std::string& NotStarted() const { return m_notStarted; }

 private:
  enum ScriptState { kScriptIdle, kScriptStep, kScriptAwaitingPage, kScriptEnded };
  void Run();
  void RunScript();
  // Works each page that shows with the steps that accept its defaults.
  void RunDefaultUser();
  // The visible page the default user has taken its steps on, when it is
  // the last one it worked.
  HWND DefaultUsersPage() const;
  // Ends the run when a page has been waiting for a user that the script
  // will not give it.
  void WatchPages();
  // Says `message` and ends the run as a stop ends it (a cancel, through
  // the run's own end, exit code 1); the first end alone counts.
  void EndRun(const std::string& message);
  // Runs `body` on `thread`; false, with NotStarted saying so, when the
  // system gives no thread for `what`, and false, the exception carried
  // to the run's guard (CarryToTheGuard), on any other.
  bool Start(std::thread& thread, void (ConsoleUser::*body)(), const std::string& what);
  std::vector<std::string> m_answers;
  bool m_bScript = false;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_ended{false};  // EndRun has ended the run
  std::atomic<int> m_scriptState{kScriptIdle};
  std::atomic<unsigned> m_awaitedPage{0};
  void* m_waitingPage = nullptr;  // HWND of the page seen waiting, on the box thread
  long long m_waitingSince = 0;
  // The page seen waiting for input at the last look, and that look's mark
  // (win32ui::WaitsForInput), on the box thread.
  HWND m_idlePage = nullptr;
  std::uint64_t m_idleMark = 0;
  // The page the default user works last, and whether its steps are taken.
  std::atomic<HWND> m_defaultPage{nullptr};
  std::atomic<bool> m_defaultStepsTaken{false};
  std::string m_script;
  std::string m_notStarted;
  std::thread m_thread;
  std::thread m_scriptThread;
};
