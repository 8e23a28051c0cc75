// The entries of names read from records (ReliedOnNames), each held as its
// name leads now, as the one look (LookAtReliedOn) judges them.
#include "runners/reliedon.h"

#include <fcntl.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "installer_machine.h"
#include "runners/probes.h"
#include "support/machine_root.h"

namespace fs = std::filesystem;

namespace {

class ReliedOnNamesLook : public InstallerMachine {
 protected:
  void SetUp() override {
    InstallerMachine::SetUp();
    SKIP_UNLESS_USER_ACCOUNT();
  }
  static long User() { return win32::GetMachineInfo().userAccount; }
  // The machine's folder `windowsFolder`, made closed, with `mode`.
  void Folder(const std::u16string &windowsFolder, fs::perms mode = fs::perms::owner_all | fs::perms::group_read |
                                                                    fs::perms::group_exec | fs::perms::others_read |
                                                                    fs::perms::others_exec) const {
    fs::create_directories(Host(windowsFolder));
    fs::permissions(Host(windowsFolder), mode);
  }
};

// What the look of one name says: empty where it passes.
std::string Looked(const std::u16string &name, bool file) {
  ReliedOnNames names;
  names.Add(u"the record", CString(name), file);
  const Refusal<> looked = LookAtReliedOn(names.List());
  return looked.Refused() ? looked.Why().ToUtf8() : std::string();
}

struct NameCase {
  const char *name;
  std::function<void()> make;
  std::u16string looked;
  bool file;
  const char *refused;  // empty: passed
};

TEST_F(ReliedOnNamesLook, EachNameIsJudgedAsItLeadsNow) {
  const std::vector<NameCase> cases = {
      {"a walk stopping below a closed level", [this] { Folder(u"C:\\Closed"); }, u"C:\\Closed\\Gone\\vnx.exe", true,
       ""},
      {"a walk stopping below an open level", [this] { Folder(u"C:\\Open", fs::perms::all); },
       u"C:\\Open\\Gone\\vnx.exe", true, "the record refused: C:\\Open: the user's account may write in it"},
      {"a folder not there below an open level", [this] { Folder(u"C:\\Open", fs::perms::all); }, u"C:\\Open\\Gone",
       false, "the record refused: C:\\Open: the user's account may write in it"},
      {"a link the user's account made",
       [this] {
         Folder(u"C:\\Closed\\Real");
         fs::create_directory_symlink(Host(u"C:\\Closed\\Real"), Host(u"C:\\Closed\\Link"));
         ASSERT_EQ(::lchown(Host(u"C:\\Closed\\Link").c_str(), User(), User()), 0);
       },
       u"C:\\Closed\\Link\\vnx.exe", true,
       "the record refused: C:\\Closed\\Link is a link the user's account "
       "made, which leads where it chooses"},
      {"an administrator's link",
       [this] {
         Folder(u"C:\\Closed\\Real");
         fs::create_directory_symlink(Host(u"C:\\Closed\\Real"), Host(u"C:\\Closed\\Link"));
       },
       u"C:\\Closed\\Link\\vnx.exe", true, ""},
      {"a file found in another case",
       [this] {
         Folder(u"C:\\Closed");
         WriteFile(u"C:\\Closed\\VNX.EXE", "MZ");
         fs::permissions(Host(u"C:\\Closed\\VNX.EXE"), fs::perms::all);
       },
       u"C:\\Closed\\vnx.exe", true,
       "the record refused: C:\\Closed\\VNX.EXE: the user's account may write "
       "it"},
      {"the user's account's file",
       [this] {
         Folder(u"C:\\Closed");
         WriteFile(u"C:\\Closed\\vnx.exe", "MZ");
         ASSERT_EQ(::chown(Host(u"C:\\Closed\\vnx.exe").c_str(), User(), User()), 0);
       },
       u"C:\\Closed\\vnx.exe", true,
       "the record refused: C:\\Closed\\vnx.exe is not Setup's own account's "
       "file"},
      {"a closed file",
       [this] {
         Folder(u"C:\\Closed");
         WriteFile(u"C:\\Closed\\vnx.exe", "MZ");
       },
       u"C:\\Closed\\vnx.exe", true, ""},
      {"a dot-dot level, even back into a closed folder",
       [this] {
         Folder(u"C:\\Closed");
         WriteFile(u"C:\\Closed\\vnx.exe", "MZ");
       },
       u"C:\\Closed\\..\\Closed\\vnx.exe", true,
       "the record refused: C:\\Closed\\.. is named . or .., which Setup never follows"},
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Host(u"C:\\Closed"));
    fs::remove_all(Host(u"C:\\Open"));
    c.make();
    const std::string looked = Looked(c.looked, c.file);
    if (*c.refused == 0)
      EXPECT_EQ(looked, "");
    else
      EXPECT_EQ(looked.substr(0, std::string(c.refused).size()), c.refused) << looked;
  }
}

// Every descriptor the entries hold is closed with them.
TEST_F(ReliedOnNamesLook, ItsDescriptorsAreClosedWithIt) {
  Folder(u"C:\\Closed");
  WriteFile(u"C:\\Closed\\vnx.exe", "MZ");
  machinetest::WriteHostFile(Host(u"C:\\Closed") / "VNX.exe", "MZ");
  const auto open = [] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const std::size_t before = open();
  {
    ReliedOnNames names;
    names.Add(u"the record", u"C:\\Closed\\vnx.exe", true);
    names.Add(u"the record", u"C:\\Closed\\Gone\\x.exe", true);
    names.Add(u"the record", u"C:\\Closed", false);
    EXPECT_EQ(names.List().size(), 4u);
    EXPECT_GT(open(), before);
  }
  EXPECT_EQ(open(), before);
}

// A folder held is at its name only where that name, spelled as it is,
// leads there level by level: a "." or ".." level reaches it by a text no
// level names.
TEST_F(ReliedOnNamesLook, AFolderHeldIsAtItsNameOnlyAsSpelled) {
  Folder(u"C:\\Closed");
  const int fd = ::open(Host(u"C:\\Closed").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(HeldAtItsName(u"C:\\Closed", fd));
  EXPECT_FALSE(HeldAtItsName(u"C:\\Closed\\..\\Closed", fd));
  EXPECT_FALSE(HeldAtItsName(u"C:\\Closed\\.", fd));
  ::close(fd);
}

}  // namespace
