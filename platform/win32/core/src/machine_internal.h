// Process-wide machine state shared by the core's units.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ini_document.h"
#include "own_record.h"
#include "win32core/machine.h"

namespace win32 {

struct MachineState : MachineInfo {
  std::filesystem::path root;
  detail::IniDocument profile;
  std::map<char16_t, std::filesystem::path> drives;  // upper-case letter -> host folder
  std::string layoutProblem;  // why a new root could not be laid out; empty when it is whole
  // Why an elevated run does not take the root (an entry of another
  // account's), or why no run does (its drives cannot be read): then
  // nothing of it is read, and no drive is mapped.
  std::string refusal;
};

// Makes the machine root `root` where it is not there, walking to it from
// the host's "/" by descriptors (each level opened in the one above it
// without following a link; a link followed by its own text): for an
// elevated run each level above the root, and each link on the way, must
// be root's and closed to every other account (by mode and access list),
// a root-owned sticky folder excepted, or the root is refused, whether it
// is there or not, naming the level. Each level not there (the root and
// any folder above it) is made with mkdirat in its parent's descriptor
// and entered without following a link, given its mode once held; a link
// or any other entry put at a level's name, or a folder of another
// account's, is refused. True when the root is there or made so; else
// false, `why` naming the level and the cause, and `found`, where given,
// true when what refused it is an entry found at a level's name or on the
// way (not a call that failed).
bool MakeNewRoot(const std::filesystem::path& root, std::string& why, bool* found = nullptr);

// The loaded machine state (loaded on first use).
const MachineState& Machine();
std::recursive_mutex& MachineMutex();

// The modes of what the stand-in makes, never left to the umask: a file
// 0644, a program 0755 (FileKind, wholefile.h), a folder 0755 (the own
// files of the stand-in are closed further: own_record.h).
inline constexpr mode_t kNewFileMode = 0644;
inline constexpr mode_t kProgramMode = 0755;
inline constexpr mode_t kNewFolderMode = 0755;
// The mode of a copy of the stand-in's own programs into the machine root
// (CopyMachineFile): its source's permissions, less any set-id or sticky
// bit and the right of others to write it.
inline mode_t CopyMode(mode_t source) { return source & 0777 & ~mode_t{022}; }

// Opens a host file with the open(2) flags, as Windows opens files: only a
// regular file (or a new one) opens; a FIFO, socket or device is refused
// with EACCES, without waiting for a peer. A file it makes (O_CREAT) is
// made in its folder held by descriptor, and given its mode and owner
// (GiveMade). -1 with errno set on failure.
int OpenHostFile(const std::filesystem::path& p, int flags);
// The same for the entry of p's name in the folder open as `dir`, made or
// opened there and never by p's folder's path; p names it in the fault
// count.
int OpenHostFileIn(int dir, const std::filesystem::path& p, int flags);
// Whether there is an entry of that name, a link (even one to nothing)
// included.
bool EntryExists(const std::filesystem::path& p);
// Reads what is left of `fd` to its end (machine.h).
using detail::ReadWhole;
// Reads a whole regular file; false when it cannot be read.
bool ReadHostFile(const std::filesystem::path& p, std::string& out);
// Writes a whole file through a temporary file and a rename; the file
// gets `mode`. `ready`, where given, is called with the temporary's
// descriptor once the data is written, before it replaces the file (what
// the file is to have beside its data and mode, which it has from the
// moment it is at the name); false there (errno set) leaves the file as
// it was. False with errno set when it cannot.
bool WriteHostFileAtomic(const std::filesystem::path& p, std::string_view data, mode_t mode = kNewFileMode,
                         const std::function<bool(int fd)>& ready = nullptr);
// Opens (creating it) a lock file the stand-in keeps for itself and takes
// an exclusive flock on it, waiting for other holders: the descriptor, to
// be closed to release the lock, or -1 (errno set) when the file cannot be
// opened or locked. The file is opened for reading unless `flags` ask for
// more: a lock file left read-only locks as well.
int LockHostFile(const std::filesystem::path& p, int flags = O_RDONLY);
// Opens the lock file `p` (a lock of the root or a hive, a named mutex's
// file) with `flags`, never through a link, making it the stand-in's own
// (0600) where it is missing. One of this process's account's that is open
// to other accounts (a root an older build laid out left it readable by
// every account) is first replaced by a fresh one, made under a drawn name
// and renamed over it: a descriptor another account opened before reaches
// only the file replaced, which no run locks any more, and cannot hold up
// a run. The descriptor, or -1 with errno set.
int OpenLockFile(const std::filesystem::path& p, int flags);
// A name for a temporary of the entry `name` (a file written whole, then
// renamed over its target; a folder made, then renamed into place), to be
// made beside it: "<name>.tmp~<16 hex digits>", drawn at random (64 bits
// from the host's random source), so that no other account can foresee it
// and put an entry there first; where that would be longer than a name
// the host takes, ".tmp~<16 hex digits>" alone. Drawn again by the caller
// on a name that is there. Empty, errno set, when the random source gives
// nothing: a name anyone could foresee is never made instead.
std::string DrawTemporaryName(const std::string& name);
// 16 hex digits drawn at random from the host's random source (64 bits),
// for a name no other account can foresee; empty, errno set, when the
// source gives nothing.
std::string DrawnDigits();
// A temporary's identity as its record keeps it: its device and inode,
// and the file system's handle of it (name_to_handle_at), which holds the
// inode's generation, since the number of an inode that is gone is given
// to the next entry made.
struct TemporaryIdentity {
  unsigned long long dev = 0, ino = 0;
  std::string handle = "-";  // "<type>:<hex bytes>", or "-" where the file system gives none
  bool operator==(const TemporaryIdentity&) const = default;
};
// The identity of the entry `name` of the folder `dir` (the entry `dir`
// is itself, for an empty name), never through a link. False, errno set,
// when it cannot be looked at.
bool IdentityOf(int dir, const char* name, TemporaryIdentity& out);
// Names the temporary `tmp` just made, open as `fd`, with its identity in
// this process's record below the machine root, so that it is removed
// should the process be killed before it renames or removes it
// (MachineRootLock removes those of ended processes, each only while the
// entry at its name is still the one made).
void NoteTemporary(const std::filesystem::path& tmp, int fd);
// Names the temporary `tmp` about to be made (a `folder`, else a file) in
// that record, so that a run killed before it notes what it made leaves
// nothing: where the record names no identity at that name, the clean-up
// removes an entry there only while it is this account's, a folder empty
// and closed to every other account (as MakeTemporaryFolder makes it), a
// file of that one name.
void NoteTemporaryToMake(const std::filesystem::path& tmp, bool folder);
// How a record's line of such a folder, or file, begins.
inline constexpr std::string_view kFolderToMake = "folder ";
inline constexpr std::string_view kFileToMake = "file ";
// Removes the temporary `tmp` only while the entry at its name is still
// the one `made`, never through a link: a file, or a folder that is empty.
// Whether it was removed.
bool RemoveTemporaryMade(const std::filesystem::path& tmp, const TemporaryIdentity& made);
// The same for the entry `name` of the folder held as `dir`.
bool RemoveTemporaryMadeIn(int dir, const std::string& name, const TemporaryIdentity& made);
// Makes a temporary file for `target` new beside it (its name, DrawTemporaryName,
// into `tmp`), opened with `flags` (O_WRONLY and the like) and `mode`,
// with O_EXCL and O_NOFOLLOW: an entry at a name drawn is never removed
// nor written through, another name is drawn instead. Each name is noted
// before it is made (NoteTemporaryToMake), and the file (NoteTemporary)
// once made. `counted`: its creation is a counted write
// (faults.h). The descriptor, or -1 with errno set.
int CreateTemporaryFile(const std::filesystem::path& target, std::filesystem::path& tmp, int flags, mode_t mode,
                        bool counted);
// Makes a temporary file for the entry `name` new (0600, write only) in the
// folder held as `dir`, which the host names `folder`: its name
// (DrawTemporaryName) into `tmp`, drawn again on a name that is there, each
// name noted before it is made (NoteTemporaryToMake) and the file once made
// (NoteTemporary). The descriptor, or -1 with errno set.
int CreateTemporaryFileIn(int dir, const std::filesystem::path& folder, const std::string& name, std::string& tmp);
// Makes a temporary folder for the entry `target` (0700) in the folder
// held as `dir`, its name (DrawTemporaryName) into `tmp`, drawn again on a
// name that is there; each name is noted before it is made
// (NoteTemporaryToMake). The caller opens it, notes it
// (NoteTemporary) and renames it into place. 0, or -1 with errno set.
int MakeTemporaryFolder(int dir, const std::filesystem::path& target, std::string& tmp);
// The real path of an open file or folder, as the host names it
// (/proc/self/fd); empty when it cannot tell.
std::filesystem::path RealPathOf(int fd);
// The host folder `folder` opened for reading from the host's "/" down,
// each level an entry of the one above, a link there followed as the host
// follows it. -1 with errno set.
int OpenHostFolder(const std::filesystem::path& folder);
// What std::filesystem::weakly_canonical gives for `p`, its levels reached
// the same way: the real path of the deepest level that is there, the
// rest as spelled. Empty when "/" cannot be opened.
std::filesystem::path CanonicalFromTop(const std::filesystem::path& p);
// A stream of the entries of the open folder `fd`, from its start, which
// leaves `fd` open: to be closed with closedir. Null with errno set.
DIR* OpenFolderStream(int fd);
// The folder the entry `p` is (to be) in, opened: a link in the middle of
// the path is followed, as a junction is. -1 with errno set.
int OpenFolderOf(const std::filesystem::path& p);
// Gives `fd`, an entry this call made new in the folder held as `dir`,
// `mode` whatever the umask, and, where that folder is another account's,
// that account as its owner: on Windows a new entry inherits its folder's
// access, so what an elevated program makes in a folder of the user's
// (their profile, its Temp, a folder they made) is the user's as well.
// The owner is looked up through the folder's descriptor, never its
// name, and a file with another name by then is given none. Nothing is
// given where the process cannot give entries away (it is not privileged)
// or the folder is its own.
void GiveMade(int dir, int fd, mode_t mode);
// Makes the file `p` new (O_CREAT, O_EXCL and O_NOFOLLOW with `flags`) in
// its folder opened first (OpenFolderOf), with its mode and owner
// (GiveMade); an entry of its name fails it (EEXIST). `counted`: its
// creation is a counted write (faults.h). The descriptor, or -1 with errno
// set.
int MakeNewFile(const std::filesystem::path& p, int flags, mode_t mode, bool counted);
// Makes the folder `p` in its folder opened first, with its mode and
// owner (GiveMade). 0, or -1 with errno set.
int MakeFolder(const std::filesystem::path& p, mode_t mode);
// The same, the folder appearing at its name only with its mode and owner:
// made under a temporary name of its own beside it (MakeTemporaryFolder) and
// renamed into place, never over an entry there (EEXIST), so that a run
// killed on the way leaves no folder at the name with the umask's mode,
// only a temporary the next run removes. For the folders made for a
// Windows caller, never for the stand-in's own (whose temporaries' record
// is made with MakeFolder).
int MakeFolderWhole(const std::filesystem::path& p, mode_t mode);
// Whether a Windows path's component is a name (no character Windows
// refuses in one).
bool ValidComponent(std::u16string_view c);
// The entries of the open folder `dirfd` named `name` without regard to
// case, as Windows finds a name: the exact spelling alone where there is
// an entry so spelled, else every entry that differs from it only in case
// (sorted; more than one is a name no lookup may choose between). An entry
// with no Windows name (HasWindowsName) is never among them; `nameless`
// gets those that would read as the name. 0, or the errno of the folder
// that could not be read.
int EntriesNoCase(int dirfd, std::u16string_view name, std::vector<std::string>& out,
                  std::vector<std::string>* nameless = nullptr);
// The normalized Windows path `norm` after the file-system redirection of
// a 32-bit program on a 64-bit system (the system folder stands for the
// 32-bit one).
std::u16string RedirectedPath(std::u16string norm);
// The Windows error of a host errno value.
DWORD ErrnoToWin32(int e);
// Writes all `n` bytes to `fd`, going on after a short or interrupted
// write; false (errno set) when the descriptor takes no more.
bool WriteWhole(int fd, const char* p, std::size_t n);
// The folder kernel/<name> of the machine root `root` that holds the
// stand-in's records ("temporaries", "heldfolders"), opened: only where it
// and kernel/ are this process's account's and no other account may write
// them (by mode or access list), reached without following a link; else
// -1 with errno set (EACCES, and `untrusted` set, where either is not so),
// and no record there is acted on.
int OpenRecordsFolder(const std::filesystem::path& root, const char* name, bool* untrusted = nullptr);
// Whether the open entry `fd` is this process's account's and no other
// account may write it (by its mode or its access list).
bool OwnAndClosed(int fd);
// Opens the record `name` of the records' folder `dir` (OpenRecordsFolder)
// that no process holds any more: never through a link (nor waited on,
// a FIFO there), only a regular file of this process's account's that no
// other account may write (anything else at the name names nothing this
// process made, and goes: a link itself, never what it leads to, and a
// folder only while it is empty), locked exclusively without waiting, and
// still the entry at its name once locked (a cleaner may have removed it
// in between). Its
// whole text goes to `text`. The descriptor, to be closed once the record
// is removed, or -1 when the record is held, gone or not trusted.
int TakeEndedRecord(int dir, const std::string& name, std::string& text);
// The drives the machine root `root`'s machine.ini maps as it is now,
// read again (every single-letter folder of the root, then its [Drives]):
// upper-case letter -> host folder; none where either cannot be read
// whole.
std::map<char16_t, std::filesystem::path> DrivesOfRoot(const std::filesystem::path& root);

// Decodes INI/profile text: UTF-16LE with BOM, UTF-8 with BOM, else the
// given code page.
std::u16string DecodeText(std::string_view bytes, UINT codePage, int* encoding = nullptr);
std::string EncodeText(std::u16string_view text, int encoding, UINT codePage);
enum TextEncoding { kEncAnsi = 0, kEncUtf16 = 1, kEncUtf8Bom = 2 };

}  // namespace win32

namespace win32 {
// Drops the cached registry hives (after the root changed).
void ResetRegistryCache();
// The calling thread's switch of the 32-bit file-system redirection.
bool& FsRedirectionDisabled();
}  // namespace win32
