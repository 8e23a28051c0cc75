// A file of a folder held by descriptor replaced by a whole new one, as a
// Windows program writes a file beside its target and moves it over.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace win32 {

// Writes `bytes` as the file `name` of the open folder `dir`, with `mode`
// whatever the umask: written whole under a temporary name drawn beside
// it (DrawTemporaryName: no other account can foresee it, and an entry at
// a name drawn is never written through), flushed, then renamed over the
// entry at `name` (a link there is replaced, never followed). The
// temporary is named in this process's record before it is made, so that
// a killed run leaves nothing; a write that fails (a full disk) removes it
// again and leaves the entry at `name` as it was. Its creation, data and
// rename are counted writes (faults.h), labelled with `name`'s path.
// False with errno set.
bool WriteFileWholeIn(int dir, const std::string& name, std::string_view bytes, mode_t mode);

}  // namespace win32
