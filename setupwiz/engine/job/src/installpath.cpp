#include "job/installpath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "engine/config.h"
#include "engine/installlog.h"
#include "engine/regkey.h"
#include "job/installjob.h"
#include "job/ownfiles.h"
#include "job/registration.h"
#include "runners/probes.h"
#include "runners/runners.h"
#include "win32core/codepage.h"
#include "win32core/file.h"
#include "win32core/heldfolder.h"
#include "win32core/ini.h"
#include "win32core/machine.h"
#include "win32core/want.h"
#include "win32core/wholefile.h"

namespace {
// The entry `spelled` of a held folder, which could not be opened for the
// want `error` of the run's own: not judged.
Refusal<> NotOpenedForAWant(const CString& spelled, int error) {
  SetLastError(error == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_TOO_MANY_OPEN_FILES);
  return Want(CString(win32::ShownName(spelled.str())) + u" could not be opened: " +
              CString(win32::OwnWantSaid(error)) + kNothingRefused);
}

bool IsRoot(const CString& path) {
  CString p = path;
  p.TrimRight(u'\\');
  if (p.IsEmpty()) return true;
  if (p.GetLength() == 2 && p[1] == u':') return path.GetLength() > 2;  // "C:\" (bare "C:" is a shape error)
  if (p.Left(2) == CString(u"\\\\")) {
    // \\server or \\server\share
    const int server = p.Find(u'\\', 2);
    return server < 0 || p.Find(u'\\', server + 1) < 0;
  }
  return false;
}

CString CollapseBackslashes(const CString& path) {
  // A UNC prefix keeps its two backslashes.
  const bool unc = path.Left(2) == CString(u"\\\\");
  CString rest = unc ? path.Mid(2) : path;
  while (rest.Find(u"\\\\") >= 0) rest.Replace(u"\\\\", u"\\");
  return unc ? CString(u"\\\\") + rest : rest;
}

// Files an installation writes, deletes or links to directly in the
// installation folder, besides the installer's own files it copies there.
const char16_t* const kFolderFiles[] = {
    u"install.log",  u"Quillby.dll",  u"Sorvane.dll", u"vnx.exe",     u"Dovecar.exe", u"Brimcote.exe",
    u"Yarrowby.exe", u"Lintrove.exe", u"Pardwell.exe", u"Ostrand.exe", u"Kelvey.exe",
};
const char16_t kUnregisterArgs[] = u" -UnRegserver -nologo";  // longer than " -Regserver -nologo"

// The units a derived path adds to the folder ("\" and the name).
int LongestSuffix() {
  std::size_t longest = 0;
  for (const char16_t* f : kFolderFiles) longest = std::max(longest, 1 + std::char_traits<char16_t>::length(f));
  for (const FileCopy& f : kInstallerOwnFiles)
    longest = std::max(longest, 1 + std::char_traits<char16_t>::length(f.to));
  for (const RemovedPackageFiles* set : {&InterfacePackageFiles(), &IfcPreviewPackageFiles(), &IfcExchangeFiles()})
    for (const char16_t* f : set->files)
      longest = std::max(longest, std::char_traits<char16_t>::length(set->subFolder) +
                                      std::char_traits<char16_t>::length(f));
  return static_cast<int>(longest);
}

// The quoted host program and its registration switches.
int RegistrationExtra() {
  return static_cast<int>(std::char_traits<char16_t>::length(u"\"\\vnx.exe\"") +
                          std::char_traits<char16_t>::length(kUnregisterArgs));
}

constexpr int kLogPathBytes = 259;
}  // namespace

Refusal<InstallPathFault> CheckInstallPath(CString& strPath) {
  using Fault = Refusal<InstallPathFault>;
  CString p = CollapseBackslashes(strPath);
  for (int at; (at = p.Find(u"\\ ")) >= 0;) p = p.Left(at);
  for (int at; (at = p.Find(u" \\")) >= 0;) p = p.Left(at);
  if (!p.IsEmpty() && p[p.GetLength() - 1] == u'\\') {
    p.TrimRight(u'\\');
    p += u'\\';
  }
  strPath = p;
  if (p.FindOneOf(u"\\/:") < 0) return Fault::Because(InstallPathFault::BadShape);
  if (IsRoot(p)) return Fault::Because(InstallPathFault::Root);
  const int c = p.Find(u':');
  const int b = p.Find(u'\\');
  if (c == 1 ? b != 2 : b != 0) return Fault::Because(InstallPathFault::BadShape);
  const CString tail = c == 1 ? p.Mid(3) : p.Mid(2);
  if (tail.FindOneOf(u"/:*?\"<>|") >= 0) return Fault::Because(InstallPathFault::InvalidCharacter);
  return Fault();
}

int MaxInstallFolderLength() {
  return std::min(MAX_PATH - 1 - LongestSuffix(), kRunnerCommandLineBuffer - 1 - RegistrationExtra());
}

Refusal<> CheckFolderFits(const CString& strFolder, const CString& strHelperPath) {
  CString reason;
  const int max = MaxInstallFolderLength();
  if (strFolder.GetLength() > max) {
    reason.Format(u"the folder is too long: %d characters, at most %d fit", strFolder.GetLength(), max);
    return Refuse(reason);
  }
  const std::string logPath = win32::ToCodePage((strFolder + u"\\install.log").view(), CP_ACP);
  if (static_cast<int>(logPath.size()) > kLogPathBytes) {
    reason.Format(u"the path of install.log takes %d bytes in the ANSI code page, at most %d fit",
                  static_cast<int>(logPath.size()), kLogPathBytes);
    return Refuse(reason);
  }
  const CString saved = g_strInstallDir;
  g_strInstallDir = strFolder;
  const int helper = BuildRegistrationHelperCommandLine(strHelperPath).GetLength();
  g_strInstallDir = saved;
  if (helper >= kHelperCommandLineBuffer) {
    reason.Format(u"the registration helper's command line would take %d characters, at most %d fit", helper,
                  kHelperCommandLineBuffer - 1);
    return Refuse(reason);
  }
  return {};
}

Refusal<> CheckFolderWritable(const CString& strFolder) {
  CString at = strFolder;
  at.TrimRight(u'\\');
  // The walk up ends at the drive's root, or at the share of a network
  // folder (\\server\share).
  CString top;
  if (at.GetLength() >= 2 && at[1] == u':') {
    top = at.Left(2);
  } else if (at.Left(2) == CString(u"\\\\")) {
    const int server = at.Find(u'\\', 2);
    const int share = server < 0 ? -1 : at.Find(u'\\', server + 1);
    top = share < 0 ? at : at.Left(share);
  }
  for (;;) {
    const bool drive = at.GetLength() == 2 && at[1] == u':';
    const DWORD attributes = GetFileAttributesW(drive ? at + u"\\" : at);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Refuse(at + u" is a file, not a folder");
      break;
    }
    // Nothing could be made below a drive or share that is not there.
    if (drive) return Refuse(u"the drive " + at + u" does not exist");
    if (!top.IsEmpty() && at.CompareNoCase(top) == 0) return Refuse(u"the network share " + top + u" cannot be reached");
    const int slash = at.ReverseFind(u'\\');
    if (slash <= 0) return {};  // no part of it is there to look at
    at = at.Left(slash);
  }
  return {};
}

Refusal<> NotRecorded(const CString& strFolder, const Refusal<>& looked) {
  const CString why = FolderRefusal(
      strFolder, Refuse(looked.Why() + u"; Setup runs as an administrator, so it records and links to a folder only "
                                       u"where its name still leads there and no other account can change that"));
  const DWORD error = GetLastError();
  WriteInstallLogInHeldFolder(u"Not recorded: " + why);
  SetLastError(error);
  return Refuse(why);
}

Refusal<> NoRecordsNaming(const CString& strFolder, const Refusal<>& looked, bool onlyWhereRecorded) {
  // A look that could not look judged nothing: every record stays, and the
  // want is said, with the folder.
  if (looked.Wanting()) {
    const CString why = FolderRefusal(strFolder, looked);
    const DWORD error = GetLastError();
    WriteInstallLogInHeldFolder(u"Not looked at: " + why);
    SetLastError(error);
    return looked.Saying(why);
  }
  const RemovedRecords records = RemoveRecordsNaming(strFolder);
  if (onlyWhereRecorded && records.Empty()) return {};
  return SayRecordsRemoved(NotRecorded(strFolder, looked), records, &WriteInstallLogInHeldFolder);
}

Refusal<> CheckFolderForAPackage(const HeldInstallFolder& folder) {
  const Refusal<> looked = folder.CheckRouteAtItsName();
  if (!looked.Refused()) return {};
  if (looked.Wanting()) return looked.Saying(FolderRefusal(folder.Spelled(), looked));
  return Refuse(FolderRefusal(
      folder.Spelled(), Refuse(looked.Why() + u"; Setup runs as an administrator and its packages write into the "
                                              u"folder by its name, so it starts one only where that name still leads "
                                              u"there and no other account can change that")));
}

Refusal<> CheckHeldFolderWritable(const HeldInstallFolder& folder) {
  // Made and removed in the folder's own descriptor: nothing is made by
  // name, nor before the folder is held.
  static const char kProbe[] = "~vnx-write-test";
  if (::mkdirat(folder.Fd(), kProbe, 0700) != 0) {
    if (errno == EEXIST) return {};
    constexpr DWORD kDiskFull = 112;
    const DWORD error = errno == ENOSPC ? kDiskFull : ERROR_ACCESS_DENIED;
    CString why;
    why.Format(u"nothing can be written in %s (error %u)", folder.Spelled(), error);
    SetLastError(error);
    return Refuse(why);
  }
  ::unlinkat(folder.Fd(), kProbe, AT_REMOVEDIR);
  return {};
}

CString RegistrationHelperName() { return g_nWow64 == 0 ? u"Cobbleton.exe" : u"Cobbleton_x64.exe"; }

CString RegistrationHelperPath() { return GetProgramFolder() + u"\\files\\" + RegistrationHelperName(); }

Refusal<> TakeCommandLineFolder(const CString& strValue, CString& strFolder) {
  CString value = strValue;
  value.TrimLeft(u'"');
  value.TrimRight(u'"');
  // The folder reaches the helpers' command lines in quotes.
  if (value.Find(u'"') >= 0) return Refuse(u"it holds a double quote");
  for (int i = 0; i < value.GetLength(); ++i)
    if (value[i] < 0x20) return Refuse(u"it holds a control character");
  const CString asGiven = CollapseBackslashes(value);
  CString checked = value;
  if (const Refusal<InstallPathFault> fault = CheckInstallPath(checked); fault.Refused()) {
    switch (fault.Why()) {
      case InstallPathFault::BadShape:
        return Refuse(u"it is not a folder path with a drive, such as C:\\Apps\\Vornex");
      case InstallPathFault::Root:
        return Refuse(u"it is the root of a drive or share");
      case InstallPathFault::InvalidCharacter:
        return Refuse(u"it holds one of / : * ? \" < > | after the drive");
    }
  }
  CString trimmedGiven = asGiven, trimmedChecked = checked;
  trimmedGiven.TrimRight(u'\\');
  trimmedChecked.TrimRight(u'\\');
  if (trimmedGiven != trimmedChecked)
    return Refuse(u"a blank beside a backslash would cut it to " + trimmedChecked);
  const bool drive = checked.GetLength() >= 2 && checked[1] == u':';
  if (!drive && checked.Left(2) != CString(u"\\\\")) return Refuse(u"it has no drive");
  // Folder names after the drive (or the share).
  CStringArray names;
  CString rest = trimmedChecked.Mid(drive ? 3 : 2);
  for (int at; (at = rest.Find(u'\\')) >= 0; rest = rest.Mid(at + 1)) names.Add(rest.Left(at));
  names.Add(rest);
  for (INT_PTR i = 0; i < names.GetSize(); ++i) {
    const CString& name = names[i];
    if (name == u"." || name == u"..") return Refuse(u"it holds the folder name \"" + name + u"\"");
    if (!name.IsEmpty() && (name.Right(1) == u"." || name.Right(1) == u" "))
      return Refuse(u"the folder name \"" + name + u"\" ends with a dot or a blank, which Windows drops");
  }
  // The system's own files are no place for a product (and its uninstall
  // would remove from there).
  WCHAR windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  const CString system(windows);
  if (!system.IsEmpty() && (trimmedChecked.CompareNoCase(system) == 0 ||
                            trimmedChecked.Left(system.GetLength() + 1).CompareNoCase(system + u"\\") == 0))
    return Refuse(u"it lies in the Windows folder " + system);
  if (Refusal<> tooLong = CheckFolderFits(trimmedChecked, RegistrationHelperPath()); tooLong.Refused()) return tooLong;
  strFolder = trimmedChecked;
  return {};
}

namespace {
// The language an Add/Remove entry's name "<caption>_<language>[ beta]"
// gives, case aside; false for an entry of no edition of the product.
bool EditionLanguageOf(const CString& name, CString& language) {
  const CString prefix = g_strProductCaption + u"_";
  const int beta = static_cast<int>(std::char_traits<char16_t>::length(kBetaSuffix));
  if (name.GetLength() <= prefix.GetLength() || name.Left(prefix.GetLength()).CompareNoCase(prefix) != 0) return false;
  language = name.Mid(prefix.GetLength());
  if (language.GetLength() > beta && language.Right(beta).CompareNoCase(kBetaSuffix) == 0)
    language = language.Left(language.GetLength() - beta);
  return !language.IsEmpty();
}
}  // namespace

std::vector<CString> ProductEntryKeys(LSTATUS* want) {
  if (want) *want = ERROR_SUCCESS;
  const auto wanting = [want](LSTATUS status) {
    if (want && *want == ERROR_SUCCESS && win32::IsOwnWantError(static_cast<DWORD>(status))) *want = status;
    return status;
  };
  std::vector<CString> keys;
  const CString own = ProductUninstallKey();
  OwnedRegKey entry;
  if (wanting(RegOpenKeyExW(HKEY_LOCAL_MACHINE, own, 0, KEY_READ, entry.put())) == ERROR_SUCCESS) keys.push_back(own);
  entry.reset();
  const CString uninstall = kUninstallEntriesKey;
  OwnedRegKey entries;
  if (wanting(RegOpenKeyExW(HKEY_LOCAL_MACHINE, uninstall, 0, KEY_READ, entries.put())) != ERROR_SUCCESS) return keys;
  std::vector<CString> others;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256] = {};
    DWORD length = 256;
    const LSTATUS status =
        wanting(RegEnumKeyExW(entries.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr));
    if (status == ERROR_NO_MORE_ITEMS || win32::IsOwnWantError(static_cast<DWORD>(status))) break;
    CString language;
    if (status != ERROR_SUCCESS || !EditionLanguageOf(CString(name), language)) continue;
    const CString key = uninstall + u"\\" + name;
    if (key.CompareNoCase(own) != 0) others.push_back(key);
  }
  // In one order whatever order the registry keeps them in.
  std::sort(others.begin(), others.end(), [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; });
  keys.insert(keys.end(), others.begin(), others.end());
  return keys;
}

namespace {
// Calls `visit` with the name and InstallLocation (without trailing
// backslashes) of every Add/Remove entry other than this edition's own that
// names a folder, up to the first refusal it gives, which it returns.
Refusal<> VisitOtherEntries(const std::function<Refusal<>(const CString&, const CString&)>& visit) {
  const CString uninstall = kUninstallEntriesKey;
  OwnedRegKey entries;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, uninstall, 0, KEY_READ, entries.put()) != ERROR_SUCCESS) return {};
  const CString own = ProductUninstallKey();
  for (DWORD i = 0;; ++i) {
    WCHAR name[256] = {};
    DWORD length = 256;
    const LSTATUS status = RegEnumKeyExW(entries.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    const CString entry = uninstall + u"\\" + name;
    if (entry.CompareNoCase(own) == 0) continue;
    OwnedRegKey key;
    CString location;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, entry, 0, KEY_READ, key.put()) != ERROR_SUCCESS ||
        !QueryString(key.get(), u"InstallLocation", 1024 * 2, location))
      continue;
    location.TrimRight(u'\\');
    if (location.IsEmpty()) continue;
    if (Refusal<> refused = visit(CString(name), location); refused.Refused()) return refused;
  }
  return {};
}
}  // namespace

Refusal<> CheckNoOtherEdition(const CString& strFolder) {
  CString folder = strFolder;
  folder.TrimRight(u'\\');
  return VisitOtherEntries([&](const CString& name, const CString& location) -> Refusal<> {
    if (location.CompareNoCase(folder) != 0) return {};
    return Refuse(u"it holds the installed edition " + name + u" (its Add/Remove entry names this folder)");
  });
}

namespace {
// The edition whose installed Setup.ini is in a folder, named as its
// Add/Remove entry would be. An edition installed silently has no entry:
// that file tells its language.
struct FolderEdition {
  CString language;  // as the file spells it
  CString name;      // EditionName
};
// FALSE when the folder held open as `dir` holds no Setup.ini naming a
// language. Read through the folder's descriptor, never by its name: the
// name may lead elsewhere by now.
BOOL ReadFolderEdition(int dir, FolderEdition& edition) {
  WCHAR buf[MAX_PATH] = {};
  win32::GetPrivateProfileStringIn(dir, u"Setup.ini", u"RES", u"LANGUAGE", u"", buf, MAX_PATH);
  CString language(buf);
  language.Trim();
  if (language.IsEmpty()) return FALSE;
  CString lower = language;
  lower.MakeLower();
  edition = {language, EditionName(lower, win32::GetPrivateProfileIntIn(dir, u"Setup.ini", u"SETUP", u"BETA", 0) == 1)};
  return TRUE;
}

// The same for a folder named: held by the route rule first, so that a
// folder the user's account could change names no edition (the hold that
// comes before the folder is acted on refuses it).
BOOL ReadFolderEdition(const CString& strFolder, FolderEdition& edition) {
  CString folder = strFolder;
  folder.TrimRight(u'\\');
  if (folder.IsEmpty()) return FALSE;
  const win32::ClosedFolder closed = win32::OpenClosedFolder(folder.str(), false);
  if (closed.fd < 0) return FALSE;
  const BOOL found = ReadFolderEdition(closed.fd, edition);
  ::close(closed.fd);
  return found;
}

// The edition the setup key names: its folder (`path`) and the installed
// Setup.ini there. Every installation writes the key, the silent one too,
// so this finds an edition that has no Add/Remove entry; a folder whose
// Setup.ini is gone (the edition removed) names none. So does a folder the
// user's account could change: a wizard run killed after its pages wrote
// the key leaves it naming a folder never made, where the user's own
// Setup.ini of another language would otherwise refuse every installation.
BOOL ReadSetupKeyEdition(CString& folder, FolderEdition& edition) {
  OwnedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SetupKeyPath(), 0, KEY_READ, key.put()) != ERROR_SUCCESS ||
      !QueryString(key.get(), u"path", 1024 * 2, folder))
    return FALSE;
  folder.TrimRight(u'\\');
  return ReadFolderEdition(folder, edition);
}

Refusal<> AnotherLanguageInstalled(const CString& edition, const CString& folder) {
  return Refuse(u"another language edition is installed: " + edition + u" in " + folder +
                u"; uninstall it before installing this one");
}
}  // namespace

BOOL OwnEditionInstalled() {
  if (g_bInstalled) return TRUE;
  CString folder;
  FolderEdition edition;
  if (!ReadSetupKeyEdition(folder, edition)) return FALSE;
  return edition.name.CompareNoCase(EditionName(g_strLanguageLower, g_nBeta == 1)) == 0 ? TRUE : FALSE;
}

Refusal<> CheckNoOtherLanguageEdition() {
  const Refusal<> entry = VisitOtherEntries([&](const CString& name, const CString& location) -> Refusal<> {
    CString language;
    if (!EditionLanguageOf(name, language)) return {};
    // The same language's other edition (beta or not) has a gate of its own.
    if (language.CompareNoCase(g_strLanguageLower) == 0) return {};
    return AnotherLanguageInstalled(name, location);
  });
  if (entry.Refused()) return entry;
  // An edition installed silently has no entry: the setup key, which it
  // took, names its folder.
  CString folder;
  FolderEdition edition;
  if (!ReadSetupKeyEdition(folder, edition) || edition.language.CompareNoCase(g_strLanguage) == 0) return {};
  return AnotherLanguageInstalled(edition.name, folder);
}

Refusal<> CheckNoOtherEditionToUninstall(const CString& strFolder) {
  if (Refusal<> refused = CheckNoOtherEdition(strFolder); refused.Refused()) return refused;
  FolderEdition edition;
  // The folder the maintenance flow holds is read as held, not held again.
  const int held = strFolder == g_strInstallDir ? HeldInstalledFolder() : -1;
  const BOOL found = held >= 0 ? ReadFolderEdition(held, edition) : ReadFolderEdition(strFolder, edition);
  if (!found || edition.language.CompareNoCase(g_strLanguage) == 0) return {};
  return Refuse(u"it holds the installed edition " + edition.name + u" (its Setup.ini names the language " +
                edition.language + u")");
}

CString FolderRefusal(const CString& strFolder, const Refusal<>& refused, bool inABox) {
  return CString(inABox ? u"Installation folder " : u"installation folder ") + strFolder +
         (refused.Wanting() ? u" could not be looked at: " : u" refused: ") + refused.Why();
}

CString FolderFaultAdvice(win32::FolderFault fault, bool maintained) {
  switch (fault) {
    case win32::FolderFault::kUserCanChange:
      if (maintained)
        return u"; an administrator must make it, and every folder above it, an administrator's that the user's "
               u"account cannot change before the product can be repaired, modified or removed";
      return u"; the installation runs as an administrator, so it goes only where the user's account can change no "
             u"folder from the drive's root down";
    case win32::FolderFault::kNoOneFolder:
      if (maintained) return u"; rename or remove one of them";
      return u"; rename or remove one of them, or give the folder's name as one of them is spelled";
    case win32::FolderFault::kNoWindowsName:
      return u"; rename it so that its name is UTF-8";
    default:
      return {};
  }
}

Refusal<> CheckFolderClosedToUser(const CString& strFolder) {
  win32::FolderFault fault = win32::FolderFault::kNone;
  const std::u16string why = win32::UserCanChangeFolder(strFolder.str(), &fault);
  if (why.empty()) return {};
  return Refuse(CString(why) + FolderFaultAdvice(fault, false));
}

HeldInstallFolder::~HeldInstallFolder() {
  if (m_fd >= 0) ::close(m_fd);
}

Refusal<> HeldInstallFolder::Hold(const CString& strFolder, std::vector<CString>* made) {
  win32::ClosedFolder folder = win32::OpenClosedFolder(strFolder.str(), true);
  if (made)
    for (const std::u16string& level : folder.made) made->push_back(CString(level));
  m_levels = std::move(folder.levels);
  const Refusal<> held = Take(std::move(folder));
  // A refused run takes away what it made.
  if (held.Refused()) {
    const DWORD error = GetLastError();
    UnmakeLevels();
    SetLastError(error);
  }
  return held;
}

Refusal<> HeldInstallFolder::Open(const CString& strFolder) {
  m_levels = {};  // a folder that is there is not this hold's to take away
  // A folder this run holds already is looked at once: it is taken as held
  // while its name, as the hold spelled it, still leads to it exactly (no
  // level of its route lets the user's account change that); one an
  // administrator has renamed, moved, linked or removed since is looked at
  // afresh, and refused as it is found.
  if (const int kept = DescriptorOfFolderHeldThisRun(strFolder); kept >= 0) {
    win32::ClosedFolder folder;
    folder.fd = ::fcntl(kept, F_DUPFD_CLOEXEC, 0);
    folder.spelled = strFolder.str();
    if (folder.fd >= 0) return Take(std::move(folder));
  }
  return Take(win32::OpenClosedFolder(strFolder.str(), false));
}

bool HeldInstallFolder::SameAtName(const CString& spelled, int fd) { return HeldAtItsName(spelled, fd); }

Refusal<> HeldInstallFolder::CheckAtItsName() const {
  if (SameAtName(m_spelled, m_fd)) return {};
  // Its name not walked for a want of the run's own: no judgement of it.
  if (const int error = errno; win32::IsOwnWant(error)) return NotOpenedForAWant(m_spelled, error);
  return Refuse(u"its name no longer leads to the folder Setup holds: a level of it was renamed, moved or removed "
                u"while Setup ran");
}

namespace {
// The Windows path of `name` in the folder `folder` (a drive's root keeps
// its one backslash).
CString InFolder(const CString& folder, const CString& name) {
  return folder.Right(1) == CString(u"\\") ? folder + name : folder + u"\\" + name;
}
}  // namespace

ReliedOn HeldInstallFolder::AsReliedOn(const CString& what, const CString& advice) const {
  ReliedOn entry;
  entry.what = what;
  entry.spelled = m_spelled;
  entry.fd = m_fd;
  entry.route = m_route;
  entry.advice = advice;
  return entry;
}

Refusal<> HeldInstallFolder::CheckRouteAtItsName() const { return LookAtReliedOn({AsReliedOn()}); }

ReliedOn HeldInstallFolder::AsReliedOnFile(const CString& name) const {
  ReliedOn entry;
  entry.fd = m_fd;
  entry.closed = false;  // the folder's own entry looks at its route
  entry.fileName = InFolder(m_spelled, name);
  if (m_fd >= 0) OpenReliedOnFile(m_fd, name, entry);
  return entry;
}

Refusal<> CheckWhatRecordsName(const HeldInstallFolder& folder) {
  // The folder's route first: one another account may change is refused
  // by it, and nothing in it is read, whatever that account put there.
  if (const Refusal<> route = folder.CheckRouteAtItsName(); route.Refused()) return route;
  // Windows finds a file whatever the case of its name: each entry of the
  // folder a record's name would lead to, found in the folder's one
  // listing (within its bound), is looked at as it is spelled, in one look
  // with the folder's route once more. A name that listing cannot answer
  // for is refused as the records' look refuses it.
  FolderNames listing;
  ReliedOnList list{folder.AsReliedOn()};
  for (const CString& name : RecordedFileNames()) {
    std::vector<CString> found;
    if (const int unread = listing.Find(folder.Fd(), name, found); unread != 0) {
      ReliedOn unknown;
      unknown.fd = folder.Fd();
      unknown.closed = false;
      unknown.fileName = InFolder(folder.Spelled(), name);
      unknown.fileError = unread;
      unknown.namesUnknown = true;
      list.push_back(unknown);
      continue;
    }
    for (const CString& spelled : found) list.push_back(folder.AsReliedOnFile(spelled));
  }
  const Refusal<> looked = LookAtReliedOn(list);
  for (const ReliedOn& entry : list)
    if (entry.file >= 0) ::close(entry.file);
  return looked;
}

Refusal<> HeldInstallFolder::OpenOwnFile(const CString& name, HeldFile& file) const {
  return OpenFile(name, file, false);
}

Refusal<> HeldInstallFolder::OpenMediumFile(const CString& name, HeldFile& file) const {
  return OpenFile(name, file, true);
}

namespace {
// Enters the levels of `name` before its last part ("files" of
// "files\x.exe") below the open folder `fd`, spelled `spelled`: each without
// following a link, and looked at as the folder is (no other account may
// change it). `level` gets the innermost level's descriptor, -1 where a
// level is not there (no refusal), and `name` its last part.
Refusal<> EnterLevels(int fd, CString spelled, CString& name, int& level) {
  level = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (level < 0) return NotOpenedForAWant(spelled, errno);
  for (int slash; level >= 0 && (slash = name.Find(u'\\')) >= 0; name = name.Mid(slash + 1)) {
    const CString step = name.Left(slash);
    spelled = InFolder(spelled, step);
    const bool named = !step.IsEmpty() && step != u"." && step != u"..";
    const int below =
        named ? ::openat(level, win32::Utf16ToUtf8(step.str()).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
              : -1;
    const int error = named ? errno : EINVAL;
    ::close(level);
    level = below;
    if (below < 0 && error == ENOENT) return {};
    CString why;
    if (below < 0) why = error == ELOOP || error == ENOTDIR ? u" is a link or a file, not a folder" : u" cannot be entered";
    else {
      ReliedOn entered;
      entered.fd = below;
      if (const Refusal<> may = LookAtReliedOn({entered}); may.Refused()) why = u": " + may.Why();
    }
    if (why.IsEmpty()) continue;
    if (level >= 0) ::close(level);
    level = -1;
    SetLastError(ERROR_ACCESS_DENIED);
    return Refuse(CString(win32::ShownName(spelled.str())) + why);
  }
  return {};
}
}  // namespace

Refusal<> HeldInstallFolder::OpenFile(const CString& name, HeldFile& file, bool medium) const {
  file.path = InFolder(m_spelled, name);
  if (m_fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return Refuse(u"Setup holds no folder to start or copy " + name + u" from");
  }
  // The folder first: what a package left open to another account is
  // never taken from, whatever the file in it looks like now.
  ReliedOn itself;
  itself.fd = m_fd;
  if (const Refusal<> may = LookAtReliedOn({itself}); may.Refused()) {
    const CString why = may.Why() + u"; Setup runs as an administrator, so it starts and copies nothing from a "
                                       u"folder another account may change";
    return Refuse(medium ? u"the folder it runs from, " + m_spelled + u", refused: " + why
                         : FolderRefusal(m_spelled, Refuse(why)));
  }
  CString last = name;
  int level = -1;
  if (Refusal<> refused = EnterLevels(m_fd, m_spelled, last, level); refused.Refused()) return refused;
  if (level < 0) return {};
  struct stat st {};
  win32::EntryFault fault = win32::EntryFault::kNone;
  const int fd = win32::OpenEntryFileIn(level, win32::Utf16ToUtf8(last.str()), st, &fault);
  const int error = errno;
  if (fd < 0 && fault == win32::EntryFault::kNotOpened && error == ENOENT) {
    ::close(level);
    return {};
  }
  if (fd < 0 && fault == win32::EntryFault::kNotOpened && win32::IsOwnWant(error)) {
    ::close(level);
    return NotOpenedForAWant(file.path, error);
  }
  const CString shown(win32::ShownName(file.path.str()));
  CString why;
  if (fault == win32::EntryFault::kNotOpened)
    why = error == ELOOP ? CString(u" is a link, not a file")
                         : CString(u" cannot be opened (") + CString(win32::Utf8ToUtf16(std::strerror(error))) + u")";
  else if (fault == win32::EntryFault::kNotLookedAt) why = u" cannot be looked at";
  else if (fault == win32::EntryFault::kFolder) why = u" is a folder, not a file";
  else if (fault == win32::EntryFault::kNotFile) why = u" is not a file";
  if (!why.IsEmpty()) {
    if (fd >= 0) ::close(fd);
    ::close(level);
    SetLastError(ERROR_ACCESS_DENIED);
    return Refuse(shown + why);
  }
  ReliedOn opened;
  opened.fd = level;
  opened.closed = false;  // looked at above, level by level
  opened.fileName = file.path;
  opened.file = fd;
  opened.anyOwner = medium;
  if (const Refusal<> refused = LookAtReliedOn({opened}); refused.Refused()) {
    ::close(fd);
    ::close(level);
    return refused;
  }
  // The file, and the folder it lies in, for a program started from it.
  file.fd = fd;
  file.folder = level;
  return {};
}

BOOL HeldInstallFolder::RemoveOwnFile(const CString& name) const {
  if (m_fd < 0) return FALSE;
  // Each folder of the name entered from the folder held as a file to be
  // opened there is (EnterLevels): none through a link, none that another
  // account may change.
  CString last = name;
  int at = -1;
  if (EnterLevels(m_fd, m_spelled, last, at).Refused() || at < 0) return FALSE;
  const std::string rest = win32::Utf16ToUtf8(last.str());
  struct stat st {};
  const bool removed = !rest.empty() && ::fstatat(at, rest.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       !S_ISDIR(st.st_mode) && (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR)) &&
                       ::unlinkat(at, rest.c_str(), 0) == 0;
  ::close(at);
  return removed ? TRUE : FALSE;
}

namespace {
// The file `name` of `folder`, opened by `open` (its own files' or the
// medium's look), copied into the folder `into` as `to`.
Refusal<> CopyFileOfInto(const HeldInstallFolder& folder,
                         Refusal<> (HeldInstallFolder::*open)(const CString&, HeldFile&) const, const CString& name,
                         const HeldInstallFolder& into, const CString& to) {
  HeldFile file;
  const Refusal<> opened = (folder.*open)(name, file);
  if (opened.Refused()) return opened;
  return CopyOpenedInto(file.fd, file.path, into, to);
}
}  // namespace

Refusal<> CopyHeldMediumFileInto(const HeldInstallFolder& folder, const CString& name, const HeldInstallFolder& into,
                                 const CString& to) {
  return CopyFileOfInto(folder, &HeldInstallFolder::OpenMediumFile, name, into, to);
}

Refusal<> CopyHeldFileInto(const HeldInstallFolder& folder, const CString& name, const HeldInstallFolder& into,
                           const CString& to) {
  return CopyFileOfInto(folder, &HeldInstallFolder::OpenOwnFile, name, into, to);
}

Refusal<> CopyOpenedInto(int from, const CString& fromName, const HeldInstallFolder& into, const CString& to) {
  const CString target = InFolder(into.Spelled(), to);
  // A pipe, a device or a socket at the name is no file a copy takes the
  // place of: refused, naming it, neither waited at nor replaced.
  struct stat there {};
  if (into.Fd() >= 0 && ::fstatat(into.Fd(), to.ToUtf8().c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(there.st_mode) && !S_ISDIR(there.st_mode) && !S_ISLNK(there.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return Refuse(NotCopied(fromName, target) + NotAFileSaid(there.st_mode));
  }
  if (from >= 0 && into.Fd() >= 0 && win32::CopyOpenFileIn(from, into.Fd(), to.str())) return {};
  const DWORD error = from < 0 ? ERROR_FILE_NOT_FOUND : into.Fd() < 0 ? ERROR_INVALID_HANDLE : GetLastError();
  CString why;
  why.Format(u"%s (error %u)", NotCopied(fromName, target), error);
  SetLastError(error);
  return Refuse(why);
}

void HeldInstallFolder::UnmakeLevels() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_levels.Remove();
}

int HeldInstallFolder::TakeOpenLevelOutOfView(win32::OutOfView& out, int& error, std::size_t& taken) {
  error = 0;
  if (m_spelled.IsEmpty()) return -1;
  return m_levels.TakeOpenOutOfView(out, m_spelled[0], error, &taken);
}

Refusal<> HeldInstallFolder::Take(win32::ClosedFolder folder) {
  // A folder held before is let go either way: a refused hold holds
  // nothing, and the levels it made are named in their own spelling, never
  // in an earlier folder's.
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_spelled.Empty();
  m_route.clear();
  m_fault = folder.fault;
  if (folder.fd < 0) {
    SetLastError(folder.error);
    if (folder.fault == win32::FolderFault::kOwnWant) return Want(CString(folder.problem) + kNothingRefused);
    return Refuse(CString(folder.problem));
  }
  m_fd = folder.fd;
  m_spelled = CString(folder.spelled);
  // The route as it is now, for the final look to tell a level that was
  // replaced since (CheckRouteAtItsName).
  m_route = RouteOf(m_spelled, m_fd);
  return {};
}

Refusal<> CheckInstallationFolder(const CString& strFolder, bool closedLookedAt) {
  // The medium's drive is the medium's own folder (a disc's, or the folder
  // it was copied into), never the machine's: nothing is installed there,
  // and no record names it.
  if (const char16_t medium = win32::MediumDrive();
      medium && strFolder.GetLength() >= 2 && strFolder[1] == u':' && win32::ToUpper(strFolder[0]) == medium)
    return Refuse(CString(std::u16string{medium, u':'}) +
                  u" is the drive of the installation medium, whose folder is the medium's own: Setup installs into "
                  u"no folder of its medium; choose a folder on another drive");
  if (!closedLookedAt)
    if (Refusal<> refused = CheckFolderClosedToUser(strFolder); refused.Refused()) return refused;
  if (Refusal<> refused = CheckFolderWritable(strFolder); refused.Refused()) return refused;
  return CheckNoOtherEdition(strFolder);
}

Refusal<> TakeTypedFolder(const CString& strTyped, CString& strFolder, bool closedLookedAt) {
  CString folder;
  if (Refusal<> refused = TakeCommandLineFolder(strTyped, folder); refused.Refused()) return refused;
  if (Refusal<> refused = CheckInstallationFolder(folder, closedLookedAt); refused.Refused()) return refused;
  strFolder = folder;
  return {};
}

Refusal<> TakeSetupIniFolder() {
  const Refusal<> refused = TakeCommandLineFolder(g_strInstallDir, g_strInstallDir);
  if (!refused.Refused()) return {};
  return Refuse(u"Setup.ini: " + SetupIniFolderKey() + u" \"" + g_strInstallDir + u"\" refused: " + refused.Why());
}
