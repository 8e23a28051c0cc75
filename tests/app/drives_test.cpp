// Every flow where the product may lie: an installation folder on drive E:,
// whose folder is a host folder of root's outside the machine root (0755,
// as a second disk's), as machine.ini's [Drives] maps it. Each flow, in
// the wizard and silently, installs, repairs, modifies and uninstalls
// there, and an installation an earlier build made there (a fixture of
// what it left on the machine: its registry records, files, shortcuts and
// log) is repaired and uninstalled. A folder of taken entries is made only
// on a drive a take may go to: the Start-menu folders' drive, and the
// installation folder's where the wizard's fresh installation made a
// level its roll-back may take out of view.
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "job/shelllink.h"
#include "record_looks.h"
#include "support/small_drive.h"
#include "win32core/codepage.h"
#include "win32process/medium.h"

namespace fs = std::filesystem;

namespace {

using record_looks::ExpectEnded;
using record_looks::kEntry;
using record_looks::kSetupKey;

constexpr char16_t kDir[] = u"E:\\Apps\\X";
const std::string kDir8 = win32::Utf16ToUtf8(kDir);
const std::string kFreshInE = "page 102; type 1023 " + kDir8 +
                              "; click 1037; click 1018; page 110; click 1001; page 110; click 1001";
constexpr char kUninstallChoice[] = "page 116; click 3003; click 1";

// Drive E: of the machine, a host folder of root's outside its root.
class OutsideDrive : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    if (HasFatalFailure()) return;
    made_ = drive_ = MakeDriveFolder();
    if (HasFatalFailure()) return;
    fs::permissions(made_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    if (Deeper()) {
      drive_ = made_ / "disk";
      fs::create_directory(drive_, made_);
    }
    SetProfileLine("Drives", "E", drive_.string());
    SetProfileLine("DiskFree", "E", "107374182400");
    win32::ReloadMachineProfile();
  }
  void TearDown() override {
    small_.GiveBack();
    SampleMachine::TearDown();
    machinetest::RemoveTestFolder(made_);
  }
  // The folder made for the drive, and whether the drive's folder is a
  // folder of root's (0755) in it: outside the temporary folder, the
  // folder itself.
  virtual fs::path MakeDriveFolder() { return machinetest::MakeClosedOutsideFolder("vxdrive"); }
  virtual bool Deeper() const { return false; }

  // The folders of taken entries left at the root of drive `letter`.
  std::vector<fs::path> TakenFoldersOn(char16_t letter) const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Host(std::u16string{letter, u':', u'\\'}), ec))
      if (e.path().filename().string().rfind("Setup refused ", 0) == 0) out.push_back(e.path());
    return out;
  }
  // The records left on the machine of folders of taken entries (a held
  // folder's record with a line `whole`), by their text.
  std::vector<std::string> TakenFoldersRecords() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root_ / "kernel" / "heldfolders", ec))
      if (const std::string text = machinetest::ReadHostFile(e.path()); text.find("\nwhole ") != std::string::npos)
        out.push_back(text);
    return out;
  }

  // What the wizard's installation of the sample medium into E:\Apps\X by
  // the build before every flow made its folder of taken entries ahead of
  // its first program leaves on the machine, as that build left it: the
  // installation folder's files (the kernel package's payload, the
  // installer's own copies, its install.log), the company's folder with
  // the shell extensions' libraries, the setup key, the Add/Remove entry,
  // the class keys, the user's key, and the ten shortcuts with their
  // folders; each folder and file of root's, 0755 (a program or library)
  // or 0644, as that build made them.
  void LayOutTheEarlierInstallation() {
    const fs::path medium = SAMPLE_MEDIUM, dir = Host(kDir);
    const fs::path company = Host(u"C:\\Program Files (x86)\\Common Files\\Halbrook");
    const auto folder = [](const fs::path& path) {
      fs::create_directories(path);
      fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    };
    const auto put = [](const fs::path& to, const std::string& bytes, bool program) {
      machinetest::WriteHostFile(to, bytes);
      fs::permissions(to, program ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec
                                  : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                        fs::perms::others_read);
    };
    const auto copy = [&put](const fs::path& from, const fs::path& to, bool program) {
      put(to, machinetest::ReadHostFile(from), program);
    };
    folder(Host(u"E:\\Apps"));
    folder(dir);
    folder(company);
    for (const std::u16string& file : KernelPackageFiles())
      copy(medium / "files" / "vnx_kernel.payload" / win32::Utf16ToUtf8(file), dir / win32::Utf16ToUtf8(file), true);
    for (const char* library : {"Quillby.dll", "Sorvane.dll"})
      copy(medium / "files" / "vnx_kernel.payload" / library, company / library, true);
    copy(medium / "Setup.exe", dir / "Setup.exe", true);
    copy(medium / "Wrenfold.dll", dir / "Wrenfold.dll", true);
    copy(medium / "Pellmor.exe", dir / "Pellmor", false);
    // The medium's Setup.ini, its lines ended as the installer writes them.
    std::string ini;
    for (const char c : machinetest::ReadHostFile(medium / "Setup.ini")) ini += c == '\n' ? std::string("\r\n") : std::string(1, c);
    put(dir / "Setup.ini", ini, false);

    const std::string d = kDir8;
    const std::string menu = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vornex 2025";
    const std::string entry = "\"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex "
                              "2025_en_us\" ";
    struct Link {
      const char16_t* folder;  // below the Start menu's product folder ("" that folder); null: the common desktop
      const char16_t* name;
      const char16_t* target;  // in the installation folder
      const char16_t* arguments;
    };
    const Link links[] = {
        {nullptr, u"Vornex 2025", u"vnx.exe", u""},
        {u"", u"Vornex 2025", u"vnx.exe", u""},
        {u"", u"Uninstall Vornex 2025", u"setup.exe", u""},
        {u"", u"Office OLE Drawing Object Converter", u"Brimcote.exe", u""},
        {u"", u"Tool Palettes Import Tool", u"Yarrowby.exe", u""},
        {u"", u"Attach Digital Signatures", u"Lintrove.exe", u""},
        {u"Settings", u"Migrate Settings from a Previous Release", u"Pardwell.exe",
         u"/company 'Halbrook' /product 'Vornex' /language 'en-us' /version 'R25.1'"},
        {u"Settings", u"Export Settings", u"Ostrand.exe", u"/e"},
        {u"Settings", u"Import Settings", u"Ostrand.exe", u"/i"},
        {u"Settings", u"Reset Settings to Default", u"Kelvey.exe", u""},
    };
    std::string log = "\r\nCreateDirectory: \"C:\\Program Files (x86)\\Common Files\\Halbrook\" (0)"
                      "\r\nCreateDirectory: \"C:\\Program Files (x86)\\Common Files\\Halbrook\" created";
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"DisplayName", "Vornex 2025"},
                                                          {"InstallLocation", d},
                                                          {"DisplayIcon", d + "\\vnx.exe"},
                                                          {"UninstallString", d + "\\setup.exe"},
                                                          {"Platform", "x86"},
                                                          {"Publisher", "Halbrook Company"},
                                                          {"HelpLink", "https://www.halbrook.example/vornex"}})
      log += "\r\nWriteRegStr: " + entry + "\"" + name + "\"=\"" + value + "\"";
    log += "\r\nWriteRegDWORD: " + entry + "\"Version\"=\"56\"";
    bool menuMade = false, settingsMade = false;
    for (const Link& link : links) {
      std::u16string at = link.folder ? win32::Utf8ToUtf16(menu) : u"C:\\Users\\Public\\Desktop";
      if (link.folder && !menuMade) {
        log += "\r\nCreateDirectory: \"" + menu + "\" (0)\r\nCreateDirectory: \"" + menu + "\" created";
        menuMade = true;
      }
      if (link.folder && *link.folder) {
        at += u"\\" + std::u16string(link.folder);
        if (!settingsMade) {
          log += "\r\nCreateDirectory: \"" + win32::Utf16ToUtf8(at) + "\" (0)\r\nCreateDirectory: \"" +
                 win32::Utf16ToUtf8(at) + "\" created";
          settingsMade = true;
        }
      }
      folder(Host(at));
      ShellLinkData data;
      data.target = std::u16string(kDir) + u"\\" + link.target;
      data.arguments = link.arguments;
      data.workingDir = kDir;
      const std::vector<std::uint8_t> bytes = EncodeShellLink(data);
      const std::u16string file = at + u"\\" + link.name + u".lnk";
      put(Host(file), std::string(bytes.begin(), bytes.end()), false);
      log += "\r\nCreateShortCut: out: \"" + win32::Utf16ToUtf8(file) + "\", in: \"" +
             win32::Utf16ToUtf8(data.target) + " \", icon: ,0, sw=0, hk=0";
    }
    log += "\r\nFile: overwriteflag=4, allowskipfilesflag=0, name=\"Pellmor\"\r\nFile: wrote 341000 to \"" + d +
           "\\Pellmor\"";
    put(dir / "install.log", log, false);

    for (const win32::medium::ServerLibrary& library : win32::medium::kServerLibraries)
      SetString(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(library), nullptr,
                u"C:\\Program Files (x86)\\Common Files\\Halbrook\\" + std::u16string(library.file));
    SetString(HKEY_LOCAL_MACHINE, kSetupKey, u"path", kDir);
    SetString(HKEY_LOCAL_MACHINE, kSetupKey, u"language", u"1033");
    SetString(HKEY_LOCAL_MACHINE, kSetupKey, u"RegLang", u"en-us");
    for (const auto& [name, value] : {std::pair{u"NUM", DWORD{1}}, std::pair{u"NetTest", DWORD{0}}}) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSetupKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
      RegCloseKey(key);
    }
    const std::u16string entryKey = kEntry;
    SetString(HKEY_LOCAL_MACHINE, entryKey, u"InstallLocation", kDir);
    SetString(HKEY_LOCAL_MACHINE, entryKey, u"DisplayName", u"Vornex 2025");
    SetString(HKEY_LOCAL_MACHINE, entryKey, u"DisplayIcon", std::u16string(kDir) + u"\\vnx.exe");
    SetString(HKEY_LOCAL_MACHINE, entryKey, u"UninstallString", u"\"" + std::u16string(kDir) + u"\\setup.exe\"");
    SetString(HKEY_LOCAL_MACHINE, entryKey, u"Platform", u"x86");
    SetString(HKEY_LOCAL_MACHINE, entryKey, u"Publisher", u"Halbrook Company");
    SetString(HKEY_LOCAL_MACHINE, entryKey, u"HelpLink", u"https://www.halbrook.example/vornex");
    SetString(HKEY_CURRENT_USER, u"Software\\Halbrook\\Vornex", u"CurVer", u"R25.1");
  }

  fs::path made_, drive_;
  vxtest::SmallFileSystem small_;
};

// What lies in `folder`, every level below it, by the names relative to it.
std::vector<std::string> Below(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder)) found.push_back(e.path().lexically_relative(folder).string());
  std::sort(found.begin(), found.end());
  return found;
}

// ------------------------------------------------- every flow

// A step of a flow: a run of the sample medium's Setup.exe, in the wizard
// (`script`) or silently (`args`), and what shows it did its work.
enum class Did { kInstalled, kMaintained, kUninstalled };
struct Step {
  std::vector<std::string> args;
  std::string script;  // empty: a silent run
  Did did;
};
struct FlowCase {
  const char* name;
  bool earlier;  // the earlier build's installation laid out first
  std::vector<Step> steps;
};
class FlowsOnAnOutsideDrive : public OutsideDrive, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(FlowsOnAnOutsideDrive, EachEndsWell) {
  const FlowCase& c = GetParam();
  if (c.earlier) LayOutTheEarlierInstallation();
  for (const Step& step : c.steps) {
    win32::medium::ClearJournal();
    const RunResult r = step.script.empty() ? Run(step.args) : Run(step.args, "ok", step.script);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(Has(r.output, "no folder of Setup's own")) << r.output;
    switch (step.did) {
      case Did::kInstalled:
        EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), kDir) << r.output;
        EXPECT_TRUE(fs::exists(Host(std::u16string(kDir) + u"\\vnx.exe"))) << r.output;
        break;
      case Did::kMaintained: {
        const std::vector<std::u16string> lines = CommandLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), SampleProductPackages().front()), lines.end())
            << "the kernel package did not run: " << r.output;
        break;
      }
      case Did::kUninstalled:
        EXPECT_EQ(HandOvers(1).size(), 1u) << "no uninstaller was started: " << r.output;
        break;
    }
    // Each run leaves no folder of taken entries at a drive's root, and
    // no record of one.
    EXPECT_EQ(TakenFoldersOn(u'E'), std::vector<fs::path>{}) << r.output;
    EXPECT_EQ(TakenFoldersOn(u'C'), std::vector<fs::path>{}) << r.output;
    EXPECT_EQ(TakenFoldersRecords(), std::vector<std::string>{}) << r.output;
  }
}

const FlowCase kFlows[] = {
    {"the wizard installs repairs modifies and uninstalls",
     false,
     {{{}, kFreshInE, Did::kInstalled},
      {{}, vxtest::kRepair, Did::kMaintained},
      {{}, vxtest::kModify, Did::kMaintained},
      {{}, kUninstallChoice, Did::kUninstalled}}},
    {"a silent run installs repairs and uninstalls",
     false,
     {{{"quiet=1", "TARGETDIR=" + kDir8}, "", Did::kInstalled},
      {{"quiet=1"}, "", Did::kMaintained},
      {{"quiet=1", "Uninstall=1"}, "", Did::kUninstalled}}},
    {"the earlier builds installation repaired and uninstalled silently",
     true,
     {{{"quiet=1"}, "", Did::kMaintained}, {{"quiet=1", "Uninstall=1"}, "", Did::kUninstalled}}},
    {"the earlier builds installation repaired modified and uninstalled in the wizard",
     true,
     {{{}, vxtest::kRepair, Did::kMaintained},
      {{}, vxtest::kModify, Did::kMaintained},
      {{}, kUninstallChoice, Did::kUninstalled}}},
    {"the earlier builds installation uninstalled at once silently",
     true,
     {{{"quiet=1", "Uninstall=1"}, "", Did::kUninstalled}}},
};
INSTANTIATE_TEST_SUITE_P(Drives, FlowsOnAnOutsideDrive, ::testing::ValuesIn(kFlows), CaseName());

// ------------------------------------------------- a drive moved while held

// Drive E: of the machine as machine.ini may give it: a host folder
// outside the root, a folder relative to the root, or a single-letter
// folder of the root. As the package after the kernel's starts (the
// kernel's payload is in the folder by then), an administrator moves the
// drive's folder aside and puts a new one at its name, whose Apps\X is the
// user's account's. Every later process that follows the drive's name
// (the records, the shortcuts, the next packages, which write into the
// folder by its name) reaches the new folder, which the run never judged:
// the look before the next package refuses, saying the drive's folder was
// moved, no later package starts, and nothing is written into the new
// folder, by the run or by a package.
enum class DriveKind { kOutside, kRelative, kBelowTheRoot };
struct MovedCase {
  const char* name;
  DriveKind kind;
  bool silent;
};
class MovedWhileHeld : public SampleMachine, public ::testing::WithParamInterface<MovedCase> {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    if (HasFatalFailure()) return;
    SKIP_UNLESS_USER_ACCOUNT();
    switch (GetParam().kind) {
      case DriveKind::kOutside: {
        drive_ = machinetest::MakeClosedOutsideFolder("vxdrive");
        if (HasFatalFailure()) return;
        outside_ = drive_;
        SetProfileLine("Drives", "E", drive_.string());
        break;
      }
      case DriveKind::kRelative:
        drive_ = Root() / "disks" / "e";
        fs::create_directories(drive_);
        SetProfileLine("Drives", "E", "disks/e");
        break;
      case DriveKind::kBelowTheRoot:
        drive_ = Root() / "E";
        fs::create_directories(drive_);
        break;
    }
    ::chmod(drive_.c_str(), 0755);
    SetProfileLine("DiskFree", "E", "107374182400");
    win32::ReloadMachineProfile();
  }
  void TearDown() override {
    SampleMachine::TearDown();
    std::error_code ec;
    for (const fs::path& left : {outside_, fs::path(outside_.string() + ".moved")})
      if (!left.empty() && left != ".moved") fs::remove_all(left, ec);
  }
  fs::path drive_, outside_;
};

TEST_P(MovedWhileHeld, NoLaterPackageStartsAndNothingIsWrittenInTheNewFolder) {
  const MovedCase& c = GetParam();
  const std::string folder = Quote(drive_.string()), moved = Quote(drive_.string() + ".moved");
  const std::string act = "mv " + folder + " " + moved + " && mkdir -m 755 " + folder + " " + folder +
                          "/Apps && mkdir " + folder + "/Apps/X && chown " + std::to_string(UserAccount()) + " " +
                          folder + "/Apps/X";
  const RunResult r = record_looks::RunActingAt(*this, "vnx_vnxfile.exe", act, c.silent ? "" : kFreshInE,
                                                c.silent ? std::vector<std::string>{"quiet=1", "TARGETDIR=" + kDir8}
                                                         : std::vector<std::string>{});
  ExpectEnded(r);
  const std::string said = "installation folder " + kDir8 + " refused: E:\\ is no longer the folder it was when "
                           "Setup held " + kDir8 + ": it was renamed, moved or replaced while Setup ran";
  EXPECT_TRUE(Has(r.output, said)) << r.output;
  if (c.silent) {
    EXPECT_EQ(r.exitCode, 1) << r.output;
  }
  for (const std::u16string& line : CommandLines()) {
    EXPECT_EQ(line.find(u"vnx_global.exe"), std::u16string::npos) << "a later package started: " << r.output;
    EXPECT_EQ(line.find(u"\\vnx.exe"), std::u16string::npos) << "the product's program started: " << r.output;
  }
  EXPECT_EQ(Below(drive_), (std::vector<std::string>{"Apps", "Apps/X"})) << r.output;
  EXPECT_NE(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), kDir) << r.output;
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, u"InstallLocation"), u"<no key>") << r.output;
  EXPECT_TRUE(Shortcuts().empty()) << r.output;
}

const MovedCase kMoved[] = {
    {"outside the root silently", DriveKind::kOutside, true},
    {"outside the root in the wizard", DriveKind::kOutside, false},
    {"relative to the root silently", DriveKind::kRelative, true},
    {"relative to the root in the wizard", DriveKind::kRelative, false},
    {"below the root silently", DriveKind::kBelowTheRoot, true},
    {"below the root in the wizard", DriveKind::kBelowTheRoot, false},
};
INSTANTIATE_TEST_SUITE_P(Drives, MovedWhileHeld, ::testing::ValuesIn(kMoved), CaseName());

// ------------------------------------------------- where a drive's folder lies

// Drive E: a folder of root's (0755) in a temporary folder, where every
// account may make entries (the sticky bit keeps none from moving
// another's only while it is there), or a level deeper, in such a folder
// of root's there: once E:'s folder is gone (a clean-up of the temporary
// folder removes old folders), a folder the user's account makes at its
// name is what every record naming E:\Apps\X leads to. An installation
// there, and a repair of an earlier build's installation there, are
// refused before anything is made, written or started there, saying where
// the drive lies. The temporary folder is one of the case's own
// (MakeSharedTempFolder: 1777, below no other level every account may
// write in), so that it is the level the refusal names wherever TMPDIR
// lies.
struct LiesInCase {
  const char* name;
  bool deeper;   // a level below the folder made in the temporary folder
  bool earlier;  // the earlier build's installation laid out first, and repaired
};
class DriveInTheTemporaryFolder : public OutsideDrive, public ::testing::WithParamInterface<LiesInCase> {
 protected:
  fs::path MakeDriveFolder() override {
    temp_ = machinetest::MakeSharedTempFolder("vxtmp");
    if (HasFatalFailure()) return temp_;
    fs::create_directory(temp_ / "drive");
    return temp_ / "drive";
  }
  bool Deeper() const override { return GetParam().deeper; }
  void TearDown() override {
    OutsideDrive::TearDown();
    machinetest::RemoveTestFolder(temp_);
  }
  fs::path temp_;
};

TEST_P(DriveInTheTemporaryFolder, IsRefusedBeforeAnythingIsDoneThere) {
  SKIP_UNLESS_USER_ACCOUNT();
  const LiesInCase& c = GetParam();
  if (c.earlier) LayOutTheEarlierInstallation();
  const std::vector<std::string> before = Below(drive_);
  const std::string log = machinetest::ReadHostFile(Host(std::u16string(kDir) + u"\\install.log"));
  const RunResult r = Run(c.earlier ? std::vector<std::string>{"quiet=1"}
                                    : std::vector<std::string>{"quiet=1", "TARGETDIR=" + kDir8});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const std::string lies = "E:\\ lies in " + fs::canonical(made_).parent_path().string() +
                           ", where the user's account may make entries (the user's account may write in it): once "
                           "the drive's folder is gone, a folder that account makes at its name is what every record "
                           "naming E:\\ leads to";
  EXPECT_TRUE(Has(r.output, "installation folder " + kDir8 + " refused: " + lies)) << r.output;
  EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << r.output;
  EXPECT_EQ(Below(drive_), before) << r.output;
  EXPECT_EQ(machinetest::ReadHostFile(Host(std::u16string(kDir) + u"\\install.log")), log) << r.output;
}

const LiesInCase kLiesIn[] = {
    {"an installation into the folder", false, false},
    {"an installation a level below it", true, false},
    {"a repair of the earlier builds installation there", false, true},
};
INSTANTIATE_TEST_SUITE_P(Drives, DriveInTheTemporaryFolder, ::testing::ValuesIn(kLiesIn), CaseName());

// The sample medium copied into a folder of root's (0755) in a temporary
// folder of the case's own (MakeSharedTempFolder), outside the machine
// root, as an administrator copies a disc there. Its drive lies where
// every account may make entries, but holds
// only the medium, which nothing is installed onto and no record names:
// a silent installation from it, and a silent repair from it after, each
// end well, and each takes the drive the first put the folder in, as
// machine.ini names it (the drive's name is what leads to the folder, not
// only a way through links that the route rule then judges).
class MediumInTheTemporaryFolder : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    if (HasFatalFailure()) return;
    SKIP_UNLESS_USER_ACCOUNT();
    temp_ = machinetest::MakeSharedTempFolder("vxdisc");
    if (HasFatalFailure()) return;
    made_ = temp_ / "copy";
    fs::create_directory(made_);
    ::chmod(made_.c_str(), 0755);
    fs::copy(SAMPLE_MEDIUM, made_ / "disc", fs::copy_options::recursive);
  }
  void TearDown() override {
    SampleMachine::TearDown();
    machinetest::RemoveTestFolder(temp_);
  }
  fs::path temp_, made_;
};

TEST_F(MediumInTheTemporaryFolder, RunsFromTheDriveItWasPutInRunAfterRun) {
  const fs::path disc = made_ / "disc";
  for (const char* run : {"the installation", "the repair"}) {
    const RunResult r = RunProgram((disc / "Setup.exe").string(), {"quiet=1"}, "");
    ASSERT_EQ(r.exitCode, 0) << run << ": " << r.output;
  }
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSetupKey, u"path"), u"C:\\Program Files (x86)\\Halbrook\\Vornex2025");
  EXPECT_EQ(win32::GetProfileValue(u"Drives", u"D"), win32::Utf8ToUtf16(disc.string()));
  EXPECT_EQ(win32::GetProfileValue(u"Drives", u"E"), u"");
}

// An earlier medium's drive D:, whose folder lay in the temporary folder
// and is gone, and at whose name the user's account has made a link to
// "/": every host folder, the sample medium's among them, lies below that
// link. A later run puts its medium in a drive of its own (E:), never on
// D:, where the route rule would refuse it as lying below the user's
// link, and ends well; D: stays as machine.ini names it.
class AGoneMediumsDrive : public SampleMachine {
 protected:
  void SetUp() override {
    SampleMachine::SetUp();
    if (HasFatalFailure()) return;
    SKIP_UNLESS_USER_ACCOUNT();
    gone_ = machinetest::MakeTempRoot("vxgone");
    if (HasFatalFailure()) return;
    fs::remove(gone_);
    fs::create_directory_symlink("/", gone_);
    ASSERT_EQ(::lchown(gone_.c_str(), static_cast<uid_t>(UserAccount()), static_cast<gid_t>(UserAccount())), 0);
    SetProfileLine("Drives", "D", gone_.string());
    win32::ReloadMachineProfile();
  }
  void TearDown() override {
    SampleMachine::TearDown();
    machinetest::RemoveTestFolder(gone_);
  }
  fs::path gone_;
};

TEST_F(AGoneMediumsDrive, TakesNoLaterMediumIn) {
  const RunResult r = Run({"quiet=1"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(win32::GetProfileValue(u"Drives", u"D"), win32::Utf8ToUtf16(gone_.string()));
  EXPECT_EQ(win32::GetProfileValue(u"Drives", u"E"), win32::Utf8ToUtf16(SAMPLE_MEDIUM));
}

// ------------------------------------------------- where a take may go

// Drive E: refuses every folder of taken entries at its root (the call
// seam fails that making with EROFS, as a read-only disk's root would):
// no flow whose takes never go to E: makes one there or stops for it (a
// silent installation, whose failure takes nothing out of view; a repair,
// a modification, an uninstall; the company's folder on E:, where no take
// goes). The wizard's fresh installation into E:\Apps\X, whose roll-back
// takes a level it made that a package left open, stops before its first
// program and says why, in the host's words.
struct WhereCase {
  const char* name;
  bool earlier;            // the earlier build's installation laid out first
  bool companyOnE;         // the company's folder below E:\Common Files
  std::vector<std::string> args;
  std::string script;      // empty: a silent run
  bool prepares;           // the run makes its folder of taken entries at E:\ first
};
class WhereATakeMayGo : public OutsideDrive, public ::testing::WithParamInterface<WhereCase> {};

TEST_P(WhereATakeMayGo, IsWhereAFolderOfTakenEntriesIsMade) {
  const WhereCase& c = GetParam();
  if (c.earlier) LayOutTheEarlierInstallation();
  if (c.companyOnE) {
    fs::create_directories(Host(u"E:\\Common Files"));
    SetProfileLine("Folders", "PROGRAM_FILES_COMMON", "E:\\Common Files");
    SetProfileLine("Folders", "PROGRAM_FILES_COMMONX86", "E:\\Common Files");
  }
  win32::medium::ClearJournal();
  const fs::path fired = Root() / "seam-once";
  const std::string env = CallSeam({{"CALL", "mkdir"},
                                    {"PATH", fs::canonical(drive_).string() + "/Setup refused "},
                                    {"WHEN", "before"},
                                    {"FAIL", std::to_string(EROFS)},
                                    {"ONCE", fired.string()}});
  const RunResult r = c.script.empty() ? RunSetupAfter(*this, "", c.args, env)
                                       : RunSetupAfter(*this, "", c.args,
                                                       "SETUPWIZ_ANSWERS=ok " + env + " SETUPWIZ_SCRIPT=" + Quote(c.script));
  ExpectEnded(r);
  EXPECT_EQ(fs::exists(fired), c.prepares) << r.output;
  if (!c.prepares) {
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(Has(r.output, "no folder of Setup's own")) << r.output;
    EXPECT_FALSE(CommandLines().empty()) << r.output;
    return;
  }
  EXPECT_TRUE(Has(r.output, "setupwiz: box: Vornex 2025 | No folder of Setup's own could be made at E:\\ to take what "
                            "its look refuses on that drive out of every account's view (" +
                                std::string(std::strerror(EROFS)) + "): Setup starts no program without one | OK\n"))
      << r.output;
  EXPECT_TRUE(CommandLines().empty()) << "a program was started: " << r.output;
  EXPECT_FALSE(fs::exists(Host(u"E:\\Apps"))) << "the levels the run made stay: " << r.output;
}

const WhereCase kWhere[] = {
    {"a silent installation", false, false, {"quiet=1", "TARGETDIR=" + kDir8}, "", false},
    {"a silent repair", true, false, {"quiet=1"}, "", false},
    {"a silent uninstall", true, false, {"quiet=1", "Uninstall=1"}, "", false},
    {"a repair in the wizard", true, false, {}, vxtest::kRepair, false},
    {"a modification in the wizard", true, false, {}, vxtest::kModify, false},
    {"an uninstall in the wizard", true, false, {}, kUninstallChoice, false},
    {"the companys folder on the drive", false, true, {}, vxtest::kFreshInApps, false},
    {"the wizards fresh installation there", false, false, {}, kFreshInE, true},
};
INSTANTIATE_TEST_SUITE_P(Drives, WhereATakeMayGo, ::testing::ValuesIn(kWhere), CaseName());

// ------------------------------------------------- the roll-back's take

// Drive E: on a file system of its own with room for a few more entries
// (support/small_drive.h). A fresh wizard installation into E:\Apps\X
// whose first prerequisite fails; as it starts, it leaves E:\Apps\X open
// to every account, and the user's account puts its file there and fills
// the drive from it. The roll-back takes the level out of view into the
// folder of taken entries the run made at E:\ before its first program (a
// take is one rename, which needs no room), and removes it with every
// entry in it: nothing of the user's stays listed.
TEST_F(OutsideDrive, ARollBackTakesTheOpenLevelIntoTheFolderMadeBeforeTheFirstProgram) {
  if (!vxtest::kNoPrivateMounts.empty()) {
    GTEST_SKIP() << "no file system of its own can be mounted here: " << vxtest::kNoPrivateMounts;
  }
  SKIP_UNLESS_USER_ACCOUNT();
  small_.Take(drive_, 1000);
  win32::medium::SetBehaviour(u"vc_redist.x86.exe", "exit 1603");
  const std::string dir = Quote(Host(kDir).string());
  const RunResult r = RunSetupAfter(
      *this, "", {},
      "SETUPWIZ_ANSWERS=ok " +
          CallSeam({{"CALL", "spawn"},
                    {"PATH", "/vc_redist.x86.exe"},
                    {"WHEN", "before"},
                    {"RUN", ThenMark("chmod 0777 " + dir + " && " +
                                     AsUser("echo mine > " + dir + "/u.txt && " +
                                            vxtest::SmallFileSystem::Fill(Host(kDir))))},
                    {"ONCE", (Root() / "seam-once").string()}}) +
          " SETUPWIZ_SCRIPT=" + Quote(kFreshInE));
  ASSERT_TRUE(ActRan()) << "the act did not run whole: " << r.output;
  ExpectEnded(r);
  EXPECT_TRUE(Has(r.output, "The installation was rolled back, but " + kDir8 +
                                ", which a package left open to other accounts, was taken out of every account's view "
                                "and removed whole, with every entry in it"))
      << r.output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Host(kDir)))) << r.output;
  EXPECT_EQ(TakenFoldersOn(u'E'), std::vector<fs::path>{}) << r.output;
}

}  // namespace
