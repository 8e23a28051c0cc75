// Held folders: the clean-up of ended runs acts only on the entries a
// record names, and only while they are still those entries; a held
// folder's record is made at a name of its own and kept read-only and
// locked; Make refuses a folder that is not the empty one it made, in the
// parent it opened. And the stand-in's record of temporaries is never
// written through a link at its name.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/folder_reads.h"
#include "support/open_seam.h"
#include "support/temp_machine.h"
#include "win32core/file.h"
#include "win32core/heldfolder.h"
#include "win32core/machine.h"

namespace fs = std::filesystem;

namespace {

// This program's own mkdirat, openat, open, write, unlinkat, linkat and
// link stand in front of the C library's. A test arms a change, run once: after the
// next mkdirat that made a folder, after the next openat of a given name
// that opened it, after the next open that made a held-folder record at a
// name of its own, or before the next link made at a name in a folder of
// held-folder records. It may also have the next openat or unlinkat of a
// name fail, an
// open of an unnamed file (O_TMPFILE) be refused as a file system without
// them refuses it, and each write to a held-folder record be looked at.
using Change = std::function<void(int dirfd, const char* name)>;
std::mutex g_seam;
Change g_afterMkdirat;
Change g_afterOpenat;
std::string g_openatName;
std::string g_failOpenatName;  // with g_failOpenatErrno
int g_failOpenatErrno = 0;
std::function<void(const char* at)> g_beforeRecordLink;
std::function<void(const char* path)> g_afterNamedRecordOpen;
bool g_refuseUnnamed = false;
std::function<void(int fd)> g_beforeRecordWrite;  // each write, while armed
std::string g_failUnlinkatName;  // with g_failUnlinkatErrno: the next unlinkat of that name fails
int g_failUnlinkatErrno = 0;
thread_local bool t_inSeam = false;

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

template <class T>
T Take(T& armed) {
  std::lock_guard lock(g_seam);
  return std::exchange(armed, nullptr);
}

void BeforeLink(const char* at) {
  if (!at || fs::path(at).parent_path().filename() != "heldfolders") return;
  if (const auto change = Take(g_beforeRecordLink)) {
    const int error = errno;
    change(at);
    errno = error;
  }
}

}  // namespace

extern "C" int mkdirat(int dirfd, const char* name, mode_t mode) noexcept {
  static const auto real = Next<int (*)(int, const char*, mode_t)>("mkdirat");
  const int made = real(dirfd, name, mode);
  if (made == 0)
    if (const Change change = Take(g_afterMkdirat)) change(dirfd, name);
  return made;
}

extern "C" int openat(int dirfd, const char* name, int flags, ...) {
  static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  {
    std::lock_guard lock(g_seam);
    if (g_failOpenatErrno && g_failOpenatName == name) {
      errno = std::exchange(g_failOpenatErrno, 0);
      return -1;
    }
  }
  const int fd = real(dirfd, name, flags, mode);
  Change change;
  {
    std::lock_guard lock(g_seam);
    if (fd >= 0 && g_afterOpenat && g_openatName == name) change = std::exchange(g_afterOpenat, nullptr);
  }
  if (change) change(dirfd, name);
  return fd;
}

namespace {
int Open(const char* real, const char* path, int flags, va_list args) {
  static const auto open = Next<int (*)(const char*, int, ...)>("open");
  static const auto open64 = Next<int (*)(const char*, int, ...)>("open64");
  const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
  if ((flags & O_TMPFILE) == O_TMPFILE && g_refuseUnnamed) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int fd = (std::string_view(real) == "open" ? open : open64)(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) && std::string_view(path).find("/heldfolders/new-") != std::string_view::npos)
    if (const auto change = Take(g_afterNamedRecordOpen)) {
      const int error = errno;
      change(path);
      errno = error;
    }
  return fd;
}
}  // namespace

int OpenSeam(const char* name, const char* path, int flags, va_list args) { return Open(name, path, flags, args); }

extern "C" ssize_t write(int fd, const void* data, size_t n) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (g_beforeRecordWrite && !t_inSeam) {
    t_inSeam = true;
    char at[4096];
    const ssize_t len = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), at, sizeof at - 1);
    if (len > 0 && std::string_view(at, static_cast<std::size_t>(len)).find("/kernel/heldfolders/") != std::string_view::npos) {
      const int error = errno;
      g_beforeRecordWrite(fd);
      errno = error;
    }
    t_inSeam = false;
  }
  return real(fd, data, n);
}

extern "C" int unlinkat(int dirfd, const char* name, int flags) noexcept {
  static const auto real = Next<int (*)(int, const char*, int)>("unlinkat");
  {
    std::lock_guard lock(g_seam);
    if (g_failUnlinkatErrno && g_failUnlinkatName == name) {
      errno = std::exchange(g_failUnlinkatErrno, 0);
      return -1;
    }
  }
  return real(dirfd, name, flags);
}

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept {
  static const auto real = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
  BeforeLink(to);
  return real(fromDir, from, toDir, to, flags);
}

extern "C" int link(const char* from, const char* to) noexcept {
  static const auto real = Next<int (*)(const char*, const char*)>("link");
  BeforeLink(to);
  return real(from, to);
}

namespace {

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// "<device> <inode>" of an entry, a link itself when it is one.
std::string Id(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
}

std::string Line(const char* kind, const fs::path& identityOf, const std::string& name) {
  return std::string(kind) + " " + Id(identityOf) + " " + name + "\n";
}

// What is below `folder`, sorted: "name/" for a folder, "name -> target"
// for a link, "name" for anything else.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(folder).string();
    if (it->is_symlink())
      out.push_back(rel + " -> " + fs::read_symlink(it->path()).string());
    else if (it->is_directory())
      out.push_back(rel + "/");
    else
      out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A held folder an ended run left: <parent>/held with a.exe and b.dat, and
// a file of someone else's beside it in the parent.
struct Left {
  explicit Left(const fs::path& in) {
    fs::create_directories(in);
    parent = fs::canonical(in);
    folder = parent / "held";
    a = folder / "a.exe";
    b = folder / "b.dat";
    beside = parent / "beside.dat";
    fs::create_directory(folder);
    machinetest::WriteHostFile(a, "a");
    machinetest::WriteHostFile(b, "b");
    machinetest::WriteHostFile(beside, "beside");
  }
  std::string ParentLine() const { return Line("parent", parent, parent.string()); }
  std::string FolderLine() const { return Line("folder", folder, "held"); }
  std::string FileLines() const { return Line("file", a, "a.exe") + Line("file", b, "b.dat"); }
  std::string Whole() const { return ParentLine() + FolderLine() + FileLines(); }

  fs::path parent, folder, a, b, beside;
};

// Drive E: of a machine, a host folder of root's outside its root (0755),
// and outside the temporary folder, as machine.ini's [Drives] maps a
// second disk.
struct OutsideDrive {
  OutsideDrive(const TempMachine& m) : folder(fs::weakly_canonical(machinetest::MakeClosedOutsideFolder("vxdrive"))) {
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    m.AddProfile("Drives", "E=" + folder.string() + "\r\n");
  }
  ~OutsideDrive() { fs::remove_all(folder); }
  const fs::path folder;
};

struct Scene {
  fs::path root;     // the machine root, as the host resolves it
  fs::path outside;  // a folder outside it
  fs::path drive;    // the folder of its drive E: outside it (OutsideDrive)
  std::optional<Left> left;
};

// The clean-up removes what a record names only while it is what was
// made: a record is text anyone could have written or copied, and the
// folder's parent others may write in.
TEST(HeldFolderCleanUp, ActsOnlyOnTheEntriesItsRecordsName) {
  const auto temp = [](const Scene& s) { return s.root / "C/Windows/Temp"; };
  const struct Case {
    const char* what;
    std::function<std::string(Scene&)> record;  // lays the entries out, returns the record's text
    bool held;  // a running program holds the record
    bool folderStays, aStays, bStays, recordStays;
  } cases[] = {
      {"a whole record",
       [&](Scene& s) { return s.left.emplace(temp(s)).Whole(); },
       false, false, false, false, false},
      {"a record naming a drive the root maps, its parent outside that drive's folder",
       [&](Scene& s) { return s.left.emplace(s.outside).Whole() + "drive E " + s.drive.string() + "\n"; },
       false, true, true, true, false},
      {"the parent named by a path from the root out to a folder outside it",
       [&](Scene& s) {
         const Left& l = s.left.emplace(s.outside);
         std::string through = (s.root / "C").string();
         for ([[maybe_unused]] const auto& part : s.root.relative_path()) through += "/..";
         through += "/..";
         through += s.outside.string();
         return Line("parent", l.parent, through) + l.FolderLine() + l.FileLines();
       },
       false, true, true, true, false},
      {"another folder at the parent's path",
       [&](Scene& s) {
         const Left& l = s.left.emplace(temp(s) / "Run");
         fs::create_directories(temp(s) / "Gone");
         return Line("parent", temp(s) / "Gone", l.parent.string()) + l.FolderLine() + l.FileLines();
       },
       false, true, true, true, false},
      {"a link at the parent's path to the recorded parent",
       [&](Scene& s) {
         const Left& l = s.left.emplace(temp(s) / "Run");
         fs::create_directory_symlink(l.parent, temp(s) / "RunLink");
         return Line("parent", l.parent, (temp(s) / "RunLink").string()) + l.FolderLine() + l.FileLines();
       },
       false, true, true, true, false},
      {"another folder at the folder's name",
       [&](Scene& s) {
         const Left& l = s.left.emplace(temp(s));
         fs::create_directory(l.parent / "other");
         return l.ParentLine() + Line("folder", l.parent / "other", "held") + l.FileLines();
       },
       false, true, true, true, false},
      {"a link at the folder's name to the recorded folder elsewhere",
       [&](Scene& s) {
         const Left& l = s.left.emplace(temp(s) / "Real");
         fs::create_directories(temp(s) / "Run");
         fs::create_directory_symlink(l.folder, temp(s) / "Run/held");
         return Line("parent", temp(s) / "Run", fs::canonical(temp(s) / "Run").string()) + l.FolderLine() +
                l.FileLines();
       },
       false, true, true, true, false},
      {"the folder named by a path below the parent",
       [&](Scene& s) {
         const Left& l = s.left.emplace(temp(s) / "Run");
         return Line("parent", temp(s), fs::canonical(temp(s)).string()) + Line("folder", l.folder, "Run/held") +
                l.FileLines();
       },
       false, true, true, true, false},
      {"a file named by a path out of the folder",
       [&](Scene& s) {
         const Left& l = s.left.emplace(temp(s));
         return l.Whole() + Line("file", l.beside, "../beside.dat");
       },
       false, false, false, false, false},
      {"another file at a file's name",
       [&](Scene& s) {
         const Left& l = s.left.emplace(temp(s));
         const std::string record = l.Whole();
         machinetest::WriteHostFile(l.folder / "a.exe.new", "planted");
         fs::rename(l.folder / "a.exe.new", l.a);
         return record;
       },
       false, true, true, false, true},
      {"a record a running program holds",
       [&](Scene& s) { return s.left.emplace(temp(s)).Whole(); },
       true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempMachine m;
    const OutsideDrive e(m);
    const fs::path outside = machinetest::MakeTempRoot("vxoutside");
    Scene s{fs::canonical(m.root()), fs::canonical(outside), e.folder, std::nullopt};
    const std::string text = c.record(s);
    const fs::path record = m.host("kernel/heldfolders/4000000-1-1");
    machinetest::WriteHostFile(record, text);
    const int holder = c.held ? ::open(record.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (c.held) {
      ASSERT_EQ(::flock(holder, LOCK_SH), 0);
    }
    win32::RemoveEndedHeldFolders(m.root());
    if (holder >= 0) ::close(holder);
    const Left& l = *s.left;
    EXPECT_EQ(Exists(l.folder), c.folderStays);
    EXPECT_EQ(Exists(l.a), c.aStays);
    EXPECT_EQ(Exists(l.b), c.bStays);
    EXPECT_EQ(machinetest::ReadHostFile(l.beside), "beside");
    EXPECT_EQ(Exists(record), c.recordStays);
    fs::remove_all(outside);
  }
}

// The record's name on the host, and the names of those already there.
std::vector<std::string> Records(const TempMachine& m) { return Entries(m.host("kernel/heldfolders")); }

TEST(HeldFolders, TheRecordIsMadeAtANameOfItsOwnBesideAnyLeftThere) {
  TempMachine m;
  const fs::path records = m.host("kernel/heldfolders");
  const std::string other = "left by another run\n";
  std::vector<std::string> planted;
  // Entries of the new record's own prefix (its parent's identity), as an
  // earlier folder made there left them: the name without a number, and
  // with one.
  const fs::path temp = fs::canonical(m.host("C/Windows/Temp"));
  struct stat parent {};
  ASSERT_EQ(::lstat(temp.c_str(), &parent), 0);
  const std::string prefix = std::to_string(parent.st_dev) + "-" + std::to_string(parent.st_ino);
  for (const char* number : {"", "-", "-1"}) {
    planted.push_back(prefix + number);
    machinetest::WriteHostFile(records / planted.back(), other);
  }
  // And an entry made at the very name drawn for the record, just before
  // the record is linked in there.
  g_beforeRecordLink = [&](const char* at) {
    planted.push_back(fs::path(at).filename().string());
    machinetest::WriteHostFile(at, other);
  };
  win32::HeldFolder held;
  ASSERT_TRUE(held.Make(u"C:\\Windows\\Temp", u"Job")) << GetLastError() << " " << held.RecordProblem();
  EXPECT_FALSE(Take(g_beforeRecordLink)) << "the record was not linked in";
  ASSERT_EQ(planted.size(), 4u);

  std::vector<std::string> made;
  for (const std::string& name : Records(m))
    if (std::find(planted.begin(), planted.end(), name) == planted.end()) made.push_back(name);
  ASSERT_EQ(made.size(), 1u) << "records: " << ::testing::PrintToString(Records(m));
  const std::string name = made.front();
  EXPECT_EQ(name.rfind(prefix + "-", 0), 0u) << name;
  EXPECT_GT(name.size(), prefix.size() + 1) << name;
  EXPECT_EQ(name.find_first_not_of("0123456789", prefix.size() + 1), std::string::npos) << name;
  for (const std::string& p : planted) EXPECT_EQ(machinetest::ReadHostFile(records / p), other) << p;

  const fs::path record = records / name;
  std::string text = Line("parent", temp, temp.string()) + "making Job\n" + Line("folder", temp / "Job", "Job");
  EXPECT_EQ(machinetest::ReadHostFile(record), text);
  ASSERT_TRUE(held.WriteIn(u"setup.ini", "[Setup]\r\n"));
  text += Line("file", temp / "Job/setup.ini", "setup.ini");
  EXPECT_EQ(machinetest::ReadHostFile(record), text);

  // The descriptor a started program keeps: the record, read-only, locked.
  const int fd = held.RecordDescriptor();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
  struct stat kept {}, named {};
  ASSERT_EQ(::fstat(fd, &kept), 0);
  ASSERT_EQ(::lstat(record.c_str(), &named), 0);
  EXPECT_EQ(kept.st_ino, named.st_ino);
  EXPECT_EQ(kept.st_dev, named.st_dev);
  const int another = ::open(record.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(another, 0);
  EXPECT_EQ(::flock(another, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  ::close(another);
}

TEST(HeldFolders, RemoveDropsTheRecordOnlyOnceTheFolderIsGone) {
  const struct Case {
    const char* what;
    bool entryOfAnother;  // someone else put an entry in the folder
  } cases[] = {
      {"a folder holding only what it made", false},
      {"a folder holding an entry of someone else's", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempMachine m;
    win32::HeldFolder held;
    ASSERT_TRUE(held.Make(u"C:\\Windows\\Temp", u"Job"));
    ASSERT_TRUE(held.WriteIn(u"setup.ini", "[Setup]\r\n"));
    const std::vector<std::string> records = Records(m);
    ASSERT_EQ(records.size(), 1u);
    const fs::path folder = m.host("C/Windows/Temp/Job");
    if (c.entryOfAnother) machinetest::WriteHostFile(folder / "other.txt", "another's");
    held.Remove();
    const std::vector<std::string> left = c.entryOfAnother ? std::vector<std::string>{"Job/", "Job/other.txt"}
                                                           : std::vector<std::string>{};
    EXPECT_EQ(Listing(m.host("C/Windows/Temp")), left);
    EXPECT_EQ(Records(m), c.entryOfAnother ? records : std::vector<std::string>{});
  }
}

// Make checks the folder it opened: the one just made (never a link put
// at its name), still empty, and an entry of the parent it opened. Each
// change is made at the exact call after which a process of the user
// could have made it.
TEST(HeldFolders, MakeRefusesAFolderThatIsNotTheEmptyOneItMadeInItsParent) {
  const struct Case {
    const char* what;
    bool afterOpen;  // the change follows the folder's opening, else its making
    std::function<void(const fs::path& parent)> change;
    std::vector<std::string> left;  // what is in the parent after
    bool otherAccount = false;      // the change gives an entry to another account (a privileged test only)
  } cases[] = {
      {"the folder moved away and a link to it put at its name", false,
       [](const fs::path& p) {
         fs::rename(p / "held", p / "held.away");
         fs::create_directory_symlink("held.away", p / "held");
       },
       {"held -> held.away", "held.away/"}},
      {"a file put in the folder", false,
       [](const fs::path& p) { machinetest::WriteHostFile(p / "held/planted.txt", "planted"); },
       {"held/", "held/planted.txt"}},
      {"the folder moved into another folder once opened", true,
       [](const fs::path& p) {
         fs::create_directory(p / "Moved");
         fs::rename(p / "held", p / "Moved/held");
       },
       {"Moved/", "Moved/held/"}},
      {"the folder replaced by an empty one of another account", false,
       [](const fs::path& p) {
         fs::rename(p / "held", p / "held.away");
         fs::create_directory(p / "held");
         ASSERT_EQ(::lchown((p / "held").c_str(), 65534, 65534), 0);
       },
       {"held.away/", "held/"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherAccount && ::geteuid() != 0) continue;
    TempMachine m;
    fs::create_directories(m.host("C/Windows/Temp/Runs"));
    const fs::path parent = fs::canonical(m.host("C/Windows/Temp/Runs"));
    const Change change = [&](int, const char*) { c.change(parent); };
    if (c.afterOpen) {
      g_afterMkdirat = [&](int, const char*) {
        std::lock_guard lock(g_seam);
        g_openatName = "held";
        g_afterOpenat = change;
      };
    } else {
      g_afterMkdirat = change;
    }
    win32::HeldFolder held;
    EXPECT_FALSE(held.Make(u"C:\\Windows\\Temp\\Runs", u"held"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(Take(g_afterMkdirat)) << "the folder was not made by mkdirat";
    EXPECT_FALSE(Take(g_afterOpenat)) << "the folder was not opened by openat";
    bool isFolder = false;
    EXPECT_EQ(held.Replaced(&isFolder), u"C:\\Windows\\Temp\\Runs\\held");
    EXPECT_TRUE(isFolder);
    EXPECT_EQ(held.FolderDescriptor(), -1);
    EXPECT_EQ(held.RecordDescriptor(), -1);
    EXPECT_EQ(Listing(parent), c.left);
    EXPECT_EQ(Records(m), std::vector<std::string>{});
  }
}

// The record of this process's temporaries is the stand-in's own file: a
// link at its name, even one to nothing, or a hard link to a file outside,
// is never written through; the record is made anew in its place.
TEST(StandInRecords, ALinkAtTheTemporariesRecordIsNotWrittenThrough) {
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "a hard link to a file outside" : "a link to nothing");
    const fs::path outside = machinetest::MakeTempRoot("vxoutside");
    const fs::path file = outside / "record";
    const fs::path root = machinetest::MakeTempRoot("vxmachine");
    const fs::path record = root / "kernel/temporaries" / std::to_string(::getpid());
    if (hard) {
      // Laid out by another process first: the layout takes the root's
      // lock, whose clean-up would take an unlocked file at the record's
      // name for an ended run's record before this process opens its own.
      const pid_t child = ::fork();
      if (child == 0) {
        win32::SetMachineRoot(root);
        win32::GetMachineInfo();
        ::_exit(0);
      }
      int status = -1;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(fs::exists(root / "machine.ini"));
    }
    fs::create_directories(record.parent_path());
    if (hard) {
      machinetest::WriteHostFile(file, "not the machine's");
      fs::create_hard_link(file, record);
    } else {
      fs::create_symlink(file, record);
    }
    win32::SetMachineRoot(root);
    win32::GetMachineInfo();
    machinetest::WriteHostFile(root / "C/Work/new.dll", "new");
    machinetest::WriteHostFile(root / "C/Work/installed.dll", "installed");
    ASSERT_TRUE(CopyFileW(u"C:\\Work\\new.dll", u"C:\\Work\\installed.dll", FALSE));
    if (hard) {
      EXPECT_EQ(machinetest::ReadHostFile(file), "not the machine's");
      EXPECT_EQ(fs::hard_link_count(file), 1u);
    } else {
      EXPECT_FALSE(Exists(file));
    }
    EXPECT_EQ(Entries(outside), hard ? std::vector<std::string>{"record"} : std::vector<std::string>{});
    EXPECT_EQ(fs::symlink_status(record).type(), fs::file_type::regular);
    EXPECT_EQ(fs::hard_link_count(record), 1u);
    fs::path to;
    ASSERT_TRUE(win32::MapPath(u"C:\\Work\\installed.dll", to));
    const std::string line = " " + to.lexically_normal().string() + ".tmp~";
    EXPECT_NE(machinetest::ReadHostFile(record).find(line), std::string::npos) << machinetest::ReadHostFile(record);
    machinetest::RemoveRoot(root);
    fs::remove_all(outside);
  }
}

// The record names the folder before it is made: a run killed right after
// the making (its program ends there, nothing of it unwound) leaves a
// folder that a record names, and the clean-up after it removes both.
TEST(HeldFolderCleanUp, RemovesAFolderItsMakerLeftRightAfterMakingIt) {
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "a folder for entries taken out of view" : "a folder for files made in it");
    TempMachine m;
    const fs::path temp = fs::canonical(m.host("C/Windows/Temp"));
    const pid_t child = ::fork();
    if (child == 0) {
      g_afterMkdirat = [](int, const char* name) {
        if (std::string_view(name) == "Job") ::raise(SIGKILL);
      };
      win32::HeldFolder held;
      whole ? held.MakeForTaken(u"C:\\Windows\\Temp", u"Job") : held.Make(u"C:\\Windows\\Temp", u"Job");
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the maker was not killed at the making";
    ASSERT_TRUE(fs::is_directory(temp / "Job"));
    const std::vector<std::string> records = Records(m);
    ASSERT_EQ(records.size(), 1u) << "no record names the folder made";
    EXPECT_EQ(machinetest::ReadHostFile(m.host("kernel/heldfolders") / records.front()),
              Line("parent", temp, temp.string()) + "making Job\n");
    win32::RemoveEndedHeldFolders(m.root());
    EXPECT_FALSE(Exists(temp / "Job"));
    EXPECT_EQ(Records(m), std::vector<std::string>{});
  }
}

// A record that names a folder before it had an identity removes only a
// folder as it was made there: this account's, closed to every other
// (0700), empty; anything else at the name stays, and the record goes.
TEST(HeldFolderCleanUp, RemovesAFolderNamedBeforeItWasMadeOnlyAsItWasMade) {
  // A folder at `at` of mode `mode`.
  const auto folder = [](const fs::path& at, fs::perms mode) {
    fs::create_directory(at);
    fs::permissions(at, mode);
  };
  const fs::perms made = fs::perms::owner_all;
  const struct Case {
    const char* what;
    std::function<void(const fs::path& temp)> lay;  // what is at the name "held" of `temp`
    bool stays;
    bool otherAccount = false;  // a privileged test only
  } cases[] = {
      {"the folder as made", [&](const fs::path& t) { folder(t / "held", made); }, false},
      {"a folder holding a file",
       [&](const fs::path& t) {
         folder(t / "held", made);
         machinetest::WriteHostFile(t / "held/planted.txt", "planted");
       },
       true},
      {"a folder others may enter",
       [&](const fs::path& t) { folder(t / "held", made | fs::perms::others_read | fs::perms::others_exec); }, true},
      {"a folder of another account's",
       [&](const fs::path& t) {
         folder(t / "held", made);
         ASSERT_EQ(::lchown((t / "held").c_str(), 65534, 65534), 0);
       },
       true, true},
      {"a link to a folder as made",
       [&](const fs::path& t) {
         folder(t / "elsewhere", made);
         fs::create_directory_symlink(t / "elsewhere", t / "held");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherAccount && ::geteuid() != 0) continue;
    TempMachine m;
    const fs::path temp = fs::canonical(m.host("C/Windows/Temp"));
    c.lay(temp);
    const std::vector<std::string> before = Listing(temp);
    const fs::path record = m.host("kernel/heldfolders/4000000-1-1");
    machinetest::WriteHostFile(record, Line("parent", temp, temp.string()) + "making held\n");
    win32::RemoveEndedHeldFolders(m.root());
    EXPECT_EQ(Listing(temp), c.stays ? before : std::vector<std::string>{});
    EXPECT_FALSE(Exists(record));
  }
}

// A folder named before it was made that the clean-up cannot remove for
// now (the host refuses the removal) keeps its record for the next
// clean-up, which removes both.
TEST(HeldFolderCleanUp, KeepsTheRecordOfAFolderNamedBeforeItWasMadeThatItCannotRemoveForNow) {
  TempMachine m;
  const fs::path temp = fs::canonical(m.host("C/Windows/Temp"));
  fs::create_directory(temp / "held");
  fs::permissions(temp / "held", fs::perms::owner_all);
  const fs::path record = m.host("kernel/heldfolders/4000000-1-1");
  machinetest::WriteHostFile(record, Line("parent", temp, temp.string()) + "making held\n");
  {
    std::lock_guard lock(g_seam);
    g_failUnlinkatName = "held";
    g_failUnlinkatErrno = EBUSY;
  }
  win32::RemoveEndedHeldFolders(m.root());
  EXPECT_EQ(std::exchange(g_failUnlinkatErrno, 0), 0) << "the folder was not removed by unlinkat";
  EXPECT_TRUE(Exists(temp / "held"));
  EXPECT_TRUE(Exists(record));
  win32::RemoveEndedHeldFolders(m.root());
  EXPECT_FALSE(Exists(temp / "held"));
  EXPECT_FALSE(Exists(record));
}

// A folder made and then not opened for the host's reason (no descriptor
// left), or not read (a read error, FailingListing), goes again at once,
// and its record with it; Make fails with that reason.
TEST(HeldFolders, AFolderMadeThatCannotBeOpenedGoesAgainAtOnce) {
  for (const int error : {EMFILE, EIO}) {
    SCOPED_TRACE(std::strerror(error));
    TempMachine m;
    std::optional<FailingListing> failing;
    {
      std::lock_guard lock(g_seam);
      if (error == EIO) {
        g_afterMkdirat = [&](int dir, const char* name) {
          if (std::string_view(name) == "Job")
            failing.emplace(fs::read_symlink("/proc/self/fd/" + std::to_string(dir)) / name, 0, EIO);
        };
      } else {
        g_failOpenatName = "Job";
        g_failOpenatErrno = error;
      }
    }
    win32::HeldFolder held;
    EXPECT_FALSE(held.Make(u"C:\\Windows\\Temp", u"Job"));
    EXPECT_EQ(std::exchange(g_failOpenatErrno, 0), 0) << "the folder was not opened by openat";
    if (error == EIO) {
      EXPECT_TRUE(failing && failing->Failed() > 0) << "the folder was not read";
    }
    EXPECT_EQ(held.HostError(), error);
    EXPECT_FALSE(Exists(m.host("C/Windows/Temp/Job")));
    EXPECT_EQ(Records(m), std::vector<std::string>{});
  }
}

// A folder of taken entries whose record keeps an entry in it (one found at
// a taken name in place of the one judged, which could not be put back):
// the clean-up removes all else in it, and leaves that entry, the folder
// and the record for an administrator.
TEST(HeldFolderCleanUp, PassesOverAnEntryARecordKeeps) {
  TempMachine m;
  const fs::path root = fs::canonical(m.host("C"));
  const fs::path folder = root / "Setup refused 0123456789abcdef";
  machinetest::WriteHostFile(folder / "0/admins.txt", "an administrator's");
  machinetest::WriteHostFile(folder / "1/taken/f", "taken");
  fs::permissions(folder, fs::perms::owner_all);
  const std::string name = folder.filename().string();
  const fs::path record = m.host("kernel/heldfolders/4000000-1-1");
  machinetest::WriteHostFile(record, Line("parent", root, root.string()) + "making " + name + "\n" +
                                         Line("folder", folder, name) + Line("whole", folder, name) +
                                         Line("kept", folder / "0", "0"));
  win32::RemoveEndedHeldFolders(m.root());
  EXPECT_EQ(Listing(folder), (std::vector<std::string>{"0/", "0/admins.txt"}));
  EXPECT_TRUE(Exists(record));
  // And so does every later one.
  win32::RemoveEndedHeldFolders(m.root());
  EXPECT_EQ(machinetest::ReadHostFile(folder / "0/admins.txt"), "an administrator's");
}

// A clean-up that cannot open a recorded folder for now (no descriptor
// left) keeps its record, and the folder, for the next clean-up, which
// removes them.
TEST(HeldFolderCleanUp, KeepsTheRecordOfAFolderItCannotOpenForNow) {
  TempMachine m;
  const Left l(fs::canonical(m.root()) / "C/Windows/Temp");
  const fs::path record = m.host("kernel/heldfolders/4000000-1-1");
  machinetest::WriteHostFile(record, l.Whole());
  {
    std::lock_guard lock(g_seam);
    g_failOpenatName = "held";
    g_failOpenatErrno = EMFILE;
  }
  win32::RemoveEndedHeldFolders(m.root());
  EXPECT_EQ(std::exchange(g_failOpenatErrno, 0), 0) << "the folder was not opened by openat";
  EXPECT_TRUE(Exists(record));
  EXPECT_TRUE(Exists(l.a));
  win32::RemoveEndedHeldFolders(m.root());
  EXPECT_FALSE(Exists(record));
  EXPECT_FALSE(Exists(l.folder));
  EXPECT_EQ(machinetest::ReadHostFile(l.beside), "beside");
}

// Whether a clean-up (whoever takes the machine root's lock, at once)
// would take the record `fd` for one of an ended run: it is not locked.
bool TakenAsEnded(int fd) {
  const int other = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
  const bool taken = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) == 0;
  if (other >= 0) ::close(other);
  return taken;
}

// A record is locked before anything is written to it, unnamed or, where
// the file system makes no unnamed file, at a name of its own: there a
// clean-up run by another process at the very open that made it (which
// takes the root's lock first, without waiting here) finds the root's
// lock taken, and the record whole and locked once the lock is free.
TEST(HeldFolders, ARecordIsLockedBeforeAnyCleanUpCanTakeIt) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "an unnamed record" : "a record at a name of its own");
    TempMachine m;
    std::vector<std::string> unlocked;  // the writes that found the record unlocked
    g_beforeRecordWrite = [&](int fd) {
      if (TakenAsEnded(fd)) unlocked.push_back(std::to_string(fd));
    };
    g_refuseUnnamed = !unnamed;
    bool cleaned = false;
    if (!unnamed)
      g_afterNamedRecordOpen = [&](const char*) {
        const int lock = ::open(m.host("machine.lock").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
          win32::RemoveEndedHeldFolders(m.root());
          cleaned = true;
        }
        ::close(lock);
      };
    win32::HeldFolder held;
    const BOOL made = held.Make(u"C:\\Windows\\Temp", u"Job");
    const BOOL written = made && held.WriteIn(u"setup.ini", "[Setup]\r\n");
    g_beforeRecordWrite = nullptr;
    g_refuseUnnamed = false;
    EXPECT_FALSE(Take(g_afterNamedRecordOpen)) << "the record was not made at a name of its own";
    EXPECT_FALSE(cleaned) << "a clean-up ran while the record at a name of its own was not locked";
    ASSERT_TRUE(made) << GetLastError() << " " << held.RecordProblem();
    ASSERT_TRUE(written);
    EXPECT_EQ(unlocked, std::vector<std::string>{});
    const std::vector<std::string> records = Records(m);
    ASSERT_EQ(records.size(), 1u);
    const fs::path temp = fs::canonical(m.host("C/Windows/Temp"));
    EXPECT_EQ(records[0].rfind(Id(temp).replace(Id(temp).find(' '), 1, "-") + "-", 0), 0u) << records[0];
    EXPECT_EQ(machinetest::ReadHostFile(m.host("kernel/heldfolders") / records[0]),
              Line("parent", temp, temp.string()) + "making Job\n" + Line("folder", temp / "Job", "Job") +
                  Line("file", temp / "Job/setup.ini", "setup.ini"));
  }
}

// The mode of a held folder, of its record and of what is made in it is
// its own whatever the umask: the folder and its record closed to every
// other account from their making, a file written 0644, a copy its
// source's less the right of others to write it.
TEST(HeldFolders, HaveTheirOwnModesWhateverTheUmask) {
  TempMachine m;
  m.WriteFile("C/Work/tool.exe", "tool");
  fs::permissions(m.host("C/Work/tool.exe"), fs::perms::all);
  const mode_t umask = ::umask(0);
  win32::HeldFolder held;
  const BOOL made = held.Make(u"C:\\Windows\\Temp", u"Job") && held.WriteIn(u"setup.ini", "[Setup]\r\n") &&
                    held.CopyIn(u"C:\\Work\\tool.exe", u"tool.exe");
  ::umask(umask);
  ASSERT_TRUE(made) << GetLastError();
  const auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(m.host("C/Windows/Temp/Job")), 0700u);
  EXPECT_EQ(mode(m.host("C/Windows/Temp/Job/setup.ini")), 0644u);
  EXPECT_EQ(mode(m.host("C/Windows/Temp/Job/tool.exe")), 0755u);
  EXPECT_EQ(mode(m.host("kernel/heldfolders")), 0700u);
  const std::vector<std::string> records = Records(m);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(mode(m.host("kernel/heldfolders") / records[0]), 0600u);
}

// A copy from an open file into a folder held goes to the entry in that
// folder: what is at the name is replaced whole (a link too, never
// followed), a folder there refused; a disc's read-only program gives a
// copy its owner may write, with a program's mode.
TEST(HeldFolders, ACopyInAFolderHeldReplacesWhatIsAtTheName) {
  TempMachine m;
  m.WriteFile("C/Medium/Setup.exe", "the medium's setup");
  fs::permissions(m.host("C/Medium/Setup.exe"), fs::perms::owner_read | fs::perms::group_read);
  m.WriteFile("C/Theirs/Setup.exe", "theirs");
  fs::create_directories(m.host("C/Apps/M"));
  const struct {
    const char* name;
    std::function<void()> put;  // what is at Setup.exe in the folder held
    BOOL copied;
  } cases[] = {
      {"nothing", [] {}, TRUE},
      {"a read-only file", [&] { m.WriteFile("C/APPS/M/Setup.exe", "old");
                                 fs::permissions(m.host("C/APPS/M/Setup.exe"), fs::perms::owner_read); }, TRUE},
      {"a link", [&] { fs::create_symlink(m.host("C/Theirs/Setup.exe"), m.host("C/APPS/M/Setup.exe")); }, TRUE},
      {"a folder", [&] { fs::create_directory(m.host("C/APPS/M/Setup.exe")); }, FALSE},
  };
  const int from = ::open(m.host("C/Medium/Setup.exe").c_str(), O_RDONLY | O_CLOEXEC);
  const int dir = ::open(m.host("C/Apps/M").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(from, 0);
  ASSERT_GE(dir, 0);
  // Renamed, and another folder made at its name, while held.
  fs::rename(m.host("C/Apps"), m.host("C/APPS"));
  fs::create_directories(m.host("C/Apps/M"));
  for (const auto& c : cases) {
    fs::remove_all(m.host("C/APPS/M/Setup.exe"));
    c.put();
    SetLastError(0);
    EXPECT_EQ(win32::CopyOpenFileIn(from, dir, u"Setup.exe"), c.copied) << c.name;
    struct stat st {};
    ASSERT_EQ(::lstat(m.host("C/APPS/M/Setup.exe").c_str(), &st), 0) << c.name;
    if (c.copied) {
      EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
      EXPECT_EQ(st.st_mode & 07777, 0755u) << c.name;
      EXPECT_EQ(m.ReadFile("C/APPS/M/Setup.exe"), "the medium's setup") << c.name;
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.name;
    }
    EXPECT_EQ(m.ReadFile("C/Theirs/Setup.exe"), "theirs") << c.name;
    EXPECT_FALSE(fs::exists(m.host("C/Apps/M/Setup.exe"))) << c.name;
  }
  ::close(from);
  ::close(dir);
}

// A copy is the whole of its source from its first byte, wherever the
// descriptor handed stands and however many reads it takes.
TEST(HeldFolders, ACopyInAFolderHeldIsItsWholeSource) {
  TempMachine m;
  fs::create_directories(m.host("C/Apps/M"));
  const int dir = ::open(m.host("C/Apps/M").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20, (std::size_t{5} << 20) / 2 + 7}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 12));
    m.WriteFile("C/Medium/Setup.exe", bytes);
    const int from = ::open(m.host("C/Medium/Setup.exe").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(from, 0) << size;
    ASSERT_EQ(::lseek(from, static_cast<off_t>(size / 2), SEEK_SET), static_cast<off_t>(size / 2)) << size;
    EXPECT_TRUE(win32::CopyOpenFileIn(from, dir, u"Setup.exe")) << size << ": " << GetLastError();
    ::close(from);
    EXPECT_TRUE(m.ReadFile("C/Apps/M/Setup.exe") == bytes) << size;  // not printed: megabytes
  }
  ::close(dir);
}

// A copy takes no bit of its source's mode: whatever the medium's file is
// (set-id, group-writable, every account's), the copy in a folder held has
// the mode of what its name says it is, a program's (0755) or a data
// file's (0644), whatever the umask.
TEST(HeldFolders, ACopyInAFolderHeldTakesNoModeOfItsSource) {
  TempMachine m;
  fs::create_directories(m.host("C/Apps/M"));
  const struct {
    const char* name;
    const char16_t* to;
    mode_t source;
    mode_t copy;
  } cases[] = {
      {"a set-user-id program", u"Setup.exe", 04755, 0755},
      {"a group-writable, set-group-id library", u"Wrenfold.DLL", 02775, 0755},
      {"a data file every account may write, sticky", u"Setup.ini", 01666, 0644},
      {"a program without its extension", u"Pellmor", 0755, 0644},
  };
  const int dir = ::open(m.host("C/Apps/M").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  const mode_t umask = ::umask(0);
  for (const auto& c : cases) {
    m.WriteFile("C/Medium/source", "the medium's file");
    ASSERT_EQ(::chmod(m.host("C/Medium/source").c_str(), c.source), 0) << c.name;
    const int from = ::open(m.host("C/Medium/source").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(from, 0) << c.name;
    EXPECT_TRUE(win32::CopyOpenFileIn(from, dir, c.to)) << c.name << ": " << GetLastError();
    ::close(from);
    struct stat st {};
    ASSERT_EQ(::lstat((m.host("C/Apps/M") / win32::Utf16ToUtf8(c.to)).c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 07777, c.copy) << c.name;
  }
  ::umask(umask);
  ::close(dir);
}

// ------------------------------------------------- a drive outside the root

// A folder of taken entries at the root of E: is made there, wherever
// that drive's folder lies, and its record names the drive and its
// folder. Its maker ends with something taken in it, the record let go:
// the clean-up removes it whole while the root's profile maps E: to that
// folder, and acts on nothing through a record whose drive it maps
// elsewhere, or not at all, by then, or whose drives cannot be told (the
// root's folder not read whole): the record goes, naming nothing of the
// root's.
TEST(HeldFolders, AFolderOfTakenEntriesIsMadeAtTheRootOfADriveOutsideTheMachineRoot) {
  const struct Case {
    const char* what;
    const char* mapping;  // E='s line by the clean-up: "" none, "at" the drive's folder, "other" another folder
    bool removed;
    bool rootUnread = false;  // the root's folder fails to be read past its first entry in the clean-up
  } cases[] = {
      {"the drive still mapped there", "at", true},
      {"the drive mapped to another folder since", "other", false},
      {"the drive no longer mapped", "", false},
      {"the drive still mapped there, the root's folder not read whole", "at", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempMachine m;
    const OutsideDrive e(m);
    const pid_t child = ::fork();
    if (child == 0) {
      win32::HeldFolder held;
      const bool made = held.MakeForTaken(u"E:\\", u"Setup refused 0123456789abcdef");
      if (made) machinetest::WriteHostFile(e.folder / "Setup refused 0123456789abcdef" / "0", "taken");
      ::_exit(made ? 0 : 1);  // no destructor: the record is let go with the folder in place
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the folder was not made at E:\\";
    const fs::path held = e.folder / "Setup refused 0123456789abcdef";
    ASSERT_TRUE(fs::is_directory(held));
    const std::vector<std::string> records = Records(m);
    ASSERT_EQ(records.size(), 1u);
    const std::string text = machinetest::ReadHostFile(m.host("kernel/heldfolders") / records.front());
    EXPECT_NE(text.find(Line("parent", e.folder, e.folder.string()) + "drive E " + e.folder.string() +
                        "\nmaking Setup refused 0123456789abcdef\n"),
              std::string::npos)
        << text;
    const fs::path other = fs::canonical(machinetest::MakeTempRoot("vxother"));
    std::string profile = m.ReadFile("machine.ini");
    const std::string line = "E=" + e.folder.string() + "\r\n";
    profile.replace(profile.find(line), line.size(),
                    std::string(c.mapping) == "at" ? line : *c.mapping ? "E=" + other.string() + "\r\n" : "");
    m.WriteFile("machine.ini", profile);
    {
      std::optional<FailingListing> failing;
      if (c.rootUnread) failing.emplace(m.root());
      win32::RemoveEndedHeldFolders(m.root());
      EXPECT_EQ(failing && failing->Failed() > 0, c.rootUnread);
    }
    EXPECT_EQ(Exists(held), !c.removed);
    EXPECT_EQ(Records(m), std::vector<std::string>{});
    fs::remove_all(other);
  }
}

// A parent that is none of the machine's folders (reached through a link
// of root's that leads outside the root, or outside its drive's folder)
// takes no held folder, and Make says so in words, not as the host's
// "Permission denied"; nothing is made where the link leads, and no
// record stays.
TEST(HeldFolders, AParentThatIsNoFolderOfTheMachineIsRefusedSayingWhy) {
  for (const bool onE : {false, true}) {
    SCOPED_TRACE(onE ? "a link in the folder of a drive outside the root" : "a link below the machine root");
    TempMachine m;
    const OutsideDrive e(m);
    const fs::path outside = fs::canonical(machinetest::MakeTempRoot("vxoutside"));
    fs::permissions(outside, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory_symlink(outside, onE ? e.folder / "out" : m.host("C/Windows/Temp/out"));
    const std::u16string parent = onE ? u"E:\\out" : u"C:\\Windows\\Temp\\out";
    win32::HeldFolder held;
    EXPECT_FALSE(held.MakeForTaken(parent, u"held"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(held.HostError(), EACCES);
    const std::u16string why = parent + u" leads to " + win32::Utf8ToUtf16(outside.string()) +
                               u", which lies neither below the machine root nor in the folder of its drive";
    EXPECT_EQ(held.WhyRefused(), why);
    EXPECT_EQ(held.WhyNotMade(), why);
    EXPECT_EQ(Entries(outside), std::vector<std::string>{});
    EXPECT_EQ(Records(m), std::vector<std::string>{});
    fs::remove_all(outside);
  }
}

// A parent on a route another account may change is refused by the route's
// look, said as that look says it; a failure of the host is said in the
// host's words.
TEST(HeldFolders, AFolderNotMadeSaysWhyInWords) {
  TempMachine m;
  fs::create_directories(m.host("C/Open"));
  fs::permissions(m.host("C/Open"), fs::perms::all);
  win32::HeldFolder open;
  EXPECT_FALSE(open.Make(u"C:\\Open", u"held"));
  EXPECT_EQ(open.HostError(), EACCES);
  EXPECT_NE(open.WhyRefused().find(u"C:\\Open"), std::u16string::npos) << win32::Utf16ToUtf8(open.WhyRefused());
  EXPECT_EQ(open.WhyNotMade(), open.WhyRefused());
  EXPECT_EQ(Entries(m.host("C/Open")), std::vector<std::string>{});
  win32::HeldFolder full;
  {
    std::lock_guard lock(g_seam);
    g_failOpenatName = "held";
    g_failOpenatErrno = EMFILE;
  }
  EXPECT_FALSE(full.Make(u"C:\\Windows\\Temp", u"held"));
  EXPECT_EQ(std::exchange(g_failOpenatErrno, 0), 0) << "the seam did not fire";
  EXPECT_EQ(full.HostError(), EMFILE);
  EXPECT_EQ(full.WhyRefused(), u"");
  EXPECT_EQ(full.WhyNotMade(), win32::Utf8ToUtf16(std::strerror(EMFILE)));
}

// ------------------------------------------------- records another account could write

// The clean-up acts on a record only where it, its folder
// kernel/heldfolders and kernel/ are this account's and closed to every
// other: a record another account made, or could have rewritten (one
// that account made in a records' folder of its own while kernel/ was
// left open, a record of its own in the root's folder, a record of root's
// it may write, kernel/ it may write in), names whatever that account
// chose, here a folder of the installation's, whole. It is never acted on:
// the folder stays; a record in a folder of the clean-up's own goes, and
// a FIFO there is never waited on. What another account put at a record's
// name that is no record (a link, here to a record of root's that names
// the folder, or a folder) goes too, once the records' folder is closed
// again: a link itself, never what it leads to, and a folder while it is
// empty; one holding an entry stays.
TEST(HeldFolderCleanUp, ActsOnNoRecordAnotherAccountCouldHaveWritten) {
  constexpr uid_t kOther = 65534;
  const struct Case {
    const char* what;
    std::function<void(const fs::path& kernel, const fs::path& record)> lay;
    bool removed, recordStays;
    bool privileged = false;
    bool leads = false;  // the record's text put in kernel/led, which must stay as it is
  } cases[] = {
      {"the clean-up's own record", [](const fs::path&, const fs::path&) {}, true, false},
      {"a records' folder of another account's",
       [](const fs::path& k, const fs::path&) { ASSERT_EQ(::lchown((k / "heldfolders").c_str(), kOther, kOther), 0); },
       false, true, true},
      {"a records' folder every account may write in",
       [](const fs::path& k, const fs::path&) { fs::permissions(k / "heldfolders", fs::perms::all); }, false, true},
      {"the kernel folder every account may write in",
       [](const fs::path& k, const fs::path&) { fs::permissions(k, fs::perms::all); }, false, true},
      {"a record of another account's",
       [](const fs::path&, const fs::path& r) { ASSERT_EQ(::lchown(r.c_str(), kOther, kOther), 0); }, false, false,
       true},
      {"a record every account may write",
       [](const fs::path&, const fs::path& r) {
         fs::permissions(r, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                                fs::perms::others_write);
       },
       false, false},
      {"a FIFO at the record's name",
       [](const fs::path&, const fs::path& r) {
         fs::remove(r);
         ASSERT_EQ(::mkfifo(r.c_str(), 0600), 0);
       },
       false, false},
      {"a link of another account's at the record's name, to a record",
       [](const fs::path& k, const fs::path& r) {
         fs::rename(r, k / "led");
         fs::create_symlink(k / "led", r);
         ASSERT_EQ(::lchown(r.c_str(), kOther, kOther), 0);
       },
       false, false, true, true},
      {"an empty folder of another account's at the record's name",
       [](const fs::path&, const fs::path& r) {
         fs::remove(r);
         fs::create_directory(r);
         ASSERT_EQ(::lchown(r.c_str(), kOther, kOther), 0);
       },
       false, false, true},
      {"a folder of another account's holding an entry at the record's name",
       [](const fs::path&, const fs::path& r) {
         fs::remove(r);
         fs::create_directory(r);
         machinetest::WriteHostFile(r / "entry", "");
         ASSERT_EQ(::lchown((r / "entry").c_str(), kOther, kOther), 0);
         ASSERT_EQ(::lchown(r.c_str(), kOther, kOther), 0);
       },
       false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.privileged && ::geteuid() != 0) continue;
    TempMachine m;
    const Left l(m.host("C/Apps"));
    const fs::path record = m.host("kernel/heldfolders/4000000-1-1");
    const std::string text = l.ParentLine() + l.FolderLine() + Line("whole", l.folder, "held");
    machinetest::WriteHostFile(record, text);
    c.lay(m.host("kernel"), record);
    win32::RemoveEndedHeldFolders(m.root());
    EXPECT_EQ(Exists(l.folder), !c.removed);
    EXPECT_EQ(Exists(l.a), !c.removed);
    EXPECT_EQ(Exists(record), c.recordStays);
    if (c.leads) {
      EXPECT_EQ(machinetest::ReadHostFile(m.host("kernel/led")), text);
    }
    fs::permissions(m.host("kernel"), fs::perms::owner_all);
  }
}

// No record is written in a records' folder of another account's: the
// folder is not made, and why is said.
TEST(HeldFolders, MakesNoRecordInARecordsFolderOfAnotherAccounts) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives a folder to another account";
  TempMachine m;
  fs::create_directories(m.host("kernel/heldfolders"));
  ASSERT_EQ(::lchown(m.host("kernel/heldfolders").c_str(), 65534, 65534), 0);
  win32::HeldFolder held;
  EXPECT_FALSE(held.Make(u"C:\\Windows\\Temp", u"held"));
  EXPECT_EQ(held.RecordProblem(),
            m.host("kernel/heldfolders").string() + " is not a folder of this account's own, closed to every other");
  EXPECT_FALSE(Exists(m.host("C/Windows/Temp/held")));
  EXPECT_EQ(Records(m), std::vector<std::string>{});
}

}  // namespace
