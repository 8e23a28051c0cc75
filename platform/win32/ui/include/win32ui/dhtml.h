// The class library's DHTML dialog, headless: a dialog that shows an HTML
// document of the resource library (type HTML) and runs the handlers of its
// DHTML event map when an element of the document fires an event. There is
// no browser: the document is drawn as its plain text, and tests fire
// element events with FireElementEvent.
#pragma once

#include <functional>
#include <vector>

#include "win32core/shell.h"
#include "win32ui/afxui.h"

using DISPID = LONG;
#define DISPID_HTMLELEMENTEVENTS_ONCLICK (-600)
#define DOCHOSTUIFLAG_FLAT_SCROLLBAR 0x00000080u

class CDHtmlDialog : public CDialog {
 public:
  CDHtmlDialog(UINT nIDTemplate, UINT nHtmlResID = 0, CWnd* pParent = nullptr);

  // Loads the document of resource nHtmlResID, when it is set.
  BOOL OnInitDialog() override;
  // Shows HTML resource `lpszResource` (a name or MAKEINTRESOURCEW id) of
  // the resource library; a missing resource leaves an empty document.
  BOOL LoadFromResource(LPCWSTR lpszResource);
  BOOL LoadFromResource(UINT nRes) { return LoadFromResource(MAKEINTRESOURCEW(nRes)); }
  // The browser's side of the event map: element `elementId` fired event
  // `dispid`. The handler's result, or S_FALSE when the map has none.
  HRESULT FireElementEvent(const CString& elementId, DISPID dispid);
  // The document's text (the HTML source) and its plain text.
  const CString& GetDocumentSource() const { return m_strDocument; }
  static CString PlainText(const CString& html);

  DWORD m_dwHostFlags = 0;
  UINT m_nHtmlResID = 0;

 protected:
  // An entry of the DHTML event map.
  void MapHtmlEvent(const CString& elementId, DISPID dispid, std::function<HRESULT()> handler);

 private:
  struct HtmlEvent {
    CString element;
    DISPID dispid;
    std::function<HRESULT()> handler;
  };
  std::vector<HtmlEvent> m_eventMap;
  CString m_strDocument;
};
