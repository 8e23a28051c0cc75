// This process held to a bound of descriptors for the length of a scope
// (RLIMIT_NOFILE), as a run short of its own: `spare` past the lowest one
// free now, so that no more than that many can be opened at once (0: none
// can); the bound as it was again after.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vxtest {

class DescriptorLimit {
 public:
  explicit DescriptorLimit(int spare = 0) {
    if (::getrlimit(RLIMIT_NOFILE, &was_) != 0) return;
    const int lowest = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lowest < 0) return;
    ::close(lowest);
    rlimit bound = was_;
    bound.rlim_cur = static_cast<rlim_t>(lowest + spare);
    set_ = ::setrlimit(RLIMIT_NOFILE, &bound) == 0;
  }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;
  ~DescriptorLimit() {
    if (set_) ::setrlimit(RLIMIT_NOFILE, &was_);
  }
  // Whether the bound is set.
  bool Set() const { return set_; }

 private:
  rlimit was_{};
  bool set_ = false;
};

}  // namespace vxtest
