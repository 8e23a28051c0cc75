// What an act of the run relies on, and the one look it takes of that
// right before the act: a program started, a library loaded, a copy made,
// a path handed to another program or named in a record. Each entry was
// held by descriptor when it was first looked at; a package or another
// program started since may have opened a level to another account, or a
// level may have been renamed, so the look is taken again before every
// use, never once for the run.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/refusal.h"
#include "win32core/closedfolder.h"
#include "win32core/cstring.h"

// `ReliedOn::fd` for a name looked at whichever folder it leads to now.
inline constexpr int kAnyFolder = -2;

// One entry an act relies on: a folder held by descriptor, and where the
// act starts, loads or names a file of it, that file opened there.
struct ReliedOn {
  // How a refusal names it ("the system folder C:\Windows\System32"); a
  // refusal of an entry without one is the level and how alone.
  CString what;
  // The folder's Windows name, spelled as when it was held: the name the
  // act uses, or hands over. Empty for a folder the act reaches by its
  // descriptor alone: only the folder itself is looked at then.
  CString spelled;
  int fd = kAnyFolder;  // the folder held
  // The identity of each level of `spelled` when it was held (RouteOf),
  // the drive's folder first; empty where that is not known.
  std::vector<win32::EntryId> route;
  // Why the walk that held it (ReliedOnNames::Add) stopped before the
  // folder of its name: ENOENT (a level not there), EPERM (a link the
  // user's account made), ENOTDIR (a level that is no folder), EINVAL (one
  // named . or ..), or the host's error entering a level; 0 where it
  // reached the folder.
  int walkError = 0;
  // No level may let another account change it, by mode or access list
  // (a level on the way as the route rule passes one, the folder itself as
  // a folder acted in); false: only where the name leads is looked at.
  bool closed = true;
  // A file of the folder the act starts, loads or names, opened through
  // the folder (-1: none), and its name for the refusal.
  int file = -1;
  CString fileName;
  // Why `file` could not be opened (OpenReliedOnFile), for the look to
  // refuse it: ELOOP (a link at the name), or the host's error; 0 or
  // ENOENT where there is simply no such file, which no look refuses.
  int fileError = 0;
  // Its folder was not read for the names Windows could take for
  // `fileName`, so not every one of them is known; `fileError` says why
  // (ReliedOnNames::Add): kRouteRefusedFirst, E2BIG (the folder holds more
  // entries than a look lists), or the host's error reading it.
  bool namesUnknown = false;
  // The file may be any account's (a disc's files are their maker's),
  // so long as no other account may write it; otherwise it is the
  // running account's or the system's.
  bool anyOwner = false;
  // What an administrator must change, appended to a refusal of it.
  CString advice;
};
using ReliedOnList = std::vector<ReliedOn>;

// `ReliedOn::fileError` of a file whose folder was not read for its names
// because another account may change the folder's route: nothing in such
// a folder is listed, its route refuses what lies there first.
inline constexpr int kRouteRefusedFirst = -1;

// Opens the file `name` (one level) of the open folder `folder` as
// `entry.file`, as every act that starts, loads, copies or names a file
// takes it: never through a link, nor waiting at a pipe put at the name.
// Where it cannot be opened, `entry.fileError` says why.
void OpenReliedOnFile(int folder, const CString& name, ReliedOn& entry);

// The names of the folders one look lists, each folder (by its identity)
// listed once, whatever number of names are looked up in it: every name
// is found in that one listing, whatever its case, as Windows finds it. A
// listing is held to a bound of entries; a name looked up in a folder
// past it is one that cannot be looked at whole. What the listings keep
// is bounded whatever the folders hold: the names themselves while they
// fit in kMostNameBytes for the whole look, past that a key of each name
// alone (8 bytes an entry), by which a name is found at once where the
// folder holds it in its own spelling alone, and only a name found there
// in another case, or in several, is read again from its folder
// (win32::NamesWindowsTakes, the one match of a name without regard to
// case). Only a folder whose route the caller has judged closed to every
// other account is listed (ReliedOnNames::Add): another account fills no
// listing.
class FolderNames {
 public:
  // The most entries one folder's listing reads.
  static constexpr std::size_t kMostEntries = std::size_t{1} << 20;
  // The most the names the look keeps of all its listings take, in
  // bytes (each name with what holds it).
  static constexpr std::size_t kMostNameBytes = std::size_t{16} << 20;
  // Listings of at most `mostEntries` entries each, keeping at most
  // `mostNameBytes` of names in all.
  explicit FolderNames(std::size_t mostEntries = kMostEntries, std::size_t mostNameBytes = kMostNameBytes)
      : mostEntries_(mostEntries), mostNameBytes_(mostNameBytes) {}
  // The entries of the open folder `fd` that Windows takes for `name`
  // (whatever their case), from its one listing: 0. E2BIG where the folder
  // holds more than its listing's bound, kept for the look (the folder is not
  // read again); the host's error where it could not be read, ENOMEM
  // where its listing could not be held, neither kept: the next name
  // looked up there reads it again.
  int Find(int fd, const CString& name, std::vector<CString>& found);
  // Whether a listing of the open folder `fd` is held (its names, or that
  // it holds more than the bound): Find reads nothing there.
  bool Holds(int fd) const;
  // Takes `names` as the whole listing of the folder `folder` (found as
  // such, by the caller's own reading): none is read again.
  void Put(const struct stat& folder, const std::vector<std::string>& names);

 private:
  struct Listing {
    bool whole = false;
    // A key of each name that has a Windows name (the name in capitals,
    // hashed), sorted once the listing is whole.
    std::vector<std::uint64_t> keys;
    // The name of each key, in their order; empty where not kept.
    std::vector<std::string> names;
    std::size_t bytes = 0;  // what `names` takes, counted in nameBytes_
  };
  // The entry `name` read into `listing`.
  void Take(Listing& listing, std::string_view name);
  // `listing` made whole: its keys sorted, its names with them.
  static void Whole(Listing& listing);
  std::size_t mostEntries_, mostNameBytes_;
  std::map<win32::EntryId, Listing> listings_;
  std::size_t nameBytes_ = 0;  // of the names all listings keep
};

// The entries of Windows names that a record, a shortcut or a log handed
// to another program names, each held as the name leads now: a name read
// from such a record is looked at where it leads, not where the run meant
// it to. Owns the descriptors it opens, closed with it.
class ReliedOnNames {
 public:
  ReliedOnNames() = default;
  ReliedOnNames(const ReliedOnNames&) = delete;
  ReliedOnNames& operator=(const ReliedOnNames&) = delete;
  ~ReliedOnNames();
  // Adds the entry of `name`: with `file`, the folder it lies in, held as
  // its name leads now (walked from the drive's folder, through no link
  // the user's account made), with the identity of every level, and the
  // file of that folder (each entry whose name is the last part as
  // Windows compares it, whatever its case); else the folder itself. A
  // name whose walk stops at a level that is not there is the route to
  // the last level that is, the folder acted in: nothing can be put below
  // it but by an account that may write in it, which the look refuses. A
  // name that cannot be walked (a link the user's account made, a level
  // that is no folder or cannot be entered) is held by no descriptor, and
  // its look refuses it as it is found then. The folder is read for the
  // file's names only where its route passes the look (no other account
  // may change a level of it, nor the folder): one another account may
  // fill is never read, its route refuses the entry first, and only the
  // file's own spelling is looked for there (kRouteRefusedFirst where it is
  // there, unopened). With `listings`, the file's names are found in that
  // look's one listing of its folder (FolderNames), never read again, and
  // in one a caller's own reading handed over (FolderNames::Put), whatever
  // the route; else in one reading of at most FolderNames::kMostEntries
  // entries.
  void Add(const CString& what, const CString& name, bool file, const CString& advice = CString(),
           FolderNames* listings = nullptr);
  const ReliedOnList& List() const { return m_list; }

 private:
  ReliedOnList m_list;
  std::vector<int> m_owned;
};

// What a look adds to what it could not look at for a want of the run's
// own (descriptors, memory, processes: win32core/want.h).
inline constexpr char16_t kNothingRefused[] =
    u"; Setup refuses and removes nothing for a look it could not take: the records stay as they are, for the next "
    u"run to judge";

// Looks at each entry of `list`, in order, through its hold: its name,
// walked from its drive's folder level by level exactly as spelled, still
// leads to the folder held through no link the user's account made (an
// administrator's is followed, as a hold follows a junction), each level
// the folder of `route` where given; where `closed`, no level lets another
// account change it; and its file, where given (or where a link or an
// error kept OpenReliedOnFile from opening it), is a regular file of the
// running account's or the system's (any account's with `anyOwner`) that
// no other account may write. Refused, naming the first entry that fails,
// the level and how ("<what> refused: <level>: the user's account may
// write in it<advice>"), with ERROR_ACCESS_DENIED. A level or a file it
// could not open or look at for a want of the run's own (no descriptor or
// memory left, as the hold, the walk, the file's open or its folder's
// listing met it) is judged by nothing: not judged (Refusal::Wanting,
// Want), naming the first such entry and the want ("<what> could not be
// looked at: <level> could not be opened: Setup ran out of descriptors
// (Too many open files)" and kNothingRefused), with its Windows error.
Refusal<> LookAtReliedOn(const ReliedOnList& list);

// The level `name` (a host name) of the open folder `at`, opened as a
// folder: never through a link the user's account made, an
// administrator's followed as the host follows it (as a hold follows a
// junction). -1 with errno set (ELOOP: the user's link).
int OpenLevelAsHeld(int at, const std::string& name);

// The identities of the levels of the Windows name `spelled` as it leads
// now to the open folder `fd`, for ReliedOn::route; empty where it does
// not lead there.
std::vector<win32::EntryId> RouteOf(const CString& spelled, int fd);

// The look of one folder's route alone (LookAtReliedOn of the entry
// `spelled`, `fd`, `closed`, `route`, named by no `what`): "<level><how>".
Refusal<> CheckFolderRoute(const CString& spelled, int fd, bool closed,
                           const std::vector<win32::EntryId>& route = {});
