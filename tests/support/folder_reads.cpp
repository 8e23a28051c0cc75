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

std::mutex g_seam;
std::map<int, Counted> g_counted;  // by FolderReads
int g_nextCount = 0;
std::map<int, Failing> g_failing;  // by FailingListing
int g_nextFailing = 0;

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
  id_ = g_nextFailing++;
  g_failing[id_] = {id, listed, error, 0, 0};
}

FailingListing::~FailingListing() {
  std::lock_guard lock(g_seam);
  g_failing.erase(id_);
}

int FailingListing::Failed() const {
  std::lock_guard lock(g_seam);
  return g_failing[id_].failed;
}

// The caller's errno is kept for the call, which leaves its own.
extern "C" struct dirent* readdir(DIR* dir) {
  static const auto real = reinterpret_cast<struct dirent* (*)(DIR*)>(::dlsym(RTLD_NEXT, "readdir"));
  const int caller = errno;
  int failing = -1;  // the FailingListing of the folder read
  {
    std::lock_guard lock(g_seam);
    if (!g_failing.empty() || !g_counted.empty()) {
      struct stat st {};
      const Identity folder =
          ::fstat(::dirfd(dir), &st) == 0 ? Identity{st.st_dev, st.st_ino} : Identity{};
      // A stream at its start: opened, or rewound, and not read since.
      if (::telldir(dir) == 0)
        for (auto& [id, counted] : g_counted) counted.readings += counted.folder == folder;
      for (auto& [id, fail] : g_failing)
        if (fail.folder == folder) failing = id;
      if (failing >= 0 && g_failing[failing].read >= g_failing[failing].listed) {
        ++g_failing[failing].failed;
        errno = g_failing[failing].error;
        return nullptr;
      }
    }
  }
  errno = caller;
  struct dirent* entry = real(dir);
  if (failing >= 0 && entry && std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
    const int error = errno;
    std::lock_guard lock(g_seam);
    if (const auto at = g_failing.find(failing); at != g_failing.end()) ++at->second.read;
    errno = error;
  }
  return entry;
}
