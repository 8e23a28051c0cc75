// A group of processes that the system lets hold no more than a given
// number of processes and threads in all (a control group of the pids
// controller, which only root can make): once the group holds that many,
// the next fork, vfork or thread start in it fails with EAGAIN, as on a
// machine with no process left to give. A shell step (Enter) puts the
// shell that runs it in the group, and so what it execs; the group goes
// when the object does.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace vxtest {

class PidsLimit {
 public:
  // The pids controller's hierarchy of the version 1 control groups.
  static constexpr char kHierarchy[] = "/sys/fs/cgroup/pids";

  explicit PidsLimit(int most) {
    static std::atomic<int> made{0};
    const std::filesystem::path group = std::filesystem::path(kHierarchy) /
                                        ("vornex-test-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
    std::error_code ec;
    if (!std::filesystem::is_directory(kHierarchy, ec)) {
      why_ = std::string("no pids control groups here (") + kHierarchy + " is no folder)";
      return;
    }
    if (!std::filesystem::create_directory(group, ec)) {
      why_ = "no pids control group could be made (" + group.string() + ": " + ec.message() + ")";
      return;
    }
    group_ = group;
    std::ofstream max(group_ / "pids.max");
    max << most << std::flush;
    if (!max) why_ = "the group's bound could not be set (" + (group_ / "pids.max").string() + ")";
  }
  PidsLimit(const PidsLimit&) = delete;
  PidsLimit& operator=(const PidsLimit&) = delete;
  // The processes still in the group (a program that runs on) are ended
  // first: a group that holds one cannot be removed.
  ~PidsLimit() {
    if (group_.empty()) return;
    for (int tries = 0; tries < 100; ++tries) {
      std::ifstream procs(group_ / "cgroup.procs");
      bool any = false;
      for (pid_t pid = 0; procs >> pid;) any = ::kill(pid, SIGKILL) == 0 || any;
      if (!any && ::rmdir(group_.c_str()) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Why no group could be made here; empty where it was.
  const std::string& Missing() const { return why_; }
  // A shell step that puts the shell that runs it in the group.
  std::string Enter() const { return "echo $$ > '" + (group_ / "cgroup.procs").string() + "'"; }

 private:
  std::filesystem::path group_;
  std::string why_;
};

}  // namespace vxtest
