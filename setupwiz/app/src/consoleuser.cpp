#include "app/consoleuser.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>

#include "win32/cstring.h"
#include "win32/ui/driver.h"
#include "win32/webbrowser.h"

namespace {
constexpr UINT kTipTemplate = 3014;
constexpr UINT kForceClosed = 3015;
constexpr UINT kInfoPageTemplate = 2100;
}  // namespace

void ReportLine(const std::string& text) {
  static std::mutex lock;
  std::string line = "setupwiz: ";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    char escaped[8];
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      line += escaped;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080..U+009F in UTF-8
      std::snprintf(escaped, sizeof escaped, "\\u%04X", next);
      line += escaped;
      ++i;
    } else {
      line += text[i];
    }
  }
  line += '\n';
  std::lock_guard guard(lock);
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cerr.flush();
}

ConsoleUser::ConsoleUser(std::vector<std::string> answers, const std::string& script)
    : m_answers(std::move(answers)), m_bScript(!script.empty()),
      m_scriptState(script.empty() ? kScriptIdle : kScriptStep), m_thread([this] { Run(); }) {
  // Written as the page opens it: a page that closes by itself may be gone
  // before anyone looks.
  win32::WebBrowserControl::SetNavigationObserver([](const win32::WebBrowserControl::Navigation& navigation) {
    ReportLine("browser: " + win32::Utf16ToUtf8(navigation.url));
  });
  if (script.empty()) return;
  m_scriptThread = std::thread([this, script] { RunScript(script); });
}

void ConsoleUser::EndRun(const std::string& message) {
  ReportLine(message);
  // The program sits in a modal loop that nothing will end.
  std::_Exit(1);
}

void ConsoleUser::RunScript(const std::string& script) {
  std::string last;
  unsigned page = 0;
  const bool done = win32ui::UiScript(script).Run(m_stop, [&](const std::string& step) {
    ReportLine("step: " + step);
    last = step;
    if (step.rfind("page ", 0) == 0) {
      page = static_cast<unsigned>(std::strtoul(step.c_str() + 5, nullptr, 10));
      m_awaitedPage = page;
      m_scriptState = kScriptAwaitingPage;
    } else {
      m_scriptState = kScriptStep;
    }
  });
  if (m_stop) return;
  if (!done)
    EndRun("SETUPWIZ_SCRIPT: step \"" + last + "\" could not be applied" +
           (page ? " on page " + std::to_string(page) : std::string(" before any page step")));
  m_scriptState = kScriptEnded;
}

void ConsoleUser::WatchPages() {
  const int state = m_scriptState;
  if (state != kScriptAwaitingPage && state != kScriptEnded) {
    m_waitingPage = nullptr;
    return;
  }
  // The pages that wait for a user; the progress page works on its own.
  static const UINT kPages[] = {102, 103, 104, 105, 106, 107, 108, 109, 110, 112, 116, 117};
  HWND waiting = nullptr;
  UINT id = 0;
  for (HWND h : win32ui::AllTopLevelWindows()) {
    const UINT t = win32ui::GetWindowTemplateId(h);
    if (!IsWindowVisible(h) || std::find(std::begin(kPages), std::end(kPages), t) == std::end(kPages)) continue;
    if (state == kScriptAwaitingPage && t == m_awaitedPage) continue;
    waiting = h;
    id = t;
    break;
  }
  const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
  if (waiting != m_waitingPage) {
    m_waitingPage = waiting;
    m_waitingSince = now;
    return;
  }
  if (!waiting || now - m_waitingSince < kPageWaitMs) return;
  if (state == kScriptEnded)
    EndRun("SETUPWIZ_SCRIPT ended while page " + std::to_string(id) + " waits for a user");
  EndRun("SETUPWIZ_SCRIPT waits for page " + std::to_string(m_awaitedPage.load()) + " while page " +
         std::to_string(id) + " waits for a user");
}

ConsoleUser::~ConsoleUser() {
  win32::WebBrowserControl::SetNavigationObserver(nullptr);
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

void ConsoleUser::CloseInfoPage(std::vector<HWND>& seen, int waitMs) const {
  const win32ui::UiDriver driver(waitMs);
  HWND page = driver.WaitForDialog(kInfoPageTemplate, seen);
  if (!page) return;
  seen.push_back(page);
  driver.Close(page);
}

void ConsoleUser::Run() {
  win32ui::UiDriver driver(100);
  std::vector<HWND> seen;
  std::vector<HWND> seenPages;
  std::size_t next = 0;
  while (!m_stop) {
    WatchPages();
    if (!m_bScript) CloseInfoPage(seenPages, 20);
    HWND box = driver.WaitForDialog(kTipTemplate, seen);
    if (!box) continue;
    seen.push_back(box);
    std::u16string line;
    for (const auto& text : driver.Texts(box)) {
      if (text.empty()) continue;
      if (!line.empty()) line += u" | ";
      line += text;
    }
    ReportLine("box: " + win32::Utf16ToUtf8(line));
    const std::vector<UINT> buttons = driver.Buttons(box);
    const auto has = [&](UINT id) { return std::find(buttons.begin(), buttons.end(), id) != buttons.end(); };
    std::string answer = next < m_answers.size() ? m_answers[next++] : (has(IDCANCEL) ? "cancel" : "ok");
    UINT id = IDOK;
    if (answer == "cancel") id = IDCANCEL;
    if (answer == "force") id = kForceClosed;
    ReportLine("answer: " + answer);
    driver.Click(box, id);
    win32ui::UiDriver(2000).WaitGone(box);
  }
}
