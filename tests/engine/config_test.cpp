#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine_fixture.h"
#include "support/machine_fixture.h"
#include "win32core/registry.h"
#include "win32process/process.h"

namespace {

using SetupIniTest = EngineTest;

TEST_F(SetupIniTest, MissingFileFails) { EXPECT_FALSE(ReadSetupIni()); }

TEST_F(SetupIniTest, OnlyTheSetupSectionGivesTheDefaults) {
  WriteSetupIni("[SETUP]\r\n");
  for (int is64 : {0, 1}) {
    ResetGlobals();
    g_bIs64BitOS = is64;
    ASSERT_TRUE(ReadSetupIni());
    EXPECT_EQ(g_strCompanyName, u"Halbrook");
    EXPECT_EQ(g_strVersion, u"25.1");
    EXPECT_EQ(g_nWow64, 0);
    EXPECT_EQ(g_nNum, 1);
    EXPECT_EQ(g_crTextColor, RGB(0, 0, 0));
    EXPECT_EQ(g_nPackageCount, 0);
    EXPECT_EQ(g_pPackages, nullptr);
    EXPECT_EQ(g_strChannel, u"0000");
    EXPECT_EQ(g_strLcid, u"1033");
    EXPECT_EQ(g_strInstallDir, is64 ? u"C:\\Program Files (x86)\\Halbrook\\Vornex2025"
                                    : u"C:\\Program Files\\Halbrook\\Vornex2025");
    EXPECT_EQ(g_strProductCaption, u"Vornex2025");  // the built-in default of text 2015
    EXPECT_EQ(g_strSetupDir, u"D:\\");
    EXPECT_EQ(g_strPrivacyPolicyPath, u"D:\\");
  }
}

TEST_F(SetupIniTest, LanguageIds) {
  const struct {
    const char* written;
    const char16_t* lcid;
  } cases[] = {
      {"ZH_CN", u"2052"}, {"Tornex_CN", u"2052"}, {"tORNEX_cn", u"2052"}, {"zh_TW", u"1028"},
      {"Tornex_TW", u"1028"}, {"fr_fr", u"1036"}, {"Kelmor", u"1041"},    {"ja_jp", u"1041"},
      {"de_de", u"1031"}, {"it_it", u"1040"},     {"ko_kr", u"1042"},     {"es_es", u"3082"},
      {"en_us", u"1033"}, {"zh_cn_x", u"1033"},
  };
  for (const auto& c : cases) {
    WriteSetupIni(std::string("[RES]\r\nLANGUAGE=") + c.written + "\r\n");
    ASSERT_TRUE(ReadSetupIni());
    EXPECT_EQ(g_strLcid, c.lcid) << c.written;
    EXPECT_EQ(g_strLanguage.ToUtf8(), c.written);
    CString lower = CString(c.written);
    lower.MakeLower();
    EXPECT_EQ(g_strLanguageLower, lower);
  }
}

TEST_F(SetupIniTest, PackageCountLargerThanTheSectionsPresent) {
  WriteSetupIni(
      "[packnum]\r\ncount=3\r\n"
      "[sub1]\r\nname=Excel tables\r\ndescription=Tables for Excel\r\npackage=a.exe;AutoXlstable_x86.msi\r\n"
      "check=1\r\nenable=0\r\nshowFlag=4\r\nshow=1\r\n");
  ASSERT_TRUE(ReadSetupIni());
  ASSERT_EQ(g_nPackageCount, 3);
  ASSERT_NE(g_pPackages, nullptr);
  const SetupPackage& p = g_pPackages[0];
  EXPECT_EQ(CString(p.name), u"Excel tables");
  EXPECT_EQ(CString(p.description), u"Tables for Excel");
  EXPECT_EQ(CString(p.package), u"a.exe;AutoXlstable_x86.msi");
  EXPECT_EQ(p.check, 1);
  EXPECT_EQ(p.enable, 0);
  EXPECT_EQ(p.showFlag, 4);
  EXPECT_TRUE(p.show);
  EXPECT_FALSE(p.remove);
  for (int i : {1, 2}) {
    const SetupPackage& d = g_pPackages[i];
    EXPECT_EQ(CString(d.name), u"");
    EXPECT_EQ(CString(d.package), u"");
    EXPECT_EQ(d.check, 0);
    EXPECT_EQ(d.enable, 1);
    EXPECT_EQ(d.showFlag, 0);
    EXPECT_FALSE(d.show);
    EXPECT_FALSE(d.remove);
  }
  EXPECT_EQ(g_nShownPackageCount, 1);
}

TEST_F(SetupIniTest, CountsThatDoNotFitGiveNoPackages) {
  for (const char* count : {"-5", "4294967295", "2147483648", "100000000", "1001"}) {
    WriteSetupIni(std::string("[packnum]\r\ncount=") + count + "\r\n[sub1]\r\nname=x\r\nshow=1\r\n");
    ASSERT_TRUE(ReadSetupIni());
    EXPECT_EQ(g_nPackageCount, 0) << count;
    EXPECT_EQ(g_pPackages, nullptr) << count;
    EXPECT_EQ(g_nShownPackageCount, 0) << count;
  }
  WriteSetupIni("[packnum]\r\ncount=1000\r\n[sub1000]\r\nname=last\r\nshow=1\r\n");
  ASSERT_TRUE(ReadSetupIni());
  ASSERT_EQ(g_nPackageCount, 1000);
  EXPECT_EQ(CString(g_pPackages[999].name), u"last");
  EXPECT_EQ(g_nShownPackageCount, 1);
}

TEST_F(SetupIniTest, ColourValuesKeepTheirLowEightBits) {
  WriteSetupIni("[SETUP]\r\nTEXTCLRR=300\r\nTEXTCLRG=255\r\nTEXTCLRB=257\r\n");
  ASSERT_TRUE(ReadSetupIni());
  EXPECT_EQ(GetRValue(g_crTextColor), 44);
  EXPECT_EQ(GetGValue(g_crTextColor), 255);
  EXPECT_EQ(GetBValue(g_crTextColor), 1);
  EXPECT_EQ(g_crTextColor, 0x0001FF2Cu);
}

TEST_F(SetupIniTest, InstallationFolderRules) {
  const struct {
    const char* ini;
    int is64;
    const char16_t* folder;
  } cases[] = {
      {"[SETUP]\r\nWOW64=1\r\nPATH=  D:\\Apps\\Vornex\\\\\\  \r\n", 0, u"D:\\Apps\\Vornex"},
      {"[SETUP]\r\nWOW64=1\r\nPATH=\"  E:\\Quoted\\ \"\r\n", 1, u"E:\\Quoted"},
      {"[SETUP]\r\nWOW64=1\r\n", 1, u"C:\\Program Files\\Halbrook\\Vornex2025"},
      {"[SETUP]\r\nWOW64=0\r\nPATH=D:\\Ignored\r\n[x64]\r\nSETUP_DEST=F:\\Sixty\\\r\n", 1, u"F:\\Sixty"},
      {"[x86]\r\nSETUP_DEST=G:\\Thirty two\r\n[x64]\r\nSETUP_DEST=F:\\Sixty\r\n", 0, u"G:\\Thirty two"},
  };
  for (const auto& c : cases) {
    WriteSetupIni(c.ini);
    g_bIs64BitOS = c.is64;
    ASSERT_TRUE(ReadSetupIni());
    EXPECT_EQ(g_strInstallDir, c.folder) << c.ini;
  }
}

TEST_F(SetupIniTest, EverythingElseAsWritten) {
  WriteSetupIni(
      "[SETUP]\r\nCOMPANYNAME=  Acme  \r\nVERSION= 26.0 \r\nCLASSIC=1\r\nNUM=44\r\nBETA=1\r\n"
      "PrivacyPolicy=docs\\privacy.htm\r\nSystemRequire=req.htm\r\nLicenseAgree=lic.rtf\r\n"
      "[RES]\r\nNetTest=2\r\n"
      "[MigrateCustomSettings]\r\nMIGRATEFOLDERNAME=Migrate\r\nMIGRATEPREVIOUS=Prev\r\nEXPORT=Exp\r\n"
      "IMPORT=Imp\r\nRESET=Res\r\nVERSION=R25\r\n"
      "[InfoCollection]\r\nGlobalServer=https://info.example\r\nChannel=0042\r\n"
      "[DependsDll]\r\nIncludeList=a.dll;b.dll\r\n");
  ASSERT_TRUE(ReadSetupIni());
  EXPECT_EQ(g_strCompanyName, u"Acme");
  EXPECT_EQ(g_strVersion, u"26.0");
  EXPECT_EQ(g_nClassic, 1);
  EXPECT_EQ(g_nNum, 44);
  EXPECT_EQ(g_nBeta, 1);
  EXPECT_EQ(g_nNetTest, 2);
  EXPECT_EQ(g_strPrivacyPolicyPath, u"D:\\docs\\privacy.htm");
  EXPECT_EQ(g_strSystemRequirePath, u"D:\\req.htm");
  EXPECT_EQ(g_strLicenseAgreePath, u"D:\\lic.rtf");
  EXPECT_EQ(g_strMigrateFolderName, u"Migrate");
  EXPECT_EQ(g_strMigratePrevious, u"Prev");
  EXPECT_EQ(g_strMigrateExport, u"Exp");
  EXPECT_EQ(g_strMigrateImport, u"Imp");
  EXPECT_EQ(g_strMigrateReset, u"Res");
  EXPECT_EQ(g_strMigrateVersion, u"R25");
  EXPECT_EQ(g_strGlobalServer, u"https://info.example");
  EXPECT_EQ(g_strChannel, u"0042");
  EXPECT_EQ(g_strIncludeList, u"a.dll;b.dll");
}

TEST_F(SetupIniTest, StringsAreCutAt259Units) {
  const std::string longName(300, 'n');
  // (A company name that long is refused: no folder name can hold it.)
  WriteSetupIni("[packnum]\r\ncount=1\r\n[sub1]\r\nname=" + longName + "\r\n[InfoCollection]\r\nGlobalServer=" +
                longName + "\r\n");
  ASSERT_TRUE(ReadSetupIni());
  EXPECT_EQ(CString(g_pPackages[0].name), CString(std::string(259, 'n')));
  EXPECT_EQ(g_strGlobalServer.GetLength(), 259);
}

TEST_F(SetupIniTest, CaptionFromTheResourceLibrary) {
  BuildPack({{2015, "  Vornex 2026 Beta  "}});
  WriteSetupIni("[SETUP]\r\n");
  ASSERT_TRUE(ReadSetupIni());
  EXPECT_EQ(g_strProductCaption, u"Vornex 2026 Beta");
}

// ---- registry ---------------------------------------------------------------

CString QueryString(HKEY key, const char16_t* name) {
  char16_t buf[300] = {};
  DWORD type = 0, cb = sizeof buf - 2;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb) != ERROR_SUCCESS) return u"<none>";
  EXPECT_EQ(type, REG_SZ) << CString(name);
  EXPECT_EQ(cb % 2, 0u);
  EXPECT_EQ(buf[cb / 2 - 1], 0) << "stored with its terminator";
  return buf;
}

DWORD QueryDword(HKEY key, const char16_t* name) {
  DWORD v = 0xDEADBEEF, type = 0, cb = sizeof v;
  EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &cb), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(cb, 4u);
  return v;
}

TEST_F(SetupIniTest, WriteSetupRegistryStoresTheValues) {
  WriteSetupIni("[SETUP]\r\nCOMPANYNAME=Halbrook\r\nNUM=44\r\n[RES]\r\nLANGUAGE=Zh_CN\r\nNetTest=3\r\n"
                "[x86]\r\nSETUP_DEST=C:\\Vornex\\\r\n");
  ASSERT_TRUE(ReadSetupIni());
  WriteSetupRegistry();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(g_strProductWord, u"Vornex");
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryString(k, u"path"), u"C:\\Vornex");
  EXPECT_EQ(QueryString(k, u"language"), u"2052");
  EXPECT_EQ(QueryDword(k, u"NUM"), 44u);
  EXPECT_EQ(QueryDword(k, u"NetTest"), 3u);
  EXPECT_EQ(QueryString(k, u"RegLang"), u"Zh-CN");
  RegCloseKey(k);

  // A second call replaces the values of the existing key.
  g_nNum = 2;
  WriteSetupRegistry();
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryDword(k, u"NUM"), 2u);
  RegCloseKey(k);
}

TEST_F(SetupIniTest, WriteSetupRegistryUsesTheProductWordOfTheLibrary) {
  BuildPack({{1996, " Quill "}});
  WriteSetupIni("[SETUP]\r\nCOMPANYNAME=Acme\r\n");
  ASSERT_TRUE(ReadSetupIni());
  WriteSetupRegistry();
  EXPECT_EQ(g_strProductWord, u"Quill");
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Acme\\Quill\\Quill_Setup", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
}

TEST_F(SetupIniTest, WriteSetupRegistryReportsAKeyItCannotCreate) {
  WriteSetupIni("[SETUP]\r\n");
  ASSERT_TRUE(ReadSetupIni());
  m.AddProfile("RegistryDeny", "HKLM\\SOFTWARE\\Halbrook=write\r\n");
  WriteSetupRegistry();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].type, 2);
  EXPECT_EQ(boxes[0].text, u"Error\uFF1AUnable to Create the registry information!");
  EXPECT_EQ(boxes[0].notify, nullptr);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup", 0, KEY_READ, &k),
            ERROR_FILE_NOT_FOUND);
}

// Another run under way holds the setup key (here this process, as the
// hold of a run of another edition would): nothing of the key is written,
// and the box, or the text for a run's line, says why, naming the key as
// this run spells it. Once that run has let go, the key is written.
TEST_F(SetupIniTest, WriteSetupRegistryWritesNothingWhileAnotherRunHoldsTheKey) {
  WriteSetupIni("[SETUP]\r\nCOMPANYNAME=halbrook\r\n[x86]\r\nSETUP_DEST=C:\\New\r\n");
  ASSERT_TRUE(ReadSetupIni());
  const std::u16string key = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
  const CString held = u"another installation of Vornex is under way and holds the setup key "
                       u"HKEY_LOCAL_MACHINE\\SOFTWARE\\halbrook\\Vornex\\Vornex_Setup, which every edition of "
                       u"Vornex shares: try again once it has ended";
  HANDLE other = CreateMutexW(nullptr, TRUE, SetupKeyHoldName());
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(WriteSetupRegistry());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].type, kTipOkOnly);
  EXPECT_EQ(boxes[0].text, u"A" + held.Mid(1) + u".");
  CString said;
  EXPECT_FALSE(WriteSetupRegistry(&said));
  EXPECT_EQ(said, held);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(machinetest::RegString(HKEY_LOCAL_MACHINE, key, u"path"), u"<no key>");

  CloseHandle(other);
  EXPECT_TRUE(WriteSetupRegistry());
  EXPECT_EQ(machinetest::RegString(HKEY_LOCAL_MACHINE, key, u"path"), u"C:\\New");
}

// The setup key put back as it was before the run's first write, while
// another program changed it meanwhile: what that program added stays, and
// only what the run wrote goes; a change the registry refuses is told. The
// key's state before is the process's, so each case runs in a process of
// its own.
struct RestoreCase {
  const char* name;
  bool keyBefore;      // the key was there, with `path` = C:\Old
  const char* added;   // what another program adds after the run's write: "value", "subkey", "above"
  bool refused = false;  // the registry refuses the restore's changes
};

TEST_F(SetupIniTest, TheSetupKeyIsPutBackWhateverAnotherProgramAddedMeanwhile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The mismatches, one a line, of a restore case.
  const auto restoreMismatches = [this](const RestoreCase& c) -> std::string {
    const std::u16string key = u"SOFTWARE\\Halbrook\\Vornex\\Vornex_Setup";
    std::string out;
    const auto expect = [&out](bool ok, const std::string& what) {
      if (!ok) out += what + "\n";
    };
    WriteSetupIni("[SETUP]\r\nCOMPANYNAME=Halbrook\r\n[x86]\r\nSETUP_DEST=C:\\New\r\n");
    if (!ReadSetupIni()) return "Setup.ini not read\n";
    if (c.keyBefore) machinetest::SetString(HKEY_LOCAL_MACHINE, key, u"path", u"C:\\Old");
    WriteSetupRegistry();
    expect(machinetest::RegString(HKEY_LOCAL_MACHINE, key, u"path") == u"C:\\New", "the run's write");
    const std::string added = c.added;
    if (added == "value") machinetest::SetString(HKEY_LOCAL_MACHINE, key, u"Other", u"theirs");
    if (added == "subkey") machinetest::SetString(HKEY_LOCAL_MACHINE, key + u"\\Sub", u"Other", u"theirs");
    if (added == "above") machinetest::SetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook", u"Other", u"theirs");
    if (c.refused) m.AddProfile("RegistryDeny", "HKLM\\SOFTWARE\\Halbrook=write\r\n");
    boxes.clear();
    const BOOL restored = RestoreSetupRegistry();
    if (c.refused) {
      expect(!restored, "a refused restore returned TRUE");
      expect(boxes.size() == 1 &&
                 boxes[0].text == CString(u"Error\uFF1AUnable to Create the registry information!"),
             "a refused restore was not told in the registry box");
      return out;
    }
    expect(restored && boxes.empty(), "the restore failed");
    const std::u16string path = machinetest::RegString(HKEY_LOCAL_MACHINE, key, u"path");
    const std::u16string lang = machinetest::RegString(HKEY_LOCAL_MACHINE, key, u"RegLang");
    if (c.keyBefore) {
      expect(path == u"C:\\Old", "path not put back: " + win32::Utf16ToUtf8(path));
      expect(lang == u"<no value>", "a value the run added stays: RegLang " + win32::Utf16ToUtf8(lang));
    } else {
      expect(path == (added == "value" || added == "subkey" ? u"<no value>" : u"<no key>"),
             "the run's value or key stays: path " + win32::Utf16ToUtf8(path));
    }
    if (added == "value")
      expect(machinetest::RegString(HKEY_LOCAL_MACHINE, key, u"Other") == u"theirs", "the other program's value went");
    if (added == "subkey")
      expect(machinetest::RegString(HKEY_LOCAL_MACHINE, key + u"\\Sub", u"Other") == u"theirs",
             "the other program's key went");
    if (added == "above") {
      expect(machinetest::RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook", u"Other") == u"theirs",
             "the other program's value above went");
      expect(machinetest::RegString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Halbrook\\Vornex", u"x") == u"<no key>",
             "a level the run made stays");
    }
    return out;
  };
  const RestoreCase cases[] = {
      {"a key there, a value added to it", true, "value"},
      {"a key there, a key added below it", true, "subkey"},
      {"no key, a value added to the run's", false, "value"},
      {"no key, a key added below the run's", false, "subkey"},
      {"no key, a value added above the run's levels", false, "above"},
      {"a key there, the restore refused", true, "", true},
  };
  for (const RestoreCase& c : cases) {
    EXPECT_EXIT(
        {
          const std::string mismatches = restoreMismatches(c);
          std::fputs(mismatches.c_str(), stderr);
          // The case's process ends here, before its fixture does: its
          // machine root goes with it.
          machinetest::RemoveRoot(m.root());
          std::exit(mismatches.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

TEST_F(SetupIniTest, UninvokedWritersOfTheSameUnit) {
  WriteSetupIni("[SETUP]\r\n[MigrateCustomSettings]\r\nVERSION=R25\r\n[RES]\r\nLANGUAGE=zh_CN\r\n");
  g_bIs64BitOS = 1;
  ASSERT_TRUE(ReadSetupIni());
  g_strInstallDir = u"C:\\Here";
  WriteInstallDirToSetupIni();
  EXPECT_NE(m.ReadFile("D/Setup.ini").find("[x64]\r\nSETUP_DEST=C:\\Here\r\n"), std::string::npos);
  ASSERT_TRUE(WriteProductVersionKeys());
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Halbrook\\Vornex\\R25\\zh-cn", 0, KEY_READ, &k), ERROR_SUCCESS);
  EXPECT_EQ(QueryString(k, u"LOCATION"), u"C:\\Here");
  EXPECT_EQ(QueryString(k, u"Platform"), u"x86");
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Halbrook\\Vornex\\R25", 0, KEY_READ, &k), ERROR_SUCCESS);
  EXPECT_EQ(QueryString(k, u"CurVer"), u"zh-cn");
  RegCloseKey(k);
}

}  // namespace
