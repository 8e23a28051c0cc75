// The machine probes against machine profiles and registries made for
// each case.
#include <fcntl.h>

#include "installer_machine.h"
#include "runners/probes.h"

namespace {

// Each test lays out a machine through its profile, registry and files, calls a probe of the
// setup, and compares both the return value and the globals the probe fills. Several tests first
// set such a global to a value no case expects from the probe, such as 5, 7 or "stale", to tell a
// written result from one left alone. Cases within a test share one machine, so what one sets
// stays for the next unless it is overwritten or removed. The remaining tests cover the version
// table, the rules for package names, the copying of the 3D mouse description and the text
// conversions.
class Probes : public InstallerMachine {};

const std::u16string kNdp = u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP";

// Makes a key without values, along with any missing parents, for cases where the key's presence
// alone counts. A failed ASSERT leaves only this helper; the calling test runs on.
void AddKey(const std::u16string& key) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

// ------------------------------------------------------------------- .NET

TEST_F(Probes, DotNetVersionIsTheTableKeyOfTheLargestFramework) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    BOOL found;
    const char16_t* version;
  };
  // The expected version is a key of the table and not the number found: 4.0.30319 gives 4.0. 2.0
  // alone and 5.1.1 have no key of their own and give 3.5, the table's first, while 1.1 alone does
  // not count as found. Where Client and Full differ, as 4.5.51209 and 4.7.03062 do, the larger
  // decides.
  const std::vector<Case> cases = {
      {"no NDP key", [] {}, FALSE, u""},
      {"only 1.1", [] { AddKey(kNdp + u"\\v1.1.4322"); }, FALSE, u""},
      {"only 2.0", [] { AddKey(kNdp + u"\\v2.0.50727"); }, TRUE, u"3.5"},
      {"3.5", [] { AddKey(kNdp + u"\\v2.0.50727"); AddKey(kNdp + u"\\v3.5"); }, TRUE, u"3.5"},
      {"4.0 client with build", [] { SetString(HKEY_LOCAL_MACHINE, kNdp + u"\\v4\\Client", u"Version", u"4.0.30319"); },
       TRUE, u"4.0"},
      {"4.8 full with build",
       [] {
         AddKey(kNdp + u"\\v3.5");
         SetString(HKEY_LOCAL_MACHINE, kNdp + u"\\v4\\Client", u"Version", u"4.8.04084");
         SetString(HKEY_LOCAL_MACHINE, kNdp + u"\\v4\\Full", u"Version", u"4.8.04084");
         SetString(HKEY_LOCAL_MACHINE, kNdp + u"\\v4.0\\Client", u"Version", u"4.0.0.0");
       },
       TRUE, u"4.8"},
      {"4.7 beside 4.5", [] {
         SetString(HKEY_LOCAL_MACHINE, kNdp + u"\\v4\\Client", u"Version", u"4.5.51209");
         SetString(HKEY_LOCAL_MACHINE, kNdp + u"\\v4\\Full", u"Version", u"4.7.03062");
       },
       TRUE, u"4.7"},
      {"a future framework matches no key", [] { SetString(HKEY_LOCAL_MACHINE, kNdp + u"\\v4\\Full", u"Version", u"5.1.1"); },
       TRUE, u"3.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one registry; without this, the 4.8 of one case would still be found in the
    // next, which expects 4.7.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kNdp.c_str());
    c.setup();
    // Where nothing is found, the probe must empty the text and not leave the old one standing.
    g_strDotNetVersion = u"stale";
    EXPECT_EQ(DetectDotNetVersion(), c.found);
    EXPECT_EQ(g_strDotNetVersion, CString(c.version));
    EXPECT_EQ(HasDotNetFramework(), c.found);
  }
}

TEST(DotNetTable, HasExactlyTheSixVersions) {
  EXPECT_EQ(g_mapDotNetVersions.size(), 6u);
  EXPECT_EQ(g_mapDotNetVersions.at(CString(u"4.8")), CString(u"48"));
  // The map is sorted by key, so its first entry is the smallest version.
  EXPECT_EQ(g_mapDotNetVersions.begin()->first, CString(u"3.5"));
}

// ------------------------------------------------------------------ Excel

// A program file with the given machine field, its header at 0x80.
std::string PeFile(unsigned machine) {
  // Room for the 0x80 bytes before the header, the 4-byte signature and the 20-byte file header,
  // 152 bytes in all, zero where nothing is written below.
  std::string f(0x80 + 4 + 20, '\0');
  f[0] = 'M';
  f[1] = 'Z';
  // Offset 60 holds the header's position as a little-endian 32-bit number; the three bytes after
  // it stay zero, which makes it 0x80.
  f[60] = static_cast<char>(0x80);
  // The length is given because a plain literal would end at its first null and lose the two null
  // bytes of the signature.
  f.replace(0x80, 4, std::string("PE\0\0", 4));
  // The machine field is stored low byte first: 34404 is 0x8664 and becomes 0x64, 0x86.
  f[0x84] = static_cast<char>(machine & 0xFF);
  f[0x85] = static_cast<char>(machine >> 8);
  return f;
}

TEST_F(Probes, OfficeBitnessComesFromExcelsProgramHeader) {
  const std::u16string folder = u"C:\\Program Files\\Microsoft Office\\root\\Office16\\";
  const struct {
    unsigned machine;
    BOOL ok;
    // 34404 (0x8664) is x64, 512 (0x200) Itanium and 332 (0x14C) x86. 0xAA64, ARM64, is refused,
    // and the 5 set before the call stays.
    int bitness;
  } cases[] = {{34404, TRUE, 1}, {512, TRUE, 1}, {332, TRUE, 0}, {0xAA64, FALSE, 5}};
  SetString(HKEY_CLASSES_ROOT, u"Excel.Application\\CurVer", nullptr, u"Excel.Application.16");
  SetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe", u"Path", folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    WriteFile(folder + u"EXCEL.EXE", PeFile(c.machine));
    g_nOfficeBitness = 5;
    EXPECT_EQ(ProbeOfficeBitness(), c.ok);
    EXPECT_EQ(g_nOfficeBitness, c.bitness);
  }
  int bits = 0;
  // The file is still the last case's, for ARM64. GetPeBitness can read it and so succeeds, with
  // -1 for a machine it gives no bitness; only a file that is not there makes it fail.
  EXPECT_TRUE(GetPeBitness(folder + u"EXCEL.EXE", bits));
  EXPECT_EQ(bits, -1);
  EXPECT_FALSE(GetPeBitness(folder + u"none.exe", bits));
}

TEST_F(Probes, NoExcelLeavesTheBitnessAlone) {
  EXPECT_FALSE(ProbeOfficeBitness());
  EXPECT_EQ(g_nOfficeBitness, 0);
  // Registered, but the folder is gone.
  SetString(HKEY_CLASSES_ROOT, u"Excel.Application\\CurVer", nullptr, u"Excel.Application.16");
  SetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe", u"Path",
            u"C:\\Office\\");
  EXPECT_FALSE(ProbeOfficeBitness());
  EXPECT_EQ(g_nOfficeBitness, 0);
}

// ------------------------------------------------------------- disk space

TEST_F(Probes, DiskCheckNeedsFiveHundredMebibytes) {
  const struct {
    const char* free;
    int result;
    const char16_t* box;
  } cases[] = {
      {"524288000", 1, nullptr},
      {"524287999", 2, u"There is not enough disk space."},
      {"fail", 0,
       u"Get disk space failed.\nYou do not have sufficient security privileges to install software on this "
       u"computer.Please contact your system administrator or log off and log-in again as an administrator."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free);
    // The boxes shown pile up over the cases, and each case checks its own alone.
    boxes.clear();
    SetProfileLine("DiskFree", "C", c.free);
    EXPECT_EQ(CheckDiskSpace(u"C:\\Program Files (x86)", page_), c.result);
    if (c.box) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.box);
      EXPECT_EQ(boxes[0].type, 2);
      EXPECT_EQ(boxes[0].owner, page_);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
}

// ------------------------------------------------------- system and rights

TEST_F(Probes, NativeArchitectureDecidesTheSystemBitness) {
  const struct {
    const char* arch;
    int is64;
  } cases[] = {{"x64", 1}, {"ia64", 1}, {"x86", 0}, {"arm64", 0}};
  for (const auto& c : cases) {
    SetProfile("Architecture", c.arch);
    // 7 is neither answer, so a 0 shows that the probe wrote it.
    g_bIs64BitOS = 7;
    DetectNativeArch();
    EXPECT_EQ(g_bIs64BitOS, c.is64) << c.arch;
  }
}

TEST_F(Probes, WindowsVersionComesFromTheSystemItself) {
  EXPECT_TRUE(IsWindows10OrLater());
  EXPECT_EQ(ReadWindowsNtValue(u"CurrentBuildNumber"), CString(u"19045"));
  // A value that does not exist reads as an empty text.
  EXPECT_EQ(ReadWindowsNtValue(u"NoSuchValue"), CString());
  SetProfile("MajorVersion", "6");
  SetProfile("MinorVersion", "3");
  EXPECT_FALSE(IsWindows10OrLater());
}

TEST_F(Probes, AdministratorRights) {
  EXPECT_TRUE(IsRunAsAdmin());
  SetProfile("Elevated", "0");
  EXPECT_FALSE(IsRunAsAdmin());
  // Before Vista the group membership decides.
  SetProfile("MajorVersion", "5");
  // Elevated is still 0 from above, so this can only come from the membership in the group.
  EXPECT_TRUE(IsRunAsAdmin());
  SetProfile("AdminGroup", "0");
  EXPECT_FALSE(IsRunAsAdmin());
  // Membership is given back first, so that the refusal below is due to the length of the group
  // list and not to a missing group.
  SetProfile("AdminGroup", "1");
  // A group list that does not fit the 1024-byte buffer.
  AddProfile("System", "TokenGroups=40\r\n");
  EXPECT_FALSE(IsAdminGroupMember());
}

// -------------------------------------------------------- installed copy

const std::u16string kUninstall = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vornex 2025_zh_cn";

TEST_F(Probes, InstalledProductGivesFolderBitnessAndPackages) {
  // The language is the end of the Uninstall key's name, ..._zh_cn here, so it has to be set
  // before the probe runs.
  g_strLanguageLower = u"zh_cn";
  SetString(HKEY_LOCAL_MACHINE, kUninstall, u"Platform", u"x86");
  SetString(HKEY_LOCAL_MACHINE, kUninstall, u"InstallLocation", u"C:\\Vornex Old");
  WriteFile(u"C:\\Vornex Old\\Setup.ini",
            "[packnum]\r\ncount=1\r\n[sub1]\r\nname=IFC\r\npackage=ifc.exe;ifc.msi\r\ncheck=1\r\nshow=1\r\n");
  // One call follows the whole chain: the Uninstall entry gives platform and folder, and the
  // Setup.ini in that folder gives the packages.
  ProbeSameEdition();
  EXPECT_EQ(g_bInstalled, 1);
  EXPECT_EQ(g_bInstalled64, 0);
  EXPECT_EQ(g_strInstallDir, CString(u"C:\\Vornex Old"));
  ASSERT_EQ(g_nPackageCount, 1);
  EXPECT_EQ(std::u16string(g_pPackages[0].package), u"ifc.exe;ifc.msi");

  // The beta key is the other edition.
  g_bInstalled = 7;
  // Only the other edition's entry exists, so this probe finds nothing, and it must say so by
  // writing 0 over the 7.
  ProbeOtherEdition();
  EXPECT_EQ(g_bInstalled, 0);
  EXPECT_EQ(g_nSetupMode, 0);
}

TEST_F(Probes, InstalledProductWithoutLocationCountsAsNotInstalled) {
  g_strLanguageLower = u"zh_cn";
  SetString(HKEY_LOCAL_MACHINE, kUninstall, u"Platform", u"x64");
  ProbeSameEdition();
  EXPECT_EQ(g_bInstalled, 0);
  // The platform is recorded even though the product does not count as installed, so this flag
  // means nothing without g_bInstalled.
  EXPECT_EQ(g_bInstalled64, 1);
  EXPECT_EQ(g_nSetupMode, 0);
}

TEST_F(Probes, PackageListReachingOutOfTheMediumIsRefused) {
  g_strLanguageLower = u"zh_cn";
  SetString(HKEY_LOCAL_MACHINE, kUninstall, u"Platform", u"x86");
  SetString(HKEY_LOCAL_MACHINE, kUninstall, u"InstallLocation", u"C:\\Vornex Old");
  WriteFile(u"C:\\Vornex Old\\Setup.ini",
            "[packnum]\r\ncount=1\r\n[sub1]\r\nname=IFC\r\npackage=ifc.exe;..\\..\\Windows\\evil.exe\r\ncheck=1\r\n");
  // One bad name is enough: ifc.exe alone would pass, but the item behind it climbs out of the
  // folder, and the whole product then counts as not installed.
  ProbeSameEdition();
  EXPECT_EQ(g_bInstalled, 0);
  EXPECT_EQ(g_nSetupMode, 0);
  // Whatever list the globals hold after the refusal must pass the check; an empty one passes
  // without a turn of the loop.
  for (int i = 0; i < g_nPackageCount; ++i) EXPECT_TRUE(IsPackageListSafe(g_pPackages[i].package));
}

TEST(PackageNames, OnlySingleFileNamesAreAccepted) {
  // Two dots in a row are refused anywhere, even inside a name such as x..exe, and so are both
  // slashes and the colon of a drive.
  const struct {
    const char16_t* item;
    BOOL ok;
  } cases[] = {{u"vnx_ifc.exe", TRUE},   {u"AutoXlstable_x86.msi", TRUE}, {u"..\\x.exe", FALSE},
               {u"sub\\x.exe", FALSE},   {u"sub/x.exe", FALSE},           {u"C:x.exe", FALSE},
               {u"..", FALSE},           {u"x..exe", FALSE}};
  for (const auto& c : cases) EXPECT_EQ(IsPackageFileName(c.item), c.ok) << win32::Utf16ToUtf8(c.item);
  // The empty item behind a closing semicolon does no harm, and an empty list is accepted as well.
  EXPECT_TRUE(IsPackageListSafe(u"a.exe;b.msi;"));
  EXPECT_FALSE(IsPackageListSafe(u"a.exe;..\\b.msi"));
  EXPECT_TRUE(IsPackageListSafe(u""));
}

// --------------------------------------------------------------- 3D mouse

// The job's opener of a file of the folder it holds, as the description's
// source: here the file of C:\Vornex so named, or a refusal.
CString g_opened;
// Keeps the name it was asked for, so that the test can check it, and hands the open file over in
// file.fd. It never refuses: a file that cannot be opened shows only in the descriptor, -1.
Refusal<> OpenInVornex(const CString& name, HeldFile& file) {
  g_opened = name;
  std::filesystem::path host;
  if (win32::MapPath((u"C:\\Vornex\\" + name).str(), host)) file.fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  return {};
}
Refusal<> RefuseIt(const CString&, HeldFile&) { return Refuse(u"C:\\Vornex: it is the user's account's"); }

TEST_F(Probes, PluginConfigurationGoesIntoTheDriversFolder) {
  g_strInstallDir = u"C:\\Vornex";  // where install.log is written
  const std::u16string source = u"C:\\Vornex\\plugins\\Tamsel.bundle\\contents\\resources\\Win10\\Tamsel.xml";
  WriteFile(source, "<xml/>");
  EXPECT_FALSE(Copy3DMousePluginXml(&OpenInVornex));  // no driver
  SetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\3Dconnexion\\3DxWare", u"Home Directory", u"C:\\3Dx\\");
  EXPECT_EQ(Get3DMouseCfgFolder(), CString(u"C:\\3Dx\\cfg\\"));
  EXPECT_TRUE(Copy3DMousePluginXml(&OpenInVornex));
  // The description is asked of the folder held by its name there, never
  // opened by the installation folder's path.
  EXPECT_EQ(g_opened, CString(u"plugins\\Tamsel.bundle\\contents\\resources\\Win10\\Tamsel.xml"));
  EXPECT_EQ(ReadFile(u"C:\\3Dx\\cfg\\Tamsel.xml"), "<xml/>");
  // A description the opener refuses is not copied, and the log says why.
  EXPECT_FALSE(Copy3DMousePluginXml(&RefuseIt));
  // The driver and the description are as they were for the copy that succeeded; the Windows
  // version alone makes this one fail.
  SetProfile("MajorVersion", "6");
  EXPECT_FALSE(Copy3DMousePluginXml(&OpenInVornex));
}

}  // namespace

namespace {

// Texts through the machine's ANSI code page (1252 here) and to numbers.
TEST_F(Probes, ConversionHelpers) {
  // The New... helpers return arrays the caller owns, hence the unique_ptr of an array type, which
  // frees them with delete[].
  std::unique_ptr<char[]> ansi(NewAnsiString(u"Caf\u00e9 \u4e2d"));
  EXPECT_STREQ(ansi.get(), "Caf\xe9 ?") << "a character without an ANSI form becomes the default character";
  std::unique_ptr<char16_t[]> wide(NewWideString("Caf\xe9"));
  EXPECT_EQ(std::u16string(wide.get()), u"Caf\u00e9");
  std::unique_ptr<char16_t[]> none(NewWideString(nullptr));
  // A null pointer gives an allocated empty text and not null, so the result can be read without a
  // check.
  EXPECT_EQ(none[0], u'\0');
  EXPECT_EQ(AnsiToCString("Caf\xe9").str(), u"Caf\u00e9");
  EXPECT_EQ(CStringToAnsi(u"Caf\u00e9"), "Caf\xe9");

  struct Number {
    const char16_t* text;
    double scanned, asDouble;
    int asInt;
  };
  // Leading blanks are skipped, reading stops at the first character that fits no number, and a
  // text without one gives 0. The integer drops the fraction: 2.5 becomes 2.
  const Number numbers[] = {
      {u"  2.5  ", 2.5, 2.5, 2},
      {u"6.1", static_cast<double>(6.1f), 6.1, 6},  // "%f" reads a float
      {u"42abc", 42, 42, 42},
      {u"abc", 0, 0, 0},
      {u"-3", -3, -3, -3},
  };
  for (const Number& n : numbers) {
    SCOPED_TRACE(win32::Utf16ToUtf8(n.text));
    // Compared exactly on purpose: a tolerance would hide that ScanDouble gives the float nearest
    // to 6.1, about 6.0999999, where TextToDouble gives the double.
    EXPECT_EQ(ScanDouble(n.text), n.scanned);
    EXPECT_EQ(TextToDouble(n.text), n.asDouble);
    EXPECT_EQ(TextToInt(n.text), n.asInt);
  }
}

}  // namespace
