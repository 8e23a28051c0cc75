// The folders an elevated program may act in: no level from the drive's
// root down lets the user's account change it, as the host's owners and
// modes say, and a link is followed only to a folder that passes too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_machine.h"
#include "win32core/closedfolder.h"
#include "win32core/cstring.h"
#include "win32core/machine.h"

namespace fs = std::filesystem;

namespace {

long User() { return win32::GetMachineInfo().userAccount; }

void Own(const fs::path& p, long account) { ASSERT_EQ(::lchown(p.c_str(), account, account), 0) << p; }

struct RuleCase {
  const char* name;
  // Arranges the machine below C:\ (`c` is <root>/C) for the folder
  // C:\Apps\Vornex; `outside` is a folder outside the root, root's.
  std::function<void(const fs::path& c, const fs::path& outside)> arrange;
  std::u16string problem;  // what UserCanChangeFolder says; empty: nothing
};

class ClosedFolderRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ClosedFolderRules, HoldEveryLevel) {
  TempMachine m;
  SKIP_UNLESS_USER_ACCOUNT();
  const fs::path outside = m.host("outside");
  fs::create_directories(outside);
  fs::permissions(outside, fs::perms(0755));
  GetParam().arrange(m.host("C"), outside);
  EXPECT_EQ(win32::UserCanChangeFolder(u"C:\\Apps\\Vornex"), GetParam().problem);
  // Making it holds the same rules, level by level.
  const win32::ClosedFolder made = win32::OpenClosedFolder(u"C:\\Apps\\Vornex", true);
  EXPECT_EQ(made.problem, GetParam().problem);
  EXPECT_EQ(made.fd >= 0, GetParam().problem.empty());
  if (made.fd >= 0) ::close(made.fd);
}

void MakeDir(const fs::path& p, unsigned mode) {
  fs::create_directories(p);
  ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

const RuleCase kRules[] = {
    {"nothing there yet below the drive", [](const fs::path&, const fs::path&) {}, u""},
    {"folders of the administrator's",
     [](const fs::path& c, const fs::path&) { MakeDir(c / "Apps" / "Vornex", 0755); }, u""},
    {"a level the user's account owns",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps", 0755);
       Own(c / "Apps", User());
     },
     u"C:\\Apps: it is the user's account's"},
    {"the folder itself the user's account's",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       Own(c / "Apps" / "Vornex", User());
     },
     u"C:\\Apps\\Vornex: it is the user's account's"},
    {"a level every account may write",
     [](const fs::path& c, const fs::path&) { MakeDir(c / "Apps", 0777); },
     u"C:\\Apps: the user's account may write in it, and move or replace its entries"},
    {"a level the user's group may write",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps", 0775);
       ASSERT_EQ(::lchown((c / "Apps").c_str(), 0, User()), 0);
     },
     u"C:\\Apps: the user's account may write in it, and move or replace its entries"},
    {"a level above with the sticky bit", [](const fs::path& c, const fs::path&) { MakeDir(c / "Apps", 01777); },
     u""},
    {"the folder itself with the sticky bit",
     [](const fs::path& c, const fs::path&) { MakeDir(c / "Apps" / "Vornex", 01777); },
     u"C:\\Apps\\Vornex: the user's account may write in it"},
    {"a link the user's account made",
     [](const fs::path& c, const fs::path& outside) {
       MakeDir(c / "Apps", 0755);
       fs::create_directory_symlink(outside, c / "Apps" / "Vornex");
       Own(c / "Apps" / "Vornex", User());
     },
     u"C:\\Apps\\Vornex is a link the user's account made, which leads where it chooses"},
    {"an administrator's link to an administrator's folder",
     [](const fs::path& c, const fs::path& outside) {
       MakeDir(c / "Apps", 0755);
       fs::create_directory_symlink(outside, c / "Apps" / "Vornex");
     },
     u""},
};

std::string Name(const ::testing::TestParamInfo<RuleCase>& info) {
  std::string out;
  for (const char* p = info.param.name; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) out += *p;
  return out;
}

INSTANTIATE_TEST_SUITE_P(ClosedFolder, ClosedFolderRules, ::testing::ValuesIn(kRules), Name);

TEST(ClosedFolder, ALinkIsFollowedOnlyToAFolderThatPasses) {
  TempMachine m;
  SKIP_UNLESS_USER_ACCOUNT();
  const fs::path outside = m.host("outside");
  fs::create_directories(outside);
  Own(outside, User());
  fs::create_directories(m.host("C/Apps"));
  fs::permissions(m.host("C/Apps"), fs::perms(0755));
  fs::create_directory_symlink(outside, m.host("C/Apps/Vornex"));
  EXPECT_EQ(win32::UserCanChangeFolder(u"C:\\Apps\\Vornex"),
            u"C:\\Apps\\Vornex leads to " + win32::Utf8ToUtf16(fs::canonical(outside).string()) +
                u", which the user's account may change (it is the user's account's)");
}

TEST(ClosedFolder, AFileWhereALevelBelongsIsLeftToTheLookButFailsTheMaking) {
  TempMachine m;
  machinetest::WriteHostFile(m.host("C/Apps"), "x");
  EXPECT_EQ(win32::UserCanChangeFolder(u"C:\\Apps\\Vornex"), u"");
  const win32::ClosedFolder made = win32::OpenClosedFolder(u"C:\\Apps\\Vornex", true);
  EXPECT_EQ(made.fd, -1);
  EXPECT_EQ(made.problem, u"C:\\Apps is not a folder");
  EXPECT_TRUE(made.made.empty());
}

// The look below a folder reads no more entries than its bound, whatever
// the folder holds: one read past it is refused for that, as one too deep
// is, rather than read on.
TEST(ClosedFolder, AFolderPastTheEntriesTheLookReadsIsRefusedForThat) {
  TempMachine m;
  // The bound made small for the case: 40 entries in all.
  struct Bound {
    Bound() { win32::SetMostEntriesBelow(40); }
    ~Bound() { win32::SetMostEntriesBelow(0); }
  } bound;
  for (int i = 0; i < 30; ++i) machinetest::WriteHostFile(m.host("C/Apps/Vornex/few/f" + std::to_string(i)), "");
  win32::ClosedFolder held = win32::OpenClosedFolder(u"C:\\Apps\\Vornex", false);
  EXPECT_GE(held.fd, 0) << win32::Utf16ToUtf8(held.problem);
  if (held.fd >= 0) ::close(held.fd);
  for (int i = 0; i < 10; ++i) machinetest::WriteHostFile(m.host("C/Apps/Vornex/many/f" + std::to_string(i)), "");
  held = win32::OpenClosedFolder(u"C:\\Apps\\Vornex", false);
  EXPECT_EQ(held.fd, -1);
  EXPECT_EQ(held.problem.substr(held.problem.find(u" holds")), u" holds more entries than can be looked at");
  EXPECT_EQ(held.fault, win32::FolderFault::kCannotLook);
}

// The reading of a folder whole lists no more entries than its bound in
// all where another account may change the folders (the folder read, of
// mode 0777), however they are spread over the folders below it: a folder
// of that many reads whole; one entry more, in any of them, makes it a
// folder not read whole, of which no more than the bound is kept. Closed
// to every other account again (0755), it reads whole, every entry kept.
TEST(ClosedFolder, AFolderReadWholeHoldsNoMoreEntriesThanItsBound) {
  SKIP_UNLESS_USER_ACCOUNT();
  TempMachine m;
  const fs::path folder = m.host("C/Apps/Vornex");
  const auto files = [](const fs::path& in, std::size_t count) {
    fs::create_directories(in);
    for (std::size_t i = 0; i < count; ++i) {
      const int fd = ::open((in / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0) << in;
      ::close(fd);
    }
  };
  // Two folders, each with half the bound but itself.
  const std::size_t half = win32::kMostEntriesReadWhole / 2 - 1;
  files(folder / "a", half);
  files(folder / "b", half);
  fs::permissions(folder, fs::perms::all);
  const auto read = [&folder](std::map<fs::path, win32::FolderEntry>& out) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool whole = win32::ReadFolderWhole(fd, out);
    ::close(fd);
    return whole;
  };
  std::map<fs::path, win32::FolderEntry> out;
  EXPECT_TRUE(read(out));
  EXPECT_EQ(out.size(), win32::kMostEntriesReadWhole);
  files(folder / "b" / "c", 0);
  out.clear();
  EXPECT_FALSE(read(out));
  EXPECT_LE(out.size(), win32::kMostEntriesReadWhole);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  out.clear();
  EXPECT_TRUE(read(out));
  EXPECT_EQ(out.size(), win32::kMostEntriesReadWhole + 1);
}

// The levels made are this account's, 0755 whatever the umask, named
// outer first. (A level made by someone else as the making goes on is
// looked at as one that was there: route_test.cpp, at its mkdirat.)
TEST(ClosedFolder, LevelsAreMadeOneByOneClosedToTheUser) {
  for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE(mask ? "umask 077" : "umask 000");
    TempMachine m;
    const mode_t old = ::umask(mask);
    const win32::ClosedFolder made = win32::OpenClosedFolder(u"C:\\Apps\\Vornex\\Sub", true);
    ::umask(old);
    ASSERT_GE(made.fd, 0) << win32::Utf16ToUtf8(made.problem);
    ::close(made.fd);
    EXPECT_EQ(made.made, (std::vector<std::u16string>{u"C:\\Apps", u"C:\\Apps\\Vornex", u"C:\\Apps\\Vornex\\Sub"}));
    for (const char* level : {"C/Apps", "C/Apps/Vornex", "C/Apps/Vornex/Sub"}) {
      struct stat st {};
      ASSERT_EQ(::lstat(m.host(level).c_str(), &st), 0) << level;
      EXPECT_EQ(st.st_mode & 07777, 0755u) << level;
      EXPECT_EQ(st.st_uid, ::geteuid()) << level;
    }
  }
}

}  // namespace
