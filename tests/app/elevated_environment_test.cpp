// An elevated Setup.exe run reads nothing of the user's home, whatever its
// caller's environment names there (sudo keeps HOME where told): the font
// library finds neither the user's configuration nor their fonts, and
// writes no cache, as the administrator, where that configuration says.
#include <pwd.h>
#include <unistd.h>

#include <sstream>

#include "support/placed.h"
#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

// The environment words of a run; <home> stands for the user's home.
struct HomeCase {
  const char* name;
  const char* env;
};
using ElevatedRunInTheUsersEnvironment = SampleMachineCases<HomeCase>;

TEST_P(ElevatedRunInTheUsersEnvironment, ReadsNothingOfTheUsersHome) {
  if (::geteuid() != 0) GTEST_SKIP() << "the run is not elevated";
  if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  // The user's home: a fonts.conf where each setting below would find one,
  // naming a folder of fonts and a cache folder of the user's.
  const fs::path home = Root() / "user-home";
  const std::string conf = "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + (home / "fonts").string() +
                           "</dir>\n  <cachedir>" + (home / "fontcache").string() + "</cachedir>\n</fontconfig>\n";
  for (const char* at : {".config/fontconfig", "conf/fontconfig", "fc", "sysroot/etc/fonts"}) {
    fs::create_directories(home / at);
    ASSERT_TRUE(vxtest::WriteWholeFile(home / at / "fonts.conf", conf));
  }
  for (const char* folder : {"fonts", "fontcache", "cache/fontconfig", "data/fonts", "share/fonts"})
    fs::create_directories(home / folder);
  const std::string account = std::to_string(UserAccount());
  ASSERT_EQ(RunCommand("chown -R " + account + ":" + account + " " + Quote(home.string())).exitCode, 0);

  std::string env = vxtest::Placed(GetParam().env, {{"<home>", Quote(home.string())}});
  const fs::path opened = Root() / "opened.log";
  env += " " + CallSeam({{"CALL", "open"}, {"PATH", home.string()}, {"RUN", "echo \"$VORNEX_TEST_SEAM_AT\" >>" +
                                                                                Quote(opened.string())}});
  const RunResult r = RunSetupAfter(*this, "", {}, env + " SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT='page 102; click 2'");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_TRUE(Has(r.output, "setupwiz: answer: ok")) << r.output;  // the page and its box were drawn
  EXPECT_FALSE(fs::exists(opened)) << "the run opened, in the user's home:\n" << machinetest::ReadHostFile(opened);
  EXPECT_TRUE(fs::is_empty(home / "fontcache"));
}

const HomeCase kHomeCases[] = {
    {"HOME the user's", "HOME=<home>"},
    {"XDG_CONFIG_HOME the user's", "XDG_CONFIG_HOME=<home>/conf"},
    {"XDG_CACHE_HOME the user's", "XDG_CACHE_HOME=<home>/cache"},
    {"XDG_DATA_HOME the user's", "XDG_DATA_HOME=<home>/data"},
    {"XDG_DATA_DIRS the user's", "XDG_DATA_DIRS=<home>/share"},
    {"FONTCONFIG_FILE the user's", "FONTCONFIG_FILE=<home>/fc/fonts.conf"},
    {"FONTCONFIG_PATH the user's", "FONTCONFIG_PATH=<home>/fc"},
    {"FONTCONFIG_SYSROOT the user's", "FONTCONFIG_SYSROOT=<home>/sysroot"},
};
INSTANTIATE_TEST_SUITE_P(Environment, ElevatedRunInTheUsersEnvironment, ::testing::ValuesIn(kHomeCases), CaseName());

// Without VORNEX_MACHINE_ROOT the run chooses the default root, after it
// has taken its own account's environment: the administrator's, never one
// in the home its caller's HOME or XDG_DATA_HOME names. Every call the run
// makes in a machine root fails before it is made (the call seam), so that
// the administrator's own root is looked for and left as it is.
using ElevatedRunOnTheDefaultRoot = SampleMachine;

TEST_F(ElevatedRunOnTheDefaultRoot, LooksForTheAdministratorsRootNotOneInTheCallersHome) {
  if (::geteuid() != 0) GTEST_SKIP() << "the run is not elevated";
  const struct passwd* account = ::getpwuid(::geteuid());
  ASSERT_TRUE(account && account->pw_dir && *account->pw_dir);
  const std::string administrators = (fs::path(account->pw_dir) / ".local/share/vornex/machine").string();
  const fs::path user = Root() / "user-home";
  fs::create_directories(user);
  const fs::path calls = Root() / "calls.log";
  const std::string env = "-u " + std::string(win32::kMachineRootEnv) + " HOME=" + Quote(user.string()) +
                          " XDG_DATA_HOME=" + Quote((user / "data").string()) + " " +
                          CallSeam({{"CALL", "open,mkdir"},
                                    {"PATH", "vornex/machine"},
                                    {"WHEN", "before"},
                                    {"FAIL", std::to_string(EACCES)},
                                    {"RUN", "echo \"$VORNEX_TEST_SEAM_AT\" >>" + Quote(calls.string())}});
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1"}, env);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const std::string made = machinetest::ReadHostFile(calls);
  EXPECT_NE(made, "") << r.output;
  std::istringstream lines(made);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(line == administrators || line.rfind(administrators + "/", 0) == 0) << line;
  EXPECT_TRUE(fs::is_empty(user));
}

}  // namespace
