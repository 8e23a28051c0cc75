// The installer's small synchronous HTTP client, and the text conversions
// between UTF-16 and multi-byte text that the request signing shares.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "win32core/codepage.h"
#include "win32core/cstring.h"
#include "win32core/types.h"
#include "win32net/afxinet.h"

// Progress listener of a transfer. The client calls only the operations
// below; the sizes are plain counters that the downloads keep up to date.
class CTransferProgress {
 public:
  virtual ~CTransferProgress() = default;
  virtual bool OnTransferBegin() { return true; }
  virtual void OnTransferCancelled() {}
  virtual void OnTransferDone() {}
  virtual void OnTransferFailed() {}
  // After each chunk written by a download; false asks DownloadFileChecked to
  // stop.
  virtual bool OnTransferProgress() { return true; }
  // The retry wrappers stop before an attempt when this answers true.
  virtual bool IsTransferCancelled() { return false; }

  void SetTotalSize(ULONGLONG n) { m_nTotalSize = n; }
  void SetReceivedSize(ULONGLONG n) { m_nReceivedSize = n; }
  ULONGLONG GetTotalSize() const { return m_nTotalSize; }
  ULONGLONG GetReceivedSize() const { return m_nReceivedSize; }

 private:
  ULONGLONG m_nTotalSize = 0;
  ULONGLONG m_nReceivedSize = 0;
};

class CCloudTransfer {
 public:
  CCloudTransfer() = default;
  virtual ~CCloudTransfer() = default;

  // Connect time-out in milliseconds.
  void SetTimeout(int nTimeout) { m_nTimeout = nTimeout; }
  // The longest a whole transfer may take, from connecting to the last byte
  // of the reply, in milliseconds; a transfer that runs longer fails like a
  // time-out.
  void SetDeadline(int nDeadline) { m_nDeadline = nDeadline; }
  // The largest reply ReadResponse takes, in bytes; a longer one fails.
  static constexpr std::size_t kMaxReplyBytes = 1024 * 1024;
  // A server that cannot deliver a file answers with a JSON error reply
  // instead; DownloadFileChecked compares the first kErrorReplyPrefixBytes
  // bytes of the body with this text.
  static constexpr char kErrorReplyPrefix[] = "{\"code\":\"";
  static constexpr std::size_t kErrorReplyPrefixBytes = 4;
  // The HTTP status of the last response that was not 200, or the internet
  // error code of the last failed exchange; 200 at first.
  int GetStatusCode() const { return m_nStatusCode; }

  bool PostForm(const CString& strUrl, const CString& strBody, CString& strResponse,
                CTransferProgress* pProgress = nullptr);
  bool PostJson(const CString& strUrl, const CString& strBody, CString& strResponse,
                CTransferProgress* pProgress = nullptr);
  bool Get(const CString& strUrl, CString& strResponse, CTransferProgress* pProgress = nullptr);
  // nUnused is not read.
  bool DownloadFile(const CString& strUrl, LPCTSTR lpszLocalPath, int nUnused, CTransferProgress* pProgress = nullptr);
  bool DownloadFileChecked(const CString& strUrl, const CString& strLocalPath, CTransferProgress* pProgress = nullptr);

  bool SendWithRetry(const CString& strUrl, const CString& strBody, CString& strResponse, CTransferProgress* pProgress,
                     int nAttempts, bool bJson);
  bool GetWithRetry(const CString& strUrl, CString& strResponse, CTransferProgress* pProgress, int nAttempts);
  bool DownloadFileWithRetry(const CString& strUrl, LPCTSTR lpszLocalPath, int nUnused, CTransferProgress* pProgress,
                             int nAttempts);
  bool DownloadFileCheckedWithRetry(const CString& strUrl, const CString& strLocalPath, CTransferProgress* pProgress,
                                    int nAttempts);

  bool IsOnline(const CString& strUrl);
  static bool IsHttps(const CString& strUrl);
  static CString MakeUserAgent();
  bool ReadResponse(CHttpFile* pFile, CString& strResponse);
  // Decodes each backslash, lower-case u and four hexadecimal digits into
  // the one UTF-16 unit they name. Not for JSON text, whose parser decodes
  // its own escapes.
  static void UnescapeUnicode(CString& str);
  // The text up to its first NUL, converted; the result holds no terminator.
  static std::string ToMultiByte(const CString& str, UINT nCodePage);
  static CString FromMultiByte(const char* psz, UINT nCodePage);
  // "Update" beside the running program, created when missing.
  static CString GetUpdateFolder();

 protected:
  // Diagnostic hook for failures; shows and stores nothing.
  virtual void TraceHttpError(const CString& strCategory, const CString& strDetail, const CString& strUrl);
  // The session's connection to the server (GetHttpConnection); null when
  // none can be had.
  virtual CHttpConnection* Connect(CInternetSession& session, const CString& strServer, INTERNET_PORT nPort);

 private:
  struct Request;
  // What one transfer ended with. A failure carries the texts for the trace
  // hook and, when it has one, the status to keep as the last status.
  struct Result {
    bool ok = false;
    std::optional<int> status;
    CString category;
    CString detail;
    CString where;  // the address, server, object or local path it concerns
    bool tellListener = true;  // whether the listener hears of the failure

    static Result Success() { return Result{true, std::nullopt, {}, {}, {}, true}; }
    // A step that answered with failure.
    static Result Fail(const CString& detail, const CString& where, std::optional<int> status = std::nullopt) {
      return Result{false, status, u"server access fail", detail, where, true};
    }
    // A step that threw.
    static Result Exception(const CString& detail, const CString& where, std::optional<int> status = std::nullopt) {
      return Result{false, status, u"server access exception", detail, where, true};
    }
  };
  // Every failure ends here: the status is kept, the trace hook and then
  // (unless the failure says otherwise) the listener hear of it. Answers
  // result.ok.
  bool Report(const Result& result, CTransferProgress* pProgress);
  // How a transfer that throws reports: with the internet exception's own
  // message and error code, or with a fixed detail and no status.
  enum class OnThrow { InternetError, FixedDetail };
  // Runs one transfer. Whatever it throws (an internet or file error, or
  // running out of memory) ends this transfer only, reported like any other
  // failure; otherDetail names it when there is no internet error to name it.
  template <class Transfer>
  Result Guard(const CString& strUrl, OnThrow how, const char16_t* otherDetail, Transfer&& transfer);
  // Runs the operation up to nAttempts times until it succeeds, stopping
  // before an attempt when the listener says the transfer is cancelled.
  template <class Operation>
  static bool Retry(int nAttempts, CTransferProgress* pProgress, Operation&& operation);

  // Splits the address and opens the session, connection and request of an
  // operation.
  Result OpenRequest(Request& req, const CString& strUrl, LPCTSTR pstrVerb, DWORD dwExtraFlags);
  Result ReadReply(CHttpFile* pFile, CString& strResponse);
  Result PostOnce(const CString& strUrl, const CString& strBody, CString& strResponse, CTransferProgress* pProgress,
                  bool bJson);
  bool Post(const CString& strUrl, const CString& strBody, CString& strResponse, CTransferProgress* pProgress,
            bool bJson);
  // Sends the GET of a download and checks its status.
  Result SendDownloadRequest(Request& req, const CString& strUrl);

  int m_nTimeout = 15000;
  int m_nDeadline = 30000;
  int m_nStatusCode = 200;
};
