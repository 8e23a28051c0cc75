// A scripted user for tests: it runs on a thread of its own while the code
// under test sits in its modal loops, finds dialogs and message boxes, reads
// their texts and buttons, and clicks, types and answers through the same
// message queues a user's input would take.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "win32ui/winuser.h"

namespace win32ui {

struct ControlInfo {
  HWND hwnd = nullptr;
  UINT id = 0;
  std::u16string className;
  std::u16string text;                // window text
  std::vector<std::u16string> drawn;  // texts drawn at the last paint
  bool visible = false;
  bool enabled = false;
  RECT rect{};  // in the dialog's client coordinates
};

class UiDriver {
 public:
  explicit UiDriver(int timeoutMs = 5000) : m_timeoutMs(timeoutMs) {}

  // The first visible top-level window created from dialog template
  // `templateId` that is not in `except`; null after the time-out.
  HWND WaitForDialog(UINT templateId, const std::vector<HWND>& except = {}) const;
  // The first visible top-level window that shows `text` (as its own or a
  // child's window text, or drawn by them); null after the time-out.
  HWND WaitForText(const std::u16string& text) const;
  // The same for the text of string resource `id` of the resource library,
  // or `builtInDefault` when the library lacks it.
  HWND WaitForTextId(UINT id, const std::u16string& builtInDefault) const;
  // Waits until the window is destroyed or hidden.
  bool WaitGone(HWND hwnd) const;

  // Paints what needs painting on the dialog's thread, then lists its
  // controls with what they show.
  std::vector<ControlInfo> Controls(HWND dlg) const;
  ControlInfo Control(HWND dlg, UINT id) const;
  // Every text the dialog and its controls show (window texts of visible
  // controls that draw nothing, and every drawn text), in control order.
  std::vector<std::u16string> Texts(HWND dlg) const;
  // Ids of the visible buttons.
  std::vector<UINT> Buttons(HWND dlg) const;

  // Presses and releases the mouse on a control (posted, so the dialog's
  // message filters see it).
  void Click(HWND dlg, UINT id) const;
  void Type(HWND dlg, UINT id, const std::u16string& text) const;
  void Key(HWND target, UINT vk) const;
  // The system close command (the title bar's close button).
  void Close(HWND dlg) const;
  // Waits for a box showing `text` and presses button `id` in it.
  bool Answer(const std::u16string& text, UINT id) const;
  // Paints the dialog's thread's windows and writes the screen around the
  // dialog as a PNG.
  bool SavePng(HWND dlg, int margin, const std::string& path) const;

 private:
  int m_timeoutMs;
};

// Whether dialog `dlg` sits in its modal loop waiting for input: it is the
// innermost modal dialog of its thread, and that thread waits for a message
// with none sent or posted to it, no window of it to paint and no timer of
// it due. `mark` is set to a count that grows whenever that thread takes a
// message or enters or leaves a modal loop: two looks that both answer true
// with the same mark saw a dialog that did nothing in between, however long
// apart they were.
bool WaitsForInput(HWND dlg, std::uint64_t* mark = nullptr);

// Texts shown with the platform's MessageBoxW, oldest first.
std::vector<std::u16string> PlatformMessageBoxes();
void ClearPlatformMessageBoxes();

// A user's steps as text, for a program run that no test drives (the
// console user of a headless run). Steps are separated by newlines or ';':
//   page ID        wait for a dialog from template ID that no earlier step
//                  took; the steps after it act on that page
//   click ID       click control ID of the page, once it is visible and
//                  enabled (at most 5 seconds)
//   type ID TEXT   replace the text of edit ID with TEXT, typed
//   key return     press Enter (or escape: Esc) on the page
//   close          the page's system close command
//   browse FOLDER  in the folder browser that opens next, type FOLDER and
//                  press OK (once it is enabled: FOLDER must exist); the
//                  page stays the one the steps act on
class UiScript {
 public:
  explicit UiScript(const std::string& text);
  // Whether the text held steps, and the first one that is not understood
  // (empty when all are).
  bool empty() const { return m_steps.empty(); }
  const std::string& error() const { return m_error; }
  // Runs the steps in order, reporting each before it runs; false when a
  // step's control was not found or `stop` was set while waiting.
  bool Run(const std::atomic<bool>& stop, const std::function<void(const std::string&)>& report) const;

 private:
  struct Step {
    std::string verb;
    UINT id = 0;
    std::u16string text;
    std::string line;
  };
  std::vector<Step> m_steps;
  std::string m_error;
};

}  // namespace win32ui
