// The installer's configuration: Setup.ini beside the program, read once at
// start-up into process-wide globals, and the registry values that keep
// part of it for the host product.
#pragma once

#include "engine/refusal.h"
#include "win32core/cstring.h"
#include "win32core/types.h"

// One optional package ([sub<i>] of Setup.ini).
struct SetupPackage {
  WCHAR name[260];
  WCHAR description[260];
  WCHAR package[260];  // ";"-separated installer files
  int check;           // 1: selected for installation
  int enable;          // initial enabled state of the page's check box
  bool remove;         // installed and deselected in a modification
  int showFlag;        // kShowRequired, kShowIfcExchange or kShowArchInterface
  bool show;           // listed on the pages
};

// What a package's showFlag says of it.
// With check 1, a package the pages show ticked and disabled.
inline constexpr int kShowRequired = 0;
// Deselected in a modification, removes the IFC exchange component's files.
inline constexpr int kShowIfcExchange = 1;
// The interface package for an outside architecture application: the
// feature page ticks it when its files are in the installation folder.
inline constexpr int kShowArchInterface = 4;

// The largest [packnum] count taken. Controls made per package get the ids
// 3001 + i and 4001 + i, so more than 1000 packages cannot be shown; a
// count outside 0..1000 gives an empty list.
inline constexpr int kMaxPackageCount = 1000;

extern CString g_strSetupDir;
extern CString g_strProductCaption;
extern CString g_strCompanyName;
extern CString g_strVersion;
extern int g_nWow64;
extern CString g_strInstallDir;
extern CString g_strLanguage;
extern CString g_strLanguageLower;
extern CString g_strLcid;
extern int g_nNetTest;
extern int g_nPackageCount;
extern SetupPackage* g_pPackages;
extern int g_nShownPackageCount;
extern int g_nClassic;
extern int g_nNum;
extern COLORREF g_crTextColor;
extern int g_nBeta;
extern CString g_strMigrateFolderName;
extern CString g_strMigratePrevious;
extern CString g_strMigrateExport;
extern CString g_strMigrateImport;
extern CString g_strMigrateReset;
extern CString g_strMigrateVersion;
extern CString g_strGlobalServer;
extern CString g_strChannel;
extern CString g_strPrivacyPolicyPath;
extern CString g_strSystemRequirePath;
extern CString g_strLicenseAgreePath;
extern CString g_strIncludeList;
// The values of g_nSetupMode. It stays a plain int: the pages store the
// maintenance choice into it as a number.
enum SetupMode : int {
  kSetupFresh = 0,  // a fresh installation
  kSetupModify = 1,
  kSetupRepair = 2,
  kSetupUninstall = 3,
};
extern int g_nSetupMode;
extern int g_bShowInfoPage;
extern CString g_strProductWord;

// Set by the system probes.
extern int g_bIs64BitOS;
extern int g_bInstalled;
extern int g_bInstalled64;
extern int g_nOfficeBitness;
extern CString g_strDotNetVersion;

// Reads Setup.ini beside the program (through the held folder, where
// there is one) into the configuration. Refused, with
// what was wrong, when it is not a regular file that can be read, when it
// holds none of the sections read here, or when a value cannot be used as
// it stands: COMPANYNAME and the MigrateCustomSettings folder and shortcut
// names must each be a single folder or file name, VERSION and LANGUAGE
// (placed unquoted into the registration helper's command line) hold no
// blank or double quote.
Refusal<> TakeSetupIni();
// TakeSetupIni, TRUE when nothing was refused.
BOOL ReadSetupIni();
// Frees the package array and reads [packnum] count and the [sub<i>]
// sections of the given INI file into a new one; sets g_nPackageCount and
// g_nShownPackageCount.
void ReadPackageSections(const CString& strIniPath);
// The same of the file Setup.ini in the open folder `folder`, through its
// descriptor (a link at the name is no file); and of the medium's Setup.ini,
// through the folder HoldProgramFolder holds where it holds it.
void ReadPackageSectionsIn(int folder);
void ReadMediumPackageSections();
// The folder the running program lies in, held for the rest of the run
// (HoldProgramFolder gives its descriptor): from then on its Setup.ini
// (TakeSetupIni, ReadMediumPackageSections) and its resource library
// (LoadResourceLibrary) are read through that descriptor, never by the
// folder's name, which an administrator's rename may have given to
// another folder since. -1 (the start, and a run that holds none): read
// by their paths.
void SetHeldProgramFolder(int fd);
int HeldProgramFolder();
// The installed product's folder as the maintenance flow holds it
// (HoldMaintainedFolder gives its descriptor and spelling): while
// g_strInstallDir is that spelling, the pages' looks at the installed
// product read through it, never by the folder's name; otherwise (a fresh
// installation's folder) by their paths. Whether the file `name` (one
// level, a link not counted) is in the installation folder; an integer of
// its Setup.ini as GetPrivateProfileIntW reads it.
void SetHeldInstalledFolder(int fd, const CString& spelled);
// That folder's descriptor while g_strInstallDir is its spelling; -1
// otherwise.
int HeldInstalledFolder();
bool InstalledFolderHasFile(const CString& name);
int InstalledSetupIniInt(LPCWSTR section, LPCWSTR key, int fallback);
// The Setup.ini section of the package numbered `number`, from 1: "sub1".
CString PackageSection(int number);
// Frees the package array (g_pPackages becomes null, the count 0).
void FreePackages();
// Frees the package array and makes one of `count` empty records (none for
// a count below 1); sets g_pPackages and g_nPackageCount.
SetupPackage* NewPackages(int count);
// The Windows language id (decimal text) of a language-pack name.
CString LcidFromLanguage(const CString& strLanguage);

// Where Setup.ini names the installation folder for this product and
// system: "[SETUP] PATH", "[x64] SETUP_DEST" or "[x86] SETUP_DEST".
CString SetupIniFolderKey();

// Tells that registry values could not be created or stored: the box of
// text 2003 (OK only); with `said` given (a silent run, which shows no
// box), no box, and `said` gets the text the box would show.
void ShowRegistryError(HWND hNotify, CString* said = nullptr);

// The setup key below HKLM, "SOFTWARE\<company>\<product word>\<product
// word>_Setup\": every language edition of the product writes its folder
// (`path`) and language (`RegLang`) there, also a silent installation.
CString SetupKeyPath();
// The run's hold of the setup key: two runs that share the key (two
// editions of one company's product) never act on it at once, since every
// package installs into the folder its path value names. Taken before the
// run's first write of the key, kept to the run's end: a named mutex
// (SetupKeyHoldName) made in this process, closed with it. Nothing is
// refused once this run holds it; refused, with the reason (another run
// under way holds the key, or the mutex could not be made), where it
// cannot: the caller then writes nothing.
Refusal<> HoldSetupKey();
// The mutex's name: "Global\SetupKey." and the SHA-256 digest, in hex, of
// the key's full path (HKEY_LOCAL_MACHINE\...) in UTF-8 as the registry
// compares key names, case aside (upper-cased), without its trailing
// backslash: every spelling of the key holds the one mutex, and the name
// is as short for every company's name.
CString SetupKeyHoldName();
// A named mutex this thread's CreateMutexW of `name` could not make, with
// its error: "its mutex <name> could not be created (error <n>)", and the
// host's reason after ": " where the machine gives one
// (win32::LastMutexProblem).
CString MutexNotMade(const CString& name, DWORD error);
// HoldSetupKey's refusal as a box says it: its first letter a capital, a
// full stop at its end.
CString SetupKeyHoldBoxText(const Refusal<>& refused);
// FALSE where a value could not be stored, told as ShowRegistryError tells
// it (to `said`, where given), and where the key cannot be held for this
// run (HoldSetupKey), told so in an OK box (to `said`) and nothing written.
BOOL WriteSetupRegistry(CString* said = nullptr);
// Puts the setup key back as it was before this run's first
// WriteSetupRegistry: the values it wrote removed or given their old data
// again, and the key and the levels above it that the run made removed.
// A roll-back does it: a failed fresh installation would otherwise leave a
// key naming a folder with nothing installed in it. Nothing when this run
// wrote none. A change the registry refuses is told in the registry box
// (text 2003), as a value that cannot be stored is (to `said`, where
// given): FALSE then.
BOOL RestoreSetupRegistry(CString* said = nullptr);
// Whether this run has written the setup key (WriteSetupRegistry).
bool SetupRegistryWritten();
// The setup key's path as this run found it is one a look has removed
// since (it named what the look refused): the key put back as the run
// found it (RestoreSetupRegistry) has no path value.
void ForgetSetupKeyPathFound();
namespace engine_test {
// Lets go of the hold of an earlier case's machine.
void ForgetSetupKeyHold();
}  // namespace engine_test
void WriteInstallDirToSetupIni();
BOOL WriteProductVersionKeys();

// The program's folder: its module path up to the last backslash, without it.
CString GetProgramFolder();
