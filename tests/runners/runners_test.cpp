// The package runners start real stand-in programs and are judged by the
// exact command lines those programs journal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/restext.h"
#include "engine/runwaits.h"
#include "installer_machine.h"
#include "runners/probes.h"
#include "runners/runners.h"
#include "support/string_pack.h"
#include "win32core/file.h"

using win32::medium::Install;
using win32::medium::SetBehaviour;

namespace {

const std::u16string kSetup = u"D:\\Setup Disk";
const std::u16string kKernel = kSetup + u"\\files\\vnx_kernel.exe";

const std::u16string kCompany = u"C:\\Program Files (x86)\\Common Files\\Halbrook";

class Runners : public InstallerMachine {
 protected:
  void TearDown() override {
    for (const int fd : folders_) ::close(fd);
    InstallerMachine::TearDown();
  }
  // The Windows folder `windowsFolder`, held open until the test ends, as
  // a registration relies on it: by its descriptor alone.
  ReliedOn Held(const std::u16string& windowsFolder) {
    ReliedOn folder;
    folder.fd = ::open(Host(windowsFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(folder.fd, 0) << Host(windowsFolder);
    folder.closed = false;
    folders_.push_back(folder.fd);
    return folder;
  }
  std::vector<int> folders_;
};

// ------------------------------------------------------------ command lines

struct CommandCase {
  const char* name;
  std::u16string program;                 // installed stand-in
  std::function<BOOL()> run;              // the runner call
  std::u16string commandLine;             // exactly what the program gets
  int show;                               // window state asked for
};

TEST_F(Runners, CommandLinesAreExactlyTheDocumentedForms) {
  const std::u16string vcredist = kSetup + u"\\Msi\\vc_redist.x86.exe";
  const std::u16string vnx = u"C:\\Program Files (x86)\\Halbrook\\Vornex2025\\vnx.exe";
  const std::u16string dll = u"C:\\Program Files (x86)\\Common Files\\Halbrook\\Quillby.dll";
  WriteFile(dll, "MZ");
  const std::vector<CommandCase> cases = {
      {"product package", kKernel, [&] { return runExePackage(kKernel, page_); },
       u"\"D:\\Setup Disk\\files\\vnx_kernel.exe\" -passive -norestart", SW_SHOWNORMAL},
      {"prerequisite", vcredist, [&] { return runPrerequisite(vcredist, page_); },
       u"\"D:\\Setup Disk\\Msi\\vc_redist.x86.exe\" -q -norestart", SW_HIDE},
      {"package with arguments", kKernel, [&] { return runExePackageWithArgs(kKernel, u" /S /D=x", page_); },
       u"\"D:\\Setup Disk\\files\\vnx_kernel.exe\" /S /D=x", SW_SHOWNORMAL},
      {"prerequisite with arguments", vcredist, [&] { return runPrerequisiteWithArgs(vcredist, u" -x", page_); },
       u"\"D:\\Setup Disk\\Msi\\vc_redist.x86.exe\" -x", SW_HIDE},
      {"main program registration", vnx, [&] { return RunProgramHidden(vnx, u" -Regserver -nologo"); },
       u"\"C:\\Program Files (x86)\\Halbrook\\Vornex2025\\vnx.exe\" -Regserver -nologo", SW_HIDE},
      {"regsvr32", u"C:\\Windows\\System32\\regsvr32.exe",
       [&] { return RegisterServerDll(Held(kCompany), u"Quillby.dll"); },
       u"C:\\Windows\\System32\\regsvr32.exe \".\\Quillby.dll\" -s", SW_SHOWNORMAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    win32::medium::ClearJournal();
    ASSERT_TRUE(Install(c.program));
    EXPECT_TRUE(c.run());
    const auto runs = win32::medium::ReadJournal();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].commandLine, c.commandLine);
    EXPECT_EQ(runs[0].show, c.show);
    EXPECT_TRUE(boxes.empty());
  }
}

TEST_F(Runners, PackageRunPostsBeginAndEndAroundTheRun) {
  ASSERT_TRUE(Install(kKernel));
  EXPECT_TRUE(runExePackage(kKernel, page_));
  EXPECT_EQ(Posted(), (std::vector<UINT>{1127, 1128}));
}

TEST_F(Runners, RegistrationHelperGetsItsPropertyString) {
  const std::u16string helper = kSetup + u"\\files\\Cobbleton_x64.exe";
  ASSERT_TRUE(Install(helper));
  g_strInstallDir = u"C:\\Program Files\\Halbrook\\Vornex 2025\\\\";
  g_strLanguageLower = u"zh_cn";
  g_nWow64 = 1;
  g_nNum = 44;
  g_nClassic = 1;
  EXPECT_TRUE(RunRegistrationHelper(helper, nullptr));
  EXPECT_EQ(CommandLines(), (std::vector<std::u16string>{
                                u"\"D:\\Setup Disk\\files\\Cobbleton_x64.exe\" lang=zh-cn "
                                u"TARGETDIR=\"C:\\Program Files\\Halbrook\\Vornex 2025\" PRODUCTNAME=\"Vornex 2025\" "
                                u"VERSION=25.1 PLATFORM=x64 NUM=44 WorkspaceName=0 COMPANYNAME=\"Halbrook\" "
                                u"PRODUCTREG=\"Vornex\" -q"}));
  EXPECT_EQ(win32::medium::ReadJournal()[0].show, SW_HIDE);
  EXPECT_EQ(g_strInstallDir, CString(u"C:\\Program Files\\Halbrook\\Vornex 2025"));
  EXPECT_TRUE(Posted().empty());

  // The 32-bit form.
  win32::medium::ClearJournal();
  g_nWow64 = 0;
  g_nClassic = 0;
  g_nNum = 1;
  EXPECT_TRUE(RunRegistrationHelper(helper, nullptr));
  const std::u16string cmd = CommandLines().at(0);
  EXPECT_NE(cmd.find(u" PLATFORM=x86 NUM=1 WorkspaceName=1 "), std::u16string::npos) << win32::Utf16ToUtf8(cmd);
}

// --------------------------------------------------------------- exit codes

TEST_F(Runners, OnlySuccessExitCodesCountAsInstalled) {
  ASSERT_TRUE(Install(kKernel));
  const struct {
    const char* behaviour;
    BOOL ok;
  } cases[] = {{"exit 0", TRUE},     {"exit 3010", TRUE}, {"exit 1641", TRUE}, {"exit 1", FALSE},
               {"exit 1603", FALSE}, {"exit 256", FALSE}, {"exit 4294967295", FALSE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    SetBehaviour(u"vnx_kernel.exe", c.behaviour);
    EXPECT_EQ(runExePackage(kKernel, page_), c.ok);
    EXPECT_EQ(Posted(), c.ok ? (std::vector<UINT>{1127, 1128}) : (std::vector<UINT>{1127}));
    EXPECT_TRUE(boxes.empty());  // the caller shows the failure
  }
}

TEST_F(Runners, EveryRunnerReadsTheExitCode) {
  const std::u16string vnx = g_strInstallDir.str() + u"\\vnx.exe";
  const std::u16string helper = kSetup + u"\\files\\Cobbleton.exe";
  const std::u16string dll = g_strInstallDir.str() + u"\\Sorvane.dll";
  WriteFile(dll, "MZ");
  for (const auto& p : {kKernel, vnx, helper, std::u16string(u"C:\\Windows\\System32\\regsvr32.exe")})
    ASSERT_TRUE(Install(p));
  SetBehaviour(u"default", "exit 5");
  EXPECT_FALSE(runPrerequisite(kKernel, page_));
  EXPECT_FALSE(RunProgramHidden(vnx, u" -Regserver -nologo"));
  EXPECT_FALSE(RunRegistrationHelper(helper, nullptr));
  EXPECT_FALSE(RegisterServerDll(Held(g_strInstallDir.str()), u"Sorvane.dll"));
  EXPECT_EQ(win32::medium::ReadJournal().size(), 4u);
}

// regsvr32.exe starts with the library's folder, as held, its current
// folder, whatever this process's is: the library is named from there.
TEST_F(Runners, RegistrationStartsInTheLibrarysFolder) {
  WriteFile(kCompany + u"\\Quillby.dll", "MZ");
  ASSERT_TRUE(Install(u"C:\\Windows\\System32\\regsvr32.exe"));
  SetBehaviour(u"regsvr32.exe", "folder");
  EXPECT_TRUE(RegisterServerDll(Held(kCompany), u"Quillby.dll"));
  struct stat st {};
  ASSERT_EQ(::stat(Host(kCompany).c_str(), &st), 0);
  const auto started = win32::medium::StartedIn();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].second, std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
}

// ------------------------------------------------------------- the look

// The look refuses what it cannot judge, and a file at the name that is no
// file of the running account's: an entry known by neither a folder held
// nor a name, a pipe, a link, another account's file.
TEST_F(Runners, TheLookRefusesWhatItCannotJudge) {
  const std::u16string folder = u"C:\\Temp";
  std::filesystem::create_directories(Host(folder));
  WriteFile(folder + u"\\own.dll", "MZ");
  WriteFile(folder + u"\\other.dll", "MZ");
  ASSERT_EQ(::mkfifo((Host(folder) / "pipe.dll").c_str(), 0600), 0);
  // A writer of its own: an open that waits for one would not wait here.
  const int writer = ::open((Host(folder) / "pipe.dll").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::filesystem::create_symlink(Host(folder) / "own.dll", Host(folder) / "link.dll");
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((Host(folder) / "other.dll").c_str(), 54321, 54321), 0);
  }
  const ReliedOn held = Held(folder);
  const auto withFile = [&held](const char16_t* name) {
    ReliedOn entry = held;
    entry.fileName = name;
    OpenReliedOnFile(held.fd, name, entry);
    return entry;
  };
  ReliedOn none, anywhere;
  none.fd = -1;
  anywhere.fd = kAnyFolder;
  const struct {
    const char* name;
    ReliedOn entry;
    std::u16string refused;  // empty: passed
  } cases[] = {
      {"neither a folder held nor a name", none, u"the entry refused: no folder is held for it"},
      {"a name looked at wherever it leads, without the name", anywhere, u"the entry refused: no folder is held for it"},
      {"a folder held by its descriptor alone", held, u""},
      {"its own file", withFile(u"own.dll"), u""},
      {"a file not there", withFile(u"gone.dll"), u""},
      {"a pipe", withFile(u"pipe.dll"), u"the entry refused: pipe.dll is not a file"},
      {"a link", withFile(u"link.dll"), u"the entry refused: link.dll is a link, not a file"},
      {"another account's file", withFile(u"other.dll"),
       root ? u"the entry refused: other.dll is not Setup's own account's file" : u""},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    c.entry.what = u"the entry";
    const Refusal<> looked = LookAtReliedOn({c.entry});
    EXPECT_EQ(looked.Refused() ? looked.Why().str() : std::u16string(), c.refused);
    if (c.entry.file >= 0) ::close(c.entry.file);
  }
  ::close(writer);
}

// What the system folder holds at the name of a program the run starts or
// a library it loads there is refused where it is no file: a link (to a
// file of the folder), a pipe. Nothing is started or loaded, and the
// refusal names it.
TEST_F(Runners, NoFileAtASystemFolderNameIsRefused) {
  ASSERT_TRUE(win32::msi::Install());
  WriteFile(kSetup + u"\\a.msi", "result=0\n");
  const struct {
    const char16_t* name;
    std::function<BOOL()> use;
  } uses[] = {
      {u"regsvr32.exe", [] { return RunSystemFolderProgram(u"regsvr32.exe", u"regsvr32.exe x"); }},
      {u"msi.dll", [this] { return runMsiPackage(kSetup + u"\\a.msi", page_); }},
  };
  for (const bool pipe : {false, true}) {
    for (const auto& u : uses) {
      SCOPED_TRACE(win32::Utf16ToUtf8(u.name) + (pipe ? " as a pipe" : " as a link"));
      runners_test::ResetWindowsInstaller();
      const std::filesystem::path at = Host(SystemFolderProgram(u.name).str());
      std::filesystem::remove(at);
      int writer = -1;
      if (pipe) {
        ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
        // A writer of its own: an open that waits for one would not wait here.
        writer = ::open(at.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
      } else {
        WriteFile(SystemFolderProgram(u"kept.bin").str(), "MZ");
        std::filesystem::create_symlink("kept.bin", at);
      }
      EXPECT_FALSE(u.use());
      const std::u16string cause = LastRunFailureCause().str();
      EXPECT_NE(cause.find(u"\\" + std::u16string(u.name) + (pipe ? u" is not a file" : u" is a link, not a file")),
                std::u16string::npos)
          << win32::Utf16ToUtf8(cause);
      EXPECT_TRUE(win32::medium::ReadJournal().empty());
      EXPECT_EQ(g_hMsiDll, nullptr);
      if (writer >= 0) ::close(writer);
    }
  }
}

// ------------------------------------------------------------ missing files

TEST_F(Runners, MissingPackageShowsTheFileBoxAndStartsNothing) {
  for (HWND owner : {page_, static_cast<HWND>(nullptr)}) {
    boxes.clear();
    EXPECT_FALSE(runExePackage(kKernel, owner));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, 2);
    EXPECT_EQ(boxes[0].text, u"File :'D:\\Setup Disk\\files\\vnx_kernel.exe' does not exist!");
    EXPECT_EQ(boxes[0].owner, owner);
  }
  EXPECT_FALSE(RunRegistrationHelper(kSetup + u"\\files\\Cobbleton.exe", nullptr));
  EXPECT_EQ(boxes.back().text, u"File :'D:\\Setup Disk\\files\\Cobbleton.exe' does not exist!");
  EXPECT_TRUE(win32::medium::ReadJournal().empty());
}

TEST_F(Runners, MissingMainProgramIsNotReportedAsRegistered) {
  EXPECT_FALSE(RunProgramHidden(g_strInstallDir + u"\\vnx.exe", u" -Regserver -nologo"));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Runners, MissingDllIsNotReportedAsRegistered) {
  ASSERT_TRUE(Install(u"C:\\Windows\\System32\\regsvr32.exe"));
  WriteFile(kCompany + u"\\Other.dll", "MZ");
  // Not there, a folder, a link to a library: none is registered.
  std::filesystem::create_directory(Host(kCompany + u"\\Folder.dll"));
  std::filesystem::create_symlink(Host(kCompany + u"\\Other.dll"), Host(kCompany + u"\\Link.dll"));
  for (const char16_t* name : {u"Quillby.dll", u"Folder.dll", u"Link.dll", u"..\\Halbrook\\Other.dll"})
    EXPECT_FALSE(RegisterServerDll(Held(kCompany), name)) << win32::Utf16ToUtf8(name);
  EXPECT_TRUE(win32::medium::ReadJournal().empty());
}

TEST_F(Runners, ProgramThatCannotStartFailsWithoutABox) {
  WriteFile(kKernel, "not a program");
  EXPECT_FALSE(runExePackage(kKernel, page_));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Posted(), (std::vector<UINT>{1127}));
  // regsvr32 missing from the system folder.
  WriteFile(u"C:\\Temp\\a.dll", "MZ");
  EXPECT_FALSE(RegisterServerDll(Held(u"C:\\Temp"), u"a.dll"));
}

// ---------------------------------------------------------- buffer limits

// A path below the medium's "files" folder of exactly `length` units.
std::u16string PathOfLength(std::size_t length) {
  std::u16string p = kSetup + u"\\files\\";
  const std::u16string name = u"p.exe";
  std::u16string folder;
  while (p.size() + folder.size() + name.size() + 1 < length) {
    folder += u'a';
    if (folder.size() == 100) {
      p += folder + u"\\";
      folder.clear();
    }
  }
  if (!folder.empty()) p += folder + u"\\";
  p += name;
  return p;
}

TEST_F(Runners, CommandLinesThatDoNotFitAreRefusedNotCut) {
  // Quotes and " -passive -norestart" add 22 units: 237 fits 259, 238 does not.
  const std::u16string fits = PathOfLength(237), over = PathOfLength(238);
  ASSERT_EQ(fits.size(), 237u);
  ASSERT_EQ(over.size(), 238u);
  ASSERT_TRUE(Install(fits));
  ASSERT_TRUE(Install(over));
  EXPECT_TRUE(runExePackage(fits, page_));
  EXPECT_FALSE(runExePackage(over, page_));
  const auto lines = CommandLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 259u);

  // The registration helper's buffer is 1023 units.
  const std::u16string helper = kSetup + u"\\files\\Cobbleton.exe";
  ASSERT_TRUE(Install(helper));
  win32::medium::ClearJournal();
  g_strInstallDir = u"C:\\" + std::u16string(200, u'x');
  const std::size_t base = BuildRegistrationHelperCommandLine(helper).GetLength();
  g_strInstallDir += std::u16string(1023 - base, u'y');
  ASSERT_EQ(BuildRegistrationHelperCommandLine(helper).GetLength(), 1023);
  EXPECT_TRUE(RunRegistrationHelper(helper, nullptr));
  g_strInstallDir += u"z";
  EXPECT_FALSE(RunRegistrationHelper(helper, nullptr));
  EXPECT_EQ(CommandLines().size(), 1u);
}

// ----------------------------------------------------------- failure boxes

TEST_F(Runners, FailureBoxesHaveTheirTextsAndButtons) {
  ShowInstallFailure(u"vnx_help.exe", page_);
  ShowRegisterFailure(u"Quillby.dll", page_);
  ShowLostFilesBox(u"mfc140u.dll");
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, u"vnx_help.exe Failed to install,Please reinstall!");
  EXPECT_EQ(boxes[0].type, 2);
  EXPECT_EQ(boxes[0].owner, page_);
  EXPECT_EQ(boxes[1].text, u"Quillby.dll,Failed to Register,Please reinstall!");
  EXPECT_EQ(boxes[1].type, 1);
  EXPECT_EQ(boxes[2].text, u"The System Lost Files mfc140u.dll ,The Software Cannot Start!");
  EXPECT_EQ(boxes[2].type, 1);
  EXPECT_EQ(boxes[2].owner, nullptr);
}

// Every failure's box of the runners says, on a line of its own after its
// text, what the looks of the run refused since it was last said, the
// look owed taken first: a box of each kind, the run's records named (a
// look owed) by a look that refuses.
Refusal<> RefusingLook() { return Refuse(u"the look's refusal"); }

TEST_F(Runners, EachFailureBoxSaysWhatTheLooksRefusedAfterItsText) {
  ASSERT_TRUE(win32::msi::Install());
  g_hCopyFilesPageWnd = page_;
  const std::u16string msi = kSetup + u"\\Msi\\Tool Pack.msi";
  const struct {
    const char* name;
    std::function<void()> show;
    std::u16string text;  // the box's own
  } kinds[] = {
      {"a package that is not there", [&] { runExePackage(kSetup + u"\\files\\gone.exe", page_); },
       u"File :'D:\\Setup Disk\\files\\gone.exe' does not exist!"},
      {"a package that failed", [&] { ShowInstallFailure(u"vnx_help.exe", page_); },
       u"vnx_help.exe Failed to install,Please reinstall!"},
      {"a library not registered", [&] { ShowRegisterFailure(u"Quillby.dll", page_); },
       u"Quillby.dll,Failed to Register,Please reinstall!"},
      {"a system library lost",
       [] {
         g_strIncludeList = u"gone.dll";
         CheckSystemDlls();
       },
       u"The System Lost Files gone.dll ,The Software Cannot Start!"},
      {"too little disk space",
       [&] {
         machinetest::SetProfileLine(root_, "DiskFree", "C", "1000");
         win32::ReloadMachineProfile();
         CheckDiskSpace(u"C:\\Program Files", page_);
       },
       u"There is not enough disk space."},
      {"a disk's space that cannot be read", [&] { CheckDiskSpace(u"Q:\\Folder", page_); },
       u"Get disk space failed.\nYou do not have sufficient security privileges to install software on this "
       u"computer.Please contact your system administrator or log off and log-in again as an administrator."},
      {"a Windows Installer package that failed",
       [&] {
         WriteFile(msi, "result=1603\n");
         runMsiPackage(msi, page_);
       },
       u"d:\\setup disk\\msi\\tool pack.msiMsi Install Failed!"},
      {"a Windows Installer package's warning",
       [&] {
         WriteFile(msi, "message=0x02000000 a warning of the package's\nresult=0\n");
         runMsiPackage(msi, page_);
       },
       u"a warning of the package's"},
      {"a Windows Installer package's error",
       [&] {
         WriteFile(msi, "message=0x01000000 an error of the package's\nresult=0\n");
         runMsiPackage(msi, page_);
       },
       u"an error of the package's"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    boxes.clear();
    runwaits_test::Reset();
    JudgeRecordsBeforeEachWait(&RefusingLook);
    kind.show();
    EXPECT_EQ(boxes.size(), 1u);
    if (!boxes.empty()) {
      EXPECT_EQ(boxes[0].text, kind.text + u"\nthe look's refusal");
    }
  }
  runwaits_test::Reset();
}

// A library text that asks for other values than the built-in default is
// not used; one that asks for the same is.
TEST_F(Runners, LibraryTextsAskingForOtherValuesAreNotUsed) {
  win32::SetModulePath(CString(kSetup + u"\\Setup.exe"));
  WriteFile(kSetup + u"\\Wrenfold.dll", StringResourcePack({{2005, "%d: '%s' fehlt"}, {2061, "Es fehlen %s"}}));
  engine_test::ForgetResourceLibrary();
  EXPECT_FALSE(runExePackage(kKernel, nullptr));
  ShowLostFilesBox(u"mfc140u.dll");
  engine_test::ForgetResourceLibrary();
  win32::SetModulePath(CString());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"File :'D:\\Setup Disk\\files\\vnx_kernel.exe' does not exist!");
  EXPECT_EQ(boxes[1].text, u"Es fehlen mfc140u.dll");
}

// -------------------------------------------------------- system libraries

TEST_F(Runners, CheckSystemDllsNamesTheFirstMissingLibrary) {
  // A 32-bit program on a 64-bit system: the check looks in the real
  // System32, not in the folder the redirection shows.
  PVOID old = nullptr;
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
  WriteFile(u"C:\\Windows\\System32\\mfc140u.dll", "MZ");
  WriteFile(u"C:\\Windows\\System32\\vcruntime140.dll", "MZ");
  Wow64RevertWow64FsRedirection(old);
  WriteFile(u"C:\\Windows\\SysWOW64\\msvcp140.dll", "MZ");  // only the 32-bit copy

  const struct {
    const char16_t* list;
    BOOL ok;
    const char16_t* named;
  } cases[] = {
      {u"", TRUE, nullptr},
      {u"mfc140u.dll", TRUE, nullptr},
      {u"mfc140u.dll;vcruntime140.dll", TRUE, nullptr},
      {u"mfc140u.dll;vcruntime140.dll;", TRUE, nullptr},
      {u"mfc140u.dll;msvcp140.dll;vcruntime140.dll", FALSE, u"msvcp140.dll"},
      {u"gone.dll;mfc140u.dll", FALSE, u"gone.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(win32::Utf16ToUtf8(c.list));
    boxes.clear();
    g_strIncludeList = c.list;
    EXPECT_EQ(CheckSystemDlls(), c.ok);
    if (c.named) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, u"The System Lost Files " + std::u16string(c.named) + u" ,The Software Cannot Start!");
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
  // The redirection is back on for this thread.
  EXPECT_TRUE(PathFileExistsW(u"C:\\Windows\\System32\\msvcp140.dll"));
}

TEST_F(Runners, CheckSystemDllsChecksNothingOnA32BitSystem) {
  SetProfile("Architecture", "x86");
  g_strIncludeList = u"gone.dll";
  EXPECT_TRUE(CheckSystemDlls());
  EXPECT_TRUE(boxes.empty());
}

}  // namespace

namespace {

TEST_F(Runners, PackagePathsClimbingOutOfTheMediumAreRefused) {
  ASSERT_TRUE(Install(u"D:\\Evil\\x.exe"));
  ASSERT_TRUE(win32::msi::Install());
  WriteFile(u"D:\\Evil\\x.msi", "result=0\n");
  EXPECT_FALSE(runExePackage(kSetup + u"\\files\\..\\..\\Evil\\x.exe", page_));
  EXPECT_FALSE(runPrerequisite(kSetup + u"\\Msi\\..\\..\\Evil\\x.exe", page_));
  EXPECT_TRUE(boxes.empty());  // the caller reports the failed item
  EXPECT_FALSE(runMsiPackage(kSetup + u"\\Msi\\..\\..\\Evil\\x.msi", page_));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"d:\\setup disk\\msi\\..\\..\\evil\\x.msiMsi Install Failed!");
  EXPECT_TRUE(win32::medium::ReadJournal().empty());
  for (const auto& line : win32::msi::Journal()) EXPECT_EQ(line.find(u"MsiInstallProductW"), std::u16string::npos);
  // A name that merely holds two dots is a file name.
  ASSERT_TRUE(Install(kSetup + u"\\files\\vnx..kernel.exe"));
  EXPECT_TRUE(runExePackage(kSetup + u"\\files\\vnx..kernel.exe", page_));
}

}  // namespace
