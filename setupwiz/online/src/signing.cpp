#include "online/signing.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "online/cloudtransfer.h"
#include "online/md5.h"

CString MakeSignature(const CString& strPath, const CParamMap& params) {
  std::vector<CString> entries;
  for (const auto& [name, value] : params) {
    if (name.CompareNoCase(u"sign") == 0 || value.IsEmpty()) continue;
    entries.push_back(name + u"=" + value);
  }
  std::sort(entries.begin(), entries.end());
  // The key entry closes the signed text.
  const auto token = params.find(CString(u"utoken"));
  if (token != params.end())
    entries.push_back(u"key=" + token->second);
  else if (!entries.empty())
    entries.push_back(u"key" + entries.front().Mid(entries.front().Find(u'=')));

  CString text = strPath + u"?";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) text += u'&';
    text += entries[i];
  }
  CString signature = GetMd5String(text, false);
  signature.MakeUpper();
  return signature;
}

CString GetTimestamp() {
  const long long ms = static_cast<long long>(std::time(nullptr)) * 1000;
  CString text;
  text.Format(u"%I64d", ms);
  return text;
}

bool PostSignedForm(const CString& strBaseAddress, const CString& strPath, const CParamMap& params,
                    CString& strResponse) {
  const CString address = strBaseAddress + strPath;
  CParamMap signedParams(params);
  signedParams[CString(u"sign")] = MakeSignature(strPath, params);
  CString body;
  for (const auto& [name, value] : signedParams) body += name + u"=" + value + u"&";
  body.TrimRight(u'&');
  CCloudTransfer transfer;
  return transfer.SendWithRetry(address, body, strResponse, nullptr, 1, false);
}
