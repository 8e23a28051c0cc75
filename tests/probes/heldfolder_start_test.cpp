// A program started from a held folder keeps the folder's record, and only
// that: read-only, so that it holds the record's lock without the right to
// write it, and none of the descriptors of the folder or of its files. The
// lock it keeps spares the folder from a clean-up once its maker has let
// go of it, until the program ends. So it is where the file system makes
// no unnamed file, and the record is made at a name of its own. And the
// journal of the medium's programs is never written through a hard link
// at its name.
#include <dirent.h>
#include <dlfcn.h>
#include <stdarg.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/open_seam.h"
#include "support/temp_machine.h"
#include "win32core/heldfolder.h"
#include "win32process/medium.h"
#include "win32process/process.h"

namespace fs = std::filesystem;

namespace {
// While set, an open of an unnamed file (O_TMPFILE) is refused, as a file
// system that makes none refuses it (this program's open and open64 stand
// in front of the C library's).
bool g_refuseUnnamed = false;

int Open(const char* name, const char* path, int flags, va_list args) {
  const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
  if ((flags & O_TMPFILE) == O_TMPFILE && g_refuseUnnamed) {
    errno = EOPNOTSUPP;
    return -1;
  }
  static const auto real = reinterpret_cast<int (*)(const char*, int, ...)>(::dlsym(RTLD_NEXT, "open"));
  static const auto real64 = reinterpret_cast<int (*)(const char*, int, ...)>(::dlsym(RTLD_NEXT, "open64"));
  return (std::string(name) == "open" ? real : real64)(path, flags, mode);
}
}  // namespace

int OpenSeam(const char* name, const char* path, int flags, va_list args) { return Open(name, path, flags, args); }

namespace {

std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The descriptors `pid` has open above 2.
std::set<int> Descriptors(const std::string& pid) {
  std::set<int> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + pid + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
    const int fd = std::stoi(it->path().filename().string());
    if (fd > 2) out.insert(fd);
  }
  return out;
}

// This process's running children started as `exe`.
std::set<pid_t> ChildrenRunning(const fs::path& exe) {
  std::set<pid_t> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadText(it->path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid != ::getpid() || state == 'Z') continue;
    std::error_code linkEc;
    if (fs::read_symlink(it->path() / "exe", linkEc) == exe) out.insert(std::stoi(name));
  }
  return out;
}

// Ends the child however the test ends.
struct Child {
  pid_t pid = 0;
  ~Child() { End(); }
  void End() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);  // or the stand-in's own reaper has it
    pid = 0;
  }
};

// Whether `pid` is waiting in pause(): the stand-in that hangs has done
// all it opens and closes on the way.
bool Paused(pid_t pid) {
#ifdef SYS_pause
  const long waiting = SYS_pause;
#else
  const long waiting = SYS_ppoll;
#endif
  std::istringstream in(ReadText("/proc/" + std::to_string(pid) + "/syscall"));
  long call = -1;
  return (in >> call) && call == waiting;
}

class HeldFolderStart : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override { g_refuseUnnamed = false; }
};

TEST_P(HeldFolderStart, TheProgramKeepsOnlyTheRecordReadOnly) {
  TempMachine m;
  g_refuseUnnamed = !GetParam();
  win32::medium::SetBehaviour(u"hang.exe", "hang");
  ASSERT_TRUE(win32::medium::Install(u"C:\\Program Files\\Stand-in\\hang.exe"));
  std::optional<win32::HeldFolder> maker;
  win32::HeldFolder& held = maker.emplace();
  ASSERT_TRUE(held.Make(u"C:\\Windows\\Temp", u"Start"));
  ASSERT_TRUE(held.CopyIn(u"C:\\Program Files\\Stand-in\\hang.exe", u"hang.exe"));
  ASSERT_TRUE(held.WriteIn(u"setup.ini", "[Setup]\r\n"));
  g_refuseUnnamed = false;
  const int record = held.RecordDescriptor();
  ASSERT_GE(record, 0);

  const fs::path exe = fs::canonical(m.host("C/Windows/Temp/Start/hang.exe"));
  ASSERT_TRUE(ChildrenRunning(exe).empty());
  const HINSTANCE started = win32::ShellExecuteHeld(held, u"hang.exe", nullptr, SW_SHOWNORMAL);
  EXPECT_GT(reinterpret_cast<INT_PTR>(started), 32);
  const std::set<pid_t> children = ChildrenRunning(exe);
  ASSERT_EQ(children.size(), 1u);
  Child child{*children.begin()};
  for (int i = 0; i < 2000 && !Paused(child.pid); ++i) ::usleep(5000);
  ASSERT_TRUE(Paused(child.pid)) << "the stand-in does not hang";

  const std::string pid = std::to_string(child.pid);
  // Nothing of this process's, not even what the test runner left
  // inheritable, but the standard three.
  const std::set<int> expected{record};
  std::string targets;
  for (int fd : Descriptors(pid)) {
    std::error_code ec;
    targets += " " + std::to_string(fd) + "=" + fs::read_symlink("/proc/" + pid + "/fd/" + std::to_string(fd), ec).string();
  }
  EXPECT_EQ(Descriptors(pid), expected) << "the program holds" << targets;

  // The one it keeps is the record, open for reading only.
  struct stat kept {}, ours {};
  ASSERT_EQ(::stat(("/proc/" + pid + "/fd/" + std::to_string(record)).c_str(), &kept), 0);
  ASSERT_EQ(::fstat(record, &ours), 0);
  EXPECT_EQ(kept.st_dev, ours.st_dev);
  EXPECT_EQ(kept.st_ino, ours.st_ino);
  std::istringstream info(ReadText("/proc/" + pid + "/fdinfo/" + std::to_string(record)));
  unsigned long flags = ~0ul;
  for (std::string key; info >> key;) {
    if (key == "flags:") {
      info >> std::oct >> flags;
      break;
    }
  }
  EXPECT_EQ(flags & O_ACCMODE, static_cast<unsigned long>(O_RDONLY));

  // Its maker gone (its descriptors closed), the program's lock still
  // keeps the folder and its record from a clean-up; once it ends, they go.
  const auto entries = [&] {
    std::vector<std::string> out;
    for (const char* rel : {"C/Windows/Temp/Start", "C/Windows/Temp/Start/hang.exe", "C/Windows/Temp/Start/setup.ini"})
      if (fs::exists(m.host(rel))) out.push_back(rel);
    std::error_code ec;
    for (fs::directory_iterator it(m.host("kernel/heldfolders"), ec), end; !ec && it != end; it.increment(ec))
      out.push_back("record");
    return out;
  };
  const std::vector<std::string> all{"C/Windows/Temp/Start", "C/Windows/Temp/Start/hang.exe",
                                     "C/Windows/Temp/Start/setup.ini", "record"};
  ASSERT_EQ(entries(), all);
  maker.reset();
  win32::RemoveEndedHeldFolders(m.root());
  EXPECT_EQ(entries(), all);
  child.End();
  win32::RemoveEndedHeldFolders(m.root());
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Records, HeldFolderStart, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& p) {
  return std::string(p.param ? "Unnamed" : "AtANameOfItsOwn");
});

// The journal of the medium's programs is the stand-in's own file: a hard
// link at its name to a file outside is replaced, never written through.
TEST(MediumJournal, IsNeverWrittenThroughAHardLinkAtItsName) {
  TempMachine m;
  const fs::path outside = machinetest::MakeTempRoot("vxoutside");
  machinetest::WriteHostFile(outside / "file", "not the machine's");
  fs::create_directories(m.host("medium"));
  fs::create_hard_link(outside / "file", m.host("medium/journal.log"));
  ASSERT_TRUE(win32::medium::Install(u"C:\\Program Files\\Stand-in\\run.exe"));
  std::u16string cmd = u"\"C:\\Program Files\\Stand-in\\run.exe\" /x";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(machinetest::ReadHostFile(outside / "file"), "not the machine's");
  EXPECT_EQ(fs::hard_link_count(outside / "file"), 1u);
  EXPECT_EQ(fs::hard_link_count(m.host("medium/journal.log")), 1u);
  EXPECT_EQ(machinetest::ReadHostFile(m.host("medium/journal.log")),
            "C:\\Program Files\\Stand-in\\run.exe\t1\t\"C:\\Program Files\\Stand-in\\run.exe\" /x\n");
  fs::remove_all(outside);
}

}  // namespace
