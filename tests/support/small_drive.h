// A host folder moved onto a file system of its own with room for only a
// few more entries than it holds (a tmpfs of so many inodes, made in the
// test program's own mount namespace, support/private_mounts.h): what an
// account that may make an entry anywhere on it can fill, as a drive is
// filled. The folder is given back its own file system when the object
// goes.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/machine_fixture.h"
#include "support/private_mounts.h"

namespace vxtest {

class SmallFileSystem {
 public:
  SmallFileSystem() = default;
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  ~SmallFileSystem() { GiveBack(); }

  // Gives the folder its own file system back (a fixture's TearDown, before
  // the machine is removed); nothing where none was taken.
  void GiveBack() {
    if (!folder_.empty()) {
      EXPECT_EQ(::umount2(folder_.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    }
    folder_.clear();
    if (!made_.empty()) {
      ::umount2(made_.c_str(), MNT_DETACH);
      std::error_code ec;
      std::filesystem::remove(made_, ec);
    }
    made_.clear();
  }

  // Moves what `folder` holds onto a file system of its own, with room for
  // `spare` entries more, the folder itself keeping its mode (a test's
  // failure where it cannot; a case whose program has no mounts of its
  // own is to be skipped before, kNoPrivateMounts).
  void Take(const std::filesystem::path& folder, int spare) {
    namespace fs = std::filesystem;
    std::size_t entries = 1;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) ++entries;
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    std::string made = (fs::temp_directory_path() / "vxsmall-XXXXXX").string();
    ASSERT_NE(::mkdtemp(made.data()), nullptr) << std::strerror(errno);
    made_ = made;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    const std::string options = "nr_inodes=" + std::to_string(entries + static_cast<std::size_t>(spare)) + ",mode=" + mode;
    ASSERT_EQ(::mount("vxsmall", made_.c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
    ASSERT_EQ(std::system(("cp -a " + machinetest::ShellWord(folder.string() + "/.") + " " +
                           machinetest::ShellWord(made_.string()))
                              .c_str()),
              0);
    ASSERT_EQ(::mount(made_.c_str(), folder.c_str(), nullptr, MS_MOVE, nullptr), 0) << std::strerror(errno);
    folder_ = folder;
  }

  // A shell command that fills the file system's last entries from its
  // folder `at` (each a file made new, until none can be: a command of the
  // shell's own whose redirection fails would end the shell); run by the
  // account that is to fill it (SampleMachine::AsUser).
  static std::string Fill(const std::filesystem::path& at) {
    return "cd " + machinetest::ShellWord(at.string()) +
           " && i=0 && while true 2>/dev/null > \"fill.$$.$i\"; do i=$((i+1)); done";
  }

 private:
  std::filesystem::path folder_;  // the folder moved, given back in the destructor
  std::filesystem::path made_;    // where the file system was mounted first
};

}  // namespace vxtest
