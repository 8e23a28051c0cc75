#include "online/CloudTransfer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "win32/file.h"

namespace {

constexpr DWORD kBaseFlags = INTERNET_FLAG_EXISTING_CONNECT;

// Closes and deletes a connection or request when the operation leaves.
struct CloseAndDelete {
  template <typename T>
  void operator()(T* p) const {
    p->Close();
    delete p;
  }
};

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

unsigned HexValue(char16_t c) {
  if (c <= u'9') return c - u'0';
  if (c <= u'F') return c - u'A' + 10;
  return c - u'a' + 10;
}

}  // namespace

struct CCloudTransfer::Request {
  std::unique_ptr<CInternetSession> session;
  std::unique_ptr<CHttpConnection, CloseAndDelete> connection;
  std::unique_ptr<CHttpFile, CloseAndDelete> file;
  // Destroyed in reverse order: the request, the connection, the session.
};

void CCloudTransfer::TraceHttpError(const CString&, const CString&, const CString&) {}

bool CCloudTransfer::IsHttps(const CString& strUrl) {
  return strUrl.GetLength() >= 6 && win32::EqualsNoCase(strUrl.view().substr(0, 6), u"https:");
}

CString CCloudTransfer::MakeUserAgent() {
  char16_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const CString full(path);
  const int slash = std::max(full.ReverseFind(u'\\'), full.ReverseFind(u'/'));
  const CString name = slash < 0 ? CString() : full.Mid(slash + 1);
  CString agent;
  agent.Format(u"Vornex/1.0 (%s %s; Windows NT %d.%d)", name, u"1.0", 6, 1);
  return agent;
}

bool CCloudTransfer::OpenRequest(Request& req, const CString& strUrl, LPCTSTR pstrVerb, DWORD dwExtraFlags,
                                 CTransferProgress* pProgress) {
  DWORD dwService = 0;
  CString strServer, strObject;
  INTERNET_PORT nPort = INTERNET_DEFAULT_HTTPS_PORT;
  if (!AfxParseURL(strUrl, dwService, strServer, strObject, nPort)) {
    if (pProgress) pProgress->OnTransferFailed();
    TraceHttpError(u"server access fail", u"AfxParseURL", strUrl);
    return false;
  }
  // Secure requests keep every certificate and redirect check.
  const DWORD dwFlags = (IsHttps(strUrl) ? kBaseFlags | INTERNET_FLAG_SECURE
                                         : kBaseFlags | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS) |
                        dwExtraFlags;
  req.session = std::make_unique<CInternetSession>(MakeUserAgent(), 1, PRE_CONFIG_INTERNET_ACCESS, nullptr, nullptr,
                                                   INTERNET_FLAG_DONT_CACHE);
  req.session->SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, static_cast<DWORD>(m_nTimeout));
  // A server that keeps a reply trickling must not hold the program.
  req.session->SetOption(INTERNET_OPTION_REQUEST_DEADLINE, static_cast<DWORD>(m_nDeadline));
  req.connection.reset(
      req.session->GetHttpConnection(strServer, INTERNET_FLAG_RELOAD | INTERNET_FLAG_DONT_CACHE, nPort, nullptr, nullptr));
  if (!req.connection) {
    TraceHttpError(u"server access fail", u"GetHttpConnection", strServer);
    return false;
  }
  req.file.reset(req.connection->OpenRequest(pstrVerb, strObject, nullptr, 1, nullptr, nullptr, dwFlags));
  if (!req.file) {
    if (pProgress) pProgress->OnTransferFailed();
    TraceHttpError(u"server access fail", u"OpenRequest", strObject);
    return false;
  }
  return true;
}

bool CCloudTransfer::ReadResponse(CHttpFile* pFile, CString& strResponse) {
  DWORD dwStatus = 0;
  if (!pFile->QueryInfoStatusCode(dwStatus) || dwStatus != HTTP_STATUS_OK) {
    m_nStatusCode = static_cast<int>(dwStatus);
    TraceHttpError(u"server access fail", u"QueryInfoStatusCode", pFile->GetFileURL());
    return false;
  }
  std::string bytes;
  std::vector<char> buffer(10241);
  std::size_t received = 0;
  for (;;) {
    std::fill(buffer.begin(), buffer.end(), '\0');
    const UINT n = pFile->Read(buffer.data(), 10240);
    if (n == 0) break;
    received += n;
    if (received > kMaxReplyBytes) {
      TraceHttpError(u"server access fail", u"reply too large", pFile->GetFileURL());
      return false;
    }
    // Each chunk counts up to its first NUL byte.
    bytes.append(buffer.data(), std::strlen(buffer.data()));
  }
  strResponse = FromMultiByte(bytes.c_str(), CP_UTF8);
  return true;
}

bool CCloudTransfer::Post(const CString& strUrl, const CString& strBody, CString& strResponse,
                          CTransferProgress* pProgress, bool bJson) {
  try {
    Request req;
    if (!OpenRequest(req, strUrl, u"POST", 0, pProgress)) return false;
    req.file->AddRequestHeaders(bJson ? u"Accept: application/json, text/javascript, */*\r\n"
                                        u"Content-type: application/json\r\n"
                                      : u"Accept: application/json, text/javascript, */*\r\n"
                                        u"Content-type: application/x-www-form-urlencoded\r\n",
                                HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    const std::string body = ToMultiByte(strBody, CP_UTF8);
    if (pProgress) pProgress->OnTransferBegin();
    req.file->SendRequestEx(static_cast<DWORD>(body.size()), HSR_INITIATE | HSR_SYNC);
    req.file->Write(body.data(), static_cast<UINT>(body.size()));
    req.file->EndRequest(HSR_SYNC);
    if (!ReadResponse(req.file.get(), strResponse)) {
      if (pProgress) pProgress->OnTransferFailed();
      return false;
    }
    // The reply goes to a JSON parser as received: decoding its escapes here
    // would let an escaped quote change the reply's structure.
    if (pProgress) pProgress->OnTransferDone();
    return true;
  } catch (CInternetException* e) {
    OnRequestException(e, strUrl, pProgress);
  } catch (...) {
    // Running out of memory ends the request, never the program.
    OnRequestException(nullptr, strUrl, pProgress);
  }
  return false;
}

void CCloudTransfer::OnRequestException(CInternetException* e, const CString& strUrl, CTransferProgress* pProgress) {
  if (e) {
    m_nStatusCode = static_cast<int>(e->m_dwError);
    char16_t message[1024] = {};
    e->GetErrorMessage(message, 1024);
    TraceHttpError(u"server access exception", message, strUrl);
    e->Delete();
  } else {
    TraceHttpError(u"server access exception", u"request failed", strUrl);
  }
  if (pProgress) pProgress->OnTransferFailed();
}

bool CCloudTransfer::PostForm(const CString& strUrl, const CString& strBody, CString& strResponse,
                              CTransferProgress* pProgress) {
  return Post(strUrl, strBody, strResponse, pProgress, false);
}

bool CCloudTransfer::PostJson(const CString& strUrl, const CString& strBody, CString& strResponse,
                              CTransferProgress* pProgress) {
  return Post(strUrl, strBody, strResponse, pProgress, true);
}

bool CCloudTransfer::Get(const CString& strUrl, CString& strResponse, CTransferProgress* pProgress) {
  try {
    Request req;
    if (!OpenRequest(req, strUrl, u"GET", INTERNET_FLAG_RELOAD, pProgress)) return false;
    if (!req.file->SendRequest()) {
      if (pProgress) pProgress->OnTransferFailed();
      TraceHttpError(u"server access fail", u"SendRequest", strUrl);
      return false;
    }
    if (!ReadResponse(req.file.get(), strResponse)) {
      if (pProgress) pProgress->OnTransferFailed();
      return false;
    }
    UnescapeUnicode(strResponse);
    if (pProgress) pProgress->OnTransferDone();
    return true;
  } catch (CInternetException* e) {
    OnRequestException(e, strUrl, pProgress);
  } catch (...) {
    OnRequestException(nullptr, strUrl, pProgress);
  }
  return false;
}

bool CCloudTransfer::SendDownloadRequest(Request& req, const CString& strUrl, CTransferProgress* pProgress) {
  if (!req.file->SendRequest()) {
    if (pProgress) pProgress->OnTransferFailed();
    TraceHttpError(u"server access fail", u"SendRequest", strUrl);
    return false;
  }
  DWORD dwStatus = 0;
  if (!req.file->QueryInfoStatusCode(dwStatus) || dwStatus != HTTP_STATUS_OK) {
    m_nStatusCode = static_cast<int>(dwStatus);
    if (pProgress) pProgress->OnTransferFailed();
    TraceHttpError(u"server access fail", u"QueryInfoStatusCode", strUrl);
    return false;
  }
  return true;
}

bool CCloudTransfer::DownloadFile(const CString& strUrl, LPCTSTR lpszLocalPath, int, CTransferProgress* pProgress) {
  if (!lpszLocalPath) {
    if (pProgress) pProgress->OnTransferFailed();
    TraceHttpError(u"server access fail", u"download file no exist", strUrl);
    return false;
  }
  try {
    Request req;
    if (!OpenRequest(req, strUrl, u"GET", 0, pProgress)) return false;
    if (!SendDownloadRequest(req, strUrl, pProgress)) return false;
    DWORD dwLength = 0;
    if (!req.file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, dwLength)) dwLength = 0;
    CFile file(lpszLocalPath, CFile::modeCreate | CFile::modeWrite);
    if (pProgress) {
      pProgress->OnTransferBegin();
      pProgress->SetReceivedSize(0);
      pProgress->SetTotalSize(dwLength);
    }
    std::vector<char> chunk(65536);
    ULONGLONG nReceived = 0;
    for (UINT n; (n = req.file->Read(chunk.data(), 65536)) >= 1;) {
      nReceived += n;
      if (pProgress) pProgress->SetReceivedSize(nReceived);
      file.Write(chunk.data(), n);
      if (pProgress) pProgress->OnTransferProgress();
    }
    file.Close();
    if (pProgress) pProgress->OnTransferDone();
    return true;
  } catch (CInternetException* e) {
    e->Delete();
  } catch (...) {
  }
  if (pProgress) pProgress->OnTransferFailed();
  TraceHttpError(u"server access exception", u"download file", strUrl);
  return false;
}

bool CCloudTransfer::DownloadFileChecked(const CString& strUrl, const CString& strLocalPath,
                                         CTransferProgress* pProgress) {
  try {
    CFile file;
    if (!file.Open(strLocalPath, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite)) {
      if (pProgress) pProgress->OnTransferFailed();
      TraceHttpError(u"server access fail", u"create file fail", strLocalPath);
      return false;
    }
    Request req;
    if (!OpenRequest(req, strUrl, u"GET", INTERNET_FLAG_RELOAD, pProgress)) return false;
    if (!SendDownloadRequest(req, strUrl, pProgress)) return false;
    if (pProgress) {
      pProgress->SetTotalSize(0);
      pProgress->SetReceivedSize(0);
      pProgress->OnTransferBegin();
    }
    std::vector<char> chunk(65536);
    char head[100] = {};
    bool bFirst = true;
    bool bStopped = false;
    ULONGLONG nReceived = 0;
    for (UINT n; (n = req.file->Read(chunk.data(), 65536)) >= 1;) {
      nReceived += n;
      if (pProgress) pProgress->SetReceivedSize(nReceived);
      file.Write(chunk.data(), n);
      if (bFirst) {
        std::memcpy(head, chunk.data(), std::min<UINT>(n, sizeof head));
        bFirst = false;
      }
      if (pProgress && !pProgress->OnTransferProgress()) {
        bStopped = true;
        break;
      }
    }
    file.Close();
    if (bStopped) {
      pProgress->OnTransferCancelled();
      return true;
    }
    // A server that cannot deliver the file answers with a JSON error reply.
    if (std::memcmp(head, "{\"code\":\"", 4) == 0) {
      if (pProgress) pProgress->OnTransferFailed();
      return false;
    }
    if (pProgress) pProgress->OnTransferDone();
    return true;
  } catch (CInternetException* e) {
    e->Delete();
  } catch (...) {
  }
  if (pProgress) pProgress->OnTransferFailed();
  TraceHttpError(u"server access exception", u"download file(Get) fail", strUrl);
  return false;
}

bool CCloudTransfer::SendWithRetry(const CString& strUrl, const CString& strBody, CString& strResponse,
                                   CTransferProgress* pProgress, int nAttempts, bool bJson) {
  for (int i = 0; i < nAttempts; ++i) {
    if (pProgress && pProgress->IsTransferCancelled()) return false;
    if (bJson ? PostJson(strUrl, strBody, strResponse, pProgress) : PostForm(strUrl, strBody, strResponse, pProgress))
      return true;
  }
  return false;
}

bool CCloudTransfer::GetWithRetry(const CString& strUrl, CString& strResponse, CTransferProgress* pProgress,
                                  int nAttempts) {
  for (int i = 0; i < nAttempts; ++i) {
    if (pProgress && pProgress->IsTransferCancelled()) return false;
    if (Get(strUrl, strResponse, pProgress)) return true;
  }
  return false;
}

bool CCloudTransfer::DownloadFileWithRetry(const CString& strUrl, LPCTSTR lpszLocalPath, int nUnused,
                                           CTransferProgress* pProgress, int nAttempts) {
  for (int i = 0; i < nAttempts; ++i) {
    if (pProgress && pProgress->IsTransferCancelled()) return false;
    if (DownloadFile(strUrl, lpszLocalPath, nUnused, pProgress)) return true;
  }
  return false;
}

bool CCloudTransfer::DownloadFileCheckedWithRetry(const CString& strUrl, const CString& strLocalPath,
                                                  CTransferProgress* pProgress, int nAttempts) {
  for (int i = 0; i < nAttempts; ++i) {
    if (pProgress && pProgress->IsTransferCancelled()) return false;
    if (DownloadFileChecked(strUrl, strLocalPath, pProgress)) return true;
  }
  return false;
}

bool CCloudTransfer::IsOnline(const CString& strUrl) {
  DWORD dwFlags = 0;
  if (!InternetGetConnectedState(&dwFlags, 0)) return false;
  return InternetCheckConnectionW(strUrl, FLAG_ICC_FORCE_CONNECTION, 0) != FALSE;
}

void CCloudTransfer::UnescapeUnicode(CString& str) {
  const std::u16string& in = str.str();
  std::u16string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == u'\\' && i + 5 < in.size() && in[i + 1] == u'u' && IsHexDigit(in[i + 2]) && IsHexDigit(in[i + 3]) &&
        IsHexDigit(in[i + 4]) && IsHexDigit(in[i + 5])) {
      out += static_cast<char16_t>((HexValue(in[i + 2]) << 12) | (HexValue(in[i + 3]) << 8) |
                                   (HexValue(in[i + 4]) << 4) | HexValue(in[i + 5]));
      i += 5;
    } else {
      out += in[i];
    }
  }
  str = CString(std::move(out));
}

std::string CCloudTransfer::ToMultiByte(const CString& str, UINT nCodePage) {
  const int size = WideCharToMultiByte(nCodePage, 0, str, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(nCodePage, 0, str, -1, bytes.data(), size, nullptr, nullptr);
  bytes.resize(std::strlen(bytes.c_str()));
  return bytes;
}

CString CCloudTransfer::FromMultiByte(const char* psz, UINT nCodePage) {
  if (!psz) return CString();
  const int size = MultiByteToWideChar(nCodePage, 0, psz, -1, nullptr, 0);
  if (size <= 0) return CString();
  std::u16string text(static_cast<std::size_t>(size), u'\0');
  MultiByteToWideChar(nCodePage, 0, psz, -1, text.data(), size);
  text.resize(win32::StrLen(text.c_str()));
  return CString(std::move(text));
}

CString CCloudTransfer::GetUpdateFolder() {
  char16_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  CString folder(path);
  folder = folder.Left(folder.ReverseFind(u'\\') + 1) + u"Update";
  const DWORD attributes = GetFileAttributesW(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // Create each missing folder on the way down.
    for (int pos = folder.Find(u'\\'); pos >= 0; pos = folder.Find(u'\\', pos + 1)) {
      if (pos > 0 && folder[pos - 1] != u':') CreateDirectoryW(folder.Left(pos), nullptr);
    }
    CreateDirectoryW(folder, nullptr);
  }
  return folder;
}
