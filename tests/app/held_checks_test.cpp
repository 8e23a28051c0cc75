// What a run does around its holds, as a real Setup.exe does it: the
// probe of whether the installation folder can be written is made only in
// the folder held, and its refusal names the folder as held; maintenance
// looks at the product's folder, and at all below it, once per run; a
// program the machine cannot start because a folder of the stand-in's own
// cannot be made is told with that folder.
#include <fcntl.h>

#include "support/immutable_folder.h"
#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

class HeldChecks : public SampleMachine {
 protected:
  // A seam that writes down the path of every call `call` at `path` that
  // setupwiz itself makes (not a program it starts), one line each.
  std::string Record(const std::string& call, const std::string& path, const fs::path& log,
                     const std::string& flags = "") const {
    return CallSeam(Recording(call, path, log, flags));
  }
  // Those settings of the call seam.
  std::vector<SeamSetting> Recording(const std::string& call, const std::string& path, const fs::path& log,
                                     const std::string& flags = "") const {
    std::vector<SeamSetting> seam{{"CALL", call},
                                  {"PATH", path},
                                  {"WHEN", "before"},
                                  {"RUN", "[ -n \"$VORNEX_PROGRAM\" ] || echo \"$VORNEX_TEST_SEAM_AT\" >> " +
                                              Quote(log.string())}};
    if (!flags.empty()) seam.push_back({"FLAGS", flags});
    return seam;
  }
  static std::vector<std::string> Lines(const fs::path& log) {
    std::vector<std::string> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

// A fresh installation into C:\Apps\Vornex, not there yet, silently and
// from the wizard: the one probe of the run is made in the folder the run
// made and holds, never in C:\ or anywhere else before the hold.
TEST_F(HeldChecks, TheWriteProbeIsMadeOnlyInTheHeldFolder) {
  const fs::path probes = Root() / "probes.log";
  const std::string folder = (Root() / "C" / "Apps" / "Vornex").string();
  const RunResult silent =
      RunSetupAfter(*this, "", {"quiet=1", "TARGETDIR=C:\\Apps\\Vornex"}, Record("mkdir", "~vnx-write-test", probes));
  EXPECT_EQ(silent.exitCode, 0) << silent.output;
  EXPECT_EQ(Lines(probes), std::vector<std::string>{folder + "/~vnx-write-test"});
  fs::remove(probes);
  fs::remove_all(Root() / "C" / "Apps");
  const RunResult wizard = RunSetupAfter(
      *this, "", {},
      Record("mkdir", "~vnx-write-test", probes) + " SETUPWIZ_SCRIPT=" +
          Quote("page 102; type 1023 C:\\Apps\\Vornex; click 1037; click 1018; page 110; click 1001; page 110; "
                "click 1001"));
  EXPECT_EQ(wizard.exitCode, 1) << wizard.output;
  EXPECT_EQ(Lines(probes), std::vector<std::string>{folder + "/~vnx-write-test"});
}

// A folder that is there and in which nothing can be made, typed in
// another case than its own: refused before anything starts, naming the
// folder as it is spelled where it is held.
TEST_F(HeldChecks, AFolderThatCannotBeWrittenIsNamedAsHeld) {
  const fs::path dir = Root() / "C" / "Apps" / "Vornex";
  fs::create_directories(dir);
  if (!SetImmutable(dir, true)) GTEST_SKIP() << "no immutable folders here";
  const RunResult r = Run({"quiet=1", "TARGETDIR=C:\\apps\\VORNEX"});
  SetImmutable(dir, false);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output,
            "setupwiz: installation folder C:\\Apps\\Vornex refused: nothing can be written in C:\\Apps\\Vornex "
            "(error 5)\n");
  EXPECT_TRUE(CommandLines().empty()) << "a program was started";
  EXPECT_TRUE(fs::is_empty(dir));
}

// An installed product's uninstall, silently, from the maintenance page
// and from the product's own Setup.exe, and its repair (in the wizard and
// silently, an installation over it) and modification:
// its folder, and all below it, is held once in the run, the job of a
// repair or modification taking it as the maintenance flow held it, and
// looked at once more by each of the run's records' looks, which judges
// it whole as the installed Setup.exe would (a folder below it is opened
// once more than the looks list the Start menu's programs folder).
TEST_F(HeldChecks, MaintenanceHoldsTheProductsFolderOnce) {
  struct Uninstall {
    const char* name;
    std::vector<std::string> args;
    const char* script;
    bool ownSetup;  // the product's own Setup.exe, not the medium's
    bool uninstalls;
  };
  const Uninstall kUninstalls[] = {
      {"silently", {"quiet=1", "Uninstall=1"}, "", false, true},
      {"from the maintenance page", {}, "page 116; click 3003; click 1", false, true},
      {"from the product's own Setup.exe", {}, "", true, true},
      {"a repair", {}, "page 116; click 3002; click 1; page 110; click 1001", false, false},
      {"a silent repair", {"quiet=1"}, "", false, false},
      {"a modification", {},
       "page 116; click 3001; click 1; page 105; click 3002; click 1001; page 110; click 1001", false, false},
  };
  // The look below a folder is for what the user's account could change
  // there: a root laid out unprivileged has no such account, and its runs
  // look at nothing below the folder.
  if (UserAccount() < 0) GTEST_SKIP() << "the machine's user has no host account of its own (laid out unprivileged)";
  const fs::path dir = Host(kDefaultDir);
  const fs::path looks = Root() / "looks.log";
  for (const Uninstall& u : kUninstalls) {
    SCOPED_TRACE(u.name);
    const RunResult installed = Run({});
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    fs::create_directories(dir / "sub");
    fs::remove(looks);
    const RunListings listings(Root() / "trace.log");
    fs::remove(Root() / "trace.log");
    std::string cmd = "VORNEX_MACHINE_ROOT=" + Quote(Root().string()) + " SETUPWIZ_ANSWERS=ok" +
                      (u.script[0] ? " SETUPWIZ_SCRIPT=" + Quote(u.script) : std::string()) + " timeout -k 5 120 env " +
                      listings.Env(Recording("open", "Vornex2025/sub", looks, std::to_string(O_DIRECTORY))) + " " +
                      Quote(u.ownSetup ? (dir / "Setup.exe").string() : std::string(SAMPLE_MEDIUM) + "/Setup.exe");
    for (const std::string& a : u.args) cmd += " " + Quote(a);
    const RunResult r = RunCommand(cmd);
    win32::ReloadMachineProfile();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    if (u.uninstalls) {
      EXPECT_EQ(HandOvers(1).size(), 1u) << "the uninstaller was not started: " << r.output;
    }
    const int looked = listings.Of(Host(u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"));
    EXPECT_GE(looked, 1) << r.output;
    EXPECT_EQ(static_cast<int>(Lines(looks).size()), 1 + looked) << r.output;
    // The next case installs afresh.
    fs::remove_all(dir);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook");
    win32::medium::ClearJournal();
  }
}

// The folder of the programs' exit codes cannot be made (a file of its
// name): the first prerequisite cannot be started, and the run names that
// folder, silently and in the job's failure box; so does a silent
// uninstall, for the host program and the uninstaller it cannot start.
TEST_F(HeldChecks, AStartThatFailsForAFolderOfTheMachineNamesIt) {
  const RunResult installed = Run({"quiet=1"});
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  win32::medium::ClearJournal();
  const fs::path exitcodes = Root() / "kernel" / "exitcode";
  fs::remove_all(exitcodes);
  fs::create_directories(exitcodes.parent_path());
  machinetest::WriteHostFile(exitcodes, "not a folder\n");
  const std::string why = exitcodes.string() + " cannot be made (Not a directory)";
  const RunResult silent = Run({"quiet=1"});
  EXPECT_EQ(silent.exitCode, 1) << silent.output;
  EXPECT_EQ(silent.output, "setupwiz: silent installation stopped: vc_redist.x86.exe: " + why + "\n");
  const RunResult wizard = Run({});
  EXPECT_TRUE(Has(wizard.output,
                  "setupwiz: box: Vornex 2025 | vc_redist.x86.exe Failed to install,Please reinstall!\\x0A" + why))
      << wizard.output;
  const RunResult uninstall = Run({"quiet=1", "Uninstall=1"});
  EXPECT_EQ(uninstall.exitCode, 1) << uninstall.output;
  const std::string dir = win32::Utf16ToUtf8(kDefaultDir);
  EXPECT_EQ(MaskHandOvers(uninstall.output),
            "setupwiz: silent uninstall failed: " + dir + "\\vnx.exe -UnRegserver could not be started: " + why +
                ", and the uninstaller could not be handed over from " + dir +
                ": C:\\Windows\\Temp\\<hand-over>\\Pellmor.exe could not be started (error 31): " + why + "\n");
  EXPECT_TRUE(CommandLines().empty()) << "a program was started";
}

// The installed product in a folder every account may make entries in
// (the sticky bit keeps the administrator's entries theirs). Right after
// the start-up's hold of the installation folder, at the first read of its
// Setup.ini that follows, an administrator renames the folder and the
// user's account makes one of its own at the name, its Setup.ini ticking a
// package the product lacks: the probe of the installed product reads the
// package list of the folder held (every open of Setup.ini from then on
// names the renamed folder), never the one at the name.
struct SwappedCase {
  const char* name;
  const char* script;
  std::vector<std::string> args;
};
class SwappedAfterTheHold : public HeldChecks, public ::testing::WithParamInterface<SwappedCase> {};

TEST_P(SwappedAfterTheHold, TheInstalledSetupIniIsReadThroughTheHold) {
  SKIP_UNLESS_USER_ACCOUNT();
  const RunResult installed = Run({});
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const fs::path dir = Host(kDefaultDir);
  fs::permissions(dir.parent_path(), fs::perms::all | fs::perms::sticky_bit);
  std::string ini = machinetest::ReadHostFile(dir / "Setup.ini");
  Replace(ini, "check=0", "check=1");
  const fs::path mine = Root() / "users-Setup.ini";
  vxtest::WriteWholeFile(mine, ini);
  fs::permissions(mine, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  const fs::path held = dir.parent_path() / "held";
  const fs::path opens = Root() / "opens.log";
  const fs::path once = Root() / "seam-once";
  const std::string swap = "mv " + Quote(dir.string()) + " " + Quote(held.string()) + " && (" +
                           AsUser("mkdir " + Quote(dir.string()) + " && cp " + Quote(mine.string()) + " " +
                                  Quote((dir / "Setup.ini").string())) +
                           ")";
  const RunResult r = RunSetupAfter(
      *this, "", GetParam().args,
      CallSeam({{"CALL", "open"},
                {"PATH", "/Vornex2025/Setup.ini|/held/Setup.ini"},
                {"WHEN", "before"},
                {"SKIP", "1"},  // the hold's own look at the file
                {"RUN", "[ -n \"$VORNEX_PROGRAM\" ] && exit 0; if mkdir " + Quote(once.string()) +
                            " 2>/dev/null; then " + ThenMark(swap) + "; else echo \"$VORNEX_TEST_SEAM_AT\" >> " +
                            Quote(opens.string()) + "; fi"}}) +
          " SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" + Quote(GetParam().script));
  ASSERT_TRUE(fs::exists(once)) << "the seam never fired: " << r.output;
  ASSERT_TRUE(ActRan()) << "the swap stopped short: " << r.output;
  const std::vector<std::string> lines = Lines(opens);
  EXPECT_FALSE(lines.empty()) << "nothing read after the swap: " << r.output;
  std::vector<std::string> atTheName;
  for (const std::string& line : lines)
    if (line.find("/Vornex2025/") != std::string::npos) atTheName.push_back(line);
  EXPECT_TRUE(atTheName.empty()) << "read at the folder's name: " << ::testing::PrintToString(atTheName) << "\n"
                                 << r.output;
}

const SwappedCase kSwapped[] = {
    {"a wizard repair", "page 116; click 3002; click 1; page 110; click 1001", {}},
    {"a silent repair", "", {"quiet=1"}},
};
INSTANTIATE_TEST_SUITE_P(HeldChecks, SwappedAfterTheHold, ::testing::ValuesIn(kSwapped), CaseName());

// A silent uninstall of the product installed in a folder every account
// may make entries in: right after its holds of the installation folder
// and of the system folder (the hold's look at msiexec.exe, its last
// call), an administrator renames the installation
// folder and the user's account makes an empty one at the name. The
// uninstaller's files are looked for in the folder held, where they are,
// and handed over from there; the setup key's path, which now names the
// user's folder, goes before the uninstaller starts, and the run says so.
TEST_F(HeldChecks, TheUninstallersFilesAreLookedForInTheFolderHeld) {
  SKIP_UNLESS_USER_ACCOUNT();
  const RunResult installed = Run({"quiet=1"});
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const fs::path dir = Host(kDefaultDir);
  fs::permissions(dir.parent_path(), fs::perms::all | fs::perms::sticky_bit);
  win32::medium::ClearJournal();
  const fs::path once = Root() / "seam-once";
  const std::string swap = "mv " + Quote(dir.string()) + " " + Quote((dir.parent_path() / "held").string()) +
                           " && " + AsUser("mkdir " + Quote(dir.string()));
  const RunResult r = RunSetupAfter(*this, "", {"quiet=1", "Uninstall=1"},
                                    CallSeam({{"CALL", "open"},
                                              {"PATH", "/SysWOW64/msiexec.exe|/System32/msiexec.exe"},
                                              // (the first three are the start-up's looks at
                                              // the system folders, as it provides their
                                              // programs: one a program it provides)
                                              {"SKIP", "3"},
                                              {"WHEN", "after"},
                                              {"ONCE", once.string()},
                                              {"RUN", ThenMark(swap)}}));
  ASSERT_TRUE(fs::exists(once)) << "the seam never fired: " << r.output;
  ASSERT_TRUE(ActRan()) << "the swap stopped short: " << r.output;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "setupwiz: silent uninstall failed: installation folder " +
                                win32::Utf16ToUtf8(kDefaultDir) + " refused: " + win32::Utf16ToUtf8(kDefaultDir) +
                                ": it is the user's account's; Setup runs as an administrator, so it records and "
                                "links to a folder only where its name still leads there and no other account can "
                                "change that; removed, as they named it: the setup key's path; "))
      << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), u"<no value>")
      << r.output;
  EXPECT_EQ(HandOvers(1).size(), 1u) << "the uninstaller was not handed over: " << r.output;
}

}  // namespace
