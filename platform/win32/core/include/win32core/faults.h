// Write faults of the machine: a test can have the Nth write made on the
// machine fail with a full disk (ENOSPC, ERROR_DISK_FULL as the stand-in
// reports it), to see every write's failure handled in turn.
//
// The writes counted are those a Windows program makes on a disk: file
// data, the creation of a new file, a rename, the creation of a folder and
// the save of a registry hive (one write, whatever files it takes). Files
// the stand-in keeps for itself (the locks of the root and of the hives,
// the records of temporary files, process exit codes, mutexes, the
// journals of programs run and documents opened) stand for kernel objects
// and records that no disk holds on Windows: they are not counted.
//
// Switched on by the environment variable VORNEX_WRITE_FAULTS="N:FILE",
// read once when a process starts, and so inherited by every program the
// process starts: every write of every such process is counted, in one
// sequence, as a line appended to FILE (under an flock, so processes
// count one after another):
//     <number> TAB <kind> TAB <program> TAB <target> [TAB failed] LF
// where the target is the written path relative to the machine root. The
// write numbered N fails (0: none fails, the writes are only counted).
// FILE is the counting run's own, whoever names it: reached through no
// link, in folders no other account may change, the last of them the
// counting account's, and made new (0600) by the first process of the run
// when it starts, never appended to where an entry was at its name; the
// programs it starts join that file through the descriptor their start
// keeps open in them (kMadeEnv gives its number with the file's identity
// and the secret whose digest the file was marked with as it was made),
// never through a name the environment gives. One that cannot be so ends
// the process at its first counted write (docs/machine-root.md).
// Off, a write costs one check of a flag.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace win32::faults {

inline constexpr const char* kEnv = "VORNEX_WRITE_FAULTS";
// Set by a start for the program it starts, which it hands the count file:
// "<descriptor>:<device>:<inode>:<secret>:<FILE>", the descriptor kept open
// in the program, the file it joins and the run's secret, whose digest
// that file carries (HandedCount). Read, and removed from the environment,
// by Configure; a value that names no descriptor handed over so (the
// caller's own environment, a descriptor it opened of an earlier run's
// file) joins nothing.
inline constexpr const char* kMadeEnv = "VORNEX_WRITE_FAULTS_MADE";

enum class Kind { kData, kCreate, kRename, kFolder, kRegistry };

extern bool g_on;
inline bool On() noexcept { return g_on; }

// Switches counting on with a setting of the form of the environment
// variable's ("N:FILE"), making the count file new (or joining the one
// kMadeEnv names), or off with an empty one; false (and off) when the
// setting cannot be understood.
bool Configure(const std::string& setting);

// The count file's descriptor, for a start to keep open in the program it
// starts (as the number HandedCount names); -1 when nothing is counted.
int CountFileFd();
// kMadeEnv's value for a program started with the count file open as `fd`.
std::string HandedCount(int fd);

// Counts one write of `kind` to the host path `target`; true when it is the
// write to fail, with errno set to ENOSPC.
bool Count(Kind kind, const std::filesystem::path& target);
inline bool Fails(Kind kind, const std::filesystem::path& target) { return g_on && Count(kind, target); }

namespace detail {
ssize_t Write(int fd, const void* data, std::size_t size);
int Open(const char* path, int flags, mode_t mode);
}  // namespace detail

// The system's write calls with their writes counted; each behaves as the
// call it stands for. A failing data write stores the first half of its
// bytes, as a disk that fills during the write does, then fails.
inline ssize_t Write(int fd, const void* data, std::size_t size) {
  return g_on ? detail::Write(fd, data, size) : ::write(fd, data, size);
}
// Writes all of `size` bytes with Write, again after EINTR; false with
// errno set (ENOSPC where a write stored nothing).
bool WriteAll(int fd, const void* data, std::size_t size);
// A new file made by O_CREAT is a counted create.
inline int Open(const char* path, int flags, mode_t mode) {
  return g_on ? detail::Open(path, flags, mode) : ::open(path, flags, mode);
}
int Rename(const char* from, const char* to);
// A counted folder made with `mode` whatever the umask, and given the
// owner of the folder it is made in where that is another account's.
int MakeDir(const char* path, mode_t mode);
// The same, the folder appearing at its name only once it has its mode and
// owner (a Windows caller's: a run killed on the way leaves none at the
// name with the umask's mode).
int MakeDirWhole(const char* path, mode_t mode);
// std::filesystem::create_directories with each folder it makes counted.
bool MakeDirs(const std::filesystem::path& folder, std::error_code& ec);
// Copies a file as std::filesystem::copy_file does (options as it takes
// them), but with the error of the call that failed (the library's copy
// reports a full disk as an I/O error): a new target is a counted create,
// its data one counted write. A file that is there is replaced through a
// temporary file beside it, renamed over it once whole (one counted data
// write): a copy that fails leaves the old file as it was.
bool CopyFile(const std::filesystem::path& from, const std::filesystem::path& to,
              std::filesystem::copy_options options, std::error_code& ec);

// A write made of several (a registry hive's save: a temporary file, its
// data, a rename), counted as one while the object lives: the writes of
// this thread inside it are not counted, and when it is the write to fail,
// its first data write fails.
class Whole {
 public:
  Whole(Kind kind, const std::filesystem::path& target);
  ~Whole();
  Whole(const Whole&) = delete;
  Whole& operator=(const Whole&) = delete;

 private:
  bool counted_ = false;
};

}  // namespace win32::faults
