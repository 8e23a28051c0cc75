// The scripted test user.
#include "win32ui/driver.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "locking/guarded.h"
#include "win32core/cstring.h"
#include "win32core/module.h"
#include "win32ui/afxui.h"
#include "win32ui/shlobj.h"
#include "win32ui/wingdi.h"

namespace {
locking::Guarded<std::vector<std::u16string>> g_boxes;  // the texts of MessageBoxW
}  // namespace

// Does not block: the text is recorded and IDOK returned at once, whatever buttons the caller
// asked for. The caption is dropped, and a null text is kept as an empty entry so that the number
// of boxes still counts.
int MessageBoxW(HWND, LPCWSTR text, LPCWSTR, UINT) {
  g_boxes.lock()->emplace_back(text ? text : u"");
  return IDOK;
}

namespace win32ui {
// Hands out a copy, so a test can walk through the texts while a program's thread adds more.
std::vector<std::u16string> PlatformMessageBoxes() {
  return *g_boxes.lock();
}
void ClearPlatformMessageBoxes() {
  g_boxes.lock()->clear();
}

namespace {
// Returns the first truthy result of f, or an empty value of its type at the timeout: null for a
// window, false for a bool. f runs before the clock is looked at, so it is tried at least once
// even with a timeout of 0.
template <class F>
auto Poll(int timeoutMs, F f) -> decltype(f()) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A window usually comes within a few milliseconds, else only once a
  // package's program has run: the pause grows, so that a long wait does
  // not keep a core busy looking.
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    if (auto r = f()) return r;
    if (std::chrono::steady_clock::now() > end) return {};
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(16)) pause *= 2;
  }
}
// The buffer has one unit more than the text for the terminator: for "OK" it holds 3,
// GetWindowTextW reports 2, and the resize cuts the terminator off again.
std::u16string WindowText(HWND h) {
  std::u16string s(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, u'\0');
  int n = GetWindowTextW(h, s.data(), static_cast<int>(s.size()));
  s.resize(static_cast<size_t>(std::max(n, 0)));
  return s;
}
// PaintPending takes messages from the calling thread's queue, so it has to run on the thread that
// owns the window.
void PaintTree(HWND dlg) {
  RunOnWindowThread(dlg, [] { PaintPending(); });
}
}  // namespace

// `except` holds windows already dealt with, which tells a second dialog of the same template from
// the first.
HWND UiDriver::WaitForDialog(UINT templateId, const std::vector<HWND>& except) const {
  return Poll(m_timeoutMs, [&]() -> HWND {
    for (HWND h : AllTopLevelWindows())
      if (GetWindowTemplateId(h) == templateId && IsWindowVisible(h) &&
          std::find(except.begin(), except.end(), h) == except.end())
        return h;
    return nullptr;
  });
}
// Compares whole strings: first the window's caption, then whatever Texts finds in it.
HWND UiDriver::WaitForText(const std::u16string& text) const {
  return Poll(m_timeoutMs, [&]() -> HWND {
    for (HWND h : AllTopLevelWindows()) {
      if (!IsWindowVisible(h)) continue;
      if (WindowText(h) == text) return h;
      for (auto& t : Texts(h))
        if (t == text) return h;
    }
    return nullptr;
  });
}
HWND UiDriver::WaitForTextId(UINT id, const std::u16string& builtInDefault) const {
  char16_t buf[1000];
  int n = LoadStringW(AfxGetResourceHandle(), id, buf, 1000);
  return WaitForText(n > 0 ? std::u16string(buf, static_cast<size_t>(n)) : builtInDefault);
}
// A hidden window counts as gone, just as a destroyed one does.
bool UiDriver::WaitGone(HWND hwnd) const {
  return Poll(m_timeoutMs, [&] { return !IsWindow(hwnd) || !IsWindowVisible(hwnd); });
}

// Lists direct children, not their descendants. Painting comes first so that the drawn texts
// belong to the present state.
std::vector<ControlInfo> UiDriver::Controls(HWND dlg) const {
  PaintTree(dlg);
  std::vector<ControlInfo> out;
  RECT dr{};
  GetWindowRect(dlg, &dr);
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    ControlInfo ci;
    ci.hwnd = c;
    ci.id = static_cast<UINT>(GetDlgCtrlID(c));
    char16_t cls[64];
    GetClassNameW(c, cls, 64);
    ci.className = cls;
    ci.text = WindowText(c);
    ci.drawn = DrawnTexts(c);
    ci.visible = IsWindowVisible(c);
    ci.enabled = IsWindowEnabled(c);
    GetWindowRect(c, &ci.rect);
    // From screen coordinates to the dialog's corner: with the dialog at (100, 50), a control at
    // (120, 80) is reported at (20, 30).
    ci.rect = RECT{ci.rect.left - dr.left, ci.rect.top - dr.top, ci.rect.right - dr.left, ci.rect.bottom - dr.top};
    out.push_back(std::move(ci));
  }
  return out;
}
ControlInfo UiDriver::Control(HWND dlg, UINT id) const {
  for (auto& c : Controls(dlg))
    if (c.id == id) return c;
  return {};
}
// A control's drawn texts take the place of its window text, so a caption that is both stored and
// painted is listed once.
std::vector<std::u16string> UiDriver::Texts(HWND dlg) const {
  std::vector<std::u16string> out;
  PaintTree(dlg);
  for (auto& t : DrawnTexts(dlg)) out.push_back(t);
  for (auto& c : Controls(dlg)) {
    if (!c.visible) continue;
    if (c.drawn.empty()) {
      if (!c.text.empty()) out.push_back(c.text);
    } else {
      out.insert(out.end(), c.drawn.begin(), c.drawn.end());
    }
  }
  return out;
}
std::vector<UINT> UiDriver::Buttons(HWND dlg) const {
  std::vector<UINT> out;
  for (auto& c : Controls(dlg))
    if (c.visible && c.className == u"Button") out.push_back(c.id);
  return out;
}

// The cursor goes to the control's centre in screen coordinates, while the messages carry the
// centre in the control's own. A control at 100..180 by 40..64 gives (140, 52) and (40, 12). The
// messages are posted, so the click may still be unhandled on return.
void UiDriver::Click(HWND dlg, UINT id) const {
  HWND c = GetDlgItem(dlg, static_cast<int>(id));
  if (!c) return;
  RECT r;
  GetWindowRect(c, &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  LPARAM at = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
  PostMessageW(c, WM_LBUTTONDOWN, 1, at);
  PostMessageW(c, WM_LBUTTONUP, 0, at);
}
void UiDriver::Type(HWND dlg, UINT id, const std::u16string& text) const {
  HWND c = GetDlgItem(dlg, static_cast<int>(id));
  for (char16_t ch : text) PostMessageW(c, WM_CHAR, ch, 0);
}
void UiDriver::Key(HWND target, UINT vk) const {
  PostMessageW(target, WM_KEYDOWN, vk, 0);
  PostMessageW(target, WM_KEYUP, vk, 0);
}
void UiDriver::Close(HWND dlg) const { PostMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0); }
// Can take two full timeouts: one for the box to appear and one for it to go after the click.
bool UiDriver::Answer(const std::u16string& text, UINT id) const {
  HWND box = WaitForText(text);
  if (!box) return false;
  Click(box, id);
  return WaitGone(box);
}
// `ok` is written through a reference, so RunOnWindowThread must not return before the lambda has
// finished.
bool UiDriver::SavePng(HWND dlg, int margin, const std::string& path) const {
  bool ok = false;
  RunOnWindowThread(dlg, [&] {
    PaintPending();
    ok = RenderWindowPng(dlg, margin, path);
  });
  return ok;
}

// Splits the text at newlines and semicolons, so a typed text cannot contain a semicolon. A bad
// line is left out of the steps and the first one is kept in m_error, while parsing goes on.
UiScript::UiScript(const std::string& text) {
  std::string all = text;
  for (char& c : all)
    if (c == ';') c = '\n';
  std::stringstream in(all);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    line = line.substr(start);
    Step step;
    step.line = line;
    std::stringstream words(line);
    words >> step.verb;
    bool ok = true;
    if (step.verb == "browse") {
      std::string rest;
      std::getline(words, rest);
      const size_t from = rest.find_first_not_of(' ');
      ok = from != std::string::npos;
      if (ok) step.text = win32::Utf8ToUtf16(rest.substr(from));
    } else if (step.verb == "page" || step.verb == "click" || step.verb == "type") {
      long id = -1;
      ok = static_cast<bool>(words >> id) && id >= 0;
      step.id = static_cast<UINT>(id);
      if (ok && step.verb == "type") {
        std::string rest;
        std::getline(words, rest);
        // Drops just the separating space: "type 5  a" types " a". With nothing after the number
        // the text is empty, and Run then merely clears the field.
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        step.text = win32::Utf8ToUtf16(rest);
      }
    } else if (step.verb == "key") {
      std::string name;
      words >> name;
      ok = name == "return" || name == "escape";
      step.id = name == "return" ? VK_RETURN : VK_ESCAPE;
    } else {
      ok = step.verb == "close";
    }
    if (!ok) {
      if (m_error.empty()) m_error = line;
      continue;
    }
    m_steps.push_back(std::move(step));
  }
}

// Runs the steps in order and returns false at the first that fails or once `stop` is set. Waiting
// for a page or a folder browser has no time limit of its own; only `stop` ends it.
bool UiScript::Run(const std::atomic<bool>& stop, const std::function<void(const std::string&)>& report) const {
  // The short timeout makes the waiting loops look at `stop` about every 100 ms.
  const UiDriver poll(100);
  // Windows already matched are not matched again, so two "page 101" steps need two different
  // windows.
  std::vector<HWND> taken;
  HWND page = nullptr;
  for (const Step& step : m_steps) {
    if (stop) return false;
    // Reported before it is tried, so after a failure the last reported line is the one that
    // failed.
    report(step.line);
    if (step.verb == "page") {
      HWND found = nullptr;
      while (!found && !stop) found = poll.WaitForDialog(step.id, taken);
      if (!found) return false;
      taken.push_back(found);
      page = found;
      continue;
    }
    // Waits until control `id` of `dlg` is visible and enabled (at most 5
    // seconds), then clicks it or replaces its text.
    const auto act = [&](HWND dlg, UINT id, const std::u16string* text) {
      HWND control = GetDlgItem(dlg, static_cast<int>(id));
      const auto ready = [&] { return control && IsWindowVisible(control) && IsWindowEnabled(control); };
      for (int i = 0; i < 2500 && !ready() && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (!ready()) return false;
      const UiDriver driver;
      if (!text) {
        driver.Click(dlg, id);
      } else {
        // Character 8 is a backspace. One for each old character is posted ahead of the new text,
        // and posted messages keep their order.
        for (int n = GetWindowTextLengthW(control); n > 0; --n) PostMessageW(control, WM_CHAR, 8, 0);
        driver.Type(dlg, id, *text);
      }
      return true;
    };
    if (step.verb == "browse") {
      // The folder browser is a dialog of its own; the page stays current.
      HWND browser = nullptr;
      while (!browser && !stop) browser = poll.WaitForDialog(kFolderBrowserTemplate, taken);
      if (!browser) return false;
      taken.push_back(browser);
      if (!act(browser, kFolderBrowserFolder, &step.text)) return false;
      // OK follows the text: wait until all of it has arrived.
      HWND folder = GetDlgItem(browser, static_cast<int>(kFolderBrowserFolder));
      for (int i = 0; i < 2500 && WindowText(folder) != step.text && !stop; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (!act(browser, IDOK, nullptr)) return false;
      continue;
    }
    // The steps below act on the window found by the latest page step, which must still exist.
    if (!page || !IsWindow(page)) return false;
    if (step.verb == "click" || step.verb == "type") {
      if (!act(page, step.id, step.verb == "type" ? &step.text : nullptr)) return false;
    } else if (step.verb == "key") {
      UiDriver().Key(page, step.id);
    } else if (step.verb == "close") {
      UiDriver().Close(page);
    }
  }
  return true;
}

}  // namespace win32ui
