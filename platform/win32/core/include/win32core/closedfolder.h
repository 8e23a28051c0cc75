// A folder no process of the user's account can change: an elevated
// program installs, runs and removes only where neither the folder nor any
// folder from its drive's root down to it lets the user's account change
// it, or move or replace an entry in it. Windows gives that by access
// lists; the machine's host accounts give it here (machine-root.md, "The
// user's account").
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "win32core/types.h"
#include "win32core/walk.h"

namespace win32 {

// The kind of cause a failure of the rule below names, by which a caller
// tells what it asks of an administrator (never by the text's words).
enum class FolderFault {
  kNone,
  kNotThere,       // a level (or where a link leads) is not there; no drive or folder of this machine
  kNotAFolder,     // a file or another entry that is no folder where a level belongs
  kNoOneFolder,    // entries that differ from the name only in case, none spelled so
  kNoWindowsName,  // an entry whose host name is not UTF-8
  kUserCanChange,  // the user's account could change a level, an entry below, or a link on the way
  kCannotLook,     // a level or an entry that cannot be looked at (unreadable, changing, a loop, too deep)
  kCannotMake,     // a missing level that cannot be made
  // A level or an entry that could not be looked at or made for a want of
  // the process's own (no descriptor or memory left: win32core/want.h):
  // nothing is judged of it, and the Windows error is the want's.
  kOwnWant,
};

// A Windows name as a text shows it: a control character below U+0020, and
// U+007F, as \xNN, as a host name's byte that is no character is shown; a
// C1 control (U+0080 to U+009F) as \u00NN.
std::u16string ShownName(std::u16string_view name);
// A host name (or path) as a text shows it: its characters, as ShownName
// shows them, and each byte that spells none as \xNN.
std::u16string ShownHostName(std::string_view hostName);
// How a drive (`drive`, "C:\\") whose name leads elsewhere by now than
// to the folder this process holds it by (OpenDriveFolder's ESTALE) is
// said.
std::u16string DriveNoLongerHeld(std::u16string_view drive);

// Why the user's account could change the Windows folder `folder`,
// naming the level: empty when no level from the host's root down to the
// folder (as far as it exists) lets it. Each level is looked at as an
// entry of the level above, opened by descriptor: a folder of the user's
// account fails, and one it may write, by its mode or by its host access
// list (what the list gives after its mask), unless (like the system's
// temporary folder) it may not move or remove another's entries and it is
// not the folder itself. A link the user's account made fails; any other
// link is followed by its text, one level at a time, each level (and each
// further link) held to the same rules, ".." the level held before, and a
// step out of a level the user's account may change fails. A folder's
// default access list counts where it reaches what is made: on the folder
// itself, on every folder below it, and on the level in which a missing
// level is to be made. A name that several entries differ from only in
// case, none spelled so, fails, and so does one that only an entry with
// no Windows name (its host name not UTF-8) reads as. A folder that is
// there fails when anything below it is the user's account's, a folder or
// file it may write, a link it made, or an entry with no Windows name;
// another's link below it is followed as a link on the way is, and what it
// leads to (a file, or a folder and all below it) held to the same rules,
// each folder looked at once however many links lead to it, and a link
// that leads back to a folder it lies in failing as a loop. A level that
// cannot be looked at fails. A machine whose
// user's account is the process's own (GetMachineInfo().userAccount -1)
// has no boundary to keep: only levels that cannot be looked at fail.
// `fault`, where given, gets the kind of cause the text names.
std::u16string UserCanChangeFolder(std::u16string_view folder, FolderFault* fault = nullptr);

// What the user's account may do to the open entry `fd` that would change
// it for the caller, as the rule above says it of the folder it acts in (a
// folder: "the user's account may write in it", "its access list lets the
// user's account write in it", "it is the user's account's") or of a file
// it reads, starts or copies ("... write it"); empty when nothing. `fault`,
// where given, gets the kind of cause (kUserCanChange, or kCannotLook for
// an entry or access list that cannot be read).
std::u16string WhatUserMayDoTo(int fd, FolderFault* fault = nullptr);
// The same for the open folder `fd` as a level the caller only passes
// through on its way to a folder below it, as UserCanChangeFolder looks at
// such a level: one that every account may add to but in which none may
// move or replace another's entries (the sticky bit) passes.
std::u16string WhatUserMayDoOnTheWay(int fd, FolderFault* fault = nullptr);

// What lets an account other than this process's write the open entry
// `fd` (or, for a folder, in it), whoever the machine's user's account is:
// its mode (its group's or every account's write), or its access list (an
// entry for another account or a group, its group's, every account's,
// each as its mask leaves it) or, for a folder, its default list, which
// reaches what is made in it ("its mode 0646 lets every account write
// it", "its access list lets the host account 65534 write it"); empty
// when nothing does.
// With `inheritedToo` false, a folder's default access list is not looked
// at: only what others may write in it now.
std::string WhoElseMayWrite(int fd, bool inheritedToo = true);

// The levels a call made, each with a descriptor of the folder it was made
// in and the identity (device and inode) of the folder made: what takes
// them away again goes through those descriptors, never by a name that
// could lead elsewhere by then.
class OutOfView;

class MadeLevels {
 public:
  MadeLevels() = default;
  MadeLevels(const MadeLevels&) = delete;
  MadeLevels& operator=(const MadeLevels&) = delete;
  MadeLevels(MadeLevels&& o) noexcept : levels_(std::move(o.levels_)) { o.levels_.clear(); }
  MadeLevels& operator=(MadeLevels&& o) noexcept;
  ~MadeLevels() { Close(); }
  // Notes the folder `made` (its descriptor) made as the entry `name` of
  // the folder `parent` (whose descriptor is duplicated).
  void Add(int parent, std::string name, int made);
  // Removes the levels, innermost first, each through its folder only
  // while the entry at its name is still the folder made and it is empty;
  // stops at the first that is not. Forgets them either way.
  void Remove();
  // Takes the outermost level made that another account may change now (a
  // package left it open, by its mode or an access list) out of every
  // account's view, the levels inside it with it: closed again first
  // (CloseFolderAgain), then moved by one rename into `out`'s folder on
  // the drive `drive` (OutOfView::Take), only while it is the folder made.
  // The index of that level (outer first), -1 where none is open; `error`
  // 0 where it was taken, else the errno of the move; `taken`, where
  // given, gets its place among the entries `out` took (RemovedOf).
  int TakeOpenOutOfView(OutOfView& out, char16_t drive, int& error, std::size_t* taken = nullptr);
  bool empty() const { return levels_.empty(); }

 private:
  struct Level {
    int parent = -1;
    std::string name;
    unsigned long long dev = 0, ino = 0;
  };
  void Close();
  std::vector<Level> levels_;
};

// The most entries the look below a folder reads in one walk, past which
// it refuses the folder being read ("<folder> holds more entries than can
// be looked at"), whatever links of an administrator's lead there.
inline constexpr std::size_t kMostEntriesBelow = std::size_t{1} << 20;
// Sets that bound for this process (0: kMostEntriesBelow again), for a
// test, which cannot make a million entries for each case.
void SetMostEntriesBelow(std::size_t most);

// A folder held by descriptor, as OpenClosedFolder opened or made it.
struct ClosedFolder {
  int fd = -1;  // the folder (O_RDONLY|O_DIRECTORY), or -1
  // The levels this call made, outer first, as Windows paths (in the
  // spelling of `spelled`), and held (`levels`): each only once it is at
  // its name whole, this account's, 0755; never one put in its place.
  std::vector<std::u16string> made;
  MadeLevels levels;
  // The folder in the spelling of the levels found (each level's own name
  // on the machine, as Windows gives a path's own spelling back; a level
  // made, as the caller spelled it). Set with fd: from then on the caller
  // names the folder so, and no entry another account adds in another case
  // can take its place.
  std::u16string spelled;
  // Why it failed (the level and the cause), and the Windows error.
  std::u16string problem;
  DWORD error = 0;
  FolderFault fault = FolderFault::kNone;  // the kind of `problem`
};

// Opens the Windows folder `folder` level by level as UserCanChangeFolder
// looks at them, each held by descriptor while the next is opened or made.
// With `make`, every missing level is made new in the level above's
// descriptor, this account's with mode 0755 whatever the umask and with no
// access list (none inherited; the user's account may read and enter it,
// not change it), and appears at its name only so (made under a name of
// its own beside it, then renamed into place); a level that appears
// between the look and its making is looked at as one that was there. The
// caller closes `fd`. A level that fails leaves fd -1 and the levels made
// so far in place (named in `made`, held in `levels`). Without `make`, the
// first level not there is named ("... is not there").
ClosedFolder OpenClosedFolder(std::u16string_view folder, bool make);

// Opens the Windows folder `folder` in which every account may make
// entries and none may move or remove another's (the system's temporary
// folder), to make entries of the caller's own in its descriptor: level by
// level as OpenClosedFolder opens them, the folder itself held to the rule
// of the levels on the way (the user's account may add to it, as the
// sticky bit lets every account, but not own it, write in it otherwise,
// or have put a link on the way), and nothing below it looked at, since
// the caller acts only on what it makes there new. Nothing is made; a
// level not there is named as OpenClosedFolder names it.
ClosedFolder OpenSharedFolder(std::u16string_view folder);

// An entry below a folder, as ReadFolderWhole finds it.
struct FolderEntry {
  bool folder = false;
  bool link = false;            // a symbolic link, never followed
  unsigned long long size = 0;  // a file's
  unsigned long long dev = 0, ino = 0;
  long owner = -1;       // the host account it belongs to
  long long born = 0;    // when it was made (nanoseconds since 1970), as the host tells it
  bool named = true;     // its name, and every name above it below the folder read, is a Windows name
  bool open = false;     // it lies in a folder another account may change (by mode or access list)
};

// The most entries ReadFolderWhole lists in all in the folders below a
// folder that another account may change (or that lie below one it may),
// each folder's and file's and every other kind's: such a folder can hold
// as many as that account likes, and each entry read is kept. What a
// folder closed to every other account holds only administrators chose:
// its entries count for nothing.
inline constexpr std::size_t kMostEntriesReadWhole = std::size_t{1} << 16;

// Reads the open folder `fd` whole, through descriptors only (no link
// followed): every folder below it that is this process's account's
// (another account's is not entered: what lies in it is that account's to
// put there), every regular file, whatever other names it has, and every
// symbolic link, as itself (never what it leads to), by its path relative
// to `fd`. Any other kind of entry is left out. Where another
// account may change the folder an entry lies in, an entry gone before it
// is looked at, or a folder no longer the one listed when it is entered,
// is passed over (that account may make and remove entries there at any
// time): the rest is read all the same, and `changing`, where given, is
// set. False at the first other entry or folder that cannot be read, and
// at the entry listed past kMostEntriesReadWhole where another account may
// change the folder: `out` then holds what was read before it.
bool ReadFolderWhole(int fd, std::map<std::filesystem::path, FolderEntry>& out, bool* changing = nullptr);

// The making time (as FolderEntry::born tells it) that the host gives
// what is made from now on: later than that of anything made before the
// call, and no later than that of anything made after it. Read from files
// made without a name in the open folder `fd`, which nothing else sees;
// -1 when it cannot be told.
long long NextMakingTime(int fd);

// The making time from which on what is made on the machine is the
// caller's: NextMakingTime in the system's temporary folder, or, where
// that cannot be told, the next tick of the clock the host stamps what it
// makes by (a file system that keeps no birth stamps from that clock).
long long MakingTimeFromNow();

// The identity of an entry: its device and inode.
struct EntryId {
  unsigned long long dev = 0, ino = 0;
  bool operator<(const EntryId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// Removes, below the open folder `fd` as ReadFolderWhole reads it, each
// entry that lies in a folder another account may change and whose
// identity is in `made`: through the descriptor of the folder it lies in,
// only while the entry at its name is that one, a folder only once it is
// empty, innermost first. Nothing else is removed, and no link followed.
// With `anywhere`, an entry of `made` in a folder closed to other accounts
// is removed so too (a folder held whose name no longer leads there
// safely). It lists no more than kMostEntriesReadWhole entries in all in
// folders another account may change, as ReadFolderWhole: an entry past
// them is neither looked at nor removed, and `listedWhole`, where given,
// is set false (true where every folder was listed to its end), as it is
// where a folder's reading fails part way. Returns the identities of
// `made` removed (at one name at least).
std::set<EntryId> RemoveOpenMade(int fd, const std::set<EntryId>& made, bool anywhere = false,
                                 bool* listedWhole = nullptr);

// Puts `bytes` back as the file `name` of the open folder `dir`, with the
// owner and group of `was` and its permissions less any set-id or sticky
// bit and group's and others' write (`was`'s mode & 0755), in place of the entry there only while
// that is still `now` (device, inode, size and modification time): written
// whole under a temporary name drawn beside it, then renamed over it, so
// that a write that fails (a full disk) or a killed run leaves the entry
// as it was. Whether it was put back.
bool PutBackFile(int dir, const std::string& name, std::string_view bytes, const struct stat& was,
                 const struct stat& now);

// Whether two descriptors are of the same file (device and inode).
bool SameFile(int a, int b);

// Whether `a` and `b` are of one entry: its device and inode.
bool SameEntry(const struct stat& a, const struct stat& b);

// Whether the entry at `name` (one level) of the open folder `dir`,
// looked at without following a link, is still the entry `found`: what
// every act on an entry judged earlier looks at right before it acts,
// so that another entry put at the name since is never taken for it.
// `now`, where given, gets what is there.
bool StillAt(int dir, const std::string& name, const struct stat& found, struct stat* now = nullptr);

// Whether the open descriptor `fd` is of the entry `found`.
bool IsEntry(int fd, const struct stat& found);

// Removes the entry at `name` of the open folder `dir`, anything but a
// folder, in one step, only while it is still the entry `found`
// (StillAt): whether it is gone (removed, or not there any more). A
// folder, or another entry at the name, stays.
bool RemoveEntryAt(int dir, const std::string& name, const struct stat& found);

}  // namespace win32
