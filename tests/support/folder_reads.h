// How many times a folder's entries are read while a case acts, by any
// process, as the system tells it (inotify): one access of the folder
// itself for each reading (the system merges the accesses of one reading,
// which follow each other; the opens and closes of the folder, watched
// with them, keep two readings apart). What is done to the entries in it
// is not counted, nor is a look at the folder that reads no entry of it.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

class FolderReads {
 public:
  explicit FolderReads(const std::filesystem::path& folder) : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(watch_, 0) << "no access events here";
    if (watch_ >= 0) {
      EXPECT_GE(::inotify_add_watch(watch_, folder.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE | IN_ONLYDIR), 0)
          << folder;
    }
  }
  ~FolderReads() {
    if (watch_ >= 0) ::close(watch_);
  }
  FolderReads(const FolderReads&) = delete;
  FolderReads& operator=(const FolderReads&) = delete;

  // The readings since the watch began (or since the last call).
  int Count() {
    int reads = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; watch_ >= 0 && (n = ::read(watch_, events, sizeof events)) > 0;)
      for (char* at = events; at < events + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len) {
        const inotify_event& event = *reinterpret_cast<inotify_event*>(at);
        // Events dropped: what was counted says nothing.
        EXPECT_EQ(event.mask & IN_Q_OVERFLOW, 0u) << "the system dropped access events";
        reads += (event.mask & IN_ACCESS) != 0 && event.len == 0;
      }
    return reads;
  }

 private:
  int watch_;
};
