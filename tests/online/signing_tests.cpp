// The request signature, the time stamp and the signed form POST.
#include <gtest/gtest.h>

#include <ctime>

#include "loopback_server.h"
#include "online/md5.h"
#include "online/signing.h"

namespace {

using testnet::LoopbackServer;
using testnet::Response;

CParamMap Params(std::initializer_list<std::pair<const char16_t*, const char16_t*>> list) {
  CParamMap m;
  for (const auto& [k, v] : list) m[CString(k)] = CString(v);
  return m;
}

CString Upper(CString s) {
  s.MakeUpper();
  return s;
}

// The request of the information step, with a fixed time stamp.
CParamMap InfoParams(const char16_t* channel) {
  return Params({{u"clientType", u"DF_Vornex"},
                 {u"clientVersion", u"25.1"},
                 {u"channelNo", channel},
                 {u"language", u"en_us"},
                 {u"type", u"7"},
                 {u"ts", u"1700000000000"}});
}

TEST(Signature, KnownVectors) {
  // Digests of the signed texts, computed independently. (The body of the
  // signed POST test below carries the digest of
  // "/api/v3/adSetting?clientType=DF_Vornex&clientVersion=25.1&language=en_us&ts=1700000000000&type=7&key=DF_Vornex".)
  //
  // "/api/v3/adSetting?channelNo=0000&clientType=DF_Vornex&clientVersion=25.1&language=en_us&ts=1700000000000&type=7&key=0000"
  EXPECT_EQ(MakeSignature(u"/api/v3/adSetting", InfoParams(u"0000")).ToUtf8(), "C5526B2EEBA51CE5E8DF40EF4EC3915E");
  // "/p?"
  EXPECT_EQ(MakeSignature(u"/p", {}).ToUtf8(), "AE3F16A7CD582196B449F1B5F68072DF");
}

struct SignCase {
  const char* name;
  CParamMap params;
  const char16_t* signedText;
};

void PrintTo(const SignCase& c, std::ostream* os) { *os << c.name; }

class SignedText : public ::testing::TestWithParam<SignCase> {};

TEST_P(SignedText, IsTheDigestOfTheExpectedText) {
  const SignCase& c = GetParam();
  EXPECT_EQ(MakeSignature(u"/p", c.params), Upper(GetMd5String(c.signedText, false))) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignedText,
    ::testing::Values(
        SignCase{"info request with empty channel: key from clientType", InfoParams(u""),
                 u"/p?clientType=DF_Vornex&clientVersion=25.1&language=en_us&ts=1700000000000&type=7&key=DF_Vornex"},
        SignCase{"sign in any case is left out", Params({{u"SiGn", u"x"}, {u"sign", u"y"}, {u"a", u"1"}}),
                 u"/p?a=1&key=1"},
        SignCase{"utoken gives the key", Params({{u"a", u"1"}, {u"utoken", u"tok"}}), u"/p?a=1&utoken=tok&key=tok"},
        SignCase{"an empty utoken still gives the key", Params({{u"a", u"1"}, {u"utoken", u""}}), u"/p?a=1&key="},
        SignCase{"utoken in other case is an ordinary parameter", Params({{u"A", u"1"}, {u"UTOKEN", u"t"}}),
                 u"/p?A=1&UTOKEN=t&key=1"},
        SignCase{"whole entries are sorted, not names", Params({{u"a", u"1"}, {u"a-b", u"2"}}),
                 u"/p?a-b=2&a=1&key=2"},
        SignCase{"values are signed as they stand", Params({{u"q", u"x&y=z"}}), u"/p?q=x&y=z&key=x&y=z"},
        SignCase{"only empty values", Params({{u"a", u""}}), u"/p?"}),
    [](const ::testing::TestParamInfo<SignCase>& info) { return "case" + std::to_string(info.index); });

TEST(Timestamp, IsNowInWholeSecondsTimesAThousand) {
  const long long before = static_cast<long long>(std::time(nullptr));
  const std::string ts = GetTimestamp().ToUtf8();
  const long long after = static_cast<long long>(std::time(nullptr));
  ASSERT_FALSE(ts.empty());
  EXPECT_EQ(ts.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(ts.substr(ts.size() - 3), "000");
  const long long value = std::stoll(ts);
  EXPECT_GE(value, before * 1000);
  EXPECT_LE(value, after * 1000);
}

std::string BodyOf(const std::string& raw) { return raw.substr(raw.find("\r\n\r\n") + 4); }

TEST(PostSignedForm, SendsTheFieldsInNameOrderWithTheSignature) {
  LoopbackServer server([](const std::string&) { return Response::Ok("{\"code\":\"0\"}"); });
  CString response;
  ASSERT_TRUE(PostSignedForm(CString::FromUtf8(server.url()), u"/api/v3/adSetting", InfoParams(u""), response));
  EXPECT_EQ(response, CString(u"{\"code\":\"0\"}"));
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string raw = server.requests()[0];
  EXPECT_EQ(raw.rfind("POST /api/v3/adSetting HTTP/1.1\r\n", 0), 0u);
  // The empty channel is sent though the signature skipped it; "sign" sits
  // between language and ts.
  EXPECT_EQ(BodyOf(raw),
            "channelNo=&clientType=DF_Vornex&clientVersion=25.1&language=en_us&sign=38B2947B0DB80E689C740E6A0D7BBC23"
            "&ts=1700000000000&type=7");
}

TEST(PostSignedForm, ValuesAreSentUnencodedAndTrailingAmpersandsGo) {
  LoopbackServer server([](const std::string&) { return Response::Ok("ok"); });
  CString response;
  const CParamMap params = Params({{u"a", u"x&y=1"}, {u"z", u"end&&"}});
  ASSERT_TRUE(PostSignedForm(CString::FromUtf8(server.url()), u"/s", params, response));
  EXPECT_EQ(BodyOf(server.requests().at(0)),
            "a=x&y=1&sign=" + MakeSignature(u"/s", params).ToUtf8() + "&z=end");
}

TEST(PostSignedForm, FailureLeavesTheResponseAlone) {
  LoopbackServer server([](const std::string&) { return Response{500, "Server Error", {}, "oops"}; });
  CString response(u"before");
  EXPECT_FALSE(PostSignedForm(CString::FromUtf8(server.url()), u"/s", Params({{u"a", u"1"}}), response));
  EXPECT_EQ(response, CString(u"before"));
  // No server address: the address is the path alone, which is refused.
  EXPECT_FALSE(PostSignedForm(CString(), u"/api/v3/adSetting", Params({{u"a", u"1"}}), response));
  EXPECT_EQ(response, CString(u"before"));
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
