// .lnk files in the shell-link binary format, written and parsed back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "job/shelllink.h"
#include "win32core/file.h"
#include "support/file_size_limit.h"
#include "support/machine_root.h"
#include "support/moved_drive.h"
#include "support/written_file.h"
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

namespace {

// The machine's drive C: opened as a folder, as a held folder is.
struct OpenDrive {
  explicit OpenDrive(const TempMachine& m) : fd(::open(m.host("C").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~OpenDrive() { ::close(fd); }
  int fd;
};

CShellLink ProductLink() {
  CShellLink link;
  link.SetPath(u"C:\\Program Files\\Vornex\\vnx.exe");
  link.SetWorkingDirectory(u"C:\\Program Files\\Vornex");
  return link;
}

std::string Bytes(const CShellLink& link) {
  const auto b = EncodeShellLink(link.Data());
  return std::string(b.begin(), b.end());
}

// The names of the folder's entries.
std::set<std::string> Entries(const std::filesystem::path& folder) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

}  // namespace

TEST(ShellLink, ALinkCutShortIsNotLeft) {
  TempMachine m;
  OpenDrive c(m);
  const CShellLink link = ProductLink();
  ASSERT_TRUE(link.SaveIn(c.fd, u"Whole.lnk", true));
  EXPECT_EQ(std::filesystem::file_size(m.host("C/Whole.lnk")), EncodeShellLink(link.Data()).size());
  {
    // The disk fills up after the first 64 bytes.
    FileSizeLimit limit(64);
    SetLastError(0);
    EXPECT_FALSE(link.SaveIn(c.fd, u"Cut.lnk", true));
    EXPECT_EQ(GetLastError(), 112u);  // ERROR_DISK_FULL
  }
  EXPECT_FALSE(std::filesystem::exists(m.host("C/Cut.lnk")));
}

// What is at the link's name before it is saved, and what the save does
// with it: a file or a host link is replaced only where the caller lets
// it, a link never written through, a folder never replaced.
struct AtTheName {
  const char* name;
  enum { kNothing, kFile, kLinkToOutside, kLinkToNothing, kFolder } there;
  bool replace;
  bool saved;
  DWORD error;  // when not saved
};

class SaveInFolder : public ::testing::TestWithParam<AtTheName> {};

TEST_P(SaveInFolder, MakesNewOrReplacesOnlyAFile) {
  const AtTheName& c = GetParam();
  TempMachine m;
  OpenDrive drive(m);
  const std::filesystem::path at = m.host("C/Vornex 2025.lnk");
  const std::filesystem::path outside = m.host("outside.txt");
  vxtest::WriteWholeFile(outside, "another's file");
  switch (c.there) {
    case AtTheName::kNothing: break;
    case AtTheName::kFile: vxtest::WriteWholeFile(at, "the link of an earlier run"); break;
    case AtTheName::kLinkToOutside: std::filesystem::create_symlink(outside, at); break;
    case AtTheName::kLinkToNothing: std::filesystem::create_symlink(m.host("nothing.txt"), at); break;
    case AtTheName::kFolder: std::filesystem::create_directory(at); break;
  }
  const CShellLink link = ProductLink();
  win32::EntryId made;
  SetLastError(0);
  EXPECT_EQ(link.SaveIn(drive.fd, u"Vornex 2025.lnk", c.replace, &made), c.saved ? TRUE : FALSE);
  EXPECT_EQ(machinetest::ReadHostFile(outside), "another's file");
  EXPECT_FALSE(std::filesystem::exists(m.host("nothing.txt")));
  EXPECT_EQ(Entries(m.host("C")).count("Vornex 2025.lnk"), 1u);
  for (const std::string& name : Entries(m.host("C"))) EXPECT_EQ(name.find(".tmp~"), std::string::npos) << name;
  if (c.saved) {
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(at)));
    EXPECT_EQ(machinetest::ReadHostFile(at), Bytes(link));
    EXPECT_EQ(made.ino != 0, c.there != AtTheName::kFile) << "made new where no file was";
    return;
  }
  EXPECT_EQ(GetLastError(), c.error);
  EXPECT_EQ(made.ino, 0u);
  if (c.there == AtTheName::kFile) {
    EXPECT_EQ(machinetest::ReadHostFile(at), "the link of an earlier run");
  }
  if (c.there == AtTheName::kLinkToOutside || c.there == AtTheName::kLinkToNothing) {
    EXPECT_TRUE(std::filesystem::is_symlink(at));
  }
}

const AtTheName kAtTheName[] = {
    {"NothingThere", AtTheName::kNothing, false, true, 0},
    {"AFileReplaced", AtTheName::kFile, true, true, 0},
    {"AFileKeptWhereNotToBeReplaced", AtTheName::kFile, false, false, ERROR_FILE_EXISTS},
    {"ALinkToAnotherFileReplaced", AtTheName::kLinkToOutside, true, true, 0},
    {"ALinkToNothingReplaced", AtTheName::kLinkToNothing, true, true, 0},
    {"ALinkToAnotherFileWhereNotToBeReplaced", AtTheName::kLinkToOutside, false, false, ERROR_FILE_EXISTS},
    {"ALinkToNothingWhereNotToBeReplaced", AtTheName::kLinkToNothing, false, false, ERROR_FILE_EXISTS},
    {"AFolder", AtTheName::kFolder, true, false, ERROR_ACCESS_DENIED},
};
INSTANTIATE_TEST_SUITE_P(ShellLink, SaveInFolder, ::testing::ValuesIn(kAtTheName),
                         [](const auto& info) { return std::string(info.param.name); });

// A link written over a file found at its name is the writer's, with the
// mode of a data file: nothing of the file found (another account's, with
// its set-id bit and its group's right to write) comes with it.
TEST(ShellLink, AReplacementTakesNoOwnerOrModeOfTheFileFound) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another account's";
  TempMachine m;
  OpenDrive drive(m);
  const std::filesystem::path at = m.host("C/Vornex 2025.lnk");
  vxtest::WriteWholeFile(at, "another account's link");
  ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(at.c_str(), 04775), 0);
  const CShellLink link = ProductLink();
  ASSERT_TRUE(link.SaveIn(drive.fd, u"Vornex 2025.lnk", true));
  struct stat st {};
  ASSERT_EQ(::lstat(at.c_str(), &st), 0);
  EXPECT_EQ(machinetest::ReadHostFile(at), Bytes(link));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_gid, ::getegid());
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A link replaced on a disk that fills up during the write stays as it
// was: the new one is written beside it, and taken away again.
TEST(ShellLink, AReplacementThatFailsLeavesTheLinkThere) {
  TempMachine m;
  OpenDrive drive(m);
  const std::filesystem::path at = m.host("C/Vornex 2025.lnk");
  vxtest::WriteWholeFile(at, "the link of an earlier run");
  const std::set<std::string> before = Entries(m.host("C"));
  {
    FileSizeLimit limit(16);
    EXPECT_FALSE(ProductLink().SaveIn(drive.fd, u"Vornex 2025.lnk", true));
  }
  EXPECT_EQ(machinetest::ReadHostFile(at), "the link of an earlier run");
  EXPECT_EQ(Entries(m.host("C")), before);
}

// A link made new that the caller takes away again (its line could not be
// logged) is removed only while it is the file made.
TEST(ShellLink, ALinkMadeIsRemovedOnlyWhileItIsThere) {
  TempMachine m;
  OpenDrive drive(m);
  const std::filesystem::path at = m.host("C/Vornex 2025.lnk");
  win32::EntryId made;
  ASSERT_TRUE(ProductLink().SaveIn(drive.fd, u"Vornex 2025.lnk", true, &made));
  std::filesystem::rename(at, m.host("C/moved.lnk"));
  vxtest::WriteWholeFile(at, "put in its place");
  RemoveMadeLink(drive.fd, u"Vornex 2025.lnk", made);
  EXPECT_EQ(machinetest::ReadHostFile(at), "put in its place");
  std::filesystem::remove(at);
  std::filesystem::rename(m.host("C/moved.lnk"), at);
  RemoveMadeLink(drive.fd, u"Vornex 2025.lnk", made);
  EXPECT_FALSE(std::filesystem::exists(at));
}

// A link is read through the folder its drive is held by: with the
// drive's folder moved aside and the user's link put at the name in the
// folder now there, the link read is the one the drive held.
TEST(ShellLink, ALinkIsReadThroughItsDrivesHeldFolder) {
  TempMachine m;
  const auto write = [](const std::filesystem::path& at, const char16_t* target) {
    ShellLinkData d;
    d.target = target;
    const auto b = EncodeShellLink(d);
    ASSERT_TRUE(vxtest::WriteWholeFile(at, std::string(b.begin(), b.end())));
  };
  std::filesystem::create_directory(m.host("F"));
  win32::ReloadMachineProfile();  // a drive F: of its folder
  write(m.host("F/Vornex 2025.lnk"), u"C:\\Program Files\\Vornex\\vnx.exe");
  std::filesystem::path host;
  ASSERT_TRUE(win32::MapPath(u"F:\\Vornex 2025.lnk", host));  // the drive held
  machinetest::MoveAsideAndReplace(m.host("F"));
  write(m.host("F/Vornex 2025.lnk"), u"C:\\Users\\Public\\users.exe");
  ShellLinkData read;
  ASSERT_TRUE(ReadShellLinkFile(u"F:\\Vornex 2025.lnk", read));
  EXPECT_EQ(read.target, u"C:\\Program Files\\Vornex\\vnx.exe");
}
