// A case's wait for what a process of its own does (a file it makes, a
// count it reaches): a minute at the most, a bound that only a case that
// fails reaches, never its verdict.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace vxtest {

// Whether `done()` held within a minute, asked every 10 ms.
template <class Done>
bool WithinAMinute(Done&& done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Whether the file `path` holds a whole line: one a shell's `echo ... >`
// has made and written to its end.
inline bool HoldsALine(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !text.empty() && text.back() == '\n';
}

}  // namespace vxtest
