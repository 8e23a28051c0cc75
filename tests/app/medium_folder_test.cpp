// The folder Setup.exe runs from, as an administrator runs it: a copy of
// the medium the user's account can change (the user's own copy, one on a
// route the user may change, one holding a file the user may write) is
// refused before anything of it is read or started, silently and in the
// wizard; so is the product's own Setup.exe in an installation folder the
// user may change, which an uninstall starts. Each case is a real
// Setup.exe run; the user's second process runs as the user's own account.
#include <sys/stat.h>
#include <unistd.h>

#include "shell_run.h"
#include "support/users_program.h"
#include "win32core/access_list_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kRunFrom =
    "; Setup.exe runs as an administrator and reads and starts what lies beside it, so it runs only from a folder the "
    "user's account cannot change: run it from the disc, or copy the medium into a folder only administrators can "
    "change, every folder above it too";

// Gives every entry from `p` down to the user's account.
void GiveToUser(const fs::path& p) {
  const uid_t user = static_cast<uid_t>(SampleMachine::UserAccount());
  ASSERT_EQ(::lchown(p.c_str(), user, user), 0) << p;
  if (!fs::is_directory(fs::symlink_status(p))) return;
  for (const auto& e : fs::recursive_directory_iterator(p))
    ASSERT_EQ(::lchown(e.path().c_str(), user, user), 0) << e.path();
}

class MediumFolder : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    SKIP_UNLESS_USER_ACCOUNT();
  }
  // Runs `program` with the environment words `env` (the call seam's).
  RunResult RunWith(const fs::path& program, const std::vector<std::string>& args, const std::string& env) {
    std::string cmd = "VORNEX_MACHINE_ROOT=" + Quote(Root().string()) + " SETUPWIZ_ANSWERS= timeout -k 5 120 env " +
                      env + " " + Quote(program.string());
    for (const std::string& a : args) cmd += " " + Quote(a);
    const RunResult r = RunCommand(cmd);
    win32::ReloadMachineProfile();
    return r;
  }
  // The seam that writes down every file or folder the run, and what it
  // starts, open below `folder`.
  std::string OpensBelow(const fs::path& folder) const {
    return CallSeam({{"CALL", "open"},
                     {"PATH", folder.string() + "/"},
                     {"RUN", "echo \"$VORNEX_TEST_SEAM_AT\" >> " + Quote(Opened().string())}});
  }
  fs::path Opened() const { return Root() / "opened.log"; }
  // Refused silently and in the wizard before the medium's Setup.ini, its
  // resource library or any program was opened or started: exit code 1
  // and the reason, silently on the console, in the wizard in the
  // platform's own box, no skinned box or page shown.
  void ExpectRefused(const fs::path& program, const std::vector<std::string>& silentArgs, const std::string& refused,
                     bool nothingOpened) {
    const std::string why = "Setup cannot run: the folder it runs from, " + refused + kRunFrom;
    const fs::path folder = program.parent_path();
    const std::u16string key = RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path");
    const RunResult silent = RunWith(program, silentArgs, OpensBelow(folder));
    EXPECT_EQ(silent.exitCode, 1) << silent.output;
    EXPECT_EQ(silent.output, "setupwiz: " + why + "\n");
    const RunResult wizard = RunWith(program, {}, OpensBelow(folder));
    EXPECT_EQ(wizard.exitCode, 1) << wizard.output;
    EXPECT_EQ(wizard.output, "setupwiz: system box: " + why + "\n");
    EXPECT_TRUE(CommandLines().empty()) << "a program was started";
    if (nothingOpened) {
      EXPECT_FALSE(fs::exists(Opened())) << machinetest::ReadHostFile(Opened());
    }
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), key);
  }
};

// ------------------------------------------------------- a copy of the medium

struct MediumCase {
  const char* name;
  // Makes the copy (below Root()/media/own) one the user's account can
  // change; returns the level the refusal names and why.
  std::function<std::string(const fs::path&)> give;
  bool nothingOpened;  // refused at a level above the files: none is opened, even to be looked at
};
class MediumRefused : public MediumFolder, public ::testing::WithParamInterface<MediumCase> {};

TEST_P(MediumRefused, BeforeAnythingOfItIsReadOrStarted) {
  const MediumCase& c = GetParam();
  const fs::path program = OwnMedium();
  const std::string why = c.give(OwnMediumFolder());
  ExpectRefused(program, {"quiet=1"}, "D:\\ (" + OwnMediumFolder().string() + "), refused: " + why,
                  c.nothingOpened);
}

const MediumCase kMedia[] = {
    {"the user's own copy",
     [](const fs::path& medium) {
       GiveToUser(medium);
       return std::string("D:\\: it is the user's account's");
     },
     true},
    {"a copy in a folder whose access list lets the user write",
     [](const fs::path& medium) {
       accesslist::Set(medium.parent_path(), "access", {{accesslist::kUser, 7, SampleMachine::UserAccount()}});
       return "D:\\ lies in " + medium.parent_path().string() +
              ", which the user's account may change (its access list lets the user's account write in it, and move "
              "or replace its entries)";
     },
     true},
    {"a copy holding a package of the user's",
     [](const fs::path& medium) {
       GiveToUser(medium / "files" / "vnx_help.exe");
       return std::string("D:\\files\\vnx_help.exe: it is the user's account's");
     },
     false},
};
INSTANTIATE_TEST_SUITE_P(MediumFolder, MediumRefused, ::testing::ValuesIn(kMedia), CaseName());

// The user renames a program of their own over files\vnx_help.exe of
// their copy of the medium while a silent installation runs its first
// product package: the run never gets that far, and the user's program
// never runs as the administrator.
TEST_F(MediumFolder, TheUsersProgramRenamedOverAPackageIsNeverStarted) {
  const fs::path program = OwnMedium();
  GiveToUser(OwnMediumFolder());
  const fs::path mark = vxtest::UsersProgramMark(Root());
  const std::string swap = AsUser(vxtest::PutUsersProgram(Quote((OwnMediumFolder() / "files" / "vnx_help.exe").string())));
  const RunResult r = RunWith(program, {"quiet=1"},
                              CallSeam({{"CALL", "spawn"},
                                        {"PATH", "vnx_kernel.exe"},
                                        {"WHEN", "before"},
                                        {"RUN", swap},
                                        {"ONCE", (Root() / "seam-once").string()}}));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "Setup cannot run: the folder it runs from, D:\\")) << r.output;
  EXPECT_FALSE(fs::exists(mark)) << "the user's program ran as the administrator: " << r.output;
  for (const std::u16string& line : CommandLines())
    ADD_FAILURE() << "started: " << win32::Utf16ToUtf8(line);
}

// ------------------------------------------- the medium renamed after its hold

// The medium's folder lies in a folder every account may make entries in
// (the sticky bit keeps the administrator's entries theirs). Right after
// Setup has held it, before its first read, an administrator renames it,
// and the user's account puts a medium of its own at the name, its
// Setup.ini naming another installation folder. The run reads the held
// medium, never the one at the name: its Setup.ini and its resource
// library are opened through the held folder alone (every open of either
// from then on names the renamed folder), and nothing is installed where
// the user's Setup.ini says. Silently and in the wizard.
struct RenamedCase {
  const char* name;
  std::vector<std::string> args;
  const char* script;
};
class MediumRenamed : public MediumFolder, public ::testing::WithParamInterface<RenamedCase> {};

TEST_P(MediumRenamed, RightAfterItsHoldNothingAtItsNameIsRead) {
  const fs::path program = OwnMedium();
  const fs::path media = OwnMediumFolder().parent_path();
  fs::permissions(media, fs::perms::all | fs::perms::sticky_bit);
  const fs::path mine = Root() / "users-medium";
  fs::copy(SAMPLE_MEDIUM, mine, fs::copy_options::recursive);
  std::string ini = machinetest::ReadHostFile(mine / "Setup.ini");
  for (const char* from : {"SETUP_DEST=C:\\Program Files\\Halbrook\\Vornex2025\n",
                           "SETUP_DEST=C:\\Program Files (x86)\\Halbrook\\Vornex2025\n"})
    Replace(ini, from, "SETUP_DEST=C:\\Mine\n");
  vxtest::WriteWholeFile(mine / "Setup.ini", ini);
  const fs::path opened = Opened();
  const fs::path once = Root() / "seam-once";
  const std::string swap = "mv " + Quote(OwnMediumFolder().string()) + " " + Quote(media.string() + "/held") +
                           " && (" + AsUser("cp -R " + Quote(mine.string()) + " " + Quote(OwnMediumFolder().string())) +
                           ")";
  const std::string seam =
      CallSeam({{"CALL", "open"},
                {"PATH", "/own/Setup.ini|/own/Wrenfold.dll|/held/Setup.ini|/held/Wrenfold.dll"},
                {"WHEN", "before"},
                {"RUN", "echo \"$VORNEX_TEST_SEAM_AT\" >> " + Quote(opened.string()) + "; if mkdir " +
                            Quote(once.string()) + " 2>/dev/null; then " + swap + "; fi"}});
  const RunResult r = RunWith(program, GetParam().args,
                              seam + " SETUPWIZ_ANSWERS=ok SETUPWIZ_SCRIPT=" + Quote(GetParam().script));
  ASSERT_TRUE(fs::exists(once)) << "the seam never fired: " << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(fs::exists(Root() / "C" / "Mine")) << "installed where the user's Setup.ini says: " << r.output;
  const std::string lines = machinetest::ReadHostFile(opened);
  const std::string first = lines.substr(0, lines.find('\n') + 1);
  EXPECT_NE(first.find("/own/"), std::string::npos) << lines;
  std::vector<std::string> atTheName;
  for (std::size_t at = first.size(), end; at < lines.size(); at = end + 1) {
    end = lines.find('\n', at);
    const std::string line = lines.substr(at, end - at);
    if (line.find(media.string() + "/own/") != std::string::npos) atTheName.push_back(line);
  }
  EXPECT_TRUE(atTheName.empty()) << "read at the medium's name: " << ::testing::PrintToString(atTheName);
}

const RenamedCase kRenamed[] = {
    {"a silent installation", {"quiet=1"}, ""},
    {"a wizard installation", {}, "page 102; click 1037; click 1018; page 110; click 1001; page 110; click 1001"},
};
INSTANTIATE_TEST_SUITE_P(MediumFolder, MediumRenamed, ::testing::ValuesIn(kRenamed), CaseName());

// ------------------------------------------------ the product's own Setup.exe

// The product installed into C:\Apps\Mine, whose access list an
// administrator then let the user's account write: its own Setup.exe (the
// Add/Remove entry's uninstall command) opens nothing of the folder, its
// Setup.ini and Wrenfold.dll among it, and starts nothing, silently and in
// the wizard.
TEST_F(MediumFolder, TheProductsOwnSetupInAFolderTheUserMayChangeReadsNothingThere) {
  const RunResult installed = Run({"quiet=1", "TARGETDIR=C:\\Apps\\Mine"});
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const fs::path folder = Root() / "C" / "Apps" / "Mine";
  ASSERT_TRUE(fs::exists(folder / "Setup.exe"));
  ASSERT_TRUE(fs::exists(folder / "Wrenfold.dll"));
  win32::medium::ClearJournal();
  accesslist::Set(folder, "access", {{accesslist::kUser, 7, UserAccount()}});
  ExpectRefused(folder / "Setup.exe", {"quiet=1", "Uninstall=1"},
                "C:\\Apps\\Mine (" + folder.string() + "), refused: C:\\Apps\\Mine: its access list lets the user's "
                "account write in it",
                true);
}

}  // namespace
