// What the parts of the records' look share: the product's records read
// from the machine (records_read.cpp), the rules they are judged by
// (records_judge.cpp), and what the look refuses below the product's
// Start-menu folder, taken out of every account's view and removed
// (records_remove.cpp). The registration writes themselves are in
// registration.cpp.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "job/registration.h"
#include "runners/reliedon.h"
#include "win32core/cstring.h"
#include "win32core/outofview.h"

namespace records {

// ------------------------------------------------------------ names

// The folder of a shortcut location, without a trailing backslash; FALSE
// for an unknown location or a folder that cannot be found
// (registration.cpp).
BOOL LocationFolder(int nLocation, CString& folder);

// The folder `folder` as a refusal names it: no trailing backslash, but a
// drive's own folder with its backslash ("C:\").
CString FolderShown(CString folder);

// Whether the Windows path `path` is the folder `folder` or lies in it, as
// Windows compares names (case aside, trailing backslashes aside).
bool NamesFolder(CString path, CString folder);

// Whether `name` is a Windows name from a drive's folder ("C:\...") or a
// share ("\\server\..."): one that no search and no current folder decides.
bool IsAbsoluteName(const CString& name);

// ------------------------------------------------------------ records

// What a record's value is, and so how the program that uses it reads it.
enum class ValueKind {
  kCommandLine,  // started as the Add/Remove panel starts it: CreateProcessW(NULL, value)
  kIcon,         // a file, quoted or not, with an optional ",<index>"
  kFile,         // a file's path as it is (a shortcut's target or icon)
  kFolder,       // a folder's path as it is
};

// One record of the product as it is now, the entries it relies on, each
// held as its name leads now, and how it is removed.
struct ProductRecord {
  CString said;      // in a box's words
  CString shortcut;  // a shortcut's path; empty for the other records
  ReliedOnNames names;
  CString refused;  // why it cannot be read as its user reads it
  CString left;     // what is said where it is not removed; empty: "<said>, which could not be removed"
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
CString RecordSaid(const ProductRecord& record);

// Refuses `record`, whose value it cannot read as its user reads it, for
// `why` (the first refusal stands).
void RefuseUnread(ProductRecord& record, const CString& why);

// What the look adds to a refusal of what a record relies on.
extern const char16_t kRecordsAdvice[];

// The names the value `value` of kind `kind` leads its user to, in the
// order the user tries them; false where it cannot be read as its kind
// says (records_judge.cpp).
bool NamesOfValue(const CString& value, ValueKind kind, std::vector<CString>& names);

// The value `label` of a record, `value`, read as its user reads it (its
// kind): each name it leads to relied on; one that cannot be read so, or
// whose name cannot be followed as spelled, refuses the record. `installed`
// are the installation folders the records name.
void AddValue(ProductRecord& record, const CString& label, const CString& value, ValueKind kind,
              const std::vector<CString>& installed);

// Why the look cannot follow `name` (a file's full name, or with `file`
// false a folder's) as its user's start follows it; empty where it can.
CString NotFollowedAsSpelled(const CString& name, bool file);

// Whether a HelpLink value is a web address, which the Add/Remove panel
// hands to the browser; any other it opens as a file: the stand-in's
// shell's own rule (win32::IsWebAddress), so that the look and the open
// never read one value two ways.
bool IsWebAddress(const CString& value);

// ------------------------------------------------- below the Start menu

// The levels below the product's Start-menu folder the listing enters: a
// folder deeper than that is refused as too deep, and taken out of view.
inline constexpr int kMenuDepth = 64;
// The most entries the listing of the product's Start-menu folders, or of
// the common desktop, reads in all: the folder being read past that is
// refused as too large (one of the Start menu's is taken out of view).
inline constexpr std::size_t kMostListedEntries = std::size_t{1} << 14;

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

// An entry below the product's Start-menu folder (or that folder itself)
// that the look refuses for what it is, and takes out of view: its
// Windows path, what it is in a box's words, the folder it was found in
// (held, shared by the entries found there) and its name there, as found.
struct MenuEntry {
  CString path;
  CString what;
  std::shared_ptr<const int> folder;
  std::string name;
  struct stat st {};
};

// What the listing of the product's Start-menu folders found there: the
// stray entries (no folder or shortcut of Setup's: a link, a FIFO or
// device, another account's entry, a file another account may write, a
// folder too deep or too large to be looked at), each a record of its own
// that is refused; and the folders of Setup's own that another account may
// change (a package left them open), each taken out of view whole once
// the records in them are removed.
struct MenuFound {
  std::vector<MenuEntry> strays;
  struct Refused {
    MenuEntry entry;
    CString why;  // "<level><how>", as CheckFolderRoute says it
  };
  std::vector<Refused> folders;
};

// Every record of the product there is now (records_read.cpp): each
// edition's Add/Remove entry, the setup key's path, the registration of
// the shell extension, each shortcut of the product, and each stray entry
// below its Start-menu folder (in `menu`, with the refused folders there),
// whose removal takes it out of view through `outOfView`; `folder`, where
// given, is an installation folder whose log's shortcuts are the
// product's too.
ProductRecords ReadProductRecords(win32::OutOfView& outOfView, MenuFound& menu, const CString& folder = CString());

// Removes `record`, said in `out`: what was removed, or what is left.
void RemoveRecord(const ProductRecord& record, RemovedRecords& out);
// The shortcuts removed, counted as the box says them.
void CountShortcuts(RemovedRecords& out);

// Takes the stray entry `entry` out of every account's view
// (records_remove.cpp): whether it is out of view (taken, or gone).
bool TakeStrayOutOfView(win32::OutOfView& outOfView, const MenuEntry& entry);
// Takes each folder of `menu.folders` out of every account's view, closed
// again first, and then removes, within the look's bound, all that the
// look took out of view; a stop asked of the run ends the removal, what
// stays out of view. What was done, said.
std::vector<CString> TakeOutOfViewAndRemove(win32::OutOfView& outOfView, const MenuFound& menu);

}  // namespace records
