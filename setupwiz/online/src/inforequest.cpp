#include "online/inforequest.h"

#include <cpprest/json.h>

#include <climits>
#include <new>
#include <stdexcept>

#include "online/signing.h"
#include "win32net/afxinet.h"

namespace {

using web::json::value;

CString ToCString(const utility::string_t& utf8) { return CString(utility::conversions::utf8_to_utf16(utf8)); }

// Decimal text to integer as the C run time's conversion does it: leading
// blanks and a sign, digits up to the first other character, 0 without
// digits; out-of-range values are clamped.
int DecimalToInt(const CString& text) {
  const std::u16string& s = text.str();
  std::size_t i = 0;
  while (i < s.size() && win32::IsSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  long long v = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    v = v * 10 + (s[i] - u'0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

CString StringMember(const value& object, const char* name) { return ToCString(object.at(name).as_string()); }

// The objects of the list; any other element spoils the reply.
void RequireObject(const value& v) {
  if (!v.is_object()) throw web::json::json_exception("not an object");
}

}  // namespace

bool ParseAdSettingReply(const CString& strReply, std::vector<AdSettingItem>& items, AdSettingError* pError) {
  try {
    const value reply = strReply.IsEmpty()
                            ? value::null()
                            : value::parse(utility::conversions::utf16_to_utf8(strReply.str()));
    const int code = DecimalToInt(StringMember(reply, "code"));
    if (code != 0) {
      if (pError) {
        pError->code = code;
        pError->msg = StringMember(reply, "msg");
      }
      return false;
    }
    if (!reply.has_field("rs")) return true;
    const value& rs = reply.at("rs");
    if (rs.is_null() || !rs.is_array()) return true;
    for (const value& element : rs.as_array()) {
      RequireObject(element);
      AdSettingItem item;
      if (element.has_field("isTagAdd")) item.isTagAdd = element.at("isTagAdd").as_integer();
      if (element.has_field("openType")) item.openType = element.at("openType").as_integer();
      if (element.has_field("adName")) item.adName = StringMember(element, "adName");
      if (element.has_field("adId")) item.adId = StringMember(element, "adId");
      if (element.has_field("adUrl")) item.adUrl = StringMember(element, "adUrl");
      if (element.has_field("targetUrl")) item.targetUrl = StringMember(element, "targetUrl");
      if (element.has_field("icons") && element.at("icons").is_array()) {
        for (const value& iconValue : element.at("icons").as_array()) {
          RequireObject(iconValue);
          AdIcon icon;
          if (iconValue.has_field("height")) icon.height = DecimalToInt(StringMember(iconValue, "height"));
          if (iconValue.has_field("width")) icon.width = DecimalToInt(StringMember(iconValue, "width"));
          if (iconValue.has_field("imgUrl")) icon.imgUrl = StringMember(iconValue, "imgUrl");
          item.icons.push_back(std::move(icon));
        }
      }
      items.push_back(std::move(item));
    }
    return true;
  } catch (const web::json::json_exception&) {
    // Not JSON, or not of the form the reply must have.
  } catch (const std::range_error&) {
    // Text that is no valid UTF-16 or UTF-8.
  }
  if (pError) {
    pError->code = -1;
    pError->msg = u"error formatting";
  }
  return false;
}

CString RequestAdSetting(const CString& strBaseAddress, const CString& strVersion, const CString& strLanguage,
                         const CString& strChannel) {
  CParamMap params;
  params[CString(u"clientType")] = u"DF_Vornex";
  params[CString(u"clientVersion")] = strVersion;
  params[CString(u"channelNo")] = strChannel;
  params[CString(u"language")] = strLanguage;
  params[CString(u"type")] = u"7";
  params[CString(u"ts")] = GetTimestamp();
  CString reply;
  if (!PostSignedForm(strBaseAddress, u"/api/v3/adSetting", params, reply)) return CString();
  std::vector<AdSettingItem> items;
  if (!ParseAdSettingReply(reply, items) || items.empty()) return CString();
  return items.front().targetUrl;
}

CString MakeInfoPageUrl(const CString& strTarget, const CString& strLanguageLower, const CString& strVersion) {
  return strTarget + u"?clientType=DF_Vornex&channelNo=" + strLanguageLower + u"&clientVersion=" + strVersion;
}

bool IsWebPageAddress(const CString& strUrl) {
  DWORD service = 0;
  CString server, object;
  INTERNET_PORT port = 0;
  return AfxParseURL(strUrl, service, server, object, port) != FALSE;
}

CString RunInfoStep(int bShowInfoPage, const CString& strGlobalServer, const CString& strVersion,
                    const CString& strLanguageLower, const CString& strChannel, const ShowInfoPageFn& showPage) {
  if (!bShowInfoPage) return CString();
  try {
    const CString target = RequestAdSetting(strGlobalServer, strVersion, strLanguageLower, strChannel);
    if (target.IsEmpty()) return CString();
    const CString url = MakeInfoPageUrl(target, strLanguageLower, strVersion);
    // The address comes from the network and the installer runs elevated: a
    // file, script or other scheme is never opened.
    if (!IsWebPageAddress(url)) return CString();
    showPage(url);
    return url;
  } catch (const std::bad_alloc&) {
    // Running out of memory ends the step without a page, never the program.
    return CString();
  }
}
