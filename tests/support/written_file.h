// A file a test writes for itself (a sample record, a fixture's Setup.ini or
// profile): written whole, or the test fails there, naming the file and the
// error. Left unchecked, a file cut short by a full disk shows only later,
// as a record that reads wrong or a machine that behaves oddly, and never
// names the disk.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vxtest {

enum class Write { kReplace, kAppend };

// Writes `bytes` to `file` (made with the umask's mode where it is new);
// false, with a failure of the test naming the file and the error, when the
// open, a write or the close fails.
inline bool WriteWholeFile(const std::filesystem::path& file, std::string_view bytes, Write how = Write::kReplace) {
  const auto failed = [&](const char* step) {
    ADD_FAILURE() << "cannot " << step << " " << file.string() << ": " << std::strerror(errno);
    return false;
  };
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (how == Write::kAppend ? O_APPEND : O_TRUNC),
                        0666);
  if (fd < 0) return failed("open");
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      const int error = errno;
      ::close(fd);
      errno = error;
      return failed("write");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return failed("close");
  return true;
}

}  // namespace vxtest
