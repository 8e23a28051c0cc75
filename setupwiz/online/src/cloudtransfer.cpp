#include "online/cloudtransfer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "win32core/file.h"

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

bool CCloudTransfer::Report(const Result& result, CTransferProgress* pProgress) {
  if (result.ok) return true;
  if (result.status) m_nStatusCode = *result.status;
  TraceHttpError(result.category, result.detail, result.where);
  if (pProgress && result.tellListener) pProgress->OnTransferFailed();
  return false;
}

template <class Transfer>
CCloudTransfer::Result CCloudTransfer::Guard(const CString& strUrl, OnThrow how, const char16_t* otherDetail,
                                             Transfer&& transfer) {
  try {
    return transfer();
  } catch (CInternetException* e) {
    const int code = static_cast<int>(e->m_dwError);
    char16_t message[1024] = {};
    if (how == OnThrow::InternetError) e->GetErrorMessage(message, 1024);
    e->Delete();
    if (how == OnThrow::InternetError) return Result::Exception(message, strUrl, code);
    return Result::Exception(otherDetail, strUrl);
  } catch (const std::exception&) {
    // Running out of memory, or a local file that cannot be written, ends
    // this transfer, never the program.
    return Result::Exception(otherDetail, strUrl);
  }
}

template <class Operation>
bool CCloudTransfer::Retry(int nAttempts, CTransferProgress* pProgress, Operation&& operation) {
  for (int i = 0; i < nAttempts; ++i) {
    if (pProgress && pProgress->IsTransferCancelled()) return false;
    if (operation()) return true;
  }
  return false;
}

CCloudTransfer::Result CCloudTransfer::OpenRequest(Request& req, const CString& strUrl, LPCTSTR pstrVerb,
                                                   DWORD dwExtraFlags) {
  DWORD dwService = 0;
  CString strServer, strObject;
  INTERNET_PORT nPort = INTERNET_DEFAULT_HTTPS_PORT;
  if (!AfxParseURL(strUrl, dwService, strServer, strObject, nPort)) return Result::Fail(u"AfxParseURL", strUrl);
  // Secure requests keep every certificate and redirect check.
  const DWORD dwFlags = (IsHttps(strUrl) ? kBaseFlags | INTERNET_FLAG_SECURE
                                         : kBaseFlags | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS) |
                        dwExtraFlags;
  req.session = std::make_unique<CInternetSession>(MakeUserAgent(), 1, PRE_CONFIG_INTERNET_ACCESS, nullptr, nullptr,
                                                   INTERNET_FLAG_DONT_CACHE);
  req.session->SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, static_cast<DWORD>(m_nTimeout));
  // A server that keeps a reply trickling must not hold the program.
  req.session->SetOption(INTERNET_OPTION_REQUEST_DEADLINE, static_cast<DWORD>(m_nDeadline));
  req.connection.reset(Connect(*req.session, strServer, nPort));
  if (!req.connection) {
    // Only the trace and the result tell of a connection that cannot be
    // had; the listener is not told.
    Result unheard = Result::Fail(u"GetHttpConnection", strServer);
    unheard.tellListener = false;
    return unheard;
  }
  req.file.reset(req.connection->OpenRequest(pstrVerb, strObject, nullptr, 1, nullptr, nullptr, dwFlags));
  if (!req.file) return Result::Fail(u"OpenRequest", strObject);
  return Result::Success();
}

CHttpConnection* CCloudTransfer::Connect(CInternetSession& session, const CString& strServer, INTERNET_PORT nPort) {
  return session.GetHttpConnection(strServer, INTERNET_FLAG_RELOAD | INTERNET_FLAG_DONT_CACHE, nPort, nullptr, nullptr);
}

bool CCloudTransfer::ReadResponse(CHttpFile* pFile, CString& strResponse) {
  return Report(ReadReply(pFile, strResponse), nullptr);
}

CCloudTransfer::Result CCloudTransfer::ReadReply(CHttpFile* pFile, CString& strResponse) {
  DWORD dwStatus = 0;
  if (!pFile->QueryInfoStatusCode(dwStatus) || dwStatus != HTTP_STATUS_OK)
    return Result::Fail(u"QueryInfoStatusCode", pFile->GetFileURL(), static_cast<int>(dwStatus));
  std::string bytes;
  std::vector<char> buffer(10241);
  std::size_t received = 0;
  for (;;) {
    std::fill(buffer.begin(), buffer.end(), '\0');
    const UINT n = pFile->Read(buffer.data(), 10240);
    if (n == 0) break;
    received += n;
    if (received > kMaxReplyBytes) return Result::Fail(u"reply too large", pFile->GetFileURL());
    // Each chunk counts up to its first NUL byte.
    bytes.append(buffer.data(), std::strlen(buffer.data()));
  }
  strResponse = FromMultiByte(bytes.c_str(), CP_UTF8);
  return Result::Success();
}

CCloudTransfer::Result CCloudTransfer::PostOnce(const CString& strUrl, const CString& strBody, CString& strResponse,
                                                CTransferProgress* pProgress, bool bJson) {
  Request req;
  if (Result opened = OpenRequest(req, strUrl, u"POST", 0); !opened.ok) return opened;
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
  if (Result read = ReadReply(req.file.get(), strResponse); !read.ok) return read;
  // The reply goes to a JSON parser as received: decoding its escapes here
  // would let an escaped quote change the reply's structure.
  if (pProgress) pProgress->OnTransferDone();
  return Result::Success();
}

bool CCloudTransfer::Post(const CString& strUrl, const CString& strBody, CString& strResponse,
                          CTransferProgress* pProgress, bool bJson) {
  return Report(Guard(strUrl, OnThrow::InternetError, u"request failed",
                      [&] { return PostOnce(strUrl, strBody, strResponse, pProgress, bJson); }),
                pProgress);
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
  return Report(Guard(strUrl, OnThrow::InternetError, u"request failed",
                      [&]() -> Result {
                        Request req;
                        if (Result opened = OpenRequest(req, strUrl, u"GET", INTERNET_FLAG_RELOAD); !opened.ok)
                          return opened;
                        if (!req.file->SendRequest()) return Result::Fail(u"SendRequest", strUrl);
                        if (Result read = ReadReply(req.file.get(), strResponse); !read.ok) return read;
                        UnescapeUnicode(strResponse);
                        if (pProgress) pProgress->OnTransferDone();
                        return Result::Success();
                      }),
                pProgress);
}

CCloudTransfer::Result CCloudTransfer::SendDownloadRequest(Request& req, const CString& strUrl) {
  if (!req.file->SendRequest()) return Result::Fail(u"SendRequest", strUrl);
  DWORD dwStatus = 0;
  if (!req.file->QueryInfoStatusCode(dwStatus) || dwStatus != HTTP_STATUS_OK)
    return Result::Fail(u"QueryInfoStatusCode", strUrl, static_cast<int>(dwStatus));
  return Result::Success();
}

bool CCloudTransfer::DownloadFile(const CString& strUrl, LPCTSTR lpszLocalPath, int, CTransferProgress* pProgress) {
  if (!lpszLocalPath) return Report(Result::Fail(u"download file no exist", strUrl), pProgress);
  return Report(Guard(strUrl, OnThrow::FixedDetail, u"download file",
                      [&]() -> Result {
                        Request req;
                        if (Result opened = OpenRequest(req, strUrl, u"GET", 0); !opened.ok) return opened;
                        if (Result sent = SendDownloadRequest(req, strUrl); !sent.ok) return sent;
                        DWORD dwLength = 0;
                        if (!req.file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, dwLength))
                          dwLength = 0;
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
                        return Result::Success();
                      }),
                pProgress);
}

bool CCloudTransfer::DownloadFileChecked(const CString& strUrl, const CString& strLocalPath,
                                         CTransferProgress* pProgress) {
  return Report(
      Guard(strUrl, OnThrow::FixedDetail, u"download file(Get) fail",
            [&]() -> Result {
              CFile file;
              if (!file.Open(strLocalPath, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite))
                return Result::Fail(u"create file fail", strLocalPath);
              Request req;
              if (Result opened = OpenRequest(req, strUrl, u"GET", INTERNET_FLAG_RELOAD); !opened.ok) return opened;
              if (Result sent = SendDownloadRequest(req, strUrl); !sent.ok) return sent;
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
                return Result::Success();
              }
              static_assert(kErrorReplyPrefixBytes <= sizeof kErrorReplyPrefix - 1);
              if (std::memcmp(head, kErrorReplyPrefix, kErrorReplyPrefixBytes) == 0)
                return Result::Fail(u"error reply instead of the file", strUrl);
              if (pProgress) pProgress->OnTransferDone();
              return Result::Success();
            }),
      pProgress);
}

bool CCloudTransfer::SendWithRetry(const CString& strUrl, const CString& strBody, CString& strResponse,
                                   CTransferProgress* pProgress, int nAttempts, bool bJson) {
  return Retry(nAttempts, pProgress, [&] { return Post(strUrl, strBody, strResponse, pProgress, bJson); });
}

bool CCloudTransfer::GetWithRetry(const CString& strUrl, CString& strResponse, CTransferProgress* pProgress,
                                  int nAttempts) {
  return Retry(nAttempts, pProgress, [&] { return Get(strUrl, strResponse, pProgress); });
}

bool CCloudTransfer::DownloadFileWithRetry(const CString& strUrl, LPCTSTR lpszLocalPath, int nUnused,
                                           CTransferProgress* pProgress, int nAttempts) {
  return Retry(nAttempts, pProgress, [&] { return DownloadFile(strUrl, lpszLocalPath, nUnused, pProgress); });
}

bool CCloudTransfer::DownloadFileCheckedWithRetry(const CString& strUrl, const CString& strLocalPath,
                                                  CTransferProgress* pProgress, int nAttempts) {
  return Retry(nAttempts, pProgress, [&] { return DownloadFileChecked(strUrl, strLocalPath, pProgress); });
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
  const std::u16string_view text = str.view();
  try {
    return win32::ToCodePage(text.substr(0, text.find(u'\0')), nCodePage);
  } catch (const std::runtime_error&) {
    return std::string();  // a code page this machine does not have
  }
}

CString CCloudTransfer::FromMultiByte(const char* psz, UINT nCodePage) {
  if (!psz) return CString();
  try {
    return CString(win32::FromCodePage(psz, nCodePage));
  } catch (const std::runtime_error&) {
    return CString();
  }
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
