// A file of a folder held by descriptor replaced by a whole new one, as a
// Windows program writes a file beside its target and moves it over.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace win32 {

// What a file the stand-in writes is, which alone gives it its mode: never
// a mode read from a file found at its name or copied from, so that no
// set-id or sticky bit and no other account's right to write comes with
// it. Data is 0644; a program (a Windows name ending in .exe or .dll, which
// a program may be started from or load) 0755, to be started from its
// descriptor.
enum class FileKind { kData, kProgram };
mode_t ModeOf(FileKind kind);
// The kind a Windows file name says: a program for .exe and .dll (any
// case), data for any other.
FileKind KindOfName(std::string_view name);

// Writes `bytes` as the file `name` of the open folder `dir`, with the
// mode of `kind` whatever the umask: written whole under a temporary name drawn beside
// it (DrawTemporaryName: no other account can foresee it, and an entry at
// a name drawn is never written through), flushed, then renamed over the
// entry at `name` (a link there is replaced, never followed). The
// temporary is named in this process's record before it is made, so that
// a killed run leaves nothing; a write that fails (a full disk) removes it
// again and leaves the entry at `name` as it was. Its creation, data and
// rename are counted writes (faults.h), labelled with `name`'s path.
// False with errno set.
bool WriteFileWholeIn(int dir, const std::string& name, std::string_view bytes, FileKind kind);
// The same, its bytes what the open file `from` holds from its start, read
// a piece at a time: a program copied whole is never held in memory whole.
bool CopyFileWholeIn(int dir, const std::string& name, int from, FileKind kind);

// Which step of OpenEntryFileIn found no file to read.
enum class EntryFault {
  kNone,
  kNotOpened,    // the name, or the open there (errno: ENOENT nothing there, ELOOP a link, ...)
  kNotLookedAt,  // its status could not be read
  kFolder,       // a folder (EISDIR)
  kNotFile,      // a device, a pipe or a socket (EACCES)
};

// Opens the one entry `name` (a host name) of the open folder `dir` to
// read it as a file, and nothing else: only a name of one level is taken
// (a '/' in it, or a NUL, fails with EINVAL: a level on the way there, or
// a name such as /proc/self/fd/<n>/<name>, would be passed through as a
// link), no link at the name is followed (ELOOP), and only a regular file
// is kept. It is opened without waiting, so that a pipe put at the name
// holds nothing up, and read as a file from then on. `st` gets its status
// once opened. The descriptor, the caller's to close, or -1 with errno set
// and `fault`, where given, saying which step failed.
int OpenEntryFileIn(int dir, std::string_view name, struct stat& st, EntryFault* fault = nullptr);

// The same entry read whole, or no further than `most` bytes (a record of
// a few words). False with errno set, `bytes` then holding what was read
// before a read that failed.
bool ReadEntryFileIn(int dir, std::string_view name, std::string& bytes, std::size_t most = SIZE_MAX);

}  // namespace win32
