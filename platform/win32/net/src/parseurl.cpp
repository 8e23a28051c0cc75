#include "win32net/afxinet.h"

BOOL AfxParseURL(LPCTSTR pstrURL, DWORD& dwServiceType, CString& strServer, CString& strObject, INTERNET_PORT& nPort) {
  if (!pstrURL) return FALSE;
  const std::u16string_view url(pstrURL, win32::StrLen(pstrURL));
  const std::size_t sep = url.find(u"://");
  if (sep == std::u16string_view::npos) return FALSE;
  const std::u16string_view scheme = url.substr(0, sep);
  DWORD service;
  INTERNET_PORT port;
  if (win32::EqualsNoCase(scheme, u"http")) {
    service = AFX_INET_SERVICE_HTTP;
    port = INTERNET_DEFAULT_HTTP_PORT;
  } else if (win32::EqualsNoCase(scheme, u"https")) {
    service = AFX_INET_SERVICE_HTTPS;
    port = INTERNET_DEFAULT_HTTPS_PORT;
  } else {
    return FALSE;
  }
  const std::u16string_view rest = url.substr(sep + 3);
  const std::size_t objectStart = rest.find_first_of(u"/?#");
  std::u16string_view authority = rest.substr(0, objectStart);
  std::u16string object(objectStart == std::u16string_view::npos ? std::u16string_view() : rest.substr(objectStart));
  if (object.empty() || object[0] != u'/') object.insert(0, 1, u'/');

  const std::size_t at = authority.rfind(u'@');
  if (at != std::u16string_view::npos) authority = authority.substr(at + 1);

  std::u16string_view host = authority;
  std::u16string_view portText;
  if (!authority.empty() && authority[0] == u'[') {
    const std::size_t close = authority.find(u']');
    if (close == std::u16string_view::npos) return FALSE;
    host = authority.substr(1, close - 1);
    const std::u16string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != u':') return FALSE;
      portText = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.rfind(u':');
    if (colon != std::u16string_view::npos) {
      host = authority.substr(0, colon);
      portText = authority.substr(colon + 1);
    }
  }
  if (host.empty()) return FALSE;
  if (!portText.empty()) {
    unsigned long value = 0;
    for (char16_t c : portText) {
      if (c < u'0' || c > u'9') return FALSE;
      value = value * 10 + (c - u'0');
      if (value > 65535) return FALSE;
    }
    if (value == 0) return FALSE;
    port = static_cast<INTERNET_PORT>(value);
  }
  dwServiceType = service;
  strServer = CString(host);
  strObject = CString(object);
  nPort = port;
  return TRUE;
}
