// The embedded web browser control of the Windows stand-in. It loads
// nothing: it records what it is told through its dispatch interface (the
// Silent property, Navigate). A document it is told to open counts as loaded
// once its container's message loop runs again: the control then fires
// DocumentComplete with the address, as a browser does after loading. Tests
// and drivers may complete further documents (CompleteDocument).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32core/types.h"

using DISPID = LONG;

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4

#define S_OK (static_cast<HRESULT>(0))  // as win32core/shell.h has it
#define DISP_E_MEMBERNOTFOUND static_cast<HRESULT>(0x80020003u)
#define DISP_E_TYPEMISMATCH static_cast<HRESULT>(0x80020005u)
#define DISP_E_BADPARAMCOUNT static_cast<HRESULT>(0x8002000Eu)

// The dispatch ids of the browser that the installer uses.
#define DISPID_NAVIGATE 104
#define DISPID_DOCUMENTCOMPLETE 259
#define DISPID_SILENT 551

namespace win32 {

// A dispatch argument: empty (an omitted optional argument), a bool or a text.
struct DispVariant {
  enum class Kind { Empty, Bool, Text } kind = Kind::Empty;
  bool b = false;
  std::u16string text;

  static DispVariant Empty() { return {}; }
  static DispVariant Bool(bool v) { return {Kind::Bool, v, {}}; }
  static DispVariant Text(std::u16string v) { return {Kind::Text, false, std::move(v)}; }
  bool operator==(const DispVariant&) const = default;
};

class WebBrowserControl : public std::enable_shared_from_this<WebBrowserControl> {
 public:
  static constexpr std::u16string_view kClassId = u"{8856F961-340A-11D0-A96B-00C04FD705A2}";

  // The control for the class id (braces and case as registered class ids
  // are compared: without regard to case); null for any other class.
  static std::shared_ptr<WebBrowserControl> CreateInstance(std::u16string_view classId);
  // The control most recently created in this process (null when none lives).
  static std::shared_ptr<WebBrowserControl> LastCreated();

  // Property put DISPID_SILENT (one bool); method DISPID_NAVIGATE (the
  // address text, then the optional flags, target frame, post data and
  // headers).
  HRESULT Invoke(DISPID dispid, WORD flags, const std::vector<DispVariant>& args);

  // The container's event sink: receives the dispatch id and the arguments
  // of each event.
  using EventSink = std::function<void(DISPID, const std::vector<DispVariant>&)>;
  void Advise(EventSink sink) { m_sink = std::move(sink); }

  // The container's site: how the control has work run later on the
  // container's thread, from its message loop. Without a site, Navigate
  // completes nothing by itself.
  using Defer = std::function<void(std::function<void()>)>;
  void SetSite(Defer defer) { m_defer = std::move(defer); }

  struct Navigation {
    std::u16string url;
    DispVariant flags, targetFrame, postData, headers;
  };
  const std::vector<Navigation>& Navigations() const { return m_navigations; }
  bool Silent() const { return m_silent; }

  // Fires DocumentComplete for the address (the event's URL argument).
  void CompleteDocument(const std::u16string& url);

  // Called with every navigation of every control of the process, as it is
  // made (null: none); a program's console reports the addresses so.
  static void SetNavigationObserver(std::function<void(const Navigation&)> observer);

 private:
  bool m_silent = false;
  std::vector<Navigation> m_navigations;
  EventSink m_sink;
  Defer m_defer;
};

}  // namespace win32
