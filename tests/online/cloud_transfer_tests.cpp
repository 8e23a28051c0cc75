// The HTTP client against loopback servers.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <thread>

#include "loopback_server.h"
#include "online/cloudtransfer.h"
#include "test_machine.h"

namespace {

using testnet::LoopbackServer;
using testnet::Response;

CString W(const std::string& s) { return CString::FromUtf8(s); }

// Records the diagnostic traces.
class TracingTransfer : public CCloudTransfer {
 public:
  std::vector<std::string> traces;

 protected:
  void TraceHttpError(const CString& category, const CString& detail, const CString& url) override {
    traces.push_back(category.ToUtf8() + "|" + detail.ToUtf8() + "|" + url.ToUtf8());
  }
};

// Records the listener calls in order.
class RecordingListener : public CTransferProgress {
 public:
  std::vector<std::string> calls;
  int stopAfter = -1;  // OnTransferProgress answers false on this call (0-based)
  bool cancelled = false;
  std::vector<std::pair<ULONGLONG, ULONGLONG>> sizes;  // total, received at each progress call

  bool OnTransferBegin() override {
    calls.push_back("begin");
    return true;
  }
  void OnTransferCancelled() override { calls.push_back("cancelled"); }
  void OnTransferDone() override { calls.push_back("done"); }
  void OnTransferFailed() override { calls.push_back("failed"); }
  bool OnTransferProgress() override {
    sizes.emplace_back(GetTotalSize(), GetReceivedSize());
    calls.push_back("progress");
    return static_cast<int>(sizes.size()) - 1 != stopAfter;
  }
  bool IsTransferCancelled() override { return cancelled; }
};

std::string BodyOf(const std::string& raw) { return raw.substr(raw.find("\r\n\r\n") + 4); }

class CloudTransfer : public TestMachine {};

TEST_F(CloudTransfer, FormPostIsSentByteForByte) {
  LoopbackServer server([](const std::string&) { return Response::Ok("{\"code\":\"0\"}"); });
  TracingTransfer transfer;
  RecordingListener listener;
  CString response;
  const CString body(u"channelNo=0000&language=\u4e2d\u6587");
  ASSERT_TRUE(transfer.PostForm(W(server.url("/api/v3/adSetting")), body, response, &listener));
  EXPECT_EQ(response, CString(u"{\"code\":\"0\"}"));
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"begin", "done"}));
  const std::string utf8Body = "channelNo=0000&language=\xe4\xb8\xad\xe6\x96\x87";
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0],
            "POST /api/v3/adSetting HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"
            "User-Agent: Vornex/1.0 (setupwiz.exe 1.0; Windows NT 6.1)\r\n"
            "Accept: application/json, text/javascript, */*\r\n"
            "Content-type: application/x-www-form-urlencoded\r\n"
            "Content-Length: " + std::to_string(utf8Body.size()) + "\r\n"
            "\r\n" + utf8Body);
  EXPECT_TRUE(transfer.traces.empty());
  EXPECT_EQ(transfer.GetStatusCode(), 200);
}

TEST_F(CloudTransfer, JsonPostHasItsOwnTypeAndAnEmptyBodyHasLengthZero) {
  LoopbackServer server([](const std::string&) { return Response::Ok("{}"); });
  CCloudTransfer transfer;
  CString response;
  ASSERT_TRUE(transfer.PostJson(W(server.url("/j")), CString(), response));
  EXPECT_EQ(server.requests().at(0),
            "POST /j HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\nUser-Agent: Vornex/1.0 (setupwiz.exe 1.0; Windows NT 6.1)\r\n"
                "Accept: application/json, text/javascript, */*\r\nContent-type: application/json\r\n"
                "Content-Length: 0\r\n\r\n");
}

// Only a GET decodes the escapes; the posts' replies go to a JSON parser as
// the server sent them.
TEST_F(CloudTransfer, UnicodeEscapesAreDecodedOnlyForGets) {
  const std::string reply = R"(a\u4e2db\u4E2D\uzzzz\"\u12\u0022)";
  LoopbackServer server([&](const std::string&) { return Response::Ok(reply); });
  CCloudTransfer transfer;
  CString form, get, json;
  ASSERT_TRUE(transfer.PostForm(W(server.url("/")), u"x", form));
  ASSERT_TRUE(transfer.Get(W(server.url("/")), get));
  ASSERT_TRUE(transfer.PostJson(W(server.url("/")), u"x", json));
  EXPECT_EQ(get, CString(u"a\u4e2db\u4e2d\\uzzzz\\\"\\u12\""));
  EXPECT_EQ(form, W(reply));
  EXPECT_EQ(json, W(reply));
  // A GET carries no body and none of the POST headers.
  EXPECT_EQ(server.requests().at(1),
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\nUser-Agent: Vornex/1.0 (setupwiz.exe 1.0; Windows NT 6.1)\r\n\r\n");
}

TEST(UnescapeUnicode, Cases) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"\\u4e2d", u"\u4e2d"},          {u"x\\u0041y", u"xAy"},       {u"\\u004", u"\\u004"},
      {u"\\u00g1", u"\\u00g1"},         {u"\\U0041", u"\\U0041"},     {u"\\\\u0041", u"\\A"},
      {u"\\u0041\\u0042", u"AB"},       {u"", u""},                   {u"\\", u"\\"},
  };
  for (const auto& [in, out] : cases) {
    CString s(in);
    CCloudTransfer::UnescapeUnicode(s);
    EXPECT_EQ(s, CString(out)) << CString(in);
  }
}

TEST_F(CloudTransfer, AResponseIsReadUpToANulInItsChunk) {
  LoopbackServer server([](const std::string&) { return Response::Ok(std::string("ab\0cd", 5)); });
  CCloudTransfer transfer;
  CString response;
  ASSERT_TRUE(transfer.Get(W(server.url("/")), response));
  EXPECT_EQ(response, CString(u"ab"));
}

TEST_F(CloudTransfer, NotFoundFailsAndKeepsTheStatus) {
  LoopbackServer server([](const std::string&) { return Response{404, "Not Found", {}, "missing"}; });
  TracingTransfer transfer;
  RecordingListener listener;
  CString response(u"unchanged");
  EXPECT_FALSE(transfer.PostForm(W(server.url("/api")), u"a=1", response, &listener));
  EXPECT_EQ(response, CString(u"unchanged"));
  EXPECT_EQ(transfer.GetStatusCode(), 404);
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"begin", "failed"}));
  EXPECT_EQ(transfer.traces,
            std::vector<std::string>{"server access fail|QueryInfoStatusCode|" + server.url("/api")});
}

TEST_F(CloudTransfer, TransportFailuresLeaveTheErrorCode) {
  {
    testnet::UnansweredPort unanswered;
    TracingTransfer transfer;
    transfer.SetTimeout(300);
    CString response;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(transfer.PostForm(W("http://127.0.0.1:" + std::to_string(unanswered.port()) + "/"), u"a", response));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(transfer.GetStatusCode(), ERROR_INTERNET_TIMEOUT);
    ASSERT_EQ(transfer.traces.size(), 1u);
    EXPECT_EQ(transfer.traces[0].rfind("server access exception|The operation timed out|", 0), 0u);
  }
  {
    CCloudTransfer transfer;
    CString response;
    EXPECT_FALSE(transfer.Get(W("http://127.0.0.1:" + std::to_string(testnet::ClosedPort()) + "/"), response));
    EXPECT_EQ(transfer.GetStatusCode(), ERROR_INTERNET_CANNOT_CONNECT);
  }
}

TEST_F(CloudTransfer, AnAddressThatDoesNotParseFailsBeforeTheNetwork) {
  TracingTransfer transfer;
  RecordingListener listener;
  CString response;
  EXPECT_FALSE(transfer.PostForm(u"/api/v3/adSetting", u"a=1", response, &listener));
  EXPECT_EQ(listener.calls, std::vector<std::string>{"failed"});
  EXPECT_EQ(transfer.traces, std::vector<std::string>{"server access fail|AfxParseURL|/api/v3/adSetting"});
  EXPECT_EQ(transfer.GetStatusCode(), 200);
}

// A connection that cannot be had is traced and fails the operation; the
// listener is not told of it.
TEST_F(CloudTransfer, AConnectionThatCannotBeHadIsNotToldToTheListener) {
  struct NoConnection : TracingTransfer {
    CHttpConnection* Connect(CInternetSession&, const CString&, INTERNET_PORT) override { return nullptr; }
  };
  const CString url(u"http://127.0.0.1:8080/api");
  const std::function<bool(CCloudTransfer&, CTransferProgress*)> ops[] = {
      [&](CCloudTransfer& t, CTransferProgress* l) {
        CString response;
        return t.PostForm(url, u"a=1", response, l);
      },
      [&](CCloudTransfer& t, CTransferProgress* l) {
        CString response;
        return t.Get(url, response, l);
      },
      [&](CCloudTransfer& t, CTransferProgress* l) { return t.DownloadFile(url, u"C:\\Setup\\d.bin", 0, l); },
      [&](CCloudTransfer& t, CTransferProgress* l) { return t.DownloadFileChecked(url, u"C:\\Setup\\c.bin", l); },
  };
  for (std::size_t i = 0; i < std::size(ops); ++i) {
    NoConnection transfer;
    RecordingListener listener;
    EXPECT_FALSE(ops[i](transfer, &listener)) << i;
    EXPECT_TRUE(listener.calls.empty()) << i;
    EXPECT_EQ(transfer.traces, std::vector<std::string>{"server access fail|GetHttpConnection|127.0.0.1"}) << i;
    EXPECT_EQ(transfer.GetStatusCode(), 200) << i;
  }
}

TEST_F(CloudTransfer, RetriesRunTheGivenNumberOfAttempts) {
  LoopbackServer server([](const std::string&) { return Response{500, "Server Error", {}, ""}; });
  CCloudTransfer transfer;
  CString response;
  EXPECT_FALSE(transfer.SendWithRetry(W(server.url("/")), u"a", response, nullptr, 3, false));
  EXPECT_TRUE(server.waitForRequests(3));
  EXPECT_FALSE(transfer.SendWithRetry(W(server.url("/")), u"a", response, nullptr, 0, false));
  RecordingListener cancelled;
  cancelled.cancelled = true;
  EXPECT_FALSE(transfer.GetWithRetry(W(server.url("/")), response, &cancelled, 3));
  EXPECT_EQ(server.requests().size(), 3u);

  int served = 0;
  LoopbackServer flaky([&](const std::string&) {
    return ++served < 2 ? Response{503, "Busy", {}, ""} : Response::Ok("second");
  });
  EXPECT_TRUE(transfer.SendWithRetry(W(flaky.url("/")), u"a", response, nullptr, 3, true));
  EXPECT_EQ(response, CString(u"second"));
  EXPECT_EQ(flaky.requests().size(), 2u);
}

// ----------------------------------------------------- bounded transfers

// The process's peak resident size so far, in bytes.
long long PeakResident() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<long long>(usage.ru_maxrss) * 1024;
}

constexpr long long kMemoryBound = 64ll << 20;

// A reply of `total` bytes of 'x' with its length announced, made as it is
// sent.
Response Huge(long long total) {
  Response r;
  r.headers = {"Content-Length: " + std::to_string(total)};
  auto left = std::make_shared<long long>(total);
  r.stream = [left](std::string& piece) {
    if (*left <= 0) return false;
    piece.assign(static_cast<std::size_t>(std::min<long long>(*left, 65536)), 'x');
    *left -= static_cast<long long>(piece.size());
    return true;
  };
  return r;
}

struct BoundCase {
  const char* name;
  std::function<Response()> reply;
  int deadline;  // ms
  int status;    // the last status afterwards
  bool download; // also a download (which has no size cap)
};

// Each reply below would go on for ever if neither the deadline nor the size
// cap ended it; the status tells which of the two did. The bound only has to
// tell "ended" from "never", so it leaves room for a machine slowed many
// times over by load and the sanitizers.
constexpr std::chrono::seconds kEnded{30};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class BoundedTransfer : public TestMachine, public ::testing::WithParamInterface<BoundCase> {};

// Each reply fails in time, without gathering the body in memory, in the
// operations that read a reply.
TEST_P(BoundedTransfer, FailsInTimeWithMemoryBounded) {
  const BoundCase& c = GetParam();
  LoopbackServer server([&](const std::string&) { return c.reply(); }, 3);
  const long long before = PeakResident();
  for (const char* op : {"post", "get", "download"}) {
    if (std::string(op) == "download" && !c.download) continue;
    TracingTransfer transfer;
    transfer.SetDeadline(c.deadline);
    RecordingListener listener;
    CString response(u"unchanged");
    const auto start = std::chrono::steady_clock::now();
    bool ok;
    if (std::string(op) == "post")
      ok = transfer.PostForm(W(server.url("/api")), u"a=1", response, &listener);
    else if (std::string(op) == "get")
      ok = transfer.Get(W(server.url("/api")), response, &listener);
    else
      ok = transfer.DownloadFile(W(server.url("/api")), u"C:\\Setup\\d.bin", 0, &listener);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(ok) << op;
    EXPECT_LT(took, kEnded) << op;
    EXPECT_EQ(listener.calls.back(), "failed") << op;
    EXPECT_EQ(response, CString(u"unchanged")) << op;
    if (std::string(op) != "download") {
      EXPECT_EQ(transfer.GetStatusCode(), c.status) << op;
    }
  }
  EXPECT_LT(PeakResident() - before, kMemoryBound);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BoundedTransfer,
    ::testing::Values(
        // A byte now and then never lets the receive time-out pass: the
        // deadline ends it, like a time-out.
        BoundCase{"slow endless", [] { return Response::Endless("x", std::chrono::milliseconds(20)); }, 600,
                  ERROR_INTERNET_TIMEOUT, true},
        // An endless fast reply passes the size cap long before the deadline.
        BoundCase{"fast endless", [] { return Response::Endless(std::string(65536, 'y'), std::chrono::milliseconds(0)); },
                  1500, 200, false},
        BoundCase{"600 MB", [] { return Huge(600ll << 20); }, 1500, 200, false}),
    [](const ::testing::TestParamInfo<BoundCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(CloudTransfer, ARepliesSizeIsCappedAtOneMegabyte) {
  std::string body;
  LoopbackServer server([&](const std::string&) { return Response::Ok(body); }, 2);
  TracingTransfer transfer;
  CString response;
  body.assign(CCloudTransfer::kMaxReplyBytes, 'a');
  ASSERT_TRUE(transfer.PostForm(W(server.url("/r")), u"a=1", response));
  EXPECT_EQ(response.GetLength(), static_cast<int>(CCloudTransfer::kMaxReplyBytes));
  body += 'a';
  EXPECT_FALSE(transfer.PostForm(W(server.url("/r")), u"a=1", response));
  EXPECT_EQ(transfer.traces, std::vector<std::string>{"server access fail|reply too large|" + server.url("/r")});
}

TEST_F(CloudTransfer, ADownloadGoesToItsFileAsItArrives) {
  // The download passes the reply cap and still holds little in memory.
  const long long size = 40ll << 20;
  LoopbackServer server([&](const std::string&) { return Huge(size); }, 1);
  const long long before = PeakResident();
  CCloudTransfer transfer;
  RecordingListener listener;
  ASSERT_TRUE(transfer.DownloadFile(W(server.url("/big")), u"C:\\Setup\\big.bin", 0, &listener));
  EXPECT_EQ(std::filesystem::file_size(Host(u"C:\\Setup\\big.bin")), static_cast<std::uintmax_t>(size));
  EXPECT_EQ(listener.sizes.back(), std::make_pair(static_cast<ULONGLONG>(size), static_cast<ULONGLONG>(size)));
  EXPECT_LT(PeakResident() - before, 32ll << 20);
}

// Running out of memory inside a request ends that request only.
TEST_F(CloudTransfer, AnAllocationFailureFailsTheRequest) {
  struct Exhausted : RecordingListener {
    bool OnTransferBegin() override {
      RecordingListener::OnTransferBegin();
      throw std::bad_alloc();
    }
  };
  LoopbackServer server([](const std::string&) { return Response::Ok("{}"); }, 1);
  TracingTransfer transfer;
  Exhausted listener;
  CString response(u"unchanged");
  EXPECT_FALSE(transfer.PostForm(W(server.url("/m")), u"a=1", response, &listener));
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"begin", "failed"}));
  EXPECT_EQ(response, CString(u"unchanged"));
  EXPECT_EQ(transfer.traces, std::vector<std::string>{"server access exception|request failed|" + server.url("/m")});
}

class CloudTransferHttps : public TestMachine {
 protected:
  void SetUp() override {
    TestMachine::SetUp();
    win32::SetTrustedRootsFile(testnet::GetTestPki().caPem);
  }
  void TearDown() override {
    win32::SetTrustedRootsFile("");
    TestMachine::TearDown();
  }
};

TEST_F(CloudTransferHttps, SecureSchemeInAnyCaseIsVerified) {
  EXPECT_TRUE(CCloudTransfer::IsHttps(u"HTTPS://x"));
  EXPECT_TRUE(CCloudTransfer::IsHttps(u"https:"));
  EXPECT_FALSE(CCloudTransfer::IsHttps(u"http://x"));
  LoopbackServer server([](const std::string&) { return Response::Ok("secure"); }, 4, &testnet::GetTestPki().good);
  CCloudTransfer transfer;
  CString response;
  ASSERT_TRUE(transfer.PostForm(W("HTTPS://127.0.0.1:" + std::to_string(server.port()) + "/x"), u"a=1", response));
  EXPECT_EQ(response, CString(u"secure"));
  EXPECT_EQ(BodyOf(server.requests().at(0)), "a=1");
}

TEST_F(CloudTransferHttps, AnUntrustedServerIsRefused) {
  LoopbackServer server([](const std::string&) { return Response::Ok("secret"); }, 2,
                        &testnet::GetTestPki().untrusted);
  CCloudTransfer transfer;
  CString response;
  EXPECT_FALSE(transfer.PostForm(W(server.url("/x")), u"a=1", response));
  EXPECT_EQ(transfer.GetStatusCode(), ERROR_INTERNET_INVALID_CA);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CloudTransfer, DownloadWritesTheFileAndReportsSizes) {
  std::string content(150000, 'x');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  LoopbackServer server([&](const std::string&) { return Response::Ok(content); });
  CCloudTransfer transfer;
  RecordingListener listener;
  ASSERT_TRUE(transfer.DownloadFile(W(server.url("/f.bin")), u"C:\\Setup\\f.bin", 0, &listener));
  std::ifstream in(Host(u"C:\\Setup\\f.bin"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
  ASSERT_EQ(listener.sizes.size(), 3u);  // 65536 + 65536 + 18928
  EXPECT_EQ(listener.sizes.back().first, 150000u);
  EXPECT_EQ(listener.sizes.back().second, 150000u);
  EXPECT_EQ(listener.sizes.front().second, 65536u);
  EXPECT_EQ(listener.calls.front(), "begin");
  EXPECT_EQ(listener.calls.back(), "done");

  TracingTransfer noPath;
  EXPECT_FALSE(noPath.DownloadFile(W(server.url("/f.bin")), nullptr, 0, &listener));
  EXPECT_EQ(noPath.traces, std::vector<std::string>{"server access fail|download file no exist|" + server.url("/f.bin")});
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CloudTransfer, CheckedDownloadRefusesAJsonErrorReplyAndCanBeStopped) {
  std::string body;
  LoopbackServer server([&](const std::string&) { return Response::Ok(body); });
  CCloudTransfer transfer;
  auto fileText = [&] {
    std::ifstream in(Host(u"C:\\Setup\\c.bin"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  body = "{\"code\":\"404\",\"msg\":\"no file\"}";
  EXPECT_FALSE(transfer.DownloadFileChecked(W(server.url("/c")), u"C:\\Setup\\c.bin"));
  EXPECT_EQ(fileText(), body);  // written before the check

  body = "{\"c";  // shorter than the marker's four bytes
  EXPECT_TRUE(transfer.DownloadFileChecked(W(server.url("/c")), u"C:\\Setup\\c.bin"));
  EXPECT_EQ(fileText(), body);

  body = std::string(200000, 'z');
  RecordingListener listener;
  listener.stopAfter = 0;
  EXPECT_TRUE(transfer.DownloadFileChecked(W(server.url("/c")), u"C:\\Setup\\c.bin", &listener));
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"begin", "progress", "cancelled"}));
  EXPECT_EQ(fileText().size(), 65536u);

  TracingTransfer badPath;
  EXPECT_FALSE(badPath.DownloadFileChecked(W(server.url("/c")), u"C:\\No\\Such\\Folder\\c.bin"));
  EXPECT_EQ(badPath.traces, std::vector<std::string>{"server access fail|create file fail|C:\\No\\Such\\Folder\\c.bin"});
  EXPECT_EQ(server.requests().size(), 3u);
}

// However the network cuts the body, each read gives a full chunk: the
// progress calls and a stopped download's file do not depend on timing.
TEST_F(CloudTransfer, ABodySentInSmallDelayedPiecesIsReadInFullChunks) {
  static constexpr std::size_t total = 150000;
  auto trickle = [&](const std::string&) {
    Response r;
    r.headers = {"Content-Length: " + std::to_string(total)};
    r.stream = [sent = std::size_t{0}](std::string& piece) mutable {
      if (sent == total) return false;
      // Odd sizes, so that no piece boundary meets a chunk boundary.
      piece.assign(std::min<std::size_t>(7919, total - sent), static_cast<char>('a' + sent % 26));
      sent += piece.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return true;
    };
    return r;
  };
  LoopbackServer server(trickle, 2);
  CCloudTransfer transfer;
  RecordingListener listener;
  ASSERT_TRUE(transfer.DownloadFile(W(server.url("/t.bin")), u"C:\\Setup\\t.bin", 0, &listener));
  EXPECT_EQ(std::filesystem::file_size(Host(u"C:\\Setup\\t.bin")), total);
  using Sizes = std::vector<std::pair<ULONGLONG, ULONGLONG>>;
  EXPECT_EQ(listener.sizes, (Sizes{{total, 65536}, {total, 131072}, {total, total}}));

  RecordingListener stopper;
  stopper.stopAfter = 0;
  EXPECT_TRUE(transfer.DownloadFileChecked(W(server.url("/t.bin")), u"C:\\Setup\\t.bin", &stopper));
  EXPECT_EQ(stopper.calls, (std::vector<std::string>{"begin", "progress", "cancelled"}));
  EXPECT_EQ(std::filesystem::file_size(Host(u"C:\\Setup\\t.bin")), 65536u);
}

TEST_F(CloudTransfer, UserAgentUpdateFolderAndOnlineCheck) {
  EXPECT_EQ(CCloudTransfer::MakeUserAgent(), CString(u"Vornex/1.0 (setupwiz.exe 1.0; Windows NT 6.1)"));
  EXPECT_EQ(CCloudTransfer::GetUpdateFolder(), CString(u"C:\\Setup\\Update"));
  EXPECT_TRUE(std::filesystem::is_directory(Host(u"C:\\Setup\\Update")));
  EXPECT_EQ(CCloudTransfer::GetUpdateFolder(), CString(u"C:\\Setup\\Update"));

  win32::SetModulePath(u"C:\\Deep\\Er\\setupwiz.exe");
  EXPECT_EQ(CCloudTransfer::GetUpdateFolder(), CString(u"C:\\Deep\\Er\\Update"));
  EXPECT_TRUE(std::filesystem::is_directory(Host(u"C:\\Deep\\Er\\Update")));

  LoopbackServer server([](const std::string&) { return Response::Ok(""); }, 1);
  CCloudTransfer transfer;
  EXPECT_TRUE(transfer.IsOnline(W(server.url("/"))));
  EXPECT_FALSE(transfer.IsOnline(W("http://127.0.0.1:" + std::to_string(testnet::ClosedPort()) + "/")));
}

TEST(TextConversion, Utf8BothWaysUpToTheFirstNul) {
  EXPECT_EQ(CCloudTransfer::ToMultiByte(CString(u"a\u4e2d"), CP_UTF8), "a\xe4\xb8\xad");
  EXPECT_EQ(CCloudTransfer::ToMultiByte(CString(std::u16string(u"ab\0cd", 5)), CP_UTF8), "ab");
  EXPECT_EQ(CCloudTransfer::FromMultiByte("a\xe4\xb8\xad", CP_UTF8), CString(u"a\u4e2d"));
  EXPECT_EQ(CCloudTransfer::FromMultiByte(nullptr, CP_UTF8), CString());
}

}  // namespace
