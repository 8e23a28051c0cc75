// The entries of names read from records (ReliedOnNames), each held as its
// name leads now, as the one look (LookAtReliedOn) judges them.
#include "runners/reliedon.h"

#include <fcntl.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "installer_machine.h"
#include "open_seam.h"
#include "runners/probes.h"
#include "support/descriptor_limit.h"
#include "support/folder_reads.h"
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

// What a look said (empty where it passed) held to `refused`: its start,
// or empty where the look is to pass.
void ExpectSaid(const std::string &said, const char *refused) {
  if (*refused == 0)
    EXPECT_EQ(said, "");
  else
    EXPECT_EQ(said.substr(0, std::string(refused).size()), refused) << said;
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
    ExpectSaid(Looked(c.looked, c.file), c.refused);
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

// ---------------------------------------------------- the look's listings

// Names of one folder looked up in a look's listings (FolderNames), each
// by the one look of its name (ReliedOnNames::Add): each folder is read
// once, whatever number of names are looked up in it, and only where no
// other account may change its route; a name past what the listings keep
// of names is found by its key, read again only where it is there in
// another case. The readings this process makes counted (FolderReads).
struct ListingCase {
  const char *name;
  std::function<void()> make;
  std::vector<std::u16string> looked;  // names in the folder
  std::size_t mostNameBytes;
  std::size_t mostEntries;
  int reads;
  const char *refused;  // empty: passed
};

TEST_F(ReliedOnNamesLook, EachFolderIsListedOnceAndOnlyWhereItsRouteIsClosed) {
  const auto files = [this](const std::u16string &folder, std::initializer_list<const char16_t *> names) {
    for (const char16_t *name : names) WriteFile(folder + u"\\" + name, "MZ");
  };
  const std::vector<ListingCase> cases = {
      {"names of a closed folder",
       [&] {
         Folder(u"C:\\Folder");
         files(u"C:\\Folder", {u"vnx.exe", u"a.dll", u"b.dll"});
       },
       {u"vnx.exe", u"a.dll", u"b.dll", u"gone.dll"},
       FolderNames::kMostNameBytes,
       FolderNames::kMostEntries,
       1,
       ""},
      {"a name there in another case",
       [&] {
         Folder(u"C:\\Folder");
         files(u"C:\\Folder", {u"VNX.EXE", u"a.dll"});
         fs::permissions(Host(u"C:\\Folder\\VNX.EXE"), fs::perms::all);
       },
       {u"a.dll", u"vnx.exe"},
       FolderNames::kMostNameBytes,
       FolderNames::kMostEntries,
       1,
       "the record refused: C:\\Folder\\VNX.EXE: the user's account may write it"},
      {"names past what the listings keep, each there in its own spelling",
       [&] {
         Folder(u"C:\\Folder");
         files(u"C:\\Folder", {u"vnx.exe", u"a.dll"});
       },
       {u"vnx.exe", u"a.dll", u"gone.dll"},
       0,
       FolderNames::kMostEntries,
       1,
       ""},
      {"a name past what the listings keep, there in another case",
       [&] {
         Folder(u"C:\\Folder");
         files(u"C:\\Folder", {u"VNX.EXE", u"a.dll"});
         fs::permissions(Host(u"C:\\Folder\\VNX.EXE"), fs::perms::all);
       },
       {u"a.dll", u"vnx.exe"},
       0,
       FolderNames::kMostEntries,
       2,
       "the record refused: C:\\Folder\\VNX.EXE: the user's account may write it"},
      {"a name past what the listings keep, there in its own spelling and in another case",
       [&] {
         Folder(u"C:\\Folder");
         files(u"C:\\Folder", {u"vnx.exe"});
         // Beside it, by its host name: the machine's names find vnx.exe.
         machinetest::WriteHostFile(Host(u"C:\\Folder") / "VNX.EXE", "MZ");
         fs::permissions(Host(u"C:\\Folder") / "VNX.EXE", fs::perms::all);
       },
       {u"vnx.exe"},
       0,
       FolderNames::kMostEntries,
       2,
       "the record refused: C:\\Folder\\VNX.EXE: the user's account may write it"},
      {"a folder past the listing's bound",
       [&] {
         Folder(u"C:\\Folder");
         files(u"C:\\Folder", {u"vnx.exe", u"a.dll", u"b.dll"});
       },
       {u"vnx.exe", u"a.dll"},
       FolderNames::kMostNameBytes,
       2,
       1,
       "the record refused: C:\\Folder\\vnx.exe lies in a folder holding more entries than Setup looks at"},
      {"a folder the user's account may write in",
       [&] {
         Folder(u"C:\\Folder", fs::perms::all);
         files(u"C:\\Folder", {u"vnx.exe", u"a.dll"});
       },
       {u"vnx.exe", u"a.dll"},
       FolderNames::kMostNameBytes,
       FolderNames::kMostEntries,
       0,
       "the record refused: C:\\Folder: the user's account may write in it"},
      {"a closed folder below a level the user's account may write in",
       [&] {
         Folder(u"C:\\Open", fs::perms::all);
         Folder(u"C:\\Open\\Folder");
         files(u"C:\\Open\\Folder", {u"vnx.exe"});
       },
       {u"vnx.exe"},
       FolderNames::kMostNameBytes,
       FolderNames::kMostEntries,
       0,
       "the record refused: C:\\Open: the user's account may write in it"},
  };
  for (const ListingCase &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Host(u"C:\\Folder"));
    fs::remove_all(Host(u"C:\\Open"));
    c.make();
    const std::u16string folder = fs::exists(Host(u"C:\\Open")) ? u"C:\\Open\\Folder" : u"C:\\Folder";
    FolderReads reads(Host(folder));
    FolderNames listings(c.mostEntries, c.mostNameBytes);
    ReliedOnNames names;
    for (const std::u16string &name : c.looked)
      names.Add(u"the record", CString(folder + u"\\" + name), true, CString(), &listings);
    EXPECT_EQ(reads.Count(), c.reads);
    const Refusal<> looked = LookAtReliedOn(names.List());
    ExpectSaid(looked.Refused() ? looked.Why().ToUtf8() : std::string(), c.refused);
  }
}

// A folder whose reading failed (no descriptor left for it) is told by
// that failure, not as one past the listing's bound, and is not kept so:
// the next name looked up there reads it again, and is found.
TEST_F(ReliedOnNamesLook, AFolderThatCouldNotBeReadIsReadAgainForTheNextName) {
  Folder(u"C:\\Folder");
  WriteFile(u"C:\\Folder\\vnx.exe", "MZ");
  const int fd = ::open(Host(u"C:\\Folder").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  FolderNames listings;
  std::vector<CString> found;
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  // No descriptor past those open now.
  const int next = ::dup(fd);
  ASSERT_GE(next, 0);
  ::close(next);
  rlimit none = was;
  none.rlim_cur = static_cast<rlim_t>(next);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  const int failed = listings.Find(fd, u"vnx.exe", found);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &was), 0);
  EXPECT_EQ(failed, EMFILE);
  EXPECT_EQ(listings.Find(fd, u"vnx.exe", found), 0);
  EXPECT_EQ(found, std::vector<CString>{CString(u"vnx.exe")});
  ::close(fd);
}

// A hold of a name (ReliedOnNames::Add) or a look at it (LookAtReliedOn)
// that cannot open a level, the folder's listing or the file, for no
// descriptor left to the run at that open, judges nothing: with each of
// their opens failed in turn (EMFILE, the call seam), the look passes or
// is no judgement (Wanting), naming the entry it could not open and the
// want; never a refusal. Under a bound of descriptors from none to what the
// look needs, the same.
TEST_F(ReliedOnNamesLook, ALookThatCannotOpenWhatItLooksAtJudgesNothing) {
  Folder(u"C:\\Closed\\Below");
  WriteFile(u"C:\\Closed\\Below\\vnx.exe", "MZ");
  const auto expectNoJudgement = [](const Refusal<>& looked) {
    const std::string why = looked.Why().ToUtf8();
    EXPECT_TRUE(looked.Wanting()) << why;
    EXPECT_EQ(why.rfind("the record could not be looked at: C:\\", 0), 0u) << why;
    EXPECT_NE(why.find("Setup ran out of descriptors (Too many open files)" + CString(kNothingRefused).ToUtf8()),
              std::string::npos)
        << why;
  };
  int failed = 0;
  for (int nth = 0;; ++nth) {
    SCOPED_TRACE("open " + std::to_string(nth) + " failed");
    ReliedOnNames names;
    FailNthOpen(nth);
    names.Add(u"the record", u"C:\\Closed\\Below\\vnx.exe", true);
    const Refusal<> looked = LookAtReliedOn(names.List());
    if (!OpenFailed()) {
      EXPECT_FALSE(looked.Refused()) << looked.Why().ToUtf8();
      break;
    }
    ++failed;
    if (looked.Refused()) expectNoJudgement(looked);
  }
  EXPECT_GT(failed, 4) << "the hold and the look made fewer opens than they walk levels";
  bool wanted = false, passed = false;
  for (int spare = 0; spare < 40 && !passed; ++spare) {
    SCOPED_TRACE(std::to_string(spare) + " spare");
    ReliedOnNames names;
    Refusal<> looked;
    {
      vxtest::DescriptorLimit bound(spare);
      ASSERT_TRUE(bound.Set());
      names.Add(u"the record", u"C:\\Closed\\Below\\vnx.exe", true);
      looked = LookAtReliedOn(names.List());
    }
    passed = !looked.Refused();
    if (passed) continue;
    wanted = true;
    expectNoJudgement(looked);
  }
  EXPECT_TRUE(wanted) << "no bound was short of what the look needs";
  EXPECT_TRUE(passed) << "no bound let the look pass";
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
