// This process's descriptors: how many are open, and a bound of how many
// more it may open (the soft RLIMIT_NOFILE set to the lowest free number
// and `more` above it), as a machine whose descriptors run short gives.
// The bound goes with the object.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

namespace vxtest {

// The descriptors open in this process now (the listing's own aside).
inline int OpenDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int open = 0;
  while (const dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') ++open;
  ::closedir(dir);
  return open - 1;
}

class DescriptorLimit {
 public:
  // From here on at most `more` descriptors more may be opened (each new
  // one takes the lowest free number; 0: none can).
  explicit DescriptorLimit(int more = 0) {
    if (::getrlimit(RLIMIT_NOFILE, &before_) != 0) {
      why_ = "the descriptors' bound could not be read";
      return;
    }
    const int lowest = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lowest < 0) {
      why_ = "no descriptor is free to find the lowest free number";
      return;
    }
    ::close(lowest);
    rlimit bound = before_;
    bound.rlim_cur = static_cast<rlim_t>(lowest + more);
    if (::setrlimit(RLIMIT_NOFILE, &bound) != 0) why_ = "the descriptors' bound could not be set";
    else set_ = true;
  }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;
  ~DescriptorLimit() { Lift(); }
  // The bound as it was, before the object goes.
  void Lift() {
    if (set_) ::setrlimit(RLIMIT_NOFILE, &before_);
    set_ = false;
  }
  // Whether the bound is set.
  bool Set() const { return set_; }
  // Why no bound was set; empty where it was.
  const std::string& Why() const { return why_; }

 private:
  rlimit before_{};
  bool set_ = false;
  std::string why_;
};

}  // namespace vxtest
