// The machine root as the sample medium's Setup.exe finds it: a root whose
// layout a full disk stopped, system programs cut short, a medium folder
// whose path machine.ini cannot carry, a relative root. Each run is a real
// process; what it leaves must let the next run work.

#include <filesystem>
#include <optional>

#include "../win32core/file_size_limit.h"
#include "sample_machine.h"
#include "win32msi/msi.h"

namespace fs = std::filesystem;

namespace {

bool Has(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

std::string ReadHost(const fs::path& p) { return machinetest::ReadHostFile(p); }

class MachineRootRuns : public SampleMachine {
 protected:
  // A root that nothing has laid out yet.
  void SetUp() override {
    NewRoot("vxroot");
    win32::SetMachineRoot(root_);
  }
  void FreshRoot() {
    TearDown();
    started_.clear();
    SetUp();
  }
  fs::path SystemFolder() const { return root_ / "C" / "Windows" / "SysWOW64"; }
  // The system programs of a machine that has none of its own: the
  // stand-ins, whole (compared, not shown: they are binaries).
  void ExpectWholeSystemPrograms(const std::string& what) const {
    EXPECT_TRUE(ReadHost(SystemFolder() / "msi.dll") == ReadHost(win32::msi::StandInPath())) << what;
    for (const char* program : {"msiexec.exe", "regsvr32.exe"})
      EXPECT_TRUE(ReadHost(SystemFolder() / program) == ReadHost(win32::medium::ProgramPath()))
          << what << ": " << program;
  }
};

TEST_F(MachineRootRuns, ARootAFullDiskStoppedIsLaidOutWholeByTheNextRun) {
  const struct Case {
    const char* what;
    rlim_t limit;          // 0: none
    bool registryBlocked;  // a file where the registry folder belongs
    std::string why;       // after "cannot be used: "; <root> stands for the root
  } cases[] = {
      {"the profile does not fit", 1024, false,
       "it holds no machine.ini, and one cannot be written there: <root>/machine.ini cannot be written (File too "
       "large)"},
      {"the system programs do not fit", 4096, false,
       "msi.dll cannot be put in C:\\Windows\\System32 (File too large)"},
      {"the registry folder cannot be made", 0, true,
       "it holds no machine.ini, and one cannot be written there: <root>/registry cannot be made (Not a directory)"},
  };
  for (const Case& c : cases) {
    FreshRoot();
    if (c.registryBlocked) machinetest::WriteHostFile(root_ / "registry", "");
    RunResult first;
    {
      std::optional<FileSizeLimit> limit;
      if (c.limit) limit.emplace(c.limit);
      first = Run({"quiet=1"});
    }
    std::string why = c.why;
    if (const auto at = why.find("<root>"); at != std::string::npos) why.replace(at, 6, root_.string());
    EXPECT_EQ(first.exitCode, 1) << c.what << "\n" << first.output;
    EXPECT_EQ(first.output, "setupwiz: the machine root " + root_.string() + " cannot be used: " + why + "\n")
        << c.what;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << c.what << ": " << e.path();

    // The disk has room again: the next run finds a whole machine.
    if (c.registryBlocked) fs::remove(root_ / "registry");
    const RunResult next = Run({"quiet=1"});
    EXPECT_EQ(next.exitCode, 0) << c.what << "\n" << next.output;
    ExpectWholeSystemPrograms(c.what);
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentVersion"),
              u"6.3")
        << c.what;
  }
}

TEST_F(MachineRootRuns, CopiesOfTheSystemProgramsCutShortAreReplacedAndAMachinesOwnAreKept) {
  win32::GetMachineInfo();  // lays the root out
  const std::string standIn = ReadHost(win32::msi::StandInPath());
  const std::string program = ReadHost(win32::medium::ProgramPath());
  machinetest::WriteHostFile(SystemFolder() / "msi.dll", standIn.substr(0, 4096));
  machinetest::WriteHostFile(SystemFolder() / "msiexec.exe", "");
  // The machine's own regsvr32.exe: not a copy of the stand-in cut short.
  const std::string own = program + "own";
  machinetest::WriteHostFile(SystemFolder() / "regsvr32.exe", own);
  fs::permissions(SystemFolder() / "msiexec.exe", fs::perms::owner_all);
  fs::permissions(SystemFolder() / "regsvr32.exe", fs::perms::owner_all);

  const RunResult r = Run({"quiet=1"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(ReadHost(SystemFolder() / "msi.dll") == standIn);
  EXPECT_TRUE(ReadHost(SystemFolder() / "msiexec.exe") == program);
  EXPECT_TRUE(ReadHost(SystemFolder() / "regsvr32.exe") == own);
}

TEST_F(MachineRootRuns, AMediumFolderWhosePathMachineIniCannotCarryIsNotPutInADrive) {
  win32::GetMachineInfo();
  // A medium of its own in a folder of that name: this build's Setup.exe,
  // which refuses the misspelt key after the medium is in a drive.
  const auto start = [&](const std::string& name) {
    const fs::path folder = root_ / "media" / name;
    fs::create_directories(folder);
    std::error_code ec;
    fs::create_hard_link(fs::path(SAMPLE_MEDIUM) / "Setup.exe", folder / "Setup.exe", ec);
    if (ec) fs::copy_file(fs::path(SAMPLE_MEDIUM) / "Setup.exe", folder / "Setup.exe");
    return RunProgram((folder / "Setup.exe").string(), {"quite=1"}, "");
  };
  const struct Refused {
    std::string name;
    const char* why;
  } refused[] = {
      {"disc\nF=..", "it holds a line feed (LF), which would end its line of machine.ini"},
      {"disc ", "it ends with a blank, which machine.ini drops from a value"},
      {"disc\xFF", "it holds a byte that is not UTF-8 (\\xFF), and machine.ini is UTF-8"},
  };
  const std::string profile = ReadHost(root_ / "machine.ini");
  for (const Refused& c : refused) {
    const RunResult r = start(c.name);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, " cannot be put in a drive: " + std::string(c.why) + "\n")) << r.output;
    EXPECT_EQ(ReadHost(root_ / "machine.ini"), profile) << r.output;
  }
  fs::path host;
  EXPECT_FALSE(win32::MapPath(u"F:\\", host));

  // Names that hold the format's characters where they mean nothing.
  for (const char* name : {"[disc]", ";disc", "a=b", "\"disc\"", " disc"}) {
    const RunResult r = start(name);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "command line refused")) << r.output;
    const fs::path program = root_ / "media" / name / "Setup.exe";
    const std::u16string windows = win32::HostToWindowsPath(program);
    ASSERT_NE(windows, u"") << name;
    ASSERT_TRUE(win32::MapPath(windows, host)) << name;
    EXPECT_EQ(host, program) << name;
  }
}

TEST_F(MachineRootRuns, TheMediumIsPutInTheDrivesSectionAsTheProfileIsRead) {
  // Profiles written by hand: line feeds alone, the section's name in
  // another case and with blanks. A drive line added as a section of its own
  // would never be read: the first section of a name counts.
  const struct Case {
    const char* what;
    std::string from, to;
  } cases[] = {
      {"line feeds alone", "\r\n", "\n"},
      {"the name spelt otherwise", "[Drives]\r\n", "[ drives ]\r\n"},
  };
  for (const Case& c : cases) {
    FreshRoot();
    win32::GetMachineInfo();
    std::string text = ReadHost(root_ / "machine.ini");
    for (std::size_t at = 0; (at = text.find(c.from, at)) != std::string::npos; at += c.to.size())
      text.replace(at, c.from.size(), c.to);
    std::ofstream(root_ / "machine.ini", std::ios::binary | std::ios::trunc) << text;
    const RunResult r = Run({"quiet=1"});
    EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.output;
    EXPECT_EQ(win32::HostToWindowsPath(fs::path(SAMPLE_MEDIUM) / "Setup.exe"), u"D:\\Setup.exe") << c.what;
    EXPECT_EQ(win32::GetProfileValue(u"Drives", u"C"), u"C") << c.what;
  }
}

TEST_F(MachineRootRuns, ARelativeRootIsRefusedBeforeAnythingIsLaidOut) {
  const fs::path cwd = root_ / "cwd";
  fs::create_directories(cwd);
  const std::string cmd = "cd " + Quote(cwd.string()) + " && VORNEX_MACHINE_ROOT=machine timeout -k 5 60 " +
                          Quote(std::string(SAMPLE_MEDIUM) + "/Setup.exe") + " quiet=1 2>&1";
  RunResult r;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
  const int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output,
            "setupwiz: the machine root machine cannot be used: VORNEX_MACHINE_ROOT is a relative path; it must be an "
            "absolute one\n");
  EXPECT_TRUE(fs::is_empty(cwd));
}

}  // namespace
