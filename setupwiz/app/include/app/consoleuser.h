// The user at the console of a headless run: every skinned message box that
// opens is written to the standard error output ("setupwiz: box: ..." with
// its texts) and answered from a list of answers (SETUPWIZ_ANSWERS, e.g.
// "ok,force,cancel"); once the list is used up, a box with OK alone gets
// OK and any other box Cancel. The pages are worked by a script of user
// steps (SETUPWIZ_SCRIPT, win32ui::UiScript), each step written to the
// standard error output ("setupwiz: step: ...") as it runs. The address the
// information page opens in its browser is written too ("setupwiz: browser:
// ..."); without a script the console user then closes the page, so an
// unattended run never waits.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "win32/types.h"

class ConsoleUser {
 public:
  explicit ConsoleUser(std::vector<std::string> answers, const std::string& script = "");
  ~ConsoleUser();
  ConsoleUser(const ConsoleUser&) = delete;
  ConsoleUser& operator=(const ConsoleUser&) = delete;

  static std::vector<std::string> AnswersFromEnvironment();
  static std::string ScriptFromEnvironment();

 private:
  void Run();
  // Reports the address of an information page that shows (waiting for one
  // at most waitMs), once per page; closes the page unless a script works
  // the pages.
  void WatchInfoPage(std::vector<HWND>& seen, int waitMs) const;
  std::vector<std::string> m_answers;
  bool m_bScript = false;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::thread m_scriptThread;
};
