// A full disk that takes every file of a medium but its Setup.exe, sized
// from the medium when the test runs: the programs' sizes depend on the
// compiler and the sanitizers (the program a run copies beside Setup.exe,
// the uninstaller and the kernel package's vnx.exe, is 255 kB in a plain gcc
// tree and 1.7 MB under clang's ASan, which links its runtime into each
// program; Setup.exe 30 MB, 41 MB under clang's ASan and 62 MB under gcc's).
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>

// In a table of cases: the limit DiskBelowSetupExe gives (CaseDisk).
inline constexpr rlim_t kDiskBelowSetupExe = 1;

// A files' size limit halfway between the largest file of the medium in
// `medium` other than Setup.exe (a package, which runs from the medium) and
// Setup.exe: every other file a run copies fits, and so do the machine's own
// files it writes (hives, logs), which are smaller; the copy of Setup.exe
// does not.
inline rlim_t DiskBelowSetupExe(const std::filesystem::path& medium) {
  const std::filesystem::path setup = medium / "Setup.exe";
  std::uintmax_t others = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(medium))
    if (e.is_regular_file() && e.path() != setup) others = std::max(others, e.file_size());
  const std::uintmax_t program = std::filesystem::file_size(setup);
  EXPECT_LT(others, program) << "Setup.exe is not the largest file of " << medium;
  return static_cast<rlim_t>(others + (program - std::min(others, program)) / 2);
}

// The limit of a table's case on the medium in `medium`: kDiskBelowSetupExe
// sized from it, any other as it is.
inline rlim_t CaseDisk(rlim_t limit, const std::filesystem::path& medium) {
  return limit == kDiskBelowSetupExe ? DiskBelowSetupExe(medium) : limit;
}
