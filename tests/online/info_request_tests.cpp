// The information request, the reply reader and the information step.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <new>

#include "loopback_server.h"
#include "online/inforequest.h"
#include "test_machine.h"

namespace {

using testnet::LoopbackServer;
using testnet::Response;

CString W(const std::string& s) { return CString::FromUtf8(s); }

// ---------------------------------------------------------------- reply

struct ReplyCase {
  const char* name;
  const char16_t* reply;
  bool ok;
  int errorCode;          // when !ok
  const char16_t* errorMsg;
  std::vector<const char16_t*> targets;  // when ok
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class Reply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Reply, IsReadAsTheTypesRequire) {
  const ReplyCase& c = GetParam();
  std::vector<AdSettingItem> items;
  AdSettingError error{12345, u"untouched"};
  EXPECT_EQ(ParseAdSettingReply(c.reply, items, &error), c.ok);
  if (c.ok) {
    EXPECT_EQ(error.code, 12345);
    ASSERT_EQ(items.size(), c.targets.size());
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].targetUrl, CString(c.targets[i]));
  } else {
    EXPECT_EQ(error.code, c.errorCode);
    EXPECT_EQ(error.msg, CString(c.errorMsg));
  }
  // The error record is optional.
  std::vector<AdSettingItem> again;
  EXPECT_EQ(ParseAdSettingReply(c.reply, again), c.ok);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reply,
    ::testing::Values(
        ReplyCase{"empty list", uR"({"code":"0","rs":[]})", true, 0, u"", {}},
        ReplyCase{"no list", uR"({"code":"0"})", true, 0, u"", {}},
        ReplyCase{"null list", uR"({"code":"0","rs":null})", true, 0, u"", {}},
        ReplyCase{"list not an array", uR"({"code":"0","rs":{"targetUrl":"T"}})", true, 0, u"", {}},
        ReplyCase{"two items", uR"({"code":"0","rs":[{"targetUrl":"T1"},{"targetUrl":"T2"}]})", true, 0, u"",
                  {u"T1", u"T2"}},
        ReplyCase{"escaped text", uR"({"code":"0","rs":[{"targetUrl":"http://a.test/\u4e2d\/x"}]})", true, 0, u"",
                  {u"http://a.test/\u4e2d/x"}},
        ReplyCase{"escaped quotes are characters of the text",
                  uR"({"code":"0","rs":[{"adName":"say \u0022hi\u0022","targetUrl":"T\u0022"}]})", true, 0, u"",
                  {u"T\""}},
        ReplyCase{"code without digits counts as 0", uR"({"code":"ok","rs":[{"targetUrl":"T"}]})", true, 0, u"",
                  {u"T"}},
        ReplyCase{"non-zero code", uR"({"code":"1002","msg":"bad sign","rs":[{"targetUrl":"T"}]})", false, 1002,
                  u"bad sign", {}},
        ReplyCase{"code read like a decimal conversion", uR"({"code":"  -7abc","msg":"m"})", false, -7, u"m", {}},
        ReplyCase{"code out of range is clamped", uR"({"code":"99999999999","msg":"m"})", false, 2147483647, u"m",
                  {}},
        ReplyCase{"non-zero code without msg", uR"({"code":"3"})", false, -1, u"error formatting", {}},
        ReplyCase{"numeric code", uR"({"code":0,"rs":[]})", false, -1, u"error formatting", {}},
        ReplyCase{"no code", uR"({"rs":[]})", false, -1, u"error formatting", {}},
        ReplyCase{"string isTagAdd", uR"({"code":"0","rs":[{"isTagAdd":"1","targetUrl":"T"}]})", false, -1,
                  u"error formatting", {}},
        ReplyCase{"numeric adName", uR"({"code":"0","rs":[{"adName":7}]})", false, -1, u"error formatting", {}},
        ReplyCase{"null targetUrl", uR"({"code":"0","rs":[{"targetUrl":null}]})", false, -1, u"error formatting",
                  {}},
        ReplyCase{"element not an object", uR"({"code":"0","rs":[{"targetUrl":"T"},5]})", false, -1,
                  u"error formatting", {}},
        ReplyCase{"numeric icon height", uR"({"code":"0","rs":[{"icons":[{"height":40}]}]})", false, -1,
                  u"error formatting", {}},
        ReplyCase{"icon not an object", uR"({"code":"0","rs":[{"icons":["x"]}]})", false, -1, u"error formatting",
                  {}},
        ReplyCase{"text after the value", uR"({"code":"0"} x)", false, -1, u"error formatting", {}},
        ReplyCase{"not JSON", u"<html>", false, -1, u"error formatting", {}},
        ReplyCase{"empty text", u"", false, -1, u"error formatting", {}},
        ReplyCase{"array reply", uR"([{"code":"0"}])", false, -1, u"error formatting", {}}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return "case" + std::to_string(info.index); });

TEST(Reply, ItemFieldsAndDefaults) {
  std::vector<AdSettingItem> items;
  ASSERT_TRUE(ParseAdSettingReply(
      uR"({"code":"0","msg":"","rs":[
           {"adId":"9","adName":"N","adUrl":"U","targetUrl":"T","isTagAdd":0,"openType":2,
            "icons":[{"height":"40","width":"x","imgUrl":"I"},{}]},
           {"icons":"none"}]})",
      items));
  ASSERT_EQ(items.size(), 2u);
  const AdSettingItem& a = items[0];
  EXPECT_EQ(a.adId, CString(u"9"));
  EXPECT_EQ(a.adName, CString(u"N"));
  EXPECT_EQ(a.adUrl, CString(u"U"));
  EXPECT_EQ(a.targetUrl, CString(u"T"));
  EXPECT_EQ(a.isTagAdd, 0);
  EXPECT_EQ(a.openType, 2);
  ASSERT_EQ(a.icons.size(), 2u);
  EXPECT_EQ(a.icons[0].height, 40);
  EXPECT_EQ(a.icons[0].width, 0);
  EXPECT_EQ(a.icons[0].imgUrl, CString(u"I"));
  EXPECT_EQ(a.icons[1].height, 0);
  const AdSettingItem& b = items[1];
  EXPECT_EQ(b.isTagAdd, 1);
  EXPECT_EQ(b.openType, 1);
  EXPECT_TRUE(b.targetUrl.IsEmpty());
  EXPECT_TRUE(b.icons.empty());
}

// --------------------------------------------------------------- request

std::map<std::string, std::string> FormFields(const std::string& body) {
  std::map<std::string, std::string> fields;
  std::size_t pos = 0;
  while (pos <= body.size()) {
    std::size_t end = body.find('&', pos);
    if (end == std::string::npos) end = body.size();
    const std::string entry = body.substr(pos, end - pos);
    const std::size_t eq = entry.find('=');
    fields[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    pos = end + 1;
  }
  return fields;
}

// The server's check of a signed request, written from the signing rule.
std::string ServerSignature(const std::string& path, const std::map<std::string, std::string>& fields) {
  std::vector<std::string> entries;
  for (const auto& [k, v] : fields)
    if (k != "sign" && !v.empty()) entries.push_back(k + "=" + v);
  std::sort(entries.begin(), entries.end());
  std::string text = path + "?";
  for (const std::string& e : entries) text += e + "&";
  text += entries.empty() ? "" : "key" + entries.front().substr(entries.front().find('='));
  if (entries.empty()) text.pop_back(), text += "?";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), md, &n, EVP_md5(), nullptr);
  std::string hex;
  char b[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", md[i]);
    hex += b;
  }
  return hex;
}

std::string BodyOf(const std::string& raw) { return raw.substr(raw.find("\r\n\r\n") + 4); }

class InfoRequest : public TestMachine {};

TEST_F(InfoRequest, SendsTheSignedParametersAndTakesTheFirstTarget) {
  LoopbackServer server([](const std::string&) {
    return Response::Ok(R"({"code":"0","msg":"","rs":[{"targetUrl":"https://info.test/p?a=1\u0026b=2"},)"
                        R"({"targetUrl":"https://info.test/second"}]})");
  });
  const CString target = RequestAdSetting(W(server.url()), u"25.1", u"en_us", u"0000");
  // The JSON parser decodes the escape.
  EXPECT_EQ(target, CString(u"https://info.test/p?a=1&b=2"));
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string raw = server.requests()[0];
  EXPECT_EQ(raw.rfind("POST /api/v3/adSetting HTTP/1.1\r\n", 0), 0u);
  const std::string body = BodyOf(raw);
  const auto fields = FormFields(body);
  std::vector<std::string> names;
  for (std::size_t pos = 0; pos < body.size(); pos = body.find('&', pos) + 1) {
    names.push_back(body.substr(pos, body.find('=', pos) - pos));
    if (body.find('&', pos) == std::string::npos) break;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"channelNo", "clientType", "clientVersion", "language", "sign", "ts",
                                             "type"}));
  EXPECT_EQ(fields.at("channelNo"), "0000");
  EXPECT_EQ(fields.at("clientType"), "DF_Vornex");
  EXPECT_EQ(fields.at("clientVersion"), "25.1");
  EXPECT_EQ(fields.at("language"), "en_us");
  EXPECT_EQ(fields.at("type"), "7");
  EXPECT_EQ(fields.at("ts").substr(fields.at("ts").size() - 3), "000");
  EXPECT_EQ(fields.at("sign"), ServerSignature("/api/v3/adSetting", fields));
}

TEST_F(InfoRequest, NoTargetWithoutASuccessfulReply) {
  struct Case {
    Response response;
  } cases[] = {{Response::Ok(R"({"code":"0","rs":[]})")},
               {Response::Ok(R"({"code":"0"})")},
               {Response::Ok(R"({"code":0,"rs":[{"targetUrl":"T"}]})")},
               {Response::Ok(R"({"code":"5","msg":"no","rs":[{"targetUrl":"T"}]})")},
               {Response{404, "Not Found", {}, R"({"code":"0","rs":[{"targetUrl":"T"}]})"}}};
  for (const Case& c : cases) {
    LoopbackServer server([&](const std::string&) { return c.response; });
    EXPECT_TRUE(RequestAdSetting(W(server.url()), u"25.1", u"en_us", u"0000").IsEmpty()) << c.response.body;
    EXPECT_EQ(server.requests().size(), 1u);
  }
  EXPECT_TRUE(RequestAdSetting(CString(), u"25.1", u"en_us", u"0000").IsEmpty());
}

// Escapes in the reply as the server sends it are decoded once, by the JSON
// parser: an escaped quote never changes the reply's structure.
TEST_F(InfoRequest, EscapesAreDecodedOnceByTheParser) {
  const std::pair<const char*, const char16_t*> cases[] = {
      {R"({"code":"0","rs":[{"adName":"x\u0022,\u0022targetUrl\u0022:\u0022http://evil.test/"}]})", u""},
      {R"({"code":"0","rs":[{"adName":"say \u0022hi\u0022","targetUrl":"http://info.test/p"}]})",
       u"http://info.test/p"},
      {R"({"code":"0","rs":[{"targetUrl":"http://info.test/a\u005cu0041"}]})", u"http://info.test/a\\u0041"},
      {R"({"code":"0","rs":[{"targetUrl":"http://info.test/\u4e2d?a=1\u0026b=\"2\""}]})",
       u"http://info.test/\u4e2d?a=1&b=\"2\""},
  };
  for (const auto& [reply, target] : cases) {
    LoopbackServer server([reply = reply](const std::string&) { return Response::Ok(reply); });
    EXPECT_EQ(RequestAdSetting(W(server.url()), u"25.1", u"en_us", u"0000"), CString(target)) << reply;
  }
}

TEST_F(InfoRequest, AnUnansweredServerGivesNoTargetWithinTheConnectTimeout) {
  // The client's connect time-out is 15 s; a refused connection returns at once.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(RequestAdSetting(W("http://127.0.0.1:" + std::to_string(testnet::ClosedPort())), u"25.1", u"en_us",
                               u"0000")
                  .IsEmpty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// ------------------------------------------------------------------ step

class InfoStep : public TestMachine {
 protected:
  std::vector<CString> shown;
  ShowInfoPageFn Recorder() {
    return [this](const CString& url) { shown.push_back(url); };
  }
  static Response Target(const std::string& target) {
    return Response::Ok(R"({"code":"0","rs":[{"targetUrl":")" + target + R"("}]})");
  }
};

TEST_F(InfoStep, ShowsTheTargetWithTheQueryAppended) {
  LoopbackServer server([](const std::string&) { return Target("https://info.test/welcome"); });
  const CString url = RunInfoStep(1, W(server.url()), u"25.1", u"zh_cn", u"0042", Recorder());
  // channelNo of the page address carries the language, not the channel.
  const CString expected(u"https://info.test/welcome?clientType=DF_Vornex&channelNo=zh_cn&clientVersion=25.1");
  EXPECT_EQ(url, expected);
  EXPECT_EQ(shown, std::vector<CString>{expected});
  EXPECT_EQ(FormFields(BodyOf(server.requests().at(0))).at("channelNo"), "0042");
}

TEST_F(InfoStep, RunningOutOfMemoryEndsTheStepWithoutAPage) {
  LoopbackServer server([](const std::string&) { return Target("https://info.test/welcome"); });
  EXPECT_TRUE(RunInfoStep(1, W(server.url()), u"25.1", u"en_us", u"0000", [](const CString&) {
                throw std::bad_alloc();
              }).IsEmpty());
}

TEST_F(InfoStep, ATargetWithAQueryGetsASecondQuestionMark) {
  LoopbackServer server([](const std::string&) { return Target("http://info.test/p?x=1"); });
  RunInfoStep(1, W(server.url()), u"25.1", u"en_us", u"0000", Recorder());
  EXPECT_EQ(shown, std::vector<CString>{CString(
                       u"http://info.test/p?x=1?clientType=DF_Vornex&channelNo=en_us&clientVersion=25.1")});
}

TEST_F(InfoStep, NothingWhenTheFlagIsClearOrNoPageIsNamed) {
  LoopbackServer server([](const std::string&) { return Response::Ok(R"({"code":"0","rs":[]})"); });
  EXPECT_TRUE(RunInfoStep(0, W(server.url()), u"25.1", u"en_us", u"0000", Recorder()).IsEmpty());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(RunInfoStep(1, W(server.url()), u"25.1", u"en_us", u"0000", Recorder()).IsEmpty());
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(RunInfoStep(1, CString(), u"25.1", u"en_us", u"0000", Recorder()).IsEmpty());
  EXPECT_TRUE(shown.empty());
}

// The installer runs elevated: an address from the server is opened only when
// it is a web page.
TEST_F(InfoStep, OnlyWebAddressesAreOpened) {
  for (const char* target : {"file:///C:/Windows/System32/calc.exe", "javascript:alert(1)", "C:\\\\evil.exe",
                             "\\\\\\\\host\\\\share\\\\x.hta", "ftp://info.test/x", "https://", "mailto:a@b.test"}) {
    LoopbackServer server([&](const std::string&) { return Target(target); });
    EXPECT_TRUE(RunInfoStep(1, W(server.url()), u"25.1", u"en_us", u"0000", Recorder()).IsEmpty()) << target;
  }
  EXPECT_TRUE(shown.empty());
  for (const char* target : {"HTTP://info.test/a", "https://info.test:8443/b"}) {
    LoopbackServer server([&](const std::string&) { return Target(target); });
    EXPECT_FALSE(RunInfoStep(1, W(server.url()), u"25.1", u"en_us", u"0000", Recorder()).IsEmpty()) << target;
  }
  EXPECT_EQ(shown.size(), 2u);
}

}  // namespace
