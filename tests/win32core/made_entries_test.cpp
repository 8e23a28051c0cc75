// What the stand-in makes: a folder 0755, a file 0644, a copy its
// source's mode less the right of others to write it, whatever the
// process's umask; made in a folder of another account's (the user's), the
// entry is that account's, as on Windows a new entry inherits its folder's
// access. And a root laid out privileged: drive C: and the system's
// temporary folder open to every account (sticky), the user's profile the
// user's, the stand-in's own files and folders closed to other accounts.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_machine.h"
#include "win32core/closedfolder.h"
#include "win32core/file.h"
#include "win32core/ini.h"
#include "win32core/registry.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kUser = 65534;

// "<mode in octal> <owner>" of an entry.
std::string ModeAndOwner(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return "missing";
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return std::string(mode) + " " + std::to_string(st.st_uid);
}

// The umask of the process for as long as the object lives.
struct Umask {
  explicit Umask(mode_t mask) : old(::umask(mask)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

TEST(MadeEntries, HaveTheirModesWhateverTheUmaskAndTheOwnerOfTheirFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged process gives an entry to another account";
  const struct Case {
    const char* what;
    std::function<bool()> make;  // makes C:\Dir\made
    const char* mode;
  } cases[] = {
      {"a folder", [] { return CreateDirectoryW(u"C:\\Dir\\made", nullptr) != FALSE; }, "0755"},
      {"a file created",
       [] {
         CFile f;
         return f.Open(u"C:\\Dir\\made", CFile::modeCreate | CFile::modeWrite) != FALSE;
       },
       "0644"},
      {"a file made new",
       [] {
         CFile f;
         return f.OpenNew(u"C:\\Dir\\made") != FALSE;
       },
       "0644"},
      {"a temporary renamed over the file",
       [] {
         CFile f;
         if (!f.OpenTemporaryFor(u"C:\\Dir\\made")) return false;
         const CString tmp = f.GetFilePath();
         f.Close();
         return MoveFileExW(tmp, u"C:\\Dir\\made", MOVEFILE_REPLACE_EXISTING) != FALSE;
       },
       "0644"},
      {"a file of the C run time",
       [] {
         FILE* f = CrtFOpen("C:\\Dir\\made", "wb");
         return f && std::fclose(f) == 0;
       },
       "0644"},
      {"an INI file", [] { return WritePrivateProfileStringW(u"S", u"K", u"V", u"C:\\Dir\\made") != FALSE; },
       "0644"},
      // A copy has the mode of what its name says it is (data here),
      // never its source's (0777).
      {"a new copy", [] { return CopyFileW(u"C:\\Source\\tool.exe", u"C:\\Dir\\made", TRUE) != FALSE; }, "0644"},
      {"a copy over a file",
       [] {
         CFile f;
         return f.OpenNew(u"C:\\Dir\\made") && (f.Close(), true) &&
                CopyFileW(u"C:\\Source\\tool.exe", u"C:\\Dir\\made", FALSE) != FALSE;
       },
       "0644"},
  };
  for (const Case& c : cases) {
    for (const uid_t folderOwner : {uid_t{0}, kUser})
      for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
        SCOPED_TRACE(std::string(c.what) + (folderOwner ? " in a folder of the user's" : " in a folder of its own") +
                     (mask ? ", umask 077" : ", umask 000"));
        TempMachine m;
        m.WriteFile("C/Source/tool.exe", "tool");
        fs::permissions(m.host("C/Source/tool.exe"), fs::perms::all);
        fs::create_directories(m.host("C/Dir"));
        ASSERT_EQ(::chown(m.host("C/Dir").c_str(), folderOwner, folderOwner), 0);
        const Umask umask(mask);
        ASSERT_TRUE(c.make()) << GetLastError();
        EXPECT_EQ(ModeAndOwner(m.host("C/Dir/made")), std::string(c.mode) + " " + std::to_string(folderOwner));
      }
  }
}

// A file put back (the bytes a roll-back saved of a file it replaced) has
// the owner it had and its mode less any set-id or sticky bit and less
// the group's and others' right to write it: whatever the file was, what
// is written as root now is nothing another account may change or run as
// its owner.
TEST(MadeEntries, AFilePutBackHasItsOwnerAndNoSetIdBitNorAnotherAccountsWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged process gives a file back to another account";
  const struct Case {
    mode_t was;
    const char* put;  // mode and owner after
  } cases[] = {
      {04755, "0755 65534"}, {02755, "0755 65534"}, {06775, "0755 65534"}, {01755, "0755 65534"},
      {0775, "0755 65534"},  {0666, "0644 65534"},  {0640, "0640 65534"},
  };
  TempMachine m;
  fs::create_directories(m.host("C/Dir"));
  const int dir = ::open(m.host("C/Dir").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.was);
    m.WriteFile("C/Dir/made.dll", "the job's copy");
    struct stat now {};
    ASSERT_EQ(::stat(m.host("C/Dir/made.dll").c_str(), &now), 0);
    struct stat was = now;
    was.st_mode = S_IFREG | c.was;
    was.st_uid = was.st_gid = kUser;
    ASSERT_TRUE(win32::PutBackFile(dir, "made.dll", "as it was", was, now));
    EXPECT_EQ(m.ReadFile("C/Dir/made.dll"), "as it was");
    EXPECT_EQ(ModeAndOwner(m.host("C/Dir/made.dll")), c.put);
  }
  ::close(dir);
}

// This program's own fsetxattr stands in front of the C library's: while
// a test arms it for the user's hive, its call on the hive's temporary
// (its path by its descriptor) first runs the test's act there, then
// fails with the error armed (0: the call is made).
std::function<void(const fs::path&)> g_atUsersList;
int g_usersListFails = 0;

}  // namespace

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  std::error_code ec;
  const fs::path file = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (!ec && file.filename().string().starts_with("HKCU.hive")) {
    if (g_atUsersList) g_atUsersList(file);
    if (g_usersListFails) {
      errno = g_usersListFails;
      return -1;
    }
  }
  return static_cast<int>(::syscall(SYS_fsetxattr, fd, name, value, size, flags));
}

namespace {

// Whether the shell command `command` succeeds as the host account
// `account` (its folders entered as they are), as a process of its own.
bool AsAccount(const std::string& account, const std::string& command) {
  return std::system(("setpriv --reuid=" + account + " --regid=" + account + " --clear-groups -- sh -c '" + command +
                      "' >/dev/null 2>&1")
                         .c_str()) == 0;
}
bool AccountReads(const std::string& account, const fs::path& file) {
  return AsAccount(account, "cat \"" + file.string() + "\"");
}

// A layout, or a save of the user's hive, on a host that refuses the
// hive's access list (a file system that keeps none): the layout fails,
// naming the hive and the cause, and leaves no machine.ini (the next use
// lays the root out again), and the save fails, the hive as it was: never
// a hive in place that the user's account cannot read.
TEST(MadeEntries, AnAccessListTheHostRefusesFailsTheUsersHiveSaid) {
  if (::geteuid() != 0) GTEST_SKIP() << "a root laid out unprivileged gives the user's hive no access list";
  const fs::path root = machinetest::MakeTempRoot("vxnoacl");
  const fs::path hive = root / "registry/HKCU.hive";
  g_usersListFails = EOPNOTSUPP;
  win32::SetMachineRoot(root);
  win32::GetMachineInfo();
  EXPECT_EQ(win32::MachineRootProblem(), hive.string() +
                                             " cannot be given the access list by which the user's account reads it "
                                             "(Operation not supported)");
  EXPECT_FALSE(fs::exists(root / "machine.ini"));
  EXPECT_FALSE(fs::exists(hive));
  EXPECT_FALSE(fs::exists(root / "C/Users/User")) << "the profile made was left";
  g_usersListFails = 0;
  win32::SetMachineRoot(root);
  win32::GetMachineInfo();
  EXPECT_EQ(win32::MachineRootProblem(), "");
  ASSERT_EQ(ModeAndOwner(hive), "0640 0");
  const std::string before = machinetest::ReadHostFile(hive);
  g_usersListFails = EOPNOTSUPP;
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halbrook", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_CANTWRITE);
  g_usersListFails = 0;
  EXPECT_EQ(machinetest::ReadHostFile(hive), before);
  EXPECT_EQ(ModeAndOwner(hive), "0640 0");
  machinetest::RemoveRoot(root);
}

// The user's hive is closed to every other account at each step of its
// writing, the layout's and a save's: as its temporary, whole, gets the
// access list that lets the user's account read it, no other account may
// read it, and once in place the user's account may.
TEST(MadeEntries, TheUsersHiveIsNeverOpenToAnotherAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "a root laid out unprivileged has one account";
  const struct {
    const char* name;
    bool save;  // a save of the hive; else the layout's
  } kWrites[] = {{"the layout's", false}, {"a save's", true}};
  for (const auto& w : kWrites) {
    SCOPED_TRACE(w.name);
    const fs::path root = machinetest::MakeTempRoot("vxhive");
    fs::permissions(root, fs::perms(0711));
    win32::SetMachineRoot(root);
    if (w.save) win32::GetMachineInfo();
    int looked = 0;
    bool otherRead = false;
    g_atUsersList = [&](const fs::path& file) {
      ++looked;
      otherRead = otherRead || AccountReads("4242", file);
    };
    if (w.save) {
      HKEY key = nullptr;
      EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halbrook", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                nullptr),
                ERROR_SUCCESS);
      RegCloseKey(key);
    } else {
      win32::GetMachineInfo();
    }
    g_atUsersList = nullptr;
    EXPECT_EQ(looked, 1);
    EXPECT_FALSE(otherRead) << "another account read the user's hive as it was written";
    EXPECT_TRUE(AccountReads(std::to_string(kUser), root / "registry/HKCU.hive"));
    EXPECT_FALSE(AccountReads("4242", root / "registry/HKCU.hive"));
    machinetest::RemoveRoot(root);
  }
}

// A root laid out privileged, whatever the umask (none, or one that
// closes everything to other accounts).
TEST(MadeEntries, ARootLaidOutPrivilegedGivesEachAccountItsPart) {
  if (::geteuid() != 0) GTEST_SKIP() << "a root laid out unprivileged has one account";
  for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE(mask ? "umask 077" : "umask 000");
    const fs::path root = machinetest::MakeTempRoot("vxlayout");
    {
      const Umask umask(mask);
      win32::SetMachineRoot(root);
      win32::GetMachineInfo();
    }
    const std::string user = std::to_string(kUser);
    const std::pair<std::string, std::string> expected[] = {
        {"machine.ini", "0644 0"},
        {"machine.lock", "0600 0"},
        {"C", "1777 0"},
        {"C/Windows", "0755 0"},
        {"C/Windows/System32", "0755 0"},
        {"C/Windows/Temp", "1777 0"},
        {"C/Program Files (x86)", "0755 0"},
        {"C/Users", "0755 0"},
        {"C/Users/Public/Desktop", "0755 0"},
        // The user's profile, every level of it closed to other accounts.
        {"C/Users/User", "0700 " + user},
        {"C/Users/User/Desktop", "0700 " + user},
        {"C/Users/User/AppData", "0700 " + user},
        {"C/Users/User/AppData/Local/Temp", "0700 " + user},
        {"C/Users/User/AppData/Roaming/Microsoft/Internet Explorer/Quick Launch", "0700 " + user},
        {"registry", "0755 0"},
        {"registry/HKLM.hive", "0644 0"},
        {"registry/HKCR.hive", "0644 0"},
        // The user's hive, read by the user's account alone through an
        // entry of its own in its access list (the mode's group bits show
        // the list's mask).
        {"registry/HKCU.hive", "0640 0"},
        {"kernel", "0700 0"},
        {"kernel/temporaries", "0700 0"},
        {"kernel/temporaries/" + std::to_string(::getpid()), "0600 0"},
    };
    for (const auto& [path, modeAndOwner] : expected) EXPECT_EQ(ModeAndOwner(root / path), modeAndOwner) << path;
    // And so after a save.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halbrook", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(ModeAndOwner(root / "registry/HKCU.hive"), "0640 0");
    // Every account may make a folder at C:\, its own.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // What another account, and the user's, may read there.
    const std::string hive = (root / "registry/HKCU.hive").string(), profile = (root / "C/Users/User").string();
    EXPECT_TRUE(AsAccount(user, "cat \"" + hive + "\" && ls \"" + profile + "/Desktop\""));
    EXPECT_FALSE(AccountReads("4242", hive));
    EXPECT_FALSE(AsAccount("4242", "ls \"" + profile + "\""));
    EXPECT_TRUE(AsAccount("4242", "ls \"" + (root / "C/Users/Public").string() + "\""));
    const std::string mine = (root / "C/Mine").string();
    EXPECT_TRUE(AsAccount(user, "mkdir \"" + mine + "\""));
    EXPECT_EQ(ModeAndOwner(mine).substr(5), user);
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Apps", nullptr));
    EXPECT_EQ(ModeAndOwner(root / "C/Apps"), "0755 0");
    machinetest::RemoveRoot(root);
  }
}

}  // namespace
