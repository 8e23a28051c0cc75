// The Quick Launch shortcut, made in the user's own profile, which the
// user's account may change: made new through the levels entered without
// following a link, or not at all; nothing is written where a level of
// the user's on the way is a link, or where a level above the profile
// lets the user's account change it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "engine/installlog.h"
#include "job/registration.h"
#include "job/shelllink.h"
#include "job_machine.h"
#include "support/written_file.h"
#include "win32core/access_list_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kQuickLaunch = u"C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch";
const std::string kQuickLaunchShown = win32::Utf16ToUtf8(kQuickLaunch);

struct QuickLaunchCase {
  const char* name;
  // What the user's account (or an administrator) did before the run;
  // `admin` is a folder of the administrator's outside the machine.
  void (*before)(const fs::path& root, const fs::path& admin);
  const char* refused;  // the level and why, as the log says it; null where the folder is held
  bool made;            // where it is held: whether the link is made
};

void GiveToUser(const fs::path& p) {
  const long user = win32::GetMachineInfo().userAccount;
  ASSERT_EQ(::lchown(p.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0) << p;
}

class QuickLaunch : public JobMachine, public ::testing::WithParamInterface<QuickLaunchCase> {};

TEST_P(QuickLaunch, MadeNewOrNotAtAll) {
  const QuickLaunchCase& c = GetParam();
  SKIP_UNLESS_USER_ACCOUNT();
  const fs::path admin = root_ / "outside";
  fs::create_directories(admin / "Quick Launch");
  vxtest::WriteWholeFile(admin / "Quick Launch" / "Vornex 2025.lnk", "an administrator's file");
  c.before(root_, admin);

  const BOOL made = CreateShortcut(u"Vornex 2025", u"C:\\Program Files\\Vornex\\vnx.exe", kShortcutQuickLaunch);
  // The administrator's folder is as it was: nothing written through a link.
  EXPECT_EQ(machinetest::ReadHostFile(admin / "Quick Launch" / "Vornex 2025.lnk"), "an administrator's file");
  EXPECT_EQ(std::distance(fs::directory_iterator(admin / "Quick Launch"), fs::directory_iterator()), 1);
  const std::vector<std::string> lines = LogLines();
  if (c.refused) {
    EXPECT_FALSE(made);
    EXPECT_EQ(lines, std::vector<std::string>{"Vornex 2025.lnk not made: \"" + kQuickLaunchShown + "\" refused: " +
                                              c.refused});
    return;
  }
  EXPECT_EQ(made, c.made ? TRUE : FALSE);
  if (!c.made) {
    // An entry at the link's name is the user's: left as it is.
    EXPECT_TRUE(fs::is_symlink(Host(kQuickLaunch + u"\\Vornex 2025.lnk")));
    EXPECT_TRUE(lines.empty());
    return;
  }
  ShellLinkData link;
  ASSERT_TRUE(ReadShellLinkFile((kQuickLaunch + u"\\Vornex 2025.lnk").c_str(), link));
  EXPECT_EQ(link.target, u"C:\\Program Files\\Vornex\\vnx.exe");
  // Made in the user's folder, it is the user's, as on Windows.
  struct stat st {};
  ASSERT_EQ(::lstat(Host(kQuickLaunch + u"\\Vornex 2025.lnk").c_str(), &st), 0);
  EXPECT_EQ(static_cast<long>(st.st_uid), win32::GetMachineInfo().userAccount);
  EXPECT_EQ(lines, std::vector<std::string>{"CreateShortCut: out: \"" + kQuickLaunchShown +
                                            "\\Vornex 2025.lnk\", in: \"C:\\Program Files\\Vornex\\vnx.exe \", "
                                            "icon: ,0, sw=0, hk=0"});
}

const QuickLaunchCase kQuickLaunchCases[] = {
    {"the profile as laid out", [](const fs::path&, const fs::path&) {}, nullptr, true},
    {"a level of the user's a link to an administrator's folder",
     [](const fs::path& root, const fs::path& admin) {
       const fs::path ie = root / "C/Users/User/AppData/Roaming/Microsoft/Internet Explorer";
       fs::remove_all(ie);
       fs::create_directory_symlink(admin, ie);
       GiveToUser(ie);
     },
     "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Internet Explorer is a link, never followed here", false},
    {"the Quick Launch folder a link of the user's",
     [](const fs::path& root, const fs::path& admin) {
       const fs::path ql = root / "C/Users/User/AppData/Roaming/Microsoft/Internet Explorer/Quick Launch";
       fs::remove_all(ql);
       fs::create_directory_symlink(admin / "Quick Launch", ql);
       GiveToUser(ql);
     },
     "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch is a link, never followed here", false},
    {"the shortcut's name a link of the user's to an administrator's file",
     [](const fs::path& root, const fs::path& admin) {
       const fs::path at = root / "C/Users/User/AppData/Roaming/Microsoft/Internet Explorer/Quick Launch/Vornex 2025.lnk";
       fs::create_symlink(admin / "Quick Launch" / "Vornex 2025.lnk", at);
       GiveToUser(at);
     },
     nullptr, false},
    {"the folder of the profiles open to the user's account",
     [](const fs::path& root, const fs::path&) { fs::permissions(root / "C/Users", fs::perms::all); },
     "C:\\Users: the user's account may write in it, and it lies above the user's profile", false},
    {"an access list on the folder of the profiles that lets the user write",
     [](const fs::path& root, const fs::path&) {
       accesslist::Set(root / "C/Users", "access", {{accesslist::kUser, 7, win32::GetMachineInfo().userAccount}});
     },
     "C:\\Users: it has an access list, and it lies above the user's profile", false},
};

INSTANTIATE_TEST_SUITE_P(Shortcuts, QuickLaunch, ::testing::ValuesIn(kQuickLaunchCases),
                         [](const auto& info) {
                           std::string out;
                           bool up = true;
                           for (const char* p = info.param.name; *p; ++p) {
                             if (!std::isalnum(static_cast<unsigned char>(*p))) {
                               up = *p != '\'';
                               continue;
                             }
                             out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
                             up = false;
                           }
                           return out;
                         });

}  // namespace
