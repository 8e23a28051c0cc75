// A drive's folder moved aside while this process holds the drive, and an
// empty folder put at its name: what a call that named the drive's names
// from "/" again would reach in place of the folder held.
#pragma once

#include <filesystem>

namespace machinetest {

// Moves `folder` (a drive's, held) to "<folder>.moved" and makes an empty
// folder at its name; where the held folder lies now.
inline std::filesystem::path MoveAsideAndReplace(const std::filesystem::path& folder) {
  std::filesystem::path moved = folder;
  moved += ".moved";
  std::filesystem::rename(folder, moved);
  std::filesystem::create_directory(folder);
  return moved;
}

}  // namespace machinetest
