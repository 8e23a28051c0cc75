// The route to a folder an elevated program acts in, as the user's account
// could change it: host access lists on the way, every link on the way and
// on the way of each link, the spelling of its levels, what is below a
// folder that is there, and what the making of its levels leaves. The
// changes of another process come at the exact call (this program's own
// mkdirat, readlinkat and fchmod, in front of the C library's).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_machine.h"
#include "win32core/access_list_fixture.h"
#include "win32core/closedfolder.h"
#include "win32core/cstring.h"
#include "win32core/file.h"
#include "win32core/ini.h"
#include "win32core/machine.h"

namespace fs = std::filesystem;

namespace {

// A change armed by a test, run once at the next call it names: before a
// mkdirat (at the name it makes), after a mkdirat that made a folder,
// after an openat that made a file, before an openat that opens a file
// to read (no folder, no place to go on from), before a readlinkat; or the next
// fchmod made to fail with an errno. And, while a test counts them, the
// times each folder is read (an fdopendir of it).
using Change = std::function<void(int dirfd, const char* name)>;
std::mutex g_seam;
Change g_beforeMkdirat, g_afterMkdirat, g_afterCreate, g_beforeOpenToRead, g_beforeReadlinkat;
int g_failFchmod = 0;
bool g_countReads = false;
std::map<std::pair<dev_t, ino_t>, int> g_reads;
// An access list the kernel gives for one folder (by device and inode):
// these bytes, or, with an errno, none.
struct ForgedList {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string attr, bytes;
  int error = 0;
};
std::optional<ForgedList> g_forgedList;

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

Change Take(Change& armed) {
  std::lock_guard lock(g_seam);
  return std::exchange(armed, nullptr);
}

}  // namespace

extern "C" int mkdirat(int dirfd, const char* name, mode_t mode) noexcept {
  static const auto real = Next<int (*)(int, const char*, mode_t)>("mkdirat");
  if (const Change change = Take(g_beforeMkdirat)) change(dirfd, name);
  const int made = real(dirfd, name, mode);
  const int error = errno;
  if (made == 0)
    if (const Change change = Take(g_afterMkdirat)) change(dirfd, name);
  errno = error;
  return made;
}

extern "C" int openat(int dirfd, const char* name, int flags, ...) {
  static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
  va_end(args);
  if (!(flags & (O_CREAT | O_DIRECTORY | O_PATH)) && (flags & O_ACCMODE) == O_RDONLY)
    if (const Change change = Take(g_beforeOpenToRead)) change(dirfd, name);
  const int fd = real(dirfd, name, flags, mode);
  const int error = errno;
  if (fd >= 0 && (flags & O_CREAT))
    if (const Change change = Take(g_afterCreate)) change(dirfd, name);
  errno = error;
  return fd;
}

extern "C" ssize_t readlinkat(int dirfd, const char* name, char* buf, size_t size) noexcept {
  static const auto real = Next<ssize_t (*)(int, const char*, char*, size_t)>("readlinkat");
  if (const Change change = Take(g_beforeReadlinkat)) change(dirfd, name);
  return real(dirfd, name, buf, size);
}

extern "C" DIR* fdopendir(int fd) {
  static const auto real = Next<DIR* (*)(int)>("fdopendir");
  {
    std::lock_guard lock(g_seam);
    struct stat st {};
    if (g_countReads && ::fstat(fd, &st) == 0) ++g_reads[{st.st_dev, st.st_ino}];
  }
  return real(fd);
}

extern "C" ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) noexcept {
  static const auto real = Next<ssize_t (*)(int, const char*, void*, size_t)>("fgetxattr");
  {
    std::lock_guard lock(g_seam);
    struct stat st {};
    if (g_forgedList && g_forgedList->attr == name && ::fstat(fd, &st) == 0 && st.st_dev == g_forgedList->dev &&
        st.st_ino == g_forgedList->ino) {
      const ForgedList& list = *g_forgedList;
      if (list.error) {
        errno = list.error;
        return -1;
      }
      if (size == 0) return static_cast<ssize_t>(list.bytes.size());
      if (size < list.bytes.size()) {
        errno = ERANGE;
        return -1;
      }
      std::memcpy(value, list.bytes.data(), list.bytes.size());
      return static_cast<ssize_t>(list.bytes.size());
    }
  }
  return real(fd, name, value, size);
}

extern "C" int fchmod(int fd, mode_t mode) noexcept {
  static const auto real = Next<int (*)(int, mode_t)>("fchmod");
  {
    std::lock_guard lock(g_seam);
    if (g_failFchmod) {
      errno = std::exchange(g_failFchmod, 0);
      return -1;
    }
  }
  return real(fd, mode);
}

namespace {

long User() { return win32::GetMachineInfo().userAccount; }

void Own(const fs::path& p, long account) { ASSERT_EQ(::lchown(p.c_str(), account, account), 0) << p; }

void MakeDir(const fs::path& p, unsigned mode) {
  fs::create_directories(p);
  ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

using accesslist::kGroup;
using accesslist::kUser;
using accesslist::Set;

std::u16string Host(const fs::path& p) { return win32::Utf8ToUtf16(fs::canonical(p).string()); }

// The names of the entries of a host folder.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

class Route : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_USER_ACCOUNT();
    outside_ = m_.host("outside");
    MakeDir(outside_, 0755);
  }
  fs::path c() const { return m_.host("C"); }

  TempMachine m_;
  fs::path outside_;
};

// The look and the making of C:\Apps\Vornex give the same verdict.
void ExpectVerdict(const std::u16string& problem) {
  EXPECT_EQ(win32::UserCanChangeFolder(u"C:\\Apps\\Vornex"), problem);
  const win32::ClosedFolder made = win32::OpenClosedFolder(u"C:\\Apps\\Vornex", true);
  EXPECT_EQ(made.problem, problem);
  EXPECT_EQ(made.fd >= 0, problem.empty());
  if (made.fd >= 0) ::close(made.fd);
}

struct RouteCase {
  const char* name;
  // Arranges the machine below the root for the folder C:\Apps\Vornex.
  std::function<void(const fs::path& c, const fs::path& outside)> arrange;
  // What the look and the making say, given the host paths the arrangement
  // made; empty: nothing.
  std::function<std::u16string(const fs::path& c, const fs::path& outside)> problem;
};

class RouteRules : public Route, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteRules, GiveOneVerdict) {
  GetParam().arrange(c(), outside_);
  if (HasFailure()) return;
  ExpectVerdict(GetParam().problem(c(), outside_));
}

std::function<std::u16string(const fs::path&, const fs::path&)> Says(std::u16string text) {
  return [text](const fs::path&, const fs::path&) { return text; };
}

const RouteCase kRoutes[] = {
    // Access lists.
    {"a level whose list lets the user write",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps", 0755);
       Set(c / "Apps", "access", {{kUser, 7, User()}});
     },
     Says(u"C:\\Apps: its access list lets the user's account write in it, and move or replace its entries")},
    {"a level whose list lets the user's group write",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps", 0755);
       Set(c / "Apps", "access", {{kGroup, 7, User()}});
     },
     Says(u"C:\\Apps: its access list lets the user's account write in it, and move or replace its entries")},
    {"the folder itself with a list that lets the user write",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       Set(c / "Apps" / "Vornex", "access", {{kUser, 7, User()}});
     },
     Says(u"C:\\Apps\\Vornex: its access list lets the user's account write in it")},
    {"a list whose mask leaves the user no write",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       Set(c / "Apps", "access", {{kUser, 7, User()}}, 5);
     },
     Says(u"")},
    {"a list that lets another account write",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       Set(c / "Apps", "access", {{kUser, 7, User() - 1}});
     },
     Says(u"")},
    {"a default list on levels that stay as they are",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       Set(c / "Apps", "default", {{kUser, 7, User()}});
     },
     Says(u"")},
    {"a default list where a missing level is made",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps", 0755);
       Set(c / "Apps", "default", {{kUser, 7, User()}});
     },
     Says(u"C:\\Apps: its default access list lets the user's account write in what is made in it")},
    {"a default list whose others' entry gives write where a missing level is made",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps", 0755);
       accesslist::SetExactly(c / "Apps", "default",
                              {{accesslist::kUserObj, 7}, {accesslist::kGroupObj, 5}, {accesslist::kOther, 7}});
     },
     Says(u"C:\\Apps: its default access list lets the user's account write in what is made in it")},
    {"a default list without a mask whose owning group's entry gives write, the level's group the user's",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps", 0755);
       ASSERT_EQ(::lchown((c / "Apps").c_str(), 0, User()), 0);
       accesslist::SetExactly(c / "Apps", "default",
                              {{accesslist::kUserObj, 7}, {accesslist::kGroupObj, 7}, {accesslist::kOther, 5}});
     },
     Says(u"C:\\Apps: its default access list lets the user's account write in what is made in it")},
    {"a default list on the folder itself",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       Set(c / "Apps" / "Vornex", "default", {{kGroup, 7, User()}});
     },
     Says(u"C:\\Apps\\Vornex: its default access list lets the user's account write in what is made in it")},
    // Links, and the links on their way.
    {"an administrator's link through a link of the user's",
     [](const fs::path& c, const fs::path& outside) {
       MakeDir(c / "Apps", 0755);
       MakeDir(outside / "real" / "Vornex", 0755);
       fs::create_directory_symlink(outside / "real", outside / "mine");
       Own(outside / "mine", User());
       fs::create_directory_symlink(outside / "mine" / "Vornex", c / "Apps" / "Vornex");
     },
     [](const fs::path&, const fs::path& outside) {
       return u"C:\\Apps\\Vornex leads through " + Host(outside) +
              u"/mine, a link the user's account made, which leads where it chooses";
     }},
    {"an administrator's link to a folder in one of the user's",
     [](const fs::path& c, const fs::path& outside) {
       MakeDir(c / "Apps", 0755);
       MakeDir(outside / "mine" / "Vornex", 0755);
       Own(outside / "mine", User());
       fs::create_directory_symlink(outside / "mine" / "Vornex", c / "Apps" / "Vornex");
     },
     [](const fs::path&, const fs::path& outside) {
       return u"C:\\Apps\\Vornex leads to " + Host(outside) +
              u"/mine, which the user's account may change (it is the user's account's)";
     }},
    {"a link of the administrator's on an administrator's link's way",
     [](const fs::path& c, const fs::path& outside) {
       MakeDir(c / "Apps", 0755);
       MakeDir(outside / "real" / "Vornex", 0755);
       fs::create_directory_symlink("real", outside / "theirs");
       fs::create_directory_symlink(outside / "theirs" / "Vornex", c / "Apps" / "Vornex");
     },
     Says(u"")},
    {"a relative link out of an administrator's folder",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps", 0755);
       MakeDir(c / "Real", 0755);
       fs::create_directory_symlink("../Real", c / "Apps" / "Vornex");
     },
     Says(u"")},
    {"a relative link out of a folder every account may write in",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps", 01777);
       MakeDir(c / "Real", 0755);
       fs::create_directory_symlink("../Real", c / "Apps" / "Vornex");
     },
     [](const fs::path& c, const fs::path&) {
       return u"C:\\Apps\\Vornex leads out of " + Host(c / "Apps") +
              u", which the user's account may change (the user's account may write in it)";
     }},
    {"a link whose text ends in .. at a folder every account may write in",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps", 0755);
       MakeDir(c / "Shared" / "x", 0755);
       ASSERT_EQ(::chmod((c / "Shared").c_str(), 01777), 0);
       fs::create_directory_symlink("../Shared/x/..", c / "Apps" / "Vornex");
     },
     [](const fs::path& c, const fs::path&) {
       return u"C:\\Apps\\Vornex leads to " + Host(c / "Shared") +
              u", which the user's account may change (the user's account may write in it)";
     }},
    {"links that lead round",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps", 0755);
       fs::create_directory_symlink("Vornex", c / "Apps" / "Vornex");
     },
     Says(u"C:\\Apps\\Vornex leads through too many links (Too many levels of symbolic links)")},
    // The drive's folder, and what is above it.
    {"the drive's folder the user's", [](const fs::path& c, const fs::path&) { Own(c, User()); },
     Says(u"C:\\: it is the user's account's")},
    {"the drive's folder writable without the sticky bit",
     [](const fs::path& c, const fs::path&) { ASSERT_EQ(::chmod(c.c_str(), 0777), 0); },
     Says(u"C:\\: the user's account may write in it, and move or replace its entries")},
    {"the machine's root the user's", [](const fs::path& c, const fs::path&) { Own(c.parent_path(), User()); },
     [](const fs::path& c, const fs::path&) {
       return u"C:\\ lies in " + Host(c.parent_path()) +
              u", which the user's account may change (it is the user's account's)";
     }},
    {"the machine's root with a list that lets the user write",
     [](const fs::path& c, const fs::path&) { Set(c.parent_path(), "access", {{kUser, 7, User()}}); },
     [](const fs::path& c, const fs::path&) {
       return u"C:\\ lies in " + Host(c.parent_path()) +
              u", which the user's account may change (its access list lets the user's account write in it, and "
              u"move or replace its entries)";
     }},
    // What is below a folder that is there.
    {"a folder below it the user's",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex" / "bin" / "sub", 0755);
       Own(c / "Apps" / "Vornex" / "bin" / "sub", User());
     },
     Says(u"C:\\Apps\\Vornex\\bin\\sub: it is the user's account's")},
    {"a folder below it the user may write in",
     [](const fs::path& c, const fs::path&) { MakeDir(c / "Apps" / "Vornex" / "bin", 01777); },
     Says(u"C:\\Apps\\Vornex\\bin: the user's account may write in it")},
    {"a file below it every account may write",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       machinetest::WriteHostFile(c / "Apps" / "Vornex" / "vnx.exe", "x");
       ASSERT_EQ(::chmod((c / "Apps" / "Vornex" / "vnx.exe").c_str(), 0666), 0);
     },
     Says(u"C:\\Apps\\Vornex\\vnx.exe: the user's account may write it")},
    {"a file below it whose list lets the user write",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       machinetest::WriteHostFile(c / "Apps" / "Vornex" / "vnx.exe", "x");
       Set(c / "Apps" / "Vornex" / "vnx.exe", "access", {{kUser, 6, User()}});
     },
     Says(u"C:\\Apps\\Vornex\\vnx.exe: its access list lets the user's account write it")},
    {"a link below it the user made",
     [](const fs::path& c, const fs::path& outside) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       fs::create_directory_symlink(outside, c / "Apps" / "Vornex" / "lib");
       Own(c / "Apps" / "Vornex" / "lib", User());
     },
     Says(u"C:\\Apps\\Vornex\\lib is a link the user's account made")},
    // What is written below the folder goes through a link there.
    {"an administrator's link below it to a folder of the user's",
     [](const fs::path& c, const fs::path& outside) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       MakeDir(outside / "mine", 0755);
       Own(outside / "mine", User());
       fs::create_directory_symlink(outside / "mine", c / "Apps" / "Vornex" / "lib");
     },
     [](const fs::path&, const fs::path& outside) {
       return u"C:\\Apps\\Vornex\\lib leads to " + Host(outside) +
              u"/mine, which the user's account may change (it is the user's account's)";
     }},
    {"an administrator's link below it to a folder holding a file the user may write",
     [](const fs::path& c, const fs::path& outside) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       MakeDir(outside / "lib", 0755);
       machinetest::WriteHostFile(outside / "lib" / "x.dll", "x");
       fs::permissions(outside / "lib" / "x.dll", fs::perms::others_write, fs::perm_options::add);
       fs::create_directory_symlink(outside / "lib", c / "Apps" / "Vornex" / "lib");
     },
     Says(u"C:\\Apps\\Vornex\\lib\\x.dll: the user's account may write it")},
    {"an administrator's link below it to a file of the user's",
     [](const fs::path& c, const fs::path& outside) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       machinetest::WriteHostFile(outside / "notes.txt", "x");
       Own(outside / "notes.txt", User());
       fs::create_symlink(outside / "notes.txt", c / "Apps" / "Vornex" / "notes.txt");
     },
     [](const fs::path&, const fs::path& outside) {
       return u"C:\\Apps\\Vornex\\notes.txt leads to " + Host(outside) +
              u"/notes.txt, which the user's account may change (it is the user's account's)";
     }},
    {"an administrator's links below it to an administrator's folder and file",
     [](const fs::path& c, const fs::path& outside) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       MakeDir(outside / "lib", 0755);
       machinetest::WriteHostFile(outside / "lib" / "x.dll", "x");
       fs::create_directory_symlink(outside / "lib", c / "Apps" / "Vornex" / "lib");
       fs::create_symlink("lib/x.dll", c / "Apps" / "Vornex" / "x.dll");
     },
     Says(u"")},
    {"a default list on a folder below it",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex" / "bin", 0755);
       Set(c / "Apps" / "Vornex" / "bin", "default", {{kUser, 7, User()}});
     },
     Says(u"C:\\Apps\\Vornex\\bin: its default access list lets the user's account write in what is made in it")},
    {"a default list on a folder an administrator's link below it leads to",
     [](const fs::path& c, const fs::path& outside) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       MakeDir(outside / "lib", 0755);
       Set(outside / "lib", "default", {{kGroup, 7, User()}});
       fs::create_directory_symlink(outside / "lib", c / "Apps" / "Vornex" / "lib");
     },
     Says(u"C:\\Apps\\Vornex\\lib: its default access list lets the user's account write in what is made in it")},
    {"a link below it to the folder itself",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       fs::create_directory_symlink(".", c / "Apps" / "Vornex" / "self");
     },
     [](const fs::path& c, const fs::path&) {
       return u"C:\\Apps\\Vornex\\self is a loop: it leads back to " + Host(c / "Apps" / "Vornex") +
              u", a folder it lies in";
     }},
    {"a link further below it to a folder above",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex" / "bin", 0755);
       fs::create_directory_symlink("../..", c / "Apps" / "Vornex" / "bin" / "up");
     },
     [](const fs::path& c, const fs::path&) {
       return u"C:\\Apps\\Vornex\\bin\\up is a loop: it leads back to " + Host(c / "Apps") + u", a folder it lies in";
     }},
    {"files and folders below it of the administrator's",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex" / "bin", 0755);
       machinetest::WriteHostFile(c / "Apps" / "Vornex" / "bin" / "vnx.exe", "x");
     },
     Says(u"")},
    // A name several entries differ from only in case.
    {"two levels that differ only in case",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "apps", 0755);
       MakeDir(c / "APPS", 0755);
     },
     Says(u"C:\\Apps is no one folder: APPS, apps differ only in case, and none is spelled so")},
    {"one of them spelled so",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       MakeDir(c / "apps", 0755);
       Own(c / "apps", User());
     },
     Says(u"")},
};

template <class Case>
std::string Name(const ::testing::TestParamInfo<Case>& info) {
  std::string out;
  for (const char* p = info.param.name; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) out += *p;
  return out;
}

INSTANTIATE_TEST_SUITE_P(Route, RouteRules, ::testing::ValuesIn(kRoutes), Name<RouteCase>);

// A link above the drive's folder, the user's: the drive is reached through
// it, and so it counts as a level of every folder of the drive.
TEST_F(Route, ALinkOfTheUsersAboveTheDrivesFolderFails) {
  MakeDir(outside_ / "D", 0755);
  fs::create_directory_symlink(outside_, m_.host("via"));
  Own(m_.host("via"), User());
  m_.AddProfile("Drives", "D=" + (m_.host("via") / "D").string() + "\r\n");
  EXPECT_EQ(win32::UserCanChangeFolder(u"D:\\Apps"),
            u"D:\\ lies below " + Host(m_.root()) + u"/via, a link the user's account made, which leads where it chooses");
}

// Below a folder that is there, an administrator's two links in each
// folder to the next, 16 deep: each folder is read once, however many ways
// lead to it (65536 to the last), and the folders all pass.
TEST_F(Route, AFolderThatLinksLeadToTwiceIsLookedAtOnce) {
  constexpr int kDepth = 16;
  fs::path at = c() / "Apps" / "Vornex";
  MakeDir(at, 0755);
  std::vector<fs::path> folders{at};
  for (int k = 1; k <= kDepth; ++k) {
    const fs::path next = outside_ / ("L" + std::to_string(k));
    MakeDir(next, 0755);
    for (const char* way : {"a", "b"}) fs::create_directory_symlink(next, at / way);
    folders.push_back(at = next);
  }
  {
    std::lock_guard lock(g_seam);
    g_reads.clear();
    g_countReads = true;
  }
  const std::u16string why = win32::UserCanChangeFolder(u"C:\\Apps\\Vornex");
  std::map<std::pair<dev_t, ino_t>, int> reads;
  {
    std::lock_guard lock(g_seam);
    g_countReads = false;
    reads.swap(g_reads);
  }
  EXPECT_EQ(why, u"");
  for (const fs::path& folder : folders) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(reads[std::pair(st.st_dev, st.st_ino)], 1) << folder;
  }
  EXPECT_EQ(reads.size(), folders.size()) << "another folder was read";
}

// A list that cannot be read, or is not one the kernel writes (an odd
// length, another version), gives no verdict of its own: the level fails,
// naming why. The kernel's answer for C:\Apps is forged at its read.
TEST_F(Route, AListThatCannotBeReadFailsTheLevel) {
  MakeDir(c() / "Apps", 0755);
  struct stat st {};
  ASSERT_EQ(::stat((c() / "Apps").c_str(), &st), 0);
  const std::string entry("\x20\x00\x05\x00\xff\xff\xff\xff", 8);  // others: read and enter
  const struct {
    const char* name;
    const char* attr;
    std::string bytes;
    int error;
    std::u16string problem;
  } cases[] = {
      {"a read that fails", "system.posix_acl_access", "", EIO,
       u"C:\\Apps: its access list cannot be read (Input/output error)"},
      {"an odd length", "system.posix_acl_access", std::string("\x02\x00\x00\x00", 4) + entry + "\x01", 0,
       u"C:\\Apps: its access list cannot be read (Invalid argument)"},
      {"another version", "system.posix_acl_access", std::string("\x01\x00\x00\x00", 4) + entry, 0,
       u"C:\\Apps: its access list cannot be read (Invalid argument)"},
      {"a default list that cannot be read where a level is made", "system.posix_acl_default", "", EIO,
       u"C:\\Apps: its default access list cannot be read (Input/output error)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    {
      std::lock_guard lock(g_seam);
      g_forgedList = ForgedList{st.st_dev, st.st_ino, k.attr, k.bytes, k.error};
    }
    ExpectVerdict(k.problem);
    {
      std::lock_guard lock(g_seam);
      g_forgedList.reset();
    }
    EXPECT_FALSE(fs::exists(c() / "Apps" / "Vornex"));
  }
}

// A profile rewritten in a folder held reads and replaces only a file whose
// access list, as the kernel gives it, lets the user's account write
// nothing: one that does (on a file system whose lists its modes do not
// show) or one that cannot be read is refused, saying why, and left as it
// was. The kernel's answer for the file is forged at its read.
TEST_F(Route, AProfileRewriteLooksAtTheFilesAccessList) {
  MakeDir(c() / "held", 0755);
  const fs::path file = c() / "held" / "t.ini";
  const int dir = ::open((c() / "held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  // A list of the kernel's form: its version, then tag, permissions, id.
  const auto list = [](std::initializer_list<accesslist::Entry> entries) {
    std::string bytes("\x02\x00\x00\x00", 4);
    for (const accesslist::Entry& e : entries) {
      const auto id = e.id < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.id);
      for (const std::uint32_t v : {std::uint32_t{e.tag}, std::uint32_t{e.perm}})
        for (int k = 0; k < 2; ++k) bytes += static_cast<char>((v >> (8 * k)) & 0xFF);
      for (int k = 0; k < 4; ++k) bytes += static_cast<char>((id >> (8 * k)) & 0xFF);
    }
    return bytes;
  };
  const struct {
    const char* name;
    std::string bytes;
    int error;
    std::u16string problem;  // empty: rewritten
  } cases[] = {
      {"a list that lets the user's account write it",
       list({{accesslist::kUserObj, 6}, {kUser, 6, User()}, {accesslist::kGroupObj, 4}, {accesslist::kMask, 6},
             {accesslist::kOther, 4}}),
       0, u": its access list lets the user's account write it"},
      {"a list that cannot be read", "", EIO, u": its access list cannot be read (Input/output error)"},
      {"a list that lets the user's account only read it",
       list({{accesslist::kUserObj, 6}, {kUser, 4, User()}, {accesslist::kGroupObj, 4}, {accesslist::kMask, 4},
             {accesslist::kOther, 4}}),
       0, u""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove(file);
    m_.WriteFile("C/held/t.ini", "[s]\nk=old\n");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    {
      std::lock_guard lock(g_seam);
      g_forgedList = ForgedList{st.st_dev, st.st_ino, "system.posix_acl_access", k.bytes, k.error};
    }
    SetLastError(0);
    const BOOL written = win32::WritePrivateProfileStringIn(dir, u"t.ini", u"s", u"k", u"v");
    {
      std::lock_guard lock(g_seam);
      g_forgedList.reset();
    }
    EXPECT_EQ(win32::ProfileWriteProblem(), k.problem);
    EXPECT_EQ(written, k.problem.empty() ? TRUE : FALSE);
    EXPECT_EQ(m_.ReadFile("C/held/t.ini"), k.problem.empty() ? "[s]\r\nk=v\r\n" : "[s]\nk=old\n");
    if (!k.problem.empty()) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
  }
  ::close(dir);
}

// ----------------------------------------------------------- the spelling

// The folder held is named in its levels' own spelling: a level found in
// another case as it is spelled there, a level reached through a link as
// the link's own name (never its target's), a level made as the caller
// spelled it; the levels made are named so too.
TEST_F(Route, TheFolderHeldIsSpelledAsItsLevelsAre) {
  MakeDir(c() / "Tools", 0755);
  MakeDir(outside_ / "target", 0755);
  fs::create_directory_symlink(outside_ / "target", c() / "Tools" / "Linked");
  const win32::ClosedFolder held = win32::OpenClosedFolder(u"c:\\TOOLS\\linked\\New\\Sub", true);
  ASSERT_GE(held.fd, 0) << win32::Utf16ToUtf8(held.problem);
  ::close(held.fd);
  EXPECT_EQ(held.spelled, u"C:\\Tools\\Linked\\New\\Sub");
  EXPECT_EQ(held.made, (std::vector<std::u16string>{u"C:\\Tools\\Linked\\New", u"C:\\Tools\\Linked\\New\\Sub"}));
  EXPECT_TRUE(fs::is_directory(outside_ / "target" / "New" / "Sub"));
  // Held again as it is there: the same spelling, nothing made.
  const win32::ClosedFolder again = win32::OpenClosedFolder(u"C:\\tools\\LINKED\\new\\sub\\", false);
  ASSERT_GE(again.fd, 0) << win32::Utf16ToUtf8(again.problem);
  ::close(again.fd);
  EXPECT_EQ(again.spelled, u"C:\\Tools\\Linked\\New\\Sub");
  EXPECT_TRUE(again.made.empty());
}

// Where several entries differ from a name only in case and none is
// spelled so, the machine's lookup chooses none: a Windows call that
// takes the name fails; the entry spelled exactly is found.
TEST_F(Route, ANameSeveralEntriesDifferFromOnlyInCaseFindsNone) {
  MakeDir(c() / "Tools", 0755);
  MakeDir(c() / "tools", 0755);
  machinetest::WriteHostFile(c() / "tools" / "vnx.exe", "x");
  fs::path host;
  SetLastError(0);
  EXPECT_FALSE(win32::MapPath(u"C:\\TOOLS\\vnx.exe", host));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"C:\\TOOLS\\vnx.exe"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  ASSERT_TRUE(win32::MapPath(u"C:\\tools\\VNX.EXE", host));
  EXPECT_EQ(host, c() / "tools" / "vnx.exe");
  ASSERT_TRUE(win32::MapPath(u"C:\\Tools\\vnx.exe", host));
  EXPECT_EQ(host, c() / "Tools" / "vnx.exe");
  // A hold of a folder there says so, not that the level is not there; a
  // level that is not there is named.
  EXPECT_EQ(win32::OpenClosedFolder(u"C:\\TOOLS\\Sub", false).problem,
            u"C:\\TOOLS is no one folder: Tools, tools differ only in case, and none is spelled so");
  EXPECT_EQ(win32::OpenClosedFolder(u"C:\\Tools\\Gone\\Sub", false).problem, u"C:\\Tools\\Gone is not there");
}

// An entry whose host name is not UTF-8 has no Windows name: no spelling
// leads to it, not the one it reads as (U+FFFD for the byte), which is the
// name of another entry or of none; as a level, or below a folder that is
// there, it fails the route rule, named. A Windows name no host name
// spells (a lone surrogate) leads nowhere either.
TEST_F(Route, AnEntryWhoseHostNameIsNotUtf8HasNoWindowsName) {
  const std::string nameless = "Caf\xE9";
  const std::string lossy = "Caf\xEF\xBF\xBD";  // U+FFFD in UTF-8
  MakeDir(c() / nameless, 0755);
  fs::path host;
  ASSERT_TRUE(win32::MapPath(u"C:\\Caf\uFFFD\\vnx.exe", host));
  EXPECT_EQ(host, c() / lossy / "vnx.exe");
  EXPECT_EQ(GetFileAttributesW(u"C:\\Caf\uFFFD"), INVALID_FILE_ATTRIBUTES);
  WIN32_FIND_DATAW found{};
  const HANDLE find = FindFirstFileW(u"C:\\Caf*", &found);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "listed as " << win32::Utf16ToUtf8(found.cFileName);
  if (find != INVALID_HANDLE_VALUE) FindClose(find);

  const std::u16string refused = u"C:\\Caf\uFFFD is no one folder: Caf\\xE9 has no Windows name (its name on the "
                                 u"machine is not UTF-8)";
  EXPECT_EQ(win32::UserCanChangeFolder(u"C:\\Caf\uFFFD\\Vornex"), refused);
  const win32::ClosedFolder made = win32::OpenClosedFolder(u"C:\\Caf\uFFFD\\Vornex", true);
  EXPECT_EQ(made.fd, -1);
  EXPECT_EQ(made.problem, refused);
  EXPECT_TRUE(made.made.empty());
  EXPECT_FALSE(fs::exists(c() / lossy));

  // Its own spelling, once there, is a name of its own.
  MakeDir(c() / lossy, 0755);
  ASSERT_TRUE(win32::MapPath(u"C:\\caf\uFFFD", host));
  EXPECT_EQ(host, c() / lossy);
  EXPECT_EQ(win32::UserCanChangeFolder(u"C:\\Caf\uFFFD\\Vornex"), u"");

  // Below a folder that is there.
  MakeDir(c() / "Apps" / "Vornex" / nameless, 0755);
  EXPECT_EQ(win32::UserCanChangeFolder(u"C:\\Apps\\Vornex"),
            u"C:\\Apps\\Vornex\\Caf\\xE9 has no Windows name (its name on the machine is not UTF-8)");

  SetLastError(0);
  EXPECT_FALSE(win32::MapPath(u"C:\\Caf\xD800", host));
  EXPECT_EQ(GetLastError(), 123u);  // ERROR_INVALID_NAME
  EXPECT_EQ(win32::OpenClosedFolder(u"C:\\Caf\xD800", true).problem,
            u"C:\\Caf\xD800 names no folder of this machine");
}

// ----------------------------------------------------------- the kinds

// Each failure carries the kind of its cause, by which a caller tells what
// it asks of an administrator: the look and both holds (one that makes
// nothing, one that makes the missing levels) give the kind of what they
// found, none where they passed.
struct KindCase {
  const char* name;
  std::function<void(const fs::path& c, const fs::path& outside)> arrange;
  win32::FolderFault look, open, make;  // UserCanChangeFolder; OpenClosedFolder without and with `make`
  const char16_t* folder = u"C:\\Apps\\Vornex";
};

void PrintTo(const KindCase& k, std::ostream* os) { *os << k.name; }

class FaultKinds : public Route, public ::testing::WithParamInterface<KindCase> {
 protected:
  void TearDown() override {
    std::lock_guard lock(g_seam);
    g_forgedList.reset();
    g_failFchmod = 0;
  }
};

TEST_P(FaultKinds, AreTheCausesOwn) {
  const KindCase& k = GetParam();
  k.arrange(c(), outside_);
  if (HasFailure()) return;
  win32::FolderFault looked = win32::FolderFault::kCannotMake;  // none that a look gives
  const std::u16string why = win32::UserCanChangeFolder(k.folder, &looked);
  EXPECT_EQ(looked, k.look) << win32::Utf16ToUtf8(why);
  EXPECT_EQ(why.empty(), k.look == win32::FolderFault::kNone) << win32::Utf16ToUtf8(why);
  for (const bool make : {false, true}) {
    SCOPED_TRACE(make ? "a hold that makes" : "a hold");
    const win32::ClosedFolder held = win32::OpenClosedFolder(k.folder, make);
    if (held.fd >= 0) ::close(held.fd);
    const win32::FolderFault want = make ? k.make : k.open;
    EXPECT_EQ(held.fault, want) << win32::Utf16ToUtf8(held.problem);
    EXPECT_EQ(held.problem.empty(), want == win32::FolderFault::kNone) << win32::Utf16ToUtf8(held.problem);
  }
}

using win32::FolderFault;
const KindCase kKinds[] = {
    {"nothing there", [](const fs::path&, const fs::path&) {}, FolderFault::kNone, FolderFault::kNotThere,
     FolderFault::kNone},
    {"a level that cannot be made",
     [](const fs::path&, const fs::path&) {
       std::lock_guard lock(g_seam);
       g_failFchmod = EIO;  // the first fchmod: the making's
     },
     FolderFault::kNone, FolderFault::kNotThere, FolderFault::kCannotMake},
    {"a file where a level belongs",
     [](const fs::path& c, const fs::path&) { machinetest::WriteHostFile(c / "Apps", "x"); }, FolderFault::kNone,
     FolderFault::kNotAFolder, FolderFault::kNotAFolder},
    {"an administrator's link on the way to nothing",
     [](const fs::path& c, const fs::path& outside) { fs::create_directory_symlink(outside / "gone", c / "Apps"); },
     FolderFault::kNotThere, FolderFault::kNotThere, FolderFault::kNotThere},
    {"an administrator's link on the way to a file",
     [](const fs::path& c, const fs::path& outside) {
       machinetest::WriteHostFile(outside / "file", "x");
       fs::create_symlink(outside / "file", c / "Apps");
     },
     FolderFault::kNotAFolder, FolderFault::kNotAFolder, FolderFault::kNotAFolder},
    {"a level of the user's",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       Own(c / "Apps", User());
     },
     FolderFault::kUserCanChange, FolderFault::kUserCanChange, FolderFault::kUserCanChange},
    {"a link of the user's on the way",
     [](const fs::path& c, const fs::path& outside) {
       MakeDir(outside / "Apps" / "Vornex", 0755);
       fs::create_directory_symlink(outside / "Apps", c / "Apps");
       Own(c / "Apps", User());
     },
     FolderFault::kUserCanChange, FolderFault::kUserCanChange, FolderFault::kUserCanChange},
    {"a default list where the missing level is made",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps", 0755);
       Set(c / "Apps", "default", {{kUser, 7, User()}});
     },
     FolderFault::kUserCanChange, FolderFault::kUserCanChange, FolderFault::kUserCanChange},
    {"a level whose access list cannot be read",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       struct stat st {};
       ASSERT_EQ(::stat((c / "Apps").c_str(), &st), 0);
       std::lock_guard lock(g_seam);
       g_forgedList = ForgedList{st.st_dev, st.st_ino, "system.posix_acl_access", "", EIO};
     },
     FolderFault::kCannotLook, FolderFault::kCannotLook, FolderFault::kCannotLook},
    {"a link below it that leads back to it",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "Apps" / "Vornex", 0755);
       fs::create_directory_symlink(".", c / "Apps" / "Vornex" / "self");
     },
     FolderFault::kCannotLook, FolderFault::kCannotLook, FolderFault::kCannotLook},
    {"two levels that differ only in case",
     [](const fs::path& c, const fs::path&) {
       MakeDir(c / "apps", 0755);
       MakeDir(c / "APPS", 0755);
     },
     FolderFault::kNoOneFolder, FolderFault::kNoOneFolder, FolderFault::kNoOneFolder},
    {"a level that reads as the name only without a Windows name",
     [](const fs::path& c, const fs::path&) { MakeDir(c / "Caf\xE9", 0755); }, FolderFault::kNoWindowsName,
     FolderFault::kNoWindowsName, FolderFault::kNoWindowsName, u"C:\\Caf\uFFFD\\Vornex"},
    {"an entry below it with no Windows name",
     [](const fs::path& c, const fs::path&) { MakeDir(c / "Apps" / "Vornex" / "Caf\xE9", 0755); },
     FolderFault::kNoWindowsName, FolderFault::kNoWindowsName, FolderFault::kNoWindowsName},
};

INSTANTIATE_TEST_SUITE_P(Route, FaultKinds, ::testing::ValuesIn(kKinds), Name<KindCase>);

// A name's control characters are shown escaped in what the rule says, as
// a host name's bytes that spell no character are: the text reaches a
// console or a box, where the raw character would act instead of showing.
TEST_F(Route, AControlCharacterOfANameIsShownEscaped) {
  MakeDir(c() / "Apps" / "Vornex", 0755);
  const fs::path below = c() / "Apps" / "Vornex" / "a\x01z\x7F";
  MakeDir(below, 0755);
  Own(below, User());
  EXPECT_EQ(win32::UserCanChangeFolder(u"C:\\Apps\\Vornex"), u"C:\\Apps\\Vornex\\a\\x01z\\x7F: it is the user's account's");
  EXPECT_EQ(win32::OpenClosedFolder(u"Ap\x1Bps", true).problem, u"Ap\\x1Bps has no drive");
  EXPECT_EQ(win32::OpenClosedFolder(u"C:\\Ap\x1Bps", true).problem, u"C:\\Ap\\x1Bps names no folder of this machine");
}

// ----------------------------------------------------------- the making

// The umask of the process for as long as the object lives.
struct Umask {
  explicit Umask(mode_t mask) : old(::umask(mask)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

// A level made in a folder whose default list would hand the user read
// and write: the level made has no list at all, its mode 0755 under any
// umask.
TEST_F(Route, ALevelMadeInheritsNoList) {
  for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    fs::remove_all(c() / "Apps");
    MakeDir(c() / "Apps", 0755);
    // Read and enter only: no reason to refuse, but nothing to hand down.
    Set(c() / "Apps", "default", {{kUser, 5, User()}});
    const Umask umask(mask);
    const win32::ClosedFolder made = win32::OpenClosedFolder(u"C:\\Apps\\Vornex\\Sub", true);
    ASSERT_GE(made.fd, 0) << win32::Utf16ToUtf8(made.problem);
    ::close(made.fd);
    for (const char* level : {"Apps/Vornex", "Apps/Vornex/Sub"}) {
      EXPECT_FALSE(accesslist::Has(c() / level, "access")) << level;
      EXPECT_FALSE(accesslist::Has(c() / level, "default")) << level;
      struct stat st {};
      ASSERT_EQ(::lstat((c() / level).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0755u) << level;
    }
  }
}

// A level the user's account makes between the look for it and its making
// (as the level is made under a name of its own, to be renamed into place)
// is looked at as one that was there.
TEST_F(Route, ALevelMadeBySomeoneElseAsItIsMadeIsLookedAtAsThere) {
  MakeDir(c() / "Apps", 0755);
  const fs::path vornex = c() / "Apps" / "Vornex";
  g_beforeMkdirat = [&](int, const char* name) {
    if (std::string_view(name).rfind("Vornex", 0) != 0) return;
    fs::create_directory(vornex);
    Own(vornex, User());
  };
  const win32::ClosedFolder made = win32::OpenClosedFolder(u"C:\\Apps\\Vornex\\Sub", true);
  EXPECT_EQ(Take(g_beforeMkdirat), nullptr) << "the seam did not fire";
  EXPECT_EQ(made.fd, -1);
  EXPECT_EQ(made.problem, u"C:\\Apps\\Vornex: it is the user's account's");
  EXPECT_TRUE(made.made.empty());
  EXPECT_FALSE(fs::exists(vornex / "Sub"));
  EXPECT_EQ(Names(c() / "Apps"), std::set<std::string>{"Vornex"}) << "the level made under its own name is left";
}

// A level that cannot be given its mode never appears at its name: what
// was made under a name of its own is removed, and nothing is named made.
// One put in the place of a level just made, between its making and its
// opening, is neither named made nor removed.
TEST_F(Route, ALevelMadeThatFailsIsNamedOnlyWhereItIsTheOneMade) {
  {
    std::lock_guard lock(g_seam);
    g_failFchmod = EIO;
  }
  const win32::ClosedFolder failed = win32::OpenClosedFolder(u"C:\\Apps\\Vornex", true);
  EXPECT_EQ(failed.fd, -1);
  EXPECT_EQ(failed.problem, u"C:\\Apps cannot be made (Input/output error)");
  EXPECT_TRUE(failed.made.empty());
  EXPECT_TRUE(failed.levels.empty());
  for (const std::string& name : Names(c())) EXPECT_EQ(name.rfind("Apps", 0), std::string::npos) << name << " is left";

  struct Replacement {
    const char* what;
    std::function<void(const fs::path&)> put;
  } replacements[] = {
      {"a folder of the user's",
       [](const fs::path& p) {
         fs::create_directory(p);
         Own(p, User());
       }},
      {"a folder of the user's closed to others as a level just made is",
       [](const fs::path& p) {
         MakeDir(p, 0700);
         Own(p, User());
       }},
      {"an administrator's folder open to others", [](const fs::path& p) { MakeDir(p, 0755); }},
      {"a link", [this](const fs::path& p) { fs::create_directory_symlink(outside_, p); }},
  };
  for (const Replacement& r : replacements) {
    SCOPED_TRACE(r.what);
    fs::path at;
    g_afterMkdirat = [&](int, const char* name) {
      at = c() / name;
      fs::remove(at);
      r.put(at);
    };
    const win32::ClosedFolder replaced = win32::OpenClosedFolder(u"C:\\Apps\\Vornex", true);
    EXPECT_EQ(Take(g_afterMkdirat), nullptr) << "the seam did not fire";
    EXPECT_EQ(replaced.fd, -1);
    EXPECT_EQ(replaced.problem, u"C:\\Apps was replaced as it was made");
    EXPECT_TRUE(replaced.made.empty());
    EXPECT_TRUE(fs::exists(fs::symlink_status(at))) << "what was put there stays";
    EXPECT_FALSE(fs::exists(fs::symlink_status(c() / "Apps")));
    fs::remove_all(at);
  }
}

// What the stand-in makes in a folder of the user's is the user's (as on
// Windows it inherits its folder's access), but only what it made: a link
// put at a folder just made, or a second name a file just made got, is
// given nothing, nor is what it leads to.
TEST_F(Route, NothingIsGivenAwayThroughWhatIsPutAtAnEntryJustMade) {
  const fs::path desktop = c() / "Users" / "User" / "Desktop";
  const auto owner = [](const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? static_cast<long>(st.st_uid) : -1L;
  };
  ASSERT_EQ(owner(desktop), User());
  g_afterMkdirat = [&](int, const char* name) {
    if (std::string_view(name) != "made") return;
    fs::remove(desktop / name);
    fs::create_directory_symlink(outside_, desktop / name);
  };
  CreateDirectoryW(u"C:\\Users\\User\\Desktop\\made", nullptr);
  EXPECT_EQ(Take(g_afterMkdirat), nullptr) << "the seam did not fire";
  EXPECT_EQ(owner(outside_), 0) << "the folder a link put at the name leads to was given away";

  g_afterCreate = [&](int, const char* name) {
    if (std::string_view(name) != "made.txt") return;
    ASSERT_EQ(::link((desktop / name).c_str(), (desktop / "other").c_str()), 0);
  };
  CFile file;
  EXPECT_TRUE(file.OpenNew(u"C:\\Users\\User\\Desktop\\made.txt"));
  file.Close();
  EXPECT_EQ(Take(g_afterCreate), nullptr) << "the seam did not fire";
  EXPECT_EQ(owner(desktop / "other"), 0) << "a file with another name was given away";
}

// The stand-in's own files and folders, laid out in a root whose default
// access list would hand the user's account write: none keeps a list.
TEST(OwnFiles, KeepNoListInheritedFromTheFolderAbove) {
  if (::geteuid() != 0) GTEST_SKIP() << "a root laid out unprivileged has one account";
  const fs::path root = machinetest::MakeTempRoot("vxlists");
  Set(root, "default", {{kUser, 7, 65534}});
  win32::SetMachineRoot(root);
  win32::GetMachineInfo();
  for (const std::string& own :
       std::vector<std::string>{"machine.lock", "kernel", "kernel/temporaries",
                                "kernel/temporaries/" + std::to_string(::getpid())}) {
    EXPECT_TRUE(fs::exists(root / own)) << own;
    EXPECT_FALSE(accesslist::Has(root / own, "access")) << own;
    EXPECT_FALSE(accesslist::Has(root / own, "default")) << own;
  }
  machinetest::RemoveRoot(root);
}

// ----------------------------------------------------------- a link's text

// A link is followed by the text of the entry looked at: replaced, as its
// text is read, by a link of the user's to a folder that passes as well,
// the folder held is still the one the link looked at led to.
TEST_F(Route, ALinkIsFollowedByTheTextOfTheEntryLookedAt) {
  MakeDir(c() / "Apps", 0755);
  MakeDir(outside_ / "real", 0755);
  MakeDir(outside_ / "other", 0755);
  const fs::path link = c() / "Apps" / "Vornex";
  fs::create_directory_symlink(outside_ / "real", link);
  g_beforeReadlinkat = [&](int, const char*) {
    fs::create_directory_symlink(outside_ / "other", c() / "Apps" / "swap");
    Own(c() / "Apps" / "swap", User());
    fs::rename(c() / "Apps" / "swap", link);
  };
  const win32::ClosedFolder held = win32::OpenClosedFolder(u"C:\\Apps\\Vornex", false);
  EXPECT_EQ(Take(g_beforeReadlinkat), nullptr) << "the seam did not fire";
  ASSERT_GE(held.fd, 0) << win32::Utf16ToUtf8(held.problem);
  const int real = ::open((outside_ / "real").c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_TRUE(win32::SameFile(held.fd, real));
  ::close(real);
  ::close(held.fd);
}

// The levels of a link's route are opened one at a time after its text is
// read: one the user's account changes into a link of its own in between
// is looked at as it is then.
TEST_F(Route, ALevelOfALinksRouteChangedAfterItsTextIsReadFails) {
  MakeDir(c() / "Apps", 0755);
  MakeDir(outside_ / "real" / "Vornex", 0755);
  MakeDir(outside_ / "mine" / "Vornex", 0755);
  Own(outside_ / "mine", User());
  fs::create_directory_symlink(outside_ / "real" / "Vornex", c() / "Apps" / "Vornex");
  g_beforeReadlinkat = [&](int, const char*) {
    fs::rename(outside_ / "real", outside_ / "real.away");
    fs::create_directory_symlink(outside_ / "mine", outside_ / "real");
    Own(outside_ / "real", User());
  };
  const std::u16string why = win32::UserCanChangeFolder(u"C:\\Apps\\Vornex");
  EXPECT_EQ(Take(g_beforeReadlinkat), nullptr) << "the seam did not fire";
  EXPECT_EQ(why, u"C:\\Apps\\Vornex leads through " + Host(outside_) +
                     u"/real, a link the user's account made, which leads where it chooses");
}

// ------------------------------------------------- a host file to start

// A host file an elevated run starts or copies (a system program, the
// medium's program) is opened only from where no other account may change
// it, as it was when looked at: every level from "/" walked, a link
// followed only where it is root's, the file root's, closed to every other
// account, a file and no pipe (which would hold the open up), and still
// the entry looked at when it is opened. `arrange` lays the folder
// <outside>/sys out with the file prog; `atOpen` is what another process
// does right before the file's own open; `why` what is said after the
// path it names (empty: opened).
struct HostFileCase {
  const char* name;
  std::function<void(const fs::path& outside)> arrange;
  std::function<void(const fs::path& outside)> atOpen;
  const char* at;   // the path named, below <outside>
  std::string why;  // what follows it ("%": the user's account); empty: opened
};

class HostFile : public Route, public ::testing::WithParamInterface<HostFileCase> {};

constexpr const char kNothingBelow[] =
    ", and an elevated run takes no program or library from below a folder another account may change: put it "
    "below folders that are root's and closed to every other account";

void RootFile(const fs::path& file, unsigned mode) {
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr) << file;
  std::fputs("program\n", f);
  std::fclose(f);
  ASSERT_EQ(::chmod(file.c_str(), mode), 0) << file;
}

TEST_P(HostFile, IsOpenedOnlyFromWhereNoOtherAccountMayChangeIt) {
  const HostFileCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "the run is not elevated";
  const fs::path outside = fs::canonical(outside_);
  // The route from "/" to the test's folders must itself be closed, as a
  // machine root's is: else every row would fail on the way there.
  {
    std::string why;
    const fs::path probe = outside / "probe";
    RootFile(probe, 0644);
    const int fd = win32::OpenClosedHostFile(probe.string(), why);
    if (fd < 0) GTEST_SKIP() << "the temporary folder's route is not closed here: " << why;
    ::close(fd);
  }
  c.arrange(outside);
  if (c.atOpen) g_beforeOpenToRead = [&c, &outside](int, const char*) { c.atOpen(outside); };
  const fs::path file = outside / "sys" / "prog";
  std::string why;
  // A pipe at the name must not hold the open up: the call runs apart,
  // and a writer is let in only where it has not ended by then.
  auto opened = std::async(std::launch::async, [&file, &why] { return win32::OpenClosedHostFile(file.string(), why); });
  if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
    opened.wait();
    if (writer >= 0) ::close(writer);
    FAIL() << "the open waited at what was at the name";
  }
  const int fd = opened.get();
  if (c.atOpen) {
    EXPECT_EQ(Take(g_beforeOpenToRead), nullptr) << "the seam did not fire";
  }
  if (c.why.empty()) {
    ASSERT_GE(fd, 0) << why;
    const int real = ::open((outside / "real" / "prog").c_str(), O_RDONLY);
    EXPECT_TRUE(win32::SameFile(fd, real)) << "another file was opened";
    ::close(real);
    ::close(fd);
    return;
  }
  EXPECT_LT(fd, 0);
  if (fd >= 0) ::close(fd);
  std::string said = c.why;
  if (said.find('%') != std::string::npos) said.replace(said.find('%'), 1, std::to_string(User()));
  EXPECT_EQ(why, (outside / c.at).string() + said);
}

// <outside>/real holds prog, a file of root's 0644; <outside>/sys is the
// folder itself, or a link to it.
void RealFolder(const fs::path& outside, unsigned mode = 0644) {
  MakeDir(outside / "real", 0755);
  RootFile(outside / "real" / "prog", mode);
}
void SysIsReal(const fs::path& outside) { fs::rename(outside / "real", outside / "sys"), fs::create_directory_symlink("sys", outside / "real"); }

const HostFileCase kHostFiles[] = {
    {"a file of roots in closed folders", [](const fs::path& o) { RealFolder(o), SysIsReal(o); }, nullptr, "", ""},
    {"through a link of roots", [](const fs::path& o) { RealFolder(o), fs::create_directory_symlink(o / "real", o / "sys"); },
     nullptr, "", ""},
    {"through a link of the users account",
     [](const fs::path& o) {
       RealFolder(o);
       fs::create_directory_symlink(o / "real", o / "sys");
       Own(o / "sys", User());
     },
     nullptr, "sys", std::string(" is a link of the host account %'s") + kNothingBelow},
    {"a file every account may write", [](const fs::path& o) { RealFolder(o, 0666), SysIsReal(o); }, nullptr, "sys/prog",
     std::string(" may be written by another account (its mode 0666 lets every account write it)") + kNothingBelow},
    {"a file of the users account",
     [](const fs::path& o) {
       RealFolder(o);
       SysIsReal(o);
       Own(o / "sys" / "prog", User());
     },
     nullptr, "sys/prog", std::string(" is the host account %'s") + kNothingBelow},
    {"a pipe at the name",
     [](const fs::path& o) {
       MakeDir(o / "sys", 0755);
       ASSERT_EQ(::mkfifo((o / "sys" / "prog").c_str(), 0600), 0);
     },
     nullptr, "sys/prog", " is not a file"},
    {"another file of roots put at the name right before its open",
     [](const fs::path& o) { RealFolder(o), SysIsReal(o), RootFile(o / "sys" / "other", 0644); },
     [](const fs::path& o) { fs::rename(o / "sys" / "other", o / "sys" / "prog"); }, "sys/prog",
     " was replaced as it was opened"},
    {"a link of roots put at the name right before its open",
     [](const fs::path& o) { RealFolder(o), SysIsReal(o), RootFile(o / "sys" / "other", 0644); },
     [](const fs::path& o) {
       fs::create_symlink("other", o / "sys" / "swap");
       fs::rename(o / "sys" / "swap", o / "sys" / "prog");
     },
     "sys/prog", " cannot be opened (Too many levels of symbolic links)"},
};
INSTANTIATE_TEST_SUITE_P(Route, HostFile, ::testing::ValuesIn(kHostFiles), Name<HostFileCase>);

}  // namespace
