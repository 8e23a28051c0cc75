// The user at the console of a headless run: every skinned message box that
// opens is written to the standard error output ("setupwiz: box: ..." with
// its texts) and answered from a list of answers (SETUPWIZ_ANSWERS, e.g.
// "ok,force,cancel"); once the list is used up, a box with OK alone gets
// OK and any other box Cancel. The pages are worked by a script of user
// steps (SETUPWIZ_SCRIPT, win32ui::UiScript), each step written to the
// standard error output ("setupwiz: step: ...") as it runs.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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
  std::vector<std::string> m_answers;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::thread m_scriptThread;
};
