// Windows Installer runs through the stand-in msi.dll, loaded from the
// machine's system folder, with fixture packages.
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <regex>

#include "installer_machine.h"
#include "support/case_name.h"
#include "runners/runners.h"
#include "win32core/codepage.h"

namespace {

const std::u16string kMsi = u"D:\\Setup Disk\\Msi\\";

class MsiRunners : public InstallerMachine {
 protected:
  void SetUp() override {
    InstallerMachine::SetUp();
    ASSERT_TRUE(win32::msi::Install());
  }
  void Package(const std::u16string& name, const std::string& fixture) { WriteFile(kMsi + name, fixture); }
  static std::vector<std::u16string> Journal() { return win32::msi::Journal(); }
};

TEST_F(MsiRunners, SuccessfulInstallationUsesTheDocumentedCalls) {
  Package(u"Tool Pack.msi", "result=0\n");
  EXPECT_TRUE(runMsiPackage(kMsi + u"Tool Pack.msi", page_));
  EXPECT_EQ(Journal(), (std::vector<std::u16string>{
                           u"MsiSetInternalUI 0x102",
                           u"MsiSetExternalUIW 0x7FDF Msi Install Error Check",
                           u"MsiInstallProductW D:\\Setup Disk\\Msi\\Tool Pack.msi|(null)",
                           u"result 0",
                       }));
  EXPECT_EQ(Posted(), (std::vector<UINT>{1127, 1128}));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MsiRunners, PropertyStringReachesWindowsInstaller) {
  Package(u"AutoXlstable_x86.msi", "result=0\n");
  EXPECT_TRUE(runMsiPackageWithProperties(kMsi + u"AutoXlstable_x86.msi", u"OFFICEBITVER=1 NETVER=48", page_));
  EXPECT_EQ(Journal().at(2), u"MsiInstallProductW D:\\Setup Disk\\Msi\\AutoXlstable_x86.msi|OFFICEBITVER=1 NETVER=48");
}

TEST_F(MsiRunners, AnyResultButSuccessFails) {
  for (const char* result : {"3010", "1641", "1603"}) {
    SCOPED_TRACE(result);
    boxes.clear();
    Posted();
    Package(u"Tool Pack.msi", std::string("result=") + result + "\n");
    EXPECT_FALSE(runMsiPackage(kMsi + u"Tool Pack.msi", page_));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"d:\\setup disk\\msi\\tool pack.msiMsi Install Failed!");
    EXPECT_EQ(boxes[0].type, 2);
    EXPECT_EQ(boxes[0].owner, page_);
    EXPECT_EQ(Posted(), (std::vector<UINT>{1127}));
  }
}

TEST_F(MsiRunners, BoxRulesSpareTheNamedPackages) {
  Package(u"msxml6.msi", "result=1603\n");
  Package(u"XlsTable_CHS.msi", "result=1603\n");
  Package(u"AutoXlstable_x64.msi", "result=1603\n");
  struct Case {
    const char* name;
    std::function<BOOL()> run;
    bool box;
  };
  const Case cases[] = {
      {"failed 32-bit XML parser", [&] { return runMsiPackage(kMsi + u"msxml6.msi", page_); }, false},
      {"missing 32-bit XML parser", [&] { return runMsiPackage(kMsi + u"gone\\msxml6.msi", page_); }, true},
      {"failed Excel table", [&] { return runMsiPackage(kMsi + u"XlsTable_CHS.msi", page_); }, false},
      {"missing Excel table", [&] { return runMsiPackage(kMsi + u"xlstable_eng.msi", page_); }, false},
      {"failed table with properties",
       [&] { return runMsiPackageWithProperties(kMsi + u"AutoXlstable_x64.msi", u"OFFICEBITVER=0 NETVER=", page_); },
       false},
      {"failed XML parser with properties",
       [&] { return runMsiPackageWithProperties(kMsi + u"msxml6.msi", u"A=1", page_); }, true},
      {"missing package", [&] { return runMsiPackage(kMsi + u"gone.msi", page_); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    EXPECT_FALSE(c.run());
    EXPECT_EQ(boxes.size(), c.box ? 1u : 0u);
  }
}

TEST_F(MsiRunners, MissingLibraryCountsAsAFailedInstallation) {
  // A machine without msi.dll in its system folder (the 32-bit one here).
  std::filesystem::remove(Host(u"C:\\Windows\\SysWOW64\\msi.dll"));
  Package(u"Tool Pack.msi", "result=0\n");
  EXPECT_FALSE(runMsiPackage(kMsi + u"Tool Pack.msi", page_));
  EXPECT_EQ(g_hMsiDll, nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"d:\\setup disk\\msi\\tool pack.msiMsi Install Failed!");
  EXPECT_TRUE(Journal().empty());
}

TEST_F(MsiRunners, HandlerAnswersByMessageKind) {
  g_hCopyFilesPageWnd = page_;
  answers = {IDOK, IDCANCEL, IDOK};
  Package(u"Noisy.msi",
          "message=0x04000000 info first\n"
          "message=0x01000030 microsoft .net framework 4.0 client package or greater needs to be installed for this "
          "installation to continue.\n"
          "message=0x02000000 a warning\n"
          "message=0x00000000 fatal\n"
          "message=0x05000000 files in use\n"
          "message=0x06000000 source\n"
          "message=0x08000000\n"
          "message=0x0E000000 dialog\n"
          "result=0\n");
  EXPECT_TRUE(runMsiPackage(kMsi + u"Noisy.msi", page_));
  EXPECT_EQ(Journal(), (std::vector<std::u16string>{
                           u"MsiSetInternalUI 0x102",
                           u"MsiSetExternalUIW 0x7FDF Msi Install Error Check",
                           u"MsiInstallProductW D:\\Setup Disk\\Msi\\Noisy.msi|(null)",
                           u"message 0x4000000 info first",
                           u"MsiSetInternalUI 0x3",  // first message of the process: basic level
                           u"reply 1",
                           u"message 0x1000030 microsoft .net framework 4.0 client package or greater needs to be "
                           u"installed for this installation to continue.",
                           u"reply 1",
                           u"message 0x2000000 a warning",
                           u"reply 2",
                           u"message 0x0 fatal",
                           u"reply 1",
                           // files in use is not in the filter
                           u"message 0x6000000 source",
                           u"reply 0",
                           u"message 0x8000000",
                           u"reply 0",
                           u"message 0xE000000 dialog",
                           u"reply 1",
                           u"result 0",
                       }));
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text,
            u"Microsoft .NET Framework 4.0 Client Package or greater needs to be installed for this installation to "
            u"continue.");
  EXPECT_EQ(boxes[1].text, u"a warning");
  EXPECT_EQ(boxes[2].text, u"fatal");
  for (const auto& b : boxes) {
    EXPECT_EQ(b.type, 2);
    EXPECT_EQ(b.owner, page_);
  }

  // Later installations leave the level as the runner set it.
  win32::msi::ClearJournal();
  EXPECT_TRUE(runMsiPackage(kMsi + u"Noisy.msi", page_));
  for (const auto& line : Journal()) EXPECT_NE(line, u"MsiSetInternalUI 0x3");
}

// ---------------------------------------------- from the medium as held

// The medium as a run that holds it opens its files: the file at the name,
// through no link; then `afterOpen` (what another process does right after
// the open). `refusal`, when set, refuses every file.
std::function<void()> g_afterOpen;
std::u16string g_refusal;
Refusal<> OpenAsHeld(const CString& path, HeldFile& file) {
  if (!g_refusal.empty()) return Refuse(CString(g_refusal));
  std::filesystem::path host;
  if (!win32::MapPath(path.str(), host)) return Refuse(u"not on the machine");
  file.path = path;
  file.fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (g_afterOpen) g_afterOpen();
  return {};
}

class HeldMediumMsi : public MsiRunners {
 protected:
  void SetUp() override {
    MsiRunners::SetUp();
    std::filesystem::create_directories(Host(u"C:\\Windows\\Temp"));
    SetMediumFileOpener(&OpenAsHeld);
  }
  void TearDown() override {
    SetMediumFileOpener(nullptr);
    g_afterOpen = {};
    g_refusal.clear();
    MsiRunners::TearDown();
  }
  // The entries of the system's temporary folder.
  std::vector<std::string> TempEntries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(Host(u"C:\\Windows\\Temp")))
      out.push_back(e.path().filename().string());
    return out;
  }
};

// Windows Installer is given a copy of the file opened, in a folder of the
// system's temporary folder drawn for it, never the medium's name: what is
// put at that name right after the open is not what is installed, and the
// copy's folder is gone afterwards.
TEST_F(HeldMediumMsi, APackageIsHandedOverFromACopyOfTheFileOpened) {
  Package(u"Tool Pack.msi", "result=0\n");
  // Another file put at the name, as another process puts one there.
  g_afterOpen = [this] {
    Package(u"other.tmp", "message=0x02000000 not the package opened\nresult=1603\n");
    std::filesystem::rename(Host(kMsi + u"other.tmp"), Host(kMsi + u"Tool Pack.msi"));
  };
  EXPECT_TRUE(runMsiPackageWithProperties(kMsi + u"Tool Pack.msi", u"A=1", page_));
  const std::vector<std::u16string> journal = Journal();
  ASSERT_EQ(journal.size(), 4u);
  const std::string given = win32::Utf16ToUtf8(journal[2]);
  EXPECT_TRUE(std::regex_match(given, std::regex(R"(MsiInstallProductW C:\\Windows\\Temp\\Msi[0-9]+\\Tool Pack\.msi\|A=1)")))
      << given;
  EXPECT_EQ(journal[3], u"result 0");
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(TempEntries().empty());
  EXPECT_TRUE(LastMsiFailureCause().IsEmpty());
}

// A package the held medium refuses (its level, or itself, one another
// account may write) is never handed over: the refusal is the failure.
TEST_F(HeldMediumMsi, ARefusedPackageIsNotHandedOver) {
  Package(u"Tool Pack.msi", "result=0\n");
  g_refusal = u"D:\\Setup Disk\\Msi: the user's account may write in it";
  EXPECT_FALSE(runMsiPackage(kMsi + u"Tool Pack.msi", page_));
  EXPECT_EQ(LastMsiFailureCause(), CString(g_refusal));
  EXPECT_EQ(LastRunFailureCause(), CString(g_refusal));
  EXPECT_TRUE(LastMsiPackageRefused());
  for (const std::u16string& line : Journal()) EXPECT_EQ(line.find(u"MsiInstallProductW"), std::u16string::npos);
  EXPECT_TRUE(boxes.empty()) << "the caller tells a refusal";
  EXPECT_TRUE(TempEntries().empty());
  // A package that is not there is said as such, in its box.
  g_refusal.clear();
  EXPECT_FALSE(runMsiPackage(kMsi + u"gone.msi", page_));
  EXPECT_EQ(LastMsiFailureCause(), CString(u"the package " + kMsi + u"gone.msi is not there"));
  EXPECT_FALSE(LastMsiPackageRefused());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"d:\\setup disk\\msi\\gone.msiMsi Install Failed!");
}

// ---------------------------------------------- a drive moved while held

// Windows Installer reads a package through the folder the process holds
// the package's drive by, whichever way machine.ini gives the drive: with
// the drive's folder moved away once it is held and another put at its
// name, holding a package of the same name, the package is refused, saying
// the drive was moved, and neither folder's package is read; once the
// machine's state is let go, the new folder is the drive, and its package
// is what is installed.
struct MovedCase {
  const char* name;
  const char* folder;   // the drive's folder below the root; none: "outside" there, by its absolute path
  const char* profile;  // its [Drives] line, "<outside>" for that path; none: a folder of the root
};
class MovedDrive : public MsiRunners, public ::testing::WithParamInterface<MovedCase> {};

TEST_P(MovedDrive, RefusesThePackageAndReadsNeitherFolder) {
  namespace fs = std::filesystem;
  const MovedCase& c = GetParam();
  const fs::path folder = root_ / (*c.folder ? c.folder : "outside");
  if (*c.profile) {
    std::string line = c.profile;
    if (const std::size_t at = line.find("<outside>"); at != std::string::npos) line.replace(at, 9, folder.string());
    AddProfile("Drives", line + "\r\n");
  }
  const auto package = [&](const char* text) {
    machinetest::WriteHostFile(folder / "Msi" / "Tool Pack.msi", std::string("message=0x04000000 ") + text + "\n");
  };
  package("the held folder's");
  win32::ReloadMachineProfile();
  const std::u16string path = u"F:\\Msi\\Tool Pack.msi";
  ASSERT_TRUE(runMsiPackage(path, page_));
  EXPECT_EQ(Journal().at(3), u"message 0x4000000 the held folder's");

  fs::path moved = folder;
  moved += ".moved";
  fs::rename(folder, moved);
  package("the new folder's");
  win32::msi::ClearJournal();
  Posted();
  EXPECT_FALSE(runMsiPackage(path, page_));
  const CString said(u"F:\\ is no longer the folder Setup holds: it was renamed, moved or replaced while Setup ran");
  EXPECT_EQ(LastMsiFailureCause(), said);
  EXPECT_EQ(LastRunFailureCause(), said);
  EXPECT_TRUE(LastMsiPackageRefused());
  EXPECT_EQ(Journal(), (std::vector<std::u16string>{u"MsiSetInternalUI 0x102",
                                                    u"MsiSetExternalUIW 0x7FDF Msi Install Error Check",
                                                    u"MsiInstallProductW " + path + u"|(null)", u"result 1619"}));
  EXPECT_TRUE(boxes.empty()) << "the caller tells a refusal";
  EXPECT_EQ(Posted(), (std::vector<UINT>{1127}));

  win32::ReloadMachineProfile();
  win32::msi::ClearJournal();
  EXPECT_TRUE(runMsiPackage(path, page_));
  EXPECT_EQ(Journal().at(3), u"message 0x4000000 the new folder's");
}

const MovedCase kMoved[] = {
    {"a folder of the root", "F", ""},
    {"relative to the root", "other", "F=other"},
    {"named with a closing separator", "other", "F=other/"},
    {"an absolute host folder", "", "F=<outside>"},
};
INSTANTIATE_TEST_SUITE_P(Msi, MovedDrive, ::testing::ValuesIn(kMoved), CaseName());

}  // namespace
