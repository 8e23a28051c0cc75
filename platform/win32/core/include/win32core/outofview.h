// Entries taken out of every account's view, then removed with bounded
// work: what an elevated program refuses in a folder every account's shell
// lists (a folder another account may change, another account's entry)
// is first moved away by one rename, through the folder it was found in,
// into a folder of this process's account that no other account can enter
// or list, on the same drive; only then is it removed there. Nothing
// another account put there (depth, count, links, FIFOs, a process that
// keeps writing through a folder it had entered) makes the removal run
// past its bound: what it cannot remove stays where no account sees it,
// and a later run finishes it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "win32core/heldfolder.h"

namespace win32 {

// The most entries one removal reads or acts on, whatever a folder holds
// (each removal has its own: a look's of what it took out of view, a
// roll-back's, the clean-up's of each ended run's folder): past it the
// rest stays out of view for a later removal, so that what another
// account keeps adding to a folder it had entered costs each removal a
// bounded share, never the run itself.
inline constexpr std::size_t kMostEntriesRemoved = std::size_t{1} << 15;
// How many times a removal reads one folder: an account that keeps adding
// to a folder it had entered before it was taken is read after that many
// times over, never waited for; the folder is left for a later removal.
inline constexpr int kReadsOfAFolder = 3;

// What a removal may still do: the entries left to it, and a stop asked of
// the run (true once the run is to end: the rest stays out of view).
struct RemovalBound {
  std::size_t entries = kMostEntriesRemoved;
  std::function<bool()> stopped;
  // Whether the removal is to end now: no entry left to it, or a stop.
  bool Spent() const { return entries == 0 || (stopped && stopped()); }
};

// The names of the entries of the open folder `dir` ("." and ".." aside),
// read whole before the caller acts on any (an entry removed while the
// folder is read could make the reading pass over others), at most `most`
// of them: `cut` tells a folder that holds more (or that an account adds
// to as it is read). None where it cannot be read, errno saying why.
std::optional<std::vector<std::string>> EntryNamesIn(int dir, std::size_t most, bool& cut);

// Empties the open folder `dir`, one of this process's account's closed to
// every other (a folder of entries taken out of view), with work linear in
// what it holds: each folder found below it is first closed to every other
// account (CloseToOthers) and then lifted into `dir` by one rename, so that
// no process of another account that had entered it adds to it there, and
// no folder is entered deeper than one level, whatever
// depth another account chose, and no descriptor is held for a level
// above; `dir` and each folder below it are read at most kReadsOfAFolder
// times each (a folder still not empty then stays for a later removal),
// each entry removed through the folder it lies in, never through a link,
// a FIFO or a device never opened. The entries of `passOver` (by name and
// identity, at `dir`'s own level) are left where they are. True only where
// `dir` was found holding nothing else: false where the bound ran out, a
// stop was asked, or something stays.
bool RemoveAllIn(int dir, RemovalBound& bound, const std::vector<detail::HeldEntry>& passOver = {});

// Gives the folder `fd` back the mode a folder is made with (0755) and no
// access list: no other account may add to it from then on, also not
// through a folder of it that account had entered before. Whether both
// were done.
bool CloseFolderAgain(int fd);

// Makes the folder `name` of the open folder `dir` (never through a link)
// this process's account's, closed to every other (mode 0700, which leaves
// an access list's entries for others nothing), through a descriptor of
// its own: from then on no other account may add to it or change its
// mode, also not through the folder itself, entered before (its current
// folder). Owner first, then mode: no other account is its owner
// meanwhile. The caller's folder `dir` is closed to every other account,
// so the entry at `name` stays the one it found. Whether both were done.
bool CloseToOthers(int dir, const std::string& name);

// How the name of every folder of taken entries begins.
inline constexpr std::string_view kTakenFolderMark = "Setup refused ";

// Makes `held` a new folder of taken entries in the Windows folder
// `parent` (HeldFolder::MakeForTaken: its record written first):
// "Setup refused <16 hex digits>", its name drawn at random, so that no
// other account can foresee it or put an entry there first (drawn again on
// a name that is there). 0 where made; else the host's reason (an errno:
// ENOSPC, EMFILE, EACCES where a rule refuses the parent, EEXIST where
// every name drawn was taken), and `why`, where given, says it in words
// (HeldFolder::WhyNotMade): the host's text, or what the rule found.
int MakeFolderOfTaken(std::u16string_view parent, HeldFolder& held, std::u16string* why = nullptr);

// Whether the entry `name` of the open folder `parent`, found as `st`, is
// a folder of taken entries (MakeFolderOfTaken) that a held folder's
// record names there, whoever's run made it and whether it has ended:
// this process's account's, closed to every other (0700), at the parent
// and by the name and identity its record gives. What is in it is no
// other account's to see or change; the clean-up after its maker has
// ended removes it, within its bound each time (RemoveEndedHeldFolders).
// The records are read only for a folder of that account and mode whose
// name begins as such a folder's does (heldfolder.cpp).
bool IsFolderOfTaken(int parent, const std::string& name, const struct stat& st);

class OutOfView {
 public:
  OutOfView() = default;
  OutOfView(const OutOfView&) = delete;
  OutOfView& operator=(const OutOfView&) = delete;

  // Makes this object's folder of taken entries at the root of the drive
  // `drive` (its letter) now, where it has none there yet, and keeps it
  // until Close, however often it is emptied: a take into it is one rename,
  // which needs no room on the drive, so that a program that fills the
  // drive once this was done cannot keep what is refused there in view.
  // The folder is a HeldFolder for whole removal (its record, written
  // before it is made, names it, so that a clean-up after this run removes
  // what stays in it, whatever ended the run):
  // "<drive>:\Setup refused <16 hex digits>", its name drawn at random, so
  // that no other account can foresee it or put an entry there first
  // (drawn again on a name that is there), at the drive's root wherever
  // the drive's folder lies (below the machine root, or a host folder
  // outside it that the profile maps the drive to). 0 where there is one;
  // else the host's reason (an errno: ENOSPC, EMFILE, EACCES where a rule
  // refuses the drive's root, EEXIST where every name drawn was taken),
  // and `why`, where given, says it in words (HeldFolder::WhyNotMade): the
  // host's text, or what the rule found.
  int Prepare(char16_t drive, std::u16string* why = nullptr);
  // Moves the entry `name` of the open folder `parent`, on the drive
  // `drive` (its letter), into this object's folder of taken entries at
  // the root of that drive, by one rename, only while the entry at the
  // name is the one `found` (its device and inode): one found in its place
  // after the rename (another administrator's process put it there between
  // the look and the move) is put back at its name where that is free, and
  // where it is not (its name taken again), stays in the folder, never
  // removed by this object nor by the clean-up (HeldFolder::Keep), and is
  // told by TakeNotPutBack. A drive not prepared has its folder made on
  // first use, as Prepare makes it. 0 where taken; else the errno: ENOENT
  // or ESTALE where the entry at the name is not the one found, EXDEV
  // where the drive's root lies on another file system than the entry, or
  // the host's reason (Prepare's). `index`, where given, gets the place of
  // the entry taken among those this object took (RemovedOf).
  int Take(char16_t drive, int parent, const std::string& name, const struct stat& found, std::size_t* index = nullptr);
  // Removes, within `bound`, each entry taken so far and all below it, one
  // entry after the other (as RemoveAllIn removes, each folder read at
  // most kReadsOfAFolder times a removal), never an entry a take could not
  // put back, and each folder of taken entries once every entry taken into
  // it is gone and it is empty, but one prepared (Close removes it); true
  // when nothing taken stays. What stays is taken up again by the next call.
  bool RemoveTaken(RemovalBound& bound);
  // What the removals did to the entry taken at place `index` (Take's):
  // the entries of it removed (it and all below it), and whether none of
  // it is left.
  struct Removed {
    std::size_t entries = 0;
    bool whole = false;
  };
  Removed RemovedOf(std::size_t index) const;
  // The folders of taken entries that still hold something taken, as
  // Windows paths (with no trailing backslash).
  std::vector<std::u16string> Holding() const;
  // An entry found at a taken name in place of the one judged, which
  // could not be put back: the Windows path of the name it was found at,
  // and the one it lies at in the folder of taken entries.
  struct NotPutBack {
    std::u16string from, at;
  };
  // Those since the last call, each told once.
  std::vector<NotPutBack> TakeNotPutBack();
  // Ends this object's folders: each one empty by now removed, with its
  // record; one still holding something stays, with its record, for the
  // clean-up once its maker has ended. Called once the last take and
  // removal are done (the run's end).
  void Close();

 private:
  // One entry taken: its drive, its name in that drive's folder of taken
  // entries, and how far its removal went.
  struct TakenEntry {
    char16_t drive = 0;
    std::string name;
    bool started = false;
    // Its folders still to be emptied: lifted next to the taken entries
    // (the taken entry's own name first, where it is a folder).
    std::deque<std::string> pending;
    Removed removed;
  };
  void RemoveOne(int dir, TakenEntry& taken, RemovalBound& bound);
  // This object's folder at the root of the drive `letter`, made where it
  // has none yet; null with `error` (the host's reason) where it cannot be,
  // and `why`, where given, that in words (HeldFolder::WhyNotMade).
  HeldFolder* FolderOf(char16_t letter, int& error, std::u16string* why = nullptr);
  // Whether the folder of the drive `drive` holds an entry taken that is
  // not removed whole yet.
  bool HoldsTaken(char16_t drive) const;

  // One object serves a whole run, whose job's thread and main thread
  // both take and remove: one call at a time.
  mutable std::mutex mutex_;
  std::map<char16_t, std::unique_ptr<HeldFolder>> held_;
  std::set<char16_t> prepared_;
  std::vector<NotPutBack> notPutBack_;
  std::vector<TakenEntry> taken_;
  unsigned long next_ = 0;   // the next name of an entry taken ("<n>")
  unsigned long lifts_ = 0;  // the next name of a folder lifted in a removal ("~<n>")
};

}  // namespace win32
