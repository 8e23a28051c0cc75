// The start-up's probe of the installed product takes a folder this run
// holds already as held only while the name the Add/Remove entry gives
// still leads to it exactly, level by level through no link: one an
// administrator renamed or moved behind a link since, with a folder of
// the user's at the name now, is looked at afresh, and nothing is read
// from the user's folder.
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "installer_machine.h"
#include "runners/probes.h"

namespace fs = std::filesystem;

namespace {

class ProbeOfAHeldFolder : public InstallerMachine {};

const std::u16string kUninstall = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us";

std::string PackageIni(const char* package) {
  return std::string("[packnum]\r\ncount=1\r\n[sub1]\r\nname=P\r\npackage=") + package + "\r\ncheck=1\r\nshow=1\r\n";
}

TEST_F(ProbeOfAHeldFolder, ReadsNothingWhereItsNameNoLongerLeads) {
  SKIP_UNLESS_USER_ACCOUNT();
  const long user = win32::GetMachineInfo().userAccount;
  const struct {
    const char* name;
    // An administrator's change of C:\Apps\M (`c` is <root>/C), after
    // which the user's account's C:\Apps\M or the folder a link there
    // leads to is `users`.
    std::function<void(const fs::path& c)> change;
    const char* users;
  } kChanges[] = {
      {"C:\\Apps renamed in another case", [](const fs::path& c) { fs::rename(c / "Apps", c / "APPS"); }, "Apps/M"},
      {"the product moved behind a link",
       [](const fs::path& c) {
         fs::create_directories(c / "Other");
         fs::rename(c / "Apps" / "M", c / "Other" / "M");
         fs::create_directory_symlink("../Mine/M", c / "Apps" / "M");
       },
       "Mine/M"},
  };
  for (const auto& k : kChanges) {
    SCOPED_TRACE(k.name);
    const fs::path c = Host(u"C:\\");
    fs::remove_all(c / "Apps");
    fs::remove_all(c / "APPS");
    fs::remove_all(c / "Mine");
    fs::remove_all(c / "Other");
    fs::create_directories(c / "Apps" / "M");
    machinetest::WriteHostFile(c / "Apps" / "M" / "Setup.ini", PackageIni("admins.exe"));
    // Held earlier in the run (the folder the product's own Setup.exe
    // runs from), and kept.
    const int held = ::open((c / "Apps" / "M").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    KeepHeldFolder(held, u"C:\\Apps\\M");
    k.change(c);
    const fs::path users = c / k.users;
    fs::create_directories(users);
    machinetest::WriteHostFile(users / "Setup.ini", PackageIni("users.exe"));
    for (const fs::path& p : {users.parent_path(), users, users / "Setup.ini"})
      ASSERT_EQ(::lchown(p.c_str(), user, user), 0) << p;
    SetString(HKEY_LOCAL_MACHINE, kUninstall, u"Platform", u"x86");
    SetString(HKEY_LOCAL_MACHINE, kUninstall, u"InstallLocation", u"C:\\Apps\\M");
    ResetGlobals();
    g_strLanguageLower = u"en_us";
    ProbeSameEdition();
    for (int i = 0; i < g_nPackageCount && g_pPackages; ++i)
      EXPECT_NE(std::u16string(g_pPackages[i].package), u"users.exe");
  }
}

}  // namespace
