#include "job/registration.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

namespace {

// The shell extension's registration, in a box's words.
const char16_t kRegistrationSaid[] = u"the registration of Quillby.dll and Sorvane.dll";
const char16_t kRegistryCreateError[] = u"Error\uFF1AUnable to Create the registry information!";
const char16_t kRegistryQueryError[] = u"Error\uFF1AUnable to query the registry information!";
// The maker's web address, the built-in default of text 1998.
const char16_t kHelpLink[] = u"https://www.halbrook.example/vornex";
// The installation folder's files the Add/Remove entry names: its icon and
// its uninstall command.
const char16_t kIconFile[] = u"vnx.exe";
const char16_t kUninstallFile[] = u"setup.exe";

// Whether the Windows path `path` is the folder `folder` or lies in it, as
// Windows compares names (case aside, trailing backslashes aside).
bool NamesFolder(CString path, CString folder) {
  path.TrimRight(u'\\');
  folder.TrimRight(u'\\');
  if (folder.IsEmpty()) return false;
  if (path.CompareNoCase(folder) == 0) return true;
  return path.GetLength() > folder.GetLength() && path[folder.GetLength()] == u'\\' &&
         path.Left(folder.GetLength()).CompareNoCase(folder) == 0;
}

void LogRegStr(const CString& key, LPCWSTR name, const CString& value) {
  CString line;
  line.Format(u"WriteRegStr: \"HKEY_LOCAL_MACHINE\\%s\" \"%s\"=\"%s\"", key, name, value);
  WriteInstallLog(line);
}

// The folder of a shortcut location, without a trailing backslash; FALSE
// for an unknown location or a folder that cannot be found.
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
// Removes the entry `name` of the open folder `folder` while it is still
// the entry `was` found there.
bool RemoveEntryIn(int folder, const std::string& name, const struct stat& was) {
  struct stat now {};
  return folder >= 0 && ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == was.st_dev &&
         now.st_ino == was.st_ino && ::unlinkat(folder, name.c_str(), 0) == 0;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Whether `name` is a Windows name from a drive's folder ("C:\...") or a
// share ("\\server\..."): one that no search and no current folder decides.
bool IsAbsoluteName(const CString& name) {
  const bool letter = name.GetLength() >= 3 && ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'));
  return (letter && name[1] == u':' && name[2] == u'\\') || (name.GetLength() > 2 && name.Left(2) == CString(u"\\\\"));
}

// What a record's value is, and so how the program that uses it reads it.
enum class ValueKind {
  kCommandLine,  // started as the Add/Remove panel starts it: CreateProcessW(NULL, value)
  kIcon,         // a file, quoted or not, with an optional ",<index>"
  kFile,         // a file's path as it is (a shortcut's target or icon)
  kFolder,       // a folder's path as it is
};

const char16_t* KindSaid(ValueKind kind) {
  switch (kind) {
    case ValueKind::kCommandLine:
      return u"a command line whose program Windows finds by a full name";
    case ValueKind::kIcon:
      return u"a file's full name with an optional icon index";
    case ValueKind::kFile:
      return u"a file's full name";
    case ValueKind::kFolder:
      break;
  }
  return u"a folder's full name";
}

// Whether `text` is an icon index: digits, a minus sign before them or not.
bool IsIndex(const CString& text) {
  const int from = !text.IsEmpty() && text[0] == u'-' ? 1 : 0;
  if (text.GetLength() <= from) return false;
  for (int i = from; i < text.GetLength(); ++i)
    if (text[i] < u'0' || text[i] > u'9') return false;
  return true;
}

// The names a value leads its user to, each a file (or, for kFolder, the
// folder), in the order the user tries them; false where the value cannot
// be read as its kind says (the look then refuses its record).
// A command line, as CreateProcessW reads one without an application
// name: a quoted first token is the program; an unquoted line tries the
// text before each blank, then the whole, each where its last part has no
// extension first with ".exe" and then as it is, and starts the first that
// is a file. Every one of those is a name the line relies on.
bool NamesOfValue(const CString& value, ValueKind kind, std::vector<CString>& names) {
  names.clear();
  if (value.IsEmpty()) return false;
  if (kind == ValueKind::kCommandLine) {
    if (IsBlank(value[0])) return false;
    std::vector<CString> candidates;
    if (value[0] == u'"') {
      const int close = value.Find(u'"', 1);
      if (close < 0) return false;
      candidates.push_back(value.Mid(1, close - 1));
    } else {
      if (value.Find(u'"') >= 0) return false;
      for (int j = 1; j <= value.GetLength(); ++j)
        if (j == value.GetLength() || IsBlank(value[j])) candidates.push_back(value.Left(j));
    }
    for (const CString& candidate : candidates) {
      if (!IsAbsoluteName(candidate) || candidate.Right(1) == CString(u"\\")) return false;
      const bool extension = candidate.Mid(candidate.ReverseFind(u'\\') + 1).Find(u'.') >= 0;
      if (!extension) names.push_back(candidate + u".exe");
      names.push_back(candidate);
    }
    return true;
  }
  CString path = value;
  if (kind == ValueKind::kIcon) {
    CString rest;
    if (value[0] == u'"') {
      const int close = value.Find(u'"', 1);
      if (close < 0) return false;
      path = value.Mid(1, close - 1);
      rest = value.Mid(close + 1);
    } else if (const int comma = value.ReverseFind(u','); comma >= 0 && IsIndex(value.Mid(comma + 1))) {
      path = value.Left(comma);
    }
    if (!rest.IsEmpty() && (rest[0] != u',' || !IsIndex(rest.Mid(1)))) return false;
  }
  if (!IsAbsoluteName(path) || path.Find(u'"') >= 0) return false;
  if (kind != ValueKind::kFolder && path.Right(1) == CString(u"\\")) return false;
  names.push_back(path);
  return true;
}

// A shortcut file a look or a removal takes for one of the product's: its
// folder (no trailing backslash) and its name there.
struct ShortcutName {
  CString folder;
  CString file;
  // One found on the common desktop by its folder's listing alone: the
  // product's only where what it starts, or its working folder, lies in a
  // folder a record of the product names.
  bool onlyWhereNamed = false;
};

void AddShortcutName(std::vector<ShortcutName>& out, const CString& folder, const CString& file, bool onlyWhereNamed) {
  if (file.IsEmpty() || file.FindOneOf(u"\\/") >= 0 || file == u"." || file == u"..") return;
  const CString path = folder + u"\\" + file;
  for (ShortcutName& known : out)
    if ((known.folder + u"\\" + known.file).CompareNoCase(path) == 0) {
      known.onlyWhereNamed = known.onlyWhereNamed && onlyWhereNamed;
      return;
    }
  out.push_back({folder, file, onlyWhereNamed});
}

// An entry below the product's Start-menu folder that no shortcut of the
// product's is: every account's Start menu lists it, and follows it (a
// link, a folder) or starts it (a file) as it lists the product's.
struct StrayEntry {
  CString path;  // its Windows path
  CString what;  // what it is, in a box's words
  std::shared_ptr<const int> folder;  // the folder it lies in, held
  std::string name;                   // its name there
  struct stat st {};                  // as it was found there
};

// A descriptor shared by the entries found in its folder, closed with the
// last of them.
std::shared_ptr<const int> SharedDescriptor(int fd) {
  return std::shared_ptr<const int>(new int(fd), [](const int* p) {
    if (*p >= 0) ::close(*p);
    delete p;
  });
}

// The levels below the product's Start-menu folder the listing enters; a
// folder deeper than that is taken for a stray entry, and removed whole.
constexpr int kMenuDepth = 64;

// The names of the entries of the open folder `dir` ("." and ".." aside),
// read whole before any is acted on: an entry removed while the folder is
// read could make the reading pass over others. None where it cannot be
// read.
std::optional<std::vector<std::string>> EntryNamesIn(int dir) {
  const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
  if (!entries) {
    if (listed >= 0) ::close(listed);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(entries))
    if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") names.emplace_back(e->d_name);
  ::closedir(entries);
  return names;
}

// The shortcut files (".lnk", any case, whatever entry is at the name) of
// the folder `folder` as its name leads now, and with `depth`, those of
// its folders that many levels down, each folder by its name in the one
// above (never through a link). Each listed in name order. With `strays`,
// every other entry there is judged as every account's Start menu shows
// it: a folder of this account's is entered (one past `depth` is a stray
// too), and a link, another account's folder and another account's file
// are strays, each with the folder it lies in held.
void ListShortcutFiles(const CString& folder, int depth, bool onlyWhereNamed, std::vector<ShortcutName>& out,
                       std::vector<StrayEntry>* strays = nullptr) {
  ReliedOnNames held;
  held.Add(CString(), folder, false);
  const ReliedOn& at = held.List().front();
  if (at.fd < 0 || at.spelled != folder) return;  // not there, or not held through its name
  const std::optional<std::vector<std::string>> names = EntryNamesIn(at.fd);
  if (!names) return;
  std::shared_ptr<const int> kept;
  std::vector<CString> files, folders;
  std::vector<StrayEntry> found;
  const uid_t self = ::geteuid();
  for (const std::string& name : *names) {
    struct stat st {};
    if (::fstatat(at.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const CString shown(win32::Utf8ToUtf16(name));
    const bool lnk = shown.GetLength() > 4 && shown.Right(4).CompareNoCase(u".lnk") == 0;
    const bool others = st.st_uid != self && st.st_uid != 0;
    CString stray;
    if (S_ISDIR(st.st_mode)) {
      if (strays && others) stray = u"a folder of another account's";
      else if (strays && depth <= 0) stray = u"a folder too deep to be looked at";
      else folders.push_back(shown);
    } else if (lnk) {
      files.push_back(shown);
    } else if (strays && S_ISLNK(st.st_mode)) {
      stray = u"a link, which every account's Start menu follows";
    } else if (strays && others) {
      stray = u"a file of another account's";
    }
    if (stray.IsEmpty()) continue;
    if (!kept) kept = SharedDescriptor(::fcntl(at.fd, F_DUPFD_CLOEXEC, 0));
    found.push_back({folder + u"\\" + shown, stray, kept, name, st});
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  std::sort(found.begin(), found.end(), [](const StrayEntry& a, const StrayEntry& b) { return a.path < b.path; });
  for (const CString& file : files) AddShortcutName(out, folder, file, onlyWhereNamed);
  if (strays) strays->insert(strays->end(), found.begin(), found.end());
  if (depth > 0)
    for (const CString& sub : folders) ListShortcutFiles(folder + u"\\" + sub, depth - 1, onlyWhereNamed, out, strays);
}

// The shortcuts that each installation's install.log says it made (its
// "CreateShortCut: out: ..." lines), read from the folders `installed`
// where each is held closed to other accounts: a log another account could
// have written names nothing the look takes from it.
void AddLoggedShortcuts(const std::vector<CString>& installed, std::vector<ShortcutName>& out) {
  std::vector<CString> read;
  for (CString folder : installed) {
    folder.TrimRight(u'\\');
    if (folder.IsEmpty() ||
        std::any_of(read.begin(), read.end(), [&folder](const CString& r) { return r.CompareNoCase(folder) == 0; }))
      continue;
    read.push_back(folder);
    ReliedOnNames held;
    held.Add(CString(), folder + u"\\install.log", true);
    const ReliedOnList& logs = held.List();
    std::string log;
    if (logs.size() != 1 || logs.front().file < 0 || logs.front().spelled != folder || LookAtReliedOn(logs).Refused() ||
        !win32::detail::ReadWhole(logs.front().file, log, std::size_t{1} << 22))
      continue;
    static const char16_t kHead[] = u"CreateShortCut: out: \"";
    const int head = static_cast<int>(std::char_traits<char16_t>::length(kHead));
    for (std::size_t at = 0; at < log.size();) {
      const std::size_t end = std::min(log.find("\r\n", at), log.size());
      const CString line(win32::FromCodePage(std::string_view(log).substr(at, end - at)));
      at = end + 2;
      if (line.Left(head) != CString(kHead)) continue;
      const int close = line.Find(u'"', head);
      const CString path = close < 0 ? CString() : line.Mid(head, close - head);
      const int slash = path.ReverseFind(u'\\');
      if (IsAbsoluteName(path) && slash > 2) AddShortcutName(out, path.Left(slash), path.Mid(slash + 1), false);
    }
  }
}

// Every shortcut file that may be a record of the product's now: this
// run's (ProductShortcuts), every one in the product's Start-menu folder
// and its folders, whatever its name, every one an installation's log in
// the folders `installed` names, and each on the common desktop (there, a
// record only where it starts something in a folder a record names).
// With `strays`, every other entry below the Start-menu folder too
// (ListShortcutFiles), at every depth.
std::vector<ShortcutName> ShortcutsOfTheProduct(const std::vector<CString>& installed,
                                                std::vector<StrayEntry>* strays = nullptr) {
  std::vector<ShortcutName> out;
  CString menu, desktop;
  const bool hasMenu = LocationFolder(kShortcutStartMenu, menu);
  for (const ProductShortcut& link : ProductShortcuts()) {
    CString folder;
    if (!LocationFolder(link.location, folder)) continue;
    if (link.location == kShortcutStartMenu) {
      folder += u"\\" + g_strProductCaption;
      if (link.inMigrateFolder) folder += u"\\" + g_strMigrateFolderName;
    }
    AddShortcutName(out, folder, link.name + u".lnk", false);
  }
  // The desktop shortcut of each edition is the product's by its name:
  // the other edition's, which an earlier installation made, replaced by
  // another account's in a desktop left open, would start what that
  // account chose from every account's desktop.
  if (LocationFolder(kShortcutDesktop, desktop))
    for (const CString& name : {g_strProductCaption, g_strProductCaption + u" beta"})
      AddShortcutName(out, desktop, name + u".lnk", false);
  if (hasMenu) ListShortcutFiles(menu + u"\\" + g_strProductCaption, kMenuDepth, false, out, strays);
  AddLoggedShortcuts(installed, out);
  if (LocationFolder(kShortcutDesktop, desktop)) ListShortcutFiles(desktop, 0, true, out);
  return out;
}

// The most of a shortcut file the look reads: a link is a few hundred
// bytes; one larger is read no further, and refused.
constexpr std::size_t kMostShortcutBytes = std::size_t{1} << 16;

// What a shortcut file holds, as the look reads it.
enum class ShortcutRead {
  kLink,    // a link, read whole (ShellLinkData)
  kNoLink,  // a file read whole that holds no link: it starts nothing
  kUnread,  // no regular file, larger than the read, or a read failed
};

// The link the shortcut file open as `fd` holds; `why` says what kept a
// file from being read whole (kUnread).
ShortcutRead ReadShortcutData(int fd, ShellLinkData& data, CString* why = nullptr) {
  std::string bytes;
  struct stat st {};
  CString unread;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) unread = u"it is no regular file";
  else if (!win32::detail::ReadWhole(fd, bytes, kMostShortcutBytes + 1)) unread = u"a read of it failed";
  else if (bytes.size() > kMostShortcutBytes) unread = u"it is larger than the 65,536 bytes Setup reads of a shortcut";
  if (!unread.IsEmpty()) {
    if (why) *why = unread;
    return ShortcutRead::kUnread;
  }
  return DecodeShellLink(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), data) ? ShortcutRead::kLink
                                                                                       : ShortcutRead::kNoLink;
}

// Whether `path` lies in one of `folders`, a drive's or a share's root
// aside: every file of the drive lies in that, not only the product's.
bool NamesAnyFolder(const CString& path, const std::vector<CString>& folders) {
  return !path.IsEmpty() && std::any_of(folders.begin(), folders.end(), [&path](CString f) {
           f.TrimRight(u'\\');
           const CString share = f.Left(2) == CString(u"\\\\") ? f.Mid(2) : CString();
           const int server = share.Find(u'\\');
           const bool root = f.GetLength() <= 2 || (!share.IsEmpty() && (server < 0 || share.Mid(server + 1).Find(u'\\') < 0));
           return !root && NamesFolder(path, f);
         });
}

}  // namespace

namespace {
// A text value of a record as the look reads it.
enum class RecordValue {
  kAbsent,  // no such value
  kRead,    // read whole
  kUnread,  // there, but not read whole: what it holds is not known
};

// The most of a record's value the look reads, in bytes.
constexpr DWORD kMostValueBytes = 1024 * 2;

// Reads the value `name` of `key` whole, a text (REG_SZ) of at most
// kMostValueBytes bytes, into `out`; `why` says what kept one that is
// there from being read whole (kUnread): a length past the read, another
// type, a failed read. A record relying on a value it could not read is
// refused: what that value starts is not known.
RecordValue ReadRecordValue(HKEY key, LPCWSTR name, CString& out, CString& why) {
  out.Empty();
  DWORD type = 0;
  if (QueryString(key, name, kMostValueBytes, out, OddByte::Drop, &type)) {
    if (type == REG_SZ) return RecordValue::kRead;
    why = u"it is no text value (REG_SZ)";
    out.Empty();
    return RecordValue::kUnread;
  }
  DWORD size = 0;
  const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return RecordValue::kAbsent;
  if (status == ERROR_SUCCESS && size > kMostValueBytes)
    why = u"it is longer than the 2,048 bytes Setup reads of a value";
  else
    why.Format(u"a read of it failed (error %d)", static_cast<int>(status == ERROR_SUCCESS ? ERROR_MORE_DATA : status));
  return RecordValue::kUnread;
}

// Whether the machine has the class key of `library`; `path` gets the
// library its InprocServer32 default value names (empty: none), `why`
// what kept that value from being read whole.
bool ReadClassKey(const win32::medium::ServerLibrary& library, CString& path, CString& why) {
  path.Empty();
  why.Empty();
  OwnedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(library).c_str(), 0, KEY_READ, key.put()) !=
      ERROR_SUCCESS)
    return false;
  ReadRecordValue(key.get(), nullptr, path, why);
  return true;
}
}  // namespace

bool RemoveRegistrationKeys() {
  bool removed = true;
  for (const win32::medium::ServerLibrary& library : win32::medium::kServerLibraries) {
    const LSTATUS gone = RegDeleteTreeW(HKEY_LOCAL_MACHINE, win32::medium::ClassKeyOf(library).c_str());
    removed = removed && (gone == ERROR_SUCCESS || gone == ERROR_FILE_NOT_FOUND);
  }
  return removed;
}

namespace {
const char16_t kRecordsAdvice[] =
    u"; Setup runs as an administrator, so it records and links to a folder only where its name still leads there "
    u"and no other account can change that";
const char16_t kReadAdvice[] =
    u"; Setup runs as an administrator, so it keeps a record only where it can tell what that record starts";

// One record of the product as it is now, the entries it relies on, each
// held as its name leads now, and how it is removed.
struct ProductRecord {
  CString said;      // in a box's words
  CString shortcut;  // a shortcut's path; empty for the other records
  ReliedOnNames names;
  CString refused;   // why it cannot be read as its user reads it
  CString left;      // what is said where it is not removed; empty: "<said>, which could not be removed"
  // The Windows names its values lead to, as read (a value that cannot be
  // read as its user reads it, whole): what a removal of the records
  // naming a folder takes it by.
  std::vector<CString> named;
  std::function<bool()> remove;
  // The installation folders it relies on (AddReliedOn), each judged
  // whole as the installed Setup.exe judges it (JudgedAsItsProgramJudges).
  std::vector<CString> installedIn;
};
using ProductRecords = std::vector<std::unique_ptr<ProductRecord>>;

// How a refusal names the record.
CString RecordSaid(const ProductRecord& record) {
  return record.shortcut.IsEmpty() ? record.said : u"the shortcut " + record.shortcut;
}

// Refuses `record`, whose value `label` it cannot read as its user reads
// it, for `why` (the first refusal stands).
void RefuseUnread(ProductRecord& record, const CString& why) {
  if (record.refused.IsEmpty()) record.refused = RecordSaid(record) + u" refused: " + why + kReadAdvice;
}

// Why the look cannot follow `name` (a file's full name, or with `file`
// false a folder's) as its user's start follows it; empty where it can.
// The look walks each level by exactly the name spelled, where Windows
// (win32::MapPath) reads "/" as "\", takes "." and ".." as steps and
// finds a level whatever its case: a name spelled otherwise would be
// judged where the start does not go. A file's own name is looked at
// whatever its case (ReliedOnNames::Add): only its folders count there.
CString NotFollowedAsSpelled(const CString& name, bool file) {
  if (name.Left(2) == CString(u"\\\\")) return {};  // a share's: no drive's folder to walk from, refused as not there
  if (name.Find(u'/') >= 0) return u"it holds a /, which Windows reads as \\";
  const std::u16string& text = name.str();
  const std::vector<std::string> levels = win32::WindowsLevels(std::u16string_view(text).substr(2));
  if (std::any_of(levels.begin(), levels.end(), [](const std::string& l) { return l == "." || l == ".."; }))
    return u"a level of it is named . or ..";
  std::u16string folder = text;
  if (file) folder = folder.substr(0, std::max<std::size_t>(folder.rfind(u'\\'), 2));
  std::filesystem::path found, spelled;
  if (!win32::MapPath(folder, found) || !win32::MapPath(folder.substr(0, 2) + u"\\", spelled)) return {};
  for (const std::string& level : win32::WindowsLevels(std::u16string_view(folder).substr(2))) spelled /= level;
  if (found != spelled) return u"a level of it is named otherwise than on the disk";
  return {};
}

// The entry a record relies on, named for a refusal by the folder it is or
// lies in: the installation folder the records name, else the folder.
void AddReliedOn(ProductRecord& record, const CString& name, bool file, const std::vector<CString>& installed) {
  CString folder = name;
  folder.TrimRight(u'\\');
  if (file) folder = folder.Left(std::max(folder.ReverseFind(u'\\'), 0));
  if (folder.GetLength() == 2) folder += u"\\";  // a drive's folder
  for (const CString& at : installed)
    if (NamesFolder(name, at)) {
      CString shown = at;
      shown.TrimRight(u'\\');
      if (shown.GetLength() == 2) shown += u"\\";  // a drive's folder
      record.names.Add(u"installation folder " + shown, name, file, kRecordsAdvice);
      record.installedIn.push_back(at);
      return;
    }
  record.names.Add(u"the folder " + CString(win32::ShownName(folder.str())), name, file, kRecordsAdvice);
}

// The value `label` of a record, `value`, read as its user reads it (its
// kind): each name it leads to relied on; one that cannot be read so
// refuses the record. No value passes for being quoted, or for naming no
// full path.
void AddValue(ProductRecord& record, const CString& label, const CString& value, ValueKind kind,
              const std::vector<CString>& installed) {
  std::vector<CString> names;
  const CString cannot = label + u" " + CString(win32::ShownName(value.str())) + u" cannot be read as " + KindSaid(kind);
  if (!NamesOfValue(value, kind, names)) {
    record.named.push_back(value);
    RefuseUnread(record, cannot);
    return;
  }
  for (const CString& name : names)
    if (const CString why = NotFollowedAsSpelled(name, kind != ValueKind::kFolder); !why.IsEmpty()) {
      record.named.push_back(value);
      RefuseUnread(record, cannot + u": " + why);
      return;
    }
  record.named.insert(record.named.end(), names.begin(), names.end());
  const bool quoted = kind == ValueKind::kCommandLine && value[0] == u'"';
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A name a command line tries before its program: whatever file is
    // put there is started instead.
    if (i + 1 < names.size()) {
      const CString& name = names[i];
      const int slash = name.ReverseFind(u'\\');
      const CString folder = slash == 2 ? name.Left(3) : name.Left(slash);
      record.names.Add(u"the folder " + CString(win32::ShownName(folder.str())) + u" (" + label +
                           (quoted ? CString(u" tries ") : CString(u", unquoted, tries ")) +
                           CString(win32::ShownName(name.str())) + u" before its program)",
                       name, true, kRecordsAdvice);
      continue;
    }
    AddReliedOn(record, names[i], kind != ValueKind::kFolder, installed);
  }
}

// The shortcut file `link` as it is now: each entry at its name (as
// Windows finds it, whatever its case), read from the file itself, with
// the target, icon and working folder it holds; `named` are the folders
// the product's other records name.
void ReadShortcut(const ShortcutName& link, const std::vector<CString>& named, ProductRecords& out) {
  const CString what = u"the shortcut folder " + CString(win32::ShownName(link.folder.str()));
  ReliedOnNames found;
  found.Add(what, link.folder + u"\\" + link.file, true, kRecordsAdvice);
  for (const ReliedOn& at : found.List()) {
    // Not there, or a level of it not there: no record.
    if (at.fd >= 0 &&
        (at.spelled != link.folder || (at.file < 0 && (at.fileError == 0 || at.fileError == ENOENT))))
      continue;
    const CString path = link.folder + u"\\" + (at.fileName.IsEmpty() ? link.file : at.fileName);
    if (std::any_of(out.begin(), out.end(), [&path](const auto& r) { return r->shortcut == path; })) continue;
    auto record = std::make_unique<ProductRecord>();
    record->shortcut = path;
    record->names.Add(what, path, true, kRecordsAdvice);
    // (Copied: the entries added below may move the list.)
    const ReliedOn lnk = record->names.List().front();
    // The file read is the one removed: removed only while it is still
    // the entry at its name (another put there since stays).
    struct stat st {};
    const std::string entry = win32::Utf16ToUtf8(lnk.fileName.str());
    if (lnk.fd < 0 || (at.file >= 0 ? ::fstat(at.file, &st) : ::fstatat(lnk.fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW)) != 0) {
      record->remove = [] { return false; };
    } else {
      const int in = lnk.fd;
      record->remove = [in, entry, st] { return RemoveEntryIn(in, entry, st); };
    }
    ShellLinkData data;
    CString unread;
    const ShortcutRead got = at.file >= 0 ? ReadShortcutData(at.file, data, &unread) : ShortcutRead::kNoLink;
    const bool read = got == ShortcutRead::kLink;
    if (link.onlyWhereNamed && (!read || !(NamesAnyFolder(CString(data.target), named) ||
                                           NamesAnyFolder(CString(data.workingDir), named))))
      continue;
    // One it cannot read whole may start anything: what the shell reads
    // of it is not known.
    if (got == ShortcutRead::kUnread) RefuseUnread(*record, u"it cannot be read whole: " + unread);
    // A file that holds no link starts nothing: the file itself is what
    // the record relies on then.
    if (read) {
      if (!data.target.empty()) AddValue(*record, u"its target", CString(data.target), ValueKind::kFile, named);
      if (!data.iconLocation.empty())
        AddValue(*record, u"its icon", CString(data.iconLocation), ValueKind::kFile, named);
      if (!data.workingDir.empty())
        AddValue(*record, u"its working folder", CString(data.workingDir), ValueKind::kFolder, named);
    }
    out.push_back(std::move(record));
  }
}

// Removes the entry `name` of the open folder `parent` while it is still
// the entry `was` found there; a folder with every entry in it, whoever's:
// each folder entered by descriptor, never through a link, and each entry
// removed through the folder it lies in only while it is the entry just
// found there. An account that may still add to a folder in it (its own)
// is read after a few times over, never waited for. Whether it is gone.
bool RemoveWholeIn(int parent, const std::string& name, const struct stat& was, int depth = 0) {
  if (!S_ISDIR(was.st_mode)) return RemoveEntryIn(parent, name, was);
  if (depth > kMenuDepth) return false;
  const int dir = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  struct stat st {};
  if (::fstat(dir, &st) != 0 || st.st_dev != was.st_dev || st.st_ino != was.st_ino) {
    ::close(dir);
    return false;
  }
  for (int pass = 0; pass < 3; ++pass) {
    const std::optional<std::vector<std::string>> names = EntryNamesIn(dir);
    if (!names || names->empty()) break;
    for (const std::string& entry : *names) {
      struct stat found {};
      if (::fstatat(dir, entry.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0) RemoveWholeIn(dir, entry, found, depth + 1);
    }
  }
  ::close(dir);
  struct stat now {};
  return ::fstatat(parent, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == was.st_dev &&
         now.st_ino == was.st_ino && ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

const char16_t kMenuAdvice[] =
    u"; every account's Start menu lists and starts what lies in the product's folder there as the product's, so "
    u"Setup keeps nothing there but its own folders and shortcuts";

// Whether the shortcut `link` lies in a stray entry of the Start-menu
// folder or below it (a folder, or a link's name on its way): removing
// that entry takes it out of view, and it is that entry's to say.
bool BehindAStray(const ShortcutName& link, const std::vector<StrayEntry>& strays) {
  return std::any_of(strays.begin(), strays.end(),
                     [&link](const StrayEntry& stray) { return NamesFolder(link.folder, stray.path); });
}

// Each stray entry of the Start-menu folder (ListShortcutFiles) as a
// record that is refused: removed (a folder whole, RemoveWholeIn) through
// the folder it was found in, and said.
void AddStrayRecords(const std::vector<StrayEntry>& strays, ProductRecords& out) {
  for (const StrayEntry& stray : strays) {
    auto record = std::make_unique<ProductRecord>();
    const CString shown(win32::ShownName(stray.path.str()));
    record->said = u"the entry " + shown;
    record->refused = u"the entry " + shown + u" of the Start-menu folder refused: it is " + stray.what +
                      u", not a shortcut of Setup's" + kMenuAdvice;
    record->remove = [stray] { return RemoveWholeIn(*stray.folder, stray.name, stray.st); };
    out.push_back(std::move(record));
  }
}

// Whether a HelpLink value is a web address, which the Add/Remove panel
// hands to the browser; any other it opens as a file.
bool IsWebAddress(const CString& value) {
  return value.Left(7).CompareNoCase(u"http://") == 0 || value.Left(8).CompareNoCase(u"https://") == 0;
}

// The values of an Add/Remove entry that its users start or open, and how
// each reads it: the panel starts the command lines, shows the icon and
// opens the help link; the folder is the installation's. The panel offers
// no quiet uninstall, modification or help for an empty value of those.
struct EntryValue {
  const char16_t* name;
  ValueKind kind;
  bool emptyIsNone;
};
const EntryValue kEntryValues[] = {
    {u"InstallLocation", ValueKind::kFolder, false},
    {u"UninstallString", ValueKind::kCommandLine, false},
    {u"QuietUninstallString", ValueKind::kCommandLine, true},
    {u"ModifyPath", ValueKind::kCommandLine, true},
    {u"DisplayIcon", ValueKind::kIcon, false},
    {u"HelpLink", ValueKind::kFile, true},
};

// Every record of the product there is now: each edition's Add/Remove
// entry, the setup key's path, the registration of the shell extension
// and each shortcut of the product, each with the entries it relies on;
// `folder`, where given, is an installation folder whose log's shortcuts
// are the product's too.
ProductRecords ReadProductRecords(const CString& folder = CString()) {
  ProductRecords out;
  std::vector<CString> installed;
  if (!folder.IsEmpty()) installed.push_back(folder);
  for (const CString& entry : ProductEntryKeys()) {
    OwnedRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, entry, 0, KEY_READ, key.put()) != ERROR_SUCCESS) continue;
    auto record = std::make_unique<ProductRecord>();
    record->said = u"the Add/Remove entry " + entry.Mid(entry.ReverseFind(u'\\') + 1);
    for (const EntryValue& value : kEntryValues) {
      const CString label = u"its " + CString(value.name);
      CString named, why;
      const RecordValue got = ReadRecordValue(key.get(), value.name, named, why);
      if (got == RecordValue::kUnread) RefuseUnread(*record, label + u" cannot be read whole: " + why);
      if (got != RecordValue::kRead) continue;
      if ((value.emptyIsNone && named.IsEmpty()) || (value.kind == ValueKind::kFile && IsWebAddress(named))) continue;
      std::vector<CString> location;
      if (value.kind == ValueKind::kFolder && NamesOfValue(named, ValueKind::kFolder, location))
        installed.push_back(location.front());
      AddValue(*record, label, named, value.kind, installed);
    }
    record->remove = [entry] { return RegDeleteTreeW(HKEY_LOCAL_MACHINE, entry) == ERROR_SUCCESS; };
    out.push_back(std::move(record));
  }
  {
    OwnedRegKey key;
    CString path, why;
    RecordValue got = RecordValue::kAbsent;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SetupKeyPath(), 0, KEY_READ, key.put()) == ERROR_SUCCESS)
      got = ReadRecordValue(key.get(), u"path", path, why);
    if (got == RecordValue::kUnread || (got == RecordValue::kRead && !path.IsEmpty())) {
      auto record = std::make_unique<ProductRecord>();
      record->said = u"the setup key's path";
      std::vector<CString> location;
      if (got == RecordValue::kUnread) RefuseUnread(*record, u"its path cannot be read whole: " + why);
      else if (NamesOfValue(path, ValueKind::kFolder, location)) installed.push_back(location.front());
      if (got == RecordValue::kRead) AddValue(*record, u"its path", path, ValueKind::kFolder, installed);
      record->remove = [] {
        OwnedRegKey setup;
        return RegOpenKeyExW(HKEY_LOCAL_MACHINE, SetupKeyPath(), 0, KEY_READ | KEY_WRITE, setup.put()) ==
                   ERROR_SUCCESS &&
               RegDeleteValueW(setup.get(), u"path") == ERROR_SUCCESS;
      };
      out.push_back(std::move(record));
    }
  }
  if (!g_strInstallDir.IsEmpty()) installed.push_back(g_strInstallDir);
  {
    // The shell extension's registration as the machine keeps it: each
    // library's class key, whose InprocServer32 value names the library
    // every account's shell loads. A record wherever a key is there,
    // whatever the folder it names is now; removed, the keys go, and
    // nothing of the library is loaded or started to unregister it.
    auto record = std::make_unique<ProductRecord>();
    record->said = kRegistrationSaid;
    const CString advice =
        u"; the installation runs as an administrator and registers the libraries it copies there, so it keeps them "
        u"registered only where the user's account can change no folder from the drive's root down";
    bool registered = false;
    for (const win32::medium::ServerLibrary& library : win32::medium::kServerLibraries) {
      CString path, unread;
      if (!ReadClassKey(library, path, unread)) continue;
      registered = true;
      std::vector<CString> names;
      if (!unread.IsEmpty()) {
        RefuseUnread(*record, u"the class key of " + CString(library.file) + u" cannot be read whole: " + unread);
        continue;
      }
      record->named.push_back(path);
      CString followed;
      if (path.IsEmpty() || !NamesOfValue(path, ValueKind::kFile, names) || names.size() != 1 ||
          !(followed = NotFollowedAsSpelled(names.front(), true)).IsEmpty()) {
        RefuseUnread(*record, u"the class key of " + CString(library.file) + u" names " +
                                  CString(win32::ShownName(path.str())) + u", which cannot be read as a file" +
                                  (followed.IsEmpty() ? CString() : u": " + followed));
        continue;
      }
      const CString& file = names.front();
      CString folder = file.Left(std::max(file.ReverseFind(u'\\'), 0));
      if (folder.GetLength() == 2) folder += u"\\";  // a drive's folder
      record->names.Add(u"the folder of the shell extensions " + CString(win32::ShownName(folder.str())), file, true,
                        advice);
    }
    record->remove = [] { return RemoveRegistrationKeys(); };
    if (registered) out.push_back(std::move(record));
  }
  std::vector<StrayEntry> strays;
  const std::vector<ShortcutName> links = ShortcutsOfTheProduct(installed, &strays);
  AddStrayRecords(strays, out);
  for (const ShortcutName& link : links)
    if (!BehindAStray(link, strays)) ReadShortcut(link, installed, out);
  return out;
}

// Removes `record`, said in `out`: what was removed, or what is left.
void RemoveRecord(const ProductRecord& record, RemovedRecords& out) {
  const CString said = RecordSaid(record);
  if (!record.remove()) out.left.push_back(record.left.IsEmpty() ? said + u", which could not be removed" : record.left);
  else if (record.shortcut.IsEmpty()) out.said.push_back(said);
  else out.shortcuts.push_back(record.shortcut);
}

// The shortcuts removed, counted as the box says them.
void CountShortcuts(RemovedRecords& out) {
  if (out.shortcuts.empty()) return;
  CString count;
  count.Format(out.shortcuts.size() == 1 ? u"%d shortcut" : u"%d shortcuts", static_cast<int>(out.shortcuts.size()));
  out.said.push_back(count);
}
}  // namespace

namespace {
// Whether the installation folders `record` relies on pass the rule the
// installed Setup.exe holds the folder it runs from to before it reads or
// starts anything (HoldProgramFolder: win32::OpenClosedFolder, the folder
// and everything below it), so that no record is kept whose program then
// refuses its own folder; each folder judged once per look (`judged`: the
// folder and its refusal, empty where it passed). A folder that is not
// there is the other looks' to judge.
Refusal<> JudgedAsItsProgramJudges(const ProductRecord& record, std::vector<std::pair<CString, CString>>& judged) {
  for (const CString& folder : record.installedIn) {
    auto it = std::find_if(judged.begin(), judged.end(),
                           [&folder](const auto& one) { return one.first.CompareNoCase(folder) == 0; });
    if (it == judged.end()) {
      const win32::ClosedFolder held = win32::OpenClosedFolder(folder.str(), false);
      if (held.fd >= 0) ::close(held.fd);
      CString why;
      if (held.fd < 0 && held.fault != win32::FolderFault::kNotThere) {
        CString shown = folder;
        shown.TrimRight(u'\\');
        if (shown.GetLength() == 2) shown += u"\\";  // a drive's folder
        why = u"installation folder " + CString(win32::ShownName(shown.str())) + u" refused: " +
              CString(held.problem) + kRecordsAdvice;
      }
      it = judged.insert(judged.end(), {folder, why});
    }
    if (!it->second.IsEmpty()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return Refuse(it->second);
    }
  }
  return {};
}

// Gives the folder `fd` back the mode Setup makes its folders with (0755,
// no access list): no other account may change it from then on.
bool CloseAgain(int fd) {
  bool closed = ::fchmod(fd, 0755) == 0;
  for (const char* list : {"system.posix_acl_access", "system.posix_acl_default"})
    closed = (::fremovexattr(fd, list) == 0 || errno == ENODATA || errno == ENOTSUP) && closed;
  return closed;
}

// The folder `name` of the open folder `parent` (named `parentName`), one
// of Setup's own, and each of its own folders, looked at as a folder the
// look relies on (CheckFolderRoute): one that is refused (another account
// may change it: a package left it so) is taken out of every account's
// Start menu, closed again first (CloseAgain), then removed whole
// (RemoveWholeIn); `said` gets what was done and why.
void TakeOutOfView(int parent, const CString& parentName, const std::string& name, std::vector<CString>& said,
                   int depth) {
  struct stat st {};
  if (depth > kMenuDepth || ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::geteuid())
    return;
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat held {};
  if (fd < 0 || ::fstat(fd, &held) != 0 || held.st_dev != st.st_dev || held.st_ino != st.st_ino) {
    if (fd >= 0) ::close(fd);
    return;
  }
  const CString spelled = parentName + u"\\" + CString(win32::Utf8ToUtf16(name));
  const Refusal<> looked = CheckFolderRoute(spelled, fd, true);
  if (!looked.Refused()) {
    for (const std::string& folder : EntryNamesIn(fd).value_or(std::vector<std::string>()))
      TakeOutOfView(fd, spelled, folder, said, depth + 1);
    ::close(fd);
    return;
  }
  const bool closed = CloseAgain(fd);
  ::close(fd);
  const CString refused = u"the Start-menu folder " + CString(win32::ShownName(spelled.str())) + u" refused: " +
                          looked.Why() + u"; every account's Start menu lists it";
  if (RemoveWholeIn(parent, name, st))
    said.push_back(refused + u", so Setup removed it whole, with every entry in it");
  else if (closed)
    said.push_back(refused + u", so Setup closed it again (mode 0755); it could not be removed whole");
  else
    said.push_back(refused + u", and Setup could neither remove it nor close it again: an administrator must remove it");
}

// The product's Start-menu folder and its folders, each taken out of
// every account's view where the look refuses it (TakeOutOfView): only
// below a programs folder that the look passes, through which the
// product's folder's name leads only to the folder found. What was done,
// said.
std::vector<CString> TakeRefusedMenuFoldersOutOfView() {
  std::vector<CString> said;
  CString programs;
  if (!LocationFolder(kShortcutStartMenu, programs)) return said;
  ReliedOnNames held;
  held.Add(CString(), programs, false);
  const ReliedOn& at = held.List().front();
  if (at.fd < 0 || at.spelled != programs || LookAtReliedOn(held.List()).Refused()) return said;
  TakeOutOfView(at.fd, at.spelled, win32::Utf16ToUtf8(g_strProductCaption.str()), said, 0);
  return said;
}
}  // namespace

RemovedRecords RemoveRecordsNaming(const CString& strFolder) {
  RemovedRecords out;
  // The records as the look reads them, each by the names its values lead
  // to as its user reads them: nothing of the library is loaded, nothing
  // started.
  for (const std::unique_ptr<ProductRecord>& record : ReadProductRecords(strFolder))
    if (std::any_of(record->named.begin(), record->named.end(),
                    [&strFolder](const CString& name) { return NamesFolder(name, strFolder); }))
      RemoveRecord(*record, out);
  CountShortcuts(out);
  return out;
}

Refusal<> LookAtTheRecords() {
  const ProductRecords records = ReadProductRecords();
  std::vector<CString> why;
  RemovedRecords removed;
  std::vector<std::pair<CString, CString>> judged;
  for (const std::unique_ptr<ProductRecord>& record : records) {
    // What it relies on first, then whether it could be read at all.
    Refusal<> looked = LookAtReliedOn(record->names.List());
    if (!looked.Refused() && !record->refused.IsEmpty()) looked = Refuse(record->refused);
    if (!looked.Refused()) looked = JudgedAsItsProgramJudges(*record, judged);
    if (!looked.Refused()) continue;
    if (std::find(why.begin(), why.end(), looked.Why()) == why.end()) why.push_back(looked.Why());
    RemoveRecord(*record, removed);
  }
  // A folder of the product's every account's Start menu lists is never
  // left open under the product's name, whatever shortcut is in it.
  for (const CString& out : TakeRefusedMenuFoldersOutOfView())
    if (std::find(why.begin(), why.end(), out) == why.end()) why.push_back(out);
  if (why.empty()) return {};
  CString text;
  for (const CString& one : why) {
    WriteInstallLogInHeldFolder(u"Not recorded: " + one);
    text += (text.IsEmpty() ? CString() : CString(u"; ")) + one;
  }
  CountShortcuts(removed);
  SetLastError(ERROR_ACCESS_DENIED);
  return SayRecordsRemoved(Refuse(text), removed);
}

void writeProductRegistration(HWND hNotify) {
  const CString keyPath = ProductUninstallKey();
  OwnedRegKey key = OpenOrCreate(HKEY_LOCAL_MACHINE, keyPath, KEY_WRITE);
  if (!key) {
    ShowTipBox(kTipOkOnly, Text(2003, kRegistryCreateError), hNotify);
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
  if (!stored) ShowTipBox(kTipOkOnly, Text(2003, kRegistryCreateError), hNotify);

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
    ShowTipBox(kTipOkOnly, Text(2007, kRegistryQueryError), nullptr);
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
