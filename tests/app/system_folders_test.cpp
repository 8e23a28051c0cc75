// The folders outside the installation folder that an installation starts,
// loads or writes from as an administrator: the system folder, whose
// regsvr32.exe registers the shell extensions and whose msi.dll installs
// the Windows Installer packages, and the 3D-mouse driver's cfg folder,
// into which the plug-in description is written. A system folder the
// user's account could change, or that holds a file of the user's, refuses
// the installation before anything starts, silently and in the wizard; a
// driver's folder of the user's, or a link of the user's in its place, is
// written nothing and the log says why. Each case is a real Setup.exe run
// on a machine whose user has a host account of their own.
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "shell_run.h"
#include "win32core/access_list_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kStartsFromIt =
    "; Setup.exe runs as an administrator and starts regsvr32.exe and msiexec.exe and loads msi.dll from it, so it "
    "starts and loads nothing from a system folder the user's account could change: an administrator must make it, "
    "and every folder above it, an administrator's that the user's account cannot change, with nothing of the "
    "user's in it";

void GiveToTheUser(const fs::path& p) {
  ASSERT_EQ(::lchown(p.c_str(), SampleMachine::UserAccount(), SampleMachine::UserAccount()), 0) << p;
}

struct SystemCase {
  const char* name;
  void (*give)(const fs::path& windows);  // what an administrator did to C:\Windows or below
  const char* why;                        // the level the refusal names, and why
  // Its cause is the user's account's: the refusal says what an
  // administrator must change; any other cause is said alone.
  bool usersAccount = true;
};
using SystemFolderRefused = SampleMachineCases<SystemCase>;

class SystemFolderUninstall : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  }
};

TEST_P(SystemFolderRefused, BeforeAnythingStartsSilentlyAndInTheWizard) {
  const SystemCase& c = GetParam();
  if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  c.give(Root() / "C" / "Windows");
  const std::string refused =
      "he system folder C:\\Windows\\System32 refused: " + std::string(c.why) + (c.usersAccount ? kStartsFromIt : "");
  const RunResult silent = Run({"quiet=1"});
  EXPECT_EQ(silent.exitCode, 1) << silent.output;
  EXPECT_EQ(silent.output, "setupwiz: t" + refused + "\n");
  EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << silent.output;
  EXPECT_FALSE(fs::exists(Host(kDefaultDir))) << silent.output;
  const RunResult wizard = Run({});
  EXPECT_EQ(wizard.exitCode, 1) << wizard.output;
  EXPECT_TRUE(Has(wizard.output, "setupwiz: box: Vornex 2025 | T" + refused + " | OK\n")) << wizard.output;
  EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << wizard.output;
  EXPECT_FALSE(fs::exists(Host(kDefaultDir))) << wizard.output;
}

const SystemCase kSystemFolders[] = {
    {"an access list on the system folder that lets the user write",
     [](const fs::path& windows) {
       accesslist::Set(windows / "SysWOW64", "access", {{accesslist::kUser, 7, SampleMachine::UserAccount()}});
     },
     "C:\\Windows\\SysWOW64: its access list lets the user's account write in it"},
    {"an access list on the Windows folder that lets the user write",
     [](const fs::path& windows) {
       accesslist::Set(windows, "access", {{accesslist::kUser, 7, SampleMachine::UserAccount()}});
     },
     "C:\\Windows: its access list lets the user's account write in it, and move or replace its entries"},
    {"regsvr32.exe given to the user",
     [](const fs::path& windows) {
       ASSERT_TRUE(win32::medium::Install(u"C:\\Windows\\SysWOW64\\regsvr32.exe"));
       GiveToTheUser(windows / "SysWOW64" / "regsvr32.exe");
     },
     "C:\\Windows\\SysWOW64\\regsvr32.exe: it is the user's account's"},
    {"a library of the user's beside msi.dll",
     [](const fs::path& windows) {
       machinetest::WriteHostFile(windows / "SysWOW64" / "version.dll", "the user's");
       GiveToTheUser(windows / "SysWOW64" / "version.dll");
     },
     "C:\\Windows\\SysWOW64\\version.dll: it is the user's account's"},
    {"an administrator's file with no Windows name",
     [](const fs::path& windows) { machinetest::WriteHostFile(windows / "SysWOW64" / "caf\xE9.dll", "an administrator's"); },
     "C:\\Windows\\SysWOW64\\caf\\xE9.dll has no Windows name (its name on the machine is not UTF-8)", false},
};
INSTANTIATE_TEST_SUITE_P(SystemFolder, SystemFolderRefused, ::testing::ValuesIn(kSystemFolders), CaseName());

// An uninstall starts msiexec.exe from the system folder, as an
// administrator: one the user's account could change refuses it before it
// unregisters anything or hands anything over.
TEST_F(SystemFolderUninstall, IsRefusedBeforeItUnregistersAnything) {
  const RunResult installed = Run({"quiet=1"});
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  accesslist::Set(Root() / "C" / "Windows" / "SysWOW64", "access", {{accesslist::kUser, 7, UserAccount()}});
  const std::size_t before = CommandLines().size();
  const RunResult r = Run({"quiet=1", "Uninstall=1"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, "setupwiz: silent uninstall failed: the system folder C:\\Windows\\System32 refused: "
                      "C:\\Windows\\SysWOW64: its access list lets the user's account write in it" +
                          kStartsFromIt + "\n");
  EXPECT_EQ(CommandLines().size(), before) << "a program was started: " << r.output;
  EXPECT_TRUE(HandOversLeft().empty()) << r.output;
}

// The 3D-mouse driver's folder of a wizard installation into a folder that
// holds the product's plug-in description (C:\Apps\Vornex).
class DriverFolder : public SampleMachine {
 protected:
  static constexpr const char16_t* kDir = u"C:\\Apps\\Vornex";
  void SetUp() override {
    SampleMachine::SetUp();
    if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
    WriteFile(std::u16string(kDir) + u"\\plugins\\Tamsel.bundle\\contents\\resources\\Win10\\Tamsel.xml",
              "<the product's/>");
    SetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\3Dconnexion\\3DxWare", u"Home Directory", u"C:\\3Dx\\");
    fs::create_directories(Host(u"C:\\3Dx"));
  }
  RunResult Install() {
    return Run({}, "ok", "page 102; type 1023 C:\\Apps\\Vornex; click 1037; click 1018; page 110; click 1001; page 110; click 1001");
  }
  std::string Log() const { return ReadFile(std::u16string(kDir) + u"\\install.log"); }
};

// A link of the user's at cfg, to a folder of the user's: nothing is
// written through it, and the log says why.
TEST_F(DriverFolder, ALinkOfTheUsersAtItsCfgIsWrittenNothing) {
  const fs::path mine = Host(u"C:\\Apps\\Mine");
  fs::create_directories(mine);
  GiveToTheUser(mine);
  fs::create_directory_symlink(mine, Host(u"C:\\3Dx") / "cfg");
  GiveToTheUser(Host(u"C:\\3Dx") / "cfg");
  const RunResult r = Install();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::is_empty(mine)) << r.output;
  EXPECT_TRUE(fs::is_symlink(Host(u"C:\\3Dx") / "cfg"));
  EXPECT_TRUE(Has(Log(), "\r\nTamsel.xml not copied: \"C:\\3Dx\\cfg\" refused: C:\\3Dx\\cfg is a link the user's account made, which leads where it chooses")) << Log();
}

// The driver's folder is the user's: no cfg folder is made in it, nothing
// written, and the log says why.
TEST_F(DriverFolder, ADriversFolderOfTheUsersIsLeftAsItIs) {
  GiveToTheUser(Host(u"C:\\3Dx"));
  const RunResult r = Install();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(fs::exists(Host(u"C:\\3Dx") / "cfg")) << r.output;
  EXPECT_TRUE(Has(Log(), "\r\nTamsel.xml not copied: \"C:\\3Dx\\cfg\" refused: C:\\3Dx: it is the user's account's")) << Log();
}

// A package leaves the folder of the plug-in description one every account
// may write, and the user's account puts there, in the description's
// place, a link to an administrator's file: the driver's folder gets
// nothing of that file, and the log says why.
TEST_F(DriverFolder, ADescriptionWhereTheUserMayChangeItIsNotCopied) {
  const fs::path secret = Root() / "an-administrators";
  machinetest::WriteHostFile(secret, "an administrator's secret\n");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  const std::string win10 =
      Quote(Host(std::u16string(kDir) + u"\\plugins\\Tamsel.bundle\\contents\\resources\\Win10").string());
  const std::string swap = "chmod 0777 " + win10 + " && " +
                           AsUser("cd " + win10 + " && rm -f Tamsel.xml && ln -s " + Quote(secret.string()) +
                                  " Tamsel.xml");
  const RunResult r = RunSetupAfter(*this, "", {},
                                    CallSeam({{"CALL", "spawn"},
                                              {"PATH", "Vornex/vnx.exe"},
                                              {"WHEN", "before"},
                                              {"RUN", ThenMark(swap)},
                                              {"ONCE", (Root() / "seam-once").string()}}) +
                                        " SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" +
                                        Quote("page 102; type 1023 C:\\Apps\\Vornex; click 1037; click 1018; page "
                                              "110; click 1001; page 110; click 1001"));
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const fs::path copied = Host(u"C:\\3Dx\\cfg\\Tamsel.xml");
  EXPECT_FALSE(fs::exists(fs::symlink_status(copied)) && machinetest::ReadHostFile(copied) == "an administrator's secret\n")
      << "the administrator's file was copied where every account may read it";
  const std::string win10Folder = "C:\\Apps\\Vornex\\plugins\\Tamsel.bundle\\contents\\resources\\Win10";
  EXPECT_TRUE(Has(Log(), "\r\nTamsel.xml not copied: \"" + win10Folder + "\" refused: " + win10Folder +
                             ": the user's account may write in it"))
      << Log();
}

// The description written over the driver's own copy fails: at its data
// (a full disk at the write, or the machine's write fault), at its flush
// or at its rename. The copy that was there is left as it was, and
// nothing else is left in the driver's folder.
struct FailedWriteCase {
  const char* name;
  const char* call;   // the call seam's call that fails, or
  const char* error;  // its errno; nullptr: the write fault counted for the description's data
};
class DescriptionWriteFails : public DriverFolder, public ::testing::WithParamInterface<FailedWriteCase> {};

TEST_P(DescriptionWriteFails, LeavesTheOneThatWasThere) {
  const FailedWriteCase& c = GetParam();
  const fs::path cfg = Host(u"C:\\3Dx\\cfg");
  fs::create_directories(cfg);
  const std::string old = "<the driver's own/>\n";
  machinetest::WriteHostFile(cfg / "Tamsel.xml", old);
  const std::string script =
      "page 102; type 1023 C:\\Apps\\Vornex; click 1037; click 1018; page 110; click 1001; page 110; click 1001";
  std::string env;
  if (c.call) {
    env = CallSeam({{"CALL", c.call}, {"PATH", "3Dx/cfg/Tamsel.xml"}, {"WHEN", "before"}, {"FAIL", c.error}});
  } else {
    // The writes counted in a first installation tell the number of the
    // description's data write; a second, on the machine as it was, fails
    // that write.
    const fs::path saved = Root().string() + ".before", counted = machinetest::NewCountFile(saved);
    ASSERT_EQ(RunCommand("cp -a " + Quote(Root().string()) + " " + Quote(saved.string())).exitCode, 0);
    const RunResult first = RunSetupAfter(*this, "", {},
                                          "VORNEX_WRITE_FAULTS=" + Quote("0:" + counted.string()) +
                                              " SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" + Quote(script));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_EQ(machinetest::ReadHostFile(cfg / "Tamsel.xml"), "<the product's/>");
    std::string number;
    std::istringstream lines(machinetest::ReadHostFile(counted));
    for (std::string line; number.empty() && std::getline(lines, line);)
      if (line.find("\tdata\t") != std::string::npos && line.find("3Dx/cfg/Tamsel.xml") != std::string::npos)
        number = line.substr(0, line.find('\t'));
    ASSERT_FALSE(number.empty()) << "the description's data is no counted write:\n" << machinetest::ReadHostFile(counted);
    machinetest::RemoveCountFile(counted);
    ASSERT_EQ(RunCommand("rm -rf " + Quote(Root().string()) + " && mv " + Quote(saved.string()) + " " +
                         Quote(Root().string()))
                  .exitCode,
              0);
    win32::ReloadMachineProfile();
    env = "VORNEX_WRITE_FAULTS=" + Quote(number + ":" + (Root() / "failed.log").string());
  }
  const RunResult r = RunSetupAfter(*this, "", {}, env + " SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" + Quote(script));
  if (!c.call) {
    const std::string writes = machinetest::ReadHostFile(Root() / "failed.log");
    const auto failed = writes.find("\tfailed");
    ASSERT_NE(failed, std::string::npos) << r.output;
    const std::string line = writes.substr(writes.rfind('\n', failed) + 1, failed - writes.rfind('\n', failed) - 1);
    EXPECT_NE(line.find("\tdata\t"), std::string::npos) << line;
    EXPECT_NE(line.find("3Dx/cfg/Tamsel.xml"), std::string::npos) << line;
  }
  EXPECT_EQ(machinetest::ReadHostFile(cfg / "Tamsel.xml"), old) << r.output;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(cfg)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"Tamsel.xml"}) << r.output;
}

const FailedWriteCase kFailedWrites[] = {
    {"a full disk at the write", "write", "28"},
    {"a flush that fails", "fsync", "5"},
    {"a rename that fails", "rename", "28"},
    {"the write fault of its data", nullptr, nullptr},
};
INSTANTIATE_TEST_SUITE_P(DriverFolder, DescriptionWriteFails, ::testing::ValuesIn(kFailedWrites), CaseName());

}  // namespace
