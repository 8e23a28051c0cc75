// The one reading of a folder for the names Windows takes for a name
// (win32::NamesWindowsTakes): every entry that reads as the name whatever
// its case, those whose host name no Windows name gives back apart, within
// the reading's bound, and a folder that cannot be read told as such.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/machine_root.h"
#include "support/temp_machine.h"
#include "win32core/machine.h"

namespace fs = std::filesystem;

namespace {

struct NamesCase {
  const char* name;
  std::vector<std::string> entries;  // host names, each an empty file
  std::u16string looked;
  std::size_t most;
  std::vector<std::string> names;     // taken, sorted
  std::vector<std::string> nameless;  // sorted
  bool cut;
};
class NamesTaken : public ::testing::TestWithParam<NamesCase> {};

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST_P(NamesTaken, AreEveryEntryReadAsTheNameWithinTheBound) {
  const NamesCase& c = GetParam();
  TempMachine m;
  const fs::path folder = m.host("C/Folder");
  fs::create_directories(folder);
  for (const std::string& entry : c.entries) machinetest::WriteHostFile(folder / entry, "");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const win32::NamesTaken taken = win32::NamesWindowsTakes(fd, c.looked, c.most);
  ::close(fd);
  EXPECT_EQ(taken.error, 0);
  EXPECT_EQ(taken.cut, c.cut);
  // Past the bound, which entries were read first is the host's to choose.
  if (!c.cut) {
    EXPECT_EQ(Sorted(taken.names), c.names);
    EXPECT_EQ(Sorted(taken.nameless), c.nameless);
  }
}

const NamesCase kNames[] = {
    {"its own spelling and others in other cases",
     {"vnx.exe", "VNX.EXE", "Vnx.Exe", "vnx.exe.bak", "vnx.ex", "other"},
     u"vnx.exe",
     SIZE_MAX,
     {"VNX.EXE", "Vnx.Exe", "vnx.exe"},
     {},
     false},
    {"letters past ASCII, as Windows folds them",
     {"\xc3\x89T\xc3\x89.txt", "\xc3\xa9t\xc3\xa9.txt", "ete.txt"},
     u"\u00c9t\u00e9.TXT",
     SIZE_MAX,
     {"\xc3\x89T\xc3\x89.txt", "\xc3\xa9t\xc3\xa9.txt"},
     {},
     false},
    // "vnx\xff" reads as "vnx" and U+FFFD, which gives back other bytes.
    {"a host name that no Windows name gives back",
     {"vnx\xff", "VNX\xef\xbf\xbd"},
     u"vnx\ufffd",
     SIZE_MAX,
     {"VNX\xef\xbf\xbd"},
     {"vnx\xff"},
     false},
    {"as many entries as the bound", {"a", "A", "b"}, u"a", 3, {"A", "a"}, {}, false},
    {"one entry past the bound", {"a", "A", "b", "c"}, u"a", 3, {}, {}, true},
};
INSTANTIATE_TEST_SUITE_P(Folder, NamesTaken, ::testing::ValuesIn(kNames), CaseName());

// A descriptor that is no folder's: told as the host's error, never as a
// folder that holds none of the names.
TEST(NamesTakenOf, AFolderThatCannotBeReadIsToldByItsError) {
  TempMachine m;
  machinetest::WriteHostFile(m.host("C/file"), "");
  const int fd = ::open(m.host("C/file").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const win32::NamesTaken taken = win32::NamesWindowsTakes(fd, u"file", SIZE_MAX);
  ::close(fd);
  EXPECT_EQ(taken.error, ENOTDIR);
  EXPECT_TRUE(taken.names.empty());
}

}  // namespace
