// A folder made new in a folder others may make entries in (the system's
// temporary folder, where the installer hands over to its uninstaller),
// and held by descriptor, with the files made new in it, for as long as
// the object lives: what Windows gives a program that keeps a handle to
// the folder and to each file it made.
//
// The folder is made with a descriptor of its own, not inherited from its
// parent: it and every file in it are this process's account's and closed
// to every other, as a folder whose access list gives only Administrators
// and SYSTEM full control is. No process of another account writes in it,
// renames in it or plants an entry beside what was made.
//
// Every step acts on what was made, never on a name again: the folder is
// made with mkdirat in the opened parent and opened without following a
// link; each file is made with openat(O_CREAT|O_EXCL|O_NOFOLLOW) in the
// folder's descriptor, and kept as a read-only descriptor (so that a
// program can be started from it: no descriptor open for writing is left
// to stop that with ETXTBSY). Removal takes out, through the folder's
// descriptor, only entries whose identity (device, inode) is one this
// object made, and then the folder, if it is still at its name.
//
// Each held folder is named in a record of the machine,
// kernel/heldfolders/<device>-<inode of the parent>-<drawn number>: the
// parent's real path and identity (and, for a parent on a drive whose
// folder lies outside the machine root, that drive and its folder's real
// path), and the folder's name, written before the folder is made, so
// that no folder is left without a record whatever ends its maker right
// after the making; then the folder's identity, and each file's name and
// identity. The
// record is flock-ed (shared) by its maker, and by the program started
// from the folder (ShellExecuteHeld keeps the record's read-only
// descriptor open in it), for as long as they run. Whoever takes the
// machine root's lock removes the held folders of the records that nobody
// holds any more, and those records (RemoveEndedHeldFolders), acting on
// entries only while they are still the ones recorded (a folder named
// before it had an identity only while it is empty, this account's and
// 0700, as it was made), and only on a record that is this account's and
// closed to every other, in folders that are too. A folder that cannot
// be recorded is not kept: Make, or the file whose line cannot be
// written, fails.
//
// The creation of the folder, of each file and its data are counted writes
// (faults.h): kinds folder, create and data, labelled with their paths.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "win32core/types.h"

namespace win32 {

namespace detail {
// An entry made, by its identity and its name.
struct HeldEntry {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;
};
}  // namespace detail

class HeldFolder {
 public:
  HeldFolder() = default;
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // Makes the folder `name` new in the Windows folder `parent` (reached as
  // OpenSharedFolder reaches it: a link on the way followed, as a junction
  // is, only where no other account could have put it), and its record.
  // The parent's real folder is one of the machine's: below the machine
  // root, or in the folder of the drive `parent` is on, as the machine's
  // profile maps it (a drive whose folder lies outside the root, as a
  // second disk's does).
  // FALSE with the last error: ERROR_ALREADY_EXISTS when an entry of that
  // name is there; ERROR_ACCESS_DENIED when a level of the parent's route
  // is one the user's account could change, the parent's real folder is
  // none of the machine's, or the folder opened is not the empty one just
  // made (it was replaced at once: Replaced() tells which), with
  // WhyRefused() saying which; ERROR_PATH_NOT_FOUND, ERROR_DISK_FULL and
  // the like as the host reports them, with RecordProblem() when the
  // record could not be made (the folder is then not made), and
  // HostError() the host's own reason.
  BOOL Make(std::u16string_view parent, std::u16string_view name);
  // The same for a folder that holds entries taken out of view
  // (OutOfView, outofview.h) rather than files made in it: its record says
  // so, and the clean-up after its maker has ended removes it whole,
  // every entry in it, with bounded work (RemoveAllIn).
  BOOL MakeForTaken(std::u16string_view parent, std::u16string_view name);
  // The folder's Windows path, with its trailing backslash.
  const std::u16string& Path() const { return path_; }
  // The host's reason (an errno) for the last Make or MakeForTaken that
  // failed: ENOSPC, EMFILE, ENOENT, EEXIST as the host gave it; EACCES
  // for a refusal by the rule of the parent's route or a folder replaced.
  int HostError() const { return hostError_; }
  // Where the last Make or MakeForTaken was refused by a rule, not failed
  // for the host's reason: what refused it, in words (the level of the
  // parent's route another account may change, as the route's look says
  // it; a parent that is none of the machine's folders; the folder
  // replaced at its name). Empty otherwise.
  const std::u16string& WhyRefused() const { return refused_; }
  // Why the last Make or MakeForTaken failed, in words: the rule that
  // refused it (WhyRefused), else the host's own text of HostError()
  // (`No space left on device`).
  std::u16string WhyNotMade() const;

  // Notes in the record that the entry `name` of the folder, as it is now,
  // is one this object's maker did not mean to hold (found at a taken
  // name in place of the one judged, and not put back): every removal of
  // the folder passes it over (Kept()), the clean-up after its maker too,
  // and it stays for an administrator. False where it is not there or its
  // line cannot be written (it is then passed over by this object alone).
  bool Keep(std::string_view name);
  // The entries Keep noted, by identity and name.
  const std::vector<detail::HeldEntry>& Kept() const { return kept_; }

  // Makes the file `name` new in the folder, a copy of the regular file
  // `from` (a Windows path, opened read-only) with the mode of what its
  // name says it is (FileKind, KindOfName: wholefile.h), never the
  // source's. FALSE with the last error (an entry of that name that
  // is there: ERROR_FILE_EXISTS; nothing is written through it).
  BOOL CopyIn(std::u16string_view from, std::u16string_view name);
  // The same from the open regular file `from` (read from its start),
  // whatever is at the name it was opened by now.
  BOOL CopyIn(int from, std::u16string_view name);
  // Makes the file `name` new in the folder holding `bytes`.
  BOOL WriteIn(std::u16string_view name, std::string_view bytes);
  // When the last Make, CopyIn or WriteIn failed because the folder's
  // record could not be made or take a line: the record's host path and
  // the host's reason; empty otherwise. A file whose line cannot be written
  // is removed again.
  const std::string& RecordProblem() const { return recordProblem_; }

  // Empty when the folder is still at its name in its parent and each file
  // made in it still at its name; else the Windows path of the first that
  // is not (the folder's without its trailing backslash), with `isFolder`.
  std::u16string Replaced(bool* isFolder = nullptr) const;

  // The read-only descriptor of the file `name` made in it; -1 when none.
  int FileDescriptor(std::u16string_view name) const;
  int FolderDescriptor() const { return dir_; }
  // A read-only descriptor of the record, holding the record's lock: the
  // one a program started from the folder keeps; -1 when none.
  int RecordDescriptor() const { return holder_; }

  // Removes the files made in it and then the folder, each only while it
  // is still the entry made; and the record, once the folder is gone (a
  // folder left, holding an entry of someone else's, keeps its record for
  // a later clean-up).
  void Remove();

 private:
  using Entry = detail::HeldEntry;
  BOOL MakeIn(std::u16string_view parent, std::u16string_view name, bool whole);
  BOOL Failed(DWORD error, int host);
  BOOL Refused(std::u16string why);
  bool MakeRecord(const std::string& text);
  // The record removed (nothing it names is left), or only let go (what it
  // names is left for the clean-up).
  void DropRecord();
  void LetRecordGo();
  bool Note(const std::string& line);
  BOOL MakeFile(std::u16string_view name, std::string_view bytes, mode_t mode);

  std::u16string path_;  // Windows path with trailing backslash
  std::filesystem::path host_;  // host path as mapped (labels)
  int parent_ = -1, dir_ = -1, record_ = -1, holder_ = -1;
  std::filesystem::path recordPath_;
  std::string recordProblem_;
  int hostError_ = 0;
  std::u16string refused_;
  Entry parentId_, folder_;
  std::vector<Entry> kept_;
  struct File {
    Entry id;
    std::u16string name;
    int fd = -1;
  };
  std::vector<File> files_;
};

// Copies the open regular file `from`, reading only that open file (a
// program that opened it where it checked it copies what it checked,
// whatever is at its name by then), into the file `name` (one level) of
// the open folder `dir`, through that descriptor only: written whole
// (WriteFileWholeIn) and renamed over the entry at `name`, a link there
// replaced, never followed;
// a folder there refused with ERROR_ACCESS_DENIED. The copy's mode is the
// one of what its name says it is (FileKind, KindOfName: wholefile.h),
// never one of the source's bits (a disc's files are read-only, a found
// one may have a set-id bit or group write).
// Its writes are counted as CopyFileW's are (faults::CopyFile): a new
// file's creation, then its data as one write.
BOOL CopyOpenFileIn(int from, int dir, std::u16string_view name);

// Removes the held folders of the records below `root` that no process
// holds, and those records (called under the machine root's lock): only
// where `root`'s kernel/ and kernel/heldfolders, and the record, are this
// account's and closed to every other (a record that is not is dropped,
// naming nothing), and only a folder whose parent lies below `root` or in
// the folder of a drive the record names, while `root`'s machine.ini maps
// that drive to that folder.
void RemoveEndedHeldFolders(const std::filesystem::path& root);

}  // namespace win32
