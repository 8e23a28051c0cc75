// The machine root: a folder that stands for the Windows machine.
//
//   <root>/machine.ini        the machine profile (system, folders, drives, ...)
//   <root>/C/...              drive C: (other drives likewise, or mapped)
//   <root>/registry/*.hive    the registry hives (HKLM, HKCU, HKCR, HKU)
//
// The root is chosen, in this order, by SetMachineRoot, by the environment
// variable VORNEX_MACHINE_ROOT, or is the default
// "$XDG_DATA_HOME/vornex/machine" ("~/.local/share/vornex/machine").
// A root without a profile is given the default layout on first use.
// docs/machine-root.md describes the layout and the profile keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32core/types.h"

namespace win32 {

inline constexpr const char* kMachineRootEnv = "VORNEX_MACHINE_ROOT";

// Selects the machine root for the whole process (an empty path returns to
// the environment or default choice) and reloads the profile.
void SetMachineRoot(const std::filesystem::path& root);
std::filesystem::path GetMachineRoot();
// Re-reads the profile (after a test or a tool has changed machine.ini).
void ReloadMachineProfile();
// Lays out a root that has no profile: drive C: with its standard folders,
// a registry with the Windows values the installer reads and, last, the
// default profile, so that a root with a profile is whole. A layout that
// fails (a full disk) writes no profile and is done again on the next use:
// false, with the file or folder and the error in `problem`. A root that
// has a profile only gets the standard folders it lacks.
bool InitMachineRoot(const std::filesystem::path& root, std::string* problem = nullptr);
// Why the process's machine root could not be laid out; empty when it is
// whole.
std::string MachineRootProblem();
// Why a privileged process (an elevated run) does not take its machine
// root, naming the entry, its owner and what to do: the root folder, its
// profile, a registry hive or its kernel folder another account's, or a
// profile that names no UserAccount in a root another account laid out.
// Such a root is neither laid out nor read: no drive of it is mapped. Any
// process takes no root whose folder cannot be read whole, which says so
// with the host's reason: its drives are not known. Empty when the root is
// taken.
std::string MachineRootRefusal();

// Exclusive use of a machine root's own files across processes while it
// lives: an flock on "machine.lock" in the root. Processes that start on
// the same new root lay it out, and read and rewrite machine.ini, one at a
// time. A lock taken again in the same process while one is held costs
// nothing. Taking it removes the temporary files that processes which are
// gone left behind (a killed run's half-written copies). A lock that
// cannot be taken (machine.lock cannot be opened or locked) is not held:
// the caller writes nothing of the root then.
class MachineRootLock {
 public:
  explicit MachineRootLock(const std::filesystem::path& root);
  MachineRootLock();  // the process's machine root
  ~MachineRootLock();
  // The lock is the process's, not the object's: whether the process holds
  // it now, and why not ("machine.lock cannot be locked (...)"; empty when
  // it does).
  static bool HeldByProcess();
  static std::string WhyNotHeldByProcess();
  MachineRootLock(const MachineRootLock&) = delete;
  MachineRootLock& operator=(const MachineRootLock&) = delete;
};
// What a temporary's name (a file written whole beside its target before
// it replaces it, a folder made beside its name before it is renamed into
// place) is made of: "<target>.tmp~<16 hex digits>", the name of the entry
// it stands for (empty where that name was too long to keep) and the
// digits drawn at random. Nothing when it is no temporary's name.
struct TemporaryName {
  std::string target;
  std::string drawn;
};
std::optional<TemporaryName> ParseTemporaryName(std::string_view name);
// Replaces a file of the machine root by a whole new one: a file cut short
// by a failed write is never left in its place.
bool WriteMachineFile(const std::filesystem::path& path, std::string_view data);
// Copies a host file (the stand-in's own program or library) over a file
// of the machine root the same way, with the original's permissions: the
// copy is there whole or not at all. The original is read only from where
// no other account may change it (OpenClosedHostFile, win32core/walk.h):
// for an elevated run every level from "/" to it root's and closed to
// every other account, and it too; else nothing is copied, errno EACCES
// and `why` naming the level.
bool CopyMachineFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string* why = nullptr);
// The same copy as the file `name` of the open folder `dir`, through that
// descriptor only (WriteFileWholeIn), with the mode of the kind its name
// says (KindOfName), never the original's: a link or file at the name
// replaced, never followed or written through.
bool CopyMachineFileIn(const std::filesystem::path& from, int dir, const std::string& name, std::string* why = nullptr);
// Why `value` (UTF-8) cannot be written as a value of machine.ini and read
// back as it is: a line break (CR, LF) or NUL in it, a blank or tab at
// either end (trimmed), quotes around it (removed), bytes that are not
// UTF-8. Empty when it can.
std::string ProfileValueProblem(std::string_view value);

// The parts of the machine profile that code outside the core reads.
struct MachineInfo {
  DWORD majorVersion = 10, minorVersion = 0, buildNumber = 19045;
  std::u16string servicePack;  // CSD version
  WORD architecture = 9;       // PROCESSOR_ARCHITECTURE_*: 0 x86, 6 IA64, 9 AMD64, 12 ARM64
  int processBits = 32;        // the installer is a 32-bit program
  bool elevated = true;
  bool adminGroup = true;
  int dpi = 96;
  UINT ansiCodePage = 1252;
  UINT oemCodePage = 437;
  std::u16string userName = u"User";
  std::u16string computerName = u"VORNEX-PC";
  // The host account (user and group id) of the user's account, which owns
  // the user's profile; -1 where the root has none of its own (laid out by
  // an unprivileged process: the user's account is then that process's).
  long userAccount = -1;
  bool Is64BitOS() const { return architecture == 9 || architecture == 6 || architecture == 12; }
};
const MachineInfo& GetMachineInfo();

// A value of the profile (section and key case-insensitive), or `def`.
std::u16string GetProfileValue(std::u16string_view section, std::u16string_view key, std::u16string_view def = {});
// Sets a value of machine.ini by the rules it is read by (the first section
// of the name, a new key after the section's last), replacing the file whole,
// and reloads the profile. False, the file unchanged, when it cannot be read
// or written. The caller holds the root's lock (MachineRootLock).
bool SetProfileValue(std::u16string_view section, std::u16string_view key, std::u16string_view value);

// Windows path -> host path. Accepts "X:\..." and "X:/..." (and paths
// relative to the current folder); names are matched without regard to case
// against what exists, components that do not exist keep their spelling.
// Returns false (with SetLastError) for UNC paths, unknown drives and names
// Windows does not allow.
bool MapPath(std::u16string_view windowsPath, std::filesystem::path& hostPath);
// The host folder of the drive `letter` (either case): a copy of the
// descriptor this process holds it by (reached from the host's "/" a level
// at a time once, each level an entry of the one above, a link followed as
// the host follows it), the start of a walk that holds each level by
// descriptor, while the drive's name, reached from "/" so now, still leads
// to that folder. -1 with errno set: ENOENT, no such drive; ESTALE, its
// name leads elsewhere by now (its folder was moved or replaced since it
// was held), which OpenDriveFolderAtItsName then opens.
int OpenDriveFolder(char16_t letter);
// The folder the name of drive `letter` leads to now, reached from the
// host's "/" a level at a time, as a process started now reaches it. -1
// with errno set.
int OpenDriveFolderAtItsName(char16_t letter);
// A host path as the stand-in's calls reach it: through the folder this
// process holds its drive by (/proc/self/fd/N and the levels below, N a
// copy of that descriptor kept open as long as this object), so that no
// call resolves a drive's name from "/" again once the drive is held; the
// path as it is where it lies on no drive. Path() is what a call is
// given, never what is recorded or shown (the host path mapped is).
class ReachedPath {
 public:
  ReachedPath() = default;
  explicit ReachedPath(const std::filesystem::path& host) { Reach(host); }
  ~ReachedPath();
  ReachedPath(const ReachedPath&) = delete;
  ReachedPath& operator=(const ReachedPath&) = delete;
  void Reach(const std::filesystem::path& host);
  const std::filesystem::path& Path() const { return path_; }
  const char* c_str() const { return path_.c_str(); }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};
// A path as the host names it: one through a descriptor's /proc/self/fd
// entry (ReachedPath) with that descriptor's real path in its place, what
// a record another process reads names; any other as it is.
std::filesystem::path HostPathOfReached(const std::filesystem::path& p);
// Host path -> Windows path on the drive that holds it; empty when no drive does.
std::u16string HostToWindowsPath(const std::filesystem::path& hostPath);
// The same for a real host path (`real`: absolute, no link on it, as the
// kernel names a running program): on the drive whose folder, as
// machine.ini names it, holds `real` level by level (the deepest), a name
// with no link on it that leads there whatever another drive's folder has
// become since it was named; else on the first drive whose name leads to
// a folder that holds it and whose way there `taken(letter)` takes. Empty
// when no drive does.
std::u16string RealToWindowsPath(const std::filesystem::path& real, const std::function<bool(char16_t)>& taken);
// A Windows path in canonical form: drive letter in upper case,
// back-slashes, "." and ".." resolved, no trailing separator except after
// the drive. Empty when the path cannot be understood.
std::u16string NormalizeWindowsPath(std::u16string_view path);

// Whether the host name `hostName` is the host name of a Windows name:
// UTF-8 that the Windows name it reads as gives back byte for byte. An
// entry whose name is not has no Windows name: no Windows spelling leads
// to it, as Windows gives every entry one name.
bool HasWindowsName(std::string_view hostName);
// The host name of the Windows name `name` into `hostName`: false when no
// host name spells it (a lone surrogate), and so no entry is so named.
bool HostNameOf(std::u16string_view name, std::string& hostName);

// Reads the open folder `dir` once, entry by entry ("." and ".." aside),
// handing each name to `each` as it is read and keeping none: at most
// `most` entries, past which the reading ends with `cut` set (a folder
// that holds more, or that an account adds to as it is read). 0, or the
// errno of a folder that could not be opened or read.
int ReadEntryNames(int dir, std::size_t most, bool& cut, const std::function<void(std::string_view)>& each);

// The names Windows takes for a name in one folder, as one reading of it
// finds them (NamesWindowsTakes).
struct NamesTaken {
  // Each entry whose name, read as a Windows name, is the name whatever
  // its case (EqualsNoCase), in the order read.
  std::vector<std::string> names;
  // Each that would read so but whose host name no Windows name gives
  // back (HasWindowsName): no Windows name leads to it.
  std::vector<std::string> nameless;
  bool cut = false;  // the folder holds more than the reading's bound
  int error = 0;     // the errno of a folder that could not be read
};
// The entries of the open folder `dir` that Windows takes for `name`, from
// one reading of at most `most` entries (ReadEntryNames), none kept but
// those: the one reading every lookup of a name without regard to case
// makes, whatever it is for (a Windows path mapped, a record's file looked
// at, the product's folder in the programs folder).
NamesTaken NamesWindowsTakes(int dir, std::u16string_view name, std::size_t most);

namespace detail {
// Reads what is left of `fd` to its end, or no further than `most` bytes
// (a record of the stand-in's that holds a few words); false (errno set)
// when a read fails, `out` then holding what was read before.
bool ReadWhole(int fd, std::string& out, std::size_t most = SIZE_MAX);
}  // namespace detail

}  // namespace win32

DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
BOOL SetCurrentDirectoryW(LPCWSTR lpPathName);
