#include "app/consoleuser.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "app/installerapp.h"
#include "controlids/controlids.h"
#include "online/infoimportdlg.h"
#include "pages/common.h"
#include "pages/completeerrordlg.h"
#include "pages/featuredlg.h"
#include "pages/finishdlg.h"
#include "pages/htmldlg.h"
#include "pages/maintenancedlg.h"
#include "pages/otherpages.h"
#include "pages/welcomedlg.h"
#include "skin/tipdialog.h"
#include "win32core/cstring.h"
#include "win32net/webbrowser.h"
#include "win32ui/driver.h"
#include "win32ui/stop.h"

namespace {
constexpr UINT kTipTemplate = CArcTipDialog::IDD;
constexpr UINT kInfoPageTemplate = IDD_INFO_IMPORT;

// The pages that wait for a user; the progress page works on its own.
constexpr UINT kUserPages[] = {
    CVnxWelcomeDlg::IDD,      CVnxLicenseDlg::IDD,  CVnxDestPathDlg::IDD,     CVnxFeatureDlg::IDD,
    CVnxRegisterUserDlg::IDD, CVnxStartCopyDlg::IDD, CVnxWelcomeMaintDlg::IDD, CVnxCompleteErrorDlg::IDD,
    CVnxFinishDlg::IDD,       CHtmlDlg::IDD,         CVXUninstallWelcomeDialog::IDD,
    CPrivacySetDlg::IDD,
};

bool WaitsForUser(UINT templateId) {
  return std::find(std::begin(kUserPages), std::end(kUserPages), templateId) != std::end(kUserPages);
}

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Click(UINT id) { return "click " + std::to_string(id); }

// What a person who accepts every default does on each page. A page the
// flows never open has no steps: it waits, and the run ends naming it.
std::vector<std::string> DefaultSteps(UINT page) {
  switch (page) {
    // welcome: agree to the licence, keep folder and features, Install
    case CVnxWelcomeDlg::IDD:
      return g_bAgreed ? std::vector<std::string>{Click(IDC_INSTALL)}
                       : std::vector<std::string>{Click(IDC_AGREE), Click(IDC_INSTALL)};
    case CVnxFeatureDlg::IDD:  // features: keep them, Next
    case CVnxFinishDlg::IDD:   // finish: keep the proposed workspace, Next; completion: Finish
      return {Click(IDC_NEXT)};
    // maintenance choice: nothing is chosen and Next is disabled until the
    // user chooses, so Cancel
    case CVXUninstallWelcomeDialog::IDD:
      return {Click(IDCANCEL)};
    case CPrivacySetDlg::IDD:  // privacy: keep the proposed answer, OK
      return {Click(IDOK)};
    case kInfoPageTemplate:  // information page: close it once it shows
      return {"close"};
    default:
      return {};
  }
}

// Whether `page` waits for input, seen so at this look and the last one
// (`last`, `mark`: what that look saw) with nothing taken in between: it
// sits in its modal loop with nothing left to do, and only a user can move
// it on. How long the machine took to get there is no part of the verdict.
bool SeenIdle(HWND page, HWND& last, std::uint64_t& mark) {
  std::uint64_t now = 0;
  if (!page || !win32ui::WaitsForInput(page, &now)) {
    last = nullptr;
    return false;
  }
  const bool again = page == last && now == mark;
  last = page;
  mark = now;
  return again;
}

// Clicks control `id` of the page once it is visible and enabled, or closes
// the page; false when the page waits for input with the control still
// hidden or disabled.
bool ApplyStep(HWND page, const std::string& step, const std::atomic<bool>& stop) {
  const win32ui::UiDriver driver;
  if (step == "close") {
    if (IsWindow(page)) driver.Close(page);
    return true;
  }
  const UINT id = static_cast<UINT>(std::strtoul(step.c_str() + 6, nullptr, 10));
  HWND control = GetDlgItem(page, static_cast<int>(id));
  const auto ready = [&] { return control && IsWindowVisible(control) && IsWindowEnabled(control); };
  HWND idlePage = nullptr;
  std::uint64_t idleMark = 0;
  while (!ready() && !stop) {
    if (!IsWindow(page) || SeenIdle(page, idlePage, idleMark)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ready()) return false;
  driver.Click(page, id);
  return true;
}
// The length of the UTF-8 character that starts at text[i], or 0 where no
// character does.
std::size_t CharacterLength(const std::string& text, std::size_t i) {
  for (std::size_t n = 2; n <= 4 && i + n <= text.size(); ++n)
    if (const std::string piece = text.substr(i, n); win32::Utf16ToUtf8(win32::Utf8ToUtf16(piece)) == piece) return n;
  return 0;
}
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
    } else if (const std::size_t n = c >= 0x80 ? CharacterLength(text, i) : 1; n > 1) {
      line.append(text, i, n);
      i += n - 1;
    } else if (c >= 0x80 && c <= 0x9F) {
      // A lone byte of that value (one of a host's names that is no
      // character) is a control to a terminal of 8-bit characters.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      line += escaped;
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
      m_scriptState(script.empty() ? kScriptIdle : kScriptStep), m_script(script) {
  if (!Start(m_thread, &ConsoleUser::Run, "the answers to the boxes")) return;
  // Written as the page opens it: a page that closes by itself may be gone
  // before anyone looks.
  win32::WebBrowserControl::SetNavigationObserver([](const win32::WebBrowserControl::Navigation& navigation) {
    ReportLine("browser: " + win32::Utf16ToUtf8(navigation.url));
  });
  if (script.empty()) Start(m_scriptThread, &ConsoleUser::RunDefaultUser, "the default user");
  else Start(m_scriptThread, &ConsoleUser::RunScript, "the steps of SETUPWIZ_SCRIPT");
}

bool ConsoleUser::Start(std::thread& thread, void (ConsoleUser::*body)(), const std::string& what) {
  try {
    // Nothing leaves the thread, which no one would catch it on: the run's
    // guard says it, the run stopped as its user's end stops it.
    thread = std::thread([this, body] {
      try {
        (this->*body)();
      } catch (...) {
        CarryToTheGuard(std::current_exception());
      }
    });
    return true;
  } catch (const std::system_error& e) {
    try {
      m_notStarted = "no thread could be made for " + what + " (" + e.code().message() + ")";
    } catch (...) {
      CarryToTheGuard(std::current_exception());
    }
    return false;
  } catch (...) {
    // Any other (no memory for the thread's start): the run's guard says
    // it, the run stopped as its user's end stops it.
    CarryToTheGuard(std::current_exception());
    return false;
  }
}

void ConsoleUser::EndRun(const std::string& message) {
  // Once: the first reason is the run's.
  if (m_ended.exchange(true)) return;
  ReportLine(message);
  // The program sits in a modal loop that nothing but a stop will end: it
  // ends as a stop from outside ends it, through the run's own end, which
  // looks at the product's records.
  win32ui::StopFromWithin("the user at the console");
}

void ConsoleUser::RunScript() {
  const std::string& script = m_script;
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
  if (!done) {
    EndRun("SETUPWIZ_SCRIPT: step \"" + last + "\" could not be applied" +
           (page ? " on page " + std::to_string(page) : std::string(" before any page step")));
    return;
  }
  m_scriptState = kScriptEnded;
}

void ConsoleUser::RunDefaultUser() {
  std::vector<HWND> worked;
  while (!m_stop && !m_ended) {
    HWND page = nullptr;
    UINT id = 0;
    for (HWND h : win32ui::AllTopLevelWindows()) {
      const UINT t = win32ui::GetWindowTemplateId(h);
      if (!IsWindowVisible(h) || (!WaitsForUser(t) && t != kInfoPageTemplate) ||
          std::find(worked.begin(), worked.end(), h) != worked.end())
        continue;
      page = h;
      id = t;
      break;
    }
    if (!page) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    worked.push_back(page);
    m_defaultStepsTaken = false;
    m_defaultPage = page;
    ReportLine("step: page " + std::to_string(id));
    for (const std::string& step : DefaultSteps(id)) {
      ReportLine("step: " + step);
      if (!ApplyStep(page, step, m_stop) && !m_stop) {
        EndRun("the default user cannot work page " + std::to_string(id) + ": step \"" + step +
               "\" could not be applied");
        return;
      }
    }
    m_defaultStepsTaken = true;
  }
}

HWND ConsoleUser::DefaultUsersPage() const {
  HWND page = m_defaultPage;
  return page && IsWindow(page) && IsWindowVisible(page) ? page : nullptr;
}

void ConsoleUser::WatchPages() {
  if (m_ended) return;
  HWND waiting = nullptr;
  UINT id = 0;
  const int state = m_scriptState;
  if (!m_bScript) {
    // A page the default user has taken its steps on should go: it waits
    // for a user when it sits idle in its modal loop, however slowly the
    // machine got it there.
    HWND page = m_defaultStepsTaken ? DefaultUsersPage() : nullptr;
    id = page ? win32ui::GetWindowTemplateId(page) : 0;
    if (id == kInfoPageTemplate) page = nullptr;
    if (SeenIdle(page, m_idlePage, m_idleMark))
      EndRun("the default user cannot work page " + std::to_string(id) +
             ": it still waits for a user after the steps that accept its defaults");
    return;
  }
  if (state == kScriptAwaitingPage || state == kScriptEnded) {
    for (HWND h : win32ui::AllTopLevelWindows()) {
      const UINT t = win32ui::GetWindowTemplateId(h);
      if (!IsWindowVisible(h) || !WaitsForUser(t)) continue;
      if (state == kScriptAwaitingPage && t == m_awaitedPage) continue;
      waiting = h;
      id = t;
      break;
    }
  }
  const long long now = NowMs();
  if (waiting != m_waitingPage) {
    m_waitingPage = waiting;
    m_waitingSince = now;
    return;
  }
  if (!waiting || now - m_waitingSince < kPageWaitMs) return;
  // A page still at work (a loaded machine makes it slow) is not waiting:
  // only one that sits idle in its modal loop is.
  if (!SeenIdle(waiting, m_idlePage, m_idleMark)) return;
  if (state == kScriptEnded)
    EndRun("SETUPWIZ_SCRIPT ended while page " + std::to_string(id) + " waits for a user");
  else
    EndRun("SETUPWIZ_SCRIPT waits for page " + std::to_string(m_awaitedPage.load()) + " while page " +
           std::to_string(id) + " waits for a user");
}

ConsoleUser::~ConsoleUser() {
  win32::WebBrowserControl::SetNavigationObserver(nullptr);
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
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

void ConsoleUser::Run() {
  win32ui::UiDriver driver(100);
  std::vector<HWND> seen;
  std::size_t next = 0;
  while (!m_stop) {
    WatchPages();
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
    // A page's question, while the default user works that page, gets the
    // box's default button.
    const bool pageQuestion = !m_bScript && DefaultUsersPage();
    std::string answer =
        next < m_answers.size() ? m_answers[next++] : (has(IDCANCEL) && !pageQuestion ? "cancel" : "ok");
    UINT id = IDOK;
    if (answer == "cancel") id = IDCANCEL;
    if (answer == "force") id = IDC_TIP_FORCE;
    ReportLine("answer: " + answer);
    driver.Click(box, id);
    win32ui::UiDriver(2000).WaitGone(box);
  }
}
