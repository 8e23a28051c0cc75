// .lnk files in the shell-link binary format, written and parsed back.
#include <gtest/gtest.h>

#include <filesystem>

#include "job/shelllink.h"
#include "win32core/file.h"
#include "support/file_size_limit.h"
#include "support/temp_machine.h"

namespace {
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
}  // namespace

TEST(ShellLink, HeaderIsTheDocumentedOne) {
  ShellLinkData d;
  d.target = u"C:\\Program Files\\Vornex\\vnx.exe";
  d.workingDir = u"C:\\Program Files\\Vornex";
  const auto b = EncodeShellLink(d);
  ASSERT_GE(b.size(), 0x4Cu);
  EXPECT_EQ(U32(b, 0), 0x4Cu);
  const std::vector<std::uint8_t> clsid(b.begin() + 4, b.begin() + 20);
  EXPECT_EQ(clsid, (std::vector<std::uint8_t>{0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}));
  EXPECT_EQ(U32(b, 20), kLinkHasLinkInfo | kLinkHasWorkingDir | kLinkIsUnicode);
  EXPECT_EQ(U32(b, 60), 1u);  // show normal
  EXPECT_EQ(U32(b, b.size() - 4), 0u);  // terminal block
  // The link-info block follows the header and names the local path in ANSI.
  const std::uint32_t infoSize = U32(b, 0x4C);
  const std::uint32_t basePath = U32(b, 0x4C + 16);
  const std::string ansi(reinterpret_cast<const char*>(&b[0x4C + basePath]));
  EXPECT_EQ(ansi, "C:\\Program Files\\Vornex\\vnx.exe");
  EXPECT_LT(basePath, infoSize);
}

TEST(ShellLink, RoundTripKeepsEveryField) {
  const std::vector<ShellLinkData> cases = [] {
    std::vector<ShellLinkData> v(3);
    v[0].target = u"C:\\a.exe";
    v[1].target = u"C:\\Program Files\\Vornex\\Pardwell.exe";
    v[1].arguments = u"/company 'Halbrook' /product 'Vornex'";
    v[1].workingDir = u"C:\\Program Files\\Vornex";
    v[2].target = u"C:\\\u0413\u0440\u0430\u0444\\\u00e9.exe";  // no ANSI form for the Cyrillic part
    v[2].name = u"description";
    v[2].iconLocation = u"C:\\icon.ico";
    v[2].iconIndex = 3;
    return v;
  }();
  for (const auto& c : cases) {
    ShellLinkData back;
    ASSERT_TRUE(DecodeShellLink(EncodeShellLink(c), back));
    EXPECT_EQ(back.target, c.target);
    EXPECT_EQ(back.arguments, c.arguments);
    EXPECT_EQ(back.workingDir, c.workingDir);
    EXPECT_EQ(back.name, c.name);
    EXPECT_EQ(back.iconLocation, c.iconLocation);
    EXPECT_EQ(back.iconIndex, c.iconIndex);
  }
}

TEST(ShellLink, TruncatedOrForeignBytesAreRejected) {
  ShellLinkData d;
  d.target = u"C:\\a.exe";
  d.arguments = u"/x";
  const auto b = EncodeShellLink(d);
  ShellLinkData out;
  for (std::size_t n = 0; n < b.size(); ++n)
    EXPECT_FALSE(DecodeShellLink(std::vector<std::uint8_t>(b.begin(), b.begin() + static_cast<long>(n)), out)) << n;
  auto wrong = b;
  wrong[4] ^= 0xFF;
  EXPECT_FALSE(DecodeShellLink(wrong, out));
}

TEST(ShellLink, ALinkCutShortIsNotLeft) {
  TempMachine m;
  CShellLink link;
  link.SetPath(u"C:\\Program Files\\Vornex\\vnx.exe");
  link.SetWorkingDirectory(u"C:\\Program Files\\Vornex");
  ASSERT_TRUE(link.Save(u"C:\\Whole.lnk"));
  EXPECT_EQ(std::filesystem::file_size(m.host("C/Whole.lnk")), EncodeShellLink(link.Data()).size());
  {
    // The disk fills up after the first 64 bytes.
    FileSizeLimit limit(64);
    SetLastError(0);
    EXPECT_FALSE(link.Save(u"C:\\Cut.lnk"));
    EXPECT_EQ(GetLastError(), 112u);  // ERROR_DISK_FULL
  }
  EXPECT_FALSE(std::filesystem::exists(m.host("C/Cut.lnk")));
}
