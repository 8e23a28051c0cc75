// The framework's internet classes over the stand-in internet layer:
// CInternetSession, CHttpConnection, CHttpFile, CInternetException and
// AfxParseURL.
//
// A request goes to the server when it is sent (SendRequest, or EndRequest
// after SendRequestEx and Write), which returns once the head of the final
// response has arrived; QueryInfo reads that head, and Read takes the body
// from the network through a small buffer, never the whole body, filling the
// caller's buffer except at the end of the reply. Every
// failing step throws a CInternetException allocated with new; the catcher
// calls Delete().
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "win32core/cstring.h"
#include "win32core/types.h"
#include "win32net/wininet.h"

// Service types reported by AfxParseURL.
#define AFX_INET_SERVICE_UNK 0x1000u
#define AFX_INET_SERVICE_HTTP 0x1001u
#define AFX_INET_SERVICE_HTTPS 0x1002u

// Splits "scheme://[user[:password]@]server[:port][/object]" for the schemes
// http and https (any case). The object is "/" when the address has none; the
// port is the scheme's default unless given. FALSE, with the outputs
// unchanged, for any other form, an empty server or a bad port.
BOOL AfxParseURL(LPCTSTR pstrURL, DWORD& dwServiceType, CString& strServer, CString& strObject,
                 INTERNET_PORT& nPort);

class CInternetException {
 public:
  explicit CInternetException(DWORD dwError) : m_dwError(dwError) {}
  virtual ~CInternetException() = default;

  // Copies the error's text (at most nMaxError - 1 units and a NUL).
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;
  void Delete() { delete this; }

  DWORD m_dwError;
  DWORD_PTR m_dwContext = 1;
};

// Throws a new CInternetException with the code.
[[noreturn]] void AfxThrowInternetException(DWORD_PTR dwContext, DWORD dwError);

class CHttpConnection;
class CHttpFile;

namespace win32::net {
struct SessionState;
struct RequestState;
}  // namespace win32::net

class CInternetSession {
 public:
  explicit CInternetSession(LPCTSTR pstrAgent = nullptr, DWORD_PTR dwContext = 1,
                            DWORD dwAccessType = PRE_CONFIG_INTERNET_ACCESS, LPCTSTR pstrProxyName = nullptr,
                            LPCTSTR pstrProxyBypass = nullptr, DWORD dwFlags = 0);
  virtual ~CInternetSession();
  CInternetSession(const CInternetSession&) = delete;
  CInternetSession& operator=(const CInternetSession&) = delete;

  // Time-outs in milliseconds: INTERNET_OPTION_CONNECT_TIMEOUT (default
  // 60000), INTERNET_OPTION_SEND_TIMEOUT and INTERNET_OPTION_RECEIVE_TIMEOUT
  // (default 30000 each: the longest wait for the next byte of head or body
  // to go or come), INTERNET_OPTION_REQUEST_DEADLINE (default 0, none).
  BOOL SetOption(DWORD dwOption, DWORD dwValue, DWORD dwFlags = 0);
  BOOL QueryOption(DWORD dwOption, DWORD& dwValue) const;

  // The connection does not touch the network; the request's send does. The
  // caller deletes the result. dwFlags is taken and not kept: the flags of
  // each OpenRequest decide how that request goes.
  CHttpConnection* GetHttpConnection(LPCTSTR pstrServer, DWORD dwFlags,
                                     INTERNET_PORT nPort = INTERNET_INVALID_PORT_NUMBER,
                                     LPCTSTR pstrUserName = nullptr, LPCTSTR pstrPassword = nullptr);
  CHttpConnection* GetHttpConnection(LPCTSTR pstrServer, INTERNET_PORT nPort = INTERNET_INVALID_PORT_NUMBER,
                                     LPCTSTR pstrUserName = nullptr, LPCTSTR pstrPassword = nullptr);

  const CString& GetUserAgent() const;
  void Close();

 private:
  std::shared_ptr<win32::net::SessionState> m_state;
};

class CHttpConnection {
 public:
  virtual ~CHttpConnection();
  CHttpConnection(const CHttpConnection&) = delete;
  CHttpConnection& operator=(const CHttpConnection&) = delete;

  // The caller deletes the result. Plain HTTP unless dwFlags holds
  // INTERNET_FLAG_SECURE.
  CHttpFile* OpenRequest(LPCTSTR pstrVerb, LPCTSTR pstrObjectName, LPCTSTR pstrReferer = nullptr,
                         DWORD_PTR dwContext = 1, LPCTSTR* ppstrAcceptTypes = nullptr, LPCTSTR pstrVersion = nullptr,
                         DWORD dwFlags = INTERNET_FLAG_EXISTING_CONNECT);

  const CString& GetServerName() const { return m_strServer; }
  INTERNET_PORT GetPort() const { return m_nPort; }
  void Close();

 private:
  friend class CInternetSession;
  CHttpConnection(std::shared_ptr<win32::net::SessionState> session, const CString& server, INTERNET_PORT port);
  std::shared_ptr<win32::net::SessionState> m_session;
  CString m_strServer;
  INTERNET_PORT m_nPort;
  bool m_bOpen = true;
};

class CHttpFile {
 public:
  virtual ~CHttpFile();
  CHttpFile(const CHttpFile&) = delete;
  CHttpFile& operator=(const CHttpFile&) = delete;

  // Adds the "Name: value" lines of the text (separated by CR LF). With
  // HTTP_ADDREQ_FLAG_ADD_IF_NEW a header whose name is already present
  // (without regard to case) is left out.
  BOOL AddRequestHeaders(LPCTSTR pstrHeaders, DWORD dwFlags = HTTP_ADDREQ_FLAG_ADD_IF_NEW, int dwHeadersLen = -1);
  BOOL AddRequestHeaders(const CString& str, DWORD dwFlags = HTTP_ADDREQ_FLAG_ADD_IF_NEW);

  // Sends the request with the optional body and reads the response head.
  BOOL SendRequest(LPCTSTR pstrHeaders = nullptr, DWORD dwHeadersLen = 0, LPVOID lpOptional = nullptr,
                   DWORD dwOptionalLen = 0);
  // Starts a request whose body of dwTotalLen bytes follows through Write;
  // EndRequest sends it once that many bytes were written.
  BOOL SendRequestEx(DWORD dwTotalLen, DWORD dwFlags = HSR_INITIATE, DWORD_PTR dwContext = 1);
  void Write(const void* lpBuf, UINT nCount);
  BOOL EndRequest(DWORD dwFlags = 0, LPVOID lpBuffersOut = nullptr, DWORD_PTR dwContext = 1);

  // FALSE before a response has arrived.
  BOOL QueryInfoStatusCode(DWORD& dwStatusCode) const;
  // HTTP_QUERY_STATUS_CODE or HTTP_QUERY_CONTENT_LENGTH with
  // HTTP_QUERY_FLAG_NUMBER; FALSE when the response lacks the header.
  BOOL QueryInfo(DWORD dwInfoLevel, DWORD& dwResult, LPDWORD lpdwIndex = nullptr) const;
  // Copies up to nCount bytes of the response body, waiting for the next
  // ones within the time-outs; 0 at its end.
  UINT Read(void* lpBuf, UINT nCount);

  CString GetVerb() const;
  CString GetObject() const;
  // The address of the request: scheme, server, port when not the default,
  // object.
  CString GetFileURL() const;
  void Close();

 private:
  friend class CHttpConnection;
  explicit CHttpFile(std::unique_ptr<win32::net::RequestState> state);
  void Exchange(std::string body);
  std::unique_ptr<win32::net::RequestState> m_state;
};
