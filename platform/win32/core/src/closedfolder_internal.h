// What the route rule shares with the units that act below a folder it
// held: the folder's reading whole, the removal by identity and the
// put-back.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace win32::detail {

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Whether the entry `name` of `parent` is the folder `made` (device and
// inode), never a link.
bool IsFolderMade(int parent, const std::string& name, dev_t dev, ino_t ino);

// Whether another account may change the folder `fd` (`st` its own): the
// route rule's notion of a folder acted in.
bool OpenToOthers(int fd, const struct stat& st, long user);

// The folder `name` of `dir` (`st` as it was found there), opened without
// following a link, only while it is that folder.
Fd OpenFound(int dir, const std::string& name, const struct stat& st);

}  // namespace win32::detail
