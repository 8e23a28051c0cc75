// The Start menu's folder, where an elevated installation makes the
// product's folder and its shortcuts: a level of it the user's account
// could change, with a link of the user's there to a folder of an
// administrator's outside the machine, has the shortcuts there left out
// and said in install.log, and nothing is made or written through the
// link; the installation goes on, and its desktop shortcut is made. Each
// case is a real Setup.exe run; the user's link is made by a process of
// the user's own account.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <map>

#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

const std::string kPrograms = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
const std::string kMenu = kPrograms + "\\Vornex 2025";

// Every entry below the folder, by its path, with a file's bytes.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    out[fs::relative(e.path(), folder).string()] =
        e.is_regular_file() ? machinetest::ReadHostFile(e.path()) : std::string("<folder>");
  return out;
}

struct UserLinkCase {
  const char* name;
  const char* given;  // the level given to the user's account, below the machine root
  const char* link;   // the entry the user's account replaces by a link, below the machine root
  const char* tree;   // the folders of the administrator's, below its folder outside the machine
  const char* leads;  // where the link leads, below that folder
  const char* why;    // the level and why the Start menu's folder is refused
};
using UserLinkInTheStartMenu = SampleMachineCases<UserLinkCase>;

TEST_P(UserLinkInTheStartMenu, NothingWrittenThroughIt) {
  const UserLinkCase& c = GetParam();
  SKIP_UNLESS_USER_ACCOUNT();
  // An administrator's folder outside the machine, with a file of its own.
  const fs::path admin = Root().parent_path() / (Root().filename().string() + "-admin");
  struct Remove {
    fs::path p;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } removeAdmin{admin};
  fs::create_directories(admin / c.tree);
  vxtest::WriteWholeFile(admin / c.tree / "Vornex 2025.lnk", "an administrator's file");
  fs::permissions(admin, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  const std::map<std::string, std::string> before = Contents(admin);

  const fs::path given = Root() / c.given;
  ASSERT_EQ(::chown(given.c_str(), static_cast<uid_t>(UserAccount()), static_cast<gid_t>(UserAccount())), 0);
  const fs::path link = Root() / c.link;
  const RunResult planted =
      RunCommand(AsUser("{ [ ! -e " + Quote(link.string()) + " ] || mv " + Quote(link.string()) + " " +
                        Quote(link.string() + ".old") + "; } && ln -s " + Quote((admin / c.leads).string()) + " " +
                        Quote(link.string())));
  ASSERT_EQ(planted.exitCode, 0) << planted.output;
  ASSERT_TRUE(fs::is_symlink(link));

  const RunResult r = Run({});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(Contents(admin), before) << "written through the user's link: " << r.output;

  const std::string refused = "\" refused: " + std::string(c.why);
  std::vector<std::string> notMade, menuLinks;
  bool desktop = false;
  for (const std::string& line : LogLines(kDefaultDir)) {
    if (line.find(" not made: \"") != std::string::npos) notMade.push_back(line);
    if (line.rfind("CreateShortCut: out: \"" + kPrograms, 0) == 0) menuLinks.push_back(line);
    desktop = desktop || line.rfind("CreateShortCut: out: \"C:\\Users\\Public\\Desktop\\Vornex 2025.lnk\"", 0) == 0;
  }
  EXPECT_TRUE(menuLinks.empty()) << menuLinks.front();
  EXPECT_TRUE(desktop) << "the desktop's shortcut is made as before";
  const std::vector<std::string> expected = {
      "Vornex 2025.lnk not made: \"" + kMenu + refused,
      "Uninstall Vornex 2025.lnk not made: \"" + kMenu + refused,
      "Office OLE Drawing Object Converter.lnk not made: \"" + kMenu + refused,
      "Tool Palettes Import Tool.lnk not made: \"" + kMenu + refused,
      "Attach Digital Signatures.lnk not made: \"" + kMenu + refused,
      "Migrate Settings from a Previous Release.lnk not made: \"" + kMenu + "\\Settings" + refused,
      "Export Settings.lnk not made: \"" + kMenu + "\\Settings" + refused,
      "Import Settings.lnk not made: \"" + kMenu + "\\Settings" + refused,
      "Reset Settings to Default.lnk not made: \"" + kMenu + "\\Settings" + refused,
  };
  EXPECT_EQ(notMade, expected) << r.output;
}

const UserLinkCase kUserLinks[] = {
    {"the parent of the Start menu the user's, its Windows a link to an administrator's folder",
     "C/ProgramData/Microsoft", "C/ProgramData/Microsoft/Windows", "Windows/Start Menu/Programs", "Windows",
     "C:\\ProgramData\\Microsoft: it is the user's account's"},
    {"the programs folder the user's, the product's folder a link to an administrator's folder",
     "C/ProgramData/Microsoft/Windows/Start Menu/Programs",
     "C/ProgramData/Microsoft/Windows/Start Menu/Programs/Vornex 2025", "Vornex", "Vornex",
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs: it is the user's account's"},
};
INSTANTIATE_TEST_SUITE_P(ShortcutFolders, UserLinkInTheStartMenu, ::testing::ValuesIn(kUserLinks), CaseName());

// Right after the product's shortcut is made in the Start menu's product
// folder held, an administrator renames that folder and puts a folder of
// the user's at its name, with a shortcut of the user's of the same name.
// install.log, which the uninstall removes the shortcuts by, names no
// shortcut by the folder's old name, which leads to the user's by then:
// the one made in the folder held is taken away again and its line says
// why; the user's is left as it is.
using ShortcutFolders = SampleMachine;

TEST_F(ShortcutFolders, AShortcutIsLoggedOnlyWhileItsFolderIsAtItsName) {
  SKIP_UNLESS_USER_ACCOUNT();
  const fs::path menu = Host(win32::Utf8ToUtf16(kMenu)), mine = Root() / "C" / "Mine";
  ASSERT_EQ(RunCommand(AsUser("mkdir -p " + Quote((mine / "menu").string()) + " && echo " + Quote("the user's shortcut") +
                              " > " + Quote((mine / "menu" / "Vornex 2025.lnk").string())))
                .exitCode,
            0);
  const std::string change = "mv " + Quote(menu.string()) + " " + Quote(menu.string() + ".old") +
                             " && mv " + Quote((mine / "menu").string()) + " " + Quote(menu.string());
  const RunResult r = RunSetupAfter(*this, "", {},
                                    "SETUPWIZ_ANSWERS=ok " +
                                        CallSeam({{"CALL", "open"},
                                                  {"PATH", "Programs/Vornex 2025/Vornex 2025.lnk"},
                                                  {"FLAGS", std::to_string(O_CREAT)},
                                                  {"RUN", change},
                                                  {"ONCE", (Root() / "seam-once").string()}}) +
                                        " SETUPWIZ_SCRIPT=" +
                                        Quote("page 102; click 1037; click 1018; page 110; click 1001; page 110; "
                                              "click 1001"));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const std::vector<std::string> lines = LogLines(kDefaultDir);
  for (const std::string& line : lines)
    EXPECT_NE(line.rfind("CreateShortCut: out: \"" + kMenu + "\\", 0), 0u) << line;
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Vornex 2025.lnk not made: \"" + kMenu + "\" refused: " + kMenu +
                          " is no longer the folder Setup holds: it was renamed, moved or replaced while Setup ran"),
            lines.end())
      << r.output;
  EXPECT_FALSE(fs::exists(menu.string() + ".old/Vornex 2025.lnk")) << r.output;
  // The user's folder at the product's name, with the user's file in it,
  // in every account's Start menu, goes whole with the records' look at
  // the run's end, said.
  EXPECT_FALSE(fs::exists(fs::symlink_status(menu))) << r.output;
  EXPECT_TRUE(Has(r.output, "the entry " + kMenu + " of the Start-menu folder refused: it is a folder of another "
                                "account's, not a shortcut of Setup's"))
      << r.output;
  EXPECT_TRUE(Has(r.output, "removed, as they named it: the entry " + kMenu + ";")) << r.output;
}

}  // namespace
