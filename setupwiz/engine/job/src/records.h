// What the parts of the records' look share: the look itself, which reads
// each record and judges it as it is read (records_look.cpp); the
// product's records read from the machine (records_read.cpp); the rules
// they are judged by (records_judge.cpp); and the removal of a record, and
// of what the look refuses below the product's Start-menu folders, taken
// out of every account's view and removed (records_remove.cpp). The look
// depends on the other three; the reading on the rules alone, handing
// what it finds to the look (Finds); the rules and the removal on neither.
// The registration writes themselves are in registration.cpp.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/refusal.h"
#include "job/registration.h"
#include "runners/reliedon.h"
#include "win32core/cstring.h"
#include "win32core/outofview.h"
#include "win32process/serverlibraries.h"
#include "win32ui/stop.h"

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

// How a record is removed: what the removal takes it by.
enum class RecordKind {
  kEntry,      // an Add/Remove entry: its key (`key`) and all below it
  kSetupKey,   // the setup key's path value
  kClassKeys,  // the shell extension's class keys
  kShortcut,   // a shortcut file: the entry `entry` of the folder `folder`, only while it is the file read (`st`)
};

// One record of the product as it is now, the entries it relies on, each
// held as its name leads now, and what its removal takes. A record is
// judged as soon as it is read, and gone with its descriptors once
// judged: the look holds no record longer than its own look at it.
struct ProductRecord {
  RecordKind kind = RecordKind::kEntry;
  CString said;      // in a box's words
  CString shortcut;  // a shortcut's path; empty for the other records
  ReliedOnNames names;
  CString refused;  // why it cannot be read as its user reads it
  CString left;     // what is said where it is not removed; empty: "<said>, which could not be removed"
  // The Windows names its values lead to, as read (a value that cannot be
  // read as its user reads it, whole): what a removal of the records
  // naming a folder takes it by.
  std::vector<CString> named;
  // The installation folders it relies on (AddReliedOn), each judged
  // whole as the installed Setup.exe judges it (JudgedAsItsProgramJudges).
  std::vector<CString> installedIn;
  CString key;             // kEntry: the entry's key below HKEY_LOCAL_MACHINE
  int folder = -1;         // kShortcut: the folder the file was read in (held by `names`); -1: none held
  std::string entry;       // kShortcut: its name there
  struct stat st {};       // kShortcut: the file read
  // kShortcut: the entry at the shortcut's name is a file of another
  // account's, never read: removed, it is said as that account's file.
  bool othersFile = false;
  // The look's one listing of each folder a name of it is looked up in.
  FolderNames* listings = nullptr;
};

// How a refusal names the record.
CString RecordSaid(const ProductRecord& record);

// Refuses `record`, whose value it cannot read as its user reads it, for
// `why` (the first refusal stands).
void RefuseUnread(ProductRecord& record, const CString& why);
// How a look says that it could not look at `what` for the want `error`
// (an errno), `how` naming what it could not open or read: "<what> could
// not be looked at: <how> could not be opened: Setup ran out of
// descriptors (...)" and kNothingRefused.
CString NotLookedAtForAWant(const CString& what, const CString& how, int error);

// Why the look refuses `record`, read whole (records_judge.cpp): what it
// relies on first, then whether it could be read at all as its user reads
// it, then each installation folder it relies on as that folder's own
// Setup.exe judges it (each folder once per look: `judged`, the folder
// and its refusal, empty where it passed). Not refused where it passes;
// not judged (Refusal::Wanting) where a look at it could not be taken for a
// want of the run's own.
Refusal<> Judged(const ProductRecord& record, std::vector<std::pair<CString, CString>>& judged);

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

// The class key of the shell extension's library `library` as a shell
// reads it to load the library, by the look's own reading of a value: its
// InprocServer32 default value, and the one file that names where it is
// read whole (empty where it names none: a relative name, quoted, empty).
// A key without that value is none (kNone): it names nothing a shell loads.
struct ClassKeyRead {
  enum Got { kNone, kUnread, kRead } got = kNone;
  CString value;  // kRead: the value as read
  CString file;   // kRead: the file it names, as its user reads it; empty where none
  CString why;    // kUnread: what kept it from being read whole
  LSTATUS opened = ERROR_SUCCESS;  // kNone: how the key's open failed, where it did
};
ClassKeyRead ReadClassKey(const win32::medium::ServerLibrary& library);

// How a registry read of `what` that failed with `status` for a want of
// the run's own (its hive could not be read) is said; empty where it
// failed otherwise, or did not.
CString RegistryWantSaid(const CString& what, LSTATUS status);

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
  // Found by a listing alone (of the Start-menu folders or the desktop),
  // not named by the product: a stop ends its reading.
  bool listed = false;
};

// An entry below the product's Start-menu folders (or one of those folders
// itself) that the listing refuses: its Windows path, what it is in a
// box's words, the folder it was found in (open as `in`, for the length of
// the call that hands it over) with that folder's Windows path, its name
// there, and what it was when found.
struct MenuEntry {
  CString path;
  CString what;
  int in = -1;
  CString folder;
  std::string name;
  struct stat st {};
};

// Whether a stop was asked of the run while a look of it read its records
// (records_read.cpp); noted by the finds of that look as they end.
bool ADuringALookStop();
void NoteAStopDuringALook();
void ForgetStopsDuringLooks();  // a new run's (looks_test::NewRun)

// What the reading finds, handed over as it finds it: each record, read
// whole, to be judged at once; and what the listing of the product's
// Start-menu folders refuses there, before anything in it is read. Two
// finds take them: the look at a run's end (records_look.cpp), which
// judges each record and takes what the listing refuses out of view, and
// the removal of the records naming a folder, which judges nothing and
// takes nothing (the run's last look takes what is refused). Nothing found
// is held after its call.
class Finds {
 public:
  // A stop asked while these finds were made is every later look's too.
  virtual ~Finds() {
    if (win32ui::StopsAsked() != stops_) NoteAStopDuringALook();
  }
  // A record of the product, read whole.
  virtual void Record(std::unique_ptr<ProductRecord> record) = 0;
  // A folder of Setup's own there that another account may change (a
  // package left it open), open as `fd`: what lies in it is not read, and
  // goes with it. `why`: "<level><how>", as CheckFolderRoute says it.
  virtual void OpenFolder(const MenuEntry& entry, int fd, const CString& why) = 0;
  // A stray entry there: no folder or shortcut of Setup's (a link, a FIFO
  // or device, another account's entry, a file another account may
  // write, a folder too deep or too large to be looked at).
  virtual void Stray(const MenuEntry& entry) = 0;
  // What the listing could not look at, in a box's words: the programs
  // folder of the Start menu, which is the system's and never taken, where
  // it could not be opened or read, with the host's reason. What lies
  // below it stays as it is, unjudged.
  virtual void NotLookedAt(const CString& said) = 0;
  // What the reading, or a look at what it read, could not look at for a
  // want of the run's own (no descriptor or memory left), in a box's
  // words: the first is kept. From then on nothing more is judged, removed
  // or taken out of view by these finds: what was not looked at stays as it
  // is, for the next run's look.
  void Wanted(const CString& said) {
    if (want_.IsEmpty()) want_ = said;
  }
  bool Wanting() const { return !want_.IsEmpty(); }
  const CString& Want() const { return want_; }
  // Whether a stop was asked of the run since these finds began, or while
  // an earlier look of the run read its records (ADuringALookStop): the
  // one rule of the reading and of what takes its finds. From then on the
  // work another account can make grow (a listing's entries, the strays
  // taken, the removal of what was taken) ends, the rest staying for the
  // next run's look; the work bounded by what the product made (its own
  // records, and its own Start-menu folders, each judged and, refused,
  // taken out of view by one move) is done in any case. A stop asked
  // while no look ran (during a program: the looks after it, the run's
  // last among them, are taken to judge what it left) is no reason to do
  // less; one asked during a look is taken by that look and by every look
  // after it, so that no later look does the work the stop ended. Only a
  // query: the side that ends some of its work for it says so (CutShort).
  bool Stopped() const { return ADuringALookStop() || win32ui::StopsAsked() != stops_; }
  // Some work of the reading or the taking ended early for a stop: what
  // the finds say is cut short.
  void CutShort() { cut_ = true; }

 protected:
  // Whether CutShort was said.
  bool Cut() const { return cut_; }

 private:
  const unsigned stops_ = win32ui::StopsAsked();  // the stops asked when these finds began
  bool cut_ = false;
  CString want_;
};

// Reads every record of the product there is now (records_read.cpp),
// handing each to `finds` as it is read: each edition's Add/Remove entry,
// the setup key's path, the registration of the shell extension, each
// shortcut of the product; and the listing of its Start-menu folders, each
// refused entry there handed over as it is found, a shortcut in or below
// one not read. `folder`, where given, is an installation folder whose
// log's shortcuts are the product's too. `listings` holds the look's one
// listing of each folder a name is looked up in.
void ReadProductRecords(Finds& finds, FolderNames& listings, const CString& folder = CString());

// Removes `record`, said in `out`: what was removed, or what is left
// (records_remove.cpp).
void RemoveRecord(const ProductRecord& record, RemovedRecords& out);

// How a take of an entry below the Start menu went (records_remove.cpp).
enum class Taken {
  kTaken,      // out of every account's view, in the run's folder of taken entries
  kGone,       // no longer there
  kNotFound,   // another entry at its name by then: not the one judged, left for the next look
  kInPlace,    // no folder of taken entries could take it: removed in place (no folder)
  kClosed,     // a folder that could not be taken: closed again, what was in it moved into a folder of Setup's own and removed there
  kLeft,       // neither: it stays where it is
};
struct TakeResult {
  Taken how = Taken::kLeft;
  int error = 0;         // the host's reason where it was not taken
  std::size_t index = 0;  // kTaken: the entry's place among those taken (win32::OutOfView::RemovedOf)
  // kClosed: whether a folder of Setup's own was made in it (so on its
  // file system, closed to every other account, its record first) and
  // what was in it moved there; the Windows path of that folder where
  // something of it stays there for a later run to remove, and why (or
  // why no such folder could be made); and whether something in it could
  // not be moved, which stays where it is.
  bool lifted = false;
  CString stays;
  CString why;
  bool unmoved = false;
};

// Takes the stray entry `entry` out of every account's view by one rename
// through the folder it was found in.
TakeResult TakeStrayOutOfView(win32::OutOfView& outOfView, const MenuEntry& entry);
// Takes the folder `entry`, open as `fd`, out of every account's view,
// closed again first (mode 0755, no access list), so that an account that
// had entered it adds nothing to it any more, wherever it is by then.
// Where it cannot be taken (its drive's root on another file system), what
// is in it is moved, unread, into a folder of Setup's own made in it
// (closed to every other account, its record first) and removed there
// within the bound; `stopped` ends that. Nothing another account may
// write is made or left in view there: what cannot be moved is said.
TakeResult TakeFolderOutOfView(win32::OutOfView& outOfView, const MenuEntry& entry, int fd,
                               const std::function<bool()>& stopped);
// Removes, within what the run's looks may still remove (`left`, which
// it lessens by what it removed), what the run's looks took out of view
// (`stopped`, a stop the look takes, ends it, the rest staying out of
// view); `said` gets what stays, and why. Whether nothing stays.
bool RemoveWhatWasTaken(win32::OutOfView& outOfView, std::size_t& left, std::vector<CString>& said,
                        const std::function<bool()>& stopped);

}  // namespace records
