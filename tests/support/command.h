// Runs a command line through the shell and collects its exit status and
// its standard output and error, interleaved.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vxtest {

struct Command {
  int status;  // as pclose gives it; -1 when the command did not start
  std::string out;
};

inline Command runCommand(const std::string& command) {
  Command r{-1, {}};
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

// Runs `command` with the path of a temporary file holding `bytes` after
// it. The file is this run's own, since other builds on the machine run the
// same tests at the same time; it is removed after.
inline Command runOnFile(const std::string& command, const std::vector<std::uint8_t>& bytes) {
  char path[] = "/tmp/vxtest-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {-1, "no temporary file"};
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  const Command r = written ? runCommand(command + " " + path) : Command{-1, "the temporary file was not written"};
  std::remove(path);
  return r;
}

}  // namespace vxtest
