// The one walk of a name, level by level: its one rule for an empty name,
// ".", "..", a link (followed by its own text where the caller's rule
// says so, never by the host), a level not there and a level that is no
// folder, each with its own error and the level it names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "win32core/walk.h"

namespace fs = std::filesystem;

namespace {

struct WalkCase {
  const char* name;
  const char* walked;     // the name below the folder walked from
  bool follow;            // links are followed (else refused)
  bool lastIsEntry;       // the last name is the caller's entry
  int error;              // the walk's
  const char* reached;    // the folder it ends at (or fails in), below the start
  const char* at;         // the level that fails, below the start ("." the start); empty: none
  const char* more = "";  // the entry (lastIsEntry), or the missing names, by blanks
  // Each folder told as passed on a link's way, by blanks: "~" the start,
  // "<base>" the folder the case lays out below /tmp.
  const char* passes = "";
  bool dotsRefused = false;  // the caller refuses "." and ".." of its name
};

class Walk : public ::testing::TestWithParam<WalkCase> {
 protected:
  void SetUp() override {
    char made[] = "/tmp/vxwalk-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    base_ = made;
    // start/a/b, start/file, start/up -> .. (out of the start),
    // start/tob -> a/b, start/abs -> <base>/start/a, start/loop -> loop,
    // start/a/viaup -> ../a/b, start/a/gone -> nothing
    const fs::path start = base_ / "start";
    fs::create_directories(start / "a" / "b");
    std::FILE* f = std::fopen((start / "file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    fs::create_directory_symlink("..", start / "up");
    fs::create_directory_symlink("a/b", start / "tob");
    fs::create_directory_symlink(start / "a", start / "abs");
    fs::create_symlink("loop", start / "loop");
    fs::create_directory_symlink("../a/b", start / "a" / "viaup");
    fs::create_symlink("nothing", start / "a" / "gone");
  }
  void TearDown() override { fs::remove_all(base_); }
  fs::path base_;
};

TEST_P(Walk, KeepsOneRuleForEveryName) {
  const WalkCase& c = GetParam();
  const fs::path start = base_ / "start";
  const int from = ::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(from, 0);
  win32::WalkRules rules;
  rules.lastIsEntry = c.lastIsEntry;
  rules.dotsRefused = c.dotsRefused;
  std::vector<std::string> links;
  std::string passes;
  rules.passed = [&](int fd, std::size_t level, const std::string& path) {
    struct stat held {}, named {};
    EXPECT_EQ(::fstat(fd, &held), 0);
    EXPECT_EQ(::stat(path.c_str(), &named), 0) << path;
    EXPECT_TRUE(held.st_dev == named.st_dev && held.st_ino == named.st_ino) << path << " is not the folder told";
    EXPECT_GT(level, 0u) << path;
    std::string shown = path;
    if (shown.rfind(start.string(), 0) == 0) shown = "~" + shown.substr(start.string().size());
    else if (shown.rfind(base_.string(), 0) == 0) shown = "<base>" + shown.substr(base_.string().size());
    passes += (passes.empty() ? "" : " ") + shown;
    return true;
  };
  if (c.follow)
    rules.link = [&links](const struct stat&, const std::string& path, bool) {
      links.push_back(path);
      return 0;
    };
  const win32::Walked w = win32::Walk(from, start.string(), win32::HostLevels(c.walked), rules);
  ::close(from);
  EXPECT_EQ(w.error, c.error) << std::strerror(w.error);
  ASSERT_GE(w.fd, 0);
  struct stat held {}, want {};
  ASSERT_EQ(::fstat(w.fd, &held), 0);
  ::close(w.fd);
  ASSERT_EQ(::stat((start / c.reached).c_str(), &want), 0) << c.reached;
  EXPECT_TRUE(held.st_dev == want.st_dev && held.st_ino == want.st_ino) << "not at " << c.reached;
  const std::string at = c.at;
  EXPECT_EQ(w.at, at.empty() ? at : at == "." ? start.string() : (start / at).string());
  std::string more = c.lastIsEntry ? w.entry : std::string();
  for (const std::string& name : w.missing) more += (more.empty() ? "" : " ") + name;
  EXPECT_EQ(more, c.more);
  EXPECT_EQ(passes, c.passes);
}

const WalkCase kWalks[] = {
    {"a folder, empty names and dots passed over", "a//./b/", false, false, 0, "a/b", ""},
    {"a dot-dot the level held before, never looked up again", "a/b/../../a", false, false, 0, "a", ""},
    {"a dot-dot out of the start", "a/../..", false, false, EXDEV, ".", "."},
    {"a link not followed", "tob", false, false, ELOOP, ".", "tob"},
    {"a link followed by its text", "tob/..", true, false, 0, "a", "", "", "~/a ~/a/b"},
    {"a link whose dot-dot leaves the start", "up", true, false, EXDEV, ".", "."},
    {"an absolute link from the host's root", "abs/b", true, false, 0, "a/b", "", "", "/ /tmp <base> ~ ~/a"},
    {"a relative link from its own folder", "a/viaup", true, false, 0, "a/b", "", "", "~/a ~/a/b"},
    {"too many links", "loop/x", true, false, ELOOP, ".", "loop"},
    {"a level not there, and the names below it", "a/x/y/../z", false, false, ENOENT, "a", "a/x", "x z"},
    {"a link to nothing", "a/gone/x", true, false, ENOENT, "a", "a/nothing", "nothing x"},
    {"a file where a folder belongs", "file/x", false, false, ENOTDIR, ".", "file"},
    {"the last name an entry, a file", "a/../file", false, true, 0, ".", "", "file"},
    {"the last name an entry not there", "a/new", false, true, 0, "a", "", "new"},
    {"the last name a link, not followed", "a/gone", false, true, 0, "a", "", "gone"},
    {"the last name a link, followed", "tob", true, true, 0, "a", "", "b", "~/a"},
    {"a dot where the caller refuses dots", "a/./b", false, false, EINVAL, "a", "a/.", "", "", true},
    {"a dot-dot where the caller refuses dots", "a/b/../b", false, false, EINVAL, "a/b", "a/b/..", "", "", true},
    {"a link's own dot-dot where the caller refuses dots", "a/viaup", true, false, 0, "a/b", "", "", "~/a ~/a/b", true},
};

INSTANTIATE_TEST_SUITE_P(Walk, Walk, ::testing::ValuesIn(kWalks), CaseName());

}  // namespace
