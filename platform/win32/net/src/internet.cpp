// The stand-in internet layer: each request is one libcurl transfer made when
// the request is sent. The response is kept whole in memory and read from
// there; the installer's transfers are small.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "win32/afxinet.h"

namespace win32::net {

struct SessionState {
  CString agent;
  DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  DWORD connectTimeout = 60000;
  DWORD sendTimeout = 30000;
  DWORD receiveTimeout = 30000;
  bool open = true;
};

struct RequestState {
  std::shared_ptr<SessionState> session;
  CString server;
  INTERNET_PORT port = 0;
  CString verb;
  CString object;
  DWORD flags = 0;
  DWORD_PTR context = 1;
  std::vector<std::string> headers;  // "Name: value", as added

  enum class Phase { Open, Started, Sent, Closed } phase = Phase::Open;
  std::size_t declaredLength = 0;
  std::string body;

  long status = 0;
  std::vector<std::string> responseHeaders;  // of the final response
  std::string responseBody;
  std::size_t readPos = 0;

  bool Secure() const { return (flags & INTERNET_FLAG_SECURE) != 0; }
};

namespace {

std::string g_trustedRoots;
std::mutex g_trustMutex;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string HeaderName(std::string_view line) {
  const auto colon = line.find(':');
  std::string name(line.substr(0, colon == std::string_view::npos ? line.size() : colon));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool HasHeader(const std::vector<std::string>& headers, std::string_view lowerName) {
  return std::any_of(headers.begin(), headers.end(), [&](const std::string& h) { return HeaderName(h) == lowerName; });
}

std::string HostForUrl(const CString& server) {
  std::string host = server.ToUtf8();
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host;
}

struct Transfer {
  RequestState* req;
  CURL* easy;
  std::chrono::steady_clock::time_point lastActivity;
  curl_off_t lastDown = -1;
  curl_off_t lastUp = -1;
  bool idleTimeout = false;
  char error[CURL_ERROR_SIZE] = {};
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->req->responseBody.append(data, size * count);
  return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (after a redirect or an interim 1xx) replaces the last.
    t->req->responseHeaders.clear();
    t->req->responseBody.clear();
  } else if (!line.empty()) {
    t->req->responseHeaders.push_back(line);
  }
  return size * count;
}

// Ends a transfer that waited longer than the send or receive time-out for
// its next byte once the connection stood.
int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  curl_off_t connected = 0;
  curl_easy_getinfo(t->easy, t->req->Secure() ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &connected);
  if (connected == 0 || dlnow != t->lastDown || ulnow != t->lastUp) {
    t->lastDown = dlnow;
    t->lastUp = ulnow;
    t->lastActivity = now;
    return 0;
  }
  const bool sending = ultotal > 0 && ulnow < ultotal;
  const DWORD limit = sending ? t->req->session->sendTimeout : t->req->session->receiveTimeout;
  if (limit != 0 && now - t->lastActivity > std::chrono::milliseconds(limit)) {
    t->idleTimeout = true;
    return 1;
  }
  return 0;
}

DWORD MapError(CURL* easy, CURLcode rc, const Transfer& t, bool secure) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_ABORTED_BY_CALLBACK:
      return t.idleTimeout ? ERROR_INTERNET_TIMEOUT : ERROR_INTERNET_INTERNAL_ERROR;
    case CURLE_COULDNT_RESOLVE_HOST:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL: {
      long code = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 300 && code < 400)
        return secure ? ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR : ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR;
      return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    }
    case CURLE_TOO_MANY_REDIRECTS:
      return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verify = 0;
      curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
      // OpenSSL verification results: 9 not yet valid, 10 expired, 62 and 64
      // name mismatches. The library checks the name itself after the chain
      // and says so in its message.
      if (verify == 9 || verify == 10) return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
      if (verify == 62 || verify == 64 || std::strstr(t.error, "match")) return ERROR_INTERNET_SEC_CERT_CN_INVALID;
      return ERROR_INTERNET_INVALID_CA;
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_SEND_ERROR:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

}  // namespace

}  // namespace win32::net

using win32::net::RequestState;
using win32::net::SessionState;

// ------------------------------------------------------------------ texts

std::u16string InternetErrorText(DWORD dwError) {
  switch (dwError) {
    case ERROR_INTERNET_TIMEOUT:
      return u"The operation timed out";
    case ERROR_INTERNET_INTERNAL_ERROR:
      return u"An internal error occurred in the internet layer";
    case ERROR_INTERNET_INVALID_URL:
      return u"The URL is invalid";
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
      return u"The URL does not use a recognized protocol";
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      return u"The server name or address could not be resolved";
    case ERROR_INTERNET_INCORRECT_HANDLE_STATE:
      return u"The operation is not valid in the request's current state";
    case ERROR_INTERNET_CANNOT_CONNECT:
      return u"A connection with the server could not be established";
    case ERROR_INTERNET_CONNECTION_ABORTED:
      return u"The connection with the server was terminated abnormally";
    case ERROR_INTERNET_CONNECTION_RESET:
      return u"The connection with the server was reset";
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
      return u"The date in the server's certificate is invalid or has expired";
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
      return u"The name in the server's certificate does not match the server";
    case ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR:
      return u"The request was redirected from HTTP to HTTPS";
    case ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR:
      return u"The request was redirected from HTTPS to HTTP";
    case ERROR_INTERNET_INVALID_CA:
      return u"The certificate authority is invalid or not trusted";
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return u"The server returned an invalid or unrecognized response";
    case ERROR_HTTP_REDIRECT_FAILED:
      return u"The redirection failed";
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
      return u"The secure channel could not be established";
    default:
      return u"";
  }
}

BOOL CInternetException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  if (!lpszError || nMaxError == 0) return FALSE;
  const std::u16string text = InternetErrorText(m_dwError);
  const std::size_t n = std::min<std::size_t>(text.size(), nMaxError - 1);
  std::copy_n(text.data(), n, lpszError);
  lpszError[n] = 0;
  return text.empty() ? FALSE : TRUE;
}

void AfxThrowInternetException(DWORD_PTR dwContext, DWORD dwError) {
  auto* e = new CInternetException(dwError);
  e->m_dwContext = dwContext;
  throw e;
}

namespace win32 {
void SetTrustedRootsFile(const std::string& pemPath) {
  std::lock_guard<std::mutex> lock(net::g_trustMutex);
  net::g_trustedRoots = pemPath;
}
std::string TrustedRootsFile() {
  std::lock_guard<std::mutex> lock(net::g_trustMutex);
  return net::g_trustedRoots;
}
}  // namespace win32

// ------------------------------------------------------------ session

CInternetSession::CInternetSession(LPCTSTR pstrAgent, DWORD_PTR, DWORD dwAccessType, LPCTSTR, LPCTSTR, DWORD)
    : m_state(std::make_shared<SessionState>()) {
  m_state->agent = pstrAgent ? CString(pstrAgent) : CString();
  m_state->accessType = dwAccessType;
}

CInternetSession::~CInternetSession() { Close(); }

void CInternetSession::Close() { m_state->open = false; }

const CString& CInternetSession::GetUserAgent() const { return m_state->agent; }

BOOL CInternetSession::SetOption(DWORD dwOption, DWORD dwValue, DWORD) {
  switch (dwOption) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
      m_state->connectTimeout = dwValue;
      return TRUE;
    case INTERNET_OPTION_SEND_TIMEOUT:
      m_state->sendTimeout = dwValue;
      return TRUE;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
      m_state->receiveTimeout = dwValue;
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CInternetSession::QueryOption(DWORD dwOption, DWORD& dwValue) const {
  switch (dwOption) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
      dwValue = m_state->connectTimeout;
      return TRUE;
    case INTERNET_OPTION_SEND_TIMEOUT:
      dwValue = m_state->sendTimeout;
      return TRUE;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
      dwValue = m_state->receiveTimeout;
      return TRUE;
    default:
      return FALSE;
  }
}

CHttpConnection* CInternetSession::GetHttpConnection(LPCTSTR pstrServer, DWORD dwFlags, INTERNET_PORT nPort, LPCTSTR,
                                                     LPCTSTR) {
  if (!m_state->open) AfxThrowInternetException(1, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  const CString server = pstrServer ? CString(pstrServer) : CString();
  if (server.IsEmpty()) AfxThrowInternetException(1, ERROR_INTERNET_INVALID_URL);
  return new CHttpConnection(m_state, server, nPort, dwFlags);
}

CHttpConnection* CInternetSession::GetHttpConnection(LPCTSTR pstrServer, INTERNET_PORT nPort, LPCTSTR pstrUserName,
                                                     LPCTSTR pstrPassword) {
  return GetHttpConnection(pstrServer, 0, nPort, pstrUserName, pstrPassword);
}

// ---------------------------------------------------------- connection

CHttpConnection::CHttpConnection(std::shared_ptr<SessionState> session, const CString& server, INTERNET_PORT port,
                                 DWORD dwFlags)
    : m_session(std::move(session)), m_strServer(server), m_nPort(port), m_dwFlags(dwFlags) {}

CHttpConnection::~CHttpConnection() { Close(); }

void CHttpConnection::Close() { m_bOpen = false; }

CHttpFile* CHttpConnection::OpenRequest(LPCTSTR pstrVerb, LPCTSTR pstrObjectName, LPCTSTR, DWORD_PTR dwContext,
                                        LPCTSTR* ppstrAcceptTypes, LPCTSTR, DWORD dwFlags) {
  if (!m_bOpen || !m_session->open) AfxThrowInternetException(dwContext, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  auto state = std::make_unique<RequestState>();
  state->session = m_session;
  state->server = m_strServer;
  state->flags = dwFlags;
  state->port = m_nPort != INTERNET_INVALID_PORT_NUMBER
                    ? m_nPort
                    : static_cast<INTERNET_PORT>(state->Secure() ? INTERNET_DEFAULT_HTTPS_PORT
                                                                 : INTERNET_DEFAULT_HTTP_PORT);
  state->verb = (pstrVerb && *pstrVerb) ? CString(pstrVerb) : CString(u"GET");
  state->object = (pstrObjectName && *pstrObjectName) ? CString(pstrObjectName) : CString(u"/");
  state->context = dwContext;
  if (ppstrAcceptTypes && *ppstrAcceptTypes) {
    std::string accept = "Accept: ";
    for (LPCTSTR* p = ppstrAcceptTypes; *p; ++p) {
      if (p != ppstrAcceptTypes) accept += ", ";
      accept += CString(*p).ToUtf8();
    }
    state->headers.push_back(accept);
  }
  return new CHttpFile(std::move(state));
}

// ---------------------------------------------------------------- file

CHttpFile::CHttpFile(std::unique_ptr<RequestState> state) : m_state(std::move(state)) {}

CHttpFile::~CHttpFile() { Close(); }

void CHttpFile::Close() { m_state->phase = RequestState::Phase::Closed; }

CString CHttpFile::GetVerb() const { return m_state->verb; }
CString CHttpFile::GetObject() const { return m_state->object; }

CString CHttpFile::GetFileURL() const {
  const bool secure = m_state->Secure();
  CString url(secure ? u"https://" : u"http://");
  url += CString(win32::net::HostForUrl(m_state->server));
  const INTERNET_PORT def = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  if (m_state->port != def) url.AppendFormat(u":%u", static_cast<unsigned>(m_state->port));
  if (m_state->object.IsEmpty() || m_state->object[0] != u'/') url += u'/';
  url += m_state->object;
  return url;
}

BOOL CHttpFile::AddRequestHeaders(const CString& str, DWORD dwFlags) {
  return AddRequestHeaders(str.GetString(), dwFlags, str.GetLength());
}

BOOL CHttpFile::AddRequestHeaders(LPCTSTR pstrHeaders, DWORD dwFlags, int dwHeadersLen) {
  if (!pstrHeaders) return FALSE;
  if (m_state->phase != RequestState::Phase::Open) return FALSE;
  const std::size_t len = dwHeadersLen < 0 ? win32::StrLen(pstrHeaders) : static_cast<std::size_t>(dwHeadersLen);
  const std::string text = win32::Utf16ToUtf8(std::u16string_view(pstrHeaders, len));
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) {
      if (line.find(':') == std::string::npos || line.find(':') == 0) return FALSE;
      lines.push_back(line);
    }
    pos = end + 1;
  }
  for (const std::string& line : lines) {
    if ((dwFlags & HTTP_ADDREQ_FLAG_ADD_IF_NEW) && win32::net::HasHeader(m_state->headers, win32::net::HeaderName(line)))
      continue;
    m_state->headers.push_back(line);
  }
  return TRUE;
}

BOOL CHttpFile::SendRequest(LPCTSTR pstrHeaders, DWORD dwHeadersLen, LPVOID lpOptional, DWORD dwOptionalLen) {
  if (m_state->phase != RequestState::Phase::Open)
    AfxThrowInternetException(m_state->context, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  if (pstrHeaders && *pstrHeaders) {
    if (!AddRequestHeaders(pstrHeaders, HTTP_ADDREQ_FLAG_ADD, dwHeadersLen == 0 ? -1 : static_cast<int>(dwHeadersLen)))
      AfxThrowInternetException(m_state->context, ERROR_INTERNET_INTERNAL_ERROR);
  }
  std::string body;
  if (lpOptional && dwOptionalLen) body.assign(static_cast<const char*>(lpOptional), dwOptionalLen);
  Exchange(std::move(body));
  return TRUE;
}

BOOL CHttpFile::SendRequestEx(DWORD dwTotalLen, DWORD, DWORD_PTR) {
  if (m_state->phase != RequestState::Phase::Open)
    AfxThrowInternetException(m_state->context, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  m_state->phase = RequestState::Phase::Started;
  m_state->declaredLength = dwTotalLen;
  m_state->body.clear();
  return TRUE;
}

void CHttpFile::Write(const void* lpBuf, UINT nCount) {
  if (m_state->phase != RequestState::Phase::Started ||
      m_state->body.size() + nCount > m_state->declaredLength)
    AfxThrowInternetException(m_state->context, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  m_state->body.append(static_cast<const char*>(lpBuf), nCount);
}

BOOL CHttpFile::EndRequest(DWORD, LPVOID, DWORD_PTR) {
  if (m_state->phase != RequestState::Phase::Started || m_state->body.size() != m_state->declaredLength)
    AfxThrowInternetException(m_state->context, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  m_state->phase = RequestState::Phase::Open;
  Exchange(std::move(m_state->body));
  return TRUE;
}

void CHttpFile::Exchange(std::string body) {
  using namespace win32::net;
  RequestState& r = *m_state;
  if (!r.session->open) AfxThrowInternetException(r.context, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  GlobalInit();
  r.phase = RequestState::Phase::Sent;
  r.status = 0;
  r.responseHeaders.clear();
  r.responseBody.clear();
  r.readPos = 0;

  CURL* easy = curl_easy_init();
  if (!easy) AfxThrowInternetException(r.context, ERROR_INTERNET_INTERNAL_ERROR);
  curl_slist* list = nullptr;
  struct Cleanup {
    CURL* e;
    curl_slist*& l;
    ~Cleanup() {
      curl_slist_free_all(l);
      curl_easy_cleanup(e);
    }
  } cleanup{easy, list};

  const bool secure = r.Secure();
  std::string url = secure ? "https://" : "http://";
  url += HostForUrl(r.server) + ":" + std::to_string(r.port);
  std::string object = r.object.ToUtf8();
  if (object.empty() || object[0] != '/') url += '/';
  url += object;

  Transfer t{&r, easy, std::chrono::steady_clock::now()};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string roots = win32::TrustedRootsFile();
  if (!roots.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, roots.c_str());
  if (r.session->accessType == INTERNET_OPEN_TYPE_DIRECT) curl_easy_setopt(easy, CURLOPT_PROXY, "");
  const std::string agent = r.session->agent.ToUtf8();
  if (!agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
  if (r.session->connectTimeout != 0)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.session->connectTimeout));

  if (!(r.flags & INTERNET_FLAG_NO_AUTO_REDIRECT)) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    const bool both = secure ? (r.flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP) != 0
                             : (r.flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS) != 0;
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, both ? "http,https" : (secure ? "https" : "http"));
  }

  const std::string verb = r.verb.ToUtf8();
  if (verb == "GET" && body.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    if (verb != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
  }

  // Exactly the headers the request was given: none of the library's own
  // defaults.
  for (const std::string& h : r.headers) list = curl_slist_append(list, h.c_str());
  if (!HasHeader(r.headers, "accept")) list = curl_slist_append(list, "Accept:");
  if (!HasHeader(r.headers, "content-type")) list = curl_slist_append(list, "Content-Type:");
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);

  const CURLcode rc = curl_easy_perform(easy);
  if (rc != CURLE_OK) {
    r.responseHeaders.clear();
    r.responseBody.clear();
    AfxThrowInternetException(r.context, MapError(easy, rc, t, secure));
  }
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& dwStatusCode) const {
  if (m_state->phase != RequestState::Phase::Sent || m_state->status == 0) return FALSE;
  dwStatusCode = static_cast<DWORD>(m_state->status);
  return TRUE;
}

BOOL CHttpFile::QueryInfo(DWORD dwInfoLevel, DWORD& dwResult, LPDWORD) const {
  if (!(dwInfoLevel & HTTP_QUERY_FLAG_NUMBER)) return FALSE;
  switch (dwInfoLevel & ~HTTP_QUERY_FLAG_NUMBER) {
    case HTTP_QUERY_STATUS_CODE:
      return QueryInfoStatusCode(dwResult);
    case HTTP_QUERY_CONTENT_LENGTH:
      if (m_state->phase != RequestState::Phase::Sent) return FALSE;
      for (const std::string& h : m_state->responseHeaders) {
        if (win32::net::HeaderName(h) != "content-length") continue;
        const std::string value = h.substr(h.find(':') + 1);
        char* end = nullptr;
        const unsigned long long n = std::strtoull(value.c_str(), &end, 10);
        if (end == value.c_str()) return FALSE;
        dwResult = static_cast<DWORD>(n);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

UINT CHttpFile::Read(void* lpBuf, UINT nCount) {
  if (m_state->phase != RequestState::Phase::Sent)
    AfxThrowInternetException(m_state->context, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  const std::size_t left = m_state->responseBody.size() - m_state->readPos;
  const std::size_t n = std::min<std::size_t>(left, nCount);
  if (n) std::memcpy(lpBuf, m_state->responseBody.data() + m_state->readPos, n);
  m_state->readPos += n;
  return static_cast<UINT>(n);
}

// ----------------------------------------------------- connection state

BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD) {
  if (lpdwFlags) *lpdwFlags = INTERNET_CONNECTION_LAN;
  return TRUE;
}

BOOL InternetCheckConnectionW(LPCWSTR lpszUrl, DWORD dwFlags, DWORD) {
  if (!(dwFlags & FLAG_ICC_FORCE_CONNECTION)) return InternetGetConnectedState(nullptr, 0);
  DWORD service = 0;
  CString server, object;
  INTERNET_PORT port = 0;
  if (!lpszUrl || !AfxParseURL(lpszUrl, service, server, object, port)) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return FALSE;
  }
  win32::net::GlobalInit();
  CURL* easy = curl_easy_init();
  if (!easy) return FALSE;
  // A plain TCP connection to the server's port is the whole check.
  const std::string url = "http://" + win32::net::HostForUrl(server) + ":" + std::to_string(port) + "/";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
  const CURLcode rc = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  if (rc != CURLE_OK) {
    SetLastError(ERROR_INTERNET_CANNOT_CONNECT);
    return FALSE;
  }
  return TRUE;
}
