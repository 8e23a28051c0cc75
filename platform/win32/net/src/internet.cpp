// The stand-in internet layer: each request is one libcurl transfer, started
// when the request is sent and driven from the calling thread. Sending
// returns once the final response's head has arrived; the body is taken from
// the network as it is read, through a small buffer, so a large or endless
// reply never gathers in memory.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <strings.h>

#include "locking/guarded.h"
#include "win32net/afxinet.h"

namespace win32::net {

using Clock = std::chrono::steady_clock;

// The most body bytes held for the reader; the transfer waits beyond that.
constexpr std::size_t kMaxBuffered = 256 * 1024;

// Settings shared through a shared_ptr by a session, its connections and their requests, so they
// outlive the session object. Closing the session clears `open`, which blocks new connections, new
// requests and sends, while a response already under way can still be read. The times are in
// milliseconds. Pump reads the send and receive limits on each turn, so a change reaches running
// transfers; the connect limit and the deadline are fixed when a request is sent.
struct SessionState {
  CString agent;
  DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  DWORD connectTimeout = 60000;
  DWORD sendTimeout = 30000;
  DWORD receiveTimeout = 30000;
  DWORD deadline = 0;
  bool open = true;
};

struct RequestState;

// One running libcurl transfer and what it needs while it runs.
struct Transfer {
  // Not owned: the request owns this transfer and outlives it. The libcurl callbacks reach the
  // response buffers through it.
  RequestState* req = nullptr;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string url;
  std::string body;  // the request body, read by the library as it sends
  char error[CURL_ERROR_SIZE] = {};
  bool followRedirects = false;

  // Moved forward by received header or body bytes, upload progress, socket readiness and the
  // resuming of a paused transfer; Pump measures the send and receive time-outs from it.
  Clock::time_point lastActivity;
  std::optional<Clock::time_point> deadline;
  // Starts at -1, which no upload count equals, so Pump's first comparison counts as progress.
  curl_off_t lastUp = -1;
  long lastCode = 0;         // of the response whose head is being read
  bool headersDone = false;  // the final response's head has arrived
  bool paused = false;       // the reader's buffer is full
  bool done = false;
  // Read together with `done`: done with 0 here means the reply ended normally.
  DWORD failure = 0;  // the error code once the transfer failed

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() { Stop(); }

  // Ends the transfer and drops its connection.
  void Stop() {
    // The easy handle has to leave the multi handle before either is destroyed, and the header
    // list is freed last because the easy handle refers to it. Clearing the pointers lets Fail
    // call this first and the destructor call it again without freeing twice.
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    multi = nullptr;
    easy = nullptr;
    headers = nullptr;
  }
};

// Everything one CHttpFile knows: what to send, how far it has got, and the response as the
// callbacks fill it in. The running transfer points back here, so the object must stay at one
// address while a transfer exists; CHttpFile holds it by unique_ptr.
struct RequestState {
  std::shared_ptr<SessionState> session;
  CString server;
  INTERNET_PORT port = 0;
  CString verb;
  CString object;
  DWORD flags = 0;
  DWORD_PTR context = 1;
  std::vector<std::string> headers;  // "Name: value", as added

  // Open takes headers and one send. Started lies between SendRequestEx and EndRequest. Sent
  // begins when Exchange starts the transfer and remains after a failure, so a request is sent at
  // most once. Closed is final.
  enum class Phase { Open, Started, Sent, Closed } phase = Phase::Open;
  std::size_t declaredLength = 0;
  std::string body;

  long status = 0;
  std::vector<std::string> responseHeaders;  // of the final response
  std::string responseBody;                  // received, not yet read from readPos on
  std::size_t readPos = 0;
  std::unique_ptr<Transfer> transfer;

  bool Secure() const { return (flags & INTERNET_FLAG_SECURE) != 0; }
  // Relies on readPos never passing the end of responseBody; whoever clears or trims that string
  // must reset readPos with it, or the subtraction wraps round.
  std::size_t Buffered() const { return responseBody.size() - readPos; }
};

namespace {

locking::Guarded<std::string> g_trustedRoots;

// libcurl's global set-up has to precede its other use. The once_flag lets every entry point call
// this, from several threads too, with a single initialisation.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Gives the name in lower case without blanks before the colon: "Content-Length : 5" becomes
// "content-length". A line without a colon is taken whole.
std::string HeaderName(std::string_view line) {
  const auto colon = line.find(':');
  std::string name(line.substr(0, colon == std::string_view::npos ? line.size() : colon));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Only the stored lines are lowered here, so lowerName must already be in lower case or nothing
// matches.
bool HasHeader(const std::vector<std::string>& headers, std::string_view lowerName) {
  return std::any_of(headers.begin(), headers.end(), [&](const std::string& h) { return HeaderName(h) == lowerName; });
}

// A colon in the server name marks an IPv6 address, which a URL needs in brackets to tell it from
// the port: "::1" becomes "[::1]". The name must come without brackets.
std::string HostForUrl(const CString& server) {
  std::string host = server.ToUtf8();
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host;
}

// Called by libcurl with body bytes, from curl_multi_perform or when a paused transfer resumes. A
// full buffer refuses the whole chunk, and libcurl offers the same bytes again after the pause, so
// none are lost. The limit is tested before appending, so the buffer can pass kMaxBuffered by up
// to one chunk.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  RequestState& r = *t->req;
  if (r.Buffered() >= kMaxBuffered) {
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // Bytes already read are dropped here rather than on every read, which spares moving the rest of
  // the buffer for small reads and still keeps the string from growing with the reply.
  if (r.readPos > 0) {
    r.responseBody.erase(0, r.readPos);
    r.readPos = 0;
  }
  r.responseBody.append(data, size * count);
  t->lastActivity = Clock::now();
  return size * count;
}

// Called once per header line, including the status line and the blank line that closes a head. It
// keeps only the newest response's headers and decides when Exchange may stop waiting. Returning
// anything but the full byte count would make libcurl abort the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Header bytes are activity as much as body bytes are.
  t->lastActivity = Clock::now();
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (after a redirect or an interim 1xx) replaces the last.
    t->req->responseHeaders.clear();
    t->req->responseBody.clear();
    t->req->readPos = 0;
    const std::size_t space = line.find(' ');
    // "HTTP/1.1 302 Found" has its first space at index 8, so parsing starts at "302". A status
    // line without a space gives 0.
    t->lastCode = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
  } else if (!line.empty()) {
    t->req->responseHeaders.push_back(line);
  } else {
    // The end of a head: the final one unless the library goes on to an
    // interim response's successor or follows a redirect.
    const bool followed = t->followRedirects && t->lastCode >= 300 && t->lastCode < 400 &&
                          HasHeader(t->req->responseHeaders, "location");
    // A 100 is interim and does not count. A 302 with a Location counts only when redirects are
    // not followed; a 304 without a Location is final either way.
    if (t->lastCode >= 200 && !followed) t->headersDone = true;
  }
  return size * count;
}

bool SchemeIs(const char* url, const char* scheme) {
  const std::size_t n = std::strlen(scheme);
  return strncasecmp(url, scheme, n) == 0 && url[n] == ':';
}

// Turns libcurl's result into the internet layer's code. The easy handle must still be alive,
// since some cases ask it for the response code or the certificate result.
DWORD MapError(CURL* easy, CURLcode rc, const Transfer& t, bool secure) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL: {
      long code = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
      // Without a redirect response the unsupported scheme was in the request's own address.
      // Otherwise the stored headers are those of the redirect that could not be followed, and its
      // Location tells which way the scheme changed.
      if (code < 300 || code >= 400) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
      // A redirect the request may not follow: only a change between the
      // two web schemes has a code of its own.
      std::string target;
      for (const std::string& h : t.req->responseHeaders)
        if (HeaderName(h) == "location") target = h.substr(h.find(':') + 1);
      target.erase(0, target.find_first_not_of(" \t"));
      if (!secure && SchemeIs(target.c_str(), "https")) return ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR;
      if (secure && SchemeIs(target.c_str(), "http")) return ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR;
      return ERROR_HTTP_REDIRECT_FAILED;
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
      // The date is tested first, so a certificate that is expired and also misnamed is reported
      // by its date when OpenSSL gives result 9 or 10. The message text is needed because a name
      // check made by libcurl itself can leave the verification result without a name code.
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

// Ends the transfer with the error code and throws it.
[[noreturn]] void Fail(RequestState& r, DWORD code) {
  // The handles go first, so no callback can add to the buffers cleared below. The Transfer object
  // itself stays, with its failure code, and that makes every later Pump throw the same error
  // again.
  r.transfer->Stop();
  r.transfer->done = true;
  r.transfer->failure = code;
  r.responseBody.clear();
  r.readPos = 0;
  AfxThrowInternetException(r.context, code);
}

// Drives the transfer until `ready` holds or the transfer has ended; throws
// when it failed, when it waited longer than the send or receive time-out for
// its next byte once the connection stood, or when the request's deadline
// passed.
void Pump(RequestState& r, const std::function<bool()>& ready) {
  Transfer& t = *r.transfer;
  for (;;) {
    // Readiness is tested before failure. Bytes that arrived ahead of an error are handed out
    // first, and the error is thrown once nothing is left to satisfy the caller.
    if (ready()) return;
    if (t.done) {
      if (t.failure) AfxThrowInternetException(r.context, t.failure);
      return;
    }
    int running = 0;
    curl_multi_perform(t.multi, &running);
    int left = 0;
    // The completion message belongs to the multi handle, so its result is used at once, before
    // any further call could invalidate it.
    while (CURLMsg* m = curl_multi_info_read(t.multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      t.done = true;
      if (m->data.result != CURLE_OK) {
        t.failure = MapError(t.easy, m->data.result, t, r.Secure());
      } else if (!t.headersDone) {
        // The transfer ended well although OnHeader saw no final head, for example because it
        // expected a redirect to be followed. The last response then counts as final, with the
        // status libcurl reports.
        t.headersDone = true;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.lastCode);
      }
    }
    // Back to the top, which returns or throws; the time-outs below apply only while there is
    // still something to wait for.
    if (ready() || t.done) continue;

    const auto now = Clock::now();
    if (t.deadline && now >= *t.deadline) Fail(r, ERROR_INTERNET_TIMEOUT);
    curl_off_t connected = 0, up = 0;
    // The time stays 0 until the connection stands: after the TLS handshake for HTTPS, after the
    // TCP connect for HTTP. Until then the activity clock is kept fresh, because that stage is
    // limited by libcurl's connect time-out and not by the send or receive one.
    curl_easy_getinfo(t.easy, r.Secure() ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &up);
    if (connected == 0 || up != t.lastUp) {
      t.lastUp = up;
      t.lastActivity = now;
    } else {
      // With a 1000-byte body, 600 bytes sent means the send time-out applies; at 1000 the receive
      // time-out takes over. An empty body goes straight to the receive time-out.
      const bool sending = static_cast<std::size_t>(up) < t.body.size();
      const DWORD limit = sending ? r.session->sendTimeout : r.session->receiveTimeout;
      // A limit of 0 waits without end. The count restarts with each sign of activity, so a slow
      // but steady reply may take far longer than the limit in total; only the deadline bounds the
      // whole.
      if (limit != 0 && now - t.lastActivity > std::chrono::milliseconds(limit)) Fail(r, ERROR_INTERNET_TIMEOUT);
    }
    // At most 50 ms per wait, so the limits above are checked regularly even on a silent
    // connection. Near a deadline the wait shrinks: 10.2 ms left rounds up to 11, plus 1, so the
    // next turn falls just past the deadline instead of spinning before it.
    auto wait = std::chrono::milliseconds(50);
    if (t.deadline)
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*t.deadline - now) + std::chrono::milliseconds(1));
    // Bytes waiting on the connection are activity, those of a head line not
    // complete yet included.
    int ready_fds = 0;
    curl_multi_poll(t.multi, nullptr, 0, static_cast<int>(wait.count()), &ready_fds);
    if (ready_fds > 0) t.lastActivity = Clock::now();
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

// Cuts the text to fit: with nMaxError 5, "The URL is invalid" becomes "The " and a NUL. Testing
// for 0 first matters because nMaxError - 1 is unsigned and would wrap.
BOOL CInternetException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  if (!lpszError || nMaxError == 0) return FALSE;
  const std::u16string text = InternetErrorText(m_dwError);
  const std::size_t n = std::min<std::size_t>(text.size(), nMaxError - 1);
  std::copy_n(text.data(), n, lpszError);
  lpszError[n] = 0;
  // An unknown code still leaves a terminated empty string in the buffer, so the caller may print
  // it even on FALSE.
  return text.empty() ? FALSE : TRUE;
}

// Throws a pointer, so handlers must catch CInternetException* and either rethrow it or call
// Delete; otherwise the object leaks.
void AfxThrowInternetException(DWORD_PTR dwContext, DWORD dwError) {
  auto* e = new CInternetException(dwError);
  e->m_dwContext = dwContext;
  throw e;
}

namespace win32 {
void SetTrustedRootsFile(const std::string& pemPath) {
  *net::g_trustedRoots.lock() = pemPath;
}
// Returns a copy made under the lock, so a later change of the setting cannot alter the string a
// caller is using. Exchange asks for it once per request; a change affects later sends only.
std::string TrustedRootsFile() {
  return *net::g_trustedRoots.lock();
}
}  // namespace win32

// ------------------------------------------------------------ session

CInternetSession::CInternetSession(LPCTSTR pstrAgent, DWORD_PTR, DWORD dwAccessType, LPCTSTR, LPCTSTR, DWORD)
    : m_state(std::make_shared<SessionState>()) {
  m_state->agent = pstrAgent ? CString(pstrAgent) : CString();
  // Only INTERNET_OPEN_TYPE_DIRECT changes how requests are made; Exchange leaves libcurl's proxy
  // choice alone for other values.
  m_state->accessType = dwAccessType;
}

CInternetSession::~CInternetSession() { Close(); }

// Only sets the shared flag. It neither stops running transfers nor frees the state, which
// connections and requests still hold.
void CInternetSession::Close() { m_state->open = false; }

const CString& CInternetSession::GetUserAgent() const { return m_state->agent; }

// Acts on the shared state, so connections and requests opened earlier see the new value too. An
// unknown option returns FALSE and changes nothing.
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
    case INTERNET_OPTION_REQUEST_DEADLINE:
      m_state->deadline = dwValue;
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
    case INTERNET_OPTION_REQUEST_DEADLINE:
      dwValue = m_state->deadline;
      return TRUE;
    default:
      return FALSE;
  }
}

CHttpConnection* CInternetSession::GetHttpConnection(LPCTSTR pstrServer, DWORD, INTERNET_PORT nPort, LPCTSTR,
                                                     LPCTSTR) {
  // No request exists yet to supply a context, so errors here carry 1, the default context.
  if (!m_state->open) AfxThrowInternetException(1, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  const CString server = pstrServer ? CString(pstrServer) : CString();
  if (server.IsEmpty()) AfxThrowInternetException(1, ERROR_INTERNET_INVALID_URL);
  // Port 0 is passed on as it is; whether it means 80 or 443 is known only when OpenRequest sees
  // the secure flag.
  return new CHttpConnection(m_state, server, nPort);
}

CHttpConnection* CInternetSession::GetHttpConnection(LPCTSTR pstrServer, INTERNET_PORT nPort, LPCTSTR pstrUserName,
                                                     LPCTSTR pstrPassword) {
  return GetHttpConnection(pstrServer, 0, nPort, pstrUserName, pstrPassword);
}

// ---------------------------------------------------------- connection

CHttpConnection::CHttpConnection(std::shared_ptr<SessionState> session, const CString& server, INTERNET_PORT port)
    : m_session(std::move(session)), m_strServer(server), m_nPort(port) {}

CHttpConnection::~CHttpConnection() { Close(); }

// Blocks further OpenRequest calls only. Requests already opened hold the session state and their
// own copy of server and port, so they work on and may outlive the connection.
void CHttpConnection::Close() { m_bOpen = false; }

// Builds the request's state from the connection's and hands it to a new CHttpFile without network
// traffic. The version and referer arguments are not used.
CHttpFile* CHttpConnection::OpenRequest(LPCTSTR pstrVerb, LPCTSTR pstrObjectName, LPCTSTR, DWORD_PTR dwContext,
                                        LPCTSTR* ppstrAcceptTypes, LPCTSTR, DWORD dwFlags) {
  if (!m_bOpen || !m_session->open) AfxThrowInternetException(dwContext, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  auto state = std::make_unique<RequestState>();
  state->session = m_session;
  state->server = m_strServer;
  // Must be set before the port, because Secure() reads these flags. With no explicit port, a
  // secure request gets 443 and a plain one 80.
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

// Dropping the transfer also drops its connection, so an unread rest of the body is abandoned. The
// state itself stays: GetVerb, GetObject and GetFileURL still work, queries return FALSE, and Read
// or a send throws.
void CHttpFile::Close() {
  m_state->phase = RequestState::Phase::Closed;
  m_state->transfer.reset();
}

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

// Works in two passes: every line is checked before one is stored, so a malformed line returns
// FALSE with the request's headers unchanged. Headers are accepted only before the send has begun.
BOOL CHttpFile::AddRequestHeaders(LPCTSTR pstrHeaders, DWORD dwFlags, int dwHeadersLen) {
  if (!pstrHeaders) return FALSE;
  if (m_state->phase != RequestState::Phase::Open) return FALSE;
  // A negative length means the text runs to its NUL.
  const std::size_t len = dwHeadersLen < 0 ? win32::StrLen(pstrHeaders) : static_cast<std::size_t>(dwHeadersLen);
  const std::string text = win32::Utf16ToUtf8(std::u16string_view(pstrHeaders, len));
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // Splitting at LF and trimming one CR accepts both line endings. Blank lines are skipped, so
    // the usual trailing CR LF adds nothing.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) {
      // Refuses a line without a colon and one that starts with it, which would have an empty
      // name.
      if (line.find(':') == std::string::npos || line.find(':') == 0) return FALSE;
      lines.push_back(line);
    }
    pos = end + 1;
  }
  for (const std::string& line : lines) {
    // Lines stored earlier in this same loop count as present: "A: 1" followed by "a: 2" keeps
    // just the first under this flag.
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
    // A length of 0 is taken as "up to the NUL". These headers are added even when the name
    // exists, so a repeated name is sent twice.
    if (!AddRequestHeaders(pstrHeaders, HTTP_ADDREQ_FLAG_ADD, dwHeadersLen == 0 ? -1 : static_cast<int>(dwHeadersLen)))
      AfxThrowInternetException(m_state->context, ERROR_INTERNET_INTERNAL_ERROR);
  }
  std::string body;
  // The bytes are copied, so the caller's buffer is no longer needed once this returns.
  if (lpOptional && dwOptionalLen) body.assign(static_cast<const char*>(lpOptional), dwOptionalLen);
  Exchange(std::move(body));
  return TRUE;
}

// Sends nothing yet: it only records the promised length and opens the way for Write. Headers can
// no longer be added from here on.
BOOL CHttpFile::SendRequestEx(DWORD dwTotalLen, DWORD, DWORD_PTR) {
  if (m_state->phase != RequestState::Phase::Open)
    AfxThrowInternetException(m_state->context, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  m_state->phase = RequestState::Phase::Started;
  m_state->declaredLength = dwTotalLen;
  m_state->body.clear();
  return TRUE;
}

void CHttpFile::Write(const void* lpBuf, UINT nCount) {
  // The sum is checked before appending, so a refused write leaves the body as it was. With 10
  // bytes declared and 8 written, a write of 3 throws and a write of 2 is still accepted.
  if (m_state->phase != RequestState::Phase::Started ||
      m_state->body.size() + nCount > m_state->declaredLength)
    AfxThrowInternetException(m_state->context, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  m_state->body.append(static_cast<const char*>(lpBuf), nCount);
}

BOOL CHttpFile::EndRequest(DWORD, LPVOID, DWORD_PTR) {
  // The body must match the declared length exactly; a short one throws and leaves the request
  // Started, so the missing bytes can still be written.
  if (m_state->phase != RequestState::Phase::Started || m_state->body.size() != m_state->declaredLength)
    AfxThrowInternetException(m_state->context, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  m_state->phase = RequestState::Phase::Open;
  Exchange(std::move(m_state->body));
  return TRUE;
}

// The single path by which SendRequest and EndRequest reach the network. It sets up a transfer,
// then pumps it until the final head is in; the transfer stays alive afterwards so that Read can
// go on pumping it for the body.
void CHttpFile::Exchange(std::string body) {
  using namespace win32::net;
  RequestState& r = *m_state;
  if (!r.session->open) AfxThrowInternetException(r.context, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  GlobalInit();
  r.transfer.reset();
  // Set before anything can fail in the transfer, so a failed send cannot be repeated on the same
  // object.
  r.phase = RequestState::Phase::Sent;
  r.status = 0;
  r.responseHeaders.clear();
  r.responseBody.clear();
  r.readPos = 0;

  r.transfer = std::make_unique<Transfer>();
  Transfer& t = *r.transfer;
  t.req = &r;
  t.body = std::move(body);
  t.lastActivity = Clock::now();
  // The clock starts before connecting and keeps running through later reads, including the time
  // the caller spends between them.
  if (r.session->deadline != 0) t.deadline = t.lastActivity + std::chrono::milliseconds(r.session->deadline);
  t.multi = curl_multi_init();
  t.easy = curl_easy_init();
  // Fail copes with one handle missing, because Stop tests each before releasing it.
  if (!t.multi || !t.easy) Fail(r, ERROR_INTERNET_INTERNAL_ERROR);
  CURL* easy = t.easy;

  const bool secure = r.Secure();
  t.url = secure ? "https://" : "http://";
  t.url += HostForUrl(r.server) + ":" + std::to_string(r.port);
  std::string object = r.object.ToUtf8();
  if (object.empty() || object[0] != '/') t.url += '/';
  t.url += object;

  curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
  // libcurl writes into this array for as long as the handle lives, which is why it is a member of
  // the transfer and not a local.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string roots = win32::TrustedRootsFile();
  // libcurl copies string options, so these local strings may go out of scope; request bodies and
  // header lists are the exceptions and live in the transfer.
  if (!roots.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, roots.c_str());
  if (r.session->accessType == INTERNET_OPEN_TYPE_DIRECT) curl_easy_setopt(easy, CURLOPT_PROXY, "");
  const std::string agent = r.session->agent.ToUtf8();
  if (!agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
  // At 0 the option is left unset and libcurl's own connect limit applies, unlike the other
  // time-outs, where 0 means none.
  if (r.session->connectTimeout != 0)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.session->connectTimeout));

  if (!(r.flags & INTERNET_FLAG_NO_AUTO_REDIRECT)) {
    // Must agree with the libcurl option set next: OnHeader uses it to tell a redirect that will
    // be followed from a final 3xx response. If they differed, Exchange would stop at the wrong
    // head.
    t.followRedirects = true;
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // Each flag permits one change of scheme: a secure request looks at the one for HTTP, a plain
    // request at the one for HTTPS. Without it a redirect must keep the scheme, and one that does
    // not fails as an unsupported protocol, which MapError turns into the matching redirect error.
    const bool both = secure ? (r.flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP) != 0
                             : (r.flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS) != 0;
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, both ? "http,https" : (secure ? "https" : "http"));
  }

  const std::string verb = r.verb.ToUtf8();
  // The comparison is exact, so "get" is sent as a custom verb. A GET with a body also takes the
  // second branch, since libcurl's plain GET sends none.
  if (verb == "GET" && t.body.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    if (verb != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    // The explicit size lets the body hold NUL bytes. The data pointer is not copied by libcurl,
    // so t.body must not change or move until the transfer stops.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.body.data());
  }

  // Exactly the headers the request was given: none of the library's own
  // defaults.
  for (const std::string& h : r.headers) t.headers = curl_slist_append(t.headers, h.c_str());
  // A name followed by a bare colon tells libcurl to leave out the header it would add by itself.
  // It is used only when the request did not supply that header.
  if (!HasHeader(r.headers, "accept")) t.headers = curl_slist_append(t.headers, "Accept:");
  if (!HasHeader(r.headers, "content-type")) t.headers = curl_slist_append(t.headers, "Content-Type:");
  // Without this libcurl may announce a large body with "Expect: 100-continue" and hold it back
  // while waiting for the server's interim answer.
  t.headers = curl_slist_append(t.headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);

  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  // Only registers the transfer; connecting and sending happen inside Pump, on the calling thread.
  curl_multi_add_handle(t.multi, easy);

  try {
    Pump(r, [&t] { return t.headersDone; });
  } catch (CInternetException*) {
    // A partly received head must not show up in QueryInfo after a failure. The status is still 0
    // from above, so QueryInfoStatusCode returns FALSE as well.
    r.responseHeaders.clear();
    r.responseBody.clear();
    r.readPos = 0;
    throw;
  }
  // Reached only with a final head; after followed redirects this is the last response's code.
  r.status = t.lastCode;
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& dwStatusCode) const {
  if (m_state->phase != RequestState::Phase::Sent || m_state->status == 0) return FALSE;
  dwStatusCode = static_cast<DWORD>(m_state->status);
  return TRUE;
}

// Answers only when the number flag is set. On FALSE dwResult keeps its old value.
BOOL CHttpFile::QueryInfo(DWORD dwInfoLevel, DWORD& dwResult, LPDWORD) const {
  if (!(dwInfoLevel & HTTP_QUERY_FLAG_NUMBER)) return FALSE;
  switch (dwInfoLevel & ~HTTP_QUERY_FLAG_NUMBER) {
    case HTTP_QUERY_STATUS_CODE:
      return QueryInfoStatusCode(dwResult);
    case HTTP_QUERY_CONTENT_LENGTH:
      if (m_state->phase != RequestState::Phase::Sent) return FALSE;
      for (const std::string& h : m_state->responseHeaders) {
        // The first header of that name decides. strtoull skips the blank after the colon, so
        // "Content-Length: 42" gives 42, and a value without digits gives FALSE.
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
  using namespace win32::net;
  RequestState& r = *m_state;
  if (r.phase != RequestState::Phase::Sent)
    AfxThrowInternetException(r.context, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  // Like the Windows read it stands for, a read fills the whole buffer and
  // gives fewer bytes only at the end of the reply: how the network happened
  // to cut the body never shows in what a caller sees. A transfer that fails
  // part way gives the bytes that came before it; the failure is thrown by
  // the next read (a failed transfer stays failed).
  auto* out = static_cast<char*>(lpBuf);
  std::size_t total = 0;
  while (total < nCount) {
    if (r.transfer) {
      try {
        // Also returns when the reply has ended with nothing buffered; the count of 0 below then
        // ends the loop. Bytes still buffered are used without touching the network.
        Pump(r, [&r] { return r.Buffered() > 0; });
      } catch (CInternetException* e) {
        if (total == 0) throw;
        // The exception is swallowed here, so this is its last owner and has to free it.
        e->Delete();
        break;
      }
    }
    const std::size_t n = std::min<std::size_t>(r.Buffered(), nCount - total);
    if (n == 0) break;  // the reply has ended
    std::memcpy(out + total, r.responseBody.data() + r.readPos, n);
    r.readPos += n;
    total += n;
    // Resuming waits until less than half the limit, 131072 bytes, is left, so small reads do not
    // pause and resume the transfer in turn. After Fail the buffer is empty and the loop has
    // already ended, so the released handle is not used here.
    if (r.transfer && r.transfer->paused && r.Buffered() < kMaxBuffered / 2) {
      // Room again: the transfer goes on (the library may deliver at once).
      r.transfer->paused = false;
      // The time the transfer stood paused was the reader's, not the server's, and must not count
      // towards the receive time-out.
      r.transfer->lastActivity = Clock::now();
      // The paused flag is cleared before this call because OnBody may run inside it, fill the
      // buffer and set the flag again.
      curl_easy_pause(r.transfer->easy, CURLPAUSE_CONT);
    }
  }
  return static_cast<UINT>(total);
}

// ----------------------------------------------------- connection state

BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD) {
  if (lpdwFlags) *lpdwFlags = INTERNET_CONNECTION_LAN;
  return TRUE;
}

// Without the force flag the address is not even looked at. With it, the check blocks the calling
// thread until the connection is made or fails.
BOOL InternetCheckConnectionW(LPCWSTR lpszUrl, DWORD dwFlags, DWORD) {
  if (!(dwFlags & FLAG_ICC_FORCE_CONNECTION)) return InternetGetConnectedState(nullptr, 0);
  DWORD service = 0;
  CString server, object;
  INTERNET_PORT port = 0;
  if (!lpszUrl || !AfxParseURL(lpszUrl, service, server, object, port)) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return FALSE;
  }
  // This function can be a program's first use of libcurl, so it initialises the library itself.
  win32::net::GlobalInit();
  CURL* easy = curl_easy_init();
  if (!easy) return FALSE;
  // A plain TCP connection to the server's port is the whole check.
  const std::string url = "http://" + win32::net::HostForUrl(server) + ":" + std::to_string(port) + "/";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Stops after the connection is made, so no request is sent to the server.
  curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  // There is no session to take a limit from; this equals SessionState's default connect time-out.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
  const CURLcode rc = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  if (rc != CURLE_OK) {
    // Every connection failure gets this one code, a name that does not resolve included.
    SetLastError(ERROR_INTERNET_CANNOT_CONNECT);
    return FALSE;
  }
  return TRUE;
}
