// The product's records as the machine holds them now, read by the look:
// each edition's Add/Remove entry, the setup key's path, the shell
// extension's class keys, each shortcut of the product (read from its
// file), and every entry below the product's Start-menu folders, each
// listed by what it is. Nothing read is started or loaded; each record is
// handed to the look as soon as it is read, and what the listing refuses
// as soon as it is found, before anything in it is read (Finds).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/config.h"
#include "engine/regkey.h"
#include "job/installpath.h"
#include "job/shelllink.h"
#include "records.h"
#include "win32core/closedfolder.h"
#include "win32core/codepage.h"
#include "win32core/machine.h"
#include "win32core/registry.h"
#include "win32core/want.h"
#include "win32process/serverlibraries.h"

namespace records {

namespace {
std::atomic<bool> g_stopDuringALook{false};
}  // namespace

bool ADuringALookStop() { return g_stopDuringALook.load(); }
void NoteAStopDuringALook() { g_stopDuringALook = true; }
void ForgetStopsDuringLooks() { g_stopDuringALook = false; }

namespace {

// The shell extension's registration, in a box's words.
const char16_t kRegistrationSaid[] = u"the registration of Quillby.dll and Sorvane.dll";

// ------------------------------------------------------------ values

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

// ------------------------------------------------------------ shortcuts

// The shortcut files found so far, each once, in the order found: one found
// again keeps its place, and is the product's only where one of its
// findings says so, and named by the product where one of them names it.
// A file is the same whatever the case of its own name, which Windows
// finds any entry for (each is read then); its folder only as spelled, as
// the disk spells it: two folders whose names differ in case alone are two
// folders, each listed by every account's Start menu.
class ShortcutNames {
 public:
  // `listed`: found by a listing, not named by the product.
  void Add(const CString& folder, const CString& file, bool onlyWhereNamed, bool listed) {
    if (file.IsEmpty() || file.FindOneOf(u"\\/") >= 0 || file == u"." || file == u"..") return;
    CString name = file;
    name.MakeUpper();
    const CString key = folder + u"\\" + name;
    const auto [at, added] = places_.emplace(key.str(), names_.size());
    if (!added) {
      ShortcutName& found = names_[at->second];
      found.onlyWhereNamed = found.onlyWhereNamed && onlyWhereNamed;
      found.listed = found.listed && listed;
      return;
    }
    names_.push_back({folder, file, onlyWhereNamed, listed});
  }
  const std::vector<ShortcutName>& List() const { return names_; }

 private:
  std::vector<ShortcutName> names_;
  std::unordered_map<std::u16string, std::size_t> places_;  // by the folder and the file's name in capitals
};

// The Windows folder `folder` spelled as the disk spells each of its
// levels, as Windows gives a path's own spelling back: every account's
// shell finds a folder whatever the case of its name (a desktop renamed
// "DESKTOP" is the desktop). Each level is looked for in the one above by
// its own spelling, else among the names Windows takes for it in the
// look's one listing of that folder (`listings`), which is read for it
// only where no other account may change the folder or a level above it
// (CheckFolderRoute): a folder another account may fill is never listed
// for a spelling. As given from the first level found in no one entry.
CString SpelledAsOnTheDisk(const CString& folder, FolderNames& listings) {
  const std::u16string normal = win32::NormalizeWindowsPath(folder.str());
  if (folder.GetLength() < 3 || folder[1] != u':' || normal.size() < 3) return folder;
  int at = win32::OpenDriveFolder(normal[0]);
  if (at < 0) return folder;
  CString out = folder.Left(2);
  const std::vector<std::string> levels = win32::WindowsLevels(std::u16string_view(normal).substr(3));
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::string& level = levels[i];
    std::string spelled = level;
    struct stat st {};
    if (at >= 0 && ::fstatat(at, level.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      std::vector<CString> found;
      const CString here = out.GetLength() == 2 ? out + u"\\" : out;
      if (!CheckFolderRoute(here, at, true).Refused() &&
          listings.Find(at, CString(win32::Utf8ToUtf16(level)), found) == 0 && found.size() == 1) {
        spelled = win32::Utf16ToUtf8(found.front().str());
      } else {
        ::close(at);
        at = -1;
      }
    }
    // The last level is spelled by the one above: it is not entered.
    if (at >= 0 && i + 1 < levels.size()) {
      const int next = OpenLevelAsHeld(at, spelled);
      ::close(at);
      at = next;
    }
    out += u"\\" + CString(win32::Utf8ToUtf16(spelled));
  }
  if (at >= 0) ::close(at);
  return out.GetLength() == 2 ? out + u"\\" : out;
}

bool IsShortcutName(const CString& name) { return name.GetLength() > 4 && name.Right(4).CompareNoCase(u".lnk") == 0; }

// Whether an entry found as `st` is another account's: neither Setup's
// own account's nor the system's.
bool OthersEntry(const struct stat& st) { return st.st_uid != ::geteuid() && st.st_uid != 0; }

using win32::EntryNamesIn;

// The most of a shortcut file the look reads: a link is a few hundred
// bytes; one larger is read no further, and refused.
constexpr std::size_t kMostShortcutBytes = std::size_t{1} << 16;

// What a shortcut file holds, as the look reads it.
enum class ShortcutRead {
  kLink,       // a link, read whole (ShellLinkData)
  kNoLink,     // a file read whole that holds no link: it starts nothing
  kUnread,     // no regular file, larger than the read, or a read failed
  kNotOpened,  // the file at the name could not be opened at all
  kOthers,     // another account's file: never read, its look refuses it by its owner
};

// The link the shortcut file open as `fd` holds; `why` says what kept a
// file from being read whole (kUnread).
ShortcutRead ReadShortcutData(int fd, ShellLinkData& data, CString& why) {
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) why = u"it is no regular file";
  else if (!win32::detail::ReadWhole(fd, bytes, kMostShortcutBytes + 1)) why = u"a read of it failed";
  else if (bytes.size() > kMostShortcutBytes) why = u"it is larger than the 65,536 bytes Setup reads of a shortcut";
  if (!why.IsEmpty()) return ShortcutRead::kUnread;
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

// What the reading of each kind of record shares: where what it finds
// goes, the look's one listing of each folder, the installation folders
// the records so far name (which the later kinds judge by), and the
// shortcut files read so far.
struct Reading {
  Finds& finds;
  FolderNames& listings;
  std::vector<CString> installed;
  std::unordered_set<std::u16string> shortcutsRead;
  // The shell's folders and their spellings on the disk, each resolved
  // once a look (LookedUpLocation, SpelledOnce): what they name is walked
  // and judged at each use all the same.
  std::unordered_map<int, std::optional<CString>> locations;
  std::unordered_map<std::u16string, CString> spellings;
};

// The shell's folder of `location` (LocationFolder), looked up once a look.
bool LookedUpLocation(Reading& r, int location, CString& folder) {
  auto [at, added] = r.locations.try_emplace(location);
  if (added) {
    CString found;
    if (LocationFolder(location, found)) at->second = found;
  }
  if (!at->second) return false;
  folder = *at->second;
  return true;
}

// `folder` spelled as the disk spells it (SpelledAsOnTheDisk), once a look.
CString SpelledOnce(Reading& r, const CString& folder) {
  auto [at, added] = r.spellings.try_emplace(folder.str());
  if (added) at->second = SpelledAsOnTheDisk(folder, r.listings);
  return at->second;
}

// Whether the reading ends a part of its work here for a stop asked of
// the run since the finds began (the finds' one rule, Finds::Stopped),
// which the finds are told of then: what they say is cut short. A stop
// ends the reading of what the product did not make, whose count another
// account or an administrator chose: the entries the listing of the
// Start-menu folders finds (each judged and taken as found) but the
// product's own folders there, the shortcut files a listing alone found
// there or on the desktop, another account's entries at a shortcut's name.
// What the product made (its Start-menu folders, the files of Setup's own
// at the names of the shortcuts it made, and every other record) is read
// and judged in any case: that work is bounded by what the product made.
// What is not read then is the next look's.
bool EndsForAStop(Reading& r) {
  if (!r.finds.Stopped()) return false;
  r.finds.CutShort();
  return true;
}

// A record of `kind` for the reading `r`.
std::unique_ptr<ProductRecord> NewRecord(Reading& r, RecordKind kind) {
  auto record = std::make_unique<ProductRecord>();
  record->kind = kind;
  record->listings = &r.listings;
  return record;
}

// The record of the entry `name` of the folder of the shortcut `link`,
// found as `listings` find it, handed over at once: read from the file
// where it is one of Setup's own account's or the system's. Nothing where
// the entry is not there (or a level of its folder is not) by now.
void ReadShortcutAt(const ShortcutName& link, const CString& name, Reading& r, FolderNames* listings) {
  const CString path = link.folder + u"\\" + name;
  if (!r.shortcutsRead.insert(path.str()).second) return;
  std::unique_ptr<ProductRecord> record = NewRecord(r, RecordKind::kShortcut);
  record->shortcut = path;
  record->names.Add(u"the shortcut folder " + CString(win32::ShownName(link.folder.str())), path, true, kRecordsAdvice,
                    listings);
  const ReliedOnList& held = record->names.List();
  const auto at = std::find_if(held.begin(), held.end(), [&name](const ReliedOn& e) { return e.fileName == name; });
  // Its folder held as its name leads now; else the look refuses the name
  // as it walks it.
  const bool walked = held.front().fd >= 0;
  if (walked && (at == held.end() || (at->file < 0 && (at->fileError == 0 || at->fileError == ENOENT)))) return;
  // The file read is the one removed: its name as found, in the folder
  // held as its name leads now.
  struct stat st {};
  const std::string entry = walked ? win32::Utf16ToUtf8(at->fileName.str()) : std::string();
  if (walked &&
      (at->file >= 0 ? ::fstat(at->file, &st) : ::fstatat(at->fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW)) == 0) {
    record->folder = at->fd;
    record->entry = entry;
    record->st = st;
  }
  // Another account's file is never read: its look refuses it by its
  // owner (a shortcut of Setup's is its own account's), and one found by
  // the desktop's listing alone is none of the product's.
  ShellLinkData data;
  CString unread;
  const bool others = record->folder >= 0 && OthersEntry(st);
  record->othersFile = others;
  const ShortcutRead got = others                    ? ShortcutRead::kOthers
                           : walked && at->file >= 0 ? ReadShortcutData(at->file, data, unread)
                                                     : ShortcutRead::kNotOpened;
  const bool read = got == ShortcutRead::kLink;
  if (link.onlyWhereNamed &&
      (!read || !(NamesAnyFolder(CString(data.target), r.installed) || NamesAnyFolder(CString(data.workingDir), r.installed))))
    return;
  // One it cannot read whole may start anything: what the shell reads of
  // it is not known; nor is what one it cannot open starts.
  if (got == ShortcutRead::kUnread) RefuseUnread(*record, u"it cannot be read whole: " + unread);
  if (got == ShortcutRead::kNotOpened) RefuseUnread(*record, u"it could not be opened");
  // A file that holds no link starts nothing: the file itself is what the
  // record relies on then.
  if (read) {
    if (!data.target.empty()) AddValue(*record, u"its target", CString(data.target), ValueKind::kFile, r.installed);
    if (!data.iconLocation.empty())
      AddValue(*record, u"its icon", CString(data.iconLocation), ValueKind::kFile, r.installed);
    if (!data.workingDir.empty())
      AddValue(*record, u"its working folder", CString(data.workingDir), ValueKind::kFolder, r.installed);
  }
  r.finds.Record(std::move(record));
}

// The shortcut file `link` as it is now: each entry at its name (as
// Windows finds it, whatever its case), each a record of its own handed
// over at once, which holds that entry alone. One of Setup's own account
// or the system's is read from the file itself, with the target, icon and
// working folder it holds. Another account's file is never read: at a name
// the product gave it is a record refused by its owner (not Setup's own
// account's file), removed as every refused shortcut; found by the
// desktop's listing alone it is none of the product's.
void ReadShortcut(const ShortcutName& link, Reading& r) {
  ReliedOnNames folder;
  folder.Add(CString(), link.folder, false);
  const ReliedOn& in = folder.List().front();
  // A level of it not there: no record.
  if (in.fd >= 0 && in.spelled != link.folder) return;
  std::vector<CString> found;
  struct stat listed {};
  // A folder another account may change, by a level of its route or its
  // own mode, is never listed for the names Windows takes for the file's:
  // its route refuses what lies there first.
  if (in.fd < 0 || ::fstat(in.fd, &listed) != 0 || CheckFolderRoute(in.spelled, in.fd, true).Refused() ||
      r.listings.Find(in.fd, link.file, found) != 0) {
    // Its folder cannot be walked as spelled, is one another account may
    // change, or is not listed whole: one record by the name, which the
    // look refuses as it finds it.
    ReadShortcutAt(link, link.file, r, &r.listings);
    return;
  }
  for (const CString& name : found) {
    struct stat st {};
    if (::fstatat(in.fd, win32::Utf16ToUtf8(name.str()).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Another account's entry is none of the product's where only the
    // desktop's listing found it: not even opened. At a name of the
    // product's, its count is that account's choice: a stop ends the look
    // at those.
    if (OthersEntry(st) && (link.onlyWhereNamed || EndsForAStop(r))) continue;
    // Its record's own listing of the folder: the entry alone, so that a
    // record holds no other account's entry, nor a descriptor of each.
    FolderNames alone;
    alone.Put(listed, {win32::Utf16ToUtf8(name.str())});
    ReadShortcutAt(link, name, r, &alone);
  }
}

// The entries of the programs folder open as `dir` that Windows takes for
// the product's caption: from the look's one listing of it (`listings`)
// where no other account may add to it (`closed`), whatever it holds up
// to that listing's bound; else from one reading of at most
// kMostListedEntries (win32::NamesWindowsTakes). `cut`: past the bound;
// `error`: the host's error where it could not be read.
std::vector<std::string> ProductFoldersIn(int dir, bool closed, FolderNames& listings, bool& cut, int& error) {
  std::vector<std::string> out;
  if (!closed) {
    win32::NamesTaken taken = win32::NamesWindowsTakes(dir, g_strProductCaption.str(), kMostListedEntries);
    cut = taken.cut;
    error = taken.error;
    return std::move(taken.names);
  }
  std::vector<CString> found;
  error = listings.Find(dir, g_strProductCaption, found);
  cut = error == E2BIG;
  if (cut) error = 0;
  for (const CString& name : found) out.push_back(win32::Utf16ToUtf8(name.str()));
  return out;
}

// Why a walk stopped before the folder it held (ReliedOn::walkError), in a
// box's words.
CString WalkStopped(int error) {
  switch (error) {
    case EPERM:
      return u"a level of its name is a link the user's account made, which leads where it chooses";
    case ENOTDIR:
      return u"a level of its name is not a folder";
    case EINVAL:
      return u"a level of its name is named . or .., which Setup never follows";
    default:
      return u"it could not be opened (" + CString(win32::Utf8ToUtf16(std::strerror(error))) + u")";
  }
}

// ------------------------------------------------- below the Start menu

// The listing of the product's Start-menu folders, found as every
// account's Start menu finds them: each entry of the programs folder whose
// name is the product's caption, whatever its case (the whole programs
// folder read for it, where no other account may add to it), and
// everything below each, each entry judged by what the shell does with it
// and handed to the look as it is found. Another account's entry, and a
// link, are strays, whatever their names. A shortcut file (".lnk",
// whatever its case) of Setup's own account or the system's is a
// shortcut, read as one later. A folder of Setup's own is entered, by its
// name in the one above and never through a link, only once it is judged
// as a folder the look relies on (CheckFolderRoute): one another account
// may change is handed over before anything in it is read, and taken
// whole, unread; one that cannot be opened or listed is a stray for that.
// Every other entry is a stray: a FIFO, socket or device, a file of
// Setup's own account that another account may write (the menu starts or
// opens it); a file of Setup's own closed to every other account stays.
// Each entry is judged by its host name, and taken by it. Nothing is
// handed over below a programs folder that the look refuses. The reading
// is bounded: a folder deeper than kMenuDepth, or one
// being read past kMostListedEntries in all, is a stray for that; a stop
// ends it (Stopped).
class MenuListing {
 public:
  MenuListing(ShortcutNames& shortcuts, Reading& r) : shortcuts_(shortcuts), r_(r) {}

  void Run() {
    CString programs;
    if (!LookedUpLocation(r_, kShortcutStartMenu, programs)) return;
    programs = SpelledOnce(r_, programs);
    ReliedOnNames held;
    held.Add(CString(), programs, false);
    const ReliedOn& at = held.List().front();
    // One that is not there holds nothing; one that could not be opened is
    // said, since what lies below it is not known. It is the system's
    // folder, never taken.
    const CString shown(win32::ShownName(programs.str()));
    const CString what = u"the Start menu's programs folder " + shown;
    if (win32::IsOwnWant(at.walkError)) return r_.finds.Wanted(NotLookedAtForAWant(what, shown, at.walkError));
    if (at.fd < 0 || at.walkError != 0) {
      if (at.walkError != ENOENT)
        r_.finds.NotLookedAt(u"the Start menu's programs folder " + shown + u" could not be looked into: " +
                             WalkStopped(at.walkError) +
                             u"; no folder of the product's there was looked at, and what lies there stays as it is, "
                             u"for a later look");
      return;
    }
    // Through a programs folder another account may change, nothing is
    // taken: the entries found there could be put back by then. Nor is
    // such a folder read past the listing's bound: another account may
    // have filled it.
    const Refusal<> route = LookAtReliedOn(held.List());
    if (route.Wanting()) return r_.finds.Wanted(what + u" could not be looked at: " + route.Why());
    const bool closed = !route.Refused();
    takes_ = closed;
    bool cut = false;
    int unread = 0;
    std::vector<std::string> names = ProductFoldersIn(at.fd, closed, r_.listings, cut, unread);
    if (win32::IsOwnWant(unread)) return r_.finds.Wanted(NotLookedAtForAWant(what, shown, unread));
    if (unread != 0)
      r_.finds.NotLookedAt(u"the Start menu's programs folder " + shown + u" could not be read (" +
                           CString(win32::Utf8ToUtf16(std::strerror(unread))) +
                           u"); only the product's folder spelled as its name there was looked at, and any other of "
                           u"its folders there stays as it is, for a later look");
    // Past the programs folder's own reading, or where it could not be
    // read, the caption's own spelling is still looked at.
    const std::string exact = win32::Utf16ToUtf8(g_strProductCaption.str());
    if ((cut || unread != 0) && std::find(names.begin(), names.end(), exact) == names.end()) names.push_back(exact);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) Entry(at.fd, at.spelled, name, kMenuDepth);
  }

  // Whether the shortcut `link` lies in an entry the listing refused (a
  // folder, or a link's name on its way): taken out of view with it, and
  // that entry's to say. The entry as the disk spells it: another that
  // differs from it in case alone is another folder, listed on its own.
  bool Behind(const ShortcutName& link) const {
    if (refused_.empty()) return false;
    CString folder = link.folder;
    for (;;) {
      if (refused_.count(folder.str())) return true;
      const int slash = folder.ReverseFind(u'\\');
      if (slash <= 2) return false;
      folder = folder.Left(slash);
    }
  }

 private:
  void Refused(const CString& path) { refused_.insert(path.str()); }

  // The entry `path` (a folder where `folder`) the listing could not open
  // or read for the want `error` of the run's own: said to the finds, which
  // judge nothing from then on.
  void Wanted(const CString& path, int error, bool folder) {
    const CString shown(win32::ShownName(path.str()));
    r_.finds.Wanted(NotLookedAtForAWant((folder ? u"the Start-menu folder " : u"the Start-menu entry ") + shown, shown,
                                        error));
  }

  // Whether the entry `name` of a folder of the listing, `depth` levels
  // of folders allowed below it, stands at a name of the product's own
  // Start-menu folders: an entry of the programs folder the listing takes
  // for the product's caption (it hands over no other at that depth), or
  // the folder of settings shortcuts in one of those, whatever its case.
  static bool ProductsOwnFolder(const std::string& name, int depth) {
    return depth == kMenuDepth ||
           (depth == kMenuDepth - 1 && win32::EqualsNoCase(win32::Utf8ToUtf16(name), g_strMigrateFolderName.str()));
  }

  void Stray(int in, const CString& folder, const CString& path, const std::string& name, const struct stat& st,
             const CString& what) {
    if (!takes_) return;
    Refused(path);
    r_.finds.Stray({path, what, in, folder, name, st});
  }

  // The entry `name` of the folder `in` (named `folder`), `depth` levels
  // of folders allowed below it. Named by its host name, and taken by it:
  // one whose name has no Windows spelling is shown as the host spells it.
  // Once a stop is asked, only the product's own folders are judged
  // (ProductsOwnFolder): each is one entry, taken by one move where it is
  // refused.
  void Entry(int in, const CString& folder, const std::string& name, int depth) {
    if (!ProductsOwnFolder(name, depth) && EndsForAStop(r_)) return;
    struct stat st {};
    if (::fstatat(in, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    const CString windows(win32::Utf8ToUtf16(name));
    const bool spelled = win32::Utf16ToUtf8(windows.str()) == name;
    const CString path = folder + u"\\" + (spelled ? windows : CString(win32::ShownHostName(name)));
    if (S_ISDIR(st.st_mode)) {
      if (OthersEntry(st)) return Stray(in, folder, path, name, st, u"a folder of another account's");
      // A folder of taken entries of Setup's own there (a removal in place
      // that could not finish): no other account can enter or list it, and
      // the clean-up of ended runs removes it by its record, within its
      // bound each run. Nothing in it is the product's or judged as such.
      if (win32::IsFolderOfTaken(in, name, st)) return;
      if (depth <= 0) return Stray(in, folder, path, name, st, u"a folder too deep to be looked at");
      return Folder(in, folder, path, name, st, depth);
    }
    // A link is followed by every account's Start menu, whatever its name
    // and whoever's it is: never a shortcut of Setup's. Nor is another
    // account's file, whatever its name: it is not read.
    if (S_ISLNK(st.st_mode)) return Stray(in, folder, path, name, st, u"a link, which every account's Start menu follows");
    if (IsShortcutName(windows) && !OthersEntry(st)) return shortcuts_.Add(folder, windows, false, true);
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
      return Stray(in, folder, path, name, st, u"a FIFO, socket or device, no file of Setup's");
    if (OthersEntry(st)) return Stray(in, folder, path, name, st, u"a file of another account's");
    // A file of Setup's own account, which the Start menu starts or opens
    // as the product's: it stays only where no other account may write
    // it, by its mode or its access list.
    const int fd = ::openat(in, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && win32::IsOwnWant(errno)) return Wanted(path, errno, false);
    const bool same = win32::IsEntry(fd, st);
    const std::u16string may = same ? win32::WhatUserMayDoTo(fd) : std::u16string();
    if (fd >= 0) ::close(fd);
    if (!same) return Stray(in, folder, path, name, st, u"a file that could not be looked at");
    if (!may.empty())
      Stray(in, folder, path, name, st, u"a file every account's Start menu starts or opens, and " + CString(may));
  }

  // A folder of Setup's own the listing could neither open nor list (the
  // host's `error`): judged by what its mode, read as it was found, shows,
  // as one that cannot be looked at. Taken out of view whole, unread; where
  // it cannot be, said as left.
  void Unopened(int in, const CString& folder, const CString& path, const std::string& name, const struct stat& st,
                int error) {
    CString what = u"a folder Setup could not look into (" + CString(win32::Utf8ToUtf16(std::strerror(error))) + u")";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) what += u", whose mode lets other accounts write in it";
    Stray(in, folder, path, name, st, what);
  }

  // The folder `name` of `in` (found as `st`, named `path`), one of
  // Setup's own account's or the system's.
  void Folder(int in, const CString& folder, const CString& path, const std::string& name, const struct stat& st,
              int depth) {
    const int fd = ::openat(in, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && win32::IsOwnWant(errno)) return Wanted(path, errno, true);
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR && errno != ELOOP) return Unopened(in, folder, path, name, st, errno);
    if (!win32::IsEntry(fd, st)) {
      if (fd >= 0) ::close(fd);
      return;  // changed as it was read: no longer what was found
    }
    const Refusal<> looked = CheckFolderRoute(path, fd, true);
    if (looked.Wanting()) {
      ::close(fd);
      return r_.finds.Wanted(u"the Start-menu folder " + CString(win32::ShownName(path.str())) +
                             u" could not be looked at: " + looked.Why());
    }
    if (looked.Refused()) {
      // Another account may change it: taken out of view whole before
      // anything in it is read; the product's shortcuts in it go with it
      // (a later repair makes them again in a closed folder). Where the
      // look takes nothing, it is passed over, unread.
      if (takes_) {
        Refused(path);
        r_.finds.OpenFolder({path, CString(), in, folder, name, st}, fd, looked.Why());
      }
      ::close(fd);
      return;
    }
    // Past a stop, a folder of the product's holds no more to judge than
    // its own folder of settings, found by its own spelling: its other
    // entries are not read.
    if (EndsForAStop(r_)) {
      std::string own;
      if (depth == kMenuDepth && win32::HostNameOf(g_strMigrateFolderName.str(), own)) Entry(fd, path, own, depth - 1);
      ::close(fd);
      return;
    }
    bool cut = false;
    errno = 0;
    const std::optional<std::vector<std::string>> listed =
        EntryNamesIn(fd, kMostListedEntries - std::min(listed_, kMostListedEntries), cut);
    const int error = errno;
    if (!listed || cut) {
      ::close(fd);
      if (!listed && win32::IsOwnWant(error)) return Wanted(path, error, true);
      if (!listed) return Unopened(in, folder, path, name, st, error != 0 ? error : EIO);
      return Stray(in, folder, path, name, st, u"a folder holding more entries than Setup looks at");
    }
    listed_ += listed->size();
    // Its one listing, which every name looked up in it later is found in.
    r_.listings.Put(st, *listed);
    std::vector<std::string> names = *listed;
    std::sort(names.begin(), names.end());
    for (const std::string& entry : names) Entry(fd, path, entry, depth - 1);
    ::close(fd);
  }

  ShortcutNames& shortcuts_;
  Reading& r_;
  bool takes_ = false;
  std::size_t listed_ = 0;
  // The paths of the entries refused, as found.
  std::unordered_set<std::u16string> refused_;
};

// The shortcut files of the common desktop (".lnk", any case) of Setup's
// own account or the system's: each the product's only where what it
// starts lies in a folder a record names. Another account's file there is
// none of the product's, and is not read (one at a name of the product's
// own shortcuts is a record by that name, refused by its owner: a
// shortcut of Setup's is its own account's). The desktop is found as the
// shell finds it, whatever its case; each file is read once, and judged as
// it is read. A desktop another account may change (a package left it
// open) is not listed at all: whatever lies there is that account's to
// choose, and the product's own shortcuts there are looked at by their
// names alone, each refused by the desktop's route.
void ListDesktopShortcuts(ShortcutNames& out, Reading& r) {
  CString desktop;
  if (!LookedUpLocation(r, kShortcutDesktop, desktop)) return;
  desktop = SpelledOnce(r, desktop);
  ReliedOnNames held;
  held.Add(CString(), desktop, false);
  const ReliedOn& at = held.List().front();
  if (at.fd < 0 || at.walkError != 0 || CheckFolderRoute(at.spelled, at.fd, true).Refused()) return;
  bool cut = false;
  std::optional<std::vector<std::string>> names = EntryNamesIn(at.fd, kMostListedEntries, cut);
  if (!names) return;
  struct stat folder {};
  if (!cut && ::fstat(at.fd, &folder) == 0) r.listings.Put(folder, *names);
  std::vector<CString> own;
  for (const std::string& name : *names) {
    struct stat st {};
    CString shown(win32::Utf8ToUtf16(name));
    if (IsShortcutName(shown) && ::fstatat(at.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(st.st_mode) && !OthersEntry(st))
      own.push_back(std::move(shown));
  }
  std::sort(own.begin(), own.end(), [](const CString& a, const CString& b) { return a.str() < b.str(); });
  for (const CString& name : own) out.Add(at.spelled, name, true, true);
}

// The shortcuts that each installation's install.log says it made (its
// "CreateShortCut: out: ..." lines), read from the folders `installed`
// where each is held closed to other accounts: a log another account could
// have written names nothing the look takes from it.
void AddLoggedShortcuts(Reading& r, ShortcutNames& out) {
  std::vector<CString> read;
  for (CString folder : r.installed) {
    folder.TrimRight(u'\\');
    if (folder.IsEmpty() ||
        std::any_of(read.begin(), read.end(), [&folder](const CString& f) { return f.CompareNoCase(folder) == 0; }))
      continue;
    read.push_back(folder);
    ReliedOnNames held;
    held.Add(CString(), folder + u"\\install.log", true, CString(), &r.listings);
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
      if (IsAbsoluteName(path) && slash > 2)
        out.Add(SpelledOnce(r, path.Left(slash)), path.Mid(slash + 1), false, false);
    }
  }
}

// ------------------------------------------------------- the kinds

// Whether the registry's open `status` of `what` failed for a want of the
// run's own (its hive could not be read): said to the finds, which judge
// nothing from then on.
bool RegistryWant(Reading& r, const CString& what, LSTATUS status) {
  const CString said = RegistryWantSaid(what, status);
  if (said.IsEmpty()) return false;
  r.finds.Wanted(said + kNothingRefused);
  return true;
}

// Each edition's Add/Remove entry, each value its users start or open
// read as they read it.
void ReadEntries(Reading& r) {
  LSTATUS want = ERROR_SUCCESS;
  const std::vector<CString> entries = ProductEntryKeys(&want);
  if (RegistryWant(r, u"the product's Add/Remove entries", want)) return;
  for (const CString& entry : entries) {
    OwnedRegKey key;
    const CString said = u"the Add/Remove entry " + entry.Mid(entry.ReverseFind(u'\\') + 1);
    if (const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, entry, 0, KEY_READ, key.put());
        opened != ERROR_SUCCESS) {
      if (RegistryWant(r, said, opened)) return;
      continue;
    }
    std::unique_ptr<ProductRecord> record = NewRecord(r, RecordKind::kEntry);
    record->said = said;
    record->key = entry;
    for (const EntryValue& value : kEntryValues) {
      const CString label = u"its " + CString(value.name);
      CString named, why;
      const RecordValue got = ReadRecordValue(key.get(), value.name, named, why);
      if (got == RecordValue::kUnread) RefuseUnread(*record, label + u" cannot be read whole: " + why);
      if (got != RecordValue::kRead) continue;
      if ((value.emptyIsNone && named.IsEmpty()) || (value.kind == ValueKind::kFile && IsWebAddress(named))) continue;
      std::vector<CString> location;
      if (value.kind == ValueKind::kFolder && NamesOfValue(named, ValueKind::kFolder, location))
        r.installed.push_back(location.front());
      AddValue(*record, label, named, value.kind, r.installed);
    }
    key.reset();
    r.finds.Record(std::move(record));
  }
}

// The setup key's path, the folder the next run's maintenance takes.
void ReadSetupKey(Reading& r) {
  OwnedRegKey key;
  CString path, why;
  RecordValue got = RecordValue::kAbsent;
  const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, SetupKeyPath(), 0, KEY_READ, key.put());
  if (RegistryWant(r, u"the setup key's path", opened)) return;
  if (opened == ERROR_SUCCESS) got = ReadRecordValue(key.get(), u"path", path, why);
  key.reset();
  if (got != RecordValue::kUnread && (got != RecordValue::kRead || path.IsEmpty())) return;
  std::unique_ptr<ProductRecord> record = NewRecord(r, RecordKind::kSetupKey);
  record->said = u"the setup key's path";
  std::vector<CString> location;
  if (got == RecordValue::kUnread) RefuseUnread(*record, u"its path cannot be read whole: " + why);
  else if (NamesOfValue(path, ValueKind::kFolder, location)) r.installed.push_back(location.front());
  if (got == RecordValue::kRead) AddValue(*record, u"its path", path, ValueKind::kFolder, r.installed);
  r.finds.Record(std::move(record));
}

// This run's installation folder: its log's shortcuts and the files the
// records name there are the product's too.
void ReadRunsFolder(Reading& r) {
  if (!g_strInstallDir.IsEmpty()) r.installed.push_back(g_strInstallDir);
}

// The shell extension's registration as the machine keeps it: each
// library's class key, whose InprocServer32 value names the library every
// account's shell loads. A record wherever a key holds that value, whatever
// the folder it names is now; removed, the keys go, and nothing of the
// library is loaded or started to unregister it. A key without the value
// is none: it names nothing a shell loads, and only an administrator's
// process can have made it (the HKLM hive is root's, closed to every other
// account), as a registration does that makes the key before it sets the
// value: another run's, still writing. It is left as it is, unjudged.
void ReadClassKeys(Reading& r) {
  std::unique_ptr<ProductRecord> record = NewRecord(r, RecordKind::kClassKeys);
  record->said = kRegistrationSaid;
  const CString advice =
      u"; the installation runs as an administrator and registers the libraries it copies there, so it keeps them "
      u"registered only where the user's account can change no folder from the drive's root down";
  bool registered = false;
  for (const win32::medium::ServerLibrary& library : win32::medium::kServerLibraries) {
    const ClassKeyRead read = ReadClassKey(library);
    if (read.got == ClassKeyRead::kNone) {
      if (RegistryWant(r, u"the class key of " + CString(library.file), read.opened)) return;
      continue;
    }
    registered = true;
    if (read.got == ClassKeyRead::kUnread) {
      RefuseUnread(*record, u"the class key of " + CString(library.file) + u" cannot be read whole: " + read.why);
      continue;
    }
    record->named.push_back(read.value);
    CString followed;
    if (read.file.IsEmpty() || !(followed = NotFollowedAsSpelled(read.file, true)).IsEmpty()) {
      RefuseUnread(*record, u"the class key of " + CString(library.file) + u" names " +
                                CString(win32::ShownName(read.value.str())) + u", which cannot be read as a file" +
                                (followed.IsEmpty() ? CString() : u": " + followed));
      continue;
    }
    const CString& file = read.file;
    record->names.Add(u"the folder of the shell extensions " +
                          CString(win32::ShownName(FolderShown(file.Left(std::max(file.ReverseFind(u'\\'), 0))).str())),
                      file, true, advice, &r.listings);
  }
  if (registered) r.finds.Record(std::move(record));
}

// The shortcuts of the product and what the listing of its Start-menu
// folders refuses. Every shortcut file that may be a record of the
// product's now: this run's (ProductShortcuts), each of the other
// edition's desktop name, every one the listing of the Start-menu folders
// finds (MenuListing), every one an installation's log in the folders
// named names, and each of Setup's own on the common desktop (there, a
// record only where it starts something in a folder a record names). What
// the listing refuses is handed over as it is found; a shortcut behind it
// is not read, nor, once a stop is asked, one a listing alone found.
void ReadShortcutsAndStrays(Reading& r) {
  ShortcutNames links;
  for (const ProductShortcut& link : ProductShortcuts()) {
    CString folder;
    if (!LookedUpLocation(r, link.location, folder)) continue;
    if (link.location == kShortcutStartMenu) {
      folder += u"\\" + g_strProductCaption;
      if (link.inMigrateFolder) folder += u"\\" + g_strMigrateFolderName;
    }
    links.Add(SpelledOnce(r, folder), link.name + u".lnk", false, false);
  }
  // The desktop shortcut of each edition is the product's by its name:
  // the other edition's, which an earlier installation made, replaced by
  // another account's in a desktop left open, would start what that
  // account chose from every account's desktop.
  CString desktop;
  if (LookedUpLocation(r, kShortcutDesktop, desktop))
    for (const CString& name : {g_strProductCaption, g_strProductCaption + u" beta"})
      links.Add(SpelledOnce(r, desktop), name + u".lnk", false, false);
  MenuListing listing(links, r);
  listing.Run();
  AddLoggedShortcuts(r, links);
  ListDesktopShortcuts(links, r);
  for (const ShortcutName& link : links.List()) {
    if (!listing.Behind(link) && !(link.listed && EndsForAStop(r))) ReadShortcut(link, r);
  }
}

// The kinds of record, in the order they are read: the Add/Remove entries
// and the setup key name the installation folders, by which the class keys
// and the shortcuts are read.
using RecordKindReader = void (*)(Reading&);
constexpr RecordKindReader kRecordKinds[] = {ReadEntries, ReadSetupKey, ReadRunsFolder, ReadClassKeys,
                                             ReadShortcutsAndStrays};

}  // namespace

CString RegistryWantSaid(const CString& what, LSTATUS status) {
  if (!win32::IsOwnWantError(static_cast<DWORD>(status))) return {};
  return what + u" could not be looked at: the registry could not be read: " +
         CString(win32::OwnWantErrorSaid(static_cast<DWORD>(status)));
}

ClassKeyRead ReadClassKey(const win32::medium::ServerLibrary& library) {
  ClassKeyRead read;
  OwnedRegKey key;
  read.opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::medium::ServerKeyOf(library).c_str(), 0, KEY_READ, key.put());
  if (read.opened != ERROR_SUCCESS) return read;
  switch (ReadRecordValue(key.get(), nullptr, read.value, read.why)) {
    case RecordValue::kAbsent:
      return read;
    case RecordValue::kUnread:
      read.got = ClassKeyRead::kUnread;
      return read;
    case RecordValue::kRead:
      break;
  }
  read.got = ClassKeyRead::kRead;
  std::vector<CString> names;
  if (!read.value.IsEmpty() && NamesOfValue(read.value, ValueKind::kFile, names) && names.size() == 1)
    read.file = names.front();
  return read;
}

void ReadProductRecords(Finds& finds, FolderNames& listings, const CString& folder) {
  Reading r{finds, listings, {}, {}, {}, {}};
  if (!folder.IsEmpty()) r.installed.push_back(folder);
  for (const RecordKindReader kind : kRecordKinds) kind(r);
}

}  // namespace records
