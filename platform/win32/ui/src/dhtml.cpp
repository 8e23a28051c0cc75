// The headless DHTML dialog.
#include "win32ui/dhtml.h"

#include <cctype>

#include "win32core/module.h"
#include "win32core/shell.h"

// Shows an HTML resource as plain black text on white, without a browser engine. OnInitDialog
// loads the resource into m_strDocument, and each paint runs it through PlainText again, so a
// changed document needs only a repaint. Element events do not come from the page: handlers are
// registered with MapHtmlEvent and run when FireElementEvent is called with the same element and
// id.
CDHtmlDialog::CDHtmlDialog(UINT nIDTemplate, UINT nHtmlResID, CWnd* pParent)
    : CDialog(nIDTemplate, pParent), m_nHtmlResID(nHtmlResID) {
  MapPaint([this] {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(255, 255, 255));
    rc.DeflateRect(12, 12);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.DrawText(PlainText(m_strDocument), &rc, DT_LEFT | DT_WORDBREAK);
  });
}

BOOL CDHtmlDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  if (m_nHtmlResID) LoadFromResource(m_nHtmlResID);
  return TRUE;
}

BOOL CDHtmlDialog::LoadFromResource(LPCWSTR lpszResource) {
  // Emptied first, so a failed load leaves a blank page and not the previous one.
  m_strDocument.Empty();
  HINSTANCE library = AfxGetResourceHandle();
  HRSRC res = library ? FindResourceW(library, lpszResource, RT_HTML) : nullptr;
  const void* bytes = res ? LockResource(LoadResource(library, res)) : nullptr;
  // Done before the result is known, because a blank page has to be drawn too. Without a window
  // there is nothing to repaint yet.
  if (m_hWnd) Invalidate();
  if (!bytes) return FALSE;
  // Resource data need not end in a zero, so the length comes from SizeofResource.
  m_strDocument = CString::FromUtf8(std::string_view(static_cast<const char*>(bytes), SizeofResource(library, res)));
  return TRUE;
}

void CDHtmlDialog::MapHtmlEvent(const CString& elementId, DISPID dispid, std::function<HRESULT()> handler) {
  m_eventMap.push_back({elementId, dispid, std::move(handler)});
}

HRESULT CDHtmlDialog::FireElementEvent(const CString& elementId, DISPID dispid) {
  // Searches from the newest entry, so a later registration for the same element and event
  // overrides an earlier one, and just one handler runs.
  for (auto it = m_eventMap.rbegin(); it != m_eventMap.rend(); ++it)
    if (it->element == elementId && it->dispid == dispid) return it->handler();
  return S_FALSE;
}

CString CDHtmlDialog::PlainText(const CString& html) {
  // Tags and the contents of head, script and style go; runs of white space
  // become one blank, and block ends become line breaks.
  std::u16string out;
  const std::u16string& s = html.str();
  bool space = false;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == u'<') {
      const size_t end = s.find(u'>', i);
      // A tag that is never closed ends the text; the rest is dropped.
      if (end == std::u16string::npos) break;
      std::u16string tag = s.substr(i + 1, end - i - 1);
      for (auto& c : tag) c = static_cast<char16_t>(c < 128 ? std::tolower(c) : c);
      // For a closing tag the search starts after its slash: "/p" stays "/p", while "br/" becomes
      // "br" and "p class=x" becomes "p".
      const std::u16string name = tag.substr(0, tag.find_first_of(u" \t\r\n/", tag[0] == u'/' ? 1 : 0));
      i = end + 1;
      if (name == u"head" || name == u"script" || name == u"style") {
        const size_t close = s.find(u"</", i);
        const size_t stop = close == std::u16string::npos ? std::u16string::npos : s.find(u'>', close);
        i = stop == std::u16string::npos ? s.size() : stop + 1;
        continue;
      }
      if (name == u"br" || name == u"/p" || name == u"/h1" || name == u"/h2" || name == u"/h3" || name == u"/li" ||
          name == u"/tr" || name == u"/div") {
        while (!out.empty() && out.back() == u' ') out.pop_back();
        // Block ends in a row give a single break, and none at the very start: "a</p></div>b"
        // becomes two lines.
        if (!out.empty() && out.back() != u'\n') out += u'\n';
        space = false;
      }
      continue;
    }
    const char16_t c = s[i++];
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
      // The blank is only noted here and written before the next visible character, so lines
      // neither start nor end with one.
      space = !out.empty() && out.back() != u'\n';
      continue;
    }
    if (space) out += u' ';
    space = false;
    out += c;
  }
  while (!out.empty() && (out.back() == u'\n' || out.back() == u' ')) out.pop_back();
  return CString(out.c_str());
}
