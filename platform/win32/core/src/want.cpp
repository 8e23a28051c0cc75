/*
 * Tells a shortage in the process or system (descriptors, memory, processes) from other errors and
 * words it for the user; Windows codes are turned into errno values first, so OwnWantSaid holds
 * all the wording.
 */
#include "win32core/want.h"

#include <cerrno>
#include <cstring>

#include "win32core/cstring.h"

namespace win32 {

bool IsOwnWant(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM || error == EAGAIN; }

bool IsOwnWantError(DWORD error) {
  return error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY;
}

std::u16string OwnWantSaid(int error) {
  const std::u16string reason = u" (" + Utf8ToUtf16(std::strerror(error)) + u")";
  switch (error) {
    case EMFILE:
      return u"Setup ran out of descriptors" + reason;
    case ENFILE:
      return u"the system ran out of descriptors" + reason;
    case ENOMEM:
      return u"Setup ran out of memory" + reason;
    default:
      // EAGAIN lands here, but so would an unrelated errno: check with IsOwnWant first.
      return u"the system gave Setup no process or thread" + reason;
  }
}

// Both memory codes become ENOMEM.
std::u16string OwnWantErrorSaid(DWORD error) { return OwnWantSaid(error == ERROR_TOO_MANY_OPEN_FILES ? EMFILE : ENOMEM); }

std::u16string CouldNotLookAt(const std::u16string& shown, int error) {
  return shown + u" could not be looked at: " + OwnWantSaid(error);
}

}  // namespace win32
