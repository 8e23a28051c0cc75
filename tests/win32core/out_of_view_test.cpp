// Entries taken out of view: one rename into a folder of the process's own
// at the drive's root, only while the entry at the name is the one found;
// the folder made ahead where it is prepared, so that a take needs no
// room, its failure said by the host's own reason; their removal linear in
// what they hold, whatever its depth, never through a link nor at a FIFO,
// within its bound and until a stop; and what stays removed by the
// clean-up once its maker has ended.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/folder_reads.h"
#include "support/immutable_folder.h"
#include "support/known_draws.h"
#include "support/machine_root.h"
#include "support/temp_machine.h"
#include "win32core/closedfolder.h"
#include "win32core/cstring.h"
#include "win32core/faults.h"
#include "win32core/heldfolder.h"
#include "win32core/outofview.h"

namespace fs = std::filesystem;

namespace {

// The folders of taken entries at the root of drive C: of `m`.
std::vector<fs::path> Holding(const TempMachine& m) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(m.host("C")))
    if (e.path().filename().string().rfind("Setup refused ", 0) == 0) out.push_back(e.path());
  return out;
}

// A folder of `m` for a case's entries, held open.
struct Folder {
  explicit Folder(const fs::path& p) : path(p) {
    fs::create_directories(p);
    fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~Folder() { ::close(fd); }
  struct stat Of(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0) << name;
    return st;
  }
  fs::path path;
  int fd = -1;
};

// The number of descriptors this process has open.
std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) (void)e, ++n;
  return n;
}

// The one maker of folders of taken entries, at a drive's root or in a
// folder of the product's that cannot be taken whole: a name drawn at
// random, the folder Setup's own account's and closed, its record naming
// it; one it may not make is said as what refused it, in the rule's words
// where a rule did, never as a bare host error.
TEST(OutOfView, AFolderOfTakenEntriesIsMadeByOneMakerThatSaysWhyNotInTheRulesWords) {
  TempMachine m;
  fs::create_directories(m.host("C/Menu"));
  win32::HeldFolder made;
  std::u16string why;
  ASSERT_EQ(win32::MakeFolderOfTaken(u"C:\\Menu", made, &why), 0) << win32::Utf16ToUtf8(why);
  const std::string name = fs::path(made.Path().substr(0, made.Path().size() - 1)).filename().string();
  EXPECT_EQ(name.rfind("C:\\Menu\\Setup refused ", 0), 0u) << name;
  struct stat st {};
  const std::string host = name.substr(name.rfind('\\') + 1);
  ASSERT_EQ(::lstat((m.host("C/Menu") / host).c_str(), &st), 0) << host;
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(host.size(), std::string("Setup refused ").size() + 16) << host;
  const Folder menu(m.host("C/Menu"));
  EXPECT_TRUE(win32::IsFolderOfTaken(menu.fd, host, menu.Of(host)));
  made.Remove();

  fs::create_directories(m.host("C/Open"));
  fs::permissions(m.host("C/Open"), fs::perms::all);
  win32::HeldFolder refused;
  EXPECT_EQ(win32::MakeFolderOfTaken(u"C:\\Open", refused, &why), EACCES);
  EXPECT_EQ(why, refused.WhyRefused());
  EXPECT_NE(why.find(u"C:\\Open"), std::u16string::npos) << win32::Utf16ToUtf8(why);
  EXPECT_TRUE(fs::is_empty(m.host("C/Open")));
}

// A folder of this account's closed to others, named as a folder of taken
// entries, is one only where a held folder's record names it there by its
// identity: one no record names, or one at another name, is not.
TEST(OutOfView, AFolderOfTakenEntriesIsKnownByItsRecordAlone) {
  TempMachine m;
  fs::create_directories(m.host("C/Menu"));
  win32::HeldFolder made;
  ASSERT_EQ(win32::MakeFolderOfTaken(u"C:\\Menu", made), 0);
  const Folder menu(m.host("C/Menu"));
  const std::string drawn = fs::path(made.Path().substr(0, made.Path().size() - 1)).filename().string();
  const std::string own = drawn.substr(drawn.rfind('\\') + 1);
  const std::string unrecorded = "Setup refused 0123456789abcdef";
  ASSERT_EQ(::mkdirat(menu.fd, unrecorded.c_str(), 0700), 0);
  EXPECT_TRUE(win32::IsFolderOfTaken(menu.fd, own, menu.Of(own)));
  EXPECT_FALSE(win32::IsFolderOfTaken(menu.fd, unrecorded, menu.Of(unrecorded)));
  // The recorded folder's identity at another name.
  EXPECT_FALSE(win32::IsFolderOfTaken(menu.fd, unrecorded, menu.Of(own)));
  // Its record names it in no other folder.
  const Folder other(m.host("C/Other"));
  EXPECT_FALSE(win32::IsFolderOfTaken(other.fd, own, menu.Of(own)));
  // Opened to other accounts' listing since, it is a folder like any.
  ASSERT_EQ(::fchmodat(menu.fd, own.c_str(), 0755, 0), 0);
  EXPECT_FALSE(win32::IsFolderOfTaken(menu.fd, own, menu.Of(own)));
  made.Remove();
  ::unlinkat(menu.fd, unrecorded.c_str(), AT_REMOVEDIR);
}

TEST(OutOfView, TakesTheEntryFoundByOneRenameIntoAClosedFolderOfItsOwn) {
  TempMachine m;
  Folder menu(m.host("C/ProgramData/Menu"));
  fs::create_directories(menu.path / "stray" / "inner");
  const struct stat found = menu.Of("stray");
  win32::OutOfView out;
  ASSERT_EQ(out.Take(u'C', menu.fd, "stray", found), 0);
  EXPECT_FALSE(fs::exists(menu.path / "stray"));
  const std::vector<fs::path> holding = Holding(m);
  ASSERT_EQ(holding.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::lstat(holding.front().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // Its name: 16 hex digits drawn after the prefix.
  const std::string digits = holding.front().filename().string().substr(14);
  EXPECT_EQ(digits.size(), 16u);
  EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << digits;
  EXPECT_TRUE(fs::exists(holding.front() / "0" / "inner"));
  ASSERT_EQ(out.Holding().size(), 1u);
  EXPECT_EQ(out.Holding().front(), u"C:\\" + win32::Utf8ToUtf16(holding.front().filename().string()));
  win32::RemovalBound bound;
  EXPECT_TRUE(out.RemoveTaken(bound));
  EXPECT_TRUE(Holding(m).empty());
  EXPECT_TRUE(fs::is_empty(m.host("kernel/heldfolders"))) << "the record stays";
}

// A folder already at the name first drawn for a drive's folder of taken
// entries (one a run left, this account's and closed, as a folder of taken
// entries is) is neither taken for this run's nor changed: another name
// is drawn, and what is taken goes into the folder made under it.
TEST(OutOfView, AFolderAtTheNameFirstDrawnIsPassedOverForAnotherName) {
  TempMachine m;
  Folder menu(m.host("C/ProgramData/Menu"));
  fs::create_directories(menu.path / "stray");
  const std::string planted = std::string(win32::kTakenFolderMark) + machinetest::kKnownDigits;
  ASSERT_EQ(::mkdir(m.host("C/" + planted).c_str(), 0700), 0);
  struct stat before {};
  ASSERT_EQ(::lstat(m.host("C/" + planted).c_str(), &before), 0);
  win32::OutOfView out;
  {
    const machinetest::KnownDraws known(1);
    ASSERT_EQ(out.Prepare(u'C'), 0);
  }
  ASSERT_EQ(out.Take(u'C', menu.fd, "stray", menu.Of("stray")), 0);
  std::vector<fs::path> made;
  for (const fs::path& p : Holding(m))
    if (p.filename() != planted) made.push_back(p);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(fs::is_directory(made.front() / "0"));
  EXPECT_EQ(out.Holding(), std::vector<std::u16string>{u"C:\\" + win32::Utf8ToUtf16(made.front().filename().string())});
  struct stat after {};
  ASSERT_EQ(::lstat(m.host("C/" + planted).c_str(), &after), 0);
  EXPECT_TRUE(S_ISDIR(after.st_mode));
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0700u);
  EXPECT_TRUE(fs::is_empty(m.host("C/" + planted)));
  win32::RemovalBound bound;
  EXPECT_TRUE(out.RemoveTaken(bound));
  out.Close();
  EXPECT_EQ(Holding(m), std::vector<fs::path>{m.host("C/" + planted)}) << "the run's folder stays, or the planted one went";
}

TEST(OutOfView, TakesNothingButTheEntryFound) {
  TempMachine m;
  Folder menu(m.host("C/ProgramData/Menu"));
  fs::create_directories(menu.path / "stray");
  machinetest::WriteHostFile(menu.path / "other", "");
  win32::OutOfView out;
  // Another entry at the name by then: nothing moves.
  EXPECT_EQ(out.Take(u'C', menu.fd, "stray", menu.Of("other")), ESTALE);
  EXPECT_TRUE(fs::exists(menu.path / "stray"));
  EXPECT_EQ(out.Take(u'C', menu.fd, "gone", menu.Of("other")), ENOENT);
  EXPECT_TRUE(Holding(m).empty());
}

TEST(OutOfView, RemovesWhatItTookWhateverItsDepthAndKindsWithFewDescriptors) {
  TempMachine m;
  Folder menu(m.host("C/ProgramData/Menu"));
  // 3,000 levels, a file and a FIFO nobody writes at every level, a link
  // to a file outside, which stays.
  const fs::path outside = m.host("C/outside.txt");
  machinetest::WriteHostFile(outside, "outside");
  // Made level by level through descriptors: its path is longer than any
  // the host takes.
  ASSERT_EQ(::mkdirat(menu.fd, "deep", 0755), 0);
  int level = ::openat(menu.fd, "deep", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < 3000 && level >= 0; ++i) {
    ASSERT_EQ(::mkfifoat(level, "fifo", 0644), 0);
    const int file = ::openat(level, "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ASSERT_EQ(::symlinkat(outside.c_str(), level, "link"), 0);
    ASSERT_EQ(::mkdirat(level, "a", 0755), 0) << i;
    const int next = ::openat(level, "a", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(level);
    level = next;
  }
  ASSERT_GE(level, 0);
  ::close(level);
  win32::OutOfView out;
  ASSERT_EQ(out.Take(u'C', menu.fd, "deep", menu.Of("deep")), 0);
  // A handful of descriptors beyond those open now: one held for each
  // level would run out long before the bottom.
  struct rlimit was {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  const struct rlimit few {static_cast<rlim_t>(OpenDescriptors() + 8), was.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  win32::RemovalBound bound;
  const bool removed = out.RemoveTaken(bound);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &was), 0);
  EXPECT_TRUE(removed);
  EXPECT_TRUE(Holding(m).empty());
  EXPECT_EQ(machinetest::ReadHostFile(outside), "outside");
}

// Makes `count` files in the folder "many" of `menu`, and takes it.
void TakeMany(win32::OutOfView& out, const Folder& menu, int count) {
  for (int i = 0; i < count; ++i) machinetest::WriteHostFile(menu.path / "many" / ("f" + std::to_string(i)), "");
  ASSERT_EQ(out.Take(u'C', menu.fd, "many", menu.Of("many")), 0);
}

TEST(OutOfView, RemovesNoMoreThanItsBoundAndNothingOnceStopped) {
  TempMachine m;
  Folder menu(m.host("C/ProgramData/Menu"));
  win32::OutOfView out;
  TakeMany(out, menu, 40);
  const fs::path taken = Holding(m).at(0) / "0";
  win32::RemovalBound stopped;
  stopped.stopped = [] { return true; };
  EXPECT_FALSE(out.RemoveTaken(stopped));
  EXPECT_EQ(std::distance(fs::directory_iterator(taken), fs::directory_iterator()), 40);
  win32::RemovalBound few;
  few.entries = 10;
  EXPECT_FALSE(out.RemoveTaken(few));
  const auto left = std::distance(fs::directory_iterator(taken), fs::directory_iterator());
  EXPECT_GT(left, 0);
  EXPECT_LT(left, 40);
  win32::RemovalBound enough;
  EXPECT_TRUE(out.RemoveTaken(enough));
  EXPECT_TRUE(Holding(m).empty());
}

// What a run took out of view and could not remove (it ended first) goes
// with the clean-up of ended runs, whole, and its record with it.
TEST(OutOfView, WhatARunLeftIsRemovedByTheCleanUpOnceItEnded) {
  TempMachine m;
  {
    Folder menu(m.host("C/ProgramData/Menu"));
    fs::create_directories(menu.path / "stray" / "a" / "b");
    machinetest::WriteHostFile(menu.path / "stray" / "a" / "b" / "f", "");
    win32::OutOfView out;
    ASSERT_EQ(out.Take(u'C', menu.fd, "stray", menu.Of("stray")), 0);
    // While its maker lives, the clean-up leaves it.
    win32::RemoveEndedHeldFolders(m.root());
    EXPECT_EQ(Holding(m).size(), 1u);
  }
  EXPECT_EQ(Holding(m).size(), 1u);
  win32::RemoveEndedHeldFolders(m.root());
  EXPECT_TRUE(Holding(m).empty());
  EXPECT_TRUE(fs::is_empty(m.host("kernel/heldfolders")));
}

// What a removal answers is what it did: a folder is "empty" only where it
// was found empty; a stop asked, or a bound spent, leaves it saying so.
TEST(OutOfView, RemoveAllInSaysEmptyOnlyOfAFolderFoundEmpty) {
  TempMachine m;
  Folder top(m.host("C/Top"));
  for (int i = 0; i < 40; ++i) machinetest::WriteHostFile(top.path / ("f" + std::to_string(i)), "");
  const auto left = [&top] { return std::distance(fs::directory_iterator(top.path), fs::directory_iterator()); };
  win32::RemovalBound stopped;
  stopped.stopped = [] { return true; };
  EXPECT_FALSE(win32::RemoveAllIn(top.fd, stopped));
  EXPECT_EQ(left(), 40);
  win32::RemovalBound few;
  few.entries = 10;
  EXPECT_FALSE(win32::RemoveAllIn(top.fd, few));
  EXPECT_EQ(left(), 30);
  win32::RemovalBound enough;
  EXPECT_TRUE(win32::RemoveAllIn(top.fd, enough));
  EXPECT_EQ(left(), 0);
}

// A folder below the one emptied that cannot be emptied (immutable, as on
// a read-only disc) is read no more often than a removal reads a folder,
// and the removal says it is not empty. Its readings by this process are
// counted (FolderReads).
TEST(OutOfView, AFolderThatCannotBeEmptiedIsReadAtMostItsReads) {
  TempMachine m;
  Folder top(m.host("C/Top"));
  const fs::path stuck = top.path / "stuck";
  machinetest::WriteHostFile(stuck / "kept", "");
  machinetest::WriteHostFile(top.path / "gone", "");
  if (!SetImmutable(stuck, true)) GTEST_SKIP() << "no immutable folders here";
  FolderReads read(stuck);
  win32::RemovalBound bound;
  const bool empty = win32::RemoveAllIn(top.fd, bound);
  const int reads = read.Count();
  SetImmutable(stuck, false);
  EXPECT_FALSE(empty);
  EXPECT_FALSE(fs::exists(top.path / "gone"));
  EXPECT_GT(reads, 0);
  EXPECT_LE(reads, win32::kReadsOfAFolder);
}

// The removal of what was taken says, for each entry taken, how many
// entries it removed of it, and whether it removed it whole.
TEST(OutOfView, SaysWhatItRemovedOfEachEntryTaken) {
  TempMachine m;
  Folder menu(m.host("C/ProgramData/Menu"));
  for (const char* name : {"a", "b", "c"}) machinetest::WriteHostFile(menu.path / "open" / name, "");
  for (const char* name : {"d", "e"}) machinetest::WriteHostFile(menu.path / "open" / "sub" / name, "");
  machinetest::WriteHostFile(menu.path / "file", "");
  win32::OutOfView out;
  std::size_t open = 7, file = 7;
  ASSERT_EQ(out.Take(u'C', menu.fd, "open", menu.Of("open"), &open), 0);
  ASSERT_EQ(out.Take(u'C', menu.fd, "file", menu.Of("file"), &file), 0);
  EXPECT_EQ(open, 0u);
  EXPECT_EQ(file, 1u);
  win32::RemovalBound bound;
  EXPECT_TRUE(out.RemoveTaken(bound));
  // The folder, its three files, its folder and the two files there.
  EXPECT_EQ(out.RemovedOf(open).entries, 7u);
  EXPECT_TRUE(out.RemovedOf(open).whole);
  EXPECT_EQ(out.RemovedOf(file).entries, 1u);
  EXPECT_TRUE(out.RemovedOf(file).whole);
  EXPECT_TRUE(Holding(m).empty());
}

// A level made that a package left open (0777) is taken out of view with
// what is in it, after another entry taken before on the same drive that
// cannot be removed (immutable): the take tells its own place among the
// entries taken, by which its removal is told apart from what else stays
// in the folder of taken entries there.
TEST(OutOfView, ALevelMadeIsToldByItsOwnTakeWhateverElseStays) {
  TempMachine m;
  Folder apps(m.host("C/Apps"));
  machinetest::WriteHostFile(apps.path / "stuck" / "inner" / "kept", "");
  if (!SetImmutable(apps.path / "stuck" / "inner", true)) GTEST_SKIP() << "no immutable folders here";
  win32::OutOfView out;
  ASSERT_EQ(out.Take(u'C', apps.fd, "stuck", apps.Of("stuck")), 0);
  ASSERT_EQ(::mkdirat(apps.fd, "M", 0755), 0);
  const int made = ::openat(apps.fd, "M", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(made, 0);
  ASSERT_EQ(::fchmod(made, 0777), 0);
  machinetest::WriteHostFile(apps.path / "M" / "u.txt", "");
  win32::MadeLevels levels;
  levels.Add(apps.fd, "M", made);
  ::close(made);
  int error = -1;
  std::size_t taken = 7;
  EXPECT_EQ(levels.TakeOpenOutOfView(out, u'C', error, &taken), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(taken, 1u);
  win32::RemovalBound bound;
  EXPECT_FALSE(out.RemoveTaken(bound));
  for (const fs::path& folder : Holding(m)) SetImmutable(folder / "0" / "inner", false);
  EXPECT_TRUE(out.RemovedOf(taken).whole);
  EXPECT_EQ(out.RemovedOf(taken).entries, 2u);
  EXPECT_FALSE(out.RemovedOf(0).whole);
  EXPECT_EQ(out.Holding().size(), 1u);
  EXPECT_FALSE(fs::exists(apps.path / "M"));
}

// A stop asked as a folder of many entries goes ends its removal within a
// few of them, not once the folder is empty; the next removal goes on.
TEST(OutOfView, AStopEndsAFoldersRemovalWithinAFewEntries) {
  TempMachine m;
  Folder menu(m.host("C/ProgramData/Menu"));
  win32::OutOfView out;
  TakeMany(out, menu, 1000);
  const fs::path taken = Holding(m).at(0) / "0";
  const auto left = [&taken] { return std::distance(fs::directory_iterator(taken), fs::directory_iterator()); };
  // The stop comes once the first entry is gone.
  win32::RemovalBound bound;
  bound.stopped = [&left] { return left() < 1000; };
  EXPECT_FALSE(out.RemoveTaken(bound));
  EXPECT_GT(left(), 900);
  EXPECT_FALSE(out.RemovedOf(0).whole);
  win32::RemovalBound again;
  EXPECT_TRUE(out.RemoveTaken(again));
  EXPECT_TRUE(Holding(m).empty());
}

// What makes the making of a folder at the drive's root fail, as a run's
// programs could: no descriptor left to the process, or a full disk (the
// write-fault switch fails the folder's making, the first write counted).
struct HostCase {
  const char* what;
  int error;  // the host's reason a take without a prepared folder gives
};
class HostFailure {
 public:
  HostFailure(const HostCase& c, const fs::path& root) : c_(c), count_(machinetest::NewCountFile(root)) {
    if (c_.error == EMFILE) {
      // Below the lowest descriptor free: none can be opened.
      ::getrlimit(RLIMIT_NOFILE, &was_);
      const int lowest = ::dup(0);
      ::close(lowest);
      const struct rlimit none {static_cast<rlim_t>(lowest), was_.rlim_max};
      ::setrlimit(RLIMIT_NOFILE, &none);
    } else {
      win32::faults::Configure("1:" + count_.string());
    }
  }
  ~HostFailure() {
    if (c_.error == EMFILE) ::setrlimit(RLIMIT_NOFILE, &was_);
    else win32::faults::Configure("");
    machinetest::RemoveCountFile(count_);
  }

 private:
  const HostCase& c_;
  fs::path count_;
  struct rlimit was_ {};
};

// A folder of taken entries prepared before the drive can take no new
// folder takes what is refused there all the same, by one rename; without
// one, the take fails for the host's own reason, and leaves no folder and
// no record of one.
TEST(OutOfView, APreparedFolderTakesWhereNoneCouldBeMadeAndAFailureSaysTheHostsReason) {
  const HostCase cases[] = {{"no descriptor left", EMFILE}, {"a full disk", ENOSPC}};
  for (const HostCase& c : cases)
    for (const bool prepared : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (prepared ? ", prepared" : ", not prepared"));
      TempMachine m;
      Folder menu(m.host("C/ProgramData/Menu"));
      fs::create_directories(menu.path / "stray");
      const struct stat found = menu.Of("stray");
      win32::OutOfView out;
      if (prepared) {
        ASSERT_EQ(out.Prepare(u'c'), 0);
      }
      int taken = -1;
      {
        const HostFailure failing(c, m.root());
        taken = out.Take(u'C', menu.fd, "stray", found);
      }
      EXPECT_EQ(taken, prepared ? 0 : c.error) << std::strerror(taken);
      EXPECT_EQ(fs::exists(menu.path / "stray"), !prepared);
      EXPECT_EQ(Holding(m).size(), prepared ? 1u : 0u);
      std::error_code none;
      EXPECT_EQ(fs::exists(m.host("kernel/heldfolders")) && !fs::is_empty(m.host("kernel/heldfolders"), none),
                prepared);
    }
}

// A prepared folder stays while it is emptied, for the next take, and goes
// with its record once closed; one closed holding what could not be
// removed keeps its record, and the clean-up after its maker removes it.
TEST(OutOfView, APreparedFolderStaysUntilClosedAndThenGoesWithItsRecordWhereEmpty) {
  TempMachine m;
  Folder menu(m.host("C/ProgramData/Menu"));
  fs::create_directories(menu.path / "first" / "a");
  fs::create_directories(menu.path / "second" / "b");
  win32::OutOfView out;
  ASSERT_EQ(out.Prepare(u'C'), 0);
  const std::vector<fs::path> prepared = Holding(m);
  ASSERT_EQ(prepared.size(), 1u);
  EXPECT_TRUE(out.Holding().empty()) << "an empty folder is said to hold something";
  ASSERT_EQ(out.Prepare(u'C'), 0);
  EXPECT_EQ(Holding(m), prepared) << "a second folder was made for the drive";
  ASSERT_EQ(out.Take(u'C', menu.fd, "first", menu.Of("first")), 0);
  win32::RemovalBound bound;
  EXPECT_TRUE(out.RemoveTaken(bound));
  EXPECT_EQ(Holding(m), prepared);
  EXPECT_TRUE(fs::is_empty(prepared.front()));
  EXPECT_TRUE(out.Holding().empty());
  ASSERT_EQ(out.Take(u'C', menu.fd, "second", menu.Of("second")), 0);
  EXPECT_EQ(Holding(m), prepared);
  EXPECT_TRUE(fs::exists(prepared.front() / "1" / "b"));
  ASSERT_EQ(out.Holding().size(), 1u);
  // Closed holding something: the folder and its record stay, no longer
  // held, and the clean-up of ended runs removes them.
  out.Close();
  EXPECT_EQ(Holding(m), prepared);
  EXPECT_FALSE(fs::is_empty(m.host("kernel/heldfolders")));
  win32::RemoveEndedHeldFolders(m.root());
  EXPECT_TRUE(Holding(m).empty());
  EXPECT_TRUE(fs::is_empty(m.host("kernel/heldfolders")));
  // Closed empty: gone at once, with its record.
  ASSERT_EQ(out.Prepare(u'C'), 0);
  ASSERT_EQ(Holding(m).size(), 1u);
  out.Close();
  EXPECT_TRUE(Holding(m).empty());
  EXPECT_TRUE(fs::is_empty(m.host("kernel/heldfolders")));
}

}  // namespace
