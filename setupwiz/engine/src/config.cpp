#include "engine/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include "engine/installlog.h"
#include "engine/regkey.h"
#include "engine/restext.h"
#include "engine/tipbox.h"
#include "win32core/file.h"
#include "win32core/ini.h"
#include "win32core/registry.h"
#include "win32core/wholefile.h"
#include "win32process/process.h"

CString g_strSetupDir;
CString g_strProductCaption;
CString g_strCompanyName;
CString g_strVersion;
int g_nWow64 = 0;
CString g_strInstallDir;
CString g_strLanguage;
CString g_strLanguageLower;
CString g_strLcid;
int g_nNetTest = 0;
int g_nPackageCount = 0;
SetupPackage* g_pPackages = nullptr;
int g_nShownPackageCount = 0;
int g_nClassic = 0;
int g_nNum = 1;
COLORREF g_crTextColor = 0;
int g_nBeta = 0;
CString g_strMigrateFolderName;
CString g_strMigratePrevious;
CString g_strMigrateExport;
CString g_strMigrateImport;
CString g_strMigrateReset;
CString g_strMigrateVersion;
CString g_strGlobalServer;
CString g_strChannel;
CString g_strPrivacyPolicyPath;
CString g_strSystemRequirePath;
CString g_strLicenseAgreePath;
CString g_strIncludeList;
int g_nSetupMode = kSetupUninstall;
int g_bShowInfoPage = 1;
CString g_strProductWord;

int g_bIs64BitOS = 0;
int g_bInstalled = 0;
int g_bInstalled64 = 0;
int g_nOfficeBitness = 0;
CString g_strDotNetVersion;

namespace {

// The folder the running program lies in, as HoldProgramFolder holds it.
int g_heldProgramFolder = -1;

// A Setup.ini as it is read: the file `name` of the open folder `folder`
// that the run holds, through its descriptor and never by the folder's
// name, which may lead elsewhere by now; or, where no folder is held
// (`folder` -1), the file at `path`.
struct IniFile {
  int folder = -1;
  CString name;
  CString path;
};

IniFile MediumSetupIni() { return {g_heldProgramFolder, u"Setup.ini", GetProgramFolder() + u"\\Setup.ini"}; }

DWORD ReadIniInto(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD size, const IniFile& file) {
  if (file.folder >= 0)
    return win32::GetPrivateProfileStringIn(file.folder, file.name.str(), section, key, def, out, size);
  return GetPrivateProfileStringW(section, key, def, out, size, file.path);
}

// Every string of Setup.ini is read into a buffer of 260 units.
CString ReadIniString(LPCWSTR section, LPCWSTR key, LPCWSTR def, const IniFile& file) {
  CString value;
  ReadIniInto(section, key, def, value.GetBuffer(260), 260, file);
  value.ReleaseBuffer();
  return value;
}

int ReadIniInt(LPCWSTR section, LPCWSTR key, int def, const IniFile& file) {
  if (file.folder >= 0)
    return static_cast<int>(win32::GetPrivateProfileIntIn(file.folder, file.name.str(), section, key, def));
  return static_cast<int>(GetPrivateProfileIntW(section, key, def, file.path));
}

CString TrimmedOr(CString s, LPCWSTR fallback) {
  s.Trim();
  if (s.IsEmpty()) s = fallback;
  return s;
}

// The product word of the registry keys: text 1996, "Vornex" when empty.
CString ProductWord() {
  CString p = CResText(1996, u"Vornex").GetText();
  if (p.IsEmpty()) p = u"Vornex";
  p.Trim();
  return p;
}

LPCWSTR const kRegistryError = u"Error\uFF1AUnable to Create the registry information!";

// Only a regular file that can be read is the medium's Setup.ini; a folder
// or anything else of that name counts as missing (in a held folder, a
// link too).
bool IsReadableFile(const IniFile& file) {
  if (file.folder >= 0) {
    struct stat st {};
    const int fd = win32::OpenEntryFileIn(file.folder, win32::Utf16ToUtf8(file.name.str()), st);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }
  const CString& path = file.path;
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  CFile opened;
  return opened.Open(path, CFile::modeRead | CFile::shareDenyNone) != FALSE;
}

// Whether the file holds one of the sections this installer reads: one
// that holds none (empty, random bytes, a text in an encoding the profile
// reader does not know) has no configuration to take.
bool HasKnownSection(const IniFile& ini) {
  static const char16_t* const kSections[] = {u"SETUP", u"x64", u"x86", u"RES", u"packnum", u"MigrateCustomSettings",
                                              u"InfoCollection", u"DependsDll"};
  WCHAR names[4096] = {};
  ReadIniInto(nullptr, nullptr, u"", names, 4096, ini);
  for (const WCHAR* name = names; *name; name += win32::StrLen(name) + 1)
    for (const char16_t* known : kSections)
      if (CString(name).CompareNoCase(known) == 0) return true;
  return false;
}

// Refuses a value of Setup.ini that cannot be used as it stands. Folder
// and file names stay one name where they are placed: no separator, drive,
// "." or "..", nor any character Windows refuses in a name. Values placed
// unquoted into a command line hold no blank and no double quote.
constexpr int kMaxNameLength = 255;  // the longest folder or file name a file system holds
Refusal<> CheckName(const CString& value) {
  if (value == u"." || value == u"..") return Refuse(u"is not a single folder or file name");
  for (int i = 0; i < value.GetLength(); ++i)
    if (value[i] < 0x20 || CString(u"\\/:*?\"<>|").Find(value[i]) >= 0)
      return Refuse(u"is not a single folder or file name");
  if (value.GetLength() > kMaxNameLength) {
    CString why;
    why.Format(u"is too long: a folder or file name holds at most %d characters", kMaxNameLength);
    return Refuse(why);
  }
  return {};
}
// The company name is also the folder of the shell extensions, below the
// common program files folder: the paths of the libraries placed there must
// fit, or the installation would fail there, after every package.
Refusal<> CheckCompanyName(const CString& value) {
  if (Refusal<> name = CheckName(value); name.Refused()) return name;
  WCHAR common[MAX_PATH] = {};
  if (!GetCommonFilesFolder(common)) return {};
  const CString longest = CString(common) + u"\\" + value + u"\\Quillby.dll";
  if (longest.GetLength() >= MAX_PATH) {
    CString why;
    why.Format(u"makes the shell extensions' paths %d characters long (%s\\<COMPANYNAME>\\Quillby.dll): at most %d fit",
               longest.GetLength(), CString(common), MAX_PATH - 1);
    return Refuse(why);
  }
  return {};
}
// A value as a refusal quotes it: a long one cut, with its length.
CString Quoted(const CString& value) {
  constexpr int kShown = 40;
  if (value.GetLength() <= kShown) return u"\"" + value + u"\"";
  CString text;
  text.Format(u"\"%s...\" (%d characters)", value.Left(kShown), value.GetLength());
  return text;
}
Refusal<> CheckArgument(const CString& value) {
  for (int i = 0; i < value.GetLength(); ++i)
    if (win32::IsSpace(value[i]) || value[i] == u'"') return Refuse(u"holds a blank or a double quote");
  return {};
}

Refusal<> CheckSetupIniValues() {
  struct Value {
    const char16_t* section;
    const char16_t* key;
    const CString& value;
    Refusal<> (*check)(const CString&);
  };
  const Value values[] = {
      {u"SETUP", u"COMPANYNAME", g_strCompanyName, &CheckCompanyName},
      {u"SETUP", u"VERSION", g_strVersion, &CheckArgument},
      {u"RES", u"LANGUAGE", g_strLanguage, &CheckArgument},
      {u"MigrateCustomSettings", u"MIGRATEFOLDERNAME", g_strMigrateFolderName, &CheckName},
      {u"MigrateCustomSettings", u"MIGRATEPREVIOUS", g_strMigratePrevious, &CheckName},
      {u"MigrateCustomSettings", u"EXPORT", g_strMigrateExport, &CheckName},
      {u"MigrateCustomSettings", u"IMPORT", g_strMigrateImport, &CheckName},
      {u"MigrateCustomSettings", u"RESET", g_strMigrateReset, &CheckName},
  };
  for (const Value& v : values) {
    if (const Refusal<> refused = v.check(v.value); refused.Refused()) {
      CString text;
      text.Format(u"Setup.ini: [%s] %s %s %s", v.section, v.key, Quoted(v.value), refused.Why());
      return Refuse(text);
    }
  }
  return {};
}

}  // namespace

CString GetProgramFolder() {
  CString path;
  GetModuleFileNameW(nullptr, path.GetBuffer(MAX_PATH), MAX_PATH);
  path.ReleaseBuffer();
  const int slash = path.ReverseFind(u'\\');
  return slash >= 0 ? path.Left(slash) : CString();
}

CString LcidFromLanguage(const CString& strLanguage) {
  struct Entry {
    LPCWSTR name;
    LPCWSTR lcid;
  };
  static const Entry kTable[] = {
      {u"zh_cn", u"2052"}, {u"Tornex_CN", u"2052"}, {u"zh_tw", u"1028"}, {u"Tornex_TW", u"1028"},
      {u"fr_fr", u"1036"}, {u"kelmor", u"1041"},    {u"ja_jp", u"1041"}, {u"de_de", u"1031"},
      {u"it_it", u"1040"}, {u"ko_kr", u"1042"},     {u"es_es", u"3082"},
  };
  CString lower = strLanguage;
  lower.MakeLower();
  for (const Entry& e : kTable)
    if (lower.CompareNoCase(e.name) == 0) return e.lcid;
  return u"1033";
}

namespace {
// The records g_pPackages points into; the list owns them.
std::vector<SetupPackage> g_packageRecords;
}  // namespace

void FreePackages() {
  g_packageRecords = {};
  g_pPackages = nullptr;
  g_nPackageCount = 0;
}

SetupPackage* NewPackages(int count) {
  FreePackages();
  if (count <= 0) return nullptr;
  g_packageRecords.assign(static_cast<std::size_t>(count), SetupPackage{});
  g_pPackages = g_packageRecords.data();
  g_nPackageCount = count;
  return g_pPackages;
}

CString PackageSection(int number) {
  CString section;
  section.Format(u"sub%01d", number);
  return section;
}

namespace {
void ReadPackageSectionsOf(const IniFile& ini) {
  FreePackages();
  g_nShownPackageCount = 0;
  const int count = ReadIniInt(u"packnum", u"count", 0, ini);
  // The count is not trusted: one that does not fit gives no packages.
  if (count <= 0 || count > kMaxPackageCount) return;
  NewPackages(count);
  for (int i = 1; i <= count; ++i) {
    const CString section = PackageSection(i);
    SetupPackage& p = g_pPackages[i - 1];
    ReadIniInto(section, u"name", u"", p.name, 260, ini);
    ReadIniInto(section, u"description", u"", p.description, 260, ini);
    ReadIniInto(section, u"package", u"", p.package, 260, ini);
    p.check = ReadIniInt(section, u"check", 0, ini);
    p.enable = ReadIniInt(section, u"enable", 1, ini);
    p.remove = false;
    p.showFlag = ReadIniInt(section, u"showFlag", 0, ini);
    p.show = ReadIniInt(section, u"show", 0, ini) != 0;
    if (p.show) ++g_nShownPackageCount;
  }
}
}  // namespace

void ReadPackageSections(const CString& strIniPath) { ReadPackageSectionsOf({-1, {}, strIniPath}); }
void ReadPackageSectionsIn(int folder) { ReadPackageSectionsOf({folder, u"Setup.ini", {}}); }
void ReadMediumPackageSections() { ReadPackageSectionsOf(MediumSetupIni()); }

void SetHeldProgramFolder(int fd) { g_heldProgramFolder = fd; }
int HeldProgramFolder() { return g_heldProgramFolder; }

namespace {
// The installed product's folder as the maintenance flow holds it, and its
// spelling then.
int g_heldInstalledFolder = -1;
CString g_heldInstalledSpelled;

// Setup.ini of the installation folder: through the held one where it is
// the folder named (the maintenance flow's, whatever its name leads to by
// now), by its path otherwise (a fresh installation's folder, held by the
// job alone).
IniFile InstalledSetupIni() {
  const bool held = g_heldInstalledFolder >= 0 && g_heldInstalledSpelled == g_strInstallDir;
  return {held ? g_heldInstalledFolder : -1, u"Setup.ini", g_strInstallDir + u"\\Setup.ini"};
}
}  // namespace

void SetHeldInstalledFolder(int fd, const CString& spelled) {
  g_heldInstalledFolder = fd;
  g_heldInstalledSpelled = spelled;
}

int HeldInstalledFolder() { return InstalledSetupIni().folder; }

bool InstalledFolderHasFile(const CString& name) {
  if (const IniFile ini = InstalledSetupIni(); ini.folder >= 0) return win32::ProfileFileIn(ini.folder, name.str());
  return PathFileExistsW(g_strInstallDir + u"\\" + name) != FALSE;
}

int InstalledSetupIniInt(LPCWSTR section, LPCWSTR key, int fallback) {
  return ReadIniInt(section, key, fallback, InstalledSetupIni());
}

Refusal<> TakeSetupIni() {
  g_strSetupDir = GetProgramFolder();
  const IniFile ini = MediumSetupIni();
  if (!IsReadableFile(ini)) return Refuse(u"Setup.ini is missing, or not a file that can be read");

  // Taking every default for a file that says nothing would install without
  // the medium's packages and language.
  if (!HasKnownSection(ini))
    return Refuse(u"Setup.ini holds no section this installer reads: it is empty or not a text it can read");

  CString caption = CResText(2015, u"Vornex2025").GetText();
  if (caption.IsEmpty()) caption = u"Vornex 2025";
  caption.Trim();
  g_strProductCaption = caption;

  g_strCompanyName = TrimmedOr(ReadIniString(u"SETUP", u"COMPANYNAME", u"", ini), u"Halbrook");
  g_strVersion = TrimmedOr(ReadIniString(u"SETUP", u"VERSION", u"", ini), u"25.1");
  g_nWow64 = ReadIniInt(u"SETUP", u"WOW64", 0, ini);

  if (g_nWow64 == 1) {
    g_strInstallDir = ReadIniString(u"SETUP", u"PATH", u"C:\\Program Files\\Halbrook\\Vornex2025\\", ini);
  } else if (g_bIs64BitOS) {
    g_strInstallDir = ReadIniString(u"x64", u"SETUP_DEST", u"C:\\Program Files (x86)\\Halbrook\\Vornex2025", ini);
  } else {
    g_strInstallDir = ReadIniString(u"x86", u"SETUP_DEST", u"C:\\Program Files\\Halbrook\\Vornex2025", ini);
  }
  g_strInstallDir.Trim();
  g_strInstallDir.TrimRight(u'\\');

  g_strLanguage = ReadIniString(u"RES", u"LANGUAGE", u"", ini);
  g_strLanguageLower = g_strLanguage;
  g_strLanguageLower.MakeLower();
  g_strLcid = LcidFromLanguage(g_strLanguage);

  g_nNetTest = ReadIniInt(u"RES", u"NetTest", 0, ini);
  ReadPackageSectionsOf(ini);

  g_nClassic = ReadIniInt(u"SETUP", u"CLASSIC", 0, ini);
  g_nNum = ReadIniInt(u"SETUP", u"NUM", 1, ini);
  g_crTextColor = RGB(ReadIniInt(u"SETUP", u"TEXTCLRR", 0, ini), ReadIniInt(u"SETUP", u"TEXTCLRG", 0, ini),
                      ReadIniInt(u"SETUP", u"TEXTCLRB", 0, ini));
  g_nBeta = ReadIniInt(u"SETUP", u"BETA", 0, ini);
  g_strMigrateFolderName = ReadIniString(u"MigrateCustomSettings", u"MIGRATEFOLDERNAME", u"", ini);
  g_strMigratePrevious = ReadIniString(u"MigrateCustomSettings", u"MIGRATEPREVIOUS", u"", ini);
  g_strMigrateExport = ReadIniString(u"MigrateCustomSettings", u"EXPORT", u"", ini);
  g_strMigrateImport = ReadIniString(u"MigrateCustomSettings", u"IMPORT", u"", ini);
  g_strMigrateReset = ReadIniString(u"MigrateCustomSettings", u"RESET", u"", ini);
  g_strMigrateVersion = ReadIniString(u"MigrateCustomSettings", u"VERSION", u"", ini);
  g_strGlobalServer = ReadIniString(u"InfoCollection", u"GlobalServer", u"", ini);
  g_strChannel = ReadIniString(u"InfoCollection", u"Channel", u"0000", ini);

  g_strSetupDir += u'\\';
  g_strPrivacyPolicyPath = g_strSetupDir + ReadIniString(u"SETUP", u"PrivacyPolicy", u"", ini);
  g_strSystemRequirePath = g_strSetupDir + ReadIniString(u"SETUP", u"SystemRequire", u"", ini);
  g_strLicenseAgreePath = g_strSetupDir + ReadIniString(u"SETUP", u"LicenseAgree", u"", ini);
  g_strIncludeList = ReadIniString(u"DependsDll", u"IncludeList", u"", ini);
  return CheckSetupIniValues();
}

BOOL ReadSetupIni() { return TakeSetupIni().Refused() ? FALSE : TRUE; }

CString SetupIniFolderKey() {
  if (g_nWow64 == 1) return u"[SETUP] PATH";
  return g_bIs64BitOS ? u"[x64] SETUP_DEST" : u"[x86] SETUP_DEST";
}

void ShowRegistryError(HWND hNotify, CString* said) {
  const CString text = CResText(2003, kRegistryError).GetText();
  if (said) *said = text;
  else ShowFailureBox(kTipOkOnly, text, hNotify);
}

CString SetupKeyPath() {
  const CString product = ProductWord();
  return u"SOFTWARE\\" + g_strCompanyName + u"\\" + product + u"\\" + product + u"_Setup\\";
}

namespace {
// The key's path below HKEY_LOCAL_MACHINE without its trailing backslash,
// as the run's texts name it.
CString SetupKeyShown() {
  CString key = SetupKeyPath();
  key.TrimRight(u'\\');
  return u"HKEY_LOCAL_MACHINE\\" + key;
}

// This run's hold of the setup key, and the name it holds: one of a
// process, kept until it ends.
std::mutex g_setupKeyHoldGuard;
HANDLE g_setupKeyHold = nullptr;
CString g_setupKeyHeld;
}  // namespace

CString SetupKeyHoldName() {
  CString key = SetupKeyShown();
  key.MakeUpper();
  const std::string bytes = key.ToUtf8();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  CString name = u"Global\\SetupKey.";
  for (unsigned int i = 0; i < size; ++i) {
    CString pair;
    pair.Format(u"%02x", digest[i]);
    name += pair;
  }
  return name;
}

CString MutexNotMade(const CString& name, DWORD error) {
  CString why;
  const CString problem(win32::LastMutexProblem());
  why.Format(problem.IsEmpty() ? u"its mutex %s could not be created (error %u)"
                               : u"its mutex %s could not be created (error %u): %s",
             name, error, problem);
  return why;
}

Refusal<> HoldSetupKey() {
  const CString name = SetupKeyHoldName();
  std::lock_guard lock(g_setupKeyHoldGuard);
  if (g_setupKeyHold && g_setupKeyHeld == name) return {};
  HANDLE hold = CreateMutexW(nullptr, TRUE, name);
  const DWORD made = GetLastError();
  if (!hold)
    return Refuse(u"the setup key " + SetupKeyShown() + u" cannot be held for this run: " + MutexNotMade(name, made));
  if (made == ERROR_ALREADY_EXISTS) {
    CloseHandle(hold);
    const CString product = ProductWord();
    return Refuse(u"another installation of " + product + u" is under way and holds the setup key " + SetupKeyShown() +
                  u", which every edition of " + product + u" shares: try again once it has ended");
  }
  g_setupKeyHold = hold;
  g_setupKeyHeld = name;
  return {};
}

CString SetupKeyHoldBoxText(const Refusal<>& refused) {
  CString text = refused.Why();
  if (!text.IsEmpty()) text.SetAt(0, win32::ToUpper(text[0]));
  return text + u".";
}

namespace engine_test {
void ForgetSetupKeyHold() {
  std::lock_guard lock(g_setupKeyHoldGuard);
  if (g_setupKeyHold) CloseHandle(g_setupKeyHold);
  g_setupKeyHold = nullptr;
  g_setupKeyHeld.Empty();
}
}  // namespace engine_test

namespace {
// The setup key as it was before this run first wrote it.
struct SetupKeyBefore {
  bool noted = false;
  CString existing;  // the deepest level of the key's path that was there
  struct Value {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
  };
  std::vector<std::pair<CString, Value>> values;
};
SetupKeyBefore g_setupKeyBefore;
const char16_t* const kSetupValues[] = {u"path", u"language", u"NUM", u"NetTest", u"RegLang"};

void NoteSetupKeyBefore(const CString& key) {
  if (g_setupKeyBefore.noted) return;
  g_setupKeyBefore.noted = true;
  CString path = key;
  path.TrimRight(u'\\');
  for (CString at = path; !at.IsEmpty();) {
    OwnedRegKey h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, at, 0, KEY_READ, h.put()) == ERROR_SUCCESS) {
      g_setupKeyBefore.existing = at;
      break;
    }
    const int slash = at.ReverseFind(u'\\');
    at = slash < 0 ? CString() : at.Left(slash);
  }
  if (g_setupKeyBefore.existing.CompareNoCase(path) != 0) return;
  OwnedRegKey h;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, h.put()) != ERROR_SUCCESS) return;
  for (const char16_t* name : kSetupValues) {
    SetupKeyBefore::Value value;
    DWORD size = 0;
    if (RegQueryValueExW(h.get(), name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
      value.data.resize(size);
      value.present = RegQueryValueExW(h.get(), name, nullptr, &value.type, value.data.data(), &size) == ERROR_SUCCESS;
      value.data.resize(size);
    }
    g_setupKeyBefore.values.emplace_back(CString(name), std::move(value));
  }
}
}  // namespace

namespace {
// A change the restore makes; false when the registry refused it (a value
// or key already gone is no failure).
bool Done(LSTATUS status) { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; }

bool PutSetupKeyBack() {
  CString path = SetupKeyPath();
  path.TrimRight(u'\\');
  if (g_setupKeyBefore.existing.CompareNoCase(path) == 0) {
    OwnedRegKey h;
    const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WRITE, h.put());
    if (opened != ERROR_SUCCESS) return Done(opened);
    bool ok = true;
    for (const auto& [name, value] : g_setupKeyBefore.values)
      ok = Done(value.present ? RegSetValueExW(h.get(), name, 0, value.type, value.data.data(),
                                               static_cast<DWORD>(value.data.size()))
                              : RegDeleteValueW(h.get(), name)) &&
           ok;
    return ok;
  }
  // The values this run wrote go first, whatever else the key holds by
  // now; then the levels the run made, deepest first: one that holds more
  // than the run put there (a key or value another program made since)
  // stays.
  {
    OwnedRegKey key;
    const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WRITE, key.put());
    if (opened != ERROR_SUCCESS) return Done(opened);
    for (const char16_t* name : kSetupValues)
      if (!Done(RegDeleteValueW(key.get(), name))) return false;
  }
  for (CString at = path; at.GetLength() > g_setupKeyBefore.existing.GetLength();) {
    OwnedRegKey h;
    DWORD subKeys = 0, values = 0;
    const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, at, 0, KEY_READ, h.put());
    if (opened != ERROR_SUCCESS) return Done(opened);
    if (RegQueryInfoKeyW(h.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
      return false;
    h.reset();
    if (subKeys != 0 || values != 0) return true;
    if (!Done(RegDeleteKeyW(HKEY_LOCAL_MACHINE, at))) return false;
    const int slash = at.ReverseFind(u'\\');
    if (slash < 0) return true;
    at = at.Left(slash);
  }
  return true;
}
}  // namespace

bool SetupRegistryWritten() { return g_setupKeyBefore.noted; }

void ForgetSetupKeyPathFound() {
  for (auto& [name, value] : g_setupKeyBefore.values)
    if (name == CString(u"path")) value.present = false;
}

BOOL RestoreSetupRegistry(CString* said) {
  if (!g_setupKeyBefore.noted) return TRUE;
  if (PutSetupKeyBack()) return TRUE;
  ShowRegistryError(nullptr, said);
  return FALSE;
}

BOOL WriteSetupRegistry(CString* said) {
  g_strProductWord = ProductWord();
  const CString key = SetupKeyPath();
  // Written only under this run's hold: another run's packages may be
  // reading the key by its path value.
  if (const Refusal<> held = HoldSetupKey(); held.Refused()) {
    if (said) *said = held.Why();
    else ShowFailureBox(kTipOkOnly, SetupKeyHoldBoxText(held), nullptr);
    return FALSE;
  }
  NoteSetupKeyBefore(key);
  OwnedRegKey h = OpenOrCreate(HKEY_LOCAL_MACHINE, key, KEY_READ | KEY_WRITE);
  if (!h) {
    ShowRegistryError(nullptr, said);
    return FALSE;
  }
  CString regLang = g_strLanguage;
  regLang.Replace(u"_", u"-");
  // A value that cannot be stored (a full disk) is told like a key that
  // cannot be created, once.
  bool stored = SetString(h.get(), u"path", g_strInstallDir);
  stored = SetString(h.get(), u"language", g_strLcid) && stored;
  stored = SetDword(h.get(), u"NUM", static_cast<DWORD>(g_nNum)) && stored;
  stored = SetDword(h.get(), u"NetTest", static_cast<DWORD>(g_nNetTest)) && stored;
  stored = SetString(h.get(), u"RegLang", regLang) && stored;
  h.reset();
  if (!stored) ShowRegistryError(nullptr, said);
  return stored ? TRUE : FALSE;
}

void WriteInstallDirToSetupIni() {
  const CString ini = GetProgramFolder() + u"\\Setup.ini";
  LPCWSTR section = (!g_bIs64BitOS || g_nWow64 == 1) ? u"x86" : u"x64";
  WritePrivateProfileStringW(section, u"SETUP_DEST", g_strInstallDir, ini);
}

BOOL WriteProductVersionKeys() {
  const CString product = ProductWord();
  const CString key = u"Software\\" + g_strCompanyName + u"\\" + product + u"\\" + g_strMigrateVersion + u"\\";
  CString language = g_strLanguageLower;
  language.Replace(u"_", u"-");
  // The key in HKEY_LOCAL_MACHINE, then in HKEY_CURRENT_USER; a key that
  // can be neither opened nor created is told and ends the writing.
  const auto writeBoth = [](const CString& path, const auto& write) {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      const OwnedRegKey h = OpenOrCreate(root, path, KEY_READ | KEY_WRITE);
      if (!h) {
        ShowRegistryError(nullptr);
        return false;
      }
      write(root, h.get());
    }
    return true;
  };
  if (!writeBoth(key, [&](HKEY, HKEY h) { SetString(h, u"CurVer", language); })) return FALSE;
  const bool written = writeBoth(key + language + u"\\", [](HKEY root, HKEY h) {
    SetString(h, u"LOCATION", g_strInstallDir);
    SetString(h, u"ProductName", g_strProductCaption);
    SetString(h, u"Version", g_strVersion);
    SetString(h, u"Platform", root == HKEY_LOCAL_MACHINE ? u"x86" : (g_nWow64 == 1 ? u"x64" : u"x86"));
  });
  return written ? TRUE : FALSE;
}
