// What this program's own openat does besides the library's (open_seams.cpp):
// while `g_countOpens` is set, each open is counted in `g_opens`; while
// `g_shutFolders` is set, an open of a folder named "Shut ..." as a folder
// fails as where no descriptor is left (a folder the look's listing cannot
// open), and a folder of `g_unreadFolders` (by its identity, whatever it
// is named by then) opens, but a reading of its entries (an open of "." in
// it) fails as on a failing disk (a folder the look cannot list).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <utility>
#include <vector>

extern std::atomic<bool> g_countOpens;
extern std::atomic<int> g_opens;
extern std::atomic<bool> g_shutFolders;
// Changed only while `g_shutFolders` is not set.
extern std::vector<std::pair<dev_t, ino_t>> g_unreadFolders;
