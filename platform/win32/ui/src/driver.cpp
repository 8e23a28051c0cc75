// The scripted test user.
#include "win32/ui/driver.h"

#include <chrono>
#include <thread>

#include "win32/module.h"
#include "win32/ui/wingdi.h"

namespace win32ui {
namespace {
template <class F>
auto Poll(int timeoutMs, F f) -> decltype(f()) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (auto r = f()) return r;
    if (std::chrono::steady_clock::now() > end) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
std::u16string WindowText(HWND h) {
  std::u16string s(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, u'\0');
  int n = GetWindowTextW(h, s.data(), static_cast<int>(s.size()));
  s.resize(static_cast<size_t>(std::max(n, 0)));
  return s;
}
void PaintTree(HWND dlg) {
  RunOnWindowThread(dlg, [] { PaintPending(); });
}
}  // namespace

HWND UiDriver::WaitForDialog(UINT templateId, const std::vector<HWND>& except) const {
  return Poll(m_timeoutMs, [&]() -> HWND {
    for (HWND h : AllTopLevelWindows())
      if (GetWindowTemplateId(h) == templateId && IsWindowVisible(h) &&
          std::find(except.begin(), except.end(), h) == except.end())
        return h;
    return nullptr;
  });
}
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
bool UiDriver::WaitGone(HWND hwnd) const {
  return Poll(m_timeoutMs, [&] { return !IsWindow(hwnd) || !IsWindowVisible(hwnd); });
}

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
bool UiDriver::Answer(const std::u16string& text, UINT id) const {
  HWND box = WaitForText(text);
  if (!box) return false;
  Click(box, id);
  return WaitGone(box);
}
bool UiDriver::SavePng(HWND dlg, int margin, const std::string& path) const {
  bool ok = false;
  RunOnWindowThread(dlg, [&] {
    PaintPending();
    ok = RenderWindowPng(dlg, margin, path);
  });
  return ok;
}

}  // namespace win32ui
