// A machine root of its own: a temporary folder that the Windows stand-ins
// take as the machine, its files, and its profile (machine.ini) edited and
// reloaded.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "win32core/machine.h"

namespace machinetest {

// A new empty folder in the temporary folder, named prefix-XXXXXX.
inline std::filesystem::path MakeTempRoot(const char* prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  const char* made = mkdtemp(tmpl.data());
  EXPECT_NE(made, nullptr) << tmpl;
  return made ? std::filesystem::path(made) : std::filesystem::path();
}
// Leaves the machine and removes its folder.
inline void RemoveRoot(const std::filesystem::path& root) {
  win32::SetMachineRoot({});
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// Read in one go by the library's own (optimised) copy: the tests compile
// without optimisation, where a character-at-a-time iterator over a
// medium's 100 MB made up most of a roll-back test's time, and four times
// as much under ASan.
inline std::string ReadHostFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  return std::move(bytes).str();
}
inline void WriteHostFile(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The machine profile (machine.ini of the root), edited and reloaded.
// AddProfile puts lines at the start of a section (appended when missing).
inline void AddProfile(const std::filesystem::path& root, const std::string& section, const std::string& lines) {
  std::string all = ReadHostFile(root / "machine.ini");
  const std::string header = "[" + section + "]\r\n";
  const auto at = all.find(header);
  if (at == std::string::npos) {
    all += "\r\n" + header + lines;
  } else {
    all.insert(at + header.size(), lines);
  }
  std::ofstream(root / "machine.ini", std::ios::binary | std::ios::trunc) << all;
  win32::ReloadMachineProfile();
}
// Replaces one "key=value" line; false (and nothing written) when the key is
// not there.
inline bool SetProfile(const std::filesystem::path& root, const std::string& key, const std::string& value) {
  std::string all = ReadHostFile(root / "machine.ini");
  const std::string prefix = "\r\n" + key + "=";
  const auto at = all.find(prefix);
  if (at == std::string::npos) return false;
  const auto end = all.find("\r\n", at + prefix.size());
  all.replace(at, end - at, prefix + value);
  std::ofstream(root / "machine.ini", std::ios::binary | std::ios::trunc) << all;
  win32::ReloadMachineProfile();
  return true;
}
// Sets "key=value" in a section, replacing an earlier value.
inline void SetProfileLine(const std::filesystem::path& root, const std::string& section, const std::string& key,
                           const std::string& value) {
  std::string all = ReadHostFile(root / "machine.ini");
  const std::string header = "[" + section + "]\r\n";
  auto at = all.find(header);
  if (at == std::string::npos) {
    all += "\r\n" + header;
    at = all.find(header);
  }
  const std::string line = key + "=" + value + "\r\n";
  const auto old = all.find("\r\n" + key + "=", at);
  const auto next = all.find("\r\n[", at + header.size());
  if (old != std::string::npos && (next == std::string::npos || old < next)) {
    all.replace(old + 2, all.find("\r\n", old + 2) + 2 - (old + 2), line);
  } else {
    all.insert(at + header.size(), line);
  }
  std::ofstream(root / "machine.ini", std::ios::binary | std::ios::trunc) << all;
  win32::ReloadMachineProfile();
}

}  // namespace machinetest
