// The start time of a host process (clock ticks since boot, from
// /proc/<pid>/stat): with the process id it names one process, even when
// the id is used again later.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace win32::detail {

// 0 when the process is gone (a zombie still has it).
inline unsigned long long HostStartTime(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  // After the name: state, parent, ... the start time is the 20th field.
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  for (int i = 0; i < 20 && rest >> field; ++i) {
  }
  return std::strtoull(field.c_str(), nullptr, 10);
}

}  // namespace win32::detail
