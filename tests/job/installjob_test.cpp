// The install job on its thread: the messages the page receives, the
// programs it starts, what it writes; the silent installation and the
// roll-back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

#include "engine/installlog.h"
#include "job/registration.h"
#include "job/runoutofview.h"
#include "job/shelllink.h"
#include "job/silentinstall.h"
#include "job/uninstall.h"
#include "job_machine.h"
#include "runners/probes.h"
#include "support/written_file.h"
#include "win32ui/afxui.h"

namespace {

constexpr UINT kStart = WM_INSTALL_START, kBegin = WM_INSTALL_STEP_BEGIN, kEnd = WM_INSTALL_STEP_END,
               kFinish = WM_INSTALL_FINISH, kFail = WM_INSTALL_FAIL;

std::vector<UINT> Steps(int n) {
  std::vector<UINT> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(kBegin);
    out.push_back(kEnd);
  }
  return out;
}
std::vector<UINT> Join(std::initializer_list<std::vector<UINT>> parts) {
  std::vector<UINT> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
long Count(const std::vector<UINT>& v, UINT m) { return std::count(v.begin(), v.end(), m); }

// A splash on a template of its own; `last` is the newest one while it lives.
struct Splash : CDialog {
  Splash() {
    static const win32ui::DialogTemplateData popup{WS_POPUP, 0, u"splash", 0, 0, 100, 50, {}};
    m_pTemplate = &popup;
    last = this;
  }
  ~Splash() override {
    if (last == this) last = nullptr;
  }
  static inline Splash* last = nullptr;
};

const std::u16string kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us";

}  // namespace

// The shell extensions the kernel package leaves in the installation
// folder, which the installation copies and registers.
class InstallJob : public JobMachine {
 protected:
  void SetUp() override {
    JobMachine::SetUp();
    for (const char16_t* dll : {u"\\Quillby.dll", u"\\Sorvane.dll"}) WriteFile(std::u16string(kDir) + dll, "MZ");
  }
  // A fresh installation's job over no installation folder, which it has
  // made and holds, as before its first package.
  void StartJobInANewFolder() {
    std::filesystem::remove_all(Host(kDir));
    WriteFile(u"D:\\Wrenfold.dll", "pack");
    g_nSetupMode = 0;
    NoteJobStart();
    ASSERT_FALSE(HoldJobFolder().Refused());
    // Past its first product package: a job that ends before it hands
    // nothing over.
    NoteJobInstalling();
  }
};

TEST_F(InstallJob, GoodRunPostsEachStepAndEndsWithFinish) {
  OnePackage(u"opt.exe;opt.msi");
  const std::vector<UINT> got = RunJob();
  // x86 runtime, two x64 runtimes, XML parser, six product packages, two
  // package items, help; then the file copies and registrations.
  EXPECT_EQ(got, Join({{kStart}, Steps(3 + 1 + 6 + 2 + 1), {kBegin, kEnd, kFinish}}));
  EXPECT_EQ(Count(got, kEnd), 1 + 6 + 1 + 1 + 1 + 2 + 2);
  EXPECT_EQ(g_nInstallPhase.load(), 4);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(CommandLines(), (std::vector<std::u16string>{
                                u"\"D:\\Msi\\vc_redist.x86.exe\" -q -norestart",
                                u"\"D:\\Msi\\vc_redist.x64.exe\" -q -norestart",
                                u"\"D:\\Msi\\vcredist_x64_10.exe\" -q -norestart",
                                u"\"D:\\files\\vnx_kernel.exe\" -passive -norestart",
                                u"\"D:\\files\\vnx_vnxfile.exe\" -passive -norestart",
                                u"\"D:\\files\\vnx_global.exe\" -passive -norestart",
                                u"\"D:\\files\\vnx_local.exe\" -passive -norestart",
                                u"\"D:\\files\\vnx_resfile.exe\" -passive -norestart",
                                u"\"D:\\files\\vnx_vxpfw.exe\" -passive -norestart",
                                u"\"D:\\files\\opt.exe\" -passive -norestart",
                                u"\"D:\\files\\vnx_help.exe\" -passive -norestart",
                                u"C:\\Windows\\System32\\regsvr32.exe \".\\Quillby.dll\" -s",
                                u"C:\\Windows\\System32\\regsvr32.exe \".\\Sorvane.dll\" -s",
                                u"\"C:\\Program Files\\Vornex\\vnx.exe\" -Regserver -nologo",
                            }));
}

// The 3D mouse's plug-in description is read through the installation
// folder the job holds: with that folder renamed since, and another at its
// name holding a description of its own, the driver's folder gets the one
// of the folder held.
TEST_F(InstallJob, TheMousePluginDescriptionIsReadThroughTheFolderHeld) {
  const std::u16string xml = std::u16string(kDir) + u"\\" + kMousePluginXml;
  WriteFile(xml, "<held/>");
  g_nSetupMode = 0;
  NoteJobStart();
  ASSERT_FALSE(HoldJobFolder().Refused());
  SetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\3Dconnexion\\3DxWare", u"Home Directory", u"C:\\3Dx\\");
  std::filesystem::rename(Host(kDir), Host(kDir).string() + "-held");
  WriteFile(xml, "<at the name/>");
  EXPECT_TRUE(Copy3DMousePluginXml(&OpenJobFolderFile));
  EXPECT_EQ(ReadFile(u"C:\\3Dx\\cfg\\Tamsel.xml"), "<held/>");
}

TEST_F(InstallJob, StepCountFollowsTheConditions) {
  // The 64-bit product, Windows Installer missing, a failing optional
  // Windows Installer item: one step more for the installer update, the x86
  // runtime skipped, the failed item not counted.
  g_nWow64 = 1;
  OnePackage(u"broken.msi");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"WindowsInstaller.Installer");
  const std::vector<UINT> got = RunJob();
  EXPECT_EQ(Count(got, kEnd), 1 + 2 + 1 + 6 + 1 + 1);
  EXPECT_EQ(got.back(), kFinish);
  EXPECT_EQ(Count(got, kBegin), Count(got, kEnd) + 1);  // the failed item began
}

TEST_F(InstallJob, ModifyWritesChoicesBackAndRunsTheHelper) {
  g_nSetupMode = 1;
  g_nClassic = 1;
  OnePackage(u"opt.exe", 0);
  const std::vector<UINT> got = RunJob();
  ASSERT_EQ(got.back(), kFinish);
  const std::string ini = ReadFile(std::u16string(kDir) + u"\\Setup.ini");
  EXPECT_NE(ini.find("[sub1]\r\ncheck=0"), std::string::npos) << ini;
  EXPECT_NE(ini.find("CLASSIC=1"), std::string::npos) << ini;
  const auto lines = CommandLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            u"\"D:\\files\\Cobbleton.exe\" lang=en-us TARGETDIR=\"C:\\Program Files\\Vornex\" PRODUCTNAME=\"Vornex "
            u"2025\" VERSION=25.1 PLATFORM=x86 NUM=1 WorkspaceName=0 COMPANYNAME=\"Halbrook\" PRODUCTREG=\"Vornex\" -q");
}

TEST_F(InstallJob, FreshInstallLeavesHelperAndWorkspaceToTheFinishPage) {
  RunJob();
  for (const auto& l : CommandLines()) EXPECT_EQ(l.find(u"Cobbleton"), std::u16string::npos);
  EXPECT_EQ(ReadFile(std::u16string(kDir) + u"\\Setup.ini").find("CLASSIC"), std::string::npos);
  // The installed copies of the maintenance files; the uninstaller without
  // its extension.
  EXPECT_TRUE(std::filesystem::exists(Host(std::u16string(kDir) + u"\\Pellmor")));
  EXPECT_TRUE(std::filesystem::exists(Host(std::u16string(kDir) + u"\\Setup.exe")));
  EXPECT_TRUE(std::filesystem::exists(Host(std::u16string(kDir) + u"\\Wrenfold.dll")));
}

TEST_F(InstallJob, MissingProductPackageShowsTwoBoxesThenFails) {
  std::filesystem::remove(Host(u"D:\\files\\vnx_kernel.exe"));
  const std::vector<UINT> got = RunJob();
  EXPECT_EQ(got, Join({{kStart}, Steps(4), {kBegin, kFail}}));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"File :'D:\\files\\vnx_kernel.exe' does not exist!");
  EXPECT_EQ(boxes[1].text, u"vnx_kernel.exe Failed to install,Please reinstall!");
  EXPECT_EQ(boxes[1].type, 2);
}

TEST_F(InstallJob, FolderTooLongForWhatIsDerivedFromItFailsBeforeTheFirstStep) {
  // A folder typed on the welcome page, or the one an installed product
  // was found in.
  g_strInstallDir = u"C:\\Apps\\" + CString(std::u16string(232, u'x').c_str());
  const std::vector<UINT> got = RunJob();
  EXPECT_EQ(got, (std::vector<UINT>{kStart, kFail}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Installation folder " + g_strInstallDir.str() +
                               u" refused: the folder is too long: 240 characters, at most 225 fit");
  EXPECT_TRUE(CommandLines().empty());
}

TEST_F(InstallJob, ShellExtensionMissingFromTheFolderFailsItsCopy) {
  std::filesystem::remove(Host(std::u16string(kDir) + u"\\Sorvane.dll"));
  const std::vector<UINT> got = RunJob();
  EXPECT_EQ(got.back(), kFail);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, std::u16string(kDir) +
                               u"\\Sorvane.dll could not be copied to C:\\Program Files (x86)\\Common "
                               u"Files\\Halbrook\\Sorvane.dll (error 2) Failed to install,Please reinstall!");
  for (const auto& line : CommandLines()) EXPECT_EQ(line.find(u"Sorvane.dll"), std::u16string::npos);
}

// The descriptors open on `folder` in this process.
int DescriptorsOn(const std::filesystem::path& folder) {
  int n = 0;
  std::error_code ec;
  const std::filesystem::path wanted = std::filesystem::canonical(folder, ec);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
    if (std::filesystem::read_symlink(fd.path(), ec) == wanted) ++n;
  return n;
}

// A job that copies over another product's libraries and succeeds keeps
// nothing open for their put-back once it has ended: the folder they lie
// in is held no longer than the job that holds it.
TEST_F(InstallJob, AJobThatSucceededKeepsNoFolderOpenForAPutBack) {
  const std::u16string shared = u"C:\\Program Files (x86)\\Common Files\\Halbrook";
  for (const char16_t* dll : {u"\\Quillby.dll", u"\\Sorvane.dll"}) WriteFile(shared + dll, "another product's");
  EXPECT_EQ(RunJob().back(), kFinish);
  EXPECT_EQ(DescriptorsOn(Host(shared)), 0);
}

TEST_F(InstallJob, SettingsVersionThatCannotBeStoredIsToldAndTheJobGoesOn) {
  std::ifstream in(root_ / "machine.ini", std::ios::binary);
  std::string profile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string header = "[RegistryDeny]\r\n", deny = "HKCU\\Software\\Halbrook\\Vornex=write\r\n";
  const auto at = profile.find(header);
  if (at == std::string::npos) profile += "\r\n" + header + deny;
  else profile.insert(at + header.size(), deny);
  vxtest::WriteWholeFile(root_ / "machine.ini", profile);
  win32::ReloadMachineProfile();
  const std::vector<UINT> got = RunJob();
  EXPECT_EQ(got.back(), kFinish);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Error\uFF1AUnable to Create the registry information!");
  EXPECT_EQ(RegString(kUninstallKey, u"InstallLocation"), kDir);
}

TEST_F(InstallJob, FailingExecutableItemFailsWithTheItem) {
  OnePackage(u"opt.exe");
  win32::medium::SetBehaviour(u"opt.exe", "exit 1603");
  const std::vector<UINT> got = RunJob();
  EXPECT_EQ(got.back(), kFail);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"opt.exe Failed to install,Please reinstall!");
}

TEST_F(InstallJob, ExceptionInTheJobStillEndsThePage) {
  // A box that throws stands for anything that escapes the job's steps.
  answer = [](int, const std::u16string&) -> int { throw std::runtime_error("box failed"); };
  std::filesystem::remove(Host(u"D:\\files\\vnx_kernel.exe"));
  const std::vector<UINT> got = RunJob();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), kFail);
}

TEST_F(InstallJob, RegistrationWritesEntryLogAndShortcuts) {
  RunJob();
  EXPECT_EQ(RegString(kUninstallKey, u"InstallLocation"), kDir);
  EXPECT_EQ(RegString(kUninstallKey, u"DisplayName"), u"Vornex 2025");
  // A command line, quoted: the log names the file itself.
  EXPECT_EQ(RegString(kUninstallKey, u"UninstallString"), u"\"C:\\Program Files\\Vornex\\setup.exe\"");
  EXPECT_EQ(RegString(kUninstallKey, u"Platform"), u"x86");
  EXPECT_EQ(RegString(kUninstallKey, u"Version"), u"<no value>");
  const auto lines = LogLines();
  const std::string key = "\"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_en_us\"";
  const std::vector<std::string> expected = {
      "WriteRegStr: " + key + " \"DisplayName\"=\"Vornex 2025\"",
      "WriteRegStr: " + key + " \"InstallLocation\"=\"C:\\Program Files\\Vornex\"",
      "WriteRegStr: " + key + " \"DisplayIcon\"=\"C:\\Program Files\\Vornex\\vnx.exe\"",
      "WriteRegStr: " + key + " \"UninstallString\"=\"C:\\Program Files\\Vornex\\setup.exe\"",
      "WriteRegStr: " + key + " \"Platform\"=\"x86\"",
      "WriteRegStr: " + key + " \"Publisher\"=\"Halbrook Company\"",
      "WriteRegStr: " + key + " \"HelpLink\"=\"https://www.halbrook.example/vornex\"",
      "WriteRegDWORD: " + key + " \"Version\"=\"56\"",
      "CreateShortCut: out: \"C:\\Users\\Public\\Desktop\\Vornex 2025.lnk\", in: \"C:\\Program Files\\Vornex\\vnx.exe \", "
      "icon: ,0, sw=0, hk=0",
  };
  auto first = std::find(lines.begin(), lines.end(), expected[0]);
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(lines[lines.size() - 2], "File: overwriteflag=4, allowskipfilesflag=0, name=\"Pellmor\"");
  EXPECT_EQ(lines.back(), "File: wrote 341000 to \"C:\\Program Files\\Vornex\\Pellmor\"");

  ShellLinkData link;
  ASSERT_TRUE(ReadShellLinkFile(u"C:\\Users\\Public\\Desktop\\Vornex 2025.lnk", link));
  EXPECT_EQ(link.target, u"C:\\Program Files\\Vornex\\vnx.exe");
  EXPECT_EQ(link.workingDir, kDir);
  EXPECT_EQ(link.arguments, u"");
  const std::u16string programs = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\\";
  ASSERT_TRUE(ReadShellLinkFile((programs + u"Uninstall Vornex 2025.lnk").c_str(), link));
  EXPECT_EQ(link.target, u"C:\\Program Files\\Vornex\\setup.exe");
  ASSERT_TRUE(ReadShellLinkFile((programs + u"Settings\\Migrate.lnk").c_str(), link));
  EXPECT_EQ(link.target, u"C:\\Program Files\\Vornex\\Pardwell.exe");
  EXPECT_EQ(link.arguments, u"/company 'Halbrook' /product 'Vornex' /language 'en-us' /version 'R25.1'");
  ASSERT_TRUE(ReadShellLinkFile((programs + u"Settings\\Import.lnk").c_str(), link));
  EXPECT_EQ(link.arguments, u"/i");
  // The Start-menu folders were created through the logging folder helper.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "CreateDirectory: \"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\" created"),
            lines.end());
}

TEST_F(InstallJob, BetaNamesKeyAndDesktopShortcut) {
  g_nBeta = 1;
  writeProductRegistration(nullptr);
  EXPECT_EQ(RegString(kUninstallKey + u" beta", u"DisplayName"), u"Vornex 2025");
  ShellLinkData link;
  EXPECT_TRUE(ReadShellLinkFile(u"C:\\Users\\Public\\Desktop\\Vornex 2025 beta.lnk", link));
  EXPECT_TRUE(ReadShellLinkFile(
      u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025\\Vornex 2025.lnk", link));
}

TEST_F(InstallJob, ShortcutToUnknownLocationIsRefused) {
  EXPECT_FALSE(CreateShortcut(u"x", u"C:\\x.exe", 5));
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(InstallJob, ReadRegisteredUserReadsOwner) {
  ReadRegisteredUser();
  EXPECT_EQ(g_strUserName, CString(u"User"));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(InstallJob, ReadRegisteredUserTakesNamesUpTo259Characters) {
  const std::u16string longest(259, u'o'), tooLong(260, u'x');
  struct Case {
    const char* name;
    std::u16string stored;
    bool terminated;
    std::u16string read;
  } cases[] = {
      {"259 characters", longest, true, longest},
      {"260 characters", tooLong, true, u""},
      {"260 characters without a terminating zero", tooLong, false, u""},
      {"259 characters without a terminating zero", longest, false, longest},
      {"empty", u"", true, u""},
  };
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  for (const Case& c : cases) {
    const DWORD bytes = static_cast<DWORD>((c.stored.size() + (c.terminated ? 1 : 0)) * sizeof(char16_t));
    for (const char16_t* value : {u"RegisteredOwner", u"RegisteredOrganization"})
      ASSERT_EQ(RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(c.stored.c_str()), bytes),
                ERROR_SUCCESS);
    g_strUserName = u"before";
    g_strOrganization = u"before";
    ReadRegisteredUser();
    EXPECT_EQ(g_strUserName.str(), c.read) << c.name;
    EXPECT_EQ(g_strOrganization.str(), c.read) << c.name;
  }
  RegDeleteValueW(key, u"RegisteredOrganization");
  ReadRegisteredUser();
  EXPECT_TRUE(g_strOrganization.IsEmpty()) << "a missing value";
  RegCloseKey(key);
  EXPECT_TRUE(boxes.empty());
}

// ------------------------------------------------------------ roll-back

// The uninstaller's starts (with `args`) from a folder of the temporary
// folder, each the folder with its trailing backslash.
std::vector<std::u16string> HandOvers(const std::u16string& args) {
  return machinetest::HandOverFolders(machinetest::CommandLines(), args);
}

TEST_F(InstallJob, FailedFreshInstallIsRolledBackQuietly) {
  WriteFile(u"D:\\Wrenfold.dll", "pack");
  g_nSetupMode = 0;
  NoteJobStart();
  NoteJobInstalling();
  ASSERT_TRUE(WriteInstallLog(u"line"));
  EXPECT_FALSE(LaunchUninstaller().Refused());
  EXPECT_FALSE(std::filesystem::exists(Host(u"D:\\install.log"))) << "nothing is written on the medium";
  // The uninstaller runs on by itself.
  machinetest::WaitFor([] { return !CommandLines().empty(); });
  const auto folders = HandOvers(u"/quiet /norestart");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(CommandLines().size(), 1u);
  EXPECT_EQ(ReadFile(folders[0] + u"install.log"), "\r\nline");
  EXPECT_EQ(ReadFile(folders[0] + u"Wrenfold.dll"), "pack");
}

// A fresh installation's job over a log that was there hands over the
// lines it wrote, as it wrote them: neither what was there before it nor
// what the file, which may be the user's, holds by the time it fails.
TEST_F(InstallJob, RollBackHandsOverTheLinesTheJobWroteAsItWroteThem) {
  const std::u16string log = std::u16string(kDir) + u"\\install.log";
  WriteFile(log, "\r\nearlier");
  WriteFile(u"D:\\Wrenfold.dll", "pack");
  g_nSetupMode = 0;
  NoteJobStart();
  NoteJobInstalling();
  ASSERT_TRUE(WriteInstallLog(u"the job's"));
  WriteFile(log, "\r\nCreateDirectory: \"C:\\Windows\" created\r\nthe job's");
  EXPECT_FALSE(LaunchUninstaller().Refused());
  machinetest::WaitFor([] { return !CommandLines().empty(); });
  const auto folders = HandOvers(u"/quiet /norestart");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(ReadFile(folders[0] + u"install.log"), "\r\nthe job's");
}

// A job that fails before its first line (at a prerequisite or a package)
// still rolls back what it and its packages made: the folder it made
// before its first package, and each folder and file that was not there
// when it took the folder, named in the log's own forms before the job's
// lines; what was there stays, and neither a file there before with a new
// name nor a link is named (removing it would remove what the other name
// keeps, or what it leads to): a line says the link stays.
TEST_F(InstallJob, RollBackNamesWhatThePackagesMade) {
  const std::u16string dir = kDir;
  StartJobInANewFolder();
  if (HasFatalFailure()) return;
  WriteFile(dir + u"\\vnx.exe", "12345");
  WriteFile(dir + u"\\express\\IFC4.exc", "ifc");
  EXPECT_FALSE(LaunchUninstaller().Refused());
  machinetest::WaitFor([] { return !CommandLines().empty(); });
  auto folders = HandOvers(u"/quiet /norestart");
  ASSERT_EQ(folders.size(), 1u);
  const std::string d = win32::Utf16ToUtf8(dir);
  EXPECT_EQ(ReadFile(folders[0] + u"install.log"),
            "\r\nCreateDirectory: \"" + d + "\" (0)\r\nCreateDirectory: \"" + d + "\" created" +
                "\r\nCreateDirectory: \"" + d + "\\express\" (0)\r\nCreateDirectory: \"" + d + "\\express\" created" +
                "\r\nFile: wrote 3 to \"" + d + "\\express\\IFC4.exc\"\r\nFile: wrote 5 to \"" + d + "\\vnx.exe\"");

  // Over a folder that was there, holding a file of the user's: only the
  // new file is named, never a second name of a file there before the job.
  win32::medium::ClearJournal();
  WriteFile(u"C:\\outside.txt", "outside");
  NoteJobStart();
  NoteJobInstalling();
  WriteFile(dir + u"\\Quillby.dll", "q");
  std::filesystem::create_symlink(Host(u"C:\\outside.txt"), Host(dir) / "link.dll");
  std::filesystem::create_hard_link(Host(u"C:\\outside.txt"), Host(dir) / "hard.dll");
  EXPECT_FALSE(LaunchUninstaller().Refused());
  machinetest::WaitFor([] { return !CommandLines().empty(); });
  folders = HandOvers(u"/quiet /norestart");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(ReadFile(folders[0] + u"install.log"), "\r\nFile: wrote 1 to \"" + d + "\\Quillby.dll\"\r\nLeft: \"" + d +
                                                      "\\link.dll\", a link the installation made there");
}

// The page rolls back once the job has told it of its failure, while the
// job's thread may still note a copy it made on its way out of the job:
// the roll-back waits until the thread has left, and names that copy too.
TEST_F(InstallJob, RollBackWaitsUntilTheJobsThreadHasLeftTheJob) {
  StartJobInANewFolder();
  if (HasFatalFailure()) return;
  NoteJobEntered();
  auto rollBack = std::async(std::launch::async, [] { return LaunchUninstaller(); });
  EXPECT_EQ(rollBack.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the roll-back did not wait for the job's thread";
  const std::u16string copy = u"C:\\Program Files (x86)\\Common Files\\Halbrook\\Quillby.dll";
  // The company's folder held and noted, as the job holds it for its copies.
  HeldInstallFolder company;
  ASSERT_FALSE(company.Hold(u"C:\\Program Files (x86)\\Common Files\\Halbrook").Refused());
  NoteJobOutsideFolder(company.AsReliedOn());
  WriteFile(copy, "q");
  NoteJobFile(copy, false, true);
  NoteJobEnded(false);
  EXPECT_FALSE(rollBack.get().Refused());
  machinetest::WaitFor([] { return !CommandLines().empty(); });
  const auto folders = HandOvers(u"/quiet /norestart");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_NE(ReadFile(folders[0] + u"install.log").find("\r\nFile: wrote 1 to \"" + win32::Utf16ToUtf8(copy) + "\""),
            std::string::npos);
}

// The level of the installation folder the hold made, which a package
// left open (0777), holding a folder of the user's with more entries than
// one removal takes: the roll-back takes it out of view after another
// entry the run took before, which that removal takes away whole. What it
// says of the level is told by the level's own take: what could not be
// removed of it stays, never "removed whole" for the other entry's sake.
TEST_F(InstallJob, RollBackTellsTheOpenLevelByItsOwnTake) {
  SKIP_UNLESS_USER_ACCOUNT();
  const long user = win32::GetMachineInfo().userAccount;
  StartJobInANewFolder();
  if (HasFatalFailure()) return;
  // The run's folders of taken entries are this case's alone: those an
  // earlier case of this program prepared on its machine are let go
  // first, and this case's at its end, also where it fails.
  EndTakingOutOfView();
  struct EndTaking {
    ~EndTaking() { EndTakingOutOfView(); }
  } endTaking;
  WriteFile(u"C:\\taken.txt", "taken before");
  const std::filesystem::path c = Host(u"C:\\");
  const int drive = ::open(c.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(drive, 0);
  struct stat st {};
  const bool looked = ::fstatat(drive, "taken.txt", &st, AT_SYMLINK_NOFOLLOW) == 0;
  const int taken = looked ? RunsOutOfView().Take(u'C', drive, "taken.txt", st) : -1;
  ::close(drive);
  ASSERT_EQ(taken, 0);
  const std::filesystem::path level = Host(kDir), users = level / "u";
  std::filesystem::create_directory(users);
  ASSERT_EQ(::chown(users.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0);
  for (std::size_t i = 0; i <= win32::kMostEntriesRemoved; ++i) {
    const int fd = ::open((users / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << i;
    ::close(fd);
  }
  std::filesystem::permissions(level, std::filesystem::perms::all);
  CString said;
  EXPECT_FALSE(LaunchUninstaller(&said).Refused());
  // The uninstaller runs on by itself.
  machinetest::WaitFor([] { return !CommandLines().empty(); });
  EXPECT_EQ(HandOvers(u"/quiet /norestart").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(c / "taken.txt"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(level)));
  const std::vector<std::u16string> holding = RunsOutOfView().Holding();
  ASSERT_EQ(holding.size(), 1u);
  EXPECT_EQ(said.str(), std::u16string(kDir) +
                            u", which a package left open to other accounts, was taken out of every account's view; "
                            u"what could not be removed of it stays in " +
                            holding[0] + u", which no other account can enter or list, for a later run to remove");
}

TEST_F(InstallJob, FailedModifyOrRepairLeavesTheProduct) {
  WriteFile(std::u16string(kDir) + u"\\install.log", "\r\nline");
  WriteFile(u"D:\\Wrenfold.dll", "pack");
  for (int mode : {1, 2}) {
    g_nSetupMode = mode;
    EXPECT_FALSE(LaunchUninstaller().Refused());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(CommandLines().empty());
}

// A folder moved away from its name after the job made it: the roll-back
// looks for it there without making it again, and hands over the job's
// own lines alone.
TEST_F(InstallJob, RollBackOfAFolderMovedAwayMakesNothing) {
  const std::u16string dir = kDir;
  StartJobInANewFolder();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WriteInstallLog(u"the job's"));
  std::filesystem::rename(Host(dir), Host(dir).string() + ".away");
  EXPECT_EQ(NoteJobFailure(), CString(u"the installation folder is no longer the one the installation started in: "
                                      u"the roll-back removes only what the installation itself wrote in its log."));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Host(dir)))) << "the folder was made again";
  EXPECT_FALSE(LaunchUninstaller().Refused());
  machinetest::WaitFor([] { return !CommandLines().empty(); });
  const auto folders = HandOvers(u"/quiet /norestart");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(ReadFile(folders[0] + u"install.log"),
            "\r\nLeft: what the installation made in \"" + win32::Utf16ToUtf8(dir) +
                "\": the installation folder is no longer the one the installation started in\r\nthe job's");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Host(dir))));
}

TEST_F(InstallJob, NothingMadeNoRollBack) {
  g_nSetupMode = 0;
  NoteJobStart();
  EXPECT_FALSE(LaunchUninstaller().Refused());
  EXPECT_TRUE(CommandLines().empty());
}

// ------------------------------------------------------------ uninstall

TEST_F(InstallJob, UninstallHandsOverToPellmorInTemp) {
  ASSERT_TRUE(win32::medium::Install(u"C:\\Windows\\SysWOW64\\msiexec.exe"));
  ASSERT_TRUE(win32::medium::Install(std::u16string(kDir) + u"\\Pellmor"));
  WriteFile(std::u16string(kDir) + u"\\install.log", "\r\nlog");
  WriteFile(std::u16string(kDir) + u"\\Wrenfold.dll", "pack");
  EXPECT_FALSE(UninstallProduct().Refused());
  machinetest::WaitFor([] { return CommandLines().size() >= 3; });
  EXPECT_EQ(CommandLines(), (std::vector<std::u16string>{
                                u"\"C:\\Program Files\\Vornex\\vnx.exe\" -UnRegserver -nologo",
                                u"\"C:\\Windows\\System32\\msiexec.exe\" -x " + g_strLegacyProductCode.str() + u" -q",
                                CommandLines().back(),
                            }));
  const auto folders = HandOvers(u"/norestart");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(ReadFile(folders[0] + u"install.log"), "\r\nlog");
}

TEST_F(InstallJob, UninstallWithoutPellmorChangesNothing) {
  WriteFile(std::u16string(kDir) + u"\\install.log", "\r\nlog");
  WriteFile(std::u16string(kDir) + u"\\Wrenfold.dll", "pack");
  const Refusal<> done = UninstallProduct();
  ASSERT_TRUE(done.Refused());
  EXPECT_EQ(done.Why(), u"the uninstaller could not be prepared from C:\\Program Files\\Vornex: Pellmor is not there");
  // Nothing was unregistered or started (the programs it runs are waited for).
  EXPECT_TRUE(CommandLines().empty());
}

TEST_F(InstallJob, UninstallOfAMissingMainProgramShowsNoBox) {
  ASSERT_TRUE(DeleteFileW(u"C:\\Program Files\\Vornex\\vnx.exe"));
  ASSERT_TRUE(win32::medium::Install(std::u16string(kDir) + u"\\Pellmor"));
  WriteFile(std::u16string(kDir) + u"\\install.log", "\r\nlog");
  WriteFile(std::u16string(kDir) + u"\\Wrenfold.dll", "pack");
  EXPECT_FALSE(UninstallProduct().Refused());
  EXPECT_TRUE(boxes.empty()) << "a program that is not there counts as unregistered";
  machinetest::WaitFor([] { return !CommandLines().empty(); });
  for (const auto& line : CommandLines()) EXPECT_EQ(line.find(u"vnx.exe"), std::u16string::npos);
}

// The splash stays up when nothing could be handed over, and goes before
// the uninstaller starts.
TEST_F(InstallJob, UninstallSplashStaysUpOnlyWhenPreparingFails) {
  SetUninstallSplash([] { return new Splash(); });
  const struct {
    const char* name;
    std::vector<const char16_t*> present;  // files of the installation folder
    BOOL result;
  } cases[] = {
      {"no Pellmor", {u"install.log", u"Wrenfold.dll"}, FALSE},
      {"no install.log", {u"Pellmor", u"Wrenfold.dll"}, FALSE},
      {"no resource library", {u"Pellmor", u"install.log"}, FALSE},
      {"all there", {u"Pellmor", u"install.log", u"Wrenfold.dll"}, TRUE},
  };
  std::vector<std::unique_ptr<Splash>> leftUp;  // the program's end, for the test
  for (const auto& c : cases) {
    for (const char16_t* f : {u"Pellmor", u"install.log", u"Wrenfold.dll"}) DeleteFileW(CString(kDir) + u"\\" + f);
    for (const char16_t* f : c.present) {
      if (std::u16string(f) == u"Pellmor") ASSERT_TRUE(win32::medium::Install(std::u16string(kDir) + u"\\Pellmor"));
      else WriteFile(std::u16string(kDir) + u"\\" + f, "x");
    }
    Splash::last = nullptr;
    EXPECT_EQ(UninstallProduct().Refused() ? FALSE : TRUE, c.result) << c.name;
    if (c.result) {
      EXPECT_EQ(Splash::last, nullptr) << c.name << ": the splash was closed and deleted";
      continue;
    }
    ASSERT_NE(Splash::last, nullptr) << c.name;
    leftUp.emplace_back(Splash::last);
    EXPECT_TRUE(IsWindow(Splash::last->GetSafeHwnd())) << c.name << ": the splash is still up";
  }
  SetUninstallSplash(nullptr);
}

// ------------------------------------------------------- silent install

using SilentInstallTest = InstallJob;

TEST_F(SilentInstallTest, RunsTheShortListAndRegistersNothingElse) {
  std::map<CString, CString> args{{u"TARGETDIR", u"\"C:\\Program Files\\Vornex\\\""}, {u"NUM", u"44"}};
  g_strInstallDir = u"C:\\Elsewhere";
  EXPECT_FALSE(RunSilentInstall(args).Refused());
  EXPECT_EQ(g_strInstallDir, CString(kDir));
  EXPECT_EQ(g_nNum, 44);
  const auto lines = CommandLines();
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[9], u"C:\\Windows\\System32\\regsvr32.exe \".\\Quillby.dll\" -s");
  EXPECT_EQ(lines[10], u"C:\\Windows\\System32\\regsvr32.exe \".\\Sorvane.dll\" -s");
  EXPECT_EQ(lines[11], u"\"C:\\Program Files\\Vornex\\vnx.exe\" -Regserver -nologo");
  EXPECT_EQ(lines[12].substr(0, 28), u"\"D:\\files\\Cobbleton.exe\" lan");
  EXPECT_EQ(RegString(kUninstallKey, u"DisplayName"), u"<no key>");
  EXPECT_EQ(RegString(u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), kDir);
  EXPECT_EQ(g_nInstallPhase.load(), 0);
  for (const auto& l : LogLines()) EXPECT_EQ(l.rfind("CreateDirectory: ", 0), 0u) << l;
}

TEST_F(SilentInstallTest, NumOtherThanOneOr44SkipsTheHostRegistration) {
  for (const char16_t* num : {u"2", u"x"}) {
    win32::medium::ClearJournal();
    EXPECT_FALSE(RunSilentInstall({{u"NUM", num}}).Refused());
    for (const auto& l : CommandLines()) EXPECT_EQ(l.find(u"-Regserver"), std::u16string::npos) << l;
  }
  EXPECT_EQ(g_nNum, 0);
}

TEST_F(SilentInstallTest, FailingXmlParserStops) {
  WriteFile(u"D:\\Msi\\msxml6.msi", "result=1603\n");
  EXPECT_TRUE(RunSilentInstall({}).Refused());
  for (const auto& l : CommandLines()) EXPECT_EQ(l.find(u"vnx_kernel"), std::u16string::npos);
}

TEST_F(SilentInstallTest, StopTellsTheCallerAndAddsNothingToTheLog) {
  // The last step stops, after the folder lines have been written.
  win32::medium::SetBehaviour(u"Cobbleton.exe", "exit 2");
  const Refusal<> stopped = RunSilentInstall({});
  EXPECT_TRUE(stopped.Refused());
  EXPECT_EQ(stopped.Why(), CString(u"silent installation stopped: Cobbleton.exe"));
  const auto lines = LogLines();
  ASSERT_FALSE(lines.empty());
  for (const auto& l : lines) EXPECT_EQ(l.rfind("CreateDirectory: ", 0), 0u) << l;
}

TEST_F(SilentInstallTest, StopsWhenTheShellExtensionFolderCannotBeMade) {
  // The common program files folder is a file, so no folder can be made in it.
  WCHAR common[MAX_PATH] = {};
  GetCommonFilesFolder(common);
  std::error_code ec;
  std::filesystem::remove_all(Host(common), ec);
  std::filesystem::create_directories(Host(common).parent_path());
  vxtest::WriteWholeFile(Host(common), "not a folder");
  const Refusal<> stopped = RunSilentInstall({});
  EXPECT_TRUE(stopped.Refused());
  EXPECT_EQ(stopped.Why().Left(29), CString(u"silent installation stopped: "));
  EXPECT_EQ(stopped.Why().Right(10), CString(u"\\Halbrook\\")) << "the folder is named";
  for (const auto& l : CommandLines()) {
    EXPECT_EQ(l.find(u"regsvr32"), std::u16string::npos) << "nothing is registered from a missing folder";
    EXPECT_EQ(l.find(u"Cobbleton"), std::u16string::npos) << "the run does not go on";
  }
}

TEST_F(SilentInstallTest, RefusedFolderStartsNothing) {
  for (const char16_t* dir : {u"\"C:\\A\" NUM=\"3", u"C:\\", u"setup", u"C:\\A*B"}) {
    g_strInstallDir = kDir;
    EXPECT_TRUE(RunSilentInstall({{u"TARGETDIR", dir}}).Refused()) << CString(dir).ToUtf8();
    EXPECT_EQ(g_strInstallDir, CString(kDir));
  }
  EXPECT_TRUE(CommandLines().empty());
  EXPECT_EQ(RegString(u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", u"path"), u"<no key>");
}

TEST(PackageItems, WalkOfAPackageText) {
  struct Case {
    const char16_t* text;
    std::vector<std::u16string> items;
  } cases[] = {
      {u"a.exe;b.msi", {u"a.exe", u"b.msi"}},
      {u"a.exe;", {u"a.exe"}},
      {u";a.msi", {u";a.msi"}},
      {u"", {}},
      {u"a.msi;;b.exe", {u"a.msi", u";b.exe"}},
  };
  for (const auto& c : cases) {
    std::vector<std::u16string> got;
    for (const auto& s : PackageItems(c.text)) got.push_back(s.str());
    EXPECT_EQ(got, c.items) << CString(c.text).ToUtf8();
  }
}

TEST(LeadingInt, DigitsUpToTheFirstOther) {
  EXPECT_EQ(LeadingInt(u"44"), 44);
  EXPECT_EQ(LeadingInt(u"12abc"), 12);
  EXPECT_EQ(LeadingInt(u"abc"), 0);
  EXPECT_EQ(LeadingInt(u"-3"), -3);
}

namespace {

// The worker entry runs the thread object's body and answers 0 whatever
// the body returns.
TEST(CallObjectThreadProc, RunsTheObjectsBodyAndReturnsZero) {
  struct Body : CWinThread {
    int Run() override {
      ranOn = std::this_thread::get_id();
      return 7;
    }
    std::thread::id ranOn;
  } body;
  UINT result = 99;
  std::thread worker([&] { result = CallObjectThreadProc(&body); });
  const std::thread::id id = worker.get_id();
  worker.join();
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(body.ranOn, id);
}

}  // namespace

// A file the job removes from its folder (a deselected package's, one
// below a folder of its own too) is removed through the folder held: a
// level of the name that is a link leads nowhere, and a folder at the
// name is not removed.
TEST_F(InstallJob, FilesAreRemovedFromTheFolderHeldThroughNoLink) {
  StartJobInANewFolder();
  const std::filesystem::path folder = Host(kDir), elsewhere = Host(u"C:\\Elsewhere");
  std::filesystem::create_directories(folder / "express" / "BIM");
  std::filesystem::create_directories(folder / "Plugins");
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_symlink(elsewhere, folder / "linked");
  for (const std::filesystem::path& file :
       {folder / "Dovecar.exe", folder / "express" / "BIM" / "IFC4.exc", elsewhere / "IFC4.exc"})
    machinetest::WriteHostFile(file, "x");
  struct Case {
    const char16_t* name;
    BOOL removed;
    std::filesystem::path gone;  // the entry that is gone after, or stays where none was removed
  };
  const Case cases[] = {
      {u"Dovecar.exe", TRUE, folder / "Dovecar.exe"},
      {u"express\\BIM\\IFC4.exc", TRUE, folder / "express" / "BIM" / "IFC4.exc"},
      {u"linked\\IFC4.exc", FALSE, elsewhere / "IFC4.exc"},
      {u"Plugins", FALSE, folder / "Plugins"},
      {u"missing.dll", FALSE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CString(c.name).ToUtf8()));
    EXPECT_EQ(RemoveJobFolderFile(c.name), c.removed);
    if (!c.gone.empty()) {
      EXPECT_EQ(std::filesystem::exists(c.gone), !c.removed);
    }
  }
}

// A file of the job's folder is started or copied only where it is the
// job's own: a link at its name is not followed, and a file of a third
// account's (neither the installer's nor the user's) is refused, naming
// it; a read-only file is not removed, as DeleteFileW leaves one.
TEST_F(InstallJob, OnlyTheFoldersOwnFilesAreOpenedAndNoReadOnlyOneRemoved) {
  StartJobInANewFolder();
  if (HasFatalFailure()) return;
  const std::filesystem::path folder = Host(kDir), elsewhere = Host(u"C:\\Elsewhere");
  std::filesystem::create_directories(elsewhere);
  machinetest::WriteHostFile(elsewhere / "vnx.exe", "an administrator's program");
  std::filesystem::create_symlink(elsewhere / "vnx.exe", folder / "vnx.exe");
  machinetest::WriteHostFile(folder / "Kelvey.exe", "a third account's program");
  ASSERT_EQ(::chown((folder / "Kelvey.exe").c_str(), 4242, 4242), 0);
  std::filesystem::create_directory(folder / "Dir.exe");
  ASSERT_EQ(::mkfifo((folder / "Pipe.exe").c_str(), 0644), 0);
  std::filesystem::create_directory_symlink(elsewhere, folder / "sub");
  struct Case {
    const char16_t* name;
    std::string refused;  // the refusal's text, or empty where the file is opened
  };
  const Case cases[] = {
      {u"vnx.exe", "C:\\Program Files\\Vornex\\vnx.exe is a link, not a file"},
      {u"Kelvey.exe", "C:\\Program Files\\Vornex\\Kelvey.exe is not Setup's own account's file"},
      {u"Dir.exe", "C:\\Program Files\\Vornex\\Dir.exe is a folder, not a file"},
      {u"Pipe.exe", "C:\\Program Files\\Vornex\\Pipe.exe is not a file"},
      // The other separator: no level on the way is entered through a link.
      {u"sub/vnx.exe", "C:\\Program Files\\Vornex\\sub/vnx.exe cannot be opened (Invalid argument)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CString(c.name).ToUtf8()));
    HeldFile file;
    const Refusal<> opened = OpenJobFolderFile(c.name, file);
    ASSERT_TRUE(opened.Refused());
    EXPECT_EQ(std::string(opened.Why().ToUtf8()), c.refused);
    EXPECT_EQ(file.fd, -1);
  }
  machinetest::WriteHostFile(folder / "Dovecar.exe", "read-only");
  std::filesystem::permissions(folder / "Dovecar.exe", std::filesystem::perms::owner_read);
  EXPECT_FALSE(RemoveJobFolderFile(u"Dovecar.exe"));
  EXPECT_TRUE(std::filesystem::exists(folder / "Dovecar.exe"));
}

// The final look before the records: the folder's name, level by level,
// still leads to the folder held, each level the one it was. Each change
// is named by the level it is at, and undone before the next.
// Where a look refuses the folder C:\Apps\M, a record is removed only
// where it names that folder or a path in it, as Windows compares names
// (case and a trailing backslash aside): a sibling folder whose name
// begins with the folder's is another folder, and what names it stays.
TEST_F(InstallJob, OnlyTheRecordsNamingTheFolderAreRemoved) {
  const std::u16string setupKey = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
  struct Case {
    const char* name;
    std::u16string recorded;  // the Add/Remove entry's InstallLocation and the setup key's path
    bool removed;
  };
  const Case cases[] = {
      {"the folder", u"C:\\Apps\\M", true},
      {"the folder in another case, with a trailing backslash", u"c:\\apps\\m\\", true},
      {"a file in it", u"C:\\Apps\\M\\vnx.exe", true},
      {"a sibling folder sharing the beginning of its name", u"C:\\Apps\\M2", false},
      {"a file of that sibling", u"C:\\Apps\\M2\\vnx.exe", false},
      {"the level above", u"C:\\Apps", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineFixture::SetString(HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation", c.recorded);
    MachineFixture::SetString(HKEY_LOCAL_MACHINE, setupKey, u"path", c.recorded);
    const RemovedRecords removed = RemoveRecordsNaming(u"C:\\Apps\\M");
    EXPECT_EQ(RegString(kUninstallKey, u"InstallLocation"), c.removed ? u"<no key>" : c.recorded);
    EXPECT_EQ(RegString(setupKey, u"path"), c.removed ? u"<no value>" : c.recorded);
    EXPECT_EQ(removed.said.size(), c.removed ? 2u : 0u);
    EXPECT_TRUE(removed.left.empty());
  }
}

// The removal of the records naming C:\Apps\M reads the shortcuts as the
// look reads them: of three shortcuts in the product's Start-menu folder
// (an administrator's, the folder closed), the one whose target lies in
// the folder and the one whose working folder is it go, said; the one
// that names only a sibling folder stays. So does one in a folder no
// listing looks in, which only the folder's own install.log names as a
// shortcut the installation made: it goes too.
TEST_F(InstallJob, TheRemovalTakesOnlyTheShortcutsNamingTheFolder) {
  const std::u16string menu = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025";
  const std::u16string documents = u"C:\\Users\\Public\\Documents";
  std::filesystem::create_directories(Host(menu));
  struct Link {
    const char16_t* file;
    const char16_t* target;
    const char16_t* workingDir;
    const std::u16string* folder;  // the Start-menu folder where none
  };
  const Link links[] = {
      {u"Names it.lnk", u"C:\\Apps\\M\\vnx.exe", u"", nullptr},
      {u"Works in it.lnk", u"C:\\Apps\\Tools\\vnx.exe", u"C:\\Apps\\M", nullptr},
      {u"Another folder.lnk", u"C:\\Apps\\M2\\vnx.exe", u"C:\\Apps\\M2", nullptr},
      {u"Logged.lnk", u"C:\\Apps\\M\\vnx.exe", u"", &documents},
  };
  for (const Link& l : links) {
    ShellLinkData data;
    data.target = l.target;
    data.workingDir = l.workingDir;
    data.linkFlags = kLinkHasLinkInfo | (*l.workingDir ? kLinkHasWorkingDir : 0);
    const std::vector<std::uint8_t> bytes = EncodeShellLink(data);
    machinetest::WriteHostFile(Host((l.folder ? *l.folder : menu) + u"\\" + l.file),
                               std::string(bytes.begin(), bytes.end()));
  }
  const std::filesystem::path log = Host(u"C:\\Apps\\M\\install.log");
  machinetest::WriteHostFile(log, "\r\nCreateShortCut: out: \"C:\\Users\\Public\\Documents\\Logged.lnk\", in: "
                                  "\"C:\\Apps\\M\\vnx.exe \", icon: ,0, sw=0, hk=0");
  std::filesystem::permissions(log, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                        std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  const RemovedRecords removed = RemoveRecordsNaming(u"C:\\Apps\\M");
  std::vector<std::string> shortcuts;
  for (const CString& path : removed.shortcuts) shortcuts.push_back(path.ToUtf8());
  std::sort(shortcuts.begin(), shortcuts.end());
  const std::string shown = win32::Utf16ToUtf8(menu);
  EXPECT_EQ(shortcuts, (std::vector<std::string>{shown + "\\Names it.lnk", shown + "\\Works in it.lnk",
                                                 "C:\\Users\\Public\\Documents\\Logged.lnk"}));
  EXPECT_TRUE(removed.left.empty());
  EXPECT_TRUE(std::filesystem::exists(Host(menu + u"\\Another folder.lnk")));
  EXPECT_FALSE(std::filesystem::exists(Host(menu + u"\\Names it.lnk")));
  EXPECT_FALSE(std::filesystem::exists(Host(documents + u"\\Logged.lnk")));
}

TEST_F(InstallJob, TheFinalLookNamesTheLevelThatChanged) {
  StartJobInANewFolder();
  if (HasFatalFailure()) return;
  namespace fs = std::filesystem;
  const fs::path programs = Host(u"C:\\Program Files"), folder = programs / "Vornex";
  const fs::path away = programs.string() + ".away", folderAway = folder.string() + ".away";
  const std::string moved = ": it was renamed, moved or replaced while Setup ran";
  struct Case {
    const char* name;
    std::function<void()> change, undo;
    std::string refused;
  };
  const Case cases[] = {
      {"nothing changed", [] {}, [] {}, ""},
      {"a level above replaced by a folder of the same name",
       [&] {
         fs::rename(programs, away);
         fs::create_directories(folder);
       },
       [&] {
         fs::remove_all(programs);
         fs::rename(away, programs);
       },
       "C:\\Program Files is no longer the folder it was when Setup held C:\\Program Files\\Vornex" + moved},
      {"the folder replaced by another",
       [&] {
         fs::rename(folder, folderAway);
         fs::create_directory(folder);
       },
       [&] {
         fs::remove(folder);
         fs::rename(folderAway, folder);
       },
       "C:\\Program Files\\Vornex is no longer the folder Setup holds" + moved},
      // An administrator's link is followed, as a junction is.
      {"the folder replaced by an administrator's link to it",
       [&] {
         fs::rename(folder, folderAway);
         fs::create_directory_symlink(folderAway, folder);
       },
       [&] {
         fs::remove(folder);
         fs::rename(folderAway, folder);
       },
       ""},
      {"the folder replaced by a file",
       [&] {
         fs::rename(folder, folderAway);
         machinetest::WriteHostFile(folder, "a file");
       },
       [&] {
         fs::remove(folder);
         fs::rename(folderAway, folder);
       },
       "C:\\Program Files\\Vornex is not a folder"},
      {"a level above gone", [&] { fs::rename(programs, away); }, [&] { fs::rename(away, programs); },
       "C:\\Program Files is not there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const Refusal<> looked = CheckJobFolderRoute();
    EXPECT_EQ(looked.Refused() ? std::string(looked.Why().ToUtf8()) : std::string(), c.refused);
    c.undo();
  }
}
