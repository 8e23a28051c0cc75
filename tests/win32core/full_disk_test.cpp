// A full disk said as one: a machine root that cannot be laid out, and a
// file a test writes for itself that does not fit, fail the test there,
// naming the error and the path, never a skip or a wrong read later on;
// any other failure on a temporary folder with less room than an
// installation asks for is followed by a note naming it.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/machine_root.h"
#include "support/written_file.h"
#include "win32core/machine.h"

namespace fs = std::filesystem;

namespace {

// A small file system of its own (tmpfs), filled to its last page.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "only root mounts a file system of its own";
    dir_ = machinetest::MakeTempRoot("vxfull");
    ASSERT_FALSE(dir_.empty());
    if (::mount("vxfull", dir_.c_str(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "no file system can be mounted here: " << std::strerror(errno);
    mounted_ = true;
    const int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    ::close(fd);
  }
  void TearDown() override {
    win32::SetMachineRoot({});
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  bool mounted_ = false;
};

TEST_F(FullDisk, ARootThatCannotBeLaidOutFailsACaseThatNeedsTheUsersAccount) {
  const fs::path root = dir_ / "machine";
  win32::SetMachineRoot(root);
  const machinetest::NoUserAccount no = machinetest::WhyNoUserAccount();
  EXPECT_TRUE(no.fails) << no.why;
  const std::string head = "the machine root could not be laid out: " + root.string() + "/";
  EXPECT_EQ(no.why.rfind(head, 0), 0u) << no.why;
  EXPECT_TRUE(no.why.ends_with(" cannot be written (No space left on device)")) << no.why;
  EXPECT_FATAL_FAILURE(machinetest::AssertLaidOut(), "(No space left on device)");
}

TEST_F(FullDisk, AFileATestWritesFailsItNamingTheFileAndTheError) {
  const fs::path file = dir_ / "sample.bin";
  bool written = true;
  EXPECT_NONFATAL_FAILURE(written = vxtest::WriteWholeFile(file, std::string(8192, 's')),
                          "cannot write " + file.string() + ": No space left on device");
  EXPECT_FALSE(written);
}

TEST_F(FullDisk, AFailureOnATemporaryFolderWithLessRoomThanAnInstallationIsFollowedByANote) {
  const char* before = std::getenv("TMPDIR");
  const std::string kept = before ? before : "";
  ::setenv("TMPDIR", dir_.c_str(), 1);
  ::testing::internal::CaptureStdout();
  machinetest::FullDiskNote().OnTestPartResult(
      ::testing::TestPartResult(::testing::TestPartResult::kNonFatalFailure, __FILE__, __LINE__, "a run failed"));
  const std::string said = ::testing::internal::GetCapturedStdout();
  if (before) {
    ::setenv("TMPDIR", kept.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(said, "note: the file system of the temporary folder " + dir_.string() +
                      " has 0 kB free, under the 500 MB an installation asks for: the failure above may be a "
                      "full disk's\n");
}

}  // namespace
