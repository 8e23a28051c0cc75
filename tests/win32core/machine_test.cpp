#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "support/file_size_limit.h"
#include "support/folder_reads.h"
#include "support/case_name.h"
#include "support/moved_drive.h"
#include "support/temp_machine.h"
#include "win32core/closedfolder.h"
#include "win32core/cstring.h"
#include "win32core/file.h"
#include "win32core/ini.h"
#include "win32core/registry.h"
#include "win32core/shell.h"

namespace {

TEST(MachineRoot, PathsMapCaseInsensitivelyWithEitherSeparator) {
  TempMachine m;
  m.WriteFile("C/Program Files/Halbrook/Setup.ini", "x");
  std::filesystem::path host;
  for (const char16_t* p : {u"C:\\Program Files\\Halbrook\\Setup.ini", u"c:/PROGRAM FILES/halbrook/setup.INI",
                            u"C:\\Program Files\\.\\X\\..\\Halbrook\\\\Setup.ini"}) {
    ASSERT_TRUE(win32::MapPath(p, host)) << CString(p);
    EXPECT_EQ(host, m.host("C/Program Files/Halbrook/Setup.ini")) << CString(p);
  }
  // A missing tail keeps the caller's spelling below the last existing folder.
  ASSERT_TRUE(win32::MapPath(u"C:\\program files\\NewDir\\A.txt", host));
  EXPECT_EQ(host, m.host("C/Program Files/NewDir/A.txt"));
  EXPECT_FALSE(win32::MapPath(u"Q:\\nothing", host));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(win32::MapPath(u"\\\\server\\share\\x", host));
  EXPECT_FALSE(win32::MapPath(u"C:\\bad|name", host));
  EXPECT_EQ(win32::NormalizeWindowsPath(u"c:/a/b/../c/"), u"C:\\a\\c");
  EXPECT_EQ(win32::HostToWindowsPath(m.host("C/Program Files/Halbrook")), u"C:\\Program Files\\Halbrook");
  EXPECT_EQ(win32::HostToWindowsPath("/definitely/not/on/a/drive"), u"");
}

TEST(MachineRoot, DriveFoldersAndProfileMappedDrives) {
  TempMachine m;
  std::filesystem::create_directories(m.host("D"));
  std::filesystem::create_directories(m.host("medium"));
  m.AddProfile("Drives", "E=medium\r\n");
  std::filesystem::path host;
  ASSERT_TRUE(win32::MapPath(u"d:\\Setup.ini", host));
  EXPECT_EQ(host, m.host("D/Setup.ini"));
  ASSERT_TRUE(win32::MapPath(u"E:\\Setup.ini", host));
  EXPECT_EQ(host, m.host("medium/Setup.ini"));
}

// A drive machine.ini names with a closing separator is the same folder:
// the names on it keep every level below it.
TEST(MachineRoot, ADriveNamedWithAClosingSeparatorKeepsEveryLevelBelowIt) {
  TempMachine m;
  m.WriteFile("other/Apps/a.txt", "x");
  m.AddProfile("Drives", "F=other/\r\n");
  EXPECT_EQ(win32::HostToWindowsPath(m.host("other/Apps/a.txt")), u"F:\\Apps\\a.txt");
  EXPECT_EQ(win32::HostToWindowsPath(m.host("other/Apps")), u"F:\\Apps");
}

// A drive's folder is reached from "/" once and held, as a volume is,
// whichever way machine.ini gives it (a single-letter folder of the root,
// a folder relative to the root, one named with a closing separator, an
// absolute host folder): its folder moved away and another put at its
// name changes nothing a call reaches until the machine's state is let
// go (a name is spelled as the entry the drive holds, else as given, and
// a file is reached through the held folder, ReachedPath), while the
// drive's folder as a walk starts from it (OpenDriveFolder) is refused
// (ESTALE) as long as the name leads elsewhere; once let go, the new one
// is the drive. Letting go closes what was held: many reloads leave no
// descriptor open.
struct HeldCase {
  const char* name;
  const char* folder;   // the drive's folder below the test's root; none: "outside" there, by its absolute path
  const char* profile;  // its [Drives] line, "<outside>" for the folder's absolute path; none: a folder of the root
};
class HeldDrive : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldDrive, IsHeldUntilTheMachinesStateIsLetGo) {
  namespace fs = std::filesystem;
  const HeldCase& c = GetParam();
  TempMachine m;
  const std::string outside = m.host("outside").string();
  const fs::path folder = *c.folder ? m.host(c.folder) : fs::path(outside);
  if (*c.profile) {
    std::string line = c.profile;
    if (line.find("<outside>") != std::string::npos) line.replace(line.find("<outside>"), 9, outside);
    m.AddProfile("Drives", line + "\r\n");
  }
  machinetest::WriteHostFile(folder / "old.txt", "old");
  win32::ReloadMachineProfile();
  const auto spelled = [](const char16_t* name) {
    fs::path host;
    return win32::MapPath(name, host) ? host.filename().string() : std::string("<none>");
  };
  const auto read = [](const char16_t* name) {
    fs::path host;
    return win32::MapPath(name, host) ? machinetest::ReadHostFile(win32::ReachedPath(host).Path()) : "<none>";
  };
  const auto walkable = [] {
    const int fd = win32::OpenDriveFolder(u'F');
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return fd >= 0 ? 0 : error;
  };
  EXPECT_EQ(spelled(u"F:\\OLD.TXT"), "old.txt");
  EXPECT_EQ(walkable(), 0);
  fs::path moved = folder;
  moved += ".moved";
  fs::rename(folder, moved);
  machinetest::WriteHostFile(folder / "new.txt", "new");
  machinetest::WriteHostFile(folder / "old.txt", "the new folder's");
  EXPECT_EQ(spelled(u"F:\\NEW.TXT"), "NEW.TXT");
  EXPECT_EQ(read(u"F:\\old.txt"), "old");
  EXPECT_EQ(walkable(), ESTALE);
  const int open = win32::OpenDriveFolderAtItsName(u'F');
  ASSERT_GE(open, 0);
  const int there = ::open(folder.c_str(), O_PATH | O_CLOEXEC);
  EXPECT_TRUE(win32::SameFile(open, there));
  ::close(open);
  ::close(there);
  win32::ReloadMachineProfile();
  EXPECT_EQ(spelled(u"F:\\NEW.TXT"), "new.txt");
  EXPECT_EQ(read(u"F:\\old.txt"), "the new folder's");
  EXPECT_EQ(walkable(), 0);
  const auto descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = descriptors();
  for (int i = 0; i < 20; ++i) {
    win32::ReloadMachineProfile();
    EXPECT_EQ(spelled(u"F:\\NEW.TXT"), "new.txt");
  }
  EXPECT_EQ(descriptors(), before);
}

const HeldCase kHeld[] = {
    {"a folder of the root", "F", ""},
    {"relative to the root", "other", "F=other"},
    {"named with a closing separator", "other", "F=other/"},
    {"an absolute host folder", "", "F=<outside>"},
};
INSTANTIATE_TEST_SUITE_P(MachineRoot, HeldDrive, ::testing::ValuesIn(kHeld), CaseName());

// The stand-in's calls by a Windows name reach a drive's names through the
// folder the process holds the drive by, never from "/" again: with the
// drive's folder moved and another put at its name, each call reads,
// lists, copies, makes, removes and takes as the current folder in the
// folder held, and nothing is read from or written into the new one.
TEST(MachineRoot, CallsByANameReachTheDrivesHeldFolder) {
  namespace fs = std::filesystem;
  TempMachine m;
  m.WriteFile("other/held.ini", "[S]\r\nK=held\r\n");
  m.WriteFile("other/gone.txt", "x");
  m.AddProfile("Drives", "F=other\r\n");
  std::filesystem::path host;
  ASSERT_TRUE(win32::MapPath(u"F:\\held.ini", host));  // the drive held
  machinetest::MoveAsideAndReplace(m.host("other"));
  m.WriteFile("other/new.ini", "[S]\r\nK=new\r\n");
  fs::create_directories(m.host("other/New"));
  EXPECT_NE(GetFileAttributesW(u"F:\\held.ini"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(u"F:\\new.ini"), INVALID_FILE_ATTRIBUTES);
  WCHAR value[16] = {};
  GetPrivateProfileStringW(u"S", u"K", u"", value, 16, u"F:\\held.ini");
  EXPECT_EQ(std::u16string(value), u"held");
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(u"F:\\*.ini", &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(found.cFileName), u"held.ini");
  EXPECT_FALSE(FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_TRUE(CopyFileW(u"F:\\held.ini", u"F:\\copy.ini", TRUE));
  EXPECT_TRUE(CreateDirectoryW(u"F:\\Made", nullptr));
  EXPECT_TRUE(SetCurrentDirectoryW(u"F:\\Made"));
  SetLastError(0);
  EXPECT_FALSE(SetCurrentDirectoryW(u"F:\\New"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  WCHAR current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  EXPECT_EQ(std::u16string(current), u"F:\\Made");
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"written", u"F:\\held.ini"));
  EXPECT_TRUE(DeleteFileW(u"F:\\gone.txt"));
  std::vector<std::string> moved, named;
  for (const auto& e : fs::directory_iterator(m.host("other.moved"))) moved.push_back(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(m.host("other"))) named.push_back(e.path().filename().string());
  std::sort(moved.begin(), moved.end());
  std::sort(named.begin(), named.end());
  EXPECT_EQ(moved, (std::vector<std::string>{"Made", "copy.ini", "held.ini"}));
  EXPECT_EQ(named, (std::vector<std::string>{"New", "new.ini"}));
  EXPECT_NE(m.ReadFile("other.moved/held.ini").find("K=written"), std::string::npos);
}

// A root is laid out whole or not at all: a layout that a full disk (a
// file-size limit) or a folder that cannot be made stops leaves no profile
// and says why, and the next use, on a disk with room, lays it out whole.
TEST(MachineRoot, ALayoutThatStopsLeavesNoProfileAndIsDoneAgain) {
  namespace fs = std::filesystem;
  const struct Case {
    const char* what;
    rlim_t limit;            // 0: none
    bool registryBlocked;    // a file where the registry folder belongs
    const char* failed;      // what the layout names, below the root
  } cases[] = {
      {"the profile does not fit", 1024, false, "machine.ini cannot be written (File too large)"},
      {"no hive fits", 64, false, "registry/HKLM.hive cannot be written (File too large)"},
      {"the registry folder cannot be made", 0, true, "registry cannot be made (Not a directory)"},
  };
  const auto version = [] {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ, &k) !=
        ERROR_SUCCESS)
      return std::u16string(u"<no key>");
    char16_t buf[64] = {};
    DWORD cb = sizeof buf - 2;
    const LSTATUS r = RegQueryValueExW(k, u"CurrentVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? std::u16string(buf) : std::u16string(u"<no value>");
  };
  for (const Case& c : cases) {
    const fs::path root = machinetest::MakeTempRoot("vxlayout");
    if (c.registryBlocked) machinetest::WriteHostFile(root / "registry", "");
    win32::SetMachineRoot(root);
    {
      std::optional<FileSizeLimit> limit;
      if (c.limit) limit.emplace(c.limit);
      win32::GetMachineInfo();  // lays the root out
    }
    EXPECT_EQ(win32::MachineRootProblem(), root.string() + "/" + c.failed) << c.what;
    EXPECT_FALSE(fs::exists(root / "machine.ini")) << c.what;
    for (const auto& e : fs::recursive_directory_iterator(root))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << c.what << ": " << e.path();

    // The disk has room again.
    if (c.registryBlocked) fs::remove(root / "registry");
    win32::ReloadMachineProfile();
    EXPECT_EQ(win32::MachineRootProblem(), "") << c.what;
    EXPECT_EQ(win32::GetProfileValue(u"Drives", u"C"), u"C") << c.what;
    EXPECT_EQ(version(), u"6.3") << c.what;
    EXPECT_TRUE(fs::is_directory(root / "C" / "Windows" / "SysWOW64")) << c.what;
    machinetest::RemoveRoot(root);
  }
}

// A layout that stopped once the profile was the user's (no machine.ini),
// done again after the user's account, or anyone, changed the root: the
// layout enters no link and no folder of another account, leaves what lies
// in the user's own profile as the user left it, and gives away no level it
// did not make. A root it cannot lay out whole is refused, naming the entry
// and why; nothing outside the root changes.
TEST(MachineRoot, ALayoutDoneAgainEntersNoLinkAndNoFolderOfAnotherAccount) {
  namespace fs = std::filesystem;
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged layout gives the profile to an account of its own";
  constexpr uid_t kUser = 65534;  // the user's account of a root laid out as root
  const struct Case {
    const char* what;
    const char* entry;   // below the root: replaced by a link to the outside folder, else changed by `change`
    bool link;
    void (*change)(const fs::path& entry);
    const char* problem;  // after "<root>/<entry>"; empty: laid out whole
  } cases[] = {
      {"a link for AppData in the user's profile", "C/Users/User/AppData", true, nullptr, ""},
      {"a level of the user's profile removed", "C/Users/User/Desktop", false,
       [](const fs::path& p) { fs::remove(p); }, ""},
      {"C:\\Windows\\Temp a link", "C/Windows/Temp", true, nullptr,
       " cannot be laid out: it is a link, which the layout does not follow"},
      {"a level of the Start menu the user's account's", "C/ProgramData/Microsoft", false,
       [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), kUser, kUser), 0); },
       " cannot be laid out: it is the host account 65534's, which the layout does not enter"},
      {"the profile not the user's account's", "C/Users/User", false,
       [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), 0, 0), 0); },
       " cannot be laid out: it is there and not the user's account's, and only a level the layout makes is given "
       "to that account (a layout that stopped left it: remove it)"},
  };
  for (const Case& c : cases) {
    const fs::path root = machinetest::MakeTempRoot("vxrelayout");
    const fs::path outside = machinetest::MakeTempRoot("vxoutside");
    fs::create_directories(outside / "Roaming" / "Microsoft");
    fs::create_directories(outside / "Local" / "Temp");
    win32::SetMachineRoot(root);
    win32::GetMachineInfo();
    ASSERT_NO_FATAL_FAILURE(machinetest::AssertLaidOut());
    fs::remove(root / "machine.ini");
    const fs::path entry = root / c.entry;
    if (c.link) {
      fs::remove_all(entry);
      fs::create_directory_symlink(outside, entry);
    } else {
      c.change(entry);
    }
    const auto shown = [](const fs::path& top) {
      std::string out;
      const auto add = [&out](const fs::path& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        out += p.string() + " " + std::to_string(st.st_uid) + " " + std::to_string(st.st_mode) + "\n";
      };
      add(top);
      for (const auto& e : fs::recursive_directory_iterator(top)) add(e.path());
      return out;
    };
    const std::string before = shown(outside);
    win32::ReloadMachineProfile();
    const std::string problem = win32::MachineRootProblem();
    EXPECT_EQ(problem, *c.problem ? entry.string() + c.problem : "") << c.what;
    EXPECT_EQ(fs::exists(root / "machine.ini"), !*c.problem) << c.what;
    EXPECT_EQ(shown(outside), before) << c.what;
    // What the user left in the profile stays as they left it.
    if (!*c.problem) {
      EXPECT_EQ(fs::symlink_status(entry).type(), c.link ? fs::file_type::symlink : fs::file_type::not_found)
          << c.what;
    }
    machinetest::RemoveRoot(root);
    fs::remove_all(outside);
  }
}

// A privileged process takes no root whose profile another account owns:
// it says why, reads nothing of it and maps no drive, until the profile is
// its own again.
TEST(MachineRoot, APrivilegedProcessTakesNoRootWhoseProfileIsAnotherAccounts) {
  namespace fs = std::filesystem;
  if (::geteuid() != 0) GTEST_SKIP() << "an unprivileged process takes its root whoever owns it";
  const fs::path root = machinetest::MakeTempRoot("vxrefused");
  win32::SetMachineRoot(root);
  win32::GetMachineInfo();
  ASSERT_NO_FATAL_FAILURE(machinetest::AssertLaidOut());
  const fs::path profile = root / "machine.ini";
  fs::path host;
  for (const uid_t owner : {65534u, 0u}) {
    ASSERT_EQ(::chown(profile.c_str(), owner, owner), 0);
    win32::ReloadMachineProfile();
    EXPECT_EQ(win32::MachineRootRefusal(),
              owner ? profile.string() +
                          " is the host account 65534's, and an elevated run takes no machine root of another "
                          "account's: remove that root, or run as its owner"
                    : "")
        << owner;
    EXPECT_EQ(win32::MapPath(u"C:\\Windows", host), owner == 0) << owner;
    EXPECT_EQ(win32::GetProfileValue(u"Drives", u"C"), owner ? u"" : u"C") << owner;
  }
  machinetest::RemoveRoot(root);
}

// A root that cannot be made fails its case once, with the cause, and its
// removal after looks for no folder: mkdtemp draws a name over the
// template before it fails (here on a name longer than a folder's may be),
// and that name is not the case's to remove. A folder the case made is
// removed whatever its name, one that ends like a template too.
TEST(MachineRoot, ARootThatCannotBeMadeFailsItsCaseOnceAndOnlyWhatWasMadeIsRemoved) {
  namespace fs = std::filesystem;
  const std::string tooLong(250, 'n');
  ::testing::TestPartResultArray failures;
  fs::path root;
  {
    ::testing::ScopedFakeTestPartResultReporter seen(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    root = machinetest::MakeTempRoot(tooLong.c_str());
    machinetest::RemoveTestFolder(root);
  }
  ASSERT_EQ(failures.size(), 1);
  const ::testing::TestPartResult& failure = failures.GetTestPartResult(0);
  EXPECT_TRUE(failure.fatally_failed());
  const std::string said = failure.message();
  std::error_code ec;
  EXPECT_NE(said.find("no folder can be made in the temporary folder " + machinetest::TempRootsFolder(ec).string() +
                      " ("),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(": File name too long; "), std::string::npos) << said;
  EXPECT_TRUE(machinetest::NeverMade(root)) << root;

  const fs::path made = machinetest::MakeTempRoot("vxmade");
  const fs::path likeATemplate = made.string() + "-XXXXXX";
  fs::create_directories(likeATemplate / "inside");
  for (const fs::path& folder : {likeATemplate, made}) {
    EXPECT_FALSE(machinetest::NeverMade(folder)) << folder;
    machinetest::RemoveTestFolder(folder);
    EXPECT_FALSE(fs::exists(folder)) << folder;
  }
}

// A value of the profile is refused exactly when the profile's reader would
// not give it back as it was written.
TEST(MachineRoot, ProfileValuesThatTheReaderWouldChangeAreNamed) {
  TempMachine m;
  const struct Case {
    std::string value;
    const char* problem;
  } cases[] = {
      {"/media/disc\nF=..", "it holds a line feed (LF), which would end its line of machine.ini"},
      {"/media/disc\rF=..", "it holds a carriage return (CR), which would end its line of machine.ini"},
      {"/media/disc ", "it ends with a blank, which machine.ini drops from a value"},
      {"/media/disc\t", "it ends with a tab, which machine.ini drops from a value"},
      {" /media/disc", "it starts with a blank, which machine.ini drops from a value"},
      {"\"/media/disc\"", "it is enclosed in double quotes, which machine.ini removes from a value"},
      {"'/media/disc'", "it is enclosed in single quotes, which machine.ini removes from a value"},
      {"/media/d\xFFisc", "it holds a byte that is not UTF-8 (\\xFF), and machine.ini is UTF-8"},
      {"/media/disc\xC3", "it holds a byte that is not UTF-8 (\\xC3), and machine.ini is UTF-8"},
      // Cut sequences at the end are named by their first byte.
      {"/media/disc\xEF", "it holds a byte that is not UTF-8 (\\xEF), and machine.ini is UTF-8"},
      {"/media/disc\xEF\xBF", "it holds a byte that is not UTF-8 (\\xEF), and machine.ini is UTF-8"},
      {"/media/\xED\xA0\x80" "disc", "it holds a byte that is not UTF-8 (\\xED), and machine.ini is UTF-8"},
      // What only looks like the format's own characters away from the
      // start of a line is given back as written.
      {"/media/[disc]", ""},
      {"/media/;disc", ""},
      {"/media/a=b", ""},
      {"/media/\"disc\"", ""},
      {"\"/media/disc'", ""},
      {"/media/ disc \t/x", ""},
      {"/media/D\xC3\xAFsc \xF0\x9F\x92\xBF", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win32::ProfileValueProblem(c.value), c.problem) << c.value;
    m.AddProfile("Module", "Path=" + c.value + "\r\n");  // the first key of a name counts
    EXPECT_EQ(win32::Utf16ToUtf8(win32::GetProfileValue(u"Module", u"Path")) == c.value, *c.problem == 0) << c.value;
  }
  // No host path holds a NUL, which ends the name the system is given.
  EXPECT_EQ(win32::ProfileValueProblem(std::string("/media/disc\0x", 13)),
            "it holds a NUL character, which would end it");
}

TEST(MachineRoot, ModulePathComesFromTheProfileOrTheOverride) {
  TempMachine m;
  m.AddProfile("Module", "Path=D:\\Setup\\Setup.exe\r\n");
  char16_t buf[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameW(nullptr, buf, MAX_PATH), 18u);
  EXPECT_EQ(CString(buf), u"D:\\Setup\\Setup.exe");
  char16_t small[8];
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 8), 8u);  // cut and terminated
  EXPECT_EQ(CString(small), u"D:\\Setu");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  win32::SetModulePath(CString(u"F:\\x.exe"));
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  EXPECT_EQ(CString(buf), u"F:\\x.exe");
  win32::SetModulePath(CString());
}

TEST(SpecialFolders, ComeFromTheProfile) {
  TempMachine m;
  LPITEMIDLIST pidl = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_COMMON_DESKTOPDIRECTORY, &pidl), S_OK);
  char16_t path[MAX_PATH];
  ASSERT_TRUE(SHGetPathFromIDListW(pidl, path));
  ILFree(pidl);
  EXPECT_EQ(CString(path), u"C:\\Users\\Public\\Desktop");
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE));
  EXPECT_EQ(CString(path), u"C:\\Users\\User\\AppData\\Roaming");
  // A folder the profile does not name, or one that does not exist, fails.
  m.SetProfile("PROGRAM_FILES_COMMONX86", "");
  EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_PROGRAM_FILES_COMMONX86, &pidl), E_FAIL);
  EXPECT_EQ(pidl, nullptr);
  m.SetProfile("COMMON_PROGRAMS", "C:\\Nowhere\\Programs");
  EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_COMMON_PROGRAMS, &pidl), E_FAIL);
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_PROGRAMS, TRUE));
  EXPECT_TRUE(std::filesystem::is_directory(m.host("C/Nowhere/Programs")));
}

TEST(Files, CreateCopyDeleteAndEnumerate) {
  TempMachine m;
  EXPECT_TRUE(CreateDirectoryW(u"C:\\Work", nullptr));
  EXPECT_FALSE(CreateDirectoryW(u"C:\\work", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(u"C:\\Missing\\Child", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"C:\\WORK"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\none"), INVALID_FILE_ATTRIBUTES);

  m.WriteFile("C/Work/a.txt", "hello");
  m.WriteFile("C/Work/.hidden", "");
  EXPECT_TRUE(CopyFileW(u"C:\\work\\A.TXT", u"C:\\Work\\b.txt", TRUE));
  EXPECT_FALSE(CopyFileW(u"C:\\Work\\a.txt", u"C:\\Work\\b.txt", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_FALSE(CopyFileW(u"C:\\Work\\none.txt", u"C:\\Work\\c.txt", FALSE));
  EXPECT_EQ(m.ReadFile("C/Work/b.txt"), "hello");

  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(u"C:\\Work\\*", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<CString> names{CString(fd.cFileName)};
  while (FindNextFileW(h, &fd)) names.emplace_back(fd.cFileName);
  EXPECT_TRUE(FindClose(h));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<CString>{CString(u"."), CString(u".."), CString(u".hidden"), CString(u"a.txt"),
                                         CString(u"b.txt")}));
  h = FindFirstFileW(u"C:\\Work\\?.TXT", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);

  EXPECT_FALSE(RemoveDirectoryW(u"C:\\Work"));
  EXPECT_TRUE(DeleteFileW(u"C:\\Work\\b.txt"));
  EXPECT_FALSE(DeleteFileW(u"C:\\Work\\b.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(SetFileAttributesW(u"C:\\Work\\a.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(DeleteFileW(u"C:\\Work\\a.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// A folder's reading that fails part way (a disk's read error, after its
// first entry, or at once) is said, never taken for the folder's end: a
// search of the folder ends with the error after the entries read, or
// fails with it where none was read; a machine root whose folder cannot
// be read whole is taken by no process, which says why and maps no drive,
// until it can be read again; a removal of what was made lists no further,
// and says the folder was not listed whole.
TEST(FailingListings, AFolderSearchEndsWithTheError) {
  TempMachine m;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) m.WriteFile(std::string("C/Work/") + name, name);
  WIN32_FIND_DATAW fd;
  {
    const FailingListing failing(m.host("C/Work"));
    const HANDLE h = FindFirstFileW(u"C:\\Work\\*", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<CString> names{CString(fd.cFileName)};
    while (FindNextFileW(h, &fd)) names.emplace_back(fd.cFileName);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(FindClose(h));
    EXPECT_GT(failing.Failed(), 0);
    // ".", "..", and the one entry read before the failure.
    EXPECT_EQ(names.size(), 3u);
  }
  const FailingListing failing(m.host("C/Work"), 0);
  EXPECT_EQ(FindFirstFileW(u"C:\\Work\\*.txt", &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_GT(failing.Failed(), 0);
}

TEST(FailingListings, AMachineRootThatCannotBeReadWholeIsTakenByNoProcess) {
  TempMachine m;
  std::filesystem::path host;
  {
    const FailingListing failing(m.root());
    win32::ReloadMachineProfile();
    EXPECT_EQ(win32::MachineRootRefusal(),
              m.root().string() + " cannot be read whole (Input/output error), so the machine's drives are not known");
    EXPECT_FALSE(win32::MapPath(u"C:\\Windows", host));
    EXPECT_GT(failing.Failed(), 0);
  }
  win32::ReloadMachineProfile();
  EXPECT_EQ(win32::MachineRootRefusal(), "");
  EXPECT_TRUE(win32::MapPath(u"C:\\Windows", host));
}

TEST(FailingListings, ARemovalOfWhatWasMadeSaysTheFolderWasNotListedWhole) {
  TempMachine m;
  std::set<win32::EntryId> made;
  for (const char* name : {"a.dll", "b.dll", "c.dll"}) {
    m.WriteFile(std::string("C/Open/") + name, name);
    struct stat st {};
    ASSERT_EQ(::stat(m.host(std::string("C/Open/") + name).c_str(), &st), 0);
    made.insert({st.st_dev, st.st_ino});
  }
  const int fd = ::open(m.host("C/Open").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "the reading fails after its first entry" : "the reading ends");
    std::optional<FailingListing> failing;
    if (fails) failing.emplace(m.host("C/Open"));
    bool whole = fails;  // the opposite of what the removal is to say
    const std::set<win32::EntryId> removed = win32::RemoveOpenMade(fd, made, true, &whole);
    EXPECT_EQ(whole, !fails);
    EXPECT_EQ(removed.size(), fails ? 1u : 2u);
  }
  ::close(fd);
}

TEST(Files, ACopyOnAFullDiskSaysSoAndLeavesNoPartOfItself) {
  TempMachine m;
  m.WriteFile("C/Work/big.bin", std::string(100000, 'x'));
  m.WriteFile("C/Work/old.bin", "old");
  {
    FileSizeLimit limit(4096);
    EXPECT_FALSE(CopyFileW(u"C:\\Work\\big.bin", u"C:\\Work\\new.bin", FALSE));
    EXPECT_EQ(GetLastError(), 112u);  // ERROR_DISK_FULL
    // A file that was there keeps its bytes.
    EXPECT_FALSE(CopyFileW(u"C:\\Work\\big.bin", u"C:\\Work\\old.bin", FALSE));
    EXPECT_EQ(GetLastError(), 112u);
  }
  EXPECT_FALSE(std::filesystem::exists(m.host("C/Work/new.bin")));
  EXPECT_EQ(m.ReadFile("C/Work/old.bin"), "old");
  for (const auto& e : std::filesystem::directory_iterator(m.host("C/Work")))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  // A file copied onto itself is not emptied.
  EXPECT_FALSE(CopyFileW(u"C:\\Work\\old.bin", u"C:\\work\\OLD.bin", FALSE));
  EXPECT_EQ(m.ReadFile("C/Work/old.bin"), "old");
}

TEST(Files, ACopyKeepsTheReadOnlyAttributeAndIsRefusedOverAReadOnlyFile) {
  TempMachine m;
  m.WriteFile("C/Disc/a.bin", "disc");
  m.WriteFile("C/Work/old.bin", "old");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Disc\\a.bin", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Disc\\a.bin"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  // The copy has the attributes of the file copied.
  ASSERT_TRUE(CopyFileW(u"C:\\Disc\\a.bin", u"C:\\Work\\a.bin", FALSE));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\a.bin"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  // A read-only file is not overwritten (access denied), and keeps its bytes.
  EXPECT_FALSE(CopyFileW(u"C:\\Work\\old.bin", u"C:\\Work\\a.bin", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(m.ReadFile("C/Work/a.bin"), "disc");
  // Without the attribute it is.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Work\\a.bin", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\a.bin"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_TRUE(CopyFileW(u"C:\\Work\\old.bin", u"C:\\Work\\a.bin", FALSE));
  EXPECT_EQ(m.ReadFile("C/Work/a.bin"), "old");
}

TEST(Files, CFileAppendsAndReads) {
  TempMachine m;
  {
    CFile f;
    ASSERT_TRUE(f.Open(u"C:\\log.txt", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite));
    f.SeekToEnd();
    f.Write("ab", 2);
  }
  {
    CFile f(u"C:\\LOG.txt", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
    EXPECT_EQ(f.SeekToEnd(), 2u);
    f.Write("cd", 2);
    f.SeekToBegin();
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "abcd");
  }
  EXPECT_THROW(CFile(u"C:\\no\\such\\file", CFile::modeRead), CFileException);
  CFileException e;
  CFile f;
  EXPECT_FALSE(f.Open(u"C:\\none.bin", CFile::modeRead, &e));
  EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
}

TEST(Files, DiskFreeSpaceFromTheProfile) {
  TempMachine m;
  m.AddProfile("DiskFree", "C=524288000\r\n");
  ULARGE_INTEGER avail{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\Users", &avail, nullptr, nullptr));
  EXPECT_EQ(avail.QuadPart, 524288000u);
  EXPECT_FALSE(GetDiskFreeSpaceExW(u"C:\\Missing", &avail, nullptr, nullptr));
}

TEST(Files, SystemFolderRedirectionOfA32BitProgram) {
  TempMachine m;
  m.WriteFile("C/Windows/System32/only64.dll", "");
  EXPECT_FALSE(PathFileExistsW(u"C:\\Windows\\System32\\only64.dll"));  // sees SysWOW64
  PVOID old = nullptr;
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
  EXPECT_TRUE(PathFileExistsW(u"C:\\Windows\\System32\\only64.dll"));
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(old));
  EXPECT_FALSE(PathFileExistsW(u"C:\\Windows\\System32\\only64.dll"));
  m.SetProfile("Architecture", "x86");
  EXPECT_FALSE(Wow64DisableWow64FsRedirection(&old));
}

}  // namespace
