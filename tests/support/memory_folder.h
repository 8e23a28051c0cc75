// An empty folder given a file system of its own in memory (a tmpfs in the
// test program's own mount namespace, support/private_mounts.h), with the
// folder's own mode: for a machine root whose case has the user's account
// make and leave hundreds of thousands of files, so that their making costs
// the disk nothing beside the tests run with it, and their removal is one
// unmount. Everything below the folder then lies on that one file system,
// as it lay on the folder's disk. Where no mount can be made here, the
// folder stays on its disk and the case runs there. The folder is given
// back its own (empty) file system when the object goes.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/private_mounts.h"

namespace vxtest {

class FolderInMemory {
 public:
  FolderInMemory() = default;
  FolderInMemory(const FolderInMemory&) = delete;
  FolderInMemory& operator=(const FolderInMemory&) = delete;
  ~FolderInMemory() { GiveBack(); }

  void Take(const std::filesystem::path& folder) {
    if (!kNoPrivateMounts.empty()) return;
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder << ": " << std::strerror(errno);
    char options[16];
    std::snprintf(options, sizeof options, "mode=%04o", static_cast<unsigned>(st.st_mode & 07777));
    ASSERT_EQ(::mount("vxmemory", folder.c_str(), "tmpfs", 0, options), 0) << folder << ": " << std::strerror(errno);
    folder_ = folder;
  }
  // The folder's own file system back, what the tmpfs held gone with it.
  void GiveBack() {
    if (!folder_.empty()) {
      EXPECT_EQ(::umount2(folder_.c_str(), MNT_DETACH), 0) << folder_ << ": " << std::strerror(errno);
    }
    folder_.clear();
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace vxtest
