// Runs a command line through the shell and collects its exit status and
// its standard output and error, interleaved.
#pragma once

#include <cstdio>
#include <string>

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

}  // namespace vxtest
