#include "app/consoleuser.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "win32/cstring.h"
#include "win32/ui/driver.h"
#include "win32/webbrowser.h"

namespace {
constexpr UINT kTipTemplate = 3014;
constexpr UINT kForceClosed = 3015;
constexpr UINT kInfoPageTemplate = 2100;
}  // namespace

ConsoleUser::ConsoleUser(std::vector<std::string> answers, const std::string& script)
    : m_answers(std::move(answers)), m_bScript(!script.empty()), m_thread([this] { Run(); }) {
  if (script.empty()) return;
  m_scriptThread = std::thread([this, steps = win32ui::UiScript(script)] {
    // An information page that a step found is up until a later step acts.
    std::vector<HWND> seen;
    steps.Run(m_stop, [&](const std::string& step) {
      WatchInfoPage(seen, 0);
      std::cerr << "setupwiz: step: " << step << std::endl;
    });
    WatchInfoPage(seen, 0);
  });
}

ConsoleUser::~ConsoleUser() {
  m_stop = true;
  m_thread.join();
  if (m_scriptThread.joinable()) m_scriptThread.join();
}

std::string ConsoleUser::ScriptFromEnvironment() {
  const char* env = std::getenv("SETUPWIZ_SCRIPT");
  return env ? env : "";
}

std::vector<std::string> ConsoleUser::AnswersFromEnvironment() {
  std::vector<std::string> out;
  const char* env = std::getenv("SETUPWIZ_ANSWERS");
  std::stringstream in(env ? env : "");
  for (std::string word; std::getline(in, word, ',');)
    if (!word.empty()) out.push_back(word);
  return out;
}

void ConsoleUser::WatchInfoPage(std::vector<HWND>& seen, int waitMs) const {
  const win32ui::UiDriver driver(waitMs);
  HWND page = driver.WaitForDialog(kInfoPageTemplate, seen);
  if (!page) return;
  seen.push_back(page);
  // The page tells its browser what to open while it starts, before it shows.
  if (const auto browser = win32::WebBrowserControl::LastCreated())
    for (const auto& navigation : browser->Navigations())
      std::cerr << "setupwiz: browser: " << win32::Utf16ToUtf8(navigation.url) << std::endl;
  if (!m_bScript) driver.Close(page);
}

void ConsoleUser::Run() {
  win32ui::UiDriver driver(100);
  std::vector<HWND> seen;
  std::vector<HWND> seenPages;
  std::size_t next = 0;
  while (!m_stop) {
    if (!m_bScript) WatchInfoPage(seenPages, 20);
    HWND box = driver.WaitForDialog(kTipTemplate, seen);
    if (!box) continue;
    seen.push_back(box);
    std::u16string line;
    for (const auto& text : driver.Texts(box)) {
      if (text.empty()) continue;
      if (!line.empty()) line += u" | ";
      line += text;
    }
    std::cerr << "setupwiz: box: " << win32::Utf16ToUtf8(line) << std::endl;
    const std::vector<UINT> buttons = driver.Buttons(box);
    const auto has = [&](UINT id) { return std::find(buttons.begin(), buttons.end(), id) != buttons.end(); };
    std::string answer = next < m_answers.size() ? m_answers[next++] : (has(IDCANCEL) ? "cancel" : "ok");
    UINT id = IDOK;
    if (answer == "cancel") id = IDCANCEL;
    if (answer == "force") id = kForceClosed;
    std::cerr << "setupwiz: answer: " << answer << std::endl;
    driver.Click(box, id);
    win32ui::UiDriver(2000).WaitGone(box);
  }
}
