// The internet layer and the browser control of the Windows stand-in.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "loopback_server.h"
#include "win32net/afxinet.h"
#include "win32net/webbrowser.h"

using testnet::LoopbackServer;
using testnet::Response;

// The memory tests measure the peak resident size. Under AddressSanitizer,
// freed blocks wait in a quarantine of up to 256 MB before they are reused,
// so an endless reply read in small pieces would grow the process by the
// quarantine, not by what the reader holds: keep the quarantine small.
// (Without the sanitizer nobody calls this.)
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4"; }

namespace {

CString W(const std::string& s) { return CString::FromUtf8(s); }

struct ParseCase {
  const char16_t* url;
  bool ok;
  DWORD service;
  const char16_t* server;
  const char16_t* object;
  INTERNET_PORT port;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << CString(c.url); }

class ParseUrl : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseUrl, SplitsOrRejects) {
  const ParseCase& c = GetParam();
  DWORD service = 99;
  CString server(u"unchanged"), object(u"unchanged");
  INTERNET_PORT port = 443;
  ASSERT_EQ(AfxParseURL(c.url, service, server, object, port), c.ok ? TRUE : FALSE);
  if (!c.ok) {
    EXPECT_EQ(server, CString(u"unchanged"));
    EXPECT_EQ(port, 443);
    return;
  }
  EXPECT_EQ(service, c.service);
  EXPECT_EQ(server, CString(c.server));
  EXPECT_EQ(object, CString(c.object));
  EXPECT_EQ(port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseUrl,
    ::testing::Values(
        ParseCase{u"http://example.test/api/v3/adSetting", true, AFX_INET_SERVICE_HTTP, u"example.test",
                  u"/api/v3/adSetting", 80},
        ParseCase{u"https://example.test", true, AFX_INET_SERVICE_HTTPS, u"example.test", u"/", 443},
        ParseCase{u"HTTPS://Example.test:8443/a?b=c", true, AFX_INET_SERVICE_HTTPS, u"Example.test", u"/a?b=c", 8443},
        ParseCase{u"http://127.0.0.1:8080?x=1", true, AFX_INET_SERVICE_HTTP, u"127.0.0.1", u"/?x=1", 8080},
        ParseCase{u"http://user:pw@host/p", true, AFX_INET_SERVICE_HTTP, u"host", u"/p", 80},
        ParseCase{u"http://[::1]:81/p", true, AFX_INET_SERVICE_HTTP, u"::1", u"/p", 81},
        ParseCase{u"/api/v3/adSetting", false, 0, u"", u"", 0}, ParseCase{u"http:///x", false, 0, u"", u"", 0},
        ParseCase{u"http://host:99999/", false, 0, u"", u"", 0}, ParseCase{u"http://host:8a/", false, 0, u"", u"", 0},
        ParseCase{u"ftp://host/file", false, 0, u"", u"", 0}, ParseCase{u"file:///C:/x.html", false, 0, u"", u"", 0},
        ParseCase{u"javascript:alert(1)", false, 0, u"", u"", 0}, ParseCase{u"", false, 0, u"", u"", 0}));

// Opens one request and returns it with its session and connection.
struct Request {
  std::unique_ptr<CInternetSession> session = std::make_unique<CInternetSession>(u"agent/1");
  std::unique_ptr<CHttpConnection> connection;
  std::unique_ptr<CHttpFile> file;

  Request(int port, const char16_t* verb, const char16_t* object, DWORD flags = 0) {
    connection.reset(session->GetHttpConnection(u"127.0.0.1", 0, static_cast<INTERNET_PORT>(port)));
    file.reset(connection->OpenRequest(verb, object, nullptr, 1, nullptr, nullptr, flags));
  }
  std::string ReadAll() {
    std::string body;
    char buf[7];
    for (UINT n; (n = file->Read(buf, sizeof buf)) > 0;) body.append(buf, n);
    return body;
  }
};

// The error code of the internet exception that the call throws (0: none).
template <typename F>
DWORD ThrownCode(F&& f) {
  try {
    f();
  } catch (CInternetException* e) {
    const DWORD code = e->m_dwError;
    e->Delete();
    return code;
  }
  return 0;
}

TEST(HttpFile, GetSendsOnlyTheGivenHeadersAndReadsTheResponse) {
  LoopbackServer server([](const std::string&) {
    return Response{201, "Created", {"X-Test: 1"}, "hello, loopback"};
  });
  Request r(server.port(), u"GET", u"/path?q=1");
  ASSERT_TRUE(r.file->SendRequest());
  DWORD status = 0, length = 0;
  ASSERT_TRUE(r.file->QueryInfoStatusCode(status));
  EXPECT_EQ(status, 201u);
  ASSERT_TRUE(r.file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length));
  EXPECT_EQ(length, 15u);
  EXPECT_EQ(r.ReadAll(), "hello, loopback");
  EXPECT_EQ(r.file->Read(&length, 1), 0u);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "GET /path?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                      "\r\nUser-Agent: agent/1\r\n\r\n");
  EXPECT_EQ(r.file->GetFileURL(), W("http://127.0.0.1:" + std::to_string(server.port()) + "/path?q=1"));
}

TEST(HttpFile, AddIfNewKeepsTheFirstValueAndBodyGoesThroughWrite) {
  LoopbackServer server([](const std::string&) { return Response::Ok("ok"); });
  Request r(server.port(), u"POST", u"/p");
  EXPECT_TRUE(r.file->AddRequestHeaders(u"X-One: a\r\nX-Two: b\r\n"));
  EXPECT_TRUE(r.file->AddRequestHeaders(u"x-one: changed\r\nX-Three: c\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
  EXPECT_FALSE(r.file->AddRequestHeaders(u"no colon here\r\n"));
  ASSERT_TRUE(r.file->SendRequestEx(5, HSR_INITIATE | HSR_SYNC));
  r.file->Write("ab", 2);
  // Ending before the announced length is a state error.
  EXPECT_EQ(ThrownCode([&] { r.file->EndRequest(HSR_SYNC); }), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
  r.file->Write("c=d", 3);
  EXPECT_EQ(ThrownCode([&] { r.file->Write("x", 1); }), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
  ASSERT_TRUE(r.file->EndRequest(HSR_SYNC));
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_EQ(server.requests()[0], "POST /p HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                      "\r\nUser-Agent: agent/1\r\nX-One: a\r\nX-Two: b\r\nX-Three: c\r\n"
                                      "Content-Length: 5\r\n\r\nabc=d");
}

TEST(HttpFile, AnObjectWithALineBreakIsRefused) {
  LoopbackServer server([](const std::string&) { return Response::Ok("ok"); });
  Request r(server.port(), u"GET", u"/a\r\nX-Injected: 1");
  EXPECT_EQ(ThrownCode([&] { r.file->SendRequest(); }), static_cast<DWORD>(ERROR_INTERNET_INVALID_URL));
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpFile, RedirectsAreFollowedUnlessTurnedOff) {
  LoopbackServer server([](const std::string& raw) {
    if (raw.rfind("GET /old", 0) == 0) return Response{302, "Found", {"Location: /new"}, ""};
    return Response::Ok("moved here");
  });
  {
    Request r(server.port(), u"GET", u"/old");
    r.file->SendRequest();
    DWORD status = 0;
    ASSERT_TRUE(r.file->QueryInfoStatusCode(status));
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(r.ReadAll(), "moved here");
  }
  Request r(server.port(), u"GET", u"/old", INTERNET_FLAG_NO_AUTO_REDIRECT);
  r.file->SendRequest();
  DWORD status = 0;
  ASSERT_TRUE(r.file->QueryInfoStatusCode(status));
  EXPECT_EQ(status, 302u);
}

TEST(HttpFile, TransportFailuresThrowTheirCodes) {
  {
    Request r(testnet::ClosedPort(), u"GET", u"/");
    EXPECT_EQ(ThrownCode([&] { r.file->SendRequest(); }), static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
    DWORD status = 0;
    EXPECT_FALSE(r.file->QueryInfoStatusCode(status));
  }
  {
    // The connect time-out bounds a connection that is never answered.
    testnet::UnansweredPort unanswered;
    Request r(unanswered.port(), u"GET", u"/");
    r.session->SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ThrownCode([&] { r.file->SendRequest(); }), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
  {
    // A server that takes the request and never answers: the receive time-out.
    LoopbackServer server([](const std::string&) {
      Response r;
      r.silent = true;
      return r;
    });
    Request r(server.port(), u"GET", u"/");
    r.session->SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 300);
    EXPECT_EQ(ThrownCode([&] { r.file->SendRequest(); }), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
  }
}

long long PeakResident() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<long long>(usage.ru_maxrss) * 1024;
}

// Reads the body to its end or the first failure; the code thrown (0: none).
DWORD ReadToEnd(Request& r, long long* bytes = nullptr) {
  std::vector<char> buf(65536);
  long long n = 0;
  const DWORD code = ThrownCode([&] {
    for (UINT got; (got = r.file->Read(buf.data(), 65536)) > 0;) n += got;
  });
  if (bytes) *bytes = n;
  return code;
}

// The deadline bounds the whole request, however the reply keeps coming;
// what is buffered for the reader stays small. The receive time-out is far
// above the deadline: only the deadline can end the reply in time, however
// long a loaded machine holds up the server between two pieces.
TEST(HttpFile, TheDeadlineEndsAnEndlessReply) {
  struct Case {
    const char* name;
    Response reply;
  } cases[] = {{"slow", Response::Endless("x", std::chrono::milliseconds(20))},
               {"fast", Response::Endless(std::string(65536, 'y'), std::chrono::milliseconds(0))}};
  for (const Case& c : cases) {
    LoopbackServer server([&](const std::string&) { return c.reply; }, 1);
    Request r(server.port(), u"GET", u"/");
    r.session->SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 10000);
    r.session->SetOption(INTERNET_OPTION_REQUEST_DEADLINE, 700);
    DWORD deadline = 0;
    ASSERT_TRUE(r.session->QueryOption(INTERNET_OPTION_REQUEST_DEADLINE, deadline));
    EXPECT_EQ(deadline, 700u);
    const long long before = PeakResident();
    const auto start = std::chrono::steady_clock::now();
    long long bytes = 0;
    ASSERT_EQ(ThrownCode([&] { r.file->SendRequest(); }), 0u) << c.name;
    EXPECT_EQ(ReadToEnd(r, &bytes), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT)) << c.name;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(650)) << c.name;
    // Ended: both replies keep coming, so without the deadline nothing would
    // end them; the bound only tells an ended transfer from one that never
    // ends, far above what a loaded machine under the sanitizers takes.
    EXPECT_LT(took, std::chrono::seconds(30)) << c.name;
    EXPECT_GT(bytes, 0) << c.name;
    EXPECT_LT(PeakResident() - before, 32ll << 20) << c.name;
    // A failed request stays failed.
    char b;
    EXPECT_EQ(ThrownCode([&] { r.file->Read(&b, 1); }), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT)) << c.name;
  }
}

// Neither the request nor the close waits for the rest of a body: the
// server has made little more of it than the reader took and the sockets
// hold, however slowly the machine runs.
TEST(HttpFile, AHugeReplyIsReadAsItComes) {
  const long long total = 600ll << 20;
  auto made = std::make_shared<std::atomic<long long>>(0);
  LoopbackServer server([&](const std::string&) {
    Response r;
    r.headers = {"Content-Length: " + std::to_string(total)};
    r.stream = [made](std::string& piece) {
      piece.assign(65536, 'z');
      *made += 65536;
      return true;
    };
    return r;
  }, 1);
  const long long before = PeakResident();
  Request r(server.port(), u"GET", u"/");
  ASSERT_TRUE(r.file->SendRequest());
  DWORD length = 0;
  ASSERT_TRUE(r.file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length));
  EXPECT_EQ(length, static_cast<DWORD>(total));
  std::vector<char> buf(65536);
  long long n = 0;
  while (n < (1 << 20)) n += r.file->Read(buf.data(), 65536);
  r.file->Close();
  EXPECT_LT(made->load(), total / 8);
  EXPECT_LT(PeakResident() - before, 32ll << 20);
}

TEST(HttpFile, HeaderBytesCountAsActivity) {
  // The status line comes two bytes at a time, 300 ms apart: it takes 2.4 s,
  // longer than the receive time-out, while no pause comes near it (a
  // thread held up by a loaded machine for over a second is what it would
  // take to cross it).
  LoopbackServer server([](const std::string&) {
    Response r = Response::Ok("ok");
    r.headPause = std::chrono::milliseconds(300);
    r.headPiece = 2;
    return r;
  }, 1);
  Request r(server.port(), u"GET", u"/");
  r.session->SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 1500);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(ThrownCode([&] { r.file->SendRequest(); }), 0u);
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << "the head came too fast";
  EXPECT_EQ(r.ReadAll(), "ok");
}

TEST(HttpFile, AReplyCutShortFailsWhereItEnds) {
  LoopbackServer server([](const std::string&) {
    Response r;
    r.headers = {"Content-Length: 10"};
    r.stream = [sent = false](std::string& piece) mutable {
      if (sent) return false;
      piece = "12345";
      return sent = true;
    };
    return r;
  }, 1);
  Request r(server.port(), u"GET", u"/");
  ASSERT_TRUE(r.file->SendRequest());
  long long bytes = 0;
  EXPECT_EQ(ReadToEnd(r, &bytes), static_cast<DWORD>(ERROR_HTTP_INVALID_SERVER_RESPONSE));
  EXPECT_EQ(bytes, 5);
}

// A redirect to a scheme other than the two web schemes is a failed redirect,
// not a change between them.
TEST(HttpFile, ARedirectToAnotherSchemeFails) {
  for (const char* target : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/"}) {
    LoopbackServer server([&](const std::string&) { return Response{302, "Found", {std::string("Location: ") + target}, ""}; }, 2);
    for (DWORD flags : {0u, static_cast<DWORD>(INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS)}) {
      Request r(server.port(), u"GET", u"/", flags);
      EXPECT_EQ(ThrownCode([&] { r.file->SendRequest(); }), static_cast<DWORD>(ERROR_HTTP_REDIRECT_FAILED)) << target;
    }
  }
}

TEST(InternetException, GivesItsTextWithinTheBuffer) {
  CInternetException e(ERROR_INTERNET_TIMEOUT);
  char16_t buf[8];
  ASSERT_TRUE(e.GetErrorMessage(buf, 8));
  EXPECT_EQ(std::u16string(buf), u"The ope");
  CInternetException unknown(1);
  EXPECT_FALSE(unknown.GetErrorMessage(buf, 8));
}

// HTTPS against certificates made at test time; the machine trusts the test
// authority only.
class Https : public ::testing::Test {
 protected:
  void SetUp() override { win32::SetTrustedRootsFile(testnet::GetTestPki().caPem); }
  void TearDown() override { win32::SetTrustedRootsFile(""); }

  static DWORD Fetch(const testnet::TlsFiles& tls, std::string* body = nullptr) {
    LoopbackServer server([](const std::string&) { return Response::Ok("secret"); }, 2, &tls);
    Request r(server.port(), u"GET", u"/", INTERNET_FLAG_SECURE);
    const DWORD code = ThrownCode([&] {
      r.file->SendRequest();
      if (body) *body = r.ReadAll();
    });
    return code;
  }
};

TEST_F(Https, AVerifiedServerAnswers) {
  std::string body;
  EXPECT_EQ(Fetch(testnet::GetTestPki().good, &body), 0u);
  EXPECT_EQ(body, "secret");
}

TEST_F(Https, CertificateFaultsAreRefused) {
  const testnet::TestPki& pki = testnet::GetTestPki();
  EXPECT_EQ(Fetch(pki.untrusted), static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));
  EXPECT_EQ(Fetch(pki.wrongName), static_cast<DWORD>(ERROR_INTERNET_SEC_CERT_CN_INVALID));
  EXPECT_EQ(Fetch(pki.expired), static_cast<DWORD>(ERROR_INTERNET_SEC_CERT_DATE_INVALID));
}

// Redirects between the schemes: HTTP to HTTPS only when the request allows
// it, HTTPS to HTTP never without the matching flag.
TEST_F(Https, RedirectsAcrossSchemesFollowTheRequestFlags) {
  LoopbackServer secure([](const std::string&) { return Response::Ok("secure side"); }, 4,
                        &testnet::GetTestPki().good);
  LoopbackServer plain([&](const std::string& raw) {
    if (raw.rfind("GET /up", 0) == 0) return Response{302, "Found", {"Location: " + secure.url("/s")}, ""};
    return Response::Ok("plain side");
  });
  {
    Request r(plain.port(), u"GET", u"/up", INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS);
    ASSERT_EQ(ThrownCode([&] { r.file->SendRequest(); }), 0u);
    EXPECT_EQ(r.ReadAll(), "secure side");
  }
  {
    Request r(plain.port(), u"GET", u"/up");
    EXPECT_EQ(ThrownCode([&] { r.file->SendRequest(); }),
              static_cast<DWORD>(ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR));
  }
  LoopbackServer down([&](const std::string&) { return Response{302, "Found", {"Location: " + plain.url("/p")}, ""}; },
                      2, &testnet::GetTestPki().good);
  Request r(down.port(), u"GET", u"/", INTERNET_FLAG_SECURE);
  EXPECT_EQ(ThrownCode([&] { r.file->SendRequest(); }), static_cast<DWORD>(ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR));
  EXPECT_EQ(plain.requests().size(), 2u);
}

TEST(ConnectionCheck, ForcedCheckConnectsToTheServer) {
  LoopbackServer server([](const std::string&) { return Response::Ok(""); }, 1);
  EXPECT_TRUE(InternetCheckConnectionW(W(server.url("/x")), FLAG_ICC_FORCE_CONNECTION, 0));
  EXPECT_FALSE(InternetCheckConnectionW(W("http://127.0.0.1:" + std::to_string(testnet::ClosedPort()) + "/"),
                                        FLAG_ICC_FORCE_CONNECTION, 0));
  EXPECT_FALSE(InternetCheckConnectionW(u"not an address", FLAG_ICC_FORCE_CONNECTION, 0));
  DWORD how = 0;
  EXPECT_TRUE(InternetGetConnectedState(&how, 0));
}

TEST(WebBrowser, RecordsWhatItIsToldAndReportsCompletion) {
  using win32::DispVariant;
  EXPECT_EQ(win32::WebBrowserControl::CreateInstance(u"{00000000-0000-0000-0000-000000000000}"), nullptr);
  auto browser = win32::WebBrowserControl::CreateInstance(u"{8856f961-340a-11d0-a96b-00c04fd705a2}");
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(win32::WebBrowserControl::LastCreated(), browser);

  EXPECT_EQ(browser->Invoke(DISPID_SILENT, DISPATCH_PROPERTYPUT, {DispVariant::Text(u"yes")}), DISP_E_TYPEMISMATCH);
  EXPECT_FALSE(browser->Silent());
  EXPECT_EQ(browser->Invoke(DISPID_SILENT, DISPATCH_PROPERTYPUT, {DispVariant::Bool(true)}), S_OK);
  EXPECT_TRUE(browser->Silent());

  EXPECT_EQ(browser->Invoke(DISPID_NAVIGATE, DISPATCH_METHOD, {}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(browser->Invoke(DISPID_NAVIGATE, DISPATCH_METHOD,
                            {DispVariant::Text(u"https://a.test/"), DispVariant::Empty(), DispVariant::Empty(),
                             DispVariant::Empty(), DispVariant::Text(u"User-Agent: x")}),
            S_OK);
  ASSERT_EQ(browser->Navigations().size(), 1u);
  EXPECT_EQ(browser->Navigations()[0].url, u"https://a.test/");
  EXPECT_EQ(browser->Navigations()[0].headers, DispVariant::Text(u"User-Agent: x"));
  EXPECT_EQ(browser->Invoke(12345, DISPATCH_METHOD, {}), DISP_E_MEMBERNOTFOUND);

  std::vector<std::pair<DISPID, std::vector<DispVariant>>> events;
  browser->Advise([&](DISPID id, const std::vector<DispVariant>& args) { events.emplace_back(id, args); });
  browser->CompleteDocument(u"https://a.test/done");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, DISPID_DOCUMENTCOMPLETE);
  EXPECT_EQ(events[0].second.at(1), DispVariant::Text(u"https://a.test/done"));
}

TEST(WebBrowserStandIn, ANavigatedDocumentCompletesWhenTheContainerRunsItsWork) {
  using win32::DispVariant;
  auto browser = win32::WebBrowserControl::CreateInstance(win32::WebBrowserControl::kClassId);
  ASSERT_NE(browser, nullptr);
  std::vector<std::function<void()>> deferred;
  browser->SetSite([&](std::function<void()> work) { deferred.push_back(std::move(work)); });
  std::vector<std::u16string> completed, observed;
  browser->Advise([&](DISPID id, const std::vector<DispVariant>& args) {
    if (id == DISPID_DOCUMENTCOMPLETE) completed.push_back(args.at(1).text);
  });
  win32::WebBrowserControl::SetNavigationObserver(
      [&](const win32::WebBrowserControl::Navigation& n) { observed.push_back(n.url); });

  EXPECT_EQ(browser->Invoke(DISPID_NAVIGATE, DISPATCH_METHOD, {DispVariant::Bool(true)}), DISP_E_TYPEMISMATCH);
  EXPECT_TRUE(deferred.empty()) << "a refused navigation loads nothing";
  ASSERT_EQ(browser->Invoke(DISPID_NAVIGATE, DISPATCH_METHOD, {DispVariant::Text(u"https://a.test/one")}), S_OK);
  ASSERT_EQ(browser->Invoke(DISPID_NAVIGATE, DISPATCH_METHOD, {DispVariant::Text(u"https://a.test/two")}), S_OK);
  EXPECT_EQ(observed, (std::vector<std::u16string>{u"https://a.test/one", u"https://a.test/two"}));
  EXPECT_TRUE(completed.empty()) << "nothing completes inside Navigate";
  ASSERT_EQ(deferred.size(), 2u);
  for (const auto& work : deferred) work();
  EXPECT_EQ(completed, (std::vector<std::u16string>{u"https://a.test/one", u"https://a.test/two"}));

  // Work that runs after the control is gone does nothing.
  ASSERT_EQ(browser->Invoke(DISPID_NAVIGATE, DISPATCH_METHOD, {DispVariant::Text(u"https://a.test/three")}), S_OK);
  browser.reset();
  deferred.back()();
  EXPECT_EQ(completed.size(), 2u);
  win32::WebBrowserControl::SetNavigationObserver(nullptr);
}

}  // namespace
