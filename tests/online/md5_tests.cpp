// MD5 against the test suite of its definition and an independent digest.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "online/md5.h"
#include "support/written_file.h"
#include "test_machine.h"

namespace {


// The digests the algorithm's definition lists for its test suite.
TEST(Md5, DefinitionTestSuite) {
  const std::pair<const char*, const char*> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, digest] : suite) {
    EXPECT_EQ(CMd5(std::string(input)).GetHex().ToUtf8(), digest) << input;
    EXPECT_EQ(GetMd5Hex(input, std::strlen(input)).ToUtf8(), digest) << input;
  }
}

TEST(Md5, PiecewiseAddsMatchAnIndependentDigestAcrossBlockEdges) {
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>((i * 37 + 11) & 0xff);
  for (std::size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
    for (std::size_t split : {std::size_t{0}, std::size_t{1}, length / 2, length}) {
      CMd5 md5;
      md5.Add(data.data(), split);
      md5.Add(data.data() + split, length - split);
      md5.Finish();
      unsigned char ref[EVP_MAX_MD_SIZE];
      unsigned int refLength = 0;
      EVP_Digest(data.data(), length, ref, &refLength, EVP_md5(), nullptr);
      std::string expected;
      char byte[3];
      for (unsigned i = 0; i < refLength; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", ref[i]);
        expected += byte;
      }
      EXPECT_EQ(md5.GetHex().ToUtf8(), expected) << length << " split at " << split;
    }
  }
}

TEST(Md5, HexOnlyAfterFinishAndFinishOnce) {
  CMd5 md5;
  EXPECT_TRUE(md5.GetHex().IsEmpty());
  md5.Add("abc", 3);
  md5.Finish();
  md5.Finish();
  md5.Add("more", 4);  // a finished digest stays as it is
  EXPECT_EQ(md5.GetHex().ToUtf8(), "900150983cd24fb0d6963f7d28e17f72");
  std::ostringstream os;
  os << md5;
  EXPECT_EQ(os.str(), "900150983cd24fb0d6963f7d28e17f72");
  CMd5 empty;
  empty.Finish();
  EXPECT_EQ(empty.GetHex().ToUtf8(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, TextIsDigestedAsUtf8) {
  EXPECT_EQ(GetMd5String(u"\u4e2d", false).ToUtf8(), "aed1dfbc31703955e64806b799b67645");
  EXPECT_EQ(GetMd5String(u"abc", false).ToUtf8(), "900150983cd24fb0d6963f7d28e17f72");
}

class Md5File : public TestMachine {};

TEST_F(Md5File, DigestsTheWholeFileOrGivesNothing) {
  vxtest::WriteWholeFile(Host(u"C:\\Setup\\data.bin"), "message digest");
  EXPECT_EQ(GetMd5String(u"C:\\Setup\\data.bin", true).ToUtf8(), "f96b697d7cb7938d525a2f31aaf161d0");
  vxtest::WriteWholeFile(Host(u"C:\\Setup\\empty.bin"), "");
  EXPECT_EQ(GetMd5String(u"C:\\Setup\\empty.bin", true).ToUtf8(), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_TRUE(GetMd5String(u"C:\\Setup\\missing.bin", true).IsEmpty());
}

}  // namespace
