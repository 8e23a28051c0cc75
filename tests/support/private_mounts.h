// A mount namespace of the test program's own, entered as the program
// starts, while it is single-threaded: a mount a case makes there goes
// with the process however it ends, the tests running beside it never see
// it, and the programs the case starts inherit it.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vxtest {

// Enters it: why that cannot be done here (not root, no CAP_SYS_ADMIN);
// empty when it was done.
inline std::string EnterPrivateMountNamespace() {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS) is refused: ") + std::strerror(errno);
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("the mounts cannot be made private: ") + std::strerror(errno);
  return {};
}

// Entered once for the whole program, before its first case: why its
// mounts are not its own, empty where they are.
inline const std::string kNoPrivateMounts = EnterPrivateMountNamespace();

}  // namespace vxtest
