// Files replaced whole and the temporary files of killed runs: a copy over
// a file is on the disk before it replaces the file; the clean-up of ended
// runs' temporaries removes only a record's own files below its root, each
// while it is still the one made; a folder of the longest names is made
// whole, and one that cannot be renamed into place leaves nothing; and a
// clean-up that fails leaves the root's lock as a lock that succeeded does.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/folder_reads.h"
#include "support/temp_machine.h"
#include "win32core/file.h"
#include "win32core/machine.h"

namespace fs = std::filesystem;

namespace {

// This program's own fsync and rename stand in front of the C library's:
// while a test records, they note the calls ("fsync <file>", "rename
// <from> <to>"); while a test fails flushes, fsync fails with EIO. A
// folder's listing fails part way by FailingListing (support/folder_reads.h).
std::mutex g_seam;
bool g_recording = false;
bool g_failingFsync = false;
std::vector<std::string> g_calls;
bool g_failingRenameat2 = false;  // a rename into place fails, as on a full disk

fs::path FdPath(int fd) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
}

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

class Recording {
 public:
  Recording() {
    std::lock_guard lock(g_seam);
    g_calls.clear();
    g_recording = true;
  }
  ~Recording() {
    std::lock_guard lock(g_seam);
    g_recording = false;
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(g_seam);
    return g_calls;
  }
};

class FailingFlushes {
 public:
  FailingFlushes() {
    std::lock_guard lock(g_seam);
    g_failingFsync = true;
  }
  ~FailingFlushes() {
    std::lock_guard lock(g_seam);
    g_failingFsync = false;
  }
};

class FailingRenames {
 public:
  FailingRenames() {
    std::lock_guard lock(g_seam);
    g_failingRenameat2 = true;
  }
  ~FailingRenames() {
    std::lock_guard lock(g_seam);
    g_failingRenameat2 = false;
  }
};

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = Next<int (*)(int)>("fsync");
  {
    std::lock_guard lock(g_seam);
    if (g_recording) g_calls.push_back("fsync " + FdPath(fd).string());
    if (g_failingFsync) {
      errno = EIO;
      return -1;
    }
  }
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto real = Next<int (*)(const char*, const char*)>("rename");
  {
    std::lock_guard lock(g_seam);
    // Named as the host names what they reach (a rename through a drive's
    // held folder is given its /proc/self/fd name).
    if (g_recording)
      g_calls.push_back("rename " + win32::HostPathOfReached(from).string() + " " +
                        win32::HostPathOfReached(to).string());
  }
  return real(from, to);
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) noexcept {
  static const auto real = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  {
    std::lock_guard lock(g_seam);
    if (g_failingRenameat2) {
      errno = ENOSPC;
      return -1;
    }
  }
  return real(fromDir, from, toDir, to, flags);
}

namespace {

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

TEST(WholeFiles, ACopyOverAFileIsOnTheDiskBeforeItReplacesTheFile) {
  TempMachine m;
  m.WriteFile("C/Work/new.dll", "new");
  m.WriteFile("C/Work/installed.dll", "installed");
  fs::path to;
  ASSERT_TRUE(win32::MapPath(u"C:\\Work\\installed.dll", to));
  to = fs::canonical(to);
  std::vector<std::string> calls;
  {
    const Recording recording;
    ASSERT_TRUE(CopyFileW(u"C:\\Work\\new.dll", u"C:\\Work\\installed.dll", FALSE));
    calls = recording.Calls();
  }
  // The temporary's name is drawn: the one the rename names.
  ASSERT_EQ(calls.size(), 2u) << ::testing::PrintToString(calls);
  const std::string prefix = "rename " + to.parent_path().string() + "/";
  ASSERT_EQ(calls[1].rfind(prefix, 0), 0u) << calls[1];
  const std::string name = calls[1].substr(prefix.size(), calls[1].find(' ', prefix.size()) - prefix.size());
  const auto parsed = win32::ParseTemporaryName(name);
  ASSERT_TRUE(parsed) << name;
  EXPECT_EQ(parsed->target, "installed.dll");
  const std::string tmp = (to.parent_path() / name).string();
  const std::string tmpAsOpened = (fs::canonical(to.parent_path()) / name).string();
  EXPECT_EQ(calls, (std::vector<std::string>{"fsync " + tmpAsOpened, "rename " + tmp + " " + to.string()}));
  EXPECT_EQ(m.ReadFile("C/Work/installed.dll"), "new");
}

// A flush that fails is a write that fails: its data may not be on the
// disk, so the file must not replace another.
TEST(WholeFiles, AFlushThatFailsThrowsAsAFailedWriteDoes) {
  TempMachine m;
  m.WriteFile("C/Work/a.lnk", "old");
  CFile file;
  ASSERT_TRUE(file.OpenTemporaryFor(u"C:\\Work\\a.lnk"));
  file.Write("new", 3);
  const FailingFlushes failing;
  try {
    file.Flush();
    ADD_FAILURE() << "the flush did not throw";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::hardIO);
    EXPECT_EQ(e.m_strFileName, file.GetFilePath());
  }
}

// A record's line names a temporary as it was made: its device, inode,
// the file system's handle of it and its absolute path.
std::string RecordLine(const fs::path& tmp) {
  struct stat st {};
  if (::lstat(tmp.c_str(), &st) != 0) return "no entry " + tmp.string() + "\n";
  alignas(struct file_handle) unsigned char buf[sizeof(struct file_handle) + MAX_HANDLE_SZ] = {};
  auto* handle = reinterpret_cast<struct file_handle*>(buf);
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mount = 0;
  std::string shown = "-";
  if (::name_to_handle_at(AT_FDCWD, tmp.c_str(), handle, &mount, 0) == 0) {
    shown = std::to_string(handle->handle_type) + ":";
    char hex[3];
    for (unsigned k = 0; k < handle->handle_bytes; ++k) {
      std::snprintf(hex, sizeof hex, "%02x", buf[offsetof(struct file_handle, f_handle) + k]);
      shown += hex;
    }
  }

  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + shown + " " + tmp.string() + "\n";
}

// A record names absolute paths: one copied with its root names the other
// root's files, and any record may name an entry that is no longer the
// one made (another put at its name since) or no temporary at all.
// The host account of another user, to whom a test gives an entry.
constexpr long kOtherAccount = 65534;

TEST(WholeFiles, TheCleanUpRemovesOnlyARecordsOwnTemporariesBelowItsRoot) {
  TempMachine m;
  const fs::path outside = machinetest::MakeTempRoot("vxoutside");
  fs::create_directories(m.host("C/Work"));
  fs::create_directory_symlink(outside, m.host("C/Link"));
  const std::string pid = "4000000";  // an ended process: nobody holds its record
  const std::string drawn = ".tmp~0123456789abcdef";
  enum Kind { kFile, kFolder, kFolderHolding };
  const struct Case {
    const char* what;
    fs::path file;
    Kind kind;
    bool replaced;  // another entry put at its name after the line was written
    bool noted;     // the line names it with its identity, else by its path alone
    bool removed;
    const char* toMake = "";  // the line names it as one about to be made: "folder " or "file " and its path
    bool closed = false;  // made 0700, closed to every other account
    long owner = -1;      // another host account that the entry is given to; -1: this process's
    fs::path secondName = {};  // a second name of the file, empty: none
  } cases[] = {
      {"its own, below the root", m.host("C/Work/a.dll" + drawn), kFile, false, true, true},
      {"its own, in the root itself", m.host("machine.ini" + drawn), kFile, false, true, true},
      {"its own folder, empty", m.host("C/Work/Made" + drawn), kFolder, false, true, true},
      {"a folder of its own that holds another's entry", m.host("C/Work/Held" + drawn), kFolderHolding, false, true,
       false},
      {"its name, another file there since", m.host("C/Work/b.dll" + drawn), kFile, true, true, false},
      {"its name, another folder there since", m.host("C/Work/Other" + drawn), kFolder, true, true, false},
      {"its name, without the identity made", m.host("C/Work/c.dll" + drawn), kFile, false, false, false},
      {"not a temporary's name", m.host("C/Work/d.dll"), kFile, false, true, false},
      {"outside the root", outside / ("e.dll" + drawn), kFile, false, true, false},
      {"outside, through ..", m.host("C/../../" + outside.filename().string() + "/f.dll" + drawn), kFile, false, true,
       false},
      {"outside, through a link in the root", m.host("C/Link/g.dll" + drawn), kFile, false, true, false},
      {"a folder to make, made, empty and closed", m.host("C/Work/Pending" + drawn), kFolder, false, false, true,
       "folder ", true},
      {"a folder to make that holds another's entry", m.host("C/Work/PendingHeld" + drawn), kFolderHolding, false,
       false, false, "folder ", true},
      {"a folder to make, open to other accounts", m.host("C/Work/PendingOpen" + drawn), kFolder, false, false, false,
       "folder "},
      {"a folder to make, a file at its name", m.host("C/Work/h.dll" + drawn), kFile, false, false, false, "folder "},
      {"a folder to make, outside the root", outside / ("Pending" + drawn), kFolder, false, false, false, "folder ",
       true},
      {"a file to make, made", m.host("C/Work/i.dll" + drawn), kFile, false, false, true, "file "},
      {"a file to make, a folder at its name", m.host("C/Work/Pending2" + drawn), kFolder, false, false, false, "file ",
       true},
      {"a file to make, outside the root", outside / ("j.dll" + drawn), kFile, false, false, false, "file "},
      {"a file to make, made and noted, another file there since", m.host("C/Work/k.dll" + drawn), kFile, true, true,
       false, "file "},
      {"a file to make, another account's", m.host("C/Work/l.dll" + drawn), kFile, false, false, false, "file ", false,
       kOtherAccount},
      {"a folder to make, another account's, empty and closed", m.host("C/Work/Pending3" + drawn), kFolder, false,
       false, false, "folder ", true, kOtherAccount},
      {"a file to make, with a second name", m.host("C/Work/n.dll" + drawn), kFile, false, false, false, "file ", false,
       -1, m.host("C/Work/n.dll")},
  };
  const auto make = [](const Case& c) {
    if (c.kind == kFile) machinetest::WriteHostFile(c.file, c.what);
    else fs::create_directory(c.file);
    if (c.kind == kFolderHolding) machinetest::WriteHostFile(c.file / "theirs", c.what);
    if (c.closed) fs::permissions(c.file, fs::perms::owner_all);
    if (c.owner >= 0) {
      ASSERT_EQ(::chown(c.file.c_str(), c.owner, c.owner), 0) << c.what;
    }
    if (!c.secondName.empty()) fs::create_hard_link(c.file, c.secondName);
  };
  // An entry given to another account needs a privileged process.
  const auto made = [](const Case& c) { return c.owner < 0 || ::geteuid() == 0; };
  std::string record;
  for (const Case& c : cases) {
    if (!made(c)) continue;
    make(c);
    if (*c.toMake) record += c.toMake + c.file.string() + "\n";
    if (c.noted) record += RecordLine(c.file);
    else if (!*c.toMake) record += c.file.string() + "\n";
    if (c.replaced) {
      // Another entry at the name, which may be given the inode of the
      // one that went.
      fs::remove_all(c.file);
      make(c);
    }
  }
  m.WriteFile("kernel/temporaries/" + pid, record);
  { const win32::MachineRootLock lock; }
  for (const Case& c : cases) {
    if (!made(c)) continue;
    EXPECT_EQ(Exists(c.file), !c.removed) << c.what << ": " << c.file;
  }
  EXPECT_FALSE(Exists(m.host("kernel/temporaries/" + pid))) << "the record goes with its process's files";
  fs::remove_all(outside);
}

// A folder of a name the host takes is made whole, whatever the length of
// its name: the temporary it is made under beside it is a name the host
// takes as well.
TEST(WholeFiles, AFolderOfTheLongestNamesIsMade) {
  for (const std::size_t length : {200u, 234u, 235u, 250u, 255u}) {
    TempMachine m;
    fs::create_directories(m.host("C/W"));
    const std::string name(length, 'a');
    EXPECT_TRUE(CreateDirectoryW((u"C:\\W\\" + std::u16string(name.begin(), name.end())).c_str(), nullptr))
        << length << ": error " << GetLastError();
    EXPECT_TRUE(fs::is_directory(m.host("C/W/" + name))) << length;
    EXPECT_EQ(std::distance(fs::directory_iterator(m.host("C/W")), fs::directory_iterator()), 1) << length;
  }
}

// A folder made under its temporary name that cannot be renamed into
// place is no folder made: the call fails with the rename's error, and
// the temporary is taken away again.
TEST(WholeFiles, AFolderThatCannotBeRenamedIntoPlaceLeavesNothing) {
  TempMachine m;
  fs::create_directories(m.host("C/W"));
  BOOL made;
  {
    const FailingRenames failing;
    made = CreateDirectoryW(u"C:\\W\\Made", nullptr);
  }
  EXPECT_FALSE(made);
  EXPECT_EQ(GetLastError(), 112u);  // ERROR_DISK_FULL
  EXPECT_EQ(std::distance(fs::directory_iterator(m.host("C/W")), fs::directory_iterator()), 0);
}

TEST(WholeFiles, ACleanUpThatCannotListTheRecordsStillTakesAndReleasesTheLock) {
  TempMachine m;
  const std::string pid = "4000000";
  const fs::path tmp = m.host("C/Work/a.dll.tmp~0123456789abcdef");
  machinetest::WriteHostFile(tmp, "left by a killed run");
  m.WriteFile("kernel/temporaries/" + pid, RecordLine(tmp));
  m.WriteFile("kernel/temporaries/4000001", "");  // a second record: the listing fails after the first
  const fs::path lockFile = m.host("machine.lock");
  const auto lockedElsewhere = [&] {
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    const bool locked = fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) ::close(fd);
    return locked;
  };
  {
    const FailingListing failing(m.host("kernel/temporaries"));
    std::optional<win32::MachineRootLock> lock;
    EXPECT_NO_THROW(lock.emplace());
    EXPECT_GT(failing.Failed(), 0) << "the listing did not fail";
    EXPECT_TRUE(lock && win32::MachineRootLock::HeldByProcess());
    EXPECT_TRUE(lockedElsewhere());
  }
  EXPECT_FALSE(lockedElsewhere()) << "the lock file is still held";
  // The next lock takes the file again, and removes what the failed
  // listing left.
  {
    const win32::MachineRootLock lock;
    EXPECT_TRUE(win32::MachineRootLock::HeldByProcess());
    EXPECT_TRUE(lockedElsewhere());
  }
  EXPECT_FALSE(lockedElsewhere());
  EXPECT_FALSE(Exists(tmp));
  EXPECT_FALSE(Exists(m.host("kernel/temporaries/" + pid)));
}

}  // namespace
