#include "win32net/webbrowser.h"

#include "locking/guarded.h"
#include "win32core/cstring.h"

namespace win32 {

namespace {
struct Shared {
  std::weak_ptr<WebBrowserControl> last;
  std::function<void(const WebBrowserControl::Navigation&)> observer;
};
locking::Guarded<Shared> g_shared;
}  // namespace

void WebBrowserControl::SetNavigationObserver(std::function<void(const Navigation&)> observer) {
  g_shared.lock()->observer = std::move(observer);
}

std::shared_ptr<WebBrowserControl> WebBrowserControl::CreateInstance(std::u16string_view classId) {
  if (!EqualsNoCase(classId, kClassId)) return nullptr;
  auto control = std::make_shared<WebBrowserControl>();
  g_shared.lock()->last = control;
  return control;
}

std::shared_ptr<WebBrowserControl> WebBrowserControl::LastCreated() {
  return g_shared.lock()->last.lock();
}

HRESULT WebBrowserControl::Invoke(DISPID dispid, WORD flags, const std::vector<DispVariant>& args) {
  switch (dispid) {
    case DISPID_SILENT:
      if (!(flags & DISPATCH_PROPERTYPUT)) return DISP_E_MEMBERNOTFOUND;
      if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
      if (args[0].kind != DispVariant::Kind::Bool) return DISP_E_TYPEMISMATCH;
      m_silent = args[0].b;
      return S_OK;
    case DISPID_NAVIGATE: {
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      if (args.empty() || args.size() > 5) return DISP_E_BADPARAMCOUNT;
      if (args[0].kind != DispVariant::Kind::Text) return DISP_E_TYPEMISMATCH;
      Navigation n;
      n.url = args[0].text;
      DispVariant* optional[] = {&n.flags, &n.targetFrame, &n.postData, &n.headers};
      for (std::size_t i = 1; i < args.size(); ++i) *optional[i - 1] = args[i];
      m_navigations.push_back(n);
      // The observer runs without the lock held.
      const std::function<void(const Navigation&)> observer = g_shared.lock()->observer;
      if (observer) observer(n);
      if (m_defer) {
        m_defer([weak = weak_from_this(), url = n.url] {
          if (const auto control = weak.lock()) control->CompleteDocument(url);
        });
      }
      return S_OK;
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

void WebBrowserControl::CompleteDocument(const std::u16string& url) {
  if (m_sink) m_sink(DISPID_DOCUMENTCOMPLETE, {DispVariant::Empty(), DispVariant::Text(url)});
}

}  // namespace win32
