// The product's registration: its Add/Remove entry and install.log lines,
// the shortcuts, each made in its folder held, and the registered owner.
// The look at these records once written is records_read.cpp (what the
// machine holds), records_judge.cpp (the rules) and records_remove.cpp
// (what it refuses, removed or taken out of view).
#include "job/registration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>
#include <utility>

#include "engine/config.h"
#include "engine/installlog.h"
#include "engine/regkey.h"
#include "engine/restext.h"
#include "engine/tipbox.h"
#include "job/installjob.h"
#include "job/installpath.h"
#include "job/shelllink.h"
#include "records.h"
#include "runners/runners.h"
#include "win32core/closedfolder.h"
#include "win32core/codepage.h"
#include "win32core/file.h"
#include "win32core/machine.h"
#include "win32core/wholefile.h"
#include "win32core/registry.h"
#include "win32process/serverlibraries.h"

CString g_strUserName;
CString g_strOrganization;

namespace records {

BOOL LocationFolder(int nLocation, CString& folder) {
  WCHAR buf[MAX_PATH] = {};
  BOOL ok = FALSE;
  switch (nLocation) {
    case kShortcutDesktop: ok = GetCommonDesktopFolder(buf); break;
    case kShortcutStartMenu: ok = GetCommonProgramsFolder(buf); break;
    case kShortcutQuickLaunch: ok = GetQuickLaunchFolder(buf); break;
    default: return FALSE;
  }
  if (!ok) return FALSE;
  folder = CString(buf);
  folder.TrimRight(u'\\');
  return TRUE;
}

}  // namespace records

namespace {

using records::LocationFolder;

const char16_t kRegistryCreateError[] = u"Error\uFF1AUnable to Create the registry information!";
const char16_t kRegistryQueryError[] = u"Error\uFF1AUnable to query the registry information!";
// The maker's web address, the built-in default of text 1998.
const char16_t kHelpLink[] = u"https://www.halbrook.example/vornex";
// The installation folder's files the Add/Remove entry names: its icon and
// its uninstall command.
const char16_t kIconFile[] = u"vnx.exe";
const char16_t kUninstallFile[] = u"setup.exe";

void LogRegStr(const CString& key, LPCWSTR name, const CString& value) {
  CString line;
  line.Format(u"WriteRegStr: \"HKEY_LOCAL_MACHINE\\%s\" \"%s\"=\"%s\"", key, name, value);
  WriteInstallLog(line);
}

// A shortcut folder held by descriptor while a shortcut is made in it, and
// the name it is known by from then on.
struct ShortcutFolder {
  ShortcutFolder() = default;
  ShortcutFolder(const ShortcutFolder&) = delete;
  ShortcutFolder& operator=(const ShortcutFolder&) = delete;
  ~ShortcutFolder() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  CString wanted;   // the folder asked for, without a trailing backslash
  CString spelled;  // as held, without a trailing backslash
  CString refused;  // why it is not held, where it fails its rule
  bool missing = false;  // not held since it (or a level of it) is not there
};

bool IsUsersAccount(const struct stat& st, long user) {
  return user >= 0 && static_cast<long>(st.st_uid) == user;
}

// Why the user's account `user` could change the level `st` (open as `fd`),
// one it does not own: its mode lets it write there and move or replace
// another's entries (the others' write bit, or the group's where the group
// is the account's), or the level has an access list of its own, which
// this rule does not read; empty when neither.
CString OpenToUser(int fd, const struct stat& st, long user) {
  const bool sticky = (st.st_mode & S_ISVTX) != 0;
  const bool groupWrites = (st.st_mode & S_IWGRP) && static_cast<long>(st.st_gid) == user;
  if (!sticky && ((st.st_mode & S_IWOTH) || groupWrites)) return u"the user's account may write in it";
  if (::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) > 0) return u"it has an access list";
  return {};
}

// Opens the Quick Launch folder, which lies in the user's own profile: the
// user's account may change what is there by design, so it cannot pass the
// rule of the folders the installation writes in. Each level from the
// drive's folder down is entered as an entry of the level above, never
// through a link; the levels above the profile (the first level of the
// user's account) are closed to that account. Nothing is made.
void OpenProfileFolder(const CString& folder, ShortcutFolder& out) {
  const std::u16string& name = folder.str();
  std::filesystem::path drive;
  if (name.size() < 3 || name[1] != u':' || !win32::MapPath(name.substr(0, 3), drive)) {
    out.refused = CString(win32::ShownName(name)) + u" has no drive";
    return;
  }
  // Each level as the name spells it, the drive's folder first.
  std::vector<CString> shown{CString(name.substr(0, 3))};
  for (const std::string& level : win32::WindowsLevels(name.substr(2)))
    shown.push_back((shown.size() == 1 ? shown[0] : shown.back() + u"\\") + CString(win32::Utf8ToUtf16(level)));
  for (CString& level : shown) level = CString(win32::ShownName(level.str()));
  const long user = win32::GetMachineInfo().userAccount;
  bool inProfile = false;
  win32::WalkRules rules;
  // A "." or ".." level would leave the profile by a name past which
  // nothing is looked at any more.
  rules.dotsRefused = true;
  rules.reached = [&](int fd, std::size_t level) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return true;
    inProfile = inProfile || IsUsersAccount(st, user);
    if (inProfile || user < 0) return true;
    const CString why = OpenToUser(fd, st, user);
    if (!why.IsEmpty()) out.refused = shown[level] + u": " + why + u", and it lies above the user's profile";
    return why.IsEmpty();
  };
  const win32::Walked walked = win32::WalkWindowsName(name, rules);
  if (walked.error == 0 && !walked.stopped) {
    out.fd = walked.fd;
    out.spelled = folder;
    return;
  }
  if (walked.fd >= 0) ::close(walked.fd);
  if (walked.stopped) return;
  const int error = walked.error;
  out.refused = shown[std::min(walked.failed, shown.size() - 1)] +
                (error == ELOOP     ? u" is a link, never followed here"
                 : error == EINVAL  ? u" is named . or .., never followed here"
                 : error == ENOTDIR ? u" is not a folder"
                 : error == ENOENT  ? u" is not there"
                                    : u" cannot be entered");
  out.missing = error == ENOENT;
}

// Holds the folder a shortcut of the location is made in (for the Start
// menu, the product's folder below its programs folder, and `subFolder`
// below that when given), by the rule of the folders the installation
// writes in (win32::OpenClosedFolder): the desktop as it is, the Start
// menu's levels made where missing and logged as the product's folders.
// The Quick Launch folder is held by its own rule (OpenProfileFolder).
// FALSE when there is no such folder to hold, or its levels cannot be
// logged (silently, as the shortcut's own failures are); `out.refused`
// says why a folder is not held.
BOOL HoldShortcutFolder(int nLocation, const CString* subFolder, ShortcutFolder& out) {
  CString location;
  if (!LocationFolder(nLocation, location)) return FALSE;
  if (nLocation == kShortcutQuickLaunch) {
    out.wanted = location;
    OpenProfileFolder(location, out);
    return out.fd >= 0 || !out.refused.IsEmpty();
  }
  CString wanted = location;
  if (nLocation == kShortcutStartMenu) {
    wanted += u"\\" + g_strProductCaption;
    if (subFolder) wanted += u"\\" + *subFolder;
  }
  out.wanted = wanted;
  win32::ClosedFolder held = win32::OpenClosedFolder(wanted.str(), nLocation == kShortcutStartMenu);
  if (held.fd < 0) {
    held.levels.Remove();
    out.refused = CString(held.problem);
    // Not looked at for a want of the run's own: left out as for a
    // refusal, and the run ends failing, saying that want.
    if (held.fault == win32::FolderFault::kOwnWant) out.refused = Want(out.refused + kNothingRefused).Why();
    return TRUE;
  }
  out.fd = held.fd;
  out.spelled = CString(held.spelled);
  if (nLocation != kShortcutStartMenu) return TRUE;
  std::vector<CString> made;
  for (const std::u16string& level : held.made) made.push_back(CString(level));
  if (!LogHeldProductFolders(location + u"\\", out.spelled + u"\\", made)) {
    // A folder the log does not name would never be removed: the levels
    // made are taken away again.
    const DWORD error = GetLastError();
    ::close(out.fd);
    out.fd = -1;
    held.levels.Remove();
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL SaveShortcut(const CString* pSubFolder, const CString& strLinkName, const CString& strTarget,
                  const CString* pArguments, int nLocation) {
  ShortcutFolder folder;
  if (!HoldShortcutFolder(nLocation, pSubFolder, folder)) return FALSE;
  const CString fileName = strLinkName + u".lnk";
  if (folder.fd < 0) {
    // Left out, and said: nothing is made or written in a folder that
    // fails its rule.
    WriteInstallLog(fileName + u" not made: \"" + CString(win32::ShownName(folder.wanted.str())) + u"\" refused: " +
                    folder.refused);
    return FALSE;
  }
  const CString path = folder.spelled + u"\\" + fileName;
  CShellLink link;
  link.SetPath(strTarget);
  if (pArguments) link.SetArguments(*pArguments);
  link.SetWorkingDirectory(g_strInstallDir);
  win32::EntryId madeNew;
  // The Quick Launch folder is the user's to change: its link is made new
  // or not at all, never put over an entry there.
  if (!link.SaveIn(folder.fd, fileName, nLocation != kShortcutQuickLaunch, &madeNew)) return FALSE;
  // The log names the link by the folder's name, which the uninstall
  // removes it by: made in the folder held, it is logged only while that
  // name still leads there. One renamed, moved or replaced since (whatever
  // another account put at the name then) has the link made new taken
  // away again and said, never a line that names another's entry.
  if (const Refusal<> moved = CheckFolderRoute(folder.spelled, folder.fd, false); moved.Refused()) {
    RemoveMadeLink(folder.fd, fileName, madeNew);
    WriteInstallLog(fileName + u" not made: \"" + CString(win32::ShownName(folder.spelled.str())) + u"\" refused: " +
                    moved.Why());
    return FALSE;
  }
  CString line;
  line.Format(u"CreateShortCut: out: \"%s\", in: \"%s \", icon: ,0, sw=0, hk=0", path, strTarget);
  // The uninstall removes the shortcuts the log names: one made new that
  // the log cannot name would stay behind for good. One that was there (a
  // repair's, a modification's) is the installation's own, and stays.
  if (!WriteInstallLog(line)) {
    RemoveMadeLink(folder.fd, fileName, madeNew);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

CString ProductUninstallKey() { return EditionUninstallKey(g_nBeta == 1); }

std::vector<ProductShortcut> ProductShortcuts() {
  const CString program = g_strInstallDir + u"\\" + kIconFile;
  CString desktopName = g_strProductCaption;
  if (g_nBeta == 1) desktopName += u" beta";
  CString language = g_strLanguageLower;
  language.Replace(u'_', u'-');
  CString pardwell, arguments;
  pardwell.Format(u"%s\\Pardwell.exe", g_strInstallDir);
  arguments.Format(u"/company '%s' /product '%s' /language '%s' /version '%s'", g_strCompanyName, g_strProductWord,
                   language, g_strMigrateVersion);
  return {
      {kShortcutDesktop, false, desktopName, program, {}},
      {kShortcutStartMenu, false, g_strProductCaption, program, {}},
      {kShortcutStartMenu, false, Text(2008, u"Uninstall Vornex 2025"), g_strInstallDir + u"\\" + kUninstallFile, {}},
      {kShortcutStartMenu, false, Text(2019, u"Office OLE Drawing Object Converter"),
       g_strInstallDir + u"\\Brimcote.exe", {}},
      {kShortcutStartMenu, false, Text(2043, u"Tool Palettes Import Tool"), g_strInstallDir + u"\\Yarrowby.exe", {}},
      {kShortcutStartMenu, false, Text(2060, u"Attach Digital Signatures"), g_strInstallDir + u"\\Lintrove.exe", {}},
      {kShortcutStartMenu, true, g_strMigratePrevious, pardwell, arguments},
      {kShortcutStartMenu, true, g_strMigrateExport, g_strInstallDir + u"\\Ostrand.exe", u"/e"},
      {kShortcutStartMenu, true, g_strMigrateImport, g_strInstallDir + u"\\Ostrand.exe", u"/i"},
      {kShortcutStartMenu, true, g_strMigrateReset, g_strInstallDir + u"\\Kelvey.exe", u""},
  };
}

std::vector<CString> RecordedFileNames() {
  std::vector<CString> names = {kIconFile, kUninstallFile};
  for (const ProductShortcut& link : ProductShortcuts()) names.push_back(link.target.Mid(g_strInstallDir.GetLength() + 1));
  std::vector<CString> once;
  for (const CString& name : names)
    if (std::none_of(once.begin(), once.end(), [&name](const CString& n) { return n.CompareNoCase(name) == 0; }))
      once.push_back(name);
  return once;
}

namespace {

using win32::medium::ServerLibrary;

// This product's copy of `library`: the one in its company's folder.
CString OwnLibrary(const ServerLibrary& library) { return ShellExtensionFolder() + library.file; }

// Whether the key read names this product's copy of `library`, as Windows
// compares names (case aside).
bool NamesOwnLibrary(const records::ClassKeyRead& read, const ServerLibrary& library) {
  return read.got == records::ClassKeyRead::kRead && !read.file.IsEmpty() &&
         read.file.CompareNoCase(OwnLibrary(library)) == 0;
}

CString Shown(const CString& name) { return CString(win32::ShownName(name.str())); }

// How a class key that stays as another product's is said.
CString KeyLeftSaid(const ServerLibrary& library, const records::ClassKeyRead& read) {
  const CString head = u"the class key of " + CString(library.file) + u" stays";
  if (read.got == records::ClassKeyRead::kUnread)
    return head + u": it cannot be read whole (" + read.why + u"), so it is not known to name this product's library " +
           Shown(OwnLibrary(library));
  return head + u", as another product's registration: it names " + Shown(read.value) +
         u", not this product's library " + Shown(OwnLibrary(library));
}

// Whether the key could not be read for a want of the run's own: no
// judgement of whose it is, so it stays, said as that want.
bool KeyWanted(const ServerLibrary& library, const records::ClassKeyRead& read, CString& said) {
  if (read.got != records::ClassKeyRead::kNone) return false;
  said = records::RegistryWantSaid(u"the class key of " + CString(library.file), read.opened);
  return !said.IsEmpty();
}

bool Gone(LSTATUS status) { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; }

// A class key as it was right before the job's registration wrote it.
struct NotedKey {
  const ServerLibrary* library = nullptr;
  bool classKey = false;   // its key was there
  bool serverKey = false;  // and its InprocServer32 key
  bool value = false;      // and that key's default value
  bool whole = true;       // what was there was read whole
  DWORD type = 0;
  std::vector<BYTE> bytes;
};
std::mutex g_notedMutex;
std::vector<NotedKey> g_noted;

// The default value of the open key `key`, as it is stored.
bool ReadRawValue(HKEY key, NotedKey& noted) {
  for (int tries = 0; tries < 4; ++tries) {
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &noted.type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS) return false;
    noted.value = true;
    noted.bytes.assign(size, 0);
    status = RegQueryValueExW(key, nullptr, nullptr, &noted.type, noted.bytes.data(), &size);
    if (status == ERROR_SUCCESS) {
      noted.bytes.resize(size);
      return true;
    }
    if (status != ERROR_MORE_DATA) return false;
  }
  return false;
}

// The class key of `library` as it is now.
NotedKey KeyAsItIs(const ServerLibrary& library) {
  NotedKey noted;
  noted.library = &library;
  OwnedRegKey key;
  noted.classKey = RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::medium::ClassKeyOf(library).c_str(), 0, KEY_READ,
                                 key.put()) == ERROR_SUCCESS;
  key.reset();
  noted.serverKey = noted.classKey && RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(library).c_str(), 0,
                                                    KEY_READ, key.put()) == ERROR_SUCCESS;
  if (noted.serverKey) noted.whole = ReadRawValue(key.get(), noted);
  return noted;
}

// Whether the key is as it was noted: nothing has written it since.
bool Unchanged(const NotedKey& was, const NotedKey& now) {
  return was.whole && now.whole && was.classKey == now.classKey && was.serverKey == now.serverKey &&
         was.value == now.value && (!was.value || (was.type == now.type && was.bytes == now.bytes));
}

// Puts the class key noted back as it was; whether it went so.
bool PutBack(const NotedKey& noted) {
  const ServerLibrary& library = *noted.library;
  if (!noted.classKey) return Gone(RegDeleteTreeW(HKEY_LOCAL_MACHINE, win32::medium::ClassKeyOf(library).c_str()));
  if (!noted.serverKey) return Gone(RegDeleteTreeW(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(library).c_str()));
  if (noted.value)
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(library).c_str(), nullptr, noted.type,
                           noted.bytes.data(), static_cast<DWORD>(noted.bytes.size())) == ERROR_SUCCESS;
  OwnedRegKey key;
  const LSTATUS opened =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(library).c_str(), 0, KEY_SET_VALUE, key.put());
  return opened == ERROR_FILE_NOT_FOUND || (opened == ERROR_SUCCESS && Gone(RegDeleteValueW(key.get(), nullptr)));
}

}  // namespace

RegistrationKeysRemoval RemoveRegistrationKeys(WhichClassKeys which) {
  RegistrationKeysRemoval out;
  for (const ServerLibrary& library : win32::medium::kServerLibraries) {
    if (which == WhichClassKeys::kThisProducts) {
      const records::ClassKeyRead read = records::ReadClassKey(library);
      if (CString want; KeyWanted(library, read, want)) {
        if (out.want.IsEmpty()) out.want = want;
        continue;
      }
      if (read.got == records::ClassKeyRead::kNone) continue;
      if (!NamesOwnLibrary(read, library)) {
        out.left.push_back(KeyLeftSaid(library, read));
        continue;
      }
    }
    (Gone(RegDeleteTreeW(HKEY_LOCAL_MACHINE, win32::medium::ClassKeyOf(library).c_str())) ? out.removed : out.failed)
        .push_back(library.file);
  }
  return out;
}

CString RegistrationOf(const std::vector<CString>& files) {
  CString text = u"the registration of ";
  for (std::size_t i = 0; i < files.size(); ++i)
    text += (i == 0 ? CString() : i + 1 == files.size() ? CString(u" and ") : CString(u", ")) + files[i];
  return text;
}

void NoteRegistrationKeyBefore(const CString& file) {
  const ServerLibrary* library = win32::medium::ServerLibraryNamed(file.str());
  if (!library) return;
  NotedKey noted = KeyAsItIs(*library);
  std::lock_guard lock(g_notedMutex);
  // The first note of a library is what was there before the job.
  if (std::none_of(g_noted.begin(), g_noted.end(), [library](const NotedKey& n) { return n.library == library; }))
    g_noted.push_back(std::move(noted));
}

void ForgetRegistrationKeysNoted() {
  std::lock_guard lock(g_notedMutex);
  g_noted.clear();
}

std::vector<CString> PutBackRegistrationKeys() {
  std::vector<NotedKey> noted;
  {
    std::lock_guard lock(g_notedMutex);
    noted.swap(g_noted);
  }
  std::vector<CString> said;
  for (const NotedKey& key : noted) {
    const ServerLibrary& library = *key.library;
    // A registration that did not write the key (it failed) leaves
    // nothing to put back.
    if (Unchanged(key, KeyAsItIs(library))) continue;
    const records::ClassKeyRead read = records::ReadClassKey(library);
    if (CString want; KeyWanted(library, read, want)) {
      said.push_back(Want(want + u"; it stays as it is").Why());
      continue;
    }
    if (read.got == records::ClassKeyRead::kNone) continue;
    if (!NamesOwnLibrary(read, library)) {
      said.push_back(KeyLeftSaid(library, read));
      continue;
    }
    if (key.whole && PutBack(key)) continue;
    said.push_back(u"the class key of " + CString(library.file) + u" still names this product's library " +
                   Shown(OwnLibrary(library)) +
                   (key.whole ? CString(u": it could not be put back as it was before this installation")
                              : CString(u": what it held before this installation could not be read, so it could "
                                        u"not be put back")));
  }
  return said;
}

void writeProductRegistration(HWND hNotify) {
  const CString keyPath = ProductUninstallKey();
  OwnedRegKey key = OpenOrCreate(HKEY_LOCAL_MACHINE, keyPath, KEY_WRITE);
  if (!key) {
    ShowFailureBox(kTipOkOnly, Text(2003, kRegistryCreateError), hNotify);
    return;
  }
  CString displayName = g_strProductCaption;
  const CString suffix = Text(1999, u"");
  if (!suffix.IsEmpty()) {
    displayName += u" - " + suffix;
    if (g_nBeta == 1) displayName += u" beta";
  }
  const CString icon = g_strInstallDir + u"\\" + kIconFile;
  const CString uninstall = g_strInstallDir + u"\\" + kUninstallFile;
  // The Add/Remove panel starts the value as a command line: quoted, it
  // starts this program whatever blanks the folder's name holds, never a
  // program at a name CreateProcessW tries before it ("C:\Program.exe").
  const CString uninstallCommand = u"\"" + uninstall + u"\"";
  const CString platform = g_nWow64 != 0 ? u"x64" : u"x86";
  const CString publisher = Text(1997, u"Halbrook Company");
  const CString help = Text(1998, kHelpLink);
  bool stored = true;
  for (const auto& [name, value] : {std::pair<LPCWSTR, const CString&>{u"InstallLocation", g_strInstallDir},
                                    {u"DisplayName", displayName},
                                    {u"DisplayIcon", icon},
                                    {u"UninstallString", uninstallCommand},
                                    {u"Platform", platform},
                                    {u"Publisher", publisher},
                                    {u"HelpLink", help}})
    stored = SetString(key.get(), name, value) && stored;
  // Values that could not be stored (a full disk) are told, not passed over.
  if (!stored) ShowFailureBox(kTipOkOnly, Text(2003, kRegistryCreateError), hNotify);

  LogRegStr(keyPath, u"DisplayName", g_strProductCaption);
  LogRegStr(keyPath, u"InstallLocation", g_strInstallDir);
  LogRegStr(keyPath, u"DisplayIcon", icon);
  // The log names the file itself, unquoted: every reader of the log
  // takes a name as the text between one pair of double quotes.
  LogRegStr(keyPath, u"UninstallString", uninstall);
  LogRegStr(keyPath, u"Platform", platform);
  LogRegStr(keyPath, u"Publisher", publisher);
  LogRegStr(keyPath, u"HelpLink", help);
  CString version;
  version.Format(u"WriteRegDWORD: \"HKEY_LOCAL_MACHINE\\%s\" \"Version\"=\"%x\"", keyPath, 86);
  WriteInstallLog(version);
  key.reset();

  for (const ProductShortcut& link : ProductShortcuts()) {
    if (link.inMigrateFolder)
      CreateShortcutWithArgs(g_strMigrateFolderName, link.name, link.target, link.arguments, link.location);
    else
      CreateShortcut(link.name, link.target, link.location);
  }

  WriteInstallLog(u"File: overwriteflag=4, allowskipfilesflag=0, name=\"Pellmor\"");
  WriteInstallLog(FileWrittenLine(g_strInstallDir + u"\\Pellmor", 341000));
}

BOOL CreateShortcut(const CString& strLinkName, const CString& strTarget, int nLocation) {
  return SaveShortcut(nullptr, strLinkName, strTarget, nullptr, nLocation);
}

BOOL CreateShortcutWithArgs(const CString& strSubFolder, const CString& strLinkName, const CString& strTarget,
                            const CString& strArguments, int nLocation) {
  return SaveShortcut(&strSubFolder, strLinkName, strTarget, &strArguments, nLocation);
}

void ReadRegisteredUser() {
  OwnedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_ALL_ACCESS,
                    key.put()) != ERROR_SUCCESS) {
    ShowFailureBox(kTipOkOnly, Text(2007, kRegistryQueryError), nullptr);
    return;
  }
  // A name of up to 259 characters, with its terminating zero in 260 units;
  // the extra unit ends a value stored without one.
  auto read = [&](LPCWSTR name, CString& out) {
    DWORD type = 0;
    if (!QueryString(key.get(), name, MAX_PATH * sizeof(WCHAR), out, OddByte::Keep, &type) || type != REG_SZ ||
        out.GetLength() >= MAX_PATH)
      out.Empty();
  };
  read(u"RegisteredOwner", g_strUserName);
  read(u"RegisteredOrganization", g_strOrganization);
}
