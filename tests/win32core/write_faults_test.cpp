// The write faults a test can switch on: each kind of write, failed at the
// call that makes it, reports the full disk as that call reports it and
// leaves no part of the failed write behind; off, nothing is counted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "support/command.h"
#include "support/temp_machine.h"
#include "win32core/faults.h"
#include "win32core/file.h"
#include "win32core/ini.h"
#include "win32core/registry.h"

namespace fs = std::filesystem;

namespace {

constexpr DWORD kDiskFull = 112;

// Counts (and fails write `failAt`) while it lives.
class Counting {
 public:
  Counting(const fs::path& file, long failAt) : file_(file) {
    EXPECT_TRUE(win32::faults::Configure(std::to_string(failAt) + ":" + file.string()));
  }
  ~Counting() { win32::faults::Configure(""); }
  // The counted writes: "<kind> <target's file name>[ failed]" each.
  std::vector<std::string> Writes() const {
    std::vector<std::string> out;
    std::istringstream in(machinetest::ReadHostFile(file_));
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
      if (f.size() < 4) continue;
      out.push_back(f[1] + " " + fs::path(f[3]).filename().string() + (f.size() > 4 ? " " + f[4] : ""));
    }
    return out;
  }

 private:
  fs::path file_;
};

// Where a count of the machine `m` goes: a file in a folder of this
// account's beside its root, closed to every other account, made new by
// the count (the folder goes with RemoveCountFolder).
fs::path CountFile(const TempMachine& m) {
  const fs::path folder = m.root().parent_path() / (m.root().filename().string() + "-count");
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  return folder / "writes";
}
void RemoveCountFolder(const TempMachine& m) {
  fs::remove_all(m.root().parent_path() / (m.root().filename().string() + "-count"));
}

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WriteFaults, EachWriteFailsWithTheFullDiskAndLeavesNothingOfItself) {
  struct Case {
    const char* name;
    long failAt;
    std::vector<std::string> writes;  // as counted, the failing one marked
    const char* left;                 // a file the failed write leaves, or none
    std::function<DWORD()> write;     // the error the call reports, ERROR_SUCCESS when none
  };
  const std::u16string dir = u"C:\\Users\\Public\\Documents";
  const auto lastError = [](BOOL ok) -> DWORD { return ok ? ERROR_SUCCESS : GetLastError(); };
  const auto cfileWrite = [&]() -> DWORD {
    CFile f;
    if (!f.Open((dir + u"\\log.txt").c_str(), CFile::modeCreate | CFile::modeWrite)) return GetLastError();
    try {
      f.Write("0123456789", 10);
    } catch (const CFileException& e) {
      return e.m_cause == CFileException::diskFull ? static_cast<DWORD>(e.m_lOsError) : ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
  };
  const auto regSet = []() -> DWORD {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx", 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
    const LSTATUS r = RegSetValueExW(k, u"new", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"v"), 4);
    RegCloseKey(k);
    return static_cast<DWORD>(r);
  };
  const auto ini = [&] {
    return lastError(WritePrivateProfileStringW(u"S", u"new", u"v", (dir + u"\\old.ini").c_str()));
  };
  const Case cases[] = {
      {"folder", 1, {"folder New failed"}, nullptr,
       [&] { return lastError(CreateDirectoryW((dir + u"\\New").c_str(), nullptr)); }},
      {"copy: the new file", 1, {"create copy.txt failed"}, nullptr,
       [&] { return lastError(CopyFileW((dir + u"\\old.txt").c_str(), (dir + u"\\copy.txt").c_str(), FALSE)); }},
      {"copy: its data", 2, {"create copy.txt", "data copy.txt failed"}, nullptr,
       [&] { return lastError(CopyFileW((dir + u"\\old.txt").c_str(), (dir + u"\\copy.txt").c_str(), FALSE)); }},
      // A file replaced by a copy keeps its bytes until the copy is whole.
      {"copy over a file: its data", 1, {"data old.txt failed"}, nullptr,
       [&] { return lastError(CopyFileW((dir + u"\\old.ini").c_str(), (dir + u"\\old.txt").c_str(), FALSE)); }},
      {"rename", 1, {"rename moved.txt failed"}, nullptr,
       [&] { return lastError(MoveFileExW((dir + u"\\old.txt").c_str(), (dir + u"\\moved.txt").c_str(), 0)); }},
      {"CFile: the new file", 1, {"create log.txt failed"}, nullptr, cfileWrite},
      // A file open for writing keeps what reached it, as on Windows.
      {"CFile: its data", 2, {"create log.txt", "data log.txt failed"}, "log.txt", cfileWrite},
      {"profile: the new file", 1, {"create old.ini.tmp failed"}, nullptr, ini},
      {"profile: its data", 2, {"create old.ini.tmp", "data old.ini.tmp failed"}, nullptr, ini},
      {"profile: the replacing", 3, {"create old.ini.tmp", "data old.ini.tmp", "rename old.ini failed"}, nullptr, ini},
      // A hive's save is one write, whatever files it takes.
      {"registry", 1, {"registry HKLM.hive failed"}, nullptr, regSet},
  };
  for (const Case& c : cases) {
    TempMachine m;
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Users\\Public\\Documents", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    const fs::path docs = m.host("C/Users/Public/Documents");
    machinetest::WriteHostFile(docs / "old.txt", std::string(1000, 'x'));
    machinetest::WriteHostFile(docs / "old.ini", "[S]\r\nold=1\r\n");
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
    std::vector<std::string> after = Entries(docs);
    if (c.left) after.push_back(c.left);
    std::sort(after.begin(), after.end());
    const std::string hive = m.ReadFile("registry/HKLM.hive");
    const std::vector<std::string> registry = Entries(m.host("registry"));
    DWORD error;
    std::vector<std::string> writes;
    {
      Counting counting(CountFile(m), c.failAt);
      error = c.write();
      writes = counting.Writes();
    }
    RemoveCountFolder(m);
    EXPECT_EQ(writes, c.writes) << c.name;
    EXPECT_EQ(error, c.writes.back().find("registry") == 0 ? static_cast<DWORD>(ERROR_CANTWRITE) : kDiskFull) << c.name;
    EXPECT_EQ(Entries(docs), after) << c.name;
    if (c.left) {
      EXPECT_EQ(machinetest::ReadHostFile(docs / c.left), "01234") << c.name;
    }
    EXPECT_EQ(machinetest::ReadHostFile(docs / "old.txt"), std::string(1000, 'x')) << c.name;
    EXPECT_EQ(machinetest::ReadHostFile(docs / "old.ini"), "[S]\r\nold=1\r\n") << c.name;
    EXPECT_EQ(m.ReadFile("registry/HKLM.hive"), hive) << c.name;
    EXPECT_EQ(Entries(m.host("registry")), registry) << c.name;
  }
}

// A key made with its value (RegSetKeyValueW), every missing level of it
// with it, is one save of the hive: no reader of the file finds the key
// without the value, and a full disk leaves neither.
TEST(WriteFaults, AKeyMadeWithItsValueIsOneSaveOfTheHive) {
  const auto make = [] {
    return static_cast<DWORD>(RegSetKeyValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vx\\New\\InprocServer32", nullptr,
                                              REG_SZ, u"C:\\Vx.dll", 20));
  };
  for (const long failAt : {0, 1}) {
    TempMachine m;
    const std::string hive = m.ReadFile("registry/HKLM.hive");
    DWORD error;
    std::vector<std::string> writes;
    {
      Counting counting(CountFile(m), failAt);
      error = make();
      writes = counting.Writes();
    }
    RemoveCountFolder(m);
    EXPECT_EQ(writes, std::vector<std::string>{failAt ? "registry HKLM.hive failed" : "registry HKLM.hive"});
    EXPECT_EQ(error, failAt ? static_cast<DWORD>(ERROR_CANTWRITE) : ERROR_SUCCESS);
    if (failAt) {
      EXPECT_EQ(m.ReadFile("registry/HKLM.hive"), hive);
    }
  }
}

TEST(WriteFaults, OffOrWithASettingNotUnderstoodNothingIsCounted) {
  TempMachine m;
  const fs::path file = CountFile(m);
  const struct {
    std::string setting;
    bool understood;
  } cases[] = {{"", true}, {"x:" + file.string(), false}, {"3", false}, {":" + file.string(), false}, {"3:", false}};
  int n = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(win32::faults::Configure(c.setting), c.understood) << c.setting;
    EXPECT_FALSE(win32::faults::On()) << c.setting;
    const std::u16string folder = u"C:\\F" + win32::Utf8ToUtf16(std::to_string(++n));
    EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << c.setting;
    EXPECT_FALSE(fs::exists(file)) << c.setting;
  }
  RemoveCountFolder(m);
}

// The count file is the counting run's own: made new, through no link, in
// a folder of the counting account's that no other account may write, in
// folders no other account may change. An entry at its name is never
// appended to, whoever made it, and keeps its bytes and mode (the count
// ends the process, as a count that cannot be kept does); the programs the
// run starts join the file it made, and only that one.
TEST(WriteFaults, CountOnlyIntoACountFileTheRunMadeNew) {
  TempMachine m;
  const fs::path base = m.root().parent_path() / (m.root().filename().string() + "-count");
  struct Case {
    const char* name;
    const char* counted;  // the count file, below `base`
    std::function<void(const fs::path& counted)> arrange;
    const char* dies;  // what the process says as it ends; empty: it counts
  };
  const std::string otherFile = "an administrator's file\n";
  const auto other = [&](const fs::path& p, fs::perms mode) {
    fs::create_directories(p.parent_path());
    machinetest::WriteHostFile(p, otherFile);
    fs::permissions(p, mode);
  };
  const fs::perms rw_r__r__ = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read;
  const char* const there = "cannot be used: an entry is at its name: a count file is only made new, never appended to";
  std::vector<Case> cases = {
      {"nothing at its name", "own/writes", [&](const fs::path& p) { fs::create_directories(p.parent_path()); }, ""},
      {"a count file already", "count/writes",
       [&](const fs::path& p) {
         fs::create_directories(p.parent_path());
         machinetest::WriteHostFile(p, "1\tdata\tx\tC/x\n");
         fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
       },
       there},
      {"an administrator's empty file", "empty/writes",
       [&](const fs::path& p) {
         fs::create_directories(p.parent_path());
         machinetest::WriteHostFile(p, "");
         fs::permissions(p, rw_r__r__);
       },
       there},
      {"a link at its name", "link/writes",
       [&](const fs::path& p) {
         other(base / "target", rw_r__r__);
         fs::create_directories(p.parent_path());
         fs::create_symlink(base / "target", p);
       },
       there},
      {"a link for its folder", "linked/writes",
       [&](const fs::path& p) {
         other(base / "real" / "writes", rw_r__r__);
         fs::create_directory_symlink(base / "real", p.parent_path());
       },
       "cannot be used: its folder cannot be opened without following a link"},
      {"a file of a second name", "second/writes",
       [&](const fs::path& p) {
         other(base / "second" / "first", rw_r__r__);
         fs::create_hard_link(base / "second" / "first", p);
       },
       there},
      {"in a folder every account may write", "open/writes",
       [&](const fs::path& p) {
         fs::create_directories(p.parent_path());
         fs::permissions(p.parent_path(), fs::perms::all);
       },
       "cannot be used: its folder, or one above it, may be changed by another account"},
      {"in a folder every account may make entries in", "sticky/writes",
       [&](const fs::path& p) {
         fs::create_directories(p.parent_path());
         fs::permissions(p.parent_path(), fs::perms::all | fs::perms::sticky_bit);
       },
       "cannot be used: its folder is not this account's own, closed to every other account"},
  };
  if (::geteuid() == 0)
    cases.push_back({"in a folder of another account's", "others/writes",
                     [&](const fs::path& p) {
                       fs::create_directories(p.parent_path());
                       ASSERT_EQ(::chown(p.parent_path().c_str(), 65534, 65534), 0);
                     },
                     "cannot be used: its folder, or one above it, may be changed by another account"});
  // What each file below `base` holds, with its mode.
  const auto shown = [&] {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(base)) {
      if (fs::is_symlink(e.symlink_status()) || !e.is_regular_file()) continue;
      out += e.path().string() + " " + std::to_string(static_cast<int>(e.status().permissions())) + " " +
             machinetest::ReadHostFile(e.path()) + "\n";
    }
    return out;
  };
  for (const Case& c : cases) {
    fs::remove_all(base);
    fs::create_directories(base);
    fs::permissions(base, fs::perms::owner_all);
    const fs::path counted = base / c.counted;
    c.arrange(counted);
    const std::string before = shown();
    const auto write = [&] {
      win32::faults::Configure("0:" + counted.string());
      const bool written = win32::WriteMachineFile(m.host("C/x.ini"), "x");
      win32::faults::Configure("");
      return written;
    };
    if (*c.dies) {
      EXPECT_DEATH(write(), c.dies) << c.name;
      EXPECT_EQ(shown(), before) << c.name;
    } else {
      EXPECT_TRUE(write()) << c.name;
      EXPECT_EQ(machinetest::ReadHostFile(counted).substr(0, 9), "1\tcreate\t") << c.name;
      EXPECT_EQ(fs::status(counted).permissions(), fs::perms::owner_read | fs::perms::owner_write) << c.name;
    }
  }
  // A program the run starts joins the count through the descriptor its
  // start hands it (kMadeEnv naming it, with the file made and the run's
  // secret), and only so: one whose environment names no descriptor, a
  // descriptor of another file, one not open for appending, or one opened
  // again of the file (without the secret, or with another), does not;
  // nor does one that names another file, or the file once another is at
  // its name.
  fs::remove_all(base);
  fs::create_directories(base);
  fs::permissions(base, fs::perms::owner_all);
  const fs::path counted = base / "writes";
  ASSERT_TRUE(win32::faults::Configure("0:" + counted.string()));
  ASSERT_TRUE(win32::WriteMachineFile(m.host("C/x.ini"), "x"));
  const int handed = ::dup(win32::faults::CountFileFd());  // as a start keeps it open in the program
  ASSERT_GE(handed, 0);
  const std::string made = win32::faults::HandedCount(handed);
  ::setenv(win32::faults::kMadeEnv, made.c_str(), 1);
  ASSERT_TRUE(win32::faults::Configure("0:" + counted.string()));  // as the program started does
  EXPECT_EQ(std::getenv(win32::faults::kMadeEnv), nullptr) << "the hand-over is not passed on by name";
  EXPECT_TRUE(win32::WriteMachineFile(m.host("C/y.ini"), "y"));
  const std::string lines = machinetest::ReadHostFile(counted);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 6) << lines;
  const std::string identity = made.substr(made.find(':') + 1);  // "<device>:<inode>:<secret>:<FILE>"
  const std::string device = identity.substr(0, identity.find(':', identity.find(':') + 1));  // "<device>:<inode>"
  const int readOnly = ::open(counted.c_str(), O_RDONLY | O_CLOEXEC);
  const int again = ::open(counted.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  const int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const auto startedWith = [&](const std::string& env) {
    ::setenv(win32::faults::kMadeEnv, env.c_str(), 1);
    win32::faults::Configure("0:" + counted.string());
    win32::WriteMachineFile(m.host("C/z.ini"), "z");
  };
  const char* const notMade = "cannot be used: it is not the count file this run made";
  EXPECT_DEATH(startedWith(""), there);
  EXPECT_DEATH(startedWith(identity), notMade) << "the identity and the name alone";
  EXPECT_DEATH(startedWith("1:2:" + counted.string()), notMade);
  EXPECT_DEATH(startedWith("999:" + identity), notMade) << "a descriptor not handed over";
  EXPECT_DEATH(startedWith(std::to_string(readOnly) + ":" + identity), notMade) << "open for reading only";
  EXPECT_DEATH(startedWith(std::to_string(folder) + ":" + identity), notMade) << "another entry";
  EXPECT_DEATH(startedWith(made + "x"), there);
  EXPECT_DEATH(startedWith(std::to_string(again) + ":" + device + ":" + counted.string()), notMade)
      << "opened again, with no secret";
  char mark[65] = {};
  ASSERT_EQ(::getxattr(counted.c_str(), "user.vornex.count", mark, sizeof mark - 1), 64);
  // The mark is the secret's SHA-256, as any other tool gives it.
  const std::size_t from = device.size() + 1;
  const std::string secret = identity.substr(from, identity.find(':', from) - from);
  const vxtest::Command summed = vxtest::runCommand("printf %s " + secret + " | sha256sum");
  ASSERT_EQ(summed.status, 0) << summed.out;
  EXPECT_EQ(std::string(mark), summed.out.substr(0, 64)) << "the mark of the secret " << secret;
  EXPECT_DEATH(startedWith(std::to_string(again) + ":" + device + ":" + mark + ":" + counted.string()), notMade)
      << "opened again, with the file's mark for the secret";
  // Another file at its name: the file handed is no longer the count.
  const fs::path aside = base / "aside";
  fs::rename(counted, aside);
  machinetest::WriteHostFile(counted, "");
  fs::permissions(counted, fs::perms::owner_read | fs::perms::owner_write);
  // (Handed as a start would: a descriptor of its own, which the count's
  // own, closed as the program configures, is not.)
  const int kept = ::dup(handed);
  EXPECT_DEATH(startedWith(win32::faults::HandedCount(kept)), notMade) << "the file handed once another is at its name";
  ::close(kept);
  fs::remove(counted);
  fs::rename(aside, counted);
  EXPECT_EQ(machinetest::ReadHostFile(counted), lines);
  ::close(again);
  ::close(readOnly);
  ::close(folder);
  ::close(handed);
  win32::faults::Configure("");
  EXPECT_EQ(std::getenv(win32::faults::kMadeEnv), nullptr);
  fs::remove_all(base);
}

}  // namespace
