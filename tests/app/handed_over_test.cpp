// What an elevated run hands to another program: a Windows Installer
// package of a medium level a prerequisite left open to the user's
// account is refused, never read; every program is started in the folder
// it was opened in, held, never Setup's own current folder; and a process
// of the user's that only names the product in its environment is not
// the product running. Each case is a real Setup.exe run; the user's
// second process runs as the user's own account.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

class HandedOver : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    fs::create_directories(Marks());
    fs::permissions(Marks(), fs::perms::all);
  }
  fs::path Marks() const { return Root() / "marks"; }
  // Runs `program` with the environment words `env` (the call seam's) and
  // the wizard's `script` (none: a silent run of `args`).
  RunResult RunWith(const fs::path& program, const std::vector<std::string>& args, const std::string& env,
                    const std::string& script = "") {
    std::string cmd = "VORNEX_MACHINE_ROOT=" + Quote(Root().string()) + " SETUPWIZ_ANSWERS=ok" +
                      (script.empty() ? std::string() : " SETUPWIZ_SCRIPT=" + Quote(script)) +
                      " timeout -k 5 120 env " + env + " " + Quote(program.string());
    for (const std::string& a : args) cmd += " " + Quote(a);
    const RunResult r = RunCommand(cmd);
    win32::ReloadMachineProfile();
    return r;
  }
  // The identity ("<device>:<inode>") of the host folder `folder`.
  static std::string Identity(const fs::path& folder) {
    struct stat st {};
    EXPECT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }
  // The folder the program of that file name was last started in (its
  // behaviour "folder"); empty when it never was.
  static std::string StartedIn(const std::u16string& name) {
    std::string in;
    for (const auto& [program, folder] : win32::medium::StartedIn())
      if (program.size() >= name.size() && program.substr(program.size() - name.size()) == name) in = folder;
    return in;
  }
};

// ------------------------------------------ a package of a level left open

// The last prerequisite leaves the medium's Msi folder open to every
// account; the user's account at once puts its own msxml6.msi there, one
// whose message would be shown in the run's boxes and whose result would
// stop a silent installation. The run refuses the package as it refuses a
// program there, naming the level; it never opens the user's file, so no
// message or result of it is taken.
struct LeftOpenCase {
  const char* name;
  bool silent;
  const char* last;  // the run's last prerequisite, which leaves the folder open
};
class MsiLevelLeftOpen : public HandedOver, public ::testing::WithParamInterface<LeftOpenCase> {};

TEST_P(MsiLevelLeftOpen, TheUsersPackageIsNeitherReadNorItsResultTaken) {
  SKIP_UNLESS_USER_ACCOUNT();
  const LeftOpenCase& c = GetParam();
  const fs::path program = OwnMedium();
  const fs::path msi = OwnMediumFolder() / "Msi";
  const std::string users = AsUser("printf 'message=0x02000000 the user'\"'\"'s message\\nresult=1603\\n' > " +
                                   Quote((msi / ".mine").string()) + " && mv -f " + Quote((msi / ".mine").string()) +
                                   " " + Quote((msi / "msxml6.msi").string()));
  const std::string env = CallSeam({{"CALL", "spawn"},
                                    {"PATH", c.last},
                                    {"WHEN", "before"},
                                    {"RUN", ThenMark("chmod 0777 " + Quote(msi.string()) + " && " + users)},
                                    {"ONCE", (Root() / "seam-once").string()}});
  const RunResult r =
      c.silent ? RunWith(program, {"quiet=1"}, env)
               : RunWith(program, {}, env,
                         "page 102; click 1037; click 1018; page 110; click 1001; page 110; click 1001");
  ASSERT_TRUE(fs::exists(Root() / "seam-once")) << "the seam did not fire: " << r.output;
  ASSERT_TRUE(ActRan()) << "the act at the seam stopped short: " << r.output;
  ASSERT_TRUE(fs::exists(msi / "msxml6.msi"));
  EXPECT_FALSE(Has(r.output, "the user's message")) << r.output;
  EXPECT_FALSE(Has(r.output, "ended with 1603")) << r.output;
  if (c.silent) {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "setupwiz: silent installation stopped: msxml6.msi: D:\\Msi: the user's account may "
                              "write in it\n"))
        << r.output;
  } else {
    EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | msxml6.msi Failed to install,Please reinstall!\\x0AD:\\Msi: "
                              "the user's account may write in it"))
        << r.output;
  }
}

const LeftOpenCase kLeftOpen[] = {{"a silent installation", true, "vc_redist.x64.exe"},
                                  {"an installation in the wizard", false, "vcredist_x64_10.exe"}};
INSTANTIATE_TEST_SUITE_P(HandedOver, MsiLevelLeftOpen, ::testing::ValuesIn(kLeftOpen), CaseName());

// --------------------------------------------- started in the folder held

// A product package of the medium and the product's own vnx.exe each start
// in the folder they were opened in, as held: files\ of the medium and the
// installation folder, never the folder Setup.exe itself was started in.
TEST_F(HandedOver, ProgramsStartInTheFolderTheyLieIn) {
  for (const char16_t* name : {u"vnx_kernel.exe", u"vnx.exe"}) win32::medium::SetBehaviour(name, "folder");
  const RunResult r = RunCommand("cd " + Quote(Marks().string()) + " && VORNEX_MACHINE_ROOT=" +
                                 Quote(Root().string()) + " SETUPWIZ_ANSWERS= timeout -k 5 120 " +
                                 Quote(std::string(SAMPLE_MEDIUM) + "/Setup.exe") + " quiet=1");
  win32::ReloadMachineProfile();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(StartedIn(u"\\vnx_kernel.exe"), Identity(fs::path(SAMPLE_MEDIUM) / "files")) << r.output;
  EXPECT_EQ(StartedIn(u"\\vnx.exe"), Identity(Host(kDefaultDir))) << r.output;
}

// ------------------------------------------- a process naming the product

// A process of the user's own, not started by the stand-in, whose
// environment names the machine root and the product's vnx.exe: a silent
// installation does not take it for the product running (nothing asks to
// close it, nothing ends it), and the exit-code record at its id, which is
// not the user's, stays.
TEST_F(HandedOver, AUsersProcessNamingTheProductIsNotTheProductRunning) {
  SKIP_UNLESS_USER_ACCOUNT();
  const fs::path pidFile = Marks() / "pid";
  const std::string program = win32::Utf16ToUtf8(kDefaultDir) + "\\vnx.exe";
  const RunResult started = RunCommand(AsUser(
      "env VORNEX_MACHINE_ROOT=" + Quote(fs::weakly_canonical(Root()).string()) + " VORNEX_PROGRAM=" + Quote(program) +
      " sleep 120 </dev/null >/dev/null 2>&1 & echo $! > " + Quote(pidFile.string())));
  ASSERT_EQ(started.exitCode, 0) << started.output;
  std::string text;
  ASSERT_TRUE(machinetest::WaitFor([&] {
    text = machinetest::ReadHostFile(pidFile);
    return !text.empty() && text.back() == '\n';
  }));
  const pid_t pid = static_cast<pid_t>(std::stol(text));
  // Ended whatever the case's checks find.
  struct EndedAtTheEnd {
    pid_t pid;
    ~EndedAtTheEnd() { ::kill(pid, SIGKILL); }
  } const ended{pid};
  const fs::path record = Root() / "kernel" / "exitcode" / std::to_string(pid);
  fs::create_directories(record.parent_path());
  machinetest::WriteHostFile(record, "0 1\n");
  const RunResult r = Run({"quiet=1", "NUM=2"}, "force");
  const bool alive = ::kill(pid, 0) == 0;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(Has(r.output, "is running")) << r.output;
  EXPECT_TRUE(alive) << "the user's process was ended: " << r.output;
  EXPECT_TRUE(fs::exists(record)) << r.output;
}

}  // namespace
