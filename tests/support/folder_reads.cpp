// The program's own readdir of tests/support/folder_reads.h.
#include "support/folder_reads.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

namespace {

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Identity&) const = default;
};

struct Counted {
  Identity folder;
  int readings = 0;
};

struct Failing {
  Identity folder;
  int listed = 0;  // entries read before the readings fail
  int error = 0;
  int read = 0;    // entries read so far
  int failed = 0;  // readdir calls failed
};

// Guards all the state below. readdir takes it for its checks and again to count an entry, but
// never across the real call, so a slow read holds up no other thread.
std::mutex g_seam;
// Keyed by the object's own number, not the folder, so two counts of one folder run side by side
// and each resets alone.
std::map<int, Counted> g_counted;  // by FolderReads
int g_nextCount = 0;
bool g_failing = false;
// There is one slot: a later FailingListing replaces the folder, the limit and the counts of an
// earlier one.
Failing g_fail;

bool IdentityOf(const std::filesystem::path& folder, Identity& id) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

}  // namespace

FolderReads::FolderReads(const std::filesystem::path& folder) {
  Identity id;
  EXPECT_TRUE(IdentityOf(folder, id)) << folder << ": " << std::strerror(errno);
  std::lock_guard lock(g_seam);
  id_ = g_nextCount++;
  g_counted[id_] = {id, 0};
}

FolderReads::~FolderReads() {
  std::lock_guard lock(g_seam);
  g_counted.erase(id_);
}

int FolderReads::Count() {
  std::lock_guard lock(g_seam);
  const int readings = g_counted[id_].readings;
  g_counted[id_].readings = 0;
  return readings;
}

FailingListing::FailingListing(const std::filesystem::path& folder, int listed, int error) {
  Identity id;
  EXPECT_TRUE(IdentityOf(folder, id)) << folder << ": " << std::strerror(errno);
  std::lock_guard lock(g_seam);
  g_fail = {id, listed, error, 0, 0};
  g_failing = true;
}

FailingListing::~FailingListing() {
  std::lock_guard lock(g_seam);
  g_failing = false;
}

int FailingListing::Failed() const {
  std::lock_guard lock(g_seam);
  return g_fail.failed;
}

// The caller's errno is kept for the call, which leaves its own.
extern "C" struct dirent* readdir(DIR* dir) {
  // RTLD_NEXT finds the definition after this one in the search order; a plain call to readdir
  // would come back here without end.
  static const auto real = reinterpret_cast<struct dirent* (*)(DIR*)>(::dlsym(RTLD_NEXT, "readdir"));
  const int caller = errno;
  bool failing = false;
  {
    std::lock_guard lock(g_seam);
    // With nothing counted or failing, the stream is not looked at, and the call goes straight on.
    if (g_failing || !g_counted.empty()) {
      struct stat st {};
      const Identity folder =
          ::fstat(::dirfd(dir), &st) == 0 ? Identity{st.st_dev, st.st_ino} : Identity{};
      // A stream at its start: opened, or rewound, and not read since.
      if (::telldir(dir) == 0)
        for (auto& [id, counted] : g_counted) counted.readings += counted.folder == folder;
      failing = g_failing && g_fail.folder == folder;
      // With listed = 1, the first named entry brings read to 1 and the next call fails; with
      // listed = 0 the first call does.
      if (failing && g_fail.read >= g_fail.listed) {
        ++g_fail.failed;
        errno = g_fail.error;
        return nullptr;
      }
    }
  }
  // readdir returns null both at the end and on an error, told apart only by errno, so what fstat
  // or telldir left there must not show.
  errno = caller;
  struct dirent* entry = real(dir);
  if (failing && entry && std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
    // Taking the lock may change errno, so the real call's value is put back after it.
    const int error = errno;
    std::lock_guard lock(g_seam);
    ++g_fail.read;
    errno = error;
  }
  return entry;
}
