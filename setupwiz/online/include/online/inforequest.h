// The information request after a fresh installation: the signed request
// for the page to show, the reading of the server's JSON reply, and the
// information step that shows the page.
#pragma once

#include <functional>
#include <vector>

#include "win32core/cstring.h"

struct AdIcon {
  int height = 0;
  int width = 0;
  CString imgUrl;
};

struct AdSettingItem {
  CString adId;
  CString adName;
  CString adUrl;
  CString targetUrl;
  int isTagAdd = 1;
  int openType = 1;
  std::vector<AdIcon> icons;
};

// The reply's error: the server's code and message, or -1 and
// "error formatting" when the reply does not have the expected form.
struct AdSettingError {
  int code = 0;
  CString msg;
};

// Reads the reply, as the server sent it, into the list of items; the JSON
// parser decodes the escapes. False for a reply that does not parse, a member
// of the wrong JSON type, or a "code" other than 0. Running out of memory is
// no format error: it throws std::bad_alloc.
bool ParseAdSettingReply(const CString& strReply, std::vector<AdSettingItem>& items, AdSettingError* pError = nullptr);

// Asks the server at the base address which page to show; empty when the
// request fails or the reply names no page.
CString RequestAdSetting(const CString& strBaseAddress, const CString& strVersion, const CString& strLanguage,
                         const CString& strChannel);

// The address of the information page for the server's target.
CString MakeInfoPageUrl(const CString& strTarget, const CString& strLanguageLower, const CString& strVersion);

// True for an absolute http or https address with a server name: the only
// addresses the installer, which runs elevated, opens in its browser.
bool IsWebPageAddress(const CString& strUrl);

// The information step, run once after the fresh-install wizard. Does nothing
// unless bShowInfoPage is set; otherwise requests the page and, when the
// server names a web page, shows its address through showPage. Returns the
// address shown, or empty (also when memory runs out on the way). (infoimportdlg.h has the form that shows the
// information page itself.)
using ShowInfoPageFn = std::function<void(const CString& strUrl)>;
CString RunInfoStep(int bShowInfoPage, const CString& strGlobalServer, const CString& strVersion,
                    const CString& strLanguageLower, const CString& strChannel, const ShowInfoPageFn& showPage);
