// Questions the installer asks of the machine (rights, version,
// architecture, .NET, Excel, the 3D-mouse driver, the installed edition,
// free space), and finding and stopping running copies of the product.
// Every probe turns a failed system call into its negative result; only
// CheckDiskSpace shows messages itself.
#pragma once

#include <map>
#include <string>

#include "engine/refusal.h"
#include "runners/runners.h"
#include "win32core/cstring.h"
#include "win32core/types.h"

// .NET version text -> the two-digit form the Excel-table package takes.
extern const std::map<CString, CString> g_mapDotNetVersions;

BOOL IsRunAsAdmin();
BOOL IsAdminGroupMember();
// Sets g_bIs64BitOS from the native processor architecture.
void DetectNativeArch();
// A value of HKLM\Software\Microsoft\Windows NT\CurrentVersion; empty on failure.
CString ReadWindowsNtValue(const CString& strName);
BOOL IsWindows10OrLater();
// Sets g_strDotNetVersion to a key of g_mapDotNetVersions (TRUE), or empties it.
BOOL DetectDotNetVersion();
BOOL HasDotNetFramework();
// Sets g_nOfficeBitness (0 32-bit, 1 64-bit) when Excel is found.
BOOL ProbeOfficeBitness();
// bits: 32, 64 or -1 (another machine); FALSE when the file cannot be read.
BOOL GetPeBitness(const CString& strPath, int& bits);
// The 3D-mouse driver's configuration folder with a trailing backslash, or
// empty; it looks only.
CString Get3DMouseCfgFolder();
// Copies the product's plug-in description into that folder, held as the
// installation folder is (win32::OpenClosedFolder; its missing levels made
// and logged), as a file made new through the folder's descriptor. The
// description, kMousePluginXml of the installation folder, is read from
// the file `open` opens (OpenJobFolderFile: through the folder the job
// holds, never by its name; nothing there: no file). A folder the user's
// account could change, or a description `open` refuses, is left as it
// is: nothing read from it, nothing made, nothing written, and one line of
// install.log names it and why.
inline constexpr const char16_t* kMousePluginXml = u"plugins\\Tamsel.bundle\\contents\\resources\\Win10\\Tamsel.xml";
BOOL Copy3DMousePluginXml(Refusal<> (*open)(const CString& name, HeldFile& file));

// The id of a running copy of the product's program `exe` (in the optional
// sub-folder of the installation folder), 0 when none.
DWORD FindProductProcess(const CString& strExe, LPCWSTR lpszSubFolder = nullptr);
CString GetProcessImagePath(DWORD dwProcessId);
CString DevicePathToDosPath(const char* lpszDevicePath);
HWND FindProcessWindow(DWORD dwProcessId);
void StopHelperProcesses(BOOL bGraceful);
BOOL TerminateProcessById(DWORD dwProcessId);
BOOL TerminateProcessesByName(const CString& strName);

// Reads the installed product's Add/Remove entry (a key below HKLM). The
// folder it names is read from only where it passes the route rule, and is
// then kept held for the run (KeepHeldFolder).
void ProbeInstalledProduct(const CString& strUninstallKey);

// The folders this run holds by descriptor until it ends, each in its
// levels' own spelling: a later hold of the same folder, so spelled, takes
// it as held instead of looking at every level, and all below it, again,
// while the name still leads to it so (HeldAtItsName); one an
// administrator has renamed, moved, linked or removed since is looked at
// afresh. The caller keeps `fd` open for the rest of the run.
void KeepHeldFolder(int fd, const CString& spelled);
// Whether a folder so spelled is kept and its name still leads to it.
bool IsFolderHeldThisRun(const CString& spelled);
// The descriptor kept for the folder so spelled whose name still leads to
// it, or -1 when none is.
int DescriptorOfFolderHeldThisRun(const CString& spelled);
// The one rule of a hold taken again: whether the Windows name `spelled`,
// walked from its drive's folder level by level exactly as spelled and
// through no link, leads to the open folder `fd`. Where not, errno is why
// the walk stopped short of it (a want of the run's own among them), or 0
// where it reached another folder.
bool HeldAtItsName(const CString& spelled, int fd);
void ProbeSameEdition();
void ProbeOtherEdition();

// 1 enough space (500 MiB), 2 not enough, 0 the query failed; the last two
// show their message over the notify window.
int CheckDiskSpace(const CString& strFolder, HWND hNotify);
inline constexpr unsigned long long kRequiredFreeBytes = 524288000ull;

// Conversions of texts through the ANSI code page and to numbers. The two
// buffers are new[] arrays with a terminator, freed by the caller.
char* NewAnsiString(const CString& str);
char16_t* NewWideString(const char* bytes);
CString AnsiToCString(const std::string& bytes);
std::string CStringToAnsi(const CString& str);
// The trimmed text read with "%f"; 0 when it holds no number.
double ScanDouble(CString str);
int TextToInt(const CString& str);
double TextToDouble(const CString& str);

// A package item of Setup.ini names one file of the medium's folder: no
// path separator, no drive, no "..".
BOOL IsPackageFileName(const CString& strItem);
// Every ";"-separated item of a package text (as the install job walks it)
// is a single file name.
BOOL IsPackageListSafe(const CString& strPackages);
